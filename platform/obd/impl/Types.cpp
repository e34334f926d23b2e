// Data types: the repository, the built-in types, enumerations and interface types.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "ObdInternal.hpp"
#include "corvex_standin/cx.hpp"

namespace obdi {

// A null or non-character array gives the same empty text as an empty character array. A caller
// that must tell them apart tests cxIsChar itself, as fromString and the enumeration conversion
// do.
std::string textOf(const cxArray* a) {
    std::string text;
    if (!a || !cxIsChar(a)) return text;
    const std::size_t n = cxGetNumberOfElements(a);
    // One byte more than the text, as room for the closing NUL: three characters need a buffer of
    // four, and the resize below drops the extra byte again.
    text.assign(n + 1, '\0');
    cxGetString(a, &text[0], n + 1);
    text.resize(n);
    return text;
}

// The text travels as an argument of "%s", so a percent sign in a user's value is not read as a
// format. Callers have no return statement after a raise and rely on it not coming back.
void raise(const char* id, const std::string& text) { cxErrMsgIdAndTxt(id, "%s", text.c_str()); }

}  // namespace obdi

using obdi::raise;

// ---- defaults of the base classes

CorvexConversion::~CorvexConversion() = default;
cxArray* CorvexConversion::getCellArrayOfPossibleValues() { return nullptr; }

OBDataType::~OBDataType() = default;
const char* OBDataType::getDisplayName() const { return getName(); }
const char* OBDataType::getPossibleValuesDescription() const { return ""; }
bool OBDataType::isEnumeration() const { return false; }
const StringVector* OBDataType::getPossibleValues() const { return nullptr; }
void* OBDataType::getZeroValue() const { return nullptr; }
int OBDataType::getTypeCode() const { return 7; }
const char* OBDataType::getCategory() const { return "Fundamental"; }
unsigned long OBDataType::getValueSize() const { return 8; }
int OBDataType::isVariableSize() const { return 0; }
bool OBDataType::checkValue(const void*) const { return true; }
// Tells equal from unequal and nothing more: 2 gives no order between the values, so the result
// cannot drive a sort.
int OBDataType::compare(const void* a, const void* b) const { return isEqual(a, b) ? 0 : 2; }
unsigned long OBDataType::getValueCount(const void*) const { return 1; }
bool OBDataType::isArray() const { return false; }
// One hash for all values agrees with whatever isEqual a type defines, since equal values must
// have equal hashes. A type that overrides this has to keep that rule.
unsigned long OBDataType::hashCode(const void*) const { return 0; }
bool OBDataType::canContainInterfaces() const { return false; }
const char* OBDataType::getDataFileFormat() const { return ""; }
OBDataType* OBDataType::getArrayDataType() const { return nullptr; }
OBDataType* OBDataType::getSubPropertyType() const { return nullptr; }
OBDataType* OBDataType::getEnumerationType() const { return nullptr; }
void* OBDataType::getAuxiliaryData() const { return nullptr; }
std::string OBDataType::toString(const void*) const { return ""; }

// ---- repository

namespace {

// The map holds plain pointers and nothing here removes or deletes an entry, so a registered type
// must live as long as lookups can happen.
std::map<std::string, OBDataType*>& repository() {
    static std::map<std::string, OBDataType*> types;
    return types;
}

// A data type whose values are heap objects of T, converted by two functions.
template <class T>
class ValueType : public OBDataType, public CorvexConversion {
public:
    using From = T (*)(const char* type, const cxArray*);
    using To = cxArray* (*)(const T&);
    // The name is kept as a pointer, not copied, so it must outlive the type; the built-in types
    // pass string literals.
    ValueType(const char* name, From from, To to) : fName(name), fFrom(from), fTo(to) {}

    const char* getName() const override { return fName; }
    // Two nulls are equal, and a null differs from any value. Doubles go through ==, so a NaN is
    // unequal even to its own copy.
    bool isEqual(const void* a, const void* b) const override {
        if (!a || !b) return a == b;
        return *static_cast<const T*>(a) == *static_cast<const T*>(b);
    }
    void* copyValue(const void* v) const override {
        return v ? new T(*static_cast<const T*>(v)) : nullptr;
    }
    // Matches the new in copyValue and convertFromCorvexArray; a value allocated in another way
    // must not be passed here.
    void freeValue(void* v) const override { delete static_cast<T*>(v); }
    // The type is its own converter. The cast is needed because this query is const while the
    // conversion methods are not.
    CorvexConversion* getCorvexConversion() const override {
        return const_cast<ValueType*>(this);
    }
    // The name goes along for the error text: "int32" and "int" share fromInt, and this argument
    // is what tells their messages apart.
    void* convertFromCorvexArray(const cxArray* a) override { return new T(fFrom(fName, a)); }
    cxArray* convertToCorvexArray(const void* v) override {
        if (!v) raise("OBD:types:NullValue", std::string("A null ") + fName + " value.");
        return fTo(*static_cast<const T*>(v));
    }

private:
    const char* fName;
    From fFrom;
    To fTo;
};

// The null test comes first because the other tests read the array. Empty arrays fail along with
// longer ones, since the count must be exactly 1.
double scalarOf(const char* type, const cxArray* a) {
    if (!a || !(cxIsNumeric(a) || cxIsLogical(a)) || cxGetNumberOfElements(a) != 1 || cxIsComplex(a))
        raise("OBD:types:InvalidValue",
              std::string("A real numeric or logical scalar was expected for the type ") + type +
                  ".");
    return cxGetScalar(a);
}

double fromDouble(const char* type, const cxArray* a) { return scalarOf(type, a); }
cxArray* toDouble(const double& v) { return cxCreateDoubleScalar(v); }

int fromInt(const char* type, const cxArray* a) {
    // Called for its check alone, and the double it returns is dropped. The check guarantees the
    // single element that the conversion below reads straight from the array's data.
    scalarOf(type, a);
    int v = 0;
    cxConvertBufferToType(&v, cxINT32_CLASS, cxGetData(a), cxGetClassID(a), 1);
    return v;
}
cxArray* toInt(const int& v) {
    cxArray* a = cxCreateNumericMatrix(1, 1, cxINT32_CLASS, cxREAL);
    *static_cast<int*>(cxGetData(a)) = v;
    return a;
}

// Anything other than zero is true, so 0.5 and -1 both give true.
bool fromBool(const char* type, const cxArray* a) { return scalarOf(type, a) != 0.0; }
cxArray* toBool(const bool& v) { return cxCreateLogicalScalar(v); }

std::string fromString(const char* type, const cxArray* a) {
    // Tested here because textOf would turn a wrong array into an empty string, which is a valid
    // value of this type.
    if (!a || !cxIsChar(a))
        raise("OBD:types:InvalidValue",
              std::string("A character array was expected for the type ") + type + ".");
    return obdi::textOf(a);
}
cxArray* toString(const std::string& v) { return cxCreateString(v.c_str()); }

// Host arrays themselves: a value is a persistent copy.
class CorvexArrayType : public OBDataType, public CorvexConversion {
public:
    const char* getName() const override { return "Corvex array"; }
    bool isEqual(const void* a, const void* b) const override {
        if (!a || !b) return a == b;
        return cxAreMatricesEqual(static_cast<const cxArray*>(a), static_cast<const cxArray*>(b));
    }
    void* copyValue(const void* v) const override { return keep(static_cast<const cxArray*>(v)); }
    void freeValue(void* v) const override { cxDestroyArray(static_cast<cxArray*>(v)); }
    CorvexConversion* getCorvexConversion() const override {
        return const_cast<CorvexArrayType*>(this);
    }
    // A null array gives a null value without an error, unlike the scalar and string types, which
    // raise.
    void* convertFromCorvexArray(const cxArray* a) override { return keep(a); }
    // The top of the value copied, its elements shared: the host changes none of them in place
    // while another holds it, and a value the property frees after the read is not copied
    // element by element to be destroyed at once.
    cxArray* convertToCorvexArray(const void* v) override {
        return v ? corvex_standin::cx::duplicateSharing(static_cast<const cxArray*>(v))
                 : cxCreateDoubleMatrix(0, 0, cxREAL);
    }

private:
    static cxArray* keep(const cxArray* a) {
        if (!a) return nullptr;
        cxArray* copy = cxDuplicateArray(a);
        // This is what makes the copy persistent: the value has to outlast the call that made it,
        // until freeValue destroys it.
        cxSetArrayScope(copy, 0);
        return copy;
    }
};

// Registered on first use of any type, so that static initialisers of other libraries find
// them whatever the order of loading.
void registerBuiltins() {
    // The initialiser of a local static runs once, so later calls cost only a test. It fills the
    // map directly because OBTypeRepository::addType calls this function, and would re-enter the
    // initialiser while it is still running.
    static const bool done = [] {
        auto& types = repository();
        // These objects are static so that the pointers put into the map stay valid after the
        // lambda returns.
        static ValueType<double> doubleType("double", fromDouble, toDouble);
        static ValueType<int> int32Type("int32", fromInt, toInt);
        static ValueType<int> intType("int", fromInt, toInt);
        static ValueType<std::string> stringType("string", fromString, toString);
        static ValueType<bool> boolType("bool", fromBool, toBool);
        static CorvexArrayType arrayType;
        for (OBDataType* t : std::initializer_list<OBDataType*>{
                 &doubleType, &int32Type, &intType, &stringType, &boolType, &arrayType})
            types.emplace(t->getName(), t);
        return true;
    }();
    (void)done;
}

}  // namespace

bool OBTypeRepository::addType(OBDataType* type) {
    // The built-in types go in first, so their names are already taken: adding another type called
    // "double" returns false.
    registerBuiltins();
    if (!type) return false;
    // On false the map has not stored the pointer, and the object stays with the caller.
    return repository().emplace(type->getName(), type).second;
}

// Looks in the map first, then tries the name as a class's full name, and raises only when both
// fail and mustExist is set.
OBDataType* OBTypeRepository::getType(const char* name, bool mustExist) {
    registerBuiltins();
    // A null name is searched as an empty one, because a std::string cannot be built from a null
    // pointer.
    auto it = repository().find(name ? name : "");
    if (it != repository().end()) return it->second;
    // The interface type of a class, under the class's full name.
    if (OBClass* cls = OBApplication::getClassFromFullName(name)) {
        OBDataType* type = OBInterfaceType::getType(cls);
        // Usually the call above has registered the type already and this changes nothing. It
        // matters for a type made before its class joined an application: that one was not
        // registered then, and enters the map here under its present full name.
        repository().emplace(type->getName(), type);
        return type;
    }
    if (mustExist)
        raise("OBD:types:UnknownType", std::string("There is no data type '") + (name ? name : "") +
                                           "'.");
    return nullptr;
}

OBDataType* DoubleDataType::getType() { return OBTypeRepository::getType("double", true); }
OBDataType* StringType::getType() { return OBTypeRepository::getType("string", true); }
OBDataType* BooleanDataType::getType() { return OBTypeRepository::getType("bool", true); }

// ---- enumerations

EnumStringType::EnumStringType(const char* name) : fName(name ? name : "") {}
EnumStringType::~EnumStringType() = default;

// The two vectors run in parallel, index k joining a text to its value. Duplicates are accepted
// and the first match wins: after ("a", 1) and ("b", 1), both texts convert to 1, but 1 converts
// back to "a".
void EnumStringType::addEnumValue(const char* text, int value) {
    fTexts.push_back(text ? text : "");
    fValues.push_back(value);
}

// The pointer leads into fTexts, so a later addEnumValue, which may move the strings, can
// invalidate it.
const char* EnumStringType::getText(int value) const {
    for (std::size_t k = 0; k < fValues.size(); ++k)
        if (fValues[k] == value) return fTexts[k].c_str();
    return nullptr;
}

const char* EnumStringType::getName() const { return fName.c_str(); }
bool EnumStringType::isEnumeration() const { return true; }
const StringVector* EnumStringType::getPossibleValues() const { return &fTexts; }

bool EnumStringType::isEqual(const void* a, const void* b) const {
    if (!a || !b) return a == b;
    return *static_cast<const int*>(a) == *static_cast<const int*>(b);
}

void* EnumStringType::copyValue(const void* v) const {
    return v ? new int(*static_cast<const int*>(v)) : nullptr;
}

void EnumStringType::freeValue(void* v) const { delete static_cast<int*>(v); }

CorvexConversion* EnumStringType::getCorvexConversion() const {
    return const_cast<EnumStringType*>(this);
}

void* EnumStringType::convertFromCorvexArray(const cxArray* a) {
    const std::string text = obdi::textOf(a);
    // The array is tested in the loop condition because textOf gives an empty text for a wrong
    // array, which would otherwise match an enumeration text that is itself empty. The match is
    // exact, including case.
    for (std::size_t k = 0; a && cxIsChar(a) && k < fTexts.size(); ++k)
        if (fTexts[k] == text) return new int(fValues[k]);
    raise("OBD:types:InvalidEnumValue",
          "'" + text + "' is not a value of the enumeration " + fName + ".");
}

cxArray* EnumStringType::convertToCorvexArray(const void* v) {
    // A null value and a number without a text both end up as a null pointer, so one test covers
    // the two errors.
    const char* text = v ? getText(*static_cast<const int*>(v)) : nullptr;
    if (!text) raise("OBD:types:InvalidEnumValue", "A value outside the enumeration " + fName + ".");
    return cxCreateString(text);
}

// The rows follow the order of the addEnumValue calls; an enumeration without texts gives a 0 x 1
// cell array.
cxArray* EnumStringType::getCellArrayOfPossibleValues() {
    cxArray* cell = cxCreateCellMatrix(fTexts.size(), 1);
    for (std::size_t k = 0; k < fTexts.size(); ++k) cxSetCell(cell, k, cxCreateString(fTexts[k].c_str()));
    return cell;
}

// ---- interface types

namespace {

class InterfaceType : public OBDataType, public CorvexConversion {
public:
    explicit InterfaceType(OBClass* cls) : fClass(cls) {}

    // The class's full name now: a class may join its application after its type was made.
    const char* getName() const override {
        // The string is a member so that the returned pointer outlives the call; the next getName
        // call assigns it again, so a caller that keeps the name must copy it.
        fName = fClass->getFullName();
        return fName.c_str();
    }
    bool canContainInterfaces() const override { return true; }
    bool isEqual(const void* a, const void* b) const override { return a == b; }
    // Interfaces are references: a copy is the same interface, and freeing drops nothing.
    void* copyValue(const void* v) const override { return const_cast<void*>(v); }
    void freeValue(void*) const override {}
    CorvexConversion* getCorvexConversion() const override {
        return const_cast<InterfaceType*>(this);
    }
    void* convertFromCorvexArray(const cxArray* a) override {
        OBInterface* object = obdi::interfaceOf(a);
        // interfaceOf gives null for a null array, another array class or a count other than one,
        // so the first test covers them all. Objects of subclasses pass. The value is the pointer
        // held in the array, with no reference counted for it.
        if (!object || !object->getClass()->isSubclassOf(fClass))
            raise("OBD:types:InvalidValue",
                  "An object of class " + fName + " was expected, not a value of class " +
                      (a ? cxGetClassName(a) : "null") + ".");
        return object;
    }
    cxArray* convertToCorvexArray(const void* v) override {
        if (!v) raise("OBD:types:NullValue", "A null " + fName + " object.");
        // The handle takes the class of the object itself, not fClass, so a subclass object keeps
        // its own class name. The const is cast away because handleOf counts a holder on the
        // interface.
        return obdi::handleOf(const_cast<OBInterface*>(static_cast<const OBInterface*>(v)));
    }

private:
    OBClass* fClass;
    mutable std::string fName;
};

}  // namespace

OBDataType* OBInterfaceType::getType(OBClass* cls) {
    if (!cls) return nullptr;
    // One type per class, owned by this map for the life of the program, so two requests for the
    // same class give the same pointer.
    static std::map<OBClass*, std::unique_ptr<InterfaceType>> types;
    auto it = types.find(cls);
    if (it == types.end()) {
        it = types.emplace(cls, std::make_unique<InterfaceType>(cls)).first;
        // A class without an application has just its short name as yet, so its type is left out
        // of the repository; OBTypeRepository::getType adds it when it is asked for by full name.
        if (cls->getApplication()) OBTypeRepository::addType(it->second.get());
    }
    return it->second.get();
}

namespace obdi {

OBInterface* interfaceOf(const cxArray* a) {
    // The class is tested before the elements are read as interface pointers, and the count before
    // element 0 is touched.
    if (!a || cxGetClassID(a) != cxOBJECT_CLASS || cxGetNumberOfElements(a) != 1) return nullptr;
    return static_cast<OBInterface*>(cxGetObjects(a)[0]);
}

cxArray* handleOf(OBInterface* object) {
    // The class's interface type is known to the repository under the handle's class name.
    OBInterfaceType::getType(object->getClass());
    cxArray* a = cxCreateObjectMatrix(1, 1, object->getClass()->getFullName().c_str());
    cxGetObjects(a)[0] = object;
    // The pointer was written into the array by hand, so its holder must be counted by hand too.
    // Without that, the interface could be destroyed when its other holders go, while this handle
    // still points at it.
    OBInterface::addHandle(object);
    corvex_standin::cx::countObjectElements(a);
    return a;
}

}  // namespace obdi
