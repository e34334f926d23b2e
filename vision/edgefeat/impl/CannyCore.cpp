#include "CannyCore.hpp"

#include "Bilinear.hpp"
#include "Simd.hpp"

#include <algorithm>
#include <cmath>

namespace qlt {
namespace canny {

namespace {

const float kStrong = 255.0f;

// The magnitude one pixel ahead of (c, r) along (ux, uy): the blend of its four pixels when
// they all lie inside, else the container's sample with its border rules.
inline float ahead(const float* mag, float* const* magRows, int W, int H, float x, float y) {
    const float flX = std::floor(x);
    const float flY = std::floor(y);
    if (flX >= 0.0f && flY >= 0.0f && flX < float(W - 1) && flY < float(H - 1)) {
        const float* p = mag + int(flY) * W + int(flX);
        return plane::bilinear(p[0], p[1], p[W], p[W + 1], x - flX, y - flY);
    }
    if (x != x || y != y) return 0.0f;
    return plane::sampleAt(magRows, unsigned(W), unsigned(H), x, y);
}

// The raster pass's bookkeeping: strong pixels, weak pixels joined to a group or to a
// strong neighbour already visited.
struct Raster {
    float* edges;
    int W;
    float low, high;
    Scratch& s;
    int* previous;
    int* current;
    // The row whose group numbers `current` holds, for a pass that visits several rows at a
    // time (`previous` holds those of the row before).
    int row;

    // Makes the group numbers those of row r, which is not before `row`: the numbers of a
    // row start at 0, and the numbers of the row before r are those it was given.
    void enterRow(int r) {
        for (; row < r; ++row) {
            int* t = previous;
            previous = current;
            current = t;
            if (W > 3) std::fill(current + 1, current + W - 2, 0);
        }
    }

    EDGEFEAT_INLINE void maximum(int at, int c, float m) {
        if (m > high) {
            edges[at] = kStrong;
        } else if (m > low) {
            const float* e = edges + at;
            if (e[-W - 1] == kStrong || e[-W] == kStrong || e[-W + 1] == kStrong ||
                e[-1] == kStrong) {
                edges[at] = kStrong;
            } else {
                int group = previous[c - 1];
                if (group <= 0) group = previous[c];
                if (group <= 0) group = previous[c + 1];
                if (group <= 0) group = current[c - 1];
                if (group <= 0) {
                    // Group numbers were kept as floats: a count past 2^24 rounds.
                    group = int(float(s.flags.size()));
                    s.flags.push_back(0);
                }
                current[c] = group;
                s.weakAt.push_back(at);
                s.weakGroup.push_back(group);
            }
        }
    }
};

// Whether the magnitude m at (c, r) is a maximum across the edge.
EDGEFEAT_INLINE bool acrossMaximum(const float* gx, const float* gy, const float* mag,
                                   float* const* magRows, int W, int H, int at, int c, int r,
                                   float m) {
    const float ux = gx[at] / m;
    const float uy = gy[at] / m;
    const float f = ahead(mag, magRows, W, H, c + ux, r + uy);
    const float b = ahead(mag, magRows, W, H, c - ux, r - uy);
    return m > f && m > b;
}

// The candidates of row r, eight at a time: their maxima are found side by side, then
// visited in column order. Returns the first column left to the scalar pass (none).
EDGEFEAT_AVX2 int rowAvx2(const float* gx, const float* gy, const float* mag, float* const* magRows,
                          int W, int H, int r, Raster& raster) {
    const int row = r * W;
    const __m256 low = _mm256_set1_ps(raster.low);
    const __m256 lastX = _mm256_set1_ps(float(W - 1)), lastY = _mm256_set1_ps(float(H - 1));
    const __m256 rowAt = _mm256_set1_ps(float(r));
    const __m256 lane = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    // The last lanes of a row beyond column W - 3 are no candidates; their loads stay inside
    // the plane, in the next row.
    const __m256i last = _mm256_set1_epi32(W - 3);
    const __m256i laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    int c = 1;
    for (; c <= W - 3; c += 8) {
        const int at = row + c;
        const __m256 m = _mm256_loadu_ps(mag + at);
        const __m256 scanned = _mm256_castsi256_ps(
            _mm256_cmpgt_epi32(_mm256_sub_epi32(last, _mm256_set1_epi32(c - 1)), laneIndex));
        // Candidates are the pixels not below low (a magnitude that is not a number
        // included, as the scalar test has it).
        const __m256 candidate = _mm256_and_ps(scanned, _mm256_cmp_ps(m, low, _CMP_NLT_UQ));
        int todo = _mm256_movemask_ps(candidate);
        if (todo == 0) continue;
        const __m256 ux = _mm256_div_ps(_mm256_loadu_ps(gx + at), m);
        const __m256 uy = _mm256_div_ps(_mm256_loadu_ps(gy + at), m);
        const __m256 col = _mm256_add_ps(_mm256_set1_ps(float(c)), lane);
        const __m256 xf = _mm256_add_ps(col, ux), yf = _mm256_add_ps(rowAt, uy);
        const __m256 xb = _mm256_sub_ps(col, ux), yb = _mm256_sub_ps(rowAt, uy);
        const __m256 inF = _mm256_and_ps(candidate, plane::insideOf(xf, yf, lastX, lastY));
        const __m256 inB = _mm256_and_ps(candidate, plane::insideOf(xb, yb, lastX, lastY));
        const __m256 f = plane::blend8(mag, W, xf, yf, inF);
        const __m256 b = plane::blend8(mag, W, xb, yb, inB);
        const __m256 isMax =
            _mm256_and_ps(_mm256_cmp_ps(m, f, _CMP_GT_OQ), _mm256_cmp_ps(m, b, _CMP_GT_OQ));
        const int inside = _mm256_movemask_ps(_mm256_and_ps(inF, inB));
        const int maxima = _mm256_movemask_ps(isMax) & inside;
        // Lanes with a sample outside the interior take the scalar path.
        const int outside = todo & ~inside;
        todo = maxima | outside;
        while (todo != 0) {
            const int k = __builtin_ctz(unsigned(todo));
            todo &= todo - 1;
            const float mk = mag[at + k];
            if (((outside >> k) & 1) &&
                !acrossMaximum(gx, gy, mag, magRows, W, H, at + k, c + k, r, mk))
                continue;
            raster.maximum(at + k, c + k, mk);
        }
    }
    return c;
}

// Lanes whose offset d is -1, 0 or 1.
EDGEFEAT_AVX512 EDGEFEAT_INLINE __mmask16 nearOffset(__m512i d) {
    return _mm512_cmpge_epi32_mask(d, _mm512_set1_epi32(-1)) &
           _mm512_cmple_epi32_mask(d, _mm512_set1_epi32(1));
}

// One of three vectors by lane: a where the offset is -1, b where it is 0, c where it is 1.
EDGEFEAT_AVX512 EDGEFEAT_INLINE __m512 pick(__mmask16 minus, __mmask16 zero, __m512 a, __m512 b,
                                            __m512 c) {
    return _mm512_mask_blend_ps(minus, _mm512_mask_blend_ps(zero, c, b), a);
}

// The blend of the sixteen samples at (x, y) whose top left pixels lie at the offsets
// (dx, dy), each -1, 0 or 1, from the pixels themselves, picked from L (see nearBlends).
EDGEFEAT_AVX512 EDGEFEAT_INLINE __m512 nearBlend(const __m512 (&L)[4][4], __m512i dx, __m512i dy,
                                                 __m512 flX, __m512 flY, __m512 x, __m512 y,
                                                 __mmask16 in) {
    const __m512i minus = _mm512_set1_epi32(-1), none = _mm512_setzero_si512();
    const __mmask16 xMinus = _mm512_cmpeq_epi32_mask(dx, minus);
    const __mmask16 xZero = _mm512_cmpeq_epi32_mask(dx, none);
    const __mmask16 yMinus = _mm512_cmpeq_epi32_mask(dy, minus);
    const __mmask16 yZero = _mm512_cmpeq_epi32_mask(dy, none);
    // Row j's left pixel A[j] and right pixel B[j].
    __m512 A[4], B[4];
    for (int j = 0; j < 4; ++j) {
        A[j] = pick(xMinus, xZero, L[j][0], L[j][1], L[j][2]);
        B[j] = pick(xMinus, xZero, L[j][1], L[j][2], L[j][3]);
    }
    const __m512 zero = _mm512_setzero_ps();
    const __m512 s00 = _mm512_mask_mov_ps(zero, in, pick(yMinus, yZero, A[0], A[1], A[2]));
    const __m512 s01 = _mm512_mask_mov_ps(zero, in, pick(yMinus, yZero, B[0], B[1], B[2]));
    const __m512 s10 = _mm512_mask_mov_ps(zero, in, pick(yMinus, yZero, A[1], A[2], A[3]));
    const __m512 s11 = _mm512_mask_mov_ps(zero, in, pick(yMinus, yZero, B[1], B[2], B[3]));
    return plane::blendSamples(s00, s01, s10, s11, _mm512_sub_ps(x, flX), _mm512_sub_ps(y, flY));
}

// The blends of the magnitude one step ahead and one step back across the edge, (c + ux,
// r + uy) and (c - ux, r - uy), for the sixteen pixels p ... p + 15 of the plane. Their four
// pixels lie within a column and a row of the pixel's own whenever the step is at most one
// pixel long, as it is for a gradient and its own magnitude: then they are picked from
// sixteen shifted loads of the plane instead of being gathered one by one. Lanes with a
// sample outside the interior are 0, as those of blend16; false (and nothing set) when some
// lane's step is longer.
EDGEFEAT_AVX512 EDGEFEAT_INLINE bool nearBlends(const float* mag, int W, int p, __mmask16 valid,
                                                __m512i c, __m512i r, __m512 xf, __m512 yf,
                                                __mmask16 inF, __m512 xb, __m512 yb,
                                                __mmask16 inB, __m512& f, __m512& b) {
    const __m512 fxF = plane::floor16(xf), fyF = plane::floor16(yf);
    const __m512 fxB = plane::floor16(xb), fyB = plane::floor16(yb);
    // Offsets of the top left pixels from the pixels themselves.
    const __m512i dxF = _mm512_sub_epi32(plane::toInt(fxF), c);
    const __m512i dyF = _mm512_sub_epi32(plane::toInt(fyF), r);
    const __m512i dxB = _mm512_sub_epi32(plane::toInt(fxB), c);
    const __m512i dyB = _mm512_sub_epi32(plane::toInt(fyB), r);
    if ((inF & ~(nearOffset(dxF) & nearOffset(dyF))) ||
        (inB & ~(nearOffset(dxB) & nearOffset(dyB))))
        return false;
    // L[j][i]: the pixel at row offset j - 1 and column offset i - 1 of every lane.
    __m512 L[4][4];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            L[j][i] = _mm512_maskz_loadu_ps(valid, mag + p + (j - 1) * W + (i - 1));
    f = nearBlend(L, dxF, dyF, fxF, fyF, xf, yf, inF);
    b = nearBlend(L, dxB, dyB, fxB, fyB, xb, yb, inB);
    return true;
}

// The whole raster pass for planes of 16 columns or more, sixteen pixels of the plane at a
// time whatever their rows: the maxima of the sixteen are found side by side, the strong ones
// marked at once, and the others visited in raster order. A weak pixel looks only at pixels
// before it, so marking the strong ones of the sixteen first changes nothing.
EDGEFEAT_AVX512 void rasterAvx512(const float* gx, const float* gy, const float* mag,
                                  float* const* magRows, int W, int H, Raster& raster) {
    const int first = W + 1, last = (H - 3) * W + W - 3;
    const __m512 low = _mm512_set1_ps(raster.low), high = _mm512_set1_ps(raster.high);
    const __m512 lastX = _mm512_set1_ps(float(W - 1)), lastY = _mm512_set1_ps(float(H - 1));
    const __m512 strong = _mm512_set1_ps(kStrong);
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i width = _mm512_set1_epi32(W), one = _mm512_set1_epi32(1);
    const __m512i sixteen = _mm512_set1_epi32(16), lastColumn = _mm512_set1_epi32(W - 3);
    // Column and row of every lane; 16 <= W, so a lane moves on by at most one row.
    __m512i col = _mm512_add_epi32(_mm512_set1_epi32(1), lane), row = one;
    {
        const __mmask16 wrap = _mm512_cmpge_epi32_mask(col, width);
        col = _mm512_mask_sub_epi32(col, wrap, col, width);
        row = _mm512_mask_add_epi32(row, wrap, row, one);
    }
    for (int p = first; p <= last; p += 16) {
        const int count = last - p + 1;
        const __mmask16 valid = count >= 16 ? __mmask16(0xffff) : __mmask16((1u << count) - 1);
        const __m512i c = col, r = row;
        col = _mm512_add_epi32(col, sixteen);
        const __mmask16 wrap = _mm512_cmpge_epi32_mask(col, width);
        col = _mm512_mask_sub_epi32(col, wrap, col, width);
        row = _mm512_mask_add_epi32(row, wrap, row, one);

        const __m512 m = _mm512_maskz_loadu_ps(valid, mag + p);
        // Candidates: columns 1 ... W - 3, magnitudes not below low (a magnitude that is not
        // a number included, as the scalar test has it).
        const __mmask16 inColumns = _mm512_cmpge_epi32_mask(c, one) &
                                    _mm512_cmple_epi32_mask(c, lastColumn) & valid;
        const __mmask16 candidate = inColumns & _mm512_cmp_ps_mask(m, low, _CMP_NLT_UQ);
        if (candidate == 0) continue;
        const __m512 ux = _mm512_div_ps(_mm512_maskz_loadu_ps(valid, gx + p), m);
        const __m512 uy = _mm512_div_ps(_mm512_maskz_loadu_ps(valid, gy + p), m);
        const __m512 cf = plane::toFloat(c), rf = plane::toFloat(r);
        const __m512 xf = _mm512_add_ps(cf, ux), yf = _mm512_add_ps(rf, uy);
        const __m512 xb = _mm512_sub_ps(cf, ux), yb = _mm512_sub_ps(rf, uy);
        const __mmask16 inF = candidate & plane::insideOf16(xf, yf, lastX, lastY);
        const __mmask16 inB = candidate & plane::insideOf16(xb, yb, lastX, lastY);
        __m512 f, b;
        if (!nearBlends(mag, W, p, valid, c, r, xf, yf, inF, xb, yb, inB, f, b)) {
            f = plane::blend16(mag, W, xf, yf, inF);
            b = plane::blend16(mag, W, xb, yb, inB);
        }
        const __mmask16 inside = inF & inB;
        const __mmask16 maxima =
            _mm512_cmp_ps_mask(m, f, _CMP_GT_OQ) & _mm512_cmp_ps_mask(m, b, _CMP_GT_OQ) & inside;
        // Lanes with a sample outside the interior take the scalar path, and with them the
        // whole group, in order.
        const unsigned outside = candidate & ~inside;
        unsigned todo;
        if (outside == 0) {
            const __mmask16 isStrong = maxima & _mm512_cmp_ps_mask(m, high, _CMP_GT_OQ);
            _mm512_mask_storeu_ps(raster.edges + p, isStrong, strong);
            todo = maxima & ~isStrong & _mm512_cmp_ps_mask(m, low, _CMP_GT_OQ);
        } else {
            todo = maxima | outside;
        }
        if (todo == 0) continue;
        int cs[16], rs[16];
        _mm512_storeu_si512(cs, c);
        _mm512_storeu_si512(rs, r);
        while (todo != 0) {
            const int k = __builtin_ctz(todo);
            todo &= todo - 1;
            const int at = p + k;
            const float mk = mag[at];
            if (((outside >> k) & 1) &&
                !acrossMaximum(gx, gy, mag, magRows, W, H, at, cs[k], rs[k], mk))
                continue;
            raster.enterRow(rs[k]);
            raster.maximum(at, cs[k], mk);
        }
    }
}

// edges = magnitude where edges > 0, else 0, for whole groups of eight pixels; returns the
// first pixel left.
EDGEFEAT_AVX2 unsigned magnitudeAtEdgesAvx2(float* edges, const float* mag, unsigned n) {
    unsigned k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 e = _mm256_loadu_ps(edges + k);
        const __m256 positive = _mm256_cmp_ps(e, _mm256_setzero_ps(), _CMP_GT_OQ);
        _mm256_storeu_ps(edges + k, _mm256_and_ps(positive, _mm256_loadu_ps(mag + k)));
    }
    return k;
}

// The raster pass over rows 1 ... H - 3, columns 1 ... W - 3.
void raster(const float* gx, const float* gy, const float* mag, float* const* magRows, int W, int H,
            bool wide, Raster& raster) {
    for (int r = 1; r <= H - 3; ++r) {
        const int row = r * W;
        if (W > 3) std::fill(raster.current + 1, raster.current + W - 2, 0);
        int c = wide ? rowAvx2(gx, gy, mag, magRows, W, H, r, raster) : 1;
        for (; c <= W - 3; ++c) {
            const int at = row + c;
            const float m = mag[at];
            if (m < raster.low) continue;
            if (acrossMaximum(gx, gy, mag, magRows, W, H, at, c, r, m)) raster.maximum(at, c, m);
        }
        int* t = raster.previous;
        raster.previous = raster.current;
        raster.current = t;
    }
}

}  // namespace

void core(const float* gx, const float* gy, const float* mag, float* const* magRows, float* edges,
          int W, int H, float low, float high, Scratch& s) {
    s.flags.assign(1, 0);
    s.weakAt.clear();
    s.weakGroup.clear();
    s.labels.assign(2 * std::size_t(W > 0 ? W : 0), 0);
    Raster pass{edges, W, low, high, s, s.labels.data(), s.labels.data() + W, 0};
    // Candidates: gradient maxima across the edge above low, rows and columns 1 ... n - 3.
    const simd::Level level = simd::level();
    if (level == simd::Level::Avx512 && W >= 16 && H >= 4)
        rasterAvx512(gx, gy, mag, magRows, W, H, pass);
    else
        raster(gx, gy, mag, magRows, W, H, level >= simd::Level::Avx2, pass);

    // Groups with a strong pixel among the eight neighbours of one of their pixels.
    for (std::size_t i = 0; i < s.weakAt.size(); ++i) {
        const float* e = edges + s.weakAt[i];
        if (e[-W - 1] == kStrong || e[-W] == kStrong || e[-W + 1] == kStrong || e[-1] == kStrong ||
            e[1] == kStrong || e[W - 1] == kStrong || e[W] == kStrong || e[W + 1] == kStrong)
            s.flags[s.weakGroup[i]] = 1;
    }
    for (std::size_t i = 0; i < s.weakAt.size(); ++i)
        if (s.flags[s.weakGroup[i]] == 1) edges[s.weakAt[i]] = kStrong;

    const unsigned n = unsigned(W) * unsigned(H);
    unsigned k = simd::level() >= simd::Level::Avx2 ? magnitudeAtEdgesAvx2(edges, mag, n) : 0;
    for (; k < n; ++k) edges[k] = edges[k] > 0.0f ? mag[k] : 0.0f;
}

void magnitude(const float* gx, const float* gy, float* out, unsigned n) {
    // The squares of the small gradients in the tails of the filters would be subnormal.
    const simd::FlushSubnormals flush;
    unsigned k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128 x = _mm_loadu_ps(gx + k), y = _mm_loadu_ps(gy + k);
        _mm_storeu_ps(out + k, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y))));
    }
    for (; k < n; ++k) out[k] = std::sqrt(gx[k] * gx[k] + gy[k] * gy[k]);
}

}  // namespace canny
}  // namespace qlt
