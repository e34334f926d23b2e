/*
 * These tests pin down how a grid is resampled through a 3 x 3 affine transform by the nearest,
 * bilinear and forward methods, along with two smaller helpers: the centre of a numbered bin and
 * the copy of an array slice into a matrix. The transform maps source (x, y) to destination;
 * nearest and bilinear go from each destination node back to the source through the inverse, while
 * forward pushes source nodes out. Nodes that receive nothing hold the fill value. Grids are
 * written as nested lists indexed [y][x], and expect_grid compares the result with such a list.
 */
#include "partdetect/common/MultiArrayTransform.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "partdetect/common/ValueFromIndex.hpp"
#include "partdetect/testsupport/PartTestSupport.hpp"

using multi_array_op::TM_BILINEAR;
using multi_array_op::TM_FORWARD;
using multi_array_op::TM_NEAREST;
using multi_array_op::transform_grid_fixed_size;
using partdetect_test::failed_condition;

namespace {

// The width is taken from the first row, so no later row may be longer. An empty list gives a 0 x
// 0 grid.
FloatGrid2 make_grid(const std::vector<std::vector<float>>& rows) {
    FloatGrid2 g(boost::extents[rows.size()][rows.empty() ? 0 : rows[0].size()]);
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x) g[y][x] = rows[y][x];
    return g;
}

void expect_grid(const FloatGrid2& g, const std::vector<std::vector<float>>& rows) {
    ASSERT_EQ(g.shape()[0], rows.size());
    // The first expected row is read for the width, so the list must have at least one row.
    ASSERT_EQ(g.shape()[1], rows[0].size());
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            // NaN compares unequal even to itself, so an expected NaN needs its own test.
            if (std::isnan(rows[y][x]))
                EXPECT_TRUE(std::isnan(g[y][x])) << "[" << y << "][" << x << "]";
            else
                EXPECT_FLOAT_EQ(g[y][x], rows[y][x]) << "[" << y << "][" << x << "]";
        }
}

// Arguments go row by row: x' = a * x + b * y + tx and y' = c * x + d * y + ty. The last row is
// fixed at 0, 0, 1, the only one the transform accepts.
boost_math::double_matrix affine(double a, double b, double tx, double c, double d, double ty) {
    boost_math::double_matrix T(3, 3);
    T(0, 0) = a, T(0, 1) = b, T(0, 2) = tx;
    T(1, 0) = c, T(1, 1) = d, T(1, 2) = ty;
    T(2, 0) = 0, T(2, 1) = 0, T(2, 2) = 1;
    return T;
}

// No source grid contains -7, so finding it in a result means that nothing was written there.
const float F = -7;  // fill value of the cases
const float NaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

struct StepCase {
    double min, max, steps;
    int idx;
    double value;
};

class ValueFromIndexCase : public ::testing::TestWithParam<StepCase> {};

TEST_P(ValueFromIndexCase, IsTheBinCentre) {
    const StepCase& c = GetParam();
    // The centre is min + (idx + 0.5) * (max - min) / steps. For 0 to 30 in 3 steps, index 2 gives
    // 2.5 * 10 = 25.
    EXPECT_DOUBLE_EQ(value_from_index(c.min, c.max, c.steps, c.idx), c.value);
}

INSTANTIATE_TEST_SUITE_P(Table, ValueFromIndexCase,
                         ::testing::Values(StepCase{0.8, 1.2, 2, 0, 0.9},
                                           StepCase{0.8, 1.2, 2, 1, 1.1},
                                           StepCase{1, 1, 1, 0, 1},
                                           StepCase{0, 30, 3, 2, 25},
                                           StepCase{0.8, 1.2, 1, 0, 1.0},
                                           StepCase{-10, 10, 4, 0, -7.5}));

TEST(ValueFromIndex, StopsOutsideTheSteps) {
    // With min equal to max there is a single value, so only index 0 is accepted, even when 3
    // steps are given.
    EXPECT_EQ(failed_condition([] { value_from_index(1, 1, 3, 1); }), "idx == 0");
    // With 2 steps the valid indices are 0 and 1.
    EXPECT_EQ(failed_condition([] { value_from_index(0, 1, 2, 2); }),
              "idx >= 0 && idx < num_steps");
    EXPECT_EQ(failed_condition([] { value_from_index(0, 1, 2, -1); }),
              "idx >= 0 && idx < num_steps");
}

TEST(TransformGrid, BilinearIdentityReproducesSourceIncludingLastRowAndColumn) {
    const FloatGrid2 src = make_grid({{1, 2, 3}, {4, 5, 6}});
    FloatGrid2 out(boost::extents[2][3]);
    transform_grid_fixed_size(src, out, affine(1, 0, 0, 0, 1, 0), F, TM_BILINEAR);
    // The last row and column have no next neighbour to blend with, but preimages that fall
    // exactly on nodes need none.
    expect_grid(out, {{1, 2, 3}, {4, 5, 6}});
}

TEST(TransformGrid, BilinearHalfPixelShiftAveragesNeighboursAndDropsLastColumn) {
    const FloatGrid2 src = make_grid({{0, 2, 6, 14}, {1, 3, 5, 7}});
    FloatGrid2 out(boost::extents[2][4]);
    // Destination x samples the source at x + 0.5, so the first row holds the means (0 + 2) / 2,
    // (2 + 6) / 2 and (6 + 14) / 2. The second row is all fill although its y is exact, because a
    // fractional x alone already calls for a next row.
    transform_grid_fixed_size(src, out, affine(1, 0, -0.5, 0, 1, 0), F, TM_BILINEAR);
    // Off-node preimages need a next row and column: the last source row has none.
    expect_grid(out, {{1, 4, 10, F}, {F, F, F, F}});
}

TEST(TransformGrid, BilinearWeightsInBothDirections) {
    const FloatGrid2 src = make_grid({{0, 4}, {8, 12}});
    FloatGrid2 out(boost::extents[2][2]);
    // Destination (0, 0) samples the source at (0.25, 0.5).
    transform_grid_fixed_size(src, out, affine(1, 0, -0.25, 0, 1, -0.5), F, TM_BILINEAR);
    // Along x the rows give 0.75 * 0 + 0.25 * 4 = 1 and 0.75 * 8 + 0.25 * 12 = 9; halfway between
    // them lies 5. The other nodes sample beyond the last row or column.
    expect_grid(out, {{5, F}, {F, F}});
}

TEST(TransformGrid, NearestRoundsHalvesUpwards) {
    const FloatGrid2 src = make_grid({{10, 20, 30, 40}});
    FloatGrid2 out(boost::extents[1][4]);
    // Preimages -0.5, 0.5, 1.5, 2.5.
    transform_grid_fixed_size(src, out, affine(1, 0, 0.5, 0, 1, 0), F, TM_NEAREST);
    // The results are columns 0, 1, 2 and 3. Rounding halves away from zero would send -0.5 to -1
    // and leave fill in the first node.
    expect_grid(out, {{10, 20, 30, 40}});
    // Preimages -1.5, -0.5, 0.5, 1.5: -1.5 rounds to -1, outside.
    transform_grid_fixed_size(src, out, affine(1, 0, 1.5, 0, 1, 0), F, TM_NEAREST);
    expect_grid(out, {{F, 10, 20, 30}});
}

TEST(TransformGrid, QuarterTurnMovesNodesAsComputedByHand) {
    // (x, y) -> (1 - y, x): source [y][x] lands at destination [x][1 - y].
    const FloatGrid2 src = make_grid({{1, 2, 3}, {4, 5, 6}});
    // Source value 4 at x = 0, y = 1 goes to x = 1 - 1 = 0, y = 0, the first node of the result.
    const boost_math::double_matrix T = affine(0, -1, 1, 1, 0, 0);
    const std::vector<std::vector<float>> expected = {{4, 1}, {5, 2}, {6, 3}};
    // Nodes map exactly onto nodes, so there is nothing to round or blend and all three methods
    // must agree.
    for (auto method : {TM_NEAREST, TM_BILINEAR, TM_FORWARD}) {
        // The turn swaps the extents: 2 x 3 becomes 3 x 2. A new grid for each method keeps one
        // result from hiding gaps in the next.
        FloatGrid2 out(boost::extents[3][2]);
        transform_grid_fixed_size(src, out, T, F, method);
        expect_grid(out, expected);
    }
}

TEST(TransformGrid, ForwardCarriesNaNDropsFillAndLetsTheLastVisitedWin) {
    const FloatGrid2 src = make_grid({{5, 0, NaN, 8}, {1, 2, 3, 4}});
    FloatGrid2 out(boost::extents[2][4]);
    // The fill value is 0 here, so the source 0 reads the same whether it is carried over or left
    // out. The NaN must arrive as NaN and not be replaced by fill.
    transform_grid_fixed_size(src, out, affine(1, 0, 0, 0, 1, 0), 0, TM_FORWARD);
    expect_grid(out, {{5, 0, NaN, 8}, {1, 2, 3, 4}});

    // Halving x: source columns 1 and 2 both round to column 1; column 2 is visited later.
    // Column 3 lands at 1.5 -> 2.
    const FloatGrid2 src2 = make_grid({{1, 2, 3, 4}});
    FloatGrid2 out2(boost::extents[1][3]);
    transform_grid_fixed_size(src2, out2, affine(0.5, 0, 0, 0, 1, 0), F, TM_FORWARD);
    // Column 0 stays, column 1 goes to 0.5 and rounds up to 1, and column 2 lands exactly on 1 and
    // overwrites it, hence 3 and not 2.
    expect_grid(out2, {{1, 3, 4}});

    // Rows collapsing onto one row: the larger y is visited later within a column.
    const FloatGrid2 src3 = make_grid({{1, 2}, {3, 4}});
    FloatGrid2 out3(boost::extents[1][2]);
    transform_grid_fixed_size(src3, out3, affine(1, 0, 0, 0, 0.25, 0), F, TM_FORWARD);
    // Row 1 goes to 0.25 and rounds to 0, so its values replace those of row 0.
    expect_grid(out3, {{3, 4}});
}

TEST(TransformGrid, Checks) {
    const FloatGrid2 src = make_grid({{1, 2}, {3, 4}});
    FloatGrid2 empty(boost::extents[0][3]);
    EXPECT_EQ(failed_condition([&] {
                  transform_grid_fixed_size(src, empty, affine(1, 0, 0, 0, 1, 0), F, TM_NEAREST);
              }),
              "grid_out.shape()[0] > 0 && grid_out.shape()[1] > 0");

    FloatGrid2 out(boost::extents[2][2]);
    EXPECT_EQ(failed_condition([&] {
                  transform_grid_fixed_size(src, out, boost_math::double_matrix(2, 2), F,
                                            TM_NEAREST);
              }),
              "T21.size1() == 3 && T21.size2() == 3");

    // The inverse is taken for every method, so a projective last row stops even forward.
    boost_math::double_matrix projective = affine(1, 0, 0, 0, 1, 0);
    projective(2, 0) = 0.1;
    EXPECT_EQ(failed_condition(
                  [&] { transform_grid_fixed_size(src, out, projective, F, TM_FORWARD); }),
              "T(2, 0) == 0 && T(2, 1) == 0 && T(2, 2) == 1");

    // Methods that map back through the inverse refuse a singular transform.
    EXPECT_EQ(failed_condition([&] {
                  // The linear part has the determinant 1 * 4 - 2 * 2 = 0, so no inverse exists.
                  transform_grid_fixed_size(src, out, affine(1, 2, 0, 2, 4, 0), F, TM_BILINEAR);
              }),
              "det21 != 0 && std::isfinite(det21)");

    // The cast makes a value that is none of the three methods used in these tests.
    const auto unknown = static_cast<multi_array_op::TransformationMethod>(5);
    // The identity maps each node inside the source, so the method is actually consulted and
    // rejected.
    EXPECT_EQ(failed_condition([&] {
                  transform_grid_fixed_size(src, out, affine(1, 0, 0, 0, 1, 0), F, unknown);
              }),
              "false && \"unknown transformation method\"");
    // No node maps inside the source: nothing rejects the method and every node holds fill.
    EXPECT_EQ(failed_condition([&] {
                  // The shift of 50 puts the preimages at x = -50 and -49, outside the source.
                  transform_grid_fixed_size(src, out, affine(1, 0, 50, 0, 1, 0), F, unknown);
              }),
              "");
    expect_grid(out, {{F, F}, {F, F}});
}

TEST(TransformGrid, NonFiniteTransformLeavesFillInsteadOfIndexingWildly) {
    const FloatGrid2 src = make_grid({{1, 2}, {3, 4}});
    FloatGrid2 out(boost::extents[2][2]);
    // The NaN shift makes the x of each preimage NaN, which lies in no column. It must be sorted
    // out before it is converted to an index, since that conversion is undefined in C++.
    transform_grid_fixed_size(src, out, affine(1, 0, NaN, 0, 1, 0), F, TM_NEAREST);
    expect_grid(out, {{F, F}, {F, F}});
    transform_grid_fixed_size(src, out, affine(1e300, 0, 0, 0, 1, 0), F, TM_FORWARD);
    // Source column 0 stays at x = 0 and keeps its values 1 and 3. Column 1 goes to 1e300, far
    // beyond the range of an integer index, and is dropped.
    expect_grid(out, {{1, F}, {3, F}});
}

TEST(ArrayToMatrix, ConvertsASliceOfATransformStack) {
    FloatGrid4 stack(boost::extents[2][3][3][3]);
    // Only the slice [1][2] is filled, so reading another slice would not give these numbers. Rows
    // and columns are told apart as well: (1, 2) is 12 and (2, 1) is 21.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) stack[1][2][a][b] = 10.0f * a + b;
    // Starts at the wrong size on purpose: the conversion has to resize the matrix to fit its
    // source.
    boost_math::double_matrix M(1, 1);
    multi_array_op::array_to_matrix(stack[1][2], M);
    ASSERT_EQ(M.size1(), 3u);
    ASSERT_EQ(M.size2(), 3u);
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) EXPECT_DOUBLE_EQ(M(a, b), 10.0 * a + b);

    const FloatGrid2 g = make_grid({{1, 2, 3}, {4, 5, 6}});
    // The same matrix goes from 3 x 3 to 2 x 3, so resizing must also work downwards and for a
    // source that is not square.
    multi_array_op::array_to_matrix(g, M);
    ASSERT_EQ(M.size1(), 2u);
    ASSERT_EQ(M.size2(), 3u);
    EXPECT_DOUBLE_EQ(M(1, 0), 4);
}
