/*
 * Checks quaternions against hand-worked values and against the matrix class. Rotations built from
 * an axis and an angle go to a matrix and back, products are compared with matrix products, and
 * rotate() is compared with two other ways of turning a vector. Because q and -q are the same
 * rotation, the round trip has to treat signs with care.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math3d/Matrix3x3.hpp"
#include "math3d/Quaternion.hpp"

using math3d::Matrix3x3;
using math3d::Quaternion;
using math3d::Vector3;

namespace {

// The sine and cosine of 45 degrees, and so the components of a quarter turn, whose half angle is
// 45 degrees.
double const h = std::sqrt(0.5);

// Compares component by component, so q and -q count as different here.
void expectQuaternion(Quaternion const& e, Quaternion const& q, double tol = 1e-12) {
    EXPECT_NEAR(e.w, q.w, tol);
    EXPECT_NEAR(e.x, q.x, tol);
    EXPECT_NEAR(e.y, q.y, tol);
    EXPECT_NEAR(e.z, q.z, tol);
}

// The axis may have any non-zero length, as unit() rescales it and throws on zero. Beyond 180
// degrees the half angle passes 90 and w comes out negative.
Quaternion axisAngle(Vector3 const& axis, double degrees) {
    Vector3 const n = axis.unit();
    double const half = 0.5 * degrees * M_PI / 180.0;
    double const s = std::sin(half);
    return Quaternion(std::cos(half), s * n.x, s * n.y, s * n.z);
}

}  // namespace

TEST(Quaternion, DefaultIsIdentity) { expectQuaternion({1, 0, 0, 0}, Quaternion(), 0.0); }

TEST(Quaternion, FromQuarterTurnMatrix) {
    double const rows[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    expectQuaternion({h, 0, 0, h}, Quaternion(Matrix3x3(rows)));
    // Here the trace is -1 and m[8] is the largest, so z is computed first. All the steps are
    // exact, which allows a tolerance of zero.
    double const halfTurnZ[9] = {-1, 0, 0, 0, -1, 0, 0, 0, 1};
    expectQuaternion({0, 0, 0, 1}, Quaternion(Matrix3x3(halfTurnZ)), 0.0);
}

struct RoundTripCase {
    Vector3 axis;
    double degrees;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the failing
// parameter.
void PrintTo(RoundTripCase const& c, std::ostream* os) {
    *os << c.degrees << " degrees about (" << c.axis.x << ", " << c.axis.y << ", " << c.axis.z
        << ")";
}

class QuaternionRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Quaternion -> matrix -> quaternion gives q back, or -q where q has a negative scalar part.
TEST_P(QuaternionRoundTrip, MatrixAndBack) {
    Quaternion const q = axisAngle(GetParam().axis, GetParam().degrees);
    // The braces matter: with parentheses this line would declare a function taking a Matrix3x3
    // named q.
    Quaternion const back{Matrix3x3(q)};
    EXPECT_GE(back.w, 0.0);
    double const sign = q.w < 0.0 ? -1.0 : 1.0;
    Quaternion const expected(sign * q.w, sign * q.x, sign * q.y, sign * q.z);
    // At an exact half turn q and -q both have w = 0; either is correct.
    double const same = std::fabs(back.w - expected.w) + std::fabs(back.x - expected.x) +
                        std::fabs(back.y - expected.y) + std::fabs(back.z - expected.z);
    // Adding the components measures the distance to -expected, so the smaller of the two sums
    // ignores the overall sign.
    double const opposite = std::fabs(back.w + expected.w) + std::fabs(back.x + expected.x) +
                            std::fabs(back.y + expected.y) + std::fabs(back.z + expected.z);
    EXPECT_LT(std::fmin(same, opposite), 4e-12)
        << back.w << " " << back.x << " " << back.y << " " << back.z;
    // Close to a half turn, rounding can decide the sign of w, so the strict check needs a clear
    // positive w. At 179.9999 degrees w is about 8.7e-7 and the check is skipped.
    if (q.w > 1e-6) expectQuaternion(expected, back);
}

// The half turns about x, y and z each reach a different branch of the matrix conversion, and 0
// degrees reaches the trace branch. The angles just off 180 test precision where w nearly
// vanishes; 250 and 359 degrees start from a negative w.
INSTANTIATE_TEST_SUITE_P(
    Rotations, QuaternionRoundTrip,
    ::testing::Values(RoundTripCase{{1, 0, 0}, 0.0}, RoundTripCase{{1, 0, 0}, 90.0},
                      RoundTripCase{{0, 1, 0}, 90.0}, RoundTripCase{{0, 0, 1}, 90.0},
                      RoundTripCase{{1, 1, 1}, 120.0}, RoundTripCase{{1, -2, 0.5}, 37.0},
                      RoundTripCase{{0, 0, 1}, 170.0}, RoundTripCase{{1, 0, 0}, 180.0},
                      RoundTripCase{{0, 1, 0}, 180.0}, RoundTripCase{{0, 0, 1}, 180.0},
                      RoundTripCase{{1, 1, 0}, 180.0}, RoundTripCase{{1, 2, 3}, 180.0},
                      RoundTripCase{{1, 2, 3}, 179.9999}, RoundTripCase{{-3, 1, 2}, 180.0 - 1e-7},
                      RoundTripCase{{0, 1, 1}, 180.0 + 1e-7}, RoundTripCase{{2, -1, 1}, 250.0},
                      RoundTripCase{{0, 0, 1}, 359.0}));

// Swapping qx and qy changes only the sign of z: it is x * q.y = 0.5 in the first product and -y *
// q.x = -0.5 in the second.
TEST(Quaternion, ComposeIsTheHamiltonProduct) {
    Quaternion const qx(h, h, 0, 0), qy(h, 0, h, 0), qz(h, 0, 0, h);
    expectQuaternion({0.5, 0.5, 0.5, 0.5}, qx.compose(qy));
    expectQuaternion({0.5, 0.5, 0.5, -0.5}, qy.compose(qx));
    expectQuaternion({0, 0, 0, 1}, qz.compose(qz));
    expectQuaternion({1, 0, 0, 0}, qz.compose(qz.conjugate()));
    // The product of rotations matches the product of their matrices: q2 first, then q1.
    Quaternion const q1 = axisAngle({1, 2, 3}, 50.0), q2 = axisAngle({-1, 0.5, 2}, 130.0);
    Matrix3x3 const product = Matrix3x3(q1) * Matrix3x3(q2);
    Matrix3x3 const composed(q1.compose(q2));
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(product.values()[i], composed.values()[i], 1e-12);
}

// The matrix, the rotate formula and the sandwich q (0, v) q* agree.
TEST(Quaternion, RotateAgreesWithTheMatrix) {
    Vector3 const v(0.3, -1.2, 2.5);
    // The 300 degree case has w = cos 150 < 0, so a negative scalar part is covered too.
    for (Quaternion const& q : {axisAngle({1, 2, 3}, 50.0), axisAngle({0, 0, 1}, 90.0),
                                axisAngle({1, -1, 0}, 180.0), axisAngle({2, 1, -1}, 300.0)}) {
        Vector3 const byMatrix = Matrix3x3(q) * v;
        Vector3 const byRotate = q.rotate(v);
        // The vector travels as a pure quaternion, and the scalar part of the product must return
        // to zero.
        Quaternion const s = q.compose(Quaternion(0, v.x, v.y, v.z)).compose(q.conjugate());
        EXPECT_NEAR(0.0, s.w, 1e-12);
        for (Vector3 const& r : {byRotate, Vector3(s.x, s.y, s.z)}) {
            EXPECT_NEAR(byMatrix.x, r.x, 1e-12);
            EXPECT_NEAR(byMatrix.y, r.y, 1e-12);
            EXPECT_NEAR(byMatrix.z, r.z, 1e-12);
        }
    }
    // A quarter turn about z must carry the x axis to the y axis, which fixes the direction of
    // rotation independently of the matrix.
    Vector3 const x = Quaternion(h, 0, 0, h).rotate(Vector3::I);
    EXPECT_NEAR(0.0, x.x, 1e-12);
    EXPECT_NEAR(1.0, x.y, 1e-12);
    EXPECT_NEAR(0.0, x.z, 1e-12);
}
