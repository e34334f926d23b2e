/* In-place kernels over vectors and compressed-column patterns, and the byte checksum. Names
 * give the destination first, a type prefix per operand (rv real vector, iv integer vector, bv
 * boolean vector, sm sparse matrix as values plus pattern, sp pattern, r/i/b scalars) and an
 * operator word; generated code calls them by name. The kernels allocate nothing and check no
 * lengths: loops run over the operand the comment names ("over y"), and the other operands must
 * be long enough. */
#ifndef NE_KERNELS_H
#define NE_KERNELS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeUtilExport.h"
#include "netsolver/netutil/NeVector.h"

NEU_BEGIN_DECLS

/* ---- Real vectors ------------------------------------------------------------------------ */

/* y[i] = a over y. */
NEU_EXPORT void neu_rv_equals_r(NeRealVector* y, double a);
NEU_EXPORT void neu_rv_equals_zero(NeRealVector* y);
/* Copies x.mN elements of x to the front of y. */
NEU_EXPORT void neu_rv_equals_rv(NeRealVector* y, const NeRealVector* x);
NEU_EXPORT void neu_rv_firstequals_rv(NeRealVector* y, const NeRealVector* x);
/* y[i] += x[i], -= x[i], += a·x[i] over y. */
NEU_EXPORT void neu_rv_plusequals_rv(NeRealVector* y, const NeRealVector* x);
NEU_EXPORT void neu_rv_minusequals_rv(NeRealVector* y, const NeRealVector* x);
NEU_EXPORT void neu_rv_plusequals_r_times_rv(NeRealVector* y, const NeRealVector* x, double a);
NEU_EXPORT void neu_rv_timesequals_r(NeRealVector* y, double a);
NEU_EXPORT void neu_rv_divequals_r(NeRealVector* y, double a);
NEU_EXPORT void neu_rv_dottimesequals_rv(NeRealVector* y, const NeRealVector* x);
NEU_EXPORT void neu_rv_dotdivequals_rv(NeRealVector* y, const NeRealVector* x);
/* y[0..a.mN) += a, then y[a.mN..a.mN + b.mN) += b. */
NEU_EXPORT void neu_rv_plusequals_rv_semicolon_rv(NeRealVector* y, const NeRealVector* a,
                                                  const NeRealVector* b);
/* y[i] = x[idx[i]] over y. */
NEU_EXPORT void neu_rv_equals_rv_of_iv(NeRealVector* y, const NeRealVector* x,
                                       const NeIntVector* idx);
/* Over flags: where flags[i] != 0, y[i] += x[k++]. */
NEU_EXPORT void neu_rv_of_iv_plusequals_rv(NeRealVector* y, const NeIntVector* flags,
                                           const NeRealVector* x);
/* Over mask: where mask[i] != 0, y[k++] += x[i]. */
NEU_EXPORT void neu_rv_plusequals_rv_of_bv(NeRealVector* y, const NeRealVector* x,
                                           const NeBoolVector* mask);
/* Over y: where mask[i] != 0, y[i] += x[k++]. */
NEU_EXPORT void neu_rv_of_bv_plusequals_rv(NeRealVector* y, const NeBoolVector* mask,
                                           const NeRealVector* x);
/* Over y: where mask[i] != 0, y[i] = a. */
NEU_EXPORT void neu_rv_of_bv_equals_r(NeRealVector* y, const NeBoolVector* mask, double a);
/* Over y: where mask[i] == 1, y[i] = a. */
NEU_EXPORT void neu_rv_selected_equals_r(NeRealVector* y, const NeBoolVector* mask, double a);
/* The positions of y with mask[i] == 1 are numbered 0, 1, 2, ...; the one numbered idx[p]
 * receives x[p] (idx ascending). */
NEU_EXPORT void neu_rv_selected_of_indices_equals_rv(NeRealVector* y, const NeBoolVector* mask,
                                                     const NeIntVector* idx,
                                                     const NeRealVector* x);
/* Euclidean norm, summed in element order; 0.0 when empty. */
NEU_EXPORT double neu_norm_rv(const NeRealVector* x);
/* Largest element (the first of equal ones); -infinity when empty. */
NEU_EXPORT double neu_max_rv(const NeRealVector* x);
/* Number of elements not equal to 0.0 (NaN counts). */
NEU_EXPORT uint32_t neu_nnz_rv(const NeRealVector* x);
/* True when some element equals a (NaN equals nothing). */
NEU_EXPORT bool neu_any_rv_equalequals_r(const NeRealVector* x, double a);
/* True when the first x.mN elements of both hold the same bytes (bit patterns); true when x is
 * empty. */
NEU_EXPORT bool neu_rv_equalequals_rv(const NeRealVector* x, const NeRealVector* y);

/* ---- Integer vectors --------------------------------------------------------------------- */

NEU_EXPORT void neu_iv_equals_i(NeIntVector* v, int32_t a);
NEU_EXPORT void neu_iv_equals_zero(NeIntVector* v);
/* v[i] = i. */
NEU_EXPORT void neu_iv_equals_index(NeIntVector* v);
/* Copies w.mN elements of w to the front of v. */
NEU_EXPORT void neu_iv_equals_iv(NeIntVector* v, const NeIntVector* w);
NEU_EXPORT void neu_iv_plusequals_i(NeIntVector* v, int32_t a);
/* v[i] *= w[i] over v. */
NEU_EXPORT void neu_iv_dottimesequals_iv(NeIntVector* v, const NeIntVector* w);
/* v[i] = map[v[i]] over v. */
NEU_EXPORT void neu_map_iv(NeIntVector* v, const NeIntVector* map);
/* v[idx[i]] = w[i] over idx. */
NEU_EXPORT void neu_iv_of_iv_equals_iv(NeIntVector* v, const NeIntVector* idx,
                                       const NeIntVector* w);
/* v[i] = w[idx[i]] over v. */
NEU_EXPORT void neu_iv_equals_iv_of_iv(NeIntVector* v, const NeIntVector* w,
                                       const NeIntVector* idx);
/* Over w: where mask[i] == 1, v[k++] = w[i]. */
NEU_EXPORT void neu_iv_equals_iv_of_bv(NeIntVector* v, const NeIntVector* w,
                                       const NeBoolVector* mask);
/* Over w: inclusive v[i] = w[0] + ... + w[i]; exclusive v[i] = w[0] + ... + w[i-1]. */
NEU_EXPORT void neu_iv_equals_cumsum_iv(NeIntVector* v, const NeIntVector* w, bool inclusive);
/* Writes the ascending positions i with w[i] != 0 to v and sets v.mN to their number. */
NEU_EXPORT void neu_find_iv(NeIntVector* v, const NeIntVector* w);
/* Ascending, in place. */
NEU_EXPORT void neu_sort_iv(NeIntVector* v);
/* Sum, wrapping in 32 bits; 0 when empty. */
NEU_EXPORT uint32_t neu_sum_iv(const NeIntVector* v);
/* Largest element; INT32_MIN when empty. */
NEU_EXPORT int32_t neu_max_iv(const NeIntVector* v);
NEU_EXPORT uint32_t neu_nnz_iv(const NeIntVector* v);
NEU_EXPORT bool neu_any_iv(const NeIntVector* v);
/* True when the first v.mN elements of both are equal; true when v is empty. */
NEU_EXPORT bool neu_iv_equalequals_iv(const NeIntVector* v, const NeIntVector* w);

/* ---- Boolean vectors --------------------------------------------------------------------- */

NEU_EXPORT void neu_bv_equals_b(NeBoolVector* m, unsigned char b);
NEU_EXPORT void neu_bv_equals_false(NeBoolVector* m);
/* Copies n.mN bytes of n to the front of m. */
NEU_EXPORT void neu_bv_equals_bv(NeBoolVector* m, const NeBoolVector* n);
/* 1 becomes 0, every other value becomes 1. */
NEU_EXPORT void neu_negate_bv(NeBoolVector* m);
/* m[i] |= n[i] over m. */
NEU_EXPORT void neu_bv_orequals_bv(NeBoolVector* m, const NeBoolVector* n);
/* m[idx[i]] = b over idx. */
NEU_EXPORT void neu_bv_of_iv_equals_b(NeBoolVector* m, const NeIntVector* idx, unsigned char b);
/* m[i] = n[idx[i]] over idx. */
NEU_EXPORT void neu_bv_equals_bv_of_iv(NeBoolVector* m, const NeBoolVector* n,
                                       const NeIntVector* idx);
/* Number of elements equal to 1. */
NEU_EXPORT uint32_t neu_ntrue_bv(const NeBoolVector* m);
/* Writes the ascending positions i with m[i] == 1 to v; v.mN is not changed. */
NEU_EXPORT void neu_find_bv(NeIntVector* v, const NeBoolVector* m);

/* ---- Sparse matrices and patterns -------------------------------------------------------- */

/* y += A·x, entry by entry. */
NEU_EXPORT void neu_rv_plusequals_sm_times_rv(NeRealVector* y, const NeRealVector* values,
                                              const NeSparsityPattern* pattern,
                                              const NeRealVector* x);
/* y += A·x with each row's product accumulated in work (pattern.mNumRow long, left zero). */
NEU_EXPORT void neu_rv_plusequals_sm_times_rv_work(NeRealVector* y, const NeRealVector* values,
                                                   const NeSparsityPattern* pattern,
                                                   const NeRealVector* x, NeRealVector* work);
/* y += A·x where x is the concatenation of count vector records stored one after another. */
NEU_EXPORT void neu_rv_plusequals_sm_times_rv_array(NeRealVector* y, const NeRealVector* values,
                                                    const NeSparsityPattern* pattern,
                                                    const NeRealVector* x, uint32_t count);
/* y[ir[k]] += a·values[k] over the entries of column j. */
NEU_EXPORT void neu_rv_plusequals_r_times_sm_column(NeRealVector* y, const NeRealVector* values,
                                                    const NeSparsityPattern* pattern, uint32_t j,
                                                    double a);
/* values[k] *= s[ir[k]] for every entry. */
NEU_EXPORT void neu_sm_equals_rv_times_samesm(NeRealVector* values,
                                              const NeSparsityPattern* pattern,
                                              const NeRealVector* s);
/* y[j] = the largest magnitude in column j (0.0 when empty; NaN never wins), over the columns. */
NEU_EXPORT void neu_maxabscol_sm(NeRealVector* y, const NeRealVector* values,
                                 const NeSparsityPattern* pattern);
/* m is cleared, then m[r] = 1 for every row r holding an entry. */
NEU_EXPORT void neu_bv_equals_findnzrows_sp(NeBoolVector* m, const NeSparsityPattern* pattern);
/* v is cleared, then v[j] = 1 for every column j holding an entry. */
NEU_EXPORT void neu_iv_equals_findnzcols_sp(NeIntVector* v, const NeSparsityPattern* pattern);
/* m[r] = 1 for the rows of the entries of every column j with n[j] != 0. */
NEU_EXPORT void neu_bv_orequals_sp_times_bv(NeBoolVector* m, const NeSparsityPattern* pattern,
                                            const NeBoolVector* n);

/* ---- Checksum ----------------------------------------------------------------------------
 * Updates *crc with the bytes [first, end) by the reflected CRC-32 of IEEE 802.3 without any
 * inversion: the standard CRC-32 starts from 0xFFFFFFFF and inverts the final value. */
NEU_EXPORT void neu_crc_bytes(const void* first, const void* end, uint32_t* crc);

NEU_END_DECLS

#endif
