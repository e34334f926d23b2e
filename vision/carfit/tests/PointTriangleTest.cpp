/*
 * Pins down the arithmetic of point and the bookkeeping of triangle with values worked out by
 * hand. A point serves as a cartesian vector and, after Convert_to_Spherical, as radius, azimuth
 * and polar angle held in the same x, y and z, so the caller has to know which form it is in. The
 * tests that compare with == use numbers that binary fractions hold exactly; results of roots and
 * angles go through a tolerance instead. The triangle test takes records through filling, writing,
 * copying, assigning and clearing.
 */
#include "carfit/Point.hpp"
#include "carfit/Triangle.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

const double kPi = 3.14159265358979323846;

void expectPoint(const point& p, double x, double y, double z, double tol = 1e-12) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}

struct CrossCase {
    point a, b, expected;
};

TEST(PointAlgebra, CrossProductAgainstHandValues) {
    const CrossCase cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{2, 3, 4}, {5, 6, 7}, {-3, 6, -3}},
        {{1, 2, 3}, {2, 4, 6}, {0, 0, 0}},  // parallel
        {{-1.5, 0, 2}, {0, 3, 0}, {-6, 0, -4.5}},
    };
    for (const CrossCase& c : cases) {
        // && is overloaded as the cross product. It binds more loosely than ==, so the product is
        // stored first instead of being written inside a comparison.
        const point ab = c.a && c.b;
        EXPECT_EQ(ab, c.expected);
        const point ba = c.b && c.a;
        // Swapping the factors flips the sign, which fixes the operand order as well as the
        // values.
        EXPECT_EQ(ab, (-1.0) * ba);
    }
}

TEST(PointAlgebra, ArithmeticAndEquality) {
    point a(1, 2, 3);
    const point b(0.5, -1, 4);
    EXPECT_EQ(a + b, point(1.5, 1, 7));
    EXPECT_EQ(a - b, point(0.5, 3, -1));
    EXPECT_EQ(2.0 * a, point(2, 4, 6));
    EXPECT_EQ(a * -1.0, point(-1, -2, -3));
    EXPECT_EQ(&(a += b), &a);
    EXPECT_EQ(a, point(1.5, 1, 7));
    a -= b;
    EXPECT_EQ(a, point(1, 2, 3));

    EXPECT_FALSE(point(1, 2, 3) != point(1, 2, 3));
    EXPECT_TRUE(point(1, 2, 3) != point(1, 2, 3.5));
    EXPECT_TRUE(point(1, 2, 3) != point(1, 2.5, 3));
    EXPECT_TRUE(point(1, 2, 3) != point(0, 2, 3));
    // One NaN coordinate makes a point unequal to itself, as with plain doubles.
    const point withNan(NAN, 0, 0);
    EXPECT_FALSE(withNan == withNan);
    EXPECT_TRUE(withNan != withNan);
}

TEST(PointAlgebra, LengthAndNormalize) {
    point p(3, 0, 4);
    EXPECT_DOUBLE_EQ(p.length(), 5.0);
    p.Normalize();
    expectPoint(p, 0.6, 0.0, 0.8);
    EXPECT_NEAR(p.length(), 1.0, 1e-15);
    // Normalize has no guard for length 0: the division gives a value that is not finite, so
    // callers have to rule out zero vectors.
    point zero;
    zero.Normalize();
    EXPECT_FALSE(std::isfinite(zero.x));
}

// The polar angle is measured from +z, so -z gives pi, and the azimuth runs from +x with a sign:
// -y gives -pi / 2. The origin maps to three zeros.
struct SphericalCase {
    point cartesian;
    double r, azimuth, polar;
};

TEST(PointAlgebra, SphericalCoordinates) {
    const SphericalCase cases[] = {
        {{0, 0, 0}, 0, 0, 0},
        {{0, 0, -5}, 5, 0, kPi},
        {{0, 3, 0}, 3, kPi / 2, kPi / 2},
        {{1, 1, std::sqrt(2.0)}, 2, kPi / 4, kPi / 4},
        {{-2, 0, 0}, 2, kPi, kPi / 2},
        {{0, -1, 0}, 1, -kPi / 2, kPi / 2},
    };
    for (const SphericalCase& c : cases) {
        point p = c.cartesian;
        p.Convert_to_Spherical();
        expectPoint(p, c.r, c.azimuth, c.polar, 1e-14);
        p.Convert_to_Cartesian();
        expectPoint(p, c.cartesian.x, c.cartesian.y, c.cartesian.z, 1e-14);
    }
}

TEST(PointAlgebra, ChangingTheRadiusMovesAlongTheRay) {
    point p(1, -2, 2);  // length 3
    p.Convert_to_Spherical();
    // x holds the radius here. Going from 3 to 12 multiplies each cartesian coordinate by 4.
    p.x = 12.0;
    p.Convert_to_Cartesian();
    expectPoint(p, 4, -8, 8, 1e-13);
}

TEST(PointStream, FixedFifteenDecimalsThatStay) {
    std::ostringstream os;
    // The plain 0.5 after the point shows that the format set by operator<< stays on the stream.
    os << point(1, 2, 3) << " " << 0.5;
    EXPECT_EQ(os.str(), "(1.000000000000000, 2.000000000000000, 3.000000000000000) "
                        "0.500000000000000");
    std::ostringstream neg;
    neg << point(-0.25, 1e-3, 100);
    EXPECT_EQ(neg.str(), "(-0.250000000000000, 0.001000000000000, 100.000000000000000)");
}

TEST(TriangleRecord, BuildWriteEmptyAndAssign) {
    triangle t;
    EXPECT_TRUE(t.vertices.empty());
    EXPECT_EQ(t.normal, point());
    // empty() clears the record, unlike the standard containers' query of that name, and may be
    // called on a record without vertices.
    t.empty();
    t.add(7);
    t.add(8);
    t.add(9);
    t.normal = point(0, 0, 1);
    t.edge_01 = 4;
    std::ostringstream os;
    // Just the vertex list is written, without the normal, the edge indices or a closing
    // separator.
    os << t;
    EXPECT_EQ(os.str(), "7; 8; 9");

    triangle u;
    u.add(1);
    u.add(2);
    u.add(3);
    u.normal = point(1, 0, 0);
    u.edge_01 = 10;
    u.edge_12 = 11;
    u.edge_02 = 12;
    triangle copy(u);
    EXPECT_EQ(copy.vertices, u.vertices);
    EXPECT_EQ(copy.edge_02, 12);

    // t still holds 7, 8, 9 and edge 4, so the assignment has to replace the old contents, not add
    // to them.
    t = u;
    EXPECT_EQ(t.vertices, (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(t.normal, point(1, 0, 0));
    EXPECT_EQ(t.edge_01, 10);
    EXPECT_EQ(t.edge_12, 11);
    EXPECT_EQ(t.edge_02, 12);
    u.vertices[0] = 99;
    EXPECT_EQ(t.vertices[0], 1);  // the copy owns its list

    t.empty();
    EXPECT_TRUE(t.vertices.empty());
    EXPECT_EQ(t.normal, point());
    EXPECT_EQ(t.edge_01, 10);  // edge indices stay
}

}  // namespace
