// Deriche's fourth-order recursive approximations of the Gaussian and of its first and second
// derivatives, and gradients by central differences, on gray float images. Input and output
// are float images of equal size allocated by the caller; the output is overwritten.
//
// A pass along y is `horizontal` (down every column), a pass along x is `vertical` (along
// every row). The first-derivative filter has the impulse response +(x / sigma^2) g(x), so
// dX of an image that grows to the right is negative.
//
// Checks (each stops with its text): sigma > 0; images with a float plane of equal size; at
// least 4 samples along a filtered direction.
#ifndef VISION_EDGEFEAT_RECURSIVEGAUSS_HPP
#define VISION_EDGEFEAT_RECURSIVEGAUSS_HPP

#include "edgefeat/EdgeFeatExport.hpp"
#include "edgefeat/ImageContent.hpp"

// Number of floats in a coefficient set: N0..N3, M1..M4, D1..D4, E1..E4, F.
const int kRecursiveCoefficients = 17;

EDGEFEAT_EXPORT void set_nii_and_dii(float sigma, float a0, float a1, float b0, float b1, float c0,
                                     float c1, float w0, float w1, float* coef);
EDGEFEAT_EXPORT void set_smooth_coefficients(float sigma, float* coef);
EDGEFEAT_EXPORT void set_derive_coefficients(float sigma, float* coef);
EDGEFEAT_EXPORT void set_second_derive_coefficients(float sigma, float* coef);

// One pass down every column (along y) and along every row (along x).
EDGEFEAT_EXPORT void horizontal(qlt::ImageContent* in, qlt::ImageContent* out, const float* coef);
EDGEFEAT_EXPORT void vertical(qlt::ImageContent* in, qlt::ImageContent* out, const float* coef);

EDGEFEAT_EXPORT void smooth(qlt::ImageContent* in, qlt::ImageContent* out, float sigma);
EDGEFEAT_EXPORT void smooth(qlt::ImageContent* in, qlt::ImageContent* out, float sigmaX,
                            float sigmaY);
EDGEFEAT_EXPORT void dX(qlt::ImageContent* in, qlt::ImageContent* out, float sigma);
EDGEFEAT_EXPORT void dY(qlt::ImageContent* in, qlt::ImageContent* out, float sigma);
EDGEFEAT_EXPORT void dXX(qlt::ImageContent* in, qlt::ImageContent* out, float sigma);
EDGEFEAT_EXPORT void dYY(qlt::ImageContent* in, qlt::ImageContent* out, float sigma);
EDGEFEAT_EXPORT void dXY(qlt::ImageContent* in, qlt::ImageContent* out, float sigma);
EDGEFEAT_EXPORT void dXX_YY(qlt::ImageContent* in, qlt::ImageContent* out, float sigma);
EDGEFEAT_EXPORT void dX(qlt::ImageContent* in, qlt::ImageContent* out, float sigmaX, float sigmaY);
EDGEFEAT_EXPORT void dY(qlt::ImageContent* in, qlt::ImageContent* out, float sigmaX, float sigmaY);

// Central differences without halving; the outermost rows and columns are 0.
EDGEFEAT_EXPORT void dX2(qlt::ImageContent* in, qlt::ImageContent* out);
EDGEFEAT_EXPORT void dY2(qlt::ImageContent* in, qlt::ImageContent* out);

// gx receives the magnitude and gy the angle (radians, atan2(gy, gx)).
EDGEFEAT_EXPORT void gradAngle(qlt::ImageContent* in, qlt::ImageContent* gx, qlt::ImageContent* gy);
EDGEFEAT_EXPORT void gradAngle(qlt::ImageContent* gx, qlt::ImageContent* gy,
                               qlt::ImageContent* magnitude, qlt::ImageContent* angle);
EDGEFEAT_EXPORT void gradAngle(qlt::ImageContent* in, qlt::ImageContent* gx, qlt::ImageContent* gy,
                               qlt::ImageContent* magnitude, qlt::ImageContent* angle);

#endif
