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
