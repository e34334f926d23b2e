/*
 * Does the geometry of a triangle mesh: it rotates, centres and scales the vertices, measures
 * faces, and links edges with the faces beside them. The face methods fetch their positions
 * through corners, which checks the indices first. The links are indices into the edge and face
 * lists, so add_edge must have collected the edges before the two adjoining methods run, and both
 * must run again when either list changes. Rotation and scaling alter the vertices in place, while
 * the projection fills a separate list.
 */
#include "carfit/Mesh.hpp"

#include "common/Check.hpp"

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace {

// Degrees to radians as the fitting has always converted them: 3.1415 stands in for pi.
constexpr double kPiApprox = 3.1415;

// Rounds to single precision and widens again, so rotated coordinates hold float values although
// they are stored as double.
double toFloat(double v) { return static_cast<double>(static_cast<float>(v)); }

// c, s and ms are the cosine, the sine and the negated sine. The results go to temporaries first
// because each one needs the old coordinates. With c = 0 and s = 1 about Z, (1, 0, 0) becomes (0,
// -1, 0).
void rotateInPlace(point& p, int axis, double c, double s, double ms) {
    double nx = p.x, ny = p.y, nz = p.z;
    switch (axis) {
    case X_AXIS:
        ny = c * p.y + s * p.z;
        nz = ms * p.y + c * p.z;
        break;
    case Y_AXIS:
        nx = c * p.x + ms * p.z;
        nz = s * p.x + c * p.z;
        break;
    case Z_AXIS:
        nx = c * p.x + s * p.y;
        ny = ms * p.x + c * p.y;
        break;
    default:
        return;
    }
    p.x = toFloat(nx);
    p.y = toFloat(ny);
    p.z = toFloat(nz);
}

// Compares two edges without regard to direction.
bool samePair(long a, long b, long u, long v) { return (a == u && b == v) || (a == v && b == u); }

}  // namespace

// Copies just the vertices and faces. The target's edges, sphere_points and profile_points keep
// their earlier contents.
Mesh& Mesh::operator=(const Mesh& source) {
    if (this != &source) {
        vertices = source.vertices;
        faces = source.faces;
    }
    return *this;
}

// Turns the mesh about an axis through the origin, not through its centre. The angle is in
// degrees, and an unknown axis changes nothing. Without rotate_normals the stored normals keep
// their old direction.
void Mesh::Rotate_around_axis(float angle, int axis, bool rotate_normals) {
    if (axis != X_AXIS && axis != Y_AXIS && axis != Z_AXIS) return;
    const double theta = static_cast<double>(angle) * kPiApprox / 180.0;
    const double c = static_cast<float>(std::cos(theta));
    const double s = static_cast<float>(std::sin(theta));
    const double ms = static_cast<float>(-std::sin(theta));
    for (point& v : vertices) rotateInPlace(v, axis, c, s, ms);
    if (rotate_normals) {
        for (triangle& f : faces) rotateInPlace(f.normal, axis, c, s, ms);
    }
}

// Averages the vertices. The mesh must not be empty, since 0 / 0 would make the results NaN.
void Mesh::calc_center(double& cx, double& cy, double& cz) const {
    cx = cy = cz = 0.0;
    for (const point& v : vertices) {
        cx += v.x;
        cy += v.y;
        cz += v.z;
    }
    const double n = static_cast<double>(vertices.size());
    cx /= n;
    cy /= n;
    cz /= n;
}

// Visits each ordered pair, including a vertex with itself, hence the division by n * n. Two
// points 10 apart give a maximum of 10 and a mean of 20 / 4 = 5. The time grows with the square of
// the vertex count.
void Mesh::calc_max_mean_length(double& max, double& mean) const {
    max = 0.0;
    mean = 0.0;
    for (const point& a : vertices) {
        for (const point& b : vertices) {
            const double d = (a - b).length();
            mean += d;
            if (d > max) max = d;
        }
    }
    const double n = static_cast<double>(vertices.size());
    mean /= n * n;
}

// Moves the centroid to the origin and scales the mesh so that the mean pair distance becomes 100.
// Returns 1 when the vertices were changed and 0 when they were left as they were. A mean of 5
// gives a factor of 20.
int Mesh::scale_and_translate() {
    std::cout << vertices.size() << std::endl;
    if (vertices.empty()) return 0;
    double max = 0.0, mean = 0.0;
    calc_max_mean_length(max, mean);
    // Coincident vertices have no size to scale to 100; dividing by 0 would turn them into NaN.
    if (!(mean > 0.0) || !std::isfinite(mean)) return 0;
    // The centroid is complete before any vertex moves; both are measured on the old positions.
    long double sx = 0.0L, sy = 0.0L, sz = 0.0L;
    for (const point& v : vertices) {
        sx += v.x;
        sy += v.y;
        sz += v.z;
    }
    const long double n = static_cast<long double>(vertices.size());
    const point centroid(static_cast<double>(sx / n), static_cast<double>(sy / n),
                         static_cast<double>(sz / n));
    const double factor = 100.0 / mean;
    for (point& v : vertices) v = (v - centroid) * factor;
    return 1;
}

// Works on a copy, so the vertices stay as they are. Each point has its x overwritten between the
// two conversions, and the value used is 10000, not 1.
void Mesh::Project_point_cloud_onto_unit_sphere() {
    sphere_points = vertices;
    for (point& p : sphere_points) {
        p.Convert_to_Spherical();
        p.x = 10000.0;
        p.Convert_to_Cartesian();
    }
}

namespace {

// The three corner positions of a face, with its indices checked against the mesh.
void corners(const Mesh& m, int face, point& p0, point& p1, point& p2) {
    // The face index is tested before faces is read, and the vertex indices before vertices is.
    // The sign test precedes the cast, which would turn a negative index into a large number.
    VISION_CHECK(face >= 0 && static_cast<std::size_t>(face) < m.faces.size());
    const triangle& t = m.faces[face];
    VISION_CHECK(t.vertices.size() >= 3);
    const long n = static_cast<long>(m.vertices.size());
    for (int k = 0; k < 3; ++k) VISION_CHECK(t.vertices[k] >= 0 && t.vertices[k] < n);
    p0 = m.vertices[t.vertices[0]];
    p1 = m.vertices[t.vertices[1]];
    p2 = m.vertices[t.vertices[2]];
}

}  // namespace

point Mesh::poly_face_normal(int face) const {
    point p0, p1, p2;
    corners(*this, face, p0, p1, p2);
    // Between two points && is an overloaded operator that yields a point, not the logical and.
    point n = (p1 - p0) && (p2 - p0);
    n.Normalize();
    return n;
}

// Heron's formula with h as half the perimeter: sides 3, 4 and 5 give h = 6 and an area of sqrt(6
// * 3 * 2 * 1) = 6.
double Mesh::poly_area(int face) const {
    point p0, p1, p2;
    corners(*this, face, p0, p1, p2);
    const double d01 = (p0 - p1).length();
    const double d12 = (p1 - p2).length();
    const double d02 = (p0 - p2).length();
    const double h = (d01 + d12 + d02) / 2.0;
    return std::sqrt(h * (h - d01) * (h - d12) * (h - d02));
}

point Mesh::poly_face_center(int face) const {
    point p0, p1, p2;
    corners(*this, face, p0, p1, p2);
    return point((p0.x + p1.x + p2.x) / 3.0, (p0.y + p1.y + p2.y) / 3.0,
                 (p0.z + p1.z + p2.z) / 3.0);
}

point Mesh::poly_generate_random_point(int face) const {
    point p0, p1, p2;
    corners(*this, face, p0, p1, p2);
    // The divisor equals glibc's RAND_MAX, which puts both numbers in 0..1.
    const double r1 = std::rand() / 2147483647.0;
    const double r2 = std::rand() / 2147483647.0;
    // The square root spreads the points evenly over the face instead of crowding them at corner
    // 0. The three weights add up to 1: r1 = 0.25 and r2 = 0.5 give 0.5, 0.25 and 0.25.
    const double q = std::sqrt(r1);
    return ((1.0 - q) * p0 + ((1.0 - r2) * q) * p1) + (q * r2) * p2;
}

// Stores the smaller index first, so (7, 3) and (3, 7) count as one edge and a repeat adds
// nothing. The search is linear in the number of edges.
void Mesh::add_edge(long a, long b) {
    if (b < a) std::swap(a, b);
    for (const edge& e : edges) {
        if (e.vertex_a == a && e.vertex_b == b) return;
    }
    edge e;
    e.vertex_a = a;
    e.vertex_b = b;
    edges.push_back(e);
}

// Records for each triangle the list positions of its three sides. A side that is not in the edge
// list keeps its earlier value.
void Mesh::adjoining_edges_in_face() {
    for (triangle& t : faces) {
        if (t.vertices.size() < 3) continue;
        const long v0 = t.vertices[0], v1 = t.vertices[1], v2 = t.vertices[2];
        for (std::size_t k = 0; k < edges.size(); ++k) {
            const long a = edges[k].vertex_a, b = edges[k].vertex_b;
            if (samePair(a, b, v0, v1))
                t.edge_01 = static_cast<long>(k);
            else if (samePair(a, b, v1, v2))
                t.edge_12 = static_cast<long>(k);
            else if (samePair(a, b, v0, v2))
                t.edge_02 = static_cast<long>(k);
        }
    }
}

void Mesh::adjoining_faces_in_edge_struct() {
    for (edge& e : edges) {
        int found = 0;
        // The scan stops at two faces, so an edge shared by three keeps the two with the lowest
        // indices. For a border edge only face_a is written.
        for (std::size_t i = 0; i < faces.size() && found < 2; ++i) {
            const triangle& t = faces[i];
            if (t.vertices.size() < 3) continue;
            const long v0 = t.vertices[0], v1 = t.vertices[1], v2 = t.vertices[2];
            if (samePair(e.vertex_a, e.vertex_b, v0, v1) ||
                samePair(e.vertex_a, e.vertex_b, v1, v2) ||
                samePair(e.vertex_a, e.vertex_b, v0, v2)) {
                if (found == 0)
                    e.face_a = static_cast<long>(i);
                else
                    e.face_b = static_cast<long>(i);
                ++found;
            }
        }
    }
}

std::ostream& operator<<(std::ostream& os, const Mesh& mesh) {
    for (const triangle& t : mesh.faces) os << t << std::endl;
    os << "\nNo. of triangles = " << mesh.faces.size() << std::endl;
    return os;
}
