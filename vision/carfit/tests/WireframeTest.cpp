/*
 * Pins down the wireframe that Vertex_list_to_Mesh builds from a shape vector: class 0 is a car,
 * class 1 a bicycle, and class 2 yields an empty mesh. The car tests use the mean car from
 * carscene, the bicycle tests a made-up shape. They compare counts, single entries of the edge and
 * face tables, and the size and position after normalising, and finally check which shapes are
 * refused with FitError.
 */
#include "carfit/testsupport/CarModel.hpp"

#include "carfit/FitError.hpp"
#include "carfit/ObjectAlignment.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Fourteen points of x, y, z fill indices 0 to 41, and two further values complete the 44. The
// points spread along z from -0.7 to 0.6, so the shape has a length to normalise.
ShapeVector bicycle_shape() {
    ShapeVector s(44, 0.0);
    for (int k = 0; k < 14; ++k) {
        s[3 * k] = 0.1 * (k % 3) - 0.1;  // x
        s[3 * k + 1] = 0.05 * k;          // y
        s[3 * k + 2] = 0.1 * k - 0.7;     // z
    }
    s[42] = 0.3;
    s[43] = 0.35;
    return s;
}

TEST(Wireframe, TopologyCounts) {
    Mesh car, bicycle;
    ObjectAlignment::Vertex_list_to_Mesh(car, carscene::mean_car(), 0, true);
    // The totals fit a body of 32 vertices, 42 faces and 40 edges plus four wheels, each with 8
    // vertices, 6 faces and 6 edges: 32 + 32, 42 + 24 and 40 + 24.
    EXPECT_EQ(car.vertices.size(), 64u);
    EXPECT_EQ(car.faces.size(), 66u);
    EXPECT_EQ(car.edges.size(), 64u);
    EXPECT_EQ(car.profile_points.size(), 32u);
    ObjectAlignment::Vertex_list_to_Mesh(bicycle, bicycle_shape(), 1, true);
    EXPECT_EQ(bicycle.vertices.size(), 64u);
    EXPECT_EQ(bicycle.faces.size(), 0u);
    EXPECT_EQ(bicycle.edges.size(), 59u);
    for (const triangle& t : car.faces) EXPECT_EQ(t.vertices.size(), 3u);
}

// One row of the expected edge table; -1 in face_b stands for an edge with no second face.
struct EdgeCase {
    int index;
    long a, b, face_a, face_b;
};

// GoogleTest prints parameters through this operator, so a failing case shows its edge number.
std::ostream& operator<<(std::ostream& os, const EdgeCase& c) {
    return os << "edge " << c.index;
}

class CarEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(CarEdges, EndsAndFacesAsTabled) {
    Mesh car;
    ObjectAlignment::Vertex_list_to_Mesh(car, carscene::mean_car(), 0, true);
    const EdgeCase c = GetParam();
    const edge& e = car.edges[c.index];
    EXPECT_EQ(e.vertex_a, c.a);
    EXPECT_EQ(e.vertex_b, c.b);
    EXPECT_EQ(e.face_a, c.face_a);
    EXPECT_EQ(e.face_b, c.face_b);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CarEdges,
    ::testing::Values(EdgeCase{0, 0, 1, 0, 29}, EdgeCase{1, 1, 2, 0, 31},
                      EdgeCase{4, 4, 5, 10, 37}, EdgeCase{7, 7, 8, 12, -1},
                      EdgeCase{15, 15, 0, 1, -1}, EdgeCase{16, 16, 17, 14, 28},
                      EdgeCase{22, 22, 23, 27, 41}, EdgeCase{31, 31, 16, 15, -1},
                      EdgeCase{32, 0, 16, 28, -1}, EdgeCase{38, 6, 22, 39, 41},
                      EdgeCase{39, 7, 23, 40, -1}, EdgeCase{40, 33, 34, 42, -1},
                      EdgeCase{51, 46, 47, 53, -1}, EdgeCase{63, 62, 63, 65, -1}));

TEST(Wireframe, FaceNormalsAndWheelFans) {
    Mesh car;
    ObjectAlignment::Vertex_list_to_Mesh(car, carscene::mean_car(), 0, true);
    EXPECT_EQ(car.faces[36].normal, point(0, 0.7071, -0.7071));
    EXPECT_EQ(car.faces[41].normal, point(0, 0, -1));
    EXPECT_EQ(car.faces[30].normal, point(0, 1, 0));
    EXPECT_EQ(car.faces[48].normal, point(1, 0, 0));
    // Triangles of a wheel share the centre vertex, here 56, and take two neighbouring rim
    // vertices each; this is the last triangle of the last wheel.
    EXPECT_EQ(car.faces[65].vertices, (std::vector<long>{56, 62, 63}));
    EXPECT_EQ(car.faces[41].vertices, (std::vector<long>{23, 22, 6}));
}

TEST(Wireframe, CarIsNormalisedToWidth179) {
    Mesh plain, full;
    // The last argument decides whether faces and edges are built; the vertices must come out the
    // same either way.
    ObjectAlignment::Vertex_list_to_Mesh(plain, carscene::mean_car(), 0, false);
    ObjectAlignment::Vertex_list_to_Mesh(full, carscene::mean_car(), 0, true);
    EXPECT_TRUE(plain.faces.empty());
    EXPECT_TRUE(plain.edges.empty());
    ASSERT_EQ(plain.vertices.size(), full.vertices.size());
    for (std::size_t i = 0; i < plain.vertices.size(); ++i)
        EXPECT_EQ(plain.vertices[i], full.vertices[i]) << "vertex " << i;
    double min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
    for (const point& v : full.vertices) {
        min_x = std::min(min_x, v.x);
        max_x = std::max(max_x, v.x);
        min_y = std::min(min_y, v.y);
        max_y = std::max(max_y, v.y);
    }
    // The mean car is 1.8 wide, from -0.9 to 0.9, and is scaled by 1.79 / 1.8, which puts the
    // sides at 0.895. The y range is centred on 0 as well.
    EXPECT_NEAR(min_x, -0.895, 1e-6);
    EXPECT_NEAR(max_x, 0.895, 1e-6);
    EXPECT_NEAR(min_y + max_y, 0.0, 1e-6);
    // y is negated: the roof (profile y 1.45) ends up at the top, the smallest y.
    EXPECT_LT(full.vertices[4].y, full.vertices[0].y);
    // Rim vertices 33 and 39 coincide up to the rounding of 3.1415.
    EXPECT_NEAR(full.vertices[33].z, full.vertices[39].z, 1e-4);
    EXPECT_NEAR(full.vertices[33].y, full.vertices[39].y, 1e-3);
    // profile_points keep the side profile before the final transform.
    EXPECT_DOUBLE_EQ(full.profile_points[4].y, 1.45);
    // The roof points are moved inwards by the full inset of 0.15. Point 21, the right-hand
    // partner of point 5, moves by only 0.3 of it, to 0.855.
    EXPECT_DOUBLE_EQ(full.profile_points[3].x, -0.9 + 0.15);
    EXPECT_DOUBLE_EQ(full.profile_points[21].x, 0.9 - 0.3 * 0.15);
}

TEST(Wireframe, BicycleIsNormalisedToLength18) {
    Mesh bicycle;
    ObjectAlignment::Vertex_list_to_Mesh(bicycle, bicycle_shape(), 1, true);
    double min_z = 1e9, max_z = -1e9;
    for (const point& v : bicycle.vertices) {
        min_z = std::min(min_z, v.z);
        max_z = std::max(max_z, v.z);
    }
    // For the bicycle the extent along z sets the scale, not the width, and the result is centred
    // on z = 0.
    EXPECT_NEAR(max_z - min_z, 1.8, 1e-5);
    EXPECT_NEAR(max_z + min_z, 0.0, 1e-5);
    EXPECT_EQ(bicycle.edges[10].vertex_a, 10);
    EXPECT_EQ(bicycle.edges[10].vertex_b, 13);
    EXPECT_EQ(bicycle.edges[58].vertex_a, 62);
    EXPECT_EQ(bicycle.edges[58].vertex_b, 63);
}

TEST(Wireframe, OtherClassesLeaveTheMeshEmpty) {
    Mesh mesh;
    // Fills the mesh with a car first, so the checks prove that a class without a wireframe clears
    // old content and does not merely leave a new mesh empty.
    ObjectAlignment::Vertex_list_to_Mesh(mesh, carscene::mean_car(), 0, true);
    ObjectAlignment::Vertex_list_to_Mesh(mesh, carscene::mean_car(), 2, true);
    EXPECT_TRUE(mesh.vertices.empty());
    EXPECT_TRUE(mesh.faces.empty());
    EXPECT_TRUE(mesh.edges.empty());
    EXPECT_TRUE(mesh.profile_points.empty());
}

TEST(Wireframe, DegenerateShapesAreRefused) {
    Mesh mesh;
    // All 60 values are zero, so the length is right and only the missing width can cause the
    // refusal. The bicycle of 44 zeros below fails likewise for its length, and the last case has
    // just 30 values for a car.
    ShapeVector flat(60, 0.0);
    EXPECT_THROW(ObjectAlignment::Vertex_list_to_Mesh(mesh, flat, 0, false), FitError)
        << "a car of zero width would get an infinite scale";
    EXPECT_THROW(ObjectAlignment::Vertex_list_to_Mesh(mesh, ShapeVector(44, 0.0), 1, false),
                 FitError);
    EXPECT_THROW(ObjectAlignment::Vertex_list_to_Mesh(mesh, ShapeVector(30, 1.0), 0, false),
                 FitError)
        << "short shape vector";
}

}  // namespace
