/*
 * Turns a shape vector into a wireframe of 64 vertices, for a car or a bicycle, scaled to a fixed
 * size. Each builder adds the vertices in a fixed order, then on request the edges, and for the
 * car the faces, and last turns or flips, centres and scales the vertices. The tables and loops
 * name vertices by number, so an added or moved vertex shifts every index after it. A shape
 * without extent throws FitError before the division by it.
 */
#include "carfit/FitError.hpp"
#include "carfit/ObjectAlignment.hpp"

#include <cmath>
#include <string>

namespace {

// Degrees to radians as the fitting has always converted them: 3.1415 stands in for pi.
constexpr double kPiApprox = 3.1415;

struct Triple {
    double x, y, z;
};

Triple q(const ShapeVector& s, int k) { return {s[3 * k], s[3 * k + 1], s[3 * k + 2]}; }

// 360 degrees gives 6.283, about 0.0002 short of a full turn, so the last rim vertex falls beside
// the first and not exactly on it.
float rim_angle(int degrees) { return static_cast<float>(degrees * kPiApprox / 180.0); }

void add_face(Mesh& mesh, long a, long b, long c, const point& normal) {
    triangle t;
    t.empty();
    t.add(a);
    t.add(b);
    t.add(c);
    t.normal = normal;
    mesh.faces.push_back(t);
}

void add_edge_record(Mesh& mesh, long a, long b, long face_a = -1, long face_b = -1) {
    edge e;
    e.vertex_a = a;
    e.vertex_b = b;
    e.face_a = face_a;
    e.face_b = face_b;
    mesh.edges.push_back(e);
}

bool face_holds(const triangle& t, long v) {
    for (long i : t.vertices)
        if (i == v) return true;
    return false;
}

// A car wheel: its centre, then 7 rim vertices at 0, 60, ..., 360 degrees (the last repeats the
// first) on the circle of radius r in the y-z plane.
void add_car_wheel(Mesh& mesh, double x, const Triple& centre, float r) {
    mesh.vertices.emplace_back(x, centre.y, centre.z);
    for (int a = 0; a <= 360; a += 60) {
        const float angle = rim_angle(a);
        mesh.vertices.emplace_back(x, centre.y + r * std::sin(angle),
                                   centre.z + r * std::cos(angle));
    }
}

// Depends on the vertex order of build_car but not on positions: 0 to 15 and 16 to 31 are the two
// sides, and the wheels follow in blocks of eight from 32.
void build_car_topology(Mesh& mesh) {
    static const int kBody[42][3] = {
        {0, 1, 2},    {0, 2, 15},   {2, 14, 15},  {2, 13, 14},  {2, 3, 13},   {3, 4, 13},
        {4, 12, 13},  {10, 11, 12}, {4, 10, 12},  {4, 9, 10},   {4, 5, 9},    {5, 8, 9},
        {5, 7, 8},    {5, 6, 7},    {16, 17, 18}, {16, 18, 31}, {18, 30, 31}, {18, 29, 30},
        {18, 19, 29}, {19, 20, 29}, {20, 28, 29}, {26, 27, 28}, {20, 26, 28}, {20, 25, 26},
        {20, 21, 25}, {21, 24, 25}, {21, 23, 24}, {21, 22, 23}, {0, 16, 17},  {0, 17, 1},
        {1, 17, 18},  {2, 1, 18},   {2, 18, 19},  {2, 19, 3},   {3, 19, 20},  {3, 20, 4},
        {4, 20, 21},  {4, 5, 21},   {5, 21, 22},  {5, 22, 6},   {6, 7, 23},   {23, 22, 6}};
    for (int f = 0; f < 42; ++f) {
        // Normals are picked by row number in kBody and not computed, so the rows cannot be
        // reordered freely: row 33 gets (0, 0, 1), row 36 the slanted normal and row 40 (0, 0,
        // -1).
        point normal;
        if (f < 14) normal = point(-1, 0, 0);
        else if (f < 28) normal = point(1, 0, 0);
        else if (f < 30 || (f >= 32 && f < 34)) normal = point(0, 0, 1);
        else if (f < 32 || (f >= 34 && f < 36) || (f >= 38 && f < 40)) normal = point(0, 1, 0);
        else if (f < 38) normal = point(0, 0.7071, -0.7071);
        else normal = point(0, 0, -1);
        add_face(mesh, kBody[f][0], kBody[f][1], kBody[f][2], normal);
    }
    // Wheel fans: centre, previous rim vertex, new rim vertex.
    const int centres[4] = {32, 40, 48, 56};
    for (int w = 0; w < 4; ++w) {
        const point normal = (w % 2 == 0) ? point(-1, 0, 0) : point(1, 0, 0);
        for (int i = 1; i < 7; ++i)
            add_face(mesh, centres[w], centres[w] + i, centres[w] + i + 1, normal);
    }

    for (int side = 0; side < 2; ++side) {
        const int o = 16 * side;
        // The % 16 closes each outline: on the second side k = 15 joins 31 to 16.
        for (int k = 0; k < 16; ++k) add_edge_record(mesh, o + k, o + (k + 1) % 16);
    }
    for (int k = 0; k < 8; ++k) add_edge_record(mesh, k, 16 + k);
    // A rim edge gets its face number from the order in which the wheel fans follow the 42 body
    // faces: w = 1, i = 3 joins 43 and 44 and gets 42 + 6 + 2 = 50.
    for (int w = 0; w < 4; ++w)
        for (int i = 1; i < 7; ++i)
            add_edge_record(mesh, centres[w] + i, centres[w] + i + 1, 42 + 6 * w + (i - 1), -1);

    // The faces of every edge but the 24 rim edges: the first two faces holding both ends.
    const std::size_t plain = mesh.edges.size() - 24;
    for (std::size_t e = 0; e < plain; ++e) {
        edge& ed = mesh.edges[e];
        int found = 0;
        for (std::size_t f = 0; f < mesh.faces.size() && found < 2; ++f) {
            if (!face_holds(mesh.faces[f], ed.vertex_a) || !face_holds(mesh.faces[f], ed.vertex_b))
                continue;
            if (found == 0) ed.face_a = static_cast<long>(f);
            else ed.face_b = static_cast<long>(f);
            ++found;
        }
        if (found == 1) ed.face_b = -1;
    }
}

void build_car(Mesh& mesh, const ShapeVector& s, bool with_topology) {
    for (int side = 0; side < 2; ++side) {
        for (int k = 0; k < 16; ++k) {
            // t.x goes unused: x comes from s[0] or s[48] for a whole side, and s[49] shifts
            // points 3 and 4 in full and point 5 by 0.3 of it, with opposite signs on the two
            // sides.
            const Triple t = q(s, k);
            double x;
            if (side == 0) {
                x = s[0];
                if (k == 3 || k == 4) x = s[0] + s[49];
                else if (k == 5) x = s[0] + 0.3 * s[49];
            } else {
                x = s[48];
                if (k == 3 || k == 4) x = s[48] - s[49];
                else if (k == 5) x = s[48] - 0.3 * s[49];
            }
            mesh.vertices.emplace_back(x, t.y, t.z);
        }
    }
    const Triple q19 = q(s, 19);
    // Only y and z of q19 count: y = 3 and z = 4 give a wheel radius of 5.
    const float r = static_cast<float>(std::sqrt(q19.y * q19.y + q19.z * q19.z));
    add_car_wheel(mesh, s[0], q(s, 18), r);
    add_car_wheel(mesh, s[48], q(s, 18), r);
    add_car_wheel(mesh, s[0], q(s, 17), r);
    add_car_wheel(mesh, s[48], q(s, 17), r);
    // Copied before the flip and the scaling below, so the profile points keep the scale of the
    // shape vector.
    mesh.profile_points.assign(mesh.vertices.begin(), mesh.vertices.begin() + 32);

    if (with_topology) build_car_topology(mesh);

    for (point& v : mesh.vertices) v.y = -v.y;
    float min_x = 1000, max_x = -1000, min_y = 1000, max_y = -1000;
    for (const point& v : mesh.vertices) {
        if (v.x < min_x) min_x = static_cast<float>(v.x);
        if (v.x > max_x) max_x = static_cast<float>(v.x);
        if (v.y < min_y) min_y = static_cast<float>(v.y);
        if (v.y > max_y) max_y = static_cast<float>(v.y);
    }
    const float width = max_x - min_x;
    // The negated test also catches NaN, and it must come before the division by width.
    if (!(width > 0.0f) || !std::isfinite(width))
        throw FitError("the car shape has no width (x extent " + std::to_string(width) +
                       "); the shape model gives a degenerate car");
    const point c((min_x + max_x) / 2.0f, (min_y + max_y) / 2.0f,
                  (mesh.vertices[1].z + mesh.vertices[6].z) / 2.0);
    // One factor for all axes keeps the proportions: a width of 3.58 gives 0.5, and the car ends
    // up 1.79 wide.
    const float f = 1.79f / width;
    for (point& v : mesh.vertices) v = (v - c) * static_cast<double>(f);
}

void build_bicycle(Mesh& mesh, const ShapeVector& s, bool with_topology) {
    const Triple q0 = q(s, 0), q1 = q(s, 1), q2 = q(s, 2);
    // Vertices 0 and 2 are set at the same distance h from vertex 1 in x and share their mean z:
    // distances 3 and 5 give h = 4.
    const float h = static_cast<float>((std::fabs(q0.x - q1.x) + std::fabs(q1.x - q2.x)) / 2.0);
    mesh.vertices.emplace_back(q1.x - h, q0.y, (q0.z + q2.z) / 2.0);
    mesh.vertices.emplace_back(q1.x, q1.y, q1.z);
    mesh.vertices.emplace_back(q1.x + h, q2.y, (q0.z + q2.z) / 2.0);
    for (int k = 3; k <= 13; ++k) {
        const Triple t = q(s, k);
        mesh.vertices.emplace_back(q1.x, t.y, t.z);
    }
    const Triple centres[2] = {q(s, 7), q(s, 13)};
    const double radii[2] = {s[42], s[43]};
    // Each wheel adds 25 vertices, so the first rim takes 14 to 38 and the second 39 to 63; the
    // edge loops below must not join 38 to 39.
    for (int w = 0; w < 2; ++w) {
        for (int a = 0; a <= 360; a += 15) {
            const float angle = rim_angle(a);
            mesh.vertices.emplace_back(q1.x, centres[w].y + radii[w] * std::sin(angle),
                                       centres[w].z + radii[w] * std::cos(angle));
        }
    }

    if (with_topology) {
        static const int kFrame[11][2] = {{0, 1}, {1, 2}, {1, 3}, {3, 6},  {6, 7},  {4, 8},
                                          {5, 10}, {8, 10}, {9, 8}, {13, 8}, {10, 13}};
        for (const auto& e : kFrame) add_edge_record(mesh, e[0], e[1]);
        for (int v = 14; v < 38; ++v) add_edge_record(mesh, v, v + 1);
        for (int v = 39; v < 63; ++v) add_edge_record(mesh, v, v + 1);
    }

    mesh.Rotate_around_axis(-90.0f, X_AXIS, true);
    // Negating x and z together is a half turn about the y axis. The extents are taken afterwards,
    // as the length is read along z.
    for (point& v : mesh.vertices) {
        v.x = -v.x;
        v.z = -v.z;
    }
    float min_y = 100000, max_y = -100000, min_z = 100000, max_z = -100000;
    for (const point& v : mesh.vertices) {
        if (v.y < min_y) min_y = static_cast<float>(v.y);
        if (v.y > max_y) max_y = static_cast<float>(v.y);
        if (v.z < min_z) min_z = static_cast<float>(v.z);
        if (v.z > max_z) max_z = static_cast<float>(v.z);
    }
    const float length = max_z - min_z;
    if (!(length > 0.0f) || !std::isfinite(length))
        throw FitError("the bicycle shape has no length (z extent " + std::to_string(length) +
                       "); the shape model gives a degenerate bicycle");
    const double cy = (min_y + max_y) / 2.0f;
    const double cz = (min_z + max_z) / 2.0f;
    const double f = 1.8f / length;
    for (point& v : mesh.vertices) v = point(v.x * f, (v.y - cy) * f, (v.z - cz) * f);
}

}  // namespace

void ObjectAlignment::Vertex_list_to_Mesh(Mesh& mesh, const ShapeVector& s, int object_class,
                                          bool with_topology) {
    mesh.vertices.clear();
    mesh.faces.clear();
    mesh.edges.clear();
    mesh.profile_points.clear();
    // Any other class leaves the cleared mesh empty, without an error.
    if (object_class != 0 && object_class != 1) return;
    const int n = shape_size(object_class);
    // The builders index s without checking its length, so this test comes first.
    if (static_cast<int>(s.size()) < n)
        throw FitError("a shape vector of " + std::to_string(s.size()) + " values; the " +
                       (object_class == 0 ? "car" : "bicycle") + " needs " + std::to_string(n));
    if (object_class == 0) build_car(mesh, s, with_topology);
    else build_bicycle(mesh, s, with_topology);
}
