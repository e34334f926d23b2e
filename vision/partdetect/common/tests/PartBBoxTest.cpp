/*
 * Checks the geometry that turns annotated points into a part's position, axes, box, outline
 * polygon and drawing. Inputs are built in memory: a rectangle carrying numbered points and a part
 * definition naming the point ids it needs. Box limits are distances from the part position along
 * the part's own axes, so expected values are worked out in that frame and not in image pixels.
 * Refused input is recognised by the exact source text of the check that failed, so rewording a
 * condition in the library breaks these tests.
 */
#include "partdetect/common/PartBBox.hpp"

#include <cmath>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <gtest/gtest.h>

#include "annotation/Annotation.hpp"
#include "partdetect/common/proto/PartConfig.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"
#include "partdetect/testsupport/PartTestSupport.hpp"

using partdetect_test::failed_condition;
using partdetect_test::scratch_dir;

namespace {

// Each braced triple is a point id followed by x and y; the points keep the order of the list,
// which matters for the orientation test.
AnnoRect rect_with(const std::vector<AnnoPoint>& points) {
    AnnoRect r(0, 0, 100, 100);
    for (const AnnoPoint& p : points) r.addAnnoPoint(p);
    return r;
}

// Only the point ids are set. Extensions then count as 0 and no axis ids are present, so tests add
// just the fields they examine.
PartDef part_of(const std::vector<int>& ids) {
    PartDef d;
    for (int id : ids) d.add_part_pos(id);
    return d;
}

}  // namespace

// The flag needs eleven points and a first x that is not smaller than the second: 5 and 1 flip, 3
// and 3 flip as well, 1 and 5 do not. With ten or twelve points the same 5 and 1 give false.
TEST(PartGeometry, FlipFlagNeedsExactlyElevenPoints) {
    struct Case {
        int points;
        int x0, x1;
        bool flipped;
    } cases[] = {{10, 5, 1, false}, {12, 5, 1, false}, {11, 5, 1, true},
                 {11, 3, 3, true},  {11, 1, 5, false}, {0, 0, 0, false}};
    for (const Case& c : cases) {
        std::vector<AnnoPoint> pts;
        // Ids run downwards from 20, so the two deciding points are the first in the list, not
        // those with the lowest ids. The other points share x = 50.
        for (int i = 0; i < c.points; ++i) pts.push_back(AnnoPoint(20 - i, i == 0 ? c.x0 : i == 1 ? c.x1 : 50, 0));
        EXPECT_EQ(get_object_orientation(rect_with(pts)), c.flipped)
            << c.points << " points, x " << c.x0 << " " << c.x1;
    }
}

TEST(PartGeometry, PartPresenceAndPosition) {
    const AnnoRect r = rect_with({{1, 10, 20}, {2, 30, 40}, {4, 2, 3}});
    EXPECT_TRUE(annorect_has_part(r, part_of({1, 2})));
    EXPECT_FALSE(annorect_has_part(r, part_of({1, 3})));
    // A part that names no points counts as present, yet asking for its position fails below,
    // because a mean over no points does not exist.
    EXPECT_TRUE(annorect_has_part(r, part_of({})));
    // The position is the mean of the named points: (10 + 30 + 2) / 3 = 14 and (20 + 40 + 3) / 3 =
    // 21.
    const boost_math::double_vector pos = get_part_position(r, part_of({1, 2, 4}));
    EXPECT_DOUBLE_EQ(pos(0), 14.0);
    EXPECT_DOUBLE_EQ(pos(1), 21.0);
    // __null is what NULL expands to under GCC and Clang, so this expected text depends on the
    // compiler's headers.
    EXPECT_EQ(failed_condition([&] { get_part_position(r, part_of({1, 3})); }), "p != __null");
    EXPECT_EQ(failed_condition([&] { get_part_position(r, part_of({})); }),
              "partdef.part_pos_size() > 0");
}

TEST(PartGeometry, XAxisFromPointsOnlyWhenBothIdsArePresent) {
    const AnnoRect r = rect_with({{1, 10, 10}, {2, 13, 14}});
    boost_math::double_vector axis(2);
    PartDef d = part_of({1});
    d.set_part_x_axis_from(1);
    d.set_part_x_axis_offset(45);
    // Only the "from" id is set, so the axis falls back to (1, 0) and the offset of 45 has no
    // effect.
    get_part_x_axis(r, d, axis);
    EXPECT_DOUBLE_EQ(axis(0), 1);
    EXPECT_DOUBLE_EQ(axis(1), 0);

    d.set_part_x_axis_to(2);
    d.set_part_x_axis_offset(0);
    // The axis is point 2 minus point 1: (13 - 10, 14 - 10) = (3, 4), with its length of 5 kept.
    get_part_x_axis(r, d, axis);
    EXPECT_DOUBLE_EQ(axis(0), 3);  // not normalised
    EXPECT_DOUBLE_EQ(axis(1), 4);

    // The offset is in degrees: a quarter turn maps (x, y) to (-y, x), so (3, 4) becomes (-4, 3).
    // The tolerance covers the rounding of sine and cosine.
    d.set_part_x_axis_offset(90);
    get_part_x_axis(r, d, axis);
    EXPECT_NEAR(axis(0), -4, 1e-12);
    EXPECT_NEAR(axis(1), 3, 1e-12);

    // Once both ids are set, an id the rectangle does not carry is an error and no longer leads to
    // the default axis.
    d.set_part_x_axis_to(3);
    EXPECT_EQ(failed_condition([&] { get_part_x_axis(r, d, axis); }),
              "from != __null && to != __null");
    // The caller must pass a vector of size 2. The definition still names the absent point 3, so
    // this message also shows that the size is checked before the points are looked up.
    boost_math::double_vector wrong(3);
    EXPECT_EQ(failed_condition([&] { get_part_x_axis(r, d, wrong); }),
              "part_x_axis.size() == 2");
}

TEST(PartGeometry, OffsetsBeyondAFullTurnAreWarnedAboutAndUsed) {
    const AnnoRect r = rect_with({{1, 0, 0}, {2, 10, 0}});
    PartDef d = part_of({1, 2});
    d.set_part_x_axis_from(1);
    d.set_part_x_axis_to(2);
    boost_math::double_vector axis(2), axis40(2);

    // 400 degrees draws a warning on stderr but is still applied, which gives the same axis as 40
    // degrees.
    d.set_part_x_axis_offset(400);
    testing::internal::CaptureStderr();
    get_part_x_axis(r, d, axis);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("get_rotation_matrix: "),
              std::string::npos);
    d.set_part_x_axis_offset(40);
    get_part_x_axis(r, d, axis40);
    EXPECT_NEAR(axis(0), axis40(0), 1e-9);
    EXPECT_NEAR(axis(1), axis40(1), 1e-9);

    // Exactly 360 is still within the accepted range, so nothing may be printed.
    d.set_part_x_axis_offset(360);
    testing::internal::CaptureStderr();
    get_part_x_axis(r, d, axis);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PartGeometry, BoxOfOnePointGrowsByScaledExtensions) {
    const AnnoRect r = rect_with({{5, 40, 60}});
    PartDef d = part_of({5});
    d.set_ext_x_pos(10);
    d.set_ext_x_neg(10);
    d.set_ext_y_pos(10);
    d.set_ext_y_neg(10);
    PartBBox box;
    // The last argument scales the extensions: 10 * 2.0 = 20 on each side. A single point has no
    // extent of its own, so the box comes from the extensions alone.
    get_part_bbox(r, d, box, 2.0);
    EXPECT_DOUBLE_EQ(box.part_pos(0), 40);
    EXPECT_DOUBLE_EQ(box.part_pos(1), 60);
    EXPECT_DOUBLE_EQ(box.min_x, -20);
    EXPECT_DOUBLE_EQ(box.max_x, 20);
    EXPECT_DOUBLE_EQ(box.min_y, -20);
    EXPECT_DOUBLE_EQ(box.max_y, 20);
    EXPECT_DOUBLE_EQ(box.part_x_axis(0), 1);
    EXPECT_NEAR(box.part_y_axis(0), 0, 1e-15);
    EXPECT_DOUBLE_EQ(box.part_y_axis(1), 1);
}

TEST(PartGeometry, BoxOfTwoPointsAlongADiagonalAxis) {
    // Points 10 pixels apart along (0.6, 0.8); the axis runs from point 1 to point 2.
    const AnnoRect r = rect_with({{1, 10, 20}, {2, 16, 28}, {3, 0, 0}});
    PartDef d = part_of({1, 2});
    d.set_part_x_axis_from(1);
    d.set_part_x_axis_to(2);
    d.set_ext_x_pos(1);
    d.set_ext_y_neg(2);
    PartBBox box;
    // The mean (13, 24) lies midway, so the points sit at -5 and +5 along the axis. Adding
    // ext_x_pos = 1 gives -5 to 6; across the axis both points are at 0 and ext_y_neg = 2 gives -2
    // to 0. Point 3 is not named by the part and must not count.
    get_part_bbox(r, d, box, 1.0);
    EXPECT_DOUBLE_EQ(box.part_pos(0), 13);
    EXPECT_DOUBLE_EQ(box.part_pos(1), 24);
    EXPECT_NEAR(box.part_x_axis(0), 0.6, 1e-15);
    EXPECT_NEAR(box.part_x_axis(1), 0.8, 1e-15);
    EXPECT_NEAR(box.part_y_axis(0), -0.8, 1e-15);
    EXPECT_NEAR(box.part_y_axis(1), 0.6, 1e-15);
    EXPECT_NEAR(box.min_x, -5, 1e-12);
    EXPECT_NEAR(box.max_x, 6, 1e-12);
    EXPECT_NEAR(box.min_y, -2, 1e-12);
    EXPECT_NEAR(box.max_y, 0, 1e-12);
}

TEST(PartGeometry, BoxChecks) {
    PartDef d = part_of({1, 2});
    std::vector<AnnoPoint> eleven;
    // All x values equal 5, which counts as flipped. Points 1 and 2 exist, so the missing-part
    // check cannot be what stops this call.
    for (int i = 0; i < 11; ++i) eleven.push_back(AnnoPoint(i + 1, 5, 5));
    PartBBox box;
    EXPECT_EQ(failed_condition([&] { get_part_bbox(rect_with(eleven), d, box, 1.0); }), "!flip");
    EXPECT_EQ(failed_condition([&] { get_part_bbox(rect_with({{1, 0, 0}}), d, box, 1.0); }),
              "annorect_has_part(annorect, partdef)");
    // Two x-axis points at one place give no direction.
    d.set_part_x_axis_from(1);
    d.set_part_x_axis_to(2);
    EXPECT_EQ(failed_condition(
                  [&] { get_part_bbox(rect_with({{1, 3, 3}, {2, 3, 3}}), d, box, 1.0); }),
              "axis_norm > 0");
}

TEST(PartGeometry, ValueConstructorAndPolygonCorners) {
    // The arguments are position, x axis, then min_x, max_x, min_y, max_y. The y axis is the x
    // axis turned a quarter, (0, 2) to (-2, 0), and keeps its length.
    const PartBBox box(10, 20, 0, 2, -1, 3, -4, 5);
    EXPECT_DOUBLE_EQ(box.part_y_axis(0), -2);
    EXPECT_DOUBLE_EQ(box.part_y_axis(1), 0);
    EXPECT_DOUBLE_EQ(box.min_x, -1);
    EXPECT_DOUBLE_EQ(box.max_y, 5);
    QPolygonF poly;
    // This old point must be gone afterwards: the polygon is replaced, so it has four corners and
    // not five.
    poly << QPointF(99, 99);
    get_part_polygon(box, poly);
    ASSERT_EQ(poly.size(), 4);
    // corner(u, v) = (10, 20) + u (0, 2) + v (-2, 0)
    EXPECT_EQ(poly[0], QPointF(18, 18));  // (min_x, min_y)
    // With u = 3 and v = -4: x = 10 + 8 = 18 and y = 20 + 6 = 26.
    EXPECT_EQ(poly[1], QPointF(18, 26));  // (max_x, min_y)
    EXPECT_EQ(poly[2], QPointF(0, 26));   // (max_x, max_y)
    EXPECT_EQ(poly[3], QPointF(0, 18));   // (min_x, max_y)
}

TEST(PartGeometry, DrawnOutlineColourFollowsTheIndex) {
    const PartBBox box(50, 50, 1, 0, -20, 20, -20, 20);
    struct Case {
        int index;
        QRgb outline;
    } cases[] = {{-1, qRgb(0, 0, 0)},
                 {0, qRgb(255, 255, 0)},
                 {1, qRgb(255, 0, 0)},
                 {7, qRgb(0, 255, 0)}};
    for (const Case& c : cases) {
        QImage img(100, 100, QImage::Format_RGB32);
        img.fill(Qt::black);
        {
            // The inner scope destroys the painter, which ends painting before the pixels are
            // read.
            QPainter painter(&img);
            draw_bbox(painter, box, c.index, 1);
        }
        // The right edge lies at x = 50 + 20 = 70; y = 60 keeps the probe away from the x axis
        // line at y = 50. Index -1 must leave the black of the background here, while both axes
        // are drawn for each index tested.
        EXPECT_EQ(img.pixel(70, 60), c.outline) << "index " << c.index;
        EXPECT_EQ(img.pixel(55, 50), qRgb(255, 255, 0)) << "x axis, index " << c.index;
        EXPECT_EQ(img.pixel(50, 55), qRgb(255, 0, 0)) << "y axis, index " << c.index;
    }
}

TEST(PartGeometry, VisualizedPartsAreDrawnOnTheAnnotatedImage) {
    const std::string file = scratch_dir() + "/img.png";
    QImage source(80, 60, QImage::Format_Grayscale8);
    source.fill(0);
    // The annotation holds only the file name, so the image has to be on disk before
    // visualize_parts loads it.
    ASSERT_TRUE(source.save(QString::fromStdString(file)));

    Annotation annotation(file);
    AnnoRect r(0, 0, 70, 50);
    r.addAnnoPoint(AnnoPoint(1, 40, 30));
    annotation.addAnnoRect(r);
    PartConfig conf;
    PartDef* detected = conf.add_part();
    detected->add_part_pos(1);
    detected->set_ext_x_pos(10);
    detected->set_ext_x_neg(10);
    detected->set_ext_y_pos(10);
    detected->set_ext_y_neg(10);
    PartWindowParam wp;
    // The rectangle is 50 high, so the scale is 50 / 100 and the extension of 10 shrinks to 5.
    wp.set_train_object_height(100);  // scale 0.5: the outline lies 5 pixels out

    testing::internal::CaptureStdout();
    const QImage img = visualize_parts(conf, wp, annotation);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("visualize_parts, scale: 0.5\nloading image\ndone\n"), std::string::npos)
        << out;
    ASSERT_EQ(img.format(), QImage::Format_RGB32);
    EXPECT_EQ(img.width(), 80);
    // The part sits at (40, 30), so the right edge is at x = 45 and spans y from 25 to 35; y = 27
    // is on that edge and off the x axis line.
    EXPECT_EQ(img.pixel(45, 27), qRgb(255, 0, 0));

    EXPECT_EQ(failed_condition([&] { visualize_parts(conf, wp, Annotation(file)); }),
              "annotation.size() > 0");
}
