/* Private to the solver library: the search of the index-reduction stage for constraints
 * between the differential states hidden in linear algebraic equations.
 *
 * Candidates are the algebraic equations (rows d .. n-1) whose rows of DXF, DUF and DTF are all
 * constant. The transposed block of DXF at the candidates and the algebraic columns is factored
 * by QR with column pivoting (DQRDC); each dependent candidate, in pivot order, gives the
 * combination "its unit vector minus the back-substituted coefficients (magnitude above
 * 1e-14) at the independent ones", which annihilates the algebraic columns. Combinations
 * through which an input acts are dropped, the others sorted by their dependent equation; each
 * whose product with the differential columns of DXF has an entry above 1e-14 becomes a
 * constraint: T's row (the combination's non-zero weights) and Jc's row at the dependent
 * equation (those entries). */
#ifndef NE_HIDDEN_CONSTRAINTS_H
#define NE_HIDDEN_CONSTRAINTS_H

#include <stdbool.h>
#include <stdint.h>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeUtilExport.h"
#include "netsolver/netutil/NeVector.h"

NEU_BEGIN_DECLS

typedef struct NeConstraintSearch {
    uint32_t mNumStates;     /* n */
    uint32_t mNumDiffStates; /* d */
    uint32_t mNumInputs;     /* nu */
    const NeSparsityPattern* mDxfPattern; /* n x n */
    const double* mDxf;
    const NeSparsityPattern* mDufPattern; /* n x nu */
    const double* mDuf;
    /* The rows with a varying entry: DXF_V_X, DUF_V_X, DTF_V_X (n each). */
    const NeBoolVector* mVarying[3];
} NeConstraintSearch;

/* The constraints found: T's and Jc's entries, and the replaced equations. */
typedef struct NeConstraints {
    uint32_t mCount;        /* constraints */
    uint32_t* mReplaced;    /* per constraint, ascending */
    uint32_t mNumT, mNumJc; /* entries */
    /* T (constraints x n): per entry its constraint, equation and weight, by constraint then
     * equation; Jc (n x n): per entry its replaced equation, state and value, by equation then
     * state. */
    uint32_t *mTRow, *mTCol, *mJcRow, *mJcCol;
    double *mTValue, *mJcValue;
} NeConstraints;

/* false when an allocation fails (nothing is then kept). */
bool nes_find_constraints(const NeConstraintSearch* search, NeConstraints* out,
                          NeAllocator* allocator);
/* Frees the arrays; the record stays, emptied. */
void nes_free_constraints(NeConstraints* c, NeAllocator* allocator);

NEU_END_DECLS

#endif
