// What the scene-node tests share: the graphics system started, nodes made by class name, and
// matrices and comparisons.
#ifndef PM_VIS_VISOBJECTSFIXTURE_HPP
#define PM_VIS_VISOBJECTSFIXTURE_HPP

#include <gtest/gtest.h>

#include <cmath>

#include "corvex/gx.hpp"
#include "corvex_standin/gx.hpp"
#include "corvex_standin/gx_shapes.hpp"
#include "vis/visobjects/PMCamera3D.hpp"
#include "vis/visobjects/PMPinContainer.hpp"
#include "vis/visobjects/PMViewDependentGroup.hpp"

namespace vistest {

namespace sg = corvex_standin::gx;
using gui_objects::Matrix4x4d;
using gui_objects::Point3d;
// The setter calls in these helpers pass this same client id.
constexpr auto C0 = datatypes::CLIENT_INTERNAL;

// GoogleTest builds a new fixture for each TEST_F and runs SetUp before the test body, so the
// graphics system is started before a test makes its first node. The matrix, box and comparison
// helpers below are free functions and do not depend on the fixture's state.
class SceneNodes : public ::testing::Test {
protected:
    void SetUp() override { sg::startGraphics(); }

    gx::Handle<gx::PMCamera3D> camera(Point3d p, Point3d t, Point3d up, double viewAngle, double height = 2) {
        gx::Handle<gx::PMCamera3D> c = sg::create<gx::PMCamera3D>("PMCamera3D");
        EXPECT_TRUE(c.isValid());
        c->setPosition(p, C0);
        c->setTarget(t, C0);
        c->setUpVector(up, C0);
        c->setViewAngle(viewAngle, C0);
        c->setHeight(height, C0);
        return c;
    }
};

// Writes just the last column, so the result is a pure translation because a default-constructed
// Matrix4x4d is the identity. Points are column vectors: the offset is in column 3, not in row 3.
inline Matrix4x4d translation(double x, double y, double z) {
    Matrix4x4d m;
    m(0, 3) = x, m(1, 3) = y, m(2, 3) = z;
    return m;
}

// Right-handed turn about axis 0, 1 or 2 (x, y, z). The two other axes follow cyclically: axis 2
// gives i = 0 and j = 1, so 90 degrees takes (1, 0, 0) to (0, 1, 0), up to rounding of the cosine.
inline Matrix4x4d rotation(double degrees, int axis) {
    Matrix4x4d m;
    double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
    int i = (axis + 1) % 3, j = (axis + 2) % 3;
    m(i, i) = c, m(i, j) = -s, m(j, i) = s, m(j, j) = c;
    return m;
}

// A box of the given sides centred at centre, below parent.
inline gx::Handle<gxprimitive::Triangle> boxAt(gx::SceneNode& parent, Point3d centre, Point3d sides) {
    const uint8_t grey[4] = {128, 128, 128, 255};
    gx::Handle<gx::GXTransform> t = sg::makeTransform(translation(centre.x, centre.y, centre.z));
    t->setParent(&parent, C0);
    gx::Handle<gxprimitive::Triangle> box = sg::makeBox(sides.x, sides.y, sides.z, grey);
    box->setParent(t.get(), C0);
    return box;
}

// The point is copied into p_ first, so that actual is evaluated once. The tolerance holds for
// each coordinate, not for the distance.
#define EXPECT_POINT_NEAR(actual, ex, ey, ez, tol)        \
    do {                                                  \
        const gui_objects::Point3d p_ = (actual);         \
        EXPECT_NEAR(p_.x, (ex), (tol)) << #actual << ".x"; \
        EXPECT_NEAR(p_.y, (ey), (tol)) << #actual << ".y"; \
        EXPECT_NEAR(p_.z, (ez), (tol)) << #actual << ".z"; \
    } while (0)

}  // namespace vistest

#endif
