/* The DAE's solves: the state derivative at a point (XP0, XP0_XF), the projection onto the
 * hidden constraints (CONSAT, CONSAT_XF), consistent initial conditions with the modes held
 * (CIC) or iterated together with the discrete updates (CIC_MODE), the full initialisation from
 * the variables' initial values (IC_MODE), and the input-derivative flags of UDOT_REQ_XF.
 *
 * Notation: n states, the first d differential, nc constraints; M·ẋ = F with M non-zero only
 * in differential columns. */
#include <math.h>
#include <string.h>

#include "netsolver/netsolver/NeSolverErrors.h"
#include "netsolver/netutil/NeKernels.h"
#include "netsolver/netutil/NeModalSolver.h"
#include "netsolver/netutil/NeNonlinearSolver.h"
#include "NeDaeInternal.h"
#include "NeSparseQr.h"
#include "NeMethodCalls.h"
#include "NePatternAssembly.h"
#include "NeSolverSystemRecord.h"

/* Row weights of the DC problem: differential rows barely pull towards the start point, the
 * others fully. */
static const double kDcDifferentialWeight = -1e-8;
/* Since both weights are negative, the DC residual reads F - M·w·(x - x_start) with w = 1e-8 or 1.
   That has the form of one implicit Euler step, of length 1e8 on differential rows and of length 1
   on the others, so the differential rows come close to a steady state. */
static const double kDcAlgebraicWeight = -1.0;
/* Mode-iteration passes without a fixed cost. */
static const uint32_t kModeIterationLimit = 100;

/* The operand of a time Jacobian's column: ∂/∂t times dt/dt. */
static double kOne = 1.0;
/* A one-element vector holding 1.0. It lets the one-column matrices DTF and DTM go through the
   same matrix-vector routines as the input and state Jacobians. */
static const NeRealVector kUnit = {1, &kOne};

/* ---- Linear solves on a fixed pattern ------------------------------------------------------ */

typedef struct LinearSolve {
    /* NULL until mCreate succeeds and again after destruction; destroy_linear uses that to decide
       whether there is something to release. */
    void* mHandle;
    bool mPrepared;
} LinearSolve;

/* Creates the solver for one sparsity pattern; later solves pass values in that pattern's entry
   order. On false the record may be half built, and destroy_linear still has to run on it. */
static bool create_linear(LinearSolve* l, const NeLinearAlgebra* la, NeAllocator* a,
                          const NeSparsityPattern* pattern) {
    l->mHandle = la->mCreate(a, pattern);
    if (!l->mHandle) return false;
    /* Set before mPrepare runs, so that a preparation that fails midway still gets its workspace
       released by destroy_linear. */
    l->mPrepared = true;
    if (la->mPrepare && la->mPrepare(l->mHandle) != 0) return false;
    return true;
}

/* Releases the workspace first, because that call still needs the handle. A zero-filled record and
   a second call both stop at the NULL test. */
static void destroy_linear(LinearSolve* l, const NeLinearAlgebra* la, NeAllocator* a) {
    if (!l->mHandle) return;
    if (l->mPrepared && la->mFreeWorkSpace) la->mFreeWorkSpace(l->mHandle);
    la->mDestroy(a, l->mHandle);
    l->mHandle = NULL;
}

/* Factor, solve, release; non-zero when the factorisation or the solve fails. */
static int32_t solve_linear(LinearSolve* l, const NeLinearAlgebra* la, const double* values,
                            double* x, const double* b) {
    /* A solver may come without a separate factor step. In that case mSolve, which receives the
       values as well, does the whole job. */
    if (la->mFactor) {
        const int32_t status = la->mFactor(l->mHandle, values);
        if (status != 0) {
            /* Factors are released after a failed factorisation too, so that no partial factor is
               carried into the next solve on this handle. */
            if (la->mReleaseFactors) la->mReleaseFactors(l->mHandle);
            return status;
        }
    }
    /* The status is kept in a variable because the release has to come after the solve and before
       the return. */
    const int32_t status = la->mSolve(l->mHandle, values, x, b);
    if (la->mReleaseFactors) la->mReleaseFactors(l->mHandle);
    return status;
}

/* ---- Nonlinear problems -------------------------------------------------------------------- */

typedef enum ProblemKind {
    PROBLEM_ALGEBRAIC, /* unknowns x_d..x_{n-1}; residual: rows d..n-1 of F */
    PROBLEM_INDEX1,    /* unknowns ẋ_0..ẋ_{d-1}, x_d..x_{n-1}; residual: F - M·(ẋ, 0) */
    PROBLEM_DC         /* unknowns all states; residual: F + E·M·(x - x_start) */
} ProblemKind;

typedef struct DaeProblem {
    NeModalProblem mModal; /* first: the callbacks cast back */
    ProblemKind mKind;
    NeSolverSystem* mSs;
    NeAllocator* mAllocator;
    const NeSparsityPattern* mMassPattern;
    const NeSparsityPattern* mDxfPattern;
    /* States and differential states. States 0..mD-1 are differential and mD..mN-1 algebraic. */
    uint32_t mN, mD;
    NeSystemInput* mInput;       /* the evaluation point, the solver system's sizes */
    NeSparsityPattern* mPattern; /* the Jacobian's */
    int32_t* mMassMap;           /* index-1 and DC: M entries in mPattern */
    int32_t* mDxfMap;            /* index-1 and DC: DXF entries in mPattern */
    /* First guess on entry to the solver and result afterwards. Its length is the column count of
       mPattern: mN - mD for the algebraic problem and mN for the other two. */
    NeRealVector mUnknowns;
    NeRealVector mF;
    /* Values of M in the entry order of mMassPattern, so that entry k of this vector lies in row
       mIr[k] of that pattern. */
    NeRealVector mM;
    NeRealVector mDxf;
    /* Has length 0 for the other two kinds, which must not read it. */
    NeRealVector mStart; /* DC: the start point */
} DaeProblem;

/* A callback receives just the modal part; mData, set in build_problem, leads back to the whole
   record. The record must therefore keep its address once it is built. */
static DaeProblem* problem_of(NeModalProblem* modal) { return (DaeProblem*)modal->mData; }

/* Puts the modes and the unknowns into the evaluation point. */
static void place(DaeProblem* p, const NeIntVector* modes, const NeRealVector* x) {
    /* NULL leaves the modes of the evaluation point as they are, which is what problem_store
       relies on. */
    if (modes) neu_iv_equals_iv(&p->mInput->mM, modes);
    double* X = p->mInput->mX.mX;
    switch (p->mKind) {
    case PROBLEM_ALGEBRAIC:
        /* The unknowns are numbered from 0, the algebraic states from mD. With n = 5 and d = 3,
           x[0] goes to X[3] and x[1] to X[4]. */
        for (uint32_t i = p->mD; i < p->mN; ++i) X[i] = x->mX[i - p->mD];
        break;
    case PROBLEM_INDEX1:
        /* The first mD unknowns are derivatives and have no place in X, so the differential states
           keep the values loaded from the input. This is how the index-1 solve holds them fixed. */
        for (uint32_t i = p->mD; i < p->mN; ++i) X[i] = x->mX[i];
        break;
    case PROBLEM_DC:
        for (uint32_t i = 0; i < p->mN; ++i) X[i] = x->mX[i];
        break;
    }
}

/* The weight goes by the row of the M entry, not by its column: M has entries in differential
   columns, but these can lie in rows from mD on, which then get the full weight. */
static double dc_weight(const DaeProblem* p, uint32_t row) {
    return row < p->mD ? kDcDifferentialWeight : kDcAlgebraicWeight;
}

static void problem_residual(NeModalProblem* modal, const NeIntVector* modes,
                             const NeRealVector* x, NeRealVector* r) {
    /* Evaluates the system functions at the placed iterate and builds r from them. The unknowns
       have to be placed first, since F and M are read at mInput and not at x. */
    DaeProblem* p = problem_of(modal);
    place(p, modes, x);
    (void)nes_ss_real(p->mSs, NE_SS_METHOD_F, p->mInput, &p->mF);
    /* Rows below mD of F are dropped, because they determine derivatives, which are no unknowns
       here. M does not enter, so it is not evaluated. */
    if (p->mKind == PROBLEM_ALGEBRAIC) {
        for (uint32_t i = p->mD; i < p->mN; ++i) r->mX[i - p->mD] = p->mF.mX[i];
        return;
    }
    (void)nes_ss_real(p->mSs, NE_SS_METHOD_M, p->mInput, &p->mM);
    neu_rv_equals_rv(r, &p->mF);
    const NeSparsityPattern* mp = p->mMassPattern;
    /* Runs over M by columns: entries mJc[c] to mJc[c + 1] - 1 belong to column c, and mIr[k]
       gives the row of entry k. */
    for (uint32_t c = 0; c < mp->mNumCol; ++c)
        for (int32_t k = mp->mJc[c]; k < mp->mJc[c + 1]; ++k) {
            const uint32_t row = (uint32_t)mp->mIr[k];
            if (p->mKind == PROBLEM_INDEX1) {
                /* From index mD on, x holds algebraic states and not derivatives, so M must not
                   multiply them. The test matches the column window 0..d that build_problem uses
                   for the Jacobian. */
                if (c < p->mD) r->mX[row] -= p->mM.mX[k] * x->mX[c];
            } else {
                /* For an M entry of 2 and a state 3 away from its start, a differential row
                   changes by -6e-8 and another row by -6. */
                r->mX[row] += dc_weight(p, row) * p->mM.mX[k] * (x->mX[c] - p->mStart.mX[c]);
            }
        }
}

static void problem_jacobian(NeModalProblem* modal, const NeIntVector* modes,
                             const NeRealVector* x, NeRealVector* values) {
    /* Fills the values in the entry order of mPattern, with the same signs and weights as
       problem_residual; a change to one of the two needs the matching change in the other. M
       enters as a constant: its own dependence on the states adds no term. */
    DaeProblem* p = problem_of(modal);
    place(p, modes, x);
    (void)nes_ss_real(p->mSs, NE_SS_METHOD_DXF, p->mInput, &p->mDxf);
    if (p->mKind == PROBLEM_ALGEBRAIC) {
        /* The same section, rows and columns d to n, from which build_problem made mPattern, so
           the copied values line up with the pattern's entries. */
        neu_fill_section_pr(values, &p->mDxf, p->mDxfPattern, p->mD, p->mN, p->mD, p->mN);
        return;
    }
    (void)nes_ss_real(p->mSs, NE_SS_METHOD_M, p->mInput, &p->mM);
    /* Clearing comes first because the contributions below are added. In the DC problem an entry
       of M and one of DXF can share a slot. */
    neu_rv_equals_zero(values);
    const uint32_t nm = p->mM.mN;
    if (p->mKind == PROBLEM_INDEX1) {
        /* The derivative of -M·ẋ with respect to ẋ is -M, which fills the first mD columns. */
        nes_scatter_add(values->mX, p->mMassMap, p->mM.mX, nm, -1.0);
    } else {
        const NeSparsityPattern* mp = p->mMassPattern;
        /* The weight changes from row to row, so one scale factor for the whole of M, as in the
           index-1 case, is not enough. */
        for (uint32_t c = 0; c < mp->mNumCol; ++c)
            for (int32_t k = mp->mJc[c]; k < mp->mJc[c + 1]; ++k)
                if (p->mMassMap[k] >= 0)
                    values->mX[p->mMassMap[k]] += dc_weight(p, (uint32_t)mp->mIr[k]) * p->mM.mX[k];
    }
    /* In the index-1 problem the map covers just the algebraic columns, because the differential
       states are held and their DXF columns play no part. */
    nes_scatter_add(values->mX, p->mDxfMap, p->mDxf.mX, p->mDxf.mN, 1.0);
}

static void problem_modes(NeModalProblem* modal, const NeIntVector* modes, const NeRealVector* x,
                          NeIntVector* modesOut) {
    /* Gives the modes that belong to the current iterate. The present modes are placed as well, so
       MODE is evaluated at a complete point. */
    DaeProblem* p = problem_of(modal);
    place(p, modes, x);
    (void)nes_ss_int(p->mSs, NE_SS_METHOD_MODE, p->mInput, modesOut);
}

/* Load: the evaluation point becomes the input and the unknowns are read from it. */
static void problem_load(DaeProblem* p, const NeSystemInput* input) {
    neu_si_equals_si(p->mInput, input);
    const double* X = p->mInput->mX.mX;
    switch (p->mKind) {
    case PROBLEM_ALGEBRAIC:
        for (uint32_t i = p->mD; i < p->mN; ++i) p->mUnknowns.mX[i - p->mD] = X[i];
        break;
    case PROBLEM_INDEX1:
        /* The derivatives start from 0, and the algebraic states keep their index. With n = 4, d =
           2 and X = (1, 2, 3, 4) the unknowns start as (0, 0, 3, 4). */
        for (uint32_t i = 0; i < p->mN; ++i) p->mUnknowns.mX[i] = i < p->mD ? 0.0 : X[i];
        break;
    case PROBLEM_DC:
        /* Start point and first guess coincide, so the weighted term vanishes at first and the
           first residual is F itself. */
        for (uint32_t i = 0; i < p->mN; ++i) p->mUnknowns.mX[i] = p->mStart.mX[i] = X[i];
        break;
    }
}

/* Store: the input's states with the solved ones in place. */
static void problem_store(DaeProblem* p, NeRealVector* x) {
    /* For the index-1 problem the solved derivatives are left out here, and the differential
       states come back as they were loaded. */
    place(p, NULL, &p->mUnknowns);
    for (uint32_t i = 0; i < p->mN && i < x->mN; ++i) x->mX[i] = p->mInput->mX.mX[i];
}

/* Load, solve from the given modes (which receive the final ones), store into x. */
static uint32_t run_problem(NeModalSolver* solver, DaeProblem* p, const NeSystemInput* input,
                            NeIntVector* modes, NeRealVector* x) {
    /* The order is fixed: loading sets the held states and the first guess, the solver overwrites
       the unknowns, and storing reads them. Storing does not depend on the status, so after a
       failure x holds whatever the solver left in the unknowns. */
    problem_load(p, input);
    const uint32_t status = solver->mSolve(solver, modes, &p->mUnknowns);
    problem_store(p, x);
    return status;
}

static void free_problem(DaeProblem* p) {
    NeAllocator* a = p->mAllocator;
    /* A record that was not built, such as the DC problem without DoDC, is zero-filled and has no
       allocator. The memset at the end brings a freed record back to that condition. */
    if (!a) return;
    neu_destroy_system_input(p->mInput, a);
    neu_destroy_sparsity_pattern(p->mPattern, a);
    if (p->mMassMap) a->mFreeFcn(a, p->mMassMap);
    if (p->mDxfMap) a->mFreeFcn(a, p->mDxfMap);
    neu_destroy_real_vector_fields(&p->mUnknowns, a);
    neu_destroy_real_vector_fields(&p->mF, a);
    neu_destroy_real_vector_fields(&p->mM, a);
    neu_destroy_real_vector_fields(&p->mDxf, a);
    neu_destroy_real_vector_fields(&p->mStart, a);
    memset(p, 0, sizeof *p);
}

static bool build_problem(DaeProblem* p, ProblemKind kind, NeSolverSystem* ss,
                          const NeDaeWork* w, NeAllocator* a) {
    /* Returns false as soon as something cannot be created and leaves the parts made so far in the
       record; free_problem releases them. */
    memset(p, 0, sizeof *p);
    p->mKind = kind;
    p->mSs = ss;
    /* Set before the first allocation, because free_problem takes a missing allocator to mean that
       there is nothing to free. */
    p->mAllocator = a;
    p->mMassPattern = w->mMPattern;
    p->mDxfPattern = w->mDxfPattern;
    p->mN = ss->NumStates;
    p->mD = ss->NumDiffStates;
    const uint32_t n = p->mN, d = p->mD;
    int32_t* maps[2] = {NULL, NULL};
    if (kind == PROBLEM_ALGEBRAIC) {
        /* A square pattern of size n - d: the algebraic rows against the algebraic columns. */
        p->mPattern = neu_create_section_sparsity_pattern(w->mDxfPattern, d, n, d, n, a);
    } else {
        /* The index-1 matrix is made of two column blocks, M in columns 0 to d-1 and DXF in
           columns d to n-1, which cannot overlap. The DC matrix takes M and DXF whole, and their
           entries may meet. */
        const NeEntrySource sources[2] = {
            kind == PROBLEM_INDEX1 ? nes_entry_window(w->mMPattern, 0, n, 0, d)
                                   : nes_entry_source(w->mMPattern),
            kind == PROBLEM_INDEX1 ? nes_entry_window(w->mDxfPattern, 0, n, d, n)
                                   : nes_entry_source(w->mDxfPattern)};
        p->mPattern = nes_assemble_pattern(n, n, sources, 2, maps, a);
        /* The maps go into the record before the pattern is checked, so that free_problem finds
           them even when assembly failed. */
        p->mMassMap = maps[0];
        p->mDxfMap = maps[1];
    }
    if (!p->mPattern) return false;
    p->mInput = nes_create_solver_system_input(ss, a);
    /* The vector constructors return non-zero on failure, so the chain stops at the first one that
       fails. The number of unknowns follows from the pattern's columns and needs no case
       distinction. */
    if (!p->mInput || neu_create_real_vector_fields(&p->mUnknowns, p->mPattern->mNumCol, a) ||
        neu_create_real_vector_fields(&p->mF, n, a) ||
        neu_create_real_vector_fields(&p->mM, ss->NumMNzMax, a) ||
        neu_create_real_vector_fields(&p->mDxf, ss->NumDxfNzMax, a) ||
        neu_create_real_vector_fields(&p->mStart, kind == PROBLEM_DC ? n : 0, a))
        return false;
    /* The callbacks get their context from here. The solvers made later hold a pointer to mModal,
       so the problem has to outlive them. */
    p->mModal.mData = p;
    p->mModal.mPattern = p->mPattern;
    p->mModal.mNumModes = ss->NumModes;
    p->mModal.mResidual = problem_residual;
    p->mModal.mJacobian = problem_jacobian;
    p->mModal.mComputeModes = problem_modes;
    return true;
}

/* ---- The solves' record -------------------------------------------------------------------- */

enum {
    /* Composite strategies further down are built from entries above them. Creation therefore
       follows this order and destruction runs backwards. */
    F_NEWTON,         /* Newton(100, 1, 0, 1) */
    F_NEWTON_TRIALS,  /* Newton(100, 40, 0, 1) */
    F_PAIR,           /* the two in turn */
    F_HOMOTOPY_0,     /* offset homotopy of degree 0 around F_NEWTON */
    F_HOMOTOPY_3,     /* offset homotopy of degree 3 around F_NEWTON */
    F_HOMOTOPY_PAIR,  /* offset homotopy of degree 3 around F_PAIR */
    F_ROBUST,         /* the four above in turn */
    F_FIXED,          /* Newton(NumFixedCicNonlinearIterations, 1, 1, 0), with a fixed cost */
    F_LINEAR,         /* the direct solve, for a system that counts as linear */
    NUM_FACTORIES
};

/* The first two serve the stored solvers; the third makes temporary solvers for IC_MODE around
   F_ROBUST, whatever the fixed-cost or linear settings say. */
enum { MF_CIC_MODE, MF_CIC, MF_ROBUST_FLOATING, NUM_MODAL_FACTORIES };

/* The XP0_XF record: W·z = r on a pattern prepared at creation. */
typedef struct DerivativeSolve {
    NeSparsityPattern* mPattern; /* W */
    int32_t* mMassMap;           /* M entries in W, -1 outside */
    int32_t* mDxfMap;            /* DXF entries in W, -1 outside */
    int32_t* mDxmMap;            /* with constraints: DXM entries in W, -1 outside */
    /* Compressed columns give an entry's row directly but not its column. The constrained solve
       needs the column to find the ẋ that multiplies a mass-matrix entry. */
    int32_t* mMassCol;           /* with constraints: the column of each M entry */
    LinearSolve mSolver;
    NeRealVector mValues; /* nnz(W) */
    NeRealVector mRhs;    /* n */
    /* Raw solution. Without constraints it is ẋ; with constraints its first d elements are second
       derivatives, which are not passed on. */
    NeRealVector mZ;      /* n */
    /* Elements from d on are zero, because nes_dae_solve_xp0 clears the vector before it fills the
       first d. The products with n columns depend on that. */
    NeRealVector mXdot;   /* n: ẋ of the differential states */
    /* mMassRate has one element per mass-matrix entry, the time derivative of that entry. The
       three M derivatives and the rate stay empty without constraints. */
    NeRealVector mDxf, mDuf, mDtf, mDxm, mDum, mDtm, mMassRate;
    NeSparsityPattern* mDufPattern;
    NeSparsityPattern* mDtfPattern;
    NeSparsityPattern* mDxmPattern;
    NeSparsityPattern* mDumPattern;
    NeSparsityPattern* mDtmPattern;
} DerivativeSolve;

struct NeDaeSolves {
    NeAllocator* mAllocator;
    const NeLinearAlgebra* mLinearAlgebra;
    /* XP0: the differential block of M. */
    NeSparsityPattern* mBlock;
    LinearSolve mBlockSolver;
    /* Work vectors shared by the XP0 and XP0_XF solves. Each solve evaluates F and M again at its
       own input, so nothing in here carries over between calls. */
    NeRealVector mM, mBlockValues, mF, mRhs, mSolution;
    /* UDOT_REQ_XF */
    NeIntVector mUdotReq;
    /* True when at least one flag in mUdotReq is set; otherwise the unconstrained XP0_XF skips DUF
       and does not read the input derivatives. */
    bool mAnyUdotReq;
    DerivativeSolve mXf;
    /* CONSAT: the factorisation of DXC_d^T. */
    NeSparseQr* mProjection;
    NeRealVector mCorrection; /* d */
    NeRealVector mNegC;       /* nc */
    /* Shared by both stored solvers and by the temporary ones of IC_MODE. A run loads its point
       anew, so nothing is kept between runs, but two runs must not overlap. */
    DaeProblem mCic;          /* algebraic without constraints, index-1 with */
    DaeProblem mDc;           /* only with DoDC */
    NeSolverFactory* mFactories[NUM_FACTORIES];
    NeModalSolverFactory* mModalFactories[NUM_MODAL_FACTORIES];
    NeModalSolver* mCicModeSolver;
    NeModalSolver* mCicSolver;
    NeCharVector mDiagnostic; /* NE_DAE_DIAGNOSTIC_BUFFER_SIZE */
};

static NeDaeSolves* solves_of(NeDae* dae) { return nes_dae_private(dae)->mWork.mSolves; }
static NeDaeWork* work_of(NeDae* dae) { return &nes_dae_private(dae)->mWork; }
static NeSolverSystem* ss_of(NeDae* dae) { return nes_dae_private(dae)->mSolverSystem; }

/* ---- Errors -------------------------------------------------------------------------------- */

static const char* id_of(NeSolverErrorTag tag) { return nes_error_message_id(tag); }

/* A failure with one message; catalogue templates may take up to four texts. */
static const char* fail(NeSolverErrorTag tag) {
    return nes_prepareErrorMsg(true, id_of(tag), "", "", "", "");
}

/* The inner message of a solver status; NULL for success. */
static const char* status_message(uint32_t status) {
    switch (status) {
    case NE_SOLVER_SOLVED: return NULL;
    case NE_SOLVER_FAILED: return id_of(NE_DAE_NLSOLVE_LA_SOLVE_FAILURE);
    case NE_SOLVER_NOT_CONVERGED: return id_of(NE_DAE_NLSOLVE_NONCONVERGENCE);
    /* Any other status, also one unknown here, gets the general message, so a failure cannot turn
       into NULL and pass for success. */
    default: return id_of(NE_DAE_NLSOLVE_FAILED);
    }
}

/* The inner message restarts the buffer, the outer one follows; both take the argument. */
static const char* compose(NeSolverErrorTag outer, const char* inner, const char* argument) {
    const char* text = argument ? argument : "";
    /* The order matters: the first call clears the buffer and the second appends to it, and the
       result of the second is returned. The inner message must not be NULL, so callers test the
       status before they compose. */
    nes_prepareErrorMsg(true, inner, text, "", "", "");
    return nes_prepareErrorMsg(false, id_of(outer), text, "", "", "");
}

/* ---- XP0 ----------------------------------------------------------------------------------- */

const char* nes_dae_solve_xp0(NeDae* dae, const NeSystemInput* input, const NeRealVector* f,
                              NeRealVector* xdot) {
    /* Solves M_dd·ẋ_d = F_d, where M_dd is the block of the first d rows and columns. A caller
       that already has F passes it as f and saves an evaluation. The result is NULL or the error
       message. */
    NeDaeSolves* s = solves_of(dae);
    NeSolverSystem* ss = ss_of(dae);
    const uint32_t d = dae->NumDifferentialStates;
    /* Algebraic states get a derivative of 0, since the code below writes the first d elements at
       most. The constrained XP0_XF relies on those zeros. */
    neu_rv_equals_zero(xdot);
    if (!f) {
        (void)nes_ss_real(ss, NE_SS_METHOD_F, input, &s->mF);
        f = &s->mF;
    }
    /* Without differential states the zeros already are the answer, and there is no block to solve
       with. */
    if (d == 0) return NULL;
    (void)nes_ss_real(ss, NE_SS_METHOD_M, input, &s->mM);
    /* Picks the differential block out of M in the entry order of mBlock, the pattern on which the
       block solver was created. */
    neu_fill_section_pr(&s->mBlockValues, &s->mM, work_of(dae)->mMPattern, 0, d, 0, d);
    for (uint32_t i = 0; i < d; ++i) s->mRhs.mX[i] = f->mX[i];
    if (solve_linear(&s->mBlockSolver, s->mLinearAlgebra, s->mBlockValues.mX, s->mSolution.mX,
                     s->mRhs.mX) != 0) {
        neu_rv_equals_zero(xdot);
        return fail(NE_DAE_XP0_FAILURE);
    }
    for (uint32_t i = 0; i < d && i < xdot->mN; ++i) xdot->mX[i] = s->mSolution.mX[i];
    return NULL;
}

const char* nes_dae_xp0(NeDae* dae, const NeSystemInput* input, NeDaeMethodOutput* output) {
    return nes_dae_solve_xp0(dae, input, NULL, &output->mReal);
}

/* ---- XP0_XF -------------------------------------------------------------------------------- */

/* y -= A·x over a pattern given with its values. */
static void minus_product(NeRealVector* y, const NeRealVector* values, const NeSparsityPattern* p,
                          const NeRealVector* x) {
    /* With kUnit as x and a one-column pattern this simply subtracts the stored values from their
       rows. */
    for (uint32_t c = 0; c < p->mNumCol; ++c)
        for (int32_t k = p->mJc[c]; k < p->mJc[c + 1]; ++k)
            y->mX[p->mIr[k]] -= values->mX[k] * x->mX[c];
}

/* Without constraints: M on the differential rows and the algebraic rows of DXF, times ẋ,
 * equal F on the differential rows and -DTF - DUF·V (the derivative of the algebraic
 * equations) on the others. */
static const char* xp0_xf_unconstrained(NeDae* dae, const NeSystemInput* in, NeRealVector* out) {
    /* Worked case with n = 2, d = 1, M = 2, F_0 = 4 and F_1 = x_1 - 3·x_0: the matrix rows are (2,
       0) and (-3, 1), the right side is (4, 0), and the solution is ẋ = (2, 6). Thus x_1 follows
       three times as fast as x_0. */
    NeDaeSolves* s = solves_of(dae);
    DerivativeSolve* x = &s->mXf;
    NeSolverSystem* ss = ss_of(dae);
    const uint32_t d = dae->NumDifferentialStates;
    (void)nes_ss_real(ss, NE_SS_METHOD_F, in, &s->mF);
    (void)nes_ss_real(ss, NE_SS_METHOD_DTF, in, &x->mDtf);
    neu_rv_equals_zero(&x->mRhs);
    minus_product(&x->mRhs, &x->mDtf, x->mDtfPattern, &kUnit);
    /* When no input needs its derivative, no DUF entry in an algebraic row contributes, and the
       evaluation is saved. */
    if (s->mAnyUdotReq) {
        (void)nes_ss_real(ss, NE_SS_METHOD_DUF, in, &x->mDuf);
        minus_product(&x->mRhs, &x->mDuf, x->mDufPattern, &in->mV);
    }
    /* Has to come after the products. They cover whole columns and leave DTF and DUF terms in the
       differential rows too, which are overwritten here with F. */
    for (uint32_t i = 0; i < d; ++i) x->mRhs.mX[i] = s->mF.mX[i];
    (void)nes_ss_real(ss, NE_SS_METHOD_M, in, &s->mM);
    (void)nes_ss_real(ss, NE_SS_METHOD_DXF, in, &x->mDxf);
    neu_rv_equals_zero(&x->mValues);
    /* The two maps split the matrix by rows: M fills rows 0 to d-1 and DXF rows d to n-1. Entries
       mapped to -1 lie outside their window. */
    nes_scatter_add(x->mValues.mX, x->mMassMap, s->mM.mX, s->mM.mN, 1.0);
    nes_scatter_add(x->mValues.mX, x->mDxfMap, x->mDxf.mX, x->mDxf.mN, 1.0);
    if (solve_linear(&x->mSolver, s->mLinearAlgebra, x->mValues.mX, x->mZ.mX, x->mRhs.mX) != 0) {
        neu_rv_equals_zero(out);
        return fail(NE_DAE_XP0_XF_FAILURE);
    }
    neu_rv_equals_rv(out, &x->mZ);
    return NULL;
}

/* With constraints the replaced equations hold ẋ of the differential states only, so all n
 * rows of M(x)·ẋ = F are differentiated once more:
 *   -M·ẍ + (DXF_a - M⟨∂m/∂x_a⟩·ẋ)·ẋ_a = -(DTF + DUF·V + DXF·ẋ) + M⟨DTM + DUM·V + DXM·ẋ⟩·ẋ,
 * with ẋ holding ẋ_d and zeros; ẍ is dropped and ẋ_a kept. */
static const char* xp0_xf_constrained(NeDae* dae, const NeSystemInput* in, NeRealVector* out) {
    NeDaeSolves* s = solves_of(dae);
    DerivativeSolve* x = &s->mXf;
    NeSolverSystem* ss = ss_of(dae);
    const NeDaeWork* w = work_of(dae);
    const uint32_t n = dae->NumStates, d = dae->NumDifferentialStates;
    /* The derivatives of the differential states come first, because both the right side and the
       matrix below contain them. */
    const char* error = nes_dae_solve_xp0(dae, in, NULL, &x->mXdot);
    if (error) {
        neu_rv_equals_zero(out);
        return error;
    }
    (void)nes_ss_real(ss, NE_SS_METHOD_DTF, in, &x->mDtf);
    (void)nes_ss_real(ss, NE_SS_METHOD_DUF, in, &x->mDuf);
    (void)nes_ss_real(ss, NE_SS_METHOD_DXF, in, &x->mDxf);
    (void)nes_ss_real(ss, NE_SS_METHOD_DTM, in, &x->mDtm);
    (void)nes_ss_real(ss, NE_SS_METHOD_DUM, in, &x->mDum);
    (void)nes_ss_real(ss, NE_SS_METHOD_DXM, in, &x->mDxm);
    (void)nes_ss_real(ss, NE_SS_METHOD_M, in, &s->mM);
    neu_rv_equals_zero(&x->mRhs);
    minus_product(&x->mRhs, &x->mDtf, x->mDtfPattern, &kUnit);
    minus_product(&x->mRhs, &x->mDuf, x->mDufPattern, &in->mV);
    /* The zeros in mXdot from d on keep the algebraic columns of DXF out of the right side; those
       columns belong to the unknowns. */
    minus_product(&x->mRhs, &x->mDxf, w->mDxfPattern, &x->mXdot);
    /* The rate of change of the mass-matrix entries. */
    neu_rv_equals_zero(&x->mMassRate);
    /* The rows of DTM, DUM and DXM stand for mass-matrix entries, so the three products add up the
       chain rule for one entry after another. For m_k = x_0·u_1 the rate is x_0·V_1 + u_1·ẋ_0. The
       part that comes from algebraic states is still missing here and goes into the matrix below. */
    neu_rv_plusequals_sm_times_rv(&x->mMassRate, &x->mDtm, x->mDtmPattern, &kUnit);
    neu_rv_plusequals_sm_times_rv(&x->mMassRate, &x->mDum, x->mDumPattern, &in->mV);
    neu_rv_plusequals_sm_times_rv(&x->mMassRate, &x->mDxm, x->mDxmPattern, &x->mXdot);
    const NeSparsityPattern* mp = w->mMPattern;
    /* Adds Ṁ·ẋ. It is positive because the term M·ẍ + Ṁ·ẋ of the differentiated equation has been
       taken over to the side of the known values. */
    for (uint32_t c = 0; c < mp->mNumCol; ++c)
        for (int32_t k = mp->mJc[c]; k < mp->mJc[c + 1]; ++k)
            x->mRhs.mX[mp->mIr[k]] += x->mMassRate.mX[k] * x->mXdot.mX[c];

    neu_rv_equals_zero(&x->mValues);
    /* The first d columns hold -M, whose unknowns are the second derivatives ẍ. */
    nes_scatter_add(x->mValues.mX, x->mMassMap, s->mM.mX, s->mM.mN, -1.0);
    nes_scatter_add(x->mValues.mX, x->mDxfMap, x->mDxf.mX, x->mDxf.mN, 1.0);
    const NeSparsityPattern* gp = x->mDxmPattern;
    for (uint32_t c = 0; c < gp->mNumCol; ++c)
        for (int32_t e = gp->mJc[c]; e < gp->mJc[c + 1]; ++e) {
            /* A derivative with respect to a differential state is outside the map. Its effect is
               already in mMassRate on the right side, and using it here would count it twice. */
            if (x->mDxmMap[e] < 0) continue;
            /* Entry e is ∂m_k/∂x_c of the mass-matrix entry k. */
            const int32_t k = gp->mIr[e];
            /* Takes ∂m_k/∂x_c times the ẋ of entry k's own column, at the row of entry k and
               column c. If m_k lies in column 0, ẋ_0 = 2 and ∂m_k/∂x_3 = 5, then 10 is subtracted
               in column 3. */
            x->mValues.mX[x->mDxmMap[e]] -= x->mDxm.mX[e] * x->mXdot.mX[x->mMassCol[k]];
        }
    if (solve_linear(&x->mSolver, s->mLinearAlgebra, x->mValues.mX, x->mZ.mX, x->mRhs.mX) != 0) {
        neu_rv_equals_zero(out);
        return fail(NE_DAE_XP0_XF_FAILURE);
    }
    /* The differential part comes from the first solve, the algebraic part from the second. */
    for (uint32_t i = 0; i < n && i < out->mN; ++i)
        out->mX[i] = i < d ? x->mXdot.mX[i] : x->mZ.mX[i];
    return NULL;
}

const char* nes_dae_xp0_xf(NeDae* dae, const NeSystemInput* input, NeDaeMethodOutput* output) {
    /* The test must agree with the one in build_derivative_solve: pattern, maps and work vectors
       exist for the chosen variant alone. */
    return dae->NumConstraints > 0 ? xp0_xf_constrained(dae, input, &output->mReal)
                                   : xp0_xf_unconstrained(dae, input, &output->mReal);
}

/* ---- CONSAT, CIC and the mode iteration ---------------------------------------------------- */

const char* nes_dae_consat(NeDae* dae, const NeSystemInput* input, NeDaeMethodOutput* output) {
    /* Moves the differential states by the smallest step that cancels the constraint residual. For
       the constraint x_0 + x_1 - 2 = 0 at (3, 1) the residual is 2, the step is (-1, -1) and the
       result is (2, 0). One step is enough because the constraint Jacobian is constant. */
    NeDaeSolves* s = solves_of(dae);
    NeDaeWork* w = work_of(dae);
    NeRealVector* x = &output->mReal;
    const uint32_t n = dae->NumStates, d = dae->NumDifferentialStates;
    /* The output always holds the state, also when no correction is needed. */
    if (x->mX != input->mX.mX)
        for (uint32_t i = 0; i < n && i < x->mN; ++i) x->mX[i] = input->mX.mX[i];
    if (dae->NumConstraints == 0) return NULL;
    (void)nes_ss_real(ss_of(dae), NE_SS_METHOD_C, input, &w->mConstraints);
    /* A state within the tolerance is returned as it came, so a repeated projection does not make
       it drift. */
    if (neu_norm_rv(&w->mConstraints) < w->mTolerance) return NULL;
    /* A rank-deficient constraint Jacobian is known from creation; fail before any change. */
    if (!s->mProjection || nes_sparse_qr_rank(s->mProjection) < dae->NumConstraints)
        return fail(NE_DAE_CONSTRAINTSOLVE_FAILURE);
    for (uint32_t k = 0; k < s->mNegC.mN; ++k) s->mNegC.mX[k] = -w->mConstraints.mX[k];
    nes_sparse_qr_min_norm_transpose_solve(s->mProjection, s->mNegC.mX, s->mCorrection.mX);
    /* The factored Jacobian has the differential columns only, so the algebraic states keep their
       input values; CONSAT_XF leaves it to CIC to solve for them. */
    for (uint32_t i = 0; i < d && i < x->mN; ++i) x->mX[i] += s->mCorrection.mX[i];
    return NULL;
}

const char* nes_dae_cic(NeDae* dae, const NeSystemInput* input, NeDaeMethodOutput* output) {
    NeDaeSolves* s = solves_of(dae);
    NeIntVector* modes = &work_of(dae)->mModes;
    /* The solver writes the final modes into the vector it is given, so it gets a work vector and
       not the caller's constant input. */
    neu_iv_equals_iv(modes, &input->mM);
    const uint32_t status = run_problem(s->mCicSolver, &s->mCic, input, modes, &output->mReal);
    if (status == NE_SOLVER_SOLVED) return NULL;
    return compose(NE_DAE_CIC_FAILURE, status_message(status), "");
}

const char* nes_dae_consat_xf(NeDae* dae, const NeSystemInput* input,
                              NeDaeMethodOutput* output) {
    /* A copy of the record itself, so that its state pointer can be redirected while the caller's
       input keeps its own. */
    NeSystemInput projected = *input;
    if (dae->NumConstraints > 0) {
        const char* error = nes_dae_consat(dae, input, output);
        if (error) return error;
        /* The output vector now serves as CIC's start state and as its destination. That works
           because run_problem loads the point before the solve and stores after it. */
        projected.mX.mX = output->mReal.mX;
    }
    return nes_dae_cic(dae, &projected, output);
}

/* D and the reinitialisable states of x, in the order UPDATE gives them. */
static void snapshot(NeDae* dae, NeRealVector* into, const NeSystemInput* in) {
    /* The packed order is the discrete states first, then the flagged states by rising index. With
       two discrete states and flags (0, 1, 1) the vector is (D0, D1, x1, x2). */
    const NeDaeReinit* r = &nes_dae_private(dae)->mReinit;
    const uint32_t nd = dae->NumDiscreteStates;
    uint32_t k = 0;
    for (uint32_t i = 0; i < nd && k < into->mN; ++i) into->mX[k++] = in->mD.mX[i];
    for (uint32_t i = 0; i < r->mIsReinit.mN && k < into->mN; ++i)
        if (r->mIsReinit.mX[i]) into->mX[k++] = in->mX.mX[i];
}

/* Writes an UPDATE result back into the input and the state. */
static void write_update(NeDae* dae, const NeRealVector* update, NeSystemInput* in,
                         NeSystemState* state) {
    /* The inverse of snapshot; both must walk in the same order. Input and state are written
       together so that they stay equal. */
    const NeDaeReinit* r = &nes_dae_private(dae)->mReinit;
    const uint32_t nd = dae->NumDiscreteStates;
    uint32_t k = 0;
    for (uint32_t i = 0; i < nd && k < update->mN; ++i, ++k)
        in->mD.mX[i] = state->mD.mX[i] = update->mX[k];
    /* k moves on for flagged states only, as the UPDATE result has no gaps for the others. */
    for (uint32_t i = 0; i < r->mIsReinit.mN && k < update->mN; ++i)
        if (r->mIsReinit.mX[i]) in->mX.mX[i] = state->mX.mX[i] = update->mX[k++];
}

/* Solves, applies the discrete updates and recomputes the cached discrete values until neither
 * changes (or a fixed number of passes with a fixed cost). NULL, or the inner message. */
static const char* mode_iteration(NeDae* dae, NeModalSolver* solver, DaeProblem* problem,
                                  NeSystemInput* in, NeSystemState* state) {
    /* One pass solves, applies UPDATE and then CACHE. If UPDATE switches D from 0 to 1 in the
       first pass, a second pass has to solve with D = 1 and find it unchanged before the iteration
       counts as settled. */
    NeDaePrivate* p = nes_dae_private(dae);
    NeDaeWork* w = &p->mWork;
    NeDaeReinit* r = &p->mReinit;
    NeSolverSystem* ss = p->mSolverSystem;
    const bool fixed = w->mDoFixedCost;
    /* With a fixed cost this is the exact number of passes and not an upper bound. */
    const uint32_t limit = fixed ? w->mNumFixedCicModeIterations : kModeIterationLimit;
    neu_ss_equals_si(state, in);
    /* The first pass thus compares against the discrete values on entry, so a point that is
       already settled can finish after one pass. */
    snapshot(dae, &r->mPrevious, in);
    uint32_t status = NE_SOLVER_SOLVED;
    bool settled = false;
    for (uint32_t pass = 0; pass < limit; ++pass) {
        status = run_problem(solver, problem, in, &state->mM, &state->mX);
        /* UPDATE and CACHE are evaluated at the input, so the solved states and modes have to be
           passed on first. */
        neu_si_equals_ss(in, state);
        (void)nes_ss_real(ss, NE_SS_METHOD_UPDATE, in, &r->mCurrent);
        /* Must be tested before mPrevious takes over the new values, otherwise the comparison
           would come out equal in every pass. */
        const bool updateSettled = neu_rv_equalequals_rv(&r->mCurrent, &r->mPrevious);
        write_update(dae, &r->mCurrent, in, state);
        neu_rv_equals_rv(&r->mPrevious, &r->mCurrent);
        (void)nes_ss_real(ss, NE_SS_METHOD_CACHE, in, &state->mD);
        /* in still holds D from before CACHE and state holds the new one; the next line makes them
           equal, so the comparison cannot come later. */
        const bool cacheSettled = neu_rv_equalequals_rv(&in->mD, &state->mD);
        neu_rv_equals_rv(&in->mD, &state->mD);
        /* No early end with a fixed cost, neither on convergence nor on failure, so the work does
           not depend on the data. */
        if (fixed) continue;
        if (status != NE_SOLVER_SOLVED) break;
        if (updateSettled && cacheSettled) {
            settled = true;
            break;
        }
    }
    /* This is the status of the last pass. With a fixed cost, failures in earlier passes do not
       count, and a limit of 0 leaves the state equal to the input and reports success. */
    if (status != NE_SOLVER_SOLVED) return status_message(status);
    if (fixed || settled) return NULL;
    /* Reached when the solves succeeded but the discrete values were still changing after the last
       permitted pass. */
    return id_of(NE_DAE_MODAL_ITERATION_FAILURE);
}

const char* nes_dae_cic_mode(NeDae* dae, const NeSystemInput* input, NeDaeMethodOutput* output) {
    NeDaeSolves* s = solves_of(dae);
    /* The iteration changes states, modes and discrete values of its input, so it works on the
       work record's input. */
    NeSystemInput* in = work_of(dae)->mInput;
    neu_si_equals_si(in, input);
    const char* inner = mode_iteration(dae, s->mCicModeSolver, &s->mCic, in, &output->mState);
    return inner ? compose(NE_DAE_CIC_MODE_FAILURE, inner, "") : NULL;
}

/* ---- IC_MODE ------------------------------------------------------------------------------- */

/* The host's diagnosis text of PRETR_DC or PRETR_CIC at the input. */
static const char* diagnose(NeDae* dae, NeDaeMethodIdTag id, const NeSystemInput* in) {
    /* The text lives in a buffer that belongs to the solves. The next diagnosis overwrites it, so
       the pointer has to be used before then. */
    NeCharVector* text = &solves_of(dae)->mDiagnostic;
    memset(text->mX, 0, text->mN);
    (void)nes_dae_solve_chars(dae, id, in, text);
    /* Ends the text within the buffer whatever the host wrote; a full buffer loses its last
       character. */
    text->mX[text->mN - 1] = '\0';
    return text->mX;
}

/* Evaluates CACHE into the state's D and passes it on to the input. */
static void cache(NeDae* dae, NeSystemInput* in, NeSystemState* state) {
    (void)nes_ss_real(ss_of(dae), NE_SS_METHOD_CACHE, in, &state->mD);
    neu_rv_equals_rv(&in->mD, &state->mD);
}

const char* nes_dae_ic_mode(NeDae* dae, const NeSystemInput* input, NeDaeMethodOutput* output) {
    /* Runs from the initial values through the constraint check and a first solve (DC or CIC) to
       the mode iteration. The solvers are made for this call and destroyed before it returns. */
    NeDaeSolves* s = solves_of(dae);
    NeDaeWork* w = work_of(dae);
    NeSolverSystem* ss = ss_of(dae);
    NeSystemState* state = &output->mState;
    NeSystemInput* in = w->mInput;
    neu_si_equals_si(in, input);
    /* Just the modes of the output state are written in this case; its other parts are left alone. */
    if (w->mModesOnly) {
        (void)nes_ss_int(ss, NE_SS_METHOD_MODE, in, &state->mM);
        neu_iv_equals_iv(&in->mM, &state->mM);
        return NULL;
    }
    /* Start values for the states come from the solver system and replace those in the caller's
       input. */
    ss->mInitialState(ss, state);
    neu_si_equals_ss(in, state);
    if (dae->NumConstraints > 0) {
        (void)nes_ss_real(ss, NE_SS_METHOD_C, in, &w->mConstraints);
        /* Inconsistent start values are reported and not projected. The CIC solve could not repair
           them, because it holds the differential states. */
        if (neu_norm_rv(&w->mConstraints) > w->mTolerance)
            return fail(NE_DAE_INCONSISTENT_DYNAMIC_STATES);
    }
    NeModalSolverFactory* robust = s->mModalFactories[MF_ROBUST_FLOATING];
    const bool dc = w->mDoDC;
    NeModalSolver* initial = robust->mCreate(robust, dc ? &s->mDc.mModal : &s->mCic.mModal);
    /* With DC the two solvers work on different problems. Without it one solver serves both steps,
       and the destruction below has to allow for that. */
    NeModalSolver* iteration =
        dc ? robust->mCreate(robust, &s->mCic.mModal) : initial;
    const char* error = NULL;
    if (!initial || !iteration) {
        error = compose(dc ? NE_DAE_DC_FAILURE : NE_DAE_IC_FAILURE,
                        id_of(NE_DAE_NLSOLVE_FAILED), "");
    } else {
        const uint32_t status =
            run_problem(initial, dc ? &s->mDc : &s->mCic, in, &state->mM, &state->mX);
        if (status != NE_SOLVER_SOLVED) {
            /* run_problem writes to state and not to in, so the diagnosis is taken at the point
               from which the failed solve started. */
            const char* text = diagnose(dae, dc ? NE_DAE_METHOD_PRETR_DC : NE_DAE_METHOD_PRETR_CIC, in);
            error = compose(dc ? NE_DAE_DC_FAILURE : NE_DAE_IC_FAILURE, status_message(status),
                            text);
            /* The output's discrete values are filled in on failure as well. */
            cache(dae, in, state);
        } else {
            cache(dae, in, state);
            neu_si_equals_ss(in, state);
            const char* inner = mode_iteration(dae, iteration, &s->mCic, in, state);
            if (inner)
                error = compose(NE_DAE_IC_FAILURE, inner,
                                diagnose(dae, NE_DAE_METHOD_PRETR_CIC, in));
        }
    }
    /* Without DC both pointers name the same solver, which must be destroyed once. */
    if (iteration && iteration != initial) iteration->mDestroy(iteration);
    if (initial) initial->mDestroy(initial);
    return error;
}

/* The flags are settled at creation and do not depend on the input. */
int32_t nes_dae_udot_req_xf(NeDae* dae, const NeSystemInput* input, NeDaeMethodOutput* output) {
    (void)input;
    neu_iv_equals_zero(&output->mInt);
    neu_iv_equals_iv(&output->mInt, &solves_of(dae)->mUdotReq);
    return 0;
}

/* ---- Creation and destruction -------------------------------------------------------------- */

/* Input i needs its derivative when DUF has an entry in its column, in a row r or later, that
 * varies or is not 0 (r = d without constraints, 0 with); with constraints also when the mass
 * matrix depends on it. */
static bool build_udot_req(NeDaeSolves* s, NeSolverSystem* ss, const NeSystemInput* zero,
                           NeAllocator* a) {
    const uint32_t nu = ss->NumInputs;
    const bool constrained = ss->NumConstraints > 0;
    /* Without constraints XP0_XF overwrites the differential rows of the DUF product with F, so
       entries there need no input derivative. With constraints the rows are all differentiated. */
    const uint32_t first = constrained ? 0 : ss->NumDiffStates;
    if (neu_create_int_vector_fields(&s->mUdotReq, nu, a)) return false;
    NeSsMethodOutput* pattern = nes_evaluate_ss(ss, zero, a, NE_SS_METHOD_DUF_P);
    /* Taken at the zero input, so a value of 0 proves nothing by itself. An entry counts as zero
       only if it is not marked as varying either. */
    NeSsMethodOutput* values = nes_evaluate_ss(ss, zero, a, NE_SS_METHOD_DUF);
    NeSsMethodOutput* varying = nes_evaluate_ss(ss, zero, a, NE_SS_METHOD_DUF_V_X);
    NeSsMethodOutput* mass = constrained ? nes_evaluate_ss(ss, zero, a, NE_SS_METHOD_DUM_P) : NULL;
    const bool ok = pattern && values && varying && (!constrained || mass);
    if (ok) {
        const NeSparsityPattern* p = &pattern->mPattern;
        for (uint32_t i = 0; i < nu && i < p->mNumCol; ++i) {
            for (int32_t k = p->mJc[i]; k < p->mJc[i + 1]; ++k) {
                const uint32_t row = (uint32_t)p->mIr[k];
                if (row >= first && (varying->mBool.mX[row] || values->mReal.mX[k] != 0.0))
                    s->mUdotReq.mX[i] = 1;
            }
            /* A non-empty column in the DUM pattern is enough, whatever its values, since the
               constrained solve multiplies DUM by the input derivatives. */
            if (mass && i < mass->mPattern.mNumCol &&
                mass->mPattern.mJc[i + 1] > mass->mPattern.mJc[i])
                s->mUdotReq.mX[i] = 1;
            if (s->mUdotReq.mX[i]) s->mAnyUdotReq = true;
        }
    }
    nes_destroy_ss_output(ss, NE_SS_METHOD_DUF_P, pattern, a);
    nes_destroy_ss_output(ss, NE_SS_METHOD_DUF, values, a);
    nes_destroy_ss_output(ss, NE_SS_METHOD_DUF_V_X, varying, a);
    nes_destroy_ss_output(ss, NE_SS_METHOD_DUM_P, mass, a);
    return ok;
}

static bool build_derivative_solve(NeDaeSolves* s, NeSolverSystem* ss, const NeDaeWork* w,
                                   const NeSystemInput* zero, NeAllocator* a) {
    /* Prepares the patterns, maps and vectors of one XP0_XF variant. After false the parts made so
       far stay in the record for free_derivative_solve. */
    DerivativeSolve* x = &s->mXf;
    const uint32_t n = ss->NumStates, d = ss->NumDiffStates;
    const bool constrained = ss->NumConstraints > 0;
    x->mDufPattern = nes_copy_ss_pattern(ss, zero, NE_SS_METHOD_DUF_P, a);
    x->mDtfPattern = nes_copy_ss_pattern(ss, zero, NE_SS_METHOD_DTF_P, a);
    if (!x->mDufPattern || !x->mDtfPattern) return false;
    /* Without constraints the third map stays NULL. */
    int32_t* maps[3] = {NULL, NULL, NULL};
    if (constrained) {
        x->mDxmPattern = nes_copy_ss_pattern(ss, zero, NE_SS_METHOD_DXM_P, a);
        x->mDumPattern = nes_copy_ss_pattern(ss, zero, NE_SS_METHOD_DUM_P, a);
        x->mDtmPattern = nes_copy_ss_pattern(ss, zero, NE_SS_METHOD_DTM_P, a);
        if (!x->mDxmPattern || !x->mDumPattern || !x->mDtmPattern) return false;
        const NeSparsityPattern* mp = w->mMPattern;
        const uint32_t nm = nes_nnz(mp);
        x->mMassCol = nm ? (int32_t*)a->mCallocFcn(a, nm, sizeof(int32_t)) : NULL;
        if (nm && !x->mMassCol) return false;
        /* Spreads the column pointers over the entries: mJc = (0, 2, 3) gives mMassCol = (0, 0,
           1). */
        for (uint32_t c = 0; c < mp->mNumCol; ++c)
            for (int32_t k = mp->mJc[c]; k < mp->mJc[c + 1]; ++k) x->mMassCol[k] = (int32_t)c;
        /* M takes columns 0 to d-1; DXF and DXM share columns d to n-1. Entries of these two can
           meet in one slot, so their values are added and not assigned. */
        NeEntrySource sources[3] = {nes_entry_window(w->mMPattern, 0, n, 0, d),
                                    nes_entry_window(w->mDxfPattern, 0, n, d, n),
                                    nes_entry_window(x->mDxmPattern, 0, nm, d, n)};
        /* The rows of DXM are mass-matrix entries; each lands in the row of its entry. */
        sources[2].mRowMap = mp->mIr;
        x->mPattern = nes_assemble_pattern(n, n, sources, 3, maps, a);
    } else {
        /* Here the split is by rows: M above row d, DXF from row d on. */
        const NeEntrySource sources[2] = {nes_entry_window(w->mMPattern, 0, d, 0, n),
                                          nes_entry_window(w->mDxfPattern, d, n, 0, n)};
        x->mPattern = nes_assemble_pattern(n, n, sources, 2, maps, a);
    }
    x->mMassMap = maps[0];
    x->mDxfMap = maps[1];
    x->mDxmMap = maps[2];
    if (!x->mPattern) return false;
    /* The chain ends at the first failure. The linear solver comes last, as it is created on the
       finished pattern. */
    return !neu_create_real_vector_fields(&x->mValues, nes_nnz(x->mPattern), a) &&
           !neu_create_real_vector_fields(&x->mRhs, n, a) &&
           !neu_create_real_vector_fields(&x->mZ, n, a) &&
           !neu_create_real_vector_fields(&x->mXdot, n, a) &&
           !neu_create_real_vector_fields(&x->mDxf, ss->NumDxfNzMax, a) &&
           !neu_create_real_vector_fields(&x->mDuf, ss->NumDufNzMax, a) &&
           !neu_create_real_vector_fields(&x->mDtf, ss->NumDtfNzMax, a) &&
           !neu_create_real_vector_fields(&x->mDxm, constrained ? ss->NumDxmNzMax : 0, a) &&
           !neu_create_real_vector_fields(&x->mDum, constrained ? ss->NumDumNzMax : 0, a) &&
           !neu_create_real_vector_fields(&x->mDtm, constrained ? ss->NumDtmNzMax : 0, a) &&
           !neu_create_real_vector_fields(&x->mMassRate, constrained ? ss->NumMNzMax : 0, a) &&
           create_linear(&x->mSolver, s->mLinearAlgebra, a, x->mPattern);
}

static void free_derivative_solve(DerivativeSolve* x, const NeLinearAlgebra* la, NeAllocator* a) {
    /* The solver was created on mPattern, so it goes before the pattern does. */
    destroy_linear(&x->mSolver, la, a);
    neu_destroy_sparsity_pattern(x->mPattern, a);
    int32_t* maps[4] = {x->mMassMap, x->mDxfMap, x->mDxmMap, x->mMassCol};
    for (int k = 0; k < 4; ++k)
        if (maps[k]) a->mFreeFcn(a, maps[k]);
    NeRealVector* vectors[] = {&x->mValues, &x->mRhs, &x->mZ, &x->mXdot, &x->mDxf, &x->mDuf,
                               &x->mDtf, &x->mDxm, &x->mDum, &x->mDtm, &x->mMassRate};
    for (size_t k = 0; k < sizeof vectors / sizeof vectors[0]; ++k)
        neu_destroy_real_vector_fields(vectors[k], a);
    NeSparsityPattern* patterns[] = {x->mDufPattern, x->mDtfPattern, x->mDxmPattern,
                                     x->mDumPattern, x->mDtmPattern};
    for (size_t k = 0; k < sizeof patterns / sizeof patterns[0]; ++k)
        neu_destroy_sparsity_pattern(patterns[k], a);
}

/* The constant constraint Jacobian on the differential columns, transposed and factored: the
 * d x nc matrix whose column k holds constraint k's derivatives, factored as DQRDC does. */
static bool build_projection(NeDaeSolves* s, NeSolverSystem* ss, const NeSystemInput* zero,
                             NeAllocator* a) {
    /* Turns DXC from compressed columns by state into compressed columns by constraint and factors
       the result. */
    const uint32_t d = ss->NumDiffStates, nc = ss->NumConstraints;
    if (neu_create_real_vector_fields(&s->mCorrection, d, a) ||
        neu_create_real_vector_fields(&s->mNegC, nc, a))
        return false;
    NeSsMethodOutput* pattern = nes_evaluate_ss(ss, zero, a, NE_SS_METHOD_DXC_P);
    NeSsMethodOutput* values = nes_evaluate_ss(ss, zero, a, NE_SS_METHOD_DXC);
    bool ok = pattern && values;
    if (ok) {
        /* The transpose of DXC's first d columns: a row of a constraint there listed twice
         * keeps its last value, as a dense copy would. */
        const NeSparsityPattern* p = &pattern->mPattern;
        const uint32_t cols = d < p->mNumCol ? d : p->mNumCol;
        /* Columns are stored one after another, so the end of column cols - 1 is the entry count
           of the first cols columns. */
        const uint32_t entries = (uint32_t)p->mJc[cols];
        int32_t* jc = (int32_t*)a->mCallocFcn(a, (size_t)nc + 1, sizeof(int32_t));
        int32_t* cursor = nc ? (int32_t*)a->mCallocFcn(a, nc, sizeof(int32_t)) : NULL;
        int32_t* ir = entries ? (int32_t*)a->mCallocFcn(a, entries, sizeof(int32_t)) : NULL;
        double* x = entries ? (double*)a->mCallocFcn(a, entries, sizeof(double)) : NULL;
        /* A size of 0 makes a NULL pointer acceptable; otherwise a missing block means that memory
           ran out. */
        ok = jc && (!nc || cursor) && (!entries || (ir && x));
        if (ok) {
            /* Counts the entries of a constraint one place further on, so that the running sum in
               the next line turns the counts into column starts. */
            for (uint32_t k = 0; k < entries; ++k) ++jc[p->mIr[k] + 1];
            for (uint32_t k = 0; k < nc; ++k) jc[k + 1] += jc[k];
            /* The fill moves the cursors forward, while jc has to keep the starts. */
            if (nc) memcpy(cursor, jc, nc * sizeof(int32_t));
            /* For mJc = (0, 1, 3) and mIr = (1, 0, 1) the starts become (0, 1, 3) and the new row
               indices (1, 0, 1): constraint 0 uses state 1, constraint 1 uses states 0 and 1.
               States are visited in rising order, so the rows within a column rise too. */
            for (uint32_t c = 0; c < cols; ++c)
                for (int32_t k = p->mJc[c]; k < p->mJc[c + 1]; ++k) {
                    const int32_t at = cursor[p->mIr[k]]++;
                    ir[at] = (int32_t)c;
                    x[at] = values->mReal.mX[k];
                }
            s->mProjection = nes_create_sparse_qr(d, nc, jc, ir, x, a);
            /* A rank below nc does not fail the creation. CONSAT checks the rank when a projection
               is needed. */
            ok = s->mProjection != NULL;
        }
        void* blocks[] = {jc, cursor, ir, x};
        for (size_t k = 0; k < 4; ++k)
            if (blocks[k]) a->mFreeFcn(a, blocks[k]);
    }
    nes_destroy_ss_output(ss, NE_SS_METHOD_DXC_P, pattern, a);
    nes_destroy_ss_output(ss, NE_SS_METHOD_DXC, values, a);
    return ok;
}

/* The solver strategies and the two stored solvers. */
static bool build_strategies(NeDae* dae, NeDaeSolves* s, NeAllocator* a) {
    /* Builds the factories from the simple to the composite ones, then the two solvers on the CIC
       problem, which must already exist. After false, nes_dae_destroy_solves removes what was
       made. */
    NeDaeWork* w = work_of(dae);
    const NeLinearAlgebra* la = s->mLinearAlgebra;
    const double* tolerance = &w->mTolerance;
    NeSolverFactory** f = s->mFactories;
    f[F_NEWTON] = neu_construct_newton_solver_factory(a, la, tolerance, 100, 1, false, true);
    f[F_NEWTON_TRIALS] = neu_construct_newton_solver_factory(a, la, tolerance, 100, 40, false, true);
    /* Checked before the composites are built, because these receive the pointers. */
    if (!f[F_NEWTON] || !f[F_NEWTON_TRIALS]) return false;
    f[F_PAIR] = neu_construct_serialized_nonlinear_solver_factory(a, 2, f[F_NEWTON],
                                                                  f[F_NEWTON_TRIALS]);
    if (!f[F_PAIR]) return false;
    f[F_HOMOTOPY_0] = neu_create_offset_homotopy_solver_factory(f[F_NEWTON], a, 0);
    f[F_HOMOTOPY_3] = neu_create_offset_homotopy_solver_factory(f[F_NEWTON], a, 3);
    f[F_HOMOTOPY_PAIR] = neu_create_offset_homotopy_solver_factory(f[F_PAIR], a, 3);
    if (!f[F_HOMOTOPY_0] || !f[F_HOMOTOPY_3] || !f[F_HOMOTOPY_PAIR]) return false;
    /* The plain pair is tried first and the three homotopies follow in this order. */
    f[F_ROBUST] = neu_construct_serialized_nonlinear_solver_factory(
        a, 4, f[F_PAIR], f[F_HOMOTOPY_0], f[F_HOMOTOPY_3], f[F_HOMOTOPY_PAIR]);
    if (!f[F_ROBUST]) return false;
    const bool linear = nes_dae_counts_as_linear(dae);
    /* Made only for a linear system; otherwise the slot stays NULL, which the destruction tests
       for. */
    if (linear && !(f[F_LINEAR] = neu_linear_solver_factory_construct(a, la))) return false;
    if (w->mDoFixedCost &&
        !(f[F_FIXED] = neu_construct_newton_solver_factory(
              a, la, tolerance, w->mNumFixedCicNonlinearIterations, 1, true, false)))
        return false;
    /* The linear solve takes precedence over the fixed cost, and the fixed cost over the adaptive
       strategies. */
    NeSolverFactory* floatingInner =
        linear ? f[F_LINEAR] : (w->mDoFixedCost ? f[F_FIXED] : f[F_ROBUST]);
    /* With the modes held the adaptive choice is the Newton pair alone, without the homotopies. */
    NeSolverFactory* frozenInner =
        linear ? f[F_LINEAR] : (w->mDoFixedCost ? f[F_FIXED] : f[F_PAIR]);
    NeModalSolverFactory** m = s->mModalFactories;
    m[MF_CIC_MODE] = neu_create_floating_mode_factory(floatingInner, a);
    m[MF_CIC] = neu_create_frozen_mode_factory(frozenInner, a);
    m[MF_ROBUST_FLOATING] = neu_create_floating_mode_factory(f[F_ROBUST], a);
    if (!m[MF_CIC_MODE] || !m[MF_CIC] || !m[MF_ROBUST_FLOATING]) return false;
    /* Both solvers point to the same problem record and thus share its unknowns and evaluation
       point. */
    s->mCicModeSolver = m[MF_CIC_MODE]->mCreate(m[MF_CIC_MODE], &s->mCic.mModal);
    s->mCicSolver = m[MF_CIC]->mCreate(m[MF_CIC], &s->mCic.mModal);
    return s->mCicModeSolver && s->mCicSolver;
}

/* Also cleans up after a failed creation. The record was allocated zero-filled, so parts that were
   not reached are NULL or empty. */
void nes_dae_destroy_solves(NeDae* dae) {
    NeDaePrivate* p = nes_dae_private(dae);
    NeDaeSolves* s = p->mWork.mSolves;
    if (!s) return;
    NeAllocator* a = s->mAllocator;
    const NeLinearAlgebra* la = s->mLinearAlgebra;
    /* Dependants go first: solvers before the factories that made them, and both before the
       problems they point to. */
    if (s->mCicModeSolver) s->mCicModeSolver->mDestroy(s->mCicModeSolver);
    if (s->mCicSolver) s->mCicSolver->mDestroy(s->mCicSolver);
    for (int k = NUM_MODAL_FACTORIES; k-- > 0;)
        if (s->mModalFactories[k]) s->mModalFactories[k]->mDestroy(s->mModalFactories[k]);
    for (int k = NUM_FACTORIES; k-- > 0;)
        if (s->mFactories[k]) s->mFactories[k]->mDestroy(s->mFactories[k]);
    free_problem(&s->mCic);
    free_problem(&s->mDc);
    nes_destroy_sparse_qr(s->mProjection, a);
    neu_destroy_real_vector_fields(&s->mCorrection, a);
    neu_destroy_real_vector_fields(&s->mNegC, a);
    free_derivative_solve(&s->mXf, la, a);
    destroy_linear(&s->mBlockSolver, la, a);
    neu_destroy_sparsity_pattern(s->mBlock, a);
    NeRealVector* vectors[] = {&s->mM, &s->mBlockValues, &s->mF, &s->mRhs, &s->mSolution};
    for (size_t k = 0; k < sizeof vectors / sizeof vectors[0]; ++k)
        neu_destroy_real_vector_fields(vectors[k], a);
    neu_destroy_int_vector_fields(&s->mUdotReq, a);
    neu_destroy_char_vector_fields(&s->mDiagnostic, a);
    a->mFreeFcn(a, s);
    /* Makes a second call end at the NULL test above. */
    p->mWork.mSolves = NULL;
}

/* Returns 0 on success and 1 on failure, after which no solves record is left behind. */
int nes_dae_create_solves(NeDae* dae) {
    NeDaePrivate* p = nes_dae_private(dae);
    NeAllocator* a = p->mAllocator;
    NeSolverSystem* ss = p->mSolverSystem;
    NeDaeWork* w = &p->mWork;
    if (!p->mLinearAlgebra) return 1;
    NeDaeSolves* s = (NeDaeSolves*)a->mCallocFcn(a, 1, sizeof(NeDaeSolves));
    if (!s) return 1;
    /* Stored before anything else is built, because nes_dae_destroy_solves finds the record
       through the work and has to reach it on a failure further down. */
    w->mSolves = s;
    s->mAllocator = a;
    s->mLinearAlgebra = p->mLinearAlgebra;
    const uint32_t n = ss->NumStates, d = ss->NumDiffStates;
    /* The work input is still zero here: every pattern below is taken at the zero input. */
    const NeSystemInput* zero = w->mInput;
    s->mBlock = neu_create_section_sparsity_pattern(w->mMPattern, 0, d, 0, d, a);
    bool ok = s->mBlock && !neu_create_real_vector_fields(&s->mM, ss->NumMNzMax, a) &&
              !neu_create_real_vector_fields(&s->mBlockValues, nes_nnz(s->mBlock), a) &&
              !neu_create_real_vector_fields(&s->mF, n, a) &&
              !neu_create_real_vector_fields(&s->mRhs, d, a) &&
              !neu_create_real_vector_fields(&s->mSolution, d, a) &&
              !neu_create_char_vector_fields(&s->mDiagnostic, NE_DAE_DIAGNOSTIC_BUFFER_SIZE, a) &&
              create_linear(&s->mBlockSolver, s->mLinearAlgebra, a, s->mBlock);
    ok = ok && build_udot_req(s, ss, zero, a) && build_derivative_solve(s, ss, w, zero, a);
    /* Without constraints mProjection stays NULL, and CONSAT returns before it would look at it. */
    if (ok && ss->NumConstraints > 0) ok = build_projection(s, ss, zero, a);
    /* The index-1 form treats the derivatives as unknowns next to the algebraic states, with all n
       rows as equations; the algebraic form has the n - d algebraic rows and unknowns alone. */
    ok = ok && build_problem(&s->mCic, ss->NumConstraints > 0 ? PROBLEM_INDEX1 : PROBLEM_ALGEBRAIC,
                             ss, w, a);
    if (ok && w->mDoDC) ok = build_problem(&s->mDc, PROBLEM_DC, ss, w, a);
    /* Comes last because the stored solvers take the address of the CIC problem built above. */
    ok = ok && build_strategies(dae, s, a);
    if (!ok) {
        nes_dae_destroy_solves(dae);
        return 1;
    }
    return 0;
}
