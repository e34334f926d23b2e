// Property infos over the fields of the solver libraries' plain C records, and the method infos
// that run one method callback of a system record (solver system, DAE, dynamic system) on a
// SystemInput, make a fitting SystemInput for a system, or wrap a computed state.
//
// Record tags pick the record an instance works on, output tags the kind of record a method
// hands back. A host object of these classes wraps its record directly (its object is the
// record, or a record that begins with it); an object without a record reads empty.
#ifndef NETWORK_ENGINE_SYSTEMRECORDINFOS_HPP
#define NETWORK_ENGINE_SYSTEMRECORDINFOS_HPP

#include <cstddef>
#include <cstdint>

#include "corvex/obd.hpp"
#include "hostctx/Infos.hpp"
#include "nethost/NetHostExport.hpp"
#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeDynamicSystem.h"
#include "netsolver/netsolver/NeSolverSystem.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeSystemInput.h"
#include "netsolver/netutil/NeVector.h"

namespace network_engine {

// ---- Tags -----------------------------------------------------------------------------------

struct NeSolverParametersTag {};
struct NeSolverSystemTag {};
struct NeDaeTag {};
struct NeDynamicSystemTag {};
struct NeSystemInputTag {};
struct NeSystemStateTag {};  // a record tag and an output tag
struct NeIntVectorTag {};
struct NeRealVectorTag {};
struct NeBoolVectorTag {};
struct NeCharVectorTag {};
struct NeSparsityPatternTag {};

// The C record of a tag.
template <class Tag>
struct TagRecord;
template <> struct TagRecord<NeSolverParametersTag> { using type = NeSolverParameters; };
template <> struct TagRecord<NeSolverSystemTag> { using type = NeSolverSystem; };
template <> struct TagRecord<NeDaeTag> { using type = NeDae; };
template <> struct TagRecord<NeDynamicSystemTag> { using type = NeDynamicSystem; };
template <> struct TagRecord<NeSystemInputTag> { using type = NeSystemInput; };
template <> struct TagRecord<NeSystemStateTag> { using type = NeSystemState; };
template <> struct TagRecord<NeIntVectorTag> { using type = NeIntVector; };
template <> struct TagRecord<NeRealVectorTag> { using type = NeRealVector; };
template <> struct TagRecord<NeBoolVectorTag> { using type = NeBoolVector; };
template <> struct TagRecord<NeCharVectorTag> { using type = NeCharVector; };
template <> struct TagRecord<NeSparsityPatternTag> { using type = NeSparsityPattern; };

// The record a host object wraps; null for a null object or an object without one.
template <class Tag>
typename TagRecord<Tag>::type* wrapped_record(OBInterface* object) {
    return object ? static_cast<typename TagRecord<Tag>::type*>(object->getObject()) : nullptr;
}
template <class Tag>
typename TagRecord<Tag>::type* wrapped_record(void* object) {
    return wrapped_record<Tag>(static_cast<OBInterface*>(object));
}

// The host data type of a method's result: "NeIntVector", "NeRealVector", "NeBoolVector",
// "NeCharVector", "NeSparsityPattern", or the "SystemState" objects.
NETHOST_EXPORT OBDataType* output_data_type(NeIntVectorTag);
NETHOST_EXPORT OBDataType* output_data_type(NeRealVectorTag);
NETHOST_EXPORT OBDataType* output_data_type(NeBoolVectorTag);
NETHOST_EXPORT OBDataType* output_data_type(NeCharVectorTag);
NETHOST_EXPORT OBDataType* output_data_type(NeSparsityPatternTag);
NETHOST_EXPORT OBDataType* output_data_type(NeSystemStateTag);
NETHOST_EXPORT OBDataType* output_data_type(NeSystemInputTag);

// ---- Property infos over record fields --------------------------------------------------------

// Switches a new property's init access off and names and types it (the other accesses keep the
// object library's defaults).
NETHOST_EXPORT void set_up_record_property(pmc::PropInfo& property, char const* name,
                                           OBDataType* type);

// A field of type T at a fixed offset of the record of RecordTag. Get gives the field's address
// (the record keeps the value; release frees nothing); set hands the field and the converted
// value to assign. Without a record, get gives null (an empty value) and set does nothing.
template <class RecordTag, class T>
class StructPi : public pmc::PropInfo {
public:
    StructPi(char const* name, OBDataType* type, std::size_t offset) : fOffset(offset) {
        set_up_record_property(*this, name, type);
    }
    std::size_t offset() const { return fOffset; }

    void* getPropValue(OBDatabaseClient*, OBInterface* object) override { return field(object); }
    void setPropValue(OBDatabaseClient*, OBInterface* object, void* value) override {
        T* f = field(object);
        if (f && value) assign(f, static_cast<T const*>(value));
    }
    // Stores the value into the field.
    virtual void assign(T* field, T const* value) = 0;

private:
    T* field(OBInterface* object) const {
        auto* record = wrapped_record<RecordTag>(object);
        return record ? reinterpret_cast<T*>(reinterpret_cast<char*>(record) + fOffset) : nullptr;
    }
    std::size_t fOffset;
};

// A scalar field: unsigned int ("int32"), unsigned char or bool ("PmBoolean"), double ("double").
template <class RecordTag, class T>
class StructGenericScalarPi : public StructPi<RecordTag, T> {
public:
    StructGenericScalarPi(char const* name, std::size_t offset)
        : StructPi<RecordTag, T>(name, scalar_data_type(static_cast<T*>(nullptr)), offset) {}
    void assign(T* field, T const* value) override { *field = *value; }

private:
    static OBDataType* scalar_data_type(unsigned int*);
    static OBDataType* scalar_data_type(unsigned char*);
    static OBDataType* scalar_data_type(bool*);
    static OBDataType* scalar_data_type(double*);
};

NETHOST_EXPORT OBDataType* record_scalar_type_uint32();
NETHOST_EXPORT OBDataType* record_scalar_type_flag();
NETHOST_EXPORT OBDataType* record_scalar_type_real();

template <class R, class T>
OBDataType* StructGenericScalarPi<R, T>::scalar_data_type(unsigned int*) { return record_scalar_type_uint32(); }
template <class R, class T>
OBDataType* StructGenericScalarPi<R, T>::scalar_data_type(unsigned char*) { return record_scalar_type_flag(); }
template <class R, class T>
OBDataType* StructGenericScalarPi<R, T>::scalar_data_type(bool*) { return record_scalar_type_flag(); }
template <class R, class T>
OBDataType* StructGenericScalarPi<R, T>::scalar_data_type(double*) { return record_scalar_type_real(); }

// Copies the value's elements into the field's own buffer when the lengths agree; throws
// "network_engine:system:InvalidInputDimension" and leaves the field as it was otherwise.
NETHOST_EXPORT void assign_int_vector(NeIntVector* field, NeIntVector const* value);
NETHOST_EXPORT void assign_real_vector(NeRealVector* field, NeRealVector const* value);

// An NeIntVector ("NeIntVector") or NeRealVector ("NeRealVector") field of the record.
template <class RecordTag, class VectorTag>
class StructGenericVectorPi : public StructPi<RecordTag, typename TagRecord<VectorTag>::type> {
    using Vec = typename TagRecord<VectorTag>::type;

public:
    StructGenericVectorPi(char const* name, std::size_t offset)
        : StructPi<RecordTag, Vec>(name, output_data_type(VectorTag()), offset) {}
    void assign(Vec* field, Vec const* value) override { assign_vector(field, value); }

private:
    static void assign_vector(NeIntVector* f, NeIntVector const* v) { assign_int_vector(f, v); }
    static void assign_vector(NeRealVector* f, NeRealVector const* v) { assign_real_vector(f, v); }
};

// ---- Sizes -----------------------------------------------------------------------------------

// The input sizes of each kind of system:
//   solver system: Q NumMajorModes, M NumModes, T 1, U = V NumInputs, X NumStates,
//     D NumDiscStates;
//   DAE: Q NumMajorModes, M NumModes, T 1, U = V NumInputs, X NumStates, D NumDiscreteStates;
//   dynamic system: Q mNumMajorModes, M mNumModes, T 1, U = V the scalars of its input ports,
//     X mNumVariables, D mNumDiscreteRealVariables.
NETHOST_EXPORT NeSystemInputSizes get_solver_system_input_sizes(NeSolverSystem const* system);
NETHOST_EXPORT NeSystemInputSizes get_dae_input_sizes(NeDae const* dae);
NETHOST_EXPORT NeSystemInputSizes get_dynamic_system_input_sizes(NeDynamicSystem const* system);

// A copy of an input's vector headers in which every vector shorter than its size is replaced by
// a zero-filled buffer of that size holding the input's elements first; longer vectors are
// passed whole. The buffers live as long as the object; the input is never changed.
class NETHOST_EXPORT PaddedSystemInput {
public:
    PaddedSystemInput(NeSystemInput const& input, NeSystemInputSizes const& sizes);
    ~PaddedSystemInput();
    PaddedSystemInput(PaddedSystemInput const&) = delete;
    PaddedSystemInput& operator=(PaddedSystemInput const&) = delete;
    NeSystemInput const& get() const { return fInput; }

private:
    NeSystemInput fInput;
    void* fBuffers[7];
};

// ---- Method infos ------------------------------------------------------------------------------

// A method (system object, SystemInput) with a result of the given type (none for null). Invoke
// takes the system record of the first input and a copy of the vector headers of the second's
// input and hands them to evaluate; a non-null result becomes the one output. Any input count
// but two, and a first input without a record, is a host error with no output.
class NETHOST_EXPORT NeBaseStandardSystemMi : public pmc::MethodInfo {
public:
    NeBaseStandardSystemMi(OBClass* cls, char const* name, OBDataType* resultType);
    ~NeBaseStandardSystemMi() override;
    void invoke(OBMethodSignature* signature, int* nlhs, void** out, int nrhs, void** in) override;
    // The method's value for the system at the input, or null for none.
    virtual void* evaluate(void* system, NeSystemInput const& input) = 0;
};

// Raises "network_engine:system:MissingMethod" naming the method when a callback or maker of a
// record is null.
[[noreturn]] NETHOST_EXPORT void raise_missing_method(char const* method);

// Pads the input to the system's sizes and computes the output record from the padded copy.
template <class SystemTag, class OutputTag>
class NeStandardSystemMi : public NeBaseStandardSystemMi {
public:
    using System = typename TagRecord<SystemTag>::type;
    using Output = typename TagRecord<OutputTag>::type;

    NeStandardSystemMi(OBClass* cls, char const* name)
        : NeBaseStandardSystemMi(cls, name, output_data_type(OutputTag())) {}
    void* evaluate(void* system, NeSystemInput const& input) override {
        auto* s = static_cast<System*>(system);
        PaddedSystemInput padded(input, inputSizes(s));
        return compute(s, padded.get());
    }
    virtual NeSystemInputSizes inputSizes(System const* system) = 0;
    // The output record (the caller's), or null for none.
    virtual Output* compute(System* system, NeSystemInput const& input) = 0;
};

// The DAE's state-valued methods: the padded input's state is computed into a DAE output box and
// returned as a new SystemState object over its own copy; the box is then freed. (They are
// padded like every other method, so that no callback reads past a short vector.)
template <>
class NETHOST_EXPORT NeStandardSystemMi<NeDaeTag, NeSystemStateTag> : public NeBaseStandardSystemMi {
public:
    NeStandardSystemMi(OBClass* cls, char const* name);
    void* evaluate(void* system, NeSystemInput const& input) override;
    virtual NeDaeMethodOutput* compute(NeDae* system, NeSystemInput const& input) = 0;
    virtual NeSystemInputSizes inputSizes(NeDae const* system) = 0;
    // Frees a box compute returned.
    virtual void destroyOutput(NeDae* system, NeDaeMethodOutput* output) = 0;
};

// Calls maker id and then method id of the record on the input; null for id -1. A null callback
// or maker, or a maker that makes nothing, is a host error. A DAE solve that fails raises its
// message id with the solver library's error text.
NETHOST_EXPORT NeDsMethodOutput* compute_solver_system_method(NeSolverSystem* system, int32_t id,
                                                              NeSystemInput const& input,
                                                              char const* name);
NETHOST_EXPORT NeDsMethodOutput* compute_dynamic_system_method(NeDynamicSystem* system, int32_t id,
                                                               NeSystemInput const& input,
                                                               char const* name);
NETHOST_EXPORT NeDaeMethodOutput* compute_dae_method(NeDae* system, int32_t id,
                                                     NeSystemInput const& input, char const* name);

// One evaluation method of a solver system, a DAE or a dynamic system: the id is the position of
// its callback and output maker in the record; -1 means no method.
template <class OutputTag>
class NeSsGeneralMethodMi : public NeStandardSystemMi<NeSolverSystemTag, OutputTag> {
    using Base = NeStandardSystemMi<NeSolverSystemTag, OutputTag>;

public:
    NeSsGeneralMethodMi(OBClass* cls, char const* name, int32_t id) : Base(cls, name), fId(id) {}
    int32_t id() const { return fId; }
    NeSystemInputSizes inputSizes(NeSolverSystem const* s) override {
        return get_solver_system_input_sizes(s);
    }
    typename Base::Output* compute(NeSolverSystem* s, NeSystemInput const& input) override {
        return reinterpret_cast<typename Base::Output*>(
            compute_solver_system_method(s, fId, input, this->getName()));
    }

private:
    int32_t fId;
};

template <class OutputTag>
class NeDsGeneralMethodMi : public NeStandardSystemMi<NeDynamicSystemTag, OutputTag> {
    using Base = NeStandardSystemMi<NeDynamicSystemTag, OutputTag>;

public:
    NeDsGeneralMethodMi(OBClass* cls, char const* name, int32_t id) : Base(cls, name), fId(id) {}
    int32_t id() const { return fId; }
    NeSystemInputSizes inputSizes(NeDynamicSystem const* s) override {
        return get_dynamic_system_input_sizes(s);
    }
    typename Base::Output* compute(NeDynamicSystem* s, NeSystemInput const& input) override {
        return reinterpret_cast<typename Base::Output*>(
            compute_dynamic_system_method(s, fId, input, this->getName()));
    }

private:
    int32_t fId;
};

template <class OutputTag>
class NeDaeGeneralMethodMi : public NeStandardSystemMi<NeDaeTag, OutputTag> {
    using Base = NeStandardSystemMi<NeDaeTag, OutputTag>;

public:
    NeDaeGeneralMethodMi(OBClass* cls, char const* name, int32_t id) : Base(cls, name), fId(id) {}
    int32_t id() const { return fId; }
    NeSystemInputSizes inputSizes(NeDae const* s) override { return get_dae_input_sizes(s); }
    typename Base::Output* compute(NeDae* s, NeSystemInput const& input) override {
        return reinterpret_cast<typename Base::Output*>(
            compute_dae_method(s, fId, input, this->getName()));
    }

private:
    int32_t fId;
};

template <>
class NETHOST_EXPORT NeDaeGeneralMethodMi<NeSystemStateTag>
    : public NeStandardSystemMi<NeDaeTag, NeSystemStateTag> {
public:
    NeDaeGeneralMethodMi(OBClass* cls, char const* name, int32_t id);
    int32_t id() const { return fId; }
    NeDaeMethodOutput* compute(NeDae* s, NeSystemInput const& input) override;
    NeSystemInputSizes inputSizes(NeDae const* s) override;
    void destroyOutput(NeDae* s, NeDaeMethodOutput* output) override;

private:
    int32_t fId;
};

// "inputs"(system object): a new SystemInput of the system's sizes, all zero.
template <class SystemTag>
class CreateNeSystemInputsMi : public pmc::MethodInfo {
public:
    using System = typename TagRecord<SystemTag>::type;
    explicit CreateNeSystemInputsMi(OBClass* cls);
    void invoke(OBMethodSignature* signature, int* nlhs, void** out, int nrhs, void** in) override;
    virtual NeSystemInputSizes inputSizes(System const* system) = 0;
};

// Sets up "inputs" or a state method: name, one signature (object of the class) and the result.
NETHOST_EXPORT void set_up_system_object_method(pmc::MethodInfo& method, OBClass* cls,
                                                char const* name, OBDataType* result);
// The record of the single input of such a method; a host error for another input count or an
// object without a record.
NETHOST_EXPORT void* single_system_argument(int nrhs, void** in, char const* method);
// A new SystemInput object of the sizes (create_system_input_obinterface).
NETHOST_EXPORT OBInterface* new_system_input_object(NeSystemInputSizes const& sizes);

template <class SystemTag>
CreateNeSystemInputsMi<SystemTag>::CreateNeSystemInputsMi(OBClass* cls) {
    set_up_system_object_method(*this, cls, "inputs", output_data_type(NeSystemInputTag()));
}
template <class SystemTag>
void CreateNeSystemInputsMi<SystemTag>::invoke(OBMethodSignature*, int* nlhs, void** out, int nrhs,
                                               void** in) {
    *nlhs = 0;
    auto* system = static_cast<System const*>(single_system_argument(nrhs, in, "inputs"));
    out[0] = new_system_input_object(inputSizes(system));
    *nlhs = 1;
}

class CreateSsInputsMi : public CreateNeSystemInputsMi<NeSolverSystemTag> {
public:
    using CreateNeSystemInputsMi::CreateNeSystemInputsMi;
    NeSystemInputSizes inputSizes(NeSolverSystem const* s) override {
        return get_solver_system_input_sizes(s);
    }
};
class CreateDaeInputsMi : public CreateNeSystemInputsMi<NeDaeTag> {
public:
    using CreateNeSystemInputsMi::CreateNeSystemInputsMi;
    NeSystemInputSizes inputSizes(NeDae const* s) override { return get_dae_input_sizes(s); }
};
class CreateDsInputsMi : public CreateNeSystemInputsMi<NeDynamicSystemTag> {
public:
    using CreateNeSystemInputsMi::CreateNeSystemInputsMi;
    NeSystemInputSizes inputSizes(NeDynamicSystem const* s) override {
        return get_dynamic_system_input_sizes(s);
    }
};

// A method (system object) returning a new SystemState object over its own copy of the state
// computeState makes; the state is destroyed afterwards.
template <class SystemTag>
class NeSystemStateMi : public pmc::MethodInfo {
public:
    using System = typename TagRecord<SystemTag>::type;
    NeSystemStateMi(OBClass* cls, char const* name) {
        set_up_system_object_method(*this, cls, name, output_data_type(NeSystemStateTag()));
    }
    void invoke(OBMethodSignature*, int* nlhs, void** out, int nrhs, void** in) override;
    // A new state made with ne_default_allocator(), or null.
    virtual NeSystemState* computeState(System* system) = 0;
};

// The SystemState object over a copy of the state; the state is then destroyed (null gives a
// host error).
NETHOST_EXPORT OBInterface* take_computed_state(NeSystemState* state, char const* method);

template <class SystemTag>
void NeSystemStateMi<SystemTag>::invoke(OBMethodSignature*, int* nlhs, void** out, int nrhs,
                                        void** in) {
    *nlhs = 0;
    auto* system = static_cast<System*>(single_system_argument(nrhs, in, getName()));
    out[0] = take_computed_state(computeState(system), getName());
    *nlhs = 1;
}

// ---- Method tables --------------------------------------------------------------------------

// Makes the method info of one row: (class, the id's low 32 bits, name).
using MethodInfoCreator = pmc::MethodInfo* (*)(OBClass* cls, int32_t id, char const* name);

// One row of a class's static method table.
struct MethodTableRow {
    char name[1024];
    int64_t id;
    MethodInfoCreator creator;
};

// The creator of a general method info of one system kind and output tag.
template <template <class> class GeneralMi, class OutputTag>
pmc::MethodInfo* create_general_method(OBClass* cls, int32_t id, char const* name) {
    return new GeneralMi<OutputTag>(cls, name, id);
}

// Adds one method per row, in row order.
template <std::size_t N>
void add_method_table(OBClass* cls, MethodTableRow const (&rows)[N]) {
    for (MethodTableRow const& row : rows)
        cls->addMethod(row.creator(cls, static_cast<int32_t>(row.id), row.name));
}

}  // namespace network_engine

#endif
