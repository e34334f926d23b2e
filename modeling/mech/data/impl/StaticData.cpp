/*
 * Turns host arrays into typed values, gathers them by index in a compound that owns them, and
 * streams them into an MD5 digest. A schema lists fields, each with a name, an index and a parser;
 * createStaticData finds each field's array by name, lets the parser make the value and stores it
 * at the field's index. Text parsers first get a string through textOf, numeric ones check the
 * array and read its elements as doubles. The compound's typed getters check an entry's type code
 * before casting. Fields must be added before createStaticData, which sizes the compound from
 * them.
 */
#include "mech/data/StaticData.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "corvex/obd.hpp"
#include "corvex/ut.h"
#include "coreutil/StringUtil.hpp"
#include "mech/data/EngineData.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"

namespace {

const char kSource[] = "staticdata";

// A request for zero bytes asks for one instead, so a null block can only mean that the allocation
// failed.
void* hostCalloc(std::size_t size) {
    void* block = utCalloc(size ? size : 1, 1);
    if (!block) throwMallocError();
    return block;
}

// Streams the raw bytes of the value, so T should have no padding. Callers first cast to a
// fixed-width type, which keeps the digest independent of the width of an enum or a size_t.
template <class T>
void addValueBytes(pmu::MD5& md5, const T& value) {
    // x86-64 is little-endian: the object representation is the byte order the digest takes.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    addChecksumBytes(md5, bytes, bytes + sizeof value);
}

// A value's bytes framed by its type code and their count, so that no other sequence of
// entries streams alike: ("", "off") and ("o", "ff") or an integer and four characters differ.
void addFramed(pmu::MD5& md5, StaticDataType type, const unsigned char* begin,
               const unsigned char* end) {
    // The text "off" streams as 4 bytes of type code, 8 bytes holding the count 3, then its 3
    // characters, 15 bytes in all. Changing the order or a width changes every digest.
    addValueBytes(md5, static_cast<int32_t>(type));
    addValueBytes(md5, static_cast<uint64_t>(end - begin));
    addChecksumBytes(md5, begin, end);
}

// Works on the stored bits, not on the numeric value: for a double, 0.0 and -0.0 compare equal but
// digest differently.
template <class T>
void addFramedValue(pmu::MD5& md5, StaticDataType type, const T& value) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    addFramed(md5, type, bytes, bytes + sizeof value);
}

// A graphics transform is no part of a machine's identity.
bool addsToChecksum(const StaticData* d) { return d && d->getType() != GX_TRANSFORM_DATA; }

// The exception is thrown by pointer, so the handler that ends it must catch an ErrExcept* and
// delete it.
[[noreturn]] void wrongValue(uint64_t messageId, const char* messageArg) {
    throw new ErrExcept(messageId, messageArg);
}

// Element k of a numeric host array, as a double.
double elementAsDouble(const cxArray* a, std::size_t k) {
    // k is not checked here; callers must have passed the array through requireNumeric and keep k
    // below its element count.
    const void* d = cxGetData(a);
    switch (cxGetClassID(a)) {
        case cxDOUBLE_CLASS: return static_cast<const double*>(d)[k];
        case cxSINGLE_CLASS: return static_cast<const float*>(d)[k];
        case cxINT8_CLASS: return static_cast<const int8_t*>(d)[k];
        case cxUINT8_CLASS: return static_cast<const uint8_t*>(d)[k];
        case cxINT16_CLASS: return static_cast<const int16_t*>(d)[k];
        case cxUINT16_CLASS: return static_cast<const uint16_t*>(d)[k];
        case cxINT32_CLASS: return static_cast<const int32_t*>(d)[k];
        case cxUINT32_CLASS: return static_cast<const uint32_t*>(d)[k];
        // 64-bit integers beyond 2^53 are rounded to the nearest double: 9007199254740993 is read
        // as 9007199254740992.
        case cxINT64_CLASS: return static_cast<double>(static_cast<const int64_t*>(d)[k]);
        case cxUINT64_CLASS: return static_cast<double>(static_cast<const uint64_t*>(d)[k]);
        default: break;
    }
    throwAssertion(kSource, __LINE__, "cxIsNumeric(a)", nullptr);
}

// The value must be a full numeric array; with needElement it must hold at least one element
// (an empty dialog value "[]" is the user's error, not something to read past).
void requireNumeric(const cxArray* value, bool needElement, uint64_t messageId,
                    const char* messageArg) {
    // Sparse arrays are refused because elementAsDouble indexes the data block as if element k
    // were stored at position k.
    if (!value || !cxIsNumeric(value) || cxIsSparse(value)) wrongValue(messageId, messageArg);
    if (needElement && cxGetNumberOfElements(value) == 0) wrongValue(messageId, messageArg);
}

// One instance for each parser type, built once even if several threads ask at the same time. It
// is never deleted, so schema fields can keep a plain pointer to it.
template <class T>
const T* sharedInstance() {
    // Made on first use from the host allocator and kept for the process.
    static const T* instance = new T();
    return instance;
}

}  // namespace

// Adds no type or length by itself; data of varying length goes through addFramed so that
// neighbouring values cannot run together.
void addChecksumBytes(pmu::MD5& md5, const unsigned char* begin, const unsigned char* end) {
    md5.addBytes(begin, end);
}

// ---- Data

StaticData::~StaticData() = default;

// A block from hostCalloc must go back through utFree, so this operator and the delete below can
// only change together.
void* StaticData::operator new(std::size_t size) { return hostCalloc(size); }
void StaticData::operator delete(void* block) { utFree(block); }

void StringData::addToChecksum(pmu::MD5& md5) const {
    // An empty string still adds its type and a zero count, so it differs in the digest from an
    // entry that is absent.
    const auto* bytes = reinterpret_cast<const unsigned char*>(fValue.data());
    addFramed(md5, STRING_DATA, bytes, bytes + fValue.size());
}

void IntegerData::addToChecksum(pmu::MD5& md5) const { addFramedValue(md5, INTEGER_DATA, fValue); }
void DoubleData::addToChecksum(pmu::MD5& md5) const { addFramedValue(md5, DOUBLE_DATA, fValue); }

void DoubleArrayData::addToChecksum(pmu::MD5& md5) const {
    // The frame counts bytes, not elements: three doubles are framed with 24.
    const auto* bytes = reinterpret_cast<const unsigned char*>(fValue.data());
    addFramed(md5, DOUBLE_ARRAY_DATA, bytes, bytes + fValue.size() * sizeof(double));
}

void BooleanData::addToChecksum(pmu::MD5& md5) const {
    // Writes a byte of its own, 0 or 1, so the digest does not rest on how the flag is stored.
    const unsigned char byte = fValue ? 1 : 0;
    addFramed(md5, BOOLEAN_DATA, &byte, &byte + 1);
}

// The size is fixed here; entries stay null until setValue fills them, and a null entry is a legal
// state.
CompoundStaticData::CompoundStaticData(std::size_t size) : data(size, nullptr) {}

// Deleting a null entry does nothing, and a nested compound deletes its own entries in turn.
CompoundStaticData::~CompoundStaticData() {
    for (StaticData* d : data) delete d;
}

// The count of the entries that add to the checksum, then each with its index: a value that
// moves to another field, or out of a nested compound, changes the digest.
void CompoundStaticData::addToChecksum(pmu::MD5& md5) const {
    addValueBytes(md5, static_cast<int32_t>(COMPOUND_DATA));
    // Null entries and graphics transforms are left out of the count and of the loop below by the
    // same test, so the two agree. Entries {null, integer 5, transform} stream the count 1, then
    // index 1 and the framed 5.
    addValueBytes(md5, static_cast<uint64_t>(std::count_if(data.begin(), data.end(), addsToChecksum)));
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (!addsToChecksum(data[i])) continue;
        addValueBytes(md5, static_cast<uint64_t>(i));
        data[i]->addToChecksum(md5);
    }
}

// Owns the value from the call on, even when it throws for a bad index, so the caller must not
// delete it afterwards. An entry already at i is freed and replaced.
void CompoundStaticData::setValue(std::size_t i, StaticData* value) {
    if (!(i < data.size())) {
        delete value;  // the compound was to own it
        throwAssertion(kSource, __LINE__, "i < data.size()", nullptr);
    }
    // Storing the pointer that is already there must not free it, or the entry would be left
    // dangling.
    if (data[i] != value) delete data[i];
    data[i] = value;
}

// The pointer stays owned by the compound and is null for an entry that was never set or was set
// to null.
StaticData* CompoundStaticData::getValue(std::size_t i) const {
    MECH_ASSERT(i < data.size(), kSource);
    return data[i];
}

namespace {
// The entry at i, which must be non-null and of the type; condition is the assertion's text.
const StaticData* typed(const CompoundStaticData& c, std::size_t i, StaticDataType type,
                        const char* condition) {
    const StaticData* d = c.getValue(i);
    // This test is what makes the static_cast in the getters below valid; a null entry fails it
    // like a wrong type.
    if (!d || d->getType() != type) throwAssertion(kSource, __LINE__, condition, nullptr);
    return d;
}
}  // namespace

// The reference points into the entry, so it ends when setValue replaces that entry or the
// compound is deleted.
const pmu::string& CompoundStaticData::getString(std::size_t i) const {
    return static_cast<const StringData*>(
               typed(*this, i, STRING_DATA, "getValue(i)->getType() == STRING_DATA"))
        ->getValue();
}

int32_t CompoundStaticData::getInteger(std::size_t i) const {
    return static_cast<const IntegerData*>(
               typed(*this, i, INTEGER_DATA, "getValue(i)->getType() == INTEGER_DATA"))
        ->getValue();
}

// No conversion between numeric types takes place: an entry stored as INTEGER_DATA fails the
// assertion here instead of being widened.
double CompoundStaticData::getDouble(std::size_t i) const {
    return static_cast<const DoubleData*>(
               typed(*this, i, DOUBLE_DATA, "getValue(i)->getType() == DOUBLE_DATA"))
        ->getValue();
}

const pmu::vector<double>& CompoundStaticData::getDoubleArray(std::size_t i) const {
    return static_cast<const DoubleArrayData*>(
               typed(*this, i, DOUBLE_ARRAY_DATA, "getValue(i)->getType() == DOUBLE_ARRAY_DATA"))
        ->getValue();
}

bool CompoundStaticData::getBoolean(std::size_t i) const {
    return static_cast<const BooleanData*>(
               typed(*this, i, BOOLEAN_DATA, "getValue(i)->getType() == BOOLEAN_DATA"))
        ->getValue();
}

// The nested compound can be changed through the result even when this one is const, but it
// remains owned by this one and must not be deleted by the caller.
CompoundStaticData* CompoundStaticData::getCompound(std::size_t i) const {
    return const_cast<CompoundStaticData*>(static_cast<const CompoundStaticData*>(
        typed(*this, i, COMPOUND_DATA, "getValue(i)->getType() == COMPOUND_DATA")));
}

// ---- Parsers

StaticParameter::~StaticParameter() = default;

void* StaticParameter::operator new(std::size_t size) { return hostCalloc(size); }
void StaticParameter::operator delete(void* block) { utFree(block); }

// Numbers and other non-text arrays are refused with the field's own message, not converted to
// text.
pmu::string StringStaticParameter::textOf(const cxArray* value, uint64_t messageId,
                                          const char* messageArg) {
    if (!value || cxGetClassID(value) != cxCHAR_CLASS) wrongValue(messageId, messageArg);
    pmu::string text;
    cxArrayToString(value, text);
    return text;
}

// Does the host-array part for the text parsers; the subclass supplies parseString, which makes
// the value. The field's name goes along for use in error messages.
StaticData* StringStaticParameter::parse(const SchemaField& field, const cxArray* value,
                                         uint64_t messageId, const char* messageArg) const {
    return parseString(field.name, textOf(value, messageId, messageArg));
}

const StringParameter* StringParameter::getInstance() { return sharedInstance<StringParameter>(); }

StaticData* StringParameter::parseString(const pmu::string&, const pmu::string& text) const {
    return new StringData(text);
}

const TrueFalseBooleanParameter* TrueFalseBooleanParameter::getInstance() {
    return sharedInstance<TrueFalseBooleanParameter>();
}

StaticData* TrueFalseBooleanParameter::parseString(const pmu::string&,
                                                   const pmu::string& text) const {
    // The comparison is exact and case-sensitive: "true" gives true, and other text, "True"
    // included, gives false without an error.
    return new BooleanData(text == "true");
}

const OnOffBooleanParameter* OnOffBooleanParameter::getInstance() {
    return sharedInstance<OnOffBooleanParameter>();
}

StaticData* OnOffBooleanParameter::parseString(const pmu::string&, const pmu::string& text) const {
    // As above, only the exact lower-case "on" gives true.
    return new BooleanData(text == "on");
}

EnumStrParameter::EnumStrParameter() = default;

// Keys are stored in lower case and find lowers its text too, so case does not matter. emplace
// leaves an existing key alone: adding "Left" after "left" keeps the first value.
void EnumStrParameter::addValue(const char* text, int32_t value) {
    table.emplace(pmu::lower(pmu::string(text)), value);
}

// Returns a pointer so that an unknown text, null, can be told from a choice whose value is 0.
const int32_t* EnumStrParameter::find(const pmu::string& text) const {
    auto iter = table.find(pmu::lower(text));
    return iter == table.end() ? nullptr : &iter->second;
}

// Looks the text up directly instead of going through parseString, so that a failure carries the
// field's message.
StaticData* EnumStrParameter::parse(const SchemaField&, const cxArray* value, uint64_t messageId,
                                    const char* messageArg) const {
    // A dialog text outside the enumeration is the user's to correct, not a broken invariant.
    const int32_t* found = find(textOf(value, messageId, messageArg));
    if (!found) wrongValue(messageId, messageArg);
    return new IntegerData(*found);
}

// Without an array or a field message at hand, the error text is built here from the parameter's
// name and the refused text.
StaticData* EnumStrParameter::parseString(const pmu::string& name, const pmu::string& text) const {
    const int32_t* found = find(text);
    if (!found) {
        const pmu::string message =
            "Parameter '" + name + "' has the value '" + text + "', which is none of its choices.";
        throw new ErrExcept(CC_GenericError, message.c_str());
    }
    return new IntegerData(*found);
}

const DoubleParameter* DoubleParameter::getInstance() { return sharedInstance<DoubleParameter>(); }

StaticData* DoubleParameter::parse(const SchemaField&, const cxArray* value, uint64_t messageId,
                                   const char* messageArg) const {
    requireNumeric(value, true, messageId, messageArg);
    // Only the first element counts; [3 4] gives 3.
    return new DoubleData(elementAsDouble(value, 0));
}

const IntegerParameter* IntegerParameter::getInstance() {
    return sharedInstance<IntegerParameter>();
}

StaticData* IntegerParameter::parse(const SchemaField&, const cxArray* value, uint64_t messageId,
                                    const char* messageArg) const {
    requireNumeric(value, true, messageId, messageArg);
    const double x = elementAsDouble(value, 0);
    int32_t result;
    // The limits allow for truncation towards zero: -2147483648.9 still fits as -2147483648, and
    // 2147483647.9 as 2147483647. NaN fails both comparisons and reaches the next test.
    if (x <= -2147483649.0 || x >= 2147483648.0) {
        cxErrMsg(73);  // the host's numeric-conversion error
        result = 0;
    } else if (std::isnan(x)) {
        // NaN needs a value chosen here, because casting it to an integer is undefined behaviour.
        result = INT32_MIN;
    } else {
        // Rounds towards zero: 2.7 becomes 2 and -2.7 becomes -2.
        result = static_cast<int32_t>(x < 0 ? std::ceil(x) : std::floor(x));
    }
    return new IntegerData(result);
}

// Made anew on each call, unlike the shared parsers, because it carries its own required length.
DoubleArrayParameter* DoubleArrayParameter::create(uint64_t requiredLength) {
    return new DoubleArrayParameter(requiredLength);
}

StaticData* DoubleArrayParameter::parse(const SchemaField&, const cxArray* value,
                                        uint64_t messageId, const char* messageArg) const {
    // An empty array passes this check; with kAnyLength it becomes an empty DoubleArrayData.
    requireNumeric(value, false, messageId, messageArg);
    const std::size_t n = cxGetNumberOfElements(value);
    // Only the number of elements is compared, not the shape: 1 x 3 and 3 x 1 both satisfy a
    // length of 3.
    if (fRequiredLength != kAnyLength && n != fRequiredLength) wrongValue(messageId, messageArg);
    auto* data = new DoubleArrayData();
    try {
        data->getValue().reserve(n);
        for (std::size_t k = 0; k < n; ++k) data->getValue().push_back(elementAsDouble(value, k));
    } catch (...) {
        // Nothing else owns the data yet, so it must be freed here if growing the vector or
        // reading an element throws.
        delete data;
        throw;
    }
    return data;
}

const GXTransformParameter* GXTransformParameter::getInstance() {
    return sharedInstance<GXTransformParameter>();
}

// Never reports a user error: a failed conversion returns null, which the compound stores and the
// checksum skips.
StaticData* GXTransformParameter::parse(const SchemaField&, const cxArray* value, uint64_t,
                                        const char*) const {
    // The object library's conversion of a host object to its interface: only a 1 x 1 object
    // of a known class converts; anything else leaves the entry empty.
    if (!value || cxGetClassID(value) != cxOBJECT_CLASS || cxGetNumberOfElements(value) != 1)
        return nullptr;
    OBClass* cls = OBApplication::getClassFromFullName(cxGetClassName(value));
    OBDataType* type = cls ? OBInterfaceType::getType(cls) : nullptr;
    CorvexConversion* conversion = type ? type->getCorvexConversion() : nullptr;
    if (!conversion) return nullptr;
    void* converted = conversion->convertFromCorvexArray(value);
    auto* object = static_cast<OBInterface*>(converted);
    // The transform pointer is read before freeValue gives up the converted value it is reached
    // through.
    void* transform = object ? object->getObject() : nullptr;
    type->freeValue(converted);
    return transform ? new GXTransformData(transform) : nullptr;
}

// ---- Schema

StaticSchema::StaticSchema() = default;

// The schema keeps the parser's pointer without taking ownership, so the parser must outlive it.
void StaticSchema::addField(const pmu::string& name, uint64_t index, const StaticParameter* parser,
                            uint64_t messageId, const char* messageArg) {
    fFields.push_back(SchemaField{name, index, parser, messageId, messageArg});
    // Holds the highest index plus one, not the number of fields: indexes 0 and 4 give 5, and
    // entries 1 to 3 stay null.
    if (fFieldCount <= index) fFieldCount = index + 1;
}

// The caller owns the returned compound.
CompoundStaticData* StaticSchema::createStaticData(const ParameterValueMap& pvMap) const {
    auto* data = new CompoundStaticData(static_cast<std::size_t>(fFieldCount));
    try {
        for (const SchemaField& field : fFields) {
            auto iter = pvMap.find(field.name);
            // Each field must have an entry in the map; map entries that no field names are
            // ignored.
            MECH_ASSERT_MSG(iter != pvMap.end(), kSource, field.name.c_str());
            StaticData* value =
                field.parser->parse(field, iter->second, field.messageId, field.messageArg);
            // If two fields share an index, the later one replaces and frees the earlier value.
            data->setValue(static_cast<std::size_t>(field.index), value);
        }
    } catch (...) {
        // Frees the entries stored so far along with the compound.
        delete data;
        throw;
    }
    return data;
}
