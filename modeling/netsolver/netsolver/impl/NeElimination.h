/* Private to the solver library: the exact integer-pivot elimination of the variable-elimination
 * stage, on the matrix [DXF | DUF | DTF] of a solver system at its zero input with the constant
 * terms F(0) of its equations beside it.
 *
 * Columns stand for the n states, the nu inputs and time, in this order. Rows are usable for
 * pivots unless they are among the first d or flagged; columns are eliminable when they are a
 * state after the first d that is not protected. While a pivot qualifies (usable row,
 * eliminable column, a finite non-zero integer value, and a step that keeps within the bound
 * below), the one of least cost, the first in column-major order among equals, eliminates its
 * column through its row: w = the row without the column, divided by the pivot, and its
 * constant term divided by it; the column step "remove column j, subtract column j times w" is
 * applied to the matrix and its constant terms (whose row is then removed) and to the
 * substitution matrix, which starts as the identity of the states over the columns and a last
 * column for the constant (w's constant term going there). Entries that cancel to zero stay
 * entries of both matrices (they count in the costs); the substitution matrix is returned
 * without them.
 *
 * The cost of a pivot is (entries of its column in both matrices - 2) x (entries of its row -
 * 1), a row's constant term counting as one entry: Markowitz's count of the entries a step
 * changes, the expressions of earlier steps that name the column among them. A chain whose
 * variables each name the next (the potentials of nodes joined by branches) is so taken from
 * more than one place instead of from its end, which would make each expression as long as
 * the chain behind it.
 *
 * The bound B is NES_ELIMINATION_GROWTH times the largest finite magnitude of the matrix at
 * the start, at most NES_ELIMINATION_BOUND. With m_i the largest magnitude of row i's entries,
 * a step through the pivot p of row r in column j keeps within it when m_r / |p| and
 * M + A·m_r / |p| do not exceed B, M and A being the largest m_i and the largest magnitude of
 * an entry over the rows of column j (a magnitude that is not a number exceeds it). A chain
 * whose integer coefficients grow from step to step (a resistive ladder eliminated through its
 * nodes' sums) stops there, instead of handing on equations whose large coefficients cancel,
 * which no absolute tolerance of their Newton iteration could hold, or overflowing. */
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

/* 2^53: the magnitudes up to which a double holds every integer. */
#define NES_ELIMINATION_BOUND 9007199254740992.0
/* How far the magnitudes may grow beyond the largest of the matrix. */
#define NES_ELIMINATION_GROWTH 1024.0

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
    /* F at the zero input: the constant term of each equation (n entries, or NULL for zeros). */
    const NeRealVector* mConstant;
} NeEliminationInput;

typedef struct NeEliminationResult {
    /* The substitution matrix's rows of the states without explicit zeros: n rows, and one
     * column per column left (the states kept, the inputs and time, in the original order, and
     * the constant's). */
    NeSparseMatrix* mSubstitution;
    NeIntVector* mColumns;     /* the original column of each column left; n + nu + 1 the last */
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
