#include "partdetect/partscan_forest/ForestScoreGrid.hpp"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <iostream>

#include "common/Check.hpp"
#include "common/homomath/BoostMath.hpp"
#include "partdetect/common/PartDetectAux.hpp"
#include "partdetect/common/proto/AbcDetectorParam.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"

namespace part_detect {
inline namespace forest_variant {

namespace {

// Resizes the matrix to rows x FOREST_NUM_FEATURES; its values are left to the caller. The
// old rows are given back first, so that the new ones take their place in the heap instead of
// new memory: the matrix of one scale is tens of megabytes, and every page the process has
// not touched before costs a page fault. The pages of the new rows are offered to the system
// as huge pages, which need one fault where small pages need 512.
void resize_feature_matrix(boost::numeric::ublas::matrix<float>& m, std::size_t rows) {
    if (m.size1() == rows && m.size2() == static_cast<std::size_t>(FOREST_NUM_FEATURES)) return;
    m.resize(0, 0, false);
    m.resize(rows, FOREST_NUM_FEATURES, false);
    if (rows == 0) return;
    const std::uintptr_t huge = std::uintptr_t(1) << 21;
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(m.data().begin());
    const std::uintptr_t end = begin + rows * FOREST_NUM_FEATURES * sizeof(float);
    const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1), last = end & ~(huge - 1);
    // Only a hint: the system may decline it, and the rows are the same either way.
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void computeScoreGrid(const AbcDetectorParam& abc_param,
                      const PartWindowParam_PartParam& part_param, double grid_step,
                      double scale, FeatureGrid& feature_grid, ScoreGrid& score_grid,
                      boost::numeric::ublas::matrix<float>& feature_matrix,
                      std::vector<int>& empty_windows, Forest& forest, unsigned int class_index,
                      bool squeeze) {
    VISION_CHECK(grid_step > 0);
    int grid_x_count = 0, grid_y_count = 0;
    get_window_feature_counts(abc_param, part_param, grid_x_count, grid_y_count);
    VISION_CHECK(grid_x_count > 0 && grid_y_count > 0);
    const int window_features = grid_x_count * grid_y_count * FeatureGrid::DESC_LENGTH;
    VISION_CHECK(window_features == FOREST_NUM_FEATURES &&
                 "the forest scores windows of 36 descriptors");
    VISION_CHECK(class_index < FOREST_REFERENCE_CLASS && "the forest scores at most 36 parts");

    const int last_ix =
        feature_grid.nx - static_cast<int>(boost_math::round((grid_x_count - 1) * grid_step)) - 1;
    const int last_iy =
        feature_grid.ny - static_cast<int>(boost_math::round((grid_y_count - 1) * grid_step)) - 1;
    // A feature grid too small for one window has no positions.
    const int cols = std::max(last_ix + 1, 0);
    const int rows = std::max(last_iy + 1, 0);
    const std::size_t positions = static_cast<std::size_t>(rows) * cols;
    score_grid.grid.resize(boost::extents[feature_grid.ny][feature_grid.nx]);

    std::cout << "  Starting classifier evaluation ..." << std::endl;
    std::cout << "\n*** NO CLASS VALUE = " << 0 << "***" << std::endl;

    if (class_index == 0) {
        empty_windows.clear();
        std::cout << "last_iy = " << last_iy << ", last_ix = " << last_ix << std::endl;
        resize_feature_matrix(feature_matrix, positions);
        std::cout << "*** m_data size = " << feature_matrix.size1() << " ***\n\n";
        std::size_t r = 0;
        for (int iy = 0; iy < rows; ++iy) {
            for (int ix = 0; ix < cols; ++ix, ++r) {
                // A row of the row-major matrix holds the window's FOREST_NUM_FEATURES floats.
                float* row = &feature_matrix(r, 0);
                if (!feature_grid.concatenate(ix, iy, grid_x_count, grid_y_count, grid_step,
                                              row)) {
                    empty_windows.push_back(static_cast<int>(r));
                    std::fill(row, row + FOREST_NUM_FEATURES, 0.0f);
                }
            }
        }
        std::cout << " Feature vectors stored  ..." << std::endl;
        forest.evalByCPU(feature_matrix);
    }

    VISION_CHECK(feature_matrix.size1() == positions &&
                 "every part's window must have the positions of part 0's window");
    const boost::numeric::ublas::matrix<float>& c = forest.confidences();
    VISION_CHECK(c.size1() == positions && c.size2() > FOREST_REFERENCE_CLASS &&
                 "the forest result must hold every window and the reference class");

    std::vector<char> empty(positions, 0);
    for (int r : empty_windows) {
        VISION_CHECK(r >= 0 && static_cast<std::size_t>(r) < positions);
        empty[r] = 1;
    }
    std::size_t r = 0;
    for (int iy = 0; iy < rows; ++iy) {
        for (int ix = 0; ix < cols; ++ix, ++r) {
            const double part = c(r, class_index);
            const double reference = c(r, FOREST_REFERENCE_CLASS);
            score_grid.grid[iy][ix] =
                empty[r] ? 0.0f : static_cast<float>(part / (reference + 1e-6));
        }
    }
    std::cout << "  Done classifier evaluation" << std::endl;

    score_grid.setTransforms(feature_grid, part_param.pos_offset_x() * scale,
                             part_param.pos_offset_y() * scale);
    if (squeeze) squeezeScoreGrid(score_grid);
}

void squeezeScoreGrid(ScoreGrid& score_grid) {
    const int width = static_cast<int>(score_grid.grid.shape()[1]);
    const int height = static_cast<int>(score_grid.grid.shape()[0]);
    const int minx = 0, maxx = width, miny = 0, maxy = height;
    std::cout << "Minx,Maxx,Miny,maxy " << minx << " " << maxx << " " << miny << " " << maxy
              << std::endl;
    std::cout << "grid_width " << width << "grid_height " << height << std::endl;
    VISION_CHECK(maxx > minx && maxy > miny);
    // The box is the whole grid; it keeps its size rather than gaining a zero row and column.
    score_grid.crop(minx, maxx - 1, miny, maxy - 1);
}

}  // namespace forest_variant
}  // namespace part_detect
