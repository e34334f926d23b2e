/*
 * Runs the built carfit program on made-up scenes and checks its exit status, its messages and the
 * files it writes. The fixture gives each test a scratch folder; the failure tests build a working
 * scene there, spoil one input, argument or output and start the program with the scene's argument
 * list. Status 0 stands for written results, 2 for a command line that cannot be used, and 1 for
 * the help text or a failure later in the run.
 */
#include "carfit/testsupport/SyntheticScene.hpp"
#include "partdetect/testsupport/PartTestSupport.hpp"
#include "tests/FailingWrites.hpp"
#include "tests/ProgramRun.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

namespace {

// The carfit program built beside this test program.
std::string carfit_path() {
    char buffer[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string self = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
    // Keeps the folder with its slash: "/b/tests" leads to "/b/carfit". If the link cannot be
    // read, rfind gives npos, npos + 1 wraps to 0 and the result is a plain "carfit".
    return self.substr(0, self.rfind('/') + 1) + "carfit";
}

using pm_test::ProgramRun;

// Runs carfit in dir with the arguments, capturing both streams.
ProgramRun run_carfit(const std::string& dir, const std::vector<std::string>& args) {
    return pm_test::run_program(carfit_path(), args, dir);
}

class CarFitProgram : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion in SetUp keeps the test body from running, so a missing program is
        // reported by its path and not as a series of failed runs.
        ASSERT_TRUE(std::filesystem::exists(carfit_path())) << carfit_path();
        dir = partdetect_test::scratch_dir();
    }

    void TearDown() override { partdetect_test::remove_scratch_dir_if_passed(dir); }

    // Whatever is printed while the scene is made is captured and dropped, so it does not reach
    // the test log.
    carscene::Scene scene(const carscene::SceneOptions& o = carscene::SceneOptions()) {
        ::testing::internal::CaptureStdout();
        carscene::Scene s = carscene::make_scene(dir, o);
        ::testing::internal::GetCapturedStdout();
        return s;
    }

    std::string results() const { return dir + "/results/"; }

    std::string dir;
};

TEST_F(CarFitProgram, HelpPrintsTheOptionsAndReturnsOne) {
    // The configuration file named here does not exist, so the test also shows that --help is
    // answered without it.
    const ProgramRun r = run_carfit(dir, {"--help", "--conf-file", "/nonexistent"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("Command line options:\n"), 0u) << r.out;
    EXPECT_NE(r.out.find("--object-class arg"), std::string::npos);
    EXPECT_NE(r.out.find("car = 0, bicycle = 1"), std::string::npos);
    EXPECT_NE(r.out.find("Exit status: 0 when the results are written; 1 after this help"),
              std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST_F(CarFitProgram, FitsAKnownPoseAndWritesEveryResult) {
    const carscene::Scene s = scene();
    const ProgramRun r = run_carfit(dir, s.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("image written\n"), std::string::npos);

    const std::vector<std::string> record = carscene::read_lines(results() + "result_new2.txt");
    ASSERT_EQ(record.size(), 19u);
    EXPECT_EQ(record[0], "0 0 0");
    std::vector<double> v;
    // v starts at the second line, so v[k] is record[k + 1]: the azimuth v[7] stands in record[8].
    for (std::size_t i = 1; i < record.size(); ++i) v.push_back(std::stod(record[i]));
    const double azimuth = v[7], offset_x = v[10], offset_y = v[11];
    // Canvas 600 x 450: the model box centre is the canvas centre plus the offsets.
    EXPECT_NEAR(300 + offset_x, s.centre_x, 3.0);
    EXPECT_NEAR(225 + offset_y, s.centre_y, 3.0);
    EXPECT_NEAR(azimuth, s.azimuth, 22.5) << "within one view sector";
    EXPECT_GE(v[9], 0.8);
    EXPECT_LE(v[9], 1.2);
    EXPECT_LT(v[12], 0.0) << "score, a sum of logs of scores below 1";
    EXPECT_EQ(record[18], "0") << "occluder";

    // The parts the fit reports lie on the score peaks.
    const std::vector<std::string> partlocs = carscene::read_lines(results() + "partlocs_image_0.txt");
    // Eight heading lines, index 0 to 7, then one line per part in the order of s.part_x.
    ASSERT_EQ(partlocs.size(), 8u + s.part_x.size());
    EXPECT_EQ(partlocs[0], "Image_No : 0");
    EXPECT_EQ(partlocs[1], "Hypothesis_No:  0");
    EXPECT_EQ(partlocs[3], "No_of_visible_parts: 22");
    EXPECT_EQ(partlocs[7], "part_id\tx\ty\tscale");
    double worst = 0;
    for (std::size_t k = 0; k < s.part_x.size(); ++k) {
        std::istringstream line(partlocs[8 + k]);
        int pid, x, y, scale;
        line >> pid >> x >> y >> scale;
        // partlocs hold canvas pixels: the image frame plus one image width and height.
        worst = std::max(worst, std::hypot(double(x - 200 - s.part_x[k]), double(y - 150 - s.part_y[k])));
        EXPECT_TRUE(scale == 0 || scale == 1) << "scale index into the file";
    }
    EXPECT_LT(worst, 8.0) << "largest part distance from its peak, pixels";

    const std::vector<std::string> geom3d = carscene::read_lines(results() + "geom3d_locs_image_0.txt");
    // One heading line and 64 numbered lines that count from 0, so the last one begins with 63.
    ASSERT_EQ(geom3d.size(), 65u);
    EXPECT_EQ(geom3d[0], "0 0 0");
    EXPECT_EQ(geom3d[64].substr(0, 3), "63\t");
    const std::vector<std::string> geom2d = carscene::read_lines(results() + "geom2d_locs_image_0.txt");
    ASSERT_EQ(geom2d.size(), 65u);
    const std::vector<std::string> script = carscene::read_lines(results() + "partdet_im0_hyp0.qs");
    // Three single lines (0, 1 and 66), 64 lines between them at 2 to 65, and from 67 on three
    // lines for each part.
    ASSERT_EQ(script.size(), 3u + 64u + 3u * s.part_x.size());
    EXPECT_EQ(script[0].substr(0, 15), "global_scale = ");
    EXPECT_EQ(script[1], "partlocs = [];");
    EXPECT_EQ(script[66], "visibility = zeros(36,1);");
    EXPECT_EQ(script[67], "visibility(1) = 1;") << "first part: vertex 0, score-grid part 0";

    const cv::Mat picture = cv::imread(results() + "image_0_0_0.png", cv::IMREAD_COLOR);
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(picture.cols, 600);
    EXPECT_EQ(picture.rows, 450);
    // at takes the row first: canvas x = 220, y = 200 is image x = 20, y = 50 once the offset of
    // the centre block, 200 by 150, is taken off. PNG keeps the colour exactly.
    EXPECT_EQ(picture.at<cv::Vec3b>(200, 300 - 60 - 20), cv::Vec3b(90, 110, 130))
        << "the image sits in the centre block";

    // A second run appends to the geometry and result files.
    ASSERT_EQ(run_carfit(dir, s.args).status, 0);
    EXPECT_EQ(carscene::read_lines(results() + "result_new2.txt").size(), 38u);
    EXPECT_EQ(carscene::read_lines(results() + "geom3d_locs_image_0.txt").size(), 130u);
    // The script is written anew by each run, so its length stays the same while the other two
    // files double.
    EXPECT_EQ(carscene::read_lines(results() + "partdet_im0_hyp0.qs").size(), script.size());
}

struct MissingInput {
    const char* file;     // relative to the scene directory
    const char* message;  // part of the error text
};

// GoogleTest prints a parameter through this operator, so a failure shows the file name.
std::ostream& operator<<(std::ostream& os, const MissingInput& m) { return os << m.file; }

class MissingInputs : public CarFitProgram,
                      public ::testing::WithParamInterface<MissingInput> {};

TEST_P(MissingInputs, NameTheFileAndExitWithOne) {
    const carscene::Scene s = scene();
    // Stops the test when the scene holds no such file, so a scene file that gets renamed does not
    // go unnoticed here.
    ASSERT_EQ(::unlink((dir + "/" + GetParam().file).c_str()), 0);
    const ProgramRun r = run_carfit(dir, s.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(GetParam().file), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(results() + "result_new2.txt"));
}

// A folder where a file is expected is reported as a folder, before anything is read from it.
TEST_P(MissingInputs, AFolderInItsPlaceIsNamedAsAFolder) {
    const carscene::Scene s = scene();
    const std::string path = dir + "/" + GetParam().file;
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // The folder takes the file's own name, so a program that only asked whether the path exists
    // would go on.
    std::filesystem::create_directory(path);
    const ProgramRun r = run_carfit(dir, s.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(GetParam().file), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is a folder, not a file"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(results() + "result_new2.txt"));
}

// Each entry runs through both tests above, which makes 12 in all. A path is relative to the scene
// folder and must also appear in the error text. Taking away a single score grid is enough to stop
// the run.
INSTANTIATE_TEST_SUITE_P(
    Files, MissingInputs,
    ::testing::Values(MissingInput{"carfit.conf", "cannot open configuration file"},
                      MissingInput{"images.txt", "cannot open image list file"},
                      MissingInput{"config/occluders.txt", "cannot open occluder file"},
                      MissingInput{"config/pc_pca.txt", "cannot open shape model file"},
                      MissingInput{"image.png", "cannot load image"},
                      MissingInput{"grids/imgidx0-pidx5-o0-scoregrid.cxd",
                                   "cannot open score-grid file"}));

TEST_F(CarFitProgram, BadCommandLinesAndInputsExitNonZero) {
    const carscene::Scene s = scene();
    std::vector<std::string> args = s.args;
    // Relies on --object-class and its value being the last two entries of s.args; args.back()
    // further down relies on it too.
    args.resize(args.size() - 2);  // no --object-class
    ProgramRun r = run_carfit(dir, args);
    EXPECT_EQ(r.status, 2) << "a usage error";
    EXPECT_NE(r.err.find("missing option --object-class"), std::string::npos) << r.err;

    args.insert(args.end(), {"--object-class", "2"});
    r = run_carfit(dir, args);
    EXPECT_EQ(r.status, 2) << "a usage error";
    EXPECT_NE(r.err.find("--object-class is 2; it must be 0 (car) or 1 (bicycle)"),
              std::string::npos)
        << r.err;

    for (const char* invert : {"5", "-1"}) {
        // Starts from the working list again, so that --invert-vp is the only thing wrong in each
        // round.
        args = s.args;
        *(std::find(args.begin(), args.end(), "--invert-vp") + 1) = invert;
        r = run_carfit(dir, args);
        EXPECT_EQ(r.status, 2) << "a usage error";
        EXPECT_NE(r.err.find(std::string("--invert-vp is ") + invert +
                             "; it must be 0 (the viewpoint) or 1 (the viewpoint turned by 180 "
                             "degrees)"),
                  std::string::npos)
            << r.err;
    }

    args = s.args;
    // Class 1 is a valid option value, so the run gets as far as its input files and ends with 1,
    // not 2.
    args.back() = "1";  // the bicycle, whose model files the scene does not have
    r = run_carfit(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("config/bicycle_"), std::string::npos) << r.err;

    args = s.args;
    // Arguments are replaced by position: args[7] is the hypothesis number and args[5], used
    // below, the image number.
    args[7] = "4";  // hypo-no 4 of an image with one hypothesis
    r = run_carfit(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("has 1 hypotheses; hypo-no 4 does not exist"), std::string::npos) << r.err;

    args = s.args;
    args[5] = "x";
    r = run_carfit(dir, args);
    EXPECT_EQ(r.status, 2) << "a usage error";
    EXPECT_NE(r.err.find("image-no"), std::string::npos) << r.err;

    // The option parser's own message of this value would never be finished.
    args[5] = "%value%";
    r = run_carfit(dir, args);
    EXPECT_EQ(r.status, 2) << "a usage error";
    EXPECT_NE(r.err.find("the option '--image-no' or its value cannot be used"),
              std::string::npos)
        << r.err;
    // One check at the end covers all the runs above, as they share the folder.
    EXPECT_FALSE(std::filesystem::exists(results() + "result_new2.txt"));
}

// Images cv::imread cannot take: a DICOM file, whose reader aborts on this one, and a BMP file
// wider than OpenCV reads.
TEST_F(CarFitProgram, AnImageOpenCVCannotTakeIsNamed) {
    const carscene::Scene s = scene();
    std::string dicom(128, '\0');
    dicom += "DICM";
    // The length must be given because the literal holds a zero byte, at which a plain conversion
    // would stop.
    dicom += std::string("\x02\x00\x10\x00\x55\x49\xff\xff", 8);
    const std::string bmp = "BM" + std::string(26, 'R') +
                            std::string("\x10\x00\x00\x00\x00\x00\x00\x00", 8) +
                            std::string(40, 'R');
    // The second message is the text of OpenCV's own size check, so a different OpenCV release may
    // word it differently.
    const struct {
        std::string bytes;
        const char* message;
    } cases[] = {{dicom, "image.png': it is not a PNG, JPEG, BMP, TIFF, WebP or PNM image"},
                 {bmp, "image.png': static_cast<size_t>(size.width) <= "
                       "CV_IO_MAX_IMAGE_WIDTH"}};
    for (const auto& c : cases) {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before carfit starts.
        std::ofstream(dir + "/image.png", std::ios::binary) << c.bytes;
        const ProgramRun r = run_carfit(dir, s.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("carfit: cannot load image '"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(results() + "result_new2.txt"));
    }
}

// A second fit on a disk too full for its first record stops naming the file; the record cut
// short is taken back, so every result of the first fit stays as it was.
TEST_F(CarFitProgram, AFitThatCannotWriteARecordWholeKeepsTheEarlierResults) {
    const carscene::Scene s = scene();
    ASSERT_EQ(run_carfit(dir, s.args).status, 0);
    std::vector<std::string> names, earlier;
    // Keeps the bytes of each result file after the good run, for the comparison at the end.
    for (const auto& entry : std::filesystem::directory_iterator(results())) {
        names.push_back(entry.path().string());
        earlier.push_back(pm_test::file_bytes(names.back()));
    }
    const std::string first = results() + "geom3d_locs_image_0.txt";
    const std::size_t size = pm_test::file_bytes(first).size();
    ASSERT_GT(size, 100u);
    ProgramRun r;
    {
        // The second record would double the file, and the limit cuts it halfway: a file of 2000
        // bytes may grow to 3000 of the 4000 it needs. The block confines the limit to this one
        // run.
        const pm_test::FileSizeLimit limit(size + size / 2);
        r = run_carfit(dir, s.args);
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + first + ": File too large"), std::string::npos) << r.err;
    for (std::size_t k = 0; k < names.size(); ++k) EXPECT_EQ(pm_test::file_bytes(names[k]), earlier[k]) << names[k];
    EXPECT_EQ(pm_test::new_files_left(results()), std::vector<std::string>());
}

TEST_F(CarFitProgram, NegativeScoresWriteNoResult) {
    const carscene::Scene s = scene();
    // Score grids of AdaBoost ratio votes can be negative: no configuration is then scorable.
    carscene::SceneOptions o;
    o.floor = -2.0f;
    // Made in the same folder as the first scene, whose s.args are used for the run, so both
    // scenes must use the same file names.
    scene(o);
    const ProgramRun r = run_carfit(dir, s.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no configuration of the search could be scored"), std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(results() + "result_new2.txt"));
    EXPECT_FALSE(std::filesystem::exists(results() + "partdet_im0_hyp0.qs"));
}

TEST_F(CarFitProgram, UnwritableResultLocationExitsNonZero) {
    const carscene::Scene s = scene();
    std::string conf = partdetect_test::read_text(dir + "/carfit.conf");
    // dir.size() + 9 is the length of the matched text, as "/results/" has 9 characters. If the
    // path were not in the configuration, find would give npos and replace would throw, so the
    // test cannot go on with an unchanged file.
    conf.replace(conf.find(dir + "/results/"), dir.size() + 9, dir + "/no/such/dir/");
    partdetect_test::write_text(dir + "/carfit.conf", conf);
    const ProgramRun r = run_carfit(dir, s.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write " + dir + "/no/such/dir/geom3d_locs_image_0.txt: No such file or directory"),
              std::string::npos)
        << r.err;
}

}  // namespace
