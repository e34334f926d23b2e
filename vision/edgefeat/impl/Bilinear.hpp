// Bilinear sampling of float planes as the image container does it, for the container and
// for the filters that sample planes without going through it.
#ifndef VISION_EDGEFEAT_IMPL_BILINEAR_HPP
#define VISION_EDGEFEAT_IMPL_BILINEAR_HPP

#include "Simd.hpp"

#include <cmath>
#include <immintrin.h>

namespace qlt {
namespace plane {

// The bilinear blend of the container: the products with fx in single precision, the rest
// in double precision.
inline float bilinear(float s00, float s01, float s10, float s11, float fx, float fy) {
    const float p01 = s01 * fx;
    const float p11 = s11 * fx;
    const double v = (1.0 - fy) * (s00 * (1.0 - fx) + p01) + fy * (s10 * (1.0 - fx) + p11);
    return static_cast<float>(v);
}

// The value of the plane with the given rows at (column x, row y): 0 outside, a blend along
// one axis on the last column or row, the last pixel at the last corner.
inline float sampleAt(float* const* rows, unsigned width, unsigned height, float x, float y) {
    const float flX = std::floor(x);
    const float flY = std::floor(y);
    if (flX < 0.0f || flY < 0.0f || flX > float(width) - 1.0f || flY > float(height) - 1.0f)
        return 0.0f;
    const int ix = int(flX);
    const int iy = int(flY);
    const float fx = x - flX;
    const float fy = y - flY;
    const int lastC = int(width) - 1;
    const int lastR = int(height) - 1;
    if (ix < lastC && iy < lastR)
        return bilinear(rows[iy][ix], rows[iy][ix + 1], rows[iy + 1][ix], rows[iy + 1][ix + 1], fx,
                        fy);
    if (ix == lastC && iy < lastR) return (1.0f - fy) * rows[iy][ix] + fy * rows[iy + 1][ix];
    if (ix < lastC) return (1.0f - fx) * rows[iy][ix] + fx * rows[iy][ix + 1];
    return rows[iy][ix];
}

// The same blend for eight samples at once, for kernels compiled for AVX2.

// (1 - fy) (s00 (1 - fx) + p01) + fy (s10 (1 - fx) + p11) in double precision for four
// lanes, rounded to single.
EDGEFEAT_AVX2 EDGEFEAT_INLINE __m128 blend4(__m128 s00, __m128 p01, __m128 s10, __m128 p11,
                                            __m128 fx, __m128 fy) {
    const __m256d unit = _mm256_set1_pd(1.0);
    const __m256d dfx = _mm256_sub_pd(unit, _mm256_cvtps_pd(fx)), dfy = _mm256_cvtps_pd(fy);
    const __m256d a = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(s00), dfx), _mm256_cvtps_pd(p01));
    const __m256d b = _mm256_add_pd(_mm256_mul_pd(_mm256_cvtps_pd(s10), dfx), _mm256_cvtps_pd(p11));
    return _mm256_cvtpd_ps(
        _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(unit, dfy), a), _mm256_mul_pd(dfy, b)));
}

// The blends of the eight samples of a plane (row stride W) at (x, y) whose lanes are set
// in `inside`; the other lanes are 0.
EDGEFEAT_AVX2 EDGEFEAT_INLINE __m256 blend8(const float* plane, int W, __m256 x, __m256 y,
                                            __m256 inside) {
    const __m256 flX = _mm256_floor_ps(x), flY = _mm256_floor_ps(y);
    const __m256 fx = _mm256_sub_ps(x, flX), fy = _mm256_sub_ps(y, flY);
    const __m256i at =
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_cvttps_epi32(flY), _mm256_set1_epi32(W)),
                         _mm256_cvttps_epi32(flX));
    const __m256i one = _mm256_set1_epi32(1), below = _mm256_set1_epi32(W);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 s00 = _mm256_mask_i32gather_ps(zero, plane, at, inside, 4);
    const __m256 s01 = _mm256_mask_i32gather_ps(zero, plane, _mm256_add_epi32(at, one), inside, 4);
    const __m256 s10 =
        _mm256_mask_i32gather_ps(zero, plane, _mm256_add_epi32(at, below), inside, 4);
    const __m256 s11 = _mm256_mask_i32gather_ps(
        zero, plane, _mm256_add_epi32(at, _mm256_add_epi32(below, one)), inside, 4);
    const __m256 p01 = _mm256_mul_ps(s01, fx), p11 = _mm256_mul_ps(s11, fx);
    return _mm256_set_m128(blend4(_mm256_extractf128_ps(s00, 1), _mm256_extractf128_ps(p01, 1),
                                  _mm256_extractf128_ps(s10, 1), _mm256_extractf128_ps(p11, 1),
                                  _mm256_extractf128_ps(fx, 1), _mm256_extractf128_ps(fy, 1)),
                           blend4(_mm256_castps256_ps128(s00), _mm256_castps256_ps128(p01),
                                  _mm256_castps256_ps128(s10), _mm256_castps256_ps128(p11),
                                  _mm256_castps256_ps128(fx), _mm256_castps256_ps128(fy)));
}

// Lanes of the samples at (x, y) whose four pixels lie inside the plane.
EDGEFEAT_AVX2 EDGEFEAT_INLINE __m256 insideOf(__m256 x, __m256 y, __m256 lastX, __m256 lastY) {
    const __m256 flX = _mm256_floor_ps(x), flY = _mm256_floor_ps(y);
    const __m256 zero = _mm256_setzero_ps();
    return _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(flX, zero, _CMP_GE_OQ), _mm256_cmp_ps(flY, zero, _CMP_GE_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(flX, lastX, _CMP_LT_OQ),
                      _mm256_cmp_ps(flY, lastY, _CMP_LT_OQ)));
}

// The same for sixteen samples, for kernels compiled for AVX-512. The conversions go
// through their masked forms with every lane set: the plain forms start from an undefined
// vector, which GCC 12 takes for an uninitialised one and warns of.

EDGEFEAT_AVX512 EDGEFEAT_INLINE __m512d toDouble(__m256 v) {
    return _mm512_mask_cvtps_pd(_mm512_setzero_pd(), 0xff, v);
}

EDGEFEAT_AVX512 EDGEFEAT_INLINE __m256 toSingle(__m512d v) {
    return _mm512_mask_cvtpd_ps(_mm256_setzero_ps(), 0xff, v);
}

EDGEFEAT_AVX512 EDGEFEAT_INLINE __m512 toFloat(__m512i v) {
    return _mm512_mask_cvtepi32_ps(_mm512_setzero_ps(), 0xffff, v);
}

// Toward zero, as a cast to int.
EDGEFEAT_AVX512 EDGEFEAT_INLINE __m512i toInt(__m512 v) {
    return _mm512_mask_cvttps_epi32(_mm512_setzero_si512(), 0xffff, v);
}

EDGEFEAT_AVX512 EDGEFEAT_INLINE __m512 floor16(__m512 v) {
    return _mm512_mask_roundscale_ps(v, 0xffff, v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
}

// (1 - fy) (s00 (1 - fx) + p01) + fy (s10 (1 - fx) + p11) in double precision for eight
// lanes, rounded to single.
EDGEFEAT_AVX512 EDGEFEAT_INLINE __m256 blend8d(__m256 s00, __m256 p01, __m256 s10, __m256 p11,
                                               __m256 fx, __m256 fy) {
    const __m512d unit = _mm512_set1_pd(1.0);
    const __m512d dfx = _mm512_sub_pd(unit, toDouble(fx)), dfy = toDouble(fy);
    const __m512d a = _mm512_add_pd(_mm512_mul_pd(toDouble(s00), dfx), toDouble(p01));
    const __m512d b = _mm512_add_pd(_mm512_mul_pd(toDouble(s10), dfx), toDouble(p11));
    return toSingle(
        _mm512_add_pd(_mm512_mul_pd(_mm512_sub_pd(unit, dfy), a), _mm512_mul_pd(dfy, b)));
}

EDGEFEAT_AVX512 EDGEFEAT_INLINE __m256 lowHalf(__m512 v) {
    return _mm256_castpd_ps(
        _mm512_mask_extractf64x4_pd(_mm256_setzero_pd(), 0xf, _mm512_castps_pd(v), 0));
}

EDGEFEAT_AVX512 EDGEFEAT_INLINE __m256 highHalf(__m512 v) {
    return _mm256_castpd_ps(
        _mm512_mask_extractf64x4_pd(_mm256_setzero_pd(), 0xf, _mm512_castps_pd(v), 1));
}

// The blends of sixteen samples from their four pixels and fractions.
EDGEFEAT_AVX512 EDGEFEAT_INLINE __m512 blendSamples(__m512 s00, __m512 s01, __m512 s10,
                                                    __m512 s11, __m512 fx, __m512 fy) {
    const __m512 p01 = _mm512_mul_ps(s01, fx), p11 = _mm512_mul_ps(s11, fx);
    const __m256 lo = blend8d(lowHalf(s00), lowHalf(p01), lowHalf(s10), lowHalf(p11), lowHalf(fx),
                              lowHalf(fy));
    const __m256 hi = blend8d(highHalf(s00), highHalf(p01), highHalf(s10), highHalf(p11),
                              highHalf(fx), highHalf(fy));
    const __m512d low = _mm512_mask_insertf64x4(_mm512_setzero_pd(), 0xff, _mm512_setzero_pd(),
                                                _mm256_castps_pd(lo), 0);
    return _mm512_castpd_ps(_mm512_mask_insertf64x4(low, 0xff, low, _mm256_castps_pd(hi), 1));
}

// The blends of the sixteen samples of a plane (row stride W) at (x, y) whose lanes are set
// in `inside`; the other lanes are 0.
EDGEFEAT_AVX512 EDGEFEAT_INLINE __m512 blend16(const float* plane, int W, __m512 x, __m512 y,
                                               __mmask16 inside) {
    const __m512 flX = floor16(x), flY = floor16(y);
    const __m512 fx = _mm512_sub_ps(x, flX), fy = _mm512_sub_ps(y, flY);
    const __m512i at =
        _mm512_add_epi32(_mm512_mullo_epi32(toInt(flY), _mm512_set1_epi32(W)), toInt(flX));
    const __m512i one = _mm512_set1_epi32(1), below = _mm512_set1_epi32(W);
    const __m512 zero = _mm512_setzero_ps();
    const __m512 s00 = _mm512_mask_i32gather_ps(zero, inside, at, plane, 4);
    const __m512 s01 = _mm512_mask_i32gather_ps(zero, inside, _mm512_add_epi32(at, one), plane, 4);
    const __m512 s10 =
        _mm512_mask_i32gather_ps(zero, inside, _mm512_add_epi32(at, below), plane, 4);
    const __m512 s11 = _mm512_mask_i32gather_ps(
        zero, inside, _mm512_add_epi32(at, _mm512_add_epi32(below, one)), plane, 4);
    return blendSamples(s00, s01, s10, s11, fx, fy);
}

// Lanes of the samples at (x, y) whose four pixels lie inside the plane.
EDGEFEAT_AVX512 EDGEFEAT_INLINE __mmask16 insideOf16(__m512 x, __m512 y, __m512 lastX,
                                                     __m512 lastY) {
    const __m512 flX = floor16(x), flY = floor16(y);
    const __m512 zero = _mm512_setzero_ps();
    return _mm512_cmp_ps_mask(flX, zero, _CMP_GE_OQ) & _mm512_cmp_ps_mask(flY, zero, _CMP_GE_OQ) &
           _mm512_cmp_ps_mask(flX, lastX, _CMP_LT_OQ) & _mm512_cmp_ps_mask(flY, lastY, _CMP_LT_OQ);
}

}  // namespace plane
}  // namespace qlt

#endif
