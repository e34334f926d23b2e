// The pin container (its placement of the content in view coordinates, its properties) and the
// view-dependent group (its lights and the cameras beside the current one).
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "VisObjectsFixture.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/gx_outline.hpp"
#include "corvex_standin/gx_render.hpp"
#include "corvex_standin/qobs.hpp"
#include "corvex_standin/ut.hpp"

namespace {

using namespace vistest;
namespace sq = corvex_standin::qobs;

// A null array gives an empty string, because the buffer starts zeroed and is returned untouched.
std::string text(const cxArray* a) {
    char buf[32] = {0};
    if (a) cxGetString(a, buf, sizeof buf);
    return buf;
}

// camera -> transform W -> pin container -> content transform -> triad.
class Pinning : public SceneNodes {
protected:
    // Builds a fresh chain on each call and drops the previous handles, so one test can call it
    // repeatedly. The content transform starts as identity, so whatever it holds after an update
    // was written by the pin container. The 10 handed to the camera is what the tests' expected
    // scale of 0.1 comes from: one percent of 10.
    void build(Point3d eye, Point3d target, double viewAngle, const Matrix4x4d& w,
               double axisLength = 1) {
        cam = camera(eye, target, {0, 1, 0}, viewAngle, 10);
        place = sg::makeTransform(w);
        place->setParent(cam.get(), C0);
        pin = sg::create<gx::PMPinContainer>("PMPinContainer");
        pin->setParent(place.get(), C0);
        content = sg::makeTransform(Matrix4x4d());
        content->setParent(pin.get(), C0);
        sg::makeTriad(axisLength, 1)->setParent(content.get(), C0);
    }
    // What the content's axes and origin become in view coordinates: V W T.
    Matrix4x4d inView() {
        // The update has to run first: it is what writes the content's matrix. Read any earlier,
        // that factor would still be the identity or the result for a previous camera position.
        sg::updateScene(*cam);
        return cam->getViewMatrix() * place->getMatrix4x4d() * content->getMatrix4x4d();
    }
    // Kept as members so that a test can move the camera, change the pin or re-parent a node after
    // build and then update again.
    gx::Handle<gx::PMCamera3D> cam;
    gx::Handle<gx::GXTransform> place, content;
    gx::Handle<gx::PMPinContainer> pin;
};

// Turning the container about two axes makes the check meaningful: if any of that rotation reached
// the content, the off-diagonal terms would no longer be zero.
TEST_F(Pinning, ScreenAlignedAtDepthMinusFiveAndAHalfWithReorientOff) {
    Matrix4x4d w = translation(2, 1, -3) * rotation(30, 2) * rotation(-20, 0);
    build({3, 4, 20}, {1, 1, 0}, 0, w);
    Matrix4x4d a = inView();
    Matrix4x4d vw = cam->getViewMatrix() * w;
    // Expected is diag(0.1, 0.1, 1): x and y shrink to one percent of the height 10, while the
    // depth axis keeps its length.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(a(r, c), r == c ? (r < 2 ? 0.1 : 1) : 0, 1e-12) << r << c;
    EXPECT_NEAR(a(0, 3), vw(0, 3), 1e-12);  // at the view x and y of the container's origin
    EXPECT_NEAR(a(1, 3), vw(1, 3), 1e-12);
    // The depth is fixed and does not come from the container, whose own view depth vw(2, 3) plays
    // no part.
    EXPECT_NEAR(a(2, 3), -5.5, 1e-12);
    // The camera turns and zooms: the content keeps its screen size and stays screen-aligned.
    cam->setPosition({-15, 6, 4}, C0);
    // With the height down from 10 to 4 the scale must follow to 0.04. Dividing by the height
    // gives the constant 0.01, which is what keeps the size on screen unchanged.
    cam->setHeight(4, C0);
    a = inView();
    EXPECT_NEAR(a(0, 0) / 4, 0.01, 1e-14);
    EXPECT_NEAR(a(1, 1) / 4, 0.01, 1e-14);
    EXPECT_NEAR(a(0, 1), 0, 1e-12);
    EXPECT_NEAR(a(2, 3), -5.5, 1e-12);
}

// With reorientation on, the rotation part of V W survives in the content, but its scale and depth
// are still replaced. The view angle is 30 here and the factor is the same 0.1 as with angle 0.
TEST_F(Pinning, TurnsWithTheSceneWithReorientOn) {
    Matrix4x4d w = translation(-1, 2, 0.5) * rotation(40, 1);
    build({0, 3, 12}, {0, 0, 0}, 30, w);
    pin->setReorient(true, datatypes::CLIENT_PUBLIC);
    Matrix4x4d a = inView();
    Matrix4x4d vw = cam->getViewMatrix() * w;
    for (int c = 0; c < 3; ++c) {
        // The factor applies to whole rows, that is to view x and y after the rotation. Scaling
        // columns instead would shrink the content's own axes and also change the depth row.
        EXPECT_NEAR(a(0, c), 0.1 * vw(0, c), 1e-12) << c;
        EXPECT_NEAR(a(1, c), 0.1 * vw(1, c), 1e-12) << c;
        EXPECT_NEAR(a(2, c), vw(2, c), 1e-12) << c;  // depth is not scaled
    }
    EXPECT_NEAR(a(2, 3), -5.5, 1e-12);
    // The homogeneous term must stay 1, otherwise the scale would be applied a second time when
    // points are divided by it.
    EXPECT_NEAR(a(3, 3), 1, 1e-12);
}

// Seen from z = 10, the three origins lie at view depths -50, -10 and -3, so they fall on both
// sides of -5.5 and the container has to move content both nearer and farther.
TEST_F(Pinning, EveryContainerSitsAtTheSameViewDepth) {
    for (double z : {-40.0, 0.0, 7.0}) {
        build({0, 0, 10}, {0, 0, 0}, 0, translation(1, 2, z));
        EXPECT_NEAR(inView()(2, 3), -5.5, 1e-12) << z;
    }
}

// As the host draws it: a unit of the content is 1 % of the picture's height on the screen, at the
// container's origin, whether the view is perspective or orthographic and however far the eye.
TEST_F(Pinning, TheHostDrawsTheContentAtItsOriginAUnitOnePercentOfThePictureHigh) {
    // The two perspective views differ only in distance, 3 against 12, so a size that depended on
    // the eye's distance would show up as a fourfold difference between them.
    const struct { double viewAngle, distance; } views[] = {{30, 3}, {30, 12}, {0, 12}};
    const Point3d origin{0.4, -0.3, 0.2};
    const int kW = 240, kH = 200;
    const double length = 10, turn = 30;  // the axes, turned with the scene about z
    for (const auto& v : views) {
        build({0, 0, v.distance}, {0, 0, 0}, v.viewAngle,
              translation(origin.x, origin.y, origin.z) * rotation(turn, 2), length);
        // Without this the triad would stay aligned to the screen, and its x axis would not lie at
        // the 30 degrees that the pixel check expects.
        pin->setReorient(true, C0);
        sg::RenderOptions o;
        o.width = kW;
        o.height = kH;
        // The search below accepts exact red only, so the x axis must reach the image without its
        // colour being dimmed.
        o.ambient = 1;
        const sg::Image image = sg::render(*cam, o);
        // Projects the container's world origin to pixel coordinates, which gives a reference
        // point that does not depend on the matrix the pin container computed.
        const sg::P2 at = sg::Projector(*cam, kW, kH)(origin);
        // If no red pixel is found, these values stay infinite and zero and both checks after the
        // loops fail, so an empty picture cannot pass.
        double nearest = HUGE_VAL, farthest = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint8_t* p = image.pixel(x, y);
                if (!(p[0] == 255 && p[1] == 0 && p[2] == 0)) continue;
                // Pixels are measured at their centres, hence the halves. Image rows grow
                // downwards, so dy is subtracted the other way round to make up positive, as the
                // angle check needs.
                const double dx = x + 0.5 - at[0], dy = at[1] - (y + 0.5);
                nearest = std::min(nearest, std::hypot(dx, dy));
                farthest = std::max(farthest, std::hypot(dx, dy));
                // Along the turned x axis: up and right on the screen.
                EXPECT_LT(
                    std::abs(dy * std::cos(turn * M_PI / 180) - dx * std::sin(turn * M_PI / 180)),
                    1.5)
                    << x << " " << y;
            }
        // The axis has to start at the projected origin: a content drawn at the right size but in
        // the wrong place fails here.
        EXPECT_LT(nearest, 1.5) << v.viewAngle << " " << v.distance;
        // One percent of 200 rows is 2 pixels per unit, so the axis of length 10 must end about 20
        // pixels from the origin in all three views.
        EXPECT_NEAR(farthest, 0.01 * length * kH, 1.5) << v.viewAngle << " " << v.distance;
    }
}

// Covers two cases where the container has nothing to compute or nowhere to write it: no camera
// among its ancestors, and a child that is not a transform.
TEST_F(Pinning, NoCameraOrNoTransformChildSetsNothing) {
    build({0, 0, 10}, {0, 0, 0}, 0, Matrix4x4d());
    gx::Handle<gx::Group> loose = sg::create<gx::Group>("Group");
    place->setParent(loose.get(), C0);  // above every camera now
    sg::updateScene(*loose);
    // The identity from build is still there. Had the container written its matrix, this element
    // would read 0.1.
    EXPECT_EQ(content->getMatrix4x4d()(0, 0), 1);
    gx::Handle<gx::PMPinContainer> bare = sg::create<gx::PMPinContainer>("PMPinContainer");
    bare->setParent(cam.get(), C0);
    sg::create<gx::Group>("Group")->setParent(bare.get(), C0);
    sg::updateScene(*cam);  // a group child gets no matrix, and nothing breaks
    EXPECT_EQ(bare->getChildren().size(), 1u);
}

// Visibility alone switches the count between 4 and 0; no scene update is needed in between.
TEST_F(Pinning, HiddenContainersConsumeNoDependencies) {
    build({0, 0, 10}, {0, 0, 0}, 0, Matrix4x4d());
    EXPECT_EQ(pin->dependenciesConsumed(), 4);
    pin->setVisible(false, C0);
    EXPECT_EQ(pin->dependenciesConsumed(), 0);
}

// ---- Properties

TEST_F(SceneNodes, ReorientStartsOffAndWritingItMakesTheModeManual) {
    gx::Handle<gx::PMPinContainer> pin = sg::create<gx::PMPinContainer>("PMPinContainer");
    qobs::COSInterfacePtr o = pin.getInterface();
    // The caller owns the array a property read returns, so the deleter frees it even when a check
    // ends the test early.
    std::unique_ptr<cxArray, void (*)(cxArray*)> v(sq::getProperty(o, "Reorient"), cxDestroyArray);
    EXPECT_EQ(text(v.get()), "off");
    EXPECT_FALSE(pin->getReorientMode().isManual());
    // Taken after construction, so the counts below include only the writes made by this test.
    long sets = pin->getPostSetCount();
    cxArray* off = cxCreateString("off");
    sq::setProperty(o, "Reorient", off);  // the value it has: the mode still becomes manual
    EXPECT_TRUE(pin->getReorientMode().isManual());
    EXPECT_FALSE(pin->getReorient());
    EXPECT_EQ(pin->getPostSetCount(), sets + 1);  // for the mode only
    cxArray* on = cxCreateString("on");
    sq::setProperty(o, "reorient", on);  // names are case-insensitive
    EXPECT_TRUE(pin->getReorient());
    // One more step, for the changed value. The mode was already manual, so it adds none.
    EXPECT_EQ(pin->getPostSetCount(), sets + 2);
    std::unique_ptr<cxArray, void (*)(cxArray*)> mode(sq::getProperty(o, "ReorientMode"), cxDestroyArray);
    EXPECT_EQ(text(mode.get()), "manual");
    // Setting a property leaves the array with the caller, so both are freed here.
    cxDestroyArray(off);
    cxDestroyArray(on);
}

// The client argument decides what a write means: C0 changes only the value, while CLIENT_PUBLIC
// also turns the mode to manual.
TEST_F(SceneNodes, InternalWritesLeaveTheModeAlone) {
    gx::Handle<gx::PMPinContainer> pin = sg::create<gx::PMPinContainer>("PMPinContainer");
    long sets = pin->getPostSetCount();
    pin->setReorient(false, C0);
    EXPECT_EQ(pin->getPostSetCount(), sets);  // the value it had: no post-set step
    pin->setReorient(true, C0);
    EXPECT_TRUE(pin->getReorient());
    EXPECT_FALSE(pin->getReorientMode().isManual());
    EXPECT_EQ(pin->getPostSetCount(), sets + 1);
    cxArray* on = cxCreateString("on");
    // The value is already on, so writing it through this property moves neither the count nor the
    // mode, unlike the same write to Reorient.
    sq::setProperty(pin.getInterface(), "Reorient_I", on);
    EXPECT_FALSE(pin->getReorientMode().isManual());
    EXPECT_EQ(pin->getPostSetCount(), sets + 1);
    pin->setReorient(false, datatypes::CLIENT_PUBLIC);
    EXPECT_FALSE(pin->getReorient());
    EXPECT_TRUE(pin->getReorientMode().isManual());
    // A default AutoManual stands for automatic, so the manual state can be undone.
    pin->setReorientMode(datatypes::AutoManual());
    EXPECT_FALSE(pin->getReorientMode().isManual());
    cxDestroyArray(on);
}

// Both setters must turn a refused set into a host error that carries the original id, and the
// refused value must not stick.
TEST_F(SceneNodes, APropertySetThatFailsBecomesAHostErrorWithItsId) {
    gx::Handle<gx::PMPinContainer> pin = sg::create<gx::PMPinContainer>("PMPinContainer");
    sq::failNextPropertySet("qobs:test:Refused", "refused");
    EXPECT_EQ(corvex_standin::hostErrorId([&] { pin->setReorient(true, C0); }), "qobs:test:Refused");
    EXPECT_FALSE(pin->getReorient());
    // The first refusal has been used up by the call above, so it is armed again for the mode.
    sq::failNextPropertySet("qobs:test:Refused", "refused");
    EXPECT_EQ(corvex_standin::hostErrorId([&] { pin->setReorientMode(datatypes::AutoManual(1)); }),
              "qobs:test:Refused");
}

// The steps depend on their order: fail without the conversion, succeed once it is back, then
// remove it again to show that the value now comes from the cache.
TEST_F(SceneNodes, TheFactoryValuesConvertOffOnceAndWarnWithoutAConversion) {
    qobs::COSClass* cls = gx::PMPinContainer::getClassInstance();
    ASSERT_NE(cls, nullptr);
    // Only this test asks for the factory values: the first request decides what is cached.
    sq::removeConversion("string", "on/off");
    for (const char* name : {"Reorient", "Reorient_I"}) {
        // Clears the warnings of the previous pass, so that exactly one is expected for each
        // property.
        corvex_standin::cx::reset();
        // A failed request must not be cached as null, or the second loop could never get its
        // value.
        EXPECT_EQ(sq::getFactoryValue(cls, name), nullptr) << name;
        ASSERT_EQ(corvex_standin::cx::warnings().size(), 1u) << name;
        EXPECT_EQ(corvex_standin::cx::warnings()[0].id, std::string("CORVEX:gx:factoryvalue:") + name);
        EXPECT_EQ(corvex_standin::cx::warnings()[0].text,
                  std::string("The PMPinContainer ") + name + " factory value is bad.");
    }
    sq::reset();  // the conversion is back
    for (const char* name : {"Reorient", "Reorient_I"}) {
        std::unique_ptr<cxArray, void (*)(cxArray*)> v(sq::getFactoryValue(cls, name), cxDestroyArray);
        EXPECT_EQ(text(v.get()), "off") << name;
    }
    sq::removeConversion("string", "on/off");  // cached now
    std::unique_ptr<cxArray, void (*)(cxArray*)> v(sq::getFactoryValue(cls, "Reorient"), cxDestroyArray);
    EXPECT_EQ(text(v.get()), "off");
    // The mode declares no factory value, so null is the regular answer here.
    EXPECT_EQ(sq::getFactoryValue(cls, "ReorientMode"), nullptr);
}

// The message appears during construction, so the capture encloses just the creation. The
// container is still usable afterwards and holds false.
TEST_F(SceneNodes, WithoutAStringToBoolConversionANewContainerSaysSo) {
    sq::removeConversion("string", "bool");
    corvex_standin::ut::captureOutput(true);
    gx::Handle<gx::PMPinContainer> pin = sg::create<gx::PMPinContainer>("PMPinContainer");
    corvex_standin::ut::captureOutput(false);
    EXPECT_EQ(corvex_standin::ut::capturedOutput(), "No string conversion for type bool");
    EXPECT_FALSE(pin->getReorient());
}

// ---- View-dependent group

class Lights : public SceneNodes {
protected:
    // The current camera sits under a root group so that tests can add other cameras as its
    // siblings.
    void build(Point3d eye, Point3d target, Point3d up) {
        root = sg::create<gx::Group>("Group");
        cam = camera(eye, target, up, 30);
        cam->setParent(root.get(), C0);
        group = sg::create<gx::PMViewDependentGroup>("PMViewDependentGroup");
        group->setParent(cam.get(), C0);
        // The order of the children matters: the first light gets the offset along plus U, the
        // second the one along minus U.
        for (auto* l : {&first, &second}) {
            *l = sg::create<gx::Light>("Light");
            (*l)->setParent(group.get(), C0);
        }
    }
    gx::Handle<gx::Group> root;
    gx::Handle<gx::PMCamera3D> cam;
    gx::Handle<gx::PMViewDependentGroup> group;
    gx::Handle<gx::Light> first, second;
};

TEST_F(Lights, TenUnitsFromTheTarget) {
    // D = (0, 0, -1), U = (0, 1, 0), S = U x D = (-1, 0, 0): t + 10 (-D +- 2 U + S).
    build({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
    sg::updateScene(*root);
    EXPECT_POINT_NEAR(first->getPosition(), -10, 20, 10, 1e-12);
    EXPECT_POINT_NEAR(second->getPosition(), -10, -20, 10, 1e-12);
    EXPECT_EQ(group->dependenciesConsumed(), 4);
}

// At distance d the lights stand d back from the target, d * d / 10 to the side and d * d / 5 up
// or down. For d = 5 that is 5, 2.5 and 5; for d = 10, as in the test above, 10, 10 and 20.
TEST_F(Lights, TheUpVectorIsMadeOrthogonalAndTheOffsetsGrowWithTheSquareOfTheDistance) {
    // Taking the part along the view (0, 1, 0) out of the up vector (0, 1, 1) leaves (0, 0, 1),
    // the U used below.
    build({1, 2, 3}, {1, 2 + 5, 3}, {0, 1, 1});  // 5 units along +y, up tilted into the view
    sg::updateScene(*root);
    // D = (0, 1, 0), U = (0, 0, 1), S = U x D = (-1, 0, 0); a = 0.5, b = 1.
    EXPECT_POINT_NEAR(first->getPosition(), 1 - 5 * 0.5, 7 - 5, 3 + 5 * 1, 1e-12);
    EXPECT_POINT_NEAR(second->getPosition(), 1 - 5 * 0.5, 7 - 5, 3 - 5 * 1, 1e-12);
}

TEST_F(Lights, CamerasBesideTheCurrentOneLookAlongItsLine) {
    build({0, 0, 10}, {0, 0, 0}, {0, 1, 1});
    gx::Handle<gx::Camera3D> other = sg::create<gx::Camera3D>("Camera3D");
    other->setTarget({5, 5, 5}, C0);
    other->setViewAngle(12, C0);
    other->setParent(root.get(), C0);
    gx::Handle<gx::PMCamera3D> pm = camera({9, 9, 9}, {-1, 0, 0}, {1, 0, 0}, 20);
    pm->setParent(root.get(), C0);
    // A sibling that is not a camera, which the update has to pass over.
    sg::create<gx::Group>("Group")->setParent(root.get(), C0);
    sg::updateScene(*root);
    EXPECT_POINT_NEAR(other->getPosition(), 5, 5, 10, 1e-12);  // 5 behind its own target
    EXPECT_POINT_NEAR(other->getTarget(), 5, 5, 5, 0);
    // The up vector handed on is the orthogonal one: (0, 1, 1) without its part along z.
    EXPECT_POINT_NEAR(other->getUpVector(), 0, 1, 0, 1e-12);
    EXPECT_EQ(other->getViewAngle(), 12);
    // Its own eye at (9, 9, 9) is discarded; only its target (-1, 0, 0) counts, and the eye goes 5
    // behind that along z.
    EXPECT_POINT_NEAR(pm->getPosition(), -1, 0, 5, 1e-12);
    EXPECT_POINT_NEAR(cam->getPosition(), 0, 0, 10, 0);  // the current camera never moves
    // The orthogonal up vector is not written back to the current camera, which keeps the tilted
    // one it was given.
    EXPECT_POINT_NEAR(cam->getUpVector(), 0, 1, 1, 0);
}

TEST_F(Lights, ADegenerateCameraOrTooFewLightsLeaveTheLightsWhereTheyAre) {
    build({0, 0, 10}, {0, 0, 10}, {0, 1, 0});  // eye at target
    // A marker position no computation here would produce: a regular update would put this light
    // at (-10, 20, 10).
    first->setPosition({1, 2, 3}, C0);
    sg::updateScene(*root);
    EXPECT_POINT_NEAR(first->getPosition(), 1, 2, 3, 0);
    // Gives the camera a valid direction again, so that the up vector is the only thing wrong in
    // the next step.
    cam->setTarget({0, 0, 0}, C0);
    cam->setUpVector({0, 0, -4}, C0);  // up along the view
    sg::updateScene(*root);
    EXPECT_POINT_NEAR(first->getPosition(), 1, 2, 3, 0);
    // Now the camera is in order and the missing second light is the only reason left to do
    // nothing.
    cam->setUpVector({0, 1, 0}, C0);
    second->setParent(root.get(), C0);  // one light left
    sg::updateScene(*root);
    EXPECT_POINT_NEAR(first->getPosition(), 1, 2, 3, 0);
}

}  // namespace
