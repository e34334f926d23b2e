/* Nonlinear solver strategies: the problem F(x) = 0 a solver works on, solver factories and
 * solvers. A factory creates, per problem, a solver that owns all its work storage, so a solve
 * allocates nothing. The records are shared with the solver library. */
#ifndef NE_NONLINEAR_SOLVER_H
#define NE_NONLINEAR_SOLVER_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeLinearAlgebra.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeUtilExport.h"
#include "netsolver/netutil/NeVector.h"

NEU_BEGIN_DECLS

/* Status of every solve of this library and of the mode strategies. */
enum NeSolverStatusTag {
    NE_SOLVER_SOLVED = 0,
    NE_SOLVER_NOTHING_TRIED = 1, /* an empty chain, or an empty step budget */
    NE_SOLVER_FAILED = 2,        /* a linear solve failed, or regularised steps dominated */
    NE_SOLVER_NOT_CONVERGED = 3
};

typedef struct NeNonlinearProblem NeNonlinearProblem;
typedef struct NeSolver NeSolver;
typedef struct NeSolverFactory NeSolverFactory;

struct NeNonlinearProblem {
    /* Private data. */
    void* mData;
    /* Pattern of the Jacobian: rows are equations, columns unknowns. */
    const NeSparsityPattern* mPattern;
    /* (this record, x, r): r = F(x). */
    void (*mResidual)(NeNonlinearProblem* problem, const NeRealVector* x, NeRealVector* r);
    /* (this record, x, J values): the Jacobian at x in pattern order. */
    void (*mJacobian)(NeNonlinearProblem* problem, const NeRealVector* x, NeRealVector* values);
    /* (this record): frees it. */
    void (*mDestroy)(NeNonlinearProblem* problem);
};

struct NeSolver {
    /* The solver's state and work vectors. */
    void* mData;
    /* (this record, x): x is the starting point and receives the result; returns a status. */
    uint32_t (*mSolve)(NeSolver* solver, NeRealVector* x);
    /* (this record): frees the solver and everything it created. */
    void (*mDestroy)(NeSolver* solver);
};

struct NeSolverFactory {
    /* The factory's settings. */
    void* mData;
    /* (this record, problem) -> a new solver bound to the problem, or NULL when an allocation
     * fails. The problem stays the caller's and must outlive the solver. */
    NeSolver* (*mCreate)(NeSolverFactory* factory, NeNonlinearProblem* problem);
    /* (this record): frees the factory only; the factories and linear-algebra record given to
     * it stay the caller's and must outlive it. */
    void (*mDestroy)(NeSolverFactory* factory);
};

NEU_STATIC_ASSERT(sizeof(NeNonlinearProblem) == 40, "NeNonlinearProblem layout");
NEU_STATIC_ASSERT(offsetof(NeNonlinearProblem, mPattern) == 8 &&
                      offsetof(NeNonlinearProblem, mResidual) == 16 &&
                      offsetof(NeNonlinearProblem, mJacobian) == 24 &&
                      offsetof(NeNonlinearProblem, mDestroy) == 32,
                  "NeNonlinearProblem layout");
NEU_STATIC_ASSERT(sizeof(NeSolver) == 24 && offsetof(NeSolver, mSolve) == 8 &&
                      offsetof(NeSolver, mDestroy) == 16,
                  "NeSolver layout");
NEU_STATIC_ASSERT(sizeof(NeSolverFactory) == 24 && offsetof(NeSolverFactory, mCreate) == 8 &&
                      offsetof(NeSolverFactory, mDestroy) == 16,
                  "NeSolverFactory layout");

/* ---- Factories ---------------------------------------------------------------------------
 * Each returns NULL when an allocation fails. */

/* Damped Newton iteration. The tolerance is read through its pointer at every solve. At most
 * maxIterations iterations of at most maxTrials (at least 1) step trials; with fixedIterations
 * exactly maxIterations are done; with regularisedFallback an unfactorable Jacobian is replaced
 * by a regularised least-squares step. */
NEU_EXPORT NeSolverFactory* neu_construct_newton_solver_factory(
    NeAllocator* allocator, const NeLinearAlgebra* linearAlgebra, const double* tolerance,
    uint32_t maxIterations, uint32_t maxTrials, bool fixedIterations, bool regularisedFallback);
/* Direct solve of an affine problem: the Jacobian is taken and factored once, at x = 0. */
NEU_EXPORT NeSolverFactory* neu_linear_solver_factory_construct(
    NeAllocator* allocator, const NeLinearAlgebra* linearAlgebra);
/* Tries the count factories' solvers in order from the same starting point; the count
 * NeSolverFactory pointers follow as further arguments. */
NEU_EXPORT NeSolverFactory* neu_construct_serialized_nonlinear_solver_factory(
    NeAllocator* allocator, uint32_t count, ...);
/* Continuation over H(x, l) = l·F(x) + (1 - l)·(x - x0) with the inner factory's solver and a
 * predictor of the given degree. */
NEU_EXPORT NeSolverFactory* neu_create_fixed_point_homotopy_solver_factory(
    NeSolverFactory* inner, NeAllocator* allocator, uint32_t degree);
/* Continuation over H(x, l) = F(x) - (1 - l)·F(x0). */
NEU_EXPORT NeSolverFactory* neu_create_offset_homotopy_solver_factory(NeSolverFactory* inner,
                                                                      NeAllocator* allocator,
                                                                      uint32_t degree);

NEU_END_DECLS

#endif
