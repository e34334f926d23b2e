// Small fixed convolution kernels on gray float images, for cheap filtering at fixed small
// scales. Each takes (in, out), float images of equal size allocated by the caller; out is
// overwritten. "H"/"X" kernels convolve every row (along x), "V"/"Y" kernels every column.
// Near a border an offset outside the image takes the edge pixel.
#ifndef VISION_EDGEFEAT_FIXEDFILTERS_HPP
#define VISION_EDGEFEAT_FIXEDFILTERS_HPP

#include "edgefeat/EdgeFeatExport.hpp"
#include "edgefeat/ImageContent.hpp"

// Gaussian smoothing: 3 taps, 5 taps (sigma 1), 7 taps (sigma sqrt 2), 9 taps (sigma 2).
EDGEFEAT_EXPORT void HorConv3(qlt::ImageContent* in, qlt::ImageContent* out);
EDGEFEAT_EXPORT void VerConv3(qlt::ImageContent* in, qlt::ImageContent* out);
EDGEFEAT_EXPORT void HorConv5(qlt::ImageContent* in, qlt::ImageContent* out);
EDGEFEAT_EXPORT void VerConv5(qlt::ImageContent* in, qlt::ImageContent* out);
EDGEFEAT_EXPORT void HorConvSqrt2(qlt::ImageContent* in, qlt::ImageContent* out);
EDGEFEAT_EXPORT void VerConvSqrt2(qlt::ImageContent* in, qlt::ImageContent* out);
EDGEFEAT_EXPORT void smoothXXH9(qlt::ImageContent* in, qlt::ImageContent* out);
EDGEFEAT_EXPORT void smoothYYV9(qlt::ImageContent* in, qlt::ImageContent* out);

// First derivatives; the 4-tap kernel estimates the derivative half a pixel after the output
// pixel. The 9-tap kernels set the two outermost outputs at each end to 0.
EDGEFEAT_EXPORT void DerHConv4(qlt::ImageContent* in, qlt::ImageContent* out);
EDGEFEAT_EXPORT void DerVConv4(qlt::ImageContent* in, qlt::ImageContent* out);
EDGEFEAT_EXPORT void DerHConv6(qlt::ImageContent* in, qlt::ImageContent* out);
EDGEFEAT_EXPORT void DerVConv6(qlt::ImageContent* in, qlt::ImageContent* out);
EDGEFEAT_EXPORT void DerHConv8(qlt::ImageContent* in, qlt::ImageContent* out);
EDGEFEAT_EXPORT void DerVConv8(qlt::ImageContent* in, qlt::ImageContent* out);

// Second derivatives of 7 and 11 taps.
EDGEFEAT_EXPORT void DerXXH7(qlt::ImageContent* in, qlt::ImageContent* out);
EDGEFEAT_EXPORT void DerYYV7(qlt::ImageContent* in, qlt::ImageContent* out);
EDGEFEAT_EXPORT void DerXXH9(qlt::ImageContent* in, qlt::ImageContent* out);
EDGEFEAT_EXPORT void DerYYV9(qlt::ImageContent* in, qlt::ImageContent* out);

// Second differences at distance 1 and 2; the outputs they cannot reach are 0.
EDGEFEAT_EXPORT void dXX3(qlt::ImageContent* in, qlt::ImageContent* out);
EDGEFEAT_EXPORT void dYY3(qlt::ImageContent* in, qlt::ImageContent* out);
EDGEFEAT_EXPORT void dXX5(qlt::ImageContent* in, qlt::ImageContent* out);
EDGEFEAT_EXPORT void dYY5(qlt::ImageContent* in, qlt::ImageContent* out);

// Two kernels chained through one intermediate image.
EDGEFEAT_EXPORT void smooth3(qlt::ImageContent* in, qlt::ImageContent* out);  // HorConv3, VerConv3
EDGEFEAT_EXPORT void smooth5(qlt::ImageContent* in, qlt::ImageContent* out);  // HorConv5, VerConv5
EDGEFEAT_EXPORT void smoothSqrt(qlt::ImageContent* in,
                                qlt::ImageContent* out);  // HorConvSqrt2, VerConvSqrt2
EDGEFEAT_EXPORT void smooth9(qlt::ImageContent* in,
                             qlt::ImageContent* out);                      // smoothXXH9, smoothYYV9
EDGEFEAT_EXPORT void dX4(qlt::ImageContent* in, qlt::ImageContent* out);   // DerHConv4, VerConv3
EDGEFEAT_EXPORT void dY4(qlt::ImageContent* in, qlt::ImageContent* out);   // DerVConv4, HorConv3
EDGEFEAT_EXPORT void dX6(qlt::ImageContent* in, qlt::ImageContent* out);   // DerHConv6, VerConv5
EDGEFEAT_EXPORT void dY6(qlt::ImageContent* in, qlt::ImageContent* out);   // DerVConv6, HorConv5
EDGEFEAT_EXPORT void dXY7(qlt::ImageContent* in, qlt::ImageContent* out);  // DerVConv6, DerHConv6
EDGEFEAT_EXPORT void dXY9(qlt::ImageContent* in, qlt::ImageContent* out);  // DerVConv8, DerHConv8
EDGEFEAT_EXPORT void dXX7(qlt::ImageContent* in, qlt::ImageContent* out);  // DerXXH7, VerConv5
EDGEFEAT_EXPORT void dYY7(qlt::ImageContent* in, qlt::ImageContent* out);  // DerYYV7, HorConv5
EDGEFEAT_EXPORT void dXX9(qlt::ImageContent* in, qlt::ImageContent* out);  // DerXXH9, smoothYYV9
EDGEFEAT_EXPORT void dYY9(qlt::ImageContent* in, qlt::ImageContent* out);  // DerYYV9, smoothXXH9
EDGEFEAT_EXPORT void dXX_YY3(qlt::ImageContent* in, qlt::ImageContent* out);  // dXX3 + dYY3

#endif
