// Calls into the host, and the small host services built on them: the working folder, parts
// and full forms of paths, function handles, printing, and the compiled-runtime test.
#ifndef PMC_CORVEXCALL_HPP
#define PMC_CORVEXCALL_HPP

#include "coreutil/String.hpp"
#include "corvex/cx.h"
#include "hostctx/HostCtxExport.hpp"

namespace pmc {

// Calls the host function name with nrhs inputs (the caller's) into plhs[0 .. nlhs - 1]. A host
// error comes back as a pmu::MessageException with the host's id, text, stack and causes (the
// outputs are then not valid). Outputs belong to the caller, taken out of the host's clean-up.
// With nlhs 0 a value the host returns anyway is destroyed. Counts above 2^31 - 1 are host
// error 73. A function handle is called with the name "feval" and the handle as input 1.
HOSTCTX_EXPORT void call_corvex(unsigned long nlhs, cxArray** plhs, unsigned long nrhs,
                                cxArray** prhs, pmu::string const& name);

// Makes a folder the host's working folder for the manager's lifetime.
class HOSTCTX_EXPORT CwdManager {
public:
    explicit CwdManager(pmu::string const& folder);
    // Restores the folder that was current; a failure to do so is dropped, never thrown.
    ~CwdManager();
    CwdManager(CwdManager const&) = delete;
    CwdManager& operator=(CwdManager const&) = delete;

    static pmu::string getCwd();                          // host "cd" with no input
    static void setCwd(pmu::string const& folder);        // host "cd" with the folder
    static pmu::string getCorvexRoot();                   // host "ne_corvexroot"
    // Calls name with no input and one output, which must be a text.
    static pmu::string callStringFunction(pmu::string const& name);

private:
    pmu::string fPrevious;
};

// The parts of a path from host "fileparts".
HOSTCTX_EXPORT void split_path(pmu::string const& path, pmu::string& folder, pmu::string& name,
                               pmu::string& extension);
HOSTCTX_EXPORT pmu::string dirname(pmu::string const& path);
HOSTCTX_EXPORT pmu::string notdir(pmu::string const& path);  // the name without extension

// The longest path the host's path service takes.
constexpr unsigned long kMaxPathLength = 4352;
// The full, normalised form of path: backslashes become '/' and runs of separators one '/',
// then the host's full path and folder-name normalisation. A path longer than kMaxPathLength
// characters is refused with "pmc:path:PathTooLong" (its length and the limit), one the host
// cannot make full with "pmc:path:InvalidPath".
HOSTCTX_EXPORT pmu::string get_full_path(pmu::string const& path);

// Function handles; the caller owns each one returned.
HOSTCTX_EXPORT cxArray* string_to_function_handle(pmu::string const& text);  // host "str2func"
// A handle to the family's private host function of that name (host "pm_private").
HOSTCTX_EXPORT cxArray* get_private_function(pmu::string const& name);
// A handle on the first of folder/name.cxea64, .p and .qs that exists and the host's
// dispatcher takes; null when none does.
HOSTCTX_EXPORT cxArray* path_to_function_handle(pmu::string const& folder,
                                                pmu::string const& name);
// The file behind a function handle; "" for anything else.
HOSTCTX_EXPORT pmu::string get_function_handle_file_name(cxArray const* handle);

// Prints the text through the host's formatted output, literally, without a newline.
HOSTCTX_EXPORT void print_string(pmu::string const& text);
// Whether the host program is the compiled runtime: its name is "qvr", in any case.
HOSTCTX_EXPORT bool is_compiled_runtime();

}  // namespace pmc

#endif
