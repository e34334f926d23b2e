// The dense detection run with hand-made classifiers: file names, variables, transforms,
// index ranges, parts without classifiers, and grids without any score.
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "PartscanTestSupport.hpp"
#include "common/gridio/CorvexIo.hpp"
#include "partdetect/common/CorvexCellIo.hpp"
#include "partdetect/partexp/ScoreGridFile.hpp"
#include "partdetect/partscan/PartDetect.hpp"
#include "stumpboost/AdaBoostClassifier.hpp"

using namespace partscan_test;
namespace fs = std::filesystem;

namespace {

// Runs the dense part detector with a classifier parsed from a text constant, so no training is
// needed, and checks the score-grid files it leaves. The DenseRun fixture writes two 48 x 40
// scenes, narrows the search to one scale and one rotation, and forwards its members to
// partdetect_dense through run(). Tests change those members first, then call run() and read back
// the files or compare the text of the failed condition. The last test goes through partdetect
// instead, which takes no classifier argument, so one is saved to disk beforehand.
AdaBoostClassifier classifier_from(const std::string& text) {
    std::istringstream in(text);
    AdaBoostClassifier c;
    in >> c;
    // A fatal ASSERT cannot stand in a function that returns a value, hence EXPECT. A text that
    // ends early sets the stream's fail state and is reported here.
    EXPECT_TRUE(in);
    return c;
}

// Four stumps over the 1536 features of a 24 x 24 window.
const char* kClassifier =
    "1536 4\t 17 1 0.9 0.1 120\t 400 -1 0.5 0.2 30\t 1500 1 0.7 0.3 60\t 1200 -1 0.4 0.3 100\t "
    "0.8\t -0.2";

std::vector<std::string> variable_names(const QString& file) {
    std::vector<std::string> names;
    CXDFile* f = corvex_io::cxd_open(file, "r");
    EXPECT_TRUE(f != nullptr);
    if (!f) return names;
    const char* name = nullptr;
    // Variables come in file order and null ends the loop. Each array belongs to this loop and is
    // destroyed once its name has been copied.
    while (cxArray* var = cxdGetNextVariable(f, &name)) {
        names.push_back(name);
        cxDestroyArray(var);
    }
    corvex_io::cxd_close(f);
    return names;
}

class DenseRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratch_dir();
        setup_experiment(exp, dir);
        ExpParam& e = exp.m_exp_param;
        // Equal limits with one step give exactly scale 1, and below exactly rotation 0, so a file
        // holds a single grid at [0][0] instead of the two scales and three rotations of
        // setup_experiment.
        e.set_min_object_scale(1);
        e.set_max_object_scale(1);
        e.set_num_scale_steps(1);
        e.set_min_part_rotation(0);
        e.set_max_part_rotation(0);
        e.set_num_rotation_steps(1);
        for (int i = 0; i < 2; ++i)
            exp.m_test_annolist.addAnnotation(write_scene(
                dir + "/test" + std::to_string(i) + ".png", 48, 40,
                {{SHAPE_L, 16.0 + 4 * i, 14, 0, 1, true}, {SHAPE_CROSS, 36, 30, 0, 1, false}}));
        classifiers.push_back(classifier_from(kClassifier));
        out = QString::fromStdString(dir + "/grids");
        fs::create_directories(out.toStdString());
    }

    void TearDown() override { remove_scratch_dir_if_passed(dir); }

    void run(int firstidx, int lastidx, bool flip, bool border = true) {
        part_detect::partdetect_dense(exp.m_exp_param, exp.m_abc_param, exp.m_window_param,
                                      exp.m_test_annolist, classifiers, out, firstidx, lastidx,
                                      flip, false, border);
    }

    std::string dir;
    PartExperiment exp;
    std::vector<AdaBoostClassifier> classifiers;
    QString out;
};

TEST_F(DenseRun, OrientationNamesTheFileAndTurnsTheXAxis) {
    // Both passes write to the same directory; o0 or o1 in the name keeps the second from
    // overwriting the first.
    for (bool flip : {false, true}) {
        run(0, 1, flip);
        for (int i = 0; i < 2; ++i) {
            const QString file = out + "/imgidx" + QString::number(i) + "-pidx0-o" +
                                 QString(flip ? "1" : "0") + "-scoregrid.cxd";
            ASSERT_TRUE(fs::exists(file.toStdString())) << file.toStdString();
            EXPECT_EQ(variable_names(file), (std::vector<std::string>{
                                                "cell_scoregrid", "transform_Ti2", "transform_T2g"}));
            // Indexed [scale][rotation][row][column]: the last two address a 3 x 3 homogeneous
            // matrix with the translation in column 2. Flipping changes only the sign of the x
            // axis.
            const FloatGrid4 Ti2 = corvex_io::cxd_load_multi_array<FloatGrid4>(file, "transform_Ti2");
            ASSERT_EQ(Ti2.shape()[0], 1u);
            ASSERT_EQ(Ti2.shape()[1], 1u);
            // Axes as columns; the grid's origin is the bordered image's, moved back by the
            // border ceil(10 + 0.5 * sqrt(24^2 + 24^2)) = 27.
            EXPECT_EQ(Ti2[0][0][0][0], flip ? -1.0f : 1.0f);
            EXPECT_EQ(Ti2[0][0][1][0], 0.0f);
            EXPECT_EQ(Ti2[0][0][0][1], 0.0f);
            EXPECT_EQ(Ti2[0][0][1][1], 1.0f);
            EXPECT_EQ(Ti2[0][0][0][2], -27.0f);
            EXPECT_EQ(Ti2[0][0][1][2], -27.0f);
            EXPECT_EQ(Ti2[0][0][2][2], 1.0f);
        }
    }
}

TEST_F(DenseRun, IndexRanges) {
    run(2, 1, false);  // firstidx equal to the list size: nothing to do
    // Both indices are valid for two images, but a last index below the first makes the range
    // empty.
    run(1, 0, false);
    EXPECT_TRUE(fs::is_empty(out.toStdString()));
    EXPECT_EQ(failed_condition([&] { run(0, 2, false); }), "lastidx < (int)test_annolist.size()");
    EXPECT_EQ(failed_condition([&] { run(-1, 0, false); }),
              "firstidx >= 0 && firstidx <= (int)test_annolist.size()");
    EXPECT_TRUE(fs::is_empty(out.toStdString()));

    exp.m_exp_param.set_num_scale_steps(0);
    EXPECT_EQ(failed_condition([&] { run(0, 0, false); }), "num_scales > 0 && num_rotations > 0");
    exp.m_exp_param.set_num_scale_steps(2);  // equal limits allow one step only
    EXPECT_EQ(failed_condition([&] { run(0, 0, false); }), "idx == 0");

    // Back to one step, so that the scale conditions pass and the number of classifiers is what
    // fails.
    exp.m_exp_param.set_num_scale_steps(1);
    classifiers.push_back(classifiers[0]);  // two classifiers, one window entry
    EXPECT_EQ(failed_condition([&] { run(0, 0, false); }),
              "window_param.part_size() >= (int)classifiers.size()");
}

TEST_F(DenseRun, GridWithoutScoresIsKeptAsOneEmptyCell) {
    // Without a border no descriptor of a 48 x 40 image fits a 24-pixel window of cells
    // 11 pixels from every edge at scale 2.
    exp.m_exp_param.set_min_object_scale(2);
    exp.m_exp_param.set_max_object_scale(2);
    // At scale 2 the image shrinks to 24 x 20, so a row would have to be at least 11 and at most
    // 20 - 11 = 9. The file is still written, with a 1 x 1 grid holding 0.
    run(0, 0, false, false);
    const QString file = out + "/imgidx0-pidx0-o0-scoregrid.cxd";
    CXDFile* f = corvex_io::cxd_open(file, "r");
    ASSERT_TRUE(f != nullptr);
    std::vector<std::vector<FloatGrid2>> grids;
    corvex_io::cxd_load_multi_array_vec2(f, "cell_scoregrid", grids);
    corvex_io::cxd_close(f);
    ASSERT_EQ(grids.size(), 1u);
    ASSERT_EQ(grids[0].size(), 1u);
    ASSERT_EQ(grids[0][0].num_elements(), 1u);
    EXPECT_EQ(grids[0][0][0][0], 0.0f);
    EXPECT_TRUE(fs::exists((out + "/imgidx0-pidx0-o0-scoregrid.cxd").toStdString()));
}

TEST_F(DenseRun, PartDetectLoadsOneClassifierPerDetectedPart) {
    AdaBoostClassifier c = classifiers[0];
    exp.saveClassifier(c, 0, 0);
    PartDef* second = exp.m_part_conf.add_part();
    second->set_part_id(1);
    second->add_part_pos(2);
    // Part 1 has no saved classifier; with detection off the run passes over it and writes no
    // pidx1 file.
    second->set_is_detect(false);
    exp.m_window_param.add_part()->set_part_id(1);

    part_detect::partdetect(exp, 0, 1, false, true);
    const std::string grids = exp.m_exp_param.scoregrid_dir();
    EXPECT_TRUE(fs::exists(grids + "/imgidx0-pidx0-o0-scoregrid.cxd"));
    EXPECT_TRUE(fs::exists(grids + "/imgidx1-pidx0-o0-scoregrid.cxd"));
    EXPECT_FALSE(fs::exists(grids + "/imgidx0-pidx1-o0-scoregrid.cxd"));
    // The last argument of partdetect was true, which adds the image-frame grids between the cell
    // grids and the transforms.
    EXPECT_EQ(variable_names(QString::fromStdString(grids + "/imgidx0-pidx0-o0-scoregrid.cxd")),
              (std::vector<std::string>{"cell_scoregrid", "cell_img_scoregrid", "transform_Ti2",
                                        "transform_T2g"}));

    // Only the last part may lack a classifier.
    exp.m_part_conf.mutable_part(0)->set_is_detect(false);
    // The flags are now swapped, which puts a part without detection in front of a detected one.
    exp.m_part_conf.mutable_part(1)->set_is_detect(true);
    EXPECT_EQ(failed_condition([&] { part_detect::partdetect(exp, 0, 0, false, false); }),
              "part_exp.m_part_conf.part(pidx).is_detect()");
}

}  // namespace
