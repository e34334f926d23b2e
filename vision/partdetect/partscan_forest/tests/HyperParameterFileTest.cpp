/*
 * Writes small configuration files and checks what the hyper-parameter parser makes of them. One
 * complete text serves as the base: it is parsed as it stands to compare the members, and each
 * error case changes one piece of it and looks for the file name and the cause in the exception's
 * message. The fixture gives each test its own file and deletes it afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "partdetect/partscan_forest/HyperParameterFile.hpp"
#include "ForestTestSupport.hpp"

namespace {

const char* const kFullFile =
    "Data:\n"
    "{\n"
    "  trainData = \"train.data\";\n"
    "  trainLabels = \"train.labels\";\n"
    "  testData = \"test.data\";\n"
    "  testLabels = \"test.labels\";\n"
    "  numLabeled = 2593;\n"
    "  numClasses = 37;\n"
    "};\n"
    "Tree:\n"
    "{\n"
    "  maxDepth = 15;\n"
    "  bagRatio = 0.75;\n"
    "  numRandomFeatures = 20;\n"
    "  numProjFeatures = 3;\n"
    "  useRandProj = 1;\n"
    "  useGPU = 0;\n"
    "  subSampleWR = 1;\n"
    "  verbose = 2;\n"
    "  useInfoGain = 1;\n"
    "};\n"
    "Forest:\n"
    "{\n"
    "  numTrees = 30;\n"
    "  useSoftVoting = 1;\n"
    "  saveForest = 0;\n"
    "};\n"
    "Output:\n"
    "{\n"
    "  saveName = \"forest_c2593\";\n"
    "  savePath = \"/tmp/forests\";\n"
    "  loadName = \"classifier_c2593_t30_d15.xml\";\n"
    "};\n";

class HyperParameterFileTest : public ::testing::Test {
protected:
    void SetUp() override { path_ = forest_test::tempPrefix() + "rf.conf"; }
    // Also runs after a failed assertion. In a test that wrote no file the removal simply fails,
    // and its result is ignored.
    void TearDown() override { std::remove(path_.c_str()); }
    // The temporary stream is closed at the end of the statement, so the text is complete on disk
    // before the parser opens the file.
    void write(const std::string& text) { std::ofstream(path_) << text; }
    // Just std::runtime_error is turned into text; an exception of another type leaves the helper
    // and fails the test. The text for a normal return matches none of the expected messages.
    std::string errorOf(const std::string& text) {
        write(text);
        try {
            parseHyperParameters(path_);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no error";
    }
    std::string path_;
};

TEST_F(HyperParameterFileTest, AllSettingsLandInTheirMembers) {
    write(kFullFile);
    const HyperParameters hp = parseHyperParameters(path_);
    EXPECT_EQ(hp.numTrees, 30);
    EXPECT_EQ(hp.maxDepth, 15);
    // 0.75 has an exact binary form, so comparing for equality works.
    EXPECT_EQ(hp.bagRatio, 0.75f);
    EXPECT_EQ(hp.numRandomFeatures, 20);
    EXPECT_EQ(hp.numProjFeatures, 3);
    EXPECT_EQ(hp.useRandProj, 1);
    EXPECT_EQ(hp.useGPU, 0);
    EXPECT_EQ(hp.subSampleWR, 1);
    EXPECT_EQ(hp.useSoftVoting, 1);
    EXPECT_EQ(hp.useInfoGain, 1);
    EXPECT_EQ(hp.numClasses, 37);
    EXPECT_EQ(hp.verbose, 2);
    EXPECT_EQ(hp.saveForest, 0);
    EXPECT_EQ(hp.numLabeled, 2593);
    EXPECT_EQ(hp.saveName, "forest_c2593");
    EXPECT_EQ(hp.savePath, "/tmp/forests");
    EXPECT_EQ(hp.loadName, "classifier_c2593_t30_d15.xml");
    EXPECT_EQ(hp.trainData, "train.data");
    EXPECT_EQ(hp.trainLabels, "train.labels");
    EXPECT_EQ(hp.testData, "test.data");
    EXPECT_EQ(hp.testLabels, "test.labels");
}

struct BadCase {
    const char* name;
    const char* from;  // text of the full file replaced ...
    const char* to;    // ... by this
    const char* expected;
};

class HyperParameterFileBad : public HyperParameterFileTest,
                              public ::testing::WithParamInterface<BadCase> {};

TEST_P(HyperParameterFileBad, NamesTheFileAndTheSetting) {
    std::string text = kFullFile;
    const BadCase& c = GetParam();
    const auto at = text.find(c.from);
    // Stops a case whose text no longer occurs in the base file; replace would throw for that
    // position. Just the first occurrence is replaced.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::string(c.from).size(), c.to);
    const std::string msg = errorOf(text);
    EXPECT_NE(msg.find("hyper-parameter file " + path_), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.expected), std::string::npos) << msg;
}

// The name of each case becomes part of the test name, so it must be unique and made of letters
// and digits. Renaming the Tree group makes its maxDepth the missing setting that gets reported,
// and the syntax error case checks the line number but not the parser's wording.
INSTANTIATE_TEST_SUITE_P(
    Cases, HyperParameterFileBad,
    ::testing::Values(
        // The last setting read: the 20 before it were all found.
        BadCase{"MissingLoadName", "  loadName = \"classifier_c2593_t30_d15.xml\";\n", "",
                "the setting Output.loadName is missing"},
        BadCase{"MissingGroup", "Tree:", "Trees:", "the setting Tree.maxDepth is missing"},
        BadCase{"StringForInteger", "numTrees = 30", "numTrees = \"thirty\"",
                "line 24: the setting Forest.numTrees must be an integer, not a string"},
        BadCase{"IntegerForFloat", "bagRatio = 0.75", "bagRatio = 1",
                "the setting Tree.bagRatio must be a float, not an integer"},
        BadCase{"NumberForString", "trainData = \"train.data\"", "trainData = 5",
                "line 3: the setting Data.trainData must be a string, not an integer"},
        BadCase{"SyntaxError", "  maxDepth = 15;\n", "  maxDepth = ;\n", "line 12: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HyperParameterFileTest, UnreadableFileIsNamed) {
    try {
        parseHyperParameters(path_ + ".none");
        // Reached when the parser accepts the missing file. FAIL returns from the test without
        // throwing, so the handler below does not see it.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "hyper-parameter file " + path_ + ".none cannot be read");
    }
}

}  // namespace
