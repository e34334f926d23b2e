// Vectors of interfaces and their data type, the errors conversions throw by pointer, and the
// remaining defaults of the data-type base and of interfaces.
#include <cstring>
#include <map>
#include <memory>

#include "ObdInternal.hpp"
#include "corvex_standin/cx.hpp"

// ---- defaults of the data-type base

int OBDataType::getInterfaces(const void*, std::vector<OBInterface*>&) const { return 0; }
int OBDataType::getOtherInterfaces(const void*, std::vector<OBInterface*>&) const { return 0; }
bool OBDataType::toInteger(const void*, long*) const { return false; }
bool OBDataType::toByteStream(const void*, std::vector<unsigned char>&) const { return false; }
void* OBDataType::fromByteStream(const unsigned char*, std::size_t) const { return nullptr; }
bool OBDataType::matchesPattern(const void*, const char*) const { return false; }

// ---- properties of one interface

namespace {

// Up to this many instance properties are looked up in order.
constexpr std::size_t kUnindexedProperties = 8;

// Maps a missing name to "", so that strcmp and the string keys of the index do not receive a null
// pointer.
const char* nameOf(const OBPropInfo* p) { return p->getName() ? p->getName() : ""; }

}  // namespace

// Keeps the properties in the order they were added, and adds an index by name once there are more
// than kUnindexedProperties. The list stays complete beside the index because getAllProperties
// reads it.
void OBInterface::addInstanceProperty(OBPropInfo* property) {
    if (!property) return;
    fInstanceProperties.push_back(property);
    // With a limit of 8, the ninth property builds the index. It is already in the list by then,
    // so the loop below enters it together with the eight before it.
    if (!fInstanceIndex && fInstanceProperties.size() > kUnindexedProperties) {
        fInstanceIndex = std::make_unique<std::unordered_map<std::string, OBPropInfo*>>();
        for (OBPropInfo* p : fInstanceProperties) fInstanceIndex->emplace(nameOf(p), p);
    } else if (fInstanceIndex) {
        // emplace leaves an existing entry alone, so of two properties with one name the first
        // added is found, just as in the linear search.
        fInstanceIndex->emplace(nameOf(property), property);
    }
}

// Looks among the object's own properties first and in the class view after that, so an own
// property hides one of the class with the same name. A null name is looked up as "" among the own
// properties.
OBPropInfo* OBInterface::getProperty(const char* name) const {
    const char* const wanted = name ? name : "";
    if (fInstanceIndex) {
        const auto it = fInstanceIndex->find(wanted);
        if (it != fInstanceIndex->end()) return it->second;
    } else {
        for (OBPropInfo* p : fInstanceProperties)
            if (std::strcmp(nameOf(p), wanted) == 0) return p;
    }
    return fView ? fView->getProperty(name) : nullptr;
}

// Class properties come first, then the object's own in the order added. Names are not compared,
// so a name present in both appears twice.
std::vector<OBPropInfo*> OBInterface::getAllProperties() const {
    std::vector<OBPropInfo*> all = fView ? fView->getProperties() : std::vector<OBPropInfo*>();
    all.insert(all.end(), fInstanceProperties.begin(), fInstanceProperties.end());
    return all;
}

// ---- errors thrown by pointer

CorvexConversionException::CorvexConversionException(const char* text) : fText(text ? text : "") {}
CorvexConversionException::~CorvexConversionException() = default;
GenericException::GenericException(const char* text) : fText(text ? text : "") {}
GenericException::~GenericException() = default;

namespace obdi {

// The text is copied before the delete because the message belongs to the exception object. The
// delete has to come before raise, which does not return. A null pointer gives an empty text.
void raiseThrown(CorvexConversionException* e) {
    const std::string text = e ? e->getMessage() : "";
    delete e;
    raise("OBD:types:ConversionFailed", text);
}

void raiseThrown(GenericException* e) {
    const std::string text = e ? e->getMessage() : "";
    delete e;
    raise("OBD:GenericException", text);
}

void* fromArray(OBDataType* type, const cxArray* a) {
    return classCall([&] { return type->getCorvexConversion()->convertFromCorvexArray(a); });
}

cxArray* toArray(OBDataType* type, const void* value) {
    return classCall([&] { return type->getCorvexConversion()->convertToCorvexArray(value); });
}

}  // namespace obdi

// ---- vectors

Vector::Vector() = default;
Vector::~Vector() = default;
void Vector::addElement(void* element) { fElements.push_back(element); }
// The range is tested while i is still signed; -1 cast to size_t would be a huge index. Outside
// the range the result is null.
void* Vector::getElement(int i) const {
    return i >= 0 && i < getNumberOfElements() ? fElements[static_cast<std::size_t>(i)] : nullptr;
}

namespace {

// Values of this type are Vector objects that hold plain interface pointers. Copying or freeing a
// vector neither copies nor destroys the interfaces and leaves their handle counts alone.
class InterfaceVectorType : public OBDataType, public CorvexConversion {
public:
    explicit InterfaceVectorType(OBClass* cls) : fClass(cls) {}

    const char* getName() const override {
        // The returned pointer refers to fName, which is assigned anew on each call, so callers
        // should not keep it across calls.
        fName = fClass->getFullName() + "[]";
        return fName.c_str();
    }
    bool isArray() const override { return true; }
    bool canContainInterfaces() const override { return true; }
    // Appends to out without clearing it and returns the number added. Null elements are passed on
    // and counted too.
    int getInterfaces(const void* v, std::vector<OBInterface*>& out) const override {
        const auto* vector = static_cast<const Vector*>(v);
        const int n = vector ? vector->getNumberOfElements() : 0;
        for (int k = 0; k < n; ++k) out.push_back(static_cast<OBInterface*>(vector->getElement(k)));
        return n;
    }
    bool isEqual(const void* a, const void* b) const override {
        if (!a || !b) return a == b;
        const auto* x = static_cast<const Vector*>(a);
        const auto* y = static_cast<const Vector*>(b);
        if (x->getNumberOfElements() != y->getNumberOfElements()) return false;
        // Elements are compared by identity and position: the same two interfaces in swapped order
        // make unequal vectors.
        for (int k = 0; k < x->getNumberOfElements(); ++k)
            if (x->getElement(k) != y->getElement(k)) return false;
        return true;
    }
    void* copyValue(const void* v) const override {
        if (!v) return nullptr;
        const auto* from = static_cast<const Vector*>(v);
        auto* to = new Vector;
        for (int k = 0; k < from->getNumberOfElements(); ++k) to->addElement(from->getElement(k));
        return to;
    }
    void freeValue(void* v) const override { delete static_cast<Vector*>(v); }
    CorvexConversion* getCorvexConversion() const override {
        return const_cast<InterfaceVectorType*>(this);
    }
    // An object array whose elements are all interfaces of the class (or a subclass).
    void* convertFromCorvexArray(const cxArray* a) override {
        if (!a || cxGetClassID(a) != cxOBJECT_CLASS)
            obdi::raise("OBD:types:InvalidValue", "An array of objects of class " +
                                                      fClass->getFullName() + " was expected.");
        // Owns the partly filled vector until release() hands it to the caller, so an exception at
        // a later element does not leak it.
        auto vector = std::make_unique<Vector>();
        void** objects = cxGetObjects(a);
        for (std::size_t k = 0; k < cxGetNumberOfElements(a); ++k) {
            auto* object = static_cast<OBInterface*>(objects[k]);
            // A null element is refused as well. Positions in the message count from 1, so a bad
            // objects[0] is reported as element 1.
            if (!object || !object->getClass()->isSubclassOf(fClass))
                obdi::raise("OBD:types:InvalidValue", "Element " + std::to_string(k + 1) +
                                                          " is not an object of class " +
                                                          fClass->getFullName() + ".");
            vector->addElement(object);
        }
        return vector.release();
    }
    cxArray* convertToCorvexArray(const void* v) override {
        const auto* vector = static_cast<const Vector*>(v);
        const int n = vector ? vector->getNumberOfElements() : 0;
        OBInterfaceType::getType(fClass);
        // Three elements give a 3 x 1 column; a null or empty vector gives 0 x 0.
        cxArray* a = cxCreateObjectMatrix(static_cast<std::size_t>(n), n > 0 ? 1 : 0,
                                          fClass->getFullName().c_str());
        for (int k = 0; k < n; ++k) {
            cxGetObjects(a)[k] = vector->getElement(k);
            // Each slot counts as one handle, so an interface that occurs twice in the vector gets
            // two. addHandle ignores null and interfaces that are no longer live.
            OBInterface::addHandle(vector->getElement(k));
        }
        corvex_standin::cx::countObjectElements(a);
        return a;
    }

private:
    // Not owned. The class must outlive this type, since names and conversions read it on each
    // call.
    OBClass* fClass;
    mutable std::string fName;
};

}  // namespace

// Makes one type per class on first request and returns the same pointer afterwards, so types can
// be compared by address. A null class has no vector type.
OBDataType* OBInterfaceVectorType::getType(OBClass* cls) {
    if (!cls) return nullptr;
    // The map is allocated and not deleted, so the types in it stay valid while other static
    // objects are destroyed.
    static auto* types = new std::map<OBClass*, std::unique_ptr<InterfaceVectorType>>;
    auto it = types->find(cls);
    if (it == types->end()) {
        it = types->emplace(cls, std::make_unique<InterfaceVectorType>(cls)).first;
        // Registration happens only when the type is made, so repeated requests do not add it
        // again. A class without an application still gets its type, but not an entry in the
        // repository.
        if (cls->getApplication()) OBTypeRepository::addType(it->second.get());
    }
    return it->second.get();
}
