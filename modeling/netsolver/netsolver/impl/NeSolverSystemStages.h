/* Private to the solver library: the four construction stages, each building its solver-system
 * record with the functions of NeSolverSystemRecord.h.
 *
 * Stage contract. A stage is given its parent (or, for the crude stage, the dynamic system) and
 * the allocator, and returns either a new record (reference count 1, callbacks complete) that
 * has taken over the caller's reference on the parent, or the parent itself when it has nothing
 * to add. On an allocation failure it returns NULL after freeing what it took; the caller's
 * reference on the parent is then untouched. A stage's destroy callback releases the parent
 * with nes_release_solver_system. */
#ifndef NE_SOLVER_SYSTEM_STAGES_H
#define NE_SOLVER_SYSTEM_STAGES_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "netsolver/netsolver/NeDynamicSystem.h"
#include "netsolver/netsolver/NeSolverSystem.h"
#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeSystemInput.h"
#include "NeSolverSystemRecord.h"

NEU_BEGIN_DECLS

/* ---- Stages (in pipeline order) ------------------------------------------------------------ */

/* Direct translation of the dynamic system's methods; takes one reference on the dynamic system
 * (released by its destroy callback, or before a NULL return). impl/CrudeStage.c. */
NeSolverSystem* nes_crude_stage(NeDynamicSystem* ds, NeAllocator* allocator);

/* Removes algebraic variables through linear equations with integer coefficients. Entry point
 * of the variable-elimination stage, impl/VariableElimination.c. */
NeSolverSystem* nes_variable_elimination_stage(NeSolverSystem* parent, NeAllocator* allocator);

/* Finds the constraints hidden in linear algebraic equations; returns the parent when it finds
 * none. Entry point of the index-reduction stage, impl/IndexReduction.c. */
NeSolverSystem* nes_index_reduction_stage(NeSolverSystem* parent, NeAllocator* allocator);

/* Caches what does not change and drops empty work. impl/OptimisationStage.c. */
NeSolverSystem* nes_optimisation_stage(NeSolverSystem* parent, NeAllocator* allocator);

NEU_END_DECLS

#endif
