// The 1-D and 2-D table lookups against values worked out by hand and against polynomials that
// each interpolation method reproduces exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RtlTestSupport.hpp"

using rtltest::Instance;

namespace {

// ---- 1-D --------------------------------------------------------------------------------------

// Parameters of a 1-D lookup, in the block's order.
struct Table1d {
    // Breakpoints, samples, cubic coefficients and second derivatives. Of the last two, only the
    // one the interpolation method needs is filled. The codes are numbers held in doubles:
    // interpolation 1 is linear, 2 cubic, 3 spline; extrapolation 1 is linear, 2 holds the end
    // value, 3 continues the end interval's formula.
    std::vector<double> t, y, c, y2;
    double interpolation, extrapolation, unused = 0.0;

    // The pointers lead into this object, so the table must outlive the block built from it and
    // must not be copied or reassigned in between. An empty optional vector becomes null, which is
    // how set-up sees that a table is missing.
    std::vector<const double*> parameters() const {
        return {t.data(),
                y.data(),
                &interpolation,
                &extrapolation,
                c.empty() ? nullptr : c.data(),
                y2.empty() ? nullptr : y2.data(),
                &unused};
    }
    // One count serves all the arrays, so a sample array shorter than the breakpoints would not be
    // noticed here.
    std::vector<int32_t> sizes() const { return {static_cast<int32_t>(t.size())}; }
};

// y = x^3 on breakpoints 0, 1, 3 in each of the three forms: linear over the samples; the exact
// cubic of each interval, about its left end (C[(j - 1) + k (n - 1)], highest power first); and
// the spline with the exact second derivatives 6x, which reproduces a cubic.
Table1d linearTable(double extrapolation) {
    // The samples 0, 2, 3 give slopes 2 and 0.5, so a result shows which interval was used.
    return {{0.0, 1.0, 3.0}, {0.0, 2.0, 3.0}, {}, {}, 1.0, extrapolation};
}
Table1d cubicTable(double extrapolation) {
    // Interval [0, 1]: x^3 = h^3. Interval [1, 3]: (1 + h)^3 = h^3 + 3h^2 + 3h + 1.
    return {{0.0, 1.0, 3.0}, {0.0, 1.0, 27.0}, {1, 1, 0, 3, 0, 3, 0, 1}, {}, 2.0, extrapolation};
}
Table1d splineTable(double extrapolation) {
    return {{0.0, 1.0, 3.0}, {0.0, 1.0, 27.0}, {}, {0.0, 6.0, 18.0}, 3.0, extrapolation};
}

// The expected value is that of the table function itself; the test subtracts the output before
// comparing.
struct Lookup1dCase {
    const char* name;
    Table1d table;
    double x;
    std::vector<int32_t> modes;  // below, above
    double value, slope;
};

// Linear extrapolation follows the straight line through the end interval's two samples, not the
// tangent of the curve. For the cubic above x = 3 the slope is (27 - 1) / 2 = 13, giving 27 + 13 =
// 40 at x = 4, while the tangent there would have slope 27. Continuing the formula gives 64
// instead, with h = 3 from the left end of the last interval. At an inner breakpoint the interval
// to its left is used, so the linear slope at x = 1 is 2 and not 0.5.
const Lookup1dCase kLookup1d[] = {
    // Linear through (0, 0), (1, 2), (3, 3).
    {"LinearInside", linearTable(1), 0.5, {0, 0}, 1.0, 2.0},
    {"LinearSecondInterval", linearTable(1), 2.0, {0, 0}, 2.5, 0.5},
    {"LinearAtFirstBreakpoint", linearTable(1), 0.0, {0, 0}, 0.0, 2.0},
    {"LinearAtInnerBreakpointUsesIntervalEndingThere", linearTable(1), 1.0, {0, 0}, 2.0, 2.0},
    {"LinearAtLastBreakpoint", linearTable(1), 3.0, {0, 0}, 3.0, 0.5},
    {"LinearExtrapolatedBelow", linearTable(1), -1.0, {1, 0}, -2.0, 2.0},
    {"LinearExtrapolatedAbove", linearTable(1), 5.0, {0, 1}, 4.0, 0.5},
    {"HoldBelow", linearTable(2), -1.0, {1, 0}, 0.0, 0.0},
    {"HoldAbove", linearTable(2), 5.0, {0, 1}, 3.0, 0.0},
    {"ContinueBelow", linearTable(3), -1.0, {1, 0}, -2.0, 2.0},
    {"ContinueAbove", linearTable(3), 5.0, {0, 1}, 4.0, 0.5},
    // The modes choose the branch, not the position: held although x is inside.
    {"ModeSelectsTheBranch", linearTable(2), 2.0, {0, 1}, 3.0, 0.0},
    {"NoModeContinuesOutside", linearTable(2), 5.0, {0, 0}, 4.0, 0.5},
    // Piecewise cubic x^3.
    {"CubicFirstInterval", cubicTable(1), 0.5, {0, 0}, 0.125, 0.75},
    {"CubicSecondInterval", cubicTable(1), 2.0, {0, 0}, 8.0, 12.0},
    {"CubicLinearAbove", cubicTable(1), 4.0, {0, 1}, 40.0, 13.0},
    {"CubicLinearBelow", cubicTable(1), -1.0, {1, 0}, -1.0, 1.0},
    {"CubicHoldAbove", cubicTable(2), 4.0, {0, 1}, 27.0, 0.0},
    {"CubicContinueAbove", cubicTable(3), 4.0, {0, 1}, 64.0, 48.0},
    {"CubicContinueBelow", cubicTable(3), -1.0, {1, 0}, -1.0, 3.0},
    // Spline reproducing x^3.
    {"SplineFirstInterval", splineTable(1), 0.5, {0, 0}, 0.125, 0.75},
    {"SplineSecondInterval", splineTable(1), 2.0, {0, 0}, 8.0, 12.0},
    {"SplineLinearAbove", splineTable(1), 4.0, {0, 1}, 40.0, 13.0},
    {"SplineHoldBelow", splineTable(2), -1.0, {1, 0}, 0.0, 0.0},
    {"SplineContinueAbove", splineTable(3), 4.0, {0, 1}, 64.0, 48.0},
    {"SplineContinueBelow", splineTable(3), -1.0, {1, 0}, -1.0, 3.0},
    // Two breakpoints.
    {"TwoPointsInside", {{0.0, 2.0}, {1.0, 5.0}, {}, {}, 1.0, 1.0}, 1.0, {0, 0}, 3.0, 2.0},
    {"TwoPointsAbove", {{0.0, 2.0}, {1.0, 5.0}, {}, {}, 1.0, 1.0}, 3.0, {0, 1}, 7.0, 2.0},
    {"TwoPointsBelowHeld", {{0.0, 2.0}, {1.0, 5.0}, {}, {}, 1.0, 2.0}, -3.0, {1, 0}, 1.0, 0.0},
};

class Lookup1d : public ::testing::TestWithParam<Lookup1dCase> {};

TEST_P(Lookup1d, ValueAndSlope) {
    const Lookup1dCase& c = GetParam();
    Instance block{nertl_ps_1d_tlu(), c.table.parameters(), c.table.sizes()};
    // Stops here, because an instance without data evaluates to zero and the comparisons below
    // would only confuse the cause.
    ASSERT_NE(block.data(), nullptr);
    // Taken after set-up, so the final check covers the evaluations alone: a valid table must
    // report nothing, even outside its range.
    const std::size_t assertions = rtltest::assertionCount();
    // F = f(x) - y with y = 0.5.
    EXPECT_NEAR(block.eq(0, NE_EQ_F, {c.x, 0.5}, c.modes), c.value - 0.5, 1e-12);
    const std::vector<double> df = block.reals(0, NE_EQ_DF, {c.x, 0.5}, 2, c.modes);
    EXPECT_NEAR(df[0], c.slope, 1e-12);
    // The derivative with respect to the output is -1 in every branch.
    EXPECT_EQ(df[1], -1.0);
    EXPECT_EQ(rtltest::assertionCount(), assertions);
}

INSTANTIATE_TEST_SUITE_P(Table, Lookup1d, ::testing::ValuesIn(kLookup1d),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lookup1dGroup, ZeroCrossingsModesAndPattern) {
    const Table1d table = linearTable(1);
    Instance block{nertl_ps_1d_tlu(), table.parameters(), table.sizes()};
    // The crossings are x minus the first and x minus the last breakpoint: -0.5 - 0 and -0.5 - 3.
    EXPECT_EQ(block.group(NE_EQ_GROUP_ZC, {-0.5, 0.0}), (std::vector<double>{-0.5, -3.5}));
    EXPECT_EQ(block.modes({-0.5, 0.0}), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(block.modes({3.5, 0.0}), (std::vector<int32_t>{0, 1}));
    // The modes use strict comparisons, so a point exactly on an end breakpoint still counts as
    // inside.
    EXPECT_EQ(block.modes({3.0, 0.0}), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(block.modes({0.0, 0.0}), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(block.bytes(0, NE_EQ_DF_P, 2), (std::vector<unsigned char>{1, 1}));
    EXPECT_EQ(block.bytes(0, NE_EQ_VMF, 1), (std::vector<unsigned char>{1}));
}

TEST(Lookup1dGroup, ReferencesTheTablesWithoutCopying) {
    Table1d table = linearTable(1);
    Instance block{nertl_ps_1d_tlu(), table.parameters(), table.sizes()};
    // The block reads the sample at evaluation, so the value at 0.5 becomes 2 instead of 1. The
    // owner therefore has to keep the tables alive as long as the block.
    table.y[1] = 4.0;
    EXPECT_DOUBLE_EQ(block.eq(0, NE_EQ_F, {0.5, 0.0}), 2.0);
}

// An unknown code does not refuse the instance. It is reported once at set-up and again by each
// evaluation, which treats the table value as 0. So the residual at output 0.25 is -0.25, and the
// count is one for set-up plus one each for F and DF.
TEST(Lookup1dGroup, UnknownMethodCodeIsReportedAtSetupAndAtEveryEvaluation) {
    Table1d table = linearTable(1);
    table.interpolation = 4.0;
    const std::size_t before = rtltest::assertionCount();
    Instance block{nertl_ps_1d_tlu(), table.parameters(), table.sizes()};
    ASSERT_NE(block.data(), nullptr);
    ASSERT_EQ(rtltest::assertionCount(), before + 1);
    EXPECT_EQ(corvex_standin::ut::assertions().back().text, "invalid interpolation method");
    EXPECT_EQ(corvex_standin::ut::assertions().back().file, "nertl_fl/nertl_ps_1d_tlu");
    EXPECT_EQ(block.eq(0, NE_EQ_F, {0.5, 0.25}), -0.25);
    EXPECT_EQ(block.reals(0, NE_EQ_DF, {0.5, 0.0}, 2)[0], 0.0);
    EXPECT_EQ(rtltest::assertionCount(), before + 3);
    EXPECT_EQ(corvex_standin::ut::assertions().back().text,
              "Invalid interpolation method requested.");

    // This replaces the vectors the first block refers to, so that block is not evaluated again
    // below. The code 2.5 is refused since a code has to match exactly and is not rounded.
    table = linearTable(2.5);
    Instance badExtrapolation{nertl_ps_1d_tlu(), table.parameters(), table.sizes()};
    EXPECT_EQ(corvex_standin::ut::assertions().back().text, "invalid extrapolation method");
}

// The sizes are kept apart from the table so that a case can give a count that does not match it.
struct BadSetupCase {
    const char* name;
    Table1d table;
    std::vector<int32_t> sizes;
};

// These defects refuse the instance, unlike an unknown method code. Breakpoints must strictly
// increase, since a repeated one would give an interval of width 0. The NaN case matters because
// every ordering comparison with NaN is false: a test for descending values would let it through,
// and only a test that each step really rises catches it.
const BadSetupCase kBad1d[] = {
    {"OneBreakpoint", linearTable(1), {1}},
    {"NoBreakpoints", linearTable(1), {0}},
    {"NegativeCount", linearTable(1), {-3}},
    {"NoSizes", linearTable(1), {}},
    {"RepeatedBreakpoint", {{0.0, 1.0, 1.0}, {0, 1, 2}, {}, {}, 1.0, 1.0}, {3}},
    {"DescendingBreakpoints", {{0.0, 2.0, 1.0}, {0, 1, 2}, {}, {}, 1.0, 1.0}, {3}},
    {"NaNBreakpoint", {{0.0, NAN, 1.0}, {0, 1, 2}, {}, {}, 1.0, 1.0}, {3}},
    {"CubicWithoutCoefficients", {{0.0, 1.0}, {0, 1}, {}, {}, 2.0, 1.0}, {2}},
    {"SplineWithoutSecondDerivatives", {{0.0, 1.0}, {0, 1}, {}, {}, 3.0, 1.0}, {2}},
};

class Lookup1dBadSetup : public ::testing::TestWithParam<BadSetupCase> {};

// Every method must cope with null instance data, because the host may go on calling them after a
// refused set-up. The table value, crossings and modes are then 0, and the residual is just minus
// the output. One assertion is reported per refusal, even for a table that has more than one
// defect.
TEST_P(Lookup1dBadSetup, IsRefusedAndEvaluatesToZeroSafely) {
    const BadSetupCase& c = GetParam();
    const std::size_t before = rtltest::assertionCount();
    Instance block{nertl_ps_1d_tlu(), c.table.parameters(), c.sizes};
    EXPECT_EQ(block.data(), nullptr);
    EXPECT_EQ(rtltest::assertionCount(), before + 1);
    EXPECT_EQ(block.eq(0, NE_EQ_F, {0.5, 0.25}), -0.25);
    EXPECT_EQ(block.group(NE_EQ_GROUP_ZC, {0.5, 0.0}), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(block.modes({0.5, 0.0}), (std::vector<int32_t>{0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Table, Lookup1dBadSetup, ::testing::ValuesIn(kBad1d),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lookup1dGroup, MissingParameterArrayIsRefused) {
    const std::size_t before = rtltest::assertionCount();
    const int32_t n = 2;
    EXPECT_EQ(nertl_ps_1d_tlu()->mSetup(nullptr, nullptr, &n), nullptr);
    const double t[2] = {0, 1};
    // In the block's order this is breakpoints, samples, interpolation and extrapolation, so here
    // only the samples are missing among the required ones.
    const double* p[7] = {t, nullptr, t, t, nullptr, nullptr, nullptr};
    EXPECT_EQ(nertl_ps_1d_tlu()->mSetup(nullptr, p, &n), nullptr);
    EXPECT_EQ(rtltest::assertionCount(), before + 2);
}

// ---- 2-D --------------------------------------------------------------------------------------

using Fn = double (*)(double, double);

// Parameters of a 2-D lookup built by sampling f and its derivatives on the grid.
struct Table2d {
    // The sample arrays are flattened with x running fastest: the value at breakpoints i and j is
    // at index i + j * (number of x breakpoints). The last one, z2, holds second derivatives along
    // y only.
    std::vector<double> x, y, z, zx, zy, zxy, z2;
    double interpolation, extrapolation, unused = 0.0;

    // A derivative function left null leaves its vector empty, and the block then gets a null
    // pointer. The bad set-up cases use this to leave out what a method requires.
    Table2d(std::vector<double> xs, std::vector<double> ys, double method, double extrap, Fn f,
            Fn fx = nullptr, Fn fy = nullptr, Fn fxy = nullptr, Fn fyy = nullptr)
        : x(std::move(xs)), y(std::move(ys)), interpolation(method), extrapolation(extrap) {
        // The outer loop must run over y. Swapping the loops would transpose the table without any
        // error on a square grid.
        for (double yj : y)
            for (double xi : x) {
                z.push_back(f(xi, yj));
                if (fx) zx.push_back(fx(xi, yj));
                if (fy) zy.push_back(fy(xi, yj));
                if (fxy) zxy.push_back(fxy(xi, yj));
                if (fyy) z2.push_back(fyy(xi, yj));
            }
    }
    // Tells a missing table from one that is there: data() of an empty vector need not be null.
    static const double* ptr(const std::vector<double>& v) {
        return v.empty() ? nullptr : v.data();
    }
    // These also point into this object, so the table has to stay in place while a block uses it.
    std::vector<const double*> parameters() const {
        return {x.data(), y.data(), z.data(), &interpolation, &extrapolation,
                &unused,  ptr(zx),  ptr(zy),  ptr(zxy),       ptr(z2)};
    }
    std::vector<int32_t> sizes() const {
        return {static_cast<int32_t>(x.size()), static_cast<int32_t>(y.size()), 0};
    }
};

double bilinearF(double x, double y) { return 1.0 + x + 2.0 * y + 0.5 * x * y; }

// Bi-degree 3: the bicubic cell polynomial reproduces it from exact corner derivatives.
double cubicF(double x, double y) {
    return x * x * x - 2.0 * x * x * y + y * y * y + x * y * y * y;
}
double cubicFx(double x, double y) { return 3.0 * x * x - 4.0 * x * y + y * y * y; }
double cubicFy(double x, double y) { return -2.0 * x * x + 3.0 * y * y + 3.0 * x * y * y; }
double cubicFxy(double x, double y) { return -4.0 * x + 3.0 * y * y; }

// Cubic along y (reproduced by the spline with exact second derivatives), linear along x
// (reproduced by the natural spline).
double splineF(double x, double y) { return (1.0 + x) * (y * y * y + y); }
double splineFyy(double x, double y) { return (1.0 + x) * 6.0 * y; }

// The case holds a function that builds the table, so one grid can be used with each extrapolation
// code.
struct Lookup2dCase {
    const char* name;
    Table2d (*table)(double extrapolation);
    double extrapolation;
    double x, y;
    std::vector<int32_t> modes;  // x below, x above, y below, y above
    double value, gx, gy;        // gx NaN: the value only
};

Table2d bilinear(double extrap) { return {{0, 1, 2}, {0, 2}, 1.0, extrap, bilinearF}; }
Table2d bicubic(double extrap) {
    return {{0, 1, 3}, {-1, 0.5, 2}, 2.0, extrap, cubicF, cubicFx, cubicFy, cubicFxy};
}
// Only second derivatives along y are supplied. Those along x are worked out by the block itself.
Table2d spline(double extrap) {
    return {{0, 1, 2}, {0, 1, 3}, 3.0, extrap, splineF, nullptr, nullptr, nullptr, splineFyy};
}

// Linear extrapolation of the bicubic table at (4, 1): the bilinear formula of the cell
// [1, 3] x [0.5, 2] at local coordinates t = 1.5, u = 1/3.
const double kT = 1.5, kU = 1.0 / 3.0;
// The first digit is the x corner and the second the y corner. These constants must stay above the
// case table, which reads them: initialisation within a file runs in order of definition.
const double kZ00 = cubicF(1, 0.5), kZ10 = cubicF(3, 0.5), kZ11 = cubicF(3, 2), kZ01 = cubicF(1, 2);
const double kBilinearValue =
    (1 - kT) * (1 - kU) * kZ00 + kT * (1 - kU) * kZ10 + kT * kU * kZ11 + (1 - kT) * kU * kZ01;
// The differences are per unit of local coordinate, so they are divided by the cell size, 2 along
// x and 1.5 along y.
const double kBilinearGx = ((1 - kU) * (kZ10 - kZ00) + kU * (kZ11 - kZ01)) / 2.0;
const double kBilinearGy = ((1 - kT) * (kZ01 - kZ00) + kT * (kZ11 - kZ10)) / 1.5;

// Bilinear f = 1 + x + 2y + xy/2 on [0, 2] x [0, 2], reproduced exactly by the bilinear cells.
// clang-format off
const Lookup2dCase kLookup2d[] = {
    {"BilinearInside", bilinear, 2, 0.5, 1.0, {0, 0, 0, 0}, 3.75, 1.5, 2.25},
    {"BilinearAtCorner", bilinear, 2, 1.0, 2.0, {0, 0, 0, 0}, 7.0, 2.0, 2.5},
    {"BilinearLinearOutsideX", bilinear, 1, 3.0, 1.0, {0, 1, 0, 0}, 7.5, 1.5, 3.5},
    {"BilinearLinearOutsideBoth", bilinear, 1, -1.0, -1.0, {1, 0, 1, 0}, -1.5, 0.5, 1.5},
    {"BilinearHoldX", bilinear, 2, 3.0, 1.0, {0, 1, 0, 0}, 6.0, 0.0, 3.0},
    {"BilinearContinueXKeepsFormulaButNoSlope", bilinear, 3, 3.0, 1.0, {0, 1, 0, 0}, 7.5, 0.0, 3.5},
    {"BilinearHoldYForHold", bilinear, 2, 1.0, 3.0, {0, 0, 0, 1}, 7.0, 2.0, 0.0},
    {"BilinearHoldYForContinue", bilinear, 3, 1.0, -1.0, {0, 0, 1, 0}, 2.0, 1.0, 0.0},
    {"BicubicInside", bicubic, 2, 0.5, 1.5, {0, 0, 0, 0},
     cubicF(0.5, 1.5), cubicFx(0.5, 1.5), cubicFy(0.5, 1.5)},
    {"BicubicOtherCell", bicubic, 2, 2.2, -0.3, {0, 0, 0, 0},
     cubicF(2.2, -0.3), cubicFx(2.2, -0.3), cubicFy(2.2, -0.3)},
    {"BicubicAtBreakpoints", bicubic, 2, 1.0, 0.5, {0, 0, 0, 0},
     cubicF(1.0, 0.5), cubicFx(1.0, 0.5), cubicFy(1.0, 0.5)},
    {"BicubicEdgeFixedAbove", bicubic, 2, 4.0, 1.0, {0, 1, 0, 0},
     cubicF(3.0, 1.0), 0.0, cubicFy(3.0, 1.0)},
    {"BicubicEdgeFixedBelowForContinue", bicubic, 3, 0.5, -2.0, {0, 0, 1, 0},
     cubicF(0.5, -1.0), cubicFx(0.5, -1.0), 0.0},
    {"BicubicLinearOutsideIsBilinear", bicubic, 1, 4.0, 1.0, {0, 1, 0, 0},
     kBilinearValue, kBilinearGx, kBilinearGy},
    // (1 + x)(y^3 + y): 1.5 * 4.875 inside, 3 * 4.875 clamped to x = 2, 0 clamped to y = 0.
    {"SplineInside", spline, 2, 0.5, 1.5, {0, 0, 0, 0}, 7.3125, NAN, NAN},
    {"SplineClampedOutside", spline, 2, 5.0, 1.5, {0, 1, 0, 0}, 14.625, NAN, NAN},
    {"SplineClampedWithoutModes", spline, 3, 0.5, -4.0, {0, 0, 0, 0}, 0.0, NAN, NAN},
};
// clang-format on

class Lookup2d : public ::testing::TestWithParam<Lookup2dCase> {};

// Codes 2 and 3 differ less here than in one dimension. For the bilinear table at x = 3, y = 1,
// holding clamps x to 2 and gives 1 + 2 + 2 + 1 = 6, while continuing keeps the formula and gives
// 7.5, yet both report slope 0 along x. Along y both codes clamp: at y = -1 the value is that at y
// = 0. The bicubic clamps to the edge for both codes, and for linear extrapolation uses the
// bilinear formula of the edge cell. The spline cases clamp by position, even with no mode set.
TEST_P(Lookup2d, ValueAndGradient) {
    const Lookup2dCase& c = GetParam();
    const Table2d table = c.table(c.extrapolation);
    Instance block{nertl_ps_2d_tlu(), table.parameters(), table.sizes()};
    ASSERT_NE(block.data(), nullptr);
    const std::size_t assertions = rtltest::assertionCount();
    EXPECT_NEAR(block.eq(0, NE_EQ_F, {c.x, c.y, 1.0}, c.modes), c.value - 1.0, 1e-12);
    // The spline cases carry no gradient: their Jacobian is a finite difference, which would miss
    // the exact slope by far more than 1e-12. It has its own test below.
    if (!std::isnan(c.gx)) {
        const std::vector<double> df = block.reals(0, NE_EQ_DF, {c.x, c.y, 1.0}, 3, c.modes);
        EXPECT_NEAR(df[0], c.gx, 1e-12);
        EXPECT_NEAR(df[1], c.gy, 1e-12);
        EXPECT_EQ(df[2], -1.0);
    }
    EXPECT_EQ(rtltest::assertionCount(), assertions);
}

INSTANTIATE_TEST_SUITE_P(Table, Lookup2d, ::testing::ValuesIn(kLookup2d),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lookup2dSpline, NaturalSplineAlongTheFirstAxis) {
    // Constant along y, samples 0, 1, 0 along x: the natural spline has second derivative -3 in
    // the middle, so f(0.5) = 0.5 + (0.125 - 0.5) * (-3) / 6 = 0.6875.
    const Table2d table{{0, 1, 2},
                        {0, 1},
                        3.0,
                        2.0,
                        [](double x, double) { return x == 1.0 ? 1.0 : 0.0; },
                        nullptr,
                        nullptr,
                        nullptr,
                        [](double, double) { return 0.0; }};
    Instance block{nertl_ps_2d_tlu(), table.parameters(), table.sizes()};
    // Since the samples do not vary along y, 0.3 and 0.7 are arbitrary. The two points lie
    // symmetrically about the middle breakpoint, so they check both intervals against the same
    // number.
    EXPECT_NEAR(block.eq(0, NE_EQ_F, {0.5, 0.3, 0.0}), 0.6875, 1e-15);
    EXPECT_NEAR(block.eq(0, NE_EQ_F, {1.5, 0.7, 0.0}), 0.6875, 1e-15);
}

TEST(Lookup2dSpline, JacobianIsAForwardDifference) {
    const Table2d table = spline(2);
    Instance block{nertl_ps_2d_tlu(), table.parameters(), table.sizes()};
    struct Point {
        double x, y;
    };
    // The step is a thousandth of the coordinate but at least 0.001. The first point uses
    // 0.0005... as the plain rule would give, raised to 0.001 because 0.5 is compared after
    // scaling only when below 0.001; the second reaches the lower limit along x.
    for (Point p : {Point{0.5, 1.5}, Point{0.0005, 2.0}}) {
        const double hx = std::fabs(p.x) < 0.001 ? 0.001 : 0.001 * std::fabs(p.x);
        const double hy = std::fabs(p.y) < 0.001 ? 0.001 : 0.001 * std::fabs(p.y);
        const std::vector<double> df = block.reals(0, NE_EQ_DF, {p.x, p.y, 0.0}, 3);
        // Compared with the difference quotient and not the derivative. Along y they differ
        // clearly for a cubic: at y = 2 with step 0.002 by about 0.012. The tolerance is wider
        // than elsewhere because dividing by a small step magnifies rounding.
        EXPECT_NEAR(df[0], (splineF(p.x + hx, p.y) - splineF(p.x, p.y)) / hx, 1e-9);
        EXPECT_NEAR(df[1], (splineF(p.x, p.y + hy) - splineF(p.x, p.y)) / hy, 1e-9);
        EXPECT_EQ(df[2], -1.0);
    }
}

TEST(Lookup2dGroup, ZeroCrossingsModesAndPattern) {
    const Table2d table = bilinear(1);
    Instance block{nertl_ps_2d_tlu(), table.parameters(), table.sizes()};
    // Order of crossings and modes: x against its first and last breakpoint, then y against its
    // own. Here y - 2 = 1 is the crossing that has been passed, which sets the fourth mode.
    EXPECT_EQ(block.group(NE_EQ_GROUP_ZC, {0.5, 3.0, 0.0}),
              (std::vector<double>{0.5, -1.5, 3.0, 1.0}));
    EXPECT_EQ(block.modes({0.5, 3.0, 0.0}), (std::vector<int32_t>{0, 0, 0, 1}));
    EXPECT_EQ(block.modes({-0.5, -1.0, 0.0}), (std::vector<int32_t>{1, 0, 1, 0}));
    EXPECT_EQ(block.modes({2.5, 1.0, 0.0}), (std::vector<int32_t>{0, 1, 0, 0}));
    EXPECT_EQ(block.bytes(0, NE_EQ_DF_P, 3), (std::vector<unsigned char>{1, 1, 1}));
}

TEST(Lookup2dGroup, UnknownMethodWritesZero) {
    Table2d table = bilinear(2);
    // As in one dimension, a bad code leaves a usable instance: the table part of value and
    // gradient is 0, while the derivative by the output stays -1. Set-up, F and DF report once
    // each.
    table.interpolation = 0.5;
    const std::size_t before = rtltest::assertionCount();
    Instance block{nertl_ps_2d_tlu(), table.parameters(), table.sizes()};
    ASSERT_NE(block.data(), nullptr);
    EXPECT_EQ(rtltest::assertionCount(), before + 1);
    EXPECT_EQ(block.reals(0, NE_EQ_F, {0.5, 1.0, 0.0}, 1), (std::vector<double>{0.0}));
    EXPECT_EQ(block.reals(0, NE_EQ_DF, {0.5, 1.0, 0.0}, 3), (std::vector<double>{0.0, 0.0, -1.0}));
    EXPECT_EQ(rtltest::assertionCount(), before + 3);
    EXPECT_EQ(corvex_standin::ut::assertions().back().file, "nertl_fl/nertl_ps_2d_tlu");
}

TEST(Lookup2dGroup, BadTablesAreRefused) {
    struct Case {
        const char* what;
        Table2d table;
        std::vector<int32_t> sizes;
    };
    // The sizes override the table's own counts in the first four cases, while the others break
    // the breakpoints or leave out derivatives the method needs.
    const Case cases[] = {
        {"one breakpoint on x", bilinear(1), {1, 2, 0}},
        {"no breakpoints on y", bilinear(1), {3, 0, 0}},
        {"negative size", bilinear(1), {-1, 2, 0}},
        {"no sizes", bilinear(1), {}},
        {"descending x", {{0, 2, 1}, {0, 2}, 1.0, 1.0, bilinearF}, {3, 2, 0}},
        {"repeated y", {{0, 1, 2}, {1, 1}, 1.0, 1.0, bilinearF}, {3, 2, 0}},
        {"bicubic without derivatives", {{0, 1}, {0, 1}, 2.0, 1.0, bilinearF}, {2, 2, 0}},
        {"spline without second derivatives", {{0, 1}, {0, 1}, 3.0, 1.0, bilinearF}, {2, 2, 0}},
    };
    for (const Case& c : cases) {
        const std::size_t before = rtltest::assertionCount();
        Instance block{nertl_ps_2d_tlu(), c.table.parameters(), c.sizes};
        EXPECT_EQ(block.data(), nullptr) << c.what;
        EXPECT_EQ(rtltest::assertionCount(), before + 1) << c.what;
        // The refused instance evaluates as a table of zeros, leaving minus the output.
        EXPECT_EQ(block.eq(0, NE_EQ_F, {0.5, 1.0, 0.25}), -0.25) << c.what;
        EXPECT_EQ(block.group(NE_EQ_GROUP_ZC, {0.5, 1.0, 0.0}), std::vector<double>(4, 0.0));
    }
}

// Calls set-up and clean-up directly and not through Instance, since the last check has to run
// after clean-up but within the test.
TEST(Lookup2dGroup, WorkStorageIsTakenAtSetupAndFreedAtCleanup) {
    const Table2d table = spline(2);
    const long before = corvex_standin::ut::liveBlocks();
    // The vectors of pointers and sizes are temporaries that end with this statement, so the block
    // cannot rely on the arrays themselves afterwards. The numbers they point to live on in table.
    void* data =
        nertl_ps_2d_tlu()->mSetup(nullptr, table.parameters().data(), table.sizes().data());
    ASSERT_NE(data, nullptr);
    // Taken after set-up. The spline needs scratch space for its pass along x, and both
    // evaluations must make do with what set-up reserved, so that nothing is allocated while the
    // solver iterates.
    const long calls = corvex_standin::ut::allocationCalls();
    double out = 0.0;
    const double u[3] = {0.5, 1.5, 0.0};
    const int32_t m[4] = {0, 0, 0, 0};
    nertl_ps_2d_tlu()->mEquations[0].mMethods[NE_EQ_F](u, m, data, &out);
    double df[3];
    nertl_ps_2d_tlu()->mEquations[0].mMethods[NE_EQ_DF](u, m, data, df);
    EXPECT_EQ(corvex_standin::ut::allocationCalls(), calls);
    nertl_ps_2d_tlu()->mCleanup(data);
    EXPECT_EQ(corvex_standin::ut::liveBlocks(), before);
}

}  // namespace
