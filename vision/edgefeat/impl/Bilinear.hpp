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

}  // namespace plane
}  // namespace qlt

#endif
