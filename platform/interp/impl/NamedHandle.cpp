/*
 * Makes function handles that hold a function's name and look it up at each call, through
 * inCallFcn or, when the name belongs to a private group, through callPrivate. Copies of a handle
 * share one counted record, which the last release deletes. The callbacks are registered once,
 * before the first handle is created, and the address of addRefNamed later serves to recognise
 * handles of this kind.
 */
#include "InterpInternal.hpp"
#include "corvex_standin/cx.hpp"

namespace interpi {

namespace {

// The payload of a named handle; the handle's copies share it through the reference count.
struct NamedRecord {
    int references;
    std::string name;
    std::string group;  // the private group of a private function, else empty
};

void invokeNamed(void* record, int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    const auto* named = static_cast<NamedRecord*>(record);
    if (named->group.empty())
        inCallFcn(nlhs, plhs, nrhs, prhs, named->name.c_str());
    else
        callPrivate(named->group, named->name, nlhs, plhs, nrhs, prhs);
}

void addRefNamed(void* record) {
    if (record) ++static_cast<NamedRecord*>(record)->references;
}

void releaseNamed(void* record) {
    auto* named = static_cast<NamedRecord*>(record);
    if (named && --named->references <= 0) delete named;
}

bool equalNamed(const void* a, const void* b) {
    // Null records equal nothing, not even each other.
    if (!a || !b) return false;
    const auto* x = static_cast<const NamedRecord*>(a);
    const auto* y = static_cast<const NamedRecord*>(b);
    // The group counts too: a private function and a public one of the same name are different
    // handles.
    return x->name == y->name && x->group == y->group;
}

const char* nameOfNamed(const void* record) {
    return record ? static_cast<const NamedRecord*>(record)->name.c_str() : "";
}

cxArray* toStructNamed(const void* record) {
    if (!record) return nullptr;
    const char* fields[] = {"function", "type", "file"};
    cxArray* s = cxCreateStructMatrix(1, 1, 3, fields);
    cxSetFieldByNumber(s, 0, 0,
                       cxCreateString(static_cast<const NamedRecord*>(record)->name.c_str()));
    cxSetFieldByNumber(s, 0, 1, cxCreateString("simple"));
    cxSetFieldByNumber(s, 0, 2, cxCreateString(""));
    return s;
}

}  // namespace

cxArray* createNamedHandle(const std::string& name, const std::string& group) {
    // The array stand-in keeps handle kinds across resets, so one registration is enough.
    static const bool registered = [] {
        static const cxFhCallbacks callbacks = {addRefNamed, releaseNamed, equalNamed, nameOfNamed,
                                                toStructNamed};
        cxFunctionHandleRegistration(&callbacks);
        return true;
    }();
    (void)registered;
    // The count starts at 1 for the handle about to be made; if creation throws, no handle owns
    // the record and it is deleted here.
    auto* record = new NamedRecord{1, name, group};
    try {
        return cxCreateFunctionHandle(invokeNamed, record, addRefNamed, releaseNamed);
    } catch (...) {
        delete record;
        throw;
    }
}

bool isNamedHandle(const cxArray* handle) {
    const cxFhCallbacks* kind = corvex_standin::cx::handleKind(handle);
    // The kind is checked before the record is cast, since other kinds may carry a different
    // payload.
    if (!kind || kind->addRef != addRefNamed) return false;
    // Handles to private functions are of this kind too, but answer false.
    return static_cast<const NamedRecord*>(cxGetFunctionHandleRecord(handle))->group.empty();
}

}  // namespace interpi
