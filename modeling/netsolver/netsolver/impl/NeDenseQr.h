/* Private to the solver library: Householder QR with column pivoting of a dense matrix (the
 * LINPACK DQRDC algorithm) and the solves built on it. The index-reduction stage finds hidden
 * constraints with it; the constraint projection of the DAE factors the constraint Jacobian
 * with it.
 *
 * Two departures from DQRDC keep the sparse form of the same steps (NeSparseQr.h) from filling
 * in on chains: the columns start in a fill-reducing order, and a step takes the first of them
 * whose norm is within NES_QR_PIVOT_THRESHOLD of the largest rather than the largest, so that
 * columns of comparable norm are taken in that order; and a step whose pivot column has no
 * value in the step's row trades that row for the first row below with one (in the columns not
 * yet done), so that its reflection mixes only rows of the pivot column. */
#ifndef NE_DENSE_QR_H
#define NE_DENSE_QR_H

#include <math.h>
#include <stdint.h>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeUtilExport.h"

NEU_BEGIN_DECLS

/* A diagonal entry of R whose magnitude does not exceed this counts as zero. */
#define NES_QR_RANK_TOLERANCE 1e-14
/* Below this magnitude the Householder norm is divided by instead of multiplied by its
 * reciprocal, which could overflow. */
#define NES_QR_RECIPROCAL_GUARD 5e-20
/* A column may lead a step when its norm is at least this share of the largest left. */
#define NES_QR_PIVOT_THRESHOLD 0.1
/* Column-norm downdating factor: a norm is recomputed once the downdated one has lost this
 * share of its significance. */
#define NES_QR_DOWNDATE 0.05

/* The least norm of the column that leads a step when the largest left is `largest` (> 0): its
 * share NES_QR_PIVOT_THRESHOLD, and above the rank tolerance while the largest is; the largest
 * itself when it is not. The step takes the first column, in the order of the places, with at
 * least that norm. */
static inline double nes_qr_pivot_least(double largest) {
    if (largest <= NES_QR_RANK_TOLERANCE) return largest;
    const double share = NES_QR_PIVOT_THRESHOLD * largest;
    return share > NES_QR_RANK_TOLERANCE ? share : nextafter(NES_QR_RANK_TOLERANCE, INFINITY);
}

/* DQRDC's test of a downdated column norm q against the norm w it was last computed as, kept
 * being 1 - (the removed part / q)^2: 1 exactly when q can no longer be trusted. */
static inline double nes_qr_downdate_test(double kept, double q, double w) {
    return 1.0 + NES_QR_DOWNDATE * kept * (q / w) * (q / w);
}

/* The factorisation A·P = Q·R of an m x p matrix. The Householder vectors and R share mA as
 * DQRDC leaves them (R in the upper triangle, the vectors below it, their leading elements in
 * mQraux); mPivot[j] is the column of A that became column j. */
typedef struct NeDenseQr {
    uint32_t mRows;    /* m */
    uint32_t mCols;    /* p */
    double* mA;        /* m x p, column-major */
    double* mQraux;    /* p */
    double* mWork;     /* p: column norms while factoring, then a work vector of max(m, p) */
    int32_t* mPivot;   /* p */
    uint32_t* mSwap;   /* p: the row step j traded places with row j (j itself when none) */
    uint32_t mRank;    /* leading diagonal entries of R above NES_QR_RANK_TOLERANCE */
} NeDenseQr;

/* A factorisation of the m x p column-major matrix a (copied), its columns starting in the order
 * given (column order[j] in place j; NULL for their own order); NULL when an allocation
 * fails. */
NeDenseQr* nes_create_dense_qr(uint32_t m, uint32_t p, const double* a, const uint32_t* order,
                               NeAllocator* allocator);

/* A record with zero-filled arrays for an m x p matrix (mWork of max(m, p)); NULL when an
 * allocation fails. With nes_dense_qr_factor_from it lets another implementation of the same
 * steps hand over its state between two steps. */
NeDenseQr* nes_allocate_dense_qr(uint32_t m, uint32_t p, NeAllocator* allocator);
/* Runs the steps from `step` on, mA, mQraux, mWork and mPivot holding what the steps before it
 * left (for step 0: the matrix, its column norms twice and the columns' order), then counts
 * the rank. */
void nes_dense_qr_factor_from(NeDenseQr* qr, uint32_t step);

/* Euclidean norm of x[0..n), scaled against overflow and underflow, skipping zeros. */
double nes_qr_scaled_norm(const double* x, uint32_t n);
void nes_destroy_dense_qr(NeDenseQr* qr, NeAllocator* allocator);

/* y (m) <- Q·y and y <- Q^T·y. */
void nes_dense_qr_apply_q(const NeDenseQr* qr, double* y);
void nes_dense_qr_apply_qt(const NeDenseQr* qr, double* y);

/* For column k of the factored matrix (k >= rank), c (rank) solves R11·c = R12(:, k) by back
 * substitution, R11 being the leading rank x rank block of R. */
void nes_dense_qr_dependent_coefficients(const NeDenseQr* qr, uint32_t k, double* c);

/* The minimum-norm solution x (m) of A^T·x = b (b has p entries) for a factorisation of full
 * column rank (rank = p): x = Q·[R^-T·P^T·b; 0]. Uses the factorisation's work vector. */
void nes_dense_qr_min_norm_transpose_solve(NeDenseQr* qr, const double* b, double* x);

NEU_END_DECLS

#endif
