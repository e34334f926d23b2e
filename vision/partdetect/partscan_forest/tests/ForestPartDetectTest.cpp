/*
 * Tests the stops of partdetect_dense that come before any image is read. The fixture writes a
 * hyper-parameter file and trains two tiny forests in a scratch directory, and each test adds part
 * windows and compares the condition text of the check that stopped the run. The expected strings
 * repeat the source text of the conditions, so the two must change together.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>

#include "annotation/AnnotationList.hpp"
#include "common/Check.hpp"
#include "partdetect/common/proto/AbcDetectorParam.pb.h"
#include "partdetect/common/proto/ExpParam.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"
#include "partdetect/partscan_forest/ForestPartDetect.hpp"
#include "ForestTestSupport.hpp"

namespace {

// Every setting is present because the parser requires them all, and bagRatio keeps its decimal
// point because an integer would be refused.
std::string hyperParameters(int numClasses) {
    return "Data: { trainData = \"\"; trainLabels = \"\"; testData = \"\"; testLabels = \"\";\n"
           "        numLabeled = 0; numClasses = " + std::to_string(numClasses) + "; };\n"
           "Tree: { maxDepth = 4; bagRatio = 1.0; numRandomFeatures = 0; numProjFeatures = 0;\n"
           "        useRandProj = 0; useGPU = 0; subSampleWR = 0; verbose = 0;\n"
           "        useInfoGain = 0; };\n"
           "Forest: { numTrees = 2; useSoftVoting = 0; saveForest = 1; };\n"
           "Output: { saveName = \"\"; savePath = \"\"; loadName = \"\"; };\n";
}

// The run's checks before any image is read, on a test list whose one image does not exist.
class ForestPartDetectTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = partdetect_test::scratch_dir();
        prefix_ = dir_ + "/";
        rfconf_ = prefix_ + "rf.conf";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a run reads it.
        std::ofstream(rfconf_) << hyperParameters(37);
        // The highest label sets the class count: labels up to 36 give the 37 classes a run needs,
        // labels up to 1 give two.
        forest37_ = trainAndSave({0, 0, 36, 36}, prefix_ + "f37.xml");
        forest2_ = trainAndSave({0, 0, 1, 1}, prefix_ + "f2.xml");
        abc_.set_desc_size(10);
        abc_.set_desc_step(8);
        abc_.set_feature_type("SHAPEv5");
        exp_.set_num_scale_steps(1);
        exp_.set_num_rotation_steps(1);
        // A run that got past the checks with this image in its range would stop on loading it, so
        // an expected parameter check also proves that it comes first.
        test_list_.addAnnotation(Annotation(prefix_ + "no_such_image.png"));
        scoregrid_dir_ = prefix_ + "grids";
        ::mkdir(scoregrid_dir_.c_str(), 0755);
    }
    void TearDown() override { partdetect_test::remove_scratch_dir_if_passed(dir_); }

    static std::string trainAndSave(const std::vector<int>& labels, const std::string& path) {
        HyperParameters hp;
        hp.numTrees = 2;
        hp.maxDepth = 2;
        hp.saveForest = 1;
        hp.trainData = path + ".x";
        hp.trainLabels = path + ".y";
        // One all-zero row per label, as wide as the forest's 3456 features. The values do not
        // matter, since no test here gets as far as scoring.
        boost::numeric::ublas::matrix<float> x(labels.size(), 3456, 0.0f);
        treevote::writeSamples(hp.trainData, x);
        treevote::writeLabels(hp.trainLabels, labels);
        Forest f(hp, path, true);
        return path;
    }

    // The default 40 x 40 pixels at desc_step 8 span 6 x 6 descriptors, which fits the forest.
    // Parts are appended, so a test that calls this again clears windows_ first.
    void addParts(int n, int wx = 40, int wy = 40) {
        for (int p = 0; p < n; ++p) {
            PartWindowParam_PartParam* part = windows_.add_part();
            part->set_part_id(p);
            part->set_window_size_x(wx);
            part->set_window_size_y(wy);
        }
    }

    // Returns the text of the failed condition, or a fixed phrase when the run finishes. Other
    // exceptions, such as the parser's std::runtime_error, pass through and fail the test.
    std::string run(unsigned num_parts, const std::string& forest, int first = 0, int last = 0) {
        try {
            part_detect::partdetect_dense(exp_, abc_, windows_, test_list_,
                                          QString::fromStdString(scoregrid_dir_), first, last,
                                          num_parts, false, false, true, rfconf_, forest);
        } catch (const vision::CheckFailure& e) {
            return e.condition();
        }
        return "no check failure";
    }

    std::string dir_, prefix_, rfconf_, forest37_, forest2_, scoregrid_dir_;
    ExpParam exp_;
    AbcDetectorParam abc_;
    PartWindowParam windows_;
    AnnotationList test_list_;
};

TEST_F(ForestPartDetectTest, MoreThan36PartsAreRefused) {
    // There is a window for each of the 37 parts, so a shortage of windows cannot be what stops
    // the run.
    addParts(37);
    EXPECT_EQ(run(37, forest37_),
              "num_parts <= FOREST_REFERENCE_CLASS && \"the forest scores at most 36 parts\"");
}

TEST_F(ForestPartDetectTest, ForestWithoutReferenceClassIsRefused) {
    // Data.numClasses 37 would widen the forest's two classes to 37 columns.
    std::ofstream(rfconf_) << hyperParameters(0);
    addParts(2);
    EXPECT_EQ(run(2, forest2_),
              "forest.numClasses() > static_cast<int>(FOREST_REFERENCE_CLASS) && \"the forest "
              "must have the reference class 36\"");
}

TEST_F(ForestPartDetectTest, WindowsThatDoNotFitTheForestAreRefused) {
    // Only part 1 is changed, so part 0 stays at 6 x 6. At desc_step 8, 32 x 40 pixels span 5 x 6
    // = 30 descriptors and fail the first check; 24 x 64 span 4 x 9 = 36, pass it and fail the
    // comparison with part 0.
    struct Case {
        int wx, wy;
        const char* expected;
    } cases[] = {
        {32, 40, "fits && \"the forest scores windows of 36 descriptors\""},
        {0, 0, "fits && \"the forest scores windows of 36 descriptors\""},
        {24, 64, "same && \"every part's window must span as many descriptors as part 0's\""},
    };
    for (const Case& c : cases) {
        windows_.Clear();
        addParts(2);
        windows_.mutable_part(1)->set_window_size_x(c.wx);
        windows_.mutable_part(1)->set_window_size_y(c.wy);
        EXPECT_EQ(run(2, forest37_), c.expected) << c.wx << " x " << c.wy;
    }
    // Three parts are asked for with two windows given, which must stop before the third window is
    // read.
    windows_.Clear();
    addParts(2);
    EXPECT_EQ(run(3, forest37_), "window_param.part_size() >= static_cast<int>(num_parts)");
}

TEST_F(ForestPartDetectTest, EmptyIndexRangeLoadsTheForestAndWritesNothing) {
    addParts(2);
    testing::internal::CaptureStdout();
    // firstidx 1 equals the size of the list and lastidx lies below it, so the range is valid but
    // empty.
    EXPECT_EQ(run(2, forest37_, 1, 0), "no check failure");
    const std::string out = testing::internal::GetCapturedStdout();
    // The exact match shows that no part was scored, since computeScoreGrid prints lines of its
    // own.
    EXPECT_EQ(out, "Loading the Forest classifier\nloaded!\n");
    // The index checks follow the forest's loading.
    EXPECT_EQ(run(2, forest37_, 0, 1), "lastidx < (int)test_annolist.size()");
    EXPECT_EQ(run(2, forest37_, -1, 0), "firstidx >= 0 && firstidx <= (int)test_annolist.size()");
}

}  // namespace
