// Copied from the library's first implementation; kept unchanged as the tests' reference.
#include "ReferenceKernels.hpp"

#include "../../impl/Plane.hpp"
#include "common/Check.hpp"
#include "edgefeat/RecursiveGauss.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

// A failed check whose text names the descriptor's constants as its callers know them.
#define SHAPE_CHECK(cond, text) \
    ((cond) ? (void)0 : throw ::vision::CheckFailure(text, __FILE__, __LINE__))

namespace reference {

using qlt::patch_height;
using qlt::patch_width;
using qlt::PatchIndexMatrix;
using qlt::ShapeSize;
using qlt::plane::checkSameFloat;

// ---- recursive filters and central differences

namespace {

// The square root of 6.282, the normalisation the coefficient sets were tuned with.
const double kSqrtNorm = 2.506391828904651;

// One causal and one anticausal recursion over a line of n samples, n >= 4; the samples
// beyond either end count as copies of the end sample with the recursion at rest.
void passLine(const float* x, float* out, int n, const float* coef) {
    // The 17 coefficients are laid out as four groups of four and a gain: N weighs the inputs and
    // D the earlier outputs of the causal recursion, M and E do the same for the anticausal one,
    // and F scales their sum.
    const float N0 = coef[0], N1 = coef[1], N2 = coef[2], N3 = coef[3];
    const float M1 = coef[4], M2 = coef[5], M3 = coef[6], M4 = coef[7];
    const float D1 = coef[8], D2 = coef[9], D3 = coef[10], D4 = coef[11];
    const float E1 = coef[12], E2 = coef[13], E3 = coef[14], E4 = coef[15];
    const float F = coef[16];

    // The two recursions keep separate buffers, and out is written only after both have finished
    // reading x. Regrouping a sum below would change its rounding, and so the bits that the
    // comparison with the library relies on.
    std::vector<float> y(n), z(n);
    // For a constant input the recursion settles where y * (1 + D1 + D2 + D3 + D4) equals (N0 + N1
    // + N2 + N3) * x. Starting from that value makes the line behave as if x[0] had preceded it
    // forever, so a flat line shows no transient at its start.
    y[0] = (N0 + N1 + N2 + N3) / (1 + D1 + D2 + D3 + D4) * x[0];
    // In this and the next two lines, coefficients that would reach before the start are gathered
    // onto x[0] and y[0]. From index 4 on, every term exists and the general loop takes over.
    y[1] = N0 * x[1] + (N1 + N2 + N3) * x[0] - (D1 + D2 + D3 + D4) * y[0];
    y[2] = N0 * x[2] + N1 * x[1] + (N2 + N3) * x[0] - D1 * y[1] - (D2 + D3 + D4) * y[0];
    y[3] = N0 * x[3] + N1 * x[2] + N2 * x[1] + N3 * x[0] - D1 * y[2] - D2 * y[1] - (D3 + D4) * y[0];
    for (int k = 4; k < n; ++k)
        y[k] = N0 * x[k] + N1 * x[k - 1] + N2 * x[k - 2] + N3 * x[k - 3] - D1 * y[k - 1] -
               D2 * y[k - 2] - D3 * y[k - 3] - D4 * y[k - 4];

    const int L = n - 1;
    // The same resting start at the far end. M1 belongs to the following sample, not the current
    // one, so each sample enters the final sum directly only once, through N0.
    z[L] = (M1 + M2 + M3 + M4) / (1 + E1 + E2 + E3 + E4) * x[L];
    z[L - 1] = (M1 + M2 + M3 + M4) * x[L] - (E1 + E2 + E3 + E4) * z[L];
    z[L - 2] = M1 * x[L - 1] + (M2 + M3 + M4) * x[L] - E1 * z[L - 1] - (E2 + E3 + E4) * z[L];
    z[L - 3] = M1 * x[L - 2] + M2 * x[L - 1] + (M3 + M4) * x[L] - E1 * z[L - 2] - E2 * z[L - 1] -
               (E3 + E4) * z[L];
    // With n == 4 the four starting values already cover the line and this loop does not run.
    for (int k = n - 5; k >= 0; --k)
        z[k] = M1 * x[k + 1] + M2 * x[k + 2] + M3 * x[k + 3] + M4 * x[k + 4] - E1 * z[k + 1] -
               E2 * z[k + 2] - E3 * z[k + 3] - E4 * z[k + 4];

    for (int k = 0; k < n; ++k) out[k] = (y[k] + z[k]) * F;
}

// Wrapping the array lets a coefficient set be returned by value. It must hold at least 17 floats,
// since passLine reads up to index 16.
struct Coefficients {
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

enum class Dir { AlongY, AlongX };

void pass(Dir d, ImageContent* in, ImageContent* out, const Coefficients& k) {
    // The function names run against the direction filtered: horizontal() works down each column,
    // along y, and vertical() works along each row, along x. Callers in this namespace that use
    // Dir need not remember this.
    if (d == Dir::AlongY) horizontal(in, out, k.c);
    else vertical(in, out, k.c);
}

// The pass d1 with k1 into an intermediate image, then the pass d2 with k2 into out.
void twoPasses(ImageContent* in, ImageContent* out, Dir d1, const Coefficients& k1, Dir d2,
               const Coefficients& k2) {
    checkSameFloat(in, out);
    ImageContent tmp;
    // initFloat takes rows before columns, hence y() first. Only the first pass reads in and only
    // the second writes out; tmp carries everything between them.
    tmp.initFloat(in->y(), in->x());
    pass(d1, in, &tmp, k1);
    pass(d2, &tmp, out, k2);
}

}  // namespace

// Filters each column on its own. The column is gathered into a contiguous line because passLine
// steps through adjacent floats, then the result is scattered back.
void horizontal(ImageContent* in, ImageContent* out, const float* coef) {
    checkSameFloat(in, out);
    // passLine sets four starting values from each end without looking at the length, so a shorter
    // column would be indexed out of bounds.
    VISION_CHECK(in->y() >= 4);
    const int rows = int(in->y());
    std::vector<float> line(rows), res(rows);
    for (unsigned c = 0; c < in->x(); ++c) {
        for (int r = 0; r < rows; ++r) line[r] = in->fel[r][c];
        passLine(line.data(), res.data(), rows, coef);
        for (int r = 0; r < rows; ++r) out->fel[r][c] = res[r];
    }
}

void vertical(ImageContent* in, ImageContent* out, const float* coef) {
    checkSameFloat(in, out);
    VISION_CHECK(in->x() >= 4);
    const int cols = int(in->x());
    std::vector<float> line(cols);
    for (unsigned r = 0; r < in->y(); ++r) {
        // The row is copied first, so passLine reads from the copy while its result goes straight
        // into the output row.
        line.assign(in->fel[r], in->fel[r] + cols);
        passLine(line.data(), out->fel[r], cols, coef);
    }
}

void smooth(ImageContent* in, ImageContent* out, float sigma) {
    const Coefficients g = gaussCoef(sigma);
    twoPasses(in, out, Dir::AlongY, g, Dir::AlongX, g);
}

// The pass along y runs first and therefore takes sigmaY, although sigmaX comes first in the
// parameters.
void smooth(ImageContent* in, ImageContent* out, float sigmaX, float sigmaY) {
    twoPasses(in, out, Dir::AlongY, gaussCoef(sigmaY), Dir::AlongX, gaussCoef(sigmaX));
}

// Smooths across the derivative's direction first, then differentiates along x. The order of the
// passes affects rounding, so it is part of the reference result.
void dX(ImageContent* in, ImageContent* out, float sigma) {
    twoPasses(in, out, Dir::AlongY, gaussCoef(sigma), Dir::AlongX, deriveCoef(sigma));
}

void dY(ImageContent* in, ImageContent* out, float sigma) {
    twoPasses(in, out, Dir::AlongX, gaussCoef(sigma), Dir::AlongY, deriveCoef(sigma));
}

void dXX(ImageContent* in, ImageContent* out, float sigma) {
    twoPasses(in, out, Dir::AlongY, gaussCoef(sigma), Dir::AlongX, secondCoef(sigma));
}

void dYY(ImageContent* in, ImageContent* out, float sigma) {
    twoPasses(in, out, Dir::AlongX, gaussCoef(sigma), Dir::AlongY, secondCoef(sigma));
}

// One derivative pass in each direction gives the mixed derivative; no separate smoothing pass is
// added.
void dXY(ImageContent* in, ImageContent* out, float sigma) {
    const Coefficients d = deriveCoef(sigma);
    twoPasses(in, out, Dir::AlongX, d, Dir::AlongY, d);
}

// Sums the second derivatives along x and along y, each smoothed in the other direction. Here the
// derivative pass comes before the smoothing, the reverse of dXX and dYY, so the sum need not
// equal theirs to the last bit.
void dXX_YY(ImageContent* in, ImageContent* out, float sigma) {
    checkSameFloat(in, out);
    const Coefficients g = gaussCoef(sigma);
    const Coefficients s = secondCoef(sigma);
    ImageContent a, b;
    a.initFloat(in->y(), in->x());
    b.initFloat(in->y(), in->x());
    vertical(in, &a, s.c);
    horizontal(in, &b, s.c);
    // This must come before the next line, which reuses a for the other term. Both reads of in are
    // also finished before out is first written.
    horizontal(&a, out, g.c);
    vertical(&b, &a, g.c);
    for (unsigned k = 0; k < out->getSize(); ++k) out->fel[0][k] = out->fel[0][k] + a.fel[0][k];
}

// Unlike the overload with one sigma, this differentiates first and smooths second, so equal
// sigmas can still give results that differ in rounding.
void dX(ImageContent* in, ImageContent* out, float sigmaX, float sigmaY) {
    twoPasses(in, out, Dir::AlongX, deriveCoef(sigmaX), Dir::AlongY, gaussCoef(sigmaY));
}

void dY(ImageContent* in, ImageContent* out, float sigmaX, float sigmaY) {
    twoPasses(in, out, Dir::AlongX, gaussCoef(sigmaX), Dir::AlongY, deriveCoef(sigmaY));
}

// Central difference along x, not divided by 2, so it is twice the slope: a row 1, 3, 7 gives 6 in
// the middle. The outermost pixels are set to 0. in and out must be different images, because
// pixel c + 1 still reads the input at c after out has been written there.
void dX2(ImageContent* in, ImageContent* out) {
    checkSameFloat(in, out);
    const unsigned W = in->x(), H = in->y();
    // Leaving early on an empty image also keeps the unsigned W - 1 and H - 1 below from wrapping
    // around.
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

// The counterpart along y: the row below minus the row above, undivided, with the same zero
// border. A positive value means the image gets brighter downward.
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

// Hands gx and gy over as outputs too, so on return gx holds the magnitude and gy the angle, and
// the derivatives are gone.
void gradAngle(ImageContent* in, ImageContent* gx, ImageContent* gy) {
    gradAngle(in, gx, gy, gx, gy);
}

void gradAngle(ImageContent* gx, ImageContent* gy, ImageContent* magnitude, ImageContent* angle) {
    checkSameFloat(gx, gy);
    checkSameFloat(gx, magnitude);
    checkSameFloat(gx, angle);
    for (unsigned k = 0; k < gx->getSize(); ++k) {
        // Both derivatives are read into locals before anything is stored, which is what allows
        // magnitude and angle to be the same images as gx and gy. Indexing from fel[0] relies on
        // the rows lying one after another in memory.
        const float x = gx->fel[0][k];
        const float y = gy->fel[0][k];
        magnitude->fel[0][k] = std::sqrt(x * x + y * y);
        // The angle is in radians from -pi to pi, and 0 where both derivatives are 0.
        angle->fel[0][k] = std::atan2(y, x);
    }
}

void gradAngle(ImageContent* in, ImageContent* gx, ImageContent* gy, ImageContent* magnitude,
               ImageContent* angle) {
    dX2(in, gx);
    dY2(in, gy);
    gradAngle(gx, gy, magnitude, angle);
}

// ---- Canny edges

namespace {

void magnitudeOf(ImageContent* gx, ImageContent* gy, ImageContent* magnitude) {
    for (unsigned k = 0; k < magnitude->getSize(); ++k) {
        const float x = gx->fel[0][k];
        const float y = gy->fel[0][k];
        magnitude->fel[0][k] = std::sqrt(x * x + y * y);
    }
}

// The null tests come first, so x() and y() are only called on images that exist.
bool sameFloatShape(const ImageContent* a, const ImageContent* b) {
    return a != nullptr && b != nullptr && a->fel != nullptr && b->fel != nullptr &&
           a->x() == b->x() && a->y() == b->y();
}

// Gradient images of the input's size, released when the wrapper returns.
struct Gradient {
    // Reads the size through in at once, so the wrappers run sameFloatShape before they build a
    // Gradient.
    explicit Gradient(const ImageContent* in) {
        gx.initFloat(in->y(), in->x());
        gy.initFloat(in->y(), in->x());
    }
    ImageContent gx, gy;
};

}  // namespace

// Keeps thin ridges of the magnitude with two thresholds. A first scan marks strong pixels with
// 255 and collects the remaining weak ones into numbered groups, a second finds the groups that
// touch a marked pixel, and a third marks those groups. At the end the marks are replaced by
// magnitudes.
void cannyEdges(ImageContent* gx, ImageContent* gy, ImageContent* magnitude, ImageContent* edges,
                float low, float high) {
    VISION_CHECK(sameFloatShape(gx, gy) && sameFloatShape(gx, magnitude) &&
                 sameFloatShape(gx, edges));
    // A positive low threshold also guarantees that mag is not 0 where the gradient is divided by
    // it below.
    VISION_CHECK(low > 0);
    const int W = int(magnitude->x());
    const int H = int(magnitude->y());
    float** e = edges->fel;
    float** m = magnitude->fel;

    ImageContent labelImage;
    labelImage.initFloat(gx->y(), gx->x());
    labelImage.set(0.0f);
    float** label = labelImage.fel;
    // flags[g] is 1 once weak group g touches a strong pixel; group 0 is no group.
    std::vector<int> flags(1, 0);

    // The range leaves room for a step of one pixel either way plus the next pixel that
    // interpolation needs. With W = 10, c runs from 1 to 7 and the sampled positions lie between 0
    // and 8.
    for (int r = 1; r <= H - 3; ++r) {
        for (int c = 1; c <= W - 3; ++c) {
            const float mag = m[r][c];
            if (mag < low) continue;
            // Dividing by the magnitude gives a unit step along the gradient, across the edge. The
            // pixel survives only if it is strictly larger than the interpolated magnitude on both
            // sides, so a flat plateau gives no edge.
            const float ux = gx->fel[r][c] / mag;
            const float uy = gy->fel[r][c] / mag;
            const float f = magnitude->getValue(c + ux, r + uy);
            const float b = magnitude->getValue(c - ux, r - uy);
            if (!(mag > f && mag > b)) continue;
            // Both comparisons are strict. With thresholds 5 and 15, a magnitude of 15 is weak,
            // and one of exactly 5 passes the first test but is then neither strong nor weak.
            if (mag > high) {
                e[r][c] = 255.0f;
            } else if (mag > low) {
                // Only the row above and the pixel to the left have been scanned by now. A weak
                // pixel next to a mark there is marked at once and can pass the mark on to later
                // pixels.
                if (e[r - 1][c - 1] == 255.0f || e[r - 1][c] == 255.0f ||
                    e[r - 1][c + 1] == 255.0f || e[r][c - 1] == 255.0f) {
                    e[r][c] = 255.0f;
                } else {
                    // Otherwise the pixel joins the first labelled neighbour in this order. Where
                    // two groups meet, the pixel takes one label and the groups stay separate.
                    const float neighbours[4] = {label[r - 1][c - 1], label[r - 1][c],
                                                 label[r - 1][c + 1], label[r][c - 1]};
                    float group = 0.0f;
                    for (float n : neighbours) {
                        if (n > 0.0f) {
                            group = n;
                            break;
                        }
                    }
                    if (group == 0.0f) {
                        // flags starts with one entry, so the first group gets number 1 and its
                        // own entry is appended right after. Label 0 stays free to mean
                        // unlabelled.
                        group = float(flags.size());
                        flags.push_back(0);
                    }
                    label[r][c] = group;
                }
            }
        }
    }

    // Looks at all eight neighbours, so it also finds marks to the right and below that the first
    // scan had not reached. e does not change during this scan, so its direction has no influence
    // on the result.
    for (int r = H - 2; r >= 1; --r) {
        for (int c = W - 2; c >= 1; --c) {
            bool strongNeighbour = false;
            for (int dr = -1; dr <= 1 && !strongNeighbour; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    if ((dr != 0 || dc != 0) && e[r + dr][c + dc] == 255.0f) {
                        strongNeighbour = true;
                        break;
                    }
            // An unlabelled pixel sets flags[0], which has no effect because the next scan asks
            // for a label above 0.
            if (strongNeighbour) flags[int(label[r][c])] = 1;
        }
    }
    // Marking starts only after all flags are set, so a group marked here does not pull in another
    // group that touches it.
    for (int r = H - 2; r >= 1; --r)
        for (int c = W - 2; c >= 1; --c)
            if (label[r][c] > 0.0f && flags[int(label[r][c])] == 1) e[r][c] = 255.0f;

    // The value 255 was only a mark: the finished image holds the gradient magnitude on edges and
    // 0 elsewhere.
    for (unsigned k = 0; k < magnitude->getSize(); ++k) e[0][k] = e[0][k] > 0.0f ? m[0][k] : 0.0f;
}

void cannyEdges(ImageContent* in, ImageContent* edges, float low, float high) {
    VISION_CHECK(sameFloatShape(in, edges));
    Gradient g(in);
    dX2(in, &g.gx);
    dY2(in, &g.gy);
    cannyEdges(&g.gx, &g.gy, edges, low, high);
}

void cannyEdges(ImageContent* gx, ImageContent* gy, ImageContent* edges, float low, float high) {
    VISION_CHECK(sameFloatShape(gx, gy) && sameFloatShape(gx, edges));
    ImageContent magnitude;
    magnitude.initFloat(gx->y(), gx->x());
    magnitudeOf(gx, gy, &magnitude);
    cannyEdges(gx, gy, &magnitude, edges, low, high);
}

// Takes its gradient from the recursive Gaussian derivatives instead of plain differences, so the
// image needs at least 4 rows and 4 columns.
void cannyEdges(ImageContent* in, ImageContent* edges, float sigma, float low, float high) {
    VISION_CHECK(sameFloatShape(in, edges));
    Gradient g(in);
    dX(in, &g.gx, sigma);
    dY(in, &g.gy, sigma);
    cannyEdges(&g.gx, &g.gy, edges, low, high);
}

// ---- sampling of the container

namespace {

// Limits v to 0 through n - 1, for n of at least 1; with n = 10, -3 gives 0, 4.7 gives 4 and 12
// gives 9. The negated test also sends NaN to 0, and comparing before the cast keeps values too
// large for an int out of the conversion.
int clampIndex(float v, unsigned n) {
    if (!(v > 0.0f)) return 0;
    const float last = static_cast<float>(n - 1);
    return v >= last ? static_cast<int>(n - 1) : static_cast<int>(v);
}

// The two products with fx are rounded to float while the rest is computed in double; this mix
// decides the last bits. Corners 10, 20, 30, 40 with both fractions 0.5 give 25.
float bilinear(float s00, float s01, float s10, float s11, float fx, float fy) {
    const float p01 = s01 * fx;
    const float p11 = s11 * fx;
    const double v = (1.0 - fy) * (s00 * (1.0 - fx) + p01) + fy * (s10 * (1.0 - fx) + p11);
    return static_cast<float>(v);
}

}  // namespace

// Fills dst by mapping each of its pixels into src: the offset (k, i) from the centre of dst goes
// to (a*k + b*i + x, c*k + d*i + y), so the centre lands on (x, y). If either image has no float
// rows or src is empty, dst is left as it was.
void interpolate(ImageContent* dst, ImageContent* src, float x, float y, float a, float b, float c,
                 float d) {
    if (dst->fel == nullptr || src->fel == nullptr || src->size == 0) return;
    const unsigned W = src->width;
    const unsigned H = src->height;
    // Offsets count from pixel width / 2: a width of 5 gives -2 to 2, a width of 4 gives -2 to 1.
    const int k0 = -int(dst->width / 2);
    const int i0 = -int(dst->height / 2);
    for (unsigned row = 0; row < dst->height; ++row) {
        const int i = i0 + int(row);
        for (unsigned col = 0; col < dst->width; ++col) {
            const int k = k0 + int(col);
            const float X = (a * k + x) + b * i;
            const float Y = (c * k + y) + d * i;
            const float flX = std::floor(X);
            const float flY = std::floor(Y);
            // Interpolation also reads ix + 1 and iy + 1, so the last column and row are excluded.
            // With W = 10, X = 8.5 blends columns 8 and 9, while X = 9 takes the other branch.
            if (flX >= 0.0f && flX < float(W - 1) && flY >= 0.0f && flY < float(H - 1)) {
                const int ix = int(flX);
                const int iy = int(flY);
                dst->fel[row][col] =
                    bilinear(src->fel[iy][ix], src->fel[iy][ix + 1], src->fel[iy + 1][ix],
                             src->fel[iy + 1][ix + 1], X - flX, Y - flY);
            } else {
                // Outside that range one source pixel is copied. Both coordinates are floored,
                // even if only one of them is out of range.
                dst->fel[row][col] = src->fel[clampIndex(flY, H)][clampIndex(flX, W)];
            }
        }
    }
}

// ---- patch normalisation

namespace {

// Mean and deviation over the pixels where `use` holds, in single precision.
template <typename Use>
bool patchStatistics(const DARY* patch, Use use, float& mean, float& sd) {
    // Two sweeps, first the mean and then the squared deviations, divided by the count itself and
    // not by one less: values 1 and 3 give mean 2 and deviation 1. When no pixel is selected it
    // returns false and leaves mean and sd untouched.
    int count = 0;
    float sum = 0.0f;
    for (unsigned j = 0; j < patch->y(); ++j)
        for (unsigned i = 0; i < patch->x(); ++i)
            if (use(j, i)) {
                ++count;
                sum += patch->fel[j][i];
            }
    if (count == 0) return false;
    mean = sum / count;
    float var = 0.0f;
    for (unsigned j = 0; j < patch->y(); ++j)
        for (unsigned i = 0; i < patch->x(); ++i)
            if (use(j, i)) {
                const float d = mean - patch->fel[j][i];
                var += d * d;
            }
    sd = std::sqrt(var / count);
    return true;
}

// Maps the mean to 128 and one deviation to 50 grey levels, limited to 0 through 255. With mean
// 100 and deviation 25, 120 becomes 168 and 200 becomes 255. A patch with deviation 0 turns into
// uniform 128, which avoids the division.
void stretch(DARY* patch, float mean, float sd, bool truncate) {
    for (unsigned j = 0; j < patch->y(); ++j)
        for (unsigned i = 0; i < patch->x(); ++i) {
            float v = 128.0f;
            if (sd > 0.0f) {
                v = (patch->fel[j][i] - mean) * (50.0f / sd) + 128.0f;
                if (v > 255.0f) v = 255.0f;
                if (v < 0.0f) v = 0.0f;
            }
            patch->fel[j][i] = truncate ? std::trunc(v) : v;
        }
}

}  // namespace

// Mean and deviation come only from pixels where the mask is positive, but every pixel of the
// patch is rescaled with them and cut to a whole number.
void normalize(DARY* patch, int, int, float) {
    VISION_CHECK(patch != 0 && patch->fel != 0);
    VISION_CHECK(patch->x() <= qlt::patch_width && patch->y() <= qlt::patch_height);
    float mean = 0.0f, sd = 0.0f;
    const bool any = patchStatistics(
        patch, [](unsigned j, unsigned i) { return patch_mask.fel[j][i] > 0; }, mean, sd);
    VISION_CHECK(any && "patch mask not initialised");
    stretch(patch, mean, sd, true);
}

// Uses all pixels instead of the mask, has no size limit and keeps fractions. An empty patch is
// left alone.
void normalize1(DARY* patch, int, int, float) {
    VISION_CHECK(patch != 0 && patch->fel != 0);
    float mean = 0.0f, sd = 0.0f;
    if (!patchStatistics(
            patch, [](unsigned, unsigned) { return true; }, mean, sd))
        return;
    stretch(patch, mean, sd, false);
}

// ---- shape descriptor
namespace {

const double kPi = 3.141592653589793;
// Rounded, so not exactly twice kPi; more digits could change the last bits of a placement over
// the full circle.
const double kTwoPi = 6.2831853072;
// The value that every bin of a descriptor without votes receives.
const float kNoVotes = -2147483648.0f;

// Integer part toward minus infinity as the bin placement takes it, and the fraction.
void splitCoordinate(float t, int& t0, float& fraction) {
    // For negative t, -0.3 gives cell -1 with fraction 0.7. An exact -1 gives cell -2 with
    // fraction 1, which still puts the full weight on cell -1, the upper of the two cells.
    t0 = t >= 0.0f ? int(std::trunc(t)) : int(std::trunc(double(t) - 1.0));
    fraction = t - float(t0);
}

float sumOfSquares(const std::vector<float>& vec) {
    float s = 0.0f;
    for (float v : vec) s += v * v;
    return s;
}

}  // namespace

void QLTNormalizeVect(std::vector<float>& vec) {
    if (vec.empty()) return;
    const float L = std::sqrt(sumOfSquares(vec));
    // A vector of length 0 or NaN is returned unchanged instead of being divided.
    if (!(L > 0.0f)) return;
    const float inv = 1.0f / L;
    for (float& v : vec) v *= inv;
}

// Spreads one vote over the two nearest rings, sectors and orientations, eight bins at most, each
// weighted by its closeness. For example, ring 1.25 gives three quarters to ring 1 and one quarter
// to ring 2.
void QLTPlaceInLogPolIndex(std::vector<float>& vec, float value, float orientation, float ringCoord,
                           float sectorCoord, int nOrientation, int nRing, int nSector,
                           bool fullCircle) {
    const double D = fullCircle ? kTwoPi : kPi;
    // Converts the angle to bin units: with 8 orientations over the half circle, pi/2 becomes 4.
    const float O = float(float(nOrientation * orientation) / D);
    int r0, s0, o0;
    float rf, sf, of;
    splitCoordinate(ringCoord, r0, rf);
    splitCoordinate(sectorCoord, s0, sf);
    splitCoordinate(O, o0, of);
    const int rings[2] = {r0, r0 + 1};
    const double ringW[2] = {1.0 - rf, rf};
    const int sectors[2] = {s0, s0 + 1};
    const double sectorW[2] = {1.0 - sf, sf};
    const int orients[2] = {o0, o0 + 1};
    const double orientW[2] = {1.0 - of, of};
    for (int ri = 0; ri < 2; ++ri) {
        const int ring = rings[ri];
        // Rings do not wrap, so a share beyond the innermost or outermost ring is lost.
        if (ring < 0 || ring >= nRing) continue;
        const float wr = float(value * ringW[ri]);
        for (int si = 0; si < 2; ++si) {
            int sector = sectors[si];
            // Sectors are circular: with 4 of them, coordinate 3.5 is split between sectors 3 and
            // 0. Orientations wrap the same way below.
            if (sector >= nSector) sector = 0;
            if (sector < 0) continue;
            const float ws = float(wr * sectorW[si]);
            for (int oi = 0; oi < 2; ++oi) {
                int o = orients[oi];
                if (o >= nOrientation) o = 0;
                if (o < 0) continue;
                // The stride is 8 whatever nOrientation is, so more than 8 orientations would run
                // into the next sector's bins. With 3 rings, 4 sectors and 8 orientations the last
                // bin is (2 * 4 + 3) * 8 + 7 = 95.
                const std::size_t bin = std::size_t((ring * nSector + sector) * 8 + o);
                if (bin >= vec.size()) continue;
                vec[bin] += float(ws * orientW[oi]);
            }
        }
    }
}

// Casts the vote of one pixel, weighted by its edge strength times the mask. Pixels outside the
// image or without an edge cast none, and a position outside the mask weighs 0.
void QLTAddLogPolSample(std::vector<float>& vec, DARY* edges, DARY* angle, float orientationOffset,
                        int row, int col, float, float, float ringCoord, float sectorCoord,
                        int nOrientation, int nRing, int nSector) {
    if (row < 0 || col < 0 || unsigned(row) >= edges->y() || unsigned(col) >= edges->x()) return;
    const float w = edges->fel[row][col];
    if (double(w) < 1e-10) return;
    const float maskWeight = (unsigned(row) < patch_mask.y() && unsigned(col) < patch_mask.x())
                                 ? patch_mask.fel[row][col]
                                 : 0.0f;
    const float value = w * maskWeight;
    // The two loops that follow fold the angle into the half circle, matching fullCircle = false
    // in the call. Opposite gradients thus share a bin: -pi/2 becomes pi/2.
    float o = angle->fel[row][col] - orientationOffset;
    while (o > kPi) o = float(o - kPi);
    while (o < 0) o = float(o + kPi);
    reference::QLTPlaceInLogPolIndex(vec, value, o, ringCoord, sectorCoord, nOrientation, nRing,
                                     nSector, false);
}

// Builds the descriptor from edge pixels and leaves the intermediate images to the caller, who
// must delete all five. The pointers are overwritten without being freed first. Votes are added to
// what vec already holds, so it has to arrive filled with zeros.
void QLTcomputeShape(const PatchIndexMatrix& patch_lcpos, const PatchIndexMatrix& patch_lrpos,
                     DARY* img, std::vector<float>& vec, DARY*& magnitude, DARY*& angle, DARY*& gx,
                     DARY*& gy, DARY*& edges) {
    SHAPE_CHECK((int)vec.size() == ShapeSize, "(int)vec.size() == _ShapeSize");
    VISION_CHECK(img->x() == patch_width && img->y() == patch_height);
    VISION_CHECK(patch_lcpos.size1() == patch_height && patch_lcpos.size2() == patch_width);
    VISION_CHECK(patch_lrpos.size1() == patch_height && patch_lrpos.size2() == patch_width);
    VISION_CHECK(img->fel != 0);

    magnitude = new DARY(patch_height, patch_width, "float");
    angle = new DARY(patch_height, patch_width, "float");
    gx = new DARY(img->y(), img->x(), "float");
    gy = new DARY(img->y(), img->x(), "float");
    edges = new DARY(img->y(), img->x(), "float");

    reference::gradAngle(img, gx, gy, magnitude, angle);
    // cannyEdges reads this image before writing to it and keeps the magnitude wherever it ends up
    // positive, so leftover values would turn into edges.
    edges->set(0.0f);
    reference::cannyEdges(gx, gy, magnitude, edges, 5, 15);

    for (unsigned y = 0; y < patch_height; ++y)
        for (unsigned x = 0; x < patch_width; ++x) {
            // Coordinates between -1 and 0 are still useful because their upper cell is cell 0:
            // ring -0.25 gives ring 0 a weight of 0.75. At -1 or below nothing would reach a valid
            // cell.
            const double ring = patch_lrpos(x, y);
            const double sector = patch_lcpos(x, y);
            if (ring > -1 && ring < 3 && sector > -1 && sector < 4)
                reference::QLTAddLogPolSample(vec, edges, angle, 0, int(y), int(x), float(ring),
                                              float(sector), float(ring), float(sector), 8, 3, 4);
        }

    // Without votes the length is 0; every bin then carries the marker value that the
    // classifiers were trained with.
    if (!(sumOfSquares(vec) > 0.0f)) {
        // Returning here leaves the marker as it is, without the scaling and the cap of 255
        // applied to other descriptors.
        for (float& v : vec) v = kNoVotes;
        return;
    }
    reference::QLTNormalizeVect(vec);
    bool clipped = false;
    for (float& v : vec)
        if (v > 0.2f) {
            // Limits the influence of a few dominant bins. The second normalisation restores unit
            // length, so values may end up above 0.2 again; it is skipped when nothing was cut.
            v = 0.2f;
            clipped = true;
        }
    if (clipped) reference::QLTNormalizeVect(vec);
    // Scales to whole numbers up to 255: 0.2 becomes 102, and 0.5 would give 256 and is capped.
    for (float& v : vec) v = float(std::min(255.0, std::trunc(v * 512.0)));
}

void QLTcomputeShape(const PatchIndexMatrix& patch_lcpos, const PatchIndexMatrix& patch_lrpos,
                     DARY* img, std::vector<float>& vec) {
    // For callers that want only the descriptor: the five images are received here and deleted
    // after the call.
    DARY *magnitude = nullptr, *angle = nullptr, *gx = nullptr, *gy = nullptr, *edges = nullptr;
    reference::QLTcomputeShape(patch_lcpos, patch_lrpos, img, vec, magnitude, angle, gx, gy, edges);
    delete magnitude;
    delete angle;
    delete gx;
    delete gy;
    delete edges;
}

}  // namespace reference
