/*
 * Converts rotation matrices to unit quaternions and composes, conjugates and applies them. The
 * conversion and the product share one sign convention with Matrix3x3(Quaternion const&), so
 * products of quaternions and of matrices agree.
 */
#include "math3d/Quaternion.hpp"

#include <cmath>

#include "math3d/Matrix3x3.hpp"

namespace math3d {

// R must be a rotation. For the half turn diag(-1, -1, 1) the trace -1 is below m[8] = 1, so the
// last branch gives z = 0.5 * sqrt(4) = 1 and w = 0.
Quaternion::Quaternion(Matrix3x3 const& R) {
    double const* m = R.values();
    double const trace = m[0] + m[4] + m[8];
    // The branch divides by the largest of |w|, |x|, |y|, |z|, which is at least 1/2.
    if (trace >= m[0] && trace >= m[4] && trace >= m[8]) {
        w = 0.5 * std::sqrt(1.0 + trace);
        double const f = 0.25 / w;
        x = (m[7] - m[5]) * f;
        y = (m[2] - m[6]) * f;
        z = (m[3] - m[1]) * f;
    } else if (m[0] >= m[4] && m[0] >= m[8]) {
        x = 0.5 * std::sqrt(1.0 + m[0] - m[4] - m[8]);
        double const f = 0.25 / x;
        w = (m[7] - m[5]) * f;
        y = (m[1] + m[3]) * f;
        z = (m[2] + m[6]) * f;
    } else if (m[4] >= m[8]) {
        y = 0.5 * std::sqrt(1.0 - m[0] + m[4] - m[8]);
        double const f = 0.25 / y;
        w = (m[2] - m[6]) * f;
        x = (m[1] + m[3]) * f;
        z = (m[5] + m[7]) * f;
    } else {
        z = 0.5 * std::sqrt(1.0 - m[0] - m[4] + m[8]);
        double const f = 0.25 / z;
        w = (m[3] - m[1]) * f;
        x = (m[2] + m[6]) * f;
        y = (m[5] + m[7]) * f;
    }
    // Normalising removes rounding error, and the shared sign turns q into -q, the same rotation,
    // when w is negative.
    double const n = std::sqrt(w * w + x * x + y * y + z * z);
    double const s = (w < 0.0 ? -1.0 : 1.0) / n;
    w *= s;
    x *= s;
    y *= s;
    z *= s;
}

Quaternion Quaternion::compose(Quaternion const& q) const {
    return Quaternion(w * q.w - x * q.x - y * q.y - z * q.z,
                      w * q.x + x * q.w + y * q.z - z * q.y,
                      w * q.y - x * q.z + y * q.w + z * q.x,
                      w * q.z + x * q.y - y * q.x + z * q.w);
}

Quaternion Quaternion::conjugate() const { return Quaternion(w, -x, -y, -z); }

// Expands q (0, v) q* into two cross products, which holds only for unit length.
Vector3 Quaternion::rotate(Vector3 const& v) const {
    Vector3 const u(x, y, z);
    Vector3 const uv = u.cross(v);
    return v + uv * (2.0 * w) + u.cross(uv) * 2.0;
}

}  // namespace math3d
