#include "carfit/FaceMapping.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(MapToFace, HitsAndMisses) {
    const point p0(1, 0, 5), p1(0, 1, 5), p2(0, 0, 5);
    double u = -7, v = -7;
    // Lands at u = v = 1: the sum is not below 1, so no hit, but u and v are reported.
    EXPECT_EQ(MapToFace(p0, p1, p2, point(0.2, 0.2, 1), u, v), point());
    EXPECT_NEAR(u, 1.0, 1e-12);
    EXPECT_NEAR(v, 1.0, 1e-12);

    const point hit = MapToFace(p0, p1, p2, point(0.02, 0.04, 1), u, v);
    EXPECT_NEAR(hit.x, 0.1, 1e-12);
    EXPECT_NEAR(hit.y, 0.2, 1e-12);
    EXPECT_NEAR(hit.z, 5.0, 1e-12);
    EXPECT_NEAR(u, 0.1, 1e-12);
    EXPECT_NEAR(v, 0.2, 1e-12);

    // Negative coordinates still count as inside: only the sum is tested.
    const point outside = MapToFace(p0, p1, p2, point(-0.2, 0.02, 1), u, v);
    EXPECT_NEAR(outside.x, -1.0, 1e-12);
    EXPECT_NEAR(u, -1.0, 1e-12);

    u = 42;
    v = 43;
    EXPECT_EQ(MapToFace(p0, p1, p2, point(1, 1, 0), u, v), point());
    EXPECT_EQ(u, 42);
    EXPECT_EQ(v, 43);
}

TEST(ArcIntersection, CrossingArcsMeetOnTheSphere) {
    const double R = 10;
    // Crossing at a sample of the first pass.
    point x = Intersect_Edges_on_sphere(point(-1, 0, 10), point(1, 0, 10), point(0, -1, 10),
                                        point(0, 1, 10), R);
    EXPECT_NEAR(x.x, 0, 1e-9);
    EXPECT_NEAR(x.y, 0, 1e-9);
    EXPECT_NEAR(x.z, R, 1e-9);

    // Crossing between the samples: found by refinement, on the sphere.
    x = Intersect_Edges_on_sphere(point(-1, 0.3, 10), point(1, 0.3, 10), point(0.37, -1, 10),
                                  point(0.37, 1, 10), R);
    ASSERT_NE(x, point());
    EXPECT_NEAR(x.length(), R, 1e-9);
    point expected(0.37, 0.3, 10);
    expected.Normalize();
    EXPECT_NEAR(x.x, R * expected.x, 1e-4);
    EXPECT_NEAR(x.y, R * expected.y, 1e-4);
    EXPECT_NEAR(x.z, R * expected.z, 1e-4);

    // Arcs that do not meet.
    EXPECT_EQ(Intersect_Edges_on_sphere(point(-1, 0, 10), point(1, 0, 10), point(5, -1, 10),
                                        point(5, 1, 10), R),
              point());
}

TEST(BinarySearch, PositionOfTheBracketingSample) {
    std::vector<double> table = {0, 1, 2, 3, 4};
    EXPECT_EQ(BinarySearch(table, 2), 3);
    EXPECT_EQ(BinarySearch(table, 10), 0);
    EXPECT_EQ(BinarySearch(table, -1), 0);
    EXPECT_EQ(BinarySearch(table, 1.5), 3);  // values[1] < x < values[2]
    EXPECT_EQ(BinarySearch(table, 3), 3);  // values[3] does not lie above x
    EXPECT_EQ(BinarySearch(table, 0.5), 2);
    EXPECT_EQ(BinarySearch(table, NAN), 0);
    std::vector<double> two = {0, 1};
    EXPECT_EQ(BinarySearch(two, 0.5), 0);
}

}  // namespace
