// Resampling of float grids between frames and conversion of grid views into matrices.
// Header-only: it needs libhomomath (hc::inverse) but not libpartcommon, so the fitting
// program compiles it in without linking the detector code.
//
// A transform T21 is a 3 x 3 affine matrix that maps a point (x, y, 1) of frame 1 into frame 2,
// x being a grid's column (second index) and y its row (first index).
#ifndef PARTDETECT_COMMON_MULTIARRAYTRANSFORM_HPP
#define PARTDETECT_COMMON_MULTIARRAYTRANSFORM_HPP

#include <algorithm>
#include <cmath>

#include <boost/numeric/ublas/matrix.hpp>

#include "common/Check.hpp"
#include "common/homomath/BoostMath.hpp"
#include "common/homomath/HomogeneousCoords.hpp"
#include "partdetect/common/FloatGrid.hpp"

namespace multi_array_op {

enum TransformationMethod {
    TM_NEAREST = 0,   // every destination node takes the source node nearest to its preimage
    TM_BILINEAR = 1,  // every destination node is interpolated bilinearly at its preimage
    TM_FORWARD = 2    // every source node other than fill goes to the node nearest its image
};

namespace detail {

// floor(v) as an index when it lies in [0, n); false for values outside, also NaN and
// infinities, which must never reach an int conversion.
inline bool grid_index(double v, std::size_t n, int& index) {
    const double f = std::floor(v);
    if (!(f >= 0.0 && f < static_cast<double>(n))) return false;
    index = static_cast<int>(f);
    return true;
}

}  // namespace detail

// Fills grid_out completely from source under T21; T_out becomes the 3 x 3 identity (the
// transform from the fixed-size output into the frame T21 maps to).
// Stops on "T21.size1() == 3 && T21.size2() == 3", on the checks of hc::inverse, and, for
// TM_NEAREST and TM_BILINEAR, on a T21 whose linear part is singular or not finite
// ("det21 != 0 && std::isfinite(det21)"): those methods map every node back through the
// inverse. A method other than the three stops with "unknown transformation method" at the
// first node that maps inside the source.
inline void transform_grid_helper(const FloatGrid2& source, FloatGrid2& grid_out,
                                  const boost_math::double_matrix& T21, float fill,
                                  TransformationMethod method,
                                  boost_math::double_matrix& T_out) {
    VISION_CHECK(T21.size1() == 3 && T21.size2() == 3);
    T_out = boost::numeric::ublas::identity_matrix<double>(3);
    const boost_math::double_matrix T12 = hc::inverse(T21);

    const std::size_t src_h = source.shape()[0];
    const std::size_t src_w = source.shape()[1];
    const std::size_t out_h = grid_out.shape()[0];
    const std::size_t out_w = grid_out.shape()[1];

    if (method == TM_FORWARD) {
        std::fill(grid_out.data(), grid_out.data() + grid_out.num_elements(), fill);
        for (std::size_t x = 0; x < src_w; ++x) {
            for (std::size_t y = 0; y < src_h; ++y) {
                const float v = source[y][x];
                if (v == fill) continue;
                double tx, ty;
                hc::map_point(T21, static_cast<double>(x), static_cast<double>(y), tx, ty);
                int xo, yo;
                if (detail::grid_index(tx + 0.5, out_w, xo) &&
                    detail::grid_index(ty + 0.5, out_h, yo))
                    grid_out[yo][xo] = v;
            }
        }
        return;
    }

    const double det21 = T21(0, 0) * T21(1, 1) - T21(1, 0) * T21(0, 1);
    if (method == TM_NEAREST || method == TM_BILINEAR)
        VISION_CHECK(det21 != 0 && std::isfinite(det21));

    // Ten times the single-precision epsilon: preimages this close to a node take its value.
    const float kNodeTolerance = 1.1920929e-6f;
    for (std::size_t x = 0; x < out_w; ++x) {
        for (std::size_t y = 0; y < out_h; ++y) {
            grid_out[y][x] = fill;
            double sx, sy;
            hc::map_point(T12, static_cast<double>(x), static_cast<double>(y), sx, sy);
            const double offset = method == TM_NEAREST ? 0.5 : 0.0;
            int xi, yi;
            if (!detail::grid_index(sx + offset, src_w, xi) ||
                !detail::grid_index(sy + offset, src_h, yi))
                continue;
            if (method == TM_NEAREST) {
                grid_out[y][x] = source[yi][xi];
            } else if (method == TM_BILINEAR) {
                const float dx = static_cast<float>(sx - xi);
                const float dy = static_cast<float>(sy - yi);
                if (dx < kNodeTolerance && dy < kNodeTolerance) {
                    grid_out[y][x] = source[yi][xi];
                } else if (xi + 1 < static_cast<int>(src_w) && yi + 1 < static_cast<int>(src_h)) {
                    grid_out[y][x] = (1 - dy) * (1 - dx) * source[yi][xi] +
                                     (1 - dy) * dx * source[yi][xi + 1] +
                                     (1 - dx) * dy * source[yi + 1][xi] +
                                     dy * dx * source[yi + 1][xi + 1];
                }
            } else {
                VISION_CHECK(false && "unknown transformation method");
            }
        }
    }
}

// Resamples source into grid_out, whose extents stay as they are, under T21 (source
// coordinates into grid_out coordinates); nodes that receive nothing hold fill.
// Stops on "grid_out.shape()[0] > 0 && grid_out.shape()[1] > 0" and on the checks of
// transform_grid_helper.
inline void transform_grid_fixed_size(const FloatGrid2& source, FloatGrid2& grid_out,
                                      const boost_math::double_matrix& T21, float fill,
                                      TransformationMethod method) {
    VISION_CHECK(grid_out.shape()[0] > 0 && grid_out.shape()[1] > 0);
    boost_math::double_matrix T_out;
    transform_grid_helper(source, grid_out, T21, fill, method, T_out);
}

// M becomes a matrix of the view's extents with M(i, j) = view[i][j]; works on any 2-D view
// of a FloatGrid2, such as one 3 x 3 slice [s][r] of a FloatGrid4 of transforms.
template <class View>
void array_to_matrix(const View& view, boost_math::double_matrix& M) {
    const std::size_t rows = view.shape()[0];
    const std::size_t cols = view.shape()[1];
    const auto base0 = view.index_bases()[0];
    const auto base1 = view.index_bases()[1];
    M.resize(rows, cols, true);
    for (std::size_t j = 0; j < cols; ++j)
        for (std::size_t i = 0; i < rows; ++i)
            M(i, j) = static_cast<double>(view[base0 + static_cast<long>(i)]
                                              [base1 + static_cast<long>(j)]);
}

}  // namespace multi_array_op

#endif
