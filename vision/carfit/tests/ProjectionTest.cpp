/*
 * Checks how ObjectAlignment places a wireframe model in an image, draws the fit and picks the
 * parts to look for. The projection tests feed a flat rectangle through Project_in_image, which
 * fills the point list and one visibility flag per edge, and compare the pixels with values
 * derived from the box. Later tests cover the picture made by Visualize_in_image, the part list
 * chosen for a viewing angle, and the visibility flags read from an occlusion tree. That tree is
 * looked up in the current folder, so its fixture changes the working directory and puts it back
 * afterwards.
 */
#include "partdetect/testsupport/PartTestSupport.hpp"

#include "carfit/CarFitProgram.hpp"
#include "carfit/FitError.hpp"
#include "carfit/ObjectAlignment.hpp"

#include <gtest/gtest.h>

#include <boost/program_options/parsers.hpp>
#include <opencv2/core.hpp>

namespace {

// 64 vertices on the corners of a flat 2 x 1 rectangle in the z = 0 plane, edges along its
// outline.
Mesh rectangle() {
    Mesh m;
    // The two lowest bits of i choose the corner: bit 0 the side in x, bit 1 the side in y.
    // Vertices 0 to 3 are thus (-1, -0.5), (1, -0.5), (-1, 0.5) and (1, 0.5), and the remaining
    // ones repeat them.
    for (int i = 0; i < 64; ++i)
        m.vertices.emplace_back(i % 2 ? 1.0 : -1.0, (i / 2) % 2 ? 0.5 : -0.5, 0.0);
    for (long a : {0L, 1L, 3L, 2L}) {
        edge e;
        e.vertex_a = a;
        // Walks round the outline as 0-1, 1-3, 3-2, 2-0. Joining the corners in plain number order
        // would draw the diagonals 1-2 and 3-0.
        e.vertex_b = a == 0 ? 1 : a == 1 ? 3 : a == 3 ? 2 : 0;
        m.edges.push_back(e);
    }
    return m;
}

TEST(Projection, ModelFillsTheScaledBoxWidth) {
    Mesh m = rectangle();
    cv::Mat canvas = cv::Mat::zeros(450, 600, CV_8UC3);
    std::vector<point> pts;
    std::vector<bool> visible;
    for (float s : {1.0f, 0.5f}) {
        ObjectAlignment::Project_in_image(m, pts, visible, 100, 100, 300, 200, s, canvas, false,
                                          1.8f, 0);
        ASSERT_EQ(pts.size(), 64u);
        // The box from (100, 100) to (300, 200) has its centre at (200, 150) and a half width of
        // 100. At s = 0.5 the corners move in to x = 150 and 250, and y follows the model's own 2
        // : 1 shape.
        EXPECT_NEAR(pts[0].x, 200 - 100 * s, 1e-3);
        EXPECT_NEAR(pts[1].x, 200 + 100 * s, 1e-3);
        EXPECT_NEAR(pts[0].y, 150 - 50 * s, 1e-3) << "aspect kept: 2 x 1 model";
        EXPECT_NEAR(pts[2].y, 150 + 50 * s, 1e-3);
        EXPECT_EQ(visible, std::vector<bool>(4, true));
    }
    // countNonZero takes a single channel, so the colour image is viewed as one wide plane.
    EXPECT_EQ(cv::countNonZero(canvas.reshape(1)), 0) << "nothing drawn without draw";
}

TEST(Projection, PerspectiveFollowsTheBoxWidth) {
    // A vertex towards the viewer (z > 0 before the negation) lands farther out; the camera
    // distance is 320 * model width / box width + 4.
    Mesh m = rectangle();
    // Vertex 5 is a copy of corner 1, and other copies keep the model's width and height as they
    // were.
    m.vertices[5] = point(0.5, 0.25, 1.0);  // inside the outline: the extremes stay
    cv::Mat canvas = cv::Mat::zeros(1000, 1000, CV_8UC3);
    std::vector<point> pts;
    std::vector<bool> visible;
    for (float width : {200.0f, 400.0f}) {
        ObjectAlignment::Project_in_image(m, pts, visible, 500 - width / 2, 400,
                                          500 + width / 2, 500, 1.0f, canvas, false, 1.8f, 0);
        // A width of 200 gives D = 3.2 + 4 = 7.2 and a ratio of 0.5 * 7.2 / 6.2 = 0.581; a width
        // of 400 gives D = 5.6 and 0.609. The wider box brings the camera closer and strengthens
        // the effect.
        const double D = 2.0 * 320 / width + 4;
        // The depth is negated on its way into the point list and is kept there beside the pixel
        // position.
        EXPECT_EQ(pts[5].z, -1.0);
        EXPECT_NEAR((pts[5].x - 500) / (pts[1].x - 500), 0.5 * D / (D - 1.0), 1e-5);
    }
}

TEST(Projection, TooLargeModelsShrinkIntoTheImage) {
    Mesh m = rectangle();
    cv::Mat canvas = cv::Mat::zeros(450, 600, CV_8UC3);
    std::vector<point> pts;
    std::vector<bool> visible;
    // Scale 9 would stretch the 100-pixel box to 900 pixels, from -150 to 750 around the centre
    // 300, in an image 600 wide. The width is what limits the model: once it fits, its height of
    // half that is well inside the 450 rows.
    ObjectAlignment::Project_in_image(m, pts, visible, 250, 200, 350, 250, 9.0f, canvas, false,
                                      1.8f, 0);
    double min_x = 1e9, max_x = -1e9;
    for (const point& p : pts) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
    }
    EXPECT_GE(min_x, 1.0);
    EXPECT_LE(max_x, 599.0);
    EXPECT_GT(min_x, 1.0 - 0.002 * 300) << "shrunk in steps of 0.1 %";
}

TEST(Projection, DrawsEdgesInRed) {
    Mesh m = rectangle();
    cv::Mat canvas = cv::Mat::zeros(450, 600, CV_8UC3);
    std::vector<point> pts;
    std::vector<bool> visible;
    ObjectAlignment::Project_in_image(m, pts, visible, 100, 100, 300, 200, 1.0f, canvas, true,
                                      1.8f, 0);
    // at() takes the row first, so this is x = 200, y = 100, the middle of the top edge. OpenCV
    // stores blue, green, red, which makes (0, 0, 255) red.
    EXPECT_EQ(canvas.at<cv::Vec3b>(100, 200), cv::Vec3b(0, 0, 255)) << "top edge";
    EXPECT_EQ(canvas.at<cv::Vec3b>(150, 200), cv::Vec3b(0, 0, 0)) << "inside stays black";
}

TEST(Projection, OtherClassesTouchNothing) {
    Mesh m = rectangle();
    cv::Mat canvas = cv::Mat::zeros(450, 600, CV_8UC3);
    // Sizes and values that a projection of this model would not produce, so that a write to
    // either list would show. Drawing is switched on for the same reason.
    std::vector<point> pts(3, point(7, 7, 7));
    std::vector<bool> visible(2, false);
    ObjectAlignment::Project_in_image(m, pts, visible, 100, 100, 300, 200, 1.0f, canvas, true,
                                      1.8f, 2);
    EXPECT_EQ(pts.size(), 3u);
    EXPECT_EQ(visible, std::vector<bool>(2, false));
    EXPECT_EQ(cv::countNonZero(canvas.reshape(1)), 0);
}

TEST(Projection, UnplaceableInputsStopWithAMessage) {
    Mesh m = rectangle();
    cv::Mat canvas = cv::Mat::zeros(450, 600, CV_8UC3);
    std::vector<point> pts;
    std::vector<bool> visible;
    // The box centre is x = 800 in an image 600 wide. Shrinking happens around that centre, so no
    // scale could bring the model inside.
    EXPECT_THROW(ObjectAlignment::Project_in_image(m, pts, visible, 700, 100, 900, 200, 1.0f,
                                                   canvas, false, 1.8f, 0),
                 FitError)
        << "box centre outside the image: the shrink loop would never end";
    EXPECT_THROW(ObjectAlignment::Project_in_image(m, pts, visible, 100, 100, 100, 200, 1.0f,
                                                   canvas, false, 1.8f, 0),
                 FitError)
        << "empty box: infinite camera distance";
    // Ten vertices are too few to be a model of class 1, so the call has to stop before it uses
    // vertices that do not exist.
    m.vertices.resize(10);
    EXPECT_THROW(ObjectAlignment::Project_in_image(m, pts, visible, 100, 100, 300, 200, 1.0f,
                                                   canvas, false, 1.8f, 1),
                 FitError);
}

TEST(Projection, VisualizeDrawsTheBoxesAndTheDial) {
    cv::Mat image = cv::Mat::zeros(120, 160, CV_8UC3);
    Parameters p = Parameters();
    p.X1_fullbbx = 20;
    p.Y1_fullbbx = 30;
    p.X2_fullbbx = 150;
    p.Y2_fullbbx = 110;
    CarConfiguration c;
    // With shape_count = 1 the first value is the shape, followed by the azimuth 90, the elevation
    // 5 and the scale 1.
    c.values = {0.0f, 90.0f, 5.0f, 1.0f};
    c.shape_count = 1;
    const char* argv[] = {"carfit", "--invert-vp", "1"};
    boost::program_options::variables_map vm;
    // The options go through the real parser because Visualize_in_image takes a variables_map. The
    // first argument is the program name and is skipped.
    boost::program_options::store(
        boost::program_options::parse_command_line(3, argv, carfit_options()), vm);
    ObjectAlignment::Visualize_in_image(image, 100.5f, 80, 140, 100, 0, p, 0.0f, c, {}, {},
                                        nullptr, nullptr, 0, vm);
    // Row 80 is the top edge of the fitted box, and column 20 below is the left edge of the full
    // box.
    EXPECT_EQ(image.at<cv::Vec3b>(80, 120), cv::Vec3b(0, 250, 0)) << "box, green";
    EXPECT_EQ(image.at<cv::Vec3b>(70, 20), cv::Vec3b(0, 0, 250)) << "full box, red";
    EXPECT_EQ(image.at<cv::Vec3b>(40, 60), cv::Vec3b(0, 0, 250)) << "listed needle at angle 0";
    // The fitted needle points to 90 - 90 + 180 degrees, one pixel row off at its tip because
    // 3.1415 stands in for pi.
    int green = 0;
    // The columns 16 to 34 make 19. A column counts once if either row is green, so the step
    // between the rows does not matter.
    for (int x = 16; x < 35; ++x)
        green += image.at<cv::Vec3b>(40, x) == cv::Vec3b(0, 250, 0) ||
                 image.at<cv::Vec3b>(39, x) == cv::Vec3b(0, 250, 0);
    EXPECT_EQ(green, 19);
}

// count is kept apart from parts because the two differ in some sectors: 24 parts go with a count
// of 26, 22 with 24, but 8 with 8.
struct SectorCase {
    float angle;
    int sector;
    std::size_t parts;
    float count;
    int first, last;
};

// Lets GoogleTest name the angle when a case fails.
std::ostream& operator<<(std::ostream& os, const SectorCase& c) {
    return os << "angle " << c.angle;
}

class CarPartLists : public ::testing::TestWithParam<SectorCase> {};

TEST_P(CarPartLists, SectorOfTheAngle) {
    const SectorCase c = GetParam();
    // Starts with three entries, so the size check also shows that old contents are dropped and
    // not extended.
    std::vector<edge_ends> parts(3);
    float count = 0;
    ::testing::internal::CaptureStdout();
    ObjectAlignment::viewpoint_part_list(parts, count, c.angle, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "ANGLE = " + std::to_string(c.sector) + "\n");
    ASSERT_EQ(parts.size(), c.parts);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(parts.front().end_a, c.first);
    EXPECT_EQ(parts.back().end_a, c.last);
    for (const edge_ends& e : parts) EXPECT_EQ(e.end_a, e.end_b);
}

// The angles sit on the sector borders and just beyond them. 10 and 80 both belong to sector 45
// while 9.99 falls in 0 and 80.5 in 90, so the diagonal sectors own their borders; -5 and 360 land
// in sector 0.
INSTANTIATE_TEST_SUITE_P(
    Table, CarPartLists,
    ::testing::Values(SectorCase{9.99f, 0, 24, 26, 1, 56}, SectorCase{10, 45, 22, 24, 16, 56},
                      SectorCase{80, 45, 22, 24, 16, 56}, SectorCase{80.5f, 90, 8, 8, 4, 23},
                      SectorCase{100, 135, 22, 24, 0, 48}, SectorCase{170, 135, 22, 24, 0, 48},
                      SectorCase{170.5f, 180, 24, 26, 0, 48},
                      SectorCase{190, 225, 22, 24, 0, 48}, SectorCase{260, 225, 22, 24, 0, 48},
                      SectorCase{260.5f, 270, 8, 8, 0, 19}, SectorCase{280, 315, 22, 24, 0, 56},
                      SectorCase{349.9f, 315, 22, 24, 0, 56}, SectorCase{350, 0, 24, 26, 1, 56},
                      SectorCase{-5, 0, 24, 26, 1, 56}, SectorCase{360, 0, 24, 26, 1, 56}));

TEST(PartLists, BicycleListIsTheSameForEveryAngle) {
    for (float angle : {0.0f, 135.0f, 300.0f}) {
        std::vector<edge_ends> parts;
        float count = 0;
        ::testing::internal::CaptureStdout();
        ObjectAlignment::viewpoint_part_list(parts, count, angle, 1);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        ASSERT_EQ(parts.size(), 21u);
        EXPECT_EQ(count, 21);
        // The first 14 parts are the vertices 0 to 13 in order; these seven follow in this order,
        // which makes 21.
        const int tail[7] = {63, 45, 51, 20, 26, 32, 38};
        for (int i = 0; i < 14; ++i) EXPECT_EQ(parts[i].end_a, i);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(parts[14 + i].end_a, tail[i]);
    }
}

class OcclusionTree : public ::testing::Test {
protected:
    void SetUp() override {
        dir = partdetect_test::scratch_dir();
        char buffer[4096];
        // The old folder has to be read before the change, because TearDown needs it. The working
        // directory belongs to the whole process, and later tests would otherwise run in the
        // scratch folder.
        ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
        previous = buffer;
        ASSERT_EQ(::chdir(dir.c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(::chdir(previous.c_str()), 0); }

    // Block (a, e) lists part 8 * a + e (and nothing for a = 7, e = 3).
    static std::string tree(int blocks = 32) {
        // Block number b lists part b, so a raised flag tells which block was read. Four blocks
        // belong to each azimuth sector, which puts the first block of sector 45 at number 4.
        std::string t;
        for (int b = 0; b < blocks; ++b) {
            const int count = b == 31 ? 0 : 1;
            t += "block " + std::to_string(b) + "\nparts " + std::to_string(count) + "\n\n";
            if (count) t += std::to_string(b) + "\n";
        }
        return t;
    }

    std::string dir, previous;
};

TEST_F(OcclusionTree, SectorBoundariesMarkBothBlocks) {
    partdetect_test::write_text("occlusion_tree.txt", tree());
    std::vector<bool> visible(32, false);
    // Azimuth 45 is the border between the sectors starting at 0 and at 45, so the parts of both
    // are marked.
    ObjectAlignment::CheckingforVisibleParts(45, 10, visible);
    std::vector<bool> expected(32, false);
    expected[0] = expected[4] = true;  // blocks (0, 0) and (45, 0)
    EXPECT_EQ(visible, expected);
}

TEST_F(OcclusionTree, BadFilesAreReportedWithTheLine) {
    std::vector<bool> visible(32, false);
    EXPECT_THROW(ObjectAlignment::CheckingforVisibleParts(45, 10, visible), FitError) << "missing";
    // Five blocks include the two that azimuth 45 needs, numbers 0 and 4, yet the file is refused
    // for being incomplete.
    partdetect_test::write_text("occlusion_tree.txt", tree(5));
    try {
        ObjectAlignment::CheckingforVisibleParts(45, 10, visible);
        ADD_FAILURE();
    } catch (const FitError& e) {
        EXPECT_NE(std::string(e.what()).find("occlusion_tree.txt:"), std::string::npos);
    }
    // The tree is complete this time, but block 4 names part 4, which a list of three flags cannot
    // hold.
    std::vector<bool> few(3, false);
    partdetect_test::write_text("occlusion_tree.txt", tree());
    EXPECT_THROW(ObjectAlignment::CheckingforVisibleParts(45, 10, few), FitError)
        << "part index outside visible";
}

}  // namespace
