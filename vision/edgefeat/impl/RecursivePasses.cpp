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

// Scratch of one block: the causal results of every line step, and the last four inputs
// and anticausal results, indexed by line step modulo 4.
struct Scratch {
    float* y;
    float* xRing;
    float* zRing;
};

// The input of step i of the anticausal part: in place it was saved in the ring before the
// output of step i overwrote it.
template <class V, bool inPlace>
EDGEFEAT_INLINE V input(const float* x, std::ptrdiff_t xs, const float* xr, int w, int i, int j) {
    return load<V>(inPlace ? xr + (i & 3) * w + j : x + i * xs + j);
}

// Stores the anticausal result zi of step i, the output (y + z) F and, in place, the input.
template <class V, bool inPlace>
EDGEFEAT_INLINE void finish(const float* y, float* out, std::ptrdiff_t os, float* xr, float* zr,
                            int w, int i, int j, V xi, V zi, const Broadcast<V>& k) {
    store(zr + (i & 3) * w + j, zi);
    store(out + i * os + j, (load<V>(y + i * w + j) + zi) * k.F);
    if (inPlace) store(xr + (i & 3) * w + j, xi);
}

// The recursion down n rows of w adjacent lines (w a multiple of the lanes of V): sample i
// of line j is x[i * xs + j]; out (stride os) may be x itself when inPlace.
template <class V, bool inPlace>
EDGEFEAT_INLINE void recurse(const float* x, std::ptrdiff_t xs, float* out, std::ptrdiff_t os,
                             int n, int w, const Broadcast<V>& k, const Scratch& s) {
    const int L = Lanes<V>::n;
    float* y = s.y;
    // Causal part, the start rows as the recursion at rest on copies of the first sample.
    for (int j = 0; j < w; j += L) {
        const V x0 = load<V>(x + j), x1 = load<V>(x + xs + j);
        const V x2 = load<V>(x + 2 * xs + j), x3 = load<V>(x + 3 * xs + j);
        const V y0 = k.y0Factor * x0;
        const V y1 = k.N0 * x1 + k.n123 * x0 - k.d1234 * y0;
        const V y2 = k.N0 * x2 + k.N1 * x1 + k.n23 * x0 - k.D1 * y1 - k.d234 * y0;
        const V y3 =
            k.N0 * x3 + k.N1 * x2 + k.N2 * x1 + k.N3 * x0 - k.D1 * y2 - k.D2 * y1 - k.d34 * y0;
        store(y + j, y0);
        store(y + w + j, y1);
        store(y + 2 * w + j, y2);
        store(y + 3 * w + j, y3);
    }
    for (int i = 4; i < n; ++i) {
        const float* xi = x + i * xs;
        float* yi = y + i * w;
        for (int j = 0; j < w; j += L) {
            const V v = k.N0 * load<V>(xi + j) + k.N1 * load<V>(xi - xs + j) +
                        k.N2 * load<V>(xi - 2 * xs + j) + k.N3 * load<V>(xi - 3 * xs + j) -
                        k.D1 * load<V>(yi - w + j) - k.D2 * load<V>(yi - 2 * w + j) -
                        k.D3 * load<V>(yi - 3 * w + j) - k.D4 * load<V>(yi - 4 * w + j);
            store(yi + j, v);
        }
    }

    // Anticausal part from the last sample; each output row is (y + z) F.
    float* xr = s.xRing;
    float* zr = s.zRing;
    const int e = n - 1;
    for (int j = 0; j < w; j += L) {
        const V xe = load<V>(x + e * xs + j);
        finish<V, inPlace>(y, out, os, xr, zr, w, e, j, xe, k.z0Factor * xe, k);
        const V xd = load<V>(x + (e - 1) * xs + j);
        const V ze = load<V>(zr + (e & 3) * w + j);
        finish<V, inPlace>(y, out, os, xr, zr, w, e - 1, j, xd,
                           k.m1234 * input<V, inPlace>(x, xs, xr, w, e, j) - k.e1234 * ze, k);
        const V xc = load<V>(x + (e - 2) * xs + j);
        const V zd = load<V>(zr + ((e - 1) & 3) * w + j);
        finish<V, inPlace>(y, out, os, xr, zr, w, e - 2, j, xc,
                           k.M1 * input<V, inPlace>(x, xs, xr, w, e - 1, j) +
                               k.m234 * input<V, inPlace>(x, xs, xr, w, e, j) - k.E1 * zd -
                               k.e234 * ze,
                           k);
        const V xb = load<V>(x + (e - 3) * xs + j);
        const V zc = load<V>(zr + ((e - 2) & 3) * w + j);
        finish<V, inPlace>(y, out, os, xr, zr, w, e - 3, j, xb,
                           k.M1 * input<V, inPlace>(x, xs, xr, w, e - 2, j) +
                               k.M2 * input<V, inPlace>(x, xs, xr, w, e - 1, j) +
                               k.m34 * input<V, inPlace>(x, xs, xr, w, e, j) - k.E1 * zc -
                               k.E2 * zd - k.e34 * ze,
                           k);
    }
    for (int i = n - 5; i >= 0; --i) {
        const float* z1 = zr + ((i + 1) & 3) * w;
        const float* z2 = zr + ((i + 2) & 3) * w;
        const float* z3 = zr + ((i + 3) & 3) * w;
        const float* z4 = zr + ((i + 4) & 3) * w;
        for (int j = 0; j < w; j += L) {
            const V xi = load<V>(x + i * xs + j);
            const V zi = k.M1 * input<V, inPlace>(x, xs, xr, w, i + 1, j) +
                         k.M2 * input<V, inPlace>(x, xs, xr, w, i + 2, j) +
                         k.M3 * input<V, inPlace>(x, xs, xr, w, i + 3, j) +
                         k.M4 * input<V, inPlace>(x, xs, xr, w, i + 4, j) - k.E1 * load<V>(z1 + j) -
                         k.E2 * load<V>(z2 + j) - k.E3 * load<V>(z3 + j) - k.E4 * load<V>(z4 + j);
            finish<V, inPlace>(y, out, os, xr, zr, w, i, j, xi, zi, k);
        }
    }
}

// Lines of one block of columns processed side by side, in vectors.
const int kBlockLanes = 8;

// The lines c ... c + w - 1 of a plane.
template <class V>
EDGEFEAT_INLINE void columnBlock(const float* in, std::ptrdiff_t is, float* out, std::ptrdiff_t os,
                                 int rows, int c, int w, const Broadcast<V>& k, float* scratch) {
    const Scratch s{scratch, scratch + rows * w, scratch + rows * w + 4 * w};
    if (in == out) recurse<V, true>(in + c, is, out + c, os, rows, w, k, s);
    else recurse<V, false>(in + c, is, out + c, os, rows, w, k, s);
}

// Every column of a plane: blocks of kBlockLanes vectors, then whole vectors, then single
// columns.
template <class V>
EDGEFEAT_INLINE void columnsBody(const float* in, std::ptrdiff_t is, float* out, std::ptrdiff_t os,
                                 int rows, int cols, const Recursion& r, float* scratch) {
    const int L = Lanes<V>::n;
    const int block = kBlockLanes * L;
    const Broadcast<V> kv(r);
    int c = 0;
    for (; cols - c >= block; c += block)
        columnBlock<V>(in, is, out, os, rows, c, block, kv, scratch);
    if (cols - c >= L) {
        const int w = (cols - c) / L * L;
        columnBlock<V>(in, is, out, os, rows, c, w, kv, scratch);
        c += w;
    }
    if (cols - c > 0)
        columnBlock<float>(in, is, out, os, rows, c, cols - c, Broadcast<float>(r), scratch);
}

void columnsSse2(const float* in, std::ptrdiff_t is, float* out, std::ptrdiff_t os, int rows,
                 int cols, const Recursion& r, float* scratch) {
    columnsBody<F4>(in, is, out, os, rows, cols, r, scratch);
}

EDGEFEAT_AVX2 void columnsAvx2(const float* in, std::ptrdiff_t is, float* out, std::ptrdiff_t os,
                               int rows, int cols, const Recursion& r, float* scratch) {
    columnsBody<F8>(in, is, out, os, rows, cols, r, scratch);
}

EDGEFEAT_AVX512 void columnsAvx512(const float* in, std::ptrdiff_t is, float* out,
                                   std::ptrdiff_t os, int rows, int cols, const Recursion& r,
                                   float* scratch) {
    columnsBody<F16>(in, is, out, os, rows, cols, r, scratch);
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
    for (int i = 0; i < 8; i += 2) {
        t[i] = __builtin_shufflevector(v[i], v[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[i + 1] = __builtin_shufflevector(v[i], v[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int i = 0; i < 4; ++i) {
        v[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        v[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// Rows of one block of the row pass: they become the lines of a transposed block.
const int kRowBlock = 32;

// X[k * kRowBlock + j] = in row j, column k, for the h rows of the block; the lanes of the
// missing rows are 0.
template <class T>
EDGEFEAT_INLINE void gather(const float* in, std::ptrdiff_t is, int h, int cols, float* X) {
    const int t = Lanes<T>::n;
    const int whole = cols / t * t;
    for (int j0 = 0; j0 < kRowBlock; j0 += t) {
        for (int k0 = 0; k0 < whole; k0 += t) {
            T v[Lanes<T>::n];
            for (int i = 0; i < t; ++i)
                v[i] = j0 + i < h ? load<T>(in + (j0 + i) * is + k0) : broadcast<T>(0.0f);
            transpose(v);
            for (int i = 0; i < t; ++i) store(X + (k0 + i) * kRowBlock + j0, v[i]);
        }
        for (int k = whole; k < cols; ++k)
            for (int i = 0; i < t; ++i)
                X[k * kRowBlock + j0 + i] = j0 + i < h ? in[(j0 + i) * is + k] : 0.0f;
    }
}

// The inverse of gather for the h rows of the block.
template <class T>
EDGEFEAT_INLINE void scatter(const float* Y, int h, int cols, float* out, std::ptrdiff_t os) {
    const int t = Lanes<T>::n;
    const int whole = cols / t * t;
    for (int j0 = 0; j0 < h; j0 += t) {
        for (int k0 = 0; k0 < whole; k0 += t) {
            T v[Lanes<T>::n];
            for (int i = 0; i < t; ++i) v[i] = load<T>(Y + (k0 + i) * kRowBlock + j0);
            transpose(v);
            for (int i = 0; i < t && j0 + i < h; ++i) store(out + (j0 + i) * os + k0, v[i]);
        }
        for (int k = whole; k < cols; ++k)
            for (int i = 0; i < t && j0 + i < h; ++i)
                out[(j0 + i) * os + k] = Y[k * kRowBlock + j0 + i];
    }
}

// Every row of a plane, kRowBlock rows at a time: the rows are turned into the lines of a
// block, filtered side by side and turned back. buf holds cols x kRowBlock inputs and the
// block's scratch, whose causal rows receive the results.
template <class V, class T>
EDGEFEAT_INLINE void rowsBody(const float* in, std::ptrdiff_t is, float* out, std::ptrdiff_t os,
                              int rows, int cols, const Recursion& r, float* buf) {
    const Broadcast<V> kv(r);
    float* X = buf;
    const Scratch s{X + cols * kRowBlock, X + 2 * cols * kRowBlock, X + (2 * cols + 4) * kRowBlock};
    for (int r0 = 0; r0 < rows; r0 += kRowBlock) {
        const int h = std::min(kRowBlock, rows - r0);
        gather<T>(in + r0 * is, is, h, cols, X);
        recurse<V, false>(X, kRowBlock, s.y, kRowBlock, cols, kRowBlock, kv, s);
        scatter<T>(s.y, h, cols, out + r0 * os, os);
    }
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
    rowsBody<F16, F8>(in, is, out, os, rows, cols, r, buf);
}

// Scratch floats of one block: causal results of every row, two rings of four rows.
std::size_t blockScratch(int rows, int width) { return std::size_t(rows + 8) * std::size_t(width); }

}  // namespace

void alongColumns(const float* in, std::ptrdiff_t inStride, float* out, std::ptrdiff_t outStride,
                  int rows, int cols, const Recursion& k) {
    const simd::Level level = simd::level();
    const int widest = kBlockLanes * 16;
    const workspace::Block scratch(sizeof(float) * blockScratch(rows, std::min(cols, widest)));
    if (level == simd::Level::Avx512)
        columnsAvx512(in, inStride, out, outStride, rows, cols, k, scratch.floats());
    else if (level == simd::Level::Avx2)
        columnsAvx2(in, inStride, out, outStride, rows, cols, k, scratch.floats());
    else columnsSse2(in, inStride, out, outStride, rows, cols, k, scratch.floats());
}

void alongRows(const float* in, std::ptrdiff_t inStride, float* out, std::ptrdiff_t outStride,
               int rows, int cols, const Recursion& k) {
    const simd::Level level = simd::level();
    const workspace::Block buf(sizeof(float) *
                               (std::size_t(cols) * kRowBlock + blockScratch(cols, kRowBlock)));
    if (level == simd::Level::Avx512)
        rowsAvx512(in, inStride, out, outStride, rows, cols, k, buf.floats());
    else if (level == simd::Level::Avx2)
        rowsAvx2(in, inStride, out, outStride, rows, cols, k, buf.floats());
    else rowsSse2(in, inStride, out, outStride, rows, cols, k, buf.floats());
}

}  // namespace recursive
}  // namespace qlt
