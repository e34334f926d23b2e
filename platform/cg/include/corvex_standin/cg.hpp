// Control of the code-generation IR stand-in: the log of pass calls, and the build step the
// host would run on generated C (the system gcc, started with an argument vector, never
// through a shell). Only stand-ins, tests and the demonstrations include this header.
#ifndef CORVEX_STANDIN_CG_HPP
#define CORVEX_STANDIN_CG_HPP

#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

#include "corvex/CgExport.h"
#include "corvex/cg.h"

namespace corvex_standin {
namespace cg {

CG_EXPORT void reset();
// One entry per pass call, in order: the pass's name and its arguments, e.g.
// "cg_unroll_loops(m,1000000,0)", "cg_fcn_inline(f,g)" (function and callee names).
CG_EXPORT const std::vector<std::string>& passLog();
CG_EXPORT void clearPassLog();

// The folder of the host's run-time headers of generated C (cg_rt.h, ne_ds.h, ne_kqi_pub.h).
CG_EXPORT std::string rtDirectory();

struct CompileResult {
    int status = -1;     // the compiler's exit status; -1 when it could not be started
    std::string output;  // what it printed
    bool ok() const { return status == 0; }
};
// What the caller of the build step adds to the host's own: the folders of the headers its
// sources include, the shared libraries they link (by path; the built library finds each again
// at run time in its folder) and further options of gcc.
struct BuildInputs {
    std::vector<std::string> includeFolders;
    std::vector<std::string> libraries;
    std::vector<std::string> options;
};
// Compiles C sources into a shared library: gcc -shared -fPIC -O2 -std=c11 -Wall
// -ffp-contract=off -fexceptions --param=sccvn-max-alias-queries-per-access=100
// --param=dse-max-alias-queries-per-store=32 --param=max-cselib-memory-locations=50
// -Wl,-Bsymbolic -I<rt> [-I<folder>... -Wl,-rpath,<library's folder>... options...] sources
// [libraries...] -o output -lm. A folder of output that is missing or cannot be written is
// reported by name, with the compiler not started. The library is written under a new name
// beside output and renamed over it when complete; a failed build removes an earlier output,
// which no longer matches its sources.
CG_EXPORT CompileResult compileSharedLibrary(const std::vector<std::string>& sources,
                                             const std::string& output, const BuildInputs& inputs);
// The same with options only.
CG_EXPORT CompileResult compileSharedLibrary(const std::vector<std::string>& sources,
                                             const std::string& output,
                                             const std::vector<std::string>& extraArgs = {});

// A fresh folder under TMPDIR (or /tmp), removed with its files on destruction unless kept.
class CG_EXPORT ScratchDir {
public:
    explicit ScratchDir(const std::string& label);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    // The path, ending in "/"; empty when the folder could not be made.
    const std::string& path() const { return path_; }
    void keep() { keep_ = true; }

private:
    std::string path_;
    bool keep_ = false;
};

// A code-generation context whose callbacks count the blocks it holds and record fatal-error
// codes, printed text and assertions.
class CG_EXPORT RecordingContext {
public:
    RecordingContext();
    ~RecordingContext();
    RecordingContext(const RecordingContext&) = delete;
    RecordingContext& operator=(const RecordingContext&) = delete;
    CG_Ctx* handle() const { return ctx_; }
    // Destroys the context now (liveBlocks() then tells what it left behind).
    void destroy();
    long liveBlocks() const { return live_; }
    long allocations() const { return allocations_; }
    std::vector<int>& fatalCodes() { return fatal_; }
    const std::string& printed() const { return printed_; }
    const std::vector<std::string>& assertions() const { return assertions_; }

private:
    static void* allocate(size_t size, void* self);
    static void release(void* block, void* self);
    static void fatal(int code, void* self);
    static void print(void* self, const char* format, va_list args);
    static void assertion(void* self, const char* file, int line, const char* text);
    CG_Ctx* ctx_ = nullptr;
    long live_ = 0, allocations_ = 0;
    std::vector<int> fatal_;
    std::string printed_;
    std::vector<std::string> assertions_;
};

// A shared library opened with dlopen (RTLD_NOW | RTLD_LOCAL), closed on destruction.
class CG_EXPORT SharedLibrary {
public:
    explicit SharedLibrary(const std::string& path);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    bool isOpen() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }
    void* symbol(const char* name) const;

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace cg
}  // namespace corvex_standin

#endif
