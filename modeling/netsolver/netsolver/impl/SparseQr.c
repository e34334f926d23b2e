/* The sparse form of DQRDC (NeSparseQr.h). Each column keeps its entries in ascending row
 * order: those above the current step are final (R), those from the step on are still being
 * transformed. A step's Householder vector is the pivot column from the step's row on; it
 * changes only the columns that have an entry in one of its rows, found through a list per row
 * of the columns with an entry there. The next pivot comes from a heap of the columns left,
 * keyed by their norm and, among equal norms, by their place, as DQRDC's scan takes the first
 * largest one. */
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
    uint32_t* mHeap;  /* the columns left */
    uint32_t* mSlot;  /* by column: place in mHeap plus 1, 0 when absent */
    uint32_t mHeapSize;
    NeIdList* mRowColumns; /* by row: the columns with an entry there (some may be done) */
    uint32_t* mTouched;
    uint32_t mNumTouched;
    uint32_t* mTouchMark; /* by column: the step that touched it */
    uint32_t* mPending;   /* columns whose norm the next step that leaves them recomputes */
    uint32_t mNumPending;
    bool* mIsPending;
    uint32_t* mMergedRows; /* work of a column update: m */
    double* mMergedValues;
    uint64_t mStored; /* entries of all columns */
} Factor;

/* The heap's order: the larger positive norm first, then the earlier place. A norm that is
 * not positive (zero, or not a number) counts as zero, as DQRDC's "greater than" never picks
 * it. */
static double key(const Factor* f, uint32_t col) {
    const double q = f->mQraux[col];
    return q > 0.0 ? q : 0.0;
}

static bool before(const Factor* f, uint32_t x, uint32_t y) {
    const double kx = key(f, x), ky = key(f, y);
    return kx > ky || (kx == ky && f->mPlace[x] < f->mPlace[y]);
}

static void heap_put(Factor* f, uint32_t at, uint32_t col) {
    f->mHeap[at] = col;
    f->mSlot[col] = at + 1;
}

static void heap_fix(Factor* f, uint32_t col) {
    uint32_t at = f->mSlot[col] - 1;
    while (at > 0 && before(f, col, f->mHeap[(at - 1) / 2])) {
        heap_put(f, at, f->mHeap[(at - 1) / 2]);
        at = (at - 1) / 2;
    }
    for (;;) {
        uint32_t child = 2 * at + 1;
        if (child >= f->mHeapSize) break;
        if (child + 1 < f->mHeapSize && before(f, f->mHeap[child + 1], f->mHeap[child])) ++child;
        if (!before(f, f->mHeap[child], col)) break;
        heap_put(f, at, f->mHeap[child]);
        at = child;
    }
    heap_put(f, at, col);
}

static void heap_remove(Factor* f, uint32_t col) {
    const uint32_t slot = f->mSlot[col];
    if (!slot) return;
    f->mSlot[col] = 0;
    const uint32_t last = f->mHeap[--f->mHeapSize];
    if (slot - 1 == f->mHeapSize) return;
    heap_put(f, slot - 1, last);
    heap_fix(f, last);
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

/* One DQRDC step at l; false when an allocation fails. */
static bool step(NeSparseQr* qr, Factor* f, uint32_t l) {
    /* The pivot: the first largest norm, or the column in place l when none is positive. */
    uint32_t pivot = qr->mAt[l];
    if (f->mHeapSize && key(f, f->mHeap[0]) > 0.0) pivot = f->mHeap[0];
    if (pivot != qr->mAt[l]) {
        const uint32_t displaced = qr->mAt[l];
        const uint32_t place = f->mPlace[pivot];
        qr->mAt[place] = displaced;
        f->mPlace[displaced] = place;
        qr->mAt[l] = pivot;
        f->mPlace[pivot] = l;
        heap_fix(f, displaced);
    }
    heap_remove(f, pivot);
    qr->mLead[l] = 0.0;
    Column* x = &qr->mColumns[pivot];
    column_front(x, l);
    double nrmxl = nes_qr_scaled_norm(x->mValues + x->mFront, x->mCount - x->mFront);
    if (nrmxl == 0.0) return true;
    const bool hasLead = x->mFront < x->mCount && x->mRows[x->mFront] == l;
    if (hasLead && x->mValues[x->mFront] != 0.0) nrmxl = copysign(nrmxl, x->mValues[x->mFront]);
    if (fabs(nrmxl) >= NES_QR_RECIPROCAL_GUARD) {
        const double r = 1.0 / nrmxl;
        for (uint32_t k = x->mFront; k < x->mCount; ++k) x->mValues[k] *= r;
    } else {
        for (uint32_t k = x->mFront; k < x->mCount; ++k) x->mValues[k] /= nrmxl;
    }
    if (hasLead) {
        x->mValues[x->mFront] += 1.0;
    } else {
        /* The vector's leading element, 0 scaled plus 1. */
        if (!column_reserve(&qr->mArena, x, x->mCount + 1)) return false;
        memmove(x->mRows + x->mFront + 1, x->mRows + x->mFront,
                (x->mCount - x->mFront) * sizeof(uint32_t));
        memmove(x->mValues + x->mFront + 1, x->mValues + x->mFront,
                (x->mCount - x->mFront) * sizeof(double));
        x->mRows[x->mFront] = l;
        x->mValues[x->mFront] = 1.0;
        ++x->mCount;
        ++f->mStored;
        if (!nes_id_list_push(&qr->mArena, &f->mRowColumns[l], pivot)) return false;
    }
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
        heap_fix(f, col);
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
            heap_fix(f, col);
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
        d->mWork[j] = j < l ? 0.0 : f->mNorm[col];
    }
    nes_dense_qr_factor_from(d, l);
    qr->mDense = d;
    return true;
}

/* The dense factorisation of the input, for a matrix the sparse steps cannot follow. */
static bool dense_from_input(NeSparseQr* qr, const int32_t* jc, const int32_t* ir,
                             const double* values, NeAllocator* al) {
    const uint32_t m = qr->mRows, p = qr->mCols;
    const size_t cells = (size_t)m * p;
    double* a = (double*)al->mCallocFcn(al, cells > 0 ? cells : 1, sizeof(double));
    if (!a) return false;
    for (uint32_t j = 0; j < p; ++j)
        for (int32_t k = jc[j]; k < jc[j + 1]; ++k) a[(uint32_t)ir[k] + (size_t)j * m] = values[k];
    qr->mDense = nes_create_dense_qr(m, p, a, al);
    al->mFreeFcn(al, a);
    return qr->mDense != NULL;
}

/* A factorisation whose stored entries pass this share of m x p continues densely, when m x p
 * doubles are not too many to hold. */
static bool dense_is_cheaper(const NeSparseQr* qr, const Factor* f) {
    const uint64_t cells = (uint64_t)qr->mRows * qr->mCols;
    return cells <= ((uint64_t)1 << 26) && f->mStored * 4 > cells;
}

static void free_factor(Factor* f, NeAllocator* al) {
    void* blocks[] = {f->mQraux,    f->mNorm,      f->mPlace,     f->mHeap,
                      f->mSlot,     f->mRowColumns, f->mTouched,  f->mTouchMark,
                      f->mPending,  f->mIsPending, f->mMergedRows, f->mMergedValues};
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
    f.mHeap = (uint32_t*)take(al, p, sizeof(uint32_t));
    f.mSlot = (uint32_t*)take(al, p, sizeof(uint32_t));
    f.mRowColumns = (NeIdList*)take(al, m, sizeof(NeIdList));
    f.mTouched = (uint32_t*)take(al, p, sizeof(uint32_t));
    f.mTouchMark = (uint32_t*)take(al, p, sizeof(uint32_t));
    f.mPending = (uint32_t*)take(al, p, sizeof(uint32_t));
    f.mIsPending = (bool*)take(al, p, sizeof(bool));
    f.mMergedRows = (uint32_t*)take(al, m, sizeof(uint32_t));
    f.mMergedValues = (double*)take(al, m, sizeof(double));
    bool ok = (!p || (f.mQraux && f.mNorm && f.mPlace && f.mHeap && f.mSlot && f.mTouched &&
                      f.mTouchMark && f.mPending && f.mIsPending)) &&
              (!m || (f.mRowColumns && f.mMergedRows && f.mMergedValues));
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
        qr->mAt[j] = j;
        f.mPlace[j] = j;
        f.mQraux[j] = nes_qr_scaled_norm(c->mValues, c->mCount);
        f.mNorm[j] = f.mQraux[j];
        f.mHeap[f.mHeapSize] = j;
        f.mSlot[j] = ++f.mHeapSize;
        heap_fix(&f, j);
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

void nes_destroy_sparse_qr(NeSparseQr* qr, NeAllocator* al) {
    if (!qr) return;
    nes_destroy_dense_qr(qr->mDense, al);
    void* blocks[] = {qr->mColumns,  qr->mAt,       qr->mLead,     qr->mWork,
                      qr->mRowStart, qr->mRowCols,  qr->mRowValues, qr->mDiagonal,
                      qr->mMark,     qr->mStack};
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
    qr->mWork = (double*)take(al, work, sizeof(double));
    bool ok = (!p || (qr->mColumns && qr->mAt && qr->mLead)) && (!work || qr->mWork);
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
    }
    for (uint32_t i = 0; i < m; ++i) x[i] = y[i];
}
