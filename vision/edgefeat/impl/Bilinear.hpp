// Bilinear sampling of float planes as the image container does it, for the container and
// for the filters that sample planes without going through it.
#ifndef VISION_EDGEFEAT_IMPL_BILINEAR_HPP
#define VISION_EDGEFEAT_IMPL_BILINEAR_HPP

#include <cmath>

namespace qlt {
namespace plane {

// The bilinear blend of the container: the products with fx in single precision, the rest
// in double precision.
inline float bilinear(float s00, float s01, float s10, float s11, float fx, float fy)
{
    const float p01 = s01 * fx;
    const float p11 = s11 * fx;
    const double v = (1.0 - fy) * (s00 * (1.0 - fx) + p01) + fy * (s10 * (1.0 - fx) + p11);
    return static_cast<float>(v);
}

// The value of the plane with the given rows at (column x, row y): 0 outside, a blend along
// one axis on the last column or row, the last pixel at the last corner.
inline float sampleAt(float* const* rows, unsigned width, unsigned height, float x, float y)
{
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
        return bilinear(rows[iy][ix], rows[iy][ix + 1], rows[iy + 1][ix], rows[iy + 1][ix + 1],
                        fx, fy);
    if (ix == lastC && iy < lastR)
        return (1.0f - fy) * rows[iy][ix] + fy * rows[iy + 1][ix];
    if (ix < lastC)
        return (1.0f - fx) * rows[iy][ix] + fx * rows[iy][ix + 1];
    return rows[iy][ix];
}

}  // namespace plane
}  // namespace qlt

#endif
