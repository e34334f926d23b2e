/*
 * Arithmetic on three-component points. The same fields also serve for spherical coordinates, and
 * nothing in the object records which form it holds, so the caller must keep track of that between
 * the two conversions.
 */
#include "carfit/Point.hpp"

#include <cmath>
#include <iomanip>

point& point::operator+=(const point& b) {
    x += b.x;
    y += b.y;
    z += b.z;
    return *this;
}

point& point::operator-=(const point& b) {
    x -= b.x;
    y -= b.y;
    z -= b.z;
    return *this;
}

double point::length() const { return std::sqrt(x * x + y * y + z * z); }

// The length is taken once, before x changes, and must not be zero.
void point::Normalize() {
    const double len = length();
    x /= len;
    y /= len;
    z /= len;
}

// Leaves the radius in x, the azimuth in y and the angle from the z axis in z, both in radians:
// (0, 0, 2) becomes (2, 0, 0).
void point::Convert_to_Spherical() {
    const double r = std::sqrt(x * x + y * y + z * z);
    const double azimuth = std::atan2(y, x);
    const double polar = std::atan2(std::sqrt(x * x + y * y), z);
    x = r;
    y = azimuth;
    z = polar;
}

void point::Convert_to_Cartesian() {
    const double r = x, azimuth = y, polar = z;
    x = r * std::cos(azimuth) * std::sin(polar);
    y = r * std::sin(azimuth) * std::sin(polar);
    z = r * std::cos(polar);
}

// Cross product, not a logical test: the x axis && the y axis gives the z axis.
point operator&&(const point& a, const point& b) {
    return point(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

bool operator==(const point& a, const point& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool operator!=(const point& a, const point& b) { return !(a == b); }

point operator*(double s, const point& a) { return point(s * a.x, s * a.y, s * a.z); }

point operator*(const point& a, double s) { return point(a.x * s, a.y * s, a.z * s); }

point operator+(const point& a, const point& b) { return point(a.x + b.x, a.y + b.y, a.z + b.z); }

point operator-(const point& a, const point& b) { return point(a.x - b.x, a.y - b.y, a.z - b.z); }

// The fixed format and the precision stay set on os after the call.
std::ostream& operator<<(std::ostream& os, const point& p) {
    os << std::fixed << std::setprecision(15);
    os << "(" << p.x << ", " << p.y << ", " << p.z << ")";
    return os;
}
