// A 3-D position or direction of the car-model geometry. The same record also holds spherical
// coordinates (radius, azimuth, polar angle) after Convert_to_Spherical; nothing marks which form
// a point holds, the caller keeps track.
#ifndef CARFIT_POINT_HPP
#define CARFIT_POINT_HPP

#include <ostream>

struct point {
    // Cartesian x, y, z; in spherical form: radius, azimuth from +x towards +y in (-pi, pi],
    // polar angle from +z in [0, pi], both in radians.
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    point() = default;
    point(double px, double py, double pz) : x(px), y(py), z(pz) {}

    point& operator+=(const point& b);
    point& operator-=(const point& b);

    double length() const;
    // Divides by the length in place; the zero point becomes non-finite.
    void Normalize();
    void Convert_to_Spherical();
    void Convert_to_Cartesian();
};

// Cross product a x b.
point operator&&(const point& a, const point& b);
bool operator==(const point& a, const point& b);
bool operator!=(const point& a, const point& b);
point operator*(double s, const point& a);
point operator*(const point& a, double s);
point operator+(const point& a, const point& b);
point operator-(const point& a, const point& b);

// Writes "(x, y, z)" and leaves the stream in fixed notation with precision 15.
std::ostream& operator<<(std::ostream& os, const point& p);

#endif
