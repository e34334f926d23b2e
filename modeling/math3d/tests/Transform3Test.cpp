/*
 * Checks rigid transforms, a rotation quaternion q followed by a translation t, against poses
 * worked out by hand and against the matrix form. The fixture supplies a quarter turn with a
 * shift, a pure shift and a general pose, which the composition, inversion and point tests share.
 * Hand-computed results pin the conventions; the round trips then test consistency.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "math3d/Matrix3x3.hpp"
#include "math3d/Transform3.hpp"

using math3d::Matrix3x3;
using math3d::Quaternion;
using math3d::Transform3;
using math3d::Vector3;

namespace {

// The cosine and sine of 45 degrees: a quaternion holds half the angle, so {h, 0, 0, h} turns by
// 90 about z.
double const h = std::sqrt(0.5);

void expectVector(Vector3 const& e, Vector3 const& v, double tol = 1e-12) {
    EXPECT_NEAR(e.x, v.x, tol);
    EXPECT_NEAR(e.y, v.y, tol);
    EXPECT_NEAR(e.z, v.z, tol);
}

// Compares q component by component, so -q fails although it is the same rotation.
void expectTransform(Quaternion const& q, Vector3 const& t, Transform3 const& a) {
    EXPECT_NEAR(q.w, a.q.w, 1e-12);
    EXPECT_NEAR(q.x, a.q.x, 1e-12);
    EXPECT_NEAR(q.y, a.q.y, 1e-12);
    EXPECT_NEAR(q.z, a.q.z, 1e-12);
    expectVector(t, a.t);
}

class Transform3Test : public ::testing::Test {
protected:
    Quaternion const q90z{h, 0, 0, h};
    Transform3 const A{q90z, Vector3(1, 0, 0)};
    Transform3 const B{Quaternion(), Vector3(0, 1, 0)};
    // A general pose for the consistency checks.
    Transform3 const C{Quaternion(0.5, 0.5, -0.5, 0.5), Vector3(-2, 0.5, 3)};
};

}  // namespace

TEST_F(Transform3Test, Constructors) {
    Transform3 const identity;
    EXPECT_EQ(1.0, identity.q.w);
    EXPECT_EQ(0.0, identity.q.x);
    EXPECT_EQ(0.0, identity.q.y);
    EXPECT_EQ(0.0, identity.q.z);
    EXPECT_EQ(Vector3(), identity.t);
    Transform3 const rotationOnly(q90z);
    EXPECT_EQ(h, rotationOnly.q.w);
    EXPECT_EQ(h, rotationOnly.q.z);
    EXPECT_EQ(Vector3(), rotationOnly.t);
}

TEST_F(Transform3Test, ComposeAndInverse) {
    // The right operand acts first: A turns B's (0, 1, 0) into (-1, 0, 0), and its own shift
    // brings that to the origin.
    expectTransform(q90z, {0, 0, 0}, A.compose(B));
    expectTransform(q90z, {1, 1, 0}, B.compose(A));
    expectTransform({h, 0, 0, -h}, {0, 1, 0}, A.inverse());
    expectTransform({1, 0, 0, 0}, {0, 0, 0}, A.compose(A.inverse()));
    expectTransform({1, 0, 0, 0}, {0, 0, 0}, A.inverse().compose(A));
    expectTransform({1, 0, 0, 0}, {0, 0, 0}, C.inverse().compose(C));
}

TEST_F(Transform3Test, ApplyAgreesWithTheMatrixForm) {
    Vector3 const p(0.7, -1.1, 2.3);
    for (Transform3 const& x : {A, B, C}) {
        expectVector(Matrix3x3(x.q) * p + x.t, x.apply(p));
        expectVector(p, x.inverse().apply(x.apply(p)));
    }
    expectVector({1, 1, 0}, A.apply(Vector3::I));
    expectVector(A.apply(C.apply(p)), A.compose(C).apply(p));
    expectVector(C.apply(A.apply(p)), C.compose(A).apply(p));
}
