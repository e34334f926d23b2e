// A regular grid of descriptor positions over an oriented box, one 96-float shape descriptor
// per position once part_detect::computeDescriptorGrid has filled it.
//
// Position (ix, iy) lies at rect.part_pos + (rect.min_x + ix * step) * rect.part_x_axis +
// (rect.min_y + iy * step) * rect.part_y_axis; desc[iy][ix] is its descriptor, empty where
// none could be computed.
#ifndef PARTDETECT_COMMON_FEATUREGRID_HPP
#define PARTDETECT_COMMON_FEATUREGRID_HPP

#include <vector>

#include "common/homomath/BoostMath.hpp"
#include "partdetect/common/PartBBox.hpp"
#include "partdetect/common/PartCommonExport.hpp"

class PARTCOMMON_EXPORT FeatureGrid {
public:
    // Length of one cell's descriptor.
    static const int DESC_LENGTH = 96;

    // A grid over the box; step in pixels along unit axes.
    FeatureGrid(const PartBBox& rect, double step, int desc_size);
    // A grid over the whole image from (0, 0) to (img_width, img_height), in the frame of the
    // two axes anchored at the image origin (axes of any length; a position advances by step
    // times an axis). Stops on "img_width > 0 && img_height > 0",
    // "x_axis.size() == 2 && y_axis.size() == 2" and, for parallel or zero axes, on
    // "det_axes != 0".
    FeatureGrid(int img_width, int img_height, boost_math::double_vector x_axis,
                boost_math::double_vector y_axis, double step, int desc_size);

    // nx = floor((max_x - min_x + 1) / step) + 1, ny likewise; desc grows to ny rows of nx
    // empty cells. Stops on "step > 0" and on extents that give no finite grid
    // ("std::isfinite(extent_x) && std::isfinite(extent_y)").
    void init();

    // The feature vector of the window of grid_x_count x grid_y_count cells whose first cell is
    // (grid_pos_x, grid_pos_y); window cell (i, j) is desc[grid_pos_y + round(i * grid_step)]
    // [grid_pos_x + round(j * grid_step)], grid_step in cells. With N cells, window cell
    // k = i * grid_x_count + j fills floats 96 (N - 1 - k) ... 96 (N - 1 - k) + 95: the
    // vectors the classifiers are trained on and evaluated on share this reverse order.
    // False when a window cell is empty: the buffer form leaves out untouched (it must hold
    // 96 N floats), the vector form leaves out empty.
    // Stops on "grid_pos_x >= 0 && grid_pos_x + boost_math::round(grid_step*(grid_x_count - 1))
    // < nx", the same for y, and on a filled cell of another length
    // ("(int)cell.size() == FeatureGrid::DESC_LENGTH").
    bool concatenate(int grid_pos_x, int grid_pos_y, int grid_x_count, int grid_y_count,
                     double grid_step, float* out) const;
    bool concatenate(int grid_pos_x, int grid_pos_y, int grid_x_count, int grid_y_count,
                     double grid_step, std::vector<float>& out) const;

    PartBBox rect;
    double step;
    int desc_size;  // the descriptor patch spans 2 desc_size + 1 pixels
    int nx;         // columns, along rect.part_x_axis
    int ny;         // rows, along rect.part_y_axis
    std::vector<std::vector<std::vector<float>>> desc;  // [iy][ix] -> 96 floats or empty
};

#endif
