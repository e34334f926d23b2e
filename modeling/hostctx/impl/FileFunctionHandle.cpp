// Function handles on function files found in a folder: a handle kind of this library whose
// record keeps the dispatcher's function object and a use of its module.
#include <cstdio>

#include "coreutil/Allocate.hpp"
#include "corvex/interp.h"
#include "hostctx/CorvexCall.hpp"

namespace pmc {

namespace {

// The state behind one handle, shared by its copies through a reference count. A record holds one
// use of its module however many references it has: path_to_function_handle takes that use and the
// last releaseFile gives it back.
struct FileFunctionRecord : public pmu::AllocatorBase {
    int references;
    // Full path with the suffix; it alone decides equality in equalFile.
    pmu::string path;
    // The name as the caller gave it, without folder or suffix.
    pmu::string name;
    inFunctionObject* function;
};

void invokeFile(void* record, int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    inFunctionObjectCall(static_cast<FileFunctionRecord*>(record)->function, nlhs, plhs, nrhs,
                         prhs);
}

void addRefFile(void* record) {
    if (record) ++static_cast<FileFunctionRecord*>(record)->references;
}

void releaseFile(void* record) {
    auto* r = static_cast<FileFunctionRecord*>(record);
    // Only the release that brings the count to zero goes on: from 2 the count drops to 1 and the
    // record stays, from 1 it drops to 0 and the module's use is given back.
    if (!r || --r->references > 0) return;
    inModule* module = inFunctionObjectGetModule(r->function);
    // The use must go before the test below, or this record's own use would keep the count above
    // zero.
    inModuleRemoveUse(module);
    // The last user of an idle, loaded module unloads it.
    if (inModuleIsLoaded(module) && inModuleGetUseCount(module) == 0 &&
        inModuleGetSecondCount(module) == 0 && inModuleGetState(module) == 2) {
        inModuleUnload(module);
        inNotifyModuleUnload(module);
    }
    delete r;
}

bool equalFile(void const* a, void const* b) {
    // A null record equals nothing, not even another null.
    return a && b &&
           static_cast<FileFunctionRecord const*>(a)->path ==
               static_cast<FileFunctionRecord const*>(b)->path;
}

char const* nameOfFile(void const* record) {
    return record ? static_cast<FileFunctionRecord const*>(record)->name.c_str() : "";
}

cxArray* toStructFile(void const* record) {
    if (!record) return nullptr;
    auto const* r = static_cast<FileFunctionRecord const*>(record);
    char const* fields[] = {"function", "type", "file"};
    cxArray* s = cxCreateStructMatrix(1, 1, 3, fields);
    cxSetFieldByNumber(s, 0, 0, cxCreateString(r->name.c_str()));
    cxSetFieldByNumber(s, 0, 1, cxCreateString("simple"));
    cxSetFieldByNumber(s, 0, 2, cxCreateString(r->path.c_str()));
    return s;
}

void registerKind() {
    // The static initializer runs the registration once per process, at the first call. The
    // callback table is static too, so its address stays valid after the return.
    static bool const registered = [] {
        static cxFhCallbacks const callbacks = {addRefFile, releaseFile, equalFile, nameOfFile,
                                                toStructFile};
        cxFunctionHandleRegistration(&callbacks);
        return true;
    }();
    (void)registered;
}

}  // namespace

// Looks for folder/name with each suffix in turn and takes the first file that both opens and
// yields a function object. For folder "a" and name "f" the order is a/f.cxea64, a/f.p, a/f.qs.
// Returns null when none qualifies.
cxArray* path_to_function_handle(pmu::string const& folder, pmu::string const& name) {
    static char const* const suffixes[] = {".cxea64", ".p", ".qs"};
    FileFunctionRecord* record = nullptr;
    for (char const* suffix : suffixes) {
        pmu::string const full = get_full_path(folder + "/" + name + suffix);
        // Only files that exist reach the dispatcher.
        std::FILE* file = std::fopen(full.c_str(), "rb");
        if (!file) continue;
        std::fclose(file);
        inFunctionObject* function = inDispatcherCreateFunctionObject(full.c_str(), 1);
        // A file the dispatcher turns down does not end the search; the next suffix is tried.
        if (!function) continue;
        registerKind();
        record = new FileFunctionRecord();
        // Starts at one for the creation itself, so that the releaseFile in the handler below
        // reaches zero, gives back the module's use and deletes the record.
        record->references = 1;
        record->path = full;
        record->name = name;
        record->function = function;
        inModuleAddUse(inFunctionObjectGetModule(function));
        break;
    }
    if (!record) return nullptr;
    try {
        return cxCreateFunctionHandle(invokeFile, record, addRefFile, releaseFile);
    } catch (...) {
        releaseFile(record);
        throw;
    }
}

}  // namespace pmc
