// Pictures of a drawn window: the filled pixels of a box's hull and an ellipsoid framed by the
// viewer's fitted camera against their outlines projected in the test, independently of the
// scene graph, from the shapes' own geometry and the camera's settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "GxHostFixture.hpp"
#include "corvex_standin/gx_outline.hpp"
#include "vis/testsupport/VisTestNodes.hpp"

namespace gxhost_test {
namespace {


class Picture : public GxHost {};

TEST_F(Picture, FilledPixelsLieOnTheProjectedShapes) {
    int const W = 320, H = 240;
    gui::setImageSize(W, H);
    vis_test::NamedGroupData scene("scene", false);
    vis_test::TestHull box("box");
    for (double x : {-1.0, 1.0})
        for (double y : {-0.5, 0.5})
            for (double z : {-0.75, 0.75}) box.points.emplace_back(x - 1.5, y, z);
    vis_test::TestEllipsoid ellipsoid("ellipsoid");
    double const centre[3] = {1.6, 0.2, 0.0}, radii[3] = {0.6, 0.9, 0.5};
    std::copy(centre, centre + 3, ellipsoid.values.center);
    std::copy(radii, radii + 3, ellipsoid.values.radii);
    float const blue[3] = {0.2f, 0.4f, 0.8f};
    std::copy(blue, blue + 3, ellipsoid.values.color);
    scene.add(&box);
    scene.add(&ellipsoid);

    pm_vis::GxViewer& viewer = newViewer();
    ASSERT_TRUE(viewer.openWindow("Shapes"));
    viewer.setRootData(&scene);
    viewer.fitView();
    viewer.redraw();
    gui::Window const& window = windowOf(viewer);
    ASSERT_EQ(window.draws, 1);
    corvex_standin::gx::Image const& image = window.lastImage;
    ASSERT_EQ(image.width, W);
    ASSERT_EQ(image.height, H);

    // The outlines of the box's corners and of points densely on the true ellipsoid, seen
    // through the fitted camera.
    sg::Projector const project(*viewer.getCamera(), W, H);
    std::vector<sg::P2> boxPoints;
    for (auto const& p : box.points) boxPoints.push_back(project({p.x, p.y, p.z}));
    std::vector<sg::P2> ellipsoidPoints;
    for (int i = 0; i <= 90; ++i)
        for (int j = 0; j < 180; ++j) {
            double const th = M_PI * i / 90, ph = 2 * M_PI * j / 180;
            ellipsoidPoints.push_back(project({centre[0] + radii[0] * std::sin(th) * std::cos(ph),
                                               centre[1] + radii[1] * std::sin(th) * std::sin(ph),
                                               centre[2] + radii[2] * std::cos(th)}));
        }
    std::vector<std::vector<sg::P2>> const outlines{sg::hull(boxPoints), sg::hull(ellipsoidPoints)};

    // The background is the viewer's colour, which the window reads from the viewer object.
    uint8_t const background[3] = {230, 230, 242};
    int filled = 0, strays = 0, holes = 0;
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) {
            uint8_t const* px = image.pixel(i, j);
            bool const isFilled = px[0] != background[0] || px[1] != background[1] || px[2] != background[2];
            // Positive inside an outline.
            double d = -1e300;
            for (auto const& outline : outlines) d = std::max(d, sg::signedDistance(outline, {i + 0.5, j + 0.5}));
            filled += isFilled;
            if (isFilled && d < -1.0) ++strays;
            if (!isFilled && d > 1.0) ++holes;
        }
    EXPECT_GT(filled, W * H / 20) << "the fitted shapes should cover a good part of the picture";
    EXPECT_EQ(strays, 0) << "filled pixels more than a pixel outside the shapes";
    EXPECT_EQ(holes, 0) << "empty pixels more than a pixel inside the shapes";
}

}  // namespace
}  // namespace gxhost_test
