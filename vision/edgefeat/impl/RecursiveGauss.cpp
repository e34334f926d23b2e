/*
 * Smooths float images and takes their derivatives with recursive filters, whose work per pixel
 * does not grow with sigma. A set of 17 coefficients describes one pass along a line, and a pass
 * along each axis makes a two-dimensional filter; twoPasses checks the images and hands their
 * planes to the pass routines. The plain differences dX2 and dY2, with gradAngle on top, use no
 * sigma. The recursive filters may write over their input, the plain differences may not.
 */
#include "edgefeat/RecursiveGauss.hpp"

#include "Plane.hpp"
#include "RecursivePasses.hpp"
#include "Workspace.hpp"
#include "common/Check.hpp"

#include <cmath>
#include <vector>

using qlt::ImageContent;
using qlt::plane::checkSameFloat;

namespace {

// The square root of 6.282, the normalisation the coefficient sets were tuned with.
const double kSqrtNorm = 2.506391828904651;

// Derives the backward part from the forward one, so coef[0] to coef[3] and coef[8] to coef[11]
// must be set before. Subtracting the feedback times N0 leaves out the centre sample, which the
// forward part already counts. Sign 1 gives a kernel equal on both sides, -1 one that changes sign
// across the centre.
void fillAnticausal(float* coef, float sign) {
    const float N0 = coef[0];
    coef[4] = sign * (coef[1] - coef[8] * N0);
    coef[5] = sign * (coef[2] - coef[9] * N0);
    coef[6] = sign * (coef[3] - coef[10] * N0);
    coef[7] = sign * (-coef[11] * N0);
    for (int i = 0; i < 4; ++i) coef[12 + i] = coef[8 + i];
}

struct Coefficients {
    // 0 to 3 weight the forward inputs and 4 to 7 the backward ones, 8 to 11 and 12 to 15 are the
    // feedback of the two parts, and 16 scales their sum.
    float c[kRecursiveCoefficients];
};

Coefficients gaussCoef(float sigma) {
    Coefficients k;
    set_smooth_coefficients(sigma, k.c);
    return k;
}

Coefficients deriveCoef(float sigma) {
    Coefficients k;
    set_derive_coefficients(sigma, k.c);
    return k;
}

Coefficients secondCoef(float sigma) {
    Coefficients k;
    set_second_derive_coefficients(sigma, k.c);
    return k;
}

// The direction in which a line's samples follow each other: AlongY runs down the columns, AlongX
// along the rows.
enum class Dir { AlongY, AlongX };

// The pass along y needs 4 rows, the pass along x 4 columns; `in` names the image as the
// checks of horizontal and vertical name it.
void checkLength(Dir d, const ImageContent* in) {
    // The recursion works out the first and the last four results of a line separately from the
    // rest, so a line must have that many samples.
    if (d == Dir::AlongY) VISION_CHECK(in->y() >= 4);
    else VISION_CHECK(in->x() >= 4);
}

// One pass over the planes of equal size; out may be in.
void pass(Dir d, const ImageContent* in, ImageContent* out, const Coefficients& k) {
    const qlt::recursive::Recursion r(k.c);
    const int W = int(in->x()), H = int(in->y());
    // The plane is passed as one block from fel[0] with W floats a row, which relies on the rows
    // lying end to end as plane::allocate lays them.
    if (d == Dir::AlongY) qlt::recursive::alongColumns(in->fel[0], W, out->fel[0], W, H, W, r);
    else qlt::recursive::alongRows(in->fel[0], W, out->fel[0], W, H, W, r);
}

// The pass d1 with k1, then the pass d2 with k2 on its result; the first pass writes out,
// the second filters out in place. A pass along y followed by one along x runs as one.
void twoPasses(ImageContent* in, ImageContent* out, Dir d1, const Coefficients& k1, Dir d2,
               const Coefficients& k2) {
    checkSameFloat(in, out);
    checkLength(d1, in);
    checkLength(d2, in);
    // Only this order has a combined routine, which filters each band of rows along x while it is
    // still in the caches.
    if (d1 == Dir::AlongY && d2 == Dir::AlongX) {
        const int W = int(in->x()), H = int(in->y());
        qlt::recursive::columnsThenRows(in->fel[0], W, out->fel[0], W, H, W,
                                        qlt::recursive::Recursion(k1.c),
                                        qlt::recursive::Recursion(k2.c));
        return;
    }
    // The plane of out carries the intermediate result, so no other image is needed and out may be
    // in.
    pass(d1, in, out, k1);
    pass(d2, out, out, k2);
}

}  // namespace

// Turns the kernel (a0 cos(w0 t) + a1 sin(w0 t)) exp(-b0 t) + (c0 cos(w1 t) + c1 sin(w1 t))
// exp(-b1 t), t being the distance over sigma, into a recursion of fourth order. It sets only
// coef[0] to coef[3] and coef[8] to coef[11]; fillAnticausal and the caller add the rest.
void set_nii_and_dii(float sigma, float a0, float a1, float b0, float b1, float c0, float c1,
                     float w0, float w1, float* coef) {
    VISION_CHECK(sigma > 0);
    const float be0 = b0 / sigma, be1 = b1 / sigma;
    const float om0 = w0 / sigma, om1 = w1 / sigma;
    const float cos0 = std::cos(om0), cos1 = std::cos(om1);
    const float sin0 = std::sin(om0), sin1 = std::sin(om1);
    // The kernel at distance 0: for smoothing 1.68 - 0.6803 = 0.9997, close to the Gaussian's peak
    // of 1.
    coef[0] = a0 + c0;
    coef[1] = std::exp(-be1) * (c1 * sin1 - (2 * a0 + c0) * cos1) +
              std::exp(-be0) * (a1 * sin0 - (2 * c0 + a0) * cos0);
    coef[2] =
        2 * std::exp(-be0 - be1) * ((a0 + c0) * cos1 * cos0 - a1 * cos1 * sin0 - c1 * cos0 * sin1) +
        c0 * std::exp(-2 * be0) + a0 * std::exp(-2 * be1);
    coef[3] = std::exp(-be1 - 2 * be0) * (c1 * sin1 - c0 * cos1) +
              std::exp(-be0 - 2 * be1) * (a1 * sin0 - a0 * cos0);
    // The feedback is the product of two quadratics, 1 - 2 exp(-be) cos(om) q + exp(-2 be) q^2 for
    // each oscillation, with q a delay of one sample.
    coef[8] = -2 * std::exp(-be1) * cos1 - 2 * std::exp(-be0) * cos0;
    coef[9] = 4 * cos1 * cos0 * std::exp(-be0 - be1) + std::exp(-2 * be1) + std::exp(-2 * be0);
    coef[10] = -2 * cos0 * std::exp(-be0 - 2 * be1) - 2 * cos1 * std::exp(-be1 - 2 * be0);
    coef[11] = std::exp(-2 * be0 - 2 * be1);
}

void set_smooth_coefficients(float sigma, float* coef) {
    set_nii_and_dii(sigma, 1.68f, 3.735f, 1.783f, 1.723f, -0.6803f, -0.2598f, 0.6318f, 1.997f,
                    coef);
    fillAnticausal(coef, 1.0f);
    coef[16] = float(1.0 / (kSqrtNorm * sigma));
}

// The kernel is odd, so its centre nearly vanishes (-0.6472 + 0.6494 = 0.0022). With the negative
// factor the previous sample weighs about +0.24 and the next -0.24 at sigma 1: a line that rises
// with its index gives negative values.
void set_derive_coefficients(float sigma, float* coef) {
    set_nii_and_dii(sigma, -0.6472f, -4.531f, 1.527f, 1.516f, 0.6494f, 0.9557f, 0.6719f, 2.072f,
                    coef);
    fillAnticausal(coef, -1.0f);
    coef[16] = float(-1.0 / (kSqrtNorm * sigma * sigma));
}

// An even kernel with a negative centre, -1.331 + 0.3225 = -1.0085 before scaling. One sigma of
// the factor normalises the Gaussian, the other two come from differentiating twice.
void set_second_derive_coefficients(float sigma, float* coef) {
    set_nii_and_dii(sigma, -1.331f, 3.661f, 1.24f, 1.314f, 0.3225f, -1.738f, 0.748f, 2.166f, coef);
    fillAnticausal(coef, 1.0f);
    coef[16] = float(1.0 / (kSqrtNorm * sigma * sigma * sigma));
}

// Recurses down the columns, hence the check for 4 rows.
void horizontal(ImageContent* in, ImageContent* out, const float* coef) {
    checkSameFloat(in, out);
    VISION_CHECK(in->y() >= 4);
    const int W = int(in->x()), H = int(in->y());
    qlt::recursive::alongColumns(in->fel[0], W, out->fel[0], W, H, W,
                                 qlt::recursive::Recursion(coef));
}

// Recurses along the rows, hence the check for 4 columns.
void vertical(ImageContent* in, ImageContent* out, const float* coef) {
    checkSameFloat(in, out);
    VISION_CHECK(in->x() >= 4);
    const int W = int(in->x()), H = int(in->y());
    qlt::recursive::alongRows(in->fel[0], W, out->fel[0], W, H, W, qlt::recursive::Recursion(coef));
}

void smooth(ImageContent* in, ImageContent* out, float sigma) {
    const Coefficients g = gaussCoef(sigma);
    twoPasses(in, out, Dir::AlongY, g, Dir::AlongX, g);
}

// The column pass takes sigmaY and the row pass sigmaX.
void smooth(ImageContent* in, ImageContent* out, float sigmaX, float sigmaY) {
    twoPasses(in, out, Dir::AlongY, gaussCoef(sigmaY), Dir::AlongX, gaussCoef(sigmaX));
}

// With the smoothing along y first, the pair takes the combined route of twoPasses.
void dX(ImageContent* in, ImageContent* out, float sigma) {
    twoPasses(in, out, Dir::AlongY, gaussCoef(sigma), Dir::AlongX, deriveCoef(sigma));
}

// Here the pass along y comes last, so the two run separately over the whole plane.
void dY(ImageContent* in, ImageContent* out, float sigma) {
    twoPasses(in, out, Dir::AlongX, gaussCoef(sigma), Dir::AlongY, deriveCoef(sigma));
}

void dXX(ImageContent* in, ImageContent* out, float sigma) {
    twoPasses(in, out, Dir::AlongY, gaussCoef(sigma), Dir::AlongX, secondCoef(sigma));
}

void dYY(ImageContent* in, ImageContent* out, float sigma) {
    twoPasses(in, out, Dir::AlongX, gaussCoef(sigma), Dir::AlongY, secondCoef(sigma));
}

void dXY(ImageContent* in, ImageContent* out, float sigma) {
    const Coefficients d = deriveCoef(sigma);
    twoPasses(in, out, Dir::AlongX, d, Dir::AlongY, d);
}

// The sum of both second derivatives, each smoothed along the other axis. It calls the passes
// without twoPasses and therefore checks the line lengths itself.
void dXX_YY(ImageContent* in, ImageContent* out, float sigma) {
    checkSameFloat(in, out);
    const Coefficients g = gaussCoef(sigma);
    const Coefficients s = secondCoef(sigma);
    checkLength(Dir::AlongX, in);
    checkLength(Dir::AlongY, in);
    // The second derivative along y smoothed along x first, so that out may be in.
    qlt::workspace::FloatImage yy(in->y(), in->x());
    const int W = int(in->x()), H = int(in->y());
    // Has to finish before the next pass writes out, which may be the plane in is read from.
    qlt::recursive::columnsThenRows(in->fel[0], W, yy.get()->fel[0], W, H, W,
                                    qlt::recursive::Recursion(s.c), qlt::recursive::Recursion(g.c));
    pass(Dir::AlongX, in, out, s);
    // The last pass adds the other filter's result as it writes its own.
    qlt::recursive::alongColumns(out->fel[0], W, out->fel[0], W, H, W,
                                 qlt::recursive::Recursion(g.c), yy.get()->fel[0]);
}

void dX(ImageContent* in, ImageContent* out, float sigmaX, float sigmaY) {
    twoPasses(in, out, Dir::AlongX, deriveCoef(sigmaX), Dir::AlongY, gaussCoef(sigmaY));
}

void dY(ImageContent* in, ImageContent* out, float sigmaX, float sigmaY) {
    twoPasses(in, out, Dir::AlongX, gaussCoef(sigmaX), Dir::AlongY, deriveCoef(sigmaY));
}

// The right neighbour minus the left, not halved: a row 10 12 17 gives 7 in the middle. The border
// rows and columns become 0, as does an image narrower than 3. out must be another image than in,
// because each output would overwrite the left neighbour of a later pixel.
void dX2(ImageContent* in, ImageContent* out) {
    checkSameFloat(in, out);
    const unsigned W = in->x(), H = in->y();
    if (W == 0 || H == 0) return;
    for (unsigned r = 0; r < H; ++r) {
        float* o = out->fel[r];
        const float* i = in->fel[r];
        if (r == 0 || r == H - 1 || W < 3) {
            for (unsigned c = 0; c < W; ++c) o[c] = 0.0f;
            continue;
        }
        o[0] = 0.0f;
        o[W - 1] = 0.0f;
        for (unsigned c = 1; c + 1 < W; ++c) o[c] = i[c + 1] - i[c - 1];
    }
}

// The row below minus the row above, with a border of zeros. out must not be in: row r - 1 is read
// after its output has been written.
void dY2(ImageContent* in, ImageContent* out) {
    checkSameFloat(in, out);
    const unsigned W = in->x(), H = in->y();
    if (W == 0 || H == 0) return;
    for (unsigned r = 0; r < H; ++r) {
        float* o = out->fel[r];
        if (r == 0 || r == H - 1) {
            for (unsigned c = 0; c < W; ++c) o[c] = 0.0f;
            continue;
        }
        const float* up = in->fel[r - 1];
        const float* down = in->fel[r + 1];
        for (unsigned c = 0; c < W; ++c) o[c] = (c == 0 || c == W - 1) ? 0.0f : down[c] - up[c];
    }
}

// The magnitude ends up in gx and the angle in gy, replacing the differences.
void gradAngle(ImageContent* in, ImageContent* gx, ImageContent* gy) {
    gradAngle(in, gx, gy, gx, gy);
}

void gradAngle(ImageContent* gx, ImageContent* gy, ImageContent* magnitude, ImageContent* angle) {
    checkSameFloat(gx, gy);
    checkSameFloat(gx, magnitude);
    checkSameFloat(gx, angle);
    // Both differences are read before a result is stored, so magnitude may be gx and angle may be
    // gy. Differences 3 and 4 give magnitude 5 and angle atan2(4, 3), about 0.927 radians.
    for (unsigned k = 0; k < gx->getSize(); ++k) {
        const float x = gx->fel[0][k];
        const float y = gy->fel[0][k];
        magnitude->fel[0][k] = std::sqrt(x * x + y * y);
        angle->fel[0][k] = std::atan2(y, x);
    }
}

void gradAngle(ImageContent* in, ImageContent* gx, ImageContent* gy, ImageContent* magnitude,
               ImageContent* angle) {
    // gx must not be in, since dY2 reads in after this call has filled gx.
    dX2(in, gx);
    dY2(in, gy);
    gradAngle(gx, gy, magnitude, angle);
}
