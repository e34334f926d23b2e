/*
 * These tests check how a feature grid derives its size from a box or an image, and how it joins
 * the descriptors of a window of cells into one float vector. The window tests start from
 * filled_grid, which gives each cell values that encode its row and column, so expect_block can
 * tell which cell landed in which block. Refusals come in two kinds: an empty cell makes
 * concatenate return false, while a bad argument or a descriptor of the wrong length stops with a
 * condition, read through failed_condition.
 */
#include "partdetect/common/FeatureGrid.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "partdetect/testsupport/PartTestSupport.hpp"

using partdetect_test::failed_condition;

namespace {

boost_math::double_vector vec2(double x, double y) {
    boost_math::double_vector v(2);
    v(0) = x;
    v(1) = y;
    return v;
}

// Float f of the descriptor at (ix, iy) is 1000 iy + 10 ix + f / 1000, so that every float
// names its cell.
float marker(int iy, int ix, int f) { return 1000.0f * iy + 10.0f * ix + f / 1000.0f; }

FeatureGrid filled_grid(int nx, int ny) {
    // The number of positions is floor((max - min + 1) / step) + 1, so with a minimum of 0 and a
    // step of 1 a maximum of nx - 2 gives nx columns. For nx = 6 the maximum is 4, and 5 / 1 + 1 =
    // 6.
    FeatureGrid grid(PartBBox(0, 0, 1, 0, 0, nx - 2, 0, ny - 2), 1.0, 10);
    EXPECT_EQ(grid.nx, nx);
    EXPECT_EQ(grid.ny, ny);
    for (int iy = 0; iy < ny; ++iy)
        for (int ix = 0; ix < nx; ++ix) {
            // Cells are empty after construction, so they must be sized before they are written.
            grid.desc[iy][ix].resize(FeatureGrid::DESC_LENGTH);
            for (int f = 0; f < FeatureGrid::DESC_LENGTH; ++f)
                grid.desc[iy][ix][f] = marker(iy, ix, f);
        }
    return grid;
}

// The cell whose descriptor fills block b of a window's vector.
void expect_block(const float* out, int b, int iy, int ix) {
    for (int f = 0; f < FeatureGrid::DESC_LENGTH; ++f)
        ASSERT_FLOAT_EQ(out[FeatureGrid::DESC_LENGTH * b + f], marker(iy, ix, f))
            << "block " << b << " float " << f;
}

}  // namespace

TEST(FeatureGrid, BoxGridSize) {
    // Both ends of the box count: 19 - (-20) + 1 = 40 wide and 14 - (-15) + 1 = 30 high.
    const FeatureGrid grid(PartBBox(5, 5, 1, 0, -20, 19, -15, 14), 4.0, 10);
    EXPECT_EQ(grid.nx, 11);  // floor(40 / 4) + 1
    EXPECT_EQ(grid.ny, 8);   // floor(30 / 4) + 1
    ASSERT_EQ((int)grid.desc.size(), 8);
    for (const auto& row : grid.desc) {
        ASSERT_EQ((int)row.size(), 11);
        for (const auto& cell : row) EXPECT_TRUE(cell.empty());
    }
    // A box whose minimum lies beyond its maximum holds no position.
    const FeatureGrid inverted(PartBBox(0, 0, 1, 0, 10, 0, 0, 0), 1.0, 10);
    // The formula gives 0 - 10 + 1 + 1 = -8 columns, which is held at 0. The other direction is
    // unaffected and keeps 0 - 0 + 1 + 1 = 2 rows, each without cells.
    EXPECT_EQ(inverted.nx, 0);
    EXPECT_EQ(inverted.ny, 2);
    EXPECT_TRUE(inverted.desc.size() == 2 && inverted.desc[0].empty());
}

TEST(FeatureGrid, ImageGridCoversTheImageInTheAxesFrame) {
    const FeatureGrid grid(100, 50, vec2(1, 0), vec2(0, 1), 1.0, 10);
    EXPECT_DOUBLE_EQ(grid.rect.min_x, 0);
    EXPECT_DOUBLE_EQ(grid.rect.max_x, 100);
    EXPECT_DOUBLE_EQ(grid.rect.min_y, 0);
    EXPECT_DOUBLE_EQ(grid.rect.max_y, 50);
    // The rectangle runs from 0 to 100 inclusive, so the count is floor(101 / 1) + 1.
    EXPECT_EQ(grid.nx, 102);
    EXPECT_EQ(grid.ny, 52);

    // A quarter turn: the corners go to (0, 0), (0, -100), (50, -100), (50, 0).
    const FeatureGrid turned(100, 50, vec2(0, 1), vec2(-1, 0), 2.0, 10);
    EXPECT_NEAR(turned.rect.min_x, 0, 1e-12);
    EXPECT_NEAR(turned.rect.max_x, 50, 1e-12);
    EXPECT_NEAR(turned.rect.min_y, -100, 1e-12);
    EXPECT_NEAR(turned.rect.max_y, 0, 1e-12);
    EXPECT_EQ(turned.nx, 26);  // floor(51 / 2) + 1
    EXPECT_EQ(turned.ny, 51);  // floor(101 / 2) + 1

    // Axes of length 2 halve the extents in grid units.
    const FeatureGrid scaled(100, 50, vec2(2, 0), vec2(0, 2), 1.0, 10);
    // The far corner (100, 50) is 50 times the first axis plus 25 times the second.
    EXPECT_DOUBLE_EQ(scaled.rect.max_x, 50);
    EXPECT_DOUBLE_EQ(scaled.rect.max_y, 25);
    // The axis keeps its length; it is not scaled to a unit vector.
    EXPECT_DOUBLE_EQ(scaled.rect.part_x_axis(0), 2);
}

TEST(FeatureGrid, ImageGridChecks) {
    EXPECT_EQ(failed_condition([] { FeatureGrid(0, 5, vec2(1, 0), vec2(0, 1), 1.0, 10); }),
              "img_width > 0 && img_height > 0");
    EXPECT_EQ(failed_condition(
                  [] { FeatureGrid(5, 5, boost_math::double_vector(3), vec2(0, 1), 1.0, 10); }),
              "x_axis.size() == 2 && y_axis.size() == 2");
    // The axes are parallel, 1 * 2 - 1 * 2 = 0, so image points have no unique coordinates in
    // them.
    EXPECT_EQ(failed_condition([] { FeatureGrid(5, 5, vec2(1, 1), vec2(2, 2), 1.0, 10); }),
              "det_axes != 0");
    EXPECT_EQ(failed_condition([] { FeatureGrid(5, 5, vec2(1, 0), vec2(0, 1), 0.0, 10); }),
              "step > 0");
}

TEST(FeatureGrid, WindowCellsAreLaidOutInReverseWindowOrder) {
    const FeatureGrid grid = filled_grid(6, 5);
    // 2 x 1 window at (0, 0): cell (row 0, column 1) first, then cell (0, 0).
    std::vector<float> v;
    ASSERT_TRUE(grid.concatenate(0, 0, 2, 1, 1.0, v));
    // Two cells of 96 floats each.
    ASSERT_EQ(v.size(), 192u);
    expect_block(v.data(), 0, 0, 1);
    expect_block(v.data(), 1, 0, 0);

    // 3 x 2 window at (1, 2): window index k = i * 3 + j fills block 5 - k.
    std::vector<float> buffer(6 * 96, -1.0f);
    // This overload writes through a bare pointer, so the caller must provide columns * rows * 96
    // floats beforehand. The vector overload sizes its output itself.
    ASSERT_TRUE(grid.concatenate(1, 2, 3, 2, 1.0, buffer.data()));
    // For i = 1, j = 2 the index is k = 5, so block 0 holds the cell in row 3, column 3, the far
    // corner of the window.
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) expect_block(buffer.data(), 5 - (i * 3 + j), 2 + i, 1 + j);
    ASSERT_TRUE(grid.concatenate(1, 2, 3, 2, 1.0, v));
    EXPECT_EQ(v, buffer);
}

TEST(FeatureGrid, GridStepIsRoundedPerCell) {
    const FeatureGrid grid = filled_grid(6, 5);
    std::vector<float> v;
    // Columns 0 + round(0), + round(1.5) = 2, + round(3.0) = 3.
    ASSERT_TRUE(grid.concatenate(0, 0, 3, 1, 1.5, v));
    expect_block(v.data(), 2, 0, 0);
    expect_block(v.data(), 1, 0, 2);
    // The product is rounded, not the step: round(2 * 1.5) = 3. Adding a step already rounded to 2
    // twice would reach column 4.
    expect_block(v.data(), 0, 0, 3);
}

TEST(FeatureGrid, WindowMustLieInsideTheGrid) {
    const FeatureGrid grid = filled_grid(6, 5);
    std::vector<float> v;
    EXPECT_TRUE(grid.concatenate(4, 4, 2, 1, 1.0, v));  // last column nx - 1
    // The second column would be 5 + 1 = 6, which equals nx and is one too far.
    EXPECT_EQ(failed_condition([&] { grid.concatenate(5, 0, 2, 1, 1.0, v); }),
              "grid_pos_x >= 0 && grid_pos_x + boost_math::round(grid_step*(grid_x_count - 1)) < nx");
    EXPECT_EQ(failed_condition([&] { grid.concatenate(0, 4, 1, 2, 1.0, v); }),
              "grid_pos_y >= 0 && grid_pos_y + boost_math::round(grid_step*(grid_y_count - 1)) < ny");
    // A negative start fails the first half of the same condition, so its text matches the overrun
    // case.
    EXPECT_EQ(failed_condition([&] { grid.concatenate(-1, 0, 1, 1, 1.0, v); }),
              "grid_pos_x >= 0 && grid_pos_x + boost_math::round(grid_step*(grid_x_count - 1)) < nx");
    // 3 x 1 with step 1.5 reaches column 3 + 3 = 6 = nx.
    EXPECT_EQ(failed_condition([&] { grid.concatenate(3, 0, 3, 1, 1.5, v); }),
              "grid_pos_x >= 0 && grid_pos_x + boost_math::round(grid_step*(grid_x_count - 1)) < nx");
}

TEST(FeatureGrid, AnEmptyCellRefusesTheWindow) {
    FeatureGrid grid = filled_grid(4, 4);
    grid.desc[2][3].clear();
    std::vector<float> v(10, 5.0f);
    // The window covers rows 1 to 2 and columns 2 to 3, so the cleared cell is its far corner.
    EXPECT_FALSE(grid.concatenate(2, 1, 2, 2, 1.0, v));
    // The ten old values are gone: on refusal the vector overload leaves an empty vector.
    EXPECT_TRUE(v.empty());
    std::vector<float> buffer(4 * 96, 5.0f);
    EXPECT_FALSE(grid.concatenate(2, 1, 2, 2, 1.0, buffer.data()));
    // The pointer overload leaves the buffer untouched on refusal, with no partial window in it.
    for (float f : buffer) ASSERT_EQ(f, 5.0f);
    EXPECT_TRUE(grid.concatenate(0, 0, 2, 2, 1.0, v));

    // A length that is neither 0 nor 96 is an error and not a missing descriptor, so it stops
    // instead of returning false.
    grid.desc[0][0].resize(5);
    EXPECT_EQ(failed_condition([&] { grid.concatenate(0, 0, 1, 1, 1.0, v); }),
              "(int)cell.size() == FeatureGrid::DESC_LENGTH");
}
