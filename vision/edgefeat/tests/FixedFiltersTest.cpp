/*
 * Checks the filters with fixed weights against the weights written out here. Single-direction
 * kernels are compared with reference(), a direct sum in double precision that repeats the edge
 * pixel outside the line. Two-pass filters must equal the composition of their single passes bit
 * for bit, so the kernel table vouches for the chains built from its kernels. Filters with border
 * rules of their own, such as the nine-tap and eleven-tap derivatives and the second differences,
 * have separate tests.
 */
#include "edgefeat/FixedFilters.hpp"

#include "TestSupport.hpp"

#include <cmath>
#include <vector>

using namespace edgefeat_test;

namespace {

// The source comes first, the destination second.
typedef void (*Filter)(qlt::ImageContent*, qlt::ImageContent*);

// One row of the kernel table. The weights are applied without reversal: weights[t] multiplies the
// pixel at offset firstOffset + t.
struct KernelCase {
    const char* name;
    Filter filter;
    bool alongX;
    // With an even number of taps the kernel has no centre pixel: DerHConv4 starts at -1 and
    // covers offsets -1 to 2, so its response belongs half a pixel after p.
    int firstOffset;
    std::vector<double> weights;
};

// An irregular image, so that every tap and both directions matter.
float scene(int r, int c) { return float((r * 37 + c * 11) % 23) + 0.25f * r - 0.5f * c; }

// out[p] = sum over the taps of w * in[p + offset], offsets clamped into the line.
double reference(const qlt::ImageContent& in, int r, int c, const KernelCase& k) {
    const int n = k.alongX ? int(in.x()) : int(in.y());
    const int p = k.alongX ? c : r;
    double s = 0;
    for (std::size_t t = 0; t < k.weights.size(); ++t) {
        int q = p + k.firstOffset + int(t);
        // For a five-tap kernel at p = 0 the offsets -2 to 2 read pixels 0, 0, 0, 1 and 2.
        q = q < 0 ? 0 : (q >= n ? n - 1 : q);
        s += k.weights[t] * (k.alongX ? in.fel[r][q] : in.fel[q][c]);
    }
    return s;
}

class FixedKernelTest : public ::testing::TestWithParam<KernelCase> {};

// Height and width differ, so that exchanged dimensions show up, and both exceed the nine taps of
// the longest kernel, which leaves pixels that need no clamping. The tolerance covers the float
// arithmetic of the filters against the double sum.
TEST_P(FixedKernelTest, MatchesClampedConvolution) {
    const KernelCase& k = GetParam();
    Image in = floatImage(13, 17, scene);
    Image out = floatImage(13, 17);
    k.filter(in.get(), out.get());
    for (int r = 0; r < 13; ++r)
        for (int c = 0; c < 17; ++c)
            ASSERT_NEAR(out->fel[r][c], reference(*in, r, c, k), 2e-5) << r << "," << c;
}

// As a check when editing a row: the smoothing weights sum to 1 and the first-derivative weights
// to 0, while those of DerXXH7 and DerYYV7 sum to -0.0001. The horizontal and vertical kernels of
// a pair share their weights here.
INSTANTIATE_TEST_SUITE_P(
    Kernels, FixedKernelTest,
    ::testing::Values(
        KernelCase{"HorConv3", HorConv3, true, -1, {0.1664, 0.6672, 0.1664}},
        KernelCase{"VerConv3", VerConv3, false, -1, {0.1664, 0.6672, 0.1664}},
        KernelCase{"HorConv5", HorConv5, true, -2, {0.0545, 0.2442, 0.4026, 0.2442, 0.0545}},
        KernelCase{"VerConv5", VerConv5, false, -2, {0.0545, 0.2442, 0.4026, 0.2442, 0.0545}},
        KernelCase{"HorConvSqrt2",
                   HorConvSqrt2,
                   true,
                   -3,
                   {0.03, 0.105, 0.222, 0.286, 0.222, 0.105, 0.03}},
        KernelCase{"VerConvSqrt2",
                   VerConvSqrt2,
                   false,
                   -3,
                   {0.03, 0.105, 0.222, 0.286, 0.222, 0.105, 0.03}},
        KernelCase{"smoothXXH9",
                   smoothXXH9,
                   true,
                   -4,
                   {0.0276, 0.0663, 0.1238, 0.1802, 0.2042, 0.1802, 0.1238, 0.0663, 0.0276}},
        KernelCase{"smoothYYV9",
                   smoothYYV9,
                   false,
                   -4,
                   {0.0276, 0.0663, 0.1238, 0.1802, 0.2042, 0.1802, 0.1238, 0.0663, 0.0276}},
        KernelCase{"DerHConv4", DerHConv4, true, -1, {-0.1213, -0.242, 0.242, 0.1213}},
        KernelCase{"DerVConv4", DerVConv4, false, -1, {-0.1213, -0.242, 0.242, 0.1213}},
        KernelCase{
            "DerHConv6", DerHConv6, true, -3, {-0.0133, -0.108, -0.242, 0, 0.242, 0.108, 0.0133}},
        KernelCase{
            "DerVConv6", DerVConv6, false, -3, {-0.0133, -0.108, -0.242, 0, 0.242, 0.108, 0.0133}},
        KernelCase{"DerXXH7",
                   DerXXH7,
                   true,
                   -3,
                   {0.056, 0.1051, -0.0471, -0.2281, -0.0471, 0.1051, 0.056}},
        KernelCase{"DerYYV7",
                   DerYYV7,
                   false,
                   -3,
                   {0.056, 0.1051, -0.0471, -0.2281, -0.0471, 0.1051, 0.056}}),
    [](const ::testing::TestParamInfo<KernelCase>& info) { return std::string(info.param.name); });

TEST(FixedKernels, BorderWeightsFoldOntoTheEdgePixel) {
    Image in = floatImage(1, 8, [](int, int c) { return float(c + 1); });
    Image out = floatImage(1, 8);
    // On the ramp 1, 2, 3, ... the first output is 0.643 + 0.444 + 0.315 + 0.12 = 1.522.
    HorConvSqrt2(in.get(), out.get());
    // 0.135 + 0.222 + 0.286 on in[0], then 0.222 in[1] + 0.105 in[2] + 0.03 in[3]
    EXPECT_FLOAT_EQ(out->fel[0][0], float(0.643 * 1 + 0.222 * 2 + 0.105 * 3 + 0.03 * 4));
}

// The two outermost pixels at each end are set to 0 instead of being computed with clamping, which
// is why these filters are not in the kernel table.
TEST(FixedKernels, NineTapDerivativesZeroTheirEnds) {
    Image constant = floatImage(12, 14, [](int, int) { return 7.0f; });
    Image rampX = floatImage(12, 14, [](int, int c) { return float(c); });
    Image rampY = floatImage(14, 12, [](int r, int) { return float(r); });
    Image out = floatImage(12, 14), outY = floatImage(14, 12);
    DerHConv8(constant.get(), out.get());
    for (unsigned k = 0; k < out->getSize(); ++k) EXPECT_NEAR(out->fel[0][k], 0.0f, 1e-6);
    DerHConv8(rampX.get(), out.get());
    for (int c : {0, 1, 12, 13}) EXPECT_EQ(out->fel[5][c], 0.0f) << c;
    // On a ramp of slope 1 the full kernel gives 2 * (0.0486 * 1 + 0.0605 * 2 + 0.0486 * 3 + 0.027
    // * 4) = 0.8468. Columns 4 to 9 are those whose nine taps all lie inside the 14 columns.
    for (int c = 4; c <= 9; ++c) EXPECT_NEAR(out->fel[5][c], 0.8468f, 1e-5) << c;
    // columns 2 and 3 follow the edge rule: the offsets left of column 0 take column 0
    EXPECT_NEAR(out->fel[5][2],
                -0.027 * 0 - 0.0486 * 0 - 0.0605 * 0 - 0.0486 * 1 + 0.0486 * 3 + 0.0605 * 4 +
                    0.0486 * 5 + 0.027 * 6,
                1e-5);
    DerVConv8(rampY.get(), outY.get());
    for (int r : {0, 1, 12, 13}) EXPECT_EQ(outY->fel[r][5], 0.0f) << r;
    // The vertical filter is held to a gain of its own, 0.8376, so the horizontal constant cannot
    // be reused here.
    EXPECT_NEAR(outY->fel[7][5], 0.8376f, 1e-5);
}

// The end pixels take a centre weight of -0.243. Folding the outside weights onto them would give
// 0.128 + 0.216 + 0.216 + 0 - 0.317 - 0.485 = -0.242, so they are checked apart from the pixels 1
// to 14, which follow the clamping rule.
TEST(FixedKernels, ElevenTapSecondDerivativeEdgeWeight) {
    const std::vector<double> w = {0.128,  0.216, 0.216, 0,     -0.317, -0.485,
                                   -0.317, 0,     0.216, 0.216, 0.128};
    Image in = floatImage(1, 16, [](int, int c) { return float((c * 7) % 5 + c); });
    Image out = floatImage(1, 16);
    DerXXH9(in.get(), out.get());
    auto at = [&](int q) { return in->fel[0][q < 0 ? 0 : (q > 15 ? 15 : q)]; };
    double first = -0.243 * at(0), last = -0.243 * at(15);
    for (int off = 1; off <= 5; ++off) {
        first += w[5 + off] * at(off);
        last += w[5 - off] * at(15 - off);
    }
    EXPECT_NEAR(out->fel[0][0], first, 1e-5);
    EXPECT_NEAR(out->fel[0][15], last, 1e-5);
    for (int p = 1; p < 15; ++p) {
        double s = 0;
        for (int t = 0; t < 11; ++t) s += w[t] * at(p - 5 + t);
        EXPECT_NEAR(out->fel[0][p], s, 1e-5) << p;
    }
    // The same line stood upright must give identical bits, so both filters have to add their
    // terms in the same way.
    Image inY = floatImage(16, 1, [&](int r, int) { return in->fel[0][r]; });
    Image outY = floatImage(16, 1);
    DerYYV9(inY.get(), outY.get());
    for (int p = 0; p < 16; ++p) EXPECT_EQ(outY->fel[p][0], out->fel[0][p]) << p;
}

TEST(FixedKernels, SecondDifferences) {
    Image sq = floatImage(9, 10, [](int, int c) { return float(c * c); });
    Image sqY = floatImage(10, 9, [](int r, int) { return float(r * r); });
    // Starts at 5 so that the zeros expected on the border prove that the filter writes them.
    Image out = floatImage(9, 10, [](int, int) { return 5.0f; });
    Image outY = floatImage(10, 9);
    dXX3(sq.get(), out.get());
    dYY3(sqY.get(), outY.get());
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 10; ++c) {
            // The border includes the rows above and below, although dXX3 differentiates along the
            // columns only.
            const bool border = r == 0 || r == 8 || c == 0 || c == 9;
            EXPECT_EQ(out->fel[r][c], border ? 0.0f : 2.0f) << r << "," << c;
            EXPECT_EQ(outY->fel[c][r], border ? 0.0f : 2.0f) << r << "," << c;
        }
    dXX5(sq.get(), out.get());
    // With a step of 2 the difference is (c + 2)^2 - 2c^2 + (c - 2)^2 = 8, and the zero border
    // grows to two pixels.
    for (int c = 0; c < 10; ++c) EXPECT_EQ(out->fel[4][c], (c < 2 || c > 7) ? 0.0f : 8.0f) << c;
    EXPECT_EQ(out->fel[1][4], 0.0f);
    dYY5(sqY.get(), outY.get());
    EXPECT_EQ(outY->fel[5][4], 8.0f);
    EXPECT_EQ(outY->fel[1][4], 0.0f);

    Image lap = floatImage(9, 10);
    Image bowl = floatImage(9, 10, [](int r, int c) { return float(c * c + 3 * r * r); });
    dXX_YY3(bowl.get(), lap.get());
    // The sum of both directions: 2 from c^2 and 6 from 3r^2.
    EXPECT_EQ(lap->fel[4][4], 8.0f);
}

struct ChainCase {
    const char* name;
    Filter chained;
    Filter first;
    Filter second;
};

class FixedChainTest : public ::testing::TestWithParam<ChainCase> {};

// The comparison is exact, so a chain must run its passes in the listed order; exchanging them can
// change the rounding.
TEST_P(FixedChainTest, IsTheCompositionOfItsKernels) {
    const ChainCase& k = GetParam();
    Image in = floatImage(15, 18, scene);
    Image tmp = floatImage(15, 18), want = floatImage(15, 18), got = floatImage(15, 18);
    k.first(in.get(), tmp.get());
    k.second(tmp.get(), want.get());
    k.chained(in.get(), got.get());
    for (unsigned p = 0; p < got->getSize(); ++p) ASSERT_EQ(got->fel[0][p], want->fel[0][p]) << p;
}

// Plain smoothing runs the horizontal pass first, while the derivatives along one axis
// differentiate first and then smooth across. The mixed derivatives take the vertical pass first.
INSTANTIATE_TEST_SUITE_P(
    Chains, FixedChainTest,
    ::testing::Values(
        ChainCase{"smooth3", smooth3, HorConv3, VerConv3},
        ChainCase{"smooth5", smooth5, HorConv5, VerConv5},
        ChainCase{"smoothSqrt", smoothSqrt, HorConvSqrt2, VerConvSqrt2},
        ChainCase{"smooth9", smooth9, smoothXXH9, smoothYYV9},
        ChainCase{"dX4", dX4, DerHConv4, VerConv3}, ChainCase{"dY4", dY4, DerVConv4, HorConv3},
        ChainCase{"dX6", dX6, DerHConv6, VerConv5}, ChainCase{"dY6", dY6, DerVConv6, HorConv5},
        ChainCase{"dXY7", dXY7, DerVConv6, DerHConv6},
        ChainCase{"dXY9", dXY9, DerVConv8, DerHConv8}, ChainCase{"dXX7", dXX7, DerXXH7, VerConv5},
        ChainCase{"dYY7", dYY7, DerYYV7, HorConv5}, ChainCase{"dXX9", dXX9, DerXXH9, smoothYYV9},
        ChainCase{"dYY9", dYY9, DerYYV9, smoothXXH9}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

TEST(FixedKernels, SmoothingKeepsAConstant) {
    Image in = floatImage(9, 9, [](int, int) { return 42.0f; });
    Image out = floatImage(9, 9);
    smooth5(in.get(), out.get());
    // The clamped weights still sum to 1 at the border, so the constant survives there too.
    for (unsigned k = 0; k < out->getSize(); ++k) EXPECT_NEAR(out->fel[0][k], 42.0f, 1e-4);
}

}  // namespace
