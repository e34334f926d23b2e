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

/* True when every column lists its rows strictly ascending. */
static bool strictly_ascending(const NeSparsityPattern* a) {
    for (uint32_t j = 0; j < a->mNumCol; ++j)
        for (int32_t k = a->mJc[j] + 1; k < a->mJc[j + 1]; ++k)
            if (a->mIr[k - 1] >= a->mIr[k]) return false;
    return true;
}

/* A pass over the columns of B merging, per column, the row lists of the columns of A that its
 * entries select: each round emits the smallest head once and advances every range whose head
 * equals it. Counts when ir is NULL, writes otherwise; returns the entry count. For an A whose
 * columns are not strictly ascending this defines the product pattern (rows in merge order,
 * repeats of A kept). */
static uint64_t product_merge_pass(const NeSparsityPattern* a, const NeSparsityPattern* b,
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

static NeSparsityPattern* product_by_merge(const NeSparsityPattern* a, const NeSparsityPattern* b,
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
    uint64_t nnz = product_merge_pass(a, b, cursors, NULL, NULL);
    if (nnz <= INT32_MAX) r = neu_create_sparsity_pattern((uint32_t)nnz, a->mNumRow, b->mNumCol,
                                                         allocator);
    if (r) product_merge_pass(a, b, cursors, r->mJc, r->mIr);
    neu_give(allocator, cursors);
    return r;
}

/* Ascending order of x[0..n), by insertion for short runs and by quicksort above them. */
static void sort_rows(int32_t* x, size_t n) {
    while (n > 24) {
        /* Median of three as the pivot, then a Hoare partition; recurse into the smaller part. */
        const int32_t p0 = x[0], p1 = x[n / 2], p2 = x[n - 1];
        const int32_t pivot = p0 < p1 ? (p1 < p2 ? p1 : (p0 < p2 ? p2 : p0))
                                      : (p0 < p2 ? p0 : (p1 < p2 ? p2 : p1));
        size_t i = 0, j = n - 1;
        for (;;) {
            while (x[i] < pivot) ++i;
            while (x[j] > pivot) --j;
            if (i >= j) break;
            const int32_t t = x[i];
            x[i++] = x[j];
            x[j--] = t;
        }
        const size_t left = j + 1;
        if (left < n - left) {
            sort_rows(x, left);
            x += left;
            n -= left;
        } else {
            sort_rows(x + left, n - left);
            n = left;
        }
    }
    for (size_t i = 1; i < n; ++i) {
        const int32_t v = x[i];
        size_t k = i;
        for (; k > 0 && x[k - 1] > v; --k) x[k] = x[k - 1];
        x[k] = v;
    }
}

/* A pattern holding room for capacity row indices of which only the first mJc[numCol] are in
 * use: when they fill less than half of it, a pattern of exactly that size takes them
 * (the given one is destroyed either way); NULL when that allocation fails. */
static NeSparsityPattern* fit_pattern(NeSparsityPattern* r, uint32_t capacity,
                                      NeAllocator* allocator) {
    const uint32_t used = neu_nnz_of(r);
    if ((uint64_t)used * 2 >= capacity) return r;
    NeSparsityPattern* exact = neu_copy_sparsity_pattern(r, allocator);
    neu_destroy_sparsity_pattern(r, allocator);
    return exact;
}

/* Writes the ascending union of the ascending lists x[0..nx) and y[0..ny) to out (a row in
 * both once) and returns its length. Two lists of at most four rows go through Batcher's
 * odd-even merging network on a padded copy, whose compare-exchanges need no data-dependent
 * branch (short random columns otherwise cost a mispredicted branch a row); longer lists merge
 * by comparison. */
static size_t merge_rows(const int32_t* x, size_t nx, const int32_t* y, size_t ny, int32_t* out) {
    size_t i = 0, k = 0, e = 0;
    if (nx <= 4 && ny <= 4) {
        int32_t v[8];
        for (size_t q = 0; q < 4; ++q) {
            v[q] = q < nx ? x[q] : INT32_MAX;
            v[4 + q] = q < ny ? y[q] : INT32_MAX;
        }
#define NEU_EXCHANGE(p, q)                                  \
    do {                                                    \
        const int32_t lo_ = v[p] < v[q] ? v[p] : v[q];      \
        const int32_t hi_ = v[p] < v[q] ? v[q] : v[p];      \
        v[p] = lo_;                                         \
        v[q] = hi_;                                         \
    } while (0)
        NEU_EXCHANGE(0, 4);
        NEU_EXCHANGE(1, 5);
        NEU_EXCHANGE(2, 6);
        NEU_EXCHANGE(3, 7);
        NEU_EXCHANGE(2, 4);
        NEU_EXCHANGE(3, 5);
        NEU_EXCHANGE(1, 2);
        NEU_EXCHANGE(3, 4);
        NEU_EXCHANGE(5, 6);
#undef NEU_EXCHANGE
        /* The rows in order, a row that both lists hold standing twice: keep it once (in a
         * local copy first, since a repeat is written over once more past the last row). */
        int32_t unique[8];
        int32_t last = -1; /* rows are not negative */
        for (size_t q = 0; q < nx + ny; ++q) {
            unique[e] = v[q];
            e += v[q] != last;
            last = v[q];
        }
        for (size_t q = 0; q < e; ++q) out[q] = unique[q];
        return e;
    }
    while (i < nx && k < ny) {
        const int32_t a = x[i], b = y[k];
        out[e++] = a < b ? a : b;
        i += a <= b;
        k += b <= a;
    }
    while (i < nx) out[e++] = x[i++];
    while (k < ny) out[e++] = y[k++];
    return e;
}

/* Columns of B with at most this many entries merge the columns of A they select; wider ones
 * mark rows. */
#define NEU_PRODUCT_MERGE_WIDTH 4

/* The rows of column j of A·B, ascending and without repeats, written at out; A's columns are
 * strictly ascending. A column of B with up to four entries puts the columns of A it selects
 * in the order of their first rows: runs of consecutive rows that overlap or touch (as in
 * banded matrices) give one range of rows; runs that each end before the next begins are
 * copied one after the other; others are merged in pairs through the two scratch buffers (each
 * with room for every row such a column reaches). A wider column marks
 * the rows it reaches (stamp j + 1) and then sorts them or, when they are dense in their
 * range, reads them back from the marks in order. Returns the number of rows written. */
static size_t product_column(const NeSparsityPattern* a, const NeSparsityPattern* b, uint32_t j,
                             int32_t* marks, int32_t* scratch[2], int32_t* out) {
    const int32_t kb0 = b->mJc[j], kb1 = b->mJc[j + 1];
    if (kb1 - kb0 <= NEU_PRODUCT_MERGE_WIDTH) {
        const int32_t* run[NEU_PRODUCT_MERGE_WIDTH];
        size_t length[NEU_PRODUCT_MERGE_WIDTH];
        int runs = 0;
        for (int32_t kb = kb0; kb < kb1; ++kb) {
            const int32_t col = b->mIr[kb];
            if (a->mJc[col] == a->mJc[col + 1]) continue;
            int p = runs++;
            for (; p > 0 && run[p - 1][0] > a->mIr[a->mJc[col]]; --p) {
                run[p] = run[p - 1];
                length[p] = length[p - 1];
            }
            run[p] = a->mIr + a->mJc[col];
            length[p] = (size_t)(a->mJc[col + 1] - a->mJc[col]);
        }
        /* Runs of consecutive rows that overlap or touch, as the columns of a band: their
         * union is one range of rows. */
        bool ranges = runs > 0;
        int32_t top = runs > 0 ? run[0][length[0] - 1] : 0;
        for (int q = 0; q < runs && ranges; ++q) {
            const int32_t first = run[q][0], last = run[q][length[q] - 1];
            ranges = (size_t)(last - first) + 1 == length[q] && (q == 0 || first <= top + 1);
            if (last > top) top = last;
        }
        if (ranges) {
            size_t written = 0;
            for (int32_t r = run[0][0]; r <= top; ++r) out[written++] = r;
            return written;
        }
        bool disjoint = true;
        for (int q = 1; q < runs && disjoint; ++q)
            disjoint = run[q - 1][length[q - 1] - 1] < run[q][0];
        if (disjoint) {
            size_t written = 0;
            for (int q = 0; q < runs; ++q) {
                memcpy(out + written, run[q], length[q] * sizeof(int32_t));
                written += length[q];
            }
            return written;
        }
        if (runs == 2) return merge_rows(run[0], length[0], run[1], length[1], out);
        const size_t n01 = merge_rows(run[0], length[0], run[1], length[1], scratch[0]);
        if (runs == 3) return merge_rows(scratch[0], n01, run[2], length[2], out);
        const size_t n23 = merge_rows(run[2], length[2], run[3], length[3], scratch[1]);
        return merge_rows(scratch[0], n01, scratch[1], n23, out);
    }
    const int32_t stamp = (int32_t)j + 1;
    size_t count = 0;
    int32_t lo = INT32_MAX, hi = -1;
    for (int32_t kb = kb0; kb < kb1; ++kb) {
        const int32_t col = b->mIr[kb];
        for (int32_t ka = a->mJc[col]; ka < a->mJc[col + 1]; ++ka) {
            const int32_t r = a->mIr[ka];
            if (marks[r] == stamp) continue;
            marks[r] = stamp;
            out[count++] = r;
            if (r < lo) lo = r;
            if (r > hi) hi = r;
        }
    }
    if (count > 24 && (size_t)(hi - lo) < 8 * count) {
        size_t e = 0;
        for (int32_t r = lo; r <= hi; ++r)
            if (marks[r] == stamp) out[e++] = r;
    } else {
        sort_rows(out, count);
    }
    return count;
}

/* One pass over B's columns straight into a pattern with room for every row the columns can
 * reach, fitted to the rows written. */
static NeSparsityPattern* product_by_marks(const NeSparsityPattern* a, const NeSparsityPattern* b,
                                           NeAllocator* allocator) {
    /* The rows each column can reach at most: the lengths of the columns it selects, and never
     * more than A's rows; and the most that a merged column reaches. */
    uint64_t bound = 0, mergeReach = 0;
    for (uint32_t j = 0; j < b->mNumCol; ++j) {
        uint64_t reach = 0;
        for (int32_t kb = b->mJc[j]; kb < b->mJc[j + 1]; ++kb) {
            const int32_t col = b->mIr[kb];
            reach += (uint64_t)(a->mJc[col + 1] - a->mJc[col]);
        }
        /* Only three or four columns of A merge through the scratch buffers. */
        const int32_t width = b->mJc[j + 1] - b->mJc[j];
        if (width > 2 && width <= NEU_PRODUCT_MERGE_WIDTH && reach > mergeReach)
            mergeReach = reach;
        bound += reach < a->mNumRow ? reach : a->mNumRow;
    }
    /* More than a signed 32-bit count can reach would not fit a pattern; the merge finds out
     * whether the product itself does. */
    if (bound > INT32_MAX) return product_by_merge(a, b, allocator);
    int32_t* marks = (int32_t*)neu_take(allocator, a->mNumRow, sizeof(int32_t));
    int32_t* scratch[2] = {(int32_t*)neu_take(allocator, (size_t)mergeReach, sizeof(int32_t)),
                           (int32_t*)neu_take(allocator, (size_t)mergeReach, sizeof(int32_t))};
    NeSparsityPattern* r = NULL;
    if ((marks || !a->mNumRow) && ((scratch[0] && scratch[1]) || !mergeReach))
        r = neu_create_sparsity_pattern((uint32_t)bound, a->mNumRow, b->mNumCol, allocator);
    if (r) {
        size_t used = 0;
        for (uint32_t j = 0; j < b->mNumCol; ++j) {
            r->mJc[j] = (int32_t)used;
            /* Without room (bound 0) no column reaches a row. */
            if (r->mIr) used += product_column(a, b, j, marks, scratch, r->mIr + used);
        }
        r->mJc[b->mNumCol] = (int32_t)used;
        r = fit_pattern(r, (uint32_t)bound, allocator);
    }
    neu_give(allocator, marks);
    neu_give(allocator, scratch[0]);
    neu_give(allocator, scratch[1]);
    return r;
}

NeSparsityPattern* neu_create_product_sparsity_pattern(const NeSparsityPattern* a,
                                                       const NeSparsityPattern* b,
                                                       NeAllocator* allocator) {
    /* For A's columns strictly ascending, as the pattern invariant asks, each column of the
     * product is the ascending union of the columns of A it selects, which marks and a sort
     * give in time linear in the work; any other A keeps the merge's own result. */
    if (!strictly_ascending(a)) return product_by_merge(a, b, allocator);
    return product_by_marks(a, b, allocator);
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

NeSparsityPattern* neu_create_sum_sparsity_pattern(const NeSparsityPattern* a,
                                                   const NeSparsityPattern* b,
                                                   NeAllocator* allocator) {
    /* One merge per column into a pattern with room for nnz(A) + nnz(B) rows, fitted to the
     * rows written. A row present in both lists is written once; lists that are not ascending
     * are merged by the same comparisons all the same. */
    const uint64_t bound = (uint64_t)neu_nnz_of(a) + neu_nnz_of(b);
    if (bound > INT32_MAX) return NULL;
    NeSparsityPattern* r =
        neu_create_sparsity_pattern((uint32_t)bound, a->mNumRow, a->mNumCol, allocator);
    if (!r) return NULL;
    int32_t* rows = r->mIr;
    uint32_t count = 0;
    for (uint32_t j = 0; j < a->mNumCol; ++j) {
        r->mJc[j] = (int32_t)count;
        int32_t ka = a->mJc[j], ea = a->mJc[j + 1];
        int32_t kb = b->mJc[j], eb = b->mJc[j + 1];
        while (ka < ea && kb < eb) {
            const int32_t ra = a->mIr[ka], rb = b->mIr[kb];
            rows[count++] = ra < rb ? ra : rb;
            ka += ra <= rb;
            kb += rb <= ra;
        }
        while (ka < ea) rows[count++] = a->mIr[ka++];
        while (kb < eb) rows[count++] = b->mIr[kb++];
    }
    r->mJc[a->mNumCol] = (int32_t)count;
    return fit_pattern(r, (uint32_t)bound, allocator);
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
