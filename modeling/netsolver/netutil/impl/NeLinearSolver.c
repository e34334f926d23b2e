/*
 * Solves F(x) = 0 for an affine F with one linear solve per call. Creation evaluates the Jacobian
 * at zero, factors it if the backend has a factor step, and records the outcome. A solve then
 * evaluates only the residual at zero and reuses the stored Jacobian values and backend object,
 * which live until the solver is destroyed. The problem's Jacobian must therefore stay the same
 * for as long as the solver is used.
 */
#include <string.h>

#include "NeInternal.h"
#include "netsolver/netutil/NeKernels.h"
#include "netsolver/netutil/NeNonlinearSolver.h"

/* Direct solver for affine problems: the Jacobian is taken and factored once, at x = 0. */

typedef struct LinearSettings {
    NeAllocator* mAllocator;
    const NeLinearAlgebra* mLinearAlgebra;
} LinearSettings;

typedef struct LinearData {
    LinearSettings mSettings;
    NeNonlinearProblem* mProblem;
    void* mSolver;
    /* This flag and mFactored are set before the backend call they describe, so teardown runs the
       matching release even after that call has failed. */
    bool mPrepared;
    bool mFactored;
    uint32_t mStatus; /* recorded at creation; 0 when the factorisation is usable */
    NeRealVector* mJacobian;
    NeRealVector* mResidual;
} LinearData;

static uint32_t linear_solve(NeSolver* solver, NeRealVector* x) {
    LinearData* d = (LinearData*)solver->mData;
    /* A failed prepare or factor step at creation is reported here, before x is touched. */
    if (d->mStatus != 0) return d->mStatus;
    /* With F(x) = J·x + b, F(0) is b and the root solves J·x = -b, so the incoming x is not used
       as a starting point. For F(x) = 2x - 6 the residual at zero is -6, the negated right-hand
       side is 6, and x = 3. */
    neu_rv_equals_zero(x);
    d->mProblem->mResidual(d->mProblem, x, d->mResidual);
    neu_rv_timesequals_r(d->mResidual, -1.0);
    int32_t status = d->mSettings.mLinearAlgebra->mSolve(d->mSolver, d->mJacobian->mX, x->mX,
                                                         d->mResidual->mX);
    return status != 0 ? NE_SOLVER_FAILED : NE_SOLVER_SOLVED;
}

static void linear_destroy(NeSolver* solver) {
    LinearData* d = (LinearData*)solver->mData;
    const NeLinearAlgebra* la = d->mSettings.mLinearAlgebra;
    NeAllocator* allocator = d->mSettings.mAllocator;
    if (d->mSolver) {
        if (d->mFactored && la->mReleaseFactors) la->mReleaseFactors(d->mSolver);
        if (d->mPrepared && la->mFreeWorkSpace) la->mFreeWorkSpace(d->mSolver);
        la->mDestroy(allocator, d->mSolver);
    }
    neu_destroy_real_vector(d->mJacobian, allocator);
    neu_destroy_real_vector(d->mResidual, allocator);
    neu_give(allocator, d);
    neu_give(allocator, solver);
}

static NeSolver* linear_create(NeSolverFactory* factory, NeNonlinearProblem* problem) {
    const LinearSettings* s = (const LinearSettings*)factory->mData;
    NeAllocator* allocator = s->mAllocator;
    const NeLinearAlgebra* la = s->mLinearAlgebra;
    NeSolver* solver = NEU_NEW_WITH_DATA(allocator, NeSolver, LinearData);
    if (!solver) return NULL;
    LinearData* d = (LinearData*)solver->mData;
    solver->mSolve = linear_solve;
    solver->mDestroy = linear_destroy;
    d->mSettings = *s;
    d->mProblem = problem;
    const NeSparsityPattern* p = problem->mPattern;
    NeRealVector* zero = neu_create_real_vector(p->mNumCol, allocator);
    d->mJacobian = neu_create_real_vector(neu_nnz_of(p), allocator);
    d->mResidual = neu_create_real_vector(p->mNumRow, allocator);
    if (zero && d->mJacobian && d->mResidual) d->mSolver = la->mCreate(allocator, p);
    /* mSolver stays null when a vector could not be made, so this one test covers every allocation
       above. It counts on the new block being zeroed, as do the flags and mStatus. */
    if (!d->mSolver) {
        neu_destroy_real_vector(zero, allocator);
        linear_destroy(solver);
        return NULL;
    }
    problem->mJacobian(problem, zero, d->mJacobian);
    neu_destroy_real_vector(zero, allocator);
    d->mPrepared = true;
    if (la->mPrepare(d->mSolver) != 0) {
        /* A matrix that cannot be prepared or factored does not fail creation: the solver is still
           returned, and its solves report this status. */
        d->mStatus = NE_SOLVER_FAILED;
    } else if (la->mFactor) {
        d->mFactored = true;
        if (la->mFactor(d->mSolver, d->mJacobian->mX) != 0) d->mStatus = NE_SOLVER_FAILED;
    }
    return solver;
}

static void linear_settings_destroy(NeSolverFactory* factory) {
    NeAllocator* allocator = ((LinearSettings*)factory->mData)->mAllocator;
    neu_give(allocator, factory->mData);
    neu_give(allocator, factory);
}

NeSolverFactory* neu_linear_solver_factory_construct(NeAllocator* allocator,
                                                     const NeLinearAlgebra* linearAlgebra) {
    if (!linearAlgebra) return NULL;
    NeSolverFactory* factory = NEU_NEW_WITH_DATA(allocator, NeSolverFactory, LinearSettings);
    if (!factory) return NULL;
    LinearSettings* s = (LinearSettings*)factory->mData;
    s->mAllocator = allocator;
    /* Kept by pointer and copied as a pointer into the solvers, so the table must outlive them as
       well as the factory. */
    s->mLinearAlgebra = linearAlgebra;
    factory->mCreate = linear_create;
    factory->mDestroy = linear_settings_destroy;
    return factory;
}
