// Homogeneous 3 x 3 transforms of the image plane. A point is (x, y, 1) and a direction
// (x, y, 0), x being the image column and y the row; transforms act on column vectors
// (p' = T p) and points are mapped without dividing by w.
#ifndef VISION_COMMON_HOMOMATH_HOMOGENEOUSCOORDS_HPP
#define VISION_COMMON_HOMOMATH_HOMOGENEOUSCOORDS_HPP

#include "common/Check.hpp"
#include "common/homomath/BoostMath.hpp"
#include "common/homomath/HomoMathExport.hpp"

namespace hc {

HOMOMATH_EXPORT boost_math::double_vector get_point(double x, double y);   // (x, y, 1)
HOMOMATH_EXPORT boost_math::double_vector get_vector(double x, double y);  // (x, y, 0)

// Length of the (x, y) part. Stops on "v.size() == 3".
HOMOMATH_EXPORT double norm(const boost_math::double_vector& v);

HOMOMATH_EXPORT boost_math::double_matrix get_translation_matrix(double dx, double dy);
HOMOMATH_EXPORT boost_math::double_matrix get_scaling_matrix(double s);  // diag(s, s, 1)
HOMOMATH_EXPORT boost_math::double_matrix get_rotation_matrix(
    double angle);  // radians, counter-clockwise

// Rows (R00, R01, dx), (R10, R11, dy), (0, 0, 1). Stops on "R.size1() == 2 && R.size2() == 2".
HOMOMATH_EXPORT boost_math::double_matrix get_homogeneous_matrix(const boost_math::double_matrix& R,
                                                                 double dx, double dy);

// Inverse of an affine transform; a zero determinant of the linear part is not tested for.
// Stops on "T.size1() == 3 && T.size2() == 3", then on a last row other than exactly (0, 0, 1).
HOMOMATH_EXPORT boost_math::double_matrix inverse(const boost_math::double_matrix& T);

// Box of the mapped corner pixels (0, 0), (width - 1, 0), (0, height - 1),
// (width - 1, height - 1). T must be 3 x 3, as for map_point.
HOMOMATH_EXPORT void get_transformed_bbox(const boost_math::double_matrix& T, int width, int height,
                                          double& xmin, double& ymin, double& xmax, double& ymax);
// ceil(xmax - xmin) x ceil(ymax - ymin) of that box: the identity of a 10 x 20 image gives
// 9 x 19.
HOMOMATH_EXPORT void get_transformed_size(const boost_math::double_matrix& T, int width, int height,
                                          int& out_width, int& out_height);

// The first two components of M (x, y, 1). Stops on "M.size1() == 3 && M.size2() == 3".
inline void map_point(const boost_math::double_matrix& M, double x, double y, double& x_out,
                      double& y_out) {
    VISION_CHECK(M.size1() == 3 && M.size2() == 3);
    x_out = M(0, 0) * x + M(0, 1) * y + M(0, 2);
    y_out = M(1, 0) * x + M(1, 1) * y + M(1, 2);
}

// Smallest (largest) element of a matrix column; of equal ones, the first.
// Stops on "c.size() > 0".
template <class Column>
double min(const Column& c) {
    VISION_CHECK(c.size() > 0);
    double best = c(0);
    for (typename Column::size_type i = 1; i < c.size(); ++i)
        if (c(i) < best) best = c(i);
    return best;
}

template <class Column>
double max(const Column& c) {
    VISION_CHECK(c.size() > 0);
    double best = c(0);
    for (typename Column::size_type i = 1; i < c.size(); ++i)
        if (c(i) > best) best = c(i);
    return best;
}

}  // namespace hc

#endif
