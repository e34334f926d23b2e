/*
 * Calls host functions by name and builds folder, path and handle helpers on that one call. Those
 * helpers turn text into host arrays, go through call_corvex and turn the results back into
 * strings, with holders that free the arrays even when a step throws. get_full_path, the printing
 * and the program name check use the host's C functions directly instead.
 */
#include "hostctx/CorvexCall.hpp"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <string>

#include "coreutil/Exception.hpp"
#include "corvex/interp.h"
#include "corvex/ut.h"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/ExceptionSupport.hpp"
#include "hostctx/impl/HostCtxInternal.hpp"

using Vantrell::KqException::KqExceptionEnvelope;

namespace pmc {

// On return the caller owns the outputs. With nlhs of 0, plhs may be null.
void call_corvex(unsigned long nlhs, cxArray** plhs, unsigned long nrhs, cxArray** prhs,
                 pmu::string const& name) {
    // The host always gets one output slot.
    cxArray* local = nullptr;
    // Outputs is still passed as 0, but the host may fill the first slot anyway, so it gets a
    // local one whose content is destroyed after the call.
    if (nlhs == 0) plhs = &local;
    int const inputs = checked_int32(nrhs);
    int const outputs = checked_int32(nlhs);
    try {
        inCallFcn(outputs, plhs, inputs, prhs, name.c_str());
    } catch (KqExceptionEnvelope const& env) {
        ExceptionSupport::rethrow(env);
    }
    if (nlhs == 0) {
        cxDestroyArray(local);
        return;
    }
    // A slot the host left null is skipped, so callers must be ready for null outputs.
    for (unsigned long i = 0; i < nlhs; ++i)
        if (plhs[i]) cxSetArrayScope(plhs[i], 0);
}

// ---- working folder

CwdManager::CwdManager(pmu::string const& folder) : fPrevious(getCwd()) { setCwd(folder); }

// The constructor stores the old folder before it changes to the new one, so nested managers
// restore their folders in reverse order.
CwdManager::~CwdManager() {
    try {
        setCwd(fPrevious);
    } catch (...) {
        // A destructor must not throw; the folder stays as it is.
    }
}

// "cd" without input returns the folder; setCwd uses the same function with an input and no output
// to change it.
pmu::string CwdManager::getCwd() { return callStringFunction("cd"); }

void CwdManager::setCwd(pmu::string const& folder) {
    CxCleaner cleaner;
    cxArray* args[] = {cleaner.createString(folder)};
    call_corvex(0, nullptr, 1, args, "cd");
}

pmu::string CwdManager::getCorvexRoot() { return callStringFunction("ne_corvexroot"); }

pmu::string CwdManager::callStringFunction(pmu::string const& name) {
    cxArray* out = nullptr;
    call_corvex(1, &out, 0, nullptr, name);
    // The holder takes the result before the conversion, so the array is freed even if the
    // conversion throws.
    ArrayHolder holder(out);
    return cxarray_to_string(out);
}

// ---- paths

void split_path(pmu::string const& path, pmu::string& folder, pmu::string& name,
                pmu::string& extension) {
    CxCleaner cleaner;
    cxArray* args[] = {cleaner.createString(path)};
    cxArray* out[3] = {nullptr, nullptr, nullptr};
    call_corvex(3, out, 1, args, "fileparts");
    // All three outputs are handed to the cleaner before the first is read, so a failing
    // conversion leaks none of them.
    for (cxArray* a : out) cleaner.addCxArray(a);
    folder = cxarray_to_string(out[0]);
    name = cxarray_to_string(out[1]);
    extension = cxarray_to_string(out[2]);
}

pmu::string dirname(pmu::string const& path) {
    pmu::string folder, name, extension;
    split_path(path, folder, name, extension);
    return folder;
}

// The extension is dropped as well: for "a/b.txt" the result is "b".
pmu::string notdir(pmu::string const& path) {
    pmu::string folder, name, extension;
    split_path(path, folder, name, extension);
    return name;
}

pmu::string get_full_path(pmu::string const& path) {
    // This check protects the fixed buffer below: the loop writes at most one character per input
    // character, and the additional place is for the terminator.
    if (path.size() > kMaxPathLength)
        throw pmu::MessageException("pmc:path:PathTooLong", pmu::string(std::to_string(path.size())),
                                    pmu::string(std::to_string(kMaxPathLength)), "", "");
    // Backslashes become '/', and a run of separators one '/'.
    char work[kMaxPathLength + 1];
    std::size_t n = 0;
    for (char c : path) {
        if (c == '\\') c = '/';
        // Looking at the last character written makes mixed runs collapse too: "a\/b//c" becomes
        // "a/b/c". A double separator at the start also shrinks to one.
        if (c == '/' && n > 0 && work[n - 1] == '/') continue;
        work[n++] = c;
    }
    work[n] = '\0';
    char full[IN_MAX_PATH_LENGTH + 1];
    if (inGetFullPath(work, full) != 0)
        throw pmu::MessageException("pmc:path:InvalidPath", path, "", "", "");
    char* normal = nullptr;
    bool allocated = false;
    int const status = inNormalizeFolderName(full, &normal, &allocated);
    // If normalising fails or gives no name, the full path is used as it is. The text is copied
    // before the release below, which may free normal.
    pmu::string const result = status == 0 && normal ? pmu::string(normal) : pmu::string(full);
    if (allocated) inReleaseText(normal);
    return result;
}

// ---- handles

namespace {

// The argument is freed on return, while the result belongs to the caller.
cxArray* callWithText(char const* function, pmu::string const& text) {
    CxCleaner cleaner;
    cxArray* args[] = {cleaner.createString(text)};
    cxArray* out = nullptr;
    call_corvex(1, &out, 1, args, function);
    return out;
}

}  // namespace

cxArray* string_to_function_handle(pmu::string const& text) { return callWithText("str2func", text); }

cxArray* get_private_function(pmu::string const& name) { return callWithText("pm_private", name); }

pmu::string get_function_handle_file_name(cxArray const* handle) {
    if (!handle || cxGetClassID(handle) != cxFUNCTION_CLASS) return pmu::string();
    CxCleaner cleaner;
    // The cleaner keeps the struct alive until the file text, which is a field of it, has been
    // copied into the result.
    cxArray const* s = cleaner.addCxArray(cxFunctionHandleToStruc(handle));
    cxArray const* file = cxarray_get_field(s, 0, "file");
    return file && cxIsChar(file) ? cxarray_to_string(file) : pmu::string();
}

// ---- printing and the runtime

void print_string(pmu::string const& text) { utPrintf("%s", text.c_str()); }

bool is_compiled_runtime() {
    char const* name = utGetProgramName();
    // The comparison ignores case, and a missing program name counts as empty and gives false.
    return strcasecmp(name ? name : "", "qvr") == 0;
}

}  // namespace pmc
