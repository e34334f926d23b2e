/* Private to the solver library: the exact integer-pivot elimination of the variable-elimination
 * stage, on the augmented matrix [DXF | DUF | DTF | I_n] of a solver system at its zero input.
 *
 * Columns stand for the n states, the nu inputs, time and the n constant terms, in this order.
 * Rows are usable for pivots unless they are among the first d or flagged; columns are
 * eliminable when they are a state after the first d that is not protected. While a pivot
 * qualifies (usable row, eliminable column, a finite non-zero integer value), the one of least
 * cost (entries of its column - 1) x (entries of its row - 1) in the current matrix, the first
 * in column-major order among equals, eliminates its column through its row: w = the row
 * without the column, divided by the pivot; every column step "remove column j, subtract
 * column j times w" is applied to the matrix (whose row is then removed) and to the substitution
 * matrix, which starts as the identity over all columns. Entries that cancel to zero stay
 * entries of the current matrix (they count in the costs); the substitution matrix is returned
 * without them. */
#ifndef NE_ELIMINATION_H
#define NE_ELIMINATION_H

#include <stdbool.h>
#include <stdint.h>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeSparseMatrix.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeUtilExport.h"
#include "netsolver/netutil/NeVector.h"

NEU_BEGIN_DECLS

typedef struct NeEliminationInput {
    uint32_t mNumStates;     /* n */
    uint32_t mNumDiffStates; /* d */
    uint32_t mNumInputs;     /* nu */
    /* DXF (n x n), DUF (n x nu), DTF (n x 1): patterns with their values. */
    const NeSparsityPattern* mPatterns[3];
    const NeRealVector* mValues[3];
    /* Rows never used as pivot rows: DXF_V_X, DUF_V_X, DTF_V_X, VMF (n each, non-zero set). */
    const NeBoolVector* mRowFlags[4];
    /* States never eliminated (n entries, or NULL for none). */
    const bool* mProtected;
} NeEliminationInput;

typedef struct NeEliminationResult {
    /* The substitution matrix without explicit zeros: (2n + nu + 1) rows, one per column of the
     * augmented matrix, and one column per column left, in the original order. */
    NeSparseMatrix* mSubstitution;
    NeIntVector* mColumns;     /* the original column of each column left */
    NeBoolVector* mEliminated; /* n: the equation was a pivot row */
    uint32_t mRowsLeft;        /* equations left, which equals the states left */
} NeEliminationResult;

/* Runs the elimination; false when an allocation fails (nothing is then kept). Rows of the
 * input patterns are expected ascending within each column; any other column is read as its
 * entries sorted by row, a row listed twice holding the sum of its values. */
bool nes_eliminate(const NeEliminationInput* input, NeEliminationResult* result,
                   NeAllocator* allocator);

/* Frees a result's parts; the record stays, emptied. */
void nes_free_elimination_result(NeEliminationResult* result, NeAllocator* allocator);

NEU_END_DECLS

#endif
