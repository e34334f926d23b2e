/* The solver-system record every construction stage builds on: its output makers and
 * destroyers, the forwarders to a parent, the common callbacks and the helpers of the stages. */
#include <string.h>

#include "netsolver/netsolver/NeSolverSystem.h"
#include "netsolver/netutil/NeKernels.h"
#include "NeSolverSystemRecord.h"

/* ---- Output makers and destroyers ---------------------------------------------------------- */

/* Entries (or elements) and shape of the output of id, from the record's size fields. */
typedef struct OutputShape {
    uint32_t mCount; /* elements of a vector, entries of a pattern */
    uint32_t mRows;
    uint32_t mCols;
} OutputShape;

/* Vectors use mCount alone and leave the dimensions zero. In the derivative patterns of M the rows
   are entries of M, not states: with 3 states, 2 inputs and NumMNzMax 4, DXM_P is 4 by 3, DUM_P 4
   by 2 and DTM_P 4 by 1. */
static OutputShape output_shape(const NeSolverSystem* ss, NeSsMethodIdTag id) {
    const uint32_t n = ss->NumStates, nu = ss->NumInputs, ny = ss->NumOutputs;
    const uint32_t nc = ss->NumConstraints, nm = ss->NumMNzMax;
    switch (id) {
    case NE_SS_METHOD_M_P: return (OutputShape){nm, n, n};
    case NE_SS_METHOD_M: return (OutputShape){nm, 0, 0};
    case NE_SS_METHOD_DXM_P: return (OutputShape){ss->NumDxmNzMax, nm, n};
    case NE_SS_METHOD_DXM: return (OutputShape){ss->NumDxmNzMax, 0, 0};
    case NE_SS_METHOD_DUM_P: return (OutputShape){ss->NumDumNzMax, nm, nu};
    case NE_SS_METHOD_DUM: return (OutputShape){ss->NumDumNzMax, 0, 0};
    case NE_SS_METHOD_DTM_P: return (OutputShape){ss->NumDtmNzMax, nm, 1};
    case NE_SS_METHOD_DTM: return (OutputShape){ss->NumDtmNzMax, 0, 0};
    /* These share one length, an element for each state, so the flags line up with the rows of F. */
    case NE_SS_METHOD_F:
    case NE_SS_METHOD_VMF:
    case NE_SS_METHOD_DXF_V_X:
    case NE_SS_METHOD_DUF_V_X:
    case NE_SS_METHOD_DTF_V_X: return (OutputShape){n, 0, 0};
    case NE_SS_METHOD_DXF_P: return (OutputShape){ss->NumDxfNzMax, n, n};
    case NE_SS_METHOD_DXF: return (OutputShape){ss->NumDxfNzMax, 0, 0};
    case NE_SS_METHOD_DUF_P: return (OutputShape){ss->NumDufNzMax, n, nu};
    case NE_SS_METHOD_DUF: return (OutputShape){ss->NumDufNzMax, 0, 0};
    case NE_SS_METHOD_DTF_P: return (OutputShape){ss->NumDtfNzMax, n, 1};
    case NE_SS_METHOD_DTF: return (OutputShape){ss->NumDtfNzMax, 0, 0};
    case NE_SS_METHOD_Y: return (OutputShape){ny, 0, 0};
    case NE_SS_METHOD_DXY_P: return (OutputShape){ss->NumDxyNzMax, ny, n};
    case NE_SS_METHOD_DXY: return (OutputShape){ss->NumDxyNzMax, 0, 0};
    case NE_SS_METHOD_DUY_P: return (OutputShape){ss->NumDuyNzMax, ny, nu};
    case NE_SS_METHOD_DUY: return (OutputShape){ss->NumDuyNzMax, 0, 0};
    case NE_SS_METHOD_DTY_P: return (OutputShape){ss->NumDtyNzMax, ny, 1};
    case NE_SS_METHOD_DTY: return (OutputShape){ss->NumDtyNzMax, 0, 0};
    case NE_SS_METHOD_C: return (OutputShape){nc, 0, 0};
    case NE_SS_METHOD_DXC_P: return (OutputShape){ss->NumDxcNzMax, nc, n};
    case NE_SS_METHOD_DXC: return (OutputShape){ss->NumDxcNzMax, 0, 0};
    case NE_SS_METHOD_ZC: return (OutputShape){ss->NumZcs, 0, 0};
    case NE_SS_METHOD_MODE: return (OutputShape){ss->NumModes, 0, 0};
    case NE_SS_METHOD_UDOT_REQ: return (OutputShape){nu, 0, 0};
    /* Two groups share this vector: 2 discrete states and a NumReinit of 3 make 5 elements. */
    case NE_SS_METHOD_UPDATE: return (OutputShape){ss->NumDiscStates + ss->NumReinit, 0, 0};
    case NE_SS_METHOD_CACHE: return (OutputShape){ss->NumDiscStates, 0, 0};
    default: return (OutputShape){0, 0, 0};
    }
}

/* The kind of the id picks the member that gets storage, and output_shape sizes it from ss. The
   caller owns the result and must destroy it by the same id and with the same allocator. */
static NeSsMethodOutput* make_output(NeSolverSystem* ss, NeAllocator* allocator,
                                     NeSsMethodIdTag id) {
    NeSsMethodOutput* out =
        (NeSsMethodOutput*)allocator->mCallocFcn(allocator, 1, sizeof(NeSsMethodOutput));
    if (!out) return NULL;
    const OutputShape s = output_shape(ss, id);
    int failed = 0;
    switch (ne_ss_method_output_kind(id)) {
    case NE_DS_PATTERN_OUTPUT:
        failed = neu_create_sparsity_pattern_fields(&out->mPattern, s.mCount, s.mRows, s.mCols,
                                                    allocator);
        break;
    case NE_DS_INT_VECTOR_OUTPUT:
        failed = neu_create_int_vector_fields(&out->mInt, s.mCount, allocator);
        break;
    case NE_DS_BOOL_VECTOR_OUTPUT:
        failed = neu_create_bool_vector_fields(&out->mBool, s.mCount, allocator);
        break;
    case NE_DS_REAL_VECTOR_OUTPUT:
        failed = neu_create_real_vector_fields(&out->mReal, s.mCount, allocator);
        break;
    }
    /* A failed field allocation gives NULL, so callers do not receive an output without its
       storage. */
    if (failed) {
        allocator->mFreeFcn(allocator, out);
        return NULL;
    }
    return out;
}

/* The kind must be the one make_output used, since it alone decides which member's storage is
   freed. */
static void destroy_output_of_kind(NeDsOutputKind kind, NeSsMethodOutput* out,
                                   NeAllocator* allocator) {
    if (!out) return;
    switch (kind) {
    case NE_DS_PATTERN_OUTPUT: neu_destroy_sparsity_pattern_fields(&out->mPattern, allocator); break;
    case NE_DS_INT_VECTOR_OUTPUT: neu_destroy_int_vector_fields(&out->mInt, allocator); break;
    case NE_DS_BOOL_VECTOR_OUTPUT: neu_destroy_bool_vector_fields(&out->mBool, allocator); break;
    case NE_DS_REAL_VECTOR_OUTPUT: neu_destroy_real_vector_fields(&out->mReal, allocator); break;
    }
    allocator->mFreeFcn(allocator, out);
}

/* The destroy callbacks receive no id, so each of these four wrappers fixes one kind, and
   nes_install_common_callbacks picks the wrapper for each id. */
static void destroy_pattern_output(NeSsMethodOutput* out, NeAllocator* allocator) {
    destroy_output_of_kind(NE_DS_PATTERN_OUTPUT, out, allocator);
}
static void destroy_int_output(NeSsMethodOutput* out, NeAllocator* allocator) {
    destroy_output_of_kind(NE_DS_INT_VECTOR_OUTPUT, out, allocator);
}
static void destroy_bool_output(NeSsMethodOutput* out, NeAllocator* allocator) {
    destroy_output_of_kind(NE_DS_BOOL_VECTOR_OUTPUT, out, allocator);
}
static void destroy_real_output(NeSsMethodOutput* out, NeAllocator* allocator) {
    destroy_output_of_kind(NE_DS_REAL_VECTOR_OUTPUT, out, allocator);
}

/* One maker and one forwarder per id: the record's callbacks carry no id of their own. */
#define NES_FOR_EACH_SS_METHOD(X)                                                               \
    X(M_P) X(M) X(DXM_P) X(DXM) X(DUM_P) X(DUM) X(DTM_P) X(DTM) X(F) X(VMF) X(DXF_P) X(DXF)     \
    X(DUF_P) X(DUF) X(DTF_P) X(DTF) X(Y) X(DXY_P) X(DXY) X(DUY_P) X(DUY) X(DTY_P) X(DTY) X(C)   \
    X(DXC_P) X(DXC) X(ZC) X(MODE) X(UDOT_REQ) X(DXF_V_X) X(DUF_V_X) X(DTF_V_X) X(UPDATE)        \
    X(CACHE)

/* Pasting turns the list entry M into make_M, which passes NE_SS_METHOD_M. A new id must be added
   to the list above as well, or its slot in both tables stays NULL. */
#define NES_DEFINE_MAKER(name)                                                             \
    static NeSsMethodOutput* make_##name(NeSolverSystem* ss, NeAllocator* allocator) {     \
        return make_output(ss, allocator, NE_SS_METHOD_##name);                            \
    }
NES_FOR_EACH_SS_METHOD(NES_DEFINE_MAKER)

#define NES_DEFINE_FORWARDER(name)                                                              \
    static int32_t parent_##name(NeSolverSystem* ss, const NeSystemInput* input,                \
                                 NeSsMethodOutput* out) {                                       \
        NeSolverSystem* parent = ss->mParent(ss);                                               \
        return parent->mMethods[NE_SS_METHOD_##name](parent, input, out);                       \
    }
NES_FOR_EACH_SS_METHOD(NES_DEFINE_FORWARDER)

#define NES_MAKER_ENTRY(name) [NE_SS_METHOD_##name] = make_##name,
static NeSsMakeOutputFcn const kMakers[NE_SS_NUM_METHODS] = {NES_FOR_EACH_SS_METHOD(NES_MAKER_ENTRY)};

#define NES_FORWARDER_ENTRY(name) [NE_SS_METHOD_##name] = parent_##name,
/* A stage can copy single slots from this table for methods it does not change. Each forwarder
   passes the parent, not ss, so the parent's method finds its own private data. The stage's
   mParent must return a real system before any of them is called. */
NeSsMethodFcn const nes_parent_methods[NE_SS_NUM_METHODS] = {
    NES_FOR_EACH_SS_METHOD(NES_FORWARDER_ENTRY)};

/* ---- Common callbacks ---------------------------------------------------------------------- */

static NeSsMethodOutput* evaluate_by_id(NeSolverSystem* ss, const NeSystemInput* input,
                                        NeAllocator* allocator, NeSsMethodIdTag id) {
    /* The cast turns a negative id into a large number, so one comparison rejects both ends of the
       range. */
    if ((unsigned)id >= NE_SS_NUM_METHODS) return NULL;
    NeSsMethodOutput* out = ss->mMakeOutput[id](ss, allocator);
    /* The method's status is not passed on: NULL means a bad id or a failed allocation, not a
       failed evaluation. */
    if (out) (void)ss->mMethods[id](ss, input, out);
    return out;
}

static void fill_initial_values(NeRealVector* v, const NeVariableData* data, uint32_t count) {
    /* Clearing first gives elements beyond the available data a defined value of zero. */
    neu_rv_equals_zero(v);
    /* The shorter length wins: a vector of 3 with a count of 5 takes the first 3 values. */
    const uint32_t n = v->mN < count ? v->mN : count;
    for (uint32_t i = 0; i < n; ++i) v->mX[i] = data[i].mICValue;
}

static int32_t initial_state(NeSolverSystem* ss, NeSystemState* state) {
    neu_iv_equals_zero(&state->mM);
    /* Without variable data the count is passed as zero, so the NULL table is not read and the
       states stay zero. The discrete states below follow the same rule. */
    fill_initial_values(&state->mX, ss->mVariableData, ss->mVariableData ? ss->NumStates : 0);
    fill_initial_values(&state->mD, ss->mDiscreteData,
                        ss->mDiscreteData ? ss->NumDiscStates : 0);
    return 0;
}

/* Sets up what depends only on the id and the size fields. The methods, mDestroy, mParent and
   mDynamicSystem are left for each stage to fill in. */
void nes_install_common_callbacks(NeSolverSystem* ss) {
    for (int id = 0; id < NE_SS_NUM_METHODS; ++id) {
        ss->mMakeOutput[id] = kMakers[id];
        switch (ne_ss_method_output_kind((NeSsMethodIdTag)id)) {
        case NE_DS_PATTERN_OUTPUT: ss->mDestroyOutput[id] = destroy_pattern_output; break;
        case NE_DS_INT_VECTOR_OUTPUT: ss->mDestroyOutput[id] = destroy_int_output; break;
        case NE_DS_BOOL_VECTOR_OUTPUT: ss->mDestroyOutput[id] = destroy_bool_output; break;
        case NE_DS_REAL_VECTOR_OUTPUT: ss->mDestroyOutput[id] = destroy_real_output; break;
        }
    }
    ss->mEvaluate = evaluate_by_id;
    ss->mInitialState = initial_state;
}

/* ---- Shared by the stages ------------------------------------------------------------------ */

NeSolverSystem* nes_allocate_solver_system(NeAllocator* allocator) {
    /* The record must start zeroed, because the optimisation stage takes a NULL method slot as one
       still to be chosen. */
    NeSolverSystem* ss =
        (NeSolverSystem*)allocator->mCallocFcn(allocator, 1, sizeof(NeSolverSystem));
    if (!ss) return NULL;
    /* The creator holds this first reference and gives it up through nes_release_solver_system. */
    ss->mRefCount = 1;
    nes_install_common_callbacks(ss);
    return ss;
}

/* Frees the record alone. A stage must first free its private data and release its parent, as both
   are reached through the record. */
void nes_free_solver_system_record(NeSolverSystem* ss, NeAllocator* allocator) {
    allocator->mFreeFcn(allocator, ss);
}

void nes_copy_solver_system_sizes(NeSolverSystem* dst, const NeSolverSystem* src) {
    /* Everything from NumStates up to the method table: sizes, flags, data and io tables. */
    const size_t first = offsetof(NeSolverSystem, NumStates);
    /* Copies a range of bytes, so it depends on the field order of NeSolverSystem: a field placed
       between NumStates and mMethods is carried along, one placed elsewhere is not. Pointers in
       the range are copied as they are, so both records then share what they point to. */
    memcpy((char*)dst + first, (const char*)src + first,
           offsetof(NeSolverSystem, mMethods) - first);
}

void nes_release_solver_system(NeSolverSystem* ss, NeAllocator* allocator) {
    if (!ss) return;
    /* A count of 2 drops to 1 and the system lives on; the release that reaches 0 runs mDestroy. A
       count already at 0 is left alone. The decrement is not atomic, so sharing a system between
       threads needs outside locking. */
    if (ss->mRefCount > 0 && --ss->mRefCount == 0) ss->mDestroy(ss, allocator);
}

NeSystemInput* nes_create_solver_system_input(const NeSolverSystem* ss, NeAllocator* allocator) {
    /* The values are matched to the fields by position, so their order must follow the declaration
       of NeSystemInputSizes. NumInputs stands twice because two of its fields take that length. */
    const NeSystemInputSizes sizes = {ss->NumMajorModes, ss->NumModes, 1,
                                      ss->NumInputs,     ss->NumInputs, ss->NumStates,
                                      ss->NumDiscStates};
    return neu_create_system_input(allocator, sizes);
}

NeSystemState* nes_create_solver_system_state(const NeSolverSystem* ss, NeAllocator* allocator) {
    /* Also matched by position, in the field order of NeSystemStateSizes. */
    const NeSystemStateSizes sizes = {ss->NumMajorModes, ss->NumModes, ss->NumStates,
                                      ss->NumDiscStates};
    return neu_create_system_state(allocator, sizes);
}

NeSsMethodOutput* nes_evaluate_ss(NeSolverSystem* ss, const NeSystemInput* input,
                                  NeAllocator* allocator, NeSsMethodIdTag id) {
    /* Goes through the record's callback, so a stage that replaces mEvaluate is respected here
       too. */
    return ss->mEvaluate(ss, input, allocator, id);
}

/* Accepts a NULL output, which lets failure paths call it without a test. The id must be the one
   the output was made with, because it selects the destroyer. */
void nes_destroy_ss_output(NeSolverSystem* ss, NeSsMethodIdTag id, NeSsMethodOutput* output,
                           NeAllocator* allocator) {
    if (output) ss->mDestroyOutput[id](output, allocator);
}

NeSparsityPattern* nes_copy_ss_pattern(NeSolverSystem* ss, const NeSystemInput* input,
                                       NeSsMethodIdTag id, NeAllocator* allocator) {
    /* The id must name a pattern output, since mPattern is read whatever the id is. */
    NeSsMethodOutput* out = nes_evaluate_ss(ss, input, allocator, id);
    NeSparsityPattern* copy = out ? neu_copy_sparsity_pattern(&out->mPattern, allocator) : NULL;
    /* The evaluated output is destroyed whether or not the copy succeeded; the caller owns only
       the copy. */
    nes_destroy_ss_output(ss, id, out, allocator);
    return copy;
}

NeSolverSystem* nes_no_parent(NeSolverSystem* ss) {
    (void)ss;
    /* A record with this callback must supply its own methods and mDynamicSystem, because the
       forwarders use the returned parent without a check. */
    return NULL;
}

/* Each stage that uses this passes the question one level down, so the chain must end at a system
   whose mDynamicSystem answers by itself. */
NeDynamicSystem* nes_parent_dynamic_system(NeSolverSystem* ss) {
    NeSolverSystem* parent = ss->mParent(ss);
    return parent->mDynamicSystem(parent);
}

/* Leaves out untouched, so it fits only outputs without elements. As a non-NULL entry it also
   marks a slot as decided in the optimisation stage. */
int32_t nes_empty_method(NeSolverSystem* ss, const NeSystemInput* input, NeSsMethodOutput* out) {
    (void)ss, (void)input, (void)out;
    return 0;
}
