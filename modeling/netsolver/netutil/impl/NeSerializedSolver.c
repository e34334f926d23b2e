/*
 * Builds a solver that runs several nonlinear solvers on one problem until one reports success.
 * The variadic constructor stores a list of factories in a factory of its own; that factory's
 * create call asks each of them for a solver, and the solve call walks the resulting solvers in
 * order. A chain owns the solvers it created, while the listed factories stay with the caller and
 * must live as long as chains are still being created from them.
 */
#include <stdarg.h>

#include "NeInternal.h"
#include "netsolver/netutil/NeKernels.h"
#include "netsolver/netutil/NeNonlinearSolver.h"

/* A chain of nonlinear solvers tried in turn from the same starting point. */

typedef struct ChainSettings {
    NeAllocator* mAllocator;
    uint32_t mCount;
    NeSolverFactory** mFactories; /* the caller's factories */
} ChainSettings;

typedef struct ChainData {
    NeAllocator* mAllocator;
    uint32_t mCount;
    NeSolver** mSolvers;
    /* Starting point of the current solve, one value per column of the problem's pattern. */
    NeRealVector* mSaved;
} ChainData;

static uint32_t chain_solve(NeSolver* solver, NeRealVector* x) {
    ChainData* d = (ChainData*)solver->mData;
    if (d->mCount == 0) return NE_SOLVER_NOTHING_TRIED;
    neu_rv_equals_rv(d->mSaved, x);
    uint32_t status = NE_SOLVER_NOTHING_TRIED;
    /* An attempt may overwrite x, so the saved start is put back before each one. When all fail, x
       stays as the last solver left it and that solver's status is returned. */
    for (uint32_t i = 0; i < d->mCount; ++i) {
        neu_rv_equals_rv(x, d->mSaved);
        status = d->mSolvers[i]->mSolve(d->mSolvers[i], x);
        if (status == NE_SOLVER_SOLVED) return NE_SOLVER_SOLVED;
    }
    return status;
}

static void chain_destroy(NeSolver* solver) {
    ChainData* d = (ChainData*)solver->mData;
    NeAllocator* allocator = d->mAllocator;
    if (d->mSolvers)
        for (uint32_t i = 0; i < d->mCount; ++i)
            if (d->mSolvers[i]) d->mSolvers[i]->mDestroy(d->mSolvers[i]);
    neu_give(allocator, d->mSolvers);
    neu_destroy_real_vector(d->mSaved, allocator);
    neu_give(allocator, d);
    neu_give(allocator, solver);
}

static NeSolver* chain_create(NeSolverFactory* factory, NeNonlinearProblem* problem) {
    const ChainSettings* s = (const ChainSettings*)factory->mData;
    NeAllocator* allocator = s->mAllocator;
    NeSolver* solver = NEU_NEW_WITH_DATA(allocator, NeSolver, ChainData);
    if (!solver) return NULL;
    ChainData* d = (ChainData*)solver->mData;
    solver->mSolve = chain_solve;
    solver->mDestroy = chain_destroy;
    d->mAllocator = allocator;
    d->mSaved = neu_create_real_vector(problem->mPattern->mNumCol, allocator);
    d->mSolvers = (NeSolver**)neu_take(allocator, s->mCount, sizeof(NeSolver*));
    bool ok = d->mSaved && (s->mCount == 0 || d->mSolvers);
    /* Set before the loop so that chain_destroy reaches the solvers already made when a later
       factory returns NULL. */
    if (ok) d->mCount = s->mCount;
    for (uint32_t i = 0; ok && i < s->mCount; ++i) {
        d->mSolvers[i] = s->mFactories[i]->mCreate(s->mFactories[i], problem);
        ok = d->mSolvers[i] != NULL;
    }
    if (!ok) {
        chain_destroy(solver);
        return NULL;
    }
    return solver;
}

/* Releases the list but not the factories it points to. Existing chains hold their own count and
   solvers and do not read these settings again. */
static void chain_settings_destroy(NeSolverFactory* factory) {
    ChainSettings* s = (ChainSettings*)factory->mData;
    NeAllocator* allocator = s->mAllocator;
    neu_give(allocator, s->mFactories);
    neu_give(allocator, s);
    neu_give(allocator, factory);
}

/* count must match the number of NeSolverFactory pointers passed, since variadic arguments carry
   neither type nor length. A count of 0 is accepted; solving such a chain leaves x untouched. */
NeSolverFactory* neu_construct_serialized_nonlinear_solver_factory(NeAllocator* allocator,
                                                                   uint32_t count, ...) {
    NeSolverFactory* factory = NEU_NEW(allocator, NeSolverFactory);
    ChainSettings* s = factory ? NEU_NEW(allocator, ChainSettings) : NULL;
    NeSolverFactory** list =
        s ? (NeSolverFactory**)neu_take(allocator, count, sizeof(NeSolverFactory*)) : NULL;
    if (!s || (count && !list)) {
        neu_give(allocator, s);
        neu_give(allocator, factory);
        return NULL;
    }
    va_list args;
    va_start(args, count);
    bool complete = true;
    for (uint32_t i = 0; i < count; ++i) {
        list[i] = va_arg(args, NeSolverFactory*);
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
    factory->mCreate = chain_create;
    factory->mDestroy = chain_settings_destroy;
    return factory;
}
