/*
 * Builds and transforms sparse matrices stored by column: a pattern holds column starts mJc and
 * row indices mIr, and a parallel vector holds the values. The usual constructor has a pattern
 * function lay out the result, lets wrap_pattern attach the values, and then calls a fill function
 * that walks the inputs in the same order. Both steps must get the same arguments, or values would
 * land on the wrong entries. Results are released with neu_destroy_sparse_matrix, except those of
 * neu_assemble_sparse_matrix, which borrow their arrays.
 */
#include "netsolver/netutil/NeSparseMatrix.h"

#include <math.h>
#include <string.h>

#include "NeInternal.h"
#include "netsolver/netutil/NeKernels.h"

/* A matrix record over a pattern the caller made; the pattern is destroyed when the values
 * cannot be had, so every caller hands over its pattern in one step. */
static NeSparseMatrix* wrap_pattern(NeSparsityPattern* pattern, NeAllocator* allocator) {
    if (!pattern) return NULL;
    NeSparseMatrix* a = NEU_NEW(allocator, NeSparseMatrix);
    NeRealVector* values = a ? neu_create_real_vector(neu_nnz_of(pattern), allocator) : NULL;
    if (!values) {
        neu_give(allocator, a);
        neu_destroy_sparsity_pattern(pattern, allocator);
        return NULL;
    }
    a->mPattern = pattern;
    a->mValues = values;
    return a;
}

NeSparseMatrix* neu_create_sparse_matrix(uint32_t nnz, uint32_t numRow, uint32_t numCol,
                                         NeAllocator* allocator) {
    return wrap_pattern(neu_create_sparsity_pattern(nnz, numRow, numCol, allocator), allocator);
}

void neu_destroy_sparse_matrix(NeSparseMatrix* a, NeAllocator* allocator) {
    if (!a) return;
    neu_destroy_sparsity_pattern(a->mPattern, allocator);
    neu_destroy_real_vector(a->mValues, allocator);
    neu_give(allocator, a);
}

static void copy_values(NeSparseMatrix* dst, const double* src) {
    /* The length comes from dst, so src must hold at least that many values. memcpy requires valid
       pointers even for zero bytes, hence the guard. */
    if (dst->mValues->mN) memcpy(dst->mValues->mX, src, dst->mValues->mN * sizeof(double));
}

NeSparseMatrix* neu_copy_sparse_matrix(const NeSparseMatrix* a, NeAllocator* allocator) {
    NeSparseMatrix* c = wrap_pattern(neu_copy_sparsity_pattern(a->mPattern, allocator), allocator);
    if (c) copy_values(c, a->mValues->mX);
    return c;
}

/* Copies only the two small records, so mJc, mIr and mX stay shared with the arguments and must
   outlive the result. */
NeSparseMatrix* neu_assemble_sparse_matrix(const NeSparsityPattern* pattern,
                                           const NeRealVector* values, NeAllocator* allocator) {
    NeSparseMatrix* a = NEU_NEW(allocator, NeSparseMatrix);
    NeSparsityPattern* p = a ? NEU_NEW(allocator, NeSparsityPattern) : NULL;
    NeRealVector* v = p ? NEU_NEW(allocator, NeRealVector) : NULL;
    if (!v) {
        neu_give(allocator, p);
        neu_give(allocator, a);
        return NULL;
    }
    *p = *pattern;
    *v = *values;
    a->mPattern = p;
    a->mValues = v;
    return a;
}

/* Counterpart of neu_assemble_sparse_matrix: gives back the three records and leaves the shared
   arrays alone. neu_destroy_sparse_matrix would release arrays that still belong to the source
   pattern. */
void neu_disassemble_sparse_matrix(NeSparseMatrix* a, NeAllocator* allocator) {
    if (!a) return;
    neu_give(allocator, a->mPattern);
    neu_give(allocator, a->mValues);
    neu_give(allocator, a);
}

NeSparseMatrix* neu_create_identity_sparse_matrix(uint32_t n, NeAllocator* allocator) {
    NeSparseMatrix* a = wrap_pattern(neu_create_identity_sparsity_pattern(n, allocator), allocator);
    if (a) neu_rv_equals_r(a->mValues, 1.0);
    return a;
}

NeSparseMatrix* neu_create_transpose_sparse_matrix(const NeSparseMatrix* a,
                                                   NeAllocator* allocator) {
    NeSparseMatrix* t = wrap_pattern(neu_create_transpose_sparsity_pattern(a->mPattern, allocator),
                                     allocator);
    /* The fill uses the column starts of the new pattern as write cursors and shifts them back at
       the end, so it needs that pattern writable. */
    if (t) neu_fill_transpose_pr(t->mValues->mX, t->mPattern, a->mValues->mX, a->mPattern);
    return t;
}

/* The result holds the union of both patterns, so values that cancel stay as stored zeros. The
   column count of a drives the walk over b as well, so the shapes must agree. */
NeSparseMatrix* neu_create_sum_sparse_matrix(const NeSparseMatrix* a, const NeSparseMatrix* b,
                                             NeAllocator* allocator) {
    NeSparseMatrix* r = wrap_pattern(
        neu_create_sum_sparsity_pattern(a->mPattern, b->mPattern, allocator), allocator);
    if (!r) return NULL;
    /* One slot per row, where each column is gathered densely before being read out at the rows of
       r. A matrix without rows needs no slots, so a missing vector is a failure only when there
       are rows. */
    NeRealVector* work = neu_create_real_vector(r->mPattern->mNumRow, allocator);
    if (!work && r->mPattern->mNumRow) {
        neu_destroy_sparse_matrix(r, allocator);
        return NULL;
    }
    NeRealVector none = {0, NULL};
    neu_fill_sum_pr(r->mValues, r->mPattern, a->mValues, a->mPattern, b->mValues, b->mPattern,
                    work ? work : &none);
    neu_destroy_real_vector(work, allocator);
    return r;
}

/* Row indices of b select columns of a, so they must stay below the column count of a. */
NeSparseMatrix* neu_create_product_sparse_matrix(const NeSparseMatrix* a, const NeSparseMatrix* b,
                                                 NeAllocator* allocator) {
    NeSparseMatrix* r = wrap_pattern(
        neu_create_product_sparsity_pattern(a->mPattern, b->mPattern, allocator), allocator);
    if (!r) return NULL;
    NeRealVector* work = neu_create_real_vector(r->mPattern->mNumRow, allocator);
    if (!work) {
        neu_destroy_sparse_matrix(r, allocator);
        return NULL;
    }
    /* Each slot of work is cleared as it is read out, so the next column starts from zero. */
    neu_fill_product_pr(r->mValues, r->mPattern, a->mValues, a->mPattern, b->mValues, b->mPattern,
                        work);
    neu_destroy_real_vector(work, allocator);
    return r;
}

/* Bounds are half-open: r0 = 2, r1 = 5 takes rows 2, 3 and 4 and renumbers them 0, 1 and 2.
   Columns at or beyond the width of a come out empty. */
NeSparseMatrix* neu_create_section_sparse_matrix(const NeSparseMatrix* a, uint32_t r0,
                                                 uint32_t r1, uint32_t c0, uint32_t c1,
                                                 NeAllocator* allocator) {
    NeSparseMatrix* s = wrap_pattern(
        neu_create_section_sparsity_pattern(a->mPattern, r0, r1, c0, c1, allocator), allocator);
    if (s) neu_fill_section_pr(s->mValues, a->mValues, a->mPattern, r0, r1, c0, c1);
    return s;
}

NeSparseMatrix* neu_create_hcat_sparse_matrix(const NeSparseMatrix* a, const NeSparseMatrix* b,
                                              NeAllocator* allocator) {
    NeSparseMatrix* r = wrap_pattern(
        neu_create_hcat_sparsity_pattern(a->mPattern, b->mPattern, allocator), allocator);
    if (!r) return NULL;
    /* Column storage puts all entries of a before those of b: with 3 and 2 entries, the values of
       b start at index 3. */
    uint32_t na = neu_nnz_of(a->mPattern), nb = neu_nnz_of(b->mPattern);
    if (na) memcpy(r->mValues->mX, a->mValues->mX, na * sizeof(double));
    if (nb) memcpy(r->mValues->mX + na, b->mValues->mX, nb * sizeof(double));
    return r;
}

NeSparseMatrix* neu_create_right_padded_sparse_matrix(const NeSparseMatrix* a, uint32_t k,
                                                      NeAllocator* allocator) {
    NeSparseMatrix* r = wrap_pattern(
        neu_create_right_padded_sparsity_pattern(a->mPattern, k, allocator), allocator);
    /* The k added columns are empty, so the entries keep their number and order. */
    if (r) copy_values(r, a->mValues->mX);
    return r;
}

/* A NULL selection keeps that whole axis. Kept rows and columns are renumbered without gaps:
   keeping rows 0 and 2 turns row 2 into row 1. */
NeSparseMatrix* neu_create_sparse_submatrix(const NeSparseMatrix* a, const NeBoolVector* rows,
                                            const NeBoolVector* cols, NeAllocator* allocator) {
    NeSparseMatrix* s = wrap_pattern(
        neu_create_submatrix_sparsity_pattern(a->mPattern, rows, cols, allocator), allocator);
    if (s) neu_fill_submatrix_pr(s->mValues, a->mValues->mX, a->mPattern, rows, cols);
    return s;
}

/* Submatrix over two selections that are all `rowsOn` / `colsOn`, except row r and column c
 * (UINT32_MAX for none), which take the opposite value. */
static NeSparseMatrix* select_one(const NeSparseMatrix* a, bool rowsOn, uint32_t r, bool colsOn,
                                  uint32_t c, NeAllocator* allocator) {
    NeBoolVector* rows = neu_create_bool_vector(a->mPattern->mNumRow, allocator);
    NeBoolVector* cols = neu_create_bool_vector(a->mPattern->mNumCol, allocator);
    NeSparseMatrix* s = NULL;
    if ((rows || !a->mPattern->mNumRow) && (cols || !a->mPattern->mNumCol)) {
        /* An axis of length zero may have no vector, which is no failure; an empty one takes its
           place. */
        NeBoolVector noRows = {0, NULL}, noCols = {0, NULL};
        NeBoolVector* rs = rows ? rows : &noRows;
        NeBoolVector* cs = cols ? cols : &noCols;
        neu_bv_equals_b(rs, rowsOn);
        neu_bv_equals_b(cs, colsOn);
        /* An index past the end flips nothing, so removing a nonexistent row keeps all of a, while
           extracting one selects no rows. */
        if (r < rs->mN) rs->mX[r] = !rowsOn;
        if (c < cs->mN) cs->mX[c] = !colsOn;
        s = neu_create_sparse_submatrix(a, rs, cs, allocator);
    }
    neu_destroy_bool_vector(rows, allocator);
    neu_destroy_bool_vector(cols, allocator);
    return s;
}

NeSparseMatrix* neu_remove_row(const NeSparseMatrix* a, uint32_t r, NeAllocator* allocator) {
    return select_one(a, true, r, true, UINT32_MAX, allocator);
}

NeSparseMatrix* neu_remove_col(const NeSparseMatrix* a, uint32_t c, NeAllocator* allocator) {
    return select_one(a, true, UINT32_MAX, true, c, allocator);
}

NeSparseMatrix* neu_extract_row(const NeSparseMatrix* a, uint32_t r, NeAllocator* allocator) {
    return select_one(a, false, r, true, UINT32_MAX, allocator);
}

NeSparseMatrix* neu_extract_col(const NeSparseMatrix* a, uint32_t c, NeAllocator* allocator) {
    return select_one(a, true, UINT32_MAX, false, c, allocator);
}

NeSparseMatrix* neu_remove_element(const NeSparseMatrix* a, uint32_t k, NeAllocator* allocator) {
    const NeSparsityPattern* p = a->mPattern;
    uint32_t nnz = neu_nnz_of(p);
    /* k is a position among the stored entries, not a row or column. */
    if (k >= nnz) return neu_copy_sparse_matrix(a, allocator);
    NeSparseMatrix* r = neu_create_sparse_matrix(nnz - 1, p->mNumRow, p->mNumCol, allocator);
    if (!r) return NULL;
    /* Only starts past k move down. Starts 0, 2, 4 become 0, 1, 3 for k = 1, and 0, 2, 3 for k =
       2. */
    for (uint32_t j = 0; j <= p->mNumCol; ++j)
        r->mPattern->mJc[j] = p->mJc[j] > (int32_t)k ? p->mJc[j] - 1 : p->mJc[j];
    for (uint32_t i = 0, o = 0; i < nnz; ++i) {
        if (i == k) continue;
        r->mPattern->mIr[o] = p->mIr[i];
        r->mValues->mX[o++] = a->mValues->mX[i];
    }
    return r;
}

/* Drops entries that compare equal to 0.0; tiny values and NaN stay. The squeeze compacts in
   place, so it runs on a copy. */
NeSparseMatrix* neu_clean_sparse_matrix(const NeSparseMatrix* a, NeAllocator* allocator) {
    NeSparseMatrix* c = neu_copy_sparse_matrix(a, allocator);
    if (c) neu_sparse_squeeze_zeros(c->mPattern, c->mValues);
    return c;
}

/* Moves row r of a to row map[r] of a result with m rows. Mapped indices must lie in 0 to m - 1,
   because the transpose indexes its column starts with them. Entries sent to the same position
   stay separate and are not summed. */
NeSparseMatrix* neu_create_sm_of_rows(uint32_t m, const NeIntVector* map, const NeSparseMatrix* a,
                                      NeAllocator* allocator) {
    NeSparseMatrix* c = neu_copy_sparse_matrix(a, allocator);
    if (!c) return NULL;
    /* Must precede the transpose, which sizes its result by this count. */
    c->mPattern->mNumRow = m;
    uint32_t nnz = neu_nnz_of(c->mPattern);
    /* With map 2, 0 a column holding rows 0, 1 holds 2, 0 here and 0, 2 after both transposes. */
    for (uint32_t k = 0; k < nnz; ++k) c->mPattern->mIr[k] = map->mX[c->mPattern->mIr[k]];
    /* The mapped rows need not ascend within a column; transposing twice sorts them. */
    NeSparseMatrix* t = neu_create_transpose_sparse_matrix(c, allocator);
    neu_destroy_sparse_matrix(c, allocator);
    if (!t) return NULL;
    NeSparseMatrix* r = neu_create_transpose_sparse_matrix(t, allocator);
    neu_destroy_sparse_matrix(t, allocator);
    return r;
}

NeRealVector* neu_create_full_from_sparse_transpose(const NeSparseMatrix* a,
                                                    NeAllocator* allocator) {
    const NeSparsityPattern* p = a->mPattern;
    /* Formed in 64 bits so that an oversized product is refused instead of wrapping. */
    uint64_t n = (uint64_t)p->mNumRow * p->mNumCol;
    if (n > UINT32_MAX) return NULL;
    NeRealVector* full = neu_create_real_vector((uint32_t)n, allocator);
    if (!full) return NULL;
    /* Entry (r, c) goes to r * mNumCol + c: in a 2 by 3 matrix, (1, 2) lands at 1 * 3 + 2 = 5. A
       repeated position keeps its last value. */
    for (uint32_t c = 0; c < p->mNumCol; ++c)
        for (int32_t k = p->mJc[c]; k < p->mJc[c + 1]; ++k)
            full->mX[(size_t)p->mIr[k] * p->mNumCol + c] = a->mValues->mX[k];
    return full;
}

/* full is stored by column with ld elements between column starts, so with ld = 4 row 1 of column
   2 is element 9. The tolerance is inclusive: 0 keeps zeros too, while NaN fails the comparison
   and is dropped. */
NeSparseMatrix* neu_create_sm_from_full_section_with_tol(const NeRealVector* full, uint32_t ld,
                                                         uint32_t numCol, uint32_t r0,
                                                         uint32_t r1, uint32_t c0, uint32_t c1,
                                                         NeAllocator* allocator, double tol) {
    (void)numCol;
    uint32_t cols = c1 > c0 ? c1 - c0 : 0;
    uint32_t rows = r1 > r0 ? r1 - r0 : 0;
    uint32_t count = 0;
    /* Counting first sizes the arrays; this test must match the one in the filling loop, or that
       loop would write a different number of entries. */
    for (uint32_t c = c0; c < c0 + cols; ++c)
        for (uint32_t r = r0; r < r0 + rows; ++r)
            count += fabs(full->mX[r + (size_t)c * ld]) >= tol;
    NeSparseMatrix* s = neu_create_sparse_matrix(count, rows, cols, allocator);
    if (!s) return NULL;
    uint32_t n = 0;
    for (uint32_t j = 0; j < cols; ++j) {
        s->mPattern->mJc[j] = (int32_t)n;
        for (uint32_t r = r0; r < r0 + rows; ++r) {
            double v = full->mX[r + (size_t)(c0 + j) * ld];
            if (fabs(v) >= tol) {
                s->mPattern->mIr[n] = (int32_t)(r - r0);
                s->mValues->mX[n++] = v;
            }
        }
    }
    s->mPattern->mJc[cols] = (int32_t)n;
    return s;
}
