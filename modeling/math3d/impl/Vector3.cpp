/*
 * Implements component-wise arithmetic, products and lengths of 3-D vectors, and fixes the memory
 * layout that values() depends on. Division checks for zero before computing anything, so it
 * throws rather than returning infinities from a zero divisor.
 */
#include "math3d/Vector3.hpp"

#include <cmath>
#include <cstddef>
#include <type_traits>

namespace math3d {

// values() hands out &x as an array of three doubles.
static_assert(std::is_standard_layout<Vector3>::value, "Vector3 must be standard layout");
// Padding or an added member would break callers that index the pointer from 0 to 2.
static_assert(sizeof(Vector3) == 3 * sizeof(double), "Vector3 must hold exactly x, y, z");
static_assert(offsetof(Vector3, y) == sizeof(double) && offsetof(Vector3, z) == 2 * sizeof(double),
              "Vector3 components must be contiguous");

const Vector3 Vector3::I(1.0, 0.0, 0.0);
const Vector3 Vector3::J(0.0, 1.0, 0.0);
const Vector3 Vector3::K(0.0, 0.0, 1.0);

double Vector3::coord(int i) const {
    switch (i) {
    case 0: return x;
    case 1: return y;
    case 2: return z;
    default: throw BadIndex(i);
    }
}

// A NaN component makes a vector unequal even to itself.
bool Vector3::operator==(Vector3 const& v) const { return x == v.x && y == v.y && z == v.z; }

bool Vector3::operator!=(Vector3 const& v) const { return !(*this == v); }

bool Vector3::operator>=(Vector3 const& v) const { return x >= v.x && y >= v.y && z >= v.z; }

Vector3 Vector3::operator+(Vector3 const& v) const { return Vector3(x + v.x, y + v.y, z + v.z); }

Vector3 Vector3::operator-(Vector3 const& v) const { return Vector3(x - v.x, y - v.y, z - v.z); }

Vector3 Vector3::operator-() const { return Vector3(-x, -y, -z); }

// Each component reads only its own counterpart, so v may be this same vector.
Vector3& Vector3::operator+=(Vector3 const& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
}

Vector3& Vector3::operator-=(Vector3 const& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
}

Vector3 Vector3::operator*(double s) const { return Vector3(x * s, y * s, z * s); }

// The test also catches -0.0. Each component is divided directly, since the reciprocal of a
// subnormal s could overflow.
Vector3 Vector3::operator/(double s) const {
    if (s == 0.0) throw DivisionByZero();
    return Vector3(x / s, y / s, z / s);
}

Vector3 Vector3::operator*(Vector3 const& v) const { return Vector3(x * v.x, y * v.y, z * v.z); }

Vector3& Vector3::operator*=(Vector3 const& v) {
    x *= v.x;
    y *= v.y;
    z *= v.z;
    return *this;
}

Vector3 Vector3::operator/(Vector3 const& v) const {
    if (v.x == 0.0 || v.y == 0.0 || v.z == 0.0) throw DivisionByZero();
    return Vector3(x / v.x, y / v.y, z / v.z);
}

// The order of the operands matters: I.cross(J) is K, while J.cross(I) is -K.
Vector3 Vector3::cross(Vector3 const& v) const {
    return Vector3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
}

double Vector3::dot(Vector3 const& v) const { return x * v.x + y * v.y + z * v.z; }

// hypot scales internally, so tiny and huge vectors neither underflow nor overflow.
double Vector3::norm() const { return std::hypot(x, y, z); }

// The squares are not scaled, so unlike norm() this can overflow or underflow for extreme
// components.
double Vector3::norm2() const { return x * x + y * y + z * z; }

Vector3 Vector3::unit() const {
    // Scaling by the largest component first keeps subnormal vectors accurate.
    double const m = std::fmax(std::fabs(x), std::fmax(std::fabs(y), std::fabs(z)));
    // Only a zero vector has to be refused here; the length taken below is then at least about 1.
    if (m == 0.0) throw DivisionByZero();
    // The largest component becomes 1 or -1. For (3, 0, 4), m = 4 gives (0.75, 0, 1) of length
    // 1.25, and the result is (0.6, 0, 0.8).
    Vector3 const s(x / m, y / m, z / m);
    return s / s.norm();
}

Vector3 operator*(double s, Vector3 const& v) { return v * s; }

}  // namespace math3d
