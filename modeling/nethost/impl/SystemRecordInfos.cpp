// Property infos over record fields, the padding of system inputs and the evaluation methods of
// solver systems, DAEs and dynamic systems.
#include "nethost/SystemRecordInfos.hpp"

#include <cstring>
#include <limits>

#include "coreutil/Exception.hpp"
#include "coreutil/Types.hpp"
#include "hostctx/DataTypes.hpp"
#include "nethost/HostDataTypes.hpp"
#include "nethost/SystemInputObc.hpp"
#include "netsolver/netsolver/NeSolverErrors.h"

namespace network_engine {

namespace {

// Runs the evaluation methods of solver systems, DAEs and dynamic systems on system inputs, and
// supplies the property types, vector assignment and input sizes they rely on.
// NeBaseStandardSystemMi::invoke checks the host arguments and passes a copy of the input's
// headers to evaluate. For a DAE state method, evaluate pads short vectors, calls
// compute_dae_method and turns the raw output into a host object. Outputs of the compute functions
// belong to their caller, so evaluate frees the raw one after a deep copy.
[[noreturn]] void fail(char const* id, pmu::string const& a1 = pmu::string()) {
    throw pmu::MessageException(id, a1, pmu::string(), pmu::string(), pmu::string());
}

// The vectors of an input in member order, and their element sizes.
NeRealVector* real_member(NeSystemInput& input, int k) {
    NeRealVector* members[] = {&input.mT, &input.mU, &input.mV, &input.mX, &input.mD};
    // Here k counts over the seven vectors of an input, where 0 and 1 are the integer vectors Q
    // and M. It must therefore be 2 to 6; k = 3 gives U.
    return members[k - 2];
}

}  // namespace

// The tag argument carries no data and just selects the overload at compile time. A new kind of
// field or result needs its own overload in this group.
OBDataType* output_data_type(NeIntVectorTag) { return get_int_vector_type(); }
OBDataType* output_data_type(NeRealVectorTag) { return get_real_vector_type(); }
OBDataType* output_data_type(NeBoolVectorTag) { return get_bool_vector_type(); }
OBDataType* output_data_type(NeCharVectorTag) { return get_char_vector_type(); }
OBDataType* output_data_type(NeSparsityPatternTag) { return get_sparsity_pattern_type(); }
OBDataType* output_data_type(NeSystemStateTag) { return get_system_state_type(); }
OBDataType* output_data_type(NeSystemInputTag) { return get_system_input_type(); }

OBDataType* record_scalar_type_uint32() { return pmc::get_obd_data_type(pmu::DataTypeId::UINTEGER); }
OBDataType* record_scalar_type_flag() { return pmc::get_obd_data_type(pmu::DataTypeId::LOGICAL); }
OBDataType* record_scalar_type_real() { return pmc::get_obd_data_type(pmu::DataTypeId::REAL); }

void set_up_record_property(pmc::PropInfo& property, char const* name, OBDataType* type) {
    property.setName(name, true);
    property.setDataType(type);
    property.setInitAccess(false);
}

namespace {

template <class Vec, class T>
void assign_vector(Vec* field, Vec const* value) {
    // Assignment copies into the field's existing storage and does not resize it, because the
    // storage may be part of a block shared with other vectors. Giving 3 elements to a field of 4
    // raises an error and leaves the field as it was.
    if (field->mN != value->mN)
        fail("network_engine:system:InvalidInputDimension");
    // Empty vectors may have null pointers, which must not reach memcpy even for zero bytes.
    if (field->mN) std::memcpy(field->mX, value->mX, sizeof(T) * field->mN);
}

}  // namespace

void assign_int_vector(NeIntVector* field, NeIntVector const* value) {
    assign_vector<NeIntVector, int32_t>(field, value);
}
void assign_real_vector(NeRealVector* field, NeRealVector const* value) {
    assign_vector<NeRealVector, double>(field, value);
}

// ---- sizes

NeSystemInputSizes get_solver_system_input_sizes(NeSolverSystem const* s) {
    NeSystemInputSizes z{};
    // A missing system gives sizes of zero, and padding to those changes nothing.
    if (!s) return z;
    // The values fill the sizes by position, in the order Q, M, T, U, V, X, D. T gets one element,
    // and U and V both take the number of inputs.
    return {s->NumMajorModes, s->NumModes, 1, s->NumInputs, s->NumInputs, s->NumStates,
            s->NumDiscStates};
}

NeSystemInputSizes get_dae_input_sizes(NeDae const* d) {
    NeSystemInputSizes z{};
    if (!d) return z;
    return {d->NumMajorModes, d->NumModes, 1, d->NumInputs, d->NumInputs, d->NumStates,
            d->NumDiscreteStates};
}

NeSystemInputSizes get_dynamic_system_input_sizes(NeDynamicSystem const* s) {
    NeSystemInputSizes z{};
    if (!s) return z;
    // The scalars of the input ports: a port of m x n elements takes m x n places of U.
    const uint64_t inputs = ne_ds_num_scalar_io(s, NE_INPUT_IO_TYPE);
    return {s->mNumMajorModes, s->mNumModes, 1, inputs, inputs, s->mNumVariables,
            s->mNumDiscreteRealVariables};
}

// ---- padding

PaddedSystemInput::PaddedSystemInput(NeSystemInput const& input, NeSystemInputSizes const& sizes)
    : fInput(input), fBuffers{} {
    NeAllocator* a = ne_default_allocator();
    // The index k means the same vector here, in real_member and in fBuffers, so the three orders
    // must agree.
    const uint64_t want[7] = {sizes.mQ, sizes.mM, sizes.mT, sizes.mU, sizes.mV, sizes.mX, sizes.mD};
    try {
        for (int k = 0; k < 7; ++k) {
            // This has to come before the casts to uint32_t below, which would otherwise cut the
            // length short.
            if (want[k] > std::numeric_limits<uint32_t>::max())
                fail("network_engine:system:InvalidInputDimension");
            // Exactly one of iv and rv is set for a given k, and the rest of the loop picks the
            // element type by testing iv.
            NeIntVector* iv = k == 0 ? &fInput.mQ : k == 1 ? &fInput.mM : nullptr;
            NeRealVector* rv = k >= 2 ? real_member(fInput, k) : nullptr;
            const uint32_t have = iv ? iv->mN : rv->mN;
            // A vector that is long enough keeps the caller's pointer and length, even if it is
            // longer than wanted. Its place in fBuffers stays null, so the destructor leaves it
            // alone.
            if (have >= want[k]) continue;
            const std::size_t element = iv ? sizeof(int32_t) : sizeof(double);
            void* buffer = a->mCallocFcn(a, want[k], element);
            if (!buffer) fail("network_engine:system:OutOfMemory");
            // Recording the buffer at once lets the handler below free it if a later vector fails.
            fBuffers[k] = buffer;
            if (iv) {
                if (have) std::memcpy(buffer, iv->mX, element * have);
                iv->mX = static_cast<int32_t*>(buffer);
                iv->mN = static_cast<uint32_t>(want[k]);
            } else {
                // The given elements are copied to the front and the zero-filled rest is the
                // padding. A U of {5} with 3 wanted becomes {5, 0, 0}. Just the header in fInput
                // is redirected, so the caller's vector is unchanged.
                if (have) std::memcpy(buffer, rv->mX, element * have);
                rv->mX = static_cast<double*>(buffer);
                rv->mN = static_cast<uint32_t>(want[k]);
            }
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the buffers made
        // so far are freed here.
        for (void* b : fBuffers)
            if (b) a->mFreeFcn(a, b);
        throw;
    }
}

PaddedSystemInput::~PaddedSystemInput() {
    // The padded vectors point into these buffers, so the input taken from get must not be used
    // after this object is gone.
    NeAllocator* a = ne_default_allocator();
    for (void* b : fBuffers)
        if (b) a->mFreeFcn(a, b);
}

// ---- method infos

NeBaseStandardSystemMi::NeBaseStandardSystemMi(OBClass* cls, char const* name,
                                               OBDataType* resultType) {
    setName(name, true);
    auto* s = new OBMethodSignature;
    s->addArgument(OBInterfaceType::getType(cls), nullptr);
    s->addArgument(get_system_input_type(), nullptr);
    // A null result type declares a method without an output.
    if (resultType) s->addResult(resultType, nullptr);
    addMethodSignature(s);
}

NeBaseStandardSystemMi::~NeBaseStandardSystemMi() = default;

void NeBaseStandardSystemMi::invoke(OBMethodSignature*, int* nlhs, void** out, int nrhs,
                                    void** in) {
    *nlhs = 0;
    if (nrhs != 2) fail("network_engine:system:InvalidNumberOfInputs", getName());
    // The system is kept as an untyped pointer; the evaluate override casts it to the system type
    // its class works on.
    void* system = static_cast<OBInterface*>(in[0]) ? static_cast<OBInterface*>(in[0])->getObject()
                                                   : nullptr;
    NeSystemInput const* input = system_input_of(static_cast<OBInterface*>(in[1]));
    if (!system || !input) fail("network_engine:system:NoRecord", getName());
    // Working on copied headers lets lengths and pointers be changed without touching the host's
    // input object.
    const NeSystemInput headers = *input;  // the elements stay the caller's
    void* result = evaluate(system, headers);
    // A null result is not an error: the output count stays 0. This happens, for example, when a
    // method id is negative.
    if (result) {
        out[0] = result;
        *nlhs = 1;
    }
}

void raise_missing_method(char const* method) {
    fail("network_engine:system:MissingMethod", method ? method : "");
}

NeDsMethodOutput* compute_solver_system_method(NeSolverSystem* s, int32_t id,
                                               NeSystemInput const& input, char const* name) {
    // A negative id stands for "no method" and returns null quietly, while an id past the end or
    // an empty table entry raises an error.
    if (id < 0) return nullptr;
    // The range test comes first so that the tables are not indexed out of bounds. Both the
    // function that makes the output and the one that fills it are needed.
    if (id >= NE_SS_NUM_METHODS || !s->mMakeOutput[id] || !s->mMethods[id])
        raise_missing_method(name);
    // The system makes its own output with the default allocator, the method then fills it, and
    // the caller has to free it.
    NeDsMethodOutput* out = s->mMakeOutput[id](s, ne_default_allocator());
    if (!out) fail("network_engine:system:OutOfMemory");
    s->mMethods[id](s, &input, out);
    return out;
}

NeDsMethodOutput* compute_dynamic_system_method(NeDynamicSystem* s, int32_t id,
                                                NeSystemInput const& input, char const* name) {
    if (id < 0) return nullptr;
    // The same rules hold as for solver systems, with this system's own method count and tables.
    if (id >= NE_DS_NUM_METHODS || !s->mMakeOutput[id] || !s->mMethods[id])
        raise_missing_method(name);
    NeDsMethodOutput* out = s->mMakeOutput[id](s, ne_default_allocator());
    if (!out) fail("network_engine:system:OutOfMemory");
    s->mMethods[id](s, &input, out);
    return out;
}

namespace {

// Frees a DAE output box of method id through the DAE's own destroy callback, or else by the
// kind of record it holds.
void destroy_dae_output(NeDae* d, int32_t id, NeDaeMethodOutput* out) {
    if (!out) return;
    NeAllocator* a = ne_default_allocator();
    // The id is checked before it indexes the table. The callback must free the box as well as its
    // contents, because the return skips the code below.
    if (id >= 0 && id < NE_DAE_NUM_METHODS && d->mDestroyOutput[id]) {
        d->mDestroyOutput[id](out, a);
        return;
    }
    // Without a callback, the method's kind tells which member of the box holds data. The fields
    // of that member are freed first and the box last.
    switch (ne_dae_method_output_kind(static_cast<NeDaeMethodIdTag>(id))) {
    case NE_DAE_STATE_OUTPUT: neu_destroy_system_state_fields(&out->mState, a); break;
    case NE_DAE_PATTERN_OUTPUT: neu_destroy_sparsity_pattern_fields(&out->mPattern, a); break;
    case NE_DAE_INT_VECTOR_OUTPUT: neu_destroy_int_vector_fields(&out->mInt, a); break;
    case NE_DAE_BOOL_VECTOR_OUTPUT: neu_destroy_bool_vector_fields(&out->mBool, a); break;
    case NE_DAE_CHAR_VECTOR_OUTPUT: neu_destroy_char_vector_fields(&out->mChar, a); break;
    default: neu_destroy_real_vector_fields(&out->mReal, a); break;
    }
    a->mFreeFcn(a, out);
}

}  // namespace

NeDaeMethodOutput* compute_dae_method(NeDae* d, int32_t id, NeSystemInput const& input,
                                      char const* name) {
    if (id < 0) return nullptr;
    const auto tag = static_cast<NeDaeMethodIdTag>(id);
    // The range test guards the library query, so an id past the end counts as "not a solve" and
    // is then rejected by the check below.
    const bool solve = id < NE_DAE_NUM_METHODS && ne_dae_method_is_solve(tag);
    // An entry is called through mSolve or mValue depending on the kind of method, and the one
    // that applies must be present. Casting both to void* gives the conditional a single type.
    if (id >= NE_DAE_NUM_METHODS || !d->mMakeOutput[id] ||
        !(solve ? reinterpret_cast<void*>(d->mMethods[id].mSolve)
                : reinterpret_cast<void*>(d->mMethods[id].mValue)))
        raise_missing_method(name);
    NeAllocator* a = ne_default_allocator();
    NeDaeMethodOutput* out = d->mMakeOutput[id](d, a);
    if (!out) fail("network_engine:system:OutOfMemory");
    // Value methods report no failure, so their output is returned directly; solve methods return
    // a message id when they fail.
    if (!solve) {
        d->mMethods[id].mValue(d, &input, out);
        return out;
    }
    // A failed solve gives its message id, with the text in the solver library's error buffer.
    if (char const* failure = d->mMethods[id].mSolve(d, &input, out)) {
        // The caller does not receive the output when this throws, so it has to be freed here.
        destroy_dae_output(d, id, out);
        throw pmu::MessageException(pmu::string(failure), pmu::string(nes_getErrorMsg()),
                                    pmu::vector<pmu::StackFrame>());
    }
    return out;
}

NeStandardSystemMi<NeDaeTag, NeSystemStateTag>::NeStandardSystemMi(OBClass* cls, char const* name)
    : NeBaseStandardSystemMi(cls, name, output_data_type(NeSystemStateTag())) {}

void* NeStandardSystemMi<NeDaeTag, NeSystemStateTag>::evaluate(void* system,
                                                               NeSystemInput const& input) {
    auto* dae = static_cast<NeDae*>(system);
    // The padded input must stay alive until compute returns, as the DAE reads from its buffers.
    PaddedSystemInput padded(input, inputSizes(dae));
    NeDaeMethodOutput* out = compute(dae, padded.get());
    if (!out) return nullptr;
    // This guard frees the raw output when evaluate leaves, including when building the host
    // object throws.
    struct Destroy {
        NeStandardSystemMi* self;
        NeDae* dae;
        NeDaeMethodOutput* out;
        ~Destroy() { self->destroyOutput(dae, out); }
    } destroy{this, dae, out};
    // The copy must be deep, because the guard frees the elements of out right after the return
    // value is made.
    return system_state_to_obinterface(&out->mState, true);
}

NeDaeGeneralMethodMi<NeSystemStateTag>::NeDaeGeneralMethodMi(OBClass* cls, char const* name,
                                                             int32_t id)
    : NeStandardSystemMi(cls, name), fId(id) {}

NeDaeMethodOutput* NeDaeGeneralMethodMi<NeSystemStateTag>::compute(NeDae* s,
                                                                   NeSystemInput const& input) {
    return compute_dae_method(s, fId, input, getName());
}

NeSystemInputSizes NeDaeGeneralMethodMi<NeSystemStateTag>::inputSizes(NeDae const* s) {
    return get_dae_input_sizes(s);
}

void NeDaeGeneralMethodMi<NeSystemStateTag>::destroyOutput(NeDae* s, NeDaeMethodOutput* out) {
    // This must use the id that compute used, since the id decides how the output is taken apart.
    destroy_dae_output(s, fId, out);
}

// ---- "inputs" and state methods

void set_up_system_object_method(pmc::MethodInfo& method, OBClass* cls, char const* name,
                                 OBDataType* result) {
    method.setName(name, true);
    auto* s = new OBMethodSignature;
    s->addArgument(OBInterfaceType::getType(cls), nullptr);
    if (result) s->addResult(result, nullptr);
    method.addMethodSignature(s);
}

void* single_system_argument(int nrhs, void** in, char const* method) {
    if (nrhs != 1) fail("network_engine:system:InvalidNumberOfInputs", method ? method : "");
    auto* object = static_cast<OBInterface*>(in[0]);
    // A null object and an object without a record raise the same error, so callers get a usable
    // pointer. It is untyped, and they must cast it to the system type of their class.
    void* record = object ? object->getObject() : nullptr;
    if (!record) fail("network_engine:system:NoRecord", method ? method : "");
    return record;
}

OBInterface* new_system_input_object(NeSystemInputSizes const& sizes) {
    return create_system_input_obinterface(sizes);
}

OBInterface* take_computed_state(NeSystemState* state, char const* method) {
    // A null state is taken to mean that its allocation failed.
    if (!state) fail("network_engine:system:OutOfMemory", method ? method : "");
    // This function takes ownership of state, and the guard destroys it both on return and on an
    // exception. The deep copy below is needed because the original is gone when the caller gets
    // the object.
    struct Destroy {
        NeSystemState* state;
        ~Destroy() { neu_destroy_system_state(state, ne_default_allocator()); }
    } destroy{state};
    return system_state_to_obinterface(state, true);
}

}  // namespace network_engine
