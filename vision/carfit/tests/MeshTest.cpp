/*
 * Builds small meshes in memory and checks the geometry and bookkeeping of Mesh against values
 * worked out by hand: rotation, copying, centre and size, projection onto a sphere, face measures,
 * edge adjacency and the text dump. Small builders supply one-point meshes, faces and a pair of
 * adjoining triangles. Several expected values pin down numeric habits, such as a shortened pi and
 * rounding to single precision in the rotation, so a more exact formula would make these tests
 * fail.
 */
#include "carfit/Mesh.hpp"

#include "common/Check.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

// True when the value survives a trip through float unchanged, which means it carries no more than
// single precision.
bool isSingle(double v) { return static_cast<double>(static_cast<float>(v)) == v; }

triangle face(long a, long b, long c, point normal = point()) {
    triangle t;
    t.empty();
    t.add(a);
    t.add(b);
    t.add(c);
    t.normal = normal;
    return t;
}

Mesh onePoint(point p) {
    Mesh m;
    m.vertices.push_back(p);
    return m;
}

// 90 degrees with 3.1415 for pi: theta = 1.570750, short of pi/2 by 4.63267949e-5, so the
// cosine is about 4.63267949e-5 instead of 0.
const double kCos90 = 4.63267949e-5;
// 180 degrees: theta = 3.1415, sine about 9.26535898e-5 instead of 0.
const double kSin180 = 9.26535898e-5;

// One rotation of a single point; the angle is in degrees and the name becomes the test's suffix.
struct RotationCase {
    const char* name;
    point start;
    float angle;
    int axis;
    point expected;
};

void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class MeshRotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(MeshRotation, TurnsClockwiseWithTheApproximatePi) {
    const RotationCase& c = GetParam();
    Mesh m = onePoint(c.start);
    m.Rotate_around_axis(c.angle, c.axis, true);
    const point& p = m.vertices[0];
    // The tolerance is tighter than the error of the shortened pi and relies on the rounding to
    // single precision. For 180 degrees the cosine is about -1 + 4.3e-9, which misses -1 by more
    // than 1e-9 as a double but becomes exactly -1 as a float.
    EXPECT_NEAR(p.x, c.expected.x, 1e-9);
    EXPECT_NEAR(p.y, c.expected.y, 1e-9);
    EXPECT_NEAR(p.z, c.expected.z, 1e-9);
    EXPECT_TRUE(isSingle(p.x) && isSingle(p.y) && isSingle(p.z));
}

// Clockwise is meant as seen from the positive end of the axis looking at the origin: around Z, +x
// goes to -y; around X, +y goes to -z; around Y, +x goes to +z. Xkeeps places the point on the
// axis itself, where the angle has no effect.
INSTANTIATE_TEST_SUITE_P(
    Axes, MeshRotation,
    ::testing::Values(
        RotationCase{"Y90", {1, 0, 0}, 90, Y_AXIS, {kCos90, 0, 1}},
        RotationCase{"X90", {0, 1, 0}, 90, X_AXIS, {0, kCos90, -1}},
        RotationCase{"Z90", {1, 0, 0}, 90, Z_AXIS, {kCos90, -1, 0}},
        RotationCase{"Z180", {1, 0, 0}, 180, Z_AXIS, {-1, -kSin180, 0}},
        RotationCase{"Xkeeps", {2.5, 0, 0}, 37, X_AXIS, {2.5, 0, 0}},
        RotationCase{"Yneg90", {0, 0, 1}, -90, Y_AXIS, {1, 0, kCos90}}),
    [](const ::testing::TestParamInfo<RotationCase>& info) { return info.param.name; });

TEST(MeshRotationRules, InverseUnknownAxisAndNormals) {
    Mesh m;
    m.vertices = {point(1.1, -2.2, 3.3), point(0.3, 0.1, -7)};
    m.faces.push_back(face(0, 1, 0, point(0, 0, 1)));
    const Mesh before(m);

    // Turning back restores x and y only approximately, because each turn rounds to single
    // precision. The coordinate along the axis is not turned but is still rounded, so 3.3 comes
    // back as its float value.
    m.Rotate_around_axis(33.3f, Z_AXIS, true);
    m.Rotate_around_axis(-33.3f, Z_AXIS, true);
    for (std::size_t i = 0; i < m.vertices.size(); ++i) {
        EXPECT_NEAR(m.vertices[i].x, before.vertices[i].x, 1e-6);
        EXPECT_NEAR(m.vertices[i].y, before.vertices[i].y, 1e-6);
        EXPECT_EQ(m.vertices[i].z, static_cast<float>(before.vertices[i].z));
    }

    Mesh same(before);
    // An unknown axis changes nothing at all: the vertices are not even rounded, or 1.1 would no
    // longer compare equal.
    same.Rotate_around_axis(45, 1234, true);
    EXPECT_EQ(same.vertices, before.vertices);
    EXPECT_EQ(same.faces[0].normal, before.faces[0].normal);

    Mesh keep(before);
    // The last argument decides whether the face normals turn with the vertices. The normal stays
    // put in the first call and turns in the second, by 90 degrees in total, which takes +z to -x.
    keep.Rotate_around_axis(90, Y_AXIS, false);
    EXPECT_EQ(keep.faces[0].normal, point(0, 0, 1));
    keep.Rotate_around_axis(90, Y_AXIS, true);
    EXPECT_NEAR(keep.faces[0].normal.x, -1.0, 1e-9);
}

TEST(MeshCopy, AssignmentCopiesVerticesAndFacesOnly) {
    Mesh source;
    for (int i = 0; i < 5; ++i) source.vertices.emplace_back(i, 2 * i, 3 * i);
    source.faces = {face(0, 1, 2), face(2, 3, 4)};
    source.edges.resize(3);

    Mesh dest;
    // The target starts larger than the source in both lists, so leftover vertices or faces would
    // be noticed.
    dest.vertices.resize(8, point(9, 9, 9));
    dest.faces.resize(6);
    dest.edges.resize(12);
    dest.sphere_points.resize(4);
    dest.profile_points.resize(2);
    dest.tag = 77;
    Mesh& result = (dest = source);
    EXPECT_EQ(&result, &dest);
    EXPECT_EQ(dest.vertices, source.vertices);
    ASSERT_EQ(dest.faces.size(), 2u);
    EXPECT_EQ(dest.faces[1].vertices, (std::vector<long>{2, 3, 4}));
    // Edges, sphere points, profile points and the tag keep the target's old values. After an
    // assignment the edges may therefore not belong to the new faces.
    EXPECT_EQ(dest.edges.size(), 12u);
    EXPECT_EQ(dest.sphere_points.size(), 4u);
    EXPECT_EQ(dest.profile_points.size(), 2u);
    EXPECT_EQ(dest.tag, 77u);

    source.tag = 5;
    // Unlike assignment, copy construction also takes over the edges and the tag.
    Mesh copy(source);
    EXPECT_EQ(copy.edges.size(), 3u);
    EXPECT_EQ(copy.tag, 5u);
    // Turning the copy must leave the source alone, which shows that the two do not share vertex
    // storage.
    copy.Rotate_around_axis(90, X_AXIS, true);
    EXPECT_EQ(source.vertices[1], point(1, 2, 3));
}

TEST(MeshMeasures, CentreLengthsAndScaling) {
    Mesh m;
    m.vertices = {point(0, 0, 0), point(10, 0, 0)};
    double cx, cy, cz, max, mean;
    m.calc_center(cx, cy, cz);
    EXPECT_EQ(cx, 5.0);
    EXPECT_EQ(cy, 0.0);
    m.calc_max_mean_length(max, mean);
    EXPECT_EQ(max, 10.0);
    EXPECT_EQ(mean, 5.0);  // 2 x 10 over 2 x 2 ordered pairs

    ::testing::internal::CaptureStdout();
    // Moves the centre to the origin and scales the mean length to 100. Here the centre is 5 and
    // the mean 5, so the factor is 20 and x = 0 becomes (0 - 5) * 20 = -100. The printed number is
    // the vertex count.
    EXPECT_EQ(m.scale_and_translate(), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "2\n");
    EXPECT_NEAR(m.vertices[0].x, -100.0, 1e-12);
    EXPECT_NEAR(m.vertices[1].x, 100.0, 1e-12);
    m.calc_max_mean_length(max, mean);
    EXPECT_NEAR(mean, 100.0, 1e-12);

    Mesh one = onePoint(point(3, 4, 5));
    one.calc_max_mean_length(max, mean);
    EXPECT_EQ(max, 0.0);
    EXPECT_EQ(mean, 0.0);
    // Coincident vertices have no size: they are left alone rather than turned into NaN.
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(one.scale_and_translate(), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(one.vertices[0], point(3, 4, 5));

    Mesh empty;
    ::testing::internal::CaptureStdout();
    // An empty mesh has no size to scale by, so 0 is returned, though the count is still printed.
    EXPECT_EQ(empty.scale_and_translate(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "0\n");
    empty.calc_center(cx, cy, cz);
    // The centre of no vertices is not a number; callers have to check for an empty mesh
    // themselves.
    EXPECT_TRUE(std::isnan(cx));
}

TEST(MeshMeasures, SphereProjection) {
    Mesh m;
    m.vertices = {point(3, 0, 4), point(0, 0, 0), point(0, -2, 0)};
    m.Project_point_cloud_onto_unit_sphere();
    ASSERT_EQ(m.sphere_points.size(), 3u);
    // The sphere's radius is 10000, not 1. The point (3,0,4) has length 5, so the factor is 2000,
    // giving 6000 and 8000.
    EXPECT_NEAR(m.sphere_points[0].x, 6000, 1e-9);
    EXPECT_NEAR(m.sphere_points[0].y, 0, 1e-9);
    EXPECT_NEAR(m.sphere_points[0].z, 8000, 1e-9);
    // The origin has no direction and is placed at +z.
    EXPECT_NEAR(m.sphere_points[1].z, 10000, 1e-9);
    EXPECT_NEAR(m.sphere_points[2].y, -10000, 1e-9);
    EXPECT_EQ(m.vertices[0], point(3, 0, 4));
}

TEST(MeshFaces, AreaNormalCentreAndRandomPoints) {
    Mesh m;
    m.vertices = {point(0, 0, 0), point(3, 0, 0), point(0, 4, 0)};
    m.faces.push_back(face(0, 1, 2));
    EXPECT_NEAR(m.poly_area(0), 6.0, 1e-12);
    EXPECT_EQ(m.poly_face_normal(0), point(0, 0, 1));
    const point c = m.poly_face_center(0);
    EXPECT_NEAR(c.x, 1.0, 1e-15);
    EXPECT_NEAR(c.y, 4.0 / 3.0, 1e-15);
    EXPECT_EQ(m.faces[0].normal, point());  // the normal is returned, not stored

    // A fixed seed makes draws from std::rand repeat on each run, so the averages below do not
    // vary by chance.
    std::srand(7);
    point sum;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const point p = m.poly_generate_random_point(0);
        EXPECT_EQ(p.z, 0.0);
        EXPECT_GE(p.x, -1e-12);
        EXPECT_GE(p.y, -1e-12);
        // The line x/3 + y/4 = 1 is the long side of the triangle; together with the two checks
        // above it, this confines the point to the face.
        EXPECT_LE(p.x / 3 + p.y / 4, 1 + 1e-12);
        sum += p;
    }
    // Uniform sampling has the face centre as its mean. With 20000 draws the standard error of x
    // is about 0.005, so 0.03 allows roughly six of them.
    EXPECT_NEAR(sum.x / n, 1.0, 0.03);
    EXPECT_NEAR(sum.y / n, 4.0 / 3.0, 0.04);

    // There is one face at this point, so 1 is just past the end. Below, a face index is valid but
    // its corner 3 is not, as the mesh has vertices 0..2.
    EXPECT_THROW(m.poly_area(1), vision::CheckFailure);
    EXPECT_THROW(m.poly_face_normal(-1), vision::CheckFailure);
    m.faces.push_back(face(0, 1, 3));
    EXPECT_THROW(m.poly_face_center(1), vision::CheckFailure);
}

// Two faces sharing the side 1-2: (0,1,2) and (2,1,3).
Mesh twoFaces() {
    Mesh m;
    m.vertices = {point(0, 0, 0), point(1, 0, 0), point(0, 1, 0), point(1, 1, 0)};
    m.faces = {face(0, 1, 2), face(2, 1, 3)};
    return m;
}

TEST(MeshAdjacency, EdgesAndFaces) {
    Mesh m;
    // The pair is stored with the smaller index first, so the same edge given in the other
    // direction is recognised and not added again.
    m.add_edge(5, 2);
    m.add_edge(2, 5);
    ASSERT_EQ(m.edges.size(), 1u);
    EXPECT_EQ(m.edges[0].vertex_a, 2);
    EXPECT_EQ(m.edges[0].vertex_b, 5);
    EXPECT_TRUE(m.edges[0].extra.empty());

    Mesh t = twoFaces();
    t.add_edge(0, 1);  // 0
    t.add_edge(2, 1);  // 1: shared
    t.add_edge(0, 2);  // 2
    t.add_edge(1, 3);  // 3
    t.add_edge(3, 2);  // 4
    t.adjoining_faces_in_edge_struct();
    EXPECT_EQ(t.edges[1].face_a, 0);
    EXPECT_EQ(t.edges[1].face_b, 1);
    for (int k : {0, 2}) {
        EXPECT_EQ(t.edges[k].face_a, 0);
        // A face number of -1 marks the open side of an edge that belongs to one face.
        EXPECT_EQ(t.edges[k].face_b, -1);
    }
    for (int k : {3, 4}) {
        EXPECT_EQ(t.edges[k].face_a, 1);
        EXPECT_EQ(t.edges[k].face_b, -1);
    }

    t.adjoining_edges_in_face();
    // The digits in the field names are corner positions within the face, not vertex numbers. Face
    // 1 is (2,1,3), so edge_01 joins vertices 2 and 1, which is edge 1 whatever the direction.
    EXPECT_EQ(t.faces[0].edge_01, 0);
    EXPECT_EQ(t.faces[0].edge_12, 1);
    EXPECT_EQ(t.faces[0].edge_02, 2);
    EXPECT_EQ(t.faces[1].edge_01, 1);  // (2,1)
    EXPECT_EQ(t.faces[1].edge_12, 3);  // (1,3)
    EXPECT_EQ(t.faces[1].edge_02, 4);  // (2,3)
}

TEST(MeshStream, FaceDump) {
    Mesh m;
    m.faces = {face(0, 1, 2), face(2, 3, 0)};
    std::ostringstream os;
    // The dump consists of the corner indices of the faces, one face to a line, followed by a
    // blank line and the count; vertices do not appear.
    os << m;
    EXPECT_EQ(os.str(), "0; 1; 2\n2; 3; 0\n\nNo. of triangles = 2\n");
}

}  // namespace
