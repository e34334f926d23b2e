/* The sparse form of DQRDC (NeSparseQr.h). Each column keeps its entries in ascending row
 * order: those above the current step are final (R), those from the step on are still being
 * transformed. A step's Householder vector is the pivot column from the step's row on; it
 * changes only the columns that have an entry in one of its rows, found through a list per row
 * of the columns with an entry there. The next pivot comes from a tree over the places that
 * holds the largest norm of each range of them, which finds the largest norm and the first
 * place with a norm near it as the dense scan does. A step whose pivot column has no value in
 * the step's row trades that row for the first below with one in the columns left; the
 * columns done keep their rows, their reflections being undone in order with the trades. */
#include <colamd.h>
#include <math.h>
#include <string.h>

#include "NeArena.h"
#include "NeDenseQr.h"
#include "NeSparseQr.h"

/* A column's entries, rows ascending; from mFront on they take part in the current step. */
typedef struct Column {
    uint32_t* mRows;
    double* mValues;
    uint32_t mCount, mCapacity;
    uint32_t mFront;
} Column;

struct NeSparseQr {
    uint32_t mRows, mCols;
    uint32_t mRank;
    NeDenseQr* mDense; /* when the factorisation is the dense one */
    Column* mColumns;  /* by column of A */
    uint32_t* mAt;     /* by place: the column of A there */
    double* mLead;     /* by place: the leading element of its Householder vector (qraux) */
    uint32_t* mSwap;   /* by place: the row its step traded with the row of that place */
    uint32_t mReflections;
    double* mWork; /* max(m, p) */
    /* R11 by rows, for the back substitutions: the entries R(i, j), j > i, of row i. */
    uint32_t* mRowStart; /* rank + 1 */
    uint32_t* mRowCols;
    double* mRowValues;
    double* mDiagonal;    /* rank */
    uint32_t* mMark;      /* rank: the call that reached the place */
    uint32_t* mStack;     /* rank */
    uint32_t mCall;
    NeArena mArena;
};

/* ---- Columns ------------------------------------------------------------------------------ */

static bool column_reserve(NeArena* arena, Column* c, uint32_t need) {
    if (need <= c->mCapacity) return true;
    uint32_t capacity = c->mCapacity ? 2 * c->mCapacity : 4;
    if (capacity < need) capacity = need;
    uint32_t* rows = (uint32_t*)nes_arena_take(arena, capacity * sizeof(uint32_t));
    double* values = (double*)nes_arena_take(arena, capacity * sizeof(double));
    if (!rows || !values) return false;
    if (c->mCount) {
        memcpy(rows, c->mRows, c->mCount * sizeof(uint32_t));
        memcpy(values, c->mValues, c->mCount * sizeof(double));
    }
    c->mRows = rows;
    c->mValues = values;
    c->mCapacity = capacity;
    return true;
}

/* Moves the front past the rows above step l. */
static void column_front(Column* c, uint32_t l) {
    while (c->mFront < c->mCount && c->mRows[c->mFront] < l) ++c->mFront;
}

/* The entry of row `row`, or -1. */
static int64_t column_find(const Column* c, uint32_t row) {
    uint32_t lo = 0, hi = c->mCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (c->mRows[mid] == row) return mid;
        if (c->mRows[mid] < row) lo = mid + 1;
        else hi = mid;
    }
    return -1;
}

static double column_value(const Column* c, uint32_t row) {
    const int64_t k = column_find(c, row);
    return k < 0 ? 0.0 : c->mValues[k];
}

/* ---- Factorisation ------------------------------------------------------------------------ */

typedef struct Factor {
    double* mQraux;  /* by column of A: the norm DQRDC keeps for it */
    double* mNorm;   /* by column of A: DQRDC's work, the norm last computed */
    uint32_t* mPlace; /* by column of A */
    double* mTree;    /* 2 x mLeaves: the pivot choice's tree over the places */
    uint32_t mLeaves; /* a power of two, at least p */
    NeIdList* mRowColumns; /* by row: the columns with an entry there (some may be done) */
    uint32_t* mTouched;
    uint32_t mNumTouched;
    uint32_t* mTouchMark; /* by column: the step that touched it */
    uint32_t* mSwapMark;  /* by column: the step whose trade of rows it took part in */
    uint32_t* mPending;   /* columns whose norm the next step that leaves them recomputes */
    uint32_t mNumPending;
    bool* mIsPending;
    uint32_t* mMergedRows; /* work of a column update: m */
    double* mMergedValues;
    uint64_t mStored; /* entries of all columns */
} Factor;

/* A column's norm as the pivot choice reads it: a norm that is not positive (zero, or not a
 * number) counts as zero, as DQRDC's "greater than" never picks it. */
static double key(const Factor* f, uint32_t col) {
    const double q = f->mQraux[col];
    return q > 0.0 ? q : 0.0;
}

/* The tree over the places: leaf `place` holds the key of the column there, -1 once the
 * column is done; each inner node the larger of its two children. */
static void tree_set(Factor* f, uint32_t place, double value) {
    uint32_t at = f->mLeaves + place;
    f->mTree[at] = value;
    for (at /= 2; at >= 1; at /= 2) {
        const double a = f->mTree[2 * at], b = f->mTree[2 * at + 1];
        f->mTree[at] = a > b ? a : b;
    }
}

static void tree_fix(Factor* f, uint32_t col) { tree_set(f, f->mPlace[col], key(f, col)); }

/* The first place whose key is at least `least` (one exists). */
static uint32_t tree_first(const Factor* f, double least) {
    uint32_t at = 1;
    while (at < f->mLeaves) at = f->mTree[2 * at] >= least ? 2 * at : 2 * at + 1;
    return at - f->mLeaves;
}

/* Whether DQRDC, at a step that leaves the column alone, would recompute its norm. */
static bool would_recompute(const Factor* f, uint32_t col) {
    const double q = f->mQraux[col];
    return q != 0.0 && nes_qr_downdate_test(1.0, q, f->mNorm[col]) == 1.0;
}

static void note_pending(Factor* f, uint32_t col) {
    if (f->mIsPending[col] || !would_recompute(f, col)) return;
    f->mIsPending[col] = true;
    f->mPending[f->mNumPending++] = col;
}

/* y <- y + t·v over v's rows (v the pivot column from row l on), entries created where y has
 * none; the columns list at each new row gains y. */
static bool update_column(NeSparseQr* qr, Factor* f, uint32_t col, const Column* v, double t) {
    Column* y = &qr->mColumns[col];
    const uint32_t* vr = v->mRows + v->mFront;
    const double* vx = v->mValues + v->mFront;
    const uint32_t nv = v->mCount - v->mFront;
    uint32_t a = y->mFront, b = 0, e = 0;
    uint32_t* rows = f->mMergedRows;
    double* values = f->mMergedValues;
    uint32_t created = 0;
    while (a < y->mCount || b < nv) {
        if (b >= nv || (a < y->mCount && y->mRows[a] < vr[b])) {
            rows[e] = y->mRows[a];
            values[e++] = y->mValues[a++];
        } else if (a >= y->mCount || vr[b] < y->mRows[a]) {
            rows[e] = vr[b];
            values[e++] = t * vx[b];
            if (!nes_id_list_push(&qr->mArena, &f->mRowColumns[vr[b]], col)) return false;
            ++b;
            ++created;
        } else {
            rows[e] = y->mRows[a];
            values[e++] = y->mValues[a++] + t * vx[b++];
        }
    }
    if (!column_reserve(&qr->mArena, y, y->mFront + e)) return false;
    memcpy(y->mRows + y->mFront, rows, e * sizeof(uint32_t));
    memcpy(y->mValues + y->mFront, values, e * sizeof(double));
    y->mCount = y->mFront + e;
    f->mStored += created;
    return true;
}

/* The inner product of the two columns from their fronts, in row order. */
static double front_dot(const Column* x, const Column* y) {
    double s = 0.0;
    uint32_t a = x->mFront, b = y->mFront;
    while (a < x->mCount && b < y->mCount) {
        if (x->mRows[a] < y->mRows[b]) ++a;
        else if (y->mRows[b] < x->mRows[a]) ++b;
        else s += x->mValues[a++] * y->mValues[b++];
    }
    return s;
}

/* The norm of the column's entries below row l. */
static double norm_below(const Column* c, uint32_t l) {
    uint32_t k = c->mFront;
    while (k < c->mCount && c->mRows[k] <= l) ++k;
    return nes_qr_scaled_norm(c->mValues + k, c->mCount - k);
}

/* Row `from` of a column becomes row `to`, its entries staying in ascending row order. */
static void column_move(Column* c, uint32_t from, uint32_t to) {
    const int64_t at = column_find(c, from);
    if (at < 0) return;
    const double value = c->mValues[at];
    const uint32_t a = (uint32_t)at;
    memmove(c->mRows + a, c->mRows + a + 1, (c->mCount - a - 1) * sizeof(uint32_t));
    memmove(c->mValues + a, c->mValues + a + 1, (c->mCount - a - 1) * sizeof(double));
    uint32_t b = 0;
    while (b < c->mCount - 1 && c->mRows[b] < to) ++b;
    memmove(c->mRows + b + 1, c->mRows + b, (c->mCount - 1 - b) * sizeof(uint32_t));
    memmove(c->mValues + b + 1, c->mValues + b, (c->mCount - 1 - b) * sizeof(double));
    c->mRows[b] = to;
    c->mValues[b] = value;
}

/* Rows l and t (> l) trade places in the columns left, the step's pivot among them (the columns
 * done keep their rows: their reflections are undone in the order they were made). */
static void swap_rows(NeSparseQr* qr, Factor* f, uint32_t l, uint32_t t) {
    const uint32_t stamp = l + 1;
    const NeIdList* lists[2] = {&f->mRowColumns[l], &f->mRowColumns[t]};
    for (int side = 0; side < 2; ++side)
        for (uint32_t q = 0; q < lists[side]->mCount; ++q) {
            const uint32_t col = lists[side]->mIds[q];
            if (f->mPlace[col] < l || f->mSwapMark[col] == stamp) continue;
            f->mSwapMark[col] = stamp;
            Column* c = &qr->mColumns[col];
            const int64_t atL = column_find(c, l), atT = column_find(c, t);
            if (atL >= 0 && atT >= 0) {
                const double v = c->mValues[atL];
                c->mValues[atL] = c->mValues[atT];
                c->mValues[atT] = v;
            } else if (atL >= 0) {
                column_move(c, l, t);
            } else {
                column_move(c, t, l);
            }
        }
    const NeIdList list = f->mRowColumns[l];
    f->mRowColumns[l] = f->mRowColumns[t];
    f->mRowColumns[t] = list;
    qr->mSwap[l] = t;
}

/* One DQRDC step at l; false when an allocation fails. */
static bool step(NeSparseQr* qr, Factor* f, uint32_t l) {
    /* The pivot (NeDenseQr.h): the first column whose norm is within NES_QR_PIVOT_THRESHOLD of
     * the largest and above the rank tolerance, or the first largest when none is. */
    const double largest = f->mTree[1];
    const double least = nes_qr_pivot_least(largest);
    const uint32_t pivot = largest > 0.0 ? qr->mAt[tree_first(f, least)] : qr->mAt[l];
    if (pivot != qr->mAt[l]) {
        const uint32_t displaced = qr->mAt[l];
        const uint32_t place = f->mPlace[pivot];
        qr->mAt[place] = displaced;
        f->mPlace[displaced] = place;
        qr->mAt[l] = pivot;
        f->mPlace[pivot] = l;
        tree_fix(f, displaced);
    }
    tree_set(f, l, -1.0);
    qr->mLead[l] = 0.0;
    Column* x = &qr->mColumns[pivot];
    column_front(x, l);
    qr->mSwap[l] = l;
    /* The leading row: the step's own, or the first below with a value of the pivot column. */
    uint32_t first = x->mFront;
    while (first < x->mCount && x->mValues[first] == 0.0) ++first;
    if (first == x->mCount) return true;
    if (x->mRows[first] != l) swap_rows(qr, f, l, x->mRows[first]);
    double nrmxl = nes_qr_scaled_norm(x->mValues + x->mFront, x->mCount - x->mFront);
    nrmxl = copysign(nrmxl, x->mValues[x->mFront]);
    if (fabs(nrmxl) >= NES_QR_RECIPROCAL_GUARD) {
        const double r = 1.0 / nrmxl;
        for (uint32_t k = x->mFront; k < x->mCount; ++k) x->mValues[k] *= r;
    } else {
        for (uint32_t k = x->mFront; k < x->mCount; ++k) x->mValues[k] /= nrmxl;
    }
    x->mValues[x->mFront] += 1.0;
    const double lead = x->mValues[x->mFront];

    /* The columns left with an entry in one of the vector's rows. */
    f->mNumTouched = 0;
    const uint32_t stamp = l + 1;
    for (uint32_t k = x->mFront; k < x->mCount; ++k) {
        NeIdList* list = &f->mRowColumns[x->mRows[k]];
        uint32_t kept = 0;
        for (uint32_t q = 0; q < list->mCount; ++q) {
            const uint32_t col = list->mIds[q];
            if (f->mPlace[col] <= l) continue; /* done, the pivot among them */
            list->mIds[kept++] = col;
            if (f->mTouchMark[col] == stamp) continue;
            f->mTouchMark[col] = stamp;
            f->mTouched[f->mNumTouched++] = col;
        }
        list->mCount = kept;
    }
    for (uint32_t q = 0; q < f->mNumTouched; ++q) {
        const uint32_t col = f->mTouched[q];
        Column* y = &qr->mColumns[col];
        column_front(y, l);
        const double t = -front_dot(x, y) / lead;
        /* A zero t adds zeros, which change nothing. */
        if (t != 0.0 && !update_column(qr, f, col, x, t)) return false;
        if (f->mQraux[col] == 0.0) continue;
        const double y0 = y->mFront < y->mCount && y->mRows[y->mFront] == l
                              ? y->mValues[y->mFront]
                              : 0.0;
        double tt = 1.0 - (fabs(y0) / f->mQraux[col]) * (fabs(y0) / f->mQraux[col]);
        if (tt < 0.0) tt = 0.0;
        const double kept = tt;
        if (nes_qr_downdate_test(kept, f->mQraux[col], f->mNorm[col]) != 1.0) {
            f->mQraux[col] *= sqrt(kept);
        } else {
            f->mQraux[col] = norm_below(y, l);
            f->mNorm[col] = f->mQraux[col];
        }
        tree_fix(f, col);
        note_pending(f, col);
    }
    /* The columns the step leaves alone whose norm DQRDC recomputes now. */
    uint32_t pending = 0;
    for (uint32_t q = 0; q < f->mNumPending; ++q) {
        const uint32_t col = f->mPending[q];
        if (f->mPlace[col] <= l) {
            f->mIsPending[col] = false;
            continue;
        }
        if (f->mTouchMark[col] != stamp && would_recompute(f, col)) {
            Column* y = &qr->mColumns[col];
            column_front(y, l);
            f->mQraux[col] = norm_below(y, l);
            f->mNorm[col] = f->mQraux[col];
            tree_fix(f, col);
        }
        if (would_recompute(f, col)) f->mPending[pending++] = col;
        else f->mIsPending[col] = false;
    }
    f->mNumPending = pending;
    qr->mLead[l] = lead;
    x->mValues[x->mFront] = -nrmxl;
    return true;
}

static bool all_finite(const double* x, size_t n) {
    for (size_t k = 0; k < n; ++k)
        if (!isfinite(x[k])) return false;
    return true;
}

/* Hands the factorisation over to the dense steps from step l on. */
static bool go_dense(NeSparseQr* qr, Factor* f, uint32_t l, NeAllocator* al) {
    const uint32_t m = qr->mRows, p = qr->mCols;
    NeDenseQr* d = nes_allocate_dense_qr(m, p, al);
    if (!d) return false;
    for (uint32_t j = 0; j < p; ++j) {
        const uint32_t col = qr->mAt[j];
        const Column* c = &qr->mColumns[col];
        for (uint32_t k = 0; k < c->mCount; ++k) d->mA[c->mRows[k] + (size_t)j * m] = c->mValues[k];
        d->mPivot[j] = (int32_t)col;
        d->mQraux[j] = j < l ? qr->mLead[j] : f->mQraux[col];
        d->mSwap[j] = j < l ? qr->mSwap[j] : j;
        d->mWork[j] = j < l ? 0.0 : f->mNorm[col];
    }
    nes_dense_qr_factor_from(d, l);
    qr->mDense = d;
    return true;
}

/* The fill-reducing order (nes_qr_column_order) of the stored columns. */
static bool stored_order(const NeSparseQr* qr, uint32_t* order, NeAllocator* al) {
    const uint32_t p = qr->mCols;
    uint64_t nnz = 0;
    for (uint32_t j = 0; j < p; ++j) nnz += qr->mColumns[j].mCount;
    if (nnz > INT32_MAX) return false;
    int32_t* jc = (int32_t*)al->mCallocFcn(al, (size_t)p + 1, sizeof(int32_t));
    int32_t* ir = nnz ? (int32_t*)al->mCallocFcn(al, (size_t)nnz, sizeof(int32_t)) : NULL;
    double* x = nnz ? (double*)al->mCallocFcn(al, (size_t)nnz, sizeof(double)) : NULL;
    bool ok = jc && (!nnz || (ir && x));
    for (uint32_t j = 0, e = 0; ok && j < p; ++j) {
        const Column* c = &qr->mColumns[j];
        for (uint32_t k = 0; k < c->mCount; ++k, ++e) {
            ir[e] = (int32_t)c->mRows[k];
            x[e] = c->mValues[k];
        }
        jc[j + 1] = (int32_t)(jc[j] + c->mCount);
    }
    ok = ok && nes_qr_column_order(qr->mRows, p, jc, ir, x, order, al);
    void* blocks[] = {jc, ir, x};
    for (size_t k = 0; k < 3; ++k)
        if (blocks[k]) al->mFreeFcn(al, blocks[k]);
    return ok;
}

/* The dense factorisation of the input, for a matrix the sparse steps cannot follow. */
static bool dense_from_input(NeSparseQr* qr, const int32_t* jc, const int32_t* ir,
                             const double* values, NeAllocator* al) {
    const uint32_t m = qr->mRows, p = qr->mCols;
    const size_t cells = (size_t)m * p;
    double* a = (double*)al->mCallocFcn(al, cells > 0 ? cells : 1, sizeof(double));
    uint32_t* order = (uint32_t*)al->mCallocFcn(al, p ? p : 1, sizeof(uint32_t));
    bool ok = a && order;
    if (ok) {
        for (uint32_t j = 0; j < p; ++j)
            for (int32_t k = jc[j]; k < jc[j + 1]; ++k)
                a[(uint32_t)ir[k] + (size_t)j * m] = values[k];
        ok = nes_qr_column_order(m, p, jc, ir, values, order, al);
    }
    if (ok) qr->mDense = nes_create_dense_qr(m, p, a, order, al);
    if (a) al->mFreeFcn(al, a);
    if (order) al->mFreeFcn(al, order);
    return ok && qr->mDense != NULL;
}

/* A factorisation whose stored entries pass this share of m x p continues densely, when m x p
 * doubles are not too many to hold. */
static bool dense_is_cheaper(const NeSparseQr* qr, const Factor* f) {
    const uint64_t cells = (uint64_t)qr->mRows * qr->mCols;
    return cells <= ((uint64_t)1 << 26) && f->mStored * 4 > cells;
}

static void free_factor(Factor* f, NeAllocator* al) {
    void* blocks[] = {f->mQraux,      f->mNorm,      f->mPlace,      f->mTree,
                      f->mRowColumns, f->mTouched,   f->mTouchMark,  f->mSwapMark,
                      f->mPending,    f->mIsPending, f->mMergedRows, f->mMergedValues};
    for (size_t k = 0; k < sizeof blocks / sizeof blocks[0]; ++k)
        if (blocks[k]) al->mFreeFcn(al, blocks[k]);
}

static void* take(NeAllocator* al, size_t count, size_t size) {
    return count ? al->mCallocFcn(al, count, size) : NULL;
}

/* The sparse steps, or the dense ones from where the fill makes them cheaper. */
static bool factor(NeSparseQr* qr, const int32_t* jc, const int32_t* ir, const double* values,
                   bool mayGoDense, NeAllocator* al) {
    const uint32_t m = qr->mRows, p = qr->mCols;
    Factor f;
    memset(&f, 0, sizeof f);
    f.mQraux = (double*)take(al, p, sizeof(double));
    f.mNorm = (double*)take(al, p, sizeof(double));
    f.mPlace = (uint32_t*)take(al, p, sizeof(uint32_t));
    f.mLeaves = 1;
    while (f.mLeaves < p) f.mLeaves *= 2;
    f.mTree = (double*)take(al, 2 * (size_t)f.mLeaves, sizeof(double));
    f.mRowColumns = (NeIdList*)take(al, m, sizeof(NeIdList));
    f.mTouched = (uint32_t*)take(al, p, sizeof(uint32_t));
    f.mTouchMark = (uint32_t*)take(al, p, sizeof(uint32_t));
    f.mSwapMark = (uint32_t*)take(al, p, sizeof(uint32_t));
    f.mPending = (uint32_t*)take(al, p, sizeof(uint32_t));
    f.mIsPending = (bool*)take(al, p, sizeof(bool));
    f.mMergedRows = (uint32_t*)take(al, m, sizeof(uint32_t));
    f.mMergedValues = (double*)take(al, m, sizeof(double));
    bool ok = f.mTree &&
              (!p || (f.mQraux && f.mNorm && f.mPlace && f.mTouched && f.mTouchMark &&
                      f.mSwapMark && f.mPending && f.mIsPending)) &&
              (!m || (f.mRowColumns && f.mMergedRows && f.mMergedValues));
    for (uint32_t k = 0; ok && k < 2 * f.mLeaves; ++k) f.mTree[k] = -1.0;
    /* The columns, a row listed twice keeping its last value. */
    for (uint32_t j = 0; ok && j < p; ++j) {
        Column* c = &qr->mColumns[j];
        ok = column_reserve(&qr->mArena, c, (uint32_t)(jc[j + 1] - jc[j]));
        for (int32_t k = jc[j]; ok && k < jc[j + 1]; ++k) {
            const uint32_t row = (uint32_t)ir[k];
            if (c->mCount && c->mRows[c->mCount - 1] == row) {
                c->mValues[c->mCount - 1] = values[k];
                continue;
            }
            if (values[k] == 0.0) continue;
            c->mRows[c->mCount] = row;
            c->mValues[c->mCount++] = values[k];
            ok = nes_id_list_push(&qr->mArena, &f.mRowColumns[row], j);
        }
        if (!ok) break;
        /* A repeated row whose last value is zero stays as an entry of value zero. */
        f.mStored += c->mCount;
        f.mQraux[j] = nes_qr_scaled_norm(c->mValues, c->mCount);
        f.mNorm[j] = f.mQraux[j];
    }
    /* The places start in the fill-reducing order. */
    ok = ok && stored_order(qr, qr->mAt, al);
    for (uint32_t j = 0; ok && j < p; ++j) {
        qr->mSwap[j] = j;
        f.mPlace[qr->mAt[j]] = j;
        tree_fix(&f, qr->mAt[j]);
    }
    const uint32_t lup = m < p ? m : p;
    uint32_t l = 0;
    for (; ok && l < lup && l + 1 < m; ++l) {
        if (mayGoDense && dense_is_cheaper(qr, &f)) break;
        ok = step(qr, &f, l);
    }
    const bool handOver = ok && l < lup && l + 1 < m;
    qr->mReflections = m == 0 ? 0 : (lup < m - 1 ? lup : m - 1);
    if (handOver) ok = go_dense(qr, &f, l, al);
    free_factor(&f, al);
    if (!ok || qr->mDense) return ok;

    bool finite = all_finite(qr->mLead, p);
    for (uint32_t j = 0; finite && j < p; ++j)
        finite = all_finite(qr->mColumns[j].mValues, qr->mColumns[j].mCount);
    if (!finite) return dense_from_input(qr, jc, ir, values, al);
    qr->mRank = 0;
    while (qr->mRank < lup &&
           fabs(column_value(&qr->mColumns[qr->mAt[qr->mRank]], qr->mRank)) >
               NES_QR_RANK_TOLERANCE)
        ++qr->mRank;
    return true;
}

/* R11 by rows and its diagonal. */
static bool build_rows(NeSparseQr* qr, NeAllocator* al) {
    const uint32_t r = qr->mRank;
    qr->mRowStart = (uint32_t*)al->mCallocFcn(al, (size_t)r + 1, sizeof(uint32_t));
    qr->mDiagonal = (double*)take(al, r, sizeof(double));
    qr->mMark = (uint32_t*)take(al, r, sizeof(uint32_t));
    qr->mStack = (uint32_t*)take(al, r, sizeof(uint32_t));
    if (!qr->mRowStart || (r && (!qr->mDiagonal || !qr->mMark || !qr->mStack))) return false;
    uint64_t count = 0;
    for (uint32_t j = 0; j < r; ++j) {
        const Column* c = &qr->mColumns[qr->mAt[j]];
        for (uint32_t k = 0; k < c->mCount && c->mRows[k] < j; ++k) ++qr->mRowStart[c->mRows[k] + 1];
    }
    for (uint32_t i = 0; i < r; ++i) qr->mRowStart[i + 1] += qr->mRowStart[i];
    count = qr->mRowStart[r];
    qr->mRowCols = (uint32_t*)take(al, (size_t)count, sizeof(uint32_t));
    qr->mRowValues = (double*)take(al, (size_t)count, sizeof(double));
    uint32_t* cursor = (uint32_t*)take(al, r, sizeof(uint32_t));
    bool ok = (!count || (qr->mRowCols && qr->mRowValues)) && (!r || cursor);
    if (ok) {
        if (r) memcpy(cursor, qr->mRowStart, r * sizeof(uint32_t));
        for (uint32_t j = 0; j < r; ++j) {
            const Column* c = &qr->mColumns[qr->mAt[j]];
            uint32_t k = 0;
            for (; k < c->mCount && c->mRows[k] < j; ++k) {
                const uint32_t at = cursor[c->mRows[k]]++;
                qr->mRowCols[at] = j;
                qr->mRowValues[at] = c->mValues[k];
            }
            qr->mDiagonal[j] = column_value(c, j);
        }
    }
    if (cursor) al->mFreeFcn(al, cursor);
    return ok;
}

/* ---- Interface ---------------------------------------------------------------------------- */

bool nes_qr_column_order(uint32_t m, uint32_t p, const int32_t* jc, const int32_t* ir,
                         const double* values, uint32_t* order, NeAllocator* al) {
    if (p == 0) return true;
    uint64_t nnz = 0;
    for (uint32_t j = 0; j < p; ++j)
        for (int32_t k = jc[j]; k < jc[j + 1]; ++k) nnz += values[k] != 0.0;
    if (m > INT32_MAX || p > INT32_MAX || nnz > INT32_MAX / 4) return false;
    const size_t length = colamd_recommended((int)nnz, (int)m, (int)p);
    if (length == 0) return false;
    int* rows = (int*)al->mCallocFcn(al, length, sizeof(int));
    int* starts = (int*)al->mCallocFcn(al, (size_t)p + 1, sizeof(int));
    bool ok = rows && starts;
    if (ok) {
        int e = 0;
        for (uint32_t j = 0; j < p; ++j) {
            starts[j] = e;
            for (int32_t k = jc[j]; k < jc[j + 1]; ++k)
                if (values[k] != 0.0) rows[e++] = ir[k];
        }
        starts[p] = e;
        double knobs[COLAMD_KNOBS];
        int stats[COLAMD_STATS];
        colamd_set_defaults(knobs);
        ok = colamd((int)m, (int)p, (int)length, rows, starts, knobs, stats) != 0;
        for (uint32_t j = 0; ok && j < p; ++j) order[j] = (uint32_t)starts[j];
    }
    if (rows) al->mFreeFcn(al, rows);
    if (starts) al->mFreeFcn(al, starts);
    return ok;
}

void nes_destroy_sparse_qr(NeSparseQr* qr, NeAllocator* al) {
    if (!qr) return;
    nes_destroy_dense_qr(qr->mDense, al);
    void* blocks[] = {qr->mColumns,  qr->mAt,       qr->mLead,    qr->mSwap,
                      qr->mWork,     qr->mRowStart, qr->mRowCols, qr->mRowValues,
                      qr->mDiagonal, qr->mMark,     qr->mStack};
    for (size_t k = 0; k < sizeof blocks / sizeof blocks[0]; ++k)
        if (blocks[k]) al->mFreeFcn(al, blocks[k]);
    nes_arena_free(&qr->mArena);
    al->mFreeFcn(al, qr);
}

NeSparseQr* nes_create_sparse_qr(uint32_t m, uint32_t p, const int32_t* jc, const int32_t* ir,
                                 const double* values, NeAllocator* al) {
    return nes_create_sparse_qr_choosing(m, p, jc, ir, values, true, al);
}

NeSparseQr* nes_create_sparse_qr_choosing(uint32_t m, uint32_t p, const int32_t* jc,
                                          const int32_t* ir, const double* values,
                                          bool mayGoDense, NeAllocator* al) {
    NeSparseQr* qr = (NeSparseQr*)al->mCallocFcn(al, 1, sizeof(NeSparseQr));
    if (!qr) return NULL;
    qr->mRows = m;
    qr->mCols = p;
    qr->mArena.mAllocator = al;
    const uint32_t work = m > p ? m : p;
    qr->mColumns = (Column*)take(al, p, sizeof(Column));
    qr->mAt = (uint32_t*)take(al, p, sizeof(uint32_t));
    qr->mLead = (double*)take(al, p, sizeof(double));
    qr->mSwap = (uint32_t*)take(al, p, sizeof(uint32_t));
    qr->mWork = (double*)take(al, work, sizeof(double));
    bool ok = (!p || (qr->mColumns && qr->mAt && qr->mLead && qr->mSwap)) && (!work || qr->mWork);
    const uint32_t nnz = p ? (uint32_t)jc[p] : 0;
    ok = ok && (all_finite(values, nnz) ? factor(qr, jc, ir, values, mayGoDense, al)
                                        : dense_from_input(qr, jc, ir, values, al));
    if (ok && !qr->mDense) ok = build_rows(qr, al);
    if (!ok) {
        nes_destroy_sparse_qr(qr, al);
        return NULL;
    }
    return qr;
}

int nes_sparse_qr_is_dense(const NeSparseQr* qr) { return qr->mDense != NULL; }

uint64_t nes_sparse_qr_entries(const NeSparseQr* qr) {
    uint64_t entries = 0;
    for (uint32_t j = 0; !qr->mDense && j < qr->mCols; ++j) entries += qr->mColumns[j].mCount;
    return entries;
}

uint32_t nes_sparse_qr_rank(const NeSparseQr* qr) {
    return qr->mDense ? qr->mDense->mRank : qr->mRank;
}

uint32_t nes_sparse_qr_pivot(const NeSparseQr* qr, uint32_t j) {
    return qr->mDense ? (uint32_t)qr->mDense->mPivot[j] : qr->mAt[j];
}

uint32_t nes_sparse_qr_dependent_coefficients(NeSparseQr* qr, uint32_t k, uint32_t* index,
                                              double* value) {
    if (qr->mDense) {
        /* The dense solve writes every coefficient; keep the ones that are not zero. */
        const uint32_t r = qr->mDense->mRank;
        double* c = qr->mWork;
        nes_dense_qr_dependent_coefficients(qr->mDense, k, c);
        uint32_t count = 0;
        for (uint32_t i = r; i-- > 0;)
            if (c[i] != 0.0) {
                index[count] = i;
                value[count++] = c[i];
            }
        return count;
    }
    const uint32_t r = qr->mRank;
    if (r == 0) return 0;
    /* The places c can reach: those of R12(:, k)'s entries, then every i with R(i, j) for a
     * reached j. They are solved from the last up, each as the dense back substitution does:
     * R12(i, k) minus R(i, j)·c_j for the reached j > i in ascending order, over R(i, i). */
    const uint32_t call = ++qr->mCall;
    uint32_t reached = 0, top = 0;
    const Column* ck = &qr->mColumns[qr->mAt[k]];
    for (uint32_t e = 0; e < ck->mCount && ck->mRows[e] < r; ++e) {
        const uint32_t i = ck->mRows[e];
        if (qr->mMark[i] == call) continue;
        qr->mMark[i] = call;
        qr->mStack[top++] = i;
    }
    while (top > 0) {
        const uint32_t j = qr->mStack[--top];
        index[reached++] = j;
        const Column* cj = &qr->mColumns[qr->mAt[j]];
        for (uint32_t e = 0; e < cj->mCount && cj->mRows[e] < j; ++e) {
            const uint32_t i = cj->mRows[e];
            if (qr->mMark[i] == call) continue;
            qr->mMark[i] = call;
            qr->mStack[top++] = i;
        }
    }
    /* Descending order (insertion: the reached places come mostly in order already). */
    for (uint32_t a = 1; a < reached; ++a)
        for (uint32_t b = a; b > 0 && index[b - 1] < index[b]; --b) {
            const uint32_t t = index[b];
            index[b] = index[b - 1];
            index[b - 1] = t;
        }
    double* c = qr->mWork; /* by place, valid where marked */
    for (uint32_t q = 0; q < reached; ++q) {
        const uint32_t i = index[q];
        double s = column_value(ck, i);
        for (uint32_t e = qr->mRowStart[i]; e < qr->mRowStart[i + 1]; ++e) {
            const uint32_t j = qr->mRowCols[e];
            if (qr->mMark[j] == call) s -= qr->mRowValues[e] * c[j];
        }
        c[i] = s / qr->mDiagonal[i];
        value[q] = c[i];
    }
    return reached;
}

void nes_sparse_qr_min_norm_transpose_solve(NeSparseQr* qr, const double* b, double* x) {
    if (qr->mDense) {
        nes_dense_qr_min_norm_transpose_solve(qr->mDense, b, x);
        return;
    }
    const uint32_t m = qr->mRows, p = qr->mCols;
    double* y = qr->mWork;
    for (uint32_t i = 0; i < m; ++i) y[i] = 0.0;
    /* R^T·y = P^T·b, column j of R giving y_j. */
    for (uint32_t j = 0; j < p; ++j) {
        const Column* c = &qr->mColumns[qr->mAt[j]];
        double s = b[qr->mAt[j]];
        uint32_t e = 0;
        for (; e < c->mCount && c->mRows[e] < j; ++e) s -= c->mValues[e] * y[c->mRows[e]];
        y[j] = s / column_value(c, j);
    }
    /* y <- Q·y: the reflections from the last to the first. */
    for (uint32_t j = qr->mReflections; j-- > 0;) {
        const double lead = qr->mLead[j];
        if (lead == 0.0) continue;
        const Column* c = &qr->mColumns[qr->mAt[j]];
        int64_t e = column_find(c, j);
        uint32_t first = e < 0 ? 0 : (uint32_t)e + 1;
        if (e < 0)
            while (first < c->mCount && c->mRows[first] <= j) ++first;
        double s = lead * y[j];
        for (uint32_t k = first; k < c->mCount; ++k) s += c->mValues[k] * y[c->mRows[k]];
        const double t = -s / lead;
        y[j] += t * lead;
        for (uint32_t k = first; k < c->mCount; ++k) y[c->mRows[k]] += t * c->mValues[k];
        /* Then the step's trade of rows, undone. */
        const double lead_ = y[j];
        y[j] = y[qr->mSwap[j]];
        y[qr->mSwap[j]] = lead_;
    }
    for (uint32_t i = 0; i < m; ++i) x[i] = y[i];
}
