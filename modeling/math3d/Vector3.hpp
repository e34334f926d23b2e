// A 3-D vector of doubles.
#ifndef MATH3D_VECTOR3_HPP
#define MATH3D_VECTOR3_HPP

#include "math3d/Exceptions.hpp"
#include "math3d/SpatialMathExport.hpp"

namespace math3d {

class SPATIALMATH_EXPORT Vector3 {
public:
    typedef math3d::DivisionByZero DivisionByZero;
    typedef math3d::BadIndex BadIndex;

    // The unit axes; constant-initialised, so they are valid before any other initialiser runs.
    static const Vector3 I;
    static const Vector3 J;
    static const Vector3 K;

    constexpr Vector3() : x(0.0), y(0.0), z(0.0) {}
    constexpr Vector3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}

    // The three components in the order x, y, z.
    double* values() { return &x; }
    double const* values() const { return &x; }
    // Component 0, 1 or 2; another index throws BadIndex.
    double coord(int i) const;

    // Exact comparison of all three components.
    bool operator==(Vector3 const& v) const;
    bool operator!=(Vector3 const& v) const;
    // True only when every component is at least the other's (false when one is NaN).
    bool operator>=(Vector3 const& v) const;

    Vector3 operator+(Vector3 const& v) const;
    Vector3 operator-(Vector3 const& v) const;
    Vector3 operator-() const;
    Vector3& operator+=(Vector3 const& v);
    Vector3& operator-=(Vector3 const& v);
    Vector3 operator*(double s) const;
    // Throws DivisionByZero when s is zero.
    Vector3 operator/(double s) const;

    // Component-wise product and quotient; the quotient throws DivisionByZero when a component
    // of v is zero.
    Vector3 operator*(Vector3 const& v) const;
    Vector3& operator*=(Vector3 const& v);
    Vector3 operator/(Vector3 const& v) const;

    Vector3 cross(Vector3 const& v) const;
    double dot(Vector3 const& v) const;
    double norm() const;
    // The squared length.
    double norm2() const;
    // The vector divided by its length; the zero vector throws DivisionByZero.
    Vector3 unit() const;

    double x, y, z;
};

SPATIALMATH_EXPORT Vector3 operator*(double s, Vector3 const& v);

}  // namespace math3d

#endif
