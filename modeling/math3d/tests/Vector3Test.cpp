/*
 * Checks the three-component vector: component access, comparisons, products, arithmetic and the
 * exceptions for a bad index or a zero divisor. Results that doubles hold exactly are mostly
 * compared with ==, rounded ones through the tolerance helper. Several cases sit at the edges of
 * double arithmetic, such as NaN, negative zero, subnormals and squares that overflow.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "math3d/Vector3.hpp"

using math3d::Vector3;

namespace {

void expectVector(Vector3 const& expected, Vector3 const& actual, double tol = 1e-12) {
    EXPECT_NEAR(expected.x, actual.x, tol);
    EXPECT_NEAR(expected.y, actual.y, tol);
    EXPECT_NEAR(expected.z, actual.z, tol);
}

}  // namespace

TEST(Vector3, AxesAndDefault) {
    EXPECT_EQ(Vector3(0, 0, 1), Vector3::K);
    EXPECT_EQ(Vector3(1, 0, 0), Vector3::I);
    EXPECT_EQ(Vector3(0, 1, 0), Vector3::J);
    EXPECT_EQ(Vector3(0, 0, 0), Vector3());
}

TEST(Vector3, ValuesAndCoordShareTheComponents) {
    Vector3 v(1, 2, 3);
    // The cast selects the const access, since v itself is not const.
    double const* cv = static_cast<Vector3 const&>(v).values();
    EXPECT_EQ(1.0, cv[0]);
    EXPECT_EQ(2.0, cv[1]);
    EXPECT_EQ(3.0, cv[2]);
    // The pointer refers to the vector's own storage, so a write through it shows in z.
    v.values()[2] = 7.0;
    EXPECT_EQ(7.0, v.z);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(v.values()[i], v.coord(i));
    // Just below, just above and far beyond the valid range 0 to 2; the exception must carry the
    // rejected index in its value and its text.
    for (int bad : {-1, 3, 100}) {
        try {
            v.coord(bad);
            ADD_FAILURE() << "coord(" << bad << ") returned";
        } catch (Vector3::BadIndex const& e) {
            EXPECT_EQ(bad, e.index());
            EXPECT_NE(nullptr, std::strstr(e.what(), std::to_string(bad).c_str()));
        }
    }
}

TEST(Vector3, EqualityIsExact) {
    EXPECT_TRUE(Vector3(1, 2, 3) == Vector3(1, 2, 3));
    EXPECT_FALSE(Vector3(1, 2, 3) != Vector3(1, 2, 3));
    // In doubles 0.1 + 0.2 is slightly more than 0.3, so a comparison with a tolerance would fail
    // here.
    EXPECT_TRUE(Vector3(0.1 + 0.2, 0, 0) != Vector3(0.3, 0, 0));
    EXPECT_TRUE(Vector3(1, 2, 3) != Vector3(1, 2, 4));
    EXPECT_TRUE(Vector3(1, 2, 3) != Vector3(0, 2, 3));
    double const nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(Vector3(nan, 0, 0) == Vector3(nan, 0, 0));
}

// The order is partial, not lexicographic: (1, 2, 3) against (0, 3, 0) is false because 2 < 3,
// although the first component is larger. A NaN component makes it false too.
TEST(Vector3, GreaterOrEqualNeedsEveryComponent) {
    double const nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Vector3 a, b;
        bool expected;
    } const cases[] = {
        {{1, 2, 3}, {1, 2, 3}, true},   {{1, 2, 3}, {0, 3, 0}, false},
        {{1, 2, 3}, {0, 0, 0}, true},   {{0, 0, -1e-300}, {0, 0, 0}, false},
        {{nan, 1, 1}, {0, 0, 0}, false}, {{1, 1, 1}, {1, 1, 1.0000001}, false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.expected, c.a >= c.b) << c.a.x << " " << c.a.y << " " << c.a.z;
}

TEST(Vector3, Products) {
    expectVector({0, 0, 1}, Vector3(1, 0, 0).cross(Vector3(0, 1, 0)));
    expectVector({0, 0, -1}, Vector3(0, 1, 0).cross(Vector3(1, 0, 0)));
    // By components: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6, 1*5 - 2*4 = -3.
    expectVector({-3, 6, -3}, Vector3(1, 2, 3).cross(Vector3(4, 5, 6)));
    EXPECT_EQ(32.0, Vector3(1, 2, 3).dot(Vector3(4, 5, 6)));
    EXPECT_EQ(9.0, Vector3(1, 2, 2).norm2());
    EXPECT_EQ(3.0, Vector3(1, 2, 2).norm());
    expectVector({0, 0.6, 0.8}, Vector3(0, 3, 4).unit());
    // Lengths whose square under- or overflows.
    expectVector({1.0 / 3, 2.0 / 3, -2.0 / 3}, Vector3(1e-200, 2e-200, -2e-200).unit());
    // Subnormals near 1e-320 keep only about three significant digits, hence the looser tolerance.
    expectVector({1.0 / 3, 2.0 / 3, -2.0 / 3}, Vector3(1e-320, 2e-320, -2e-320).unit(), 1e-3);
    // Squaring 1e200 would give infinity, so the length has to be found with scaling; 1e188 is a
    // relative tolerance of about 3e-13.
    EXPECT_NEAR(3e200, Vector3(1e200, 2e200, -2e200).norm(), 1e188);
    expectVector({0.6, 0, 0.8}, Vector3(3e300, 0, 4e300).unit());
}

TEST(Vector3, Arithmetic) {
    Vector3 const a(1, 2, 3), b(4, 5, 6);
    EXPECT_EQ(Vector3(5, 7, 9), a + b);
    EXPECT_EQ(Vector3(-3, -3, -3), a - b);
    EXPECT_EQ(Vector3(-1, -2, -3), -a);
    EXPECT_EQ(Vector3(2, 4, 6), a * 2.0);
    EXPECT_EQ(Vector3(2, 4, 6), 2.0 * a);
    EXPECT_EQ(Vector3(0.5, 1, 1.5), a / 2.0);
    EXPECT_EQ(Vector3(4, 10, 18), a * b);
    EXPECT_EQ(Vector3(0.25, 0.4, 0.5), a / b);
    Vector3 c = a;
    c += b;
    EXPECT_EQ(Vector3(5, 7, 9), c);
    c -= a;
    EXPECT_EQ(b, c);
    // c equals b again by now, so the product is the same as a * b.
    c *= a;
    EXPECT_EQ(Vector3(4, 10, 18), c);
}

TEST(Vector3, DivisionByZero) {
    Vector3 const a(1, 2, 3);
    EXPECT_THROW(a / Vector3(1, 0, 1), Vector3::DivisionByZero);
    EXPECT_THROW(a / Vector3(0, 1, 1), Vector3::DivisionByZero);
    // Negative zero compares equal to zero and counts as a zero divisor.
    EXPECT_THROW(a / Vector3(1, 1, -0.0), Vector3::DivisionByZero);
    EXPECT_THROW(a / 0.0, Vector3::DivisionByZero);
    EXPECT_THROW(Vector3().unit(), Vector3::DivisionByZero);
    try {
        a / Vector3(1, 0, 1);
    } catch (std::exception const& e) {
        EXPECT_STREQ("math3d: division by zero", e.what());
    }
}
