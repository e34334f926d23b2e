/*
 * Checks the helpers that prepare a fit: angle conversion, scale selection, part numbering,
 * placement on the canvas, parameter validation and the reading of occluder files. The expected
 * angles, windows and tables are worked out by hand, so a change of rounding, wrapping or clamping
 * shows up as a changed literal. Failures are expected as FitError, and the tests on parameters
 * and files also compare the message, which has to name the source and the offending key or line.
 * The occluder tests share a fixture that builds a text file, loads it and keeps the loader's
 * console output out of the way.
 */
#include "partdetect/testsupport/PartTestSupport.hpp"

#include "carfit/FitError.hpp"
#include "carfit/FitSetup.hpp"
#include "carfit/ScoreMaps.hpp"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

namespace {

TEST(FitSetup, ViewpointAdjustments) {
    struct Case {
        int vp, invert, expected;
    };
    // Modes 1, 2 and 3 add 180, 90 and 270 degrees and wrap at 360: 200 + 180 = 380 gives 20, and
    // 50 + 270 gives 320. An exact 360 has to become 0, as in {90, 3, 0}. The modes 0 and 4 leave
    // the angle as it is.
    const Case cases[] = {{200, 1, 20},  {100, 1, 280}, {300, 2, 30}, {269, 2, 359},
                          {50, 3, 320},  {90, 3, 0},    {10, 0, 10},  {10, 4, 10},
                          {180, 1, 0},   {0, 1, 180}};
    for (const Case& c : cases)
        EXPECT_EQ(adjust_viewpoint(c.vp, c.invert), c.expected) << c.vp << " / " << c.invert;
}

TEST(FitSetup, AppearanceToGeometricAngles) {
    EXPECT_EQ(convert_appearance_angle_to_geometric_angle(300), 30);
    EXPECT_EQ(convert_appearance_angle_to_geometric_angle(269), 359);
    EXPECT_EQ(convert_appearance_angle_to_geometric_angle(270), 0);
    // Adds 90 and has no lower wrap, so a negative result stays negative.
    EXPECT_EQ(convert_appearance_angle_to_geometric_angle(-100), -10);
    EXPECT_EQ(convert_appearance_angle_to_geometric_angle(700), 430) << "one subtraction only";
}

TEST(FitSetup, AzimuthWindow) {
    struct Case {
        int vp;
        float min, max;
    };
    // The window is centred on the converted angle, half the range to each side: 200 becomes 290,
    // giving 245 to 335. For 260 the centre is 350 and the upper end 395 passes 360, so both ends
    // drop by 360 to -55 and 35, which keeps min below max.
    const Case cases[] = {{0, 45, 135}, {200, 245, 335}, {260, 305 - 360, 35}};
    for (const Case& c : cases) {
        Parameters p = Parameters();
        p.AZIMUTH_RANGE = 90;
        set_azimuth_window(p, c.vp);
        EXPECT_EQ(p.AZIMUTH_MIN, c.min) << c.vp;
        EXPECT_EQ(p.AZIMUTH_MAX, c.max) << c.vp;
    }
}

TEST(FitSetup, ReferenceHeightOfTheNearestSector) {
    // The sectors are 45 degrees wide and centred on multiples of 45, so the switch falls at 22.5:
    // 22 is still nearest to 0, while 23 is nearer to 45.
    EXPECT_EQ(reference_height(22, 0), 155);
    EXPECT_EQ(reference_height(23, 0), 176);
    // 338 is 22 degrees short of 360 and must count as sector 0; 337 is 23 short and belongs to
    // 315.
    EXPECT_EQ(reference_height(338, 0), 155) << "through the 360 comparison";
    EXPECT_EQ(reference_height(337, 0), 170);
    EXPECT_EQ(reference_height(270, 0), 167);
    EXPECT_EQ(334 / reference_height(270, 0), 2.0f);
    EXPECT_EQ(reference_height(90, 0), 176);
    EXPECT_EQ(reference_height(90, 1), 297);
    EXPECT_EQ(reference_height(180, 1), 220);
    EXPECT_EQ(reference_height(90, 7), 176) << "any class but 1 is the car";
}

TEST(FitSetup, PartScalesAndTheNearest) {
    Parameters p = Parameters();
    p.NO_OF_SCALES = 5;
    p.PART_SCALE_MIN = 0.5f;
    p.PART_SCALE_MAX = 2.5f;
    // Both ends are included, so the step is (2.5 - 0.5) / (5 - 1) = 0.5. These values are exact
    // in binary, which is why the floats can be compared with ==.
    const std::vector<float> v = part_scales(p);
    EXPECT_EQ(v, (std::vector<float>{0.5f, 1.0f, 1.5f, 2.0f, 2.5f}));
    EXPECT_EQ(nearest_part_scale(v, 1.25f), 1) << "a tie goes to the lower index";
    EXPECT_EQ(nearest_part_scale(v, 9.0f), 4);
    EXPECT_EQ(nearest_part_scale(v, -1.0f), 0);
}

TEST(FitSetup, PartScaleWindow) {
    struct Case {
        int nearest, load, scales, start;
    };
    // The start is nearest - load / 2 in integer division, clamped so that the window stays within
    // the scales. For {9, 3, 10} that gives 9 - 1 = 8, pulled back to 10 - 3 = 7; for {5, 4, 10}
    // it gives 5 - 2 = 3.
    const Case cases[] = {{5, 3, 10, 4}, {0, 3, 10, 0}, {9, 3, 10, 7},
                          {5, 4, 10, 3}, {5, 1, 10, 5}, {1, 5, 5, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(part_scale_window_start(c.nearest, c.load, c.scales), c.start)
            << c.nearest << " " << c.load << " " << c.scales;
}

TEST(FitSetup, PartNumbersOfTheScoreGridFiles) {
    // Left uninitialised on purpose of the check below: the function has to write all 64 entries
    // itself, with -1 where a vertex has no part number.
    int car[64], bicycle[64], other[64];
    make_pidx_table(0, car);
    make_pidx_table(1, bicycle);
    make_pidx_table(2, other);
    // The numbering is not monotonic: 15 maps to itself, 16 jumps to 18, and the numbers 16 and 17
    // belong to vertices 48 and 32.
    const int car_cases[][2] = {{0, 0}, {13, 13}, {15, 15}, {16, 18}, {31, 33}, {32, 17},
                                {40, 35}, {48, 16}, {56, 34}, {33, -1}, {63, -1}};
    for (const auto& c : car_cases) EXPECT_EQ(car[c[0]], c[1]) << "car vertex " << c[0];
    const int bicycle_cases[][2] = {{13, 13}, {14, -1}, {16, -1}, {20, 17}, {26, 18}, {32, 19},
                                    {38, 20}, {45, 15}, {51, 16}, {63, 14}, {40, -1}};
    for (const auto& c : bicycle_cases)
        EXPECT_EQ(bicycle[c[0]], c[1]) << "bicycle vertex " << c[0];
    for (int v = 0; v < 64; ++v) EXPECT_EQ(other[v], -1);
}

TEST(FitSetup, AzimuthCandidates) {
    int c[9], base = 0;
    // The base is the angle rounded down to a multiple of 5, and the nine candidates run from base
    // - 20 to base + 20 in steps of 5, wrapped into 0 to 359.
    make_azimuth_candidates(7, c, base);
    EXPECT_EQ(base, 5);
    EXPECT_EQ(std::vector<int>(c, c + 9),
              (std::vector<int>{345, 350, 355, 0, 5, 10, 15, 20, 25}));
    // Adding 90 moves the wrap out of the list: 345 becomes 435 - 360 = 75 and 25 becomes 115, so
    // the values now rise steadily.
    for (int& v : c) v = static_cast<int>(convert_appearance_angle_to_geometric_angle(v));
    EXPECT_EQ(std::vector<int>(c, c + 9),
              (std::vector<int>{75, 80, 85, 90, 95, 100, 105, 110, 115}));
    // Rounding to the nearest multiple would give 360 here; rounding down gives 355, and the last
    // candidate 375 wraps to 15.
    make_azimuth_candidates(359, c, base);
    EXPECT_EQ(base, 355);
    EXPECT_EQ(c[8], 15);
}

TEST(FitSetup, CanvasAndBoxes) {
    // The canvas is three times the image in each direction with the image in the middle cell, so
    // its pixels occupy rows 20 to 39 and columns 30 to 59, and the rest is black.
    cv::Mat image(20, 30, CV_8UC3, cv::Scalar(1, 2, 3));
    const cv::Mat canvas = make_canvas(image);
    EXPECT_EQ(canvas.rows, 60);
    EXPECT_EQ(canvas.cols, 90);
    EXPECT_EQ(canvas.at<cv::Vec3b>(20, 30), cv::Vec3b(1, 2, 3));
    EXPECT_EQ(canvas.at<cv::Vec3b>(39, 59), cv::Vec3b(1, 2, 3));
    EXPECT_EQ(canvas.at<cv::Vec3b>(19, 30), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(canvas.at<cv::Vec3b>(20, 60), cv::Vec3b(0, 0, 0));

    Parameters p = Parameters();
    p.X1_fullbbx = -25;
    p.Y1_fullbbx = 2;
    p.X2_fullbbx = 55;
    p.Y2_fullbbx = 18;
    p.NO_OF_POSELETS = 1;
    p.X1_poseletbbx[0] = 1;
    p.Y2_poseletbbx[0] = 2;
    // The arguments are the image's width and height, which are also the offsets added to x and y:
    // -25 + 30 = 5 is then raised to 10, and 55 + 30 = 85 lowered to 80.
    place_boxes_on_canvas(p, 30, 20);
    EXPECT_EQ(p.X1_fullbbx, 10) << "clamped 10 pixels inside the canvas";
    EXPECT_EQ(p.X2_fullbbx, 80) << "85 lies beyond cols - 10";
    EXPECT_EQ(p.Y1_fullbbx, 22);
    EXPECT_EQ(p.Y2_fullbbx, 38);
    EXPECT_EQ(p.X1_poseletbbx[0], 31);
    EXPECT_EQ(p.Y2_poseletbbx[0], 22);

    // Both x values are equal, so the box has no width even after the shift.
    Parameters empty = Parameters();
    empty.X1_fullbbx = empty.X2_fullbbx = 20;
    empty.Y2_fullbbx = 5;
    EXPECT_THROW(place_boxes_on_canvas(empty, 30, 20), FitError);
}

TEST(FitSetup, ParametersTheFitCannotRunWithAreRefused) {
    // A set that passes; each case below spoils a single field of a copy, so the refusal can be
    // traced to that field.
    Parameters good = Parameters();
    good.NO_OF_SCALES = 3;
    good.NO_OF_PART_SCALES_TO_LOAD = 2;
    good.NO_OF_ROTATIONS = 1;
    good.NO_OF_SAMPLING_PARTICLES = 10;
    good.NO_OF_LAYERS = good.NO_OF_ROUNDS = 1;
    good.AZIMUTH_RANGE = 90;
    good.GLOBAL_SCALE_MIN = 0.8f;
    good.GLOBAL_SCALE_MAX = 1.2f;
    EXPECT_NO_THROW(validate_parameters(good, "c.txt"));
    struct Case {
        void (*change)(Parameters&);
        const char* key;
    };
    // The colon in "NO_OF_PART_SCALES:" matters because the key is searched as a substring and
    // would otherwise also match NO_OF_PART_SCALES_TO_LOAD. With one scale the 2 to load are too
    // many as well, so the scale count has to be reported first.
    const Case cases[] = {
        {[](Parameters& p) { p.NO_OF_SCALES = 1; }, "NO_OF_PART_SCALES:"},
        {[](Parameters& p) { p.NO_OF_PART_SCALES_TO_LOAD = 4; }, "NO_OF_PART_SCALES_TO_LOAD"},
        {[](Parameters& p) { p.NO_OF_PART_SCALES_TO_LOAD = 0; }, "NO_OF_PART_SCALES_TO_LOAD"},
        {[](Parameters& p) { p.NO_OF_ROTATIONS = 0; }, "NO_OF_ROTATIONS"},
        // Counts that would size the score maps before any file is read.
        {[](Parameters& p) { p.NO_OF_SCALES = 2147483647; }, "NO_OF_PART_SCALES:"},
        {[](Parameters& p) { p.NO_OF_ROTATIONS = 361; }, "NO_OF_ROTATIONS"},
        {[](Parameters& p) { p.NO_OF_SAMPLING_PARTICLES = 1001; }, "NO_OF_SAMPLING_PARTICLES"},
        {[](Parameters& p) { p.NO_OF_LAYERS = 0; }, "NO_OF_LAYERS"},
        {[](Parameters& p) { p.NO_OF_ROUNDS = -1; }, "NO_OF_ROUNDS"},
        {[](Parameters& p) { p.AZIMUTH_RANGE = 0; }, "AZIMUTH_RANGE"},
        {[](Parameters& p) { p.ELEVATION_MIN = 30; }, "ELEVATION_MIN"},
        {[](Parameters& p) { p.GLOBAL_SCALE_MIN = 2; }, "GLOBAL_SCALE_MIN"},
    };
    for (const Case& c : cases) {
        Parameters p = good;
        c.change(p);
        try {
            validate_parameters(p, "c.txt");
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << c.key << " accepted";
        } catch (const FitError& e) {
            const std::string m = e.what();
            EXPECT_EQ(m.find("configuration file 'c.txt': "), 0u) << m;
            EXPECT_NE(m.find(c.key), std::string::npos) << m;
        }
    }
}

// Fixture for files with one integer per line: the count, then 100 x 100 mask values per occluder,
// then a count x count table.
class OccluderFile : public ::testing::Test {
protected:
    void SetUp() override { path = partdetect_test::scratch_dir() + "/occluders.txt"; }

    // Two occluders: the first covers column 3 of row 5 with value 2, the second nothing.
    static std::string two_occluders(int table_values = 4) {
        // Masks are stored row by row, so row 5, column 3 is value 503. With two occluders the
        // full file has 1 + 20000 + 4 = 20005 lines; a smaller table_values cuts it off inside the
        // table.
        std::string t = "2\n";
        for (int o = 0; o < 2; ++o)
            for (int k = 0; k < 10000; ++k) t += (o == 0 && k == 5 * 100 + 3) ? "2\n" : "0\n";
        for (int i = 0; i < table_values; ++i) t += std::to_string(i + 1) + "\n";
        return t;
    }

    // Returns the message instead of throwing, so tests can compare it directly. The capture has
    // to be ended on both paths, because GoogleTest allows only one stdout capture at a time.
    std::string load_error() {
        ::testing::internal::CaptureStdout();
        try {
            load_occluders(path);
        } catch (const FitError& e) {
            ::testing::internal::GetCapturedStdout();
            return e.what();
        }
        ::testing::internal::GetCapturedStdout();
        return "(no error)";
    }

    std::string path;
};

TEST_F(OccluderFile, MasksAreasAndTable) {
    partdetect_test::write_text(path, two_occluders());
    ::testing::internal::CaptureStdout();
    const Occluders o = load_occluders(path);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Loading occluders...\nOccluders loaded\ni = 0\t1 2 \ni = 1\t3 4 \n"
              "2.000000 0.000000 *********************\n");
    ASSERT_EQ(o.count, 2);
    // The column comes before the row, and the swapped call below guards that order.
    EXPECT_TRUE(o.covered(0, 3, 5));
    EXPECT_FALSE(o.covered(0, 5, 3));
    EXPECT_FALSE(o.covered(1, 3, 5));
    // The area is the sum of the mask values, not the number of covered cells: one cell of value 2
    // gives 2.
    EXPECT_EQ(o.areas, (std::vector<float>{2.0f, 0.0f}));
    EXPECT_EQ(o.table, (std::vector<std::vector<int>>{{1, 2}, {3, 4}}));
}

TEST_F(OccluderFile, BadFilesAreNamedWithTheLine) {
    // Has to come before the first write_text, since it needs the file to be absent.
    EXPECT_EQ(load_error(), "cannot open occluder file '" + path + "': it does not exist");
    partdetect_test::write_text(path, "0\n");
    EXPECT_EQ(load_error(), path + ":1: the number of occluders is 0; at least 1 is needed");
    partdetect_test::write_text(path, two_occluders(3));
    EXPECT_EQ(load_error(),
              path + ":20005: the file ends where an occluder table value was expected");
    std::string text = two_occluders();
    text.replace(text.find("\n0\n") + 1, 1, "x");
    partdetect_test::write_text(path, text);
    EXPECT_EQ(load_error(), path + ":2: expected an occluder mask value (an integer), found 'x'");
}

// A count of two thousand million occluders in a one-line file would need terabytes of masks:
// the reader reports the missing line before it holds more than the file.
TEST_F(OccluderFile, AForgedCountEndsAtTheMissingLine) {
    partdetect_test::write_text(path, "2000000000\n");
    EXPECT_EQ(load_error(), path + ":2: the file ends where an occluder mask value was expected");
}

}  // namespace
