/* The search for hidden constraints of the index-reduction stage (NeHiddenConstraints.h). */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "NeDenseQr.h"
#include "NeHiddenConstraints.h"
#include "NePatternAssembly.h"
#include "NeSparseQr.h"

/* Coefficients and products of the combinations at or below this magnitude count as zero. */
static const double kZero = NES_QR_RANK_TOLERANCE;

void nes_free_constraints(NeConstraints* c, NeAllocator* a) {
    void* blocks[] = {c->mReplaced, c->mTRow, c->mTCol, c->mJcRow,
                      c->mJcCol,    c->mTValue, c->mJcValue};
    for (size_t k = 0; k < sizeof blocks / sizeof blocks[0]; ++k)
        if (blocks[k]) a->mFreeFcn(a, blocks[k]);
    memset(c, 0, sizeof *c);
}

/* A matrix by rows: for each row its entries' columns and their places in the pattern, in
 * the pattern's order. */
typedef struct ByRows {
    uint32_t* mStart; /* rows + 1 */
    uint32_t* mCol;
    uint32_t* mPlace;
} ByRows;

static void free_by_rows(ByRows* r, NeAllocator* a) {
    void* blocks[] = {r->mStart, r->mCol, r->mPlace};
    for (size_t k = 0; k < 3; ++k)
        if (blocks[k]) a->mFreeFcn(a, blocks[k]);
    memset(r, 0, sizeof *r);
}

static bool by_rows(const NeSparsityPattern* p, uint32_t rows, ByRows* r, NeAllocator* a) {
    memset(r, 0, sizeof *r);
    const uint32_t nnz = nes_nnz(p);
    r->mStart = (uint32_t*)a->mCallocFcn(a, (size_t)rows + 1, sizeof(uint32_t));
    r->mCol = nnz ? (uint32_t*)a->mCallocFcn(a, nnz, sizeof(uint32_t)) : NULL;
    r->mPlace = nnz ? (uint32_t*)a->mCallocFcn(a, nnz, sizeof(uint32_t)) : NULL;
    uint32_t* cursor = rows ? (uint32_t*)a->mCallocFcn(a, rows, sizeof(uint32_t)) : NULL;
    const bool ok = r->mStart && (!nnz || (r->mCol && r->mPlace)) && (!rows || cursor);
    if (ok) {
        for (uint32_t k = 0; k < nnz; ++k) ++r->mStart[p->mIr[k] + 1];
        for (uint32_t i = 0; i < rows; ++i) r->mStart[i + 1] += r->mStart[i];
        if (rows) memcpy(cursor, r->mStart, rows * sizeof(uint32_t));
        for (uint32_t c = 0; c < p->mNumCol; ++c)
            for (int32_t k = p->mJc[c]; k < p->mJc[c + 1]; ++k) {
                const uint32_t at = cursor[p->mIr[k]]++;
                r->mCol[at] = c;
                r->mPlace[at] = (uint32_t)k;
            }
    }
    if (cursor) a->mFreeFcn(a, cursor);
    if (!ok) free_by_rows(r, a);
    return ok;
}

/* One term weight·value of a combination's product with a matrix, at the value's place. */
typedef struct Term {
    uint32_t mPlace;
    uint32_t mCol;
    double mValue;
} Term;

static int compare_terms(const void* x, const void* y) {
    const uint32_t a = ((const Term*)x)->mPlace, b = ((const Term*)y)->mPlace;
    return a < b ? -1 : (a > b ? 1 : 0);
}

/* The sums over each column c < limit of weight·value, each in the order of the column's
 * entries (as a dense combination sums them, the rows without weight adding nothing), as
 * (column, sum) pairs in ascending column order into sums; returns their count. terms has room
 * for the weighted rows' entries. */
static uint32_t combine(const uint32_t* rows, const double* weights, uint32_t count,
                        const ByRows* m, const double* values, uint32_t limit, Term* terms,
                        Term* sums) {
    uint32_t numTerms = 0;
    for (uint32_t q = 0; q < count; ++q)
        for (uint32_t e = m->mStart[rows[q]]; e < m->mStart[rows[q] + 1]; ++e) {
            if (m->mCol[e] >= limit) continue;
            terms[numTerms].mPlace = m->mPlace[e];
            terms[numTerms].mCol = m->mCol[e];
            terms[numTerms++].mValue = weights[q] * values[m->mPlace[e]];
        }
    if (numTerms > 1) qsort(terms, numTerms, sizeof(Term), compare_terms);
    uint32_t numSums = 0;
    for (uint32_t t = 0; t < numTerms;) {
        const uint32_t col = terms[t].mCol;
        double sum = 0.0;
        for (; t < numTerms && terms[t].mCol == col; ++t) sum += terms[t].mValue;
        sums[numSums].mCol = col;
        sums[numSums++].mValue = sum;
    }
    return numSums;
}

static bool any_sum_above_zero(const Term* sums, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k)
        if (fabs(sums[k].mValue) > kZero) return true;
    return false;
}

/* ids (holding `used`) moved to a block of `room`; false when that fails. */
static bool grow_ids(uint32_t** ids, uint32_t used, uint32_t room, NeAllocator* a) {
    uint32_t* grown = (uint32_t*)a->mCallocFcn(a, room, sizeof(uint32_t));
    if (!grown) return false;
    if (used) memcpy(grown, *ids, used * sizeof(uint32_t));
    if (*ids) a->mFreeFcn(a, *ids);
    *ids = grown;
    return true;
}

/* A dependent combination kept: its equation and its weights (rows ascending). */
typedef struct Combination {
    uint32_t mRow;
    uint32_t mFirst, mCount; /* its weights in the shared arrays */
} Combination;

static int compare_combinations(const void* x, const void* y) {
    const uint32_t a = ((const Combination*)x)->mRow, b = ((const Combination*)y)->mRow;
    return a < b ? -1 : (a > b ? 1 : 0);
}

/* The entries of a combination's weights, by row. */
static void sort_weights(uint32_t* rows, double* weights, uint32_t count) {
    for (uint32_t x = 1; x < count; ++x)
        for (uint32_t y = x; y > 0 && rows[y - 1] > rows[y]; --y) {
            const uint32_t r = rows[y];
            rows[y] = rows[y - 1];
            rows[y - 1] = r;
            const double w = weights[y];
            weights[y] = weights[y - 1];
            weights[y - 1] = w;
        }
}

/* Room for `need` weights in the shared arrays (holding `used`); false when that fails. */
static bool reserve_weights(uint32_t** rows, double** weights, uint32_t* capacity, uint32_t used,
                            uint64_t need, NeAllocator* a) {
    if (need <= *capacity) return true;
    uint64_t grown = 2 * (uint64_t)*capacity;
    if (grown < need) grown = need;
    if (grown > UINT32_MAX) return false;
    uint32_t* r = (uint32_t*)a->mCallocFcn(a, (size_t)grown, sizeof(uint32_t));
    double* w = (double*)a->mCallocFcn(a, (size_t)grown, sizeof(double));
    if (!r || !w) {
        if (r) a->mFreeFcn(a, r);
        if (w) a->mFreeFcn(a, w);
        return false;
    }
    if (used) {
        memcpy(r, *rows, used * sizeof(uint32_t));
        memcpy(w, *weights, used * sizeof(double));
    }
    if (*rows) a->mFreeFcn(a, *rows);
    if (*weights) a->mFreeFcn(a, *weights);
    *rows = r;
    *weights = w;
    *capacity = (uint32_t)grown;
    return true;
}

/* The candidate equations, their rank-revealing QR, the dependent combinations and the
 * constraints among them that act on the differential states. The QR works on the sparse
 * block and takes the dense DQRDC's steps exactly (NeSparseQr.h), so the combinations are the
 * dense ones; they are kept sparse: a combination's weights are its dependent equation and the
 * independent ones its back substitution reaches. */
bool nes_find_constraints(const NeConstraintSearch* j, NeConstraints* out, NeAllocator* a) {
    const uint32_t n = j->mNumStates, d = j->mNumDiffStates, nu = j->mNumInputs;
    const uint32_t m = n - d; /* algebraic columns */
    memset(out, 0, sizeof *out);
    if (m == 0) return true;

    int32_t* candidateOf = (int32_t*)a->mCallocFcn(a, n, sizeof(int32_t));
    uint32_t* candidates = (uint32_t*)a->mCallocFcn(a, m, sizeof(uint32_t));
    bool ok = candidateOf && candidates;
    uint32_t numCandidates = 0;
    for (uint32_t i = 0; ok && i < n; ++i) {
        candidateOf[i] = -1;
        if (i < d || j->mVarying[0]->mX[i] || j->mVarying[1]->mX[i] || j->mVarying[2]->mX[i])
            continue;
        candidateOf[i] = (int32_t)numCandidates;
        candidates[numCandidates++] = i;
    }
    const NeSparsityPattern* dp = j->mDxfPattern;
    const double* dv = j->mDxf;
    NeSparseQr* qr = NULL;
    if (ok && numCandidates > 0) {
        /* The transposed block: algebraic columns as rows, candidate equations as columns. */
        int32_t* jc = (int32_t*)a->mCallocFcn(a, (size_t)numCandidates + 1, sizeof(int32_t));
        uint32_t entries = 0;
        for (uint32_t c = d; c < n; ++c)
            for (int32_t k = dp->mJc[c]; k < dp->mJc[c + 1]; ++k)
                entries += candidateOf[dp->mIr[k]] >= 0;
        int32_t* ir = entries ? (int32_t*)a->mCallocFcn(a, entries, sizeof(int32_t)) : NULL;
        double* x = entries ? (double*)a->mCallocFcn(a, entries, sizeof(double)) : NULL;
        int32_t* cursor = (int32_t*)a->mCallocFcn(a, numCandidates, sizeof(int32_t));
        ok = jc && cursor && (!entries || (ir && x));
        if (ok) {
            for (uint32_t c = d; c < n; ++c)
                for (int32_t k = dp->mJc[c]; k < dp->mJc[c + 1]; ++k)
                    if (candidateOf[dp->mIr[k]] >= 0) ++jc[candidateOf[dp->mIr[k]] + 1];
            for (uint32_t q = 0; q < numCandidates; ++q) jc[q + 1] += jc[q];
            memcpy(cursor, jc, numCandidates * sizeof(int32_t));
            for (uint32_t c = d; c < n; ++c)
                for (int32_t k = dp->mJc[c]; k < dp->mJc[c + 1]; ++k)
                    if (candidateOf[dp->mIr[k]] >= 0) {
                        const int32_t at = cursor[candidateOf[dp->mIr[k]]]++;
                        ir[at] = (int32_t)(c - d);
                        x[at] = dv[k];
                    }
            qr = nes_create_sparse_qr(m, numCandidates, jc, ir, x, a);
            ok = qr != NULL;
        }
        void* blocks[] = {jc, ir, x, cursor};
        for (size_t k = 0; k < 4; ++k)
            if (blocks[k]) a->mFreeFcn(a, blocks[k]);
    }
    const uint32_t rank = qr ? nes_sparse_qr_rank(qr) : 0;
    const uint32_t dependent = qr ? numCandidates - rank : 0;
    ByRows dxfRows, dufRows;
    memset(&dxfRows, 0, sizeof dxfRows);
    memset(&dufRows, 0, sizeof dufRows);
    uint32_t* index = NULL;
    double* coefficients = NULL;
    uint32_t* weightRows = NULL;
    double* weights = NULL;
    Combination* kept = NULL;
    Term* terms = NULL;
    Term* sums = NULL;
    uint32_t numKept = 0, numWeights = 0, weightRoom = 0;
    if (ok && dependent > 0) {
        ok = by_rows(dp, n, &dxfRows, a) && by_rows(j->mDufPattern, n, &dufRows, a);
        index = rank ? (uint32_t*)a->mCallocFcn(a, rank, sizeof(uint32_t)) : NULL;
        coefficients = rank ? (double*)a->mCallocFcn(a, rank, sizeof(double)) : NULL;
        ok = ok && reserve_weights(&weightRows, &weights, &weightRoom, 0, 2 * (uint64_t)dependent, a);
        kept = (Combination*)a->mCallocFcn(a, dependent, sizeof(Combination));
        const uint32_t termRoom = (nes_nnz(dp) > nes_nnz(j->mDufPattern)
                                       ? nes_nnz(dp)
                                       : nes_nnz(j->mDufPattern)) + 1;
        terms = (Term*)a->mCallocFcn(a, termRoom, sizeof(Term));
        sums = (Term*)a->mCallocFcn(a, termRoom, sizeof(Term));
        ok = ok && (!rank || (index && coefficients)) && weightRows && weights && kept && terms &&
             sums;
    }
    for (uint32_t q = rank; ok && q < numCandidates; ++q) {
        /* Its own equation and at most one weight per independent one reached. */
        const uint32_t reached = nes_sparse_qr_dependent_coefficients(qr, q, index, coefficients);
        ok = reserve_weights(&weightRows, &weights, &weightRoom, numWeights,
                             (uint64_t)numWeights + reached + 1, a);
        if (!ok) break;
        uint32_t* rows = weightRows + numWeights;
        double* w = weights + numWeights;
        uint32_t count = 0;
        rows[count] = candidates[nes_sparse_qr_pivot(qr, q)];
        w[count++] = 1.0;
        for (uint32_t e = 0; e < reached; ++e)
            if (fabs(coefficients[e]) > kZero) {
                rows[count] = candidates[nes_sparse_qr_pivot(qr, index[e])];
                w[count++] = -coefficients[e];
            }
        sort_weights(rows, w, count);
        /* A combination through which an input acts is no constraint on the states. */
        const uint32_t numSums = combine(rows, w, count, &dufRows, j->mDuf, nu, terms,
                                         sums);
        if (any_sum_above_zero(sums, numSums)) continue;
        kept[numKept].mRow = candidates[nes_sparse_qr_pivot(qr, q)];
        kept[numKept].mFirst = numWeights;
        kept[numKept++].mCount = count;
        numWeights += count;
    }
    /* By their dependent equation. */
    if (ok && numKept > 1) qsort(kept, numKept, sizeof(Combination), compare_combinations);
    /* The constraints, into arrays that grow: T's rows (constraint, equation, weight) and Jc's
     * (replaced equation, state, value), then copied into the result. */
    uint32_t* tEquation = NULL;
    double* tWeight = NULL;
    uint32_t* tConstraint = NULL;
    uint32_t* jState = NULL;
    double* jValue = NULL;
    uint32_t* jEquation = NULL;
    uint32_t tRoom = 0, jRoom = 0, numT = 0, numJ = 0;
    /* Per state: the constraints of two states that named it, and the last of them; per
     * combination kept: its Jacobian's two states and values when it had two. */
    uint32_t* named =
        ok && numKept ? (uint32_t*)a->mCallocFcn(a, d ? d : 1, sizeof(uint32_t)) : NULL;
    uint32_t* lastOf =
        ok && numKept ? (uint32_t*)a->mCallocFcn(a, d ? d : 1, sizeof(uint32_t)) : NULL;
    Term* pairs = ok && numKept ? (Term*)a->mCallocFcn(a, 2 * (size_t)numKept, sizeof(Term)) : NULL;
    uint32_t widest = 0;
    for (uint32_t k = 0; k < numKept; ++k)
        if (kept[k].mCount > widest) widest = kept[k].mCount;
    uint32_t* mergedRows =
        ok && numKept ? (uint32_t*)a->mCallocFcn(a, 2 * (size_t)widest, sizeof(uint32_t)) : NULL;
    double* mergedWeights =
        ok && numKept ? (double*)a->mCallocFcn(a, 2 * (size_t)widest, sizeof(double)) : NULL;
    ok = ok && (!numKept || (named && lastOf && pairs && mergedRows && mergedWeights));
    if (ok && numKept > 0) {
        out->mReplaced = (uint32_t*)a->mCallocFcn(a, numKept, sizeof(uint32_t));
        ok = out->mReplaced != NULL;
    }
    for (uint32_t k = 0; ok && k < numKept; ++k) {
        const uint32_t own = kept[k].mRow;
        const uint32_t* rows = weightRows + kept[k].mFirst;
        const double* w = weights + kept[k].mFirst;
        uint32_t count = kept[k].mCount;
        uint32_t numSums = combine(rows, w, count, &dxfRows, dv, d, terms, sums);
        /* A purely algebraic redundancy constrains no state. */
        if (!any_sum_above_zero(sums, numSums)) continue;
        uint32_t states = 0;
        Term* pair = pairs + 2 * (size_t)k;
        for (uint32_t e = 0; e < numSums; ++e)
            if (fabs(sums[e].mValue) > kZero && states++ < 2) pair[states - 1] = sums[e];
        /* A constraint of two states, one of which two earlier such constraints named (a group
         * of elements that one variable ties, as the springs of a chain their force), is taken
         * relative to the last of those instead: its combination minus the ratio of their values
         * there times the earlier one's, which leaves that state out. Its group's constraints
         * so form a chain, not a star around that state, whose projection would fill in. */
        int32_t before = -1;
        uint32_t at = 0;
        for (uint32_t q = 0; states == 2 && before < 0 && q < 2; ++q)
            if (named[pair[q].mCol] >= 2) {
                before = (int32_t)lastOf[pair[q].mCol];
                at = q;
            }
        if (before >= 0) {
            const Term* earlier = pairs + 2 * (size_t)before;
            const double ratio =
                pair[at].mValue /
                (earlier[0].mCol == pair[at].mCol ? earlier[0] : earlier[1]).mValue;
            /* Both combinations' weights merged by equation: w - ratio·w'. */
            const uint32_t* rb = weightRows + kept[before].mFirst;
            const double* wb = weights + kept[before].mFirst;
            uint32_t x = 0, y = 0, m = 0;
            while (x < count || y < kept[before].mCount) {
                if (y == kept[before].mCount || (x < count && rows[x] < rb[y])) {
                    mergedRows[m] = rows[x];
                    mergedWeights[m++] = w[x++] - ratio * 0.0;
                } else if (x == count || rb[y] < rows[x]) {
                    mergedRows[m] = rb[y];
                    mergedWeights[m++] = 0.0 - ratio * wb[y++];
                } else {
                    mergedRows[m] = rows[x];
                    mergedWeights[m++] = w[x++] - ratio * wb[y++];
                }
            }
            const uint32_t chained =
                combine(mergedRows, mergedWeights, m, &dxfRows, dv, d, terms, sums);
            if (any_sum_above_zero(sums, chained)) {
                rows = mergedRows;
                w = mergedWeights;
                count = m;
                numSums = chained;
            } else {
                numSums = combine(rows, w, count, &dxfRows, dv, d, terms, sums);
            }
        }
        if (states == 2)
            for (uint32_t q = 0; q < 2; ++q) {
                ++named[pair[q].mCol];
                lastOf[pair[q].mCol] = k;
            }
        const uint32_t constraint = out->mCount;
        out->mReplaced[out->mCount++] = own;
        const uint32_t jBefore = jRoom, tBefore = tRoom;
        ok = reserve_weights(&jState, &jValue, &jRoom, numJ, (uint64_t)numJ + numSums, a) &&
             reserve_weights(&tEquation, &tWeight, &tRoom, numT, (uint64_t)numT + count, a) &&
             (jRoom == jBefore || grow_ids(&jEquation, numJ, jRoom, a)) &&
             (tRoom == tBefore || grow_ids(&tConstraint, numT, tRoom, a));
        for (uint32_t e = 0; ok && e < numSums; ++e)
            if (fabs(sums[e].mValue) > kZero) {
                jEquation[numJ] = own;
                jState[numJ] = sums[e].mCol;
                jValue[numJ++] = sums[e].mValue;
            }
        for (uint32_t e = 0; ok && e < count; ++e)
            if (w[e] != 0.0) {
                tConstraint[numT] = constraint;
                tEquation[numT] = rows[e];
                tWeight[numT++] = w[e];
            }
    }
    if (ok && out->mCount > 0) {
        out->mTRow = (uint32_t*)a->mCallocFcn(a, numT ? numT : 1, sizeof(uint32_t));
        out->mTCol = (uint32_t*)a->mCallocFcn(a, numT ? numT : 1, sizeof(uint32_t));
        out->mTValue = (double*)a->mCallocFcn(a, numT ? numT : 1, sizeof(double));
        out->mJcRow = (uint32_t*)a->mCallocFcn(a, numJ ? numJ : 1, sizeof(uint32_t));
        out->mJcCol = (uint32_t*)a->mCallocFcn(a, numJ ? numJ : 1, sizeof(uint32_t));
        out->mJcValue = (double*)a->mCallocFcn(a, numJ ? numJ : 1, sizeof(double));
        ok =
            out->mTRow && out->mTCol && out->mTValue && out->mJcRow && out->mJcCol && out->mJcValue;
        if (ok) {
            if (numT) {
                memcpy(out->mTRow, tConstraint, numT * sizeof(uint32_t));
                memcpy(out->mTCol, tEquation, numT * sizeof(uint32_t));
                memcpy(out->mTValue, tWeight, numT * sizeof(double));
            }
            if (numJ) {
                memcpy(out->mJcRow, jEquation, numJ * sizeof(uint32_t));
                memcpy(out->mJcCol, jState, numJ * sizeof(uint32_t));
                memcpy(out->mJcValue, jValue, numJ * sizeof(double));
            }
            out->mNumT = numT;
            out->mNumJc = numJ;
        }
    }
    void* scratch[] = {tEquation, tWeight, tConstraint, jState,     jValue,       jEquation,
                       named,     lastOf,  pairs,       mergedRows, mergedWeights};
    for (size_t k = 0; k < sizeof scratch / sizeof scratch[0]; ++k)
        if (scratch[k]) a->mFreeFcn(a, scratch[k]);
    nes_destroy_sparse_qr(qr, a);
    free_by_rows(&dxfRows, a);
    free_by_rows(&dufRows, a);
    void* blocks[] = {candidateOf, candidates, index, coefficients, weightRows, weights, kept,
                      terms, sums};
    for (size_t k = 0; k < sizeof blocks / sizeof blocks[0]; ++k)
        if (blocks[k]) a->mFreeFcn(a, blocks[k]);
    if (!ok) nes_free_constraints(out, a);
    return ok;
}

