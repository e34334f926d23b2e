// Runs of the classifier training on a small scene set: modes, repeated runs, and the checks.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "PartscanTestSupport.hpp"
#include "partdetect/partscan/ClassifierTraining.hpp"
#include "partdetect/partscan/TrainingExamples.hpp"

using namespace partscan_test;
using part_detect::ExamplesCounting;
namespace fs = std::filesystem;

namespace {

// Reads bytes unchanged, for an exact comparison of two files. A missing file gives an empty
// string, not an error.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Tells a directory that was not created (-1) from one that is empty (0); the tests below depend
// on both. Subdirectories are not entered, though each counts as one entry.
int count_files(const std::string& dir) {
    if (!fs::exists(dir)) return -1;
    return (int)std::distance(fs::directory_iterator(dir), fs::directory_iterator());
}

class TrainingRun : public ::testing::Test {
protected:
    // Two scenes with one object each give 2 annotated positives. The target of 6 leaves 4
    // jittered ones, 2 per positive, and 20 negatives make 10 per image. The clutter seeds are
    // fixed, so the scenes are the same in each run.
    void SetUp() override {
        dir = scratch_dir();
        setup_experiment(exp, dir);
        exp.m_abc_param.set_boosting_rounds(3);
        exp.m_abc_param.set_num_train_pos(6);
        exp.m_abc_param.set_num_train_neg(20);
        for (int i = 0; i < 2; ++i)
            exp.m_train_annolist.addAnnotation(write_scene(
                dir + "/train" + std::to_string(i) + ".png", 64, 64,
                with_clutter({{SHAPE_L, 20.0 + 10 * i, 24, 0, 1, true}}, 64, 64, 5u + i)));
        log = dir + "/log/exp";
        class_dir = exp.m_exp_param.class_dir();
    }

    void TearDown() override { remove_scratch_dir_if_passed(dir); }

    std::string dir, log, class_dir;
    PartExperiment exp;
};

TEST_F(TrainingRun, TrainsSavesAndRepeatsTheSameResultInOneProcess) {
    // Training draws from the C library's generator, so its start value must be set before each
    // run that is to be compared.
    std::srand(5);
    part_detect::abc_train_class(exp, 0, false, false);
    EXPECT_EQ(ExamplesCounting::added_pos, 2);
    EXPECT_EQ(ExamplesCounting::added_pos_jitter, 4);
    EXPECT_EQ(ExamplesCounting::added_neg, 20);
    EXPECT_EQ(count_files(log + "/jitter_train/pidx0"), 4);
    EXPECT_EQ(count_files(log + "/neg_train/pidx0"), 20);
    // Without the bootstrap mode its directory is not even created.
    EXPECT_EQ(count_files(log + "/bootstrap_train"), -1);
    const std::string first = read_file(class_dir + "/part0.class");
    // Two unreadable files would both read as empty and compare equal at the end of the test.
    ASSERT_FALSE(first.empty());
    const std::string trainlog = read_file(class_dir + "/part0.trainlog");
    EXPECT_NE(trainlog.find("\n\tadded_pos: 2\n\tadded_pos_jitter: 4\n\tadded_neg: 20\n"),
              std::string::npos)
        << trainlog;

    // The pools of the first run are gone; the same random start gives the same classifier.
    std::srand(5);
    part_detect::abc_train_class(exp, 0, false, false);
    EXPECT_EQ(ExamplesCounting::added_neg, 20);
    // The pool is static and outlives a run; 40 here would mean that the second run had added to
    // the first one's negatives.
    EXPECT_EQ(ExamplesCounting::all_negatives.size(), 20u);
    EXPECT_EQ(read_file(class_dir + "/part0.class"), first);
}

TEST_F(TrainingRun, WithoutJitterOnlyAnnotatedPositives) {
    exp.m_abc_param.set_do_jitter(false);
    // Only 2 of the 6 positives asked for exist, and training still finishes.
    part_detect::abc_train_class(exp, 0, false, false);
    EXPECT_EQ(ExamplesCounting::added_pos, 2);
    EXPECT_EQ(ExamplesCounting::added_pos_jitter, 0);
    EXPECT_EQ(count_files(log + "/jitter_train"), -1);
    EXPECT_TRUE(fs::exists(class_dir + "/part0.class"));
}

TEST_F(TrainingRun, VisualisationStopsAfterThePositives) {
    part_detect::abc_train_class(exp, 0, false, true);
    // Per positive: its crop, six descriptor mosaics and the colour-coded view.
    EXPECT_EQ(count_files(log + "/pos_train/pidx0"), 2 * 8);
    EXPECT_TRUE(fs::exists(log + "/pos_train/pidx0/pos_imgidx00001_ridx0_ccvis.png"));
    // 0 and not -1: the directories for later stages are made before the run stops.
    EXPECT_EQ(count_files(log + "/neg_train/pidx0"), 0);
    EXPECT_EQ(count_files(log + "/jitter_train/pidx0"), 0);
    EXPECT_EQ(ExamplesCounting::all_jitter.size(), 0u);
    EXPECT_FALSE(fs::exists(class_dir + "/part0.class"));
    EXPECT_FALSE(fs::exists(class_dir + "/part0.trainlog"));
}

TEST_F(TrainingRun, ImageCoveredByItsObjectYieldsNoNegativesAndTrainingStops) {
    // The second image's object spans the whole image: no admissible negative centre.
    exp.m_train_annolist[1][0] = AnnoRect(-20, -20, 90, 90);
    // The new rectangle has no points. Without this one the image would not count as an available
    // negative image, and the first image would be asked for all 20 negatives instead of 10.
    exp.m_train_annolist[1][0].addAnnoPoint(AnnoPoint(1, 30, 24));
    EXPECT_EQ(failed_condition([&] { part_detect::abc_train_class(exp, 0, false, false); }),
              "(int)ExamplesCounting::all_negatives.size() >= ExamplesCounting::num_neg_random "
              "&& \"not enough random negatives\"");
    EXPECT_EQ(ExamplesCounting::all_negatives.size(), 10u);  // the first image's share
}

TEST_F(TrainingRun, ParameterChecks) {
    const struct {
        const char* condition;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*change)(PartExperiment&);
    } cases[] = {
        {"part_exp.m_abc_param.has_param_version()",
         [](PartExperiment& e) { e.m_abc_param.clear_param_version(); }},
        {"!part_exp.m_abc_param.has_num_train_jitter()",
         [](PartExperiment& e) { e.m_abc_param.set_num_train_jitter(0); }},
        {"!part_exp.m_abc_param.has_num_train_bootstrap()",
         [](PartExperiment& e) { e.m_abc_param.set_num_train_bootstrap(0); }},
    };
    // Each case gets a new experiment, so that one case's change cannot trigger the check of the
    // next. The two jitter and bootstrap checks look at presence, so even a value of 0 trips them.
    for (const auto& c : cases) {
        PartExperiment e;
        setup_experiment(e, dir);
        e.m_train_annolist = exp.m_train_annolist;
        c.change(e);
        EXPECT_EQ(failed_condition([&] { part_detect::abc_train_class(e, 0, false, false); }),
                  c.condition);
    }
    // The experiment has one part, so index 1 is just past the end.
    EXPECT_EQ(failed_condition([&] { part_detect::abc_train_class(exp, 1, false, false); }),
              "pidx >= 0 && pidx < part_exp.m_part_conf.part_size()");
    // Bootstrap mode needs its directory to exist beforehand, and nothing in this test creates it.
    EXPECT_EQ(failed_condition([&] { part_detect::abc_train_class(exp, 0, true, false); }),
              "filesys::check_dir(qsBootstrapDir)");
    EXPECT_FALSE(fs::exists(class_dir + "/part0.class"));
}

}  // namespace
