// The math kernels against the test's own loops and explicit matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "corvex/cx.h"
#include "mech/data/MathKernels.h"
#include "mech/data/MechErrors.hpp"
#include "mech/testsupport/RaisedErrors.hpp"
#include "testutil/Random.hpp"

namespace {

using mechtest::raisesAssertion;

typedef std::vector<double> Values;

// A column-major matrix for the reference computations.
struct Mat {
    int rows, cols;
    Values v;
    // The product r * c is taken in int before the cast, which is ample for the small shapes here.
    // All values start at zero, so structured() only has to set the others.
    Mat(int r, int c) : rows(r), cols(c), v(static_cast<size_t>(r * c), 0.0) {}
    // Columns lie one after the other, so with 3 rows at(1, 2) is v[1 + 3 * 2] = v[7]. The kernels
    // get v.data() directly and must read the same layout.
    double& at(int r, int c) { return v[static_cast<size_t>(r + rows * c)]; }
    double at(int r, int c) const { return v[static_cast<size_t>(r + rows * c)]; }
    Mat transposed() const {
        Mat t(cols, rows);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) t.at(c, r) = at(r, c);
        return t;
    }
};

// Plain triple loop that needs a.cols == b.rows and does not check it. Callers transpose their
// operands first, so this one form covers every mode.
Mat product(const Mat& a, const Mat& b) {
    Mat y(a.rows, b.cols);
    for (int i = 0; i < a.rows; ++i)
        for (int j = 0; j < b.cols; ++j) {
            double s = 0.0;
            for (int k = 0; k < a.cols; ++k) s += a.at(i, k) * b.at(k, j);
            y.at(i, j) = s;
        }
    return y;
}

Mat randomMat(pmtest::Random& rng, int r, int c) {
    Mat m(r, c);
    for (double& x : m.v) x = rng.uniform(-2.0, 2.0);
    return m;
}

// Compares just expected.size() values, so actual must hold at least that many and anything beyond
// them goes unnoticed. A tolerance of 0.0 demands exact equality, which suits the tests on small
// integers.
void expectNear(const Values& expected, const double* actual, double tol = 1e-13) {
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(expected[k], actual[k], tol) << "element " << k;
}


// General products: operand shapes as pmMult receives them, and the mode.
struct GeneralCase {
    // Mode 1 is A * B, mode 2 is A * B^T and mode 3 is A^T * B. The shapes are those before any
    // transposing, so mode 2 with 2x3 and 4x3 gives a 2x4 result.
    int rowsA, colsA, rowsB, colsB, mode;
};

class GeneralMultTest : public ::testing::TestWithParam<GeneralCase> {};

TEST_P(GeneralMultTest, MatchesLoopsOverTheTransposedOperands) {
    const GeneralCase c = GetParam();
    // The seed comes from the case itself, so a failing case draws the same operands on every run:
    // {2, 3, 4, 3, 2} seeds with 2342.
    pmtest::Random rng(static_cast<std::uint64_t>(c.rowsA * 1000 + c.colsA * 100 + c.rowsB * 10 + c.mode));
    Mat a = randomMat(rng, c.rowsA, c.colsA), b = randomMat(rng, c.rowsB, c.colsB);
    bool aScalar = c.rowsA * c.colsA == 1, bScalar = c.rowsB * c.colsB == 1;
    Mat expected(0, 0);
    // A 1x1 operand scales the other one, whatever the inner dimensions are. The mode still counts
    // when it transposes the operand that is not scalar: a 1x1 times a 2x3 gives 3x2 in mode 2,
    // but stays 2x3 in modes 1 and 3.
    if (aScalar) {
        expected = c.mode == 2 ? b.transposed() : b;
        for (double& x : expected.v) x *= a.v[0];
    } else if (bScalar) {
        expected = c.mode == 3 ? a.transposed() : a;
        for (double& x : expected.v) x *= b.v[0];
    } else {
        Mat left = c.mode == 3 ? a.transposed() : a;
        Mat right = c.mode == 2 ? b.transposed() : b;
        expected = product(left, right);
    }
    Values y(expected.v.size() + 2, 7.0);  // the two extra places must stay untouched
    pmMult(y.data(), a.v.data(), b.v.data(), c.rowsA, c.colsA, c.rowsB, c.colsB, 1, 1, c.mode);
    expectNear(expected.v, y.data());
    EXPECT_EQ(7.0, y[expected.v.size()]);
    EXPECT_EQ(7.0, y[expected.v.size() + 1]);
}

// Beside square and rectangular shapes, the list has an outer product (3x1 by 1x3), two column dot
// products of lengths 3 and 9, and a scalar on either side in each of the three modes.
INSTANTIATE_TEST_SUITE_P(Shapes, GeneralMultTest,
                         ::testing::Values(GeneralCase{3, 3, 3, 3, 1}, GeneralCase{2, 3, 3, 4, 1},
                                           GeneralCase{3, 1, 1, 3, 1}, GeneralCase{2, 3, 4, 3, 2},
                                           GeneralCase{3, 3, 3, 3, 2}, GeneralCase{3, 2, 3, 4, 3},
                                           GeneralCase{3, 1, 3, 1, 3}, GeneralCase{9, 1, 9, 1, 3},
                                           GeneralCase{1, 1, 2, 3, 1}, GeneralCase{1, 1, 2, 3, 2},
                                           GeneralCase{1, 1, 2, 3, 3}, GeneralCase{2, 3, 1, 1, 1},
                                           GeneralCase{2, 3, 1, 1, 2}, GeneralCase{2, 3, 1, 1, 3}));

TEST(MathKernels, DotProductOfTwoColumnsIsOneValue) {
    const double a[3] = {1, 2, 3}, b[3] = {4, -5, 6};
    double y[2] = {0, 99};
    // Mode 3 on two 3x1 columns is a^T * b, here 4 - 10 + 18 = 12. The 99 behind it shows that a
    // single value is written.
    pmMult(y, a, b, 3, 1, 3, 1, 1, 1, 3);
    EXPECT_EQ(12.0, y[0]);
    EXPECT_EQ(99.0, y[1]);
}

TEST(MathKernels, UnknownModesAreAssertions) {
    double y[9], a[9] = {0}, b[9] = {0};
    for (int mode : {0, 4, -1}) EXPECT_TRUE(raisesAssertion([&] { pmGeneralMult(y, a, b, 3, 3, 3, 3, mode); }));
    // The structured kernels number their modes 1 to 6, as the switch in StructuredMultTest lists
    // them, so 7 here and 0 below fall just outside at either end.
    EXPECT_TRUE(raisesAssertion([&] { pmShiftMult(y, a, b, 6, 1, 6, 1, 7); }));
    EXPECT_TRUE(raisesAssertion([&] { pmCrossTermMult(y, a, b, 3, 1, 3, 1, 0); }));
}

TEST(MathKernels, OtherFlagCombinationsDoNothing) {
    double y[4] = {5, 5, 5, 5}, a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 4};
    // Neither 0 with 1 nor 4 with 4 is a pair of flags that selects a product, so the result must
    // keep its fives even though shapes and mode are valid.
    pmMult(y, a, b, 2, 2, 2, 2, 0, 1, 1);
    pmMult(y, a, b, 2, 2, 2, 2, 4, 4, 1);
    for (double v : y) EXPECT_EQ(5.0, v);
}

// The structured matrices built entry by entry, for the shift and cross-term products.
Mat structured(const double* r, int dim, bool identity) {
    Mat s(dim, dim);
    if (dim == 6) {
        // This is the matrix for which cross * x equals r x x. It goes in the upper right block,
        // so the last three entries of a vector act on the first three.
        const double cross[3][3] = {{0, -r[2], r[1]}, {r[2], 0, -r[0]}, {-r[1], r[0], 0}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) s.at(i, 3 + j) = cross[i][j];
    } else {
        // The planar counterpart, where r has two values: row 0 adds r[0] * x[2] - r[1] * x[1],
        // the single component of a planar cross product, to the first entry.
        s.at(0, 1) = -r[1];
        s.at(0, 2) = r[0];
    }
    // With the ones on the diagonal this is the shift matrix of flag 2. Without them only the
    // cross term of flag 3 is left.
    if (identity)
        for (int k = 0; k < dim; ++k) s.at(k, k) += 1.0;
    return s;
}

struct StructuredCase {
    // A flag of 1 marks the general operand, and 2 or 3 marks the structured one, which is passed
    // as its offset vector only.
    int flagA, flagB, dim, mode, other;  // other: the free dimension of the general operand
};

class StructuredMultTest : public ::testing::TestWithParam<StructuredCase> {};

TEST_P(StructuredMultTest, MatchesTheExplicitMatrix) {
    const StructuredCase c = GetParam();
    pmtest::Random rng(static_cast<std::uint64_t>(c.flagA * 10000 + c.flagB * 1000 + c.dim * 100 + c.mode));
    const bool fromA = c.flagA != 1;
    const bool identity = (fromA ? c.flagA : c.flagB) == 2;
    // Modes 1 to 3 have the structured matrix on the left. When it is operand B, adding 3 selects
    // the matching product with it on the right, so flags {1, 3} with mode 2 become full mode 5, g
    // * s^T.
    const int fullMode = fromA ? c.mode : c.mode + 3;
    Mat r = randomMat(rng, c.dim == 6 ? 3 : 2, 1);
    Mat s = structured(r.v.data(), c.dim, identity);
    // The general operand's shape for each full mode.
    Mat g(0, 0), expected(0, 0);
    int rowsA, colsA, rowsB, colsB;
    // g is drawn so that its side facing the structured matrix has length dim once any transpose
    // is applied. In mode 2 with dim 6 it is 2x6, and its transpose is the 6x2 right factor.
    switch (fullMode) {
    case 1: g = randomMat(rng, c.dim, c.other); expected = product(s, g); break;
    case 2: g = randomMat(rng, c.other, c.dim); expected = product(s, g.transposed()); break;
    case 3: g = randomMat(rng, c.dim, c.other); expected = product(s.transposed(), g); break;
    case 4: g = randomMat(rng, c.other, c.dim); expected = product(g, s); break;
    case 5: g = randomMat(rng, c.other, c.dim); expected = product(g, s.transposed()); break;
    default: g = randomMat(rng, c.dim, c.other); expected = product(g.transposed(), s); break;
    }
    if (fromA) {
        // The structured operand is announced as dim x 1 although r holds only 3 values for dim 6
        // and 2 for dim 3. The row count tells the kernel which structure is meant, not how many
        // values it may read.
        rowsA = c.dim, colsA = 1, rowsB = g.rows, colsB = g.cols;
    } else {
        rowsA = g.rows, colsA = g.cols, rowsB = c.dim, colsB = 1;
    }
    // Filled with -1 rather than 0, so an entry that the kernel forgets to write does not pass for
    // a computed zero.
    Values y(expected.v.size(), -1.0);
    const double* a = fromA ? r.v.data() : g.v.data();
    const double* b = fromA ? g.v.data() : r.v.data();
    pmMult(y.data(), a, b, rowsA, colsA, rowsB, colsB, c.flagA, c.flagB, c.mode);
    expectNear(expected.v, y.data());
}

// Four flag pairs, two dimensions and three modes give 24 cases. The free dimension of 2 differs
// from both 6 and 3, so rows and columns of the general operand cannot be swapped unnoticed.
std::vector<StructuredCase> structuredCases() {
    std::vector<StructuredCase> cases;
    const int flags[4][2] = {{2, 1}, {1, 2}, {3, 1}, {1, 3}};
    for (const auto& f : flags)
        for (int dim : {6, 3})
            for (int mode = 1; mode <= 3; ++mode) cases.push_back(StructuredCase{f[0], f[1], dim, mode, 2});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FlagsDimensionsModes, StructuredMultTest, ::testing::ValuesIn(structuredCases()));

TEST(MathKernels, ShiftOfAUnitOffsetAddsTheCrossProductToTheFirstHalf) {
    const double r[3] = {0, 0, 1}, b[6] = {0, 0, 0, 1, 0, 0};
    double y[6];
    // The second half of b is (1, 0, 0), and (0, 0, 1) x (1, 0, 0) = (0, 1, 0) is added to the
    // first half. The second half passes through unchanged.
    pmShiftMult(y, r, b, 6, 1, 6, 1, 1);
    const Values expected = {0, 1, 0, 1, 0, 0};
    expectNear(expected, y, 0.0);
}

TEST(MathKernels, StructuredProductsOfOtherDimensionsDoNothing) {
    double y[4] = {3, 3, 3, 3}, r[3] = {1, 2, 3}, b[4] = {1, 1, 1, 1};
    // Only dimensions 6 and 3 have a structured form. With 4 the kernels must return without
    // writing, and the modes used, 1 and 4, are valid ones, so no assertion is involved.
    pmShiftMult(y, r, b, 4, 1, 4, 1, 1);
    pmCrossTermMult(y, b, r, 1, 4, 4, 1, 4);
    for (double v : y) EXPECT_EQ(3.0, v);
}

TEST(MathKernels, CrossProductsOfEachColumn) {
    const double a[3] = {1, 2, 3}, b[6] = {0, 0, 1, 4, 5, 6};
    double y[6];
    // The one column of a is crossed with each column of b. The first gives (1, 2, 3) x (0, 0, 1)
    // = (2, -1, 0).
    pmVec(y, a, b, 3, 1, 3, 2);
    const Values expected = {2, -1, 0, 2 * 6 - 3 * 5, 3 * 4 - 1 * 6, 1 * 5 - 2 * 4};
    expectNear(expected, y, 0.0);

    const double p[2] = {2, 3}, q[4] = {1, 0, 0, 1};
    double planar[2];
    // With two rows each column yields one value instead of three, p[0] * q[1] - p[1] * q[0], so
    // two columns fill just two places.
    pmVec(planar, p, q, 2, 1, 2, 2);
    EXPECT_EQ(-3.0, planar[0]);  // 2*0 - 3*1
    EXPECT_EQ(2.0, planar[1]);   // 2*1 - 3*0

    double untouched[3] = {9, 9, 9};
    pmVec(untouched, a, b, 4, 1, 4, 1);
    for (double v : untouched) EXPECT_EQ(9.0, v);
}

TEST(MathKernels, DeterminantDotAndNorm) {
    pmtest::Random rng(11);
    for (int trial = 0; trial < 20; ++trial) {
        Mat m = randomMat(rng, 3, 3);
        // The Leibniz formula over the six permutations.
        const int perms[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}};
        double det = 0.0;
        // The first three permutations are even and count positively, the other three are odd. The
        // storage order has no influence, since a matrix and its transpose have the same
        // determinant.
        for (int p = 0; p < 6; ++p)
            det += (p < 3 ? 1.0 : -1.0) * m.at(0, perms[p][0]) * m.at(1, perms[p][1]) * m.at(2, perms[p][2]);
        EXPECT_NEAR(det, pmDet3by3(m.v.data()), 1e-13);
    }
    const double a[3] = {1, 2, 3}, b[3] = {-1, 0.5, 2};
    double d = 0;
    pmDot3(a, b, &d);
    EXPECT_EQ(6.0, d);
    const double v[2] = {3, 4};
    EXPECT_EQ(5.0, pmNorm(v, 2));
    // A length of zero is valid and gives 0.
    EXPECT_EQ(0.0, pmNorm(v, 0));
}

TEST(MathKernels, ElementWiseOperationsMayWriteOverAnOperand) {
    double a[4] = {1, 2, 3, 4}, b[4] = {10, 20, 30, 40}, c[4];
    pmCopy(c, a, 2, 2);
    // The result overwrites the first operand here and the second one in pmSubtract below, which
    // then yields 11 - 10 = 1 and so on. The copy in c was taken before, so it must still hold the
    // old a.
    pmAdd(a, a, b, 2, 2);
    expectNear({11, 22, 33, 44}, a, 0.0);
    pmSubtract(b, a, b, 1, 4);
    expectNear({1, 2, 3, 4}, b, 0.0);
    expectNear({1, 2, 3, 4}, c, 0.0);
}

// The derivative kernels against the central difference of the product along a(t) = a + t a'
// (exact for the bilinear products, within h^2 for the triple products).
struct DerivativeCase {
    const char* name;
    int size;  // values of the result
    // f points to three factors of three values each, and d holds their rates in the same order. A
    // product uses the factors it needs and writes size values.
    std::function<void(const double* const* f, double* out)> product;
    std::function<void(const double* const* f, const double* const* d, double* out)> derivative;
};

class DerivativeTest : public ::testing::TestWithParam<DerivativeCase> {};

TEST_P(DerivativeTest, MatchesTheCentralDifference) {
    const DerivativeCase& c = GetParam();
    pmtest::Random rng(5);
    double f[3][3], d[3][3];
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
            f[i][k] = rng.uniform(-1, 1);
            d[i][k] = rng.uniform(-1, 1);
        }
    // A double[3][3] does not convert to const double* const*, so the rows are handed over through
    // arrays of pointers.
    const double* fp[3] = {f[0], f[1], f[2]};
    const double* dp[3] = {d[0], d[1], d[2]};
    // For products of three factors the difference is off by h^2 times the product of the three
    // rates. With rates within 1 that is at most 4e-8, below the tolerance of 1e-7, while rounding
    // adds far less.
    const double h = 1e-4;
    double plus[3][3], minus[3][3];
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
            plus[i][k] = f[i][k] + h * d[i][k];
            minus[i][k] = f[i][k] - h * d[i][k];
        }
    const double* pp[3] = {plus[0], plus[1], plus[2]};
    const double* mp[3] = {minus[0], minus[1], minus[2]};
    double yp[3], ym[3], out[3];
    c.product(pp, yp);
    c.product(mp, ym);
    c.derivative(fp, dp, out);
    // The dot products write one value only, so the loop stops at size and leaves the unset places
    // of yp, ym and out unread.
    for (int k = 0; k < c.size; ++k) EXPECT_NEAR((yp[k] - ym[k]) / (2 * h), out[k], 1e-7) << c.name << " " << k;
}

// The scalar factor is the first value of the first factor.
INSTANTIATE_TEST_SUITE_P(
    Products, DerivativeTest,
    ::testing::Values(
        DerivativeCase{"cross", 3, [](const double* const* f, double* o) { pmVec(o, f[0], f[1], 3, 1, 3, 1); },
                       [](const double* const* f, const double* const* d, double* o) {
                           pmCrossDerivative(f[0], f[1], d[0], d[1], o);
                       }},
        DerivativeCase{"scaledCross", 3,
                       [](const double* const* f, double* o) { pmScaledCross(f[2], f[0], f[1], o); },
                       [](const double* const* f, const double* const* d, double* o) {
                           // The scale is taken from f[2] so that f[0] and f[1] stay the vectors.
                           // The rates must follow in the same order as the factors, d[2] first.
                           pmScaledCrossDerivative(f[2], f[0], f[1], d[2], d[0], d[1], o);
                       }},
        DerivativeCase{"tripleCross", 3,
                       [](const double* const* f, double* o) { pmTripleCross(f[0], f[1], f[2], o); },
                       [](const double* const* f, const double* const* d, double* o) {
                           pmTripleCrossDerivative(f[0], f[1], f[2], d[0], d[1], d[2], o);
                       }},
        DerivativeCase{"dot", 1, [](const double* const* f, double* o) { pmDot3(f[0], f[1], o); },
                       [](const double* const* f, const double* const* d, double* o) {
                           pmDotDerivative(f[0], f[1], d[0], d[1], o);
                       }},
        DerivativeCase{"scaledDot", 1, [](const double* const* f, double* o) { pmScaledDot(f[2], f[0], f[1], o); },
                       [](const double* const* f, const double* const* d, double* o) {
                           pmScaledDotDerivative(f[2], f[0], f[1], d[2], d[0], d[1], o);
                       }}),
    [](const ::testing::TestParamInfo<DerivativeCase>& info) { return std::string(info.param.name); });

TEST(MathKernels, ScaledAndTripleProductsByDefinition) {
    const double s = 2.0, a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3] = {0, 0, 1};
    double out[3];
    pmScaledCross(&s, a, b, out);
    expectNear({0, 0, 2}, out, 0.0);
    pmTripleCross(a, b, a, out);  // a x (b x a) = b for orthonormal a, b
    expectNear({0, 1, 0}, out, 0.0);
    pmTripleCross(a, b, c, out);  // b x c = a, a x a = 0
    expectNear({0, 0, 0}, out, 0.0);
}

TEST(MathKernels, GatherPicksRowsAndColumnsByIndex) {
    // x is 3x4 with leading dimension 3: x(r, c) = 10 r + c.
    double x[12];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) x[r + 3 * c] = 10 * r + c;
    // Indices count from zero, and column 1 appears twice to show that repeats are allowed and the
    // order given is kept.
    const int rows[2] = {2, 0}, cols[3] = {3, 1, 1};
    double y[6];
    pmGatherByIndex(y, x, 3, 0, 2, rows, 3, cols);
    // The result is packed with 2 rows per column: rows 2 and 0 of column 3 give 23 and 3, then
    // column 1 gives 21 and 1 twice.
    expectNear({23, 3, 21, 1, 21, 1}, y, 0.0);
}

TEST(MathKernels, GatherWithANegativeCountRaisesTheHostErrorAndCopiesNothing) {
    double x[4] = {1, 2, 3, 4}, y[4] = {0, 0, 0, 0};
    const int idx[2] = {0, 1};
    bool raised = false;
    try {
        // Only the row count is negative. The column count of 2 is valid, so the zeros in y show
        // that the check comes before any copying.
        pmGatherByIndex(y, x, 2, 0, -1, idx, 2, idx);
    } catch (...) {
        raised = true;
    }
    EXPECT_TRUE(raised);
    for (double v : y) EXPECT_EQ(0.0, v);
}

TEST(MathKernels, VectorFunctionFollowsItsStrides) {
    const double a[4] = {1, 2, 3, 4}, b[2] = {10, 20};
    double y[4] = {0, 0, 0, 0};
    // Every second value of a against the first value of b, written densely.
    pmVectorFunction(y, a, b, 1.0, 2.0, 0.5, 4, 1, 2, 0);
    EXPECT_EQ(1 * 10 + 2 * 1 + 5.0, y[0]);
    EXPECT_EQ(3 * 10 + 2 * 3 + 5.0, y[1]);
    EXPECT_EQ(0.0, y[2]);
}

}  // namespace
