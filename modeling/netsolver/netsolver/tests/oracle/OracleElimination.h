/* The variable elimination as it was before it worked in place: every pivot rebuilt the current
 * and the substitution matrices from sub-matrices and products. Kept for the tests as the
 * oracle of nes_eliminate, with the same input and result records. */
#ifndef NETSOLVER_TESTS_ORACLE_ELIMINATION_H
#define NETSOLVER_TESTS_ORACLE_ELIMINATION_H

#include "NeElimination.h"

NEU_BEGIN_DECLS

bool oracle_eliminate(const NeEliminationInput* input, NeEliminationResult* result,
                      NeAllocator* allocator);

NEU_END_DECLS

#endif
