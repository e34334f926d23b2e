// The camera's framing operations on scenes with known extents, against hand-computed values,
// its extents walk, zoom, and its lifetime.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../impl/PMGetCoordinateExtentsVisitor.hpp"
#include "VisObjectsFixture.hpp"
#include "corvex_standin/qobs.hpp"
#include "corvex_standin/ut.hpp"

namespace {

using namespace vistest;

const double kRoot14 = std::sqrt(14.0);  // radius of a box of sides 2, 4, 6

// A box of sides 2, 4, 6 centred at (1, 2, 3): the world box [0, 2] x [0, 4] x [0, 6].
class Framing : public SceneNodes {
protected:
    void scene(gx::PMCamera3D& c) { boxAt(c, {1, 2, 3}, {2, 4, 6}); }
};

// The eye backs off until the bounding sphere touches the view cone: half of 30 degrees is 15, so
// 3.742 / 0.2588 gives 14.46 and the eye stands at z = 17.46. Up vector and view angle must not
// change.
TEST_F(Framing, FitPerspective) {
    auto c = camera({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 30);
    scene(*c);
    c->fit();
    EXPECT_POINT_NEAR(c->getTarget(), 1, 2, 3, 1e-12);
    // Along the old line of sight (+z), r / sin(15 degrees) from the centre.
    EXPECT_POINT_NEAR(c->getPosition(), 1, 2, 3 + kRoot14 / std::sin(15 * M_PI / 180), 1e-9);
    EXPECT_POINT_NEAR(c->getUpVector(), 0, 1, 0, 0);
    EXPECT_EQ(c->getViewAngle(), 30);
    EXPECT_EQ(c->getHeight(), 2);
}

// View angle 0 makes the camera orthographic. The eye distance is 1.1 * 3.742 + 11 = 15.12, which
// gives z = 18.12, and the height is the larger view side 4 with a 2 percent margin, 4.08.
TEST_F(Framing, FitOrthographic) {
    auto c = camera({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 0, 1);
    scene(*c);
    c->fit();
    EXPECT_POINT_NEAR(c->getTarget(), 1, 2, 3, 1e-12);
    EXPECT_POINT_NEAR(c->getPosition(), 1, 2, 3 + 1.1 * kRoot14 + 11, 1e-9);
    EXPECT_NEAR(c->getHeight(), 1.02 * 4, 1e-12);  // the larger of the view widths 2 and 4
}

TEST_F(Framing, FitMeasuresTheSceneInViewCoordinates) {
    // Looking along -x with z up: view x is world y, view y is world z.
    auto c = camera({10, 0, 0}, {0, 0, 0}, {0, 0, 1}, 0);
    scene(*c);
    c->fit();
    // The view height comes from the world z side here, 6 * 1.02 = 6.12; measuring world x and y
    // would give 4.08.
    EXPECT_NEAR(c->getHeight(), 1.02 * 6, 1e-12);
    EXPECT_POINT_NEAR(c->getTarget(), 1, 2, 3, 1e-12);
    EXPECT_POINT_NEAR(c->getPosition(), 1 + 1.1 * kRoot14 + 11, 2, 3, 1e-9);
}

TEST_F(Framing, GrowToFitKeepsAtLeastTheCurrentHeight) {
    auto c = camera({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 0, 10);
    scene(*c);
    c->growToFit();
    // The grown box: x and y from -10/1.02/2 to 10/1.02/2 around the view axis, z as the scene.
    double half = 10 / 1.02 / 2;
    // Dividing by 1.02 takes the margin off the current height, so the box reaches 4.902 each way
    // and covers the scene's 2 and 4. Putting the margin back gives 10 again. The radius is sqrt(2
    // * 24.03 + 9) = 7.55, so the eye is at z = 22.31.
    EXPECT_NEAR(c->getHeight(), 10, 1e-12);
    EXPECT_POINT_NEAR(c->getTarget(), 0, 0, 3, 1e-12);
    double r = std::sqrt(2 * half * half + 9);
    EXPECT_POINT_NEAR(c->getPosition(), 0, 0, 3 + 1.1 * r + 11, 1e-9);
    // A view smaller than the scene: the grown box still reaches the view axis (half 1/1.02/2
    // on its negative side).
    auto small = camera({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 0, 1);
    scene(*small);
    small->growToFit();
    // h is 0.490: the box runs from -0.490 to 2 in x and to 4 in y, so the height is 4.08 + 0.5 =
    // 4.58 and the target is (0.755, 1.755, 3).
    double h = 0.5 / 1.02;
    EXPECT_NEAR(small->getHeight(), 1.02 * (4 + h), 1e-12);
    EXPECT_POINT_NEAR(small->getTarget(), (2 - h) / 2, (4 - h) / 2, 3, 1e-12);
}

// Two starting heights lie below the fitted 4.08 and one far above. fit ends at 4.08 from each of
// them; the slack for growToFit absorbs the rounding of taking the margin off and on.
TEST_F(Framing, FitMayShrinkGrowToFitNever) {
    for (double h : {0.5, 3.0, 50.0}) {
        auto a = camera({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 0, h);
        auto b = camera({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 0, h);
        scene(*a);
        scene(*b);
        a->fit();
        b->growToFit();
        EXPECT_NEAR(a->getHeight(), 4.08, 1e-12) << h;
        EXPECT_GE(b->getHeight(), h - 1e-12) << h;
    }
}

// The orthographic eye slides along its line of sight to 15.12 from the target, z = 14.12, with
// target and height as before. At 45 degrees the camera is perspective and stays put.
TEST_F(Framing, AdjustClippingPlanesMovesOnlyAnOrthographicEye) {
    auto c = camera({0, 0, 2}, {0, 0, -1}, {0, 1, 0}, 0, 7);
    scene(*c);
    c->adjustClippingPlanes();
    EXPECT_POINT_NEAR(c->getPosition(), 0, 0, -1 + 1.1 * kRoot14 + 11, 1e-9);
    EXPECT_POINT_NEAR(c->getTarget(), 0, 0, -1, 0);
    EXPECT_EQ(c->getHeight(), 7);
    auto p = camera({0, 0, 2}, {0, 0, -1}, {0, 1, 0}, 45, 7);
    scene(*p);
    p->adjustClippingPlanes();
    EXPECT_POINT_NEAR(p->getPosition(), 0, 0, 2, 0);
}

TEST_F(Framing, APointIsFramedWithTheSmallestSizes) {
    auto c = camera({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 0);
    gx::Handle<gxprimitive::Line> point = sg::create<gxprimitive::Line>("Line");
    gui_objects::CxArrayDtor v(cxCreateNumericMatrix(3, 1, cxSINGLE_CLASS, cxREAL));
    // Only x is written; the expected target (4, 0, 0) needs the other two elements to be zero.
    static_cast<float*>(cxGetData(v.get()))[0] = 4;
    point->setVertexData(v.get(), C0);
    point->setParent(c.get(), C0);
    c->fit();
    // A point has no size, so 0.1 stands in for it: the height is 0.102, and the distance 1.1 *
    // 0.1 + 11 = 11.11 uses 0.1 as the radius.
    EXPECT_NEAR(c->getHeight(), 1.02 * 0.1, 1e-15);
    EXPECT_POINT_NEAR(c->getTarget(), 4, 0, 0, 1e-12);
    EXPECT_NEAR((c->getPosition() - c->getTarget()).length(), 11.11, 1e-12);
}

// View angles that make every operation orthographic.
class Orthographic : public SceneNodes, public ::testing::WithParamInterface<double> {};

TEST_P(Orthographic, ViewAnglesOutsideTheOpenRange) {
    auto c = camera({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, GetParam(), 1);
    boxAt(*c, {1, 2, 3}, {2, 4, 6});
    c->fit();
    EXPECT_NEAR(c->getHeight(), 4.08, 1e-12);
    // Zooming by 2 halves the height, which shows the orthographic path; a perspective camera
    // would move its eye instead.
    c->zoom(2);
    EXPECT_NEAR(c->getHeight(), 2.04, 1e-12);
}

// 1e-6 is above zero and still counts as orthographic. NaN compares false with every number, so a
// check that only looks for values outside the range would miss it.
INSTANTIATE_TEST_SUITE_P(Angles, Orthographic,
                         ::testing::Values(180.0, 1e-6, 0.0, -5.0, std::numeric_limits<double>::quiet_NaN()));

// ---- Zoom

struct ZoomCase {
    double factor;
    bool accepted;
};

class Zoom : public SceneNodes, public ::testing::WithParamInterface<ZoomCase> {};

// The eye is 8 from the target, so factor f puts it at z = 2 + 8 / f: 6 for f = 2. For the
// smallest accepted factor z is about 3.6e16, so the tolerance grows with z. A refused factor
// raises the host error and moves nothing.
TEST_P(Zoom, FactorsOutOfRangeOrNotFiniteAreRefused) {
    auto c = camera({1, 2, 10}, {1, 2, 2}, {0, 1, 0}, 40, 3);
    std::string id = corvex_standin::hostErrorId([&] { c->zoom(GetParam().factor); });
    if (GetParam().accepted) {
        EXPECT_EQ(id, "");
        double z = 2 + 8 / GetParam().factor;
        EXPECT_POINT_NEAR(c->getPosition(), 1, 2, z, 1e-12 * std::max(1.0, z));
    } else {
        EXPECT_EQ(id, "CORVEX:GX:Camera:BadZoomFactor");
        EXPECT_POINT_NEAR(c->getPosition(), 1, 2, 10, 0);
    }
    EXPECT_EQ(c->getHeight(), 3);
}

// The limits lie between neighbouring cases: 1e-17 is refused and 2.2e-16 accepted, 1e16 accepted
// and 1e17 refused.
INSTANTIATE_TEST_SUITE_P(Factors, Zoom,
                         ::testing::Values(ZoomCase{1, true}, ZoomCase{2, true}, ZoomCase{1e16, true},
                                           ZoomCase{2.220446049250313e-16, true}, ZoomCase{0, false},
                                           ZoomCase{-2, false}, ZoomCase{1e-17, false}, ZoomCase{1e17, false},
                                           ZoomCase{std::numeric_limits<double>::quiet_NaN(), false},
                                           ZoomCase{std::numeric_limits<double>::infinity(), false}));

TEST_F(SceneNodes, ZoomHalvesTheOrthographicHeightOrTheEyeDistance) {
    auto o = camera({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 0, 4);
    o->zoom(1);
    EXPECT_EQ(o->getHeight(), 4);
    o->zoom(2);
    EXPECT_EQ(o->getHeight(), 2);
    EXPECT_POINT_NEAR(o->getPosition(), 0, 0, 10, 0);
    auto p = camera({3, 4, 12}, {1, 0, 0}, {0, 1, 0}, 30, 4);
    // The offset from the target, (2, 4, 12), is halved to (1, 2, 6).
    p->zoom(2);
    EXPECT_POINT_NEAR(p->getPosition(), 2, 2, 6, 1e-15);
    EXPECT_POINT_NEAR(p->getTarget(), 1, 0, 0, 0);
    EXPECT_EQ(p->getViewAngle(), 30);
}

// ---- Degenerate cameras keep their values

TEST_F(SceneNodes, ACameraWithoutAFrameIsLeftAsItWas) {
    // One eye sits on its target; the other camera's up vector lies along its view. The first is
    // orthographic and the second perspective, and the comparisons are exact because nothing may
    // be written.
    auto atTarget = camera({1, 1, 1}, {1, 1, 1}, {0, 1, 0}, 0, 3);
    auto upAlongView = camera({0, 0, 5}, {0, 0, 0}, {0, 0, 2}, 30, 3);
    for (gx::PMCamera3D* c : {atTarget.get(), upAlongView.get()}) {
        boxAt(*c, {1, 2, 3}, {2, 4, 6});
        Point3d p = c->getPosition(), t = c->getTarget();
        c->fit();
        c->growToFit();
        c->adjustClippingPlanes();
        EXPECT_EQ(c->getPosition(), p);
        EXPECT_EQ(c->getTarget(), t);
        EXPECT_EQ(c->getHeight(), 3);
    }
}

// ---- The extents walk

gui_objects::BoundingVolume walk(gx::SceneNode& start, bool* valid = nullptr) {
    gx::PMGetCoordinateExtentsVisitor walker;
    gx::perform_traversal(start, walker);
    if (valid) *valid = walker.isValid();
    // Returned by value, because the walker deletes its volume when this function ends.
    return walker.getVolume();
}

TEST_F(SceneNodes, AnEmptyPinContainerMakesTheVolumeValidAndItsContentIsNeverMeasured) {
    auto c = camera({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 0);
    bool valid = true;
    EXPECT_TRUE(walk(*c, &valid).isEmpty());
    EXPECT_FALSE(valid);
    gx::Handle<gx::PMPinContainer> pin = sg::create<gx::PMPinContainer>("PMPinContainer");
    pin->setParent(c.get(), C0);
    walk(*c, &valid);
    EXPECT_TRUE(valid);
    boxAt(*pin, {100, 0, 0}, {50, 50, 50});  // inside the container: not measured
    boxAt(*c, {1, 2, 3}, {2, 4, 6});
    gui_objects::BoundingVolume v = walk(*c, &valid);
    EXPECT_POINT_NEAR(v.getMin(), 0, 0, 0, 1e-12);
    EXPECT_POINT_NEAR(v.getMax(), 2, 4, 6, 1e-12);
}

TEST_F(SceneNodes, TransformsCarryTheirChildrenAndAnEmptyOneChangesNothing) {
    auto c = camera({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 0);
    boxAt(*c, {0, 0, 0}, {2, 2, 2});
    gx::Handle<gx::GXTransform> far = sg::makeTransform(translation(100, 0, 0));
    far->setParent(c.get(), C0);
    gx::Handle<gx::Group> nothing = sg::create<gx::Group>("Group");
    nothing->setParent(far.get(), C0);
    gui_objects::BoundingVolume v = walk(*c);
    EXPECT_POINT_NEAR(v.getMax(), 1, 1, 1, 1e-12);
    // A turned, moved box below two transforms.
    gx::Handle<gx::GXTransform> turn = sg::makeTransform(rotation(90, 2));
    turn->setParent(far.get(), C0);
    boxAt(*turn, {0, 3, 0}, {2, 2, 2});  // after the turn about z: centre (-3, 0, 0), then +100 in x
    v = walk(*c);
    // The moved box spans 96 to 98 in x, and the union with the first box starts at -1.
    EXPECT_POINT_NEAR(v.getMin(), -1, -1, -1, 1e-12);
    EXPECT_POINT_NEAR(v.getMax(), 98, 1, 1, 1e-12);
}

// ---- Lifetime

TEST_F(SceneNodes, SetupListensOnceToTheObjectsOwnDestruction) {
    auto c = camera({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 30);
    const qobs::COSListener* listener = c->getDestructionListener();
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->attachmentCount(), 1u);
    c->Setup();
    EXPECT_EQ(c->getDestructionListener(), listener);
    EXPECT_EQ(listener->attachmentCount(), 1u);
    c->Teardown();
    // Teardown detaches the listener but does not delete it, so it can still be asked.
    EXPECT_EQ(listener->attachmentCount(), 0u);
    bool answer = true;
    c->isThisYours(c.getInterface(), &answer);
    EXPECT_FALSE(answer);
}

// Keeps a reference, so the counted int must outlive the listener; the test below declares heard
// before outside for that.
struct Counter : qobs::COSListenerOp {
    explicit Counter(int& n) : n(n) {}
    void operator()(const qobs::COSEventData&) override { ++n; }
    int& n;
};

TEST_F(SceneNodes, ADestroyedCameraLeavesNoListenerAndNoParentBehind) {
    long nodes = sg::liveNodes(), instances = corvex_standin::qobs::liveInstances();
    gx::Handle<gx::Group> root = sg::create<gx::Group>("Group");
    int heard = 0;
    qobs::COSListener outside(new Counter(heard));
    for (bool direct : {false, true}) {
        gx::Handle<gx::PMCamera3D> c = camera({0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 30);
        c->setParent(root.get(), C0);
        boxAt(*c, {0, 0, 0}, {1, 1, 1});
        c.getInterface()->attachListener(qobs::COSNameID("ObjectBeingDestroyed"), &outside);
        if (direct)
            delete c.get();  // without the host: the camera still leaves everything tidy
        else
            c->destroy();
        EXPECT_TRUE(root->getChildren().empty());
        EXPECT_FALSE(c.isValid());
        EXPECT_EQ(outside.attachmentCount(), 0u);
    }
    // One event for each way of ending the camera, so a direct delete has to fire it too.
    EXPECT_EQ(heard, 2);
    // The starting counts were taken before the root existed, so its reference has to go first.
    root.releaseReference();
    EXPECT_EQ(sg::liveNodes(), nodes);
    EXPECT_EQ(corvex_standin::qobs::liveInstances(), instances);
}

}  // namespace
