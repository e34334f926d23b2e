/*
 * Solves problems whose equations depend on a vector of integer modes by presenting them to an
 * ordinary nonlinear solver. A modal solver embeds a nonlinear problem whose callbacks add the
 * modes: held fixed, recomputed at each evaluation, or held during a solve and updated between
 * solves. Callbacks and solve functions communicate through the mode vectors in ModeData, so these
 * must be loaded before the inner solver runs. The hybrid chain tries several modal solvers in
 * turn from the same starting point until one succeeds.
 */
#include "netsolver/netutil/NeModalSolver.h"

#include <stdarg.h>

#include "NeInternal.h"
#include "netsolver/netutil/NeKernels.h"

/* Frozen, floating and iterated modes, and chains of hybrid solvers. */

typedef enum ModeKind { MODES_FROZEN, MODES_FLOATING, MODES_ITERATED } ModeKind;

typedef struct ModeSettings {
    NeAllocator* mAllocator;
    NeSolverFactory* mInner; /* the caller's */
    ModeKind mKind;
    uint32_t mMaxIterations;
    bool mFixedCount;
} ModeSettings;

/* Per solver: the problem presented to the inner nonlinear solver and its mode vectors. */
typedef struct ModeData {
    ModeSettings mSettings;
    NeModalProblem* mModal;
    /* Embedded, and the inner solver is given its address, so ModeData must stay in place until
       the inner solver has been destroyed. */
    NeNonlinearProblem mProblem;
    NeSolver* mInner;
    NeIntVector* mModes;     /* modes held (frozen), or the entry modes (floating) */
    NeIntVector* mEvaluated; /* floating: the modes of the last evaluation */
} ModeData;

/* The modes come from mModes, not from the caller's vector, so they cannot change while the inner
   solver iterates. The iterated kind uses these callbacks too. */
static void frozen_residual(NeNonlinearProblem* p, const NeRealVector* x, NeRealVector* r) {
    ModeData* d = (ModeData*)p->mData;
    d->mModal->mResidual(d->mModal, d->mModes, x, r);
}

static void frozen_jacobian(NeNonlinearProblem* p, const NeRealVector* x, NeRealVector* values) {
    ModeData* d = (ModeData*)p->mData;
    d->mModal->mJacobian(d->mModal, d->mModes, x, values);
}

static void floating_residual(NeNonlinearProblem* p, const NeRealVector* x, NeRealVector* r) {
    ModeData* d = (ModeData*)p->mData;
    /* Modes are derived from the entry modes each time, not from the previous evaluation. The
       result then depends only on x and the entry modes, and not on the path of trial points the
       inner solver took. */
    d->mModal->mComputeModes(d->mModal, d->mModes, x, d->mEvaluated);
    d->mModal->mResidual(d->mModal, d->mEvaluated, x, r);
}

static void floating_jacobian(NeNonlinearProblem* p, const NeRealVector* x,
                              NeRealVector* values) {
    ModeData* d = (ModeData*)p->mData;
    /* The modes are recomputed rather than taken from the last residual call, because the Jacobian
       may be requested at a different x. */
    d->mModal->mComputeModes(d->mModal, d->mModes, x, d->mEvaluated);
    d->mModal->mJacobian(d->mModal, d->mEvaluated, x, values);
}

/* The presented problem is part of ModeData and owns nothing, so there is nothing to release. */
static void presented_destroy(NeNonlinearProblem* p) { (void)p; }

/* The caller's modes are only read; the solve leaves them as they were, whatever the status. */
static uint32_t frozen_solve(NeModalSolver* solver, NeIntVector* modes, NeRealVector* x) {
    ModeData* d = (ModeData*)solver->mData;
    neu_iv_equals_iv(d->mModes, modes);
    return d->mInner->mSolve(d->mInner, x);
}

static uint32_t floating_solve(NeModalSolver* solver, NeIntVector* modes, NeRealVector* x) {
    ModeData* d = (ModeData*)solver->mData;
    neu_iv_equals_iv(d->mModes, modes);
    uint32_t status = d->mInner->mSolve(d->mInner, x);
    /* Hands back the modes of the inner solver's last evaluation. This happens for a failed solve
       too, so the caller's entry modes are overwritten either way. */
    neu_iv_equals_iv(modes, d->mEvaluated);
    return status;
}

/* Alternates between solving with fixed modes and recomputing the modes at the solution, until
   they repeat or the limit is reached. Say the entry modes are A and the limit is 3: pass 1 solves
   with A and finds B, pass 2 solves with B and finds B again, so the loop ends after two passes as
   solved. */
static uint32_t iterated_solve(NeModalSolver* solver, NeIntVector* modes, NeRealVector* x) {
    ModeData* d = (ModeData*)solver->mData;
    /* A limit of zero still gives one pass. */
    const uint32_t limit = d->mSettings.mMaxIterations ? d->mSettings.mMaxIterations : 1;
    const bool fixedCount = d->mSettings.mFixedCount;
    bool changed = false;
    for (uint32_t i = 0;;) {
        neu_iv_equals_iv(d->mModes, modes);
        uint32_t status = d->mInner->mSolve(d->mInner, x);
        /* On failure the modes are the ones this pass was solved with, since they are only
           overwritten after a successful solve. */
        if (status != NE_SOLVER_SOLVED) return status;
        ++i;
        d->mModal->mComputeModes(d->mModal, d->mModes, x, modes);
        /* Compares the new modes with those just used for the solve; equality means x and the
           modes agree with each other. */
        changed = !neu_iv_equalequals_iv(modes, d->mModes);
        /* With a fixed count, unchanged modes do not end the loop early, so the number of inner
           solves is the same on each successful call. */
        if (i == limit || (!fixedCount && !changed)) break;
    }
    /* Modes still changing at the limit are reported as nothing tried, although x and modes hold
       the last pass's values. With a fixed count the result is reported as solved whether or not
       the modes settled. */
    return (!fixedCount && changed) ? NE_SOLVER_NOTHING_TRIED : NE_SOLVER_SOLVED;
}

static void mode_solver_destroy(NeModalSolver* solver) {
    ModeData* d = (ModeData*)solver->mData;
    NeAllocator* allocator = d->mSettings.mAllocator;
    /* The inner solver goes first because it was created with a pointer to the problem inside this
       block. */
    if (d->mInner) d->mInner->mDestroy(d->mInner);
    neu_destroy_int_vector(d->mModes, allocator);
    neu_destroy_int_vector(d->mEvaluated, allocator);
    neu_give(allocator, d);
    neu_give(allocator, solver);
}

static NeModalSolver* mode_solver_create(NeModalSolverFactory* factory, NeModalProblem* modal) {
    const ModeSettings* s = (const ModeSettings*)factory->mData;
    NeAllocator* allocator = s->mAllocator;
    NeModalSolver* solver = NEU_NEW_WITH_DATA(allocator, NeModalSolver, ModeData);
    if (!solver) return NULL;
    ModeData* d = (ModeData*)solver->mData;
    solver->mDestroy = mode_solver_destroy;
    /* The settings are copied, so the solver does not read its factory again after creation. */
    d->mSettings = *s;
    d->mModal = modal;
    bool floating = s->mKind == MODES_FLOATING;
    d->mProblem.mData = d;
    d->mProblem.mPattern = modal->mPattern;
    d->mProblem.mResidual = floating ? floating_residual : frozen_residual;
    d->mProblem.mJacobian = floating ? floating_jacobian : frozen_jacobian;
    d->mProblem.mDestroy = presented_destroy;
    d->mModes = neu_create_int_vector(modal->mNumModes, allocator);
    if (floating) d->mEvaluated = neu_create_int_vector(modal->mNumModes, allocator);
    /* The inner solver may evaluate the problem while it is made, so the vectors come first. */
    if (d->mModes && (!floating || d->mEvaluated))
        d->mInner = s->mInner->mCreate(s->mInner, &d->mProblem);
    /* Also reached when a mode vector is missing, because the inner solver is then not created and
       the pointer is still null from the zeroed block. */
    if (!d->mInner) {
        mode_solver_destroy(solver);
        return NULL;
    }
    solver->mSolve = s->mKind == MODES_FROZEN     ? frozen_solve
                     : s->mKind == MODES_FLOATING ? floating_solve
                                                  : iterated_solve;
    return solver;
}

/* The inner factory is not destroyed here; it stays with the caller and must be alive whenever a
   solver is created. */
static void mode_settings_destroy(NeModalSolverFactory* factory) {
    NeAllocator* allocator = ((ModeSettings*)factory->mData)->mAllocator;
    neu_give(allocator, factory->mData);
    neu_give(allocator, factory);
}

static NeModalSolverFactory* create_mode_factory(NeSolverFactory* inner, NeAllocator* allocator,
                                                 ModeKind kind, uint32_t maxIterations,
                                                 bool fixedCount) {
    if (!inner) return NULL;
    NeModalSolverFactory* factory =
        NEU_NEW_WITH_DATA(allocator, NeModalSolverFactory, ModeSettings);
    if (!factory) return NULL;
    ModeSettings* s = (ModeSettings*)factory->mData;
    s->mAllocator = allocator;
    s->mInner = inner;
    s->mKind = kind;
    s->mMaxIterations = maxIterations;
    s->mFixedCount = fixedCount;
    factory->mCreate = mode_solver_create;
    factory->mDestroy = mode_settings_destroy;
    return factory;
}

NeModalSolverFactory* neu_create_frozen_mode_factory(NeSolverFactory* inner,
                                                     NeAllocator* allocator) {
    return create_mode_factory(inner, allocator, MODES_FROZEN, 0, false);
}

NeModalSolverFactory* neu_create_floating_mode_factory(NeSolverFactory* inner,
                                                       NeAllocator* allocator) {
    return create_mode_factory(inner, allocator, MODES_FLOATING, 0, false);
}

NeModalSolverFactory* neu_create_modal_iteration_factory(NeSolverFactory* inner,
                                                         NeAllocator* allocator,
                                                         uint32_t maxIterations,
                                                         bool fixedCount) {
    return create_mode_factory(inner, allocator, MODES_ITERATED, maxIterations, fixedCount);
}

/* ---- Hybrid chain ------------------------------------------------------------------------ */

typedef struct HybridSettings {
    NeAllocator* mAllocator;
    uint32_t mCount;
    NeModalSolverFactory** mFactories; /* the caller's */
} HybridSettings;

typedef struct HybridData {
    NeAllocator* mAllocator;
    uint32_t mCount;
    /* An owned array of owned solvers, tried in index order. */
    NeModalSolver** mSolvers;
    NeIntVector* mSavedModes;
    NeRealVector* mSavedX;
} HybridData;

/* Runs the solvers in order and stops at the first that reports solved. If none does, the status
   is that of the last solver, and modes and x keep whatever its attempt left in them. */
static uint32_t hybrid_solve(NeModalSolver* solver, NeIntVector* modes, NeRealVector* x) {
    HybridData* d = (HybridData*)solver->mData;
    if (d->mCount == 0) return NE_SOLVER_NOTHING_TRIED;
    neu_iv_equals_iv(d->mSavedModes, modes);
    neu_rv_equals_rv(d->mSavedX, x);
    uint32_t status = NE_SOLVER_NOTHING_TRIED;
    for (uint32_t i = 0; i < d->mCount; ++i) {
        /* Undoes what a failed attempt wrote, so each solver starts from the caller's original
           modes and x. */
        neu_iv_equals_iv(modes, d->mSavedModes);
        neu_rv_equals_rv(x, d->mSavedX);
        status = d->mSolvers[i]->mSolve(d->mSolvers[i], modes, x);
        if (status == NE_SOLVER_SOLVED) return NE_SOLVER_SOLVED;
    }
    return status;
}

static void hybrid_destroy(NeModalSolver* solver) {
    HybridData* d = (HybridData*)solver->mData;
    NeAllocator* allocator = d->mAllocator;
    /* After a failed creation some slots were not filled, so this relies on the array being zeroed
       when it was taken. */
    if (d->mSolvers)
        for (uint32_t i = 0; i < d->mCount; ++i)
            if (d->mSolvers[i]) d->mSolvers[i]->mDestroy(d->mSolvers[i]);
    neu_give(allocator, d->mSolvers);
    neu_destroy_int_vector(d->mSavedModes, allocator);
    neu_destroy_real_vector(d->mSavedX, allocator);
    neu_give(allocator, d);
    neu_give(allocator, solver);
}

static NeModalSolver* hybrid_create(NeModalSolverFactory* factory, NeModalProblem* problem) {
    const HybridSettings* s = (const HybridSettings*)factory->mData;
    NeAllocator* allocator = s->mAllocator;
    NeModalSolver* solver = NEU_NEW_WITH_DATA(allocator, NeModalSolver, HybridData);
    if (!solver) return NULL;
    HybridData* d = (HybridData*)solver->mData;
    solver->mSolve = hybrid_solve;
    solver->mDestroy = hybrid_destroy;
    d->mAllocator = allocator;
    d->mSolvers = (NeModalSolver**)neu_take(allocator, s->mCount, sizeof(NeModalSolver*));
    d->mSavedModes = neu_create_int_vector(problem->mNumModes, allocator);
    d->mSavedX = neu_create_real_vector(problem->mPattern->mNumCol, allocator);
    /* A null array is acceptable for an empty chain, whose solve reports nothing tried without
       touching modes or x. */
    bool ok = (s->mCount == 0 || d->mSolvers) && d->mSavedModes && d->mSavedX;
    /* The count is set only once the array is known to exist, because hybrid_destroy uses it as
       the loop bound. */
    if (ok) d->mCount = s->mCount;
    for (uint32_t i = 0; ok && i < s->mCount; ++i) {
        d->mSolvers[i] = s->mFactories[i]->mCreate(s->mFactories[i], problem);
        ok = d->mSolvers[i] != NULL;
    }
    if (!ok) {
        hybrid_destroy(solver);
        return NULL;
    }
    return solver;
}

static void hybrid_settings_destroy(NeModalSolverFactory* factory) {
    HybridSettings* s = (HybridSettings*)factory->mData;
    NeAllocator* allocator = s->mAllocator;
    /* Frees the pointer array made by the constructor, but not the factories it points to, which
       remain the caller's. */
    neu_give(allocator, s->mFactories);
    neu_give(allocator, s);
    neu_give(allocator, factory);
}

/* Expects exactly count arguments of type NeModalSolverFactory* after count; they are tried in the
   order given. If any of them is null, no factory is made. */
NeModalSolverFactory* neu_construct_serialized_hybrid_solver_factory(NeAllocator* allocator,
                                                                     uint32_t count, ...) {
    NeModalSolverFactory* factory = NEU_NEW(allocator, NeModalSolverFactory);
    HybridSettings* s = factory ? NEU_NEW(allocator, HybridSettings) : NULL;
    NeModalSolverFactory** list =
        s ? (NeModalSolverFactory**)neu_take(allocator, count, sizeof(NeModalSolverFactory*))
          : NULL;
    if (!s || (count && !list)) {
        neu_give(allocator, s);
        neu_give(allocator, factory);
        return NULL;
    }
    va_list args;
    va_start(args, count);
    bool complete = true;
    for (uint32_t i = 0; i < count; ++i) {
        list[i] = va_arg(args, NeModalSolverFactory*);
        complete = complete && list[i] != NULL;
    }
    va_end(args);
    if (!complete) {
        neu_give(allocator, list);
        neu_give(allocator, s);
        neu_give(allocator, factory);
        return NULL;
    }
    s->mAllocator = allocator;
    s->mCount = count;
    s->mFactories = list;
    factory->mData = s;
    factory->mCreate = hybrid_create;
    factory->mDestroy = hybrid_settings_destroy;
    return factory;
}
