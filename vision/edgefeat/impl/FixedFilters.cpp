/*
 * Filters float images with fixed small kernels for smoothing and for first and second
 * derivatives. A kernel table feeds one line convolution, which is run over rows or over columns,
 * and the two-dimensional filters chain two such passes through a temporary image. The plain
 * second differences bypass the tables and use three pixels directly. Lines are copied or results
 * buffered before the output is written, so a pass can work in place.
 */
#include "edgefeat/FixedFilters.hpp"

#include "Plane.hpp"
#include "common/Check.hpp"

#include <vector>

using qlt::ImageContent;
using qlt::plane::checkSameFloat;

namespace {

// Weight w[t] applies to the input at offset firstOffset + t from the output pixel, so the weights
// are not flipped as in a textbook convolution. A longer kernel needs a larger w.
struct Kernel {
    int firstOffset;
    int taps;
    double w[11];
    // Outputs forced to 0 at each end of a line.
    int zeroEnds;
    // When not 0: the total weight of the edge pixel in the first and the last output.
    double endWeight;
};

// The four smoothing kernels have weights that add up to 1, so a constant line keeps its value:
// here 0.1664 + 0.6672 + 0.1664 = 1.
const Kernel kConv3 = {-1, 3, {0.1664, 0.6672, 0.1664}, 0, 0};
const Kernel kConv5 = {-2, 5, {0.0545, 0.2442, 0.4026, 0.2442, 0.0545}, 0, 0};
const Kernel kConvSqrt2 = {-3, 7, {0.03, 0.105, 0.222, 0.286, 0.222, 0.105, 0.03}, 0, 0};
const Kernel kConv9 = {
    -4, 9, {0.0276, 0.0663, 0.1238, 0.1802, 0.2042, 0.1802, 0.1238, 0.0663, 0.0276}, 0, 0};
// With four taps at offsets -1 to 2 the kernel is antisymmetric about the point halfway between p
// and p + 1, so its response belongs half a pixel after p.
const Kernel kDer4 = {-1, 4, {-0.1213, -0.242, 0.242, 0.1213}, 0, 0};
const Kernel kDer6 = {-3, 7, {-0.0133, -0.108, -0.242, 0, 0.242, 0.108, 0.0133}, 0, 0};
const Kernel kDerH8 = {
    -4, 9, {-0.027, -0.0486, -0.0605, -0.0486, 0, 0.0486, 0.0605, 0.0486, 0.027}, 2, 0};
const Kernel kDerV8 = {
    -4, 9, {-0.027, -0.0486, -0.0605, -0.044, 0, 0.044, 0.0605, 0.0486, 0.027}, 2, 0};
// Symmetric weights, negative in the middle and positive outside, respond to curvature; a linear
// ramp cancels apart from the small rest that the rounded weights leave.
const Kernel kDer2_7 = {-3, 7, {0.056, 0.1051, -0.0471, -0.2281, -0.0471, 0.1051, 0.056}, 0, 0};
const Kernel kDer2_11 = {
    -5, 11, {0.128, 0.216, 0.216, 0, -0.317, -0.485, -0.317, 0, 0.216, 0.216, 0.128}, 0, -0.243};

// Repeats the edge pixel beyond both ends of a line. With n = 5, index -2 reads pixel 0 and index
// 6 reads pixel 4.
int clampIndex(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

// Convolves one line; products and sums in double precision in order of increasing offset.
void convolveLine(const float* x, float* out, int n, const Kernel& k) {
    for (int p = 0; p < n; ++p) {
        // A line of no more than 2 * zeroEnds pixels comes out entirely 0.
        if (p < k.zeroEnds || p >= n - k.zeroEnds) {
            out[p] = 0.0f;
            continue;
        }
        double s = 0.0;
        // In the first and last output endWeight stands for the edge pixel and everything beyond
        // it. For kDer2_11 the first output is -0.243 * x[0] plus offsets 1 to 5, whose weights
        // add up to 0.243, so a constant line gives 0 there.
        const bool first = k.endWeight != 0 && p == 0;
        // The test p != 0 keeps a line of one pixel from counting as both ends, which would skip
        // its whole kernel.
        const bool last = k.endWeight != 0 && p == n - 1 && p != 0;
        if (first) s += k.endWeight * x[0];
        for (int t = 0; t < k.taps; ++t) {
            const int off = k.firstOffset + t;
            if ((first && off <= 0) || (last && off >= 0)) continue;
            s += k.w[t] * x[clampIndex(p + off, n)];
        }
        // Added after the loop because it stands for the highest offsets; the order of the sum
        // affects its rounding.
        if (last) s += k.endWeight * x[n - 1];
        out[p] = float(s);
    }
}

void alongX(ImageContent* in, ImageContent* out, const Kernel& k) {
    checkSameFloat(in, out);
    const int n = int(in->x());
    std::vector<float> line(n);
    for (unsigned r = 0; r < in->y(); ++r) {
        // The row is copied because an output pixel needs inputs on both sides, which would
        // already be overwritten when in and out are the same image.
        line.assign(in->fel[r], in->fel[r] + n);
        convolveLine(line.data(), out->fel[r], n, k);
    }
}

void alongY(ImageContent* in, ImageContent* out, const Kernel& k) {
    checkSameFloat(in, out);
    const int n = int(in->y());
    std::vector<float> line(n), res(n);
    for (unsigned c = 0; c < in->x(); ++c) {
        // Columns are not contiguous, so each is gathered into a line, filtered and scattered
        // back.
        for (int r = 0; r < n; ++r) line[r] = in->fel[r][c];
        convolveLine(line.data(), res.data(), n, k);
        for (int r = 0; r < n; ++r) out->fel[r][c] = res[r];
    }
}

// out[r][c] = in at distance d before - 2 in + in at distance d after, along x or y; the
// outputs within d of a border are 0.
void secondDifference(ImageContent* in, ImageContent* out, int d, bool x) {
    checkSameFloat(in, out);
    const int W = int(in->x()), H = int(in->y());
    std::vector<float> res(std::size_t(W) * H, 0.0f);
    // The border is cleared in both directions, whichever one is differenced, and an image with W
    // or H of at most 2 * d gives 0 throughout. For d = 2, the squares 1, 4, 9, 16, 25 give 1 - 18
    // + 25 = 8 at the middle.
    for (int r = d; r < H - d; ++r)
        for (int c = d; c < W - d; ++c) {
            const float centre = in->fel[r][c];
            const float before = x ? in->fel[r][c - d] : in->fel[r - d][c];
            const float after = x ? in->fel[r][c + d] : in->fel[r + d][c];
            res[std::size_t(r) * W + c] = before - 2 * centre + after;
        }
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) out->fel[r][c] = res[std::size_t(r) * W + c];
}

typedef void (*Filter)(ImageContent*, ImageContent*);

void chain(ImageContent* in, ImageContent* out, Filter first, Filter second) {
    checkSameFloat(in, out);
    ImageContent tmp;
    // The second pass reads tmp alone, so out may be the image that in was.
    tmp.initFloat(in->y(), in->x());
    first(in, &tmp);
    second(&tmp, out);
}

}  // namespace

void HorConv3(ImageContent* in, ImageContent* out) { alongX(in, out, kConv3); }
void VerConv3(ImageContent* in, ImageContent* out) { alongY(in, out, kConv3); }
void HorConv5(ImageContent* in, ImageContent* out) { alongX(in, out, kConv5); }
void VerConv5(ImageContent* in, ImageContent* out) { alongY(in, out, kConv5); }
void HorConvSqrt2(ImageContent* in, ImageContent* out) { alongX(in, out, kConvSqrt2); }
void VerConvSqrt2(ImageContent* in, ImageContent* out) { alongY(in, out, kConvSqrt2); }
void smoothXXH9(ImageContent* in, ImageContent* out) { alongX(in, out, kConv9); }
void smoothYYV9(ImageContent* in, ImageContent* out) { alongY(in, out, kConv9); }
void DerHConv4(ImageContent* in, ImageContent* out) { alongX(in, out, kDer4); }
void DerVConv4(ImageContent* in, ImageContent* out) { alongY(in, out, kDer4); }
void DerHConv6(ImageContent* in, ImageContent* out) { alongX(in, out, kDer6); }
void DerVConv6(ImageContent* in, ImageContent* out) { alongY(in, out, kDer6); }
void DerHConv8(ImageContent* in, ImageContent* out) { alongX(in, out, kDerH8); }
void DerVConv8(ImageContent* in, ImageContent* out) { alongY(in, out, kDerV8); }
void DerXXH7(ImageContent* in, ImageContent* out) { alongX(in, out, kDer2_7); }
void DerYYV7(ImageContent* in, ImageContent* out) { alongY(in, out, kDer2_7); }
void DerXXH9(ImageContent* in, ImageContent* out) { alongX(in, out, kDer2_11); }
void DerYYV9(ImageContent* in, ImageContent* out) { alongY(in, out, kDer2_11); }

void dXX3(ImageContent* in, ImageContent* out) { secondDifference(in, out, 1, true); }
void dYY3(ImageContent* in, ImageContent* out) { secondDifference(in, out, 1, false); }
void dXX5(ImageContent* in, ImageContent* out) { secondDifference(in, out, 2, true); }
void dYY5(ImageContent* in, ImageContent* out) { secondDifference(in, out, 2, false); }

void smooth3(ImageContent* in, ImageContent* out) { chain(in, out, HorConv3, VerConv3); }
void smooth5(ImageContent* in, ImageContent* out) { chain(in, out, HorConv5, VerConv5); }
void smoothSqrt(ImageContent* in, ImageContent* out) { chain(in, out, HorConvSqrt2, VerConvSqrt2); }
void smooth9(ImageContent* in, ImageContent* out) { chain(in, out, smoothXXH9, smoothYYV9); }
// Differentiates along one axis and smooths along the other; the chains below follow this pattern,
// except the mixed derivatives, which differentiate along both.
void dX4(ImageContent* in, ImageContent* out) { chain(in, out, DerHConv4, VerConv3); }
void dY4(ImageContent* in, ImageContent* out) { chain(in, out, DerVConv4, HorConv3); }
void dX6(ImageContent* in, ImageContent* out) { chain(in, out, DerHConv6, VerConv5); }
void dY6(ImageContent* in, ImageContent* out) { chain(in, out, DerVConv6, HorConv5); }
void dXY7(ImageContent* in, ImageContent* out) { chain(in, out, DerVConv6, DerHConv6); }
void dXY9(ImageContent* in, ImageContent* out) { chain(in, out, DerVConv8, DerHConv8); }
void dXX7(ImageContent* in, ImageContent* out) { chain(in, out, DerXXH7, VerConv5); }
void dYY7(ImageContent* in, ImageContent* out) { chain(in, out, DerYYV7, HorConv5); }
void dXX9(ImageContent* in, ImageContent* out) { chain(in, out, DerXXH9, smoothYYV9); }
void dYY9(ImageContent* in, ImageContent* out) { chain(in, out, DerYYV9, smoothXXH9); }

void dXX_YY3(ImageContent* in, ImageContent* out) {
    checkSameFloat(in, out);
    ImageContent tmp;
    tmp.initFloat(in->y(), in->x());
    // The x part must be taken before the y part is written, or an in-place call would difference
    // its own output. The sum weighs the four direct neighbours by 1 and the centre by -4.
    dXX3(in, &tmp);
    dYY3(in, out);
    for (unsigned k = 0; k < out->getSize(); ++k) out->fel[0][k] = out->fel[0][k] + tmp.fel[0][k];
}
