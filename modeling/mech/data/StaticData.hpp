// Typed dialog data of the mechanical blocks and the schemas that parse it: each block's
// evaluated dialog parameters are parsed field by field into one CompoundStaticData, whose
// checksum is part of the identity of an unchanged machine.
#ifndef MECH_DATA_STATICDATA_HPP
#define MECH_DATA_STATICDATA_HPP

#include <cstddef>
#include <cstdint>

#include "corvex/cx.h"
#include "coreutil/Allocate.hpp"
#include "coreutil/MD5.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"

// Adds the bytes [begin, end) to the digest.
MECHBUILD_EXPORT void addChecksumBytes(pmu::MD5& md5, const unsigned char* begin,
                                       const unsigned char* end);

enum StaticDataType : int32_t {
    STRING_DATA = 0,
    INTEGER_DATA = 1,
    DOUBLE_DATA = 2,
    DOUBLE_ARRAY_DATA = 3,
    BOOLEAN_DATA = 4,
    COMPOUND_DATA = 5,
    GX_TRANSFORM_DATA = 7
};

// A typed value. Objects come zero-filled from the host allocator (out of memory throws
// PMMallocError).
class MECHBUILD_EXPORT StaticData {
public:
    virtual ~StaticData();
    virtual StaticDataType getType() const = 0;
    // Adds the value to the digest: its type code (4 bytes), the count of its value bytes
    // (8 bytes) and those bytes, little-endian, so that each value is delimited.
    virtual void addToChecksum(pmu::MD5& md5) const = 0;

    static void* operator new(std::size_t size);
    static void operator delete(void* block);
};

class MECHBUILD_EXPORT StringData : public StaticData {
public:
    explicit StringData(const pmu::string& value) : fValue(value) {}
    StaticDataType getType() const override { return STRING_DATA; }
    void addToChecksum(pmu::MD5& md5) const override;  // the characters, no terminator
    const pmu::string& getValue() const { return fValue; }

private:
    pmu::string fValue;
};

class MECHBUILD_EXPORT IntegerData : public StaticData {
public:
    explicit IntegerData(int32_t value) : fValue(value) {}
    StaticDataType getType() const override { return INTEGER_DATA; }
    void addToChecksum(pmu::MD5& md5) const override;  // 4 bytes
    int32_t getValue() const { return fValue; }

private:
    int32_t fValue;
};

class MECHBUILD_EXPORT DoubleData : public StaticData {
public:
    explicit DoubleData(double value) : fValue(value) {}
    StaticDataType getType() const override { return DOUBLE_DATA; }
    void addToChecksum(pmu::MD5& md5) const override;  // 8 IEEE bytes
    double getValue() const { return fValue; }

private:
    double fValue;
};

class MECHBUILD_EXPORT DoubleArrayData : public StaticData {
public:
    DoubleArrayData() = default;
    StaticDataType getType() const override { return DOUBLE_ARRAY_DATA; }
    void addToChecksum(pmu::MD5& md5) const override;  // 8 bytes per element, in order
    const pmu::vector<double>& getValue() const { return fValue; }
    pmu::vector<double>& getValue() { return fValue; }

private:
    pmu::vector<double> fValue;
};

class MECHBUILD_EXPORT BooleanData : public StaticData {
public:
    explicit BooleanData(bool value) : fValue(value) {}
    StaticDataType getType() const override { return BOOLEAN_DATA; }
    void addToChecksum(pmu::MD5& md5) const override;  // one byte, 0 or 1
    bool getValue() const { return fValue; }

private:
    bool fValue;
};

// The host graphics transform behind an object-library interface; adds nothing to checksums.
class MECHBUILD_EXPORT GXTransformData : public StaticData {
public:
    explicit GXTransformData(void* transform) : fTransform(transform) {}
    StaticDataType getType() const override { return GX_TRANSFORM_DATA; }
    void addToChecksum(pmu::MD5&) const override {}
    void* getValue() const { return fTransform; }

private:
    void* fTransform;
};

// Values by field index; entries may be null. The compound owns its entries.
class MECHBUILD_EXPORT CompoundStaticData : public StaticData {
public:
    explicit CompoundStaticData(std::size_t size);
    ~CompoundStaticData() override;
    CompoundStaticData(const CompoundStaticData&) = delete;
    CompoundStaticData& operator=(const CompoundStaticData&) = delete;

    StaticDataType getType() const override { return COMPOUND_DATA; }
    // Its type code, the count of entries that add anything (neither null nor a transform),
    // then each of them in index order as its index (8 bytes) and its own checksum bytes.
    void addToChecksum(pmu::MD5& md5) const override;

    std::size_t size() const { return data.size(); }
    // Stores (and owns) value at i, deleting what was there; i must be below the size.
    void setValue(std::size_t i, StaticData* value);
    StaticData* getValue(std::size_t i) const;
    // Typed reads: the entry must be of the type (an assertion otherwise).
    const pmu::string& getString(std::size_t i) const;
    int32_t getInteger(std::size_t i) const;
    double getDouble(std::size_t i) const;
    const pmu::vector<double>& getDoubleArray(std::size_t i) const;
    bool getBoolean(std::size_t i) const;
    CompoundStaticData* getCompound(std::size_t i) const;

private:
    pmu::vector<StaticData*> data;
};


// A parser of one dialog field: stateless, shared by the schemas.
class MECHBUILD_EXPORT StaticParameter {
public:
    struct SchemaField;
    virtual ~StaticParameter();
    // A new value that the caller owns (null only from GXTransformParameter). A value of the
    // wrong kind throws ErrExcept with messageId and messageArg as argument 0.
    virtual StaticData* parse(const SchemaField& field, const cxArray* value, uint64_t messageId,
                              const char* messageArg) const = 0;

    static void* operator new(std::size_t size);
    static void operator delete(void* block);
};

// One field of a schema.
struct StaticParameter::SchemaField {
    pmu::string name;  // the dialog parameter's name
    uint64_t index;    // its entry in the compound
    const StaticParameter* parser;
    uint64_t messageId;
    const char* messageArg;
};

// Parsers of text values: the value must be a character array.
class MECHBUILD_EXPORT StringStaticParameter : public StaticParameter {
public:
    StaticData* parse(const SchemaField& field, const cxArray* value, uint64_t messageId,
                      const char* messageArg) const override;
    virtual StaticData* parseString(const pmu::string& name, const pmu::string& text) const = 0;

protected:
    // The text of a character array; any other value throws ErrExcept(messageId, messageArg).
    static pmu::string textOf(const cxArray* value, uint64_t messageId, const char* messageArg);
};

class MECHBUILD_EXPORT StringParameter : public StringStaticParameter {
public:
    static const StringParameter* getInstance();
    StaticData* parseString(const pmu::string& name, const pmu::string& text) const override;
};

// True exactly for the text "true".
class MECHBUILD_EXPORT TrueFalseBooleanParameter : public StringStaticParameter {
public:
    static const TrueFalseBooleanParameter* getInstance();
    StaticData* parseString(const pmu::string& name, const pmu::string& text) const override;
};

// True exactly for the text "on".
class MECHBUILD_EXPORT OnOffBooleanParameter : public StringStaticParameter {
public:
    static const OnOffBooleanParameter* getInstance();
    StaticData* parseString(const pmu::string& name, const pmu::string& text) const override;
};

// Texts of an enumeration, matched in lower case, to their values.
class MECHBUILD_EXPORT EnumStrParameter : public StringStaticParameter {
public:
    EnumStrParameter();
    // Enters the lower-cased text; a text already present keeps its first value.
    void addValue(const char* text, int32_t value);
    // A text that is no value of the enumeration throws ErrExcept(messageId, messageArg).
    StaticData* parse(const SchemaField& field, const cxArray* value, uint64_t messageId,
                      const char* messageArg) const override;
    // A text that is no value of the enumeration throws ErrExcept CC_GenericError naming the
    // parameter and the text.
    StaticData* parseString(const pmu::string& name, const pmu::string& text) const override;

private:
    const int32_t* find(const pmu::string& text) const;
    pmu::map<pmu::string, int32_t> table;
};

// Numeric values (a numeric host array holding at least one element, else ErrExcept).
class MECHBUILD_EXPORT DoubleParameter : public StaticParameter {
public:
    static const DoubleParameter* getInstance();
    StaticData* parse(const SchemaField& field, const cxArray* value, uint64_t messageId,
                      const char* messageArg) const override;
};

// The first element truncated toward zero; outside the signed 32-bit range the host's
// numeric-conversion error (0 if it returns); NaN gives -2147483648.
class MECHBUILD_EXPORT IntegerParameter : public StaticParameter {
public:
    static const IntegerParameter* getInstance();
    StaticData* parse(const SchemaField& field, const cxArray* value, uint64_t messageId,
                      const char* messageArg) const override;
};

// All elements, column-major; with a required length other than kAnyLength the element count
// must equal it.
class MECHBUILD_EXPORT DoubleArrayParameter : public StaticParameter {
public:
    static constexpr uint64_t kAnyLength = ~uint64_t(0);
    static DoubleArrayParameter* create(uint64_t requiredLength);
    explicit DoubleArrayParameter(uint64_t requiredLength) : fRequiredLength(requiredLength) {}
    StaticData* parse(const SchemaField& field, const cxArray* value, uint64_t messageId,
                      const char* messageArg) const override;

private:
    uint64_t fRequiredLength;
};

// The graphics transform behind an object-library object, or null (no error) when the value
// is none.
class MECHBUILD_EXPORT GXTransformParameter : public StaticParameter {
public:
    static const GXTransformParameter* getInstance();
    StaticData* parse(const SchemaField& field, const cxArray* value, uint64_t messageId,
                      const char* messageArg) const override;
};

// A block's evaluated dialog parameters by name.
using ParameterValueMap = pmu::map<pmu::string, const cxArray*>;

// The static schema of one block class.
class MECHBUILD_EXPORT StaticSchema {
public:
    using SchemaField = StaticParameter::SchemaField;

    StaticSchema();
    // Appends a field; the field count becomes at least index + 1.
    void addField(const pmu::string& name, uint64_t index, const StaticParameter* parser,
                  uint64_t messageId, const char* messageArg);
    uint64_t getFieldCount() const { return fFieldCount; }
    const pmu::vector<SchemaField>& getFields() const { return fFields; }
    // A new compound (owned by the caller) with each field parsed from the parameter of its
    // name; a parameter missing from the map is an assertion, a parse error propagates.
    CompoundStaticData* createStaticData(const ParameterValueMap& pvMap) const;

private:
    pmu::vector<SchemaField> fFields;
    uint64_t fFieldCount = 0;
};

#endif
