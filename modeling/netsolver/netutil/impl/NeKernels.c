/*
 * Implements the elementwise, masked, indexed and reducing operations on real, integer and
 * byte-flag vectors, products and scans over column-compressed sparse matrices, and a running
 * CRC-32. The kernels work on storage the caller has sized: none allocates or checks bounds, and
 * the loop length comes from one operand, so the others must be at least that long. A sparse
 * matrix is a value vector paired with a pattern, where mJc[j] to mJc[j + 1] - 1 are the positions
 * of column j and mIr gives their rows. Indices are zero-based.
 */
#include "netsolver/netutil/NeKernels.h"

#include <math.h>
#include <string.h>

/* ---- Real vectors ------------------------------------------------------------------------ */

void neu_rv_equals_r(NeRealVector* y, double a) {
    for (uint32_t i = 0; i < y->mN; ++i) y->mX[i] = a;
}

void neu_rv_equals_zero(NeRealVector* y) {
    /* The test keeps the pointer of an empty vector, which may be NULL, away from memset. */
    if (y->mN) memset(y->mX, 0, (size_t)y->mN * sizeof(double));
}

/* The length comes from x, and y's own mN is neither read nor changed, so a longer y keeps its
   tail. The two must not overlap. */
void neu_rv_equals_rv(NeRealVector* y, const NeRealVector* x) {
    if (x->mN) memcpy(y->mX, x->mX, (size_t)x->mN * sizeof(double));
}

/* Overwrites the first x->mN entries of a y that may be longer; the plain copy already behaves
   that way. */
void neu_rv_firstequals_rv(NeRealVector* y, const NeRealVector* x) { neu_rv_equals_rv(y, x); }

void neu_rv_plusequals_rv(NeRealVector* y, const NeRealVector* x) {
    for (uint32_t i = 0; i < y->mN; ++i) y->mX[i] += x->mX[i];
}

void neu_rv_minusequals_rv(NeRealVector* y, const NeRealVector* x) {
    for (uint32_t i = 0; i < y->mN; ++i) y->mX[i] -= x->mX[i];
}

void neu_rv_plusequals_r_times_rv(NeRealVector* y, const NeRealVector* x, double a) {
    for (uint32_t i = 0; i < y->mN; ++i) y->mX[i] += a * x->mX[i];
}

void neu_rv_timesequals_r(NeRealVector* y, double a) {
    for (uint32_t i = 0; i < y->mN; ++i) y->mX[i] *= a;
}

/* There is no test for a zero divisor: IEEE division then gives infinities or NaN. */
void neu_rv_divequals_r(NeRealVector* y, double a) {
    for (uint32_t i = 0; i < y->mN; ++i) y->mX[i] /= a;
}

void neu_rv_dottimesequals_rv(NeRealVector* y, const NeRealVector* x) {
    for (uint32_t i = 0; i < y->mN; ++i) y->mX[i] *= x->mX[i];
}

void neu_rv_dotdivequals_rv(NeRealVector* y, const NeRealVector* x) {
    for (uint32_t i = 0; i < y->mN; ++i) y->mX[i] /= x->mX[i];
}

/* Adds a and b stacked end to end: with 2 entries in a and 3 in b, b lands on y[2] to y[4]. y
   needs room for both lengths. */
void neu_rv_plusequals_rv_semicolon_rv(NeRealVector* y, const NeRealVector* a,
                                       const NeRealVector* b) {
    for (uint32_t i = 0; i < a->mN; ++i) y->mX[i] += a->mX[i];
    for (uint32_t i = 0; i < b->mN; ++i) y->mX[a->mN + i] += b->mX[i];
}

/* Gathers y = x(idx), with y's length deciding how many indices are used. y must not share storage
   with x, or later picks could read entries already replaced. */
void neu_rv_equals_rv_of_iv(NeRealVector* y, const NeRealVector* x, const NeIntVector* idx) {
    for (uint32_t i = 0; i < y->mN; ++i) y->mX[i] = x->mX[idx->mX[i]];
}

/* Here the integer vector holds flags, not indices. x is packed, with one entry per non-zero flag:
   flags {0, 1, 1} and x {5, 7} add 5 to y[1] and 7 to y[2]. */
void neu_rv_of_iv_plusequals_rv(NeRealVector* y, const NeIntVector* flags,
                                const NeRealVector* x) {
    uint32_t k = 0;
    for (uint32_t i = 0; i < flags->mN; ++i)
        if (flags->mX[i] != 0) y->mX[i] += x->mX[k++];
}

/* The packing direction: entries of x under a non-zero mask are added to consecutive entries of y,
   so y needs one entry per non-zero flag. */
void neu_rv_plusequals_rv_of_bv(NeRealVector* y, const NeRealVector* x,
                                const NeBoolVector* mask) {
    uint32_t k = 0;
    for (uint32_t i = 0; i < mask->mN; ++i)
        if (mask->mX[i] != 0) y->mX[k++] += x->mX[i];
}

/* The unpacking counterpart of neu_rv_plusequals_rv_of_bv: k moves on just at flagged places, so x
   holds no gaps. */
void neu_rv_of_bv_plusequals_rv(NeRealVector* y, const NeBoolVector* mask,
                                const NeRealVector* x) {
    uint32_t k = 0;
    for (uint32_t i = 0; i < y->mN; ++i)
        if (mask->mX[i] != 0) y->mX[i] += x->mX[k++];
}

void neu_rv_of_bv_equals_r(NeRealVector* y, const NeBoolVector* mask, double a) {
    for (uint32_t i = 0; i < y->mN; ++i)
        if (mask->mX[i] != 0) y->mX[i] = a;
}

/* Selects mask values equal to 1, whereas neu_rv_of_bv_equals_r takes any non-zero value; a mask
   entry of 2 is set there and skipped here. */
void neu_rv_selected_equals_r(NeRealVector* y, const NeBoolVector* mask, double a) {
    for (uint32_t i = 0; i < y->mN; ++i)
        if (mask->mX[i] == 1) y->mX[i] = a;
}

/* idx counts among the entries whose mask is 1, not among all of y. With mask {1, 0, 1, 1}, idx
   {0, 2} and x {5, 7}, y[0] becomes 5 and y[3], the selected entry number 2, becomes 7. idx must
   be strictly ascending: p waits for its number to come up, so a repeated or smaller index blocks
   all those after it. */
void neu_rv_selected_of_indices_equals_rv(NeRealVector* y, const NeBoolVector* mask,
                                          const NeIntVector* idx, const NeRealVector* x) {
    uint32_t p = 0;
    int32_t number = 0;
    for (uint32_t i = 0; i < y->mN && p < idx->mN; ++i) {
        if (mask->mX[i] != 1) continue;
        if (idx->mX[p] == number) y->mX[i] = x->mX[p++];
        ++number;
    }
}

/* Squares are summed without scaling, so entries beyond about 1.3e154 in magnitude give infinity.
   An empty vector gives 0. */
double neu_norm_rv(const NeRealVector* x) {
    double sum = 0.0;
    for (uint32_t i = 0; i < x->mN; ++i) sum += x->mX[i] * x->mX[i];
    return sqrt(sum);
}

double neu_max_rv(const NeRealVector* x) {
    /* The identity of max, so an empty vector never wins a later comparison. A NaN in first place
       is returned, while a later NaN is passed over because the comparison with it is false. */
    if (x->mN == 0) return -INFINITY;
    double m = x->mX[0];
    for (uint32_t i = 1; i < x->mN; ++i)
        if (x->mX[i] > m) m = x->mX[i];
    return m;
}

uint32_t neu_nnz_rv(const NeRealVector* x) {
    uint32_t n = 0;
    /* The comparison adds 0 or 1. NaN counts as non-zero, negative zero does not. */
    for (uint32_t i = 0; i < x->mN; ++i) n += x->mX[i] != 0.0;
    return n;
}

bool neu_any_rv_equalequals_r(const NeRealVector* x, double a) {
    for (uint32_t i = 0; i < x->mN; ++i)
        if (x->mX[i] == a) return true;
    return false;
}

/* Compares bits, not numbers: 0.0 and -0.0 differ, while NaNs with the same bits match. Only x's
   length is used, so a caller who needs equal lengths compares them separately. */
bool neu_rv_equalequals_rv(const NeRealVector* x, const NeRealVector* y) {
    return x->mN == 0 || memcmp(x->mX, y->mX, (size_t)x->mN * sizeof(double)) == 0;
}

/* ---- Integer vectors --------------------------------------------------------------------- */

void neu_iv_equals_i(NeIntVector* v, int32_t a) {
    for (uint32_t i = 0; i < v->mN; ++i) v->mX[i] = a;
}

void neu_iv_equals_zero(NeIntVector* v) {
    if (v->mN) memset(v->mX, 0, (size_t)v->mN * sizeof(int32_t));
}

void neu_iv_equals_index(NeIntVector* v) {
    for (uint32_t i = 0; i < v->mN; ++i) v->mX[i] = (int32_t)i;
}

void neu_iv_equals_iv(NeIntVector* v, const NeIntVector* w) {
    if (w->mN) memcpy(v->mX, w->mX, (size_t)w->mN * sizeof(int32_t));
}

void neu_iv_plusequals_i(NeIntVector* v, int32_t a) {
    for (uint32_t i = 0; i < v->mN; ++i) v->mX[i] += a;
}

void neu_iv_dottimesequals_iv(NeIntVector* v, const NeIntVector* w) {
    for (uint32_t i = 0; i < v->mN; ++i) v->mX[i] *= w->mX[i];
}

/* Replaces each value by its image under map, in place, so each value of v must be a valid index
   into map. v {2, 0} with map {7, 8, 9} becomes {9, 7}. */
void neu_map_iv(NeIntVector* v, const NeIntVector* map) {
    for (uint32_t i = 0; i < v->mN; ++i) v->mX[i] = map->mX[v->mX[i]];
}

/* Scatters w to the places in idx; for a repeated index the last write stays. With idx a
   permutation and w the index vector this inverts it: idx {2, 0, 1} gives v {1, 2, 0}. */
void neu_iv_of_iv_equals_iv(NeIntVector* v, const NeIntVector* idx, const NeIntVector* w) {
    for (uint32_t i = 0; i < idx->mN; ++i) v->mX[idx->mX[i]] = w->mX[i];
}

void neu_iv_equals_iv_of_iv(NeIntVector* v, const NeIntVector* w, const NeIntVector* idx) {
    for (uint32_t i = 0; i < v->mN; ++i) v->mX[i] = w->mX[idx->mX[i]];
}

/* Packs the entries whose mask is exactly 1. v->mN is not updated, so the caller has to know the
   count, for example from neu_ntrue_bv. */
void neu_iv_equals_iv_of_bv(NeIntVector* v, const NeIntVector* w, const NeBoolVector* mask) {
    uint32_t k = 0;
    for (uint32_t i = 0; i < w->mN; ++i)
        if (mask->mX[i] == 1) v->mX[k++] = w->mX[i];
}

/* For w {2, 3, 4} the inclusive sums are {2, 5, 9} and the exclusive ones {0, 2, 5}, which turn
   column counts into column starts. */
void neu_iv_equals_cumsum_iv(NeIntVector* v, const NeIntVector* w, bool inclusive) {
    /* Unsigned arithmetic wraps where a signed overflow would be undefined. */
    uint32_t sum = 0;
    for (uint32_t i = 0; i < w->mN; ++i) {
        /* Read before v is written, so v and w may be the same vector. */
        uint32_t element = (uint32_t)w->mX[i];
        if (inclusive) sum += element;
        v->mX[i] = (int32_t)sum;
        if (!inclusive) sum += element;
    }
}

/* v needs room for each non-zero of w. Its mN is then cut to the number found, so it no longer
   tells the original capacity. */
void neu_find_iv(NeIntVector* v, const NeIntVector* w) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < w->mN; ++i)
        if (w->mX[i] != 0) v->mX[n++] = (int32_t)i;
    v->mN = n;
}

static void swap_ints(int32_t* v, long i, long j) {
    int32_t t = v[i];
    v[i] = v[j];
    v[j] = t;
}

/* Quicksort with the middle element as pivot; recursion takes the smaller part so that the
 * depth stays logarithmic. */
static void sort_range(int32_t* v, long lo, long hi) {
    while (lo < hi) {
        /* Moves the middle element to the front as pivot, so input already in order is split
           evenly. */
        swap_ints(v, lo, (lo + hi) / 2);
        long last = lo;
        /* Before each turn, entries lo + 1 to last are below the pivot and entries last + 1 to i -
           1 are not. */
        for (long i = lo + 1; i <= hi; ++i)
            if (v[i] < v[lo]) swap_ints(v, ++last, i);
        /* Puts the pivot between the two parts, its final place, so neither part includes it
           again. */
        swap_ints(v, lo, last);
        if (last - lo < hi - last) {
            sort_range(v, lo, last - 1);
            /* The larger part is left to the next turn of the loop instead of a call. */
            lo = last + 1;
        } else {
            sort_range(v, last + 1, hi);
            hi = last - 1;
        }
    }
}

void neu_sort_iv(NeIntVector* v) {
    /* sort_range takes inclusive bounds, hence mN - 1; lengths 0 and 1 need no work. */
    if (v->mN > 1) sort_range(v->mX, 0, (long)v->mN - 1);
}

/* Adds modulo 2^32, so negative entries still subtract: {5, -2} gives 3. */
uint32_t neu_sum_iv(const NeIntVector* v) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < v->mN; ++i) sum += (uint32_t)v->mX[i];
    return sum;
}

int32_t neu_max_iv(const NeIntVector* v) {
    /* Stays the result for an empty vector, which therefore looks the same as one holding just
       INT32_MIN. */
    int32_t m = INT32_MIN;
    for (uint32_t i = 0; i < v->mN; ++i)
        if (v->mX[i] > m) m = v->mX[i];
    return m;
}

uint32_t neu_nnz_iv(const NeIntVector* v) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < v->mN; ++i) n += v->mX[i] != 0;
    return n;
}

bool neu_any_iv(const NeIntVector* v) {
    for (uint32_t i = 0; i < v->mN; ++i)
        if (v->mX[i] != 0) return true;
    return false;
}

/* Compares v->mN entries and does not look at w's length. */
bool neu_iv_equalequals_iv(const NeIntVector* v, const NeIntVector* w) {
    return v->mN == 0 || memcmp(v->mX, w->mX, (size_t)v->mN * sizeof(int32_t)) == 0;
}

/* ---- Boolean vectors --------------------------------------------------------------------- */

void neu_bv_equals_b(NeBoolVector* m, unsigned char b) {
    if (m->mN) memset(m->mX, b, m->mN);
}

void neu_bv_equals_false(NeBoolVector* m) { neu_bv_equals_b(m, 0); }

void neu_bv_equals_bv(NeBoolVector* m, const NeBoolVector* n) {
    if (n->mN) memcpy(m->mX, n->mX, n->mN);
}

/* A value other than 1 counts as false and becomes 1, so the result holds just 0 and 1 whatever
   came in. */
void neu_negate_bv(NeBoolVector* m) {
    for (uint32_t i = 0; i < m->mN; ++i) m->mX[i] = m->mX[i] == 1 ? 0 : 1;
}

void neu_bv_orequals_bv(NeBoolVector* m, const NeBoolVector* n) {
    for (uint32_t i = 0; i < m->mN; ++i) m->mX[i] |= n->mX[i];
}

void neu_bv_of_iv_equals_b(NeBoolVector* m, const NeIntVector* idx, unsigned char b) {
    for (uint32_t i = 0; i < idx->mN; ++i) m->mX[idx->mX[i]] = b;
}

/* The length comes from idx, so entries of m beyond it keep their values. */
void neu_bv_equals_bv_of_iv(NeBoolVector* m, const NeBoolVector* n, const NeIntVector* idx) {
    for (uint32_t i = 0; i < idx->mN; ++i) m->mX[i] = n->mX[idx->mX[i]];
}

/* Counts exact ones, the same test as in neu_find_bv and neu_iv_equals_iv_of_bv, so the count fits
   the output of both. */
uint32_t neu_ntrue_bv(const NeBoolVector* m) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < m->mN; ++i) n += m->mX[i] == 1;
    return n;
}

/* Unlike neu_find_iv, this leaves v->mN alone; v must already have room for neu_ntrue_bv(m)
   entries. */
void neu_find_bv(NeIntVector* v, const NeBoolVector* m) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < m->mN; ++i)
        if (m->mX[i] == 1) v->mX[n++] = (int32_t)i;
}

/* ---- Sparse matrices and patterns -------------------------------------------------------- */

void neu_rv_plusequals_sm_times_rv(NeRealVector* y, const NeRealVector* values,
                                   const NeSparsityPattern* pattern, const NeRealVector* x) {
    /* Goes column by column, scattering x[j] times column j into y. With mJc {0, 2, 3}, mIr {0, 1,
       1}, values {4, 5, 6} and x {1, 2}, y[0] gains 4 and y[1] gains 5 + 12 = 17. y must not be x,
       since x is read while y changes. */
    for (uint32_t j = 0; j < pattern->mNumCol; ++j)
        for (int32_t k = pattern->mJc[j]; k < pattern->mJc[j + 1]; ++k)
            y->mX[pattern->mIr[k]] += x->mX[j] * values->mX[k];
}

/* Completes the product in work before y is touched, so each row of y gets a single addition and y
   may share storage with x. work needs one entry per row and is left zeroed over those rows. */
void neu_rv_plusequals_sm_times_rv_work(NeRealVector* y, const NeRealVector* values,
                                        const NeSparsityPattern* pattern, const NeRealVector* x,
                                        NeRealVector* work) {
    size_t rows = pattern->mNumRow;
    if (rows) memset(work->mX, 0, rows * sizeof(double));
    for (uint32_t j = 0; j < pattern->mNumCol; ++j)
        for (int32_t k = pattern->mJc[j]; k < pattern->mJc[j + 1]; ++k)
            work->mX[pattern->mIr[k]] += x->mX[j] * values->mX[k];
    for (size_t r = 0; r < rows; ++r) y->mX[r] += work->mX[r];
    if (rows) memset(work->mX, 0, rows * sizeof(double));
}

/* Treats the count vectors at x as one long vector: lengths 2 and 3 cover columns 0 to 4. j runs
   on across the pieces, and the product stops when either the pieces or the columns run out. */
void neu_rv_plusequals_sm_times_rv_array(NeRealVector* y, const NeRealVector* values,
                                         const NeSparsityPattern* pattern, const NeRealVector* x,
                                         uint32_t count) {
    uint32_t j = 0;
    for (uint32_t v = 0; v < count; ++v) {
        for (uint32_t i = 0; i < x[v].mN && j < pattern->mNumCol; ++i, ++j) {
            double xj = x[v].mX[i];
            for (int32_t k = pattern->mJc[j]; k < pattern->mJc[j + 1]; ++k)
                y->mX[pattern->mIr[k]] += xj * values->mX[k];
        }
    }
}

void neu_rv_plusequals_r_times_sm_column(NeRealVector* y, const NeRealVector* values,
                                         const NeSparsityPattern* pattern, uint32_t j, double a) {
    for (int32_t k = pattern->mJc[j]; k < pattern->mJc[j + 1]; ++k)
        y->mX[pattern->mIr[k]] += a * values->mX[k];
}

/* Scales rows in place, the product diag(s)·A. Each entry needs just its row, so the column starts
   serve only to find the entry count. */
void neu_sm_equals_rv_times_samesm(NeRealVector* values, const NeSparsityPattern* pattern,
                                   const NeRealVector* s) {
    int32_t nnz = pattern->mJc[pattern->mNumCol];
    for (int32_t k = 0; k < nnz; ++k) values->mX[k] *= s->mX[pattern->mIr[k]];
}

void neu_maxabscol_sm(NeRealVector* y, const NeRealVector* values,
                      const NeSparsityPattern* pattern) {
    for (uint32_t j = 0; j < pattern->mNumCol; ++j) {
        /* A column with no entries reports 0, and NaN entries are passed over because comparisons
           with them are false. */
        double m = 0.0;
        for (int32_t k = pattern->mJc[j]; k < pattern->mJc[j + 1]; ++k)
            if (fabs(values->mX[k]) > m) m = fabs(values->mX[k]);
        y->mX[j] = m;
    }
}

/* Looks at stored positions, not values, so a stored zero still marks its row. m needs one entry
   per row. */
void neu_bv_equals_findnzrows_sp(NeBoolVector* m, const NeSparsityPattern* pattern) {
    neu_bv_equals_false(m);
    int32_t nnz = pattern->mJc[pattern->mNumCol];
    for (int32_t k = 0; k < nnz; ++k) m->mX[pattern->mIr[k]] = 1;
}

/* Writes a 0 or 1 flag per column rather than a list of columns: mJc {0, 2, 2, 3} gives {1, 0, 1}. */
void neu_iv_equals_findnzcols_sp(NeIntVector* v, const NeSparsityPattern* pattern) {
    neu_iv_equals_zero(v);
    for (uint32_t j = 0; j < pattern->mNumCol; ++j)
        if (pattern->mJc[j + 1] > pattern->mJc[j]) v->mX[j] = 1;
}

/* Marks the rows reached from the flagged columns and keeps marks already in m. If m and n were
   the same vector, rows marked early would count as flagged columns later in the loop. */
void neu_bv_orequals_sp_times_bv(NeBoolVector* m, const NeSparsityPattern* pattern,
                                 const NeBoolVector* n) {
    for (uint32_t j = 0; j < pattern->mNumCol; ++j) {
        if (n->mX[j] == 0) continue;
        for (int32_t k = pattern->mJc[j]; k < pattern->mJc[j + 1]; ++k) m->mX[pattern->mIr[k]] = 1;
    }
}

/* ---- Checksum ---------------------------------------------------------------------------- */

/* Reflected CRC-32 of IEEE 802.3 (polynomial 0xEDB88320), one entry per byte value. */
static const uint32_t sCrcTable[256] = {
    0x00000000U, 0x77073096U, 0xEE0E612CU, 0x990951BAU, 0x076DC419U, 0x706AF48FU,
    0xE963A535U, 0x9E6495A3U, 0x0EDB8832U, 0x79DCB8A4U, 0xE0D5E91EU, 0x97D2D988U,
    0x09B64C2BU, 0x7EB17CBDU, 0xE7B82D07U, 0x90BF1D91U, 0x1DB71064U, 0x6AB020F2U,
    0xF3B97148U, 0x84BE41DEU, 0x1ADAD47DU, 0x6DDDE4EBU, 0xF4D4B551U, 0x83D385C7U,
    0x136C9856U, 0x646BA8C0U, 0xFD62F97AU, 0x8A65C9ECU, 0x14015C4FU, 0x63066CD9U,
    0xFA0F3D63U, 0x8D080DF5U, 0x3B6E20C8U, 0x4C69105EU, 0xD56041E4U, 0xA2677172U,
    0x3C03E4D1U, 0x4B04D447U, 0xD20D85FDU, 0xA50AB56BU, 0x35B5A8FAU, 0x42B2986CU,
    0xDBBBC9D6U, 0xACBCF940U, 0x32D86CE3U, 0x45DF5C75U, 0xDCD60DCFU, 0xABD13D59U,
    0x26D930ACU, 0x51DE003AU, 0xC8D75180U, 0xBFD06116U, 0x21B4F4B5U, 0x56B3C423U,
    0xCFBA9599U, 0xB8BDA50FU, 0x2802B89EU, 0x5F058808U, 0xC60CD9B2U, 0xB10BE924U,
    0x2F6F7C87U, 0x58684C11U, 0xC1611DABU, 0xB6662D3DU, 0x76DC4190U, 0x01DB7106U,
    0x98D220BCU, 0xEFD5102AU, 0x71B18589U, 0x06B6B51FU, 0x9FBFE4A5U, 0xE8B8D433U,
    0x7807C9A2U, 0x0F00F934U, 0x9609A88EU, 0xE10E9818U, 0x7F6A0DBBU, 0x086D3D2DU,
    0x91646C97U, 0xE6635C01U, 0x6B6B51F4U, 0x1C6C6162U, 0x856530D8U, 0xF262004EU,
    0x6C0695EDU, 0x1B01A57BU, 0x8208F4C1U, 0xF50FC457U, 0x65B0D9C6U, 0x12B7E950U,
    0x8BBEB8EAU, 0xFCB9887CU, 0x62DD1DDFU, 0x15DA2D49U, 0x8CD37CF3U, 0xFBD44C65U,
    0x4DB26158U, 0x3AB551CEU, 0xA3BC0074U, 0xD4BB30E2U, 0x4ADFA541U, 0x3DD895D7U,
    0xA4D1C46DU, 0xD3D6F4FBU, 0x4369E96AU, 0x346ED9FCU, 0xAD678846U, 0xDA60B8D0U,
    0x44042D73U, 0x33031DE5U, 0xAA0A4C5FU, 0xDD0D7CC9U, 0x5005713CU, 0x270241AAU,
    0xBE0B1010U, 0xC90C2086U, 0x5768B525U, 0x206F85B3U, 0xB966D409U, 0xCE61E49FU,
    0x5EDEF90EU, 0x29D9C998U, 0xB0D09822U, 0xC7D7A8B4U, 0x59B33D17U, 0x2EB40D81U,
    0xB7BD5C3BU, 0xC0BA6CADU, 0xEDB88320U, 0x9ABFB3B6U, 0x03B6E20CU, 0x74B1D29AU,
    0xEAD54739U, 0x9DD277AFU, 0x04DB2615U, 0x73DC1683U, 0xE3630B12U, 0x94643B84U,
    0x0D6D6A3EU, 0x7A6A5AA8U, 0xE40ECF0BU, 0x9309FF9DU, 0x0A00AE27U, 0x7D079EB1U,
    0xF00F9344U, 0x8708A3D2U, 0x1E01F268U, 0x6906C2FEU, 0xF762575DU, 0x806567CBU,
    0x196C3671U, 0x6E6B06E7U, 0xFED41B76U, 0x89D32BE0U, 0x10DA7A5AU, 0x67DD4ACCU,
    0xF9B9DF6FU, 0x8EBEEFF9U, 0x17B7BE43U, 0x60B08ED5U, 0xD6D6A3E8U, 0xA1D1937EU,
    0x38D8C2C4U, 0x4FDFF252U, 0xD1BB67F1U, 0xA6BC5767U, 0x3FB506DDU, 0x48B2364BU,
    0xD80D2BDAU, 0xAF0A1B4CU, 0x36034AF6U, 0x41047A60U, 0xDF60EFC3U, 0xA867DF55U,
    0x316E8EEFU, 0x4669BE79U, 0xCB61B38CU, 0xBC66831AU, 0x256FD2A0U, 0x5268E236U,
    0xCC0C7795U, 0xBB0B4703U, 0x220216B9U, 0x5505262FU, 0xC5BA3BBEU, 0xB2BD0B28U,
    0x2BB45A92U, 0x5CB36A04U, 0xC2D7FFA7U, 0xB5D0CF31U, 0x2CD99E8BU, 0x5BDEAE1DU,
    0x9B64C2B0U, 0xEC63F226U, 0x756AA39CU, 0x026D930AU, 0x9C0906A9U, 0xEB0E363FU,
    0x72076785U, 0x05005713U, 0x95BF4A82U, 0xE2B87A14U, 0x7BB12BAEU, 0x0CB61B38U,
    0x92D28E9BU, 0xE5D5BE0DU, 0x7CDCEFB7U, 0x0BDBDF21U, 0x86D3D2D4U, 0xF1D4E242U,
    0x68DDB3F8U, 0x1FDA836EU, 0x81BE16CDU, 0xF6B9265BU, 0x6FB077E1U, 0x18B74777U,
    0x88085AE6U, 0xFF0F6A70U, 0x66063BCAU, 0x11010B5CU, 0x8F659EFFU, 0xF862AE69U,
    0x616BFFD3U, 0x166CCF45U, 0xA00AE278U, 0xD70DD2EEU, 0x4E048354U, 0x3903B3C2U,
    0xA7672661U, 0xD06016F7U, 0x4969474DU, 0x3E6E77DBU, 0xAED16A4AU, 0xD9D65ADCU,
    0x40DF0B66U, 0x37D83BF0U, 0xA9BCAE53U, 0xDEBB9EC5U, 0x47B2CF7FU, 0x30B5FFE9U,
    0xBDBDF21CU, 0xCABAC28AU, 0x53B39330U, 0x24B4A3A6U, 0xBAD03605U, 0xCDD70693U,
    0x54DE5729U, 0x23D967BFU, 0xB3667A2EU, 0xC4614AB8U, 0x5D681B02U, 0x2A6F2B94U,
    0xB40BBE37U, 0xC30C8EA1U, 0x5A05DF1BU, 0x2D02EF8DU,
};

/* Continues from the value in *crc and applies no inversion before or after, so calls over
   consecutive pieces give the same result as one call over the whole. An empty range leaves *crc
   unchanged. */
void neu_crc_bytes(const void* first, const void* end, uint32_t* crc) {
    const unsigned char* p = (const unsigned char*)first;
    const unsigned char* e = (const unsigned char*)end;
    uint32_t value = *crc;
    /* The reflected form consumes the low byte first: it is combined with the data byte to pick
       the entry, and the rest shifts down. From 0, the byte 0x01 gives entry 1, 0x77073096. */
    for (; p < e; ++p) value = (value >> 8) ^ sCrcTable[(value ^ *p) & 0xFFU];
    *crc = value;
}
