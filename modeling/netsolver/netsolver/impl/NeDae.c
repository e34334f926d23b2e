/* DAE creation, the DAE's forwarding methods, its output makers and its extra callbacks (trim
 * residuals, LINEARIZE, the ABCD pattern, tighten tolerance). The solves are in DaeSolves.c. */
#include <math.h>
#include <string.h>

#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeSolverErrors.h"
#include "netsolver/netsolver/NeSupportMethods.h"
#include "netsolver/netutil/NeKernels.h"
#include "NeDaeInternal.h"
#include "NeSolverSystemRecord.h"

/* ---- Output makers and destroyers ---------------------------------------------------------- */

typedef struct DaeOutputShape {
    /* For a pattern this is the bound on stored entries; for a vector it is the length. The maker
       passes it on unchanged in both cases. */
    uint32_t mCount; /* elements of a vector, entries of a pattern */
    /* Rows and columns are read only when a pattern is made; the vector ids leave both at 0. */
    uint32_t mRows;
    uint32_t mCols;
} DaeOutputShape;

/* Gives the size of the output of one method from the DAE's counts, so set_sizes must have filled
   them. A pattern and its values share the same count: with n = 3 and nm = 5, M_P gives {5, 3, 3}
   and M gives {5, 0, 0}, so value i belongs to pattern entry i. */
static DaeOutputShape dae_output_shape(const NeDae* dae, NeDaeMethodIdTag id) {
    const uint32_t n = dae->NumStates, nu = dae->NumInputs, ny = dae->NumOutputs;
    const uint32_t nm = dae->NumMassMatrixNzMax;
    switch (id) {
    case NE_DAE_METHOD_M_P: return (DaeOutputShape){nm, n, n};
    case NE_DAE_METHOD_M: return (DaeOutputShape){nm, 0, 0};
    /* The derivatives of M have one row for each stored entry of M, not for each equation, so the
       row count is nm. With nm = 5 and n = 3 the pattern is 5 x 3. */
    case NE_DAE_METHOD_DXM_P: return (DaeOutputShape){dae->NumDxmNzMax, nm, n};
    case NE_DAE_METHOD_DXM: return (DaeOutputShape){dae->NumDxmNzMax, 0, 0};
    case NE_DAE_METHOD_DUM_P: return (DaeOutputShape){dae->NumDumNzMax, nm, nu};
    case NE_DAE_METHOD_DUM: return (DaeOutputShape){dae->NumDumNzMax, 0, 0};
    case NE_DAE_METHOD_DXF_P: return (DaeOutputShape){dae->NumDxfNzMax, n, n};
    case NE_DAE_METHOD_DXF: return (DaeOutputShape){dae->NumDxfNzMax, 0, 0};
    case NE_DAE_METHOD_DUF_P: return (DaeOutputShape){dae->NumDufNzMax, n, nu};
    case NE_DAE_METHOD_DUF: return (DaeOutputShape){dae->NumDufNzMax, 0, 0};
    case NE_DAE_METHOD_DTF_P: return (DaeOutputShape){dae->NumDtfNzMax, n, 1};
    case NE_DAE_METHOD_DTF: return (DaeOutputShape){dae->NumDtfNzMax, 0, 0};
    case NE_DAE_METHOD_Y: return (DaeOutputShape){ny, 0, 0};
    case NE_DAE_METHOD_DXY_P: return (DaeOutputShape){dae->NumDxyNzMax, ny, n};
    case NE_DAE_METHOD_DXY: return (DaeOutputShape){dae->NumDxyNzMax, 0, 0};
    case NE_DAE_METHOD_DUY_P: return (DaeOutputShape){dae->NumDuyNzMax, ny, nu};
    case NE_DAE_METHOD_DUY: return (DaeOutputShape){dae->NumDuyNzMax, 0, 0};
    case NE_DAE_METHOD_ZC: return (DaeOutputShape){dae->NumZcs, 0, 0};
    /* Diagnostic text has no size of its own in the model, so both ids get the same fixed buffer
       length. */
    case NE_DAE_METHOD_PRETR_DC:
    case NE_DAE_METHOD_PRETR_CIC: return (DaeOutputShape){NE_DAE_DIAGNOSTIC_BUFFER_SIZE, 0, 0};
    case NE_DAE_METHOD_MODE: return (DaeOutputShape){dae->NumModes, 0, 0};
    case NE_DAE_METHOD_UDOT_REQ_XF:
    case NE_DAE_METHOD_UDOT_REQ_IF: return (DaeOutputShape){nu, 0, 0};
    /* An id whose output kind is a state also lands here, but make_dae_output does not read the
       shape for that kind. */
    default: return (DaeOutputShape){n, 0, 0}; /* F, XP0, XP0_XF, CONSAT, CONSAT_XF, CIC */
    }
}

/* Makes the box for one method's output in two steps: the zero-filled box, then the fields its
   kind calls for. The kind picks the member that is filled, and destroy_dae_output must later be
   given that same kind. The caller owns the result; NULL means an allocation failed. */
static NeDaeMethodOutput* make_dae_output(NeDae* dae, NeAllocator* allocator,
                                          NeDaeMethodIdTag id) {
    NeDaeMethodOutput* out =
        (NeDaeMethodOutput*)allocator->mCallocFcn(allocator, 1, sizeof(NeDaeMethodOutput));
    if (!out) return NULL;
    const DaeOutputShape s = dae_output_shape(dae, id);
    int failed = 0;
    switch (ne_dae_method_output_kind(id)) {
    case NE_DAE_PATTERN_OUTPUT:
        failed = neu_create_sparsity_pattern_fields(&out->mPattern, s.mCount, s.mRows, s.mCols,
                                                    allocator);
        break;
    case NE_DAE_INT_VECTOR_OUTPUT:
        failed = neu_create_int_vector_fields(&out->mInt, s.mCount, allocator);
        break;
    case NE_DAE_BOOL_VECTOR_OUTPUT:
        failed = neu_create_bool_vector_fields(&out->mBool, s.mCount, allocator);
        break;
    case NE_DAE_REAL_VECTOR_OUTPUT:
        failed = neu_create_real_vector_fields(&out->mReal, s.mCount, allocator);
        break;
    case NE_DAE_CHAR_VECTOR_OUTPUT:
        failed = neu_create_char_vector_fields(&out->mChar, s.mCount, allocator);
        break;
    case NE_DAE_STATE_OUTPUT: {
        /* The initialiser is positional, so these four counts must stay in the order of the fields
           of NeSystemStateSizes: major modes, modes, states, discrete states. */
        const NeSystemStateSizes sizes = {dae->NumMajorModes, dae->NumModes, dae->NumStates,
                                          dae->NumDiscreteStates};
        failed = neu_create_system_state_fields(&out->mState, allocator, sizes);
        break;
    }
    }
    if (failed) {
        allocator->mFreeFcn(allocator, out);
        return NULL;
    }
    return out;
}

/* Undoes make_dae_output: the fields of the member chosen by kind go first, then the box that
   holds them. A NULL box is accepted. A kind other than the one it was made with would free the
   wrong member. */
static void destroy_dae_output(NeDaeOutputKind kind, NeDaeMethodOutput* out,
                               NeAllocator* allocator) {
    if (!out) return;
    switch (kind) {
    case NE_DAE_PATTERN_OUTPUT: neu_destroy_sparsity_pattern_fields(&out->mPattern, allocator); break;
    case NE_DAE_INT_VECTOR_OUTPUT: neu_destroy_int_vector_fields(&out->mInt, allocator); break;
    case NE_DAE_BOOL_VECTOR_OUTPUT: neu_destroy_bool_vector_fields(&out->mBool, allocator); break;
    case NE_DAE_REAL_VECTOR_OUTPUT: neu_destroy_real_vector_fields(&out->mReal, allocator); break;
    case NE_DAE_CHAR_VECTOR_OUTPUT: neu_destroy_char_vector_fields(&out->mChar, allocator); break;
    case NE_DAE_STATE_OUTPUT: neu_destroy_system_state_fields(&out->mState, allocator); break;
    }
    allocator->mFreeFcn(allocator, out);
}

/* A destroy entry receives only the box and the allocator, and the box does not record its kind.
   Each kind therefore gets a function of its own with the kind fixed in it, which destroyer_of
   selects. */
#define DAE_DESTROYER(kindName, kind)                                                  \
    static void destroy_##kindName(NeDaeMethodOutput* out, NeAllocator* allocator) {  \
        destroy_dae_output(kind, out, allocator);                                      \
    }
DAE_DESTROYER(pattern, NE_DAE_PATTERN_OUTPUT)
DAE_DESTROYER(int, NE_DAE_INT_VECTOR_OUTPUT)
DAE_DESTROYER(bool, NE_DAE_BOOL_VECTOR_OUTPUT)
DAE_DESTROYER(real, NE_DAE_REAL_VECTOR_OUTPUT)
DAE_DESTROYER(char, NE_DAE_CHAR_VECTOR_OUTPUT)
DAE_DESTROYER(state, NE_DAE_STATE_OUTPUT)

static NeDaeDestroyOutputFcn destroyer_of(NeDaeOutputKind kind) {
    /* The default branch serves the real vectors, so a kind added to the enumeration without a
       case here would be destroyed as a real vector. */
    switch (kind) {
    case NE_DAE_PATTERN_OUTPUT: return destroy_pattern;
    case NE_DAE_INT_VECTOR_OUTPUT: return destroy_int;
    case NE_DAE_BOOL_VECTOR_OUTPUT: return destroy_bool;
    case NE_DAE_CHAR_VECTOR_OUTPUT: return destroy_char;
    case NE_DAE_STATE_OUTPUT: return destroy_state;
    default: return destroy_real;
    }
}

/* One list produces both the make functions and their table, which keeps the two in step. A method
   id left out of it would have a NULL entry in kMakers, since the table is filled by designated
   index. */
#define NES_FOR_EACH_DAE_METHOD(X)                                                             \
    X(M_P) X(M) X(DXM_P) X(DXM) X(DUM_P) X(DUM) X(F) X(DXF_P) X(DXF) X(DUF_P) X(DUF) X(DTF_P)  \
    X(DTF) X(Y) X(DXY_P) X(DXY) X(DUY_P) X(DUY) X(XP0) X(XP0_XF) X(ZC) X(PRETR_DC)            \
    X(PRETR_CIC) X(CONSAT) X(CONSAT_XF) X(CIC) X(CIC_MODE) X(IC_MODE) X(MODE) X(UDOT_REQ_XF)  \
    X(UDOT_REQ_IF)

/* A make entry is called without its id, so each id gets a small function with the id fixed in it. */
#define DAE_MAKER(name)                                                                   \
    static NeDaeMethodOutput* make_##name(NeDae* dae, NeAllocator* allocator) {           \
        return make_dae_output(dae, allocator, NE_DAE_METHOD_##name);                     \
    }
NES_FOR_EACH_DAE_METHOD(DAE_MAKER)

#define DAE_MAKER_ENTRY(name) [NE_DAE_METHOD_##name] = make_##name,
static NeDaeMakeOutputFcn const kMakers[NE_DAE_NUM_METHODS] = {
    NES_FOR_EACH_DAE_METHOD(DAE_MAKER_ENTRY)};

/* ---- Forwarding methods -------------------------------------------------------------------- */

static NeSolverSystem* solver_system_of(NeDae* dae) {
    return nes_dae_private(dae)->mSolverSystem;
}

/* The solver-system method of the same name on the same input and output; the DAE's output
 * box starts with the record the solver system's method writes. */
#define DAE_FORWARDER(daeName, ssName)                                                       \
    static int32_t forward_##daeName(NeDae* dae, const NeSystemInput* in,                    \
                                     NeDaeMethodOutput* out) {                               \
        NeSolverSystem* ss = solver_system_of(dae);                                          \
        return ss->mMethods[NE_SS_METHOD_##ssName](ss, in, (NeSsMethodOutput*)out);          \
    }
/* The two names agree except in the last entry, where the DAE's UDOT_REQ_IF is answered by the
   solver system's UDOT_REQ. UDOT_REQ_XF has no forwarder, because a solve function computes it. */
DAE_FORWARDER(M_P, M_P)
DAE_FORWARDER(M, M)
DAE_FORWARDER(DXM_P, DXM_P)
DAE_FORWARDER(DXM, DXM)
DAE_FORWARDER(DUM_P, DUM_P)
DAE_FORWARDER(DUM, DUM)
DAE_FORWARDER(F, F)
DAE_FORWARDER(DXF_P, DXF_P)
DAE_FORWARDER(DXF, DXF)
DAE_FORWARDER(DUF_P, DUF_P)
DAE_FORWARDER(DUF, DUF)
DAE_FORWARDER(DTF_P, DTF_P)
DAE_FORWARDER(DTF, DTF)
DAE_FORWARDER(Y, Y)
DAE_FORWARDER(DXY_P, DXY_P)
DAE_FORWARDER(DXY, DXY)
DAE_FORWARDER(DUY_P, DUY_P)
DAE_FORWARDER(DUY, DUY)
DAE_FORWARDER(ZC, ZC)
DAE_FORWARDER(MODE, MODE)
DAE_FORWARDER(UDOT_REQ_IF, UDOT_REQ)

/* The first stage of the chain, on which the host's diagnoses work. */
static NeSolverSystem* first_stage(NeDae* dae) {
    /* Follows the parent links until a stage has none. If C has parent B and B has parent A, the
       result is A; a system without a parent is returned itself. */
    NeSolverSystem* ss = solver_system_of(dae);
    for (NeSolverSystem* parent = ss->mParent(ss); parent; parent = ss->mParent(ss))
        ss = parent;
    return ss;
}

static const char* pretr_dc(NeDae* dae, const NeSystemInput* in, NeDaeMethodOutput* out) {
    (void)in;
    /* The findings go into the output's character buffer, with its length passed along. The NULL
       returned afterwards says only that the call ran, so a caller has to read the buffer to learn
       the outcome. */
    nes_get_support_methods()->mPreDcDiagnose(first_stage(dae), out->mChar.mN, out->mChar.mX);
    return NULL;
}

static const char* pretr_cic(NeDae* dae, const NeSystemInput* in, NeDaeMethodOutput* out) {
    (void)in;
    nes_get_support_methods()->mPreTransientDiagnose(first_stage(dae), out->mChar.mN,
                                                     out->mChar.mX);
    return NULL;
}

/* ---- Extra callbacks ----------------------------------------------------------------------- */

static const char* trim_residuals(NeDae* dae, const NeSystemInput* input, NeRealVector* output) {
    NeDaePrivate* p = nes_dae_private(dae);
    NeDaeWork* w = &p->mWork;
    NeSolverSystem* ss = p->mSolverSystem;
    const uint32_t n = dae->NumStates, d = dae->NumDifferentialStates;

    /* The residuals are taken in the modes that hold at the input. */
    ss->mMethods[NE_SS_METHOD_MODE](ss, input, (NeSsMethodOutput*)&w->mTrimModes);
    NeSystemInput at = *input;
    /* Only the copy of the input gets the new mode vector, so the caller's input keeps its own
       modes. The copy borrows the work record's storage, and every later evaluation here must use
       it to stay in the same modes. */
    at.mM = w->mTrimModes;
    ss->mMethods[NE_SS_METHOD_F](ss, &at, (NeSsMethodOutput*)&w->mTrimF);

    const char* error = NULL;
    uint32_t written = 0;
    /* With constraints, the residual is F - M·ẋ rather than F alone. The solve must see the
       unmodified F, so it comes before the subtraction, which overwrites mTrimF. If the solve
       fails it leaves ẋ zeroed, and the residual falls back to F. */
    if (dae->NumConstraints > 0) {
        error = nes_dae_solve_xp0(dae, &at, &w->mTrimF, &w->mTrimXdot);
        ss->mMethods[NE_SS_METHOD_M](ss, &at, (NeSsMethodOutput*)&w->mTrimM);
        /* The product is added to what the vector holds, so the result of an earlier call has to
           be cleared first. */
        neu_rv_equals_zero(&w->mTrimMxdot);
        neu_rv_plusequals_sm_times_rv(&w->mTrimMxdot, &w->mTrimM, w->mMPattern, &w->mTrimXdot);
        neu_rv_minusequals_rv(&w->mTrimF, &w->mTrimMxdot);
        ss->mMethods[NE_SS_METHOD_C](ss, &at, (NeSsMethodOutput*)&w->mConstraints);
    }
    /* The first d rows belong to differential states and are skipped. With n = 5, d = 3 and 2
       constraints, entries 3 and 4 of F are written and then 2 constraint values, 4 in all, which
       matches NumTrimResiduals. An output shorter than that is filled to its length and the rest
       is dropped. */
    for (uint32_t i = d; i < n && written < output->mN; ++i) output->mX[written++] = w->mTrimF.mX[i];
    for (uint32_t i = 0; i < w->mConstraints.mN && written < output->mN; ++i)
        output->mX[written++] = w->mConstraints.mX[i];
    return error;
}

static const char* linearize(NeDae* dae, void* first, void* second) {
    const NeSupportMethods* support = nes_get_support_methods();
    /* Linearisation comes from a support table filled at run time, so this entry may be empty. The
       caller then gets a message instead of a call through NULL. */
    if (!support->mLinearize)
        return nes_prepareErrorMsg(
            true, "network_engine:dae_errors:NE_DAE_no_linearization",
            "Linearization is not available: no solver support has been registered.", "", "", "");
    return support->mLinearize(solver_system_of(dae), first, second);
}

/* Shape of the ABCD pattern: K + nu columns, K + ny rows, (d + nu) x (d + ny) entries, with
 * K = NumStates + NumDiscreteStates; false when any of them does not fit the pattern's 32-bit
 * signed column starts. */
static bool abcd_shape(const NeDae* dae, uint64_t* rows, uint64_t* cols, uint64_t* nnz) {
    /* The sums are formed in 64 bits so that large 32-bit counts cannot wrap before they are
       compared. With 4 states, 1 discrete state, d = 2, nu = 1 and ny = 3, k is 5 and the shape is
       8 rows, 6 columns and (2 + 1) x (2 + 3) = 15 entries. */
    const uint64_t k = (uint64_t)dae->NumStates + dae->NumDiscreteStates;
    const uint64_t d = dae->NumDifferentialStates;
    *rows = k + dae->NumOutputs;
    *cols = k + dae->NumInputs;
    *nnz = (d + dae->NumInputs) * (d + dae->NumOutputs);
    /* The column limit is strict because a pattern has one more column start than it has columns.
       When d does not exceed NumStates, rows and columns within their limits also keep the product
       of the entry count below 2^62, so it cannot wrap unnoticed. */
    return *rows <= INT32_MAX && *cols < INT32_MAX && *nnz <= INT32_MAX;
}

static int32_t abcd_pattern(NeDae* dae, const void* unused, NeSparsityPattern* pattern) {
    (void)unused;
    uint64_t rows, cols, nnz;
    /* All checks come before the first write, so a refused pattern is left untouched. The column
       starts are needed even for an empty pattern, while the row indices may be NULL when there
       are no entries. */
    if (!pattern || !abcd_shape(dae, &rows, &cols, &nnz) || !pattern->mJc ||
        (nnz > 0 && !pattern->mIr))
        return -1;
    const uint32_t k = dae->NumStates + dae->NumDiscreteStates;
    const uint32_t d = dae->NumDifferentialStates, ny = dae->NumOutputs;
    pattern->mNumCol = (uint32_t)cols;
    pattern->mNumRow = (uint32_t)rows;
    /* A 32-bit signed counter is enough because abcd_shape has already limited the entry count to
       INT32_MAX. */
    int32_t e = 0;
    for (uint32_t j = 0; j < (uint32_t)cols; ++j) {
        pattern->mJc[j] = e;
        /* Columns of algebraic and discrete states hold no entries, but their start is recorded
           before the skip so that they read as empty. With k = 5, d = 2, nu = 1 and ny = 3,
           columns 0, 1 and 5 hold rows 0, 1, 5, 6, 7 and the starts are 0, 5, 10, 10, 10, 10, 15. */
        if (j >= d && j < k) continue;
        for (uint32_t r = 0; r < d; ++r) pattern->mIr[e++] = (int32_t)r;
        for (uint32_t r = 0; r < ny; ++r) pattern->mIr[e++] = (int32_t)(k + r);
    }
    pattern->mJc[cols] = e;
    return 0;
}

static NeDynamicSystem* dae_dynamic_system(NeDae* dae) {
    NeSolverSystem* ss = solver_system_of(dae);
    return ss->mDynamicSystem(ss);
}

static void tighten_tolerance(NeDae* dae, const NeDaeToleranceSettings* settings) {
    if (!settings) return;
    NeDaeWork* w = &nes_dae_private(dae)->mWork;
    const double tightened = 5e-4 * settings->mTolerance;
    /* The working tolerance can only go down. A setting of 1e-3 gives 5e-7, which replaces 1e-6
       but leaves 1e-9 alone. The value given at creation stays in mParameterTolerance. */
    if (tightened < w->mTolerance) w->mTolerance = tightened;
    /* Unlike the tolerance, this flag follows the latest call in both directions, so a later call
       can switch it off again. */
    w->mModesOnly = settings->mModesOnly;
}

/* ---- Destruction --------------------------------------------------------------------------- */

static void free_work(NeDaeWork* w, NeAllocator* a) {
    /* This also runs after build_work stopped halfway, and the matrix and ẋ vectors exist only
       with constraints. Members not yet created are still zero from the calloc of the private
       record, so the destroy functions called here have to accept that state. */
    neu_destroy_sparsity_pattern(w->mDxfPattern, a);
    neu_destroy_sparsity_pattern(w->mMPattern, a);
    neu_destroy_real_vector_fields(&w->mTrimF, a);
    neu_destroy_real_vector_fields(&w->mTrimM, a);
    neu_destroy_real_vector_fields(&w->mTrimMxdot, a);
    neu_destroy_real_vector_fields(&w->mTrimXdot, a);
    neu_destroy_int_vector_fields(&w->mTrimModes, a);
    neu_destroy_real_vector_fields(&w->mConstraints, a);
    neu_destroy_int_vector_fields(&w->mModes, a);
    neu_destroy_system_input(w->mInput, a);
}

static void free_reinit(NeDaeReinit* r, NeAllocator* a) {
    neu_destroy_real_vector_fields(&r->mCurrent, a);
    neu_destroy_real_vector_fields(&r->mPrevious, a);
    neu_destroy_bool_vector_fields(&r->mIsReinit, a);
}

/* Frees what creation took, up to the record itself; the solves are already gone. */
static void free_dae_parts(NeDae* dae, NeDaePrivate* p) {
    /* The allocator is copied out first because the record that holds it is freed before the DAE
       itself. */
    NeAllocator* a = p->mAllocator;
    free_work(&p->mWork, a);
    nes_release_solver_system(p->mSolverSystem, a);
    free_reinit(&p->mReinit, a);
    a->mFreeFcn(a, p);
    ne_dae_partial_destroy(dae, a);
}

static void destroy_dae(NeDae* dae) {
    /* The solves must go first: their data is reached through the work record inside the private
       record, which the next call frees. */
    nes_dae_destroy_solves(dae);
    free_dae_parts(dae, nes_dae_private(dae));
}

/* Frees the DAE structure alone, so the private record and everything under it must already be
   gone, or not yet exist. NULL is accepted, which lets creation call it when the DAE's own
   allocation failed. */
void ne_dae_partial_destroy(NeDae* dae, NeAllocator* allocator) {
    if (dae) allocator->mFreeFcn(allocator, dae);
}

/* ---- Creation ------------------------------------------------------------------------------ */

static void set_sizes(NeDae* dae, const NeSolverSystem* s) {
    dae->NumStates = s->NumStates;
    dae->NumDifferentialStates = s->NumDiffStates;
    dae->NumAlgebraicStates = s->NumStates - s->NumDiffStates;
    dae->NumDiscreteStates = s->NumDiscStates;
    dae->NumInputs = s->NumInputs;
    dae->NumOutputs = s->NumOutputs;
    dae->NumMassMatrixNzMax = s->NumMNzMax;
    dae->NumConstraints = s->NumConstraints;
    /* Algebraic equations plus constraints. The constraints are added before the subtraction: 5 +
       2 - 3 gives 4. */
    dae->NumTrimResiduals = s->NumStates + s->NumConstraints - s->NumDiffStates;
    uint64_t rows, cols, nnz;
    /* abcd_shape reads the state, input and output counts from the DAE, so these have to be
       assigned above this line. A shape that does not fit is reported as 0 entries, and
       abcd_pattern then refuses it with -1. */
    dae->NumABCDNzMax = abcd_shape(dae, &rows, &cols, &nnz) ? (uint32_t)nnz : 0;
    dae->NumModes = s->NumModes;
    dae->NumMajorModes = s->NumMajorModes;
    dae->NumZcs = s->NumZcs;
    dae->NumDxfNzMax = s->NumDxfNzMax;
    dae->NumDufNzMax = s->NumDufNzMax;
    dae->NumDtfNzMax = s->NumDtfNzMax;
    dae->NumDxyNzMax = s->NumDxyNzMax;
    dae->NumDuyNzMax = s->NumDuyNzMax;
    dae->NumDxmNzMax = s->NumDxmNzMax;
    dae->NumDumNzMax = s->NumDumNzMax;
    dae->IsMConstant = s->IsMConstant;
    dae->IsMPwConstant = s->IsMPwConstant;
    dae->IsDxfConstant = s->IsDxfConstant;
    dae->mEquationData = s->mEquationData;
    /* Only the pointer is taken. The records stay with the solver system, on which the private
       record holds a reference until the DAE is destroyed. */
    dae->mVariableData = s->mVariableData;
    dae->mDiscreteData = s->mDiscreteData;
}

static void install_methods(NeDae* dae) {
    for (int id = 0; id < NE_DAE_NUM_METHODS; ++id) {
        dae->mMakeOutput[id] = kMakers[id];
        dae->mDestroyOutput[id] = destroyer_of(ne_dae_method_output_kind((NeDaeMethodIdTag)id));
    }
    /* Entries set through mValue return a number and those set through mSolve return a message or
       NULL, so a caller must use the member that is set here for the id. */
    NeDaeMethod* m = dae->mMethods;
#define DAE_FORWARD_ENTRY(name) m[NE_DAE_METHOD_##name].mValue = forward_##name;
    DAE_FORWARD_ENTRY(M_P) DAE_FORWARD_ENTRY(M) DAE_FORWARD_ENTRY(DXM_P) DAE_FORWARD_ENTRY(DXM)
    DAE_FORWARD_ENTRY(DUM_P) DAE_FORWARD_ENTRY(DUM) DAE_FORWARD_ENTRY(F)
    DAE_FORWARD_ENTRY(DXF_P) DAE_FORWARD_ENTRY(DXF) DAE_FORWARD_ENTRY(DUF_P)
    DAE_FORWARD_ENTRY(DUF) DAE_FORWARD_ENTRY(DTF_P) DAE_FORWARD_ENTRY(DTF) DAE_FORWARD_ENTRY(Y)
    DAE_FORWARD_ENTRY(DXY_P) DAE_FORWARD_ENTRY(DXY) DAE_FORWARD_ENTRY(DUY_P)
    DAE_FORWARD_ENTRY(DUY) DAE_FORWARD_ENTRY(ZC) DAE_FORWARD_ENTRY(MODE)
    DAE_FORWARD_ENTRY(UDOT_REQ_IF)
#undef DAE_FORWARD_ENTRY
    m[NE_DAE_METHOD_UDOT_REQ_XF].mValue = nes_dae_udot_req_xf;
    m[NE_DAE_METHOD_PRETR_DC].mSolve = pretr_dc;
    m[NE_DAE_METHOD_PRETR_CIC].mSolve = pretr_cic;
    m[NE_DAE_METHOD_XP0].mSolve = nes_dae_xp0;
    m[NE_DAE_METHOD_XP0_XF].mSolve = nes_dae_xp0_xf;
    m[NE_DAE_METHOD_CONSAT].mSolve = nes_dae_consat;
    m[NE_DAE_METHOD_CONSAT_XF].mSolve = nes_dae_consat_xf;
    m[NE_DAE_METHOD_CIC].mSolve = nes_dae_cic;
    m[NE_DAE_METHOD_CIC_MODE].mSolve = nes_dae_cic_mode;
    m[NE_DAE_METHOD_IC_MODE].mSolve = nes_dae_ic_mode;

    dae->mDestroy = destroy_dae;
    dae->mTrimResiduals = trim_residuals;
    dae->mLinearize = linearize;
    dae->mAbcdPattern = abcd_pattern;
    dae->mDynamicSystem = dae_dynamic_system;
    dae->mTightenTolerance = tighten_tolerance;
}

static bool build_reinit(NeDaeReinit* r, const NeSolverSystem* s, NeAllocator* a) {
    r->mNumReinit = s->NumReinit;
    /* A snapshot holds the discrete values and the reinitialisable states in one vector, so
       comparing the current and previous vectors covers both. */
    const uint32_t snapshot = s->NumDiscStates + s->NumReinit;
    if (neu_create_real_vector_fields(&r->mCurrent, snapshot, a) ||
        neu_create_real_vector_fields(&r->mPrevious, snapshot, a) ||
        neu_create_bool_vector_fields(&r->mIsReinit, s->NumStates, a))
        return false;
    /* The flags have one element per state, not per reinitialisable state, so they are indexed by
       state number. Without variable data the loop does not run and no state is marked. */
    for (uint32_t i = 0; s->mVariableData && i < s->NumStates; ++i)
        r->mIsReinit.mX[i] = s->mVariableData[i].mIsReinitializable ? 1 : 0;
    return true;
}

static bool build_work(NeDaeWork* w, NeSolverSystem* s, NeAllocator* a,
                       const NeSolverParameters* parameters) {
    /* Both tolerances start equal. The working one may be lowered later, and the second keeps the
       given value. */
    w->mTolerance = parameters->ResidualTolerance;
    w->mParameterTolerance = parameters->ResidualTolerance;
    w->mNumFixedCicNonlinearIterations = parameters->NumFixedCicNonlinearIterations;
    w->mNumFixedCicModeIterations = parameters->NumFixedCicModeIterations;
    w->mDoFixedCost = parameters->DoFixedCost;
    w->mDoDC = parameters->DoDC;
    w->mHostFlag = parameters->mHostFlag;
    w->mModesOnly = false;

    /* The patterns are taken at the zero input rather than at none, so that a stage that reads
     * its input (a host wrapper, say) is safe. */
    if (!(w->mInput = nes_create_solver_system_input(s, a))) return false;
    /* The work record owns these two copies, and free_work releases them. */
    if (!(w->mDxfPattern = nes_copy_ss_pattern(s, w->mInput, NE_SS_METHOD_DXF_P, a))) return false;
    if (!(w->mMPattern = nes_copy_ss_pattern(s, w->mInput, NE_SS_METHOD_M_P, a))) return false;
    const bool constrained = s->NumConstraints > 0;
    /* The results are gathered with |= so that all the vectors are attempted and one test at the
       end decides. Whatever was created before or after a failure is left for the caller to free
       through free_dae_parts. */
    int failed = neu_create_real_vector_fields(&w->mTrimF, s->NumStates, a);
    failed |= neu_create_int_vector_fields(&w->mTrimModes, s->NumModes, a);
    failed |= neu_create_int_vector_fields(&w->mModes, s->NumModes, a);
    failed |= neu_create_real_vector_fields(&w->mConstraints, s->NumConstraints, a);
    if (constrained) {
        failed |= neu_create_real_vector_fields(&w->mTrimM, s->NumMNzMax, a);
        failed |= neu_create_real_vector_fields(&w->mTrimMxdot, s->NumStates, a);
        failed |= neu_create_real_vector_fields(&w->mTrimXdot, s->NumStates, a);
    }
    return failed == 0;
}

/* Builds the solver system first, then the DAE and its private record, and offers the finished DAE
   to the observer last. Every failure returns NULL after releasing what was taken. Both linear
   algebra pointers are kept, not copied, so they must outlive the DAE, as must the allocator. */
NeDae* ne_dae_create(NeDynamicSystem* ds, const NeLinearAlgebra* squareLinearAlgebra,
                     const NeLinearAlgebra* rectangularLinearAlgebra,
                     NeSolverSystemObserver* observer, NeAllocator* allocator,
                     NeSolverParameters parameters) {
    if (!ds || !allocator) return NULL;
    if (observer && observer->mWrapDynamicSystem) {
        /* The observer may put its own system in place of ds, and this must happen before the
           solver system is built on it. A NULL answer keeps the original. */
        NeDynamicSystem* wrapped = observer->mWrapDynamicSystem(observer, ds);
        if (wrapped) ds = wrapped;
    }
    NeSolverSystem* s =
        nes_construct_solver_system(ds, squareLinearAlgebra, true, true, observer, allocator);
    if (!s) return NULL;

    NeDae* dae = (NeDae*)allocator->mCallocFcn(allocator, 1, sizeof(NeDae));
    /* The second allocation is tried only if the first succeeded, so a NULL p stands for a failure
       of either one. */
    NeDaePrivate* p =
        dae ? (NeDaePrivate*)allocator->mCallocFcn(allocator, 1, sizeof(NeDaePrivate)) : NULL;
    if (!p) {
        ne_dae_partial_destroy(dae, allocator);
        nes_release_solver_system(s, allocator);
        return NULL;
    }
    p->mAllocator = allocator;
    p->mLinearAlgebra = squareLinearAlgebra;
    p->mRectangularLinearAlgebra = rectangularLinearAlgebra;
    /* From here on the private record holds the reference to the solver system, and free_dae_parts
       releases it on a later failure. */
    p->mSolverSystem = s;
    dae->mPrivateData = p;
    set_sizes(dae, s);
    install_methods(dae);
    dae->mObserver = NULL;
    dae->mRefCount = 1;
    dae->DoFixedCost = parameters.DoFixedCost;
    /* The order matters: the solves are created last because they need the sizes, methods and both
       records in place. If any step fails the solves have kept nothing, so freeing the parts is
       enough and nes_dae_destroy_solves is not called. */
    if (!build_reinit(&p->mReinit, s, allocator) || !build_work(&p->mWork, s, allocator, &parameters) ||
        nes_dae_create_solves(dae) != 0) {
        free_dae_parts(dae, p);
        return NULL;
    }
    /* The observer sees the DAE only once it is complete. If it returns a wrapper the caller
       receives that instead; NULL leaves the plain DAE as the result. */
    if (observer && observer->mWrapDae) {
        NeDae* wrapped = observer->mWrapDae(observer, dae);
        if (wrapped) return wrapped;
    }
    return dae;
}
