/* Private to the solver library: Householder QR with column pivoting of a dense matrix (the
 * LINPACK DQRDC algorithm with every column free) and the solves built on it. The index-reduction
 * stage finds hidden constraints with it; the constraint projection of the DAE factors the
 * constraint Jacobian with it. */
#ifndef NE_DENSE_QR_H
#define NE_DENSE_QR_H

#include <stdint.h>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeUtilExport.h"

NEU_BEGIN_DECLS

/* A diagonal entry of R whose magnitude does not exceed this counts as zero. */
#define NES_QR_RANK_TOLERANCE 1e-14
/* Below this magnitude the Householder norm is divided by instead of multiplied by its
 * reciprocal, which could overflow. */
#define NES_QR_RECIPROCAL_GUARD 5e-20
/* Column-norm downdating factor: a norm is recomputed once the downdated one has lost this
 * share of its significance. */
#define NES_QR_DOWNDATE 0.05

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
    uint32_t mRank;    /* leading diagonal entries of R above NES_QR_RANK_TOLERANCE */
} NeDenseQr;

/* A factorisation of the m x p column-major matrix a (copied); NULL when an allocation fails. */
NeDenseQr* nes_create_dense_qr(uint32_t m, uint32_t p, const double* a, NeAllocator* allocator);

/* A record with zero-filled arrays for an m x p matrix (mWork of max(m, p)); NULL when an
 * allocation fails. With nes_dense_qr_factor_from it lets another implementation of the same
 * steps hand over its state between two steps. */
NeDenseQr* nes_allocate_dense_qr(uint32_t m, uint32_t p, NeAllocator* allocator);
/* Runs the steps from `step` on, mA, mQraux, mWork and mPivot holding what the steps before it
 * left (for step 0: the matrix, its column norms twice and the identity order), then counts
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
