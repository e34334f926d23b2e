// Convex hulls and ellipsoids drawn with the host graphics: the arrays they give their
// primitives against independent geometry (Qhull run directly, the ellipsoid's equation), their
// degenerate cases, colours and selection.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "QhullReference.hpp"
#include "ShapeTestSupport.hpp"
#include "coreutil/Exception.hpp"
#include "corvex/KqException.hpp"
#include "corvex_standin/interp.hpp"
#include "vis/testsupport/VisTestNodes.hpp"
#include "vis/visgfxhost/GxConvexHullGfx.hpp"
#include "vis/visgfxhost/GxEllipsoidGfx.hpp"

namespace gxhost_test {
namespace {

using gui_objects::Point3d;
using math3d::Vector3;

// The data node is a member of the fixture, so it outlives the graphics that a test keeps in a
// local variable.
class Hull : public GxHost {
protected:
    // The graphics of a hull data node with the points, made by the factory.
    std::unique_ptr<pm_vis::GxConvexHullGfx> draw(std::vector<Vector3> const& points) {
        // The points must be in the data node before the factory makes the graphics from it. A
        // second call in the same test replaces them.
        data.points = points;
        return drawn<pm_vis::GxConvexHullGfx>(&data);
    }
    static pmu::vector<Vector3> asVector(std::vector<Vector3> const& p) { return pmu::vector<Vector3>(p.begin(), p.end()); }
    vis_test::TestHull data{"hull"};
};

std::vector<Vector3> boxCorners() {
    std::vector<Vector3> box;
    // The three bits of k choose the side in x, y and z: k = 5 sets bits 0 and 2 and gives (1, 0,
    // 0.5). Since y runs from 0 to 2, the middle of the box is (0, 1, 0) and not the origin.
    for (int k = 0; k < 8; ++k) box.emplace_back(k & 1 ? 1.0 : -1.0, k & 2 ? 2.0 : 0.0, k & 4 ? 0.5 : -0.5);
    return box;
}

TEST_F(Hull, ABoxHasTwelveTrianglesWithOutlinesOnlyWhenAsked) {
    auto hull = draw(boxCorners());
    gxprimitive::Triangle& faces = *hull->getFaces();
    EXPECT_TRUE(isChildOf(&faces, hull->getNode()));
    EXPECT_EQ(faces.getVertices().size(), 8u);
    // Six sides of two triangles each make 12 triangles, and 12 * 3 = 36 indices into the 8 shared
    // corners.
    EXPECT_EQ(faces.getVertexIndices().size(), 36u);
    EXPECT_EQ(faces.getTriangles().size(), 12u);
    std::vector<Point3d> const normals = faces.getNormals();
    ASSERT_EQ(normals.size(), 12u);
    EXPECT_EQ(faces.getNormalBinding(), datatypes::BINDING_FACE);
    // Each normal is the outward unit normal of a side of the box.
    for (std::size_t f = 0; f < 12; ++f) {
        // The middle of the face, as the mean of its three corners.
        Point3d const c = (faces.getVertices()[faces.getTriangles()[f][0]] + faces.getVertices()[faces.getTriangles()[f][1]] +
                           faces.getVertices()[faces.getTriangles()[f][2]]) / 3.0;
        Point3d const n = normals[f];
        EXPECT_NEAR(n.length(), 1.0, 1e-6);
        // With length 1, a sum of absolute components of 1 leaves only the axis directions. A
        // slanted unit vector such as (0.6, 0.8, 0) has length 1 too, but its sum is 1.4.
        EXPECT_NEAR(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0, 1e-4);
        // Measured from the middle of the box, the face centre lies on the outward side. On the
        // side y = 2 the difference has y = 1, so the normal (0, 1, 0) gives 1, and a flipped one
        // would give -1.
        EXPECT_GT(n.dot(c - Point3d(0, 1, 0)), 0);
    }
    // The line primitive exists even when outlines are off; being shown means being a child of the
    // top node.
    EXPECT_FALSE(isChildOf(hull->getEdges(), hull->getNode()));

    hull->setPoints(asVector(boxCorners()), true);
    EXPECT_TRUE(isChildOf(hull->getEdges(), hull->getNode()));
    // Each triangle brings its own three segments of two indices: 12 * 3 * 2 = 72. An edge shared
    // by two triangles is therefore listed twice.
    EXPECT_EQ(hull->getEdges()->getVertexIndices().size(), 72u);
    EXPECT_EQ(hull->getEdges()->getLineWidth(), 3.0);
}

class HullCloud : public Hull, public ::testing::WithParamInterface<unsigned> {};

TEST_P(HullCloud, HoldsEveryPointOnQhullsOwnFacets) {
    // The parameter is both the seed and the size of the cloud: 1, 4 and 9 give 15, 42 and 87
    // points.
    std::mt19937 random(GetParam());
    std::normal_distribution<double> coordinate(0.0, 1.0);
    std::vector<Vector3> cloud(6 + 9 * GetParam());
    // The numbers drawn for a seed can differ between standard libraries and compilers, so no
    // expected value may be tied to a particular cloud. The factor 3 stretches the cloud along z.
    for (Vector3& p : cloud) p = Vector3(coordinate(random), coordinate(random), 3 * coordinate(random));
    auto hull = draw(cloud);
    gxprimitive::Triangle& faces = *hull->getFaces();
    std::vector<qhull_test::Point> points;
    for (Vector3 const& p : cloud) points.push_back({p.x, p.y, p.z});
    std::vector<std::array<int, 3>> triangles;
    // These indices come from the drawn faces but are used below to look up the double precision
    // input points. That works only while the drawn vertices keep the input order and count.
    for (auto const& t : faces.getTriangles()) triangles.push_back({int(t[0]), int(t[1]), int(t[2])});
    std::vector<qhull_test::Point> normals;
    for (Point3d const& n : faces.getNormals()) normals.push_back({n.x, n.y, n.z});
    // The drawn vertices are the points themselves (in single precision) in input order.
    ASSERT_EQ(faces.getVertices().size(), cloud.size());
    qhull_test::expectHullOf(points, triangles, normals, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Seeds, HullCloud, ::testing::Values(1u, 4u, 9u));

// One row of the table. The line vertices are compared only when the outline is shown, and the
// normal only when one triangle is expected.
struct FewPoints {
    char const* what;
    std::vector<Vector3> points;
    std::size_t triangles;      // drawn triangles (0: the faces are not shown)
    std::size_t segments;       // drawn outline segments (0: the line is not shown)
    std::size_t lineVertices;
    Point3d normal;             // of the one triangle, when there is one
};

class HullOfFewPoints : public Hull, public ::testing::WithParamInterface<FewPoints> {};

TEST_P(HullOfFewPoints, DrawsWhatThePointsAllow) {
    FewPoints const& c = GetParam();
    auto hull = draw(c.points);
    gx::SceneNode* top = hull->getNode();
    bool const facesShown = isChildOf(hull->getFaces(), top);
    // A hidden primitive counts as 0, whatever arrays it still holds, so a row with 0 asks that
    // nothing is seen and not that the arrays are empty.
    EXPECT_EQ(facesShown ? hull->getFaces()->getTriangles().size() : 0u, c.triangles) << c.what;
    bool const edgesShown = isChildOf(hull->getEdges(), top);
    EXPECT_EQ(edgesShown ? hull->getEdges()->getSegments().size() : 0u, c.segments) << c.what;
    if (edgesShown) {
        EXPECT_EQ(hull->getEdges()->getVertices().size(), c.lineVertices) << c.what;
        EXPECT_EQ(hull->getEdges()->getLineWidth(), 3.0);
    }
    if (c.triangles == 1) {
        // Ends the test before the index below if there is no normal to read.
        ASSERT_EQ(hull->getFaces()->getNormals().size(), 1u);
        EXPECT_TRUE(near(hull->getFaces()->getNormals()[0], c.normal, 1e-6)) << c.what;
    }
}

// In the duplicate row three points hold two distinct ones, which leaves one segment. The
// collinear row still gets a triangle, but with its three sides outlined. Its cross product (1, 1,
// 1) x (3, 3, 3) is zero and has no direction, so the row expects the fixed normal (0, 0, -1).
INSTANTIATE_TEST_SUITE_P(
    Cases, HullOfFewPoints,
    ::testing::Values(FewPoints{"none", {}, 0, 0, 0, {}},
                      FewPoints{"one", {Vector3(1, 2, 3)}, 0, 0, 0, {}},
                      FewPoints{"a duplicate", {Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(1, 0, 0)}, 0, 1, 2, {}},
                      // (Q - P) x (R - P) = (0, 2, 0) x (0, 0, 3) points along x.
                      FewPoints{"a triangle", {Vector3(1, 0, 0), Vector3(1, 2, 0), Vector3(1, 0, 3)}, 1, 0, 0, {1, 0, 0}},
                      FewPoints{"collinear", {Vector3(0, 0, 0), Vector3(1, 1, 1), Vector3(3, 3, 3)}, 1, 3, 3, {0, 0, -1}}),
    caseName<::testing::TestParamInfo<FewPoints>>);

TEST_F(Hull, TwoPointsAfterAHullShowOnlyTheirSegment) {
    auto hull = draw(boxCorners());
    // Outlines are switched on first, so the line already holds the 72 indices of the hull when
    // the two points arrive.
    hull->setPoints(asVector(boxCorners()), true);
    // The last argument asks for outlines of a hull. A lone segment is shown although it is false.
    hull->setPoints(asVector({Vector3(0, 0, 0), Vector3(0, 0, 4)}), false);
    EXPECT_FALSE(isChildOf(hull->getFaces(), hull->getNode()));
    EXPECT_TRUE(hull->getFaces()->getTriangles().empty());
    ASSERT_TRUE(isChildOf(hull->getEdges(), hull->getNode()));
    // Just these two indices remain, so the segment has replaced the hull's outline and was not
    // added to it.
    EXPECT_EQ(hull->getEdges()->getVertexIndices(), (std::vector<uint32_t>{0, 1}));
    ASSERT_EQ(hull->getEdges()->getSegments().size(), 1u);
    EXPECT_EQ(hull->getEdges()->getVertices()[1], Point3d(0, 0, 4));

    // A hull again takes the segment away.
    hull->setPoints(asVector(boxCorners()), false);
    EXPECT_TRUE(isChildOf(hull->getFaces(), hull->getNode()));
    EXPECT_FALSE(isChildOf(hull->getEdges(), hull->getNode()));
}

TEST_F(Hull, FewerThanTwoPointsLeaveTheEarlierFaces) {
    auto hull = draw(boxCorners());
    // One point changes nothing that is drawn, unlike two points, which take the faces away. When
    // there was no earlier hull, the same input shows nothing, as in the row "one" above.
    hull->setPoints(asVector({Vector3(5, 5, 5)}), false);
    EXPECT_TRUE(isChildOf(hull->getFaces(), hull->getNode()));
    EXPECT_EQ(hull->getFaces()->getTriangles().size(), 12u);
}

TEST_F(Hull, ColoursOutsideTheUnitRangeAreRefused) {
    auto hull = draw(boxCorners());  // the data's grey
    float const orange[3] = {1.0f, 0.5f, 0.0f};
    EXPECT_TRUE(hull->applyColor(orange));
    // Faces and edges have different types, so both are cast to their common base to fit in one
    // list.
    for (gxprimitive::Primitive* p : {static_cast<gxprimitive::Primitive*>(hull->getFaces()), static_cast<gxprimitive::Primitive*>(hull->getEdges())}) {
        // Components are scaled by 255 and rounded: 0.5 gives 127.5 and so 128.
        EXPECT_EQ(colorOf(*p), (Bytes{255, 128, 0, 255}));
        EXPECT_EQ(p->getColorBinding(), datatypes::BINDING_OBJECT);
        EXPECT_EQ(p->getColorType(), datatypes::COLOR_TRUECOLOR);
    }
    // One component is bad in each colour. NaN has its own case because any ordered comparison
    // with it is false, so a test for "below 0 or above 1" alone would let it through.
    float const tooRed[3] = {1.2f, 0.0f, 0.0f}, negative[3] = {0.0f, -0.1f, 0.0f}, nan[3] = {NAN, 0.0f, 0.0f};
    for (float const* bad : {tooRed, negative, nan}) {
        EXPECT_FALSE(hull->applyColor(bad));
        // A refused colour is dropped whole: the shown bytes and the recorded colour both stay
        // orange, with no component clamped or partly taken over.
        EXPECT_EQ(colorOf(*hull->getFaces()), (Bytes{255, 128, 0, 255}));
        EXPECT_EQ(hull->getRecordedColor()[1], 0.5f);
    }

    hull->select();
    EXPECT_EQ(colorOf(*hull->getFaces()), (Bytes{214, 139, 0, 255}));
    EXPECT_EQ(colorOf(*hull->getEdges()), (Bytes{214, 139, 0, 255}));
    // Selecting changes only what is shown. The recorded colour has to survive it, since deSelect
    // brings the orange back below.
    EXPECT_EQ(hull->getRecordedColor()[1], 0.5f);
    hull->deSelect();
    EXPECT_EQ(colorOf(*hull->getEdges()), (Bytes{255, 128, 0, 255}));
}

TEST_F(Hull, TheDataColourIsShownAndTheNodeRegisteredWithItsHitHandling) {
    // The colour has to be in the data node before draw. 0.25 * 255 = 63.75 is shown as 64.
    data.color[0] = 0.0f, data.color[1] = 0.25f, data.color[2] = 1.0f;
    auto hull = draw(boxCorners());
    EXPECT_EQ(colorOf(*hull->getFaces()), (Bytes{0, 64, 255, 255}));
    EXPECT_STREQ(hull->getNode()->getDescription(), "hull");
    EXPECT_EQ(pm_vis::GXGfxFactory::get()->findGfx(hull->getNode()), hull.get());
    ASSERT_FALSE(sg::implCommands().empty());
    EXPECT_EQ(sg::implCommands().back().node, hull->getNode()->getInterface());
    // Fetched before the reset, because afterwards there is no hull to ask for its node. The
    // lookup below shows that destroying the graphics also ends the registration.
    gx::SceneNode* node = hull->getNode();
    hull.reset();
    EXPECT_EQ(pm_vis::GXGfxFactory::get()->findGfx(node), nullptr);
}

TEST_F(Hull, AFailingConvhullnPassesItsErrorOut) {
    // Replaces the host function that the hull graphics call, so the error starts in the host and
    // has to cross the graphics and the factory with its identifier kept.
    corvex_standin::interp::define("convhulln", [](int, cxArray**, int, cxArray**) {
        throw Vantrell::KqException::KqExceptionEnvelope("test:convhulln:Broken", "no hulls today", nullptr, true);
    });
    data.points = boxCorners();
    pm_vis::GfxI* made = nullptr;
    try {
        pm_vis::get_gfx_factory()->create(&data, made);
        ADD_FAILURE() << "no error";
    } catch (pmu::MessageException const& e) {
        EXPECT_STREQ(e.id(), "test:convhulln:Broken");
    }
    // The output pointer stays null when creation throws, so the caller has nothing to delete.
    EXPECT_EQ(made, nullptr);

    // Faces naming no point are refused too.
    corvex_standin::interp::define("convhulln", [](int, cxArray** plhs, int, cxArray**) {
        // One face made of the points 1, 2 and 9. Host indices start at 1 and the box has 8
        // corners, so 9 is the first index past the end.
        plhs[0] = cxCreateDoubleMatrix(1, 3, cxREAL);
        double* k = cxGetPr(plhs[0]);
        k[0] = 1, k[1] = 2, k[2] = 9;
    });
    // Made without the factory or a data node, so the error comes straight from setPoints.
    pm_vis::GxConvexHullGfx hull("direct");
    try {
        hull.setPoints(asVector(boxCorners()), false);
        ADD_FAILURE() << "no error";
    } catch (pmu::MessageException const& e) {
        EXPECT_STREQ(e.id(), "pm_vis:GxConvexHullGfx:BadFaces");
    }
}

// ---- Ellipsoids

class Ellipsoid : public GxHost {
protected:
    std::unique_ptr<pm_vis::GxEllipsoidGfx> draw(double a, double b, double c) {
        data.values.radii[0] = a, data.values.radii[1] = b, data.values.radii[2] = c;
        return drawn<pm_vis::GxEllipsoidGfx>(&data);
    }
    vis_test::TestEllipsoid data{"ellipsoid"};
};

TEST(UnitSphere, IsTheIcosahedronSubdividedThreeTimes) {
    // An icosahedron has 12 vertices, 30 edges and 20 faces. Each subdivision splits a face into
    // four, so three of them give 20 * 64 = 1280 faces, 30 * 64 = 1920 edges and 10 * 64 + 2 = 642
    // vertices.
    pm_vis::UnitSphereMesh const sphere = pm_vis::unitSphereMesh();
    ASSERT_EQ(sphere.vertices.size(), 642u);
    ASSERT_EQ(sphere.faces.size(), 1280u);
    std::set<std::pair<uint32_t, uint32_t>> edges;
    for (auto const& v : sphere.vertices) EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1.0, 1e-12);
    for (auto const& f : sphere.faces) {
        auto const &p = sphere.vertices[f[0]], &q = sphere.vertices[f[1]], &r = sphere.vertices[f[2]];
        Point3d const P(p[0], p[1], p[2]), Q(q[0], q[1], q[2]), R(r[0], r[1], r[2]);
        // P + Q + R is three times the middle of the face. The sphere is centred at the origin, so
        // a positive product means that the corners run counter-clockwise seen from outside.
        EXPECT_GT((Q - P).cross(R - P).dot(P + Q + R), 0) << "a face turned inward";
        // The smaller index goes first, so the two faces at an edge put the same pair into the
        // set. 1280 * 3 / 2 = 1920 pairs remain, and 642 - 1920 + 1280 = 2.
        for (int k = 0; k < 3; ++k) edges.emplace(std::min(f[k], f[(k + 1) % 3]), std::max(f[k], f[(k + 1) % 3]));
    }
    // A closed surface of genus 0: V - E + F = 2.
    EXPECT_EQ(edges.size(), 1920u);
}

TEST_F(Ellipsoid, VerticesLieOnTheScaledEllipsoidWithItsNormals) {
    // Three different semi-axes, because on a plain sphere the normals equal the positions and a
    // missing correction for the scaling would not show.
    auto e = draw(1, 2, 3);
    gxprimitive::Triangle& surface = *e->getSurface();
    EXPECT_TRUE(isChildOf(&surface, e->getNode()));
    std::vector<Point3d> const v = surface.getVertices(), n = surface.getNormals();
    ASSERT_EQ(v.size(), 642u);
    ASSERT_EQ(n.size(), 642u);
    EXPECT_EQ(surface.getVertexIndices().size(), 3840u);
    EXPECT_EQ(surface.getNormalBinding(), datatypes::BINDING_VERTEX);
    bool topFound = false;
    for (std::size_t k = 0; k < v.size(); ++k) {
        EXPECT_NEAR(v[k].x * v[k].x + v[k].y * v[k].y / 4 + v[k].z * v[k].z / 9, 1.0, 1e-5);
        // The gradient of the ellipsoid's equation points along the normal.
        Point3d const g(v[k].x, v[k].y / 4, v[k].z / 9);
        EXPECT_NEAR(n[k].length(), 1.0, 1e-6);
        EXPECT_TRUE(near(n[k], g / g.length(), 1e-5));
        if (near(v[k], {0, 0, 3}, 1e-6)) {
            topFound = true;
            EXPECT_TRUE(near(n[k], {0, 0, 1}, 1e-6));
        }
    }
    // Without this the check of the top vertex could be skipped silently if no vertex lay there.
    EXPECT_TRUE(topFound);
}

struct Axes {
    char const* what;
    double r[3];
    // Widths are full extents, so twice the semi-axes after they have been raised.
    Point3d widths;  // of the drawn surface; 0 0 0: no surface
};

class EllipsoidAxes : public Ellipsoid, public ::testing::WithParamInterface<Axes> {};

TEST_P(EllipsoidAxes, AreRaisedToAThousandthOfTheSmallestPositiveOne) {
    Axes const& c = GetParam();
    auto e = draw(c.r[0], c.r[1], c.r[2]);
    gxprimitive::Triangle& surface = *e->getSurface();
    // Widths of zero mark the row without a surface. Nothing is left to measure there, so the test
    // ends early.
    if (c.widths == Point3d()) {
        EXPECT_TRUE(surface.getVertices().empty());
        EXPECT_FALSE(isChildOf(&surface, e->getNode()));
        return;
    }
    EXPECT_TRUE(near(surface.GetCoordinateExtents().getWidths(), c.widths, 1e-6)) << c.what;
}

// For {2, 0, 0} the smallest positive semi-axis is 2, so the zeros become 0.002 and the widths
// 0.004. A negative one is raised in the same way. In the row "small" 1e-9 is itself the smallest
// positive one and is kept. With none positive but some negative, the result is a unit sphere;
// only three zeros give no surface.
INSTANTIATE_TEST_SUITE_P(Cases, EllipsoidAxes,
                         ::testing::Values(Axes{"one", {2, 0, 0}, {4, 0.004, 0.004}},
                                           Axes{"one zero", {1, 0, 3}, {2, 0.002, 6}},
                                           Axes{"one negative", {-1, 2, 4}, {0.004, 4, 8}},
                                           Axes{"small", {1e-9, 1, 1}, {2e-9, 2, 2}},
                                           Axes{"none positive", {-1, 0, -2}, {2, 2, 2}},
                                           Axes{"zero", {0, 0, 0}, {0, 0, 0}}),
                         caseName<::testing::TestParamInfo<Axes>>);

TEST_F(Ellipsoid, IsPlacedByItsRotationAndPosition) {
    double const rz[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};  // 90 degrees about z, row by row
    std::copy(rz, rz + 9, data.values.axes);
    data.values.center[0] = 1, data.values.center[1] = 2, data.values.center[2] = 3;
    for (double r : {1.0, 0.0}) {  // zero semi-axes still place the node
        auto e = draw(r, r, r);
        gui_objects::Matrix4x4d const m = static_cast<gx::GXTransform*>(e->getNode())->getMatrix4x4d();
        // The rotation fills the upper left 3 by 3 part and the position the last column. The
        // entries are small whole numbers, so they can be compared exactly.
        double const rows[4][4] = {{0, -1, 0, 1}, {1, 0, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 1}};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_EQ(m(i, j), rows[i][j]) << i << " " << j;
    }
}

TEST_F(Ellipsoid, ColoursAreClampedAndSelectionShowsTheHighlight) {
    float const blue[3] = {0.2f, 0.4f, 0.8f};
    std::copy(blue, blue + 3, data.values.color);
    auto e = draw(1, 1, 1);
    gxprimitive::Triangle& surface = *e->getSurface();
    EXPECT_EQ(colorOf(surface), (Bytes{51, 102, 204, 255}));
    e->select();
    EXPECT_EQ(colorOf(surface), (Bytes{214, 139, 0, 255}));
    e->deSelect();
    EXPECT_EQ(colorOf(surface), (Bytes{51, 102, 204, 255}));

    // Unlike a hull, an ellipsoid takes bad components and clamps each one alone: -0.5 becomes 0,
    // NaN becomes 0 and 2 becomes 1, shown as 255.
    float const wild[3] = {-0.5f, NAN, 2.0f};
    e->setColor(wild);
    EXPECT_EQ(colorOf(surface), (Bytes{0, 0, 255, 255}));
    float const half[3] = {0.5f, 1.0f, 0.0f};
    e->setColor(half);
    EXPECT_EQ(colorOf(surface), (Bytes{128, 255, 0, 255}));
}

}  // namespace
}  // namespace gxhost_test
