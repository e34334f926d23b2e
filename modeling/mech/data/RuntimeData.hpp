// Run-time data: the numeric values of a machine that the outside engine reads at simulation
// time and that a user may tune between runs, the converters that turn a block's host parameter
// values into run-time data and the per-block-class schema that builds a block's compound of
// them. Every datum lives in, and is owned by, one RuntimeDataContext.
#ifndef MECH_DATA_RUNTIMEDATA_HPP
#define MECH_DATA_RUNTIMEDATA_HPP

#include <cstdint>

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "corvex/cx.h"
#include "mech/MechBuildExport.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/EngineRecords.h"
#include "mech/data/StaticData.hpp"

class RTCodeWriter;
class RuntimeDataCreator;

enum RuntimeDataType { DATA = 0, COMPOUND = 1 };

// Where a datum's values live: the parameter vector (tunable) or the work vector (derived).
enum RuntimeDataLocation { PARAMETER_LOCATION = 0, WORK_LOCATION = 1 };

class MECHBUILD_EXPORT GenericRuntimeData : public pmu::AllocatorBase {
public:
    virtual ~GenericRuntimeData();
    virtual RuntimeDataType getType() const = 0;
    // Records the full path of the block the data belong to.
    virtual void setBlock(const char* block) = 0;
};

// One array of doubles.
class MECHBUILD_EXPORT RuntimeData : public GenericRuntimeData {
public:
    // Location and offset all ones until the context takes the datum from its pool.
    RuntimeData();
    RuntimeDataType getType() const override { return DATA; }
    // Once only: a second call is the assertion "block == NULL".
    void setBlock(const char* blockName) override;
    unsigned int getValueSize() const { return count; }
    // The C expressions of value i in generated code: "input[k]" or "work[k]" and "(input + k)"
    // or "(work + k)" ("input" or "work" alone for k = 0), k = offset + i.
    const pmu::string& getValueExpr(RTCodeWriter& writer, unsigned int i) const;
    const pmu::string& getPointerExpr(RTCodeWriter& writer, unsigned int i) const;

    const char* name;  // in the context's arena; null for work data and empty names
    const char* block;  // the owning block's full name (not owned); null until set
    double* values;     // count current values in the context's arena
    unsigned int count;
    std::int32_t location;  // RuntimeDataLocation
    unsigned int offset;    // index of the first value in its vector
    pmArrayRead* arrayRead;  // made on first request, in the arena

private:
    const pmu::string& expression(RTCodeWriter& writer, unsigned int i, bool pointer) const;
};

// Entries by schema field index, all null when made; the compound does not own them.
class MECHBUILD_EXPORT CompoundRuntimeData : public GenericRuntimeData {
public:
    explicit CompoundRuntimeData(std::size_t n);
    ~CompoundRuntimeData() override;
    RuntimeDataType getType() const override { return COMPOUND; }
    // Passes the block to every non-null entry.
    void setBlock(const char* block) override;
    std::size_t size() const { return data_.size(); }
    // "idx < data.size()".
    GenericRuntimeData* getValue(std::size_t idx) const;
    void setValue(std::size_t idx, GenericRuntimeData* value);
    // Typed reads: "getValue(idx)->getType() == DATA" or "... == COMPOUND".
    RuntimeData* getData(std::size_t idx) const;
    CompoundRuntimeData* getCompound(std::size_t idx) const;

private:
    pmu::vector<GenericRuntimeData*> data_;
};

class RuntimeParameter;

class MECHBUILD_EXPORT RuntimeSchema : public pmu::AllocatorBase {
public:
    struct SchemaField {
        pmu::string name;
        unsigned int index;
        RuntimeParameter* parameter;  // not owned
        MechMessageId messageId;
        const char* messageArg;
    };

    RuntimeSchema();
    // Re-adds every field of the source in order.
    RuntimeSchema(const RuntimeSchema& other);
    RuntimeSchema& operator=(const RuntimeSchema&) = delete;

    // Raises the field count to index + 1 unless it is larger already.
    void addField(const char* name, unsigned int index, RuntimeParameter* parameter, MechMessageId messageId,
                  const char* messageArg);
    // The block's compound: on the first call the fields are sorted by name (byte-wise), then
    // each field's value, looked up by name in the parameter values, is converted in that order
    // and stored at the field's index.
    CompoundRuntimeData* createRuntimeData(RuntimeDataCreator& creator, CompoundStaticData* staticData,
                                           const ParameterValueMap& parameterValues);
    unsigned int getFieldCount() const { return fieldCount_; }
    const pmu::vector<SchemaField>& getFields() const { return fields_; }

private:
    pmu::vector<SchemaField> fields_;
    unsigned int fieldCount_ = 0;
    bool sorted_ = false;
};

// The converter of one schema field's host value into run-time data.
class MECHBUILD_EXPORT RuntimeParameter : public pmu::AllocatorBase {
public:
    virtual ~RuntimeParameter();
    virtual GenericRuntimeData* create(RuntimeDataCreator& creator, const RuntimeSchema::SchemaField& field,
                                       const cxArray* value, CompoundStaticData* staticData,
                                       const ParameterValueMap& parameterValues, MechMessageId messageId,
                                       const char* messageArg) = 0;
};

// The plain converters: kind 0 a scalar, 1 three values, 2 four values (any two-dimensional
// shape), 3 a 3x3 matrix, 4 one row of any positive length.
class MECHBUILD_EXPORT BasicRuntimeDataParameter : public RuntimeParameter {
public:
    explicit BasicRuntimeDataParameter(std::int32_t kind) : kind_(kind) {}
    // The shared converter of a kind 0-4, made on first use and never freed.
    static BasicRuntimeDataParameter* get(std::int32_t kind);
    GenericRuntimeData* create(RuntimeDataCreator& creator, const RuntimeSchema::SchemaField& field,
                               const cxArray* value, CompoundStaticData* staticData,
                               const ParameterValueMap& parameterValues, MechMessageId messageId,
                               const char* messageArg) override;
    std::int32_t getKind() const { return kind_; }

private:
    std::int32_t kind_;
};

// The (rows, cols) shape check of a run-time data kind, as isFiniteRealMatrix takes it;
// another kind is the assertion "unknown data type".
MECHBUILD_EXPORT void runtimeDataShape(std::int32_t kind, int& rows, int& cols);

#endif
