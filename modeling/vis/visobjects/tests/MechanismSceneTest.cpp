// The demonstration's mechanism mirrored into the scene graph through its graphics factory: one
// scene node per drawn data node in tree order, a transform change in the data tree reaching
// exactly its node's matrix, a removed shape leaving the scene, and no node left behind.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../demo/GxMirror.hpp"
#include "corvex_standin/gx.hpp"
#include "vis/demo/MechanismScene.hpp"
#include "vis/testsupport/VisTestGfx.hpp"

namespace {

namespace sg = corvex_standin::gx;

using vis_gx_demo::lines;

// Each line cut after the class and the description.
std::vector<std::string> skeleton(const std::string& dump) {
    std::vector<std::string> out;
    for (const std::string& line : lines(dump)) {
        std::size_t open = line.find('"');
        out.push_back(line.substr(0, line.find('"', open + 1) + 1));
    }
    return out;
}

class MechanismScene : public ::testing::Test {
protected:
    std::string dump() { return sg::dumpScene(*vis_gx_demo::sceneNodeOf(viewer->getRootGfx())); }
    vis_test::BodyNode& body(unsigned long k) { return static_cast<vis_test::BodyNode&>(*mechanism->getChild(k)); }

    long baseline = sg::liveNodes();
    vis_gx_demo::GxFactory factory;
    vis_test::InstalledFactory installed{&factory};
    std::unique_ptr<pm_vis::GroupData> mechanism = vis_demo::buildMechanism();
    std::unique_ptr<pm_vis::ViewerI> viewer{factory.createViewer()};
};

std::vector<std::string> triad(const std::string& name, const std::string& indent) {
    return {indent + "GXTransform \"" + name + "\"", indent + "  PMPinContainer \"\"",
            indent + "    GXTransform \"\"", indent + "      Line \"\""};
}

TEST_F(MechanismScene, MirrorsTheTreeAndFollowsItsChanges) {
    viewer->setRootData(mechanism.get());
    std::vector<std::string> expected = {"Group \"mechanism\"", "  GXTransform \"ground\"",
                                         "    GXTransform \"plate\"", "      Triangle \"\""};
    for (const std::string& l : triad("world CS", "    ")) expected.push_back(l);
    for (const char* b : {"crank", "link"}) {
        expected.push_back("  GXTransform \"" + std::string(b) + "\"");
        for (const std::string& l : triad(std::string(b) + " CS", "    ")) expected.push_back(l);
        // The centre-of-mass marker gets no graphics.
        expected.push_back("    GXTransform \"" + std::string(b) + " inertia\"");
        expected.push_back("      Triangle \"\"");
    }
    const std::string before = dump();
    EXPECT_EQ(skeleton(before), expected) << before;
    // The plate's box bounds its points; the crank's inertia ellipsoid has the radii of its box,
    // sides times sqrt(5/12), along the body's axes.
    EXPECT_NE(before.find("vertices=8 triangles=12 colorBinding=1 colors=1 color=(128 128 128 255) "
                          "extents=(-1 -1 -0.05)-(1 1 0.05)"),
              std::string::npos)
        << before;
    EXPECT_NE(before.find("extents=(-0.129099 -0.129099 -0.516398)-(0.129099 0.129099 0.516398)"),
              std::string::npos)
        << before;
    EXPECT_NE(before.find("GXTransform \"crank\" matrix=[1 0 0 -0.5; 0 1 0 0; 0 0 1 0.4; 0 0 0 1]"),
              std::string::npos)
        << before;

    // Moving the link changes its own line, and only that one.
    std::vector<double> const moved =
        vis_test::columnMajor(math3d::Transform3(math3d::Quaternion(), math3d::Vector3(0.5, 0.25, 1.0)));
    body(2).setPose(moved.data());
    const std::vector<std::string> was = lines(before), now = lines(dump());
    ASSERT_EQ(now.size(), was.size());
    std::vector<std::string> changed;
    for (std::size_t k = 0; k < now.size(); ++k)
        if (now[k] != was[k]) changed.push_back(now[k]);
    EXPECT_EQ(changed, std::vector<std::string>{"  GXTransform \"link\" matrix=[1 0 0 0.5; 0 1 0 0.25; 0 0 1 1; 0 0 0 1]"});

    // Removing the crank's triad takes its four nodes out of the scene.
    body(1).removePrimary(body(1).primary[0]);
    std::vector<std::string> without = expected;
    without.erase(without.begin() + 9, without.begin() + 13);
    EXPECT_EQ(skeleton(dump()), without);

    viewer.reset();
    mechanism.reset();
    EXPECT_EQ(sg::liveNodes(), baseline);
}

TEST_F(MechanismScene, ReplacingTheRootDataDropsItsScene) {
    auto& gxViewer = static_cast<vis_gx_demo::GxViewer&>(*viewer);
    const long empty = sg::liveNodes();
    viewer->setRootData(mechanism.get());
    EXPECT_EQ(vis_gx_demo::sceneNodeOf(viewer->getRootGfx())->getParent(), &gxViewer.camera());
    EXPECT_GT(sg::liveNodes(), empty);
    viewer->setRootData(nullptr);
    EXPECT_EQ(sg::liveNodes(), empty);
    ASSERT_EQ(gxViewer.camera().getChildren().size(), 1u);  // the lights stay
    EXPECT_STREQ(gxViewer.camera().getChildren()[0]->getDescription(), "lights");
}

}  // namespace
