// Run-time data values, the converters of host parameter values and the run-time schemas.
#include "mech/data/RuntimeData.hpp"

#include <algorithm>
#include <cstring>

#include "mech/data/RTCodeWriter.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/impl/RuntimeAssert.hpp"

using mech_runtime::fail;
using mech_runtime::require;

namespace {
const char kSource[] = "runtimedata";
}

GenericRuntimeData::~GenericRuntimeData() = default;

// Location -1 and the all-ones offset mark a value that has no place in any array yet. The context
// sets both when it creates a parameter or work value; until then expression() fails.
RuntimeData::RuntimeData()
    : name(nullptr),
      block(nullptr),
      values(nullptr),
      count(0),
      location(-1),
      offset(~0u),
      arrayRead(nullptr) {}

// The block can be set once: a second call raises an assertion, even with the same name. Only the
// pointer is kept, so the text must outlive this object.
void RuntimeData::setBlock(const char* blockName) {
    require(block == nullptr, kSource, __LINE__, "block == NULL");
    block = blockName;
}

// Looks up the generated C text for element i. The location picks the input or work array and
// offset + i the place in it: element 2 of a value at offset 3 is array element 5. i is not
// compared with count, so the caller must keep it below.
const pmu::string& RuntimeData::expression(RTCodeWriter& writer, unsigned int i, bool pointer) const {
    RTCodeArray* array = nullptr;
    if (location == PARAMETER_LOCATION)
        array = &writer.input();
    else if (location == WORK_LOCATION)
        array = &writer.work();
    else
        fail(kSource, __LINE__, "unknown location");
    // The first text of the pair names the value, the second its address.
    const RTCodeArray::Element& e = array->element(offset + i);
    return pointer ? *e.second : *e.first;
}

const pmu::string& RuntimeData::getValueExpr(RTCodeWriter& writer, unsigned int i) const {
    return expression(writer, i, false);
}

const pmu::string& RuntimeData::getPointerExpr(RTCodeWriter& writer, unsigned int i) const {
    return expression(writer, i, true);
}

// Slots start null and stay so until setValue fills them.
CompoundRuntimeData::CompoundRuntimeData(std::size_t n) : data_(n, nullptr) {}

// The slots do not own what they point to: the context holds the data in its pool and deletes the
// compounds from its own list.
CompoundRuntimeData::~CompoundRuntimeData() = default;

// Reaches nested compounds by recursion and skips empty slots. A value reachable through two slots
// would be set twice, which its own setBlock refuses.
void CompoundRuntimeData::setBlock(const char* block) {
    for (GenericRuntimeData* d : data_)
        if (d) d->setBlock(block);
}

// May return null, for a slot not yet filled. getData and getCompound do not accept that.
GenericRuntimeData* CompoundRuntimeData::getValue(std::size_t idx) const {
    require(idx < data_.size(), kSource, __LINE__, "idx < data.size()");
    return data_[idx];
}

void CompoundRuntimeData::setValue(std::size_t idx, GenericRuntimeData* value) {
    require(idx < data_.size(), kSource, __LINE__, "idx < data.size()");
    data_[idx] = value;
}

RuntimeData* CompoundRuntimeData::getData(std::size_t idx) const {
    GenericRuntimeData* d = getValue(idx);
    // static_cast checks nothing at run time, so the type tag has to be tested before it.
    require(d && d->getType() == DATA, kSource, __LINE__, "getValue(idx)->getType() == DATA");
    return static_cast<RuntimeData*>(d);
}

CompoundRuntimeData* CompoundRuntimeData::getCompound(std::size_t idx) const {
    GenericRuntimeData* d = getValue(idx);
    require(d && d->getType() == COMPOUND, kSource, __LINE__, "getValue(idx)->getType() == COMPOUND");
    return static_cast<CompoundRuntimeData*>(d);
}

RuntimeParameter::~RuntimeParameter() = default;

// A column entry of 0 or -1 is not a size. createParameterFromArray hands the pair unchanged to
// isFiniteRealMatrix, so the entries must agree with what that function expects.
void runtimeDataShape(std::int32_t kind, int& rows, int& cols) {
    static const int kShapes[5][2] = {{1, 1}, {3, 0}, {4, 0}, {3, 3}, {1, -1}};
    if (kind < 0 || kind > 4) fail(kSource, __LINE__, "unknown data type");
    rows = kShapes[kind][0];
    cols = kShapes[kind][1];
}

// All five instances are made on the first call and kept, so schemas can share the returned
// pointer without owning it.
BasicRuntimeDataParameter* BasicRuntimeDataParameter::get(std::int32_t kind) {
    static BasicRuntimeDataParameter* table[5] = {
        new BasicRuntimeDataParameter(0), new BasicRuntimeDataParameter(1), new BasicRuntimeDataParameter(2),
        new BasicRuntimeDataParameter(3), new BasicRuntimeDataParameter(4)};
    require(kind >= 0 && kind <= 4, kSource, __LINE__, "kind < 5");
    return table[kind];
}

GenericRuntimeData* BasicRuntimeDataParameter::create(RuntimeDataCreator& creator,
                                                      const RuntimeSchema::SchemaField& field, const cxArray* value,
                                                      CompoundStaticData*, const ParameterValueMap&,
                                                      MechMessageId messageId, const char* messageArg) {
    // Uses this field's own value only; the static data and the values of other fields are
    // ignored.
    return creator.createParameterFromArray(field.name.c_str(), value, kind_, messageId, messageArg);
}

RuntimeSchema::RuntimeSchema() = default;

// Adding the fields again rebuilds fieldCount_ along with the list. The parameter objects are
// shared between both schemas, not duplicated.
RuntimeSchema::RuntimeSchema(const RuntimeSchema& other) {
    for (const SchemaField& f : other.fields_)
        addField(f.name.c_str(), f.index, f.parameter, f.messageId, f.messageArg);
}

void RuntimeSchema::addField(const char* name, unsigned int index, RuntimeParameter* parameter,
                             MechMessageId messageId, const char* messageArg) {
    fields_.push_back(SchemaField{pmu::string(name), index, parameter, messageId, messageArg});
    // This is the highest index plus one, not the number of fields: indices 0 and 4 give five
    // slots, and those without a field stay null.
    fieldCount_ = std::max(fieldCount_, index + 1);
}

CompoundRuntimeData* RuntimeSchema::createRuntimeData(RuntimeDataCreator& creator, CompoundStaticData* staticData,
                                                      const ParameterValueMap& parameterValues) {
    // Sorting by name makes the creation order of parameters, and so their offsets in the
    // parameter vector, independent of the order of the addField calls. Fields of equal name keep
    // their order.
    if (!sorted_) {
        std::stable_sort(fields_.begin(), fields_.end(), [](const SchemaField& a, const SchemaField& b) {
            return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
        });
        sorted_ = true;
    }
    CompoundRuntimeData* compound = creator.createCompound(fieldCount_);
    for (const SchemaField& f : fields_) {
        auto it = parameterValues.find(f.name);
        // A field without a value raises an assertion that carries its name; the iterator must not
        // be used before this.
        require(it != parameterValues.end(), kSource, __LINE__, "iter != pvMap.end()", f.name.c_str());
        GenericRuntimeData* d =
            f.parameter->create(creator, f, it->second, staticData, parameterValues, f.messageId, f.messageArg);
        // The slot comes from the field's index, so sorting does not change where a caller finds
        // the value.
        compound->setValue(f.index, d);
    }
    return compound;
}
