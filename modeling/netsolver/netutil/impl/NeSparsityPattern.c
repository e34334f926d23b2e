#include "netsolver/netutil/NeSparsityPattern.h"

#include <stdbool.h>
#include <string.h>

#include "NeInternal.h"

/* ---- Creation, destruction, copies ------------------------------------------------------- */

int neu_create_sparsity_pattern_fields(NeSparsityPattern* p, uint32_t nnz, uint32_t numRow,
                                       uint32_t numCol, NeAllocator* allocator) {
    memset(p, 0, sizeof(*p));
    /* Column starts are signed 32-bit, so no larger entry count can be represented. */
    if (nnz > INT32_MAX) return 1;
    /* numCol + 1 is formed in size_t so that the largest column count cannot wrap to 0. */
    int32_t* jc = (int32_t*)neu_take(allocator, (size_t)numCol + 1, sizeof(int32_t));
    if (!jc) return 1;
    int32_t* ir = (int32_t*)neu_take(allocator, nnz, sizeof(int32_t));
    if (nnz && !ir) {
        neu_give(allocator, jc);
        return 1;
    }
    jc[numCol] = (int32_t)nnz;
    p->mNumCol = numCol;
    p->mNumRow = numRow;
    p->mJc = jc;
    p->mIr = ir;
    return 0;
}

NeSparsityPattern* neu_create_sparsity_pattern(uint32_t nnz, uint32_t numRow, uint32_t numCol,
                                               NeAllocator* allocator) {
    NeSparsityPattern* p = NEU_NEW(allocator, NeSparsityPattern);
    if (!p) return NULL;
    if (neu_create_sparsity_pattern_fields(p, nnz, numRow, numCol, allocator) != 0) {
        neu_give(allocator, p);
        return NULL;
    }
    return p;
}

void neu_destroy_sparsity_pattern_fields(NeSparsityPattern* p, NeAllocator* allocator) {
    if (!p) return;
    neu_give(allocator, p->mJc);
    neu_give(allocator, p->mIr);
    p->mJc = NULL;
    p->mIr = NULL;
}

void neu_destroy_sparsity_pattern(NeSparsityPattern* p, NeAllocator* allocator) {
    if (!p) return;
    neu_destroy_sparsity_pattern_fields(p, allocator);
    neu_give(allocator, p);
}

void neu_sp_equals_sp(NeSparsityPattern* dst, const NeSparsityPattern* src) {
    memcpy(dst->mJc, src->mJc, ((size_t)dst->mNumCol + 1) * sizeof(int32_t));
    uint32_t nnz = (uint32_t)dst->mJc[dst->mNumCol];
    if (nnz) memcpy(dst->mIr, src->mIr, (size_t)nnz * sizeof(int32_t));
}

NeSparsityPattern* neu_copy_sparsity_pattern(const NeSparsityPattern* a, NeAllocator* allocator) {
    NeSparsityPattern* p = neu_create_sparsity_pattern(neu_nnz_of(a), a->mNumRow, a->mNumCol,
                                                       allocator);
    if (p) neu_sp_equals_sp(p, a);
    return p;
}

/* ---- Simple constructions ---------------------------------------------------------------- */

NeSparsityPattern* neu_create_partial_identity_sparsity_pattern(uint32_t k, uint32_t n,
                                                                NeAllocator* allocator) {
    if (k > n) k = n;
    NeSparsityPattern* p = neu_create_sparsity_pattern(k, n, n, allocator);
    if (!p) return NULL;
    for (uint32_t j = 0; j <= n; ++j) p->mJc[j] = (int32_t)(j < k ? j : k);
    for (uint32_t j = 0; j < k; ++j) p->mIr[j] = (int32_t)j;
    return p;
}

NeSparsityPattern* neu_create_identity_sparsity_pattern(uint32_t n, NeAllocator* allocator) {
    return neu_create_partial_identity_sparsity_pattern(n, n, allocator);
}

NeSparsityPattern* neu_create_full_sparsity_pattern(uint32_t m, uint32_t n,
                                                    NeAllocator* allocator) {
    uint64_t nnz = (uint64_t)m * n;
    if (nnz > INT32_MAX) return NULL;
    NeSparsityPattern* p = neu_create_sparsity_pattern((uint32_t)nnz, m, n, allocator);
    if (!p) return NULL;
    for (uint32_t j = 0; j <= n; ++j) p->mJc[j] = (int32_t)(j * m);
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < m; ++i) p->mIr[j * m + i] = (int32_t)i;
    return p;
}

/* ---- Transpose ---------------------------------------------------------------------------- */

NeSparsityPattern* neu_create_transpose_sparsity_pattern(const NeSparsityPattern* a,
                                                         NeAllocator* allocator) {
    uint32_t nnz = neu_nnz_of(a);
    NeSparsityPattern* t = neu_create_sparsity_pattern(nnz, a->mNumCol, a->mNumRow, allocator);
    if (!t) return NULL;
    /* Counting sort: slot r first counts row r, then becomes the end of row r, and each entry
     * moves it down by one, so the slots end as row starts and rows come out ascending. */
    int32_t* start = t->mJc;
    for (uint32_t k = 0; k < nnz; ++k) start[a->mIr[k]]++;
    int32_t sum = 0;
    for (uint32_t r = 0; r < a->mNumRow; ++r) {
        sum += start[r];
        start[r] = sum;
    }
    for (uint32_t c = a->mNumCol; c-- > 0;) {
        for (int32_t k = a->mJc[c + 1]; k-- > a->mJc[c];) t->mIr[--start[a->mIr[k]]] = (int32_t)c;
    }
    start[a->mNumRow] = (int32_t)nnz;
    return t;
}

void neu_fill_transpose_pr(double* t, NeSparsityPattern* tp, const double* a,
                           const NeSparsityPattern* ap) {
    int32_t* cursor = tp->mJc;
    for (uint32_t c = 0; c < ap->mNumCol; ++c)
        for (int32_t k = ap->mJc[c]; k < ap->mJc[c + 1]; ++k) t[cursor[ap->mIr[k]]++] = a[k];
    /* Every start has moved onto the next column's start: shift them back by one slot. */
    if (tp->mNumCol) memmove(cursor + 1, cursor, (size_t)tp->mNumCol * sizeof(int32_t));
    cursor[0] = 0;
}

/* ---- Product ------------------------------------------------------------------------------ */

/* One pass over the columns of B merging, per column, the row lists of the columns of A that
 * its entries select; counts when ir is NULL, writes otherwise. Returns the entry count. */
static uint64_t product_pass(const NeSparsityPattern* a, const NeSparsityPattern* b,
                             int32_t* cursors, int32_t* jc, int32_t* ir) {
    uint64_t count = 0;
    for (uint32_t j = 0; j < b->mNumCol; ++j) {
        if (jc) jc[j] = (int32_t)count;
        int32_t ranges = 0;
        for (int32_t k = b->mJc[j]; k < b->mJc[j + 1]; ++k) {
            int32_t col = b->mIr[k];
            if (a->mJc[col] < a->mJc[col + 1]) {
                cursors[2 * ranges] = a->mJc[col];
                cursors[2 * ranges + 1] = a->mJc[col + 1];
                ++ranges;
            }
        }
        for (;;) {
            bool found = false;
            int32_t smallest = INT32_MAX;
            for (int32_t q = 0; q < ranges; ++q) {
                if (cursors[2 * q] < cursors[2 * q + 1]) {
                    int32_t row = a->mIr[cursors[2 * q]];
                    if (!found || row < smallest) smallest = row;
                    found = true;
                }
            }
            if (!found) break;
            if (ir) ir[count] = smallest;
            ++count;
            for (int32_t q = 0; q < ranges; ++q)
                if (cursors[2 * q] < cursors[2 * q + 1] && a->mIr[cursors[2 * q]] == smallest)
                    ++cursors[2 * q];
        }
    }
    if (jc) jc[b->mNumCol] = (int32_t)count;
    return count;
}

NeSparsityPattern* neu_create_product_sparsity_pattern(const NeSparsityPattern* a,
                                                       const NeSparsityPattern* b,
                                                       NeAllocator* allocator) {
    /* One cursor pair per entry of B's longest column, so that even a column listing a row
     * twice cannot overrun the cursors. */
    uint32_t width = 1;
    for (uint32_t j = 0; j < b->mNumCol; ++j) {
        uint32_t len = (uint32_t)(b->mJc[j + 1] - b->mJc[j]);
        if (len > width) width = len;
    }
    int32_t* cursors = (int32_t*)neu_take(allocator, 2 * (size_t)width, sizeof(int32_t));
    if (!cursors) return NULL;
    NeSparsityPattern* r = NULL;
    uint64_t nnz = product_pass(a, b, cursors, NULL, NULL);
    if (nnz <= INT32_MAX) r = neu_create_sparsity_pattern((uint32_t)nnz, a->mNumRow, b->mNumCol,
                                                         allocator);
    if (r) product_pass(a, b, cursors, r->mJc, r->mIr);
    neu_give(allocator, cursors);
    return r;
}

void neu_fill_product_pr(NeRealVector* r, const NeSparsityPattern* rp, const NeRealVector* a,
                         const NeSparsityPattern* ap, const NeRealVector* b,
                         const NeSparsityPattern* bp, NeRealVector* work) {
    double* w = work->mX;
    if (work->mN) memset(w, 0, (size_t)work->mN * sizeof(double));
    for (uint32_t j = 0; j < bp->mNumCol; ++j) {
        for (int32_t kb = bp->mJc[j]; kb < bp->mJc[j + 1]; ++kb) {
            int32_t col = bp->mIr[kb];
            double bv = b->mX[kb];
            for (int32_t ka = ap->mJc[col]; ka < ap->mJc[col + 1]; ++ka)
                w[ap->mIr[ka]] += a->mX[ka] * bv;
        }
        for (int32_t kr = rp->mJc[j]; kr < rp->mJc[j + 1]; ++kr) {
            int32_t row = rp->mIr[kr];
            r->mX[kr] = w[row];
            w[row] = 0.0;
        }
    }
}

/* ---- Sum ---------------------------------------------------------------------------------- */

static uint64_t sum_pass(const NeSparsityPattern* a, const NeSparsityPattern* b, int32_t* jc,
                         int32_t* ir) {
    uint64_t count = 0;
    for (uint32_t j = 0; j < a->mNumCol; ++j) {
        if (jc) jc[j] = (int32_t)count;
        int32_t ka = a->mJc[j], ea = a->mJc[j + 1];
        int32_t kb = b->mJc[j], eb = b->mJc[j + 1];
        while (ka < ea || kb < eb) {
            int32_t row;
            if (kb >= eb || (ka < ea && a->mIr[ka] < b->mIr[kb])) {
                row = a->mIr[ka++];
            } else if (ka >= ea || b->mIr[kb] < a->mIr[ka]) {
                row = b->mIr[kb++];
            } else {
                row = a->mIr[ka++];
                ++kb;
            }
            if (ir) ir[count] = row;
            ++count;
        }
    }
    if (jc) jc[a->mNumCol] = (int32_t)count;
    return count;
}

NeSparsityPattern* neu_create_sum_sparsity_pattern(const NeSparsityPattern* a,
                                                   const NeSparsityPattern* b,
                                                   NeAllocator* allocator) {
    uint64_t nnz = sum_pass(a, b, NULL, NULL);
    if (nnz > INT32_MAX) return NULL;
    NeSparsityPattern* r = neu_create_sparsity_pattern((uint32_t)nnz, a->mNumRow, a->mNumCol,
                                                       allocator);
    if (r) sum_pass(a, b, r->mJc, r->mIr);
    return r;
}

void neu_fill_sum_pr(NeRealVector* r, const NeSparsityPattern* rp, const NeRealVector* a,
                     const NeSparsityPattern* ap, const NeRealVector* b,
                     const NeSparsityPattern* bp, NeRealVector* work) {
    double* w = work->mX;
    if (work->mN) memset(w, 0, (size_t)work->mN * sizeof(double));
    for (uint32_t j = 0; j < ap->mNumCol; ++j) {
        for (int32_t k = ap->mJc[j]; k < ap->mJc[j + 1]; ++k) w[ap->mIr[k]] = a->mX[k];
        for (int32_t k = bp->mJc[j]; k < bp->mJc[j + 1]; ++k) w[bp->mIr[k]] += b->mX[k];
        for (int32_t k = rp->mJc[j]; k < rp->mJc[j + 1]; ++k) r->mX[k] = w[rp->mIr[k]];
        for (int32_t k = rp->mJc[j]; k < rp->mJc[j + 1]; ++k) w[rp->mIr[k]] = 0.0;
    }
}

/* ---- Sections and windows ----------------------------------------------------------------- */

/* Columns at or beyond A's column count hold nothing. */
static void column_range(const NeSparsityPattern* a, uint32_t c, int32_t* begin, int32_t* end) {
    if (c < a->mNumCol) {
        *begin = a->mJc[c];
        *end = a->mJc[c + 1];
    } else {
        *begin = *end = 0;
    }
}

NeSparsityPattern* neu_create_section_sparsity_pattern(const NeSparsityPattern* a, uint32_t r0,
                                                       uint32_t r1, uint32_t c0, uint32_t c1,
                                                       NeAllocator* allocator) {
    uint32_t numCol = c1 > c0 ? c1 - c0 : 0;
    uint32_t numRow = r1 > r0 ? r1 - r0 : 0;
    uint32_t count = 0;
    for (uint32_t c = c0; c < c0 + numCol; ++c) {
        int32_t k, e;
        column_range(a, c, &k, &e);
        for (; k < e; ++k)
            if ((uint32_t)a->mIr[k] >= r0 && (uint32_t)a->mIr[k] < r1) ++count;
    }
    NeSparsityPattern* s = neu_create_sparsity_pattern(count, numRow, numCol, allocator);
    if (!s) return NULL;
    uint32_t n = 0;
    for (uint32_t j = 0; j < numCol; ++j) {
        s->mJc[j] = (int32_t)n;
        int32_t k, e;
        column_range(a, c0 + j, &k, &e);
        for (; k < e; ++k)
            if ((uint32_t)a->mIr[k] >= r0 && (uint32_t)a->mIr[k] < r1)
                s->mIr[n++] = a->mIr[k] - (int32_t)r0;
    }
    s->mJc[numCol] = (int32_t)n;
    return s;
}

void neu_fill_section_pr(NeRealVector* s, const NeRealVector* a, const NeSparsityPattern* ap,
                         uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1) {
    uint32_t n = 0;
    for (uint32_t c = c0; c < c1; ++c) {
        int32_t k, e;
        column_range(ap, c, &k, &e);
        for (; k < e; ++k)
            if ((uint32_t)ap->mIr[k] >= r0 && (uint32_t)ap->mIr[k] < r1) s->mX[n++] = a->mX[k];
    }
}

NeSparsityPattern* neu_create_window_sparsity_pattern(const NeSparsityPattern* a, uint32_t r0,
                                                      uint32_t r1, uint32_t c0, uint32_t c1,
                                                      NeAllocator* allocator) {
    if (c1 > a->mNumCol) c1 = a->mNumCol;
    if (c0 > c1) c0 = c1;
    NeSparsityPattern* w = neu_create_section_sparsity_pattern(a, r0, r1, c0, c1, allocator);
    if (!w) return NULL;
    int32_t* jc = (int32_t*)neu_take(allocator, (size_t)a->mNumCol + 1, sizeof(int32_t));
    if (!jc) {
        neu_destroy_sparsity_pattern(w, allocator);
        return NULL;
    }
    uint32_t nnz = neu_nnz_of(w);
    for (uint32_t k = 0; k < nnz; ++k) w->mIr[k] += (int32_t)r0;
    for (uint32_t c = c0; c <= c1; ++c) jc[c] = w->mJc[c - c0];
    for (uint32_t c = c1 + 1; c <= a->mNumCol; ++c) jc[c] = (int32_t)nnz;
    neu_give(allocator, w->mJc);
    w->mJc = jc;
    w->mNumCol = a->mNumCol;
    w->mNumRow = a->mNumRow;
    return w;
}

/* ---- Restriction and submatrix ------------------------------------------------------------ */

static bool selected(const NeBoolVector* selection, uint32_t i) {
    return !selection || selection->mX[i] != 0;
}

static NeSparsityPattern* select_pattern(const NeSparsityPattern* a, const NeBoolVector* rows,
                                         const NeBoolVector* cols, bool keepShape,
                                         NeAllocator* allocator) {
    uint32_t numCol = a->mNumCol;
    if (!keepShape && cols) {
        numCol = 0;
        for (uint32_t c = 0; c < a->mNumCol; ++c) numCol += selected(cols, c);
    }
    uint32_t count = 0;
    for (uint32_t c = 0; c < a->mNumCol; ++c) {
        if (!selected(cols, c)) continue;
        for (int32_t k = a->mJc[c]; k < a->mJc[c + 1]; ++k) count += selected(rows, a->mIr[k]);
    }
    int32_t* map = (int32_t*)neu_take(allocator, a->mNumRow, sizeof(int32_t));
    if (a->mNumRow && !map) return NULL;
    int32_t running = 0;
    bool compact = !keepShape && rows;
    for (uint32_t r = 0; r < a->mNumRow; ++r) {
        if (compact) {
            running += selected(rows, r);
            map[r] = running - 1;
        } else {
            map[r] = (int32_t)r;
        }
    }
    uint32_t numRow = compact ? (uint32_t)running : a->mNumRow;
    NeSparsityPattern* s = neu_create_sparsity_pattern(count, numRow, numCol, allocator);
    if (s) {
        uint32_t n = 0, j = 0;
        for (uint32_t c = 0; c < a->mNumCol; ++c) {
            bool take = selected(cols, c);
            if (keepShape || take) s->mJc[j++] = (int32_t)n;
            if (!take) continue;
            for (int32_t k = a->mJc[c]; k < a->mJc[c + 1]; ++k)
                if (selected(rows, a->mIr[k])) s->mIr[n++] = map[a->mIr[k]];
        }
        s->mJc[numCol] = (int32_t)n;
    }
    neu_give(allocator, map);
    return s;
}

NeSparsityPattern* neu_create_restriction_sparsity_pattern(const NeSparsityPattern* a,
                                                           const NeBoolVector* rows,
                                                           const NeBoolVector* cols,
                                                           NeAllocator* allocator) {
    return select_pattern(a, rows, cols, true, allocator);
}

NeSparsityPattern* neu_create_submatrix_sparsity_pattern(const NeSparsityPattern* a,
                                                         const NeBoolVector* rows,
                                                         const NeBoolVector* cols,
                                                         NeAllocator* allocator) {
    return select_pattern(a, rows, cols, false, allocator);
}

void neu_fill_submatrix_pr(NeRealVector* s, const double* a, const NeSparsityPattern* ap,
                           const NeBoolVector* rows, const NeBoolVector* cols) {
    uint32_t n = 0;
    for (uint32_t c = 0; c < ap->mNumCol; ++c) {
        if (!selected(cols, c)) continue;
        for (int32_t k = ap->mJc[c]; k < ap->mJc[c + 1]; ++k)
            if (selected(rows, ap->mIr[k])) s->mX[n++] = a[k];
    }
}

/* ---- Concatenation and padding ------------------------------------------------------------ */

NeSparsityPattern* neu_create_hcat_sparsity_pattern(const NeSparsityPattern* a,
                                                    const NeSparsityPattern* b,
                                                    NeAllocator* allocator) {
    uint32_t na = neu_nnz_of(a), nb = neu_nnz_of(b);
    uint64_t numCol = (uint64_t)a->mNumCol + b->mNumCol;
    if (numCol > INT32_MAX || (uint64_t)na + nb > INT32_MAX) return NULL;
    NeSparsityPattern* r = neu_create_sparsity_pattern(na + nb, a->mNumRow, (uint32_t)numCol,
                                                       allocator);
    if (!r) return NULL;
    memcpy(r->mJc, a->mJc, (size_t)a->mNumCol * sizeof(int32_t));
    for (uint32_t j = 0; j <= b->mNumCol; ++j) r->mJc[a->mNumCol + j] = b->mJc[j] + (int32_t)na;
    if (na) memcpy(r->mIr, a->mIr, (size_t)na * sizeof(int32_t));
    if (nb) memcpy(r->mIr + na, b->mIr, (size_t)nb * sizeof(int32_t));
    return r;
}

/* A pattern with a's rows and row indices and k more columns, its column starts left to the
 * caller; NULL when too wide or when an allocation fails. */
static NeSparsityPattern* create_padded(const NeSparsityPattern* a, uint32_t k,
                                        NeAllocator* allocator) {
    uint64_t numCol = (uint64_t)a->mNumCol + k;
    if (numCol > INT32_MAX) return NULL;
    uint32_t nnz = neu_nnz_of(a);
    NeSparsityPattern* r = neu_create_sparsity_pattern(nnz, a->mNumRow, (uint32_t)numCol,
                                                       allocator);
    if (r && nnz) memcpy(r->mIr, a->mIr, (size_t)nnz * sizeof(int32_t));
    return r;
}

NeSparsityPattern* neu_create_right_padded_sparsity_pattern(const NeSparsityPattern* a,
                                                            uint32_t k, NeAllocator* allocator) {
    NeSparsityPattern* r = create_padded(a, k, allocator);
    if (!r) return NULL;
    memcpy(r->mJc, a->mJc, (size_t)a->mNumCol * sizeof(int32_t));
    const int32_t nnz = (int32_t)neu_nnz_of(a);
    for (uint32_t j = a->mNumCol; j <= r->mNumCol; ++j) r->mJc[j] = nnz;
    return r;
}

NeSparsityPattern* neu_create_left_padded_sparsity_pattern(const NeSparsityPattern* a,
                                                           uint32_t k, NeAllocator* allocator) {
    NeSparsityPattern* r = create_padded(a, k, allocator);
    if (!r) return NULL;
    memcpy(r->mJc + k, a->mJc, ((size_t)a->mNumCol + 1) * sizeof(int32_t));
    return r;
}

void neu_prepend_zero_rows_to_sparsity_pattern(NeSparsityPattern* a, uint32_t k) {
    uint32_t nnz = neu_nnz_of(a);
    for (uint32_t i = 0; i < nnz; ++i) a->mIr[i] += (int32_t)k;
    a->mNumRow += k;
}

void neu_append_zero_rows_to_sparsity_pattern(NeSparsityPattern* a, uint32_t k) {
    a->mNumRow += k;
}

/* ---- Squeeze ------------------------------------------------------------------------------ */

void neu_sparse_squeeze_zeros(NeSparsityPattern* p, NeRealVector* values) {
    uint32_t nnz = neu_nnz_of(p);
    uint32_t removed = 0;
    uint32_t col = 0;
    for (uint32_t k = 0; k < nnz; ++k) {
        while (col < p->mNumCol && (uint32_t)p->mJc[col] == k) p->mJc[col++] -= (int32_t)removed;
        if (values->mX[k] == 0.0) {
            ++removed;
        } else {
            p->mIr[k - removed] = p->mIr[k];
            values->mX[k - removed] = values->mX[k];
        }
    }
    for (; col <= p->mNumCol; ++col) p->mJc[col] -= (int32_t)removed;
    values->mN = nnz - removed;
}
