/* Private to the solver library: the functions with which the construction stages
 * (NeSolverSystemStages.h) and the DAE build, evaluate and release solver-system records
 * (impl/SolverSystemRecord.c). */
#ifndef NE_SOLVER_SYSTEM_RECORD_H
#define NE_SOLVER_SYSTEM_RECORD_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "netsolver/netsolver/NeDynamicSystem.h"
#include "netsolver/netsolver/NeSolverSystem.h"
#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeSystemInput.h"

NEU_BEGIN_DECLS

/* ---- Building a record --------------------------------------------------------------------- */

/* A zero-filled record with reference count 1 and the common callbacks installed (output makers
 * and destroyers for every id, sized from the record's own size fields; evaluate-by-id; the
 * initial state); NULL when the allocation fails. The stage fills sizes and methods after. */
NeSolverSystem* nes_allocate_solver_system(NeAllocator* allocator);

/* (Re)installs the common callbacks on a record. */
void nes_install_common_callbacks(NeSolverSystem* ss);

/* Copies every size, the four flags, the three data tables and the io tables. */
void nes_copy_solver_system_sizes(NeSolverSystem* dst, const NeSolverSystem* src);

/* Drops one reference and calls the destroy callback when none is left; NULL is ignored. */
void nes_release_solver_system(NeSolverSystem* ss, NeAllocator* allocator);

/* The free-at-zero part of a stage's destroy callback: frees the record itself. */
void nes_free_solver_system_record(NeSolverSystem* ss, NeAllocator* allocator);

/* A zero-filled system input of the system's sizes: Q NumMajorModes, M NumModes, T 1,
 * U and V NumInputs, X NumStates, D NumDiscStates. NULL when an allocation fails. */
NeSystemInput* nes_create_solver_system_input(const NeSolverSystem* ss, NeAllocator* allocator);

/* A zero-filled system state of the system's sizes; NULL when an allocation fails. */
NeSystemState* nes_create_solver_system_state(const NeSolverSystem* ss, NeAllocator* allocator);

/* Makes the output of id and runs the method on it (the result is not examined); NULL when the
 * output cannot be made. Free it with nes_destroy_ss_output. */
NeSsMethodOutput* nes_evaluate_ss(NeSolverSystem* ss, const NeSystemInput* input,
                                  NeAllocator* allocator, NeSsMethodIdTag id);
void nes_destroy_ss_output(NeSolverSystem* ss, NeSsMethodIdTag id, NeSsMethodOutput* output,
                           NeAllocator* allocator);

/* A private copy of the pattern that method id gives at the input; NULL when an allocation
 * fails. */
NeSparsityPattern* nes_copy_ss_pattern(NeSolverSystem* ss, const NeSystemInput* input,
                                       NeSsMethodIdTag id, NeAllocator* allocator);

/* The parent callback of a first stage. */
NeSolverSystem* nes_no_parent(NeSolverSystem* ss);

/* The dynamic-system callback of a stage built on a parent: the parent's dynamic system. */
NeDynamicSystem* nes_parent_dynamic_system(NeSolverSystem* ss);

/* Per id, a method that runs the method of the same id of the record's parent (found through
 * its mParent callback) on the same input and output. */
extern NeSsMethodFcn const nes_parent_methods[NE_SS_NUM_METHODS];

/* A method that does nothing and returns 0. */
int32_t nes_empty_method(NeSolverSystem* ss, const NeSystemInput* input, NeSsMethodOutput* out);

NEU_END_DECLS

#endif
