// Mapping of directions onto faces, intersection of segments projected onto a sphere, and the
// search of an ascending sample table.
#ifndef CARFIT_FACEMAPPING_HPP
#define CARFIT_FACEMAPPING_HPP

#include "carfit/Point.hpp"

#include <vector>

// Follows dir from the origin to the plane of the face (p0, p1, p2). Returns the hit point
// when its face coordinates have u + v < 1, else (0, 0, 0); u and v are set unless dir is
// parallel to the plane.
point MapToFace(point p0, point p1, point p2, point dir, double& u, double& v);

// The crossing of the two segments projected radially onto the sphere of the given radius, or
// (0, 0, 0) when they do not meet.
point Intersect_Edges_on_sphere(point a0, point a1, point b0, point b1, double radius);

// The position, counted from 1, of an interior sample whose neighbours bracket x; 0 when
// there is none or the table has fewer than three values.
long BinarySearch(std::vector<double>& values, double x);

#endif
