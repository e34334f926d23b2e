/*
 * Checks the two text inputs of the fitting program: the configuration file of key and value
 * lines, and the image list with its hypotheses and poselet boxes. The fixture writes a text into
 * a scratch folder, runs the reader on it with captured output and keeps the filled parameters and
 * the echoed text for the test. Errors are compared with their full message where possible, since
 * users rely on the file name and line number in it. The last test goes through the command-line
 * options and loads both files together.
 */
#include "partdetect/testsupport/PartTestSupport.hpp"

#include "carfit/CarFitProgram.hpp"
#include "carfit/FitError.hpp"
#include "carfit/ObjectAlignment.hpp"
#include "carfit/ParameterFiles.hpp"

#include <gtest/gtest.h>

#include <boost/program_options/parsers.hpp>

namespace po = boost::program_options;

namespace {

// Lists the keys in the order of configuration_keys(), which the first test relies on when it
// compares the two sequences. NO_OF_PART_SCALES is the one key written with a colon.
const char* const kFullConfig =
    "PART_SCALE_MIN 0.5\n"
    "PART_SCALE_MAX 2.5\n"
    "ELEVATION_MIN 0\n"
    "ELEVATION_MAX 20.5\n"
    "NO_OF_LAYERS 3\n"
    "NO_OF_ROUNDS 10\n"
    "NO_OF_PART_SCALES: 5\n"
    "NO_OF_PART_SCALES_TO_LOAD 3\n"
    "NO_OF_ROTATIONS 1\n"
    "GLOBAL_SCALE_MAX 1.2\n"
    "GLOBAL_SCALE_MIN 0.8\n"
    "NO_OF_SAMPLING_PARTICLES 50\n"
    "AZIMUTH_RANGE 90\n"
    "SCOREMAP_LOCATION /data/grids/\n"
    "RESULT_LOCATION /data/results/\n";

// Two header lines are followed by one block per image: the path, the number of hypotheses and
// then the hypotheses. A hypothesis is a box line of four coordinates and a viewpoint, a poselet
// count, and that many lines of four coordinates and an id. The images have 2, 1 and 1 hypotheses.
// The text has 19 lines, and the line numbers in the error tests depend on that.
const char* const kList =
    "header one\n"
    "header two\n"
    "img0.png trailing words\n"
    "2\n"
    "10 20 110 80 45\n"
    "0\n"
    "11 21 111 81 90\n"
    "1\n"
    "1 2 3 4 7\n"
    "img1.png\n"
    "1\n"
    "30 40 130 100 200\n"
    "2\n"
    "5 6 7 8 1\n"
    "9 10 11 12 2\n"
    "img2.png\n"
    "1\n"
    "0 0 1 1 0\n"
    "0\n";

class ParameterFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = partdetect_test::scratch_dir();
        params = Parameters();
    }

    // Returns the keys the reader reports as set. The parameters are not reset between calls, so a
    // test can prepare a field or read several texts in turn.
    std::vector<std::string> read_config(const std::string& text) {
        partdetect_test::write_text(dir + "/c.txt", text);
        ::testing::internal::CaptureStdout();
        std::vector<std::string> seen;
        // Ends the capture before the exception goes on, because GoogleTest cannot start a second
        // capture while one is open, and the error tests call this repeatedly. The echo keeps its
        // earlier value in that case.
        try {
            seen = read_configuration_file(dir + "/c.txt", params);
        } catch (...) {
            ::testing::internal::GetCapturedStdout();
            throw;
        }
        echo = ::testing::internal::GetCapturedStdout();
        return seen;
    }

    // Both indices count from 0.
    std::string read_list(int image, int hypo) {
        partdetect_test::write_text(dir + "/l.txt", kList);
        ::testing::internal::CaptureStdout();
        std::string path;
        try {
            path = read_image_list(dir + "/l.txt", image, hypo, params);
        } catch (...) {
            ::testing::internal::GetCapturedStdout();
            throw;
        }
        echo = ::testing::internal::GetCapturedStdout();
        return path;
    }

    // The message of the FitError that f throws.
    template <class F>
    static std::string error_of(F f) {
        try {
            f();
        } catch (const FitError& e) {
            return e.what();
        }
        // A fixed text that matches none of the expected messages, so a missing error shows up
        // plainly in the failure output.
        return "(no error)";
    }

    std::string dir, echo;
    Parameters params;
};

TEST_F(ParameterFiles, EveryKeySetsItsField) {
    const std::vector<std::string> seen = read_config(kFullConfig);
    EXPECT_EQ(seen, configuration_keys());
    EXPECT_EQ(configuration_keys().size(), 15u);
    EXPECT_FLOAT_EQ(params.PART_SCALE_MIN, 0.5f);
    EXPECT_FLOAT_EQ(params.PART_SCALE_MAX, 2.5f);
    EXPECT_FLOAT_EQ(params.ELEVATION_MIN, 0.0f);
    EXPECT_FLOAT_EQ(params.ELEVATION_MAX, 20.5f);
    EXPECT_EQ(params.NO_OF_LAYERS, 3);
    EXPECT_EQ(params.NO_OF_ROUNDS, 10);
    // The key in the file is NO_OF_PART_SCALES, but the field is NO_OF_SCALES.
    EXPECT_EQ(params.NO_OF_SCALES, 5);
    EXPECT_EQ(params.NO_OF_PART_SCALES_TO_LOAD, 3);
    EXPECT_EQ(params.NO_OF_ROTATIONS, 1);
    EXPECT_FLOAT_EQ(params.GLOBAL_SCALE_MAX, 1.2f);
    EXPECT_FLOAT_EQ(params.GLOBAL_SCALE_MIN, 0.8f);
    EXPECT_EQ(params.NO_OF_SAMPLING_PARTICLES, 50);
    EXPECT_FLOAT_EQ(params.AZIMUTH_RANGE, 90.0f);
    EXPECT_STREQ(params.SCOREMAP_LOCATION, "/data/grids/");
    EXPECT_STREQ(params.RESULT_LOCATION, "/data/results/");
    // The line is echoed with its line break, so the closing star lands on a line of its own. The
    // first 22 characters cover exactly that: a star, 19 characters including the break, then a
    // star and another break.
    EXPECT_EQ(echo.substr(0, 22), "*PART_SCALE_MIN 0.5\n*\n") << "each line framed by stars";
}

TEST_F(ParameterFiles, ScaleKeysAreTellApartByTheColon) {
    // NO_OF_PART_SCALES is the beginning of NO_OF_PART_SCALES_TO_LOAD, so a plain search for the
    // shorter name would also match the longer key. The value 77 would be overwritten if that
    // happened.
    params.NO_OF_SCALES = 77;
    read_config("NO_OF_PART_SCALES_TO_LOAD 3\n");
    EXPECT_EQ(params.NO_OF_PART_SCALES_TO_LOAD, 3);
    EXPECT_EQ(params.NO_OF_SCALES, 77);
    const std::vector<std::string> seen = read_config("NO_OF_PART_SCALES 9\n");
    EXPECT_TRUE(seen.empty()) << "without the colon the line sets nothing";
    EXPECT_EQ(params.NO_OF_SCALES, 77);
}

TEST_F(ParameterFiles, KeyMidLineAndRepeatedKeys) {
    // The key is recognised anywhere in the line, but the value is taken from a fixed position.
    // Here the key is the third token and 4 is the second.
    read_config("x 4 NO_OF_LAYERS\nNO_OF_ROUNDS 2\nNO_OF_ROUNDS 6\n");
    EXPECT_EQ(params.NO_OF_LAYERS, 4) << "value from the second token";
    EXPECT_EQ(params.NO_OF_ROUNDS, 6) << "the later line wins";
}

TEST_F(ParameterFiles, MalformedLinesNameFileAndLine) {
    const std::string path = dir + "/c.txt";
    EXPECT_EQ(error_of([&] { read_config("NO_OF_LAYERS 3\nNO_OF_ROUNDS\n"); }),
              path + ":2: key NO_OF_ROUNDS has no value");
    EXPECT_EQ(error_of([&] { read_config("\n\nAZIMUTH_RANGE wide\n"); }),
              path + ":3: value 'wide' of key AZIMUTH_RANGE is not a number");
    EXPECT_EQ(error_of([&] { read_config("NO_OF_LAYERS 2.5\n"); }),
              path + ":1: value '2.5' of key NO_OF_LAYERS is not an integer");
    // The location has 601 characters with its leading slash. It must be refused with an error and
    // not cut short, since a shortened path would point elsewhere.
    EXPECT_NE(error_of([&] { read_config("RESULT_LOCATION /" + std::string(600, 'a') + "\n"); })
                  .find(path + ":1: location of key RESULT_LOCATION is longer than 499"),
              std::string::npos);
    EXPECT_EQ(error_of([&] { read_configuration_file(dir + "/none.txt", params); }),
              "cannot open configuration file '" + dir + "/none.txt': it does not exist");
    // A folder gets its own message, separate from that for a missing file.
    EXPECT_EQ(error_of([&] { read_configuration_file(dir, params); }),
              "cannot open configuration file '" + dir + "': it is a folder, not a file");
}

TEST_F(ParameterFiles, HypothesisOfTheChosenImage) {
    EXPECT_EQ(read_list(1, 0), "img1.png");
    // Reading stops at the chosen image: the ones before it are echoed too, img2.png is not.
    EXPECT_EQ(echo, "** img0.png\n** img1.png\n");
    EXPECT_FLOAT_EQ(params.X1_fullbbx, 30);
    EXPECT_FLOAT_EQ(params.Y2_fullbbx, 100);
    EXPECT_EQ(params.VIEWPOINT, 200);
    ASSERT_EQ(params.NO_OF_POSELETS, 2);
    EXPECT_FLOAT_EQ(params.X1_poseletbbx[1], 9);
    EXPECT_FLOAT_EQ(params.Y2_poseletbbx[1], 12);
    EXPECT_EQ(params.POSELET_ID[1], 2);

    // The second hypothesis of image 0 is reached by stepping over the first, which has no
    // poselets. The poselet count drops from 2 to 1, so it is replaced by each read and not added
    // to.
    EXPECT_EQ(read_list(0, 1), "img0.png") << "only the path's first token";
    EXPECT_EQ(params.VIEWPOINT, 90);
    EXPECT_EQ(params.NO_OF_POSELETS, 1);
    EXPECT_EQ(params.POSELET_ID[0], 7);
}

TEST_F(ParameterFiles, ImageListErrorsNameTheLine) {
    const std::string path = dir + "/l.txt";
    // Image 1 has one hypothesis: a silent fall-back to image 0's second one is refused.
    EXPECT_EQ(error_of([&] { read_list(1, 1); }),
              path + ":11: image 1 has 1 hypotheses; hypo-no 1 does not exist");
    EXPECT_EQ(error_of([&] { read_list(3, 0); }),
              path + ":20: the image list ends where an image path was expected");
    partdetect_test::write_text(path, "a\nb\nimg.png\n1\n1 2 3 x 5\n0\n");
    EXPECT_EQ(error_of([&] { read_image_list(path, 0, 0, params); }),
              path + ":5: expected a hypothesis box line (five integers), found '1 2 3 x 5'");
    // A viewpoint near the int limits once overflowed in the azimuth candidates.
    for (const char* viewpoint : {"2147483647", "-2147483648", "721"}) {
        // 721 is the first value above the upper limit; the other two are the ends of the 32-bit
        // int range.
        partdetect_test::write_text(path, std::string("a\nb\nimg.png\n1\n1 2 3 4 ") + viewpoint +
                                              "\n0\n");
        EXPECT_EQ(error_of([&] { read_image_list(path, 0, 0, params); }),
                  path + ":5: viewpoint " + viewpoint + " lies outside -360..720 degrees");
    }
    // The count alone exceeds the limit, so it is refused on its own line, before the missing box
    // lines could cause a different error.
    partdetect_test::write_text(path, "a\nb\nimg.png\n1\n1 2 3 4 5\n1001\n");
    EXPECT_NE(error_of([&] { read_image_list(path, 0, 0, params); })
                  .find(path + ":6: 1001 poselet boxes; at most 1000"),
              std::string::npos);
    partdetect_test::write_text(path, "a\nb\nimg.png\n-1\n");
    EXPECT_NE(error_of([&] { read_image_list(path, 0, 0, params); }).find(path + ":4: expected"),
              std::string::npos);
}

TEST_F(ParameterFiles, LoadParametersRequiresEveryKey) {
    std::string config = kFullConfig;
    // The number 17 is the length of the erased line with its line break; the remaining lines stay
    // intact.
    config.erase(config.find("AZIMUTH_RANGE 90\n"), 17);
    partdetect_test::write_text(dir + "/c.txt", config);
    partdetect_test::write_text(dir + "/l.txt", kList);
    // These strings must outlive the parsing, because the argument array holds pointers into them.
    const std::string conf = dir + "/c.txt", list = dir + "/l.txt";
    const char* argv[] = {"carfit", "--conf-file", conf.c_str(), "--image-list-file",
                          list.c_str(), "--image-no", "2", "--hypo-no", "0"};
    po::variables_map vm;
    // The 9 is the number of entries in the array, including the program name, which the parser
    // skips.
    po::store(po::parse_command_line(9, argv, carfit_options()), vm);
    std::string image;
    ::testing::internal::CaptureStdout();
    // The file has no malformed line here, so the message names the file and the absent key but no
    // line.
    EXPECT_EQ(error_of([&] { ObjectAlignment::LoadParameters(params, vm, image); }),
              "configuration file '" + conf + "' has no key AZIMUTH_RANGE");
    // The same path is rewritten with the full text, so the options parsed above can be used again
    // without change.
    partdetect_test::write_text(conf, kFullConfig);
    ObjectAlignment::LoadParameters(params, vm, image);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(image, "img2.png");
    EXPECT_EQ(params.NO_OF_SCALES, 5);
    // Comes from the box line "0 0 1 1 0" of the third image, which shows that the image list was
    // read in the same call as the configuration.
    EXPECT_FLOAT_EQ(params.X2_fullbbx, 1);
}

}  // namespace
