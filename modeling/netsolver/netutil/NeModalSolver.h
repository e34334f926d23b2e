/* Mode iteration strategies: solvers of hybrid problems F(x; m) = 0 with m = modes(x), built
 * from a nonlinear solver factory by deciding how the modes are treated during the solve. */
#ifndef NE_MODAL_SOLVER_H
#define NE_MODAL_SOLVER_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeNonlinearSolver.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeUtilExport.h"
#include "netsolver/netutil/NeVector.h"

NEU_BEGIN_DECLS

typedef struct NeModalProblem NeModalProblem;
typedef struct NeModalSolver NeModalSolver;
typedef struct NeModalSolverFactory NeModalSolverFactory;

struct NeModalProblem {
    /* Private data. */
    void* mData;
    /* Pattern of the Jacobian: rows are equations, columns unknowns. */
    const NeSparsityPattern* mPattern;
    /* Number of modes. */
    uint32_t mNumModes;
    /* (this record, modes, x, r): r = F(x; modes). */
    void (*mResidual)(NeModalProblem* problem, const NeIntVector* modes, const NeRealVector* x,
                      NeRealVector* r);
    /* (this record, modes, x, J values): the Jacobian at (x; modes) in pattern order. */
    void (*mJacobian)(NeModalProblem* problem, const NeIntVector* modes, const NeRealVector* x,
                      NeRealVector* values);
    /* (this record, current modes, x, modes out): the modes that hold at x. */
    void (*mComputeModes)(NeModalProblem* problem, const NeIntVector* modes,
                          const NeRealVector* x, NeIntVector* modesOut);
};

struct NeModalSolver {
    void* mData;
    /* (this record, modes, x): both are starting values on entry and results on return;
     * returns a status of NeSolverStatusTag. */
    uint32_t (*mSolve)(NeModalSolver* solver, NeIntVector* modes, NeRealVector* x);
    /* (this record): frees the solver, its inner solver, its problem and its mode vectors. */
    void (*mDestroy)(NeModalSolver* solver);
};

struct NeModalSolverFactory {
    void* mData;
    /* (this record, problem) -> a new solver bound to the problem, or NULL. */
    NeModalSolver* (*mCreate)(NeModalSolverFactory* factory, NeModalProblem* problem);
    /* (this record): frees the factory only. */
    void (*mDestroy)(NeModalSolverFactory* factory);
};

NEU_STATIC_ASSERT(sizeof(NeModalProblem) == 48 && offsetof(NeModalProblem, mPattern) == 8 &&
                      offsetof(NeModalProblem, mNumModes) == 16 &&
                      offsetof(NeModalProblem, mResidual) == 24 &&
                      offsetof(NeModalProblem, mJacobian) == 32 &&
                      offsetof(NeModalProblem, mComputeModes) == 40,
                  "NeModalProblem layout");
NEU_STATIC_ASSERT(sizeof(NeModalSolver) == 24 && offsetof(NeModalSolver, mSolve) == 8 &&
                      offsetof(NeModalSolver, mDestroy) == 16,
                  "NeModalSolver layout");
NEU_STATIC_ASSERT(sizeof(NeModalSolverFactory) == 24 &&
                      offsetof(NeModalSolverFactory, mCreate) == 8 &&
                      offsetof(NeModalSolverFactory, mDestroy) == 16,
                  "NeModalSolverFactory layout");

/* ---- Factories ---------------------------------------------------------------------------
 * The inner and chained factories stay the caller's and must outlive the factories built on
 * them. Each returns NULL when an allocation fails. */

/* Modes held at their entry values. */
NEU_EXPORT NeModalSolverFactory* neu_create_frozen_mode_factory(NeSolverFactory* inner,
                                                                NeAllocator* allocator);
/* Modes recomputed from the entry modes at every evaluation. */
NEU_EXPORT NeModalSolverFactory* neu_create_floating_mode_factory(NeSolverFactory* inner,
                                                                  NeAllocator* allocator);
/* Frozen solves alternated with mode recomputation, at most maxIterations (at least 1) passes;
 * with fixedCount exactly maxIterations. */
NEU_EXPORT NeModalSolverFactory* neu_create_modal_iteration_factory(NeSolverFactory* inner,
                                                                    NeAllocator* allocator,
                                                                    uint32_t maxIterations,
                                                                    bool fixedCount);
/* Tries the count factories' solvers in order from the same modes and x; the count
 * NeModalSolverFactory pointers follow as further arguments. */
NEU_EXPORT NeModalSolverFactory* neu_construct_serialized_hybrid_solver_factory(
    NeAllocator* allocator, uint32_t count, ...);

NEU_END_DECLS

#endif
