// Triads and centre-of-mass markers drawn with the host graphics: their scenes, the arrays and
// colour bytes they give their primitives, their placement and their selection.
#include <gtest/gtest.h>

#include <cmath>

#include "ShapeTestSupport.hpp"
#include "math3d/Quaternion.hpp"
#include "vis/testsupport/VisTestNodes.hpp"
#include "vis/visgfxhost/GxTriadGfx.hpp"

namespace gxhost_test {
namespace {

using gui_objects::Point3d;

// The data node serves the tests that go through the factory. The first test builds its triad
// directly and so sees the colours it has without any data.
class Triad : public GxHost {
protected:
    vis_test::TestTriad data{"frame"};
};

TEST_F(Triad, ThreeRedAxesOfLengthFiveBelowAReorientingPin) {
    pm_vis::GxTriadGfx triad("frame");
    gx::SceneNode* frame = triad.getNode();
    EXPECT_STREQ(frame->getClassName(), "GXTransform");
    EXPECT_STREQ(frame->getDescription(), "frame");
    // The scene is a chain: the frame holds the pin, the pin holds the axes node, and that holds
    // the three lines.
    EXPECT_TRUE(isChildOf(triad.getPin(), frame));
    EXPECT_TRUE(triad.getPin()->getReorient());
    EXPECT_TRUE(isChildOf(triad.getAxes(), triad.getPin()));
    // The constructor alone registers the frame node with the factory; no data node is needed for
    // it.
    EXPECT_EQ(pm_vis::GXGfxFactory::get()->findGfx(frame), &triad);
    Point3d const ends[3] = {{5, 0, 0}, {0, 5, 0}, {0, 0, 5}};
    for (int k = 0; k < 3; ++k) {
        gxprimitive::Line& axis = *triad.getAxis(k);
        EXPECT_TRUE(isChildOf(&axis, triad.getAxes()));
        // Each axis has its own two vertices, starting at the origin, so the three lines share no
        // arrays and can be coloured separately.
        EXPECT_EQ(axis.getVertices(), (std::vector<Point3d>{{0, 0, 0}, ends[k]}));
        EXPECT_EQ(axis.getVertexIndices(), (std::vector<uint32_t>{0, 1}));
        EXPECT_EQ(colorOf(axis), (Bytes{255, 0, 0, 255}));
        EXPECT_EQ(axis.getColorType(), datatypes::COLOR_TRUECOLOR);
        EXPECT_EQ(axis.getColorBinding(), datatypes::BINDING_FACE);
    }
}

TEST_F(Triad, IsPlacedByItsFrame) {
    auto identity = drawn<pm_vis::GxTriadGfx>(&data);
    // The data has no frame yet, and the node then keeps the identity.
    gui_objects::Matrix4x4d const I = static_cast<gx::GXTransform*>(identity->getNode())->getMatrix4x4d();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(I(r, c), r == c ? 1.0 : 0.0);

    // The flag and the frame are set together; the triad drawn above shows what happens without
    // the flag.
    data.hasFrame = true;
    // A rotation by 90 degrees uses the cosine and sine of half the angle, and both are sqrt(0.5)
    // at 45 degrees. The scalar part comes first in the quaternion.
    double const h = std::sqrt(0.5);
    data.frame = math3d::Transform3(math3d::Quaternion(h, 0, 0, h), math3d::Vector3(1, 2, 3));  // 90 degrees about z
    auto turned = drawn<pm_vis::GxTriadGfx>(&data);
    gui_objects::Matrix4x4d const M = static_cast<gx::GXTransform*>(turned->getNode())->getMatrix4x4d();
    // The rotation takes (5, 0, 0) to (0, 5, 0), and adding the position (1, 2, 3) gives (1, 7,
    // 3). The fourth component 1 is what lets the position take effect.
    Point3d const xEnd = (M * gui_objects::Point4d(5, 0, 0, 1)).project();
    EXPECT_TRUE(near(xEnd, {1, 7, 3}, 1e-12)) << "the x axis runs along y";
    EXPECT_EQ(M(3, 3), 1.0);
}

TEST_F(Triad, ColoursBecomeRoundedBytesAndAnOutOfRangeComponentStops) {
    auto triad = drawn<pm_vis::GxTriadGfx>(&data);  // the data's red, green and blue axes
    EXPECT_EQ(colorOf(*triad->getAxis(0)), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(colorOf(*triad->getAxis(1)), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(colorOf(*triad->getAxis(2)), (Bytes{0, 0, 255, 255}));

    // Three components per axis, in axis order. NaN is accepted here and the call still returns
    // true, whereas a hull refuses it.
    float const orange[9] = {1, 0.5f, 0, 0.2f, 0.4f, 0.6f, NAN, 1, NAN};
    EXPECT_TRUE(triad->applyColors(orange));
    EXPECT_EQ(colorOf(*triad->getAxis(0)), (Bytes{255, 128, 0, 255}));
    EXPECT_EQ(colorOf(*triad->getAxis(1)), (Bytes{51, 102, 153, 255}));
    EXPECT_EQ(colorOf(*triad->getAxis(2)), (Bytes{0, 255, 0, 255}));  // NaN shows as 0

    // The bad value 1.5 is the second component of axis 1. Axis 0 is finished by then and turns
    // blue, axis 1 has been read only in part, and axis 2 is not reached.
    float const bad[9] = {0, 0, 1, 0.5f, 1.5f, 0, 1, 1, 1};
    EXPECT_FALSE(triad->applyColors(bad));
    EXPECT_EQ(colorOf(*triad->getAxis(0)), (Bytes{0, 0, 255, 255}));    // done before the bad one
    EXPECT_EQ(colorOf(*triad->getAxis(1)), (Bytes{51, 102, 153, 255}));  // kept
    EXPECT_EQ(colorOf(*triad->getAxis(2)), (Bytes{0, 255, 0, 255}));     // kept
    // Entry 3 is the first component of axis 1. It is already recorded although that axis still
    // shows its earlier colour, so after a refusal the recorded and the shown colours can differ.
    EXPECT_EQ(triad->getRecordedColors()[3], 0.5f);  // recorded up to the bad component
}

TEST_F(Triad, SelectionShowsTheHighlightOnEveryAxis) {
    auto triad = drawn<pm_vis::GxTriadGfx>(&data);
    triad->select();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(colorOf(*triad->getAxis(k)), (Bytes{214, 139, 0, 255}));
    // The three axes start with different colours, so this shows that each one gets its own back.
    triad->deSelect();
    EXPECT_EQ(colorOf(*triad->getAxis(0)), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(colorOf(*triad->getAxis(1)), (Bytes{0, 255, 0, 255}));
    EXPECT_EQ(colorOf(*triad->getAxis(2)), (Bytes{0, 0, 255, 255}));
}

// ---- Centre of mass

class CenterOfMass : public GxHost {};

TEST_F(CenterOfMass, HasNoGeometryBeforeItsSize) {
    pm_vis::GxCenterOfMassGfx marker("cg");
    EXPECT_STREQ(marker.getNode()->getClassName(), "PMPinContainer");
    EXPECT_STREQ(marker.getNode()->getDescription(), "cg");
    // The node exists and is registered from the start, but its parts are added only by setSize.
    EXPECT_TRUE(marker.getNode()->getChildren().empty());
    EXPECT_TRUE(marker.getDisc()->getVertices().empty());
    EXPECT_EQ(pm_vis::GXGfxFactory::get()->findGfx(marker.getNode()), &marker);
}

class CenterOfMassSize : public CenterOfMass, public ::testing::WithParamInterface<double> {};

TEST_P(CenterOfMassSize, BuildsTheQuarteredDiscItsClosedOutlineAndTheCross) {
    // The radius may be 0. The rim then falls onto the centre, yet the counts, indices and colours
    // below must be the same as for any other radius.
    double const r = GetParam();
    pm_vis::GxCenterOfMassGfx marker("cg");
    marker.setSize(r);
    EXPECT_TRUE(isChildOf(marker.getInner(), marker.getNode()));
    for (gx::SceneNode* part : {static_cast<gx::SceneNode*>(marker.getDisc()), static_cast<gx::SceneNode*>(marker.getOutline()),
                                static_cast<gx::SceneNode*>(marker.getCross())})
        EXPECT_TRUE(isChildOf(part, marker.getInner()));

    gxprimitive::Triangle& disc = *marker.getDisc();
    std::vector<Point3d> const v = disc.getVertices();
    // 32 points on the rim, followed by the centre as index 32.
    ASSERT_EQ(v.size(), 33u);
    for (int i = 0; i < 32; ++i) {
        // One full turn in 32 steps, as 0.03125 is 1/32. Point 8 is a quarter of the way round, at
        // (0, r).
        double const a = i * 6.283185308 * 0.03125;
        EXPECT_TRUE(near(v[i], {r * std::cos(a), r * std::sin(a), 0}, 1e-6)) << i;
    }
    EXPECT_EQ(v[32], Point3d(0, 0, 0));
    std::vector<uint32_t> const faces = disc.getVertexIndices();
    ASSERT_EQ(faces.size(), 96u);
    for (uint32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(faces[3 * i], 32u);
        EXPECT_EQ(faces[3 * i + 1], i);
        // The remainder closes the fan: the last triangle is 32, 31, 0.
        EXPECT_EQ(faces[3 * i + 2], (i + 1) % 32);
    }
    // Quarters from the positive x axis counter-clockwise: black, white, black, white.
    ASSERT_EQ(disc.getColorCount(), 32u);
    EXPECT_EQ(disc.getColorBinding(), datatypes::BINDING_FACE);
    // Eight triangles make a quarter: i / 8 is 0 for triangles 0 to 7 and 1 for 8 to 15, and the
    // odd quarters are white.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(colorOf(disc, i), (i / 8) % 2 ? (Bytes{255, 255, 255, 255}) : (Bytes{0, 0, 0, 255})) << i;

    // The outline runs round the whole circle and closes.
    gxprimitive::Line& outline = *marker.getOutline();
    std::vector<std::pair<uint32_t, uint32_t>> const segments = outline.getSegments();
    ASSERT_EQ(segments.size(), 32u);
    std::vector<Point3d> const ring = outline.getVertices();
    for (std::size_t s = 0; s < segments.size(); ++s) {
        // Compared by position and not by index, so the outline may close either by returning to
        // its first vertex or by repeating it.
        EXPECT_TRUE(near(ring[segments[s].first], v[s], 1e-6)) << s;
        EXPECT_TRUE(near(ring[segments[s].second], v[(s + 1) % 32], 1e-6)) << s;
    }
    EXPECT_EQ(outline.getLineWidth(), 2.0);
    EXPECT_EQ(outline.getColorBinding(), datatypes::BINDING_OBJECT);
    EXPECT_EQ(colorOf(outline), (Bytes{0, 0, 0, 255}));

    gxprimitive::Line& cross = *marker.getCross();
    // The arms reach half a radius past the rim: a radius of 2 gives ends at 3. Vertices 0 and 1
    // span x, 2 and 3 span y.
    double const h = 1.5 * r;
    EXPECT_EQ(cross.getVertices(), (std::vector<Point3d>{{-h, 0, 0}, {h, 0, 0}, {0, -h, 0}, {0, h, 0}}));
    EXPECT_EQ(cross.getSegments().size(), 2u);
    EXPECT_EQ(colorOf(cross), (Bytes{0, 0, 0, 255}));
    EXPECT_EQ(cross.getColorBinding(), datatypes::BINDING_OBJECT);
}

INSTANTIATE_TEST_SUITE_P(Radii, CenterOfMassSize, ::testing::Values(2.0, 0.0, 0.25));

TEST_F(CenterOfMass, SelectionTurnsTheWhiteQuartersIntoTheHighlight) {
    vis_test::TestCenterOfMass data("cg");
    auto marker = drawn<pm_vis::GxCenterOfMassGfx>(&data);
    EXPECT_EQ(marker->getDisc()->getVertices().size(), 33u);  // the data's size 1
    marker->select();
    // Only the odd quarters change; the black ones stay black, so the marker keeps its pattern
    // while it is selected.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(colorOf(*marker->getDisc(), i), (i / 8) % 2 ? (Bytes{214, 139, 0, 255}) : (Bytes{0, 0, 0, 255}));
    marker->deSelect();
    // Triangle 8 is the first of a white quarter and triangle 0 the first of a black one, so the
    // two stand for both kinds.
    EXPECT_EQ(colorOf(*marker->getDisc(), 8), (Bytes{255, 255, 255, 255}));
    EXPECT_EQ(colorOf(*marker->getDisc(), 0), (Bytes{0, 0, 0, 255}));
}

}  // namespace
}  // namespace gxhost_test
