// The rotation parameterizations: Euler sequences against products of elementary rotations,
// quaternions against math3d, the re-orthonormalized 3x3 matrix, and axis-angle round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "math3d/Matrix3x3.hpp"
#include "math3d/Quaternion.hpp"
#include "mech/data/MathKernels.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/Rotations.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/testsupport/RaisedErrors.hpp"
#include "testutil/Random.hpp"

namespace {

using mechtest::raisesAssertion;

const double kPi = 3.14159265358979323846;

struct M3 {
    double v[9];  // column-major
    // Elements are stored column by column, so row 2, column 1 is v[2 + 3 * 1] = v[5]. The brace
    // lists of the rotations below therefore read as three columns, not as rows.
    double& at(int r, int c) { return v[r + 3 * c]; }
    double at(int r, int c) const { return v[r + 3 * c]; }
};

M3 mul(const M3& a, const M3& b) {
    // The result is built in a matrix of its own, so either argument may be overwritten with it
    // afterwards.
    M3 y;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) y.at(r, c) = a.at(r, 0) * b.at(0, c) + a.at(r, 1) * b.at(1, c) + a.at(r, 2) * b.at(2, c);
    return y;
}

// The elementary right-handed rotations, written out.
M3 rotX(double a) { return M3{{1, 0, 0, 0, std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a)}}; }
M3 rotY(double a) { return M3{{std::cos(a), 0, -std::sin(a), 0, 1, 0, std::sin(a), 0, std::cos(a)}}; }
M3 rotZ(double a) { return M3{{std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1}}; }

// Every letter other than X and Y counts as Z, so the caller has to pass a valid axis letter.
M3 elementary(char axis, double a) { return axis == 'X' ? rotX(a) : axis == 'Y' ? rotY(a) : rotZ(a); }

// The rotation of an axis (unit) and angle by Rodrigues' formula.
M3 axisAngle(const double* n, double angle) {
    // The axis must have length 1; with any other length the result would not be a rotation
    // matrix.
    double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    M3 r;
    r.at(0, 0) = c + n[0] * n[0] * t;
    r.at(1, 1) = c + n[1] * n[1] * t;
    r.at(2, 2) = c + n[2] * n[2] * t;
    r.at(0, 1) = n[0] * n[1] * t - n[2] * s;
    r.at(1, 0) = n[0] * n[1] * t + n[2] * s;
    r.at(0, 2) = n[0] * n[2] * t + n[1] * s;
    r.at(2, 0) = n[0] * n[2] * t - n[1] * s;
    r.at(1, 2) = n[1] * n[2] * t - n[0] * s;
    r.at(2, 1) = n[1] * n[2] * t + n[0] * s;
    return r;
}

// The tolerance is absolute for each element, and a tolerance of 0.0 asks for equal values.
void expectMatrixNear(const M3& expected, const double* actual, double tol, const std::string& what) {
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(expected.v[k], actual[k], tol) << what << " element " << k;
}


class EulerTest : public ::testing::TestWithParam<int> {};

TEST_P(EulerTest, IsTheProductOfItsElementaryRotations) {
    const int kind = GetParam();
    const std::string name = rotationName(kind);  // "Euler A-B-C"
    // The axis letters are read at the fixed places 6, 8 and 10, so the test stops if the name
    // does not have the length of "Euler A-B-C".
    ASSERT_EQ(11u, name.size());
    // Each kind has its own fixed seed, so a failure comes back with the same angles.
    pmtest::Random rng(static_cast<std::uint64_t>(kind) + 100);
    for (int trial = 0; trial < 10; ++trial) {
        double angles[3];
        for (double& a : angles) a = rng.uniform(-kPi, kPi);
        // The matrices are multiplied in the order of the letters, first angle on the left.
        // Applied to a vector, the rotation of the third letter therefore acts first.
        M3 expected = mul(mul(elementary(name[6], angles[0]), elementary(name[8], angles[1])),
                          elementary(name[10], angles[2]));
        double m[9];
        rotationMatrixBuilder(kind)(angles, m);
        expectMatrixNear(expected, m, 1e-14, name);
        double viaKernel[9];
        pmConvertToRotationMatrix(kind, angles, viaKernel);
        // The kernel has to give exactly the same numbers as the builder, without any tolerance.
        for (int k = 0; k < 9; ++k) EXPECT_EQ(m[k], viaKernel[k]);
    }
}

// The end of the range is excluded, so this covers the kinds 0 to 11, the Euler sequences.
INSTANTIATE_TEST_SUITE_P(Sequences, EulerTest, ::testing::Range(0, 12));

TEST(Rotations, EulerZYXClosedForm) {
    // The first angle turns about Z, the second about Y and the third about X. The formula is
    // written out without the helpers above, so an error in them cannot hide here.
    const double a[3] = {0.3, -1.1, 2.0};
    double c0 = std::cos(a[0]), s0 = std::sin(a[0]), c1 = std::cos(a[1]), s1 = std::sin(a[1]), c2 = std::cos(a[2]),
           s2 = std::sin(a[2]);
    M3 expected;
    const double rows[3][3] = {{c0 * c1, c0 * s1 * s2 - s0 * c2, c0 * s1 * c2 + s0 * s2},
                               {s0 * c1, s0 * s1 * s2 + c0 * c2, s0 * s1 * c2 - c0 * s2},
                               {-s1, c1 * s2, c1 * c2}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) expected.at(r, c) = rows[r][c];
    double m[9];
    EulerZYXToRotationMatrix(a, m);
    expectMatrixNear(expected, m, 1e-15, "Euler Z-Y-X");
}

TEST(Rotations, QuaternionMatchesMath3d) {
    pmtest::Random rng(7);
    for (int trial = 0; trial < 20; ++trial) {
        double q[4];  // x, y, z, w
        double n = 0;
        for (double& x : q) {
            x = rng.uniform(-1, 1);
            n += x * x;
        }
        // n was summed completely in the loop before and holds the squared length, so changing the
        // elements here does not affect the divisor.
        for (double& x : q) x /= std::sqrt(n);
        // This constructor takes w first, while q holds it last.
        math3d::Matrix3x3 reference(math3d::Quaternion(q[3], q[0], q[1], q[2]));
        double m[9];
        QuatToRotationMatrix(q, m);
        // The reference is stored by rows and the result by columns, hence the two different index
        // formulas.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(reference.values()[3 * r + c], m[r + 3 * c], 1e-15);
    }
}

TEST(Rotations, QuaternionEdgeCases) {
    const M3 identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    double m[9];
    const double unit[4] = {0, 0, 0, 1}, doubled[4] = {0, 0, 0, 2}, zero[4] = {0, 0, 0, 0};
    QuatToRotationMatrix(unit, m);
    expectMatrixNear(identity, m, 0.0, "unit");
    // A quaternion of length 2 has to be normalized first; without that the result would not be
    // the exact identity.
    QuatToRotationMatrix(doubled, m);
    expectMatrixNear(identity, m, 0.0, "normalized");
    QuatToRotationMatrix(zero, m);
    // A zero quaternion has no direction to normalize. The expected result is a matrix of zeros,
    // not the identity and not NaN.
    expectMatrixNear(M3{{0, 0, 0, 0, 0, 0, 0, 0, 0}}, m, 0.0, "zero");
    for (double a : {0.4, 2.0, -3.0}) {
        // A quaternion holds the sine and cosine of half the angle, here about the z axis.
        const double q[4] = {0, 0, std::sin(a / 2), std::cos(a / 2)};
        QuatToRotationMatrix(q, m);
        expectMatrixNear(rotZ(a), m, 1e-15, "about z");
    }
}

TEST(Rotations, MatrixBuilderReorthonormalizes) {
    double m[9];
    const M3 identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    RotMToRotationMatrix(identity.v, m);
    expectMatrixNear(identity, m, 1e-15, "identity");
    M3 half = rotZ(kPi);
    RotMToRotationMatrix(half.v, m);
    expectMatrixNear(half, m, 1e-15, "half turn");

    // A rotation scaled and disturbed comes back orthonormal and close to the rotation.
    M3 r = mul(rotX(0.7), rotY(-0.4));
    M3 disturbed = r;
    // All elements are scaled by 1.01, and element 3, which is row 0 and column 1, is shifted by
    // 0.005 as well, so the columns are neither of length 1 nor at right angles.
    for (int k = 0; k < 9; ++k) disturbed.v[k] = 1.01 * r.v[k] + (k == 3 ? 0.005 : 0.0);
    RotMToRotationMatrix(disturbed.v, m);
    // The tolerance is wide because the shift cannot be undone exactly; the result only has to be
    // close to the rotation.
    expectMatrixNear(r, m, 0.01, "disturbed");
    M3 out;
    for (int k = 0; k < 9; ++k) out.v[k] = m[k];
    M3 outT;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) outT.at(i, j) = out.at(j, i);
    // The transpose times the matrix is the identity exactly when the columns are orthonormal. A
    // reflection would pass this too, so the determinant is checked to be +1.
    expectMatrixNear(identity, mul(outT, out).v, 1e-14, "orthonormal");
    EXPECT_NEAR(1.0, pmDet3by3(m), 1e-14);

    EXPECT_TRUE(raisesAssertion([&] { RotMToRotationMatrix(nullptr, m); }));
    EXPECT_TRUE(raisesAssertion([&] { RotMToRotationMatrix(identity.v, nullptr); }));
}

// Axis-angle round trips: the rotation of (axis, angle) gives back the axis and the angle.
struct RoundTrip {
    // The axis may have any length but zero, since the test divides by its length.
    double axis[3];
    double angle;
};

class VectorAngleTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(VectorAngleTest, GivesBackAxisAndAngle) {
    RoundTrip c = GetParam();
    double n = std::sqrt(c.axis[0] * c.axis[0] + c.axis[1] * c.axis[1] + c.axis[2] * c.axis[2]);
    double axis[3] = {c.axis[0] / n, c.axis[1] / n, c.axis[2] / n};
    M3 r = axisAngle(axis, c.angle);
    double result[4];
    rotationMatrixToVectorAngle(r.v, result);
    // With no rotation the axis is undetermined, so the one given cannot come back. The fixed
    // answer is the x axis with angle 0.
    if (c.angle == 0.0) {
        EXPECT_EQ(1.0, result[0]);
        EXPECT_EQ(0.0, result[1]);
        EXPECT_EQ(0.0, result[2]);
        EXPECT_EQ(0.0, result[3]);
        return;
    }
    EXPECT_NEAR(c.angle, result[3], 1e-14);
    // The axis is checked with its sign. At a half turn an axis and its opposite describe the same
    // rotation, yet (1, -1, 0) is expected back and not (-1, 1, 0).
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(axis[k], result[k], 1e-9) << "axis " << k;
    // The result is a rotation of the same matrix.
    M3 back = axisAngle(result, result[3]);
    expectMatrixNear(r, back.v, 1e-14, "round trip");
}

const double kDiag = 1.0;  // (1, -1, 0) before normalization

// The angles close to 0 and to a half turn are the hard ones: the difference of mirrored elements
// is twice the axis times the sine, which nearly vanishes at both ends.
INSTANTIATE_TEST_SUITE_P(
    Angles, VectorAngleTest,
    ::testing::Values(RoundTrip{{kDiag, -kDiag, 0}, 0.0}, RoundTrip{{kDiag, -kDiag, 0}, kPi / 2},
                      RoundTrip{{kDiag, -kDiag, 0}, kPi}, RoundTrip{{kDiag, -kDiag, 0}, kPi - 1e-9},
                      RoundTrip{{kDiag, -kDiag, 0}, 1e-9}, RoundTrip{{0.2, -0.5, 0.8}, 2.9},
                      RoundTrip{{-1, -2, 3}, kPi - 1e-7}, RoundTrip{{0, 0, -1}, 1.0}));

TEST(Rotations, VectorAngleWorkedExamples) {
    double result[4];
    const M3 identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    rotationMatrixToVectorAngle(identity.v, result);
    EXPECT_EQ(1.0, result[0]);
    EXPECT_EQ(0.0, result[3]);
    rotationMatrixToVectorAngle(rotZ(kPi / 2).v, result);
    EXPECT_NEAR(0, result[0], 1e-15);
    EXPECT_NEAR(0, result[1], 1e-15);
    EXPECT_NEAR(1, result[2], 1e-15);
    EXPECT_NEAR(kPi / 2, result[3], 1e-15);
    rotationMatrixToVectorAngle(rotX(kPi).v, result);
    EXPECT_NEAR(1, result[0], 1e-15);
    EXPECT_NEAR(0, result[1], 1e-15);
    EXPECT_NEAR(0, result[2], 1e-15);
    EXPECT_NEAR(kPi, result[3], 1e-15);
}

TEST(Rotations, KindTable) {
    // The place in this list is the kind number used by all the lookups, so the order matters as
    // much as the names.
    const char* const names[NUM_ROTATIONS] = {"Euler X-Y-X", "Euler X-Y-Z", "Euler X-Z-X", "Euler X-Z-Y",
                                              "Euler Y-X-Y", "Euler Y-X-Z", "Euler Y-Z-X", "Euler Y-Z-Y",
                                              "Euler Z-X-Y", "Euler Z-X-Z", "Euler Z-Y-X", "Euler Z-Y-Z",
                                              "Quaternion",  "3x3 Transform"};
    for (int k = 0; k < NUM_ROTATIONS; ++k) {
        EXPECT_STREQ(names[k], rotationName(k));
        EXPECT_EQ(k < 12, rotationUsesAngleUnits(k));
        // The data kind is 1 for the Euler sequences, 2 for the quaternion and 3 for the matrix.
        EXPECT_EQ(k < 12 ? 1 : k == 12 ? 2 : 3, rotationDataKind(k));
    }
    EXPECT_STREQ("EulerXYXToRotationMatrix", rotationCName(0));
    EXPECT_STREQ("EulerZYZToRotationMatrix", rotationCName(11));
    EXPECT_STREQ("QuatToRotationMatrix", rotationCName(12));
    EXPECT_STREQ("RotMToRotationMatrix", rotationCName(13));
    EXPECT_EQ(&QuatToRotationMatrix, rotationMatrixBuilder(12));
}

TEST(Rotations, KindsOutsideTheTableAreAssertionsInEveryLookup) {
    // 14 is the first number past the last kind, so it catches a range check that is off by one.
    for (int kind : {14, -1, 1000}) {
        EXPECT_TRUE(raisesAssertion([&] { rotationName(kind); })) << kind;
        EXPECT_TRUE(raisesAssertion([&] { rotationUsesAngleUnits(kind); }));
        EXPECT_TRUE(raisesAssertion([&] { rotationDataKind(kind); }));
        EXPECT_TRUE(raisesAssertion([&] { rotationCName(kind); }));
        EXPECT_TRUE(raisesAssertion([&] { rotationMatrixBuilder(kind); }));
    }
}

TEST(Rotations, NameTableMapsDisplayNamesInAnyCaseToKinds) {
    EnumStrParameter* table = getRotationNameTable();
    // Both calls return the same table, so callers share it and do not delete it.
    ASSERT_EQ(table, getRotationNameTable());
    for (int k = 0; k < NUM_ROTATIONS; ++k) {
        // The parsed value belongs to the caller, here through the unique_ptr. Its type is checked
        // before the cast, which does no check of its own.
        std::unique_ptr<StaticData> d(table->parseString("Orientation", rotationName(k)));
        ASSERT_EQ(INTEGER_DATA, d->getType());
        EXPECT_EQ(k, static_cast<IntegerData*>(d.get())->getValue());
    }
    std::unique_ptr<StaticData> upper(table->parseString("Orientation", "EULER Z-Y-X"));
    EXPECT_EQ(10, static_cast<IntegerData*>(upper.get())->getValue());
    bool refused = false;
    try {
        // If the name were accepted, the returned value would be deleted here and refused would
        // stay false, which fails the test below.
        delete table->parseString("Orientation", "Euler X-X-X");
    } catch (ErrExcept* e) {
        refused = true;
        delete e;
    }
    EXPECT_TRUE(refused);
}

}  // namespace
