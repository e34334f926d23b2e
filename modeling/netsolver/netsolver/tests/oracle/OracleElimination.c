/* The variable elimination before it worked in place, as the oracle of nes_eliminate: find the
 * pivot by counting every row and scanning every column, then rebuild both matrices from the
 * extracted row and column, the matrix without the column, their product and a sum. The
 * constant terms are the current matrix's last column, held by every row. */
#include "OracleElimination.h"

#include <math.h>
#include <string.h>

#include "netsolver/netutil/NeKernels.h"
#include "netsolver/netutil/NeSparseMatrix.h"

typedef struct Elimination {
    NeSparseMatrix* mA;         /* the current matrix: remaining equations x remaining columns, the
                           * constant terms the last */
    NeSparseMatrix* mSub;       /* substitution: states x remaining columns */
    NeBoolVector* mUsable;      /* per remaining equation */
    NeBoolVector* mEliminable;  /* per remaining column */
    NeIntVector* mRowMap;       /* parent equation of each remaining equation */
    NeIntVector* mColMap;       /* original column of each remaining column */
    NeIntVector* mRowCounts;    /* work: entries per remaining equation */
    double* mLargest;           /* work: largest magnitude per remaining equation */
    double mBound;              /* the largest magnitude a step may make */
    NeBoolVector* mEliminated;  /* per parent equation */
} Elimination;

static void free_elimination(Elimination* e, NeAllocator* a) {
    neu_destroy_sparse_matrix(e->mA, a);
    neu_destroy_sparse_matrix(e->mSub, a);
    neu_destroy_bool_vector(e->mUsable, a);
    neu_destroy_bool_vector(e->mEliminable, a);
    neu_destroy_int_vector(e->mRowMap, a);
    neu_destroy_int_vector(e->mColMap, a);
    neu_destroy_int_vector(e->mRowCounts, a);
    if (e->mLargest) a->mFreeFcn(a, e->mLargest);
    neu_destroy_bool_vector(e->mEliminated, a);
    memset(e, 0, sizeof *e);
}

/* A usable pivot value: a finite non-zero integer. */
static bool integer_pivot(double v) { return v != 0.0 && isfinite(v) && floor(v) == v; }

/* A magnitude that is not a number stays the largest. */
static double larger(double largest, double m) { return m > largest || m != m ? m : largest; }

/* The first qualifying entry of least cost in column-major order; false when there is none. */
static bool find_pivot(Elimination* e, int32_t* entry, uint32_t* row, uint32_t* col) {
    const NeSparsityPattern* p = e->mA->mPattern;
    const NeSparsityPattern* sp = e->mSub->mPattern;
    const double* v = e->mA->mValues->mX;
    const uint32_t coefficients = p->mNumCol - 1; /* the constant terms' column last */
    neu_iv_equals_zero(e->mRowCounts);
    for (uint32_t i = 0; i < p->mNumRow; ++i) e->mLargest[i] = 0.0;
    for (uint32_t c = 0; c < p->mNumCol; ++c)
        for (int32_t k = p->mJc[c]; k < p->mJc[c + 1]; ++k) {
            ++e->mRowCounts->mX[p->mIr[k]];
            if (c < coefficients)
                e->mLargest[p->mIr[k]] = larger(e->mLargest[p->mIr[k]], fabs(v[k]));
        }
    bool found = false;
    uint64_t best = 0;
    for (uint32_t j = 0; j < p->mNumCol; ++j) {
        if (!e->mEliminable->mX[j]) continue;
        const uint64_t colCount =
            (uint64_t)(p->mJc[j + 1] - p->mJc[j]) + (uint64_t)(sp->mJc[j + 1] - sp->mJc[j]) - 1;
        double columnLargest = 0.0, rowsLargest = 0.0;
        for (int32_t k = p->mJc[j]; k < p->mJc[j + 1]; ++k) {
            columnLargest = larger(columnLargest, fabs(v[k]));
            rowsLargest = larger(rowsLargest, e->mLargest[p->mIr[k]]);
        }
        for (int32_t k = p->mJc[j]; k < p->mJc[j + 1]; ++k) {
            const uint32_t r = (uint32_t)p->mIr[k];
            if (!e->mUsable->mX[r] || !integer_pivot(v[k])) continue;
            const double w = e->mLargest[r] / fabs(v[k]);
            if (!(w <= e->mBound && rowsLargest + columnLargest * w <= e->mBound)) continue;
            const uint64_t cost = (colCount - 1) * (uint64_t)(e->mRowCounts->mX[r] - 1);
            if (!found || cost < best) {
                found = true;
                best = cost;
                *entry = k;
                *row = r;
                *col = j;
            }
        }
    }
    return found;
}

/* m - column j of m times w, without column j. */
static NeSparseMatrix* substitute(const NeSparseMatrix* m, uint32_t j, const NeSparseMatrix* w,
                                  NeAllocator* a) {
    NeSparseMatrix* column = neu_extract_col(m, j, a);
    NeSparseMatrix* rest = neu_remove_col(m, j, a);
    NeSparseMatrix* product = column ? neu_create_product_sparse_matrix(column, w, a) : NULL;
    NeSparseMatrix* result = NULL;
    if (rest && product) {
        neu_rv_timesequals_r(product->mValues, -1.0);
        result = neu_create_sum_sparse_matrix(rest, product, a);
    }
    neu_destroy_sparse_matrix(column, a);
    neu_destroy_sparse_matrix(rest, a);
    neu_destroy_sparse_matrix(product, a);
    return result;
}

static void drop_bool(NeBoolVector* v, uint32_t i) {
    memmove(v->mX + i, v->mX + i + 1, v->mN - i - 1);
    --v->mN;
}

static void drop_int(NeIntVector* v, uint32_t i) {
    memmove(v->mX + i, v->mX + i + 1, (size_t)(v->mN - i - 1) * sizeof(int32_t));
    --v->mN;
}

/* One elimination step with the pivot at (r, j); false when an allocation fails. */
static bool eliminate_one(Elimination* e, int32_t entry, uint32_t r, uint32_t j, NeAllocator* a) {
    const double pivot = e->mA->mValues->mX[entry];
    NeSparseMatrix* row = neu_extract_row(e->mA, r, a);
    NeSparseMatrix* w = row ? neu_remove_col(row, j, a) : NULL;
    neu_destroy_sparse_matrix(row, a);
    if (!w) return false;
    neu_rv_divequals_r(w->mValues, pivot);
    NeSparseMatrix* substituted = substitute(e->mA, j, w, a);
    NeSparseMatrix* next = substituted ? neu_remove_row(substituted, r, a) : NULL;
    NeSparseMatrix* sub = next ? substitute(e->mSub, j, w, a) : NULL;
    neu_destroy_sparse_matrix(substituted, a);
    neu_destroy_sparse_matrix(w, a);
    if (!sub) {
        neu_destroy_sparse_matrix(next, a);
        return false;
    }
    neu_destroy_sparse_matrix(e->mA, a);
    neu_destroy_sparse_matrix(e->mSub, a);
    e->mA = next;
    e->mSub = sub;
    e->mEliminated->mX[e->mRowMap->mX[r]] = 1;
    drop_bool(e->mUsable, r);
    drop_int(e->mRowMap, r);
    drop_int(e->mRowCounts, r);
    drop_bool(e->mEliminable, j);
    drop_int(e->mColMap, j);
    return true;
}

/* [DXF | DUF | DTF | F(0)] from the parent's values at the zero input, the last column holding
 * a value for every row. */
static NeSparseMatrix* current_matrix(const NeSparsityPattern* const patterns[3],
                                      const NeRealVector* const values[3],
                                      const NeRealVector* constant, uint32_t n, NeAllocator* a) {
    NeSparseMatrix* result = NULL;
    for (int k = 0; k < 3; ++k) {
        NeSparseMatrix* part = neu_assemble_sparse_matrix(patterns[k], values[k], a);
        NeSparseMatrix* joined = NULL;
        if (part) joined = result ? neu_create_hcat_sparse_matrix(result, part, a)
                                  : neu_copy_sparse_matrix(part, a);
        neu_disassemble_sparse_matrix(part, a);
        neu_destroy_sparse_matrix(result, a);
        if (!joined) return NULL;
        result = joined;
    }
    NeSparseMatrix* terms = neu_create_sparse_matrix(n, n, 1, a);
    if (terms) {
        terms->mPattern->mJc[0] = 0;
        terms->mPattern->mJc[1] = (int32_t)n;
        for (uint32_t i = 0; i < n; ++i) {
            terms->mPattern->mIr[i] = (int32_t)i;
            terms->mValues->mX[i] = constant && i < constant->mN ? constant->mX[i] : 0.0;
        }
    }
    NeSparseMatrix* joined = terms ? neu_create_hcat_sparse_matrix(result, terms, a) : NULL;
    neu_destroy_sparse_matrix(terms, a);
    neu_destroy_sparse_matrix(result, a);
    return joined;
}

/* The identity of the n states over the columns. */
static NeSparseMatrix* first_substitution(uint32_t n, uint32_t columns, NeAllocator* a) {
    NeSparseMatrix* s = neu_create_sparse_matrix(n, n, columns, a);
    if (!s) return NULL;
    for (uint32_t c = 0; c <= columns; ++c) s->mPattern->mJc[c] = (int32_t)(c < n ? c : n);
    for (uint32_t i = 0; i < n; ++i) {
        s->mPattern->mIr[i] = (int32_t)i;
        s->mValues->mX[i] = 1.0;
    }
    return s;
}

bool oracle_eliminate(const NeEliminationInput* in, NeEliminationResult* out, NeAllocator* a) {
    memset(out, 0, sizeof *out);
    Elimination state;
    Elimination* e = &state;
    memset(e, 0, sizeof *e);
    const uint32_t n = in->mNumStates, d = in->mNumDiffStates, nu = in->mNumInputs;
    const uint32_t columns = n + nu + 2;
    e->mA = current_matrix(in->mPatterns, in->mValues, in->mConstant, n, a);
    e->mSub = first_substitution(n, columns, a);
    e->mUsable = neu_create_bool_vector(n, a);
    e->mEliminable = neu_create_bool_vector(columns, a);
    e->mRowMap = neu_create_int_vector(n, a);
    e->mColMap = neu_create_int_vector(columns, a);
    e->mRowCounts = neu_create_int_vector(n, a);
    e->mLargest = (double*)a->mCallocFcn(a, n ? n : 1, sizeof(double));
    e->mEliminated = neu_create_bool_vector(n, a);
    if (!e->mA || !e->mSub || !e->mUsable || !e->mEliminable || !e->mRowMap || !e->mColMap ||
        !e->mRowCounts || !e->mLargest || !e->mEliminated) {
        free_elimination(e, a);
        return false;
    }
    /* NES_ELIMINATION_GROWTH times the largest finite coefficient, at most the integers'. */
    double largest = 0.0;
    const NeSparsityPattern* ap = e->mA->mPattern;
    for (int32_t k = 0; k < ap->mJc[ap->mNumCol - 1]; ++k) {
        const double m = fabs(e->mA->mValues->mX[k]);
        if (isfinite(m) && m > largest) largest = m;
    }
    e->mBound = fmin(NES_ELIMINATION_GROWTH * largest, NES_ELIMINATION_BOUND);
    neu_iv_equals_index(e->mRowMap);
    neu_iv_equals_index(e->mColMap);
    for (uint32_t i = 0; i < n; ++i) {
        bool usable = i >= d;
        for (int f = 0; f < 4; ++f) usable = usable && !in->mRowFlags[f]->mX[i];
        e->mUsable->mX[i] = usable;
        e->mEliminable->mX[i] = i >= d && !(in->mProtected && in->mProtected[i]);
    }
    int32_t entry = 0;
    uint32_t r = 0, j = 0;
    while (find_pivot(e, &entry, &r, &j))
        if (!eliminate_one(e, entry, r, j, a)) {
            free_elimination(e, a);
            return false;
        }
    out->mSubstitution = neu_clean_sparse_matrix(e->mSub, a);
    out->mColumns = neu_copy_int_vector(e->mColMap, a);
    out->mEliminated = neu_copy_bool_vector(e->mEliminated, a);
    out->mRowsLeft = e->mRowMap->mN;
    free_elimination(e, a);
    return out->mSubstitution && out->mColumns && out->mEliminated;
}
