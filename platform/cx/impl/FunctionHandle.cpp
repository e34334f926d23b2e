/*
 * Creates and calls function handles, and keeps a process-wide registry of handle kinds. A handle
 * stores its invoke callback, record and (addRef, release) pair; that pair is the key by which
 * kindOf finds the optional name and struct callbacks. Invoking needs no registration, whereas the
 * text and struct conversions give null without it.
 */
#include <vector>

#include "CxInternal.hpp"

using namespace cxi;

namespace {

// Libraries register their kinds once per process, so a reset keeps them.
std::vector<cxFhCallbacks>& kinds() {
    static auto* registered = new std::vector<cxFhCallbacks>;  // never destroyed
    return *registered;
}

// Raises through checkedClass when the array is not a function handle, but returns null for a
// handle whose kind was not registered; callers must test for that.
const cxFhCallbacks* kindOf(const cxArray* handle, const char* function) {
    const cxArray_tag* h = checkedClass(handle, cxFUNCTION_CLASS, function);
    return findHandleKind(h->addRef, h->release);
}

}  // namespace

namespace cxi {
// The result points into the registry vector. Use it promptly, since registering a further kind
// can move the entries.
const cxFhCallbacks* findHandleKind(cxFhAddRefFcn addRef, cxFhReleaseFcn release) {
    for (const cxFhCallbacks& kind : kinds())
        if (kind.addRef == addRef && kind.release == release) return &kind;
    return nullptr;
}
}  // namespace cxi

extern "C" {

void cxFunctionHandleRegistration(const cxFhCallbacks* callbacks) {
    if (!callbacks)
        raise("Corvex:cx:InvalidArgument", "cxFunctionHandleRegistration: no callbacks.");
    for (cxFhCallbacks& kind : kinds())
        if (kind.addRef == callbacks->addRef && kind.release == callbacks->release) {
            // Registering the same pair again overwrites the entry in place, so a pair occurs once
            // and lookups see the latest callbacks.
            kind = *callbacks;
            return;
        }
    kinds().push_back(*callbacks);
}

// addRef is stored but not called here, so creating a handle does not itself add a reference to
// the record.
cxArray* cxCreateFunctionHandle(cxFhInvokeFcn invoke, void* record, cxFhAddRefFcn addRef,
                                cxFhReleaseFcn release) {
    if (!invoke)
        raise("Corvex:cx:InvalidArgument", "cxCreateFunctionHandle: no invoke callback.");
    cxArray_tag* h = newArray(cxFUNCTION_CLASS, {1, 1}, true);
    h->invoke = invoke;
    h->record = record;
    h->addRef = addRef;
    h->release = release;
    return h;
}

void cxInvokeFunctionHandle(const cxArray* handle, int nlhs, cxArray** plhs, int nrhs,
                            cxArray** prhs) {
    const cxArray_tag* h = checkedClass(handle, cxFUNCTION_CLASS, "cxInvokeFunctionHandle");
    // A null list is accepted only with a count of zero.
    if (nlhs < 0 || nrhs < 0 || (nlhs > 0 && !plhs) || (nrhs > 0 && !prhs))
        raise("Corvex:cx:InvalidArgument", "cxInvokeFunctionHandle: invalid argument lists.");
    h->invoke(h->record, nlhs, plhs, nrhs, prhs);
}

void* cxGetFunctionHandleRecord(const cxArray* handle) {
    return checkedClass(handle, cxFUNCTION_CLASS, "cxGetFunctionHandleRecord")->record;
}

// Null means either an unregistered kind or a kind without a name callback.
const char* cxFunctionHandleToString(const cxArray* handle) {
    const cxFhCallbacks* kind = kindOf(handle, "cxFunctionHandleToString");
    return kind && kind->name ? kind->name(handle->record) : nullptr;
}

cxArray* cxFunctionHandleToStruc(const cxArray* handle) {
    const cxFhCallbacks* kind = kindOf(handle, "cxFunctionHandleToStruc");
    return kind && kind->toStruct ? kind->toStruct(handle->record) : nullptr;
}

}  // extern "C"

namespace corvex_standin {
namespace cx {

const cxFhCallbacks* handleKind(const cxArray* handle) { return kindOf(handle, "handleKind"); }

}  // namespace cx
}  // namespace corvex_standin
