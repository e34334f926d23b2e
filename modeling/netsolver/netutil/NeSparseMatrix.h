/* Sparse matrices: a compressed-column pattern with one value per stored entry. A matrix made by
 * a neu_create_* or neu_copy_* function owns its pattern and values and is freed by
 * neu_destroy_sparse_matrix; one made by neu_assemble_sparse_matrix shares the arrays of the
 * records it was given and is freed by neu_disassemble_sparse_matrix. Every creating function
 * returns NULL when an allocation fails, after returning what it had taken. */
#ifndef NE_SPARSE_MATRIX_H
#define NE_SPARSE_MATRIX_H

#include <stddef.h>
#include <stdint.h>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeUtilExport.h"
#include "netsolver/netutil/NeVector.h"

NEU_BEGIN_DECLS

typedef struct NeSparseMatrix {
    NeSparsityPattern* mPattern; /* the structure */
    NeRealVector* mValues;       /* one value per stored entry, in pattern order */
} NeSparseMatrix;

NEU_STATIC_ASSERT(sizeof(NeSparseMatrix) == 16, "NeSparseMatrix layout");
NEU_STATIC_ASSERT(offsetof(NeSparseMatrix, mValues) == 8, "NeSparseMatrix layout");

/* ---- Creation, destruction, copies ------------------------------------------------------- */

/* A new pattern (see neu_create_sparsity_pattern) with nnz zero values. */
NEU_EXPORT NeSparseMatrix* neu_create_sparse_matrix(uint32_t nnz, uint32_t numRow,
                                                    uint32_t numCol, NeAllocator* allocator);
/* Frees pattern, values and record; NULL is ignored. */
NEU_EXPORT void neu_destroy_sparse_matrix(NeSparseMatrix* a, NeAllocator* allocator);
NEU_EXPORT NeSparseMatrix* neu_copy_sparse_matrix(const NeSparseMatrix* a,
                                                  NeAllocator* allocator);
/* A matrix whose own pattern and value records are copies of the given records, sharing their
 * arrays. */
NEU_EXPORT NeSparseMatrix* neu_assemble_sparse_matrix(const NeSparsityPattern* pattern,
                                                      const NeRealVector* values,
                                                      NeAllocator* allocator);
/* Frees the two records and the matrix record, not the arrays; NULL is ignored. */
NEU_EXPORT void neu_disassemble_sparse_matrix(NeSparseMatrix* a, NeAllocator* allocator);

/* ---- Constructions (each returns a new matrix owned by the caller) ----------------------- */

NEU_EXPORT NeSparseMatrix* neu_create_identity_sparse_matrix(uint32_t n, NeAllocator* allocator);
NEU_EXPORT NeSparseMatrix* neu_create_transpose_sparse_matrix(const NeSparseMatrix* a,
                                                              NeAllocator* allocator);
/* A + B; the operands must have the same shape. */
NEU_EXPORT NeSparseMatrix* neu_create_sum_sparse_matrix(const NeSparseMatrix* a,
                                                        const NeSparseMatrix* b,
                                                        NeAllocator* allocator);
/* A·B; A's column count must equal B's row count. */
NEU_EXPORT NeSparseMatrix* neu_create_product_sparse_matrix(const NeSparseMatrix* a,
                                                            const NeSparseMatrix* b,
                                                            NeAllocator* allocator);
/* Rows r0..r1-1 and columns c0..c1-1 of A, re-indexed from 0. */
NEU_EXPORT NeSparseMatrix* neu_create_section_sparse_matrix(const NeSparseMatrix* a, uint32_t r0,
                                                            uint32_t r1, uint32_t c0, uint32_t c1,
                                                            NeAllocator* allocator);
/* [A B]. */
NEU_EXPORT NeSparseMatrix* neu_create_hcat_sparse_matrix(const NeSparseMatrix* a,
                                                         const NeSparseMatrix* b,
                                                         NeAllocator* allocator);
/* A with k empty columns on the right. */
NEU_EXPORT NeSparseMatrix* neu_create_right_padded_sparse_matrix(const NeSparseMatrix* a,
                                                                 uint32_t k,
                                                                 NeAllocator* allocator);
/* The selected rows and columns (non-zero elements select; NULL selects all). */
NEU_EXPORT NeSparseMatrix* neu_create_sparse_submatrix(const NeSparseMatrix* a,
                                                       const NeBoolVector* rows,
                                                       const NeBoolVector* cols,
                                                       NeAllocator* allocator);
NEU_EXPORT NeSparseMatrix* neu_remove_row(const NeSparseMatrix* a, uint32_t r,
                                          NeAllocator* allocator);
NEU_EXPORT NeSparseMatrix* neu_remove_col(const NeSparseMatrix* a, uint32_t c,
                                          NeAllocator* allocator);
/* The 1-row matrix of row r. */
NEU_EXPORT NeSparseMatrix* neu_extract_row(const NeSparseMatrix* a, uint32_t r,
                                           NeAllocator* allocator);
/* The 1-column matrix of column c. */
NEU_EXPORT NeSparseMatrix* neu_extract_col(const NeSparseMatrix* a, uint32_t c,
                                           NeAllocator* allocator);
/* A without its k-th stored entry; a copy of A when k is not below nnz. */
NEU_EXPORT NeSparseMatrix* neu_remove_element(const NeSparseMatrix* a, uint32_t k,
                                              NeAllocator* allocator);
/* A without the stored entries that equal 0.0 (-0.0 goes too; NaN stays). */
NEU_EXPORT NeSparseMatrix* neu_clean_sparse_matrix(const NeSparseMatrix* a,
                                                   NeAllocator* allocator);
/* An m-row matrix in which row i of A becomes row map[i]; rows ascend in every column. */
NEU_EXPORT NeSparseMatrix* neu_create_sm_of_rows(uint32_t m, const NeIntVector* map,
                                                 const NeSparseMatrix* a,
                                                 NeAllocator* allocator);
/* A new vector of A.mNumRow x A.mNumCol values holding A row by row (entry (r, c) at
 * r * A.mNumCol + c), unstored entries 0.0. */
NEU_EXPORT NeRealVector* neu_create_full_from_sparse_transpose(const NeSparseMatrix* a,
                                                               NeAllocator* allocator);
/* The block rows r0..r1-1 x columns c0..c1-1 of a dense column-major matrix (entry (r, c) at
 * r + c * ld), keeping the elements whose magnitude is at least tol. numCol is not used. */
NEU_EXPORT NeSparseMatrix* neu_create_sm_from_full_section_with_tol(
    const NeRealVector* full, uint32_t ld, uint32_t numCol, uint32_t r0, uint32_t r1, uint32_t c0,
    uint32_t c1, NeAllocator* allocator, double tol);

NEU_END_DECLS

#endif
