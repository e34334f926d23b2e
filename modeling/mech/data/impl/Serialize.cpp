/*
 * Converts lists of text-valued items to one string and back, then turns such strings into static
 * and runtime data. '#' separates items and '$' separates the values inside an item, so setValue
 * strips both characters from whatever it stores, which keeps the format unambiguous. Parsing
 * starts each item as a copy of a prototype, which supplies values that the text leaves out. The
 * static parameter builds a list of compounds from the parsed items, and the runtime parameter
 * later walks that same list, resolving the parameter names found in it against the supplied
 * values.
 */
#include "mech/data/Serialize.hpp"

#include <cstring>

#include "corvex/ut.h"
#include "flowmara/flowmara.hpp"
#include "mech/data/EngineData.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"

namespace {

constexpr const char* kSource = "serialize";

// A host copy of text without '#' and '$'.
char* strippedCopy(const char* text) {
    // The full length is allocated even though characters may drop out: "a#b$c" reserves 6 bytes,
    // and k ends at 3 with "abc" stored.
    const std::size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(utCalloc(n + 1, 1));
    if (!copy) throwMallocError();
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] != '#' && text[i] != '$') copy[k++] = text[i];
    copy[k] = '\0';
    return copy;
}

// One buffer serves every PMSerializedTextTooLong object, so the next getMessage call overwrites
// the text that an earlier call returned. Callers that need the text for longer must copy it.
char messageText[1024];

}  // namespace

// ---- PMSerialize

PMSerialize::PMSerialize(const char* const* values) {
    // The array ends at the first null pointer, and a null array gives an item with no values. At
    // least one slot is still allocated, so that a null result can only mean failure.
    uint64_t n = 0;
    while (values && values[n]) ++n;
    fValues = static_cast<char**>(utCalloc(n ? n : 1, sizeof(char*)));
    if (!fValues) throwMallocError();
    // The count must be set before the loop, because setValue checks each index against
    // getNumValues().
    fCount = n;
    for (uint64_t i = 0; i < n; ++i) setValue(i, values[i]);
}

// Each value is copied through setValue, so the two items share no storage and can be changed or
// deleted independently.
PMSerialize::PMSerialize(const PMSerialize& other) {
    fValues = static_cast<char**>(utCalloc(other.fCount ? other.fCount : 1, sizeof(char*)));
    if (!fValues) throwMallocError();
    fCount = other.fCount;
    for (uint64_t i = 0; i < fCount; ++i) setValue(i, other.fValues[i]);
}

PMSerialize::~PMSerialize() {
    for (uint64_t i = 0; i < fCount; ++i) utFree(fValues[i]);
    utFree(fValues);
}

// The pointer stays owned by the item. It is valid until setValue replaces that value or the item
// is deleted.
const char* PMSerialize::getValue(uint64_t idx) const {
    MECH_ASSERT(idx < getNumValues(), kSource);
    return fValues[idx];
}

void PMSerialize::setValue(uint64_t idx, const char* text) {
    // A null text leaves the current value alone and returns before the index is checked; an empty
    // text does replace the value.
    if (!text) return;
    MECH_ASSERT(idx < getNumValues(), kSource);
    // The new copy is made before the old value is freed. If the allocation throws, the old value
    // survives, and text may even point into the value being replaced.
    char* copy = strippedCopy(text);
    utFree(fValues[idx]);
    fValues[idx] = copy;
}

// ---- The refusal of an over-long text

PMSerializedTextTooLong::PMSerializedTextTooLong() : ErrExcept(CC_MaskStringTooLong) {}

// The record is built on the first call and kept in fOwnRecord, so repeated calls return the same
// one. The limit is reported in units of 1024, by integer division.
zfsvErrMsgQueue* PMSerializedTextTooLong::getError() {
    // The message takes the limit as a number, not as a text argument.
    if (!fOwnRecord)
        fOwnRecord = static_cast<zfsvErrMsgQueue*>(
            zfObjectError(nullptr, 0, CC_MaskStringTooLong, static_cast<int>(kMaxSerializedLength / 1024)));
    return fOwnRecord;
}

const char* PMSerializedTextTooLong::getMessage() {
    ut_sprintm(utGetMessageContext(), messageText, sizeof messageText, CC_MaskStringTooLong,
               static_cast<int>(kMaxSerializedLength / 1024));
    // Terminates the buffer even if the formatted message filled all of it.
    messageText[sizeof messageText - 1] = '\0';
    return messageText;
}

// ---- Text operations

char* serializeItems(const pmu::vector<const PMSerialize*>& items) {
    // The length first, so that an over-long list is refused before anything is written.
    std::size_t length = 0;
    // Items {a, b} and {c, d} give "a$b#c$d": 1 + 2 for the first item, 1 for '#', then 1 + 2 for
    // the second, 7 in all. The second loop must write exactly what this one counts, or it would
    // run past the allocation.
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k) ++length;
        const PMSerialize* item = items[k];
        for (uint64_t i = 0; i < item->getNumValues(); ++i)
            length += std::strlen(item->getValue(i)) + (i ? 1 : 0);
        // Checked after each item, so counting stops at the first one that passes the limit; a
        // length equal to the limit is accepted. The exception is thrown by pointer, and whoever
        // catches it deletes it.
        if (length > kMaxSerializedLength) throw new PMSerializedTextTooLong();
    }
    // The extra byte holds the terminator. An empty list therefore gives an allocated empty
    // string, and the caller releases the result with utFree.
    auto* text = static_cast<char*>(utCalloc(length + 1, 1));
    if (!text) throwMallocError();
    char* out = text;
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k) *out++ = '#';
        const PMSerialize* item = items[k];
        for (uint64_t i = 0; i < item->getNumValues(); ++i) {
            if (i) *out++ = '$';
            const std::size_t n = std::strlen(item->getValue(i));
            std::memcpy(out, item->getValue(i), n);
            out += n;
        }
    }
    *out = '\0';
    return text;
}

// The caller owns the returned items. With a two-value prototype, "a$b#c" gives {a, b} and {c,
// default}. Null or empty text gives no items, while a trailing '#' adds a last item made up of
// defaults.
pmu::vector<PMSerialize*> deserializeItems(const char* text, const PMSerialize& prototype) {
    pmu::vector<PMSerialize*> items;
    if (!text || !*text) return items;
    try {
        const char* itemStart = text;
        for (;;) {
            const char* itemEnd = std::strchr(itemStart, '#');
            if (!itemEnd) itemEnd = itemStart + std::strlen(itemStart);
            items.push_back(new PMSerialize(prototype));
            PMSerialize* item = items.back();
            const char* piece = itemStart;
            // After the last piece, piece becomes itemEnd + 1, which ends the loop. Pieces beyond
            // the prototype's number of values are ignored.
            for (uint64_t k = 0; piece <= itemEnd && k < item->getNumValues(); ++k) {
                // The search is bounded by itemEnd, so a short item cannot take values from the
                // one after it.
                const char* pieceEnd = static_cast<const char*>(std::memchr(piece, '$', itemEnd - piece));
                if (!pieceEnd) pieceEnd = itemEnd;
                // An empty piece keeps the field's default.
                if (pieceEnd > piece)
                    item->setValue(k, pmu::string(piece, static_cast<std::size_t>(pieceEnd - piece)).c_str());
                piece = pieceEnd + 1;
            }
            // itemEnd points either at a '#', which means another item follows, or at the
            // terminator of the text.
            if (*itemEnd != '#') break;
            itemStart = itemEnd + 1;
        }
    } catch (...) {
        // The vector holds plain pointers, so the items built so far have to be deleted by hand
        // before the exception moves on.
        for (PMSerialize* item : items) delete item;
        throw;
    }
    return items;
}

// ---- PMSerializeStaticParameter

PMSerializeStaticParameter::PMSerializeStaticParameter(const PMSerialize& prototype,
                                                       const char* const* fieldNames)
    : fPrototype(prototype) {
    // The names end at a null pointer, and a null array is accepted. Their order must follow the
    // value indexes, since parse looks a name up by the record's index.
    for (const char* const* name = fieldNames; name && *name; ++name)
        fFieldNames.push_back(pmu::string(*name));
}

PMSerializeStaticParameter::~PMSerializeStaticParameter() = default;

// The one index selects the item's value to parse, the field name handed to the parser and the
// slot of the compound that receives the result.
void PMSerializeStaticParameter::addField(const StringStaticParameter* parser, uint64_t valueIndex) {
    fFields.push_back(FieldRecord{parser, valueIndex});
}

// Builds a two-level result: an outer compound with one entry per item, each entry a compound with
// one slot per value. Slots without a record are not filled here. A value that is null or not char
// is read as empty text and gives an outer compound of size 0.
StaticData* PMSerializeStaticParameter::parse(const SchemaField&, const cxArray* value, uint64_t,
                                              const char*) const {
    pmu::string text;
    if (value && cxIsChar(value)) cxArrayToString(value, text);
    pmu::vector<PMSerialize*> items = deserializeItems(text.c_str(), fPrototype);
    CompoundStaticData* outer = nullptr;
    try {
        outer = new CompoundStaticData(items.size());
        for (std::size_t k = 0; k < items.size(); ++k) {
            auto* compound = new CompoundStaticData(items[k]->getNumValues());
            // The compound is attached before its fields are parsed, so if a parser throws, it is
            // already reachable from outer, which the catch block deletes.
            outer->setValue(k, compound);
            for (const FieldRecord& record : fFields)
                compound->setValue(record.index,
                                   record.parser->parseString(record.index < fFieldNames.size()
                                                                  ? fFieldNames[record.index]
                                                                  : pmu::string(),
                                                              items[k]->getValue(record.index)));
            delete items[k];
            // Cleared so that the catch block does not delete this item again if a later one
            // fails.
            items[k] = nullptr;
        }
    } catch (...) {
        for (PMSerialize* item : items) delete item;
        delete outer;
        throw;
    }
    return outer;
}

// ---- PMSerializeRuntimeParameter

void PMSerializeRuntimeParameter::addField(int32_t entryIndex, NameGetter name,
                                           ParameterGetter parameter, FailureHandler onFailure) {
    // The entry index comes first among the arguments but last in the record. create runs the
    // records in the order they were added.
    fFields.push_back(FieldRecord{name, parameter, onFailure, entryIndex});
}

// Mirrors the static list that parse produces: the result has one compound per item, sized like
// that item. Each record asks the item for a parameter name, finds the value under that name and
// stores the converted value in its entry.
GenericRuntimeData* PMSerializeRuntimeParameter::create(
    RuntimeDataCreator& creator, const RuntimeSchema::SchemaField& field, const cxArray*,
    CompoundStaticData* staticData, const ParameterValueMap& parameterValues,
    MechMessageId messageId, const char* messageArg) {
    MECH_ASSERT_MSG(staticData != nullptr, kSource, field.name.c_str());
    const std::size_t listIndex = static_cast<std::size_t>(fStaticIndex);
    if (fStaticIndex < 0 || listIndex >= staticData->size())
        throwAssertion(kSource, __LINE__, "i < data.size()", field.name.c_str());
    StaticData* listEntry = staticData->getValue(listIndex);
    if (!listEntry || listEntry->getType() != COMPOUND_DATA)
        throwAssertion(kSource, __LINE__, "getValue(i)->getType() == COMPOUND_DATA",
                       field.name.c_str());
    auto* list = static_cast<CompoundStaticData*>(listEntry);

    CompoundRuntimeData* result = creator.createCompound(list->size());
    for (std::size_t k = 0; k < list->size(); ++k) {
        StaticData* itemEntry = list->getValue(k);
        if (!itemEntry || itemEntry->getType() != COMPOUND_DATA)
            throwAssertion(kSource, __LINE__, "getValue(i)->getType() == COMPOUND_DATA",
                           field.name.c_str());
        auto* item = static_cast<CompoundStaticData*>(itemEntry);
        CompoundRuntimeData* itemData = creator.createCompound(item->size());
        for (const FieldRecord& record : fFields) {
            // The converter may be null here, since an item whose name turns out empty needs none;
            // it is checked only once a name is known.
            RuntimeParameter* parameter = record.parameter(item);
            pmu::string name;
            record.name(item, name);
            // An empty name means that this item takes no parameter for this record, so the entry
            // is left unset and no value is looked up.
            if (name.empty()) continue;
            auto found = parameterValues.find(name);
            if (found == parameterValues.end())
                throwAssertion(kSource, __LINE__, "rp_iter != rp.end()", name.c_str());
            // A record that names a parameter must also give its converter.
            MECH_ASSERT_MSG(parameter != nullptr, kSource, name.c_str());
            const RuntimeSchema::SchemaField entryField{name, static_cast<unsigned int>(record.entry),
                                                        parameter, messageId, messageArg};
            GenericRuntimeData* converted = nullptr;
            try {
                converted = parameter->create(creator, entryField, found->second, item,
                                              parameterValues, messageId, messageArg);
            } catch (PRAderuzide* error) {
                // A mechanics error from one conversion does not end the whole call. It is
                // deleted, the record's handler is told which item was affected, and the loop goes
                // on with the entry unset. Other exception types pass through.
                delete error;
                record.onFailure(item);
                continue;
            }
            // The entry must fit the item's own size: with three slots, 0 to 2 are accepted. The
            // sign is tested first because the cast would turn -1 into a huge index.
            if (record.entry < 0 || static_cast<std::size_t>(record.entry) >= itemData->size())
                throwAssertion(kSource, __LINE__, "idx < data.size()", name.c_str());
            itemData->setValue(static_cast<std::size_t>(record.entry), converted);
        }
        result->setValue(k, itemData);
    }
    return result;
}
