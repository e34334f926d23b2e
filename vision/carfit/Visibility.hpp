// Which edges of a mesh a viewer looking from +z towards the origin can see, and the triangle
// tests behind it. Every visibility result holds one flag per entry of the mesh's edges.
#ifndef CARFIT_VISIBILITY_HPP
#define CARFIT_VISIBILITY_HPP

#include "carfit/Mesh.hpp"
#include "carfit/Point.hpp"

#include <opencv2/core.hpp>

#include <vector>

struct Visibility {
    // True when p = p2 + u (p0 - p2) + v (p1 - p2) has u + v < 1; the signs are not tested.
    static bool Point_In_Triangle(const point& p0, const point& p1, const point& p2, point p);

    // Where the line through l1 and l2 meets the triangle's plane; true when that point lies
    // in the triangle (or within 0.001 of a corner). A parallel line leaves hit unchanged.
    static bool IntersectionPoint_Triangle_Line(point p1, point p2, point p3, point l1, point l2,
                                                point& hit);

    // The point of the triangle B + s E0 + t E1 (s, t >= 0, s + t <= 1) closest to P and its
    // squared distance.
    static void PointTriangleDistance(point P, point B, point E0, point E1, point& closest,
                                      float& squared_distance);

    // Edges of the faces whose stored normal is within 90 degrees of +z (Hidden_line_removal)
    // or within about 100 degrees (Hidden_line_removal2).
    static void Hidden_line_removal(const Mesh& mesh, std::vector<bool>& visible);
    static void Hidden_line_removal2(const Mesh& mesh, std::vector<bool>& visible);
    // Edges with an end point that no face hides from an eye on the +z axis.
    static void Hidden_line_removal1(const Mesh& mesh, std::vector<bool>& visible);

    // Flags the edges of the front faces; with draw, paints each flagged edge red (8-bit
    // three-channel image, blue-green-red) wherever one of its own faces is the nearest surface
    // of the z-buffer. pts2d holds the projected vertices (x = column, y = row); the face slots
    // of the edges must be filled (Mesh::adjoining_faces_in_edge_struct).
    static void ZBuffering(const Mesh& mesh, std::vector<bool>& visible,
                           const std::vector<point>& pts2d, cv::Mat& image, bool draw);
};

#endif
