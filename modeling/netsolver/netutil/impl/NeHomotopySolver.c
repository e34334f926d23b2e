/*
 * Solves F(x) = 0 by continuation: a map H(x, l) with a known root at l = 0 is deformed until H(x,
 * 1) = F(x), while an inner solver follows the root. A factory keeps the inner factory, the degree
 * and the choice of map. Creating a solver builds the homotopy, then an inner solver over the
 * homotopy's embedded problem, then a predictor. During a solve the start is set once, and the
 * parameter is set before each inner solve. F and the inner factory are borrowed and not destroyed
 * here.
 */
#include "NeInternal.h"
#include "netsolver/netutil/NeHomotopy.h"
#include "netsolver/netutil/NeKernels.h"
#include "netsolver/netutil/NeNonlinearSolver.h"
#include "netsolver/netutil/NePolynomialInterpolator.h"

/* Continuation solvers over the fixed-point and the offset homotopy maps. */

/* ---- Fixed-point map: H(x, l) = l·F(x) + (1 - l)·c·(x - x0) ------------------------------ */

typedef struct FixedPointData {
    NeAllocator* mAllocator;
    NeNonlinearProblem* mF;
    /* Embedded rather than allocated, so the problem handed to the inner solver lives exactly as
       long as this record. */
    NeNonlinearProblem mProblem;
    NeSparsityPattern* mIdentity;
    NeSparsityPattern* mPattern; /* identity + pattern of J_F */
    NeRealVector* mStart;        /* x0 */
    NeRealVector* mDiagonal;     /* (1 - l)·c on the identity pattern */
    NeRealVector* mJacobian;     /* values of J_F */
    /* Scratch of length n shared by the residual and the Jacobian, so the two cannot run at the
       same time on one homotopy. */
    NeRealVector* mWork;
    double mLambda;
    double mC;
} FixedPointData;

/* Forms l·F(x) in r, then (1 - l)·c·(x - x0) in mWork, and adds the two. r must not be x, because
   x is read again after r is written. With l = 0.25, c = 1, F = 8 and x - x0 = 2 the result is 2 +
   1.5 = 3.5. */
static void fixed_point_residual(NeNonlinearProblem* problem, const NeRealVector* x,
                                 NeRealVector* r) {
    FixedPointData* d = (FixedPointData*)problem->mData;
    d->mF->mResidual(d->mF, x, r);
    neu_rv_timesequals_r(r, d->mLambda);
    neu_rv_equals_rv(d->mWork, x);
    neu_rv_minusequals_rv(d->mWork, d->mStart);
    neu_rv_dottimesequals_rv(d->mWork, d->mDiagonal);
    neu_rv_plusequals_rv(r, d->mWork);
}

/* The derivative is l·J_F + (1 - l)·c·I. mDiagonal doubles as the values of the identity pattern,
   one per column, and the sum is laid out on mPattern. */
static void fixed_point_jacobian(NeNonlinearProblem* problem, const NeRealVector* x,
                                 NeRealVector* values) {
    FixedPointData* d = (FixedPointData*)problem->mData;
    d->mF->mJacobian(d->mF, x, d->mJacobian);
    neu_rv_timesequals_r(d->mJacobian, d->mLambda);
    neu_fill_sum_pr(values, d->mPattern, d->mDiagonal, d->mIdentity, d->mJacobian,
                    d->mF->mPattern, d->mWork);
}

/* The residual reads both mLambda and mDiagonal, so they have to change together. At l = 0 the
   diagonal is c and x0 is the root; at l = 1 it is 0 and H is F. */
static void fixed_point_set_parameter(NeHomotopy* h, double lambda) {
    FixedPointData* d = (FixedPointData*)h->mData;
    d->mLambda = lambda;
    neu_rv_equals_r(d->mDiagonal, (1.0 - lambda) * d->mC);
}

/* x0 is copied, since continuation_solve passes its own x, which later predictions overwrite. */
static void fixed_point_set_start(NeHomotopy* h, const NeRealVector* x0) {
    neu_rv_equals_rv(((FixedPointData*)h->mData)->mStart, x0);
}

/* Nothing to release: the problem is a member of its homotopy's data, which goes with the
   homotopy. Both maps use this function. */
static void fixed_point_problem_destroy(NeNonlinearProblem* problem) { (void)problem; }

static void fixed_point_destroy(NeHomotopy* h) {
    FixedPointData* d = (FixedPointData*)h->mData;
    /* Fetched first, because d, which holds the allocator, is given back below. mF is borrowed and
       left alone. */
    NeAllocator* allocator = d->mAllocator;
    neu_destroy_sparsity_pattern(d->mIdentity, allocator);
    neu_destroy_sparsity_pattern(d->mPattern, allocator);
    neu_destroy_real_vector(d->mStart, allocator);
    neu_destroy_real_vector(d->mDiagonal, allocator);
    neu_destroy_real_vector(d->mJacobian, allocator);
    neu_destroy_real_vector(d->mWork, allocator);
    neu_give(allocator, d);
    neu_give(allocator, h);
}

static NeHomotopy* create_fixed_point_homotopy(NeNonlinearProblem* f, NeAllocator* allocator) {
    NeHomotopy* h = NEU_NEW_WITH_DATA(allocator, NeHomotopy, FixedPointData);
    if (!h) return NULL;
    FixedPointData* d = (FixedPointData*)h->mData;
    h->mDestroy = fixed_point_destroy;
    d->mAllocator = allocator;
    d->mF = f;
    d->mC = 1.0;
    uint32_t n = f->mPattern->mNumRow;
    /* x - x0 is added to the equations, so the map needs as many equations as unknowns. */
    if (n != f->mPattern->mNumCol) {
        /* The data is zero-filled, so members not created yet are NULL when the destroy function
           reaches them. */
        fixed_point_destroy(h);
        return NULL;
    }
    /* Adding the identity gives each diagonal entry a place even where J_F stores none, so one
       pattern serves for every l. */
    d->mIdentity = neu_create_identity_sparsity_pattern(n, allocator);
    if (d->mIdentity)
        d->mPattern = neu_create_sum_sparsity_pattern(d->mIdentity, f->mPattern, allocator);
    d->mStart = neu_create_real_vector(n, allocator);
    d->mDiagonal = neu_create_real_vector(n, allocator);
    d->mJacobian = neu_create_real_vector(neu_nnz_of(f->mPattern), allocator);
    d->mWork = neu_create_real_vector(n, allocator);
    /* mIdentity needs no test of its own: without it mPattern stays NULL. */
    if (!d->mPattern || !d->mStart || !d->mDiagonal || !d->mJacobian || !d->mWork) {
        fixed_point_destroy(h);
        return NULL;
    }
    d->mProblem.mData = d;
    d->mProblem.mPattern = d->mPattern;
    d->mProblem.mResidual = fixed_point_residual;
    d->mProblem.mJacobian = fixed_point_jacobian;
    d->mProblem.mDestroy = fixed_point_problem_destroy;
    h->mProblem = &d->mProblem;
    h->mSetParameter = fixed_point_set_parameter;
    h->mSetStart = fixed_point_set_start;
    /* Fills mDiagonal for l = 0. The start x0 still has to come through mSetStart before the first
       residual. */
    fixed_point_set_parameter(h, 0.0);
    return h;
}

/* ---- Offset map: H(x, l) = F(x) - (1 - l)·F(x0) ------------------------------------------ */

typedef struct OffsetData {
    NeAllocator* mAllocator;
    NeNonlinearProblem* mF;
    NeNonlinearProblem mProblem;
    NeRealVector* mStartResidual; /* F(x0) */
    double mLambda;
} OffsetData;

/* Adding (l - 1)·F(x0) subtracts (1 - l)·F(x0): at l = 0.25 with F(x) = 5 and F(x0) = 8 the result
   is 5 - 6 = -1. At l = 0 the start x0 is a root by construction. */
static void offset_residual(NeNonlinearProblem* problem, const NeRealVector* x, NeRealVector* r) {
    OffsetData* d = (OffsetData*)problem->mData;
    d->mF->mResidual(d->mF, x, r);
    neu_rv_plusequals_r_times_rv(r, d->mStartResidual, d->mLambda - 1.0);
}

/* F(x0) does not depend on x, so the derivative is J_F for every l and goes straight into values
   on F's own pattern. */
static void offset_jacobian(NeNonlinearProblem* problem, const NeRealVector* x,
                            NeRealVector* values) {
    OffsetData* d = (OffsetData*)problem->mData;
    d->mF->mJacobian(d->mF, x, values);
}

static void offset_set_parameter(NeHomotopy* h, double lambda) {
    ((OffsetData*)h->mData)->mLambda = lambda;
}

/* Evaluates F at once and keeps the result, so x0 may change afterwards. */
static void offset_set_start(NeHomotopy* h, const NeRealVector* x0) {
    OffsetData* d = (OffsetData*)h->mData;
    d->mF->mResidual(d->mF, x0, d->mStartResidual);
}

static void offset_destroy(NeHomotopy* h) {
    OffsetData* d = (OffsetData*)h->mData;
    NeAllocator* allocator = d->mAllocator;
    neu_destroy_real_vector(d->mStartResidual, allocator);
    neu_give(allocator, d);
    neu_give(allocator, h);
}

static NeHomotopy* create_offset_homotopy(NeNonlinearProblem* f, NeAllocator* allocator) {
    NeHomotopy* h = NEU_NEW_WITH_DATA(allocator, NeHomotopy, OffsetData);
    if (!h) return NULL;
    OffsetData* d = (OffsetData*)h->mData;
    h->mDestroy = offset_destroy;
    d->mAllocator = allocator;
    d->mF = f;
    /* The offset has one entry per equation, and unlike the fixed-point map nothing here asks for
       a square system. */
    d->mStartResidual = neu_create_real_vector(f->mPattern->mNumRow, allocator);
    if (!d->mStartResidual) {
        offset_destroy(h);
        return NULL;
    }
    d->mProblem.mData = d;
    /* Shared with F, so offset_destroy does not free it. */
    d->mProblem.mPattern = f->mPattern;
    d->mProblem.mResidual = offset_residual;
    d->mProblem.mJacobian = offset_jacobian;
    d->mProblem.mDestroy = fixed_point_problem_destroy;
    h->mProblem = &d->mProblem;
    h->mSetParameter = offset_set_parameter;
    h->mSetStart = offset_set_start;
    return h;
}

typedef NeHomotopy* (*HomotopyMaker)(NeNonlinearProblem* f, NeAllocator* allocator);

/* ---- Continuation ------------------------------------------------------------------------ */

#define SHRINK_FACTOR (1.0 / 3.0)
/* A failed step is cut to a third; a successful one is followed by one 2.5 times as long. After
   0.3 fails and 0.1 succeeds the next step is 0.25, still below the length that failed. */
#define GROWTH_FACTOR 2.5
/* From l = 0, repeated failures try steps 1, 1/3, 1/9 and so on down to 3^-16, about 2.3e-8;
   3^-17, about 7.7e-9, is below this bound and ends the solve. */
#define MINIMUM_STEP 1.5e-8
#define STEP_BUDGET 1000u
/* Counted over a whole solve and not reset by a success: the eleventh NE_SOLVER_FAILED gives up.
   Other unsuccessful statuses shorten the step without counting here. */
#define FAILURE_BUDGET 10u

typedef struct ContinuationSettings {
    NeAllocator* mAllocator;
    NeSolverFactory* mInner; /* the caller's */
    HomotopyMaker mMakeHomotopy;
    uint32_t mDegree;
} ContinuationSettings;

typedef struct ContinuationData {
    NeAllocator* mAllocator;
    NeHomotopy* mHomotopy;
    NeSolver* mInner;
    NePolynomialInterpolator* mPredictor;
    uint32_t mStepBudget;
} ContinuationData;

/* accepted is the last l solved and target the one being tried. The first target is 1, so an easy
   F costs one direct attempt. If that fails and 1/3 succeeds, the next target is 1/3 + 2.5/3, cut
   to 1. When the attempts end without success, x holds what the last one left, not the start
   point. */
static uint32_t continuation_solve(NeSolver* solver, NeRealVector* x) {
    ContinuationData* d = (ContinuationData*)solver->mData;
    NePolynomialInterpolator* predictor = d->mPredictor;
    NeHomotopy* h = d->mHomotopy;
    predictor->mReset(predictor);
    predictor->mAddPoint(predictor, x, 0.0);
    h->mSetStart(h, x);
    if (d->mStepBudget == 0) return NE_SOLVER_NOTHING_TRIED;

    double accepted = 0.0, target = 1.0;
    bool lastSucceeded = false;
    uint32_t steps = 0, failures = 0, status = NE_SOLVER_NOTHING_TRIED;
    for (;;) {
        double h_step = target - accepted;
        /* After a success a tiny remainder up to l = 1 is still tried; the bound applies when the
           short step comes from a failure. */
        if (h_step < MINIMUM_STEP && !lastSucceeded) return status;
        /* A step of 0.1 or more uses order 0 alone; a shorter one goes through orders 0 to mDegree
           until the inner solver succeeds, predicting x afresh for each. */
        uint32_t maxOrder = h_step >= 0.1 ? 0 : predictor->mDegree;
        for (uint32_t k = 0; k <= maxOrder; ++k) {
            predictor->mEvaluate(predictor, k, x, target);
            h->mSetParameter(h, target);
            status = d->mInner->mSolve(d->mInner, x);
            if (status == NE_SOLVER_SOLVED) break;
        }
        if (status == NE_SOLVER_SOLVED) {
            /* The exact comparison works because target starts as 1.0 and is clamped to that same
               value. */
            if (target == 1.0) return NE_SOLVER_SOLVED;
            predictor->mAddPoint(predictor, x, target);
            accepted = target;
            target = accepted + GROWTH_FACTOR * h_step;
            if (target > 1.0) target = 1.0;
            /* Running out of steps before l = 1 has not solved F. */
            if (++steps >= d->mStepBudget) return NE_SOLVER_NOT_CONVERGED;
            lastSucceeded = true;
        } else {
            /* status is that of the last order tried, so one target adds at most one failure. */
            if (status == NE_SOLVER_FAILED && ++failures > FAILURE_BUDGET) return NE_SOLVER_FAILED;
            target = accepted + h_step * SHRINK_FACTOR;
            if (++steps >= d->mStepBudget) return status;
            lastSucceeded = false;
        }
    }
}

static void continuation_destroy(NeSolver* solver) {
    ContinuationData* d = (ContinuationData*)solver->mData;
    NeAllocator* allocator = d->mAllocator;
    /* The inner solver was created over a problem stored inside the homotopy, so it goes before
       the homotopy. The tests let this run on a partly built solver. */
    if (d->mInner) d->mInner->mDestroy(d->mInner);
    if (d->mPredictor) d->mPredictor->mDestroy(d->mPredictor);
    if (d->mHomotopy) d->mHomotopy->mDestroy(d->mHomotopy);
    neu_give(allocator, d);
    neu_give(allocator, solver);
}

static NeSolver* continuation_create(NeSolverFactory* factory, NeNonlinearProblem* problem) {
    const ContinuationSettings* s = (const ContinuationSettings*)factory->mData;
    NeAllocator* allocator = s->mAllocator;
    NeSolver* solver = NEU_NEW_WITH_DATA(allocator, NeSolver, ContinuationData);
    if (!solver) return NULL;
    ContinuationData* d = (ContinuationData*)solver->mData;
    solver->mSolve = continuation_solve;
    solver->mDestroy = continuation_destroy;
    d->mAllocator = allocator;
    d->mStepBudget = STEP_BUDGET;
    /* Each stage needs the one before it. As the data starts zero-filled, a failure at any stage
       leaves mPredictor NULL, and the one test below covers all three. */
    d->mHomotopy = s->mMakeHomotopy(problem, allocator);
    if (d->mHomotopy) d->mInner = s->mInner->mCreate(s->mInner, d->mHomotopy->mProblem);
    if (d->mInner)
        d->mPredictor =
            neu_create_polynomial_interpolator(problem->mPattern->mNumCol, s->mDegree, allocator);
    if (!d->mPredictor) {
        continuation_destroy(solver);
        return NULL;
    }
    return solver;
}

static void continuation_settings_destroy(NeSolverFactory* factory) {
    /* Read first, since it is stored in the data given back next. The inner factory stays with its
       owner. */
    NeAllocator* allocator = ((ContinuationSettings*)factory->mData)->mAllocator;
    neu_give(allocator, factory->mData);
    neu_give(allocator, factory);
}

static NeSolverFactory* create_continuation_factory(NeSolverFactory* inner,
                                                    NeAllocator* allocator, uint32_t degree,
                                                    HomotopyMaker make) {
    if (!inner) return NULL;
    NeSolverFactory* factory = NEU_NEW_WITH_DATA(allocator, NeSolverFactory, ContinuationSettings);
    if (!factory) return NULL;
    ContinuationSettings* s = (ContinuationSettings*)factory->mData;
    s->mAllocator = allocator;
    /* Kept by pointer and used again by each mCreate, so it has to outlive those calls. */
    s->mInner = inner;
    s->mMakeHomotopy = make;
    s->mDegree = degree;
    factory->mCreate = continuation_create;
    factory->mDestroy = continuation_settings_destroy;
    return factory;
}

/* Creating a solver from this factory returns NULL when F has different numbers of equations and
   unknowns. */
NeSolverFactory* neu_create_fixed_point_homotopy_solver_factory(NeSolverFactory* inner,
                                                                NeAllocator* allocator,
                                                                uint32_t degree) {
    return create_continuation_factory(inner, allocator, degree, create_fixed_point_homotopy);
}

NeSolverFactory* neu_create_offset_homotopy_solver_factory(NeSolverFactory* inner,
                                                           NeAllocator* allocator,
                                                           uint32_t degree) {
    return create_continuation_factory(inner, allocator, degree, create_offset_homotopy);
}
