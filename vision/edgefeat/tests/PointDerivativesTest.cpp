/*
 * Checks derivatives evaluated at a single pixel against the recursive filter run over the whole
 * image, against images whose derivatives are known, and against transposed copies. Point
 * functions take x before y while images are read as fel[row][column], so the loops pass (c, r).
 * The table functions share state in gauss_tables, namely the scale, the radius and the table
 * pointers, and a call with another sigma changes it, so the tests that read that state set the
 * scale first. Rejected arguments are observed through failedCheck, which yields the text of the
 * check that stopped the call.
 */
#include "edgefeat/PointDerivatives.hpp"

#include "TestSupport.hpp"
#include "edgefeat/RecursiveGauss.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

using namespace edgefeat_test;

namespace {

// A bump centred at row 30, column 34 on a horizontal slope with a slow wave, so derivatives in
// both directions vary from sample to sample.
float scene(int r, int c) {
    const double dr = r - 30.0, dc = c - 34.0;
    return float(50.0 + 0.3 * c + 80.0 * std::exp(-(dr * dr + dc * dc) / (2 * 9.0 * 9.0)) +
                 10.0 * std::sin(c / 6.0) * std::cos(r / 7.0));
}

// Large second derivatives at low gray levels: a narrow blob on a zero background.
float blobScene(int r, int c) {
    const double dr = r - 30.0, dc = c - 35.0;
    return float(100.0 * std::exp(-(dr * dr + dc * dc) / (2 * 5.0 * 5.0)));
}

// Some filters share one name between the point form and the whole-image form; storing the name in
// a PointFn or an ImageFn is what picks the overload.
typedef float (*PointFn)(int, int, qlt::ImageContent*, float);
typedef void (*ImageFn)(qlt::ImageContent*, qlt::ImageContent*, float);

struct PointCase {
    const char* name;
    PointFn point;
    ImageFn full;
    double tolerance;  // relative to the largest full-filter value over the samples
    bool blob;         // second derivatives: measured on blobScene
};

class PointVersusFullFilter : public ::testing::TestWithParam<PointCase> {};

// The table evaluation at a pixel against the recursive filter of the whole image there.
TEST_P(PointVersusFullFilter, AgreeAwayFromBorders) {
    const PointCase& k = GetParam();
    const float sigma = 2.0f;
    Image in = floatImage(60, 70, k.blob ? blobScene : scene);
    Image out = floatImage(60, 70);
    k.full(in.get(), out.get(), sigma);
    double maxAbs = 0, maxErr = 0;
    // Samples stay at least 15 pixels from the borders, 7.5 sigma at sigma 2, so that border
    // handling hardly enters the comparison.
    for (int r = 15; r < 45; r += 2)
        for (int c = 15; c < 55; c += 2) {
            const double want = out->fel[r][c];
            const double got = k.point(c, r, in.get(), sigma);
            maxAbs = std::max(maxAbs, std::fabs(want));
            maxErr = std::max(maxErr, std::fabs(got - want));
        }
    // The bound below is relative to maxAbs, so an all-zero filter output is reported here as a
    // failure of its own.
    EXPECT_GT(maxAbs, 0.0);
    EXPECT_LT(maxErr, k.tolerance * maxAbs) << maxErr << " of " << maxAbs;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, PointVersusFullFilter,
    // The tables stop at 3 sigma with the tail folded inward; the recursive first derivative
    // responds slightly to the gray level and its second derivative is about 4 % low.
    ::testing::Values(
        PointCase{"smoothf", smoothf, smooth, 0.002, false}, PointCase{"dXf", dXf, dX, 0.03, false},
        PointCase{"dYf", dYf, dY, 0.03, false}, PointCase{"dXXf", dXXf, dXX, 0.06, true},
        PointCase{"dYYf", dYYf, dYY, 0.06, true}, PointCase{"dXYf", dXYf, dXY, 0.03, true},
        PointCase{"dXX_YYf", dXX_YYf, dXX_YY, 0.06, true}),
    [](const ::testing::TestParamInfo<PointCase>& info) { return std::string(info.param.name); });

// The recursive evaluation on a window against the same filter on the whole image.
TEST(PointRecursive, WindowMatchesWholeImageFilter) {
    const float sigma = 1.5f;
    Image in = floatImage(60, 70, scene);
    Image out = floatImage(60, 70);
    initGauss(sigma);
    struct {
        PointFn point;
        ImageFn full;
    } cases[] = {{smooth, smooth}, {dX, dX}, {dY, dY}, {dXX, dXX}, {dYY, dYY}, {dXY, dXY}};
    for (const auto& k : cases) {
        k.full(in.get(), out.get(), sigma);
        double maxAbs = 0, maxErr = 0;
        for (int r = 15; r < 45; r += 3)
            for (int c = 15; c < 55; c += 3) {
                maxAbs = std::max(maxAbs, double(std::fabs(out->fel[r][c])));
                const float got = k.point(c, r, in.get(), sigma);
                maxErr = std::max(maxErr, double(std::fabs(got - out->fel[r][c])));
            }
        // The strict comparison also fails when the whole-image filter returns only zeros, because
        // the bound is then 0.
        EXPECT_LT(maxErr, 0.05 * maxAbs) << maxErr << " of " << maxAbs;
    }
}

TEST(PointTables, ConstantsRampsAndBorders) {
    Image flat = floatImage(30, 30, [](int, int) { return 25.0f; });
    EXPECT_NEAR(smoothf(15, 15, flat.get(), 2.0f), 25.0f, 1e-4);
    Image rampX = floatImage(30, 30, [](int, int c) { return float(c); });
    Image rampY = floatImage(30, 30, [](int r, int) { return float(r); });
    // A rising ramp gives about -1, since the first-derivative tables return the negative of the
    // slope. The y result must equal this one because rampY is rampX transposed.
    const float dx = dXf(15, 15, rampX.get(), 2.0f);
    EXPECT_LT(dx, 0.0f);
    EXPECT_NEAR(dx, -1.0f, 0.1);
    EXPECT_NEAR(dYf(15, 15, rampY.get(), 2.0f), dx, 1e-5);
    // Radius 6 at sigma 2: a pixel closer than that to a border gives 0.
    EXPECT_EQ(smoothf(5, 15, flat.get(), 2.0f), 0.0f);
    // Column 24 plus radius 6 is 30, one past the last column. Column 23 reaches exactly 29 and
    // row 6 reaches exactly 0, so the next call still gets a value.
    EXPECT_EQ(smoothf(15, 24, flat.get(), 2.0f), 0.0f);
    EXPECT_NE(smoothf(6, 23, flat.get(), 2.0f), 0.0f);
    EXPECT_EQ(dXXXXf(15, 2, flat.get(), 2.0f), 0.0f);
}

TEST(PointTables, TransposedFourthDerivatives) {
    Image in = floatImage(40, 44, scene);
    // Transposing swaps x and y, so a filter at (20, 18) on the original must agree with its
    // mirrored partner at (18, 20) here, such as dXXY with dXYY.
    Image tr = floatImage(44, 40, [&](int r, int c) { return in->fel[c][r]; });
    for (float sigma : {1.0f, 2.0f}) {
        const float xxxx = dXXXXf(20, 18, in.get(), sigma);
        EXPECT_NEAR(dYYYYf(18, 20, tr.get(), sigma), xxxx, 1e-5 * (1 + std::fabs(xxxx)));
        const float xxy = dXXYf(20, 18, in.get(), sigma);
        EXPECT_NEAR(dXYYf(18, 20, tr.get(), sigma), xxy, 1e-5 * (1 + std::fabs(xxy)));
        const float xxxy = dXXXYf(20, 18, in.get(), sigma);
        EXPECT_NEAR(dXYYYf(18, 20, tr.get(), sigma), xxxy, 1e-5 * (1 + std::fabs(xxxy)));
    }
    // Polynomials with unit third and mixed fourth derivative. Odd orders carry the sign of
    // their tables (the negative of the derivative); the tables' radius of 3 sigma cuts the
    // high moments that these orders weigh, so the values fall short of 1.
    Image cube = floatImage(40, 40, [](int, int c) { return float(std::pow(c - 20, 3)) / 6; });
    const float xxx = dXXXf(20, 20, cube.get(), 2.0f);
    EXPECT_LT(xxx, -0.4f);
    EXPECT_GT(xxx, -1.0f);
    Image quad = floatImage(
        40, 40, [](int r, int c) { return float((c - 20) * (c - 20) * (r - 20) * (r - 20)) / 4; });
    // Differentiating x^2 * y^2 / 4 twice in x gives y^2 / 2, and twice more in y gives 1.
    const float xxyy = dXXYYf(20, 20, quad.get(), 2.0f);
    EXPECT_GT(xxyy, 0.6f);
    EXPECT_LT(xxyy, 1.0f);
}

TEST(PointTables, TablesAreRebuiltOnlyForAnotherScale) {
    Image in = floatImage(40, 40, scene);
    const float first = dXXf(20, 20, in.get(), 2.0f);
    // Taken before the scale changes, to show that the second-derivative table keeps its address
    // across the detour to sigma 3. The radius follows the scale: 3 * 2 = 6 and 3 * 3 = 9.
    float** xxTable = gauss_tables::table_exp_xx;
    EXPECT_EQ(gauss_tables::size, 6);
    smoothf(20, 20, in.get(), 3.0f);
    EXPECT_EQ(gauss_tables::g_scale, 3.0f);
    EXPECT_EQ(gauss_tables::size, 9);
    // Equality is exact: returning to sigma 2 must reproduce the same value, or results would
    // depend on which scales were used before.
    EXPECT_EQ(dXXf(20, 20, in.get(), 2.0f), first);
    EXPECT_EQ(gauss_tables::g_scale, 2.0f);
    EXPECT_EQ(gauss_tables::size, 6);
    EXPECT_EQ(gauss_tables::table_exp_xx, xxTable);
    EXPECT_EQ(gauss_tables::xx_scale, 2.0f);
}

TEST(PointTables, WriteAndDrawTables) {
    TempDir dir;
    initGauss(1.0f);
    // Radius 3 means a table of 2 * 3 + 1 = 7 rows and columns, which the reading loop relies on
    // when it indexes table_exp.
    ASSERT_EQ(gauss_tables::size, 3);
    const std::string path = dir.file("gauss.txt");
    ASSERT_TRUE(write(gauss_tables::table_exp, path.c_str()));
    std::ifstream in(path);
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        float v;
        int n = 0;
        while (ss >> v) {
            EXPECT_NEAR(v, gauss_tables::table_exp[lines][n], 1e-5);
            ++n;
        }
        EXPECT_EQ(n, 7);
        EXPECT_EQ(line.back(), ' ');
        ++lines;
    }
    EXPECT_EQ(lines, 7);
    ::testing::internal::CaptureStdout();
    // The missing directory makes the write fail, which is reported both by the return value and
    // on standard output, hence the capture.
    EXPECT_FALSE(write(gauss_tables::table_exp, dir.file("no/dir/t.txt").c_str()));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "not OK\n");

    Image canvas = floatImage(20, 20, [](int, int) { return -5.0f; });
    // At sigma 1 the drawing reaches 3 pixels from the centre: row 7 is overwritten, while row 6
    // keeps the background of -5.
    drawGauss(canvas.get(), 10, 10, 1.0f);
    EXPECT_NEAR(canvas->fel[10][10], 1.0f, 1e-4);  // the centre is the most negative entry
    EXPECT_EQ(canvas->fel[6][10], -5.0f);
    EXPECT_GT(canvas->fel[7][10], 0.0f);
    drawGauss(canvas.get(), 1, 1, 1.0f);  // too close to the border: nothing drawn
    EXPECT_EQ(canvas->fel[0][0], -5.0f);
}

TEST(PointAnisotropic, WeightsAlongEachAxis) {
    Image flat = floatImage(20, 30, [](int, int) { return 9.0f; });
    EXPECT_NEAR(smooth(15, 10, flat.get(), 2.0f, 1.0f), 9.0f, 1e-5);
    Image in = floatImage(20, 30, [](int r, int c) { return float(c * c + 10 * r); });
    // The reference is a normalised weighted mean over 3 sigma, 6 columns and 3 rows to each side.
    // The row term is linear and averages to its centre value 100, while c * c averages to 225
    // plus nearly sigmaX squared. Swapping the two scales would therefore move the result by about
    // 3.
    double num = 0, den = 0;
    for (int i = -3; i <= 3; ++i)
        for (int j = -6; j <= 6; ++j) {
            const double k = std::exp(-j * j / 8.0 - i * i / 2.0);
            num += in->fel[10 + i][15 + j] * k;
            den += k;
        }
    EXPECT_NEAR(smooth(15, 10, in.get(), 2.0f, 1.0f), num / den, 1e-3);

    qlt::ImageContent empty(0, 0, "float");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(failedCheck([&] { smooth(0, 0, &empty, 1.0f, 1.0f); }),
              "false && \"smoothing scale bigger than image\"");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "smoothing scale bigger than image\n");
    // The table functions return 0 near a border, but this form stops on a check: at column 1 a
    // radius of 6 does not fit.
    EXPECT_NE(failedCheck([&] { smooth(1, 1, in.get(), 2.0f, 1.0f); }), "");
}

TEST(PointTables, ScaleMustBePositive) {
    Image in = floatImage(20, 20);
    EXPECT_EQ(failedCheck([&] { smoothf(10, 10, in.get(), 0.0f); }), "sigma > 0");
    EXPECT_EQ(failedCheck([&] { dXXXXf(10, 10, in.get(), -1.0f); }), "sigma > 0");
    // One bad scale is enough to trip the combined check of the two-scale form.
    EXPECT_EQ(failedCheck([&] { smooth(10, 10, in.get(), 0.0f, 1.0f); }),
              "sigmaX > 0 && sigmaY > 0");
}

}  // namespace
