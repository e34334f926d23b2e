/*
 * Measures the recursive Gaussian filters against simpler references: direct convolution with a
 * sampled kernel, ramps and constants with known answers, and the analytic impulse response.
 * Inputs come from floatImage(rows, columns), and the filters write into outputs that the test has
 * already allocated at the same size. The recursive first derivatives come out negated while the
 * second and mixed ones do not, and the expectations follow this sign rule. The central
 * differences and gradAngle are tested as well; they are not divided by the pixel distance and
 * keep the true sign.
 */
#include "edgefeat/RecursiveGauss.hpp"

#include "TestSupport.hpp"

#include <cmath>
#include <vector>

using namespace edgefeat_test;

namespace {

const double kPi = 3.14159265358979323846;

// A smooth test image: a broad blob on a tilted plane with a slow wave.
float smoothScene(int r, int c) {
    const double dr = r - 40.0, dc = c - 52.0;
    return float(60.0 + 0.4 * c - 0.25 * r +
                 90.0 * std::exp(-(dr * dr + dc * dc) / (2 * 14.0 * 14.0)) +
                 12.0 * std::sin(c / 9.0) * std::cos(r / 11.0));
}

// Direct convolution with the sampled Gaussian (or its derivatives), normalised to sum 1,
// truncated at 6 sigma; the reference for pixels far from every border.
double directGauss(const qlt::ImageContent& img, int r, int c, double sigma, int orderX,
                   int orderY) {
    // The radius is 9, 12 and 18 pixels for sigmas 1.5, 2 and 3. Nothing here checks bounds, so
    // callers must keep r and c at least this far from the borders, which limits the sampling
    // windows of the tests below.
    const int n = int(std::ceil(6 * sigma));
    std::vector<double> g(2 * n + 1);
    double sum = 0;
    // Each sample is stored and then added to sum, so the weights are normalised by the discrete
    // total and not by the continuous constant.
    for (int k = -n; k <= n; ++k) sum += g[k + n] = std::exp(-k * k / (2 * sigma * sigma));
    auto weight = [&](int k, int order) {
        const double gk = g[k + n] / sum;
        const double s2 = sigma * sigma;
        if (order == 0) return gk;
        if (order == 1) return -k / s2 * gk;  // derivative of the Gaussian at offset k
        // The second derivative crosses zero at one sigma: with sigma 2 and k = 2 it is 4 / 16 - 1
        // / 4 = 0.
        return (k * k / (s2 * s2) - 1 / s2) * gk;
    };
    // Order 1 keeps the true sign. On a ramp f = c, summing (c - j) * (-j / s2) * g over j leaves
    // the sum of j * j / s2 * g, about +1.
    double acc = 0;
    for (int i = -n; i <= n; ++i)
        for (int j = -n; j <= n; ++j)
            // convolution: the kernel is taken at the negated offset
            acc += img.fel[r - i][c - j] * weight(i, orderY) * weight(j, orderX);
    return acc;
}

class RecursiveGaussAccuracy : public ::testing::TestWithParam<float> {};

TEST_P(RecursiveGaussAccuracy, SmoothMatchesDirectConvolution) {
    const float sigma = GetParam();
    Image in = floatImage(90, 110, smoothScene);
    Image out = floatImage(90, 110);
    smooth(in.get(), out.get(), sigma);
    for (int r = 30; r < 60; r += 3)
        for (int c = 30; c < 80; c += 3) {
            // The tolerance is 0.2 % of the reference, which works because smoothScene stays well
            // above zero in this window.
            const double ref = directGauss(*in, r, c, sigma, 0, 0);
            EXPECT_NEAR(out->fel[r][c], ref, 2e-3 * std::fabs(ref)) << r << "," << c;
        }
}

// A blob on a zero background with a small wave: large derivatives at low gray levels, so
// that the derivative sets' small response to a constant level stays below the tolerance.
float blobScene(int r, int c) {
    const double dr = r - 45.0, dc = c - 55.0;
    return float(100.0 * std::exp(-(dr * dr + dc * dc) / (2 * 6.0 * 6.0)) +
                 5.0 * std::sin(c / 7.0) * std::cos(r / 9.0));
}

TEST_P(RecursiveGaussAccuracy, DerivativesMatchDirectConvolution) {
    const float sigma = GetParam();
    Image in = floatImage(90, 110, blobScene);
    Image gx = floatImage(90, 110), gy = floatImage(90, 110);
    Image gxx = floatImage(90, 110), gyy = floatImage(90, 110), gxy = floatImage(90, 110);
    dX(in.get(), gx.get(), sigma);
    dY(in.get(), gy.get(), sigma);
    dXX(in.get(), gxx.get(), sigma);
    dYY(in.get(), gyy.get(), sigma);
    dXY(in.get(), gxy.get(), sigma);
    // The x and y errors share one yardstick per order, maxX or maxXX, as the round blob is about
    // equally steep in both directions.
    double maxX = 0, maxXX = 0, maxXY = 0, errX = 0, errY = 0, errXX = 0, errYY = 0, errXY = 0;
    for (int r = 31; r < 60; r += 2)
        for (int c = 41; c < 70; c += 2) {
            // The first-derivative filter returns the negative of the derivative.
            const double rx = directGauss(*in, r, c, sigma, 1, 0);
            const double ry = directGauss(*in, r, c, sigma, 0, 1);
            const double rxx = directGauss(*in, r, c, sigma, 2, 0);
            const double ryy = directGauss(*in, r, c, sigma, 0, 2);
            const double rxy = directGauss(*in, r, c, sigma, 1, 1);
            maxX = std::max(maxX, std::fabs(rx));
            maxXX = std::max(maxXX, std::fabs(rxx));
            maxXY = std::max(maxXY, std::fabs(rxy));
            errX = std::max(errX, std::fabs(gx->fel[r][c] + rx));
            errY = std::max(errY, std::fabs(gy->fel[r][c] + ry));
            errXX = std::max(errXX, std::fabs(gxx->fel[r][c] - rxx));
            errYY = std::max(errYY, std::fabs(gyy->fel[r][c] - ryy));
            // A mixed derivative takes one first derivative along each axis, and the two sign
            // flips cancel, so the reference is subtracted as for the second derivatives.
            errXY = std::max(errXY, std::fabs(gxy->fel[r][c] - rxy));
        }
    // The first-derivative set is 0.34 % low in gain; the second-derivative set about 4 %.
    EXPECT_LT(errX, 0.01 * maxX);
    EXPECT_LT(errY, 0.01 * maxX);
    EXPECT_LT(errXY, 0.01 * maxXY);
    EXPECT_LT(errXX, 0.06 * maxXX);
    EXPECT_LT(errYY, 0.06 * maxXX);
}

INSTANTIATE_TEST_SUITE_P(Sigmas, RecursiveGaussAccuracy, ::testing::Values(1.5f, 2.0f, 3.0f));

// Each pass keeps a constant to within 0.02 %, so two passes to within 0.045 %.
TEST(RecursiveGauss, ConstantImageStaysConstantBordersIncluded) {
    Image in = floatImage(20, 30, [](int, int) { return 100.0f; });
    Image out = floatImage(20, 30);
    for (float sigma : {1.0f, 2.5f, 4.0f}) {
        smooth(in.get(), out.get(), sigma);
        // Indexing past the first row through fel[0] covers the whole image, which relies on the
        // rows lying in one contiguous block.
        for (unsigned k = 0; k < out->getSize(); ++k)
            ASSERT_NEAR(out->fel[0][k], 100.0f, 0.045) << sigma;
        // With different scales per axis only the corner is read, a pixel where the borders of
        // both axes matter.
        smooth(in.get(), out.get(), sigma, 2 * sigma);
        EXPECT_NEAR(out->fel[0][0], 100.0f, 0.045);
    }
}

// About -1: the gain is 0.34 % low, and the set's small response to a constant level adds
// up to 0.09 % / sigma^2 of the local value (column 30 here).
TEST(RecursiveGauss, RampDerivativeIsMinusOne) {
    // The two ramps are transposes of each other, so row 20, column 30 of one corresponds to row
    // 30, column 20 of the other.
    Image ramp = floatImage(40, 60, [](int, int c) { return float(c); });
    Image rampY = floatImage(60, 40, [](int r, int) { return float(r); });
    Image out = floatImage(40, 60), outY = floatImage(60, 40);
    for (float sigma : {1.0f, 2.0f, 3.0f, 4.0f}) {
        dX(ramp.get(), out.get(), sigma);
        dY(rampY.get(), outY.get(), sigma);
        // By the figures above, sigma 2 allows a deviation of 0.0034 + 0.0009 / 4 * 30, about
        // 0.010, which lies inside the tolerance.
        EXPECT_NEAR(out->fel[20][30], -1.0f, 0.03) << sigma;
        EXPECT_NEAR(outY->fel[30][20], -1.0f, 0.03) << sigma;
        // The ramp is constant across the other axis, so a separate scale of 1 there must leave
        // the slope unchanged.
        dX(ramp.get(), out.get(), sigma, 1.0f);
        EXPECT_NEAR(out->fel[20][30], -1.0f, 0.03) << sigma;
        dY(rampY.get(), outY.get(), 1.0f, sigma);
        EXPECT_NEAR(outY->fel[30][20], -1.0f, 0.03) << sigma;
    }
}

TEST(RecursiveGauss, SecondDerivativeImpulseResponse) {
    const float sigma = 2.0f;
    Image impulse = floatImage(9, 61);
    // A full column of ones, not a single pixel, keeps the image constant from row to row.
    // Smoothing across rows then changes next to nothing, and row 4 shows the one-dimensional
    // response along x.
    for (int r = 0; r < 9; ++r) impulse->fel[r][30] = 1.0f;
    Image out = floatImage(9, 61);
    dXX(impulse.get(), out.get(), sigma);
    const double s2 = sigma * sigma;
    // This is the size of the response at its centre, 0.25 * 0.1995 = 0.0499. The tolerance is
    // tied to it because the curve crosses zero at x = -2 and x = 2, where a relative bound would
    // shrink to nothing.
    const double peak = 1 / s2 / (sigma * std::sqrt(2 * kPi));
    for (int x = -12; x <= 12; ++x) {
        const double g = std::exp(-x * x / (2 * s2)) / (sigma * std::sqrt(2 * kPi));
        const double want = (x * x / (s2 * s2) - 1 / s2) * g;
        EXPECT_NEAR(out->fel[4][30 + x], want, 0.01 * peak) << x;
    }
}

TEST(RecursiveGauss, LaplacianIsSumOfSecondDerivatives) {
    Image in = floatImage(50, 60, smoothScene);
    Image lap = floatImage(50, 60), xx = floatImage(50, 60), yy = floatImage(50, 60);
    dXX_YY(in.get(), lap.get(), 2.0f);
    dXX(in.get(), xx.get(), 2.0f);
    dYY(in.get(), yy.get(), 2.0f);
    // The combined filter has to match the sum at the borders too, so the loop visits every pixel.
    for (unsigned k = 0; k < lap->getSize(); ++k)
        ASSERT_NEAR(lap->fel[0][k], xx->fel[0][k] + yy->fel[0][k], 1e-4);
}

TEST(CentralDifferences, RampsAndBorders) {
    Image ramp = floatImage(6, 7, [](int r, int c) { return float(c + 5 * r); });
    // Prefilled with 9 so that a border pixel left unwritten would show; both filters must store 0
    // on all four sides.
    Image gx = floatImage(6, 7, [](int, int) { return 9.0f; });
    Image gy = floatImage(6, 7, [](int, int) { return 9.0f; });
    dX2(ramp.get(), gx.get());
    dY2(ramp.get(), gy.get());
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 7; ++c) {
            const bool border = r == 0 || r == 5 || c == 0 || c == 6;
            // The differences are not halved: (c + 1) - (c - 1) = 2 along a row, and 5 * 2 = 10
            // down a column.
            EXPECT_EQ(gx->fel[r][c], border ? 0.0f : 2.0f) << r << "," << c;
            EXPECT_EQ(gy->fel[r][c], border ? 0.0f : 10.0f) << r << "," << c;
        }
}

TEST(CentralDifferences, GradAngleForms) {
    Image down = floatImage(8, 8, [](int r, int) { return float(3 * r); });
    Image gx = floatImage(8, 8), gy = floatImage(8, 8);
    Image mag = floatImage(8, 8), ang = floatImage(8, 8);
    // At row 4 the difference is 3 * 5 - 3 * 3 = 6. Brightness that rises with the row number
    // gives an angle of +pi/2.
    gradAngle(down.get(), gx.get(), gy.get(), mag.get(), ang.get());
    EXPECT_FLOAT_EQ(mag->fel[4][4], 6.0f);
    EXPECT_FLOAT_EQ(ang->fel[4][4], float(kPi / 2));
    // In the three-image form the last two images receive the magnitude and the angle, not the two
    // gradient components.
    gradAngle(down.get(), gx.get(), gy.get());
    EXPECT_FLOAT_EQ(gx->fel[4][4], 6.0f);
    EXPECT_FLOAT_EQ(gy->fel[4][4], float(kPi / 2));

    Image diag = floatImage(8, 8, [](int r, int c) { return float(r + c); });
    // Both differences are 2 here, so the magnitude is sqrt(4 + 4) and the angle is atan2(2, 2).
    gradAngle(diag.get(), gx.get(), gy.get(), mag.get(), ang.get());
    EXPECT_FLOAT_EQ(mag->fel[3][3], std::sqrt(8.0f));
    EXPECT_FLOAT_EQ(ang->fel[3][3], float(kPi / 4));
}

TEST(RecursiveGauss, Checks) {
    // The third image differs only in width, 9 columns against 10, which is enough to fail the
    // size check.
    Image in = floatImage(10, 10), out = floatImage(10, 10), other = floatImage(10, 9);
    EXPECT_EQ(failedCheck([&] { smooth(in.get(), out.get(), 0.0f); }), "sigma > 0");
    EXPECT_EQ(failedCheck([&] { dX(in.get(), out.get(), -1.0f); }), "sigma > 0");
    EXPECT_EQ(failedCheck([&] { smooth(in.get(), other.get(), 1.0f); }),
              "in->x() == out->x() && in->y() == out->y()");
    Image thin = floatImage(3, 10), thinOut = floatImage(3, 10);
    EXPECT_EQ(failedCheck([&] { smooth(thin.get(), thinOut.get(), 1.0f); }), "in->y() >= 4");
    float coef[kRecursiveCoefficients];
    set_smooth_coefficients(2.0f, coef);
    // In the smoothing set, elements 12 to 15 repeat elements 8 to 11. Element 16 is a separate
    // factor, about 0.1995 at sigma 2.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(coef[12 + i], coef[8 + i]);
    EXPECT_FLOAT_EQ(coef[16], float(1 / (2.506391828904651 * 2)));
}

}  // namespace
