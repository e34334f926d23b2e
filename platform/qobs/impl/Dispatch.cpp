// The test dispatcher, property access by name, and the stand-in's reset.
#include <cstring>

#include "QobsInternal.hpp"
#include "corvex/KqException.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/qobs.hpp"
#include "corvex_standin/ut.hpp"

namespace corvex_standin {
namespace qobs {

using namespace ::qobs;

namespace {

// Never destroyed, so the list is still there for calls made while static objects are torn down.
std::vector<std::string>& log() {
    static auto* entries = new std::vector<std::string>;
    return *entries;
}

[[noreturn]] void raise(const std::string& id, const std::string& message) {
    throw Vantrell::KqException::KqExceptionEnvelope(id, message, nullptr, false);
}

// "any" takes each word, even one that is no array. The other types need a live object array:
// "handle scalar" wants exactly one element, while a class name is checked against the first
// element only, where an instance of a subclass passes too.
bool accepts(const COSNameID& type, uint64_t word) {
    std::string t = type.getName();
    if (t == "any") return true;
    const cxArray* a = factory::arrayFromWord(word);
    if (!a || cxGetClassID(a) != cxOBJECT_CLASS) return false;
    if (t == "handle scalar") return cxGetNumberOfElements(a) == 1;
    COSInterfacePtr instance = cosiGetArrayElement(a, 0);
    return instance && instance->isA(type);
}

// Runs the method; COSMsgException becomes a host error.
void run(COSMethodInfo* m, uint32_t& count, std::vector<uint64_t>& outs, std::vector<uint64_t>& ins) {
    // Only COSMsgException is translated; other exceptions pass through as they are.
    try {
        m->invoke(nullptr, &count, outs.data(), static_cast<int>(ins.size()), ins.data());
    } catch (const COSMsgException& e) {
        raise(e.getId(), e.getMessage());
    }
}

// Gives at least one slot, so a method without a signature or without outputs still gets a valid
// place to write to.
std::size_t slotsOf(COSMethodInfo* m) {
    int n = m->getMethodSignature() ? m->getMethodSignature()->getOutputCount() : 0;
    return n < 1 ? 1 : static_cast<std::size_t>(n);
}

}  // namespace

void reset() {
    detail::resetTypes();
    log().clear();
    detail::pendingPropertyFailure() = detail::PendingFailure();
}

// Replaces a failure that is still pending; reset drops it.
void failNextPropertySet(const std::string& id, const std::string& text) {
    detail::pendingPropertyFailure() = {id, text};
}

namespace {
// The constructor of this static object registers reset during static initialisation, so a test
// need not do it.
struct Registration {
    Registration() { addResetFunction(&reset); }
} registration;
}  // namespace

// A method named like the class creates an instance; other names go through the overloads of the
// class and its superclasses. COSMsgException from the lookup, the creation or the method itself
// reaches the caller as the host's exception.
InvokeResult invoke(const std::string& className, const std::string& method,
                    const std::vector<uint64_t>& inputs) {
    // Logged before the lookup, so calls that fail are listed too. Method go of p.C with two
    // inputs reads "p.C.go/2".
    log().push_back(className + "." + method + "/" + std::to_string(inputs.size()));
    COSClass* cls = nullptr;
    try {
        cls = COSClass::getClass(COSNameID(className));
    } catch (const COSMsgException& e) {
        raise(e.getId(), e.getMessage());
    }
    if (!cls) raise("qobs:dispatch:UnknownClass", "There is no class " + className + ".");
    std::vector<uint64_t> ins = inputs;
    InvokeResult result;

    if (method == cls->getName()) {
        COSMethodInfo* ctor = nullptr;
        // The first constructor found is only a fallback, and one whose input count fits replaces
        // it. With two inputs and constructors for one and two, the second is taken; if several
        // fit, the last one wins.
        for (COSMethodInfo* m : cls->getMethodInfos())
            if (method == m->getName() && (!ctor || (m->getMethodSignature() &&
                                                     m->getMethodSignature()->getInputCount() ==
                                                         static_cast<int>(ins.size()))))
                ctor = m;
        COSInterfacePtr instance = nullptr;
        try {
            instance = cls->createInstance();
        } catch (const COSMsgException& e) {
            raise(e.getId(), e.getMessage());
        }
        cxArray* handle = omCreateQOBSMatrix(1, 1, cls->getFullNameID());
        omSetArrayElement(handle, 0, instance);
        result.outputs.assign(ctor ? slotsOf(ctor) : 1, 0);
        // The handle is in slot 0 before the constructor runs, so the constructor finds its own
        // instance there. A class without a constructor returns this handle at once.
        result.outputs[0] = factory::wordFromPointer(handle);
        result.count = 1;
        if (ctor) {
            try {
                run(ctor, result.count, result.outputs, ins);
            } catch (...) {
                // The caller gets no result when the constructor throws, so the handle and the
                // instance are both taken down here.
                cxDestroyArray(handle);
                instance->destroy();
                throw;
            }
        }
        return result;
    }

    COSMethodInfo* chosen = nullptr;
    for (COSMethodInfo* m : cls->findMethods(method.c_str())) {
        const COSMethodSignature* s = m->getMethodSignature();
        // Static methods and those not dispatched on the first argument skip the type check. For
        // the others there must be a first input, and it must fit the first declared type.
        bool accepted = m->isStatic() || !m->isFirstArgDispatch() ||
                        (!ins.empty() && s && s->getInputCount() > 0 &&
                         accepts(s->getInputTypeName(0), ins[0]));
        if (!accepted) continue;
        // An exact input count ends the search; otherwise the first accepted method stays as the
        // fallback. With three inputs and overloads for one and three, the second is chosen.
        if (s && s->getInputCount() == static_cast<int>(ins.size())) {
            chosen = m;
            break;
        }
        if (!chosen) chosen = m;
    }
    if (!chosen)
        raise("qobs:dispatch:NoSuchMethod",
              "No method " + method + " of class " + className + " takes these inputs.");
    result.outputs.assign(slotsOf(chosen), 0);
    run(chosen, result.count, result.outputs, ins);
    return result;
}

const std::vector<std::string>& dispatchLog() { return log(); }

uint64_t word(double d) { return factory::wordFromDouble(d); }
uint64_t word(int32_t i) { return factory::wordFromInt32(i); }
uint64_t word(bool b) { return factory::wordFromLogical(b); }
uint64_t word(const cxArray* a) { return factory::wordFromPointer(a); }
// Does not check that the array is live, as arrayFromWord does, so the word must come from an
// existing array.
cxArray* arrayOf(uint64_t w) { return reinterpret_cast<cxArray*>(static_cast<uintptr_t>(w)); }

cxArray* handleOf(COSInterfacePtr instance) {
    cxArray* a = omCreateQOBSMatrix(1, 1, instance->getClass()->getFullNameID());
    omSetArrayElement(a, 0, instance);
    return a;
}

namespace {
// Does not return null: a missing class or property raises, with "?" in place of the class name
// when there is no class.
COSPropertyInfo* propertyOf(COSClass* cls, const std::string& name) {
    COSPropertyInfo* p = cls ? cls->findProperty(name.c_str()) : nullptr;
    if (!p)
        raise("qobs:property:UnknownProperty",
              "There is no property " + name + " in class " + (cls ? cls->getFullName() : "?") + ".");
    return p;
}
}  // namespace

void setProperty(COSInterfacePtr object, const std::string& property, const cxArray* value) {
    COSPropertyInfo* p = propertyOf(object->getClass(), property);
    // This conversion stands outside the try, as there is no value to free yet if it throws. From
    // here on v is freed on each path, and before raise, which does not return.
    void* v = p->getDataType()->fromArray(value);
    try {
        object->setProperty(COSGetPublicClient(), p, v);
    } catch (const COSMsgException& e) {
        p->getDataType()->freeValue(v);
        raise(e.getId(), e.getMessage());
    } catch (...) {
        p->getDataType()->freeValue(v);
        throw;
    }
    p->getDataType()->freeValue(v);
}

// The value handed out by the object is freed here once it has been converted, so the caller gets
// an independent array, or null when there is no value.
cxArray* getProperty(COSInterfacePtr object, const std::string& property) {
    COSPropertyInfo* p = propertyOf(object->getClass(), property);
    void* v = nullptr;
    try {
        v = object->getProperty(COSGetPublicClient(), p);
    } catch (const COSMsgException& e) {
        raise(e.getId(), e.getMessage());
    }
    if (!v) return nullptr;
    cxArray* a = p->getDataType()->toArray(v);
    p->getDataType()->freeValue(v);
    return a;
}

cxArray* getFactoryValue(COSClass* cls, const std::string& property) {
    COSPropertyInfo* p = propertyOf(cls, property);
    // The factory value stays with the property info, so unlike the value in getProperty it is not
    // freed.
    const void* v = p->getFactoryValue();
    return v ? p->getDataType()->toArray(v) : nullptr;
}

// Counts the instances of all classes together, so a test for leaks should compare the counts
// before and after.
long liveInstances() { return static_cast<long>(ClassRegistry::get().liveInstances.size()); }

}  // namespace qobs
}  // namespace corvex_standin
