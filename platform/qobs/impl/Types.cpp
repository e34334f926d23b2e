// Data types, conversions and the type repository; the property-info base.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "QobsInternal.hpp"
#include "corvex_standin/qobs.hpp"

namespace qobs {

namespace {

// The text of a char array, or false for any other array.
bool textOf(const cxArray* a, std::string& text) {
    // On false the caller's text is left as it was, so callers must test the result first.
    if (!a || !cxIsChar(a)) return false;
    text.clear();
    // Each code unit gives one byte, so the text is as long as the array. Unit 233 is kept as the
    // byte 233, and unit 300 becomes '?'.
    const cxChar* c = cxGetChars(a);
    for (std::size_t k = 0, n = cxGetNumberOfElements(a); k < n; ++k)
        text += c[k] < 256 ? static_cast<char>(c[k]) : '?';
    return true;
}

// A real scalar (logical or numeric) read as true or false.
bool scalarFlag(const cxArray* a, bool& flag) {
    // An empty array or one with several elements is refused rather than reduced to one flag.
    if (!a || cxGetNumberOfElements(a) != 1 || cxIsComplex(a)) return false;
    if (cxIsLogical(a)) {
        flag = cxGetLogicals(a)[0];
        return true;
    }
    if (cxIsNumeric(a)) {
        double v = 0;
        // Converting to double first gives all numeric classes one comparison. 0.5 counts as true,
        // and so does NaN, because NaN != 0 holds.
        cxConvertBufferToType(&v, cxDOUBLE_CLASS, cxGetData(a), cxGetClassID(a), 1);
        flag = v != 0;
        return true;
    }
    return false;
}

// Supplies copying, freeing and comparing for types whose heap value is a V. Each value must come
// from new V, because freeValue deletes it as a V; fromArray and the conversions keep to this.
// Value pointers must not be null, and equality is that of V, so a double NaN does not equal
// itself.
template <class V>
class ValueType : public COSDataType {
public:
    void* copyValue(const void* value) const override {
        return new V(*static_cast<const V*>(value));
    }
    void freeValue(void* value) const override { delete static_cast<V*>(value); }
    bool isEqual(const void* a, const void* b) const override {
        return *static_cast<const V*>(a) == *static_cast<const V*>(b);
    }
};

class StringType : public ValueType<std::string> {
public:
    const char* getName() const override { return "string"; }
    cxArray* toArray(const void* value) const override {
        return cxCreateString(static_cast<const std::string*>(value)->c_str());
    }
    void* fromArray(const cxArray* a) const override {
        std::string text;
        if (!textOf(a, text)) cxErrMsgIdAndTxt("qobs:types:NotText", "A string value must be text.");
        return new std::string(text);
    }
};

class BoolType : public ValueType<bool> {
public:
    const char* getName() const override { return "bool"; }
    cxArray* toArray(const void* value) const override {
        return cxCreateLogicalScalar(*static_cast<const bool*>(value));
    }
    void* fromArray(const cxArray* a) const override {
        bool flag = false;
        if (!scalarFlag(a, flag))
            cxErrMsgIdAndTxt("qobs:types:NotBool", "A bool value must be a real scalar.");
        return new bool(flag);
    }
};

// Holds the same C++ value as BoolType but shows it as text, so the two types differ only in their
// array conversions and name.
class OnOffType : public ValueType<bool> {
public:
    const char* getName() const override { return "on/off"; }
    cxArray* toArray(const void* value) const override {
        return cxCreateString(*static_cast<const bool*>(value) ? "on" : "off");
    }
    void* fromArray(const cxArray* a) const override {
        std::string text;
        bool flag = false;
        // A char array is decided by its text alone and never falls through to the scalar test.
        // The match is exact: "on" is accepted, "On" ends in the error below.
        if (textOf(a, text)) {
            if (text == "on") return new bool(true);
            if (text == "off") return new bool(false);
        } else if (scalarFlag(a, flag)) {
            return new bool(flag);
        }
        // No value is returned after this, so the error call must not come back.
        cxErrMsgIdAndTxt("qobs:types:NotOnOff", "An on/off value must be 'on' or 'off'.");
    }
};

class DoubleType : public ValueType<double> {
public:
    const char* getName() const override { return "double"; }
    cxArray* toArray(const void* value) const override {
        return cxCreateDoubleScalar(*static_cast<const double*>(value));
    }
    void* fromArray(const cxArray* a) const override {
        // Stricter than the flag types: there is no numeric conversion, and cxGetPr is read only
        // once the array is known to hold one real double.
        if (!a || !cxIsDouble(a) || cxIsComplex(a) || cxGetNumberOfElements(a) != 1)
            cxErrMsgIdAndTxt("qobs:types:NotDouble", "A double value must be a real double scalar.");
        return new double(cxGetPr(a)[0]);
    }
};

// A conversion from "string" to a flag type by a table of texts.
class TextToFlag : public COSTypeConversion {
public:
    TextToFlag(const char* to, std::map<std::string, bool> table)
        : COSTypeConversion("string", to), fTable(std::move(table)) {}
    void* convert(const void* value) const override {
        // The lookup is exact and case-sensitive, so "true" is found but "True" throws.
        auto it = fTable.find(*static_cast<const std::string*>(value));
        if (it == fTable.end())
            throw COSMsgException("qobs:types:BadConversion",
                                  "The text cannot be converted to " + std::string(getToType()) + ".");
        // A plain bool suits both targets, since "bool" and "on/off" free their values as bool.
        return new bool(it->second);
    }

private:
    std::map<std::string, bool> fTable;
};

typedef std::pair<std::string, std::string> Key;

struct Repository {
    std::map<std::string, COSDataType*> types;  // never destroyed
    std::map<Key, std::unique_ptr<COSTypeConversion>> conversions;
    // Pairs listed here are hidden from getConversion while their objects stay in conversions.
    std::set<Key> removed;

    Repository() {
        // The casts give the list one element type; the four pointers would otherwise have
        // different types and the list could not be deduced.
        for (COSDataType* t : {static_cast<COSDataType*>(new StringType), static_cast<COSDataType*>(new BoolType),
                               static_cast<COSDataType*>(new OnOffType), static_cast<COSDataType*>(new DoubleType)})
            types[t->getName()] = t;
        addBuiltinConversions();
    }
    void addBuiltinConversions() {
        add(new TextToFlag("bool", {{"true", true}, {"on", true}, {"1", true},
                                    {"false", false}, {"off", false}, {"0", false}}));
        add(new TextToFlag("on/off", {{"on", true}, {"off", false}}));
    }
    void add(COSTypeConversion* c) {
        // An earlier conversion for the same pair is deleted here, so a pointer obtained for it
        // from getConversion must no longer be used.
        conversions[Key(c->getFromType(), c->getToType())].reset(c);
    }
};

Repository& repository() {
    // Allocated and never deleted, so it can still be used by code that runs while static objects
    // are being destroyed.
    static Repository* r = new Repository;
    return *r;
}

}  // namespace

COSDataType::~COSDataType() = default;

COSTypeConversion::COSTypeConversion(const char* from, const char* to)
    : fFrom(from ? from : ""), fTo(to ? to : "") {}
COSTypeConversion::~COSTypeConversion() = default;

COSDataType* COSTypeRepository::getType(const char* name) {
    auto& types = repository().types;
    // A null name is looked up as the empty string, because a std::string must not be built from
    // null.
    auto it = types.find(name ? name : "");
    return it == types.end() ? nullptr : it->second;
}

bool COSTypeRepository::addType(COSDataType* type) {
    if (!type) return false;
    auto& types = repository().types;
    if (types.count(type->getName())) {
        // The type is taken over in both outcomes. After false the caller's pointer is dead, and
        // the type in use must be fetched with getType.
        delete type;
        return false;
    }
    types[type->getName()] = type;
    return true;
}

const COSTypeConversion* COSTypeRepository::getConversion(const char* from, const char* to) {
    Repository& r = repository();
    Key key(from ? from : "", to ? to : "");
    // Checked before the map, because a removed conversion is still stored there.
    if (r.removed.count(key)) return nullptr;
    auto it = r.conversions.find(key);
    return it == r.conversions.end() ? nullptr : it->second.get();
}

void COSTypeRepository::addConversion(COSTypeConversion* conversion) {
    if (!conversion) return;
    Repository& r = repository();
    // Adding a conversion also lifts an earlier removal of the pair; without this the new one
    // would stay hidden.
    r.removed.erase(Key(conversion->getFromType(), conversion->getToType()));
    r.add(conversion);
}

COSPropertyInfo::COSPropertyInfo(const char* name, COSDataType* type, int getAccess,
                                 int setAccess, unsigned attributes, bool visible,
                                 bool dependent, const char* description)
    : fName(name ? name : ""), fType(type), fGetAccess(getAccess), fSetAccess(setAccess),
      fAttributes(attributes), fVisible(visible), fDependent(dependent),
      fDescription(description ? description : "") {}
COSPropertyInfo::~COSPropertyInfo() = default;
const void* COSPropertyInfo::getFactoryValue() { return nullptr; }
void COSPropertyInfo::preChange(COSInterfacePtr, const void*) {}

namespace detail {

// Undoes removals and installs fresh built-in conversions, replacing whatever was stored for those
// two pairs. Added types and conversions for other pairs stay.
void resetTypes() {
    Repository& r = repository();
    r.removed.clear();
    r.addBuiltinConversions();
}

}  // namespace detail
}  // namespace qobs

namespace corvex_standin {
namespace qobs {

// Only the pair is noted and nothing is deleted, so conversion pointers handed out earlier stay
// valid. The pair stays hidden until addConversion or resetTypes clears the mark, and naming a
// pair that has no conversion does no harm.
void removeConversion(const std::string& from, const std::string& to) {
    ::qobs::repository().removed.insert(::qobs::Key(from, to));
}

}  // namespace qobs
}  // namespace corvex_standin
