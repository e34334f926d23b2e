// Pictures of a drawn window: the filled pixels of a box's hull and an ellipsoid framed by the
// viewer's fitted camera against their outlines projected here, independently of the scene
// graph, from the shapes' own geometry and the camera's settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "GxHostFixture.hpp"
#include "vis/testsupport/VisTestNodes.hpp"

namespace gxhost_test {
namespace {

struct P2 {
    double x, y;
};

// The convex hull of points, counter-clockwise in pixel coordinates (monotone chain).
std::vector<P2> convexHull(std::vector<P2> p) {
    std::sort(p.begin(), p.end(), [](P2 a, P2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto cross = [](P2 o, P2 a, P2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    std::vector<P2> h(2 * p.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (std::size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
        h[k++] = p[i - 1];
    }
    h.resize(k - 1);
    return h;
}

// Distance from q to the polygon's boundary, negative inside.
double signedDistance(std::vector<P2> const& poly, P2 q) {
    bool inside = true;
    double best = 1e300;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        P2 a = poly[i], b = poly[(i + 1) % poly.size()];
        double const ex = b.x - a.x, ey = b.y - a.y;
        if (ex * (q.y - a.y) - ey * (q.x - a.x) < 0) inside = false;
        double t = ((q.x - a.x) * ex + (q.y - a.y) * ey) / (ex * ex + ey * ey);
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(q.x - a.x - t * ex, q.y - a.y - t * ey));
    }
    return inside ? -best : best;
}

// The pixel position of a world point seen by the camera in an image of w x h pixels, by the
// renderer's projection.
P2 project(gx::Camera3D const& camera, double w, double h, double x, double y, double z) {
    gui_objects::Point3d const v = (camera.getViewMatrix() * gui_objects::Point4d(x, y, z, 1)).project();
    double const aspect = w / h, va = camera.getViewAngle();
    double nx, ny;
    if (va > 1e-6 && va < 180) {
        double const f = 1 / std::tan(va * M_PI / 360);
        nx = f / aspect * v.x / -v.z;
        ny = f * v.y / -v.z;
    } else {
        nx = v.x / (camera.getHeight() * aspect / 2);
        ny = v.y / (camera.getHeight() / 2);
    }
    return {(nx + 1) / 2 * w, (1 - ny) / 2 * h};
}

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

    gx::Camera3D const& camera = *viewer.getCamera();
    std::vector<P2> boxPoints;
    for (auto const& p : box.points) boxPoints.push_back(project(camera, W, H, p.x, p.y, p.z));
    std::vector<P2> ellipsoidPoints;
    for (int i = 0; i <= 90; ++i)
        for (int j = 0; j < 180; ++j) {
            double const th = M_PI * i / 90, ph = 2 * M_PI * j / 180;
            ellipsoidPoints.push_back(project(camera, W, H, centre[0] + radii[0] * std::sin(th) * std::cos(ph),
                                              centre[1] + radii[1] * std::sin(th) * std::sin(ph),
                                              centre[2] + radii[2] * std::cos(th)));
        }
    std::vector<std::vector<P2>> const outlines{convexHull(boxPoints), convexHull(ellipsoidPoints)};

    // The background is the viewer's colour, which the window reads from the viewer object.
    uint8_t const background[3] = {230, 230, 242};
    int filled = 0, strays = 0, holes = 0;
    for (int j = 0; j < H; ++j)
        for (int i = 0; i < W; ++i) {
            uint8_t const* px = image.pixel(i, j);
            bool const isFilled = px[0] != background[0] || px[1] != background[1] || px[2] != background[2];
            double d = 1e300;
            for (auto const& outline : outlines) d = std::min(d, signedDistance(outline, {i + 0.5, j + 0.5}));
            filled += isFilled;
            if (isFilled && d > 1.0) ++strays;
            if (!isFilled && d < -1.0) ++holes;
        }
    EXPECT_GT(filled, W * H / 20) << "the fitted shapes should cover a good part of the picture";
    EXPECT_EQ(strays, 0) << "filled pixels more than a pixel outside the shapes";
    EXPECT_EQ(holes, 0) << "empty pixels more than a pixel inside the shapes";
}

}  // namespace
}  // namespace gxhost_test
