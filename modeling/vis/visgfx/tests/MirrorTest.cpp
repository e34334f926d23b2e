// The data tree mirrored into graphics through the global factory: the scene follows added and
// removed groups, transforms and shapes exactly, transforms reach the graphics' 4x4 matrix,
// the factory finds creators by signature, and either side may be destroyed first.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "corvex_standin/ut.hpp"
#include "math3d/Quaternion.hpp"
#include "vis/testsupport/VisTestGfx.hpp"
#include "vis/testsupport/VisTestNodes.hpp"

namespace {

using namespace vis_test;
using pm_vis::DataI;
using pm_vis::GfxI;

double const kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

std::vector<double> translation(double x, double y, double z) {
    return columnMajor(math3d::Transform3(math3d::Quaternion(), math3d::Vector3(x, y, z)));
}

// The small mechanism of the scene tests: a ground plate, a body with a triad, an inertia
// ellipsoid and a centre-of-mass marker, a part read from a file, and a mesh nobody draws.
class Mirror : public ::testing::Test {
protected:
    Mirror() {
        std::vector<double> const down = translation(0, 0, -0.05);
        ground = new NamedTransformData("ground", true, down.data());
        plate = new TestHull("plate");
        for (double x : {-1.0, 1.0})
            for (double y : {-1.0, 1.0}) plate->points.push_back(math3d::Vector3(x, y, 0.05));
        ground->add(plate);
        root.add(ground);

        body = new BodyNode("body1");
        std::vector<double> const right = translation(1, 0, 0);
        std::copy(right.begin(), right.end(), body->pose);
        triad = new TestTriad("triad1");
        body->primary = {triad, new TestInertia("inertia1", 1.0, {2, 0, 0, 0, 3, 0, 0, 0, 4}),
                         new TestCenterOfMass("cg1")};
        root.add(body);
        root.add(new TestMesh("mesh"));
        root.add(new TestFileGeom("part"));
    }

    std::string scene() const { return print(viewer.getRootGfx()); }

    Factory factory;
    InstalledFactory installed{&factory};
    NamedGroupData root{"root", true};
    NamedTransformData* ground;
    TestHull* plate;
    BodyNode* body;
    TestTriad* triad;
    Viewer viewer;  // destroyed before the data
};

std::string const kScene =
    "group root\n"
    "  transform ground t=(0 0 -0.05)\n"
    "    hull plate points=4 color=(0.5 0.5 0.5)\n"
    "  transform body1 t=(1 0 0)\n"
    "    triad triad1 q=(1 0 0 0) t=(0 0 0)\n"
    "    ellipsoid inertia1 r=(3.53553 2.73861 1.58114)\n"
    "    cg cg1 size=(1)\n"
    "  file part part.stl color=(1 1 0)\n";

TEST_F(Mirror, TheSceneMirrorsTheTree) {
    viewer.setRootData(&root);
    EXPECT_EQ(scene(), kScene);
    EXPECT_EQ(viewer.calls, (std::vector<std::string>{"attach"}));
    EXPECT_EQ(liveGfx(), 8);
}

TEST_F(Mirror, AddingAndRemovingNodesChangesTheSceneExactly) {
    viewer.setRootData(&root);
    auto* extra = new NamedGroupData("extra", true);
    root.insert(1, extra);  // the scene appends: graphics keep the order they were made in
    extra->add(new TestTriad("triad2"));
    body->addPrimary(new TestHull("hull1"));
    EXPECT_EQ(scene(),
              "group root\n"
              "  transform ground t=(0 0 -0.05)\n"
              "    hull plate points=4 color=(0.5 0.5 0.5)\n"
              "  transform body1 t=(1 0 0)\n"
              "    triad triad1 q=(1 0 0 0) t=(0 0 0)\n"
              "    ellipsoid inertia1 r=(3.53553 2.73861 1.58114)\n"
              "    cg cg1 size=(1)\n"
              "    hull hull1 points=0 color=(0.5 0.5 0.5)\n"
              "  file part part.stl color=(1 1 0)\n"
              "  group extra\n"
              "    triad triad2 q=(1 0 0 0) t=(0 0 0)\n");
    EXPECT_EQ(liveGfx(), 11);

    body->removePrimary(triad);
    EXPECT_TRUE(root.remove(ground, true));
    EXPECT_TRUE(root.remove(extra, true));
    EXPECT_EQ(scene(),
              "group root\n"
              "  transform body1 t=(1 0 0)\n"
              "    ellipsoid inertia1 r=(3.53553 2.73861 1.58114)\n"
              "    cg cg1 size=(1)\n"
              "    hull hull1 points=0 color=(0.5 0.5 0.5)\n"
              "  file part part.stl color=(1 1 0)\n");
    EXPECT_EQ(liveGfx(), 6);

    // The mesh never got graphics: removing it changes nothing.
    std::string const before = scene();
    EXPECT_TRUE(root.remove(1, 1, true));
    EXPECT_EQ(root.numChildren(), 2u);
    EXPECT_EQ(scene(), before);
    EXPECT_EQ(liveGfx(), 6);
}

TEST_F(Mirror, ATransformNodeShowsTheChildrenItHadWhenBound) {
    viewer.setRootData(&root);
    ground->add(new TestTriad("late"));
    EXPECT_EQ(scene(), kScene);
}

TEST_F(Mirror, TransformChangesReachTheColumnMajorMatrix) {
    viewer.setRootData(&root);
    auto* rootGfx = dynamic_cast<GroupGfx*>(viewer.getRootGfx());
    ASSERT_NE(rootGfx, nullptr);
    auto* bodyGfx = dynamic_cast<TransformGfx*>(rootGfx->getChildGfx(body));
    auto* groundGfx = dynamic_cast<TransformGfx*>(rootGfx->getChildGfx(ground));
    ASSERT_NE(bodyGfx, nullptr);
    ASSERT_NE(groundGfx, nullptr);
    EXPECT_EQ(bodyGfx->setterCalls, 1);

    // A quarter turn about z, then a shift: the matrix maps points as the pose does.
    double const s = std::sqrt(0.5);
    math3d::Transform3 const pose(math3d::Quaternion(s, 0, 0, s), math3d::Vector3(1, 2, 3));
    std::vector<double> const m = columnMajor(pose);
    body->setPose(m.data());
    EXPECT_EQ(bodyGfx->setterCalls, 2);
    EXPECT_EQ(std::vector<double>(bodyGfx->matrix, bodyGfx->matrix + 16), m);
    math3d::Vector3 const p(0.5, -2, 4);
    math3d::Vector3 const image = pose.apply(p);
    double const* g = bodyGfx->matrix;
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(g[r] * p.x + g[4 + r] * p.y + g[8 + r] * p.z + g[12 + r], image.values()[r],
                    1e-12);
    EXPECT_NEAR(g[1], 1.0, 1e-12);   // x turns into y: column 0 is (0, 1, 0)
    EXPECT_NEAR(g[4], -1.0, 1e-12);  // y turns into -x
    EXPECT_EQ(g[15], 1.0);

    std::vector<double> const up = translation(0, 0, 2);
    ground->setTransform(up.data());
    EXPECT_EQ(groundGfx->line(), "transform ground t=(0 0 2)");
}

TEST_F(Mirror, BindingAGraphicsNodeAgainKeepsOneConnectionAndOneChildEach) {
    viewer.setRootData(&root);
    auto* rootGfx = dynamic_cast<GroupGfx*>(viewer.getRootGfx());
    auto* bodyGfx = dynamic_cast<TransformGfx*>(rootGfx->getChildGfx(body));
    rootGfx->setData(&root);
    bodyGfx->setData(body);
    EXPECT_EQ(scene(), kScene);
    int const calls = bodyGfx->setterCalls;
    body->setPose(kIdentity);
    EXPECT_EQ(bodyGfx->setterCalls, calls + 1);
    root.add(new TestTriad("once"));
    EXPECT_EQ(rootGfx->scene.size(), 4u);
}

TEST_F(Mirror, SelectionIsForwardedToTheData) {
    viewer.setRootData(&root);
    auto* bodyGfx = dynamic_cast<GroupGfx*>(viewer.getRootGfx())->getChildGfx(body);
    bodyGfx->doOnSelect();
    bodyGfx->doOnDeSelect();
    EXPECT_EQ(body->selections, (std::vector<std::string>{"select", "deselect"}));
}

TEST_F(Mirror, ABodyWithNegativeMomentsStaysAndDrawsNoEllipsoid) {
    auto* odd = new BodyNode("body2");
    odd->primary = {new TestInertia("inertia2", 1.0, {2, 0, 0, 0, 3, 0, 0, 0, -4}),
                    new TestTriad("triad3")};
    root.add(odd);
    corvex_standin::ut::clearAssertions();
    viewer.setRootData(&root);
    EXPECT_EQ(corvex_standin::ut::assertions().size(), 1u);
    EXPECT_EQ(scene(), kScene +
                           "  transform body2 t=(0 0 0)\n"
                           "    ellipsoid inertia2 r=(0 0 0)\n"
                           "    triad triad3 q=(1 0 0 0) t=(0 0 0)\n");
}

TEST(Viewer, RootReplacementAndTheFactoryOrItsAbsence) {
    Factory factory;
    NamedGroupData a("a", false), b("b", false);
    {
        InstalledFactory none(nullptr);
        Viewer viewer;
        viewer.setRootData(&a);  // no factory: no graphics, still attached
        EXPECT_EQ(viewer.getRootGfx(), nullptr);
        EXPECT_EQ(viewer.calls, (std::vector<std::string>{"attach none"}));
    }
    InstalledFactory installed(&factory);
    auto viewer = std::make_unique<Viewer>();
    viewer->setRootData(&a);
    viewer->setRootData(&b);
    EXPECT_EQ(print(viewer->getRootGfx()), "group b\n");
    viewer->setRootData(nullptr);
    EXPECT_EQ(viewer->getRootGfx(), nullptr);
    EXPECT_EQ(viewer->calls,
              (std::vector<std::string>{"attach", "detach", "attach", "detach"}));
    EXPECT_EQ(liveGfx(), 0);

    // Deleting the viewer deletes the root graphics without detaching it.
    viewer->setRootData(&a);
    viewer.reset();
    EXPECT_EQ(liveGfx(), 0);

    std::unique_ptr<pm_vis::ViewerI> made(factory.createViewer());
    EXPECT_NE(dynamic_cast<Viewer*>(made.get()), nullptr);
}

class Unknown : public DataI {
public:
    std::string signature() const override { return "pm_vis::NoSuchDataI"; }
};

TEST(Factory, LooksUpTheExactSignature) {
    Factory factory;
    EXPECT_EQ(factory.creators.size(), 8u);
    EXPECT_EQ(factory.creators.count("pm_vis::TriangleMeshDataI"), 0u);

    TestTriad triad("t");
    GfxI* out = nullptr;
    factory.create(&triad, out);
    std::unique_ptr<GfxI> made(out);
    EXPECT_NE(dynamic_cast<TriadGfx*>(out), nullptr);
    EXPECT_EQ(made->getData(), &triad);

    // Unknown signatures, meshes and a null node give no graphics and no error.
    Unknown unknown;
    TestMesh mesh("m");
    for (DataI* d : {static_cast<DataI*>(&unknown), static_cast<DataI*>(&mesh),
                     static_cast<DataI*>(nullptr)}) {
        out = reinterpret_cast<GfxI*>(&factory);  // a stale value the call must overwrite
        factory.create(d, out);
        EXPECT_EQ(out, nullptr);
    }

    // The last creator registered under a signature is used; the earlier one is left alone.
    Creator<HullGfx> replacement("pm_vis::TriadDataI");
    EXPECT_EQ(replacement.getParentFactory(), nullptr);
    replacement.setParentFactory(&factory);
    EXPECT_EQ(replacement.getParentFactory(), &factory);
    factory.registerCreator(&replacement);
    factory.registerCreator(nullptr);
    factory.create(&triad, out);
    made.reset(out);
    EXPECT_NE(dynamic_cast<HullGfx*>(out), nullptr);
    EXPECT_EQ(replacement.made, 1);
    EXPECT_EQ(factory.triad.made, 1);
    // A hull graphics bound to a triad calls none of its setters.
    EXPECT_EQ(dynamic_cast<HullGfx*>(out)->setterCalls, 0);
}

TEST(ShapeGfx, SettersFollowTheDataAndIgnoreOtherKinds) {
    TestTriad triad("t");
    TestFileGeom file("f");
    FileGeomGfx fileGfx("g");
    fileGfx.setData(&triad);
    EXPECT_EQ(fileGfx.setterCalls, 0);
    fileGfx.setData(&file);
    EXPECT_EQ(fileGfx.line(), "file g part.stl color=(1 1 0)");

    TriadGfx triadGfx("t");
    triadGfx.setData(&triad);  // the data leaves the frame unset: the identity
    EXPECT_EQ(triadGfx.line(), "triad t q=(1 0 0 0) t=(0 0 0)");
    EXPECT_EQ(numbers(triadGfx.colors, 9), "(1 0 0 0 1 0 0 0 1)");
    triad.hasFrame = true;
    triad.frame = math3d::Transform3(math3d::Quaternion(0, 1, 0, 0), math3d::Vector3(1, 2, 3));
    triadGfx.setData(&triad);
    EXPECT_EQ(triadGfx.line(), "triad t q=(0 1 0 0) t=(1 2 3)");

    EllipsoidGfx ellipsoidGfx("e");
    ellipsoidGfx.setData(nullptr);
    EXPECT_EQ(ellipsoidGfx.setterCalls, 0);
    TestEllipsoid ellipsoid("e");
    ellipsoid.values.radii[1] = 2.5;
    ellipsoidGfx.setData(&ellipsoid);
    EXPECT_EQ(ellipsoidGfx.line(), "ellipsoid e r=(0 2.5 0)");
}

TEST(GroupGfx, ChildrenThatAreNullGetNoGraphics) {
    Factory factory;
    InstalledFactory installed(&factory);
    TestGroup group("g");
    TestTriad a("a"), b("b"), c("c");
    group.children = {&a, nullptr, &b};
    GroupGfx gfx("g");
    gfx.setData(&group);
    group.children.push_back(&c);
    group.childAdded.fire(&c);
    EXPECT_EQ(print(&gfx),
              "group g\n"
              "  triad a q=(1 0 0 0) t=(0 0 0)\n"
              "  triad b q=(1 0 0 0) t=(0 0 0)\n"
              "  triad c q=(1 0 0 0) t=(0 0 0)\n");
    EXPECT_EQ(gfx.getChildGfx(nullptr), nullptr);
    group.childRemoved.fire(&b);
    EXPECT_EQ(gfx.scene.size(), 2u);
    EXPECT_EQ(gfx.getChildGfx(&b), nullptr);
    gfx.clearRegistry();
    EXPECT_EQ(liveGfx(), 1);
}

// Data destroyed before its graphics: the graphics forget it and never call into it.
TEST(Lifetime, GraphicsForgetDataThatDies) {
    Factory factory;
    InstalledFactory installed(&factory);
    auto root = std::make_unique<NamedGroupData>("root", true);
    auto* moved = new NamedTransformData("moved", true, kIdentity);
    moved->add(new TestTriad("t"));
    root->add(moved);
    root->add(new TestHull("h"));
    Viewer viewer;
    viewer.setRootData(root.get());
    GfxI* rootGfx = viewer.getRootGfx();
    EXPECT_EQ(liveGfx(), 4);

    root.reset();  // the owning group announces each child's removal, then dies
    EXPECT_EQ(rootGfx->getData(), nullptr);
    EXPECT_EQ(print(rootGfx), "group root\n");
    EXPECT_EQ(liveGfx(), 1);
    rootGfx->doOnSelect();  // reaches nothing
    rootGfx->setData(nullptr);

    // A transform dying under its graphics.
    auto alone = std::make_unique<NamedTransformData>("alone", false, kIdentity);
    TransformGfx gfx("alone");
    gfx.setData(alone.get());
    alone.reset();
    EXPECT_EQ(gfx.getData(), nullptr);
    gfx.updateTransforms();  // no data: nothing
    EXPECT_EQ(gfx.setterCalls, 1);

    // A body announces its children's removal as it dies: their graphics go with them.
    auto body = std::make_unique<BodyNode>("body");
    body->primary = {new TestTriad("t"), new TestHull("h")};
    int const before = liveGfx();
    TransformGfx bodyGfx("body");
    bodyGfx.setData(body.get());
    EXPECT_EQ(liveGfx(), before + 3);
    body.reset();
    EXPECT_EQ(liveGfx(), before + 1);
    EXPECT_EQ(print(&bodyGfx), "transform body t=(0 0 0)\n");
    EXPECT_EQ(bodyGfx.getData(), nullptr);
}

// Graphics destroyed before their data: the data's signals reach no dead graphics.
TEST(Lifetime, DataOutlivesItsGraphics) {
    Factory factory;
    InstalledFactory installed(&factory);
    NamedGroupData root("root", true);
    BodyNode* body = new BodyNode("b");
    root.add(body);
    {
        Viewer viewer;
        viewer.setRootData(&root);
        EXPECT_EQ(liveGfx(), 2);
    }
    EXPECT_EQ(liveGfx(), 0);
    root.add(new TestTriad("t"));
    body->setPose(kIdentity);
    body->addPrimary(new TestTriad("u"));
    EXPECT_TRUE(root.removeAll(true));
    EXPECT_EQ(liveGfx(), 0);
}

}  // namespace
