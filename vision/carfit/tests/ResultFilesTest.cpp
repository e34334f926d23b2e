/*
 * Checks the text files that report a fit, line by line. SetUp fills one particle, three parts and
 * their projected points with values that show rounding and index shifts; write() passes them to
 * WriteResults, which adds a record to result_new2.txt and a block to partlocs_image_4.txt and
 * rewrites the candidate angles it is given. The last test covers part_script, which returns its
 * text instead of writing a file. Results are read back from a scratch folder, so file names,
 * order and number format are all part of what is fixed here.
 */
#include "carfit/testsupport/SyntheticScene.hpp"
#include "partdetect/testsupport/PartTestSupport.hpp"

#include "carfit/CarFitProgram.hpp"
#include "carfit/FitError.hpp"
#include "carfit/FitOutputs.hpp"
#include "carfit/ObjectAlignment.hpp"
#include "carfit/ScoreMaps.hpp"

#include <gtest/gtest.h>

#include <boost/program_options/parsers.hpp>

namespace po = boost::program_options;

namespace {

class ResultFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The closing slash matters: file names are put directly behind this location.
        dir = partdetect_test::scratch_dir() + "/";
        params = Parameters();
        std::snprintf(params.RESULT_LOCATION, sizeof params.RESULT_LOCATION, "%s", dir.c_str());
        std::snprintf(params.SCOREMAP_LOCATION, sizeof params.SCOREMAP_LOCATION, "/maps/");
        // Image 4, hypothesis 1 and inversion 2 come back as the first line of the record, "4 1
        // 2".
        const char* argv[] = {"carfit", "--image-no", "4", "--hypo-no", "1", "--invert-vp", "2"};
        po::store(po::parse_command_line(7, argv, carfit_options()), options);

        CarConfiguration c;
        // Seven shape values, then azimuth 97.5 and elevation 10.9 as the two angles, then the
        // scale 1.05. shape_count and angle_count have to agree with this layout.
        c.values = {0.5f, -1, 0, 0, 0, 0, 0.25f, 97.5f, 10.9f, 1.05f};
        c.shape_count = 7;
        c.angle_count = 2;
        c.score = -42.125f;
        c.offset_x = 3.5f;
        c.offset_y = -2.25f;
        c.occluder = 2;
        // The fit is particle 1, not 0, so that a writer which ignored the index would pick up the
        // default particle.
        particles = {CarConfiguration(), c};
        for (int v = 0; v < 3; ++v) {
            edge_ends e;
            e.end_a = e.end_b = 16 * v;  // vertices 0, 16, 32: parts 0, 18, 17
            parts.push_back(e);
        }
        projected.assign(64, point(0, 0, 0));
        projected[0] = point(101.9, 55.2, 0);
        projected[16] = point(120.5, 60.99, 0);
        projected[32] = point(90, 70, 0);
        scale_pp.assign(2, std::array<int, 36>());
        // The stored scales 0, 1 and -1 appear in the file as 3, 4 and 2, three higher, so a
        // hidden part is still told apart by its lower number.
        scale_pp[1][0] = 0;
        scale_pp[1][1] = 1;
        scale_pp[1][2] = -1;
        make_pidx_table(0, pidx);
    }

    // candidates is both input and output: WriteResults leaves the rewritten angles in the
    // caller's array. If it throws, the capture started here is still open and the caller has to
    // end it.
    void write(int base, int candidates[9]) {
        const int elevations[2] = {7, 15};
        ::testing::internal::CaptureStdout();
        ObjectAlignment::WriteResults(params, options, parts, particles, 1, 0.75f, 1.55f,
                                      candidates, elevations, base, pidx, projected, scale_pp, 3,
                                      1.5f, 2.5f, 300.25f, 400.75f);
        stdout_text = ::testing::internal::GetCapturedStdout();
    }

    std::string dir, stdout_text;
    Parameters params;
    po::variables_map options;
    std::vector<CarConfiguration> particles;
    std::vector<edge_ends> parts;
    std::vector<point> projected;
    PartScaleTable scale_pp;
    int pidx[64];
};

TEST_F(ResultFiles, ResultRecordLineByLine) {
    int candidates[9] = {90, 95, 100, 105, 110, 115, 120, 125, 130};
    // The base 5 becomes the middle of the nine angles, in steps of 5 and wrapped at 360: 5 - 20 =
    // -15 is written as 345.
    write(5, candidates);
    const std::vector<std::string> expected = {
        "4 1 2",     "0.500000",  "-1.000000",  "0.000000",   "0.000000",   "0.000000",
        "0.000000",  "0.250000",  "97.500000",  "10.900000",  "1.050000",   "3.500000",
        "-2.250000", "-42.125000", "1.500000",  "2.500000",   "300.250000", "400.750000",
        "2"};
    // 19 lines: the ids, ten values, two offsets, the score, four box numbers and the occluder.
    EXPECT_EQ(carscene::read_lines(dir + "result_new2.txt"), expected);
    EXPECT_NE(stdout_text.find("Azim range = 90\n"), std::string::npos);
    EXPECT_NE(stdout_text.find("Particular angle = 97.500000\n"), std::string::npos);

    // 97.5 lies between the candidates 95 and 100: the lower index; base 5 gives 345 ... 25,
    // so index 1 is 350. Elevation 10.9 selects the first elevation.
    const std::vector<std::string> partlocs = {
        "Image_No : 4",
        "Hypothesis_No:  1",
        "Inverted Angle: 2",
        "No_of_visible_parts: 3",
        "Global_scale: 0.750000",
        "Scoremaps_used: /maps/exp_car_az_350_el_7/test_scoregrid",
        "Perspective_effect: 1.550000",
        "part_id\tx\ty\tscale",
        "0\t101\t55\t3",
        "18\t120\t60\t4",
        "17\t90\t70\t2"};
    // Positions are cut, not rounded: 101.9 becomes 101 and 60.99 becomes 60. The ids 0, 18 and 17
    // come from pidx for the vertices 0, 16 and 32.
    EXPECT_EQ(carscene::read_lines(dir + "partlocs_image_4.txt"), partlocs);
    EXPECT_EQ(std::vector<int>(candidates, candidates + 9),
              (std::vector<int>{345, 350, 355, 0, 5, 10, 15, 20, 25}));

    // A second call appends a second record and block.
    particles[1].values[8] = 11.0f;
    // A fresh array is needed because the first call has overwritten the other one. Elevation 11
    // is exactly midway between 7 and 15 and goes to 15, whereas the azimuth midway between two
    // candidates goes to the lower one.
    int again[9] = {90, 95, 100, 105, 110, 115, 120, 125, 130};
    write(355, again);
    const std::vector<std::string> both = carscene::read_lines(dir + "result_new2.txt");
    ASSERT_EQ(both.size(), 38u);
    EXPECT_EQ(both[19], "4 1 2");
    const std::vector<std::string> blocks = carscene::read_lines(dir + "partlocs_image_4.txt");
    ASSERT_EQ(blocks.size(), 22u);
    EXPECT_EQ(blocks[16], "Scoremaps_used: /maps/exp_car_az_340_el_15/test_scoregrid");
    EXPECT_EQ(std::vector<int>(again, again + 9),
              (std::vector<int>{335, 340, 345, 350, 355, 0, 5, 10, 15}));
}

TEST_F(ResultFiles, EmptyPartListWritesTheHeaderOnly) {
    // The count in the file follows the part list, so it drops to 0 even though projected points
    // and scales are still passed in.
    parts.clear();
    int candidates[9] = {0, 5, 10, 15, 20, 25, 30, 35, 40};
    write(0, candidates);
    const std::vector<std::string> partlocs = carscene::read_lines(dir + "partlocs_image_4.txt");
    ASSERT_EQ(partlocs.size(), 8u);
    EXPECT_EQ(partlocs[3], "No_of_visible_parts: 0");
    EXPECT_EQ(partlocs[5], "Scoremaps_used: /maps/exp_car_az_20_el_7/test_scoregrid")
        << "97.5 is nearest to 40 (index 8); base 0 rewrites it as 20";
}

TEST_F(ResultFiles, UnwritableLocationIsAnError) {
    std::snprintf(params.RESULT_LOCATION, sizeof params.RESULT_LOCATION, "%s", "/nonexistent/x/");
    int candidates[9] = {};
    // write() is left by the exception before it ends its capture, so the test ends it afterwards;
    // otherwise the next test could not start one.
    EXPECT_THROW(write(0, candidates), FitError);
    ::testing::internal::GetCapturedStdout();
}

TEST_F(ResultFiles, PartScriptLayout) {
    PartRecords records;
    records.visibility[0] = 1;
    records.partscore[0] = -0.5f;
    records.out_of_imbound[0] = 0;
    records.visibility[1] = 0;
    records.partscore[1] = -2.5257287f;
    records.out_of_imbound[1] = -1000;
    records.visibility[2] = 1;
    records.partscore[2] = -1.25f;
    records.out_of_imbound[2] = 0;
    // Two points against three parts: the partlocs lines follow this list and the remaining lines
    // follow the parts. -0.5 is cut towards zero and appears as 0, not -1.
    const std::vector<point> pts = {point(10.9, 20.1, 0), point(-0.5, 3, 0)};
    partdetect_test::write_text(dir + "s.qs", part_script(0.75, pts, parts, pidx, records));
    // Indices in the script count from 1, so the ids 0, 18 and 17 appear as 1, 19 and 18, in the
    // order of the part list.
    const std::vector<std::string> expected = {"global_scale = 0.750000",
                                               "partlocs = [];",
                                               "partlocs = [partlocs;10,20];",
                                               "partlocs = [partlocs;0,3];",
                                               "visibility = zeros(36,1);",
                                               "visibility(1) = 1;",
                                               "partscore(1) = -0.500000;",
                                               "out_of_imbound(1) = 0;",
                                               "visibility(19) = 0;",
                                               "partscore(19) = -2.525729;",
                                               "out_of_imbound(19) = -1000;",
                                               "visibility(18) = 1;",
                                               "partscore(18) = -1.250000;",
                                               "out_of_imbound(18) = 0;"};
    EXPECT_EQ(carscene::read_lines(dir + "s.qs"), expected);
}

}  // namespace
