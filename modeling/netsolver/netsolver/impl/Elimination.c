/* The integer-pivot elimination of NeElimination.h, in place on sparse working matrices whose
 * entry counts per row and column are kept up to date as entries come and go, with the next
 * pivot taken from a heap of the columns' cheapest pivots. Each step touches only the rows of
 * the pivot column (in both matrices) and the columns of the pivot row (and the columns of
 * rows whose entry count or largest magnitude changed), so that a sparse system is eliminated
 * in time close to linear in its size and in the substitutions it makes.
 *
 * Every entry is updated with the same floating-point operations, in the same order, as the
 * column step "remove column j, subtract (column j) x w" formed with the sparse kernels: a
 * product term (0 + a·w)·(-1) added to the entry, or to 0 for an entry the step creates. */
#include <math.h>
#include <string.h>

#include "NeArena.h"
#include "NeElimination.h"

/* ---- Storage ------------------------------------------------------------------------------ */

/* The column of an entry that is gone. */
#define NES_GONE UINT32_MAX

/* The larger of a largest magnitude so far and a new one, a magnitude that is not a number
 * staying: a row holding one never keeps within the bound. */
static double larger(double largest, double m) { return m > largest || m != m ? m : largest; }

/* A sparse matrix open to changes: entries by id, and per row and per column their ids and
 * the number of entries still there; for the current matrix also per row its constant term
 * and the largest magnitude of its entries. */
typedef struct Work {
    uint32_t mNumRow, mNumCol;
    uint32_t* mRow;
    uint32_t* mCol; /* NES_GONE for an entry that is gone */
    double* mValue;
    uint32_t mCount, mCapacity;
    NeIdList* mRows;
    NeIdList* mCols;
    uint32_t* mRowCount;
    uint32_t* mColCount;
    double* mConstant; /* per row, or NULL */
    double* mLargest;  /* per row, or NULL */
    NeArena mArena;
    NeAllocator* mAllocator;
} Work;

static void* take(NeAllocator* a, size_t count, size_t size) {
    return count ? a->mCallocFcn(a, count, size) : NULL;
}

static void give(NeAllocator* a, void* block) {
    if (block) a->mFreeFcn(a, block);
}

static void work_free(Work* w) {
    NeAllocator* a = w->mAllocator;
    if (!a) return;
    void* blocks[] = {w->mRow,      w->mCol,      w->mValue,    w->mRows,   w->mCols,
                      w->mRowCount, w->mColCount, w->mConstant, w->mLargest};
    for (size_t k = 0; k < sizeof blocks / sizeof blocks[0]; ++k) give(a, blocks[k]);
    nes_arena_free(&w->mArena);
    memset(w, 0, sizeof *w);
}

/* rowData: the constant terms and largest magnitudes too. */
static bool work_init(Work* w, uint32_t numRow, uint32_t numCol, uint32_t capacity, bool rowData,
                      NeAllocator* a) {
    memset(w, 0, sizeof *w);
    w->mAllocator = a;
    w->mArena.mAllocator = a;
    w->mNumRow = numRow;
    w->mNumCol = numCol;
    w->mCapacity = capacity ? capacity : 1;
    w->mRow = (uint32_t*)take(a, w->mCapacity, sizeof(uint32_t));
    w->mCol = (uint32_t*)take(a, w->mCapacity, sizeof(uint32_t));
    w->mValue = (double*)take(a, w->mCapacity, sizeof(double));
    w->mRows = (NeIdList*)take(a, numRow, sizeof(NeIdList));
    w->mCols = (NeIdList*)take(a, numCol, sizeof(NeIdList));
    w->mRowCount = (uint32_t*)take(a, numRow, sizeof(uint32_t));
    w->mColCount = (uint32_t*)take(a, numCol, sizeof(uint32_t));
    if (rowData) {
        w->mConstant = (double*)take(a, numRow, sizeof(double));
        w->mLargest = (double*)take(a, numRow, sizeof(double));
    }
    const bool ok =
        w->mRow && w->mCol && w->mValue &&
        ((w->mRows && w->mRowCount && (!rowData || (w->mConstant && w->mLargest))) || !numRow) &&
        ((w->mCols && w->mColCount) || !numCol);
    if (!ok) work_free(w);
    return ok;
}

static bool work_grow(Work* w) {
    NeAllocator* a = w->mAllocator;
    const uint64_t wanted = 2 * (uint64_t)w->mCapacity;
    if (wanted >= NES_GONE) return false;
    const uint32_t capacity = (uint32_t)wanted;
    uint32_t* row = (uint32_t*)take(a, capacity, sizeof(uint32_t));
    uint32_t* col = (uint32_t*)take(a, capacity, sizeof(uint32_t));
    double* value = (double*)take(a, capacity, sizeof(double));
    if (!row || !col || !value) {
        give(a, row);
        give(a, col);
        give(a, value);
        return false;
    }
    memcpy(row, w->mRow, w->mCount * sizeof(uint32_t));
    memcpy(col, w->mCol, w->mCount * sizeof(uint32_t));
    memcpy(value, w->mValue, w->mCount * sizeof(double));
    give(a, w->mRow);
    give(a, w->mCol);
    give(a, w->mValue);
    w->mRow = row;
    w->mCol = col;
    w->mValue = value;
    w->mCapacity = capacity;
    return true;
}

static bool work_add(Work* w, uint32_t row, uint32_t col, double value) {
    if (w->mCount == w->mCapacity && !work_grow(w)) return false;
    const uint32_t id = w->mCount;
    if (!nes_id_list_push(&w->mArena, &w->mRows[row], id) ||
        !nes_id_list_push(&w->mArena, &w->mCols[col], id))
        return false;
    w->mRow[id] = row;
    w->mCol[id] = col;
    w->mValue[id] = value;
    ++w->mCount;
    ++w->mRowCount[row];
    ++w->mColCount[col];
    return true;
}

static void work_remove(Work* w, uint32_t id) {
    if (w->mCol[id] == NES_GONE) return;
    --w->mRowCount[w->mRow[id]];
    --w->mColCount[w->mCol[id]];
    w->mCol[id] = NES_GONE;
}

/* Drops the ids of entries that are gone. */
static void list_compact(const Work* w, NeIdList* list) {
    uint32_t kept = 0;
    for (uint32_t k = 0; k < list->mCount; ++k)
        if (w->mCol[list->mIds[k]] != NES_GONE) list->mIds[kept++] = list->mIds[k];
    list->mCount = kept;
}

/* ---- The matrices ------------------------------------------------------------------------- */

/* Appends the entries of one column of the input, sorted by row with a row listed twice taking
 * the sum of its values (the order of a column already ascending is kept as it is). */
static bool add_input_column(Work* w, const NeSparsityPattern* p, const double* v, uint32_t c,
                             uint32_t target) {
    const int32_t k0 = p->mJc[c], k1 = p->mJc[c + 1];
    bool ascending = true;
    for (int32_t k = k0 + 1; k < k1 && ascending; ++k) ascending = p->mIr[k - 1] < p->mIr[k];
    if (ascending) {
        for (int32_t k = k0; k < k1; ++k)
            if (!work_add(w, (uint32_t)p->mIr[k], target, v[k])) return false;
        return true;
    }
    /* The rare column out of order: pick its rows in ascending order, summing repeats. */
    int32_t previous = -1;
    for (;;) {
        int32_t row = INT32_MAX;
        for (int32_t k = k0; k < k1; ++k)
            if (p->mIr[k] > previous && p->mIr[k] < row) row = p->mIr[k];
        if (row == INT32_MAX) return true;
        double sum = 0.0;
        bool first = true;
        for (int32_t k = k0; k < k1; ++k)
            if (p->mIr[k] == row) {
                sum = first ? v[k] : sum + v[k];
                first = false;
            }
        if (!work_add(w, (uint32_t)row, target, sum)) return false;
        previous = row;
    }
}

/* [DXF | DUF | DTF] over its n + nu + 1 columns with the constant terms beside it, and the
 * substitution matrix: the identity of the states over those columns and the constant's. */
static bool build_matrices(const NeEliminationInput* in, Work* a, Work* s, NeAllocator* al) {
    const uint32_t n = in->mNumStates, nu = in->mNumInputs;
    const uint32_t widths[3] = {n, nu, 1};
    uint64_t entries = 0;
    for (int b = 0; b < 3; ++b) entries += (uint32_t)in->mPatterns[b]->mJc[widths[b]];
    if (entries >= NES_GONE / 2) return false;
    if (!work_init(a, n, n + nu + 1, (uint32_t)entries, true, al) ||
        !work_init(s, n, n + nu + 2, n, false, al))
        return false;
    uint32_t target = 0;
    for (int b = 0; b < 3; ++b)
        for (uint32_t c = 0; c < widths[b]; ++c, ++target)
            if (!add_input_column(a, in->mPatterns[b], in->mValues[b]->mX, c, target))
                return false;
    for (uint32_t i = 0; i < n; ++i)
        a->mConstant[i] = in->mConstant && i < in->mConstant->mN ? in->mConstant->mX[i] : 0.0;
    for (uint32_t id = 0; id < a->mCount; ++id)
        a->mLargest[a->mRow[id]] = larger(a->mLargest[a->mRow[id]], fabs(a->mValue[id]));
    for (uint32_t i = 0; i < n; ++i)
        if (!work_add(s, i, i, 1.0)) return false;
    return true;
}

/* ---- The choice of pivot ------------------------------------------------------------------ */

/* The columns with a qualifying entry, least cost first and, among equal costs, the first
 * column; each column's own cheapest entry (the first row among equals) is kept with it. */
typedef struct Heap {
    uint32_t* mHeap;  /* columns */
    uint32_t* mSlot;  /* per column: its position in mHeap plus 1, 0 when absent */
    uint64_t* mCost;  /* per column */
    uint32_t* mEntry; /* per column: the id of its cheapest entry */
    uint32_t mSize;
} Heap;

static bool heap_before(const Heap* h, uint32_t x, uint32_t y) {
    return h->mCost[x] < h->mCost[y] || (h->mCost[x] == h->mCost[y] && x < y);
}

static void heap_place(Heap* h, uint32_t at, uint32_t col) {
    h->mHeap[at] = col;
    h->mSlot[col] = at + 1;
}

static void heap_up(Heap* h, uint32_t at) {
    const uint32_t col = h->mHeap[at];
    while (at > 0) {
        const uint32_t parent = (at - 1) / 2;
        if (!heap_before(h, col, h->mHeap[parent])) break;
        heap_place(h, at, h->mHeap[parent]);
        at = parent;
    }
    heap_place(h, at, col);
}

static void heap_down(Heap* h, uint32_t at) {
    const uint32_t col = h->mHeap[at];
    for (;;) {
        uint32_t child = 2 * at + 1;
        if (child >= h->mSize) break;
        if (child + 1 < h->mSize && heap_before(h, h->mHeap[child + 1], h->mHeap[child])) ++child;
        if (!heap_before(h, h->mHeap[child], col)) break;
        heap_place(h, at, h->mHeap[child]);
        at = child;
    }
    heap_place(h, at, col);
}

static void heap_remove(Heap* h, uint32_t col) {
    const uint32_t slot = h->mSlot[col];
    if (!slot) return;
    h->mSlot[col] = 0;
    const uint32_t at = slot - 1;
    const uint32_t last = h->mHeap[--h->mSize];
    if (at == h->mSize) return;
    heap_place(h, at, last);
    heap_up(h, at);
    heap_down(h, h->mSlot[last] - 1);
}

static void heap_set(Heap* h, uint32_t col, uint64_t cost, uint32_t entry) {
    h->mCost[col] = cost;
    h->mEntry[col] = entry;
    if (!h->mSlot[col]) {
        heap_place(h, h->mSize++, col);
        heap_up(h, h->mSize - 1);
    } else {
        const uint32_t at = h->mSlot[col] - 1;
        heap_up(h, at);
        heap_down(h, h->mSlot[col] - 1);
    }
}

/* A usable pivot value: a finite non-zero integer. */
static bool integer_pivot(double v) { return v != 0.0 && isfinite(v) && floor(v) == v; }

typedef struct Elimination {
    double mBound; /* the largest magnitude a step may make */
    Work mA;   /* the current matrix */
    Work mSub; /* the substitution matrix */
    bool* mUsable;     /* per row: a pivot row, still there */
    bool* mPivoted;    /* per row: was a pivot row */
    bool* mEliminable; /* per column: a pivot column, still there */
    bool* mGone;       /* per column: eliminated */
    Heap mHeap;
    /* Work space of a step. */
    uint32_t* mStepCols;   /* w: its columns */
    double* mStepValues;   /* w: its values */
    uint32_t* mStepSlot;   /* per column: its place in w */
    uint32_t* mStepMark;   /* per column: the step it is in w for */
    uint32_t* mSeen;       /* per column: the row visit that met it */
    uint32_t* mDirtyMark;  /* per column: the step it was marked dirty in */
    uint32_t* mDirty;      /* the dirty columns of a step */
    uint32_t mNumDirty;
    uint32_t* mPivotCol;   /* the pivot column's rows, ids and values */
    uint32_t* mPivotIds;
    double* mPivotValues;
    uint32_t mStep, mVisit;
} Elimination;

/* Whether the step through the entry (row r, value p) of a column keeps every magnitude it
 * makes within NES_ELIMINATION_BOUND: w's (at most the row's largest over |p|) and those of
 * the column's rows (at most their largest plus the column's largest magnitude times w's). */
static bool within_bound(const Elimination* e, uint32_t r, double p, double columnLargest,
                         double rowsLargest) {
    const double w = e->mA.mLargest[r] / fabs(p);
    return w <= e->mBound && rowsLargest + columnLargest * w <= e->mBound;
}

/* The cheapest qualifying entry of a column, or none. */
static void evaluate_column(Elimination* e, uint32_t col) {
    Work* a = &e->mA;
    if (!e->mEliminable[col]) {
        heap_remove(&e->mHeap, col);
        return;
    }
    NeIdList* list = &a->mCols[col];
    list_compact(a, list);
    /* The column's entries in both matrices: its own in the substitution matrix, and one for
     * each earlier substitution that names it, which it is substituted into as well. */
    const uint64_t colCount = a->mColCount[col] + e->mSub.mColCount[col] - 1;
    double columnLargest = 0.0, rowsLargest = 0.0;
    for (uint32_t k = 0; k < list->mCount; ++k) {
        const uint32_t id = list->mIds[k];
        columnLargest = larger(columnLargest, fabs(a->mValue[id]));
        rowsLargest = larger(rowsLargest, a->mLargest[a->mRow[id]]);
    }
    bool found = false;
    uint64_t best = 0;
    uint32_t bestRow = 0, bestEntry = 0;
    for (uint32_t k = 0; k < list->mCount; ++k) {
        const uint32_t id = list->mIds[k];
        const uint32_t row = a->mRow[id];
        if (!e->mUsable[row] || !integer_pivot(a->mValue[id]) ||
            !within_bound(e, row, a->mValue[id], columnLargest, rowsLargest))
            continue;
        /* The row's constant term counts as one entry of it. */
        const uint64_t cost = (colCount - 1) * (uint64_t)a->mRowCount[row];
        if (!found || cost < best || (cost == best && row < bestRow)) {
            found = true;
            best = cost;
            bestRow = row;
            bestEntry = id;
        }
    }
    if (found) heap_set(&e->mHeap, col, best, bestEntry);
    else heap_remove(&e->mHeap, col);
}

static void mark_dirty(Elimination* e, uint32_t col) {
    if (e->mDirtyMark[col] == e->mStep) return;
    e->mDirtyMark[col] = e->mStep;
    e->mDirty[e->mNumDirty++] = col;
}

/* Every column of a row of the current matrix. */
static void mark_row_dirty(Elimination* e, uint32_t row) {
    const Work* a = &e->mA;
    const NeIdList* list = &a->mRows[row];
    for (uint32_t q = 0; q < list->mCount; ++q) {
        const uint32_t col = a->mCol[list->mIds[q]];
        if (col != NES_GONE) mark_dirty(e, col);
    }
}

/* ---- One step ----------------------------------------------------------------------------- */

/* The product term of a column step as the sparse kernels form it. */
static double step_term(double columnValue, double w) { return (0.0 + columnValue * w) * -1.0; }

/* Row `row` of m minus columnValue times w: the entries in w's columns change, the others of
 * w's columns are created. In the current matrix also its constant term (minus columnValue
 * times w's) and its largest magnitude, column `pivotCol` left out. Returns the change of the
 * row's entry count, or -1 on a failed allocation. */
static int64_t substitute_row(Elimination* e, Work* m, uint32_t row, uint32_t pivotCol,
                              double columnValue, uint32_t numW, double wConstant) {
    const uint32_t visit = ++e->mVisit;
    NeIdList* list = &m->mRows[row];
    list_compact(m, list);
    double largest = 0.0;
    for (uint32_t k = 0; k < list->mCount; ++k) {
        const uint32_t id = list->mIds[k];
        const uint32_t col = m->mCol[id];
        if (e->mStepMark[col] == e->mStep) {
            m->mValue[id] =
                m->mValue[id] + step_term(columnValue, e->mStepValues[e->mStepSlot[col]]);
            e->mSeen[col] = visit;
        }
        if (col != pivotCol) largest = larger(largest, fabs(m->mValue[id]));
    }
    int64_t created = 0;
    for (uint32_t s = 0; s < numW; ++s) {
        const uint32_t col = e->mStepCols[s];
        if (e->mSeen[col] == visit) continue;
        const double value = 0.0 + step_term(columnValue, e->mStepValues[s]);
        if (!work_add(m, row, col, value)) return -1;
        largest = larger(largest, fabs(value));
        ++created;
    }
    if (!m->mConstant) return created;
    m->mConstant[row] = m->mConstant[row] + step_term(columnValue, wConstant);
    /* A row whose largest magnitude changed changes whether the pivots of its columns keep
     * within the bound. */
    const double before = m->mLargest[row];
    if (largest != before && (largest == largest || before == before)) {
        m->mLargest[row] = largest;
        mark_row_dirty(e, row);
    }
    return created;
}

/* Removes column j through row r with the pivot entry given; false on a failed allocation. */
static bool eliminate_one(Elimination* e, uint32_t r, uint32_t j, uint32_t pivotEntry) {
    Work* a = &e->mA;
    Work* s = &e->mSub;
    ++e->mStep;
    /* The visit counter wraps only after 2^32 row visits; start the marks afresh then. */
    if (e->mVisit > UINT32_MAX - a->mNumRow - s->mNumRow) {
        memset(e->mSeen, 0, s->mNumCol * sizeof(uint32_t));
        e->mVisit = 0;
    }
    e->mNumDirty = 0;
    const double pivot = a->mValue[pivotEntry];

    /* w: row r without column j, divided by the pivot, and its constant term. */
    NeIdList* pivotRow = &a->mRows[r];
    list_compact(a, pivotRow);
    uint32_t numW = 0;
    for (uint32_t k = 0; k < pivotRow->mCount; ++k) {
        const uint32_t id = pivotRow->mIds[k];
        const uint32_t col = a->mCol[id];
        if (col == j) continue;
        e->mStepCols[numW] = col;
        e->mStepValues[numW] = a->mValue[id] / pivot;
        e->mStepSlot[col] = numW;
        e->mStepMark[col] = e->mStep;
        mark_dirty(e, col);
        ++numW;
    }
    const double wConstant = a->mConstant[r] / pivot;

    /* The current matrix: every other row of column j, then row r goes. */
    NeIdList* pivotCol = &a->mCols[j];
    list_compact(a, pivotCol);
    const uint32_t rows = pivotCol->mCount;
    for (uint32_t k = 0; k < rows; ++k) {
        const uint32_t id = pivotCol->mIds[k];
        e->mPivotCol[k] = a->mRow[id];
        e->mPivotIds[k] = id;
        e->mPivotValues[k] = a->mValue[id];
    }
    for (uint32_t k = 0; k < rows; ++k) {
        const uint32_t row = e->mPivotCol[k];
        if (row == r) continue;
        const int64_t created = substitute_row(e, a, row, j, e->mPivotValues[k], numW, wConstant);
        if (created < 0) return false;
        work_remove(a, e->mPivotIds[k]);
        /* A row whose entry count changed changes the cost of every entry it holds. */
        if (created != 1) mark_row_dirty(e, row);
    }
    for (uint32_t k = 0; k < pivotRow->mCount; ++k) work_remove(a, pivotRow->mIds[k]);
    e->mUsable[r] = false;
    e->mPivoted[r] = true;

    /* The substitution matrix: the same column step, w's constant term in the column of the
     * constant. */
    const uint32_t constantCol = s->mNumCol - 1;
    e->mStepCols[numW] = constantCol;
    e->mStepValues[numW] = wConstant;
    e->mStepSlot[constantCol] = numW;
    e->mStepMark[constantCol] = e->mStep;
    NeIdList* subCol = &s->mCols[j];
    list_compact(s, subCol);
    for (uint32_t k = 0; k < subCol->mCount; ++k) {
        const uint32_t id = subCol->mIds[k];
        if (substitute_row(e, s, s->mRow[id], j, s->mValue[id], numW + 1, 0.0) < 0) return false;
        work_remove(s, id);
    }

    e->mEliminable[j] = false;
    e->mGone[j] = true;
    heap_remove(&e->mHeap, j);
    for (uint32_t k = 0; k < e->mNumDirty; ++k) evaluate_column(e, e->mDirty[k]);
    return true;
}

/* ---- Driver ------------------------------------------------------------------------------- */

static void free_elimination(Elimination* e, NeAllocator* al) {
    work_free(&e->mA);
    work_free(&e->mSub);
    void* blocks[] = {e->mUsable,      e->mPivoted,    e->mEliminable, e->mGone,        e->mHeap.mHeap,
                      e->mHeap.mSlot,  e->mHeap.mCost, e->mHeap.mEntry, e->mStepCols,
                      e->mStepValues,  e->mStepSlot,   e->mStepMark,    e->mSeen,
                      e->mDirtyMark,   e->mDirty,      e->mPivotCol,    e->mPivotIds,
                      e->mPivotValues};
    for (size_t k = 0; k < sizeof blocks / sizeof blocks[0]; ++k) give(al, blocks[k]);
    memset(e, 0, sizeof *e);
}

/* The substitution matrix's entries other than zero, columns in their original order. */
static bool take_result(const Elimination* e, NeEliminationResult* out, uint32_t n,
                        NeAllocator* al) {
    const Work* s = &e->mSub;
    const uint32_t columns = s->mNumCol;
    uint32_t left = 0;
    for (uint32_t c = 0; c < columns; ++c) left += !e->mGone[c];
    int32_t* position = (int32_t*)take(al, columns, sizeof(int32_t));
    out->mColumns = neu_create_int_vector(left, al);
    out->mEliminated = neu_create_bool_vector(n, al);
    bool ok = position && out->mColumns && out->mEliminated;
    uint32_t nnz = 0;
    if (ok) {
        for (uint32_t c = 0, k = 0; c < columns; ++c) {
            position[c] = e->mGone[c] ? -1 : (int32_t)k;
            if (!e->mGone[c]) out->mColumns->mX[k++] = (int32_t)c;
        }
        for (uint32_t id = 0; id < s->mCount; ++id)
            nnz += s->mCol[id] != NES_GONE && s->mValue[id] != 0.0;
        out->mSubstitution = neu_create_sparse_matrix(nnz, s->mNumRow, left, al);
        ok = out->mSubstitution != NULL;
    }
    if (ok) {
        /* Counting sort: column starts from the counts, then the rows in ascending order. */
        int32_t* jc = out->mSubstitution->mPattern->mJc;
        int32_t* ir = out->mSubstitution->mPattern->mIr;
        double* x = out->mSubstitution->mValues->mX;
        memset(jc, 0, ((size_t)left + 1) * sizeof(int32_t));
        for (uint32_t id = 0; id < s->mCount; ++id)
            if (s->mCol[id] != NES_GONE && s->mValue[id] != 0.0) ++jc[position[s->mCol[id]] + 1];
        for (uint32_t k = 0; k < left; ++k) jc[k + 1] += jc[k];
        int32_t* cursor = (int32_t*)take(al, left, sizeof(int32_t));
        ok = cursor || !left;
        if (ok) {
            if (left) memcpy(cursor, jc, left * sizeof(int32_t));
            for (uint32_t row = 0; row < s->mNumRow; ++row) {
                const NeIdList* list = &s->mRows[row];
                for (uint32_t k = 0; k < list->mCount; ++k) {
                    const uint32_t id = list->mIds[k];
                    if (s->mCol[id] == NES_GONE || s->mValue[id] == 0.0) continue;
                    const int32_t at = cursor[position[s->mCol[id]]]++;
                    ir[at] = (int32_t)row;
                    x[at] = s->mValue[id];
                }
            }
        }
        give(al, cursor);
    }
    give(al, position);
    return ok;
}

void nes_free_elimination_result(NeEliminationResult* result, NeAllocator* allocator) {
    neu_destroy_sparse_matrix(result->mSubstitution, allocator);
    neu_destroy_int_vector(result->mColumns, allocator);
    neu_destroy_bool_vector(result->mEliminated, allocator);
    memset(result, 0, sizeof *result);
}

bool nes_eliminate(const NeEliminationInput* in, NeEliminationResult* result, NeAllocator* al) {
    memset(result, 0, sizeof *result);
    const uint32_t n = in->mNumStates, d = in->mNumDiffStates;
    Elimination e;
    memset(&e, 0, sizeof e);
    bool ok = build_matrices(in, &e.mA, &e.mSub, al);
    /* The bound: NES_ELIMINATION_GROWTH times the largest finite magnitude of the matrix, at
     * most NES_ELIMINATION_BOUND. */
    double largest = 0.0;
    for (uint32_t id = 0; ok && id < e.mA.mCount; ++id) {
        const double m = fabs(e.mA.mValue[id]);
        if (isfinite(m) && m > largest) largest = m;
    }
    e.mBound = fmin(NES_ELIMINATION_GROWTH * largest, NES_ELIMINATION_BOUND);
    /* The substitution matrix's columns: the current matrix's and the constant's. */
    const uint32_t columns = e.mSub.mNumCol;
    if (ok) {
        e.mUsable = (bool*)take(al, n, sizeof(bool));
        e.mPivoted = (bool*)take(al, n, sizeof(bool));
        e.mEliminable = (bool*)take(al, columns, sizeof(bool));
        e.mGone = (bool*)take(al, columns, sizeof(bool));
        e.mHeap.mHeap = (uint32_t*)take(al, columns, sizeof(uint32_t));
        e.mHeap.mSlot = (uint32_t*)take(al, columns, sizeof(uint32_t));
        e.mHeap.mCost = (uint64_t*)take(al, columns, sizeof(uint64_t));
        e.mHeap.mEntry = (uint32_t*)take(al, columns, sizeof(uint32_t));
        e.mStepCols = (uint32_t*)take(al, columns, sizeof(uint32_t));
        e.mStepValues = (double*)take(al, columns, sizeof(double));
        e.mStepSlot = (uint32_t*)take(al, columns, sizeof(uint32_t));
        e.mStepMark = (uint32_t*)take(al, columns, sizeof(uint32_t));
        e.mSeen = (uint32_t*)take(al, columns, sizeof(uint32_t));
        e.mDirtyMark = (uint32_t*)take(al, columns, sizeof(uint32_t));
        e.mDirty = (uint32_t*)take(al, columns, sizeof(uint32_t));
        /* The pivot column holds at most one entry per row of the current matrix. */
        e.mPivotCol = (uint32_t*)take(al, n, sizeof(uint32_t));
        e.mPivotIds = (uint32_t*)take(al, n, sizeof(uint32_t));
        e.mPivotValues = (double*)take(al, n, sizeof(double));
        ok = e.mEliminable && e.mGone && e.mHeap.mHeap && e.mHeap.mSlot && e.mHeap.mCost &&
             e.mHeap.mEntry && e.mStepCols && e.mStepValues && e.mStepSlot && e.mStepMark &&
             e.mSeen && e.mDirtyMark && e.mDirty &&
             (!n || (e.mUsable && e.mPivoted && e.mPivotCol && e.mPivotIds && e.mPivotValues));
    }
    if (ok) {
        for (uint32_t i = 0; i < n; ++i) {
            bool usable = i >= d;
            for (int f = 0; f < 4; ++f) usable = usable && !in->mRowFlags[f]->mX[i];
            e.mUsable[i] = usable;
            e.mEliminable[i] = i >= d && !(in->mProtected && in->mProtected[i]);
        }
        for (uint32_t c = 0; c < e.mA.mNumCol; ++c) evaluate_column(&e, c);
    }
    uint32_t pivots = 0;
    while (ok && e.mHeap.mSize > 0) {
        const uint32_t j = e.mHeap.mHeap[0];
        const uint32_t entry = e.mHeap.mEntry[j];
        ok = eliminate_one(&e, e.mA.mRow[entry], j, entry);
        ++pivots;
    }
    if (ok) {
        ok = take_result(&e, result, n, al);
        if (ok) {
            for (uint32_t i = 0; i < n; ++i) result->mEliminated->mX[i] = e.mPivoted[i];
            result->mRowsLeft = n - pivots;
        }
    }
    free_elimination(&e, al);
    if (!ok) nes_free_elimination_result(result, al);
    return ok;
}
