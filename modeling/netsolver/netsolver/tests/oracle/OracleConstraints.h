/* The search for hidden constraints as it was before it worked on sparse blocks and sparse
 * combinations. Kept for the tests as the oracle of nes_find_constraints, with the same input
 * and result records. */
#ifndef NETSOLVER_TESTS_ORACLE_CONSTRAINTS_H
#define NETSOLVER_TESTS_ORACLE_CONSTRAINTS_H

#include "NeHiddenConstraints.h"

NEU_BEGIN_DECLS

bool oracle_find_constraints(const NeConstraintSearch* search, NeConstraints* out,
                             NeAllocator* allocator);

NEU_END_DECLS

#endif
