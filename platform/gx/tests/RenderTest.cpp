// The renderer: filled pixels against projected outlines computed here, depth, lines, shading,
// clipping and the PNG file.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "GxTestFiles.hpp"
#include "tests/FailingWrites.hpp"
#include "corvex/gx.hpp"
#include "corvex_standin/gx.hpp"
#include "corvex_standin/gx_outline.hpp"
#include "corvex_standin/gx_render.hpp"
#include "corvex_standin/gx_shapes.hpp"

namespace {

namespace sg = corvex_standin::gx;
using gui_objects::Matrix4x4d;
using gui_objects::Point3d;
constexpr auto C0 = datatypes::CLIENT_INTERNAL;
using sg::P2;
using sg::Projector;
using sg::hull;
using sg::signedDistance;

// A turn about y followed by a shift; the entries not set keep their default values. At 90 degrees
// the x axis is carried to negative z.
Matrix4x4d placed(double x, double y, double z, double degreesAboutY) {
    Matrix4x4d m;
    double c = std::cos(degreesAboutY * M_PI / 180), s = std::sin(degreesAboutY * M_PI / 180);
    m(0, 0) = c, m(0, 2) = s, m(2, 0) = -s, m(2, 2) = c;
    m(0, 3) = x, m(1, 3) = y, m(2, 3) = z;
    return m;
}

// The hull of the projected vertices is the true outline only for a convex shape, which the box
// and the ellipsoid are.
std::vector<P2> outline(const gxprimitive::Triangle& shape, const Matrix4x4d& placement, const Projector& project) {
    std::vector<P2> points;
    for (const Point3d& v : shape.getVertices()) points.push_back(project((placement * gui_objects::Point4d(v)).project()));
    return hull(points);
}

bool isBackground(const uint8_t* p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; }

// One box and one ellipsoid below a camera.
struct BoxAndEllipsoid : ::testing::TestWithParam<bool> {
    void SetUp() override {
        const uint8_t red[4] = {220, 40, 30, 255}, blue[4] = {40, 60, 230, 255};
        cam = sg::create<gx::Camera3D>("Camera3D");
        boxPlace = placed(-1.3, 0.1, 0, 25);
        ellPlace = placed(1.4, -0.2, 0.3, -40);
        // These handles end with SetUp(); afterwards the tree below the camera keeps the
        // transforms alive.
        gx::Handle<gx::GXTransform> tb = sg::makeTransform(boxPlace), te = sg::makeTransform(ellPlace);
        box = sg::makeBox(1.6, 1.0, 1.2, red);
        ellipsoid = sg::makeEllipsoid(0.9, 0.6, 1.1, 24, 48, blue);
        tb->setParent(cam.get(), C0);
        te->setParent(cam.get(), C0);
        box->setParent(tb.get(), C0);
        ellipsoid->setParent(te.get(), C0);
        gx::Handle<gx::Light> light = sg::create<gx::Light>("Light");
        light->setPosition({3, 8, 10}, C0);
        light->setParent(cam.get(), C0);
        if (GetParam()) {  // perspective
            cam->setPosition({2.5, 3, 8}, C0);
            cam->setTarget({0.2, 0, 0}, C0);
            cam->setViewAngle(38, C0);
        } else {  // orthographic
            cam->setPosition({-7, 4, 6}, C0);
            cam->setTarget({0, 0, 0}, C0);
            cam->setUpVector({0, 1, 0.2}, C0);
            // 180 is outside the range of perspective angles, so the view is orthographic and the
            // height set next determines the scale.
            cam->setViewAngle(180, C0);
            cam->setHeight(5, C0);
        }
    }
    gx::Handle<gx::Camera3D> cam;
    gx::Handle<gxprimitive::Triangle> box, ellipsoid;
    Matrix4x4d boxPlace, ellPlace;
};

TEST_P(BoxAndEllipsoid, FilledPixelsLieWithinAPixelOfTheProjectedOutlines) {
    sg::RenderOptions options;
    options.width = 320;
    options.height = 240;
    sg::Image image = sg::render(*cam, options);
    ASSERT_EQ(image.width, 320);
    // Projects independently of the renderer, so an error in the renderer's own projection shows
    // up as missing or stray pixels.
    Projector project(*cam, 320, 240);
    std::vector<P2> boxHull = outline(*box, boxPlace, project), ellHull = outline(*ellipsoid, ellPlace, project);
    long filled = 0, missing = 0, stray = 0, wrongColour = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            P2 c{x + 0.5, y + 0.5};
            // Distances are positive inside an outline and negative outside. Pixels within 1 of a
            // border are not judged, because rounding there may go either way.
            double db = signedDistance(boxHull, c), de = signedDistance(ellHull, c);
            const uint8_t* p = image.pixel(x, y);
            bool bg = isBackground(p);
            filled += !bg;
            if (std::max(db, de) > 1 && bg) ++missing;
            if (!bg && std::max(db, de) < -1) ++stray;
            // Checked only well inside one shape and well outside the other, where overlap cannot
            // matter. Comparing red with blue works at whatever brightness the shading gives.
            if (db > 1 && de < -1 && !(p[0] > p[2])) ++wrongColour;
            if (de > 1 && db < -1 && !(p[2] > p[0])) ++wrongColour;
        }
    // Guards against an empty result: with both outlines off the picture the other counts would be
    // 0 as well.
    EXPECT_GT(filled, 3000);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(stray, 0);
    EXPECT_EQ(wrongColour, 0);
}

INSTANTIATE_TEST_SUITE_P(Cameras, BoxAndEllipsoid, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "Perspective" : "Orthographic");
                         });

// The matrix is stored column by column, so the flat list is x, y, z of one vertex after another;
// its length must be a multiple of 3.
cxArray* singles(std::vector<float> v) {
    cxArray* a = cxCreateNumericMatrix(3, v.size() / 3, cxSINGLE_CLASS, cxREAL);
    std::copy(v.begin(), v.end(), static_cast<float*>(cxGetData(a)));
    return a;
}

// A single column: one colour for the whole shape.
cxArray* rgba(uint8_t r, uint8_t g, uint8_t b) {
    cxArray* a = cxCreateNumericMatrix(4, 1, cxUINT8_CLASS, cxREAL);
    auto* p = static_cast<uint8_t*>(cxGetData(a));
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    return a;
}

// Takes charge of the colour array, so callers pass a fresh one and do not use it afterwards. They
// may drop the returned handle, as the parent keeps the node.
gx::Handle<gxprimitive::Triangle> triangle(gx::SceneNode& parent, std::vector<float> v, cxArray* colour) {
    gx::Handle<gxprimitive::Triangle> t = sg::create<gxprimitive::Triangle>("Triangle");
    gui_objects::CxArrayDtor vv(singles(v)), cc(colour);
    t->setVertexData(vv.get(), C0);
    t->setColorData(cc.get(), C0);
    t->setParent(&parent, C0);
    return t;
}

gx::Handle<gx::Camera3D> lookingDown(bool perspective) {
    gx::Handle<gx::Camera3D> cam = sg::create<gx::Camera3D>("Camera3D");
    cam->setPosition({0, 0, 10}, C0);
    // An angle of 0 selects the orthographic view, the only one in which the height of 4 sets the
    // scale.
    cam->setViewAngle(perspective ? 30 : 0, C0);
    cam->setHeight(4, C0);
    return cam;
}

TEST(Render, TheNearerSurfaceWinsWhateverTheOrder) {
    for (bool perspective : {true, false}) {
        gx::Handle<gx::Camera3D> cam = lookingDown(perspective);
        triangle(*cam, {-1, -1, 1, 1, -1, 1, 0, 1, 1}, rgba(255, 0, 0));       // near
        triangle(*cam, {-2, -2, -1, 2, -2, -1, 0, 2, -1}, rgba(0, 0, 255));    // far, drawn later
        sg::RenderOptions o;
        o.width = o.height = 101;
        // With ambient 1 the light has no say, and the bytes can be compared exactly.
        o.ambient = 1;  // colours as they are
        sg::Image image = sg::render(*cam, o);
        const uint8_t* centre = image.pixel(50, 55);
        EXPECT_EQ(centre[0], 255) << perspective;
        EXPECT_EQ(centre[2], 0) << perspective;
        // A row below the near triangle but still on the far one. In the orthographic view row 92
        // is y = -1.66, between the near bottom edge at -1 and the far one at -2. In perspective
        // row 80 meets the near plane at about -1.43 and the far one at about -1.75.
        const uint8_t* farOnly = image.pixel(50, perspective ? 80 : 92);
        EXPECT_EQ(farOnly[2], 255) << perspective;
    }
}

TEST(Render, LinesShowTheirColoursOverTriangles) {
    gx::Handle<gx::Camera3D> cam = lookingDown(false);
    // Lies in the plane z = 0 together with the x and y axes, so depths tie and the lines show
    // through the tolerance they get in plot().
    triangle(*cam, {-2, -2, 0, 2, -2, 0, 0, 2, 0}, rgba(128, 128, 128));
    gx::Handle<gxprimitive::Line> triad = sg::makeTriad(1.5, 3);
    triad->setParent(cam.get(), C0);
    sg::RenderOptions o;
    o.width = o.height = 100;
    // 100 rows for a height of 4 make 25 pixels a unit, so both samples lie one unit from the
    // centre. Lines are not shaded, hence the exact colours.
    sg::Image image = sg::render(*cam, o);
    const uint8_t* onX = image.pixel(50 + 25, 50);  // x axis: half of its length right of centre
    const uint8_t* onY = image.pixel(50, 50 - 25);
    EXPECT_EQ(onX[0], 255);
    EXPECT_EQ(onX[1], 0);
    EXPECT_EQ(onY[1], 160);
    EXPECT_EQ(onY[0], 0);
}

// Its ends lie 2.5e10 pixels either side: only the part over the picture is stepped along, every
// pixel of the row it crosses filled.
TEST(Render, ALineFarLongerThanThePictureShowsItsPartAcrossIt) {
    gx::Handle<gx::Camera3D> cam = lookingDown(false);
    gx::Handle<gxprimitive::Line> line = sg::create<gxprimitive::Line>("Line");
    gui_objects::CxArrayDtor ends(singles({-1e9f, 0.5f, 0, 1e9f, 0.5f, 0})),
        colour(rgba(255, 0, 0));
    line->setVertexData(ends.get(), C0);
    line->setColorData(colour.get(), C0);
    line->setParent(cam.get(), C0);
    sg::RenderOptions o;
    o.width = o.height = 100;
    sg::Image image = sg::render(*cam, o);
    int red = 0;  // y = 0.5 of a view 4 high: row 37
    // The screen y is (1 - 0.25) / 2 * 100 = 37.5, and a line one pixel wide fills the row that
    // contains it.
    for (int x = 0; x < 100; ++x) red += image.pixel(x, 37)[0] == 255 && image.pixel(x, 37)[1] == 0;
    EXPECT_EQ(red, 100);
}

TEST(Render, AFaceTurnedToTheLightIsBrighter) {
    // Builds a whole new scene for each light, so the two results differ by the light's position
    // alone.
    auto brightness = [](Point3d lightAt) {
        gx::Handle<gx::Camera3D> cam = lookingDown(true);
        triangle(*cam, {-1, -1, 0, 1, -1, 0, 0, 1, 0}, rgba(200, 200, 200));
        gx::Handle<gx::Light> light = sg::create<gx::Light>("Light");
        light->setPosition(lightAt, C0);
        light->setParent(cam.get(), C0);
        sg::RenderOptions o;
        o.width = o.height = 64;
        o.ambient = 0.2;
        return int(sg::render(*cam, o).pixel(32, 34)[0]);
    };
    // The light at (0, 0, 50) stands almost straight above the face, and 200 is reached after
    // rounding. The one at (50, 0, 1) strikes it with a cosine of about 0.02, which gives about
    // 200 * (0.2 + 0.8 * 0.02) = 43.
    int facing = brightness({0, 0, 50}), grazing = brightness({50, 0, 1});
    EXPECT_EQ(facing, 200);
    EXPECT_LT(grazing, 100);
    EXPECT_GE(grazing, 40);  // ambient 0.2 of 200
}

TEST(Render, GeometryBehindTheEyeIsClipped) {
    gx::Handle<gx::Camera3D> cam = lookingDown(true);
    // A floor that reaches behind the camera.
    triangle(*cam, {-50, -5, -40, 50, -5, -40, 0, -5, 40}, rgba(0, 200, 0));
    sg::RenderOptions o;
    o.width = o.height = 80;
    // The eye is at z = 10 and one corner at z = 40. Unclipped, that corner would be divided by a
    // negative distance and land above the horizon.
    sg::Image image = sg::render(*cam, o);
    long green = 0;
    // Counts along the middle column alone; shaded green keeps red at 0, which the white
    // background does not.
    for (int y = 0; y < 80; ++y) green += image.pixel(40, y)[1] > 0 && image.pixel(40, y)[0] == 0;
    EXPECT_GT(green, 10);   // the part in front fills the lower half of the view
    EXPECT_LT(green, 80);   // and not the sky
    EXPECT_TRUE(isBackground(image.pixel(40, 2)));
}

TEST(Render, HiddenNodesAndOtherCamerasAreLeftOut) {
    gx::Handle<gx::Camera3D> cam = lookingDown(false);
    gx::Handle<gx::Group> hidden = sg::create<gx::Group>("Group");
    hidden->setParent(cam.get(), C0);
    // The group is hidden, not the triangle: this checks that visibility carries down to the
    // children.
    hidden->setVisible(false, C0);
    triangle(*hidden, {-1, -1, 0, 1, -1, 0, 0, 1, 0}, rgba(255, 0, 0));
    // Has the same view as the camera being rendered, so its triangle would cover the centre if
    // the walk entered it.
    gx::Handle<gx::Camera3D> other = lookingDown(false);
    other->setParent(cam.get(), C0);
    triangle(*other, {-1, -1, 0, 1, -1, 0, 0, 1, 0}, rgba(255, 0, 0));
    sg::RenderOptions o;
    o.width = o.height = 40;
    sg::Image image = sg::render(*cam, o);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_TRUE(isBackground(image.pixel(x, y)));
    // A size of 0 is refused with an empty image rather than an exception.
    o.width = 0;
    EXPECT_TRUE(sg::render(*cam, o).rgba.empty());
}

// A group that pins its content to the screen, as a graphics implementation's node says so.
class PinnedGroup : public gx::Group {
public:
    // This answer is what makes collect() record the node's origin and mark the content below it.
    bool pinsContentToScreen() const override { return true; }
};

struct PinCase {
    const char* name;
    double viewAngle;  // 0: orthographic
    double distance;   // of the eye from the target
};

// camera -> transform to P -> pinned group -> a triad of kUnits; an opaque square between the
// eye and P. The camera's height equals the image's, so that a unit of pinned content is a pixel.
class PinnedContent : public ::testing::TestWithParam<PinCase> {
protected:
    static constexpr int kW = 160, kH = 120;
    static constexpr double kUnits = 30;
    void SetUp() override {
        cam = sg::create<gx::Camera3D>("Camera3D");
        // Target and eye share x and y, so the view runs straight along z and only the distance
        // changes between cases.
        cam->setTarget({0.2, 0.1, 0}, C0);
        cam->setPosition({0.2, 0.1, GetParam().distance}, C0);
        cam->setViewAngle(GetParam().viewAngle, C0);
        // Also set for the perspective cases: the angle shapes their view, but pinned content is
        // still measured by the height.
        cam->setHeight(kH, C0);
        place = sg::makeTransform(placed(origin.x, origin.y, origin.z, 0));
        place->setParent(cam.get(), C0);
        pin = new PinnedGroup;  // no host instance, so no handle: the tree owns it
        pin->setParent(place.get(), C0);
        // The handle is a temporary; the group keeps the triad once it is its parent.
        sg::makeTriad(kUnits, 1)->setParent(pin, C0);
        // Nearer to the eye than P and covering it: the pinned content lies over it all the same.
        const float z = 0.9f, x = static_cast<float>(origin.x), y = static_cast<float>(origin.y);
        triangle(*cam, {x - 0.3f, y - 0.3f, z, x + 0.5f, y - 0.3f, z, x - 0.3f, y + 0.5f, z},
                 rgba(128, 128, 128));
    }
    // The picture, through a PNG file and back.
    QImage picture() {
        sg::RenderOptions o;
        o.width = kW;
        o.height = kH;
        // Unshaded colours keep the triangle at exactly 128 grey, distinct from the axis colours
        // the tests search for.
        o.ambient = 1;
        std::string file = gx_test::tempPath("pinned.png"), error;
        EXPECT_TRUE(sg::writePng(sg::render(*cam, o), file, &error)) << error;
        QImage back = QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB888);
        // The picture has been read into memory by now, so the file can go.
        std::remove(file.c_str());
        return back;
    }
    // Off the line of sight on purpose: in perspective its place on the screen moves with the
    // distance of the eye.
    Point3d origin{-0.6, 0.35, 0.4};
    gx::Handle<gx::Camera3D> cam;
    gx::Handle<gx::GXTransform> place;
    PinnedGroup* pin = nullptr;
};

TEST_P(PinnedContent, AUnitIsAPixelAtTheOriginWhereverTheEyeIs) {
    QImage image = picture();
    ASSERT_EQ(image.height(), kH);
    // The limits start the wrong way round, so the first matching pixel sets both; if an axis is
    // not drawn they stay there and the checks below fail.
    int left = kW, right = -1, top = kH, bottom = -1, rowOfX = -1, columnOfY = -1;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // The z axis points at the eye: its one pixel, drawn last, is the origin's.
            QColor c = image.pixelColor(x, y);
            bool z = c == QColor(0, 0, 255);
            if (z || c == QColor(255, 0, 0))
                left = std::min(left, x), right = std::max(right, x), rowOfX = y;
            if (z || c == QColor(0, 160, 0))
                top = std::min(top, y), bottom = std::max(bottom, y), columnOfY = x;
        }
    // In perspective the origin appears near column 30 from distance 4 and near column 68 from
    // distance 16, while the axes must stay 30 pixels long in both.
    P2 at = Projector(*cam, kW, kH)(origin);
    EXPECT_NEAR(left, at[0], 1);  // the x axis starts at the origin's place
    EXPECT_NEAR(rowOfX, at[1], 1);
    EXPECT_NEAR(right - left, kUnits, 1);  // and runs kUnits pixels to the right
    EXPECT_NEAR(columnOfY, at[0], 1);
    EXPECT_NEAR(bottom, at[1], 1);
    EXPECT_NEAR(bottom - top, kUnits, 1);  // the y axis kUnits pixels up
}

TEST_P(PinnedContent, NothingIsPinnedAtAnOriginBehindTheEye) {
    // One unit beyond the eye, where showsPinnedAt() turns the origin down.
    gx::Handle<gx::GXTransform> behind =
        sg::makeTransform(placed(0.2, 0.1, GetParam().distance + 1, 0));
    behind->setParent(cam.get(), C0);
    // Moving the group takes its triad along; the grey triangle stays below the camera and is
    // still drawn.
    pin->setParent(behind.get(), C0);
    QImage image = picture();
    long axes = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            QColor c = image.pixelColor(x, y);
            // A single red or green pixel is enough to show that an axis was drawn.
            axes += c == QColor(255, 0, 0) || c == QColor(0, 160, 0);
        }
    EXPECT_EQ(axes, 0);
}

// Near and Far share an angle and differ in distance, which would change the axes' length if they
// were projected like the rest of the scene.
INSTANTIATE_TEST_SUITE_P(Cameras, PinnedContent,
                         ::testing::Values(PinCase{"Near", 30, 4}, PinCase{"Far", 30, 16},
                                           PinCase{"Orthographic", 0, 20}),
                         [](const ::testing::TestParamInfo<PinCase>& i) {
                             return std::string(i.param.name);
                         });

TEST(Png, WrittenFilesReadBackPixelForPixel) {
    gx::Handle<gx::Camera3D> cam = lookingDown(true);
    triangle(*cam, {-1, -1, 0, 1, -1, 0, 0, 1, 0}, rgba(10, 200, 30));
    sg::RenderOptions o;
    o.width = 48;
    o.height = 32;
    sg::Image image = sg::render(*cam, o);
    std::string file = gx_test::tempPath("render.png");
    std::string error;
    ASSERT_TRUE(sg::writePng(image, file, &error)) << error;
    QImage back(QString::fromStdString(file));
    ASSERT_FALSE(back.isNull());
    // This format stores red, green, blue and alpha as bytes in that order, like the renderer's
    // image, so that rows can be compared directly.
    back = back.convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(back.width(), 48);
    ASSERT_EQ(back.height(), 32);
    for (int y = 0; y < 32; ++y)
        ASSERT_EQ(0, std::memcmp(back.constScanLine(y), image.pixel(0, y), 48 * 4)) << y;
    // A larger picture that a full disk cuts short leaves the earlier file as it was.
    const std::string earlier = pm_test::file_bytes(file);
    o.width = 480;
    o.height = 320;
    const sg::Image larger = sg::render(*cam, o);
    // Written in full once to prove that the larger file exceeds the limit set below; otherwise
    // the write would succeed and test nothing.
    const std::string probe = gx_test::tempPath("larger.png");
    ASSERT_TRUE(sg::writePng(larger, probe, &error)) << error;
    ASSERT_GT(pm_test::file_bytes(probe).size(), earlier.size() + 100);
    std::remove(probe.c_str());
    // The limit is 100 bytes above the earlier file's size, so the write breaks off on the way.
    // The function passes its verdict back as a status, 0 when the write failed with the expected
    // reason.
    const int status = pm_test::run_with_file_size_limit(earlier.size() + 100, [&] {
        std::string why;
        return !sg::writePng(larger, file, &why) && why == "cannot write " + file + ": File too large" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    // An unchanged file shows that the failed write did not begin by emptying its target.
    EXPECT_EQ(pm_test::file_bytes(file), earlier);
    std::remove(file.c_str());
    // A directory cannot be written as a file, so this fails whatever the image.
    EXPECT_FALSE(sg::writePng(image, ::testing::TempDir(), &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
    // An image without pixels is refused as well, although the path itself is writable.
    EXPECT_FALSE(sg::writePng(sg::Image(), file, &error));
}

}  // namespace
