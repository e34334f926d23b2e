/* The crude stage: a solver system that translates the dynamic system's methods directly. The
 * dynamic system splits each Jacobian of F into a constant part (A, B, C) and a varying part
 * (DXF, DUF, DTF) and the mass matrix into constant (M1) and input-dependent (M2) entries; this
 * stage joins them. */
#include <string.h>

#include "coreutil/pmu.h"
#include "netsolver/netutil/NeKernels.h"
#include "NePatternAssembly.h"
#include "NeSolverSystemStages.h"

static const char kSource[] = "netsolver/CrudeStage.c";

/* Index into the per-Jacobian id tables and arrays below. The id tables, the columns array of
   build_stage and the operands of crude_f must all keep the order X, U, t. */
enum { JAC_X = 0, JAC_U = 1, JAC_T = 2, NUM_JACOBIANS = 3 };

/* One of dF/dX, dF/dU, dF/dt. */
typedef struct CrudeJacobian {
    NeSparsityPattern* mSum;             /* varying ∪ constant, the solver system's pattern */
    NeDsMethodOutput* mVarying;          /* DXF_P, DUF_P or DTF_P of the dynamic system */
    NeDsMethodOutput* mConstant;         /* A_P, B_P or C_P */
    NeRealVector* mVaryingValues;        /* work: one value per varying entry */
    NeDsMethodOutput* mConstantValues;   /* A, B or C, evaluated once */
    NeBoolVector* mNonConstantRows;      /* n: the row has a varying entry */
} CrudeJacobian;

/* The mass matrix: n x n, diagonal over the first d states (entry i of column i). */
typedef struct CrudeMass {
    NeSparsityPattern* mPattern;
    NeDsMethodOutput* mDerivatives[NUM_JACOBIANS]; /* DXM2_P, DUM2_P, DTM2_P, rows mapped */
    NeDsMethodOutput* mM1Mask;                     /* M1_I, count d */
    NeDsMethodOutput* mM2Mask;                     /* M2_I, count d */
    NeDsMethodOutput* mM1;                         /* constant entries, evaluated once */
    NeDsMethodOutput* mM2;                         /* work: input-dependent entries */
} CrudeMass;

typedef struct CrudeStage {
    NeDynamicSystem* mDs; /* one reference held */
    NeAllocator* mAllocator;
    NeDsMethodOutput* mOutputPatterns[NUM_JACOBIANS]; /* DXY_P, DUY_P, DTY_P */
    CrudeJacobian mJacobians[NUM_JACOBIANS];
    CrudeMass mMass;
    NeRealVector* mWork; /* n, all zero between calls (fill kernels) */
} CrudeStage;

static CrudeStage* stage_of(NeSolverSystem* ss) { return (CrudeStage*)ss->mPrivateData; }

/* ---- Dynamic-system outputs ---------------------------------------------------------------- */

static void destroy_ds_output(NeDsMethodIdTag id, NeDsMethodOutput* out, NeAllocator* a) {
    /* A NULL output is accepted, so that half-built stages can be freed. The id selects which
       member of the output is destroyed, so it must be the id the output was made with. */
    if (!out) return;
    switch (ne_ds_method_output_kind(id)) {
    case NE_DS_INT_VECTOR_OUTPUT: neu_destroy_int_vector(&out->mInt, a); break;
    case NE_DS_REAL_VECTOR_OUTPUT: neu_destroy_real_vector(&out->mReal, a); break;
    case NE_DS_BOOL_VECTOR_OUTPUT: neu_destroy_bool_vector(&out->mBool, a); break;
    case NE_DS_PATTERN_OUTPUT: neu_destroy_sparsity_pattern(&out->mPattern, a); break;
    }
}

/* Makes the output of id and runs the method on it; NULL when the producer has no such method
 * or the output cannot be made. */
static NeDsMethodOutput* evaluate_ds(NeDynamicSystem* ds, const NeSystemInput* input,
                                     NeAllocator* allocator, NeDsMethodIdTag id) {
    /* The caller owns the result and frees it with destroy_ds_output under the same id. The
       method's status is dropped, so a non-NULL result says that the output exists, not that the
       method reported success. */
    if (!ds->mMakeOutput[id] || !ds->mMethods[id]) return NULL;
    NeDsMethodOutput* out = ds->mMakeOutput[id](ds, allocator);
    if (out) (void)ds->mMethods[id](ds, input, out);
    return out;
}

/* ---- Destruction --------------------------------------------------------------------------- */

static const NeDsMethodIdTag kVaryingIds[NUM_JACOBIANS] = {
    NE_DS_METHOD_DXF_P, NE_DS_METHOD_DUF_P, NE_DS_METHOD_DTF_P};
static const NeDsMethodIdTag kVaryingValueIds[NUM_JACOBIANS] = {
    NE_DS_METHOD_DXF, NE_DS_METHOD_DUF, NE_DS_METHOD_DTF};
static const NeDsMethodIdTag kConstantIds[NUM_JACOBIANS] = {
    NE_DS_METHOD_A_P, NE_DS_METHOD_B_P, NE_DS_METHOD_C_P};
static const NeDsMethodIdTag kConstantValueIds[NUM_JACOBIANS] = {
    NE_DS_METHOD_A, NE_DS_METHOD_B, NE_DS_METHOD_C};
static const NeDsMethodIdTag kMassDerivativeIds[NUM_JACOBIANS] = {
    NE_DS_METHOD_DXM2_P, NE_DS_METHOD_DUM2_P, NE_DS_METHOD_DTM2_P};
static const NeDsMethodIdTag kOutputPatternIds[NUM_JACOBIANS] = {
    NE_DS_METHOD_DXY_P, NE_DS_METHOD_DUY_P, NE_DS_METHOD_DTY_P};

/* Works on a half-built stage: the record came zeroed from mCallocFcn, so outputs that build_stage
   did not reach are NULL and destroy_ds_output skips them. The reference to the dynamic system is
   left to the callers, destroy_crude and the failure path of nes_crude_stage, which release it
   afterwards. */
static void free_stage(CrudeStage* c) {
    NeAllocator* a = c->mAllocator;
    for (int k = 0; k < NUM_JACOBIANS; ++k) {
        CrudeJacobian* j = &c->mJacobians[k];
        neu_destroy_sparsity_pattern(j->mSum, a);
        destroy_ds_output(kVaryingIds[k], j->mVarying, a);
        destroy_ds_output(kConstantIds[k], j->mConstant, a);
        neu_destroy_real_vector(j->mVaryingValues, a);
        destroy_ds_output(kConstantValueIds[k], j->mConstantValues, a);
        neu_destroy_bool_vector(j->mNonConstantRows, a);
        destroy_ds_output(kMassDerivativeIds[k], c->mMass.mDerivatives[k], a);
        destroy_ds_output(kOutputPatternIds[k], c->mOutputPatterns[k], a);
    }
    neu_destroy_sparsity_pattern(c->mMass.mPattern, a);
    destroy_ds_output(NE_DS_METHOD_M1_I, c->mMass.mM1Mask, a);
    destroy_ds_output(NE_DS_METHOD_M2_I, c->mMass.mM2Mask, a);
    destroy_ds_output(NE_DS_METHOD_M1, c->mMass.mM1, a);
    destroy_ds_output(NE_DS_METHOD_M2, c->mMass.mM2, a);
    neu_destroy_real_vector(c->mWork, a);
    a->mFreeFcn(a, c);
}

static void destroy_crude(NeSolverSystem* ss, NeAllocator* allocator) {
    CrudeStage* c = stage_of(ss);
    /* Read before free_stage, because that call frees c and with it the pointer needed to give the
       reference back. */
    NeDynamicSystem* ds = c->mDs;
    free_stage(c);
    if (ds->mReleaseReference) ds->mReleaseReference(ds);
    nes_free_solver_system_record(ss, allocator);
}

/* ---- Methods ------------------------------------------------------------------------------- */

static int32_t copy_pattern(NeSsMethodOutput* out, const NeSparsityPattern* p) {
    /* The pattern methods answer from structures fixed at construction, so the input plays no part
       and the status is always 0. */
    neu_sp_equals_sp(&out->mPattern, p);
    return 0;
}

static int32_t crude_m_p(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    (void)in;
    return copy_pattern(out, stage_of(ss)->mMass.mPattern);
}

/* expr is expanded inside the function body, where c is the stage; that is why the arguments below
   can use c. It must yield the address of a pattern the stage holds. */
#define CRUDE_PATTERN_METHOD(name, expr)                                                     \
    static int32_t crude_##name(NeSolverSystem* ss, const NeSystemInput* in,                 \
                                NeSsMethodOutput* out) {                                     \
        (void)in;                                                                            \
        CrudeStage* c = stage_of(ss);                                                        \
        return copy_pattern(out, expr);                                                      \
    }
CRUDE_PATTERN_METHOD(dxm_p, &c->mMass.mDerivatives[JAC_X]->mPattern)
CRUDE_PATTERN_METHOD(dum_p, &c->mMass.mDerivatives[JAC_U]->mPattern)
CRUDE_PATTERN_METHOD(dtm_p, &c->mMass.mDerivatives[JAC_T]->mPattern)
CRUDE_PATTERN_METHOD(dxf_p, c->mJacobians[JAC_X].mSum)
CRUDE_PATTERN_METHOD(duf_p, c->mJacobians[JAC_U].mSum)
CRUDE_PATTERN_METHOD(dtf_p, c->mJacobians[JAC_T].mSum)
CRUDE_PATTERN_METHOD(dxy_p, &c->mOutputPatterns[JAC_X]->mPattern)
CRUDE_PATTERN_METHOD(duy_p, &c->mOutputPatterns[JAC_U]->mPattern)
CRUDE_PATTERN_METHOD(dty_p, &c->mOutputPatterns[JAC_T]->mPattern)

/* Where mask[i] is non-zero, y[i] += x[k++]; bounded by every operand. */
static void add_masked(NeRealVector* y, const NeIntVector* mask, const NeRealVector* x) {
    /* k walks the packed values while i walks the positions. With mask {1, 0, 1} and x = {5, 7},
       y[0] gains 5 and y[2] gains 7. Values are added rather than assigned, so a position set in
       both masks of crude_m collects both contributions. */
    uint32_t k = 0;
    for (uint32_t i = 0; i < mask->mN && i < y->mN && k < x->mN; ++i)
        if (mask->mX[i] != 0) y->mX[i] += x->mX[k++];
}

static int32_t crude_m(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    CrudeStage* c = stage_of(ss);
    /* Only the input-dependent entries are evaluated here, into an output the stage keeps for this
       purpose; the M1 values were obtained once in build_mass. */
    const int32_t status = c->mDs->mMethods[NE_DS_METHOD_M2](c->mDs, in, c->mMass.mM2);
    /* Needed because add_masked accumulates. The output has one slot per differential state, so a
       state set in neither mask keeps an explicit 0. */
    neu_rv_equals_zero(&out->mReal);
    add_masked(&out->mReal, &c->mMass.mM1Mask->mInt, &c->mMass.mM1->mReal);
    add_masked(&out->mReal, &c->mMass.mM2Mask->mInt, &c->mMass.mM2->mReal);
    return status;
}

/* Dynamic-system methods run on the same input and output. */
#define CRUDE_PASS_METHOD(name, dsId)                                                        \
    static int32_t crude_##name(NeSolverSystem* ss, const NeSystemInput* in,                 \
                                NeSsMethodOutput* out) {                                     \
        NeDynamicSystem* ds = stage_of(ss)->mDs;                                             \
        return ds->mMethods[dsId](ds, in, out);                                              \
    }
/* The three mass derivatives can pass their values through unchanged: build_mass renames the rows
   of their patterns from M2 entry numbers to states but neither adds, drops nor reorders entries,
   so value e still belongs to pattern entry e. */
CRUDE_PASS_METHOD(dxm, NE_DS_METHOD_DXM2)
CRUDE_PASS_METHOD(dum, NE_DS_METHOD_DUM2)
CRUDE_PASS_METHOD(dtm, NE_DS_METHOD_DTM2)
CRUDE_PASS_METHOD(vmf, NE_DS_METHOD_VMF)
CRUDE_PASS_METHOD(y, NE_DS_METHOD_Y)
CRUDE_PASS_METHOD(dxy, NE_DS_METHOD_DXY)
CRUDE_PASS_METHOD(duy, NE_DS_METHOD_DUY)
CRUDE_PASS_METHOD(dty, NE_DS_METHOD_DTY)
CRUDE_PASS_METHOD(zc, NE_DS_METHOD_ZC)
CRUDE_PASS_METHOD(mode, NE_DS_METHOD_MODE)
CRUDE_PASS_METHOD(update, NE_DS_METHOD_UPDATE)
CRUDE_PASS_METHOD(cache, NE_DS_METHOD_CACHE)

static int32_t crude_f(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    /* The dynamic system's F lacks its constant linear part, so A·X, B·U and C·t are added here.
       The F method has to fill the output first, since the products accumulate onto it. With one
       state, A = {-2}, X = {3}, no inputs, an empty C and a method result of 10, the output is 10
       + (-2)·3 = 4. */
    CrudeStage* c = stage_of(ss);
    const int32_t status = c->mDs->mMethods[NE_DS_METHOD_F](c->mDs, in, out);
    const NeRealVector* operands[NUM_JACOBIANS] = {&in->mX, &in->mU, &in->mT};
    for (int k = 0; k < NUM_JACOBIANS; ++k) {
        const CrudeJacobian* j = &c->mJacobians[k];
        neu_rv_plusequals_sm_times_rv(&out->mReal, &j->mConstantValues->mReal,
                                      &j->mConstant->mPattern, operands[k]);
    }
    return status;
}

static int32_t jacobian_values(NeSolverSystem* ss, int k, const NeSystemInput* in,
                               NeSsMethodOutput* out) {
    CrudeStage* c = stage_of(ss);
    CrudeJacobian* j = &c->mJacobians[k];
    /* The plain vector mVaryingValues stands in for a method output, which relies on the real
       vector sitting at the start of NeDsMethodOutput. It was sized to the entry count of the
       varying pattern. */
    const int32_t status = c->mDs->mMethods[kVaryingValueIds[k]](
        c->mDs, in, (NeDsMethodOutput*)j->mVaryingValues);
    /* Merges both value lists into the entry order of mSum. A position present in both patterns
       gets the sum, for instance 3 varying and 4 constant give 7; a position in one pattern gets
       that value alone. mVaryingValues and mWork belong to the stage, so two value calls on one
       stage must not overlap. */
    neu_fill_sum_pr(&out->mReal, j->mSum, j->mVaryingValues, &j->mVarying->mPattern,
                    &j->mConstantValues->mReal, &j->mConstant->mPattern, c->mWork);
    return status;
}

static int32_t crude_dxf(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    return jacobian_values(ss, JAC_X, in, out);
}
static int32_t crude_duf(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    return jacobian_values(ss, JAC_U, in, out);
}
static int32_t crude_dtf(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    return jacobian_values(ss, JAC_T, in, out);
}

static int32_t crude_udot_req(NeSolverSystem* ss, const NeSystemInput* in,
                              NeSsMethodOutput* out) {
    (void)ss, (void)in;
    neu_iv_equals_zero(&out->mInt);
    return 0;
}

/* The flags come from the varying pattern alone, as computed in build_jacobian, so a row whose
   entries all stem from A, B or C reads false although the published pattern has entries in it. */
#define CRUDE_ROWS_METHOD(name, k)                                                           \
    static int32_t crude_##name(NeSolverSystem* ss, const NeSystemInput* in,                 \
                                NeSsMethodOutput* out) {                                     \
        (void)in;                                                                            \
        neu_bv_equals_bv(&out->mBool, stage_of(ss)->mJacobians[k].mNonConstantRows);         \
        return 0;                                                                            \
    }
CRUDE_ROWS_METHOD(dxf_v_x, JAC_X)
CRUDE_ROWS_METHOD(duf_v_x, JAC_U)
CRUDE_ROWS_METHOD(dtf_v_x, JAC_T)

static NeDynamicSystem* crude_dynamic_system(NeSolverSystem* ss) { return stage_of(ss)->mDs; }

/* Indexed by method id, so the order of the lines is free, but an id left out would be NULL and
   would reach the solver system that way. C, DXC_P and DXC share the empty method because this
   stage publishes no constraints. */
static NeSsMethodFcn const kCrudeMethods[NE_SS_NUM_METHODS] = {
    [NE_SS_METHOD_M_P] = crude_m_p,         [NE_SS_METHOD_M] = crude_m,
    [NE_SS_METHOD_DXM_P] = crude_dxm_p,     [NE_SS_METHOD_DXM] = crude_dxm,
    [NE_SS_METHOD_DUM_P] = crude_dum_p,     [NE_SS_METHOD_DUM] = crude_dum,
    [NE_SS_METHOD_DTM_P] = crude_dtm_p,     [NE_SS_METHOD_DTM] = crude_dtm,
    [NE_SS_METHOD_F] = crude_f,             [NE_SS_METHOD_VMF] = crude_vmf,
    [NE_SS_METHOD_DXF_P] = crude_dxf_p,     [NE_SS_METHOD_DXF] = crude_dxf,
    [NE_SS_METHOD_DUF_P] = crude_duf_p,     [NE_SS_METHOD_DUF] = crude_duf,
    [NE_SS_METHOD_DTF_P] = crude_dtf_p,     [NE_SS_METHOD_DTF] = crude_dtf,
    [NE_SS_METHOD_Y] = crude_y,             [NE_SS_METHOD_DXY_P] = crude_dxy_p,
    [NE_SS_METHOD_DXY] = crude_dxy,         [NE_SS_METHOD_DUY_P] = crude_duy_p,
    [NE_SS_METHOD_DUY] = crude_duy,         [NE_SS_METHOD_DTY_P] = crude_dty_p,
    [NE_SS_METHOD_DTY] = crude_dty,         [NE_SS_METHOD_C] = nes_empty_method,
    [NE_SS_METHOD_DXC_P] = nes_empty_method, [NE_SS_METHOD_DXC] = nes_empty_method,
    [NE_SS_METHOD_ZC] = crude_zc,           [NE_SS_METHOD_MODE] = crude_mode,
    [NE_SS_METHOD_UDOT_REQ] = crude_udot_req, [NE_SS_METHOD_DXF_V_X] = crude_dxf_v_x,
    [NE_SS_METHOD_DUF_V_X] = crude_duf_v_x, [NE_SS_METHOD_DTF_V_X] = crude_dtf_v_x,
    [NE_SS_METHOD_UPDATE] = crude_update,   [NE_SS_METHOD_CACHE] = crude_cache,
};

/* ---- Construction -------------------------------------------------------------------------- */

static bool same_shape(const NeSparsityPattern* a, const NeSparsityPattern* b) {
    return a->mNumRow == b->mNumRow && a->mNumCol == b->mNumCol;
}

/* Rejects a dynamic system whose tables or outputs do not fit its sizes, after a report through
 * the assertion service. */
static bool check(bool condition, const char* text, int line) {
    /* Hands the condition back so that a caller can report and give up in a single expression;
       line is the caller's own __LINE__. */
    if (!condition) pmu_assertion(text, kSource, line);
    return condition;
}

/* One evaluation at the zero input is enough, because the patterns and the values of A, B and C do
   not depend on the input. Whatever was made before a failure stays in the stage, where free_stage
   collects it. */
static bool build_jacobian(CrudeStage* c, int k, const NeSystemInput* zero, uint32_t n,
                           uint32_t cols) {
    NeAllocator* a = c->mAllocator;
    CrudeJacobian* j = &c->mJacobians[k];
    j->mVarying = evaluate_ds(c->mDs, zero, a, kVaryingIds[k]);
    j->mConstant = evaluate_ds(c->mDs, zero, a, kConstantIds[k]);
    j->mConstantValues = evaluate_ds(c->mDs, zero, a, kConstantValueIds[k]);
    if (!j->mVarying || !j->mConstant || !j->mConstantValues) return false;
    /* Both patterns must be n x cols before they can be joined. The constant values may be longer
       than the constant pattern's entry count but not shorter, because crude_f and jacobian_values
       read one value per entry. */
    if (!check(same_shape(&j->mVarying->mPattern, &j->mConstant->mPattern) &&
                   j->mVarying->mPattern.mNumRow == n && j->mVarying->mPattern.mNumCol == cols &&
                   j->mConstantValues->mReal.mN >= nes_nnz(&j->mConstant->mPattern),
               "A Jacobian pattern of a dynamic system has the wrong shape.",
               __LINE__))
        return false;
    j->mSum = neu_create_sum_sparsity_pattern(&j->mVarying->mPattern, &j->mConstant->mPattern, a);
    j->mVaryingValues = neu_create_real_vector(nes_nnz(&j->mVarying->mPattern), a);
    j->mNonConstantRows = neu_create_bool_vector(n, a);
    if (!j->mSum || !j->mVaryingValues || !j->mNonConstantRows) return false;
    neu_bv_equals_findnzrows_sp(j->mNonConstantRows, &j->mVarying->mPattern);
    return true;
}

/* Masks read over the first d entries. */
static void limit_mask(NeDsMethodOutput* mask, uint32_t d) {
    /* Cuts only the length that is read and never extends a shorter mask. Without it a position at
       d or beyond could count as a mass entry, although the mass pattern has entries in the first
       d columns only. */
    if (mask->mInt.mN > d) mask->mInt.mN = d;
}

/* Besides collecting the mass outputs, this rewrites the derivative patterns. They arrive with the
   number of an M2 entry as row index and leave with the state as row index, which is also the
   entry index in the diagonal mass matrix. On failure the outputs made so far stay in the stage. */
static bool build_mass(CrudeStage* c, const NeSystemInput* zero, uint32_t n, uint32_t d,
                       const uint32_t* columns) {
    NeAllocator* a = c->mAllocator;
    CrudeMass* m = &c->mMass;
    m->mM1Mask = evaluate_ds(c->mDs, zero, a, NE_DS_METHOD_M1_I);
    m->mM2Mask = evaluate_ds(c->mDs, zero, a, NE_DS_METHOD_M2_I);
    m->mM1 = evaluate_ds(c->mDs, zero, a, NE_DS_METHOD_M1);
    m->mM2 = evaluate_ds(c->mDs, zero, a, NE_DS_METHOD_M2);
    /* Holds all d diagonal entries, including those of states set in neither mask. Value i
       therefore belongs to state i, which lets crude_m address its output by state. */
    m->mPattern = neu_create_partial_identity_sparsity_pattern(d, n, a);
    if (!m->mM1Mask || !m->mM2Mask || !m->mM1 || !m->mM2 || !m->mPattern) return false;
    limit_mask(m->mM1Mask, d);
    limit_mask(m->mM2Mask, d);

    /* M2 entry k is the k-th set position of the M2_I mask; its mass-matrix entry is the one of
     * that column. */
    const NeIntVector* mask = &m->mM2Mask->mInt;
    uint32_t numM2 = 0;
    for (uint32_t i = 0; i < mask->mN; ++i) numM2 += mask->mX[i] != 0;
    /* With no M2 entries the map stays NULL and is not read: every row index fails the check
       against numM2 = 0 before the lookup. */
    int32_t* map = numM2 ? (int32_t*)a->mCallocFcn(a, numM2, sizeof(int32_t)) : NULL;
    if (numM2 && !map) return false;
    /* A mask {0, 1, 0, 1} gives numM2 = 2 and map {1, 3}, so a derivative entry in row 1 moves to
       row 3. The map increases, so the row order within a column survives the renaming. */
    for (uint32_t i = 0, k = 0; i < mask->mN; ++i)
        if (mask->mX[i] != 0) map[k++] = (int32_t)i;

    bool ok = true;
    for (int k = 0; k < NUM_JACOBIANS && ok; ++k) {
        m->mDerivatives[k] = evaluate_ds(c->mDs, zero, a, kMassDerivativeIds[k]);
        if (!m->mDerivatives[k]) {
            ok = false;
            break;
        }
        NeSparsityPattern* p = &m->mDerivatives[k]->mPattern;
        ok = check(p->mNumCol == columns[k],
                   "A mass-matrix derivative pattern of a dynamic system has the wrong shape.",
                   __LINE__);
        const uint32_t nnz = ok ? nes_nnz(p) : 0;
        for (uint32_t e = 0; e < nnz && ok; ++e) {
            ok = check(p->mIr[e] >= 0 && (uint32_t)p->mIr[e] < numM2,
                       "A mass-matrix derivative of a dynamic system names a missing M2 entry.",
                       __LINE__);
            if (ok) p->mIr[e] = map[p->mIr[e]];
        }
        /* The row count changes from M2 entries to states together with the indices. The new
           indices stay below d because limit_mask has already cut the mask. */
        p->mNumRow = d;
    }
    /* The loop above leaves through ok rather than by returning, so the map is freed on success
       and on failure alike. */
    if (map) a->mFreeFcn(a, map);
    return ok;
}

/* Validates the dynamic system, evaluates its structure at one zero input and then publishes
   sizes, tables and flags. ss is written only after everything has succeeded; c may be partly
   filled when the result is false, and the caller frees it. */
static bool build_stage(CrudeStage* c, NeSolverSystem* ss) {
    NeDynamicSystem* ds = c->mDs;
    NeAllocator* a = c->mAllocator;
    const uint32_t n = ds->mNumVariables;
    const uint32_t d = ds->mNumDifferentialVariables;
    const uint64_t nu = ne_ds_num_scalar_io(ds, NE_INPUT_IO_TYPE);
    const uint64_t ny = ne_ds_num_scalar_io(ds, NE_OUTPUT_IO_TYPE);
    /* The scalar input and output counts are 64 bits wide, and this bound is what makes the later
       casts to uint32_t lossless. d <= n is needed for the partial identity pattern of the mass
       matrix. */
    if (!check(ds->mNumEquations == n && d <= n && nu <= UINT32_MAX && ny <= UINT32_MAX,
               "A dynamic system must have one equation per variable and fitting sizes.",
               __LINE__))
        return false;
    bool complete = true;
    /* crude_f, crude_m and the pass-through methods call their table entries without a NULL test,
       so a gap must be refused here. */
    for (int id = 0; id < NE_DS_NUM_METHODS; ++id) complete &= ds->mMethods[id] != NULL;
    if (!check(complete, "A dynamic system must have a method for every id.", __LINE__))
        return false;

    /* The lengths run in the order major modes, modes, time, U, V, X, D; the input derivatives V
       are as many as the inputs. */
    const NeSystemInputSizes sizes = {ds->mNumMajorModes, ds->mNumModes, 1, nu, nu, n,
                                      ds->mNumDiscreteRealVariables};
    NeSystemInput* zero = neu_create_system_input(a, sizes);
    if (!zero) return false;
    /* Columns of the Jacobians with respect to X, U and t. */
    const uint32_t columns[NUM_JACOBIANS] = {n, (uint32_t)nu, 1};
    bool ok = true;
    for (int k = 0; k < NUM_JACOBIANS && ok; ++k) {
        NeDsMethodOutput* p = evaluate_ds(ds, zero, a, kOutputPatternIds[k]);
        c->mOutputPatterns[k] = p;
        ok = p && check(p->mPattern.mNumRow == ny && p->mPattern.mNumCol == columns[k],
                        "An output Jacobian pattern of a dynamic system has the wrong shape.",
                        __LINE__);
    }
    /* From here to the destruction of the zero input each step runs only if the earlier ones
       succeeded. There is no early return in this stretch, because the input must be destroyed on
       either path. */
    for (int k = 0; k < NUM_JACOBIANS && ok; ++k)
        ok = build_jacobian(c, k, zero, n, columns[k]);
    ok = ok && build_mass(c, zero, n, d, columns);
    ok = ok && (c->mWork = neu_create_real_vector(n, a)) != NULL;
    /* Unlike the other outputs this one is not stored in the stage. It is needed again for the
       mass flags below, so the failure branch and the success path must each destroy it. */
    NeDsMethodOutput* vmm2 = ok ? evaluate_ds(ds, zero, a, NE_DS_METHOD_VMM2) : NULL;
    ok = ok && vmm2;
    neu_destroy_system_input(zero, a);
    if (!ok) {
        destroy_ds_output(NE_DS_METHOD_VMM2, vmm2, a);
        return false;
    }

    ss->NumStates = n;
    ss->NumDiffStates = d;
    ss->NumInputs = (uint32_t)nu;
    ss->NumOutputs = (uint32_t)ny;
    ss->NumConstraints = 0;
    ss->NumDiscStates = ds->mNumDiscreteRealVariables;
    ss->NumModes = ds->mNumModes;
    ss->NumMajorModes = ds->mNumMajorModes;
    ss->NumZcs = ds->mNumZcs;
    ss->NumMNzMax = d;
    ss->NumDxmNzMax = nes_nnz(&c->mMass.mDerivatives[JAC_X]->mPattern);
    ss->NumDumNzMax = nes_nnz(&c->mMass.mDerivatives[JAC_U]->mPattern);
    ss->NumDtmNzMax = nes_nnz(&c->mMass.mDerivatives[JAC_T]->mPattern);
    ss->NumDxfNzMax = nes_nnz(c->mJacobians[JAC_X].mSum);
    ss->NumDufNzMax = nes_nnz(c->mJacobians[JAC_U].mSum);
    ss->NumDtfNzMax = nes_nnz(c->mJacobians[JAC_T].mSum);
    ss->NumDxyNzMax = nes_nnz(&c->mOutputPatterns[JAC_X]->mPattern);
    ss->NumDuyNzMax = nes_nnz(&c->mOutputPatterns[JAC_U]->mPattern);
    ss->NumDtyNzMax = nes_nnz(&c->mOutputPatterns[JAC_T]->mPattern);
    ss->NumDxcNzMax = 0;
    ss->NumReinit = 0;
    for (uint32_t i = 0; ds->mVariableData && i < n; ++i)
        ss->NumReinit += ds->mVariableData[i].mIsReinitializable ? 1u : 0u;
    /* The tables are shared rather than duplicated: the pointers remain those of the dynamic
       system and are valid only as long as it is. The reference the stage takes covers its own
       lifetime. */
    ss->mEquationData = ds->mEquationData;
    ss->mVariableData = ds->mVariableData;
    ss->mDiscreteData = ds->mDiscreteData;
    for (int t = 0; t < NE_NUM_IO_TYPES; ++t) {
        ss->mNumIo[t] = ds->mNumIo[t];
        ss->mIo[t] = ds->mIo[t];
    }

    ss->IsYLinear = ds->mIsOutputLinear;
    /* Without entries in the X, U and t derivatives, the mass matrix can change only with the
       modes; it counts as fully constant when, in addition, no VMM2 flag is set. A single entry in
       DUM2_P makes both flags false. */
    ss->IsMPwConstant = ss->NumDxmNzMax == 0 && ss->NumDumNzMax == 0 && ss->NumDtmNzMax == 0;
    bool modeDependentMass = false;
    for (uint32_t i = 0; i < vmm2->mBool.mN; ++i) modeDependentMass |= vmm2->mBool.mX[i] != 0;
    destroy_ds_output(NE_DS_METHOD_VMM2, vmm2, a);
    ss->IsMConstant = ss->IsMPwConstant && !modeDependentMass;
    /* Only the varying part is tested. A may have entries of its own, which do not make the
       Jacobian vary. */
    ss->IsDxfConstant = nes_nnz(&c->mJacobians[JAC_X].mVarying->mPattern) == 0;
    return true;
}

/* Returns a complete solver system, or NULL with its allocations freed and the reference given
   back. The record comes from allocator, so destroy_crude must later be passed the same one. */
NeSolverSystem* nes_crude_stage(NeDynamicSystem* ds, NeAllocator* allocator) {
    NeSolverSystem* ss = nes_allocate_solver_system(allocator);
    CrudeStage* c = (CrudeStage*)allocator->mCallocFcn(allocator, 1, sizeof(CrudeStage));
    if (!ss || !c) {
        if (c) allocator->mFreeFcn(allocator, c);
        if (ss) nes_free_solver_system_record(ss, allocator);
        return NULL;
    }
    /* Taken before build_stage, so that its failure branch and destroy_crude each have exactly one
       reference to release. Both hooks are optional, and a dynamic system without them is used
       uncounted. */
    if (ds->mGetReference) ds->mGetReference(ds);
    c->mDs = ds;
    c->mAllocator = allocator;
    if (!build_stage(c, ss)) {
        free_stage(c);
        if (ds->mReleaseReference) ds->mReleaseReference(ds);
        nes_free_solver_system_record(ss, allocator);
        return NULL;
    }
    /* Methods and the destroy hook are attached once the stage is complete; before that point the
       record is freed directly and not through mDestroy. */
    for (int id = 0; id < NE_SS_NUM_METHODS; ++id) ss->mMethods[id] = kCrudeMethods[id];
    ss->mDestroy = destroy_crude;
    ss->mParent = nes_no_parent;
    ss->mPrivateData = c;
    ss->mDynamicSystem = crude_dynamic_system;
    return ss;
}
