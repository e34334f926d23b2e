/*
 * Lays a regular grid of descriptor positions over a box and gathers the descriptors under a
 * window into one flat feature vector. Both constructors end in init(), which derives nx and ny
 * from the box and the step and fills desc with empty cells. computeDescriptorGrid() in
 * PartDetectAux.cpp later stores a descriptor where the patch fits into the image; the other cells
 * stay empty. Both concatenate() overloads let window_cells() collect pointers to the window's
 * cells before copy_reversed() writes them out, so a window touching an empty cell yields false.
 */
#include "partdetect/common/FeatureGrid.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "common/Check.hpp"

FeatureGrid::FeatureGrid(const PartBBox& rect_, double step_, int desc_size_)
    : rect(rect_), step(step_), desc_size(desc_size_), nx(0), ny(0) {
    init();
}

// Covers a whole image with a grid whose axes may be turned: the image corners are expressed in
// the coordinates of the two axes, and their bounding box becomes rect. With x axis (0, 1) and y
// axis (-1, 0), a 100 by 50 image gives x from 0 to 50 and y from -100 to 0.
FeatureGrid::FeatureGrid(int img_width, int img_height, boost_math::double_vector x_axis,
                         boost_math::double_vector y_axis, double step_, int desc_size_)
    : step(step_), desc_size(desc_size_), nx(0), ny(0) {
    VISION_CHECK(img_width > 0 && img_height > 0);
    VISION_CHECK(x_axis.size() == 2 && y_axis.size() == 2);
    rect.part_pos(0) = 0;
    rect.part_pos(1) = 0;
    rect.part_x_axis = x_axis;
    rect.part_y_axis = y_axis;

    boost_math::double_matrix B(2, 2);
    B(0, 0) = x_axis(0);
    B(1, 0) = x_axis(1);
    B(0, 1) = y_axis(0);
    B(1, 1) = y_axis(1);
    const double det_axes = boost_math::det(B);
    // Parallel or zero axes span no plane and have no inverse, so they have to stop before inv().
    VISION_CHECK(det_axes != 0);
    boost_math::double_matrix Binv(2, 2);
    boost_math::inv(B, Binv);

    boost_math::double_matrix corners(2, 4);
    const double cx[4] = {0.0, (double)img_width, (double)img_width, 0.0};
    const double cy[4] = {0.0, 0.0, (double)img_height, (double)img_height};
    for (int c = 0; c < 4; ++c) {
        corners(0, c) = cx[c];
        corners(1, c) = cy[c];
    }
    const boost_math::double_matrix corners2 = boost::numeric::ublas::prod(Binv, corners);
    VISION_CHECK(corners2.size1() == 2 && corners2.size2() == 4);

    rect.min_x = rect.max_x = corners2(0, 0);
    rect.min_y = rect.max_y = corners2(1, 0);
    for (int c = 1; c < 4; ++c) {
        rect.min_x = std::min(rect.min_x, corners2(0, c));
        rect.max_x = std::max(rect.max_x, corners2(0, c));
        rect.min_y = std::min(rect.min_y, corners2(1, c));
        rect.max_y = std::max(rect.max_y, corners2(1, c));
    }
    init();
}

void FeatureGrid::init() {
    VISION_CHECK(step > 0);
    // The + 1 counts both end pixels of the box. With min_x 0, max_x 9 and step 5 the extent is 10
    // / 5 = 2, hence nx = 3.
    const double extent_x = (rect.max_x - rect.min_x + 1) / step;
    const double extent_y = (rect.max_y - rect.min_y + 1) / step;
    VISION_CHECK(std::isfinite(extent_x) && std::isfinite(extent_y));
    // Keeps the casts below within int: an extent just under INT_MAX floors to INT_MAX - 1, and
    // the + 1 still fits.
    VISION_CHECK(extent_x < INT_MAX && extent_y < INT_MAX);
    // A box whose minimum lies beyond its maximum holds no position.
    nx = std::max(0, (int)std::floor(std::max(extent_x, -1.0)) + 1);
    ny = std::max(0, (int)std::floor(std::max(extent_y, -1.0)) + 1);
    desc.resize(ny, std::vector<std::vector<float>>(nx));
}

namespace {

// The window's cells in window order, or false when one of them is empty.
bool window_cells(const FeatureGrid& grid, int grid_pos_x, int grid_pos_y, int grid_x_count,
                  int grid_y_count, double grid_step, std::vector<const float*>& cells) {
    const int nx = grid.nx;
    const int ny = grid.ny;
    VISION_CHECK(grid_step >= 0);
    // The condition texts are kept exactly as the detector's diagnostics name them.
    VISION_CHECK(grid_pos_x >= 0 && grid_pos_x + boost_math::round(grid_step*(grid_x_count - 1)) < nx);
    VISION_CHECK(grid_pos_y >= 0 && grid_pos_y + boost_math::round(grid_step*(grid_y_count - 1)) < ny);
    cells.clear();
    for (int i = 0; i < grid_y_count; ++i) {
        // Rounding each product, instead of adding up rounded steps, makes the last row exactly
        // the one checked above. Start 2, step 1.4 and three rows give rows 2, 3 and 5.
        const int iy = grid_pos_y + (int)boost_math::round(i * grid_step);
        for (int j = 0; j < grid_x_count; ++j) {
            const int ix = grid_pos_x + (int)boost_math::round(j * grid_step);
            const std::vector<float>& cell = grid.desc[iy][ix];
            if (cell.empty()) return false;
            VISION_CHECK((int)cell.size() == FeatureGrid::DESC_LENGTH);
            // The pointer refers into grid.desc and holds only as long as that cell is not
            // changed.
            cells.push_back(cell.data());
        }
    }
    return true;
}

// Cell k goes to place N - 1 - k. The places are filled from the first, so that out is
// written front to back: a row of a large feature matrix is new to the cache, and stores that
// walk memory upwards are the ones the processor streams.
void copy_reversed(const std::vector<const float*>& cells, float* out) {
    const std::size_t N = cells.size();
    for (std::size_t place = 0; place < N; ++place)
        std::memcpy(out + FeatureGrid::DESC_LENGTH * place, cells[N - 1 - place],
                    FeatureGrid::DESC_LENGTH * sizeof(float));
}

}  // namespace

// out needs room for DESC_LENGTH * grid_x_count * grid_y_count floats. On false it is untouched,
// because copying starts after the whole window was found filled.
bool FeatureGrid::concatenate(int grid_pos_x, int grid_pos_y, int grid_x_count,
                              int grid_y_count, double grid_step, float* out) const {
    std::vector<const float*> cells;
    if (!window_cells(*this, grid_pos_x, grid_pos_y, grid_x_count, grid_y_count, grid_step,
                      cells))
        return false;
    copy_reversed(cells, out);
    return true;
}

bool FeatureGrid::concatenate(int grid_pos_x, int grid_pos_y, int grid_x_count,
                              int grid_y_count, double grid_step, std::vector<float>& out) const {
    // Emptied before the test, so that false leaves no features of an earlier window behind.
    out.clear();
    std::vector<const float*> cells;
    if (!window_cells(*this, grid_pos_x, grid_pos_y, grid_x_count, grid_y_count, grid_step,
                      cells))
        return false;
    out.resize(DESC_LENGTH * cells.size());
    copy_reversed(cells, out.data());
    return true;
}
