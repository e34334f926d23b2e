/* Private to the solver library: Householder QR with column pivoting of a sparse matrix that
 * takes exactly the steps of the dense one (NeDenseQr.h: DQRDC's steps from COLAMD's order of
 * the columns, each taking the first column whose norm is near the largest, and trading rows
 * so that each leading row has a value of its pivot column) on the entries that are not zero:
 * the same pivot order, the same rank and bit for bit the same R, Householder vectors and
 * solves, at a cost that follows the entries and their fill instead of m x p. On a chain of
 * equations (a ladder of resistors, springs in series) the fill stays bounded.
 *
 * Every dense operation that the sparse form leaves out adds or multiplies an exact zero, which
 * changes nothing but possibly the sign of a zero. The column norms that DQRDC downdates are
 * downdated for the columns a step touches; for the others the step leaves them as they are,
 * except that DQRDC recomputes a norm that has lost too much against its last computed value,
 * which the sparse form does at the same steps. Where the two could part, the factorisation is
 * the dense one itself: a matrix with an entry that is not finite (a zero times it is not
 * zero), a factorisation that met one on the way, and one whose fill makes it dense anyway
 * (it continues with the dense steps from where it is). */
#ifndef NE_SPARSE_QR_H
#define NE_SPARSE_QR_H

#include <stdbool.h>
#include <stdint.h>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeUtilExport.h"

NEU_BEGIN_DECLS

typedef struct NeSparseQr NeSparseQr;

/* A factorisation P_r·A·P = Q·R of the m x p matrix given by columns (P_r the rows' trades) (jc: p + 1 starts, ir and
 * values: the entries, rows ascending within a column, a row listed twice keeping its last
 * value); NULL when an allocation fails. */
NeSparseQr* nes_create_sparse_qr(uint32_t m, uint32_t p, const int32_t* jc, const int32_t* ir,
                                 const double* values, NeAllocator* allocator);
/* The same, choosing whether fill may hand the factorisation over to the dense steps (it never
 * changes the result; the tests follow the sparse steps to the end with it clear). */
NeSparseQr* nes_create_sparse_qr_choosing(uint32_t m, uint32_t p, const int32_t* jc,
                                          const int32_t* ir, const double* values,
                                          bool mayGoDense, NeAllocator* allocator);
void nes_destroy_sparse_qr(NeSparseQr* qr, NeAllocator* allocator);

/* The order in which the factorisations' places start (order[j] the column of place j): COLAMD's
 * fill-reducing order of the columns of the m x p matrix given by columns, its entries of value
 * zero left out. false when an allocation fails. */
bool nes_qr_column_order(uint32_t m, uint32_t p, const int32_t* jc, const int32_t* ir,
                         const double* values, uint32_t* order, NeAllocator* allocator);

/* Leading diagonal entries of R above NES_QR_RANK_TOLERANCE. */
uint32_t nes_sparse_qr_rank(const NeSparseQr* qr);
/* The column of A that became column j. */
uint32_t nes_sparse_qr_pivot(const NeSparseQr* qr, uint32_t j);

/* For column k >= rank of the factored matrix, the solution c of R11·c = R12(:, k) by back
 * substitution (R11 the leading rank x rank block of R): writes the positions i (< rank)
 * where c may be non-zero, descending, with c_i, and returns their count (at most rank). The
 * others are zero. false-free: no allocation. */
uint32_t nes_sparse_qr_dependent_coefficients(NeSparseQr* qr, uint32_t k, uint32_t* index,
                                              double* value);

/* The minimum-norm solution x (m) of A^T·x = b (b has p entries) for a factorisation of full
 * column rank (rank = p). */
void nes_sparse_qr_min_norm_transpose_solve(NeSparseQr* qr, const double* b, double* x);

/* Whether the factorisation went the dense way (for the tests). */
int nes_sparse_qr_is_dense(const NeSparseQr* qr);
/* The entries of R and the Householder vectors the sparse steps hold (for the tests). */
uint64_t nes_sparse_qr_entries(const NeSparseQr* qr);

NEU_END_DECLS

#endif
