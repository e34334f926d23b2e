// A quaternion (w, x, y, z), scalar part first; rotations use unit quaternions.
#ifndef MATH3D_QUATERNION_HPP
#define MATH3D_QUATERNION_HPP

#include "math3d/SpatialMathExport.hpp"
#include "math3d/Vector3.hpp"

namespace math3d {

class Matrix3x3;

class SPATIALMATH_EXPORT Quaternion {
public:
    // The identity rotation (1, 0, 0, 0).
    constexpr Quaternion() : w(1.0), x(0.0), y(0.0), z(0.0) {}
    constexpr Quaternion(double w_, double x_, double y_, double z_)
        : w(w_), x(x_), y(y_), z(z_) {}
    // The unit quaternion of a rotation matrix, with w >= 0; the inverse of
    // Matrix3x3(Quaternion const&). It is computed from the largest of the trace and the
    // diagonal elements, so rotations near 180 degrees keep full precision. For an exact
    // half turn (w = 0) the largest of |x|, |y|, |z| is positive.
    explicit Quaternion(Matrix3x3 const& R);

    // The Hamilton product this * q: the rotation q first, then this.
    Quaternion compose(Quaternion const& q) const;
    // (w, -x, -y, -z): the inverse rotation of a unit quaternion.
    Quaternion conjugate() const;
    // The vector rotated by this unit quaternion.
    Vector3 rotate(Vector3 const& v) const;

    double w, x, y, z;
};

}  // namespace math3d

#endif
