// A rigid pose: a unit rotation quaternion q, then a translation t (p -> R(q) p + t).
#ifndef MATH3D_TRANSFORM3_HPP
#define MATH3D_TRANSFORM3_HPP

#include "math3d/Quaternion.hpp"
#include "math3d/SpatialMathExport.hpp"
#include "math3d/Vector3.hpp"

namespace math3d {

class SPATIALMATH_EXPORT Transform3 {
public:
    // The identity: unit quaternion, zero translation.
    constexpr Transform3() : q(), t() {}
    constexpr Transform3(Quaternion const& q_, Vector3 const& t_) : q(q_), t(t_) {}
    explicit constexpr Transform3(Quaternion const& q_) : q(q_), t() {}

    // The pose that applies a first and this second: rotation q * a.q, translation
    // R(q) a.t + t.
    Transform3 compose(Transform3 const& a) const;
    // Rotation conj(q), translation -(R(q)^-1 t).
    Transform3 inverse() const;
    // The image R(q) p + t of a point p.
    Vector3 apply(Vector3 const& p) const;

    Quaternion q;
    Vector3 t;
};

}  // namespace math3d

#endif
