// The car demo end to end: the shipped shape model, the generated scenes, and carfit
// recovering known poses both from score grids made directly from the projected parts and
// through the real chain (scene -> car_demo_train -> partrun -> carfit). The programs built
// beside this test are run in a scratch scene folder, their working directory.
#include "demo/CarScene.hpp"
#include "carfit/testsupport/CarModel.hpp"

#include "annotation/AnnotationList.hpp"
#include "common/gridio/CorvexIo.hpp"
#include "partdetect/common/CorvexCellIo.hpp"
#include "partdetect/common/FloatGrid.hpp"
#include "partdetect/testsupport/PartTestSupport.hpp"
#include "tests/FailingWrites.hpp"
#include "tests/ProgramRun.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

namespace {

using partdetect_test::read_text;

using pm_test::ProgramRun;

// A fresh scene folder per test, with the shipped shape model in config/.
class SceneFolder : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = partdetect_test::scratch_dir();
        for (const char* f : {"mean_pca.txt", "pc_pca.txt", "variance_pca.txt"})
            partdetect_test::write_text(dir_ + "/config/" + f,
                                        read_text(std::string(SHIPPED_MODEL_DIR "/") + f));
    }
    void TearDown() override { partdetect_test::remove_scratch_dir_if_passed(dir_); }

    // program with the arguments (words separated by spaces), run in the scene folder.
    ProgramRun run(const std::string& program, const std::string& args) {
        return pm_test::run_program(program, pm_test::words(args), dir_);
    }

    ProgramRun carfit(int image_no, const std::string& conf) {
        return run(CARFIT, "--image-list-file carfit/images.txt --conf-file " + conf +
                               " --image-no " + std::to_string(image_no) +
                               " --hypo-no 0 --invert-vp 0 --object-class 0");
    }

    // The fit of image_no against its truth: box centre and azimuth.
    void expect_recovered(const std::string& results, int image_no, double max_centre) {
        const car_demo::Scene scene = car_demo::read_scene(dir_);
        const car_demo::SceneImage& t = scene.test.at(image_no);
        const car_demo::Fit fit =
            car_demo::read_fit(dir_ + "/" + results, image_no, scene.settings.width, scene.settings.height);
        const double centre = std::hypot(fit.centre_x - t.pose.centre_x, fit.centre_y - t.pose.centre_y);
        const double azimuth = car_demo::angle_difference(fit.azimuth, t.pose.azimuth);
        EXPECT_LE(centre, max_centre) << "box centre of image " << image_no << ": fitted ("
                                      << fit.centre_x << ", " << fit.centre_y << "), true ("
                                      << t.pose.centre_x << ", " << t.pose.centre_y << ")";
        // carfit searches 30 degrees either side of the listed viewpoint, so a looser bound
        // could not fail; the fits are off by 1 to 6 degrees.
        EXPECT_LE(azimuth, 15.0) << "azimuth of image " << image_no << ": fitted " << fit.azimuth
                                 << ", true " << t.pose.azimuth;
        EXPECT_LT(fit.score, 1e6);
        std::cout << "image " << image_no << ": centre off by " << centre << " px, azimuth by "
                  << azimuth << " degrees" << std::endl;
    }

    std::string dir_;
};

// The shipped files are exactly what the generator writes, so the demo's images and carfit's
// fit use one model; its components are orthonormal, and coefficient 0 (carfit's first, which
// pairs with the last stored component) makes the car longer.
TEST(ShapeModel, ShippedFilesAreTheHandMadeCar) {
    const std::string dir = partdetect_test::scratch_dir();
    carscene::write_shape_model(carscene::hand_made_model(), dir);
    for (const char* f : {"mean_pca.txt", "pc_pca.txt", "variance_pca.txt"}) {
        const std::string shipped = read_text(std::string(SHIPPED_MODEL_DIR "/") + f);
        ASSERT_FALSE(shipped.empty()) << f;
        EXPECT_EQ(read_text(dir + "/" + f), shipped) << f << " differs from car_demo_data model";
    }
    partdetect_test::remove_scratch_dir_if_passed(dir);

    const carscene::ShapeModel m = carscene::read_shape_model(SHIPPED_MODEL_DIR);
    double worst = 0;
    for (int a = 0; a < 60; ++a)
        for (int b = 0; b < 60; ++b) {
            double dot = 0;
            for (int r = 0; r < 60; ++r) dot += m.components[r][a] * m.components[r][b];
            worst = std::max(worst, std::fabs(dot - (a == b ? 1.0 : 0.0)));
        }
    EXPECT_LT(worst, 1e-9);

    auto length_over_width = [&](float coefficient) {
        CarConfiguration c;
        c.values = {coefficient, 0, 0, 0, 0, 0, 0, 90, 0, 1};
        c.shape_count = 7;
        ShapeVector shape;
        ObjectAlignment::ApplyShapeConfiguration(m.mean, m.components, m.variances, c, shape, 0);
        Mesh mesh;
        ObjectAlignment::Vertex_list_to_Mesh(mesh, shape, 0, false);
        double zmin = 1e9, zmax = -1e9, xmin = 1e9, xmax = -1e9;
        for (const point& v : mesh.vertices) {
            zmin = std::min(zmin, v.z), zmax = std::max(zmax, v.z);
            xmin = std::min(xmin, v.x), xmax = std::max(xmax, v.x);
        }
        return (zmax - zmin) / (xmax - xmin);
    };
    EXPECT_NEAR(length_over_width(0), 4.4 / 1.8, 0.05);
    EXPECT_GT(length_over_width(3), length_over_width(0) + 0.1);
    EXPECT_LT(length_over_width(-3), length_over_width(0) - 0.1);
}

// The annotation lists hold what carfit scores: for each image one box, and a point at the
// projected position of every part of carfit's list for the image's view, numbered like the
// score-grid files; truth.txt reproduces those positions.
TEST_F(SceneFolder, AnnotationsAreTheProjectedPartsOfTheTruth) {
    const ProgramRun r = run(CAR_DEMO_DATA, "scene . --train-per-sector 1 --test-images 8");
    ASSERT_EQ(r.status, 0) << r.err;
    AnnotationList train, test;
    train.load(dir_ + "/lists/train.al");
    test.load(dir_ + "/lists/test.al");
    EXPECT_EQ(train.size(), 8u);
    ASSERT_EQ(test.size(), 8u);
    const car_demo::Scene scene = car_demo::read_scene(dir_);
    ASSERT_EQ(scene.test.size(), 8u);
    std::vector<int> sectors;
    for (unsigned i = 0; i < test.size(); ++i) {
        const car_demo::SceneImage& t = scene.test[i];
        EXPECT_EQ(test[i].imageName(), t.name);
        ASSERT_EQ(test[i].size(), 1u);
        const AnnoRect& rect = test[i][0];
        EXPECT_EQ(rect.m_x1, t.hypothesis.x1);
        EXPECT_EQ(rect.m_y2, t.hypothesis.y2);
        const std::vector<int> listed =
            car_demo::listed_parts(car_demo::appearance_angle(t.pose.azimuth));
        ASSERT_EQ(rect.numAnnoPoints(), static_cast<int>(listed.size())) << t.name;
        for (int k = 0; k < rect.numAnnoPoints(); ++k) {
            const AnnoPoint& p = rect.m_vAnnoPoints[k];
            EXPECT_EQ(p.id, listed[k]);
            EXPECT_NEAR(p.x, t.part_x[p.id], 0.51) << t.name << " part " << p.id;
            EXPECT_NEAR(p.y, t.part_y[p.id], 0.51) << t.name << " part " << p.id;
        }
        sectors.push_back(t.hypothesis.viewpoint);
        const cv::Mat image = cv::imread(dir_ + "/" + t.name, cv::IMREAD_UNCHANGED);
        EXPECT_EQ(image.cols, 320);
        EXPECT_EQ(image.rows, 240);
    }
    EXPECT_EQ(sectors, (std::vector<int>{0, 45, 90, 135, 180, 225, 270, 315}));
}

// carfit on score grids that peak at the true parts: one image per view sector.
class SyntheticGrids : public SceneFolder, public ::testing::WithParamInterface<int> {};

TEST_P(SyntheticGrids, CarfitRecoversThePose) {
    const int image_no = GetParam();
    ASSERT_EQ(run(CAR_DEMO_DATA, "scene . --train-per-sector 0 --test-images 8").status, 0);
    const ProgramRun g = run(CAR_DEMO_DATA, "synthetic . --image-no " + std::to_string(image_no));
    ASSERT_EQ(g.status, 0) << g.err;
    const ProgramRun c = carfit(image_no, "carfit/carfit_synthetic.conf");
    ASSERT_EQ(c.status, 0) << c.err;
    expect_recovered("results_synthetic", image_no, 6.0);

    // The demo's report of the same fit: the listed viewpoint with the azimuth it stands for,
    // and the verdict as the exit status.
    const std::string compare = "compare . --results results_synthetic --image-no " +
                                std::to_string(image_no);
    ProgramRun r = run(CAR_DEMO_DATA, compare);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const int viewpoint = car_demo::read_scene(dir_).test.at(image_no).hypothesis.viewpoint;
    char listed[64];
    std::snprintf(listed, sizeof listed, "listed viewpoint %3d (azimuth %3d)", viewpoint,
                  (viewpoint + 90) % 360);
    EXPECT_NE(r.out.find(listed), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": recovered (tolerance 6 px, 15 degrees)"), std::string::npos) << r.out;
    r = run(CAR_DEMO_DATA, compare + " --max-centre-error 0");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(": NOT recovered (tolerance 0 px, 15 degrees)"), std::string::npos)
        << r.out;
}

INSTANTIATE_TEST_SUITE_P(EverySector, SyntheticGrids, ::testing::Range(0, 8));

// The real chain on a small scene: a forest trained on three images per sector, partrun on
// two held-out images (a side view and a three-quarter view), carfit on its score grids.
TEST_F(SceneFolder, PartrunChainRecoversThePose) {
    ProgramRun r = run(CAR_DEMO_DATA,
                "scene . --train-per-sector 3 --test-images 2 --trees 30 --depth 16");
    ASSERT_EQ(r.status, 0) << r.err;
    r = run(CAR_DEMO_TRAIN, "--conf-file exp/car.txt --rfconf-file forest/car_forest.conf "
                            "--classifier-xml forest/car_forest.xml");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(std::filesystem::exists(dir_ + "/forest/car_forest.xml"));
    // Trained again on a disk too full for its samples, it stops naming the file and leaves the
    // training files and the forest of the run before as they were.
    {
        const std::vector<std::string> outputs = {"forest/train.data", "forest/train.labels", "forest/car_forest.xml"};
        std::vector<std::string> earlier;
        for (const std::string& file : outputs) earlier.push_back(pm_test::file_bytes(dir_ + "/" + file));
        ProgramRun again;
        {
            const pm_test::FileSizeLimit limit(earlier[0].size() / 2);
            again = run(CAR_DEMO_TRAIN, "--conf-file exp/car.txt --rfconf-file forest/car_forest.conf "
                                        "--classifier-xml forest/car_forest.xml");
        }
        EXPECT_EQ(again.status, 1);
        EXPECT_NE(again.err.find("samples file forest/train.data: cannot be written: File too large"),
                  std::string::npos)
            << again.err;
        for (std::size_t k = 0; k < outputs.size(); ++k)
            EXPECT_EQ(pm_test::file_bytes(dir_ + "/" + outputs[k]), earlier[k]) << outputs[k];
        EXPECT_EQ(pm_test::new_files_left(dir_), std::vector<std::string>());
    }
    r = run(PARTRUN, "--conf-file exp/car.txt --mode 2 --first-idx 0 --last-idx 1 "
                     "--rfconf-file forest/car_forest.conf --classifier-xml forest/car_forest.xml");
    ASSERT_EQ(r.status, 0) << r.err;

    // One file per image and part, with the experiment's two scales; forest scores are ratios
    // of confidences and never negative, which carfit's logarithm needs.
    for (int image_no = 0; image_no < 2; ++image_no)
        for (int part = 0; part < car_demo::kNumParts; ++part) {
            const std::string file = dir_ + "/log/car/test_scoregrid/imgidx" +
                                     std::to_string(image_no) + "-pidx" + std::to_string(part) +
                                     "-o0-scoregrid.cxd";
            CXDFile* f = corvex_io::cxd_open(QString::fromStdString(file), "r");
            ASSERT_NE(f, nullptr) << file;
            std::vector<std::vector<FloatGrid2>> grids;
            ::testing::internal::CaptureStdout();
            corvex_io::cxd_load_multi_array_vec2(f, "cell_scoregrid", grids);
            ::testing::internal::GetCapturedStdout();
            corvex_io::cxd_close(f);
            ASSERT_EQ(grids.size(), 2u) << file;
            for (const std::vector<FloatGrid2>& scale : grids) {
                ASSERT_EQ(scale.size(), 1u);
                const float* cells = scale[0].data();
                EXPECT_GE(*std::min_element(cells, cells + scale[0].num_elements()), 0.0f);
            }
        }

    for (int image_no = 0; image_no < 2; ++image_no) {
        r = carfit(image_no, "carfit/carfit.conf");
        ASSERT_EQ(r.status, 0) << r.err;
        expect_recovered("results", image_no, 6.0);
        const cv::Mat picture = cv::imread(
            dir_ + "/results/image_" + std::to_string(image_no) + "_0_0.png", cv::IMREAD_COLOR);
        ASSERT_FALSE(picture.empty());
        EXPECT_EQ(picture.cols, 3 * 320) << "the test image in the middle of carfit's canvas";
        EXPECT_EQ(picture.rows, 3 * 240);
    }
}

// Bad command lines and missing inputs end with a message and a non-zero status.
struct BadCall {
    const char* args;
    int status;
    const char* message;
};

void PrintTo(const BadCall& call, std::ostream* os) { *os << "car_demo_data " << call.args; }

class BadCalls : public SceneFolder, public ::testing::WithParamInterface<BadCall> {};

TEST_P(BadCalls, ExitWithAMessage) {
    const ProgramRun r = run(CAR_DEMO_DATA, GetParam().args);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    CarDemoData, BadCalls,
    ::testing::Values(BadCall{"scene . --width 10", 2, "--width 10: expected a number in"},
                      BadCall{"scene . --colour red", 2, "unknown option --colour"},
                      BadCall{"paint .", 2, "unknown command paint"},
                      BadCall{"synthetic .", 2, "--image-no is required"},
                      BadCall{"compare . --image-no 0", 1, "scene.txt"},
                      BadCall{"scene", 2, "a command and a folder are required"}));

}  // namespace
