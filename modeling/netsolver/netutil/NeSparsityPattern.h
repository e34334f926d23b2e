/* Compressed-column sparsity patterns, their algebra, and the value kernels that fill the values
 * of a derived pattern from the values of its operands. A sparse matrix is a pattern plus one
 * double per stored entry in entry order; the functions here take the two separately. */
#ifndef NE_SPARSITY_PATTERN_H
#define NE_SPARSITY_PATTERN_H

#include <stddef.h>
#include <stdint.h>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeUtilExport.h"
#include "netsolver/netutil/NeVector.h"

NEU_BEGIN_DECLS

/* The pattern of an m x n matrix. Column j owns the entries mJc[j] up to, not including,
 * mJc[j + 1]; mJc[0] is 0 and mJc[n] is the number of stored entries (nnz). Row indices are
 * expected strictly ascending within a column: sums and products rely on it and produce it,
 * transposition produces it for any input, other operations keep the order of their input. */
typedef struct NeSparsityPattern {
    uint32_t mNumCol; /* n */
    uint32_t mNumRow; /* m */
    int32_t* mJc;     /* n + 1 column starts */
    int32_t* mIr;     /* nnz row indices; NULL when created with nnz 0 */
} NeSparsityPattern;

NEU_STATIC_ASSERT(sizeof(NeSparsityPattern) == 24, "NeSparsityPattern layout");
NEU_STATIC_ASSERT(offsetof(NeSparsityPattern, mNumRow) == 4, "NeSparsityPattern layout");
NEU_STATIC_ASSERT(offsetof(NeSparsityPattern, mJc) == 8, "NeSparsityPattern layout");
NEU_STATIC_ASSERT(offsetof(NeSparsityPattern, mIr) == 16, "NeSparsityPattern layout");

/* ---- Creation, destruction, copies -------------------------------------------------------
 * Every creating function returns a new pattern owned by the caller, or NULL when an allocation
 * fails (everything already taken is returned). */

/* mJc[numCol] = nnz, every other start and every row index 0; the caller fills them in. */
NEU_EXPORT NeSparsityPattern* neu_create_sparsity_pattern(uint32_t nnz, uint32_t numRow,
                                                          uint32_t numCol, NeAllocator* allocator);
/* The same on a caller's record; 0, or 1 when an allocation failed (the record is left empty). */
NEU_EXPORT int neu_create_sparsity_pattern_fields(NeSparsityPattern* p, uint32_t nnz,
                                                  uint32_t numRow, uint32_t numCol,
                                                  NeAllocator* allocator);
/* Frees both arrays and the record; NULL is ignored. */
NEU_EXPORT void neu_destroy_sparsity_pattern(NeSparsityPattern* p, NeAllocator* allocator);
/* Frees both arrays; the record stays, emptied. */
NEU_EXPORT void neu_destroy_sparsity_pattern_fields(NeSparsityPattern* p, NeAllocator* allocator);
NEU_EXPORT NeSparsityPattern* neu_copy_sparsity_pattern(const NeSparsityPattern* p,
                                                        NeAllocator* allocator);
/* Copies the source's starts and row indices into the destination's arrays, which must already
 * have the source's shape and nnz. */
NEU_EXPORT void neu_sp_equals_sp(NeSparsityPattern* dst, const NeSparsityPattern* src);

/* ---- Constructions -----------------------------------------------------------------------
 * Selections are NeBoolVectors indexed by row (A.mNumRow long) and by column (A.mNumCol long);
 * NULL selects everything and an element is selected when non-zero. Bounds r1, c1 are ends (one
 * past the last row or column). */

/* n x n diagonal. */
NEU_EXPORT NeSparsityPattern* neu_create_identity_sparsity_pattern(uint32_t n,
                                                                   NeAllocator* allocator);
/* n x n with the diagonal entries of columns 0..k-1 only. */
NEU_EXPORT NeSparsityPattern* neu_create_partial_identity_sparsity_pattern(uint32_t k, uint32_t n,
                                                                           NeAllocator* allocator);
/* Dense m x n. */
NEU_EXPORT NeSparsityPattern* neu_create_full_sparsity_pattern(uint32_t m, uint32_t n,
                                                               NeAllocator* allocator);
/* The transpose, with ascending row indices whatever the order in A. */
NEU_EXPORT NeSparsityPattern* neu_create_transpose_sparsity_pattern(const NeSparsityPattern* a,
                                                                    NeAllocator* allocator);
/* A·B: A.mNumRow rows, B.mNumCol columns (A.mNumCol must equal B.mNumRow). */
NEU_EXPORT NeSparsityPattern* neu_create_product_sparsity_pattern(const NeSparsityPattern* a,
                                                                  const NeSparsityPattern* b,
                                                                  NeAllocator* allocator);
/* A + B, shaped like A. */
NEU_EXPORT NeSparsityPattern* neu_create_sum_sparsity_pattern(const NeSparsityPattern* a,
                                                              const NeSparsityPattern* b,
                                                              NeAllocator* allocator);
/* Rows r0..r1-1 x columns c0..c1-1 of A, re-indexed from 0. */
NEU_EXPORT NeSparsityPattern* neu_create_section_sparsity_pattern(const NeSparsityPattern* a,
                                                                  uint32_t r0, uint32_t r1,
                                                                  uint32_t c0, uint32_t c1,
                                                                  NeAllocator* allocator);
/* Shaped like A; keeps only the entries inside the block, at their positions in A. */
NEU_EXPORT NeSparsityPattern* neu_create_window_sparsity_pattern(const NeSparsityPattern* a,
                                                                 uint32_t r0, uint32_t r1,
                                                                 uint32_t c0, uint32_t c1,
                                                                 NeAllocator* allocator);
/* Shaped like A; keeps the entries whose row and column are both selected. */
NEU_EXPORT NeSparsityPattern* neu_create_restriction_sparsity_pattern(
    const NeSparsityPattern* a, const NeBoolVector* rows, const NeBoolVector* cols,
    NeAllocator* allocator);
/* Only the selected rows and columns, compacted. */
NEU_EXPORT NeSparsityPattern* neu_create_submatrix_sparsity_pattern(
    const NeSparsityPattern* a, const NeBoolVector* rows, const NeBoolVector* cols,
    NeAllocator* allocator);
/* [A B]: A's rows, A.mNumCol + B.mNumCol columns. */
NEU_EXPORT NeSparsityPattern* neu_create_hcat_sparsity_pattern(const NeSparsityPattern* a,
                                                               const NeSparsityPattern* b,
                                                               NeAllocator* allocator);
/* A followed by k empty columns. */
NEU_EXPORT NeSparsityPattern* neu_create_right_padded_sparsity_pattern(const NeSparsityPattern* a,
                                                                       uint32_t k,
                                                                       NeAllocator* allocator);
/* k empty columns followed by A. */
NEU_EXPORT NeSparsityPattern* neu_create_left_padded_sparsity_pattern(const NeSparsityPattern* a,
                                                                      uint32_t k,
                                                                      NeAllocator* allocator);
/* In place: every row index and mNumRow grow by k. */
NEU_EXPORT void neu_prepend_zero_rows_to_sparsity_pattern(NeSparsityPattern* a, uint32_t k);
/* In place: mNumRow grows by k. */
NEU_EXPORT void neu_append_zero_rows_to_sparsity_pattern(NeSparsityPattern* a, uint32_t k);

/* ---- Value kernels -----------------------------------------------------------------------
 * The output values come first. They allocate nothing; a work vector (at least the result's
 * row count long) is cleared on entry, so it may hold anything, and is left all zero. */

/* R = A·B on R's pattern, which must contain the product pattern. */
NEU_EXPORT void neu_fill_product_pr(NeRealVector* r, const NeSparsityPattern* rp,
                                    const NeRealVector* a, const NeSparsityPattern* ap,
                                    const NeRealVector* b, const NeSparsityPattern* bp,
                                    NeRealVector* work);
/* R = A + B on R's pattern; a row listed twice in a column of A keeps A's last value. */
NEU_EXPORT void neu_fill_sum_pr(NeRealVector* r, const NeSparsityPattern* rp,
                                const NeRealVector* a, const NeSparsityPattern* ap,
                                const NeRealVector* b, const NeSparsityPattern* bp,
                                NeRealVector* work);
/* Values of the transpose; tp must be the exact transpose pattern of ap. Its column starts
 * serve as write cursors during the call and are restored before it returns. */
NEU_EXPORT void neu_fill_transpose_pr(double* t, NeSparsityPattern* tp, const double* a,
                                      const NeSparsityPattern* ap);
/* Values of the section, in the order of neu_create_section_sparsity_pattern. */
NEU_EXPORT void neu_fill_section_pr(NeRealVector* s, const NeRealVector* a,
                                    const NeSparsityPattern* ap, uint32_t r0, uint32_t r1,
                                    uint32_t c0, uint32_t c1);
/* Values of the submatrix or the restriction with the same selections. */
NEU_EXPORT void neu_fill_submatrix_pr(NeRealVector* s, const double* a,
                                      const NeSparsityPattern* ap, const NeBoolVector* rows,
                                      const NeBoolVector* cols);
/* In place: removes the entries whose value compares equal to 0.0 (so -0.0 too, never NaN);
 * values->mN becomes the new nnz. Storage is not reallocated. */
NEU_EXPORT void neu_sparse_squeeze_zeros(NeSparsityPattern* p, NeRealVector* values);

NEU_END_DECLS

#endif
