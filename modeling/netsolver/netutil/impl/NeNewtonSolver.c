/*
 * Finds a root of a nonlinear system by Newton steps with step halving. Each iteration negates the
 * residual, evaluates and factors the Jacobian, solves for the step, and shortens it until the
 * residual norm drops or the trials run out. When the Jacobian cannot be factored, an optional
 * fallback takes a regularised least-squares step from the same Jacobian and residual. All working
 * storage is allocated at creation and reused by each solve, so one solver object serves one solve
 * at a time. After the loop, the residual must be F at the current point, because the final
 * acceptance test reads it.
 */
#include <math.h>
#include <string.h>

#include "NeInternal.h"
#include "coreutil/pmu.h"
#include "netsolver/netutil/NeKernels.h"
#include "netsolver/netutil/NeNonlinearSolver.h"

/* Damped Newton iteration with an optional regularised least-squares fallback for Jacobians
 * that cannot be factored. */

typedef struct NewtonSettings {
    NeAllocator* mAllocator;
    const NeLinearAlgebra* mLinearAlgebra;
    /* Read through the pointer at the start of each solve, so the caller can change the tolerance
       between solves but must keep it alive. */
    const double* mTolerance;
    uint32_t mMaxIterations;
    uint32_t mMaxTrials;
    bool mFixedIterations;
    bool mFallback;
} NewtonSettings;

/* Storage of the regularised step, for J^T J + diag(d) on the pattern of J^T J + I. */
typedef struct Regularisation {
    NeSparsityPattern* mTransposePattern;
    /* Adding the identity pattern guarantees a stored diagonal entry in each column, even where J
       has an empty column, so that mDiagonal is always defined. */
    NeSparsityPattern* mSystemPattern;
    int32_t* mDiagonal; /* entry index of (j, j) in the system pattern, per column */
    void* mSolver;
    bool mPrepared;
    NeRealVector* mTransposeValues;
    NeRealVector* mSystemValues;
    NeRealVector* mScales;
    NeRealVector* mRhs;
    NeRealVector* mWork;
} Regularisation;

typedef struct NewtonData {
    NewtonSettings mSettings;
    NeNonlinearProblem* mProblem;
    void* mSolver;
    bool mPrepared;
    NeRealVector* mCurrent;  /* xc, unknowns */
    NeRealVector* mTrial;    /* xt, unknowns */
    NeRealVector* mStep;     /* dx, unknowns */
    NeRealVector* mResidual; /* r, equations */
    NeRealVector* mJacobian; /* J values */
    NeRealVector* mRowSums;  /* |J|·|xc|, equations */
    /* Null unless the fallback was requested. */
    Regularisation* mRegularisation;
} NewtonData;

static void release_factors(const NeLinearAlgebra* la, void* solver) {
    if (la->mReleaseFactors) la->mReleaseFactors(solver);
}

/* Without a factor step this reports success and leaves the work to mSolve, which is also given
   the values. The regularised fallback is then never reached, because only a failed factor call
   leads to it. */
static int32_t factor(const NeLinearAlgebra* la, void* solver, const double* values) {
    return la->mFactor ? la->mFactor(solver, values) : 0;
}

static void destroy_linear_solver(const NeLinearAlgebra* la, NeAllocator* allocator,
                                  void* solver, bool prepared) {
    if (!solver) return;
    if (prepared && la->mFreeWorkSpace) la->mFreeWorkSpace(solver);
    la->mDestroy(allocator, solver);
}

/* Accepts null and partly built storage, so it serves both normal teardown and the failure path of
   create_regularisation. */
static void destroy_regularisation(Regularisation* g, const NewtonSettings* s) {
    if (!g) return;
    NeAllocator* allocator = s->mAllocator;
    destroy_linear_solver(s->mLinearAlgebra, allocator, g->mSolver, g->mPrepared);
    neu_destroy_sparsity_pattern(g->mTransposePattern, allocator);
    neu_destroy_sparsity_pattern(g->mSystemPattern, allocator);
    neu_give(allocator, g->mDiagonal);
    neu_destroy_real_vector(g->mTransposeValues, allocator);
    neu_destroy_real_vector(g->mSystemValues, allocator);
    neu_destroy_real_vector(g->mScales, allocator);
    neu_destroy_real_vector(g->mRhs, allocator);
    neu_destroy_real_vector(g->mWork, allocator);
    neu_give(allocator, g);
}

static Regularisation* create_regularisation(const NeSparsityPattern* p, const NewtonSettings* s) {
    NeAllocator* allocator = s->mAllocator;
    Regularisation* g = NEU_NEW(allocator, Regularisation);
    if (!g) return NULL;
    uint32_t n = p->mNumCol;
    g->mTransposePattern = neu_create_transpose_sparsity_pattern(p, allocator);
    NeSparsityPattern* normal =
        g->mTransposePattern
            ? neu_create_product_sparsity_pattern(g->mTransposePattern, p, allocator)
            : NULL;
    NeSparsityPattern* identity = neu_create_identity_sparsity_pattern(n, allocator);
    if (normal && identity) g->mSystemPattern = neu_create_sum_sparsity_pattern(normal, identity,
                                                                               allocator);
    /* The product and identity patterns are only needed to form their sum, so they are released
       whether or not that succeeded. */
    neu_destroy_sparsity_pattern(normal, allocator);
    neu_destroy_sparsity_pattern(identity, allocator);
    if (!g->mSystemPattern) goto failed;
    g->mDiagonal = (int32_t*)neu_take(allocator, n, sizeof(int32_t));
    if (n && !g->mDiagonal) goto failed;
    for (uint32_t j = 0; j < n; ++j) {
        /* Finds the diagonal entry of column j in compressed column storage. For a full 2×2
           system, mJc is {0, 2, 4} and mIr is {0, 1, 0, 1}, which gives mDiagonal = {0, 3}. */
        for (int32_t k = g->mSystemPattern->mJc[j]; k < g->mSystemPattern->mJc[j + 1]; ++k)
            if (g->mSystemPattern->mIr[k] == (int32_t)j) g->mDiagonal[j] = k;
    }
    g->mTransposeValues = neu_create_real_vector(neu_nnz_of(p), allocator);
    g->mSystemValues = neu_create_real_vector(neu_nnz_of(g->mSystemPattern), allocator);
    g->mScales = neu_create_real_vector(n, allocator);
    g->mRhs = neu_create_real_vector(n, allocator);
    g->mWork = neu_create_real_vector(n, allocator);
    if (!g->mTransposeValues || !g->mSystemValues || !g->mScales || !g->mRhs || !g->mWork)
        goto failed;
    g->mSolver = s->mLinearAlgebra->mCreate(allocator, g->mSystemPattern);
    if (!g->mSolver) goto failed;
    s->mLinearAlgebra->mPrepare(g->mSolver);
    g->mPrepared = true;
    return g;
failed:
    destroy_regularisation(g, s);
    return NULL;
}

/* dx from (J^T J + diag(d))·dx = J^T·r, with d the column scales of J^T J times 1.5e-8. */
static int32_t regularised_step(NewtonData* d) {
    Regularisation* g = d->mRegularisation;
    const NeLinearAlgebra* la = d->mSettings.mLinearAlgebra;
    const NeSparsityPattern* p = d->mProblem->mPattern;
    /* The order matters: J^T must be filled before the product uses it, and the column scales must
       be taken before the diagonal is changed. */
    neu_fill_transpose_pr(g->mTransposeValues->mX, g->mTransposePattern, d->mJacobian->mX, p);
    neu_fill_product_pr(g->mSystemValues, g->mSystemPattern, g->mTransposeValues,
                        g->mTransposePattern, d->mJacobian, p, g->mWork);
    neu_maxabscol_sm(g->mScales, g->mSystemValues, g->mSystemPattern);
    double largest = 0.0;
    for (uint32_t j = 0; j < g->mScales->mN; ++j)
        if (g->mScales->mX[j] > largest) largest = g->mScales->mX[j];
    /* Only an all-zero J^T J gets here with zero; the value 1 keeps the added diagonal positive. */
    if (largest == 0.0) largest = 1.0;
    for (uint32_t j = 0; j < g->mScales->mN; ++j) {
        /* A zero column would otherwise get no regularisation and leave the system singular, so it
           borrows the largest scale. With column scales {4, 0}, both become 4 and 6e-8 is added to
           each diagonal entry. */
        if (g->mScales->mX[j] == 0.0) g->mScales->mX[j] = largest;
        g->mScales->mX[j] *= 1.5e-8;
        g->mSystemValues->mX[g->mDiagonal[j]] += g->mScales->mX[j];
    }
    int32_t status = factor(la, g->mSolver, g->mSystemValues->mX);
    if (status != 0) {
        /* Factors are released after a failed factor call as well, the same as newton_solve does. */
        release_factors(la, g->mSolver);
        return status;
    }
    /* The kernel below adds to its target, so the right-hand side has to start at zero. mResidual
       already holds -F(xc) at this point, which makes the result a descent step without another
       sign change. */
    neu_rv_equals_zero(g->mRhs);
    neu_rv_plusequals_sm_times_rv_work(g->mRhs, g->mTransposeValues, g->mTransposePattern,
                                       d->mResidual, g->mWork);
    status = la->mSolve(g->mSolver, g->mSystemValues->mX, d->mStep->mX, g->mRhs->mX);
    release_factors(la, g->mSolver);
    return status;
}

static uint32_t newton_solve(NeSolver* solver, NeRealVector* x) {
    NewtonData* d = (NewtonData*)solver->mData;
    const NewtonSettings* s = &d->mSettings;
    const NeLinearAlgebra* la = s->mLinearAlgebra;
    NeNonlinearProblem* problem = d->mProblem;
    NeRealVector* xc = d->mCurrent;
    NeRealVector* xt = d->mTrial;
    NeRealVector* r = d->mResidual;
    const double tau = *s->mTolerance;
    const uint32_t trials = s->mMaxTrials ? s->mMaxTrials : 1;

    /* The iteration works on a private copy and x is written only after the loop, so a return from
       a failed linear solve leaves the caller's x as it was. */
    neu_rv_equals_rv(xc, x);
    problem->mResidual(problem, xc, r);
    double rho = neu_norm_rv(r);
    const double eps = pmu_get_eps() * tau;
    uint32_t i = 0, fallbacks = 0;
    bool quick = false;

    while (i < s->mMaxIterations) {
        /* A starting point that already meets the tolerance ends here without a Jacobian
           evaluation. While quick is set, the loop goes on even though the tolerance is met. */
        if (!s->mFixedIterations && rho <= tau && !quick) break;
        /* The step solves J·dx = -F(xc), so r changes sign here and holds F again only after the
           next residual evaluation. */
        neu_rv_timesequals_r(r, -1.0);
        problem->mJacobian(problem, xc, d->mJacobian);
        if (factor(la, d->mSolver, d->mJacobian->mX) == 0) {
            int32_t status = la->mSolve(d->mSolver, d->mJacobian->mX, d->mStep->mX, r->mX);
            release_factors(la, d->mSolver);
            /* A solve that fails after a successful factorisation ends the iteration; the fallback
               is tried only for factorisation failures. */
            if (status != 0) return NE_SOLVER_FAILED;
        } else {
            release_factors(la, d->mSolver);
            if (!s->mFallback) return NE_SOLVER_FAILED;
            ++fallbacks;
            if (regularised_step(d) != 0) return NE_SOLVER_FAILED;
        }

        double alpha = 1.0, rhoTrial = rho;
        bool moved = true;
        /* Tries the full step, then halves it. With three trials the factors are 1, 0.5 and 0.25,
           and the first that lowers the norm is kept. If none does, the last one tried is still
           accepted, so the norm may rise from one iteration to the next. */
        for (uint32_t t = 0; t < trials; ++t) {
            neu_rv_equals_rv(xt, xc);
            neu_rv_plusequals_r_times_rv(xt, d->mStep, alpha);
            /* Once the step no longer changes any component, smaller factors cannot either. With
               fixed iterations the test is skipped and the trial point is evaluated regardless. */
            if (!s->mFixedIterations && neu_rv_equalequals_rv(xt, xc)) {
                moved = false;
                break;
            }
            problem->mResidual(problem, xt, r);
            rhoTrial = neu_norm_rv(r);
            if (rhoTrial < rho) break;
            alpha *= 0.5;
        }
        if (moved) {
            neu_rv_equals_rv(xc, xt);
        } else {
            /* The step vanished in round-off: xc and rho stay, and r must again be F(xc) (it
             * holds -F(xc) or a rejected trial's residual), as the next iteration and the
             * round-off test expect. */
            problem->mResidual(problem, xc, r);
            rhoTrial = rho;
        }
        /* After a drop to under a third the iteration is converging fast, so one more step is
           worth taking even below the tolerance. With tau = 1e-6, a fall from 1e-3 to 1e-7 sets
           quick, as 1e-7 is under 3.33e-4. The lower bound eps stops this once the residual is
           negligible against tau. */
        quick = rhoTrial < 0.333 * rho && rhoTrial > eps;
        rho = rhoTrial;
        ++i;
    }

    neu_rv_equals_rv(x, xc);
    /* With fixed iterations, completing the loop counts as solved whatever the residual norm is. */
    if (s->mFixedIterations || rho <= tau) return NE_SOLVER_SOLVED;

    /* Round-off test: the residual is within twice the machine precision of |J|·|xc|. */
    const NeSparsityPattern* p = problem->mPattern;
    NeRealVector* w = d->mRowSums;
    neu_rv_equals_zero(w);
    /* Sums |J|·|xc| by row while walking the columns, using the Jacobian values left by the last
       iteration. Each sum estimates the size of the terms that cancel in that equation. */
    for (uint32_t j = 0; j < p->mNumCol; ++j)
        for (int32_t k = p->mJc[j]; k < p->mJc[j + 1]; ++k)
            w->mX[p->mIr[k]] += fabs(d->mJacobian->mX[k]) * fabs(xc->mX[j]);
    bool roundOff = true;
    const double em = pmu_get_eps();
    /* Each equation must pass by itself. With a row sum of 4e6 and a precision of 2.2e-16, a
       residual up to about 1.8e-9 is put down to rounding. */
    for (uint32_t k = 0; k < r->mN && roundOff; ++k) roundOff = fabs(r->mX[k]) <= 2.0 * em * w->mX[k];
    if (roundOff) return NE_SOLVER_SOLVED;

    /* Two iterations or fewer are too few to blame on singular Jacobians. Beyond that, the solve
       counts as failed when at least half the iterations needed the fallback: with 5 iterations, 3
       fallbacks give failed and 2 give not converged. */
    if (i <= 2) return NE_SOLVER_NOT_CONVERGED;
    return 2 * fallbacks >= i ? NE_SOLVER_FAILED : NE_SOLVER_NOT_CONVERGED;
}

static void newton_destroy(NeSolver* solver) {
    NewtonData* d = (NewtonData*)solver->mData;
    NeAllocator* allocator = d->mSettings.mAllocator;
    destroy_linear_solver(d->mSettings.mLinearAlgebra, allocator, d->mSolver, d->mPrepared);
    destroy_regularisation(d->mRegularisation, &d->mSettings);
    neu_destroy_real_vector(d->mCurrent, allocator);
    neu_destroy_real_vector(d->mTrial, allocator);
    neu_destroy_real_vector(d->mStep, allocator);
    neu_destroy_real_vector(d->mResidual, allocator);
    neu_destroy_real_vector(d->mJacobian, allocator);
    neu_destroy_real_vector(d->mRowSums, allocator);
    neu_give(allocator, d);
    neu_give(allocator, solver);
}

static NeSolver* newton_create(NeSolverFactory* factory, NeNonlinearProblem* problem) {
    const NewtonSettings* s = (const NewtonSettings*)factory->mData;
    NeAllocator* allocator = s->mAllocator;
    NeSolver* solver = NEU_NEW_WITH_DATA(allocator, NeSolver, NewtonData);
    if (!solver) return NULL;
    NewtonData* d = (NewtonData*)solver->mData;
    solver->mSolve = newton_solve;
    solver->mDestroy = newton_destroy;
    /* A shallow copy: the solver no longer needs the factory, but the linear algebra table and the
       tolerance are still reached by pointer. */
    d->mSettings = *s;
    d->mProblem = problem;
    const NeSparsityPattern* p = problem->mPattern;
    d->mCurrent = neu_create_real_vector(p->mNumCol, allocator);
    d->mTrial = neu_create_real_vector(p->mNumCol, allocator);
    d->mStep = neu_create_real_vector(p->mNumCol, allocator);
    d->mResidual = neu_create_real_vector(p->mNumRow, allocator);
    d->mJacobian = neu_create_real_vector(neu_nnz_of(p), allocator);
    d->mRowSums = neu_create_real_vector(p->mNumRow, allocator);
    /* The failure path runs newton_destroy on whatever exists so far, which depends on the block
       starting out zeroed. */
    if (!d->mCurrent || !d->mTrial || !d->mStep || !d->mResidual || !d->mJacobian || !d->mRowSums)
        goto failed;
    d->mSolver = s->mLinearAlgebra->mCreate(allocator, p);
    if (!d->mSolver) goto failed;
    s->mLinearAlgebra->mPrepare(d->mSolver);
    d->mPrepared = true;
    if (s->mFallback) {
        d->mRegularisation = create_regularisation(p, s);
        if (!d->mRegularisation) goto failed;
    }
    return solver;
failed:
    newton_destroy(solver);
    return NULL;
}

static void settings_destroy(NeSolverFactory* factory) {
    NeAllocator* allocator = ((NewtonSettings*)factory->mData)->mAllocator;
    neu_give(allocator, factory->mData);
    neu_give(allocator, factory);
}

/* The tolerance and the linear algebra table are borrowed, so both must outlive the factory and
   its solvers. A maxTrials of zero is treated as one trial. */
NeSolverFactory* neu_construct_newton_solver_factory(NeAllocator* allocator,
                                                     const NeLinearAlgebra* linearAlgebra,
                                                     const double* tolerance,
                                                     uint32_t maxIterations, uint32_t maxTrials,
                                                     bool fixedIterations,
                                                     bool regularisedFallback) {
    if (!linearAlgebra || !tolerance) return NULL;
    NeSolverFactory* factory = NEU_NEW_WITH_DATA(allocator, NeSolverFactory, NewtonSettings);
    if (!factory) return NULL;
    NewtonSettings* s = (NewtonSettings*)factory->mData;
    s->mAllocator = allocator;
    s->mLinearAlgebra = linearAlgebra;
    s->mTolerance = tolerance;
    s->mMaxIterations = maxIterations;
    s->mMaxTrials = maxTrials;
    s->mFixedIterations = fixedIterations;
    s->mFallback = regularisedFallback;
    factory->mCreate = newton_create;
    factory->mDestroy = settings_destroy;
    return factory;
}
