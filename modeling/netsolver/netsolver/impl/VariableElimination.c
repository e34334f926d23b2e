/* The variable-elimination stage: exact Gaussian elimination with integer pivots on the linear,
 * mode-independent algebraic equations, and a smaller solver system whose methods rebuild the
 * full state from the reduced one and evaluate the stage below.
 *
 * The elimination (NeElimination.h) works on the augmented matrix [DXF | DUF | DTF | I] whose
 * columns stand for the states, the inputs, time and the constant term of each equation.
 * Eliminating a state through one equation substitutes it everywhere; the substitution matrix
 * G that accumulates these steps maps the reduced column vector (kept states, inputs, time,
 * constant terms) to the full one, which gives T_x, T_u, T_t and T_r. */
#include <string.h>

#include "netsolver/netutil/NeKernels.h"
#include "netsolver/netutil/NeMatrixFunction.h"
#include "netsolver/netutil/NeSparseMatrix.h"
#include "NeElimination.h"
#include "NeMethodCalls.h"
#include "NePatternAssembly.h"
#include "NeSolverSystemStages.h"

/* The composed matrix functions of the reduced system, by the method whose values they give. */
enum {
    /* The order is relied on twice: build_stage composes FN_M first and the rest from FN_M + 1,
       and its table of nonzero counts lists the size fields in this same sequence. A new function
       must be inserted at the same place in both. */
    FN_M, FN_DXM, FN_DUM, FN_DTM, FN_DXF, FN_DUF, FN_DTF, FN_DXY, FN_DUY, FN_DTY, FN_DXC,
    NUM_FUNCTIONS
};

/* The first three values double as the index k of the DXF, DUF and DTF patterns in build_flags, so
   they must stay 0, 1 and 2 in that order. */
enum { FLAG_DXF_V_X, FLAG_DUF_V_X, FLAG_DTF_V_X, FLAG_VMF, NUM_FLAGS };

/* Private data of the reduced system. With n parent states and L kept ones, the matrices, index
   lists, flags and tables are fixed at construction; mFull, mParentF and mParentUpdate are scratch
   that the methods overwrite on use, so two evaluations of one stage must not overlap. */
typedef struct VeStage {
    NeSolverSystem* mParent; /* one reference held */
    NeAllocator* mAllocator;
    /* Scratch of ve_f, which evaluates the parent's whole residual here before picking the kept
       equations. */
    NeRealVector mParentF;      /* parent F, n */
    NeRealVector mParentUpdate; /* parent UPDATE, NumDiscStates + NumReinit */
    /* Scratch of full_input; the input it returns points into this buffer. */
    NeRealVector mFull;         /* the full state, n */
    /* Constant part of the reconstruction: the value of the eliminated states when the kept
       states, the inputs and time are zero. */
    NeRealVector mOffset;       /* x_c = T_r·F(0), n */
    /* Full states from reduced states, inputs and time; constants of the functions below. */
    NeSparseMatrix* mTx;
    NeSparseMatrix* mTu;
    NeSparseMatrix* mTt;
    NeSparseMatrix* mH; /* L x n: one 1 per kept equation */
    /* One row per entry of the reduced M and one column per entry of the parent's M, so it maps
       derivatives of mass entries as well as the entries themselves. */
    NeSparseMatrix* mK; /* reduced mass-matrix entries from the parent's */
    NeIntVector mKeptEquations; /* L: parent equation of each reduced equation */
    /* Entry i names the parent state that column i of mTx stands for. The order comes from the
       elimination, and unlike mKeptEquations nothing here relies on it ascending. */
    NeIntVector mKeptStates;    /* L: parent state of each reduced state */
    NeMatrixFunction* mFunctions[NUM_FUNCTIONS];
    NeBoolVector mFlags[NUM_FLAGS]; /* L each */
    /* Applied by ve_update to the tail of the parent's UPDATE output, behind the discrete values. */
    NeSparseMatrix* mReinitMap;     /* NumReinit x NumReinit */
    /* An array of struct copies: strings inside still belong to the parent, which therefore has to
       outlive this stage. The reduced system points at this array and at mVariableData without
       owning them. */
    NeEquationData* mEquationData;  /* L, NULL when the parent has none */
    NeVariableData* mVariableData;  /* L, NULL when the parent has none */
} VeStage;

static VeStage* stage_of(NeSolverSystem* ss) { return (VeStage*)ss->mPrivateData; }

/* ---- Leaves: a parent method pair as a matrix function ------------------------------------ */

typedef struct Leaf {
    /* Borrowed: a leaf takes no reference of its own, so the stage's reference on the parent must
       last until the leaves are destroyed. */
    NeSolverSystem* mSs;
    NeSsMethodIdTag mValuesId;
    NeAllocator* mAllocator;
} Leaf;

static void leaf_evaluate(const NeSystemInput* input, NeRealVector* output, void* data) {
    Leaf* leaf = (Leaf*)data;
    (void)nes_ss_real(leaf->mSs, leaf->mValuesId, input, output);
}

static NeSystemInput* leaf_create_input(NeMatrixFunction* f) {
    Leaf* leaf = (Leaf*)f->mData;
    return nes_create_solver_system_input(leaf->mSs, leaf->mAllocator);
}

static void leaf_destroy(NeMatrixFunction* f) {
    /* Read the allocator first, because it is stored in the block that is freed below. */
    NeAllocator* a = ((Leaf*)f->mData)->mAllocator;
    neu_destroy_sparsity_pattern(f->mPattern, a);
    a->mFreeFcn(a, f->mData);
    a->mFreeFcn(a, f);
}

/* The parent's values method with the pattern its pattern method gives at the zero input. */
static NeMatrixFunction* make_leaf(NeSolverSystem* parent, NeSsMethodIdTag valuesId,
                                   NeSsMethodIdTag patternId, const NeSystemInput* zero,
                                   NeAllocator* a) {
    NeMatrixFunction* f = (NeMatrixFunction*)a->mCallocFcn(a, 1, sizeof(NeMatrixFunction));
    Leaf* leaf = f ? (Leaf*)a->mCallocFcn(a, 1, sizeof(Leaf)) : NULL;
    /* The chain stops at the first failed allocation, so a non-null pattern implies that f and
       leaf exist too, and the single test below covers the three cases. */
    NeSparsityPattern* pattern = leaf ? nes_copy_ss_pattern(parent, zero, patternId, a) : NULL;
    if (!pattern) {
        if (leaf) a->mFreeFcn(a, leaf);
        if (f) a->mFreeFcn(a, f);
        return NULL;
    }
    leaf->mSs = parent;
    leaf->mValuesId = valuesId;
    leaf->mAllocator = a;
    f->mData = leaf;
    f->mPattern = pattern;
    f->mEvaluate = leaf_evaluate;
    f->mCreateInput = leaf_create_input;
    f->mDestroy = leaf_destroy;
    return f;
}

/* ---- Elimination --------------------------------------------------------------------------- */

/* Runs the elimination (NeElimination.h) on the parent's outputs at the zero input; false when
 * an allocation fails. */
static bool run_elimination(NeEliminationResult* e, NeSolverSystem* parent,
                            NeSsMethodOutput* const patterns[3], NeSsMethodOutput* const values[3],
                            NeSsMethodOutput* const rowFlags[4], const NeRealVector* f0,
                            NeAllocator* a) {
    /* A parent without states is valid: no protection array is allocated, and the null pointer is
       not taken for a failed allocation. */
    const uint32_t n = parent->NumStates;
    bool* protectedStates = n ? (bool*)a->mCallocFcn(a, n, sizeof(bool)) : NULL;
    if (n && !protectedStates) return false;
    /* Reinitialisable states are marked as protected so that the elimination keeps them;
       build_reinit_map can then find a reduced state for a parent's reinitialisation value. */
    for (uint32_t i = 0; i < n; ++i)
        protectedStates[i] = parent->mVariableData && parent->mVariableData[i].mIsReinitializable;
    NeEliminationInput in;
    memset(&in, 0, sizeof in);
    in.mNumStates = n;
    in.mNumDiffStates = parent->NumDiffStates;
    in.mNumInputs = parent->NumInputs;
    /* Index k means the same block in both arrays: 0 is the derivative by the states, 1 by the
       inputs, 2 by time. */
    for (int k = 0; k < 3; ++k) {
        in.mPatterns[k] = &patterns[k]->mPattern;
        in.mValues[k] = &values[k]->mReal;
    }
    /* The fourth flag vector is the mode dependence (VMF); the first three say which rows of DXF,
       DUF and DTF vary. */
    for (int k = 0; k < 4; ++k) in.mRowFlags[k] = &rowFlags[k]->mBool;
    in.mProtected = protectedStates;
    /* The residual at the zero input supplies the constant term of the linear equations. For x1 -
       2·x0 + 3 = 0 it is 3, which later becomes the offset -3 of x1. */
    in.mConstant = f0;
    const bool ok = nes_eliminate(&in, e, a);
    if (protectedStates) a->mFreeFcn(a, protectedStates);
    return ok;
}

/* ---- Reduced methods ----------------------------------------------------------------------- */

/* The parent's input at the full state: X_full = T_x·X + T_u·U + T_t·t + x_c. */
static NeSystemInput full_input(VeStage* s, const NeSystemInput* in) {
    /* Starting from the offset overwrites what the previous call left, and the three products then
       add to it. If x1 - 2·x0 + 3 = 0 eliminated x1, T_x is [1; 2] and the offset [0; -3]; a
       reduced state of 5 gives the full state [5; 7], which satisfies the equation. */
    neu_rv_equals_rv(&s->mFull, &s->mOffset);
    neu_rv_plusequals_sm_times_rv(&s->mFull, s->mTx->mValues, s->mTx->mPattern, &in->mX);
    neu_rv_plusequals_sm_times_rv(&s->mFull, s->mTu->mValues, s->mTu->mPattern, &in->mU);
    neu_rv_plusequals_sm_times_rv(&s->mFull, s->mTt->mValues, s->mTt->mPattern, &in->mT);
    /* The struct copy passes inputs, time, discrete values and the other fields through unchanged.
       Just the state vector is replaced, by a view of s->mFull that holds until the next
       full_input on this stage. */
    NeSystemInput full = *in;
    full.mX = s->mFull;
    return full;
}

/* Values come out in the entry order of the function's pattern, the one copy_function_pattern
   hands out, so the two methods of a pair agree entry by entry. */
static int32_t evaluate_function(NeSolverSystem* ss, int fn, const NeSystemInput* in,
                                 NeSsMethodOutput* out) {
    VeStage* s = stage_of(ss);
    const NeSystemInput full = full_input(s, in);
    NeMatrixFunction* f = s->mFunctions[fn];
    f->mEvaluate(&full, &out->mReal, f->mData);
    return 0;
}

/* The pattern was fixed when the function was composed and does not depend on the input. */
static int32_t copy_function_pattern(NeSolverSystem* ss, int fn, NeSsMethodOutput* out) {
    neu_sp_equals_sp(&out->mPattern, stage_of(ss)->mFunctions[fn]->mPattern);
    return 0;
}

/* Defines the values method and its pattern method together, both bound to the same function
   index, so a pair cannot be split between two functions. */
#define VE_FUNCTION_METHODS(name, fn)                                                         \
    static int32_t ve_##name(NeSolverSystem* ss, const NeSystemInput* in,                     \
                             NeSsMethodOutput* out) {                                         \
        return evaluate_function(ss, fn, in, out);                                            \
    }                                                                                         \
    static int32_t ve_##name##_p(NeSolverSystem* ss, const NeSystemInput* in,                 \
                                 NeSsMethodOutput* out) {                                     \
        (void)in;                                                                             \
        return copy_function_pattern(ss, fn, out);                                            \
    }
VE_FUNCTION_METHODS(m, FN_M)
VE_FUNCTION_METHODS(dxm, FN_DXM)
VE_FUNCTION_METHODS(dum, FN_DUM)
VE_FUNCTION_METHODS(dtm, FN_DTM)
VE_FUNCTION_METHODS(dxf, FN_DXF)
VE_FUNCTION_METHODS(duf, FN_DUF)
VE_FUNCTION_METHODS(dtf, FN_DTF)
VE_FUNCTION_METHODS(dxy, FN_DXY)
VE_FUNCTION_METHODS(duy, FN_DUY)
VE_FUNCTION_METHODS(dty, FN_DTY)
VE_FUNCTION_METHODS(dxc, FN_DXC)

static int32_t ve_f(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    /* Evaluates the parent's complete F at the rebuilt state and gathers the kept rows. With kept
       equations {0, 2} the output is F[0], F[2]. The eliminated equations need no residual,
       because the rebuilt state is constructed to satisfy them. */
    VeStage* s = stage_of(ss);
    const NeSystemInput full = full_input(s, in);
    const int32_t status = nes_ss_real(s->mParent, NE_SS_METHOD_F, &full, &s->mParentF);
    for (uint32_t i = 0; i < out->mReal.mN && i < s->mKeptEquations.mN; ++i)
        out->mReal.mX[i] = s->mParentF.mX[s->mKeptEquations.mX[i]];
    /* The parent's status is returned after the copy, so on failure the output holds whatever the
       parent left in mParentF. */
    return status;
}

/* The parent's method of the same id at the full input, into the same output. */
#define VE_PASS_METHOD(name, id)                                                              \
    static int32_t ve_##name(NeSolverSystem* ss, const NeSystemInput* in,                     \
                             NeSsMethodOutput* out) {                                         \
        VeStage* s = stage_of(ss);                                                            \
        const NeSystemInput full = full_input(s, in);                                         \
        return s->mParent->mMethods[id](s->mParent, &full, out);                              \
    }
/* These outputs have the same length in both systems, since the elimination removes states and
   equations but no outputs, zero crossings, modes or discrete values. The parent can therefore
   write straight into the caller's buffer. */
VE_PASS_METHOD(y, NE_SS_METHOD_Y)
VE_PASS_METHOD(c, NE_SS_METHOD_C)
VE_PASS_METHOD(zc, NE_SS_METHOD_ZC)
VE_PASS_METHOD(mode, NE_SS_METHOD_MODE)
VE_PASS_METHOD(cache, NE_SS_METHOD_CACHE)
/* The inputs are not reduced, so the parent answers for them; it is given the full input
 * rather than none, so that a stage below that reads its input is safe. */
VE_PASS_METHOD(udot_req, NE_SS_METHOD_UDOT_REQ)

static int32_t ve_update(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    /* The output is laid out as the discrete values followed by one value per reinitialisable
       state. With 2 discrete values and 3 such states, y[0..1] is copied and y[2..4] is permuted
       into the reduced state order. */
    VeStage* s = stage_of(ss);
    const NeSystemInput full = full_input(s, in);
    const int32_t status = nes_ss_real(s->mParent, NE_SS_METHOD_UPDATE, &full, &s->mParentUpdate);
    const uint32_t nd = ss->NumDiscStates;
    NeRealVector* y = &out->mReal;
    /* The matrix product below adds to its target, so the tail has to start at zero. */
    neu_rv_equals_zero(y);
    for (uint32_t i = 0; i < nd && i < y->mN; ++i) y->mX[i] = s->mParentUpdate.mX[i];
    if (y->mN > nd) {
        /* Both vectors are views into existing buffers that skip the nd discrete values; they own
           nothing and must not be destroyed. */
        NeRealVector reinitOut = {y->mN - nd, y->mX + nd};
        NeRealVector reinitIn = {s->mParentUpdate.mN - nd, s->mParentUpdate.mX + nd};
        neu_rv_plusequals_sm_times_rv(&reinitOut, s->mReinitMap->mValues,
                                      s->mReinitMap->mPattern, &reinitIn);
    }
    return status;
}

/* The flags were computed by build_flags and are merely copied, so the input is ignored. */
#define VE_FLAG_METHOD(name, flag)                                                            \
    static int32_t ve_##name(NeSolverSystem* ss, const NeSystemInput* in,                     \
                             NeSsMethodOutput* out) {                                         \
        (void)in;                                                                             \
        neu_bv_equals_bv(&out->mBool, &stage_of(ss)->mFlags[flag]);                           \
        return 0;                                                                             \
    }
VE_FLAG_METHOD(dxf_v_x, FLAG_DXF_V_X)
VE_FLAG_METHOD(duf_v_x, FLAG_DUF_V_X)
VE_FLAG_METHOD(dtf_v_x, FLAG_DTF_V_X)
VE_FLAG_METHOD(vmf, FLAG_VMF)

static NeSsMethodFcn const kVeMethods[NE_SS_NUM_METHODS] = {
    [NE_SS_METHOD_M_P] = ve_m_p,         [NE_SS_METHOD_M] = ve_m,
    [NE_SS_METHOD_DXM_P] = ve_dxm_p,     [NE_SS_METHOD_DXM] = ve_dxm,
    [NE_SS_METHOD_DUM_P] = ve_dum_p,     [NE_SS_METHOD_DUM] = ve_dum,
    [NE_SS_METHOD_DTM_P] = ve_dtm_p,     [NE_SS_METHOD_DTM] = ve_dtm,
    [NE_SS_METHOD_F] = ve_f,             [NE_SS_METHOD_VMF] = ve_vmf,
    [NE_SS_METHOD_DXF_P] = ve_dxf_p,     [NE_SS_METHOD_DXF] = ve_dxf,
    [NE_SS_METHOD_DUF_P] = ve_duf_p,     [NE_SS_METHOD_DUF] = ve_duf,
    [NE_SS_METHOD_DTF_P] = ve_dtf_p,     [NE_SS_METHOD_DTF] = ve_dtf,
    [NE_SS_METHOD_Y] = ve_y,             [NE_SS_METHOD_DXY_P] = ve_dxy_p,
    [NE_SS_METHOD_DXY] = ve_dxy,         [NE_SS_METHOD_DUY_P] = ve_duy_p,
    [NE_SS_METHOD_DUY] = ve_duy,         [NE_SS_METHOD_DTY_P] = ve_dty_p,
    [NE_SS_METHOD_DTY] = ve_dty,         [NE_SS_METHOD_C] = ve_c,
    [NE_SS_METHOD_DXC_P] = ve_dxc_p,     [NE_SS_METHOD_DXC] = ve_dxc,
    [NE_SS_METHOD_ZC] = ve_zc,           [NE_SS_METHOD_MODE] = ve_mode,
    [NE_SS_METHOD_UDOT_REQ] = ve_udot_req, [NE_SS_METHOD_DXF_V_X] = ve_dxf_v_x,
    [NE_SS_METHOD_DUF_V_X] = ve_duf_v_x, [NE_SS_METHOD_DTF_V_X] = ve_dtf_v_x,
    [NE_SS_METHOD_UPDATE] = ve_update,   [NE_SS_METHOD_CACHE] = ve_cache,
};

/* ---- Destruction --------------------------------------------------------------------------- */

static void free_stage(VeStage* s) {
    /* Also serves a stage whose construction stopped halfway: the struct comes from calloc, so
       whatever was not yet built is null or empty. The parent reference is left alone, because
       destroy_ve releases it while a failed construction must not. */
    NeAllocator* a = s->mAllocator;
    /* The composed functions go first, as they were built on the matrices destroyed further down
       and on leaves that point at the parent. Destroying the outermost function has to take its
       operands with it, for no other pointer to them is kept. */
    for (int f = 0; f < NUM_FUNCTIONS; ++f)
        if (s->mFunctions[f]) s->mFunctions[f]->mDestroy(s->mFunctions[f]);
    neu_destroy_real_vector_fields(&s->mParentF, a);
    neu_destroy_real_vector_fields(&s->mParentUpdate, a);
    neu_destroy_real_vector_fields(&s->mFull, a);
    neu_destroy_real_vector_fields(&s->mOffset, a);
    neu_destroy_sparse_matrix(s->mTx, a);
    neu_destroy_sparse_matrix(s->mTu, a);
    neu_destroy_sparse_matrix(s->mTt, a);
    neu_destroy_sparse_matrix(s->mH, a);
    neu_destroy_sparse_matrix(s->mK, a);
    neu_destroy_int_vector_fields(&s->mKeptEquations, a);
    neu_destroy_int_vector_fields(&s->mKeptStates, a);
    for (int f = 0; f < NUM_FLAGS; ++f) neu_destroy_bool_vector_fields(&s->mFlags[f], a);
    neu_destroy_sparse_matrix(s->mReinitMap, a);
    if (s->mEquationData) a->mFreeFcn(a, s->mEquationData);
    if (s->mVariableData) a->mFreeFcn(a, s->mVariableData);
    a->mFreeFcn(a, s);
}

static void destroy_ve(NeSolverSystem* ss, NeAllocator* allocator) {
    VeStage* s = stage_of(ss);
    /* Fetch the parent before free_stage frees the struct that holds it, and release it
       afterwards, since the leaves refer to it until they are destroyed. */
    NeSolverSystem* parent = s->mParent;
    free_stage(s);
    nes_release_solver_system(parent, allocator);
    nes_free_solver_system_record(ss, allocator);
}

static NeSolverSystem* ve_parent(NeSolverSystem* ss) { return stage_of(ss)->mParent; }

/* ---- Construction -------------------------------------------------------------------------- */

/* A 0/1 matrix with a 1 at (i, columns[i]) for every row i. */
static NeSparseMatrix* selection(uint32_t numCol, const NeIntVector* columns, NeAllocator* a) {
    /* There is one entry per row, so the entry count and the row count are both columns->mN.
       Multiplying from the left by this matrix picks those rows of the other operand. */
    NeSparseMatrix* m = neu_create_sparse_matrix(columns->mN, columns->mN, numCol, a);
    if (!m) return NULL;
    /* The columns are ascending, so entry i is the only one of its column. */
    uint32_t e = 0;
    /* One merged walk over the columns and the ascending list fills the compressed form. For
       columns {0, 2} and numCol 3, mJc becomes 0, 1, 1, 2 and mIr 0, 1. An unsorted list would
       leave entries behind. */
    for (uint32_t j = 0; j < numCol; ++j) {
        m->mPattern->mJc[j] = (int32_t)e;
        while (e < columns->mN && (uint32_t)columns->mX[e] == j) {
            m->mPattern->mIr[e] = (int32_t)e;
            m->mValues->mX[e] = 1.0;
            ++e;
        }
    }
    m->mPattern->mJc[numCol] = (int32_t)e;
    return m;
}

/* K: the reduced mass-matrix entries as combinations of the parent's. An entry (r', c') of
 * H·M·T_x sums M(e, c)·T_x(c, c') over the parent states c, e being the kept equation r'. */
static NeSparseMatrix* mass_entry_map(const NeSparsityPattern* reduced,
                                      const NeSparsityPattern* mass, const NeSparseMatrix* tx,
                                      const NeIntVector* keptEquations, NeAllocator* a) {
    const NeSparsityPattern* tp = tx->mPattern;
    /* Upper bound on the triples: each entry of a reduced column can meet each entry of the same
       column of T_x. A column with 2 and 3 entries adds 6. Summing in 64 bits keeps the products
       exact until the range check. */
    uint64_t bound = 0;
    for (uint32_t c = 0; c < reduced->mNumCol; ++c)
        bound += (uint64_t)(reduced->mJc[c + 1] - reduced->mJc[c]) *
                 (uint64_t)(tp->mJc[c + 1] - tp->mJc[c]);
    /* A bound outside the int32 index range is reported like a failed allocation and makes the
       stage construction fail. */
    if (bound > INT32_MAX) return NULL;
    const uint32_t count = (uint32_t)bound;
    uint32_t* rows = count ? (uint32_t*)a->mCallocFcn(a, count, sizeof(uint32_t)) : NULL;
    uint32_t* cols = count ? (uint32_t*)a->mCallocFcn(a, count, sizeof(uint32_t)) : NULL;
    double* values = count ? (double*)a->mCallocFcn(a, count, sizeof(double)) : NULL;
    NeSparseMatrix* k = NULL;
    /* A count of zero is a valid case, such as a system without mass entries, and yields a K
       without entries. */
    if (!count || (rows && cols && values)) {
        uint32_t used = 0;
        for (uint32_t c = 0; c < reduced->mNumCol; ++c)
            for (int32_t kr = reduced->mJc[c]; kr < reduced->mJc[c + 1]; ++kr) {
                const uint32_t equation = (uint32_t)keptEquations->mX[reduced->mIr[kr]];
                for (int32_t kt = tp->mJc[c]; kt < tp->mJc[c + 1]; ++kt) {
                    /* km is the position of M(e, c) within the parent's entry list. A negative
                       result means the parent has no such entry, so the term adds nothing and
                       takes no slot; used may therefore end below count. */
                    const int32_t km = nes_find_entry(mass, equation, (uint32_t)tp->mIr[kt]);
                    if (km < 0) continue;
                    /* K is indexed by entry numbers, not by equations and states: row kr is a
                       reduced entry and column km a parent entry. If a reduced entry equals M(e,
                       0) + 2·M(e, 1), its row holds 1 and 2 at the positions of those two parent
                       entries. */
                    rows[used] = (uint32_t)kr;
                    cols[used] = (uint32_t)km;
                    values[used] = tx->mValues->mX[kt];
                    ++used;
                }
            }
        k = nes_sparse_matrix_from_entries(nes_nnz(reduced), nes_nnz(mass), used, rows, cols,
                                           values, a);
    }
    if (rows) a->mFreeFcn(a, rows);
    if (cols) a->mFreeFcn(a, cols);
    if (values) a->mFreeFcn(a, values);
    return k;
}

/* The rows of H·(P·T) with an entry, P·T being given; false when an allocation fails. */
static bool selected_rows(NeBoolVector* flags, const NeSparseMatrix* h,
                          const NeSparsityPattern* pt, NeAllocator* a) {
    /* Works on structure alone: a row is flagged when the product pattern has an entry in it,
       whatever the numeric values may cancel to. */
    NeSparsityPattern* product = neu_create_product_sparsity_pattern(h->mPattern, pt, a);
    if (!product) return false;
    neu_bv_equals_findnzrows_sp(flags, product);
    neu_destroy_sparsity_pattern(product, a);
    return true;
}

/* P restricted to the flagged rows, times T's pattern, plus (when given) Q restricted likewise. */
static NeSparsityPattern* varying_pattern(const NeSparsityPattern* px, const NeSparseMatrix* t,
                                          const NeSparsityPattern* q, const NeBoolVector* qRows,
                                          NeAllocator* a) {
    /* Without q the product is the whole answer, and a failed product gives NULL by the same
       return. */
    NeSparsityPattern* product = neu_create_product_sparsity_pattern(px, t->mPattern, a);
    if (!product || !q) return product;
    /* Just the flagged rows of q vary; its other rows are constant and must not mark the sum as
       varying. */
    NeSparsityPattern* restricted = neu_create_restriction_sparsity_pattern(q, qRows, NULL, a);
    NeSparsityPattern* sum =
        restricted ? neu_create_sum_sparsity_pattern(product, restricted, a) : NULL;
    /* The sum is a pattern of its own, so both operands are released here whether or not it could
       be made. */
    neu_destroy_sparsity_pattern(product, a);
    neu_destroy_sparsity_pattern(restricted, a);
    return sum;
}

/* Per FN_*: the composed function; NULL when an allocation fails (the operands are then gone). */
static NeMatrixFunction* compose(VeStage* s, int fn, const NeSystemInput* zero) {
    /* Applies the chain rule to parent functions evaluated at the full state. Expressions are
       built from the inside out, and a failed inner step reaches the outer constructors as NULL,
       so the caller has a single result to test. */
    NeSolverSystem* p = s->mParent;
    NeAllocator* a = s->mAllocator;
/* Pastes the id and its _P partner from one name, so a leaf's values and pattern belong to the
   same parent method. */
#define LEAF(name) make_leaf(p, NE_SS_METHOD_##name, NE_SS_METHOD_##name##_P, zero, a)
#define TIMES(f, t) neu_create_matrix_times_constant_matrix_function(f, (t)->mPattern, (t)->mValues, a)
#define CTIMES(c, f) neu_create_constant_matrix_times_matrix_function((c)->mPattern, (c)->mValues, f, a)
#define PLUS(f, g) neu_create_matrix_plus_matrix_function(f, g, a)
    switch (fn) {
    /* T_x on the right combines the parent's state columns into the kept ones, and H on the left
       drops the eliminated rows. */
    case FN_M: return CTIMES(s->mH, TIMES(LEAF(M), s->mTx));
    /* The rows of DXM stand for entries of M rather than equations, so K takes the place of H.
       Hence mK must exist before this case and the next two are composed. */
    case FN_DXM: return CTIMES(s->mK, TIMES(LEAF(DXM), s->mTx));
    /* An input reaches M directly and through the eliminated states, whose dependence on it is
       T_u: the derivative is DXM·T_u + DUM. The time derivative below has the same two parts. */
    case FN_DUM: return CTIMES(s->mK, PLUS(TIMES(LEAF(DXM), s->mTu), LEAF(DUM)));
    case FN_DTM: return CTIMES(s->mK, PLUS(TIMES(LEAF(DXM), s->mTt), LEAF(DTM)));
    case FN_DXF: return CTIMES(s->mH, TIMES(LEAF(DXF), s->mTx));
    /* The sum covers both paths again. If a row reads x1 + u and x1 was replaced by 2·x0 + 3·u,
       its derivative by u is 1·3 + 1 = 4. */
    case FN_DUF: return CTIMES(s->mH, PLUS(TIMES(LEAF(DXF), s->mTu), LEAF(DUF)));
    case FN_DTF: return CTIMES(s->mH, PLUS(TIMES(LEAF(DXF), s->mTt), LEAF(DTF)));
    /* The outputs are not reduced, so the output derivatives take no selection on the left. */
    case FN_DXY: return TIMES(LEAF(DXY), s->mTx);
    case FN_DUY: return PLUS(TIMES(LEAF(DXY), s->mTu), LEAF(DUY));
    case FN_DTY: return PLUS(TIMES(LEAF(DXY), s->mTt), LEAF(DTY));
    case FN_DXC: return TIMES(LEAF(DXC), s->mTx);
    default: return NULL;
    }
#undef LEAF
#undef TIMES
#undef CTIMES
#undef PLUS
}

/* The parent's outputs at the zero input that the elimination reads. */
typedef struct ParentOutputs {
    NeSsMethodOutput* mPatterns[3]; /* DXF_P, DUF_P, DTF_P */
    NeSsMethodOutput* mValues[3];   /* DXF, DUF, DTF */
    NeSsMethodOutput* mFlags[4];    /* DXF_V_X, DUF_V_X, DTF_V_X, VMF */
    NeSsMethodOutput* mF;
} ParentOutputs;

/* Position k in this table, in kValueIds and in the first three of kFlagIds refers to the same
   derivative. ParentOutputs is filled and freed through these tables, so each output is destroyed
   under the id that made it. */
static const NeSsMethodIdTag kPatternIds[3] = {NE_SS_METHOD_DXF_P, NE_SS_METHOD_DUF_P,
                                               NE_SS_METHOD_DTF_P};
static const NeSsMethodIdTag kValueIds[3] = {NE_SS_METHOD_DXF, NE_SS_METHOD_DUF,
                                             NE_SS_METHOD_DTF};
static const NeSsMethodIdTag kFlagIds[4] = {NE_SS_METHOD_DXF_V_X, NE_SS_METHOD_DUF_V_X,
                                            NE_SS_METHOD_DTF_V_X, NE_SS_METHOD_VMF};

static void free_parent_outputs(NeSolverSystem* p, ParentOutputs* o, NeAllocator* a) {
    for (int k = 0; k < 3; ++k) {
        nes_destroy_ss_output(p, kPatternIds[k], o->mPatterns[k], a);
        nes_destroy_ss_output(p, kValueIds[k], o->mValues[k], a);
    }
    for (int k = 0; k < 4; ++k) nes_destroy_ss_output(p, kFlagIds[k], o->mFlags[k], a);
    nes_destroy_ss_output(p, NE_SS_METHOD_F, o->mF, a);
}

static bool evaluate_parent_outputs(NeSolverSystem* p, const NeSystemInput* zero,
                                    ParentOutputs* o, NeAllocator* a) {
    /* The &= form does not short-circuit: the remaining outputs are still requested after a
       failure, and every slot is assigned. free_parent_outputs is the one cleanup for both
       results. */
    bool ok = true;
    for (int k = 0; k < 3; ++k) {
        ok &= (o->mPatterns[k] = nes_evaluate_ss(p, zero, a, kPatternIds[k])) != NULL;
        ok &= (o->mValues[k] = nes_evaluate_ss(p, zero, a, kValueIds[k])) != NULL;
    }
    for (int k = 0; k < 4; ++k) ok &= (o->mFlags[k] = nes_evaluate_ss(p, zero, a, kFlagIds[k])) != NULL;
    ok &= (o->mF = nes_evaluate_ss(p, zero, a, NE_SS_METHOD_F)) != NULL;
    return ok;
}

/* T_x, T_u, T_t, the kept equations and states, H and the offset from the elimination. */
static bool take_result(VeStage* s, const NeEliminationResult* e) {
    NeSolverSystem* p = s->mParent;
    NeAllocator* a = s->mAllocator;
    const uint32_t n = p->NumStates, nu = p->NumInputs;
    const uint32_t kept = e->mRowsLeft;
    const NeSparseMatrix* g = e->mSubstitution;
    /* Column boundaries of G: kept states, then inputs, one column for time and one for the
       constant. With 2 kept states and 1 input the states are columns 0 and 1, the input 2, time 3
       and the constant 4. */
    const uint32_t c0 = kept, c1 = kept + nu, c2 = kept + nu + 1;
    s->mTx = neu_create_section_sparse_matrix(g, 0, n, 0, c0, a);
    s->mTu = neu_create_section_sparse_matrix(g, 0, n, c0, c1, a);
    s->mTt = neu_create_section_sparse_matrix(g, 0, n, c1, c2, a);
    /* The vector creators return true on failure, the reverse of the bool functions in this file.
       Pieces already made stay in the stage for free_stage. */
    if (!s->mTx || !s->mTu || !s->mTt ||
        neu_create_int_vector_fields(&s->mKeptEquations, kept, a) ||
        neu_create_int_vector_fields(&s->mKeptStates, kept, a) ||
        neu_create_real_vector_fields(&s->mOffset, n, a))
        return false;
    /* The last column, the constant's. */
    const NeSparsityPattern* gp = g->mPattern;
    /* Adding 0.0 turns a negative zero into a positive one, so no -0.0 enters the offset. Rows
       without an entry in this column are not written here. */
    for (int32_t k = gp->mJc[c2]; k < gp->mJc[c2 + 1]; ++k)
        s->mOffset.mX[gp->mIr[k]] = 0.0 + g->mValues->mX[k];
    /* Scanning the parent's equations upwards makes the list ascending, which selection needs for
       H. */
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (!e->mEliminated->mX[i]) s->mKeptEquations.mX[k++] = (int32_t)i;
    /* The first `kept` entries of mColumns name the states that the leading columns of G stand
       for, so T_x and mKeptStates share one order. */
    for (uint32_t i = 0; i < kept; ++i) s->mKeptStates.mX[i] = e->mColumns->mX[i];
    s->mH = selection(n, &s->mKeptEquations, a);
    return s->mH != NULL;
}

/* The reduced rows with a varying entry and the reduced mode dependence. */
static bool build_flags(VeStage* s, const ParentOutputs* o) {
    NeAllocator* a = s->mAllocator;
    const uint32_t kept = s->mKeptEquations.mN;
    for (int f = 0; f < NUM_FLAGS; ++f)
        if (neu_create_bool_vector_fields(&s->mFlags[f], kept, a)) return false;
    /* Marks which rows of the reduced DXF, DUF and DTF can change with the input. The transforms
       are constant, so a reduced entry varies just where a varying parent row feeds it. */
    const NeBoolVector* dxfRows = &o->mFlags[0]->mBool;
    /* Dropping the constant rows of DXF first keeps them from marking anything; the restricted
       pattern then serves the three products. */
    NeSparsityPattern* px =
        neu_create_restriction_sparsity_pattern(&o->mPatterns[0]->mPattern, dxfRows, NULL, a);
    if (!px) return false;
    /* The second and third patterns add the parent's own varying rows of DUF and DTF, matching the
       two-part sums in compose. */
    NeSparsityPattern* pattern[3] = {
        varying_pattern(px, s->mTx, NULL, NULL, a),
        varying_pattern(px, s->mTu, &o->mPatterns[1]->mPattern, &o->mFlags[1]->mBool, a),
        varying_pattern(px, s->mTt, &o->mPatterns[2]->mPattern, &o->mFlags[2]->mBool, a)};
    bool ok = true;
    /* A failure skips the remaining flags, but the loop still runs on so that the later patterns
       are freed. */
    for (int f = 0; f < 3; ++f) {
        ok = ok && pattern[f] && selected_rows(&s->mFlags[f], s->mH, pattern[f], a);
        neu_destroy_sparsity_pattern(pattern[f], a);
    }
    neu_destroy_sparsity_pattern(px, a);
    /* Mode dependence carries over row by row: the equations used for elimination do not depend on
       the mode, so substituting them brings no new dependence into a kept row. */
    for (uint32_t i = 0; i < kept; ++i)
        s->mFlags[FLAG_VMF].mX[i] = o->mFlags[3]->mBool.mX[s->mKeptEquations.mX[i]] ? 1 : 0;
    return ok;
}

/* Maps the parent's reinitialisation values onto the reduced system's: a 1 at (i, j) when the
 * i-th reinitialisable reduced state is the j-th reinitialisable parent state. */
static bool build_reinit_map(VeStage* s) {
    /* The two systems number their reinitialisable states separately, and the elimination may
       reorder the kept states. If parent states 1 and 3 are reinitialisable and the kept order is
       {3, 1}, reduced value 0 comes from parent value 1 and the reverse, giving ones at (0, 1) and
       (1, 0). */
    NeSolverSystem* p = s->mParent;
    NeAllocator* a = s->mAllocator;
    const uint32_t n = p->NumStates, r = p->NumReinit;
    uint32_t* rows = r ? (uint32_t*)a->mCallocFcn(a, r, sizeof(uint32_t)) : NULL;
    uint32_t* cols = r ? (uint32_t*)a->mCallocFcn(a, r, sizeof(uint32_t)) : NULL;
    double* ones = r ? (double*)a->mCallocFcn(a, r, sizeof(double)) : NULL;
    NeIntVector* order = neu_create_int_vector(n, a);
    bool ok = order && (!r || (rows && cols && ones));
    if (ok) {
        /* Position of each reinitialisable parent state among them (-1 for the others). */
        uint32_t count = 0;
        for (uint32_t i = 0; i < n; ++i)
            order->mX[i] = p->mVariableData && p->mVariableData[i].mIsReinitializable &&
                                   count < r
                               ? (int32_t)count++
                               : -1;
        /* used counts the reinitialisable states met so far in reduced order and serves as the row
           number; other states are skipped without using up a row. */
        uint32_t used = 0;
        for (uint32_t i = 0; i < s->mKeptStates.mN; ++i) {
            const int32_t j = order->mX[s->mKeptStates.mX[i]];
            if (j < 0 || used >= r) continue;
            rows[used] = used;
            cols[used] = (uint32_t)j;
            ones[used] = 1.0;
            ++used;
        }
        /* The size stays r x r because NumReinit is carried over from the parent unchanged. */
        s->mReinitMap = nes_sparse_matrix_from_entries(r, r, used, rows, cols, ones, a);
        ok = s->mReinitMap != NULL;
    }
    neu_destroy_int_vector(order, a);
    if (rows) a->mFreeFcn(a, rows);
    if (cols) a->mFreeFcn(a, cols);
    if (ones) a->mFreeFcn(a, ones);
    return ok;
}

/* The parent's entries of the kept equations and states, in the reduced order. */
static bool build_tables(VeStage* s) {
    NeSolverSystem* p = s->mParent;
    NeAllocator* a = s->mAllocator;
    const uint32_t kept = s->mKeptStates.mN;
    /* With no states left both tables stay null, which avoids a zero-sized allocation that could
       look like a failure. */
    if (kept == 0) return true;
    if (p->mEquationData) {
        s->mEquationData = (NeEquationData*)a->mCallocFcn(a, kept, sizeof(NeEquationData));
        if (!s->mEquationData) return false;
        /* Equations and variables go through different index lists: reduced row i and reduced
           column i can come from different parent positions. */
        for (uint32_t i = 0; i < kept; ++i)
            s->mEquationData[i] = p->mEquationData[s->mKeptEquations.mX[i]];
    }
    if (p->mVariableData) {
        s->mVariableData = (NeVariableData*)a->mCallocFcn(a, kept, sizeof(NeVariableData));
        if (!s->mVariableData) return false;
        for (uint32_t i = 0; i < kept; ++i)
            s->mVariableData[i] = p->mVariableData[s->mKeptStates.mX[i]];
    }
    return true;
}

/* Builds in dependency order: parent outputs, elimination, transforms, the composed M, K, then the
   other functions and tables. Each step is skipped once ok is false, the temporaries are freed on
   both paths, and what the stage owns is left to the caller to free. */
static bool build_stage(VeStage* s, NeSolverSystem* ss) {
    NeSolverSystem* p = s->mParent;
    NeAllocator* a = s->mAllocator;
    NeSystemInput* zero = nes_create_solver_system_input(p, a);
    ParentOutputs o;
    /* Zeroing o and e first lets the cleanup below run even when the zero input could not be made
       and neither was filled. */
    memset(&o, 0, sizeof o);
    NeEliminationResult e;
    memset(&e, 0, sizeof e);
    bool ok = zero && evaluate_parent_outputs(p, zero, &o, a) &&
              run_elimination(&e, p, o.mPatterns, o.mValues, o.mFlags, &o.mF->mReal, a) &&
              take_result(s, &e);
    nes_free_elimination_result(&e, a);
    ok = ok && !neu_create_real_vector_fields(&s->mParentF, p->NumStates, a) &&
         !neu_create_real_vector_fields(&s->mParentUpdate, p->NumDiscStates + p->NumReinit, a) &&
         !neu_create_real_vector_fields(&s->mFull, p->NumStates, a);
    /* H·M·T_x must exist before K can be matched against it. */
    ok = ok && (s->mFunctions[FN_M] = compose(s, FN_M, zero)) != NULL;
    /* K needs the patterns of both mass matrices: the reduced one from the function just composed
       and the parent's, fetched here for this single use. */
    if (ok) {
        NeSsMethodOutput* mass = nes_evaluate_ss(p, zero, a, NE_SS_METHOD_M_P);
        s->mK = mass ? mass_entry_map(s->mFunctions[FN_M]->mPattern, &mass->mPattern, s->mTx,
                                      &s->mKeptEquations, a)
                     : NULL;
        nes_destroy_ss_output(p, NE_SS_METHOD_M_P, mass, a);
        ok = s->mK != NULL;
    }
    /* Continues after FN_M, which is already in place; composing it again would lose the first
       one. */
    for (int f = FN_M + 1; ok && f < NUM_FUNCTIONS; ++f)
        ok = (s->mFunctions[f] = compose(s, f, zero)) != NULL;
    /* The flags are derived from the parent outputs in o, so this has to come before they are
       freed. */
    ok = ok && build_flags(s, &o) && build_reinit_map(s) && build_tables(s);
    free_parent_outputs(p, &o, a);
    neu_destroy_system_input(zero, a);
    if (!ok) return false;

    /* Take over the parent's sizes first and then overwrite the ones the reduction changes: the
       number of states and the nonzero counts. Copying afterwards would undo them. */
    nes_copy_solver_system_sizes(ss, p);
    ss->NumStates = s->mKeptStates.mN;
    /* Listed in the order of the FN_ enumerators, which index it. */
    uint32_t* const counts[NUM_FUNCTIONS] = {
        &ss->NumMNzMax,   &ss->NumDxmNzMax, &ss->NumDumNzMax, &ss->NumDtmNzMax,
        &ss->NumDxfNzMax, &ss->NumDufNzMax, &ss->NumDtfNzMax, &ss->NumDxyNzMax,
        &ss->NumDuyNzMax, &ss->NumDtyNzMax, &ss->NumDxcNzMax};
    for (int f = 0; f < NUM_FUNCTIONS; ++f) *counts[f] = nes_nnz(s->mFunctions[f]->mPattern);
    ss->mEquationData = s->mEquationData;
    ss->mVariableData = s->mVariableData;
    return true;
}

/* Takes over the caller's reference to parent on success and releases it when the new system is
   destroyed. On NULL nothing has been released, and the parent still belongs to the caller. */
NeSolverSystem* nes_variable_elimination_stage(NeSolverSystem* parent, NeAllocator* allocator) {
    NeSolverSystem* ss = nes_allocate_solver_system(allocator);
    VeStage* s = ss ? (VeStage*)allocator->mCallocFcn(allocator, 1, sizeof(VeStage)) : NULL;
    if (!s) {
        if (ss) nes_free_solver_system_record(ss, allocator);
        return NULL;
    }
    /* build_stage and free_stage both read these two fields, so they are set before either can
       run. */
    s->mParent = parent;
    s->mAllocator = allocator;
    if (!build_stage(s, ss)) {
        free_stage(s);
        nes_free_solver_system_record(ss, allocator);
        return NULL;
    }
    /* The method table and private data are installed once the stage is complete; until then ss is
       a bare record, which the failure path frees as such. */
    for (int id = 0; id < NE_SS_NUM_METHODS; ++id) ss->mMethods[id] = kVeMethods[id];
    ss->mDestroy = destroy_ve;
    ss->mParent = ve_parent;
    ss->mPrivateData = s;
    ss->mDynamicSystem = nes_parent_dynamic_system;
    return ss;
}
