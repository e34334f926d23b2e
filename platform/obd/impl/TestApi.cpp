// The test API and the object library's host functions.
#include <memory>

#include "ObdInternal.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/obd.hpp"

namespace {

using obdi::raise;

bool isSingleInterface(const OBDataType* type) {
    return type && type->canContainInterfaces() && !type->isArray();
}

// An empty array that is no object array: what the host passes for "no object".
bool isEmptyValue(const cxArray* a) {
    return a && cxGetClassID(a) != cxOBJECT_CLASS && cxGetNumberOfElements(a) == 0;
}

// Converts host arrays into values of a signature's argument types and frees them again.
class Arguments {
public:
    ~Arguments() {
        for (std::size_t k = 0; k < fValues.size(); ++k)
            if (fTypes[k] && fValues[k]) fTypes[k]->freeValue(fValues[k]);
    }
    void add(OBDataType* type, const cxArray* a) {
        fTypes.push_back(type);
        fValues.push_back(nullptr);
        // An empty array in the place of one object is the null object.
        if (isSingleInterface(type) && isEmptyValue(a)) return;
        fValues.back() = obdi::fromArray(type, a);
    }
    void** data() { return fValues.data(); }
    int size() const { return static_cast<int>(fValues.size()); }

private:
    std::vector<OBDataType*> fTypes;
    std::vector<void*> fValues;
};

// The type of argument k under a signature; the repeating last type beyond its count.
OBDataType* argumentType(const OBMethodSignature* s, int k) {
    const int n = s->getNumberOfArguments();
    if (k < n) return s->getArgumentType(k);
    return s->isRepeat() && n > 0 ? s->getArgumentType(n - 1) : nullptr;
}

// How well an argument list fits a signature: -1 when it does not (the argument count, or an
// interface-typed argument that gets an object of another class or a value that is neither an
// object nor empty). Otherwise the sum over the arguments: an object scores the more the
// nearer its class is to the wanted one, a text for a string and a number for a double 2, any
// other value of any other type 1, and an empty array for an object 0, so that a signature
// that takes any host array wins over one that would see no object.
long fit(const OBMethodSignature* s, const std::vector<const cxArray*>& args) {
    const int n = s->getNumberOfArguments();
    const int count = static_cast<int>(args.size());
    if (count != n && !(s->isRepeat() && n > 0 && count >= n - 1)) return -1;
    long score = 0;
    for (int k = 0; k < count; ++k) {
        OBDataType* t = argumentType(s, k);
        if (!t) return -1;
        if (!isSingleInterface(t)) {
            // Values, and vectors of interfaces, are judged by their type's conversion; a text
            // for a string and a number for a double fit better than other values, so that
            // overloads on the two tell them apart.
            const bool text = t == StringType::getType() && args[k] && cxIsChar(args[k]);
            const bool number = t == DoubleDataType::getType() && args[k] && cxIsDouble(args[k]);
            score += text || number ? 2 : 1;
            continue;
        }
        OBInterface* object = obdi::interfaceOf(args[k]);
        if (!object) {
            if (!isEmptyValue(args[k])) return -1;
            continue;
        }
        const OBClass* wanted = OBApplication::getClassFromFullName(t->getName());
        if (!wanted) {
            score += 2;
            continue;
        }
        long distance = 0;
        const OBClass* c = object->getClass();
        while (c && c != wanted) {
            c = c->getSuperClass();
            ++distance;
        }
        if (!c) return -1;
        score += 2000 - (distance < 1000 ? distance : 1000);
    }
    return score;
}

bool accepts(const std::vector<OBMethodSignature*>& signatures,
             const std::vector<const cxArray*>& args) {
    for (OBMethodSignature* s : signatures)
        if (fit(s, args) >= 0) return true;
    return false;
}

// The signature that fits the arguments best; of equally good ones the first.
OBMethodSignature* choose(const std::vector<OBMethodSignature*>& signatures,
                          const std::vector<const cxArray*>& args, const std::string& what) {
    OBMethodSignature* best = nullptr;
    long bestScore = -1;
    for (OBMethodSignature* s : signatures) {
        const long score = fit(s, args);
        if (score > bestScore) {
            best = s;
            bestScore = score;
        }
    }
    if (!best) raise("OBD:method:NoMatchingSignature", "No signature of " + what + " takes these arguments.");
    return best;
}

OBPropInfo* propertyOf(OBInterface* object, const std::string& name) {
    OBPropInfo* p = object ? object->getProperty(name.c_str()) : nullptr;
    if (!p) raise("OBD:property:UnknownProperty", "There is no property '" + name + "'.");
    return p;
}

// The property's value converted; the value is released whatever happens.
cxArray* readProperty(OBInterface* object, OBPropInfo* p) {
    OBDatabaseClient* client = OBDatabaseClient::getExternalClient();
    void* value = obdi::classCall([&] { return p->getValue(client, object); });
    struct Release {
        OBPropInfo* p;
        OBDatabaseClient* client;
        OBInterface* object;
        void* value;
        ~Release() { p->releaseValue(client, object, value); }
    } release{p, client, object, value};
    // An absent value shows as [].
    if (!value) return cxCreateDoubleMatrix(0, 0, cxREAL);
    return obdi::toArray(p->getDataType(), value);
}

// saveobj(object): a 1 x 1 struct of the object's properties in class order.
void saveobj(int, cxArray** plhs, int nrhs, cxArray** prhs) {
    if (nrhs != 1) raise("Corvex:interp:TooManyInputs", "saveobj takes one input.");
    OBInterface* object = obdi::interfaceOf(prhs[0]);
    if (!object) {
        plhs[0] = cxDuplicateArray(prhs[0]);  // a plain value is its own saved form
        return;
    }
    plhs[0] = obdi::propertyStruct(object);
}

const bool registered = (corvex_standin::interp::addBuiltin("saveobj", saveobj), true);

}  // namespace

namespace obdi {

cxArray* propertyStruct(OBInterface* object) {
    const std::vector<OBPropInfo*> props = object->getAllProperties();
    std::vector<const char*> names;
    for (OBPropInfo* p : props) names.push_back(p->getName());
    cxArray* s = cxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data());
    try {
        for (std::size_t k = 0; k < props.size(); ++k)
            cxSetFieldByNumber(s, 0, static_cast<int>(k), readProperty(object, props[k]));
    } catch (...) {
        cxDestroyArray(s);
        throw;
    }
    return s;
}

}  // namespace obdi

namespace corvex_standin {
namespace obd {

OBInterface* construct(const std::string& fullName, const std::vector<const cxArray*>& args) {
    OBClass* cls = OBApplication::getClassFromFullName(fullName.c_str());
    if (!cls) raise("OBD:class:UnknownClass", "There is no class " + fullName + ".");
    OBDatabaseClient* client = OBDatabaseClient::getExternalClient();
    OBInterface* made = nullptr;
    if (args.empty() && !accepts(cls->getConstructorSignatures(), args)) {
        // Construction without arguments has a hook of its own.
        made = cls->createObject(client);
    } else {
        OBMethodSignature* s = choose(cls->getConstructorSignatures(), args, fullName);
        Arguments in;
        for (std::size_t k = 0; k < args.size(); ++k) in.add(argumentType(s, static_cast<int>(k)), args[k]);
        made = cls->createObject(client, s, in.size(), in.data());
    }
    if (!made) raise("OBD:class:NotConstructed", "The class " + fullName + " made no object.");
    return made;
}

cxArray* get(OBInterface* object, const std::string& property) {
    OBPropInfo* p = propertyOf(object, property);
    if (!p->isPublicGet())
        raise("OBD:property:GetAccessDenied", "The property '" + property + "' cannot be read.");
    return readProperty(object, p);
}

void set(OBInterface* object, const std::string& property, const cxArray* value) {
    OBPropInfo* p = propertyOf(object, property);
    if (!p->isPublicSet())
        raise("OBD:property:SetAccessDenied", "The property '" + property + "' cannot be set.");
    Arguments in;
    in.add(p->getDataType(), value);
    obdi::classCall([&] { object->set(OBDatabaseClient::getExternalClient(), p, in.data()[0]); });
}

std::vector<cxArray*> invoke(OBInterface* object, const std::string& method,
                             const std::vector<const cxArray*>& args) {
    OBMethodInfo* m = object ? object->getClassView()->getMethod(method.c_str()) : nullptr;
    if (!m) raise("OBD:method:UnknownMethod", "There is no method '" + method + "'.");
    std::unique_ptr<cxArray, void (*)(cxArray*)> self(obdi::handleOf(object), cxDestroyArray);
    std::vector<const cxArray*> all{self.get()};
    all.insert(all.end(), args.begin(), args.end());
    return obdi::runMethod(m, all, "the method " + method);
}

cxArray* handleOf(OBInterface* object) { return obdi::handleOf(object); }

}  // namespace obd
}  // namespace corvex_standin

// ---- Dispatch shared by the test API and the method handles of object arrays

namespace obdi {

OBInterface* decidingObject(const std::vector<const cxArray*>& args) {
    // The first object whose class is inferior to no other argument's class decides, as the
    // host dispatches: Matrix(…) + value runs the matrix class's method when values are
    // inferior to matrices.
    std::vector<OBInterface*> objects;
    for (const cxArray* a : args)
        if (OBInterface* o = obdi::interfaceOf(a))
            if (isLiveInterface(o)) objects.push_back(o);
    for (OBInterface* candidate : objects) {
        bool inferior = false;
        for (OBInterface* other : objects) inferior = inferior || candidate->getClass()->isInferiorTo(other->getClass());
        if (!inferior) return candidate;
    }
    return objects.empty() ? nullptr : objects.front();
}

std::vector<cxArray*> runMethod(OBMethodInfo* m, const std::vector<const cxArray*>& all,
                                const std::string& what) {
    OBMethodSignature* s = choose(m->getMethodSignatures(), all, what);
    Arguments in;
    for (std::size_t k = 0; k < all.size(); ++k) in.add(argumentType(s, static_cast<int>(k)), all[k]);

    const int slots = s->getNumberOfOutputs();
    std::vector<void*> out(slots > 0 ? slots : 1, nullptr);
    int nlhs = slots;
    obdi::classCall([&] { m->invokeMethod(s, &nlhs, out.data(), in.size(), in.data()); });
    if (nlhs > static_cast<int>(out.size())) nlhs = static_cast<int>(out.size());
    // Results are converted by their signature type ("Corvex array" beyond the signature).
    std::vector<cxArray*> results;
    std::vector<OBDataType*> types;
    for (int k = 0; k < nlhs; ++k)
        types.push_back(s->getOutputType(k) ? s->getOutputType(k)
                                            : OBTypeRepository::getType("Corvex array", true));
    try {
        for (int k = 0; k < nlhs; ++k)
            results.push_back(obdi::toArray(types[k], out[k]));
    } catch (...) {
        for (cxArray* r : results) cxDestroyArray(r);
        for (int k = 0; k < nlhs; ++k) types[k]->freeValue(out[k]);
        throw;
    }
    for (int k = 0; k < nlhs; ++k) types[k]->freeValue(out[k]);
    return results;
}

}  // namespace obdi

namespace corvex_standin {
namespace obd {

std::vector<cxArray*> callMethod(const std::string& method, const std::vector<const cxArray*>& args) {
    OBInterface* object = obdi::decidingObject(args);
    OBMethodInfo* m = object ? object->getClassView()->getMethod(method.c_str()) : nullptr;
    if (!m) raise("OBD:method:UnknownMethod", "There is no method '" + method + "'.");
    return obdi::runMethod(m, args, "the method " + method);
}

}  // namespace obd
}  // namespace corvex_standin
