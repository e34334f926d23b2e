/*
 * Composes, inverts and applies rigid poses by expanding the quaternion to a matrix, which
 * requires q to be of unit length.
 */
#include "math3d/Transform3.hpp"

#include "math3d/Matrix3x3.hpp"

namespace math3d {

Transform3 Transform3::compose(Transform3 const& a) const {
    return Transform3(q.compose(a.q), Matrix3x3(q) * a.t + t);
}

Transform3 Transform3::inverse() const {
    Quaternion const qi = q.conjugate();
    return Transform3(qi, -(Matrix3x3(qi) * t));
}

Vector3 Transform3::apply(Vector3 const& p) const { return Matrix3x3(q) * p + t; }

}  // namespace math3d
