// The class system as one of the interpreter's: host-language code constructs its classes by
// full name ("package.Class"), reads and sets their properties and calls their methods in
// either form; a call such as plus(3, object) reaches the method of the object's class whose
// signature takes the arguments. Arguments travel as the signature's types ask (scalars by
// value, everything else as the host array), results come back as host arrays.
#include <cstring>

#include "QobsInternal.hpp"
#include "corvex/KqException.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/objects.hpp"
#include "corvex_standin/qobs.hpp"

namespace {

using namespace ::qobs;
namespace sq = corvex_standin::qobs;

// Failures leave this file as the host's exception type. Since raise never returns, callers such
// as objectOf need no path after it.
[[noreturn]] void raise(const std::string& id, const std::string& message) {
    throw Vantrell::KqException::KqExceptionEnvelope(id, message, nullptr, false);
}

// Only element 0 counts, whatever the size of the array. Null covers a missing array, an array of
// another kind and a dead instance, so the result doubles as an ownership test.
COSInterfacePtr instanceIn(const cxArray* a) { return cosiGetArrayElement(a, 0); }

COSInterfacePtr objectOf(const cxArray* a) {
    COSInterfacePtr object = instanceIn(a);
    if (!object) raise("qobs:object:InvalidHandle", "The value is no live object of the class system.");
    return object;
}

bool isNumericScalar(const cxArray* a) {
    // The class of the number is not compared with the wanted type: a double 3 fits "int32 scalar"
    // as well as "double scalar", and wordOf converts it.
    return a && cxGetNumberOfElements(a) == 1 && !cxIsComplex(a) && (cxIsNumeric(a) || cxIsLogical(a));
}

// Whether an argument fits an input type of a signature.
bool fits(const COSNameID& type, const cxArray* a) {
    const std::string t = type.getName();
    // This comes before any test of the array, so even a null argument fits "any".
    if (t == "any") return true;
    if (t == "logical scalar" || t == "double scalar" || t == "int32 scalar") return isNumericScalar(a);
    // Neither shape nor numeric class is checked, and an empty array of any class is accepted.
    if (t == "single vector" || t == "double vector") return a && (cxIsNumeric(a) || cxIsEmpty(a));
    if (t == "char vector") return a && cxIsChar(a);
    // From here on the type is "handle scalar" or a class name, and both need an object array.
    if (!a || cxGetClassID(a) != cxOBJECT_CLASS) return false;
    if (t == "handle scalar") return cxGetNumberOfElements(a) == 1;
    // A class name is matched through isA, so an instance of a derived class fits a parameter of
    // its superclass. Only the first element is examined.
    COSInterfacePtr instance = instanceIn(a);
    return instance && instance->isA(type);
}

// The argument must have passed fits for the same type, since the scalar is read here without a
// test.
uint64_t wordOf(const COSNameID& type, const cxArray* a) {
    const std::string t = type.getName();
    if (t == "logical scalar") return sq::word(cxGetScalar(a) != 0);
    if (t == "double scalar") return sq::word(cxGetScalar(a));
    // The cast selects the 32-bit word form and drops the fraction, so 2.9 arrives as 2.
    if (t == "int32 scalar") return sq::word(static_cast<int32_t>(cxGetScalar(a)));
    return sq::word(a);
}

cxArray* arrayOf(const COSNameID& type, uint64_t w) {
    const std::string t = type.getName();
    if (t == "logical scalar") return cxCreateLogicalScalar(factory::logicalFromWord(w));
    if (t == "double scalar") return cxCreateDoubleScalar(factory::doubleFromWord(w));
    if (t == "int32 scalar") {
        // Built as an int32 matrix so that the result keeps its class instead of becoming a
        // double.
        cxArray* a = cxCreateNumericMatrix(1, 1, cxINT32_CLASS, cxREAL);
        *static_cast<int32_t*>(cxGetData(a)) = factory::int32FromWord(w);
        return a;
    }
    // An empty vector travels as no array at all.
    return w ? sq::arrayOf(w) : cxCreateDoubleMatrix(0, 0, cxREAL);
}

// The method of the class that takes these arguments: one whose input count is theirs first,
// else the first that takes them as they are.
COSMethodInfo* methodFor(const COSClass* cls, const std::string& name, const std::vector<const cxArray*>& args) {
    COSMethodInfo* chosen = nullptr;
    for (COSMethodInfo* m : cls->findMethods(name.c_str())) {
        const COSMethodSignature* s = m->getMethodSignature();
        // Methods without a signature are passed over, which is why run can use the signature
        // without a null test.
        if (!s) continue;
        const int n = s->getInputCount();
        bool ok = n == static_cast<int>(args.size());
        for (int k = 0; ok && k < n; ++k) ok = fits(s->getInputTypeName(k), args[k]);
        // A full match wins at once, even over a fallback noted earlier. For plus(3, object) a
        // signature (double scalar, class) passes both tests, while (class, double scalar) already
        // fails on the 3.
        if (ok) return m;
        // The fallback checks only the first input and leaves the rest to run. With three
        // arguments, a one-input method whose type fits the first is kept and the other two are
        // ignored. Testing n == 0 first avoids reading args[0] from an empty list. The first
        // candidate stays, so the class's own methods come before inherited ones.
        if (!chosen && n <= static_cast<int>(args.size()) && (n == 0 || fits(s->getInputTypeName(0), args[0])))
            chosen = m;
    }
    return chosen;
}

std::vector<cxArray*> run(COSMethodInfo* m, const std::vector<const cxArray*>& args) {
    const COSMethodSignature* s = m->getMethodSignature();
    const int inputs = s->getInputCount();
    if (inputs > static_cast<int>(args.size()))
        raise("qobs:dispatch:NotEnoughInputs", std::string("The method ") + m->getName() + " takes " +
                                                   std::to_string(inputs) + " inputs.");
    std::vector<uint64_t> ins;
    for (int k = 0; k < inputs; ++k) {
        // The fallback of methodFor has checked the first input only, so every input is tested
        // before wordOf reads it. The message counts from 1, and in a method call input 1 is the
        // object itself.
        if (!fits(s->getInputTypeName(k), args[k]))
            raise("qobs:dispatch:WrongInput", std::string("Input ") + std::to_string(k + 1) + " of the method " +
                                                  m->getName() + " must be of type " +
                                                  s->getInputTypeName(k).getName() + ".");
        ins.push_back(wordOf(s->getInputTypeName(k), args[k]));
    }
    const int declared = s->getOutputCount();
    // There is at least one slot even when no output is declared, so the method always gets a
    // valid place to write. Slots start at 0, which arrayOf turns into an empty array for vector
    // types.
    std::vector<uint64_t> outs(declared < 1 ? 1 : static_cast<std::size_t>(declared), 0);
    uint32_t count = 0;
    try {
        m->invoke(nullptr, &count, outs.data(), static_cast<int>(ins.size()), ins.data());
    } catch (const COSMsgException& e) {
        raise(e.getId(), e.getMessage());
    }
    // A declared output the method leaves out (an empty vector, say) is an empty array.
    std::vector<cxArray*> results;
    // The number of results follows the signature, not the reported count. With two declared and
    // one reported, the second result is a 0 x 0 double.
    for (int k = 0; k < declared; ++k)
        results.push_back(k < static_cast<int>(count) ? arrayOf(s->getOutputTypeName(k), outs[k])
                                                      : cxCreateDoubleMatrix(0, 0, cxREAL));
    return results;
}

COSClass* classNamed(const std::string& fullName) {
    try {
        // The lookup may build the class, so it can throw although it only seems to search. Null
        // still means that no class has the name.
        return COSClass::getClass(COSNameID(fullName));
    } catch (const COSMsgException& e) {
        raise(e.getId(), e.getMessage());
    }
}

class QobsObjects : public corvex_standin::interp::ObjectSystem {
public:
    bool owns(const cxArray* a) const override { return instanceIn(a) != nullptr; }
    bool isClass(const std::string& fullName) const override {
        try {
            // The dot is tested first, so a plain name is rejected without a lookup. Top-level
            // classes are therefore not reported here.
            return fullName.find('.') != std::string::npos && COSClass::getClass(COSNameID(fullName)) != nullptr;
        } catch (const COSMsgException&) {
            // A class whose build fails is reported as no class, whereas construct raises the
            // failure.
            return false;
        }
    }
    cxArray* construct(const std::string& fullName, const std::vector<const cxArray*>& args) override {
        COSClass* cls = classNamed(fullName);
        if (!cls) raise("qobs:dispatch:UnknownClass", "There is no class " + fullName + ".");
        // The constructor runs on the new instance, which the returned handle names.
        COSInterfacePtr instance = nullptr;
        try {
            instance = cls->createInstance();
        } catch (const COSMsgException& e) {
            raise(e.getId(), e.getMessage());
        }
        cxArray* handle = sq::handleOf(instance);
        if (COSMethodInfo* ctor = methodFor(cls, cls->getName(), args)) {
            try {
                for (cxArray* r : run(ctor, args)) cxDestroyArray(r);
            } catch (...) {
                // The caller never receives the handle, so both it and the instance are given up
                // here before the failure goes on. Catching everything also covers the exceptions
                // raised by run.
                cxDestroyArray(handle);
                instance->destroy();
                throw;
            }
        }
        return handle;
    }
    bool hasProperty(const cxArray* a, const std::string& name) const override {
        COSInterfacePtr object = instanceIn(a);
        return object && object->getClass()->findProperty(name.c_str()) != nullptr;
    }
    bool hasMethod(const cxArray* a, const std::string& name) const override {
        COSInterfacePtr object = instanceIn(a);
        return object && !object->getClass()->findMethods(name.c_str()).empty();
    }
    cxArray* get(const cxArray* a, const std::string& name) override {
        cxArray* v = sq::getProperty(objectOf(a), name);
        // The interpreter expects an array, so a missing value is shown as a 0 x 0 double.
        return v ? v : cxCreateDoubleMatrix(0, 0, cxREAL);
    }
    void set(const cxArray* a, const std::string& name, const cxArray* value) override {
        sq::setProperty(objectOf(a), name, value);
    }
    std::vector<cxArray*> invoke(const cxArray* a, const std::string& method,
                                 const std::vector<const cxArray*>& args) override {
        // The object becomes the first argument, so the method form and the function form meet the
        // same signatures: calling m on an object with 2 gives the list (object, 2), as m(object,
        // 2) does.
        std::vector<const cxArray*> all{a};
        all.insert(all.end(), args.begin(), args.end());
        COSMethodInfo* m = methodFor(objectOf(a)->getClass(), method, all);
        if (!m) raise("qobs:dispatch:NoSuchMethod", "There is no method '" + method + "' that takes these inputs.");
        return run(m, all);
    }
    bool dispatch(const std::string& method, const std::vector<const cxArray*>& args,
                  std::vector<cxArray*>& out) override {
        // The leftmost object decides, as with the host's first-argument dispatch.
        for (const cxArray* a : args) {
            // Arguments that are no live instance are skipped when choosing the class but stay in
            // the list. In plus(3, object) the 3 is passed over, the class comes from the second
            // argument, and the method still receives both in order.
            COSInterfacePtr object = instanceIn(a);
            if (!object) continue;
            COSMethodInfo* m = methodFor(object->getClass(), method, args);
            // Later objects are not tried once the leftmost has no suitable method. False leaves
            // out untouched.
            if (!m) return false;
            out = run(m, args);
            return true;
        }
        return false;
    }
};

// The variable exists for its initialiser, which registers the object system during static
// initialisation. The function-local static keeps the registered address valid after the lambda
// returns.
const bool registered = [] {
    static QobsObjects objects;
    corvex_standin::interp::addObjectSystem(&objects);
    return true;
}();

}  // namespace
