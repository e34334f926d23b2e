// Training on synthetic scenes and dense detection of the trained part, read back from the
// score-grid files.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>

#include <gtest/gtest.h>
#include <boost/numeric/ublas/matrix.hpp>

#include "PartscanTestSupport.hpp"
#include "common/gridio/CorvexIo.hpp"
#include "common/homomath/HomogeneousCoords.hpp"
#include "partdetect/common/CorvexCellIo.hpp"
#include "partdetect/common/MultiArrayTransform.hpp"
#include "partdetect/common/ProtobufAux.hpp"
#include "partdetect/partexp/ScoreGridFile.hpp"
#include "partdetect/partscan/BootstrapDataset.hpp"
#include "partdetect/partscan/ClassifierTraining.hpp"
#include "partdetect/partscan/PartDetect.hpp"
#include "partdetect/partscan/TrainingExamples.hpp"
#include "stumpboost/AdaBoostClassifier.hpp"

using namespace partscan_test;
namespace fs = std::filesystem;
namespace ublas = boost::numeric::ublas;

namespace {

// Trains a part classifier on synthetic scenes and checks that dense detection finds the corner of
// an L shape where each test scene put it. The fixture writes the images, abc_train_class saves a
// classifier, partdetect scans the scenes in kScenes order, and read_scoregrid_file loads each
// resulting file. find_peak maps the best cell to image pixels for comparison with the scene, and
// image_grid_peak searches the image-sized grids directly. The second test continues from the
// first classifier through a bootstrap run to a second one. Training has to come before detection,
// and the ExamplesCounting values are read right after the training they describe.
typedef std::vector<std::vector<FloatGrid2>> GridTable;

struct ScoreGridFileContents {
    GridTable grids;
    GridTable img_grids;  // empty when the file has none
    FloatGrid4 Ti2;
    FloatGrid4 T2g;
    std::vector<std::string> names;  // variables in file order
};

// Collects the variable names first and then loads the tables by name, so the optional image grids
// are requested only when listed. A file that cannot be opened is reported and gives empty
// contents, which the callers' size checks then catch.
ScoreGridFileContents read_scoregrid_file(const QString& file) {
    ScoreGridFileContents c;
    {
        CXDFile* f = corvex_io::cxd_open(file, "r");
        EXPECT_TRUE(f != nullptr);
        if (!f) return c;
        const char* name = nullptr;
        while (cxArray* var = cxdGetNextVariable(f, &name)) {
            c.names.push_back(name);
            cxDestroyArray(var);
        }
        corvex_io::cxd_close(f);
    }
    CXDFile* f = corvex_io::cxd_open(file, "r");
    corvex_io::cxd_load_multi_array_vec2(f, "cell_scoregrid", c.grids);
    corvex_io::cxd_close(f);
    if (std::find(c.names.begin(), c.names.end(), "cell_img_scoregrid") != c.names.end()) {
        f = corvex_io::cxd_open(file, "r");
        corvex_io::cxd_load_multi_array_vec2(f, "cell_img_scoregrid", c.img_grids);
        corvex_io::cxd_close(f);
    }
    FloatGrid4 Ti2 = corvex_io::cxd_load_multi_array<FloatGrid4>(file, "transform_Ti2");
    FloatGrid4 T2g = corvex_io::cxd_load_multi_array<FloatGrid4>(file, "transform_T2g");
    // Assigning a boost::multi_array requires equal shapes and does not resize, so the targets get
    // theirs first. Fixing the last two extents at 3 also demands that the file holds 3 x 3
    // matrices.
    c.Ti2.resize(boost::extents[Ti2.shape()[0]][Ti2.shape()[1]][3][3]);
    c.T2g.resize(boost::extents[T2g.shape()[0]][T2g.shape()[1]][3][3]);
    c.Ti2 = Ti2;
    c.T2g = T2g;
    return c;
}

// Keeps these starting values when no cell scores above minus infinity, so the check for a
// positive score fails instead of accepting an arbitrary place.
struct Peak {
    int s = -1, r = -1;
    double x = 0, y = 0;  // image pixels
    float score = -std::numeric_limits<float>::infinity();
};

// The best-scoring cell of all grids, mapped into the image by Ti2 * T2g.
Peak find_peak(const ScoreGridFileContents& c) {
    Peak best;
    for (std::size_t s = 0; s < c.grids.size(); ++s) {
        for (std::size_t r = 0; r < c.grids[s].size(); ++r) {
            boost_math::double_matrix Ti2, T2g;
            multi_array_op::array_to_matrix(c.Ti2[s][r], Ti2);
            multi_array_op::array_to_matrix(c.T2g[s][r], T2g);
            // A cell (x, y) goes through T2g first and then through Ti2, which ends in image
            // pixels. One product serves all cells of the grid.
            const boost_math::double_matrix T = ublas::prod(Ti2, T2g);
            const FloatGrid2& G = c.grids[s][r];
            for (std::size_t y = 0; y < G.shape()[0]; ++y) {
                for (std::size_t x = 0; x < G.shape()[1]; ++x) {
                    // The negated comparison skips NaN as well. Ties keep the earlier cell, in
                    // order of scale, rotation, row and column.
                    if (!(G[y][x] > best.score)) continue;
                    best.score = G[y][x];
                    best.s = (int)s;
                    best.r = (int)r;
                    hc::map_point(T, (double)x, (double)y, best.x, best.y);
                }
            }
        }
    }
    return best;
}

// Grid [s][r] of the file with its transforms, as the only grid.
ScoreGridFileContents single_grid(const ScoreGridFileContents& c, int s, int r) {
    // The result is indexed [0][0] whatever s and r were, so a peak found in it has indices 0, 0.
    // Its names and img_grids stay empty.
    ScoreGridFileContents one;
    one.grids.assign(1, std::vector<FloatGrid2>(1, c.grids[s][r]));
    one.Ti2.resize(boost::extents[1][1][3][3]);
    one.T2g.resize(boost::extents[1][1][3][3]);
    one.Ti2[0][0] = c.Ti2[s][r];
    one.T2g[0][0] = c.T2g[s][r];
    return one;
}

// The best pixel of the image-frame grids of one scale and rotation.
void image_grid_peak(const FloatGrid2& G, int& px, int& py) {
    // px and py are written only when a pixel beats minus infinity, so the caller presets them to
    // -1. The first of several equal pixels wins.
    float best = -std::numeric_limits<float>::infinity();
    for (std::size_t y = 0; y < G.shape()[0]; ++y)
        for (std::size_t x = 0; x < G.shape()[1]; ++x)
            if (G[y][x] > best) {
                best = G[y][x];
                px = (int)x;
                py = (int)y;
            }
}

struct TestScene {
    int width, height;
    std::vector<Shape> shapes;
    double x, y;  // the corner to find
    // Indices into the search steps: 0.5 to 2.5 in two steps has the centres 1.0 and 2.0, and -60
    // to 60 in three has -40, 0 and 40. A corner at scale 1 and 40 degrees is therefore scaleidx
    // 0, rotidx 2.
    int scaleidx, rotidx;
    bool best_of_all;  // the peak of all grids, or only of grid [scaleidx][rotidx]
};

// Scales are 1.0 and 2.0; rotations -40, 0, 40 degrees.
const std::vector<TestScene> kScenes = {
    {96, 96,
     {{SHAPE_L, 44, 38, 40, 1.0, true}, {SHAPE_L_FLIP, 80, 82, 0, 1, false},
      {SHAPE_BAR, 10, 84, 0, 1, false}},
     44, 38, 0, 2, true},
    {96, 96, {{SHAPE_L, 30, 34, 0, 2.0, true}, {SHAPE_CROSS, 74, 76, -40, 1, false}}, 30, 34, 1, 1,
     true},
    {96, 96, {{SHAPE_L, 44, 38, -40, 1.0, true}}, 44, 38, 0, 0, true},
    // Smaller than the border of scale 2, which the border service reduces; the mirrored
    // border makes look-alikes at the other scale, so only the placement is checked here.
    {44, 44, {{SHAPE_L, 10, 10, 0, 2.0, true}}, 10, 10, 1, 1, false},
};

class AdaBoostDetection : public ::testing::Test {
protected:
    void SetUp() override {
        // The subset choices draw on rand(); a fixed start makes the classifier reproducible
        // whatever ran before in this process.
        std::srand(1);
        dir = scratch_dir();
        setup_experiment(exp, dir);
        exp.m_train_annolist = write_training_scenes(dir);
        // The order matters: detect_and_check_scenes pairs image index i in the file name with
        // kScenes[i].
        for (std::size_t i = 0; i < kScenes.size(); ++i)
            exp.m_test_annolist.addAnnotation(write_scene(dir + "/test" + std::to_string(i) + ".png",
                                                          kScenes[i].width, kScenes[i].height,
                                                          kScenes[i].shapes));
    }

    void TearDown() override { remove_scratch_dir_if_passed(dir); }

    // Runs the detection over all test scenes and checks every file and its peak.
    void detect_and_check_scenes() {
        // Needs a trained classifier in class_dir. The last index is inclusive, hence the minus
        // one, and the final true asks for the image-frame grids checked below.
        part_detect::partdetect(exp, 0, (int)kScenes.size() - 1, false, true);
        for (std::size_t i = 0; i < kScenes.size(); ++i) {
            SCOPED_TRACE("test image " + std::to_string(i));
            const TestScene& scene = kScenes[i];
            const QString file = scoregrid_file_name(
                QString::fromStdString(exp.m_exp_param.scoregrid_dir()), (int)i, 0, false);
            const ScoreGridFileContents c = read_scoregrid_file(file);
            EXPECT_EQ(c.names, (std::vector<std::string>{"cell_scoregrid", "cell_img_scoregrid",
                                                         "transform_Ti2", "transform_T2g"}));
            ASSERT_EQ(c.grids.size(), 2u);
            ASSERT_EQ(c.img_grids.size(), 2u);
            for (int s = 0; s < 2; ++s) {
                ASSERT_EQ(c.grids[s].size(), 3u);
                ASSERT_EQ(c.img_grids[s].size(), 3u);
                for (int r = 0; r < 3; ++r) {
                    EXPECT_EQ(c.img_grids[s][r].shape()[0], (std::size_t)scene.height);
                    EXPECT_EQ(c.img_grids[s][r].shape()[1], (std::size_t)scene.width);
                }
            }
            ASSERT_EQ(c.Ti2.shape()[0], 2u);
            ASSERT_EQ(c.Ti2.shape()[1], 3u);

            Peak peak = scene.best_of_all ? find_peak(c)
                                          : find_peak(single_grid(c, scene.scaleidx, scene.rotidx));
            // single_grid renumbers its grid to 0, 0, so the scene's own indices are put back. For
            // these scenes the index checks below hold by construction, and position and score
            // carry the test.
            if (!scene.best_of_all) {
                peak.s = scene.scaleidx;
                peak.r = scene.rotidx;
            }
            const double scale = 1.0 + scene.scaleidx;
            // One cell of the grid: the window step of that scale, desc_step 8 times ratio 0.5.
            const double cell = 4 * scale;
            EXPECT_EQ(peak.s, scene.scaleidx);
            EXPECT_EQ(peak.r, scene.rotidx);
            // One window step either way: 4 pixels at scale 1 and 8 at scale 2. A corner at x = 44
            // and scale 1 may be found from 40 to 48.
            EXPECT_LE(std::abs(peak.x - scene.x), cell) << peak.x;
            EXPECT_LE(std::abs(peak.y - scene.y), cell) << peak.y;
            EXPECT_GT(peak.score, 0.0f);

            int px = -1, py = -1;
            image_grid_peak(c.img_grids[scene.scaleidx][scene.rotidx], px, py);
            EXPECT_LE(std::abs(px - scene.x), cell + 1);
            EXPECT_LE(std::abs(py - scene.y), cell + 1);
        }
    }

    std::string dir;
    PartExperiment exp;
};

TEST_F(AdaBoostDetection, TrainedCornerIsFoundAtItsPositionScaleAndRotation) {
    part_detect::abc_train_class(exp, 0, false, false);
    const std::string class_dir = exp.m_exp_param.class_dir();
    ASSERT_TRUE(fs::exists(class_dir + "/part0.class"));
    EXPECT_TRUE(fs::exists(class_dir + "/part0.trainlog"));
    EXPECT_FALSE(fs::exists(dir + "/log/exp/bootstrap_train"));
    // Nine annotated corners, all scored; jittered copies make up the 60 positives wanted.
    EXPECT_EQ(part_detect::ExamplesCounting::num_avail_pos, 9);
    EXPECT_EQ(part_detect::ExamplesCounting::added_pos, 9);
    // 60 wanted positives less the 9 real corners leave 51 to be made by jitter.
    EXPECT_EQ(part_detect::ExamplesCounting::added_pos_jitter, 51);
    EXPECT_EQ(part_detect::ExamplesCounting::added_neg, 300);

    // The evaluation file: six vectors over the training set and the two sigmoid parameters.
    const int N = part_detect::ExamplesCounting::added_pos +
                  part_detect::ExamplesCounting::added_pos_jitter + 300;
    const QString eval = QString::fromStdString(class_dir + "/part0_normlog.cxd");
    for (const char* name : {"gt_labels", "none_scores", "ratio_scores", "ratio_predictions",
                             "sigmoid_scores", "sigmoid_predictions"}) {
        boost_math::double_vector v;
        corvex_io::cxd_load_double_vector(eval, name, v);
        EXPECT_EQ((int)v.size(), N) << name;
    }
    boost_math::double_vector labels, ratio, ratio_pred;
    corvex_io::cxd_load_double_vector(eval, "gt_labels", labels);
    corvex_io::cxd_load_double_vector(eval, "ratio_scores", ratio);
    corvex_io::cxd_load_double_vector(eval, "ratio_predictions", ratio_pred);
    int positives = 0;
    for (int k = 0; k < N; ++k) {
        positives += labels(k) == 1;
        // The threshold is strict: a ratio score of exactly 0 is predicted as negative.
        EXPECT_EQ(ratio_pred(k), ratio(k) > 0 ? 1.0 : 0.0);
    }
    EXPECT_EQ(positives, N - 300);
    AdaBoostClassifier saved;
    ASSERT_TRUE(saved.loadClassifier(class_dir + "/part0.class"));
    double A = 0, B = 0;
    ASSERT_TRUE(corvex_io::cxd_load_double(eval, "sigmoid_A", A));
    ASSERT_TRUE(corvex_io::cxd_load_double(eval, "sigmoid_B", B));
    EXPECT_NEAR(A, saved.getA(), 1e-9 * std::abs(A));
    // The absolute term keeps the tolerance above zero when B is 0, where a purely relative one
    // would demand equality.
    EXPECT_NEAR(B, saved.getB(), 1e-9 * std::abs(B) + 1e-12);

    detect_and_check_scenes();
}

// The whole training chain: first classifier, bootstrap images, bootstrap detection run,
// hard negatives, second classifier.
TEST_F(AdaBoostDetection, BootstrapChainRetrainsWithHardNegatives) {
    // 0.3 of the 300 negatives makes 90 hard negatives wanted in the second training. The 20
    // rounds below replace the 100 of setup_experiment for both trainings.
    exp.m_abc_param.set_bootstrap_fraction(0.3);
    exp.m_abc_param.set_boosting_rounds(20);
    part_detect::abc_train_class(exp, 0, false, false);
    // The first two training images, holding four annotated objects.
    part_detect::prepare_bootstrap_dataset_object_level(exp, exp.m_train_annolist, 0, 1);
    const std::string bdir = part_detect::bootstrap_dir(exp).toStdString();
    AnnotationList blist;
    blist.load(bdir + "/bootstrap_annolist.al");
    ASSERT_EQ(blist.size(), 4u);  // one entry per annotated object
    EXPECT_EQ(blist[1].imageName(), blist[0].imageName());  // two objects of train0.png
    EXPECT_EQ(blist[1].imageName(), fs::absolute(bdir + "/img0000.png").string());

    // Works on the list prepared above and writes one grid file per entry, so an image with two
    // annotated objects yields two files.
    part_detect::bootstrap_partdetect(exp, 0, (int)blist.size() - 1);
    ExpParam run;
    parse_message_from_text_file(QString::fromStdString(bdir + "/exp_param_bootstrap.txt"), run);
    // A step is (1.55 - 0.45) / 11 = 0.1 wide, which centres the scales on 0.5, 0.6 and so on up
    // to 1.5, around the training scale 1.
    EXPECT_FLOAT_EQ(run.min_object_scale(), 0.45f);
    EXPECT_FLOAT_EQ(run.max_object_scale(), 1.55f);
    EXPECT_EQ(run.num_scale_steps(), 11u);
    EXPECT_EQ(run.num_rotation_steps(), 3u);
    for (unsigned k = 0; k < blist.size(); ++k) {
        const ScoreGridFileContents c = read_scoregrid_file(
            scoregrid_file_name(QString::fromStdString(bdir), (int)k, 0, false));
        EXPECT_EQ(c.grids.size(), 11u);
        EXPECT_EQ(c.names, (std::vector<std::string>{"cell_scoregrid", "transform_Ti2",
                                                     "transform_T2g"}));
    }

    // The third argument turns on the hard negatives. They depend on the bootstrap detection run,
    // so this call has to follow it.
    part_detect::abc_train_class(exp, 0, true, false);
    using part_detect::ExamplesCounting;
    EXPECT_EQ(ExamplesCounting::num_bootstrap_req, 90);
    // 90 wanted over four list entries is 22.5, rounded up so that the entries together can reach
    // 90.
    EXPECT_EQ(ExamplesCounting::num_bootstrap_per_image, 23);
    // All candidates whose features could be computed, at most the 90 wanted.
    const int pool = (int)ExamplesCounting::all_bootstrap.size();
    EXPECT_GT(pool, 0);
    EXPECT_EQ(ExamplesCounting::added_bootstrap, std::min(90, pool));
    // Other negatives fill the rest, so the total stays at 300: a pool of 40 would give 40 hard
    // negatives and 260 others.
    EXPECT_EQ(ExamplesCounting::added_neg, 300 - ExamplesCounting::added_bootstrap);
    const std::string class_dir = exp.m_exp_param.class_dir();
    EXPECT_TRUE(fs::exists(class_dir + "/part0-bootstrap.class"));
    EXPECT_TRUE(fs::exists(class_dir + "/part0-bootstrap.trainlog"));
    EXPECT_TRUE(fs::exists(class_dir + "/part0-bootstrap_normlog.cxd"));
    EXPECT_EQ(exp.getClassFilename(0, 2).toStdString(), class_dir + "/part0-bootstrap.class");
    int chosen = 0;
    // Adds 1 for each PNG and 0 for any other file. The part's folder holds one picture per hard
    // negative used, so the count must match the counter.
    for (const auto& entry : fs::directory_iterator(dir + "/log/exp/bootstrap_train/pidx0"))
        chosen += entry.path().extension() == ".png";
    EXPECT_EQ(chosen, ExamplesCounting::added_bootstrap);
}

}  // namespace
