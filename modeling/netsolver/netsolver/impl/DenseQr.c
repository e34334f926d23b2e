/* Householder QR with column pivoting, after LINPACK's DQRDC and the Q products of DQRSL, with
 * the pivot choice and the leading rows of NeDenseQr.h. */
#include <math.h>
#include <string.h>

#include "NeDenseQr.h"

/* Factors a dense column-major matrix into Q·R with column pivoting, then uses the factors to
   apply Q or its transpose and to solve triangular systems. Creation copies the columns, seeds
   their norms and runs the factorization. R ends up on and above the diagonal of mA, with the
   reflector tails below it and their leading entries in mQraux. Each step also records a row trade
   in mSwap, so the Q products must replay trades and reflections interleaved. mWork holds
   reference norms while factoring and is scratch space in the transpose solve. */
double nes_qr_scaled_norm(const double* x, uint32_t n) {
    double scale = 0.0, ssq = 1.0;
    for (uint32_t i = 0; i < n; ++i) {
        if (x[i] == 0.0) continue;
        const double a = fabs(x[i]);
        if (scale < a) {
            /* scale² · ssq stays equal to the sum of squares so far, without squaring a raw entry
               that could overflow or underflow. For 3, 4: ssq goes from 1 to 1 + 9/16 = 1.5625
               with scale 4, giving 4 · 1.25 = 5. */
            ssq = 1.0 + ssq * (scale / a) * (scale / a);
            scale = a;
        } else {
            ssq += (a / scale) * (a / scale);
        }
    }
    return scale * sqrt(ssq);
}

static double dot(const double* x, const double* y, uint32_t n) {
    double s = 0.0;
    for (uint32_t i = 0; i < n; ++i) s += x[i] * y[i];
    return s;
}

static void swap_columns(double* a, uint32_t m, uint32_t j, uint32_t k) {
    for (uint32_t i = 0; i < m; ++i) {
        const double t = a[i + (size_t)j * m];
        a[i + (size_t)j * m] = a[i + (size_t)k * m];
        a[i + (size_t)k * m] = t;
    }
}

/* Steps before first must already be complete. Columns from first on must carry those earlier
   reflections, with the norms of their remaining rows in mQraux and mWork. The rank is recounted
   from the top. */
void nes_dense_qr_factor_from(NeDenseQr* qr, uint32_t first) {
    const uint32_t m = qr->mRows, p = qr->mCols;
    double* x = qr->mA;
    double* qraux = qr->mQraux;
    double* work = qr->mWork;
    const uint32_t lup = m < p ? m : p;
    for (uint32_t l = first; l < lup; ++l) {
        /* The last row needs no transformation. */
        if (l + 1 == m) break;
        double maxnrm = 0.0;
        for (uint32_t j = l; j < p; ++j)
            if (qraux[j] > maxnrm) maxnrm = qraux[j];
        uint32_t maxj = l;
        if (maxnrm > 0.0) {
            const double least = nes_qr_pivot_least(maxnrm);
            while (!(qraux[maxj] >= least)) ++maxj;
        }
        if (maxj != l) {
            swap_columns(x, m, l, maxj);
            /* Only maxj needs the old values of l, because qraux[l] is overwritten below and
               work[l] is not read by later steps. */
            qraux[maxj] = qraux[l];
            work[maxj] = work[l];
            const int32_t jp = qr->mPivot[maxj];
            qr->mPivot[maxj] = qr->mPivot[l];
            qr->mPivot[l] = jp;
        }
        /* A zero here and an identity swap make this step a no-op in reflect and trade, which is
           what a column with no nonzero left relies on when it continues early. */
        qraux[l] = 0.0;
        qr->mSwap[l] = l;
        double* xl = x + l + (size_t)l * m; /* x(l:m, l) */
        const uint32_t len = m - l;
        /* The leading row: row l, or the first below with a value of the pivot column, which
         * trades places with it in the columns from l on. */
        uint32_t first = 0;
        while (first < len && xl[first] == 0.0) ++first;
        if (first == len) continue;
        if (first > 0) {
            /* Columns left of l keep their reflector tails where they are, so the trades cannot be
               gathered into one permutation applied up front. */
            for (uint32_t j = l; j < p; ++j) {
                double* xj = x + l + (size_t)j * m;
                const double t = xj[0];
                xj[0] = xj[first];
                xj[first] = t;
            }
            qr->mSwap[l] = l + first;
        }
        double nrmxl = nes_qr_scaled_norm(xl, len);
        /* Taking the sign of the leading entry makes xl[0] / nrmxl nonnegative, so adding 1 below
           cannot cancel. For (3, 4), nrmxl is 5, v is (1.6, 0.8) and the diagonal of R becomes -5. */
        nrmxl = copysign(nrmxl, xl[0]);
        /* The reciprocal of a tiny norm could overflow, so small values are divided by directly. */
        if (fabs(nrmxl) >= NES_QR_RECIPROCAL_GUARD) {
            const double r = 1.0 / nrmxl;
            for (uint32_t i = 0; i < len; ++i) xl[i] *= r;
        } else {
            for (uint32_t i = 0; i < len; ++i) xl[i] /= nrmxl;
        }
        xl[0] += 1.0;
        for (uint32_t j = l + 1; j < p; ++j) {
            double* xj = x + l + (size_t)j * m;
            const double t = -dot(xl, xj, len) / xl[0];
            for (uint32_t i = 0; i < len; ++i) xj[i] += t * xl[i];
            if (qraux[j] == 0.0) continue;
            /* Share of the squared norm left once row l drops out. With norm 5 and entry 3 it is 1
               - 0.36 = 0.64, so the norm becomes 5 · 0.8 = 4. */
            double tt = 1.0 - (fabs(xj[0]) / qraux[j]) * (fabs(xj[0]) / qraux[j]);
            if (tt < 0.0) tt = 0.0;
            const double kept = tt;
            if (nes_qr_downdate_test(kept, qraux[j], work[j]) != 1.0) {
                qraux[j] *= sqrt(kept);
            } else {
                /* Recomputing from the rows below l discards the error built up by downdating, and
                   work[j] becomes the new reference. */
                qraux[j] = nes_qr_scaled_norm(xj + 1, len - 1);
                work[j] = qraux[j];
            }
        }
        /* The diagonal slot is needed for R, so the reflector's leading entry moves to qraux. */
        qraux[l] = xl[0];
        xl[0] = -nrmxl;
    }
    /* Counting stops at the first diagonal entry not above the tolerance, even if a later one is
       larger. */
    qr->mRank = 0;
    while (qr->mRank < lup &&
           fabs(x[qr->mRank + (size_t)qr->mRank * m]) > NES_QR_RANK_TOLERANCE)
        ++qr->mRank;
}


NeDenseQr* nes_allocate_dense_qr(uint32_t m, uint32_t p, NeAllocator* allocator) {
    NeDenseQr* qr = (NeDenseQr*)allocator->mCallocFcn(allocator, 1, sizeof(NeDenseQr));
    if (!qr) return NULL;
    qr->mRows = m;
    qr->mCols = p;
    const size_t cells = (size_t)m * p;
    /* Factoring needs one entry per column, while the transpose solve needs one per row. */
    const size_t workLength = (m > p ? m : p);
    if (cells) qr->mA = (double*)allocator->mCallocFcn(allocator, cells, sizeof(double));
    if (p) qr->mQraux = (double*)allocator->mCallocFcn(allocator, p, sizeof(double));
    if (p) qr->mPivot = (int32_t*)allocator->mCallocFcn(allocator, p, sizeof(int32_t));
    if (p) qr->mSwap = (uint32_t*)allocator->mCallocFcn(allocator, p, sizeof(uint32_t));
    for (uint32_t j = 0; qr->mSwap && j < p; ++j) qr->mSwap[j] = j;
    if (workLength) qr->mWork = (double*)allocator->mCallocFcn(allocator, workLength, sizeof(double));
    /* A NULL array counts as a failure only when its size is nonzero, so empty matrices still
       succeed. */
    if ((cells && !qr->mA) || (p && (!qr->mQraux || !qr->mPivot || !qr->mSwap)) ||
        (workLength && !qr->mWork)) {
        nes_destroy_dense_qr(qr, allocator);
        return NULL;
    }
    return qr;
}

/* Column j of the working copy is column order[j] of a, or j without an order, and mPivot keeps
   that index into a. The caller's matrix is left unchanged. Returns NULL if allocation fails;
   otherwise the result is released with nes_destroy_dense_qr. */
NeDenseQr* nes_create_dense_qr(uint32_t m, uint32_t p, const double* a, const uint32_t* order,
                               NeAllocator* allocator) {
    NeDenseQr* qr = nes_allocate_dense_qr(m, p, allocator);
    if (!qr) return NULL;
    for (uint32_t j = 0; j < p; ++j) {
        const uint32_t col = order ? order[j] : j;
        if (m) memcpy(qr->mA + (size_t)j * m, a + (size_t)col * m, m * sizeof(double));
        qr->mQraux[j] = nes_qr_scaled_norm(qr->mA + (size_t)j * m, m);
        qr->mWork[j] = qr->mQraux[j];
        qr->mPivot[j] = (int32_t)col;
    }
    nes_dense_qr_factor_from(qr, 0);
    return qr;
}

void nes_destroy_dense_qr(NeDenseQr* qr, NeAllocator* allocator) {
    if (!qr) return;
    if (qr->mA) allocator->mFreeFcn(allocator, qr->mA);
    if (qr->mQraux) allocator->mFreeFcn(allocator, qr->mQraux);
    if (qr->mPivot) allocator->mFreeFcn(allocator, qr->mPivot);
    if (qr->mSwap) allocator->mFreeFcn(allocator, qr->mSwap);
    if (qr->mWork) allocator->mFreeFcn(allocator, qr->mWork);
    allocator->mFreeFcn(allocator, qr);
}

/* Number of Householder transformations that were formed. */
static uint32_t num_reflections(const NeDenseQr* qr) {
    const uint32_t k = qr->mRows < qr->mCols ? qr->mRows : qr->mCols;
    /* The smaller of mCols and mRows - 1: 5 by 3 gives 3, 3 by 5 gives 2. The zero test keeps the
       unsigned subtraction from wrapping. */
    return qr->mRows == 0 ? 0 : (k < qr->mRows - 1 ? k : qr->mRows - 1);
}

/* y <- H_j·y, H_j = I - v·v^T / v_0 with v = (qraux_j, x(j+1:m, j)). */
static void reflect(const NeDenseQr* qr, uint32_t j, double* y) {
    const uint32_t m = qr->mRows;
    const double lead = qr->mQraux[j];
    if (lead == 0.0) return;
    const double* v = qr->mA + j + (size_t)j * m;
    double s = lead * y[j];
    for (uint32_t i = 1; i < m - j; ++i) s += v[i] * y[j + i];
    const double t = -s / lead;
    y[j] += t * lead;
    for (uint32_t i = 1; i < m - j; ++i) y[j + i] += t * v[i];
}

/* y's entries j and the one row j traded places with at step j. */
static void trade(const NeDenseQr* qr, uint32_t j, double* y) {
    const double t = y[j];
    y[j] = y[qr->mSwap[j]];
    y[qr->mSwap[j]] = t;
}

/* Q is the product of trade then reflection over ascending steps, so applying it to y runs the
   steps backwards, reflecting before trading. y has mRows entries and is overwritten. */
void nes_dense_qr_apply_q(const NeDenseQr* qr, double* y) {
    for (uint32_t j = num_reflections(qr); j-- > 0;) {
        reflect(qr, j, y);
        trade(qr, j, y);
    }
}

/* Each trade and reflection is its own inverse, so the transpose runs the same pairs in the
   opposite order. */
void nes_dense_qr_apply_qt(const NeDenseQr* qr, double* y) {
    const uint32_t ju = num_reflections(qr);
    for (uint32_t j = 0; j < ju; ++j) {
        trade(qr, j, y);
        reflect(qr, j, y);
    }
}

/* Back substitution on the leading mRank rows of R, expressing factored column k through the first
   mRank factored columns. Both k and the entries of c are pivoted positions, which mPivot maps to
   original columns. */
void nes_dense_qr_dependent_coefficients(const NeDenseQr* qr, uint32_t k, double* c) {
    const uint32_t m = qr->mRows, r = qr->mRank;
    const double* x = qr->mA;
    for (uint32_t i = r; i-- > 0;) {
        double s = x[i + (size_t)k * m];
        for (uint32_t j = i + 1; j < r; ++j) s -= x[i + (size_t)j * m] * c[j];
        c[i] = s / x[i + (size_t)i * m];
    }
}

/* Finds the shortest x with Aᵀ·x = b by solving Rᵀ·y = b in pivoted order, then forming x = Q·y.
   It divides by each diagonal entry of R, so mRank must equal mCols. The norms in mWork are
   overwritten. */
void nes_dense_qr_min_norm_transpose_solve(NeDenseQr* qr, const double* b, double* x) {
    const uint32_t m = qr->mRows, p = qr->mCols;
    const double* a = qr->mA;
    double* y = qr->mWork;
    /* Entries past mCols stay zero, which is what gives x its minimum norm. */
    for (uint32_t i = 0; i < m; ++i) y[i] = 0.0;
    for (uint32_t j = 0; j < p; ++j) {
        double s = b[qr->mPivot[j]];
        for (uint32_t i = 0; i < j; ++i) s -= a[i + (size_t)j * m] * y[i];
        y[j] = s / a[j + (size_t)j * m];
    }
    nes_dense_qr_apply_q(qr, y);
    for (uint32_t i = 0; i < m; ++i) x[i] = y[i];
}
