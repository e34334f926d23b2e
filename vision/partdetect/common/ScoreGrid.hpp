// One part's score grid at one scale, rotation and orientation, with the two transforms that
// place every cell in the image the feature grid was computed on: cell (x, y) lies at image
// point Ti2 * T2g * (x, y, 1). Both detector variants (AdaBoost and random forest) fill it.
// Header-only: it needs libhomomath, and FeatureGrid only for its members.
#ifndef PARTDETECT_COMMON_SCOREGRID_HPP
#define PARTDETECT_COMMON_SCOREGRID_HPP

#include <boost/numeric/ublas/matrix.hpp>

#include "common/Check.hpp"
#include "common/homomath/BoostMath.hpp"
#include "common/homomath/HomogeneousCoords.hpp"
#include "partdetect/common/FeatureGrid.hpp"
#include "partdetect/common/FloatGrid.hpp"
#include "partdetect/common/MultiArrayTransform.hpp"
#include "partdetect/common/PartCommonExport.hpp"

class PARTCOMMON_EXPORT ScoreGrid {
public:
    // An empty grid and both transforms the identity.
    ScoreGrid()
        : Ti2(boost::numeric::ublas::identity_matrix<double>(3)),
          T2g(boost::numeric::ublas::identity_matrix<double>(3)) {}

    // Ti2 from the feature grid's box (its axes as columns, its position as translation);
    // T2g = translation(min_x, min_y) * diag(step, step, 1) with (offset_x, offset_y) in the
    // last column in place of 0: cell (x, y) lands at the frame-2 point (min_x + step x +
    // offset_x, min_y + step y + offset_y), the window's first descriptor moved by the part's
    // position offset in the window (pixels at scale 1 times the scale).
    void setTransforms(const FeatureGrid& feature_grid, double offset_x, double offset_y) {
        const PartBBox& r = feature_grid.rect;
        Ti2 = boost_math::double_matrix(3, 3);
        Ti2(0, 0) = r.part_x_axis(0);
        Ti2(0, 1) = r.part_y_axis(0);
        Ti2(0, 2) = r.part_pos(0);
        Ti2(1, 0) = r.part_x_axis(1);
        Ti2(1, 1) = r.part_y_axis(1);
        Ti2(1, 2) = r.part_pos(1);
        Ti2(2, 0) = 0;
        Ti2(2, 1) = 0;
        Ti2(2, 2) = 1;
        boost_math::double_matrix S = hc::get_scaling_matrix(feature_grid.step);
        S(0, 2) = offset_x;
        S(1, 2) = offset_y;
        T2g = boost::numeric::ublas::prod(hc::get_translation_matrix(r.min_x, r.min_y), S);
    }

    // Keeps the cells of columns minx..maxx and rows miny..maxy (inclusive) as a new grid of
    // maxy - miny + 1 rows by maxx - minx + 1 columns; every non-zero cell inside keeps its
    // value, and T2g absorbs the shift so that each kept cell keeps its point in frame 2.
    // Stops on "minx >= 0 && miny >= 0 && maxx >= minx && maxy >= miny".
    void crop(int minx, int maxx, int miny, int maxy) {
        VISION_CHECK(minx >= 0 && miny >= 0 && maxx >= minx && maxy >= miny);
        FloatGrid2 cropped(boost::extents[maxy - miny + 1][maxx - minx + 1]);
        multi_array_op::transform_grid_fixed_size(grid, cropped,
                                                  hc::get_translation_matrix(-minx, -miny), 0.0f,
                                                  multi_array_op::TM_FORWARD);
        grid.resize(boost::extents[cropped.shape()[0]][cropped.shape()[1]]);
        grid = cropped;
        T2g = boost::numeric::ublas::prod(T2g, hc::get_translation_matrix(minx, miny));
    }

    FloatGrid2 grid;                // one score per window position, [row y][column x]
    boost_math::double_matrix Ti2;  // frame 2 (the feature grid's frame) into the image
    boost_math::double_matrix T2g;  // cell coordinates (x, y) into frame 2
};

#endif
