/* The search for hidden constraints before it was sparse, as the oracle of nes_find_constraints:
 * the candidate block as a dense matrix, its dense QR, and the combinations as dense vectors of
 * the equations. */
#include "OracleConstraints.h"

#include <math.h>
#include <string.h>

#include "NeDenseQr.h"
#include "NeSparseQr.h"

/* Coefficients and products of the combinations at or below this magnitude count as zero. */
static const double kZero = NES_QR_RANK_TOLERANCE;

/* One dependent combination over the equations, as a dense vector. */
typedef struct Combination {
    uint32_t mRow; /* its dependent equation */
    double* mWeights; /* n */
} Combination;

/* (combination · columns c0..c1-1 of the matrix) into out (c1 - c0). */
static void combine_columns(const double* weights, const NeSparsityPattern* p, const double* v,
                            uint32_t c0, uint32_t c1, double* out) {
    for (uint32_t c = c0; c < c1; ++c) {
        double sum = 0.0;
        for (int32_t k = p->mJc[c]; k < p->mJc[c + 1]; ++k) sum += weights[p->mIr[k]] * v[k];
        out[c - c0] = sum;
    }
}

static bool any_above_zero(const double* x, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (fabs(x[i]) > kZero) return true;
    return false;
}

/* The dense factorisation, its places starting in the order the sparse one starts them in. */
static NeDenseQr* dense_in_order(uint32_t m, uint32_t p, const double* block, NeAllocator* a) {
    uint32_t nnz = 0;
    for (size_t k = 0; k < (size_t)m * p; ++k) nnz += block[k] != 0.0;
    int32_t* jc = (int32_t*)a->mCallocFcn(a, (size_t)p + 1, sizeof(int32_t));
    int32_t* ir = (int32_t*)a->mCallocFcn(a, nnz ? nnz : 1, sizeof(int32_t));
    double* x = (double*)a->mCallocFcn(a, nnz ? nnz : 1, sizeof(double));
    uint32_t* order = (uint32_t*)a->mCallocFcn(a, p ? p : 1, sizeof(uint32_t));
    NeDenseQr* qr = NULL;
    if (jc && ir && x && order) {
        uint32_t e = 0;
        for (uint32_t j = 0; j < p; ++j) {
            for (uint32_t i = 0; i < m; ++i)
                if (block[i + (size_t)j * m] != 0.0) {
                    ir[e] = (int32_t)i;
                    x[e++] = block[i + (size_t)j * m];
                }
            jc[j + 1] = (int32_t)e;
        }
        if (nes_qr_column_order(m, p, jc, ir, x, order, a))
            qr = nes_create_dense_qr(m, p, block, order, a);
    }
    void* blocks[] = {jc, ir, x, order};
    for (size_t k = 0; k < 4; ++k)
        if (blocks[k]) a->mFreeFcn(a, blocks[k]);
    return qr;
}

/* The candidate equations, their rank-revealing QR, the dependent combinations and the
 * constraints among them that act on the differential states. */
bool oracle_find_constraints(const NeConstraintSearch* j, NeConstraints* out, NeAllocator* a) {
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
    NeDenseQr* qr = NULL;
    if (ok && numCandidates > 0) {
        /* The transposed block: algebraic columns as rows, candidate equations as columns. */
        double* block = (double*)a->mCallocFcn(a, (size_t)m * numCandidates, sizeof(double));
        ok = block != NULL;
        if (ok) {
            const NeSparsityPattern* dp = j->mDxfPattern;
            const double* dv = j->mDxf;
            for (uint32_t c = d; c < n; ++c)
                for (int32_t k = dp->mJc[c]; k < dp->mJc[c + 1]; ++k)
                    if (candidateOf[dp->mIr[k]] >= 0)
                        block[(c - d) + (size_t)candidateOf[dp->mIr[k]] * m] = dv[k];
            qr = dense_in_order(m, numCandidates, block, a);
            a->mFreeFcn(a, block);
            ok = qr != NULL;
        }
    }
    const uint32_t rank = qr ? qr->mRank : 0;
    const uint32_t dependent = qr ? numCandidates - rank : 0;
    double* weights = NULL;
    double* coefficients = NULL;
    double* row = NULL;
    if (ok && dependent > 0) {
        weights = (double*)a->mCallocFcn(a, (size_t)n * dependent, sizeof(double));
        coefficients = rank ? (double*)a->mCallocFcn(a, rank, sizeof(double)) : NULL;
        row = (double*)a->mCallocFcn(a, n + nu + 1, sizeof(double));
        out->mReplaced = (uint32_t*)a->mCallocFcn(a, dependent, sizeof(uint32_t));
        ok = weights && (!rank || coefficients) && row && out->mReplaced;
    }
    uint32_t kept = 0;
    for (uint32_t q = rank; ok && q < numCandidates; ++q) {
        double* w = weights + (size_t)n * kept;
        w[candidates[qr->mPivot[q]]] = 1.0;
        if (rank) nes_dense_qr_dependent_coefficients(qr, q, coefficients);
        for (uint32_t i = 0; i < rank; ++i)
            if (fabs(coefficients[i]) > kZero) w[candidates[qr->mPivot[i]]] = -coefficients[i];
        /* A combination through which an input acts is no constraint on the states. */
        combine_columns(w, j->mDufPattern, j->mDuf, 0, nu, row);
        if (any_above_zero(row, nu)) {
            memset(w, 0, (size_t)n * sizeof(double));
            continue;
        }
        out->mReplaced[kept++] = candidates[qr->mPivot[q]];
    }
    /* Sort the combinations by their dependent equation (insertion sort on both). */
    for (uint32_t x = 1; ok && x < kept; ++x)
        for (uint32_t y = x; y > 0 && out->mReplaced[y - 1] > out->mReplaced[y]; --y) {
            const uint32_t t = out->mReplaced[y];
            out->mReplaced[y] = out->mReplaced[y - 1];
            out->mReplaced[y - 1] = t;
            for (uint32_t i = 0; i < n; ++i) {
                const double tw = weights[(size_t)n * y + i];
                weights[(size_t)n * y + i] = weights[(size_t)n * (y - 1) + i];
                weights[(size_t)n * (y - 1) + i] = tw;
            }
        }
    if (ok && kept > 0) {
        const size_t bound = (size_t)kept * n;
        out->mTRow = (uint32_t*)a->mCallocFcn(a, bound, sizeof(uint32_t));
        out->mTCol = (uint32_t*)a->mCallocFcn(a, bound, sizeof(uint32_t));
        out->mTValue = (double*)a->mCallocFcn(a, bound, sizeof(double));
        out->mJcRow = (uint32_t*)a->mCallocFcn(a, bound, sizeof(uint32_t));
        out->mJcCol = (uint32_t*)a->mCallocFcn(a, bound, sizeof(uint32_t));
        out->mJcValue = (double*)a->mCallocFcn(a, bound, sizeof(double));
        ok = out->mTRow && out->mTCol && out->mTValue && out->mJcRow && out->mJcCol &&
             out->mJcValue;
    }
    /* Per state: the constraints of two states that named it and the last of them; per
     * combination: its Jacobian's two states and values when it had two. */
    uint32_t* named = ok && kept ? (uint32_t*)a->mCallocFcn(a, d ? d : 1, sizeof(uint32_t)) : NULL;
    uint32_t* lastOf = ok && kept ? (uint32_t*)a->mCallocFcn(a, d ? d : 1, sizeof(uint32_t)) : NULL;
    uint32_t* pairState =
        ok && kept ? (uint32_t*)a->mCallocFcn(a, 2 * (size_t)kept, sizeof(uint32_t)) : NULL;
    double* pairValue =
        ok && kept ? (double*)a->mCallocFcn(a, 2 * (size_t)kept, sizeof(double)) : NULL;
    double* chain = ok && kept ? (double*)a->mCallocFcn(a, n, sizeof(double)) : NULL;
    ok = ok && (!kept || (named && lastOf && pairState && pairValue && chain));
    for (uint32_t k = 0; ok && k < kept; ++k) {
        const double* w = weights + (size_t)n * k;
        combine_columns(w, j->mDxfPattern, j->mDxf, 0, d, row);
        /* A purely algebraic redundancy constrains no state. */
        if (!any_above_zero(row, d)) continue;
        uint32_t states = 0;
        for (uint32_t c = 0; c < d; ++c)
            if (fabs(row[c]) > kZero && states++ < 2) {
                pairState[2 * k + states - 1] = c;
                pairValue[2 * k + states - 1] = row[c];
            }
        /* Two states, one of which two earlier such constraints named: relative to the last of
         * those (nes_find_constraints). */
        int32_t before = -1;
        uint32_t at = 0;
        for (uint32_t q = 0; states == 2 && before < 0 && q < 2; ++q)
            if (named[pairState[2 * k + q]] >= 2) {
                before = (int32_t)lastOf[pairState[2 * k + q]];
                at = q;
            }
        if (before >= 0) {
            const uint32_t hub = pairState[2 * k + at];
            const uint32_t b = (uint32_t)before;
            const double earlier =
                pairState[2 * b] == hub ? pairValue[2 * b] : pairValue[2 * b + 1];
            const double ratio = pairValue[2 * k + at] / earlier;
            const double* wb = weights + (size_t)n * b;
            for (uint32_t i = 0; i < n; ++i) chain[i] = w[i] - ratio * wb[i];
            combine_columns(chain, j->mDxfPattern, j->mDxf, 0, d, row);
            if (any_above_zero(row, d)) w = chain;
            else combine_columns(w, j->mDxfPattern, j->mDxf, 0, d, row);
        }
        if (states == 2)
            for (uint32_t q = 0; q < 2; ++q) {
                ++named[pairState[2 * k + q]];
                lastOf[pairState[2 * k + q]] = k;
            }
        const uint32_t constraint = out->mCount;
        out->mReplaced[out->mCount++] = out->mReplaced[k];
        for (uint32_t c = 0; c < d; ++c)
            if (fabs(row[c]) > kZero) {
                out->mJcRow[out->mNumJc] = out->mReplaced[constraint];
                out->mJcCol[out->mNumJc] = c;
                out->mJcValue[out->mNumJc++] = row[c];
            }
        for (uint32_t i = 0; i < n; ++i)
            if (w[i] != 0.0) {
                out->mTRow[out->mNumT] = constraint;
                out->mTCol[out->mNumT] = i;
                out->mTValue[out->mNumT++] = w[i];
            }
    }
    nes_destroy_dense_qr(qr, a);
    void* scratch[] = {named, lastOf, pairState, pairValue, chain};
    for (size_t k = 0; k < sizeof scratch / sizeof scratch[0]; ++k)
        if (scratch[k]) a->mFreeFcn(a, scratch[k]);
    if (candidateOf) a->mFreeFcn(a, candidateOf);
    if (candidates) a->mFreeFcn(a, candidates);
    if (weights) a->mFreeFcn(a, weights);
    if (coefficients) a->mFreeFcn(a, coefficients);
    if (row) a->mFreeFcn(a, row);
    if (!ok) nes_free_constraints(out, a);
    return ok;
}

