// Host arrays built from ranges: shapes, inferred dimensions, column order and padding.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/ut.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/CxBuilder.hpp"
#include "mech/testsupport/RaisedErrors.hpp"

namespace {

namespace ut = corvex_standin::ut;
using mechtest::raisesAssertion;

// Checks that ranges of numbers or strings become host arrays of the right shape. A dimension of
// -1 is inferred from the number of values and the other dimension, rounding up; the values then
// fill the array column by column, and places left over hold zeros or empty cells. Shapes that
// cannot hold the values or cannot be inferred raise an assertion. Arrays built without a cleaner
// are destroyed by the test that made them.
struct ShapeCase {
    int len, m, n;
    std::size_t rows, cols;
};

class DoubleMatrixShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(DoubleMatrixShapes, FilledInColumnOrderAndPaddedWithZeros) {
    const ShapeCase& c = GetParam();
    std::vector<double> values;
    // The values start at 10, so a real element can't be mistaken for the zero padding.
    for (int i = 0; i < c.len; ++i) values.push_back(10.0 + i);
    cxArray* a = createDoubleMatrix(values.data(), values.data() + values.size(), c.m, c.n);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(cxGetM(a), c.rows);
    EXPECT_EQ(cxGetN(a), c.cols);
    const double* pr = cxGetPr(a);
    for (std::size_t i = 0; i < c.rows * c.cols; ++i)
        EXPECT_EQ(pr[i], i < values.size() ? values[i] : 0.0) << "element " << i;
    cxDestroyArray(a);
}

// Each case reads len, m, n and then the expected rows and columns. Five values in two columns
// need 3 rows, as 5 / 2 rounds up; seven in three columns also need 3 and leave two zeros. No
// values with one row give a 1 by 0 array, which is still not null.
INSTANTIATE_TEST_SUITE_P(Builders, DoubleMatrixShapes,
                         ::testing::Values(ShapeCase{5, -1, 2, 3, 2}, ShapeCase{7, -1, 3, 3, 3},
                                           ShapeCase{0, 1, -1, 1, 0}, ShapeCase{4, 2, -1, 2, 2},
                                           ShapeCase{3, -1, 1, 3, 1}, ShapeCase{2, 2, 2, 2, 2}));

TEST(CxBuilder, FiveValuesInThreeByTwo) {
    const double v[] = {1, 2, 3, 4, 5};
    cxArray* a = createDoubleMatrix(v, v + 5, -1, 2);
    ASSERT_EQ(cxGetM(a), 3u);
    ASSERT_EQ(cxGetN(a), 2u);
    const double* pr = cxGetPr(a);
    // Column 0 holds 1 2 3, column 1 holds 4 5 and the trailing 0.
    EXPECT_EQ(std::vector<double>(pr, pr + 6), (std::vector<double>{1, 2, 3, 4, 5, 0}));
    cxDestroyArray(a);
}

TEST(CxBuilder, UnsignedValuesBecomeNearestDoubles) {
    // Doubles near 2^63 are 2048 apart, so 2^63 + 1 rounds down to 2^63, while UINT64_MAX, which
    // is 2^64 - 1, rounds up to 2^64. A detour through a signed integer would turn both negative.
    const uint64_t v[] = {0, 7, (uint64_t(1) << 63) + 1, UINT64_MAX};
    cxArray* a = createDoubleMatrix(v, v + 4, 1, -1);
    ASSERT_EQ(cxGetN(a), 4u);
    const double* pr = cxGetPr(a);
    EXPECT_EQ(pr[1], 7.0);
    EXPECT_EQ(pr[2], 9223372036854775808.0);
    EXPECT_EQ(pr[3], 18446744073709551616.0);
    cxDestroyArray(a);
}

TEST(CxBuilder, TooManyValuesForTheShapeAreAnAssertion) {
    ut::captureOutput(true);
    const double v[] = {1, 2, 3, 4, 5};
    EXPECT_TRUE(raisesAssertion([&] { createDoubleMatrix(v, v + 5, 2, 2); }));
    EXPECT_NE(ut::capturedOutput().find("len <= (size_t) (m * n)"), std::string::npos);
    // With both dimensions open there is nothing to infer from, and with zero columns no number of
    // rows could hold five values.
    EXPECT_TRUE(raisesAssertion([&] { createDoubleMatrix(v, v + 5, -1, -1); }));
    EXPECT_TRUE(raisesAssertion([&] { createDoubleMatrix(v, v + 5, -1, 0); }));
    ut::captureOutput(false);
}

std::string cellText(const cxArray* a, std::size_t i) {
    const cxArray* cell = cxGetCell(a, i);
    if (!cell) return "<none>";
    char* text = cxArrayToString(cell);
    std::string s = text ? text : "<not text>";
    // The text is a separate allocation, so it is freed only after s has copied it.
    cxFree(text);
    return s;
}

TEST(CxBuilder, CellArrayOfStringsLeavesTrailingCellsEmpty) {
    const pmu::string names[] = {"Body", "Joint", "Ground"};
    // Three names in two rows need 2 columns. Cells count down the columns, so "Ground" at index 2
    // is row 0 of column 1, and index 3 is left over.
    cxArray* a = createCellArrayOfStrings(names, names + 3, 2, -1);
    ASSERT_TRUE(cxIsCell(a));
    ASSERT_EQ(cxGetM(a), 2u);
    ASSERT_EQ(cxGetN(a), 2u);
    EXPECT_EQ(cellText(a, 0), "Body");
    EXPECT_EQ(cellText(a, 1), "Joint");
    EXPECT_EQ(cellText(a, 2), "Ground");
    const cxArray* last = cxGetCell(a, 3);
    EXPECT_TRUE(last == nullptr || cxIsEmpty(last));
    cxDestroyArray(a);
}

TEST(CxBuilder, CleanerVariantsRegisterTheArray) {
    const double v[] = {1, 2};
    const pmu::string s[] = {"x"};
    CxArrayCleaner cleaner;
    cxArray* a = createDoubleMatrix(cleaner, v, v + 2, -1, 1);
    cxArray* c = createCellArrayOfStrings(cleaner, s, s + 1, -1, 1);
    // Both arrays are listed: each is released once, and a second release finds it no more.
    EXPECT_FALSE(mechtest::raisesAssertion([&] { cleaner.release(a); }));
    EXPECT_FALSE(mechtest::raisesAssertion([&] { cleaner.release(c); }));
    EXPECT_TRUE(mechtest::raisesAssertion([&] { cleaner.release(a); }));
    cxDestroyArray(a);
    cxDestroyArray(c);
}

}  // namespace
