/* Private to the solver library: patterns and sparse matrices assembled from entries given by
 * position, for the matrices the reduction stages and the DAE solves put together from parts of
 * other matrices. */
#ifndef NE_PATTERN_ASSEMBLY_H
#define NE_PATTERN_ASSEMBLY_H

#include <stdint.h>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeSparseMatrix.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeUtilExport.h"

NEU_BEGIN_DECLS

/* The entries of a pattern inside a window of rows and columns, each landing at its own column
 * and at the row mRowMap gives for its row (its own row when mRowMap is NULL). */
typedef struct NeEntrySource {
    const NeSparsityPattern* mPattern;
    const int32_t* mRowMap;
    uint32_t mRow0, mRow1; /* rows mRow0 .. mRow1-1 */
    uint32_t mCol0, mCol1; /* columns mCol0 .. mCol1-1 */
} NeEntrySource;

/* Every entry of the pattern. */
NeEntrySource nes_entry_source(const NeSparsityPattern* pattern);
/* The entries of the pattern inside the window. */
NeEntrySource nes_entry_window(const NeSparsityPattern* pattern, uint32_t r0, uint32_t r1,
                               uint32_t c0, uint32_t c1);

/* The union of the sources' entries as a numRow x numCol pattern (rows ascending, no repeats).
 * When maps is not NULL, maps[s] receives a new array (allocator) with, per entry of source s,
 * its position in the result or -1 for an entry outside the window; NULL for a source without
 * entries. NULL when an allocation fails (no map is then left). */
NeSparsityPattern* nes_assemble_pattern(uint32_t numRow, uint32_t numCol,
                                        const NeEntrySource* sources, uint32_t count,
                                        int32_t** maps, NeAllocator* allocator);

/* target[maps[k]] += scale·values[k] for every entry k with a position. */
void nes_scatter_add(double* target, const int32_t* map, const double* values, uint32_t count,
                     double scale);

/* The position of entry (row, col) in the pattern, or -1. */
int32_t nes_find_entry(const NeSparsityPattern* pattern, uint32_t row, uint32_t col);

/* A numRow x numCol matrix from count entries (rows[k], cols[k], values[k]); repeated positions
 * are summed. NULL when an allocation fails. */
NeSparseMatrix* nes_sparse_matrix_from_entries(uint32_t numRow, uint32_t numCol, uint32_t count,
                                               const uint32_t* rows, const uint32_t* cols,
                                               const double* values, NeAllocator* allocator);

/* Number of stored entries. */
static inline uint32_t nes_nnz(const NeSparsityPattern* p) {
    return (uint32_t)p->mJc[p->mNumCol];
}

NEU_END_DECLS

#endif
