// Method handles of object arrays, and the object library's part of the host function "set".
#include <set>
#include <string>
#include <vector>

#include "ObdInternal.hpp"
#include "corvex/obd_dispatch.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/obd.hpp"

namespace {

// The record of a method handle; copies of the handle share it by reference count.
struct MethodRecord {
    int references;
    OBMethodInfo* method;
};

// Records of live method handles, so that a foreign handle is recognised.
std::set<const void*>& liveRecords() {
    static auto* records = new std::set<const void*>;  // never destroyed: handles may outlive it
    return *records;
}

// Stores up to max(nlhs, 1) results into plhs and destroys the others.
void deliver(std::vector<cxArray*> results, int nlhs, cxArray** plhs) {
    const std::size_t slots = static_cast<std::size_t>(nlhs > 1 ? nlhs : 1);
    for (std::size_t k = 0; k < results.size(); ++k) {
        if (k < slots && plhs)
            plhs[k] = results[k];
        else
            cxDestroyArray(results[k]);
    }
}

// feval of a method handle: the first input is the object.
void invokeMethodHandle(void* record, int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
    const auto* r = static_cast<const MethodRecord*>(record);
    std::vector<const cxArray*> all(prhs, prhs + nrhs);
    deliver(obdi::runMethod(r->method, all, std::string("the method ") + r->method->getName()),
            nlhs, plhs);
}

void addRefMethod(void* record) {
    if (record) ++static_cast<MethodRecord*>(record)->references;
}

void releaseMethod(void* record) {
    auto* r = static_cast<MethodRecord*>(record);
    if (r && --r->references <= 0) {
        liveRecords().erase(r);
        delete r;
    }
}

bool equalMethod(const void* a, const void* b) {
    return a && b && static_cast<const MethodRecord*>(a)->method ==
                         static_cast<const MethodRecord*>(b)->method;
}

const char* nameOfMethod(const void* record) {
    return record ? static_cast<const MethodRecord*>(record)->method->getName() : "";
}

cxArray* toStructMethod(const void* record) {
    if (!record) return nullptr;
    const char* fields[] = {"function", "type", "file"};
    cxArray* s = cxCreateStructMatrix(1, 1, 3, fields);
    cxSetFieldByNumber(s, 0, 0, cxCreateString(nameOfMethod(record)));
    cxSetFieldByNumber(s, 0, 1, cxCreateString("classsimple"));
    cxSetFieldByNumber(s, 0, 2, cxCreateString(""));
    return s;
}

// The object library's property setter of the host's "set": a property of the object's class
// view, its value converted by the property's type.
bool setProperty(const cxArray* handle, const std::string& name, const cxArray* value) {
    OBInterface* object = obdi::interfaceOf(handle);
    if (!object) return false;
    corvex_standin::obd::set(object, name, value);
    return true;
}

const bool registered = (corvex_standin::interp::setPropertySetter(setProperty), true);

}  // namespace

extern "C" {

cxArray* cxLookupObjectMethod(const cxArray* object, const char* name) {
    static const bool kind = [] {
        static const cxFhCallbacks callbacks = {addRefMethod, releaseMethod, equalMethod,
                                                nameOfMethod, toStructMethod};
        cxFunctionHandleRegistration(&callbacks);
        return true;
    }();
    (void)kind;
    (void)registered;
    OBInterface* o = obdi::interfaceOf(object);
    OBMethodInfo* method = o ? o->getClassView()->getMethod(name) : nullptr;
    if (!method) return nullptr;
    auto* record = new MethodRecord{1, method};
    liveRecords().insert(record);
    try {
        return cxCreateFunctionHandle(invokeMethodHandle, record, addRefMethod, releaseMethod);
    } catch (...) {
        liveRecords().erase(record);
        delete record;
        throw;
    }
}

void cxInvokeObjectMethod(const cxArray* method, const cxArray* object, int nlhs, cxArray** plhs,
                          int nrhs, const cxArray* const* prhs) {
    const void* record = method && cxIsFunctionHandle(method) ? cxGetFunctionHandleRecord(method)
                                                              : nullptr;
    if (!record || !liveRecords().count(record))
        obdi::raise("OBD:method:InvalidMethodHandle", "The method handle names no method.");
    std::vector<const cxArray*> all{object};
    if (nrhs > 0 && prhs) all.insert(all.end(), prhs, prhs + nrhs);
    const auto* r = static_cast<const MethodRecord*>(record);
    deliver(obdi::runMethod(r->method, all, std::string("the method ") + r->method->getName()),
            nlhs, plhs);
}

}  // extern "C"
