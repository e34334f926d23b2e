// Lists of structured items kept in one dialog text. An item (PMSerialize) is one string per
// field; a list is written as the items joined by '#', each item's values joined by '$'. The
// kinds of items register at load with registerSerializableClass, which makes their host
// classes and the methods of the shared "PMSerializer" object; PMSerializeStaticParameter
// parses a list into nested static data and PMSerializeRuntimeParameter turns the parsed list
// into nested run-time data.
#ifndef MECH_DATA_SERIALIZE_HPP
#define MECH_DATA_SERIALIZE_HPP

#include <cstddef>
#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "mech/MechBuildExport.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/RuntimeData.hpp"
#include "mech/data/StaticData.hpp"

class OBClass;

// One item: its values live in host memory; no value holds '#' or '$'.
class MECHBUILD_EXPORT PMSerialize {
public:
    // One value per entry of the null-terminated list.
    explicit PMSerialize(const char* const* values);
    PMSerialize(const PMSerialize& other);
    PMSerialize& operator=(const PMSerialize&) = delete;
    virtual ~PMSerialize();

    uint64_t getNumValues() const { return fCount; }
    // The stored text (not a copy); idx must be below the number of values.
    const char* getValue(uint64_t idx) const;
    // Stores a copy of text without its '#' and '$' characters; a null text changes nothing.
    void setValue(uint64_t idx, const char* text);

private:
    char** fValues = nullptr;
    uint64_t fCount = 0;
};

// The longest serialized text a block can keep.
constexpr std::size_t kMaxSerializedLength = 28672;

// The refusal of a list whose text would exceed kMaxSerializedLength: CC_MaskStringTooLong with
// the limit in thousands of characters.
class MECHBUILD_EXPORT PMSerializedTextTooLong : public ErrExcept {
public:
    PMSerializedTextTooLong();
    zfsvErrMsgQueue* getError() override;
    const char* getMessage() override;

private:
    zfsvErrMsgQueue* fOwnRecord = nullptr;
};

// The text of the items in order: a new host string (utFree). A text longer than
// kMaxSerializedLength is refused with PMSerializedTextTooLong; nothing is returned then.
MECHBUILD_EXPORT char* serializeItems(const pmu::vector<const PMSerialize*>& items);
// The items of text, each a copy of prototype with the pieces of its item text as values; a
// piece beyond the field count is ignored, a missing or empty piece keeps the default. The
// caller deletes the items. An empty text gives no items.
MECHBUILD_EXPORT pmu::vector<PMSerialize*> deserializeItems(const char* text,
                                                          const PMSerialize& prototype);

// Registers an item kind: its host class (one string property per field name, in order) in the
// application "MECH", and the methods "serialize<kind>", "deserialize<kind>" and "create<kind>"
// of "PMSerializer". fieldNames is null-terminated and must match the prototype's value count.
// A second registration of a kind keeps the first. Returns true.
MECHBUILD_EXPORT bool registerSerializableClass(const char* kind, const char* const* fieldNames,
                                                const PMSerialize& prototype);
// The host class of a registered kind, null for an unknown one.
MECHBUILD_EXPORT OBClass* getSerializableClass(const char* kind);
// The class "PMSerializer", made on first use.
MECHBUILD_EXPORT OBClass* getPMSerializerClass();

// Parses a serialized dialog value into a compound with one compound per item; each field
// record parses the item's value at its index into the entry of that index. With the kind's
// null-terminated field names, a parser's error names the field it was reading.
class MECHBUILD_EXPORT PMSerializeStaticParameter : public StaticParameter {
public:
    explicit PMSerializeStaticParameter(const PMSerialize& prototype,
                                        const char* const* fieldNames = nullptr);
    ~PMSerializeStaticParameter() override;
    void addField(const StringStaticParameter* parser, uint64_t valueIndex);
    StaticData* parse(const SchemaField& field, const cxArray* value, uint64_t messageId,
                      const char* messageArg) const override;

private:
    struct FieldRecord {
        const StringStaticParameter* parser;
        uint64_t index;
    };
    pmu::vector<FieldRecord> fFields;
    PMSerialize fPrototype;
    pmu::vector<pmu::string> fFieldNames;
};

// Turns the block's parsed list (the compound at the static index of its static data) into a
// run-time compound with one compound per item. For each item, each field record names the
// block parameter that holds the field's value and the converter of that value; an empty name
// leaves the entry empty. A conversion that fails with a PRAderuzide calls the record's failure
// handler and leaves the entry empty; assertions pass on.
class MECHBUILD_EXPORT PMSerializeRuntimeParameter : public RuntimeParameter {
public:
    // The callbacks take the item's static data.
    using NameGetter = void (*)(CompoundStaticData* item, pmu::string& name);
    using ParameterGetter = RuntimeParameter* (*)(CompoundStaticData* item);
    using FailureHandler = void (*)(CompoundStaticData* item);

    explicit PMSerializeRuntimeParameter(int32_t staticIndex) : fStaticIndex(staticIndex) {}
    void addField(int32_t entryIndex, NameGetter name, ParameterGetter parameter,
                  FailureHandler onFailure);
    GenericRuntimeData* create(RuntimeDataCreator& creator, const RuntimeSchema::SchemaField& field,
                               const cxArray* value, CompoundStaticData* staticData,
                               const ParameterValueMap& parameterValues, MechMessageId messageId,
                               const char* messageArg) override;

private:
    struct FieldRecord {
        NameGetter name;
        ParameterGetter parameter;
        FailureHandler onFailure;
        int32_t entry;
    };
    pmu::vector<FieldRecord> fFields;
    int32_t fStaticIndex;
};

#endif
