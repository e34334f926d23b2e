/* The index-reduction stage: finds constraints between the differential states that hide in
 * linear algebraic equations whose algebraic part is rank deficient (a loop of capacitors, two
 * masses on a rigid link), replaces each dependent equation by the time derivative of its
 * constraint and publishes the constraints as C, DXC_P and DXC.
 *
 * A combination T_k of equations that annihilates every algebraic column leaves
 * g_k(x) = T_k·F(x) = Jc_k·x + (T_k·DTF)·t + const, a function of the differential states alone.
 * Its derivative Jc_k·ẋ + T_k·DTF = 0 becomes the replaced equation: a mass-matrix row Jc_k and
 * the right-hand side -T_k·DTF. */
#include <string.h>

#include "netsolver/netutil/NeKernels.h"
#include "netsolver/netutil/NeSparseMatrix.h"
#include "NeHiddenConstraints.h"
#include "NeMethodCalls.h"
#include "NePatternAssembly.h"
#include "NeSolverSystemStages.h"

/* These indexes are shared by kMassDerivativeIds and IrStage.mMassDerivatives, so a new entry here
   needs a method id at the same position below. */
enum { MD_X, MD_U, MD_T, NUM_MASS_DERIVATIVES };

static const NeSsMethodIdTag kMassDerivativeIds[NUM_MASS_DERIVATIVES] = {
    NE_SS_METHOD_DXM_P, NE_SS_METHOD_DUM_P, NE_SS_METHOD_DTM_P};

/* Everything the reduced system needs between calls. Patterns, T, Jc and the DXC values are
   computed once in build_system and then read by the methods; the parent's numeric results are
   fetched anew on each call into the scratch vectors here. Because the methods write those shared
   vectors, two calls on the same stage must not overlap. */
typedef struct IrStage {
    NeSolverSystem* mParent; /* one reference held */
    NeAllocator* mAllocator;
    NeSparseMatrix* mT;  /* nc x n: row k combines the equations into constraint k */
    /* Rows are numbered by equation, not by constraint, so the matrix can be added straight onto
       the parent's mass matrix. */
    NeSparseMatrix* mJc; /* n x n: each constraint's state derivative at its replaced row */
    /* Ascending order ties the outputs together: C is computed in the row order of T, while DXC
       takes its rows from Jc in equation order. The two agree on what constraint k is as long as
       the replaced equations rise with k. */
    NeIntVector mReplacedRows; /* nc: the equation each constraint replaces, ascending */
    NeBoolVector mKept;        /* n: the equation is the parent's */
    NeSparsityPattern* mDxcPattern; /* nc x n */
    NeRealVector mDxcValues;
    /* Kept beside mMass because the parent still delivers its mass values in this entry order, and
       ir_m needs the pattern to place them. */
    NeSparsityPattern* mParentMass; /* parent M_P */
    NeSparsityPattern* mMass;       /* parent M_P ∪ Jc */
    NeSparsityPattern* mMassDerivatives[NUM_MASS_DERIVATIVES]; /* rows renumbered into mMass */
    NeSparsityPattern* mParentDxf;
    NeSparsityPattern* mParentDuf;
    NeSparsityPattern* mParentDtf;
    NeSparsityPattern* mDxf; /* parent DXF_P on the kept rows */
    NeSparsityPattern* mDuf; /* parent DUF_P on the kept rows */
    NeSparsityPattern* mTDtf; /* pattern of T·DTF, nc x 1 */
    /* Receive the parent's M, F, DXF, DUF and DTF values in the parent's own entry order, plus the
       product T·DTF. */
    NeRealVector mM, mF, mDxf_, mDuf_, mDtf, mTDtfValues;
    NeRealVector mWork; /* max(n, nc), zero between calls */
} IrStage;

static IrStage* stage_of(NeSolverSystem* ss) { return (IrStage*)ss->mPrivateData; }

/* ---- Methods ------------------------------------------------------------------------------- */

static int32_t ir_m_p(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    (void)in;
    neu_sp_equals_sp(&out->mPattern, stage_of(ss)->mMass);
    return 0;
}

/* Adds the constant Jc to the parent's current M. A replaced row ends up as the pure constraint
   derivative because the equation it displaces is algebraic and brings no mass of its own. */
static int32_t ir_m(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    IrStage* s = stage_of(ss);
    const int32_t status = nes_ss_real(s->mParent, NE_SS_METHOD_M, in, &s->mM);
    neu_fill_sum_pr(&out->mReal, s->mMass, &s->mM, s->mParentMass, s->mJc->mValues,
                    s->mJc->mPattern, &s->mWork);
    return status;
}

/* The expr argument is expanded inside the generated function, so it may refer to the local s. The
   patterns are fixed when the stage is built, which is why the input is ignored. */
#define IR_PATTERN_METHOD(name, expr)                                                         \
    static int32_t ir_##name(NeSolverSystem* ss, const NeSystemInput* in,                     \
                             NeSsMethodOutput* out) {                                         \
        (void)in;                                                                             \
        IrStage* s = stage_of(ss);                                                            \
        neu_sp_equals_sp(&out->mPattern, expr);                                               \
        return 0;                                                                             \
    }
/* These three patterns are renumbered, but their values are not overridden: Jc is constant, so
   differentiating M gives the same numbers as in the parent. */
IR_PATTERN_METHOD(dxm_p, s->mMassDerivatives[MD_X])
IR_PATTERN_METHOD(dum_p, s->mMassDerivatives[MD_U])
IR_PATTERN_METHOD(dtm_p, s->mMassDerivatives[MD_T])
IR_PATTERN_METHOD(dxf_p, s->mDxf)
IR_PATTERN_METHOD(duf_p, s->mDuf)
IR_PATTERN_METHOD(dxc_p, s->mDxcPattern)

static int32_t ir_f(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    IrStage* s = stage_of(ss);
    NeSolverSystem* p = s->mParent;
    /* The parent writes its full residual directly into the caller's output; the replaced rows are
       overwritten afterwards. */
    const int32_t status = p->mMethods[NE_SS_METHOD_F](p, in, out);
    NeRealVector* y = &out->mReal;
    /* Clearing comes first because a constraint without time dependence has no entry in mTDtf, and
       its right-hand side must then be 0 rather than the old algebraic residual. */
    for (uint32_t k = 0; k < s->mReplacedRows.mN; ++k) y->mX[s->mReplacedRows.mX[k]] = 0.0;
    if (nes_nnz(s->mTDtf) > 0) {
        (void)nes_ss_real(p, NE_SS_METHOD_DTF, in, &s->mDtf);
        neu_fill_product_pr(&s->mTDtfValues, s->mTDtf, s->mT->mValues, s->mT->mPattern, &s->mDtf,
                            s->mParentDtf, &s->mWork);
        /* mTDtf has a single column, so mJc[1] is its entry count and mIr[k] a constraint number,
           which mReplacedRows turns into an equation. Example: T combines equation 2 with weight 1
           and equation 5 with weight -1, and DTF is 3 and 1 there. T·DTF is 2, so the replaced row
           gets -2. */
        for (int32_t k = 0; k < s->mTDtf->mJc[1]; ++k)
            y->mX[s->mReplacedRows.mX[s->mTDtf->mIr[k]]] = -s->mTDtfValues.mX[k];
    }
    return status;
}

static int32_t ir_dxf(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    IrStage* s = stage_of(ss);
    const int32_t status = nes_ss_real(s->mParent, NE_SS_METHOD_DXF, in, &s->mDxf_);
    /* Drops the entries of replaced rows: their new right-hand side, -T·DTF, is constant, so its
       state derivative is zero. The NULL column mask keeps all columns, as it does when mDxf is
       created from the same mKept, so values and pattern line up entry by entry. */
    neu_fill_submatrix_pr(&out->mReal, s->mDxf_.mX, s->mParentDxf, &s->mKept, NULL);
    return status;
}

static int32_t ir_duf(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    IrStage* s = stage_of(ss);
    const int32_t status = nes_ss_real(s->mParent, NE_SS_METHOD_DUF, in, &s->mDuf_);
    /* Same filtering as in ir_dxf: the replaced right-hand sides do not depend on the inputs
       either. */
    neu_fill_submatrix_pr(&out->mReal, s->mDuf_.mX, s->mParentDuf, &s->mKept, NULL);
    return status;
}

static int32_t ir_dtf(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    IrStage* s = stage_of(ss);
    const int32_t status = s->mParent->mMethods[NE_SS_METHOD_DTF](s->mParent, in, out);
    const NeSparsityPattern* p = s->mParentDtf;
    /* Unlike DXF and DUF, DTF keeps the parent's pattern, so entries of replaced rows cannot be
       dropped and are stored as explicit zeros. Zero is right because -T·DTF does not change with
       time. */
    for (int32_t k = 0; k < p->mJc[p->mNumCol]; ++k)
        if (!s->mKept.mX[p->mIr[k]]) out->mReal.mX[k] = 0.0;
    return status;
}

/* The constraint residuals T·F at the call's own input: the combined equations are linear, so
 * this is Jc·x + (T·DTF)·t + T·F0, zero exactly on the constraint manifold. */
static int32_t ir_c(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    IrStage* s = stage_of(ss);
    /* F has n entries and the output nc, so the parent's residual goes through mF first. */
    const int32_t status = nes_ss_real(s->mParent, NE_SS_METHOD_F, in, &s->mF);
    /* The product below accumulates into the output, so it has to start from zero. */
    neu_rv_equals_zero(&out->mReal);
    neu_rv_plusequals_sm_times_rv(&out->mReal, s->mT->mValues, s->mT->mPattern, &s->mF);
    return status;
}

static int32_t ir_dxc(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    (void)in;
    /* The constraints are linear in the states, so their Jacobian was filled once in build_system
       and is the same for any input. */
    neu_rv_equals_rv(&out->mReal, &stage_of(ss)->mDxcValues);
    return 0;
}

/* ---- Destruction --------------------------------------------------------------------------- */

static void free_stage(IrStage* s) {
    /* Also used for a stage that build_system left half filled, where the fields not reached are
       still zero from calloc. The parent reference is deliberately left alone: after a failed
       build it still belongs to the caller. */
    NeAllocator* a = s->mAllocator;
    neu_destroy_sparse_matrix(s->mT, a);
    neu_destroy_sparse_matrix(s->mJc, a);
    neu_destroy_int_vector_fields(&s->mReplacedRows, a);
    neu_destroy_bool_vector_fields(&s->mKept, a);
    neu_destroy_sparsity_pattern(s->mDxcPattern, a);
    neu_destroy_real_vector_fields(&s->mDxcValues, a);
    neu_destroy_sparsity_pattern(s->mParentMass, a);
    neu_destroy_sparsity_pattern(s->mMass, a);
    for (int k = 0; k < NUM_MASS_DERIVATIVES; ++k)
        neu_destroy_sparsity_pattern(s->mMassDerivatives[k], a);
    neu_destroy_sparsity_pattern(s->mParentDxf, a);
    neu_destroy_sparsity_pattern(s->mParentDuf, a);
    neu_destroy_sparsity_pattern(s->mParentDtf, a);
    neu_destroy_sparsity_pattern(s->mDxf, a);
    neu_destroy_sparsity_pattern(s->mDuf, a);
    neu_destroy_sparsity_pattern(s->mTDtf, a);
    NeRealVector* vectors[] = {&s->mM, &s->mF, &s->mDxf_, &s->mDuf_, &s->mDtf, &s->mTDtfValues,
                               &s->mWork};
    for (size_t k = 0; k < sizeof vectors / sizeof vectors[0]; ++k)
        neu_destroy_real_vector_fields(vectors[k], a);
    a->mFreeFcn(a, s);
}

static void destroy_ir(NeSolverSystem* ss, NeAllocator* allocator) {
    IrStage* s = stage_of(ss);
    /* Read out before free_stage, which frees s itself. */
    NeSolverSystem* parent = s->mParent;
    free_stage(s);
    nes_release_solver_system(parent, allocator);
    nes_free_solver_system_record(ss, allocator);
}

static NeSolverSystem* ir_parent(NeSolverSystem* ss) { return stage_of(ss)->mParent; }

/* ---- Finding the constraints --------------------------------------------------------------- */

/* The parent's Jacobians at its initial state. */
typedef struct Jacobians {
    /* The first three hold boolean flags (mBool), the P members sparsity patterns, and mDxf and
       mDuf the values belonging to those patterns. */
    NeSsMethodOutput* mDxfVx;
    NeSsMethodOutput* mDufVx;
    NeSsMethodOutput* mDtfVx;
    NeSsMethodOutput* mDxfP;
    NeSsMethodOutput* mDxf;
    NeSsMethodOutput* mDufP;
    NeSsMethodOutput* mDuf;
} Jacobians;

/* The order must match the slots in jacobian_slot, since evaluation and release both walk the two
   lists by the same index. */
static const NeSsMethodIdTag kJacobianIds[7] = {
    NE_SS_METHOD_DXF_V_X, NE_SS_METHOD_DUF_V_X, NE_SS_METHOD_DTF_V_X, NE_SS_METHOD_DXF_P,
    NE_SS_METHOD_DXF,     NE_SS_METHOD_DUF_P,   NE_SS_METHOD_DUF};

static NeSsMethodOutput** jacobian_slot(Jacobians* j, int k) {
    NeSsMethodOutput** slots[7] = {&j->mDxfVx, &j->mDufVx, &j->mDtfVx, &j->mDxfP,
                                   &j->mDxf,   &j->mDufP,  &j->mDuf};
    return slots[k];
}

/* Fills the slots in order and stops at the first failure. Slots not reached stay NULL from the
   caller's memset, and the caller runs free_jacobians in either case. */
static bool evaluate_jacobians(NeSolverSystem* p, Jacobians* j, NeAllocator* a) {
    NeSystemInput* in = nes_create_solver_system_input(p, a);
    NeSystemState* state = in ? nes_create_solver_system_state(p, a) : NULL;
    bool ok = state != NULL;
    if (ok) {
        p->mInitialState(p, state);
        /* Only the input built from the initial state is used for evaluation, so the Jacobian
           values are those of one single point. */
        neu_si_equals_ss(in, state);
    }
    for (int k = 0; ok && k < 7; ++k)
        ok = (*jacobian_slot(j, k) = nes_evaluate_ss(p, in, a, kJacobianIds[k])) != NULL;
    neu_destroy_system_state(state, a);
    neu_destroy_system_input(in, a);
    return ok;
}

static void free_jacobians(NeSolverSystem* p, Jacobians* j, NeAllocator* a) {
    for (int k = 0; k < 7; ++k) nes_destroy_ss_output(p, kJacobianIds[k], *jacobian_slot(j, k), a);
}

/* ---- The reduced system -------------------------------------------------------------------- */

static bool build_system(IrStage* s, const NeConstraints* c, NeSolverSystem* ss) {
    NeSolverSystem* p = s->mParent;
    NeAllocator* a = s->mAllocator;
    const uint32_t n = p->NumStates, nc = c->mCount;
    s->mT = nes_sparse_matrix_from_entries(nc, n, c->mNumT, c->mTRow, c->mTCol, c->mTValue, a);
    s->mJc = nes_sparse_matrix_from_entries(n, n, c->mNumJc, c->mJcRow, c->mJcCol, c->mJcValue, a);
    /* The neu_create_..._fields calls return nonzero on failure, hence no negation here and a
       leading ! in the chains further down. */
    if (!s->mT || !s->mJc || neu_create_int_vector_fields(&s->mReplacedRows, nc, a) ||
        neu_create_bool_vector_fields(&s->mKept, n, a))
        return false;
    /* With n = 4 and equation 2 replaced, mKept becomes 1, 1, 0, 1. */
    neu_bv_equals_b(&s->mKept, 1);
    for (uint32_t k = 0; k < nc; ++k) {
        s->mReplacedRows.mX[k] = (int32_t)c->mReplaced[k];
        s->mKept.mX[c->mReplaced[k]] = 0;
    }
    NeBoolVector* replaced = neu_copy_bool_vector(&s->mKept, a);
    if (!replaced) return false;
    neu_negate_bv(replaced);
    /* Selecting the replaced rows squeezes the n x n Jc into nc x n. If equations 2 and 5 are
       replaced, Jc row 2 becomes DXC row 0 and row 5 becomes row 1. */
    s->mDxcPattern = neu_create_submatrix_sparsity_pattern(s->mJc->mPattern, replaced, NULL, a);
    bool ok = s->mDxcPattern &&
              !neu_create_real_vector_fields(&s->mDxcValues, nes_nnz(s->mDxcPattern), a);
    if (ok) neu_fill_submatrix_pr(&s->mDxcValues, s->mJc->mValues->mX, s->mJc->mPattern, replaced,
                                  NULL);
    neu_destroy_bool_vector(replaced, a);
    if (!ok) return false;

    NeSystemInput* zero = nes_create_solver_system_input(p, a);
    if (!zero) return false;
    s->mParentMass = nes_copy_ss_pattern(p, zero, NE_SS_METHOD_M_P, a);
    s->mParentDxf = nes_copy_ss_pattern(p, zero, NE_SS_METHOD_DXF_P, a);
    s->mParentDuf = nes_copy_ss_pattern(p, zero, NE_SS_METHOD_DUF_P, a);
    s->mParentDtf = nes_copy_ss_pattern(p, zero, NE_SS_METHOD_DTF_P, a);
    for (int k = 0; k < NUM_MASS_DERIVATIVES; ++k)
        s->mMassDerivatives[k] = nes_copy_ss_pattern(p, zero, kMassDerivativeIds[k], a);
    neu_destroy_system_input(zero, a);
    ok = s->mParentMass && s->mParentDxf && s->mParentDuf && s->mParentDtf &&
         s->mMassDerivatives[MD_X] && s->mMassDerivatives[MD_U] && s->mMassDerivatives[MD_T];
    if (!ok) return false;

    /* The mass matrix gains the constraint rows; the parent's entries are renumbered into it. */
    const NeEntrySource sources[2] = {nes_entry_source(s->mParentMass),
                                      nes_entry_source(s->mJc->mPattern)};
    /* maps[0] gives, for each entry of the parent's mass pattern, its position in the merged
       pattern. */
    int32_t* maps[2] = {NULL, NULL};
    s->mMass = nes_assemble_pattern(n, n, sources, 2, maps, a);
    if (!s->mMass) return false;
    for (int k = 0; k < NUM_MASS_DERIVATIVES; ++k) {
        NeSparsityPattern* dm = s->mMassDerivatives[k];
        /* A row of a mass derivative pattern is an entry number of M, so both the row count and
           the row indices follow the merged numbering. If one Jc entry falls between parent
           entries 0 and 1, the parent's entry 1 becomes 2, and so does each derivative row that
           named it. */
        dm->mNumRow = nes_nnz(s->mMass);
        for (int32_t e = 0; e < dm->mJc[dm->mNumCol]; ++e) dm->mIr[e] = maps[0][dm->mIr[e]];
    }
    for (int k = 0; k < 2; ++k)
        if (maps[k]) a->mFreeFcn(a, maps[k]);

    s->mDxf = neu_create_restriction_sparsity_pattern(s->mParentDxf, &s->mKept, NULL, a);
    s->mDuf = neu_create_restriction_sparsity_pattern(s->mParentDuf, &s->mKept, NULL, a);
    s->mTDtf = neu_create_product_sparsity_pattern(s->mT->mPattern, s->mParentDtf, a);
    /* The work vector serves the mass sum, whose columns have n rows, and the product T·DTF, whose
       column has nc. */
    const uint32_t work = n > nc ? n : nc;
    ok = s->mDxf && s->mDuf && s->mTDtf &&
         !neu_create_real_vector_fields(&s->mM, nes_nnz(s->mParentMass), a) &&
         !neu_create_real_vector_fields(&s->mF, n, a) &&
         !neu_create_real_vector_fields(&s->mDxf_, nes_nnz(s->mParentDxf), a) &&
         !neu_create_real_vector_fields(&s->mDuf_, nes_nnz(s->mParentDuf), a) &&
         !neu_create_real_vector_fields(&s->mDtf, nes_nnz(s->mParentDtf), a) &&
         !neu_create_real_vector_fields(&s->mTDtfValues, nes_nnz(s->mTDtf), a) &&
         !neu_create_real_vector_fields(&s->mWork, work, a);
    if (!ok) return false;

    /* The copy comes first so that the counts changed by the reduction can overwrite it. The state
       count is unchanged, since equations are replaced and not removed. */
    nes_copy_solver_system_sizes(ss, p);
    ss->NumConstraints = nc;
    ss->NumMNzMax = nes_nnz(s->mMass);
    ss->NumDxfNzMax = nes_nnz(s->mDxf);
    ss->NumDufNzMax = nes_nnz(s->mDuf);
    ss->NumDxcNzMax = nes_nnz(s->mDxcPattern);
    return true;
}

/* Returns the parent itself when there is nothing to reduce, a new system that takes over the
   caller's reference to the parent, or NULL on failure, in which case the caller still holds that
   reference. */
NeSolverSystem* nes_index_reduction_stage(NeSolverSystem* parent, NeAllocator* allocator) {
    Jacobians j;
    memset(&j, 0, sizeof j);
    NeConstraints c;
    memset(&c, 0, sizeof c);
    bool ok = evaluate_jacobians(parent, &j, allocator);
    if (ok) {
        /* The search borrows pointers into the outputs held by j, so these may be released only
           after nes_find_constraints returns. */
        NeConstraintSearch search;
        search.mNumStates = parent->NumStates;
        search.mNumDiffStates = parent->NumDiffStates;
        search.mNumInputs = parent->NumInputs;
        search.mDxfPattern = &j.mDxfP->mPattern;
        search.mDxf = j.mDxf->mReal.mX;
        search.mDufPattern = &j.mDufP->mPattern;
        search.mDuf = j.mDuf->mReal.mX;
        search.mVarying[0] = &j.mDxfVx->mBool;
        search.mVarying[1] = &j.mDufVx->mBool;
        search.mVarying[2] = &j.mDtfVx->mBool;
        ok = nes_find_constraints(&search, &c, allocator);
    }
    free_jacobians(parent, &j, allocator);
    if (!ok) return NULL;
    /* Without a single Jc entry no constraint ties the differential states, so no stage is put on
       top. */
    if (c.mNumJc == 0) {
        nes_free_constraints(&c, allocator);
        return parent;
    }
    NeSolverSystem* ss = nes_allocate_solver_system(allocator);
    /* Zeroed memory matters here: free_stage walks all fields even if build_system stopped early. */
    IrStage* s = ss ? (IrStage*)allocator->mCallocFcn(allocator, 1, sizeof(IrStage)) : NULL;
    if (s) {
        s->mParent = parent;
        s->mAllocator = allocator;
    }
    ok = s && build_system(s, &c, ss);
    nes_free_constraints(&c, allocator);
    if (!ok) {
        /* destroy_ir would not do here, because it also releases the parent. */
        if (s) free_stage(s);
        if (ss) nes_free_solver_system_record(ss, allocator);
        return NULL;
    }
    /* Forwarding to the parent is the default and must be installed before the overrides. What is
       not overridden, such as DTF_P, stays valid because its entries and their order are the
       parent's. */
    for (int id = 0; id < NE_SS_NUM_METHODS; ++id) ss->mMethods[id] = nes_parent_methods[id];
    ss->mMethods[NE_SS_METHOD_M_P] = ir_m_p;
    ss->mMethods[NE_SS_METHOD_M] = ir_m;
    ss->mMethods[NE_SS_METHOD_DXM_P] = ir_dxm_p;
    ss->mMethods[NE_SS_METHOD_DUM_P] = ir_dum_p;
    ss->mMethods[NE_SS_METHOD_DTM_P] = ir_dtm_p;
    ss->mMethods[NE_SS_METHOD_F] = ir_f;
    ss->mMethods[NE_SS_METHOD_DXF_P] = ir_dxf_p;
    ss->mMethods[NE_SS_METHOD_DXF] = ir_dxf;
    ss->mMethods[NE_SS_METHOD_DUF_P] = ir_duf_p;
    ss->mMethods[NE_SS_METHOD_DUF] = ir_duf;
    ss->mMethods[NE_SS_METHOD_DTF] = ir_dtf;
    ss->mMethods[NE_SS_METHOD_C] = ir_c;
    ss->mMethods[NE_SS_METHOD_DXC_P] = ir_dxc_p;
    ss->mMethods[NE_SS_METHOD_DXC] = ir_dxc;
    ss->mDestroy = destroy_ir;
    ss->mParent = ir_parent;
    ss->mPrivateData = s;
    ss->mDynamicSystem = nes_parent_dynamic_system;
    return ss;
}
