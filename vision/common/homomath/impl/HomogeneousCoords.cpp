/*
 * Builds, inverts and applies the hc transforms. The matrix builders start from identity3 and fill
 * in only the first two rows, so the last row stays (0, 0, 1), which inverse demands of its input.
 * The size of a transformed image comes from the box of its mapped corners.
 */
#include "common/homomath/HomogeneousCoords.hpp"

#include <algorithm>

namespace hc {

using boost_math::double_matrix;
using boost_math::double_vector;

namespace {

// w decides whether a translation acts: with 1 the shift is added, with 0 it drops out.
double_vector triple(double x, double y, double w) {
    double_vector v(3);
    v(0) = x;
    v(1) = y;
    v(2) = w;
    return v;
}

double_matrix identity3() {
    double_matrix m(3, 3);
    // A uBLAS matrix made with a size alone has unset elements, so all nine are assigned.
    m.assign(boost::numeric::ublas::identity_matrix<double>(3));
    return m;
}

}  // namespace

double_vector get_point(double x, double y) { return triple(x, y, 1); }
double_vector get_vector(double x, double y) { return triple(x, y, 0); }

double norm(const double_vector& v) {
    VISION_CHECK(v.size() == 3);
    return std::sqrt(v(0) * v(0) + v(1) * v(1));
}

double_matrix get_translation_matrix(double dx, double dy) {
    double_matrix T = identity3();
    T(0, 2) = dx;
    T(1, 2) = dy;
    return T;
}

double_matrix get_scaling_matrix(double s) {
    double_matrix S = identity3();
    S(0, 0) = s;
    S(1, 1) = s;
    return S;
}

double_matrix get_rotation_matrix(double angle) {
    double_matrix R = identity3();
    R(0, 0) = std::cos(angle);
    R(0, 1) = -std::sin(angle);
    R(1, 0) = std::sin(angle);
    R(1, 1) = std::cos(angle);
    return R;
}

double_matrix get_homogeneous_matrix(const double_matrix& R, double dx, double dy) {
    VISION_CHECK(R.size1() == 2 && R.size2() == 2);
    double_matrix T = identity3();
    T(0, 0) = R(0, 0);
    T(0, 1) = R(0, 1);
    T(1, 0) = R(1, 0);
    T(1, 1) = R(1, 1);
    T(0, 2) = dx;
    T(1, 2) = dy;
    return T;
}

double_matrix inverse(const double_matrix& T) {
    VISION_CHECK(T.size1() == 3 && T.size2() == 3);
    VISION_CHECK(T(2, 0) == 0 && T(2, 1) == 0 && T(2, 2) == 1);
    const double det = T(0, 0) * T(1, 1) - T(1, 0) * T(0, 1);
    double_matrix Ti = identity3();
    Ti(0, 0) = T(1, 1) / det;
    Ti(0, 1) = -T(0, 1) / det;
    Ti(1, 0) = -T(1, 0) / det;
    Ti(1, 1) = T(0, 0) / det;
    // The shift of the inverse is minus the inverted linear part times the old shift, so that part
    // must be filled in first. Scale 2 with shift 6 gives 0.5 and -3.
    Ti(0, 2) = -(Ti(0, 0) * T(0, 2) + Ti(0, 1) * T(1, 2));
    Ti(1, 2) = -(Ti(1, 0) * T(0, 2) + Ti(1, 1) * T(1, 2));
    return Ti;
}

void get_transformed_bbox(const double_matrix& T, int width, int height, double& xmin,
                          double& ymin, double& xmax, double& ymax) {
    // An affine map takes its extreme x and y over a rectangle at the corners, so four points
    // suffice.
    const double cx[4] = {0, double(width - 1), 0, double(width - 1)};
    const double cy[4] = {0, 0, double(height - 1), double(height - 1)};
    for (int k = 0; k < 4; ++k) {
        double x, y;
        map_point(T, cx[k], cy[k], x, y);
        // The first corner sets all four limits, as the caller's values may be unset.
        if (k == 0) {
            xmin = xmax = x;
            ymin = ymax = y;
        } else {
            xmin = std::min(xmin, x);
            xmax = std::max(xmax, x);
            ymin = std::min(ymin, y);
            ymax = std::max(ymax, y);
        }
    }
}

void get_transformed_size(const double_matrix& T, int width, int height, int& out_width,
                          int& out_height) {
    double xmin, ymin, xmax, ymax;
    get_transformed_bbox(T, width, height, xmin, ymin, xmax, ymax);
    // Only differences count: a shift of 0.5 leaves the size unchanged.
    out_width = static_cast<int>(std::ceil(xmax - xmin));
    out_height = static_cast<int>(std::ceil(ymax - ymin));
}

}  // namespace hc
