#include "RecursivePasses.hpp"

#include "Simd.hpp"
#include "Workspace.hpp"

#include <algorithm>

namespace qlt {
namespace recursive {

using simd::broadcast;
using simd::F16;
using simd::F4;
using simd::F8;
using simd::Lanes;
using simd::load;
using simd::store;

Recursion::Recursion(const float* coef)
    : N0(coef[0]), N1(coef[1]), N2(coef[2]), N3(coef[3]), M1(coef[4]), M2(coef[5]), M3(coef[6]),
      M4(coef[7]), D1(coef[8]), D2(coef[9]), D3(coef[10]), D4(coef[11]), E1(coef[12]), E2(coef[13]),
      E3(coef[14]), E4(coef[15]), F(coef[16]) {
    y0Factor = (N0 + N1 + N2 + N3) / (1 + D1 + D2 + D3 + D4);
    n123 = N1 + N2 + N3;
    n23 = N2 + N3;
    d1234 = D1 + D2 + D3 + D4;
    d234 = D2 + D3 + D4;
    d34 = D3 + D4;
    z0Factor = (M1 + M2 + M3 + M4) / (1 + E1 + E2 + E3 + E4);
    m1234 = M1 + M2 + M3 + M4;
    m234 = M2 + M3 + M4;
    m34 = M3 + M4;
    e1234 = E1 + E2 + E3 + E4;
    e234 = E2 + E3 + E4;
    e34 = E3 + E4;
}

namespace {

// The coefficients as vectors.
template <class V>
struct Broadcast {
    EDGEFEAT_INLINE explicit Broadcast(const Recursion& k)
        : N0(broadcast<V>(k.N0)), N1(broadcast<V>(k.N1)), N2(broadcast<V>(k.N2)),
          N3(broadcast<V>(k.N3)), M1(broadcast<V>(k.M1)), M2(broadcast<V>(k.M2)),
          M3(broadcast<V>(k.M3)), M4(broadcast<V>(k.M4)), D1(broadcast<V>(k.D1)),
          D2(broadcast<V>(k.D2)), D3(broadcast<V>(k.D3)), D4(broadcast<V>(k.D4)),
          E1(broadcast<V>(k.E1)), E2(broadcast<V>(k.E2)), E3(broadcast<V>(k.E3)),
          E4(broadcast<V>(k.E4)), F(broadcast<V>(k.F)), y0Factor(broadcast<V>(k.y0Factor)),
          n123(broadcast<V>(k.n123)), n23(broadcast<V>(k.n23)), d1234(broadcast<V>(k.d1234)),
          d234(broadcast<V>(k.d234)), d34(broadcast<V>(k.d34)), z0Factor(broadcast<V>(k.z0Factor)),
          m1234(broadcast<V>(k.m1234)), m234(broadcast<V>(k.m234)), m34(broadcast<V>(k.m34)),
          e1234(broadcast<V>(k.e1234)), e234(broadcast<V>(k.e234)), e34(broadcast<V>(k.e34)) {}
    V N0, N1, N2, N3, M1, M2, M3, M4, D1, D2, D3, D4, E1, E2, E3, E4, F;
    V y0Factor, n123, n23, d1234, d234, d34, z0Factor, m1234, m234, m34, e1234, e234, e34;
};

// Output sample (i, j): (y + z) F, plus the sample of add at its place with Add.
template <class V, bool Add>
EDGEFEAT_INLINE void put(float* out, const float* add, std::ptrdiff_t os, const Broadcast<V>& k,
                         int i, int j, V y, V z) {
    V v = (y + z) * k.F;
    if (Add) v = v + load<V>(add + i * os + j);
    store(out + i * os + j, v);
}

// The causal results b of the first four samples a of a line, the recursion at rest on
// copies of the first sample before it.
template <class V>
EDGEFEAT_INLINE void causalStart(const Broadcast<V>& k, const V (&a)[4], V (&b)[4]) {
    b[0] = k.y0Factor * a[0];
    b[1] = k.N0 * a[1] + k.n123 * a[0] - k.d1234 * b[0];
    b[2] = k.N0 * a[2] + k.N1 * a[1] + k.n23 * a[0] - k.D1 * b[1] - k.d234 * b[0];
    b[3] = k.N0 * a[3] + k.N1 * a[2] + k.N2 * a[1] + k.N3 * a[0] - k.D1 * b[2] - k.D2 * b[1] -
           k.d34 * b[0];
}

// The anticausal results z of the last four samples a of a line, the last first, the
// recursion at rest on copies of the last sample after it.
template <class V>
EDGEFEAT_INLINE void anticausalStart(const Broadcast<V>& k, const V (&a)[4], V (&z)[4]) {
    z[0] = k.z0Factor * a[0];
    z[1] = k.m1234 * a[0] - k.e1234 * z[0];
    z[2] = k.M1 * a[1] + k.m234 * a[0] - k.E1 * z[1] - k.e234 * z[0];
    z[3] = k.M1 * a[2] + k.M2 * a[1] + k.m34 * a[0] - k.E1 * z[2] - k.E2 * z[1] - k.e34 * z[0];
}

// The samples of four lines p, p + s, p + 2 s, p + 3 s at one place.
template <class V>
EDGEFEAT_INLINE void fourAt(const float* p, std::ptrdiff_t s, V (&a)[4]) {
    for (int d = 0; d < 4; ++d) a[d] = load<V>(p + d * s);
}

// Rows ahead of the one being filtered whose samples the column pass asks the memory for.
const int kRowsAhead = 8;

// The recursion down n >= 4 rows of NV adjacent vectors of lines: sample i of line j is
// x[i * xs + j], j < NV lanes. The last inputs and results of every line stay in registers;
// y (n rows of NV lanes) receives the causal results, out (stride os) the outputs, and out
// may be x itself: a row's input is read before its output is written. With Add, every
// output is the filtered value plus the sample of `add` (stride os) at its place.
//
// With Strided the lines are columns of a plane wider than the caches hold a few rows of:
// every row of the block is then another page, which the processor does not fetch ahead by
// itself. The samples of the rows to come are asked for while a row is filtered, and the
// inputs are copied after the causal results (n more rows of NV lanes in y), so that the
// anticausal part reads them back from the cache instead of the plane.
template <class V, int NV, bool Add = false, bool Strided = false>
EDGEFEAT_INLINE void recurse(const float* x, std::ptrdiff_t xs, float* out, std::ptrdiff_t os,
                             int n, const Broadcast<V>& k, float* y,
                             const float* add = nullptr) {
    const int L = Lanes<V>::n;
    const int w = NV * L;
    float* copy = y + std::ptrdiff_t(n) * w;
    // Causal part: the start rows as the recursion at rest on copies of the first sample,
    // then x1 ... x3 the last inputs and y1 ... y4 the last results.
    V x1[NV], x2[NV], x3[NV], y1[NV], y2[NV], y3[NV], y4[NV];
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) {
        const int j = v * L;
        V a[4], b[4];
        fourAt(x + j, xs, a);
        causalStart(k, a, b);
        for (int d = 0; d < 4; ++d) {
            store(y + d * w + j, b[d]);
            if (Strided) store(copy + d * w + j, a[d]);
        }
        x1[v] = a[3], x2[v] = a[2], x3[v] = a[1];
        y1[v] = b[3], y2[v] = b[2], y3[v] = b[1], y4[v] = b[0];
    }
    for (int i = 4; i < n; ++i) {
        const float* xi = x + i * xs;
        float* yi = y + i * w;
        if (Strided && i + kRowsAhead < n)
            for (int j = 0; j < w; j += 64 / int(sizeof(float)))
                __builtin_prefetch(xi + kRowsAhead * xs + j);
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v) {
            const V a = load<V>(xi + v * L);
            const V b = k.N0 * a + k.N1 * x1[v] + k.N2 * x2[v] + k.N3 * x3[v] - k.D1 * y1[v] -
                        k.D2 * y2[v] - k.D3 * y3[v] - k.D4 * y4[v];
            store(yi + v * L, b);
            if (Strided) store(copy + i * w + v * L, a);
            x3[v] = x2[v], x2[v] = x1[v], x1[v] = a;
            y4[v] = y3[v], y3[v] = y2[v], y2[v] = y1[v], y1[v] = b;
        }
    }

    // Anticausal part from the last sample; each output row is (y + z) F. X1 ... X4 are the
    // inputs of the four rows below, Z1 ... Z4 their results.
    const int e = n - 1;
    if (Strided) {
        x = copy;
        xs = w;
    }
    V X1[NV], X2[NV], X3[NV], X4[NV], Z1[NV], Z2[NV], Z3[NV], Z4[NV];
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) {
        const int j = v * L;
        const V a[4] = {load<V>(x + e * xs + j), load<V>(x + (e - 1) * xs + j),
                        load<V>(x + (e - 2) * xs + j), load<V>(x + (e - 3) * xs + j)};
        V z[4];
        anticausalStart(k, a, z);
        for (int d = 0; d < 4; ++d)
            put<V, Add>(out, add, os, k, e - d, j, load<V>(y + (e - d) * w + j), z[d]);
        X1[v] = a[3], X2[v] = a[2], X3[v] = a[1], X4[v] = a[0];
        Z1[v] = z[3], Z2[v] = z[2], Z3[v] = z[1], Z4[v] = z[0];
    }
    for (int i = n - 5; i >= 0; --i) {
        const float* xi = x + i * xs;
        const float* yi = y + i * w;
        if (Strided && i >= kRowsAhead)
            for (int j = 0; j < w; j += 64 / int(sizeof(float)))
                __builtin_prefetch(out + (i - kRowsAhead) * os + j, 1);
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v) {
            const V a = load<V>(xi + v * L);
            const V z = k.M1 * X1[v] + k.M2 * X2[v] + k.M3 * X3[v] + k.M4 * X4[v] - k.E1 * Z1[v] -
                        k.E2 * Z2[v] - k.E3 * Z3[v] - k.E4 * Z4[v];
            put<V, Add>(out, add, os, k, i, v * L, load<V>(yi + v * L), z);
            X4[v] = X3[v], X3[v] = X2[v], X2[v] = X1[v], X1[v] = a;
            Z4[v] = Z3[v], Z3[v] = Z2[v], Z2[v] = Z1[v], Z1[v] = z;
        }
    }
}

// Vectors of lines side by side in one block of the column pass, and in the row pass the
// vectors that the rows of one block fill: enough independent lines to keep the
// multipliers busy while each line waits for its last result, few enough for the registers
// (16 of SSE2 and AVX2, 32 of AVX-512; measured on an AMD EPYC).
template <class V>
struct Blocking;
template <>
struct Blocking<F4> {
    static const int vectors = 2;
};
template <>
struct Blocking<F8> {
    static const int vectors = 2;
};
template <>
struct Blocking<F16> {
    static const int vectors = 3;
};

// Rows i0 ... i0 + R - 1 of the causal part of the column pass over w columns, a whole
// number of vectors of V, the rows above already filtered: the recursion of each vector of
// columns runs down the R rows in registers, reading the last inputs and results of its
// lines back from the rows above in x and in y (stride ys) once.
template <class V, int R>
EDGEFEAT_INLINE void causalDown(const float* x, std::ptrdiff_t xs, float* y, std::ptrdiff_t ys,
                                int i0, int w, const Broadcast<V>& k) {
    const int L = Lanes<V>::n;
    const float* xi = x + i0 * xs;
    float* yi = y + i0 * ys;
    for (int j = 0; j < w; j += L) {
        V x1 = load<V>(xi - xs + j), x2 = load<V>(xi - 2 * xs + j), x3 = load<V>(xi - 3 * xs + j);
        V y1 = load<V>(yi - ys + j), y2 = load<V>(yi - 2 * ys + j), y3 = load<V>(yi - 3 * ys + j),
          y4 = load<V>(yi - 4 * ys + j);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const V a = load<V>(xi + r * xs + j);
            const V b = k.N0 * a + k.N1 * x1 + k.N2 * x2 + k.N3 * x3 - k.D1 * y1 - k.D2 * y2 -
                        k.D3 * y3 - k.D4 * y4;
            store(yi + r * ys + j, b);
            x3 = x2, x2 = x1, x1 = a;
            y4 = y3, y3 = y2, y2 = y1, y1 = b;
        }
    }
}

// Rows the column pass's parts go at a time with vectors V. Down the causal part, reading a
// line's last inputs and results back from memory once for four rows was measured faster on an
// Intel Xeon (AVX-512) than once a row; with the narrower vectors, on an AMD EPYC, two rows
// were faster than four (the longer chains of four rows leave the processor fewer independent
// operations to pick from), and so were two rows at a time up the anticausal part.
template <class V>
struct ColumnSteps {
    static const int down = 2;
    static const bool upInPairs = true;
};
template <>
struct ColumnSteps<F16> {
    static const int down = 4;
    static const bool upInPairs = false;
};

// The causal part of the column pass over n rows of w columns, a whole number of vectors of
// V, a few rows at a time: the samples of a row lie side by side in memory, so the processor
// streams the plane in as it does a copy, where a block of a few vectors of columns would
// visit another page at every row. The operations on every sample are those of `recurse`.
template <class V>
EDGEFEAT_INLINE void causalRows(const float* x, std::ptrdiff_t xs, float* y, std::ptrdiff_t ys,
                                int n, int w, const Broadcast<V>& k) {
    const int L = Lanes<V>::n;
    for (int j = 0; j < w; j += L) {
        const V a[4] = {load<V>(x + j), load<V>(x + xs + j), load<V>(x + 2 * xs + j),
                        load<V>(x + 3 * xs + j)};
        V b[4];
        causalStart(k, a, b);
        for (int d = 0; d < 4; ++d) store(y + d * ys + j, b[d]);
    }
    const int R = ColumnSteps<V>::down;
    int i = 4;
    for (; i + R <= n; i += R) causalDown<V, R>(x, xs, y, ys, i, w, k);
    for (; i < n; ++i) causalDown<V, 1>(x, xs, y, ys, i, w, k);
}

// Rows hi - 1 down to lo of the anticausal part of the column pass over n rows (hi = n
// starts it), a row or two at a time like causalRows; y holds the causal results. The inputs
// and results of the last four rows stay in the rings X and Z (row r in ring row r & 3, stride
// rs), so that the output may be x itself. The output of row i goes to out + (i - o0) os,
// plus the sample of add at the same place with Add.
template <class V, bool Add>
EDGEFEAT_INLINE void anticausalRows(const float* x, std::ptrdiff_t xs, const float* y,
                                    std::ptrdiff_t ys, float* out, std::ptrdiff_t os, int o0,
                                    const float* add, int n, int lo, int hi, int w,
                                    const Broadcast<V>& k, float* X, float* Z, std::ptrdiff_t rs) {
    const int L = Lanes<V>::n;
    auto at = [&](int i) { return std::ptrdiff_t(i - o0) * os; };
    // The rings' row of row r.
    auto ring = [&](float* R, int r) { return R + (r & 3) * rs; };
    if (hi == n) {
        const int e = n - 1;
        for (int j = 0; j < w; j += L) {
            const V a[4] = {load<V>(x + e * xs + j), load<V>(x + (e - 1) * xs + j),
                            load<V>(x + (e - 2) * xs + j), load<V>(x + (e - 3) * xs + j)};
            V z[4];
            anticausalStart(k, a, z);
            for (int d = 0; d < 4; ++d) {
                const int i = e - d;
                const float* ai = Add ? add + at(i) : nullptr;
                put<V, Add>(out + at(i), ai, os, k, 0, j, load<V>(y + i * ys + j), z[d]);
                store(ring(X, i) + j, a[d]);
                store(ring(Z, i) + j, z[d]);
            }
        }
        hi = n - 4;
    }
    if constexpr (ColumnSteps<V>::upInPairs)
        for (; hi - 2 >= lo; hi -= 2) {
            // Rows i and i - 1: the rings' rows of rows i + 4 and i + 3 take theirs.
            const int i = hi - 1;
            const float* xi = x + i * xs;
            const float* yi = y + i * ys;
            const float *X1 = ring(X, i + 1), *X2 = ring(X, i + 2);
            float *X3 = ring(X, i + 3), *X4 = ring(X, i);
            const float *Z1 = ring(Z, i + 1), *Z2 = ring(Z, i + 2);
            float *Z3 = ring(Z, i + 3), *Z4 = ring(Z, i);
            float* oi = out + at(i);
            const float* ai = Add ? add + at(i) : nullptr;
            for (int j = 0; j < w; j += L) {
                const V x1 = load<V>(X1 + j), x2 = load<V>(X2 + j), x3 = load<V>(X3 + j),
                        x4 = load<V>(X4 + j);
                const V z1 = load<V>(Z1 + j), z2 = load<V>(Z2 + j), z3 = load<V>(Z3 + j),
                        z4 = load<V>(Z4 + j);
                const V a = load<V>(xi + j);
                const V z = k.M1 * x1 + k.M2 * x2 + k.M3 * x3 + k.M4 * x4 - k.E1 * z1 -
                            k.E2 * z2 - k.E3 * z3 - k.E4 * z4;
                put<V, Add>(oi, ai, os, k, 0, j, load<V>(yi + j), z);
                const V b = load<V>(xi - xs + j);
                const V zb = k.M1 * a + k.M2 * x1 + k.M3 * x2 + k.M4 * x3 - k.E1 * z -
                             k.E2 * z1 - k.E3 * z2 - k.E4 * z3;
                const float* above = Add ? ai - os : nullptr;
                put<V, Add>(oi - os, above, os, k, 0, j, load<V>(yi - ys + j), zb);
                store(X4 + j, a);
                store(Z4 + j, z);
                store(X3 + j, b);
                store(Z3 + j, zb);
            }
        }
    for (int i = hi - 1; i >= lo; --i) {
        const float* xi = x + i * xs;
        const float* yi = y + i * ys;
        // Row i + 4 shares its ring row with row i, which replaces it.
        const float *X1 = ring(X, i + 1), *X2 = ring(X, i + 2), *X3 = ring(X, i + 3);
        float* X4 = ring(X, i);
        const float *Z1 = ring(Z, i + 1), *Z2 = ring(Z, i + 2), *Z3 = ring(Z, i + 3);
        float* Z4 = ring(Z, i);
        float* oi = out + at(i);
        const float* ai = Add ? add + at(i) : nullptr;
        for (int j = 0; j < w; j += L) {
            const V a = load<V>(xi + j);
            const V z = k.M1 * load<V>(X1 + j) + k.M2 * load<V>(X2 + j) + k.M3 * load<V>(X3 + j) +
                        k.M4 * load<V>(X4 + j) - k.E1 * load<V>(Z1 + j) - k.E2 * load<V>(Z2 + j) -
                        k.E3 * load<V>(Z3 + j) - k.E4 * load<V>(Z4 + j);
            put<V, Add>(oi, ai, os, k, 0, j, load<V>(yi + j), z);
            store(X4 + j, a);
            store(Z4 + j, z);
        }
    }
}

// Columns of one strip: 4 KiB of every row, a page.
const int kStripColumns = 1024;

// Floats between the rows of the rings and of the band beyond a row of the plane: a row of a
// wide plane is a multiple of 4 KiB long, and the same column of the rows of the rings, of the
// band and of the plane would then fall into one set of the first-level cache, more rows than
// it has ways.
const int kRowPad = 16;

// The column pass over columns c ... of a plane in strips of vectors of V while whole ones
// remain; returns the first column left. The causal results go to out where out is not in,
// else to y (rows of a strip); ring holds 8 rows of a strip. The rows of y and of the ring
// lie kRowPad floats beyond a strip's row apart.
template <class V, bool Add>
EDGEFEAT_INLINE int stripsIn(const float* in, std::ptrdiff_t is, float* out, std::ptrdiff_t os,
                             int rows, int c, int cols, const Recursion& r, float* y, float* ring,
                             const float* add) {
    const int L = Lanes<V>::n;
    if (cols - c < L) return c;
    const Broadcast<V> kv(r);
    while (cols - c >= L) {
        const int w = std::min(kStripColumns / L, (cols - c) / L) * L;
        float* yc = in != out ? out + c : y;
        const std::ptrdiff_t ys = in != out ? os : w + kRowPad;
        causalRows<V>(in + c, is, yc, ys, rows, w, kv);
        anticausalRows<V, Add>(in + c, is, yc, ys, out + c, os, 0, add + c, rows, 0, rows, w, kv,
                               ring, ring + 4 * (w + kRowPad), w + kRowPad);
        c += w;
    }
    return c;
}

// The column pass over every column of a plane in strips: vectors of V, then narrower
// vectors, then single columns.
template <class V, bool Add>
EDGEFEAT_INLINE void stripsOf(const float* in, std::ptrdiff_t is, float* out, std::ptrdiff_t os,
                              int rows, int cols, const Recursion& r, float* y, float* ring,
                              const float* add) {
    int c = stripsIn<V, Add>(in, is, out, os, rows, 0, cols, r, y, ring, add);
    if (Lanes<V>::n > 4) c = stripsIn<F4, Add>(in, is, out, os, rows, c, cols, r, y, ring, add);
    stripsIn<float, Add>(in, is, out, os, rows, c, cols, r, y, ring, add);
}

// The columns c ... c + NV L - 1 of a plane.
template <class V, int NV, bool Add>
EDGEFEAT_INLINE void columnBlock(const float* in, std::ptrdiff_t is, float* out, std::ptrdiff_t os,
                                 int rows, int c, const Recursion& r, float* y, const float* add) {
    recurse<V, NV, Add, true>(in + c, is, out + c, os, rows, Broadcast<V>(r), y, add + c);
}

// Columns c ... of a plane in vectors of V while whole ones remain; returns the first column
// left.
template <class V, bool Add>
EDGEFEAT_INLINE int columnsIn(const float* in, std::ptrdiff_t is, float* out, std::ptrdiff_t os,
                              int rows, int c, int cols, const Recursion& r, float* y,
                              const float* add) {
    const int L = Lanes<V>::n, NV = Blocking<V>::vectors;
    for (; cols - c >= NV * L; c += NV * L)
        columnBlock<V, NV, Add>(in, is, out, os, rows, c, r, y, add);
    for (; cols - c >= 2 * L; c += 2 * L) columnBlock<V, 2, Add>(in, is, out, os, rows, c, r, y, add);
    for (; cols - c >= L; c += L) columnBlock<V, 1, Add>(in, is, out, os, rows, c, r, y, add);
    return c;
}

// Every column of a plane: blocks of the widest vectors, then narrower ones, then single
// columns.
template <class V, bool Add>
EDGEFEAT_INLINE void columnsOf(const float* in, std::ptrdiff_t is, float* out, std::ptrdiff_t os,
                               int rows, int cols, const Recursion& r, float* y,
                               const float* add) {
    int c = columnsIn<V, Add>(in, is, out, os, rows, 0, cols, r, y, add);
    if (Lanes<V>::n > 8) c = columnsIn<F8, Add>(in, is, out, os, rows, c, cols, r, y, add);
    if (Lanes<V>::n > 4) c = columnsIn<F4, Add>(in, is, out, os, rows, c, cols, r, y, add);
    for (; c < cols; ++c) columnBlock<float, 1, Add>(in, is, out, os, rows, c, r, y, add);
}

// The column pass in blocks of registers (Blocks) or in strips.
template <class V, bool Blocks>
EDGEFEAT_INLINE void columnsBody(const float* in, std::ptrdiff_t is, float* out, std::ptrdiff_t os,
                                 int rows, int cols, const Recursion& r, float* y,
                                 const float* add) {
    if (Blocks) {
        if (add) columnsOf<V, true>(in, is, out, os, rows, cols, r, y, add);
        else columnsOf<V, false>(in, is, out, os, rows, cols, r, y, add);
    } else {
        float* ring = in == out ? y + std::ptrdiff_t(rows) * (kStripColumns + kRowPad) : y;
        if (add) stripsOf<V, true>(in, is, out, os, rows, cols, r, y, ring, add);
        else stripsOf<V, false>(in, is, out, os, rows, cols, r, y, ring, add);
    }
}

void columnsSse2(const float* in, std::ptrdiff_t is, float* out, std::ptrdiff_t os, int rows,
                 int cols, const Recursion& r, float* y, const float* add) {
    columnsBody<F4, false>(in, is, out, os, rows, cols, r, y, add);
}

EDGEFEAT_AVX2 void columnsAvx2(const float* in, std::ptrdiff_t is, float* out, std::ptrdiff_t os,
                               int rows, int cols, const Recursion& r, float* y,
                               const float* add) {
    columnsBody<F8, false>(in, is, out, os, rows, cols, r, y, add);
}

EDGEFEAT_AVX512 void columnsAvx512(const float* in, std::ptrdiff_t is, float* out,
                                   std::ptrdiff_t os, int rows, int cols, const Recursion& r,
                                   float* y, const float* add, bool blocks) {
    if (blocks) columnsBody<F16, true>(in, is, out, os, rows, cols, r, y, add);
    else columnsBody<F16, false>(in, is, out, os, rows, cols, r, y, add);
}

// Tiles of t x t floats turned over in registers: on return vector i holds what lane i of
// every input vector held.
EDGEFEAT_INLINE void transpose(F4 (&v)[4]) {
    const F4 t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
    const F4 t1 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
    const F4 t2 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
    const F4 t3 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
    v[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    v[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    v[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    v[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

EDGEFEAT_INLINE void transpose(F8 (&v)[8]) {
    F8 t[8], u[8];
#pragma GCC unroll 16
    for (int i = 0; i < 8; i += 2) {
        t[i] = __builtin_shufflevector(v[i], v[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[i + 1] = __builtin_shufflevector(v[i], v[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
#pragma GCC unroll 16
    for (int i = 0; i < 8; i += 4) {
        u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
#pragma GCC unroll 16
    for (int i = 0; i < 4; ++i) {
        v[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        v[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

EDGEFEAT_INLINE void transpose(F16 (&v)[16]) {
    F16 t[16], u[16];
#pragma GCC unroll 16
    for (int i = 0; i < 16; i += 2) {
        t[i] = __builtin_shufflevector(v[i], v[i + 1], 0, 16, 1, 17, 4, 20, 5, 21, 8, 24, 9, 25,
                                       12, 28, 13, 29);
        t[i + 1] = __builtin_shufflevector(v[i], v[i + 1], 2, 18, 3, 19, 6, 22, 7, 23, 10, 26, 11,
                                           27, 14, 30, 15, 31);
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; i += 4) {
        u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 16, 17, 4, 5, 20, 21, 8, 9, 24, 25,
                                       12, 13, 28, 29);
        u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 18, 19, 6, 7, 22, 23, 10, 11, 26,
                                           27, 14, 15, 30, 31);
        u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 16, 17, 4, 5, 20, 21, 8, 9,
                                           24, 25, 12, 13, 28, 29);
        u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 18, 19, 6, 7, 22, 23, 10, 11,
                                           26, 27, 14, 15, 30, 31);
    }
    // Lane group q (of four lanes) of u[4g + k] holds rows 4g ... 4g + 3 of column 4q + k.
#pragma GCC unroll 16
    for (int k = 0; k < 4; ++k) {
        t[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11,
                                       24, 25, 26, 27);
        t[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 20, 21, 22, 23, 12, 13,
                                           14, 15, 28, 29, 30, 31);
        t[k + 8] = __builtin_shufflevector(u[k + 8], u[k + 12], 0, 1, 2, 3, 16, 17, 18, 19, 8, 9,
                                           10, 11, 24, 25, 26, 27);
        t[k + 12] = __builtin_shufflevector(u[k + 8], u[k + 12], 4, 5, 6, 7, 20, 21, 22, 23, 12,
                                            13, 14, 15, 28, 29, 30, 31);
    }
#pragma GCC unroll 16
    for (int k = 0; k < 8; ++k) {
        v[k] = __builtin_shufflevector(t[k], t[k + 8], 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20,
                                       21, 22, 23);
        v[k + 8] = __builtin_shufflevector(t[k], t[k + 8], 8, 9, 10, 11, 12, 13, 14, 15, 24, 25,
                                           26, 27, 28, 29, 30, 31);
    }
}

// Rows of one block of the row pass for vectors V: they become the lines of a transposed
// block, `vectors` vectors wide. Under AVX-512 two vectors of 16 rows keep the block's inputs,
// causal results and rows within the second-level cache of an Intel Xeon at a width of 2048
// (three were measured as fastest on an AMD EPYC with rows of 640). With bothWays the block's
// two parts run in one loop (see bothWays): measured on an AMD EPYC with AVX2, whose sixteen
// registers hold the last inputs and results of no more than two vectors of lines.
template <class V>
struct RowBlock {
    static const int vectors = Blocking<V>::vectors;
    static const int rows = vectors * Lanes<V>::n;
    static const bool bothWays = true;
};
template <>
struct RowBlock<F16> {
    static const int vectors = 2;
    static const int rows = vectors * Lanes<F16>::n;
    static const bool bothWays = false;
};

// Floats between the end of a block's inputs and its causal results (2 KiB) and between those
// and its anticausal results (1 KiB more) in the row pass's working memory: at widths that are
// a multiple of 64 the three would lie a multiple of 4 KiB apart, and the processor would take
// the load of an input for a dependence on the store of the result at the same sample.
const int kCausalOffset = 512;
const int kAnticausalOffset = 256;
// The offset of the causal results for vectors V: the recursion that keeps its last inputs and
// results in registers (without bothWays) has the layout it was measured with.
template <class V>
constexpr int causalOffset() {
    return RowBlock<V>::bothWays ? kCausalOffset : 0;
}

// The widest row block, for the size of the working memory.
const int kWidestRowBlock = 32;

// X[k * B + j] = in row j, column k, for the h rows of the block; the lanes of the missing
// rows are 0.
template <class T, int B>
EDGEFEAT_INLINE void gather(const float* in, std::ptrdiff_t is, int h, int cols, float* X) {
    const int t = Lanes<T>::n;
    const int whole = cols / t * t;
    for (int j0 = 0; j0 < B; j0 += t) {
        for (int k0 = 0; k0 < whole; k0 += t) {
            T v[Lanes<T>::n];
#pragma GCC unroll 16
            for (int i = 0; i < t; ++i)
                v[i] = j0 + i < h ? load<T>(in + (j0 + i) * is + k0) : broadcast<T>(0.0f);
            transpose(v);
#pragma GCC unroll 16
            for (int i = 0; i < t; ++i) store(X + (k0 + i) * B + j0, v[i]);
        }
        for (int k = whole; k < cols; ++k)
            for (int i = 0; i < t; ++i) X[k * B + j0 + i] = j0 + i < h ? in[(j0 + i) * is + k] : 0.0f;
    }
}

// The inverse of gather for the h rows of the block; with Sum, of the outputs (Y + Z) f of a
// block's two parts (see bothWays).
template <class T, int B, bool Sum = false>
EDGEFEAT_INLINE void scatter(const float* Y, int h, int cols, float* out, std::ptrdiff_t os,
                             const float* Z = nullptr, float f = 1) {
    const int t = Lanes<T>::n;
    const int whole = cols / t * t;
    const T F = broadcast<T>(f);
    for (int j0 = 0; j0 < h; j0 += t) {
        for (int k0 = 0; k0 < whole; k0 += t) {
            T v[Lanes<T>::n];
#pragma GCC unroll 16
            for (int i = 0; i < t; ++i) {
                const std::ptrdiff_t at = (k0 + i) * B + j0;
                v[i] = Sum ? (load<T>(Y + at) + load<T>(Z + at)) * F : load<T>(Y + at);
            }
            transpose(v);
#pragma GCC unroll 16
            for (int i = 0; i < t; ++i)
                if (j0 + i < h) store(out + (j0 + i) * os + k0, v[i]);
        }
        for (int k = whole; k < cols; ++k)
            for (int i = 0; i < t && j0 + i < h; ++i) {
                const std::ptrdiff_t at = k * B + j0 + i;
                out[(j0 + i) * os + k] = Sum ? (Y[at] + Z[at]) * f : Y[at];
            }
    }
}

// Both parts of the recursion along the n >= 4 samples of the B = NV lanes lines of a
// transposed block of the row pass (sample i of line j is X[i * B + j]) in one loop: the
// causal part forward from the first sample into y, the anticausal part backward from the
// last into z. The two depend on the inputs alone, so the processor has twice the chains of
// results to work on while each waits for its last result; only those last results stay in
// registers, the earlier inputs and results being read back from the block. scatter with Sum
// forms the outputs (y + z) F. The operations on every sample are those of `recurse`.
template <class V, int NV>
EDGEFEAT_INLINE void bothWays(const float* X, float* y, float* z, int n, const Broadcast<V>& k) {
    const int L = Lanes<V>::n;
    const int B = NV * L;
    const int e = n - 1;
    V y1[NV], z1[NV];
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) {
        const int j = v * L;
        V a[4], b[4], c[4], d[4];
        fourAt(X + j, B, a);
        causalStart(k, a, b);
        fourAt(X + e * B + j, -B, c);
        anticausalStart(k, c, d);
        for (int q = 0; q < 4; ++q) {
            store(y + q * B + j, b[q]);
            store(z + (e - q) * B + j, d[q]);
        }
        y1[v] = b[3];
        z1[v] = d[3];
    }
    for (int i = 4; i < n; ++i) {
        const float* xi = X + i * B;
        float* yi = y + i * B;
        const int r = e - i;
        const float* xr = X + r * B;
        float* zr = z + r * B;
#pragma GCC unroll 4
        for (int v = 0; v < NV; ++v) {
            const int j = v * L;
            const V b = k.N0 * load<V>(xi + j) + k.N1 * load<V>(xi - B + j) +
                        k.N2 * load<V>(xi - 2 * B + j) + k.N3 * load<V>(xi - 3 * B + j) -
                        k.D1 * y1[v] - k.D2 * load<V>(yi - 2 * B + j) -
                        k.D3 * load<V>(yi - 3 * B + j) - k.D4 * load<V>(yi - 4 * B + j);
            const V c = k.M1 * load<V>(xr + B + j) + k.M2 * load<V>(xr + 2 * B + j) +
                        k.M3 * load<V>(xr + 3 * B + j) + k.M4 * load<V>(xr + 4 * B + j) -
                        k.E1 * z1[v] - k.E2 * load<V>(zr + 2 * B + j) -
                        k.E3 * load<V>(zr + 3 * B + j) - k.E4 * load<V>(zr + 4 * B + j);
            store(yi + j, b);
            store(zr + j, c);
            y1[v] = b;
            z1[v] = c;
        }
    }
}

// The row pass of one gathered block X of h rows into out: its causal results go to y, and
// with bothWays its anticausal results to z, which may be any memory of cols x B floats no
// longer in use.
template <class V, class T>
EDGEFEAT_INLINE void rowBlock(float* X, float* y, float* z, int h, int cols,
                              const Broadcast<V>& k, float f, float* out, std::ptrdiff_t os) {
    const int B = RowBlock<V>::rows;
    if constexpr (RowBlock<V>::bothWays) {
        bothWays<V, RowBlock<V>::vectors>(X, y, z, cols, k);
        scatter<T, B, true>(y, h, cols, out, os, z, f);
    } else {
        (void)z;
        (void)f;
        recurse<V, RowBlock<V>::vectors>(X, B, X, B, cols, k, y);
        scatter<T, B>(X, h, cols, out, os);
    }
}

// Every row of a plane, a block of rows at a time: the rows are turned into the lines of a
// block, filtered side by side and turned back. buf holds the block's cols x B inputs, then
// (kCausalOffset floats on) its causal results, then (kAnticausalOffset floats on) its
// anticausal results.
template <class V, class T>
EDGEFEAT_INLINE void rowsBody(const float* in, std::ptrdiff_t is, float* out, std::ptrdiff_t os,
                              int rows, int cols, const Recursion& r, float* buf) {
    const int B = RowBlock<V>::rows;
    const Broadcast<V> kv(r);
    float* X = buf;
    float* y = X + std::size_t(cols) * B + causalOffset<V>();
    float* z = y + std::size_t(cols) * B + kAnticausalOffset;
    for (int r0 = 0; r0 < rows; r0 += B) {
        const int h = std::min(B, rows - r0);
        gather<T, B>(in + r0 * is, is, h, cols, X);
        rowBlock<V, T>(X, y, z, h, cols, kv, r.F, out + r0 * os, os);
    }
}


// The causal part of the column pass over columns c ... of a plane in strips of vectors of V
// while whole ones remain, its results in y; returns the first column left.
template <class V>
EDGEFEAT_INLINE int causalIn(const float* in, std::ptrdiff_t is, float* y, std::ptrdiff_t ys,
                             int rows, int c, int cols, const Recursion& r) {
    const int L = Lanes<V>::n;
    if (cols - c < L) return c;
    const Broadcast<V> kv(r);
    while (cols - c >= L) {
        const int w = std::min(kStripColumns / L, (cols - c) / L) * L;
        causalRows<V>(in + c, is, y + c, ys, rows, w, kv);
        c += w;
    }
    return c;
}

// Rows hi - 1 down to lo of the anticausal part over columns c ... in vectors of V while whole
// ones remain, into the band of rows from lo; rows of the band and the rings cols + kRowPad
// apart.
template <class V>
EDGEFEAT_INLINE int anticausalIn(const float* in, std::ptrdiff_t is, const float* y,
                                 std::ptrdiff_t ys, float* band, int rows, int lo, int hi, int c,
                                 int cols, const Broadcast<V>& k, float* ring) {
    const int L = Lanes<V>::n;
    if (cols - c < L) return c;
    const int w = (cols - c) / L * L;
    const std::ptrdiff_t p = std::ptrdiff_t(cols) + kRowPad;
    anticausalRows<V, false>(in + c, is, y + c, ys, band + c, p, lo, nullptr, rows, lo, hi, w, k,
                             ring + c, ring + 4 * p + c, p);
    return c + w;
}

// The column pass with kc, then the row pass with kr, a band of rows at a time: the causal
// part of the column pass over the whole plane into y, then from the last rows up the
// anticausal part of a band of rows into `band`, whose rows the row pass filters into out
// while they are in the caches. ring holds 8 rows, rowsBuf the row pass's working memory.
template <class V, class T>
EDGEFEAT_INLINE void columnsThenRowsBody(const float* in, std::ptrdiff_t is, float* out,
                                         std::ptrdiff_t os, int rows, int cols,
                                         const Recursion& kc, const Recursion& kr, float* y,
                                         std::ptrdiff_t ys, float* ring, float* band,
                                         float* rowsBuf) {
    int c = causalIn<V>(in, is, y, ys, rows, 0, cols, kc);
    if (Lanes<V>::n > 4) c = causalIn<F4>(in, is, y, ys, rows, c, cols, kc);
    causalIn<float>(in, is, y, ys, rows, c, cols, kc);
    const Broadcast<V> kv(kc);
    const Broadcast<F4> k4(kc);
    const Broadcast<float> k1(kc);
    const Broadcast<V> kx(kr);
    const int B = RowBlock<V>::rows;
    float* X = rowsBuf;
    float* yx = X + std::size_t(cols) * B + causalOffset<V>();
    for (int hi = rows; hi > 0; hi -= B) {
        const int lo = std::max(0, hi - B);
        c = anticausalIn<V>(in, is, y, ys, band, rows, lo, hi, 0, cols, kv, ring);
        if (Lanes<V>::n > 4) c = anticausalIn<F4>(in, is, y, ys, band, rows, lo, hi, c, cols, k4, ring);
        anticausalIn<float>(in, is, y, ys, band, rows, lo, hi, c, cols, k1, ring);
        gather<T, B>(band, cols + kRowPad, hi - lo, cols, X);
        // The band is gathered: it takes the anticausal results of the row pass.
        rowBlock<V, T>(X, yx, band, hi - lo, cols, kx, kr.F, out + lo * os, os);
    }
}

void columnsThenRowsSse2(const float* in, std::ptrdiff_t is, float* out, std::ptrdiff_t os,
                         int rows, int cols, const Recursion& kc, const Recursion& kr, float* y,
                         std::ptrdiff_t ys, float* ring, float* band, float* rowsBuf) {
    columnsThenRowsBody<F4, F4>(in, is, out, os, rows, cols, kc, kr, y, ys, ring, band, rowsBuf);
}

EDGEFEAT_AVX2 void columnsThenRowsAvx2(const float* in, std::ptrdiff_t is, float* out,
                                       std::ptrdiff_t os, int rows, int cols, const Recursion& kc,
                                       const Recursion& kr, float* y, std::ptrdiff_t ys,
                                       float* ring, float* band, float* rowsBuf) {
    columnsThenRowsBody<F8, F8>(in, is, out, os, rows, cols, kc, kr, y, ys, ring, band, rowsBuf);
}

EDGEFEAT_AVX512 void columnsThenRowsAvx512(const float* in, std::ptrdiff_t is, float* out,
                                           std::ptrdiff_t os, int rows, int cols,
                                           const Recursion& kc, const Recursion& kr, float* y,
                                           std::ptrdiff_t ys, float* ring, float* band,
                                           float* rowsBuf) {
    columnsThenRowsBody<F16, F16>(in, is, out, os, rows, cols, kc, kr, y, ys, ring, band,
                                  rowsBuf);
}

void rowsSse2(const float* in, std::ptrdiff_t is, float* out, std::ptrdiff_t os, int rows, int cols,
              const Recursion& r, float* buf) {
    rowsBody<F4, F4>(in, is, out, os, rows, cols, r, buf);
}

EDGEFEAT_AVX2 void rowsAvx2(const float* in, std::ptrdiff_t is, float* out, std::ptrdiff_t os,
                            int rows, int cols, const Recursion& r, float* buf) {
    rowsBody<F8, F8>(in, is, out, os, rows, cols, r, buf);
}

EDGEFEAT_AVX512 void rowsAvx512(const float* in, std::ptrdiff_t is, float* out, std::ptrdiff_t os,
                                int rows, int cols, const Recursion& r, float* buf) {
    rowsBody<F16, F16>(in, is, out, os, rows, cols, r, buf);
}

// The largest plane the column pass filters in blocks of registers (measured on an Intel
// Xeon with 1 MiB of second-level cache per core).
const std::size_t kBlockedPlaneBytes = std::size_t(3) << 20;

}  // namespace

void alongColumns(const float* in, std::ptrdiff_t inStride, float* out, std::ptrdiff_t outStride,
                  int rows, int cols, const Recursion& k, const float* add) {
    const simd::FlushSubnormals flush;
    const simd::Level level = simd::level();
    // Blocks of registers of AVX-512 are faster while the plane stays in the caches; strips
    // are faster on larger planes, and with narrower vectors, whose blocks are narrower too.
    const bool blocks = level == simd::Level::Avx512 &&
                        std::size_t(rows) * std::size_t(cols) * sizeof(float) <= kBlockedPlaneBytes;
    // Blocks: the causal results and the copied inputs of the widest block, twice rows x 3
    // vectors of 16 lanes; strips: the causal results of a strip unless they go to out, and
    // the rings of a strip.
    const std::size_t strip = (in == out ? std::size_t(rows) + 8 : 8) *
                              std::size_t(kStripColumns + kRowPad);
    const workspace::Block y(sizeof(float) * (blocks ? std::size_t(rows) * 2 * 48 : strip));
    if (level == simd::Level::Avx512)
        columnsAvx512(in, inStride, out, outStride, rows, cols, k, y.floats(), add, blocks);
    else if (level == simd::Level::Avx2)
        columnsAvx2(in, inStride, out, outStride, rows, cols, k, y.floats(), add);
    else columnsSse2(in, inStride, out, outStride, rows, cols, k, y.floats(), add);
}

void alongRows(const float* in, std::ptrdiff_t inStride, float* out, std::ptrdiff_t outStride,
               int rows, int cols, const Recursion& k) {
    const simd::FlushSubnormals flush;
    const simd::Level level = simd::level();
    const workspace::Block buf(sizeof(float) * (3 * std::size_t(cols) * kWidestRowBlock +
                                                kCausalOffset + kAnticausalOffset));
    if (level == simd::Level::Avx512)
        rowsAvx512(in, inStride, out, outStride, rows, cols, k, buf.floats());
    else if (level == simd::Level::Avx2)
        rowsAvx2(in, inStride, out, outStride, rows, cols, k, buf.floats());
    else rowsSse2(in, inStride, out, outStride, rows, cols, k, buf.floats());
}


void columnsThenRows(const float* in, std::ptrdiff_t inStride, float* out,
                     std::ptrdiff_t outStride, int rows, int cols, const Recursion& kc,
                     const Recursion& kr) {
    const simd::FlushSubnormals flush;
    const simd::Level level = simd::level();
    // The causal results go to out where out is not in, else to the working memory.
    const bool inPlace = in == out;
    const std::size_t plane = inPlace ? std::size_t(rows) * cols : 0;
    const std::size_t width = std::size_t(cols) + kRowPad;
    const workspace::Block work(sizeof(float) * (plane + (8 + 3 * kWidestRowBlock) * width));
    float* y = inPlace ? work.floats() : out;
    const std::ptrdiff_t ys = inPlace ? std::ptrdiff_t(cols) : outStride;
    float* ring = work.floats() + plane;
    float* band = ring + 8 * width;
    float* rowsBuf = band + kWidestRowBlock * width;
    if (level == simd::Level::Avx512)
        columnsThenRowsAvx512(in, inStride, out, outStride, rows, cols, kc, kr, y, ys, ring, band,
                              rowsBuf);
    else if (level == simd::Level::Avx2)
        columnsThenRowsAvx2(in, inStride, out, outStride, rows, cols, kc, kr, y, ys, ring, band,
                            rowsBuf);
    else
        columnsThenRowsSse2(in, inStride, out, outStride, rows, cols, kc, kr, y, ys, ring, band,
                            rowsBuf);
}

}  // namespace recursive
}  // namespace qlt
