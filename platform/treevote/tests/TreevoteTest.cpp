/*
 * Tests the forest and its training files through their public interface, with real files in the
 * temporary directory. A shared fixture names and removes those files, makes random but repeatable
 * samples, and turns a thrown error into text that can be compared. Some tests train, save, load
 * and evaluate forests; others load small handwritten models whose votes can be worked out by eye.
 * Two parameterised suites feed in faulty training files and faulty models, one fault per case,
 * and look for the expected words in the error message.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "treevote/Forest.hpp"
#include "treevote/TrainingFiles.hpp"
#include "tests/FailingWrites.hpp"

namespace ublas = boost::numeric::ublas;

namespace {

std::string readFile(const std::string& path) { return pm_test::file_bytes(path); }

// Fixture that gives a test its own file names and removes the files afterwards. The parameterised
// suites below derive from it to use the same helpers.
class TreevoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        // Names of parameterised tests hold a slash, as in
        // "LoadingNamesTheFileAndTheFault/Truncated", which in a path would point into a directory
        // that does not exist.
        std::replace(name.begin(), name.end(), '/', '_');
        // The process id keeps runs that share the temporary directory apart.
        prefix_ = ::testing::TempDir() + "treevote_" + name + "_" + std::to_string(getpid()) + "_";
    }
    void TearDown() override {
        // Removing a file that was never made merely fails, and the result is ignored, so a test
        // may register names that it expects to stay unused.
        for (const auto& f : files_) std::remove(f.c_str());
    }
    // Registers the path for removal without creating anything. The same name gives the same path
    // again within a test, which lets a test name "x.txt" itself and still mean the file that
    // trainingSet writes.
    std::string file(const std::string& name) {
        files_.push_back(prefix_ + name);
        return files_.back();
    }
    static void write(const std::string& path, const std::string& text) {
        // The stream is a temporary: it is closed at the end of the statement, so the text is in
        // the file before the code under test opens it.
        std::ofstream(path) << text;
    }
    // Catches std::runtime_error alone, the type the library promises. Another exception, such as
    // a cv::Exception that slipped through, leaves the helper and fails the test. If nothing is
    // thrown, the returned "no error" does not match the expected text and shows up in the failure
    // output.
    static std::string errorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no error";
    }

    // Samples of classes whose feature `label` is high and all others are noise.
    static void makeSet(const std::vector<int>& classes, int perClass, int dims,
                        ublas::matrix<float>& x, std::vector<int>& y, unsigned seed) {
        // A fixed seed makes the samples repeat from run to run; tests pass a different seed for
        // the rows they evaluate than for the rows they train on.
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> noise(0.0f, 0.3f);
        x.resize(classes.size() * perClass, dims, false);
        y.clear();
        std::size_t r = 0;
        for (int c : classes) {
            for (int i = 0; i < perClass; ++i, ++r) {
                for (int d = 0; d < dims; ++d) x(r, d) = noise(rng);
                // The noise stays below 0.3 and the marked feature ends between 1.0 and 1.3, so
                // one threshold separates a class from the others. That holds only while the
                // classes differ modulo dims: with 40 features class 36 marks feature 36, but
                // classes 1 and 41 would both mark feature 1.
                x(r, c % dims) += 1.0f;
                // Rows come out grouped by class in the order of the list, and y[r] stays the
                // label of row r.
                y.push_back(c);
            }
        }
    }

    // Writes samples of the classes (makeSet) to the samples and labels files of the
    // hyper-parameters it returns.
    HyperParameters trainingSet(const std::vector<int>& classes, int perClass, int dims,
                                unsigned seed) {
        ublas::matrix<float> x;
        std::vector<int> y;
        makeSet(classes, perClass, dims, x, y, seed);
        // The two paths are registered here, so a caller need not clean them up.
        const std::string data = file("x.txt"), labels = file("y.txt");
        treevote::writeSamples(data, x);
        treevote::writeLabels(labels, y);
        return params(data, labels);
    }

    // Settings for a quick training run that saves its forest. The class count stays 0, so the
    // highest label alone decides how many confidences columns there are.
    HyperParameters params(const std::string& data, const std::string& labels) {
        HyperParameters hp;
        hp.numTrees = 15;
        hp.maxDepth = 6;
        hp.numRandomFeatures = 0;
        hp.saveForest = 1;
        hp.trainData = data;
        hp.trainLabels = labels;
        return hp;
    }

    std::string prefix_;
    std::vector<std::string> files_;
};

// Takes one forest through training, saving and loading, then checks that the loaded copy finds
// the right classes and gives the same confidences as the one in memory.
TEST_F(TreevoteTest, TrainedForestSavedAndLoadedFavoursTheRightClass) {
    // Labels need not be dense: the confidences column is the label itself.
    const std::vector<int> classes = {0, 3, 36};
    HyperParameters hp = trainingSet(classes, 30, 40, 1);
    const std::string model = file("f.xml");

    Forest trained(hp, model, true);
    // Three classes, yet 37 columns: the highest label, 36, plus one.
    EXPECT_EQ(trained.numClasses(), 37);
    EXPECT_EQ(trained.numFeatures(), 40);
    ASSERT_TRUE(std::ifstream(model).good());

    HyperParameters loadOnly;  // a loaded forest needs nothing from the record
    Forest loaded(loadOnly, model, false);
    EXPECT_EQ(loaded.numClasses(), 37);
    ublas::matrix<float> test;
    std::vector<int> truth;
    // Five rows for each of the three classes, drawn with another seed than the training rows, so
    // the forest has not seen them.
    makeSet(classes, 5, 40, test, truth, 2);
    loaded.evalByCPU(test);
    // A reference into the loaded forest. It holds these results until that forest evaluates
    // again, which happens only at the end of the test; the trained forest fills a matrix of its
    // own.
    const ublas::matrix<float>& c = loaded.confidences();
    ASSERT_EQ(c.size1(), test.size1());
    ASSERT_EQ(c.size2(), 37u);
    for (std::size_t r = 0; r < c.size1(); ++r) {
        float sum = 0.0f;
        std::size_t best = 0;
        for (std::size_t k = 0; k < c.size2(); ++k) {
            sum += c(r, k);
            // The strict comparison leaves a tie with the lower class.
            if (c(r, k) > c(r, best)) best = k;
        }
        // A tree's share is 1/15, which a float cannot hold exactly, so the sum needs a tolerance.
        EXPECT_NEAR(sum, 1.0f, 1e-5f) << "row " << r;
        EXPECT_EQ(static_cast<int>(best), truth[r]) << "row " << r;
        EXPECT_EQ(c(r, 1), 0.0f);  // a class without samples gets no votes
    }

    // The loaded forest answers as the trained one does.
    trained.evalByCPU(test);
    // Compared without a tolerance: both forests multiply whole vote counts by the same 1/15, so
    // equal votes give identical floats.
    for (std::size_t r = 0; r < c.size1(); ++r)
        for (std::size_t k = 0; k < c.size2(); ++k)
            EXPECT_EQ(trained.confidences()(r, k), c(r, k));

    // Data.numClasses widens the confidences beyond the highest label.
    loadOnly.numClasses = 40;
    // The larger number wins: 40 from the settings against 37 from the labels.
    EXPECT_EQ(Forest(loadOnly, model, false).numClasses(), 40);

    // A matrix without rows is valid input as long as its column count fits. The evaluation
    // returns before any vote, but it has already resized the confidences, so the earlier 15 rows
    // must be gone.
    ublas::matrix<float> none(0, 40);
    loaded.evalByCPU(none);
    EXPECT_EQ(loaded.confidences().size1(), 0u);
    EXPECT_EQ(loaded.confidences().size2(), 37u);
}

// The rows of a large matrix go to the forest in batches; every row still gets the votes it
// gets on its own, whatever batch it falls in.
TEST_F(TreevoteTest, EveryRowOfAManyRowMatrixScoresAsItDoesAlone) {
    const std::vector<int> classes = {0, 2, 5};
    HyperParameters hp = trainingSet(classes, 20, 24, 3);
    hp.maxDepth = 12;
    Forest forest(hp, file("f.xml"), true);

    // 61 rows: whole batches and a part one; many rows lie between two classes.
    ublas::matrix<float> test;
    std::vector<int> truth;
    // 21 rows for each of 3 classes make 63; the resize below cuts them to 61 and keeps their
    // contents. At 8 rows a batch that is seven whole batches and one of 5.
    makeSet(classes, 21, 24, test, truth, 4);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> mix(0.0f, 1.0f);
    // Every second row gets up to 0.7 added to each feature. Noise can then come close to 1.0,
    // where the marked features begin, so that trees may disagree about such a row.
    for (std::size_t r = 0; r < test.size1(); r += 2)
        for (std::size_t d = 0; d < test.size2(); ++d) test(r, d) += mix(rng) * 0.7f;
    test.resize(61, 24, true);
    forest.evalByCPU(test);
    // A copy, not a reference: the single-row evaluations below overwrite the forest's own matrix.
    const ublas::matrix<float> all = forest.confidences();
    ASSERT_EQ(all.size1(), 61u);
    int split = 0;
    for (std::size_t r = 0; r < test.size1(); ++r) {
        ublas::matrix<float> one(1, test.size2());
        for (std::size_t d = 0; d < test.size2(); ++d) one(0, d) = test(r, d);
        forest.evalByCPU(one);
        // Refers to the matrix that the call just above filled, and is read before the next one.
        const ublas::matrix<float>& alone = forest.confidences();
        int voted = 0;
        for (std::size_t k = 0; k < all.size2(); ++k) {
            EXPECT_EQ(alone(0, k), all(r, k)) << "row " << r << ", class " << k;
            // Counts the classes that got at least one tree's vote; more than one means that the
            // trees disagreed on the row.
            voted += alone(0, k) > 0.0f ? 1 : 0;
        }
        split += voted > 1 ? 1 : 0;
    }
    // Makes sure that the comparison means something. If the trees agreed on every row, the rows
    // of a class would look alike, and votes taken from a neighbouring row could pass unnoticed.
    EXPECT_GT(split, 0);
}

// A path is given, but with saveForest at 0 training must leave it untouched.
TEST_F(TreevoteTest, ForestWithoutSaveForestWritesNoFile) {
    HyperParameters hp = trainingSet({0, 1}, 10, 4, 3);
    const std::string model = file("f.xml");
    hp.saveForest = 0;
    Forest f(hp, model, true);
    EXPECT_FALSE(std::ifstream(model).good());
}

// Writes values that are hard to print and expects the very same floats back.
TEST_F(TreevoteTest, SamplesAndLabelsRoundTripExactly) {
    ublas::matrix<float> x(2, 3);
    // Includes a fraction without an exact binary form, a negative number with an exponent and a
    // very large one. The literals are rounded to float here, so 123456.789f is compared as the
    // float nearest to it, not as the decimal.
    const float v[] = {0.1f, -2.5e-7f, 3.14159274f, 1e30f, 0.0f, 123456.789f};
    std::copy(v, v + 6, x.data().begin());
    const std::string data = file("x.txt"), labels = file("y.txt");
    treevote::writeSamples(data, x);
    treevote::writeLabels(labels, {4, 0});
    const ublas::matrix<float> back = treevote::readSamples(data);
    ASSERT_EQ(back.size1(), 2u);
    ASSERT_EQ(back.size2(), 3u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back.data()[i], v[i]);
    EXPECT_EQ(treevote::readLabels(labels), (std::vector<int>{4, 0}));

    // Comments and blank lines are skipped.
    write(data, "# two samples\n1 2\n\n  3 4\n");
    // Four lines, two of them samples: the comment and the blank line add no row, and the spaces
    // before "3 4" do not matter.
    EXPECT_EQ(treevote::readSamples(data).size1(), 2u);
}

// Training files and a forest that a full disk cuts short: the error names the file, the
// earlier file stays as it was, and no new file is left beside it.
TEST_F(TreevoteTest, FilesThatFailMidwayKeepTheirEarlierVersions) {
    // These are the same paths that trainingSet fills on the next line, because the fixture builds
    // a path from the name alone.
    const std::string data = file("x.txt"), labels = file("y.txt"), model = file("f.xml");
    HyperParameters hp = trainingSet({0, 1}, 10, 4, 3);
    { Forest first(hp, model, true); }
    // Taken after a first successful run, as the state that the failing writes must leave behind.
    const std::string earlierData = readFile(data), earlierLabels = readFile(labels), earlierModel = readFile(model);
    ublas::matrix<float> x;
    std::vector<int> y;
    // Other data than the files hold, so a replaced file would differ from the earlier one. 120
    // rows of 8 features are 960 values, and with a separator after each they take at least 1920
    // bytes, well past the limit of 1000.
    makeSet({0, 1, 2}, 40, 8, x, y, 5);
    ASSERT_GT(earlierModel.size(), 2000u);
    // One failing write per entry: a label for the output, the action, the file size limit in
    // bytes and the exact message. The 600 labels "7" take 1200 bytes with their line ends, above
    // their limit of 1000. The forest retrains from the training files, which the two cases before
    // it must have left intact, and its limit is half the size of the model it saved before.
    const struct {
        const char* what;
        std::function<void()> write;
        rlim_t limit;
        std::string expected;
    } cases[] = {
        {"samples", [&] { treevote::writeSamples(data, x); }, 1000,
         "samples file " + data + ": cannot be written: File too large"},
        {"labels", [&] { treevote::writeLabels(labels, std::vector<int>(600, 7)); }, 1000,
         "labels file " + labels + ": cannot be written: File too large"},
        {"forest", [&] { Forest again(hp, model, true); }, earlierModel.size() / 2,
         "classifier file " + model + " cannot be written: File too large"},
    };
    // In this process rather than a forked one: the forest trains on OpenCV's threads.
    for (const auto& c : cases) {
        // Declared outside the inner block so that the text outlives the limit object: the
        // comparison and any failure output come after that object is gone.
        std::string error;
        {
            const pm_test::FileSizeLimit limit(c.limit);
            error = errorOf(c.write);
        }
        EXPECT_EQ(error, c.expected) << c.what;
    }
    // Checked after all three cases, so a later case that damaged another's file would show as
    // well.
    EXPECT_EQ(readFile(data), earlierData);
    EXPECT_EQ(readFile(labels), earlierLabels);
    EXPECT_EQ(readFile(model), earlierModel);
    // The directory part is cut off because the entries below are compared by file name. Without a
    // slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole prefix.
    const std::string name = prefix_.substr(prefix_.rfind('/') + 1);
    for (const auto& entry : std::filesystem::directory_iterator(::testing::TempDir())) {
        const std::string left = entry.path().filename().string();
        // Searching backwards from position 0 can only match at the start, so the first condition
        // reads "begins with this test's prefix". Files that other tests keep in the same
        // directory are not counted.
        EXPECT_FALSE(left.rfind(name, 0) == 0 && left.find(".new-") != std::string::npos) << left;
    }
}

// One pair of faulty training files. The two texts are the complete file contents, and the name
// becomes the last part of the test's name.
struct BadFileCase {
    const char* name;
    const char* samples;
    const char* labels;
    const char* expected;  // part of the message
};

// Joins the file helpers of the fixture with a BadFileCase as parameter.
class TreevoteBadTraining : public TreevoteTest,
                            public ::testing::WithParamInterface<BadFileCase> {};

// Writes the case's two files, trains on them and looks for the expected words in the error.
TEST_P(TreevoteBadTraining, TrainingReportsTheFileAndLine) {
    const BadFileCase& c = GetParam();
    const std::string data = file("x.txt"), labels = file("y.txt"), model = file("f.xml");
    write(data, c.samples);
    write(labels, c.labels);
    HyperParameters hp = params(data, labels);
    const std::string msg = errorOf([&] { Forest f(hp, model, true); });
    EXPECT_NE(msg.find(c.expected), std::string::npos) << msg;
    // The settings ask for the forest to be saved, but the training files are checked before
    // anything is trained or written, so no model may appear.
    EXPECT_FALSE(std::ifstream(model).good());
}

// Samples are read before labels, so the cases about labels need valid samples to get that far. In
// LabelPastTheLargest the reader accepts 70000, which fits an int, and the forest's own limit
// refuses it. CountMismatch passes both readers and fails only when 3 rows meet 2 labels. The last
// argument names the tests after the cases; GoogleTest requires such names to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreevoteBadTraining,
    ::testing::Values(
        BadFileCase{"Ragged", "1 2 3\n4 5\n", "0\n1\n", "x.txt, line 2: 2 values"},
        BadFileCase{"NotANumber", "1 2\n4 abc\n", "0\n1\n", "x.txt, line 2: 'abc'"},
        BadFileCase{"EmptySamples", "# nothing\n", "0\n", "x.txt: holds no sample"},
        BadFileCase{"NegativeLabel", "1 2\n3 4\n", "0\n-1\n", "y.txt, line 2: '-1'"},
        BadFileCase{"TwoLabelsOnALine", "1 2\n3 4\n", "0 1\n", "y.txt, line 1: one label"},
        BadFileCase{"CountMismatch", "1 2\n3 4\n5 6\n", "0\n1\n", "holds 2 labels for the 3"},
        BadFileCase{"LabelPastTheLargest", "1 2\n3 4\n", "0\n70000\n",
                    "holds the label 70000, above the largest class label 65535"}),
    [](const auto& info) { return std::string(info.param.name); });

// A forest of two features and the classes 0 and 2, as OpenCV writes one: tree 0 splits on
// feature 1 at 0.5 (class 0 at or below, class 2 above), tree 1 is a leaf of class 2.
const char* const kForestXml = R"(<?xml version="1.0"?>
<opencv_storage>
<opencv_ml_rtrees>
  <format>3</format>
  <is_classifier>1</is_classifier>
  <var_all>3</var_all>
  <var_count>2</var_count>
  <ord_var_count>2</ord_var_count>
  <cat_var_count>1</cat_var_count>
  <training_params>
    <use_surrogates>0</use_surrogates>
    <max_categories>10</max_categories>
    <regression_accuracy>0.</regression_accuracy>
    <max_depth>3</max_depth>
    <min_sample_count>2</min_sample_count>
    <cross_validation_folds>0</cross_validation_folds>
    <nactive_vars>0</nactive_vars></training_params>
  <global_var_idx>1</global_var_idx>
  <var_idx>
    0 1</var_idx>
  <var_type>
    0 0 1</var_type>
  <cat_ofs>
    0 0 0 0</cat_ofs>
  <class_labels>
    0 2</class_labels>
  <missing_subst>
    0. 0. 0.</missing_subst>
  <oob_error>0.</oob_error>
  <ntrees>2</ntrees>
  <trees>
    <_>
      <nodes>
        <_>
          <depth>0</depth>
          <value>0.</value>
          <norm_class_idx>0</norm_class_idx>
          <splits>
            <_><var>1</var>
              <quality>4.</quality>
              <le>5.0000000000000000e-01</le></_></splits></_>
        <_>
          <depth>1</depth>
          <value>0.</value>
          <norm_class_idx>0</norm_class_idx></_>
        <_>
          <depth>1</depth>
          <value>2.</value>
          <norm_class_idx>1</norm_class_idx></_></nodes></_>
    <_>
      <nodes>
        <_>
          <depth>0</depth>
          <value>2.</value>
          <norm_class_idx>1</norm_class_idx></_></nodes></_></trees></opencv_ml_rtrees>
</opencv_storage>
)";

// The same forest in OpenCV's YAML.
const char* const kForestYaml = R"(%YAML:1.0
---
opencv_ml_rtrees:
   format: 3
   is_classifier: 1
   var_all: 3
   var_count: 2
   ord_var_count: 2
   cat_var_count: 1
   training_params:
      use_surrogates: 0
      max_categories: 10
      regression_accuracy: 0.
      max_depth: 3
      min_sample_count: 2
      cross_validation_folds: 0
      nactive_vars: 0
   global_var_idx: 1
   var_idx: [ 0, 1 ]
   var_type: [ 0, 0, 1 ]
   cat_ofs: [ 0, 0, 0, 0 ]
   class_labels: [ 0, 2 ]
   missing_subst: [ 0., 0., 0. ]
   oob_error: 0.
   ntrees: 2
   trees:
      -
         nodes:
            -
               depth: 0
               value: 0.
               norm_class_idx: 0
               splits:
                  - { var:1, quality:4., le:5.0000000000000000e-01 }
            -
               depth: 1
               value: 0.
               norm_class_idx: 0
            -
               depth: 1
               value: 2.
               norm_class_idx: 1
      -
         nodes:
            -
               depth: 0
               value: 2.
               norm_class_idx: 1
)";

// Both files of the forest give its votes: feature 1 at or below 0.5 gives class 0 one tree's
// vote and class 2 the other's, above it class 2 both.
TEST_F(TreevoteTest, HandWrittenForestFilesVoteAsTheirTreesSay) {
    for (const char* name : {"f.xml", "f.yml"}) {
        const std::string model = file(name);
        // The name is turned into a std::string so that the characters are compared and not the
        // two pointers.
        write(model, name == std::string("f.xml") ? kForestXml : kForestYaml);
        // Default settings give no class count, so the labels 0 and 2 lead to three columns, and
        // the middle one stays empty.
        Forest forest(HyperParameters(), model, false);
        EXPECT_EQ(forest.numFeatures(), 2) << name;
        ASSERT_EQ(forest.numClasses(), 3) << name;
        ublas::matrix<float> rows(3, 2);
        // Three rows of two features. Row 0 has feature 1 exactly at the threshold 0.5, which must
        // still go to the left child; 0.75 and 1e30 go right. Feature 0 takes the values 9, -1 and
        // 0, which must not matter because no split uses it.
        const float values[] = {9.0f, 0.5f, -1.0f, 0.75f, 0.0f, 1e30f};
        std::copy(values, values + 6, rows.data().begin());
        forest.evalByCPU(rows);
        const ublas::matrix<float>& c = forest.confidences();
        // Two trees make a vote worth exactly 0.5, so the comparison needs no tolerance. In row 0
        // tree 0 votes for class 0 and tree 1 for class 2; in the other rows both vote for class
        // 2.
        const float expected[3][3] = {{0.5f, 0.0f, 0.5f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}};
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(c(r, k), expected[r][k]) << name << " " << r;
    }
}

// One fault, described as a single text replacement in a valid model, so that the rest of the file
// stays correct and the message can only be about the change.
struct BadForestCase {
    const char* name;
    bool yaml;             // the change is made in kForestYaml, else in kForestXml
    const char* from;      // replaced once; "" replaces the whole file
    const char* to;
    const char* expected;  // the message after "classifier file <path>: "
};

// GoogleTest finds this overload through the argument's type and prints the case's name instead of
// the raw bytes of the struct.
void PrintTo(const BadForestCase& c, std::ostream* os) { *os << c.name; }

// Joins the file helpers of the fixture with a BadForestCase as parameter.
class TreevoteBadForest : public TreevoteTest,
                          public ::testing::WithParamInterface<BadForestCase> {};

// Builds the faulty model from the case, tries to load it and checks both the beginning of the
// message and the words about the fault.
TEST_P(TreevoteBadForest, LoadingNamesTheFileAndTheFault) {
    const BadForestCase& c = GetParam();
    std::string text = c.yaml ? kForestYaml : kForestXml;
    if (*c.from == '\0') {
        text = c.to;
    } else {
        // Only the first occurrence is replaced: "norm_class_idx: 0" changes the root of tree 0
        // and leaves the later nodes alone. A text that is not found stops the test, since the
        // unchanged model would load and hide that the case no longer tests anything.
        const std::string::size_type at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, std::strlen(c.from), c.to);
    }
    const std::string model = file(c.yaml ? "bad.yml" : "bad.xml");
    write(model, text);
    const std::string msg = errorOf([&] { Forest f(HyperParameters(), model, false); });
    // A match at position 0 means that the message starts with the path, so the file is named
    // ahead of the fault.
    EXPECT_EQ(msg.rfind("classifier file " + model + ": ", 0), 0u) << msg;
    EXPECT_NE(msg.find(c.expected), std::string::npos) << msg;
}

// The texts to replace must match the two models character by character, line breaks and
// indentation included; a change to a model may need the same change here. Longer texts pick out
// one place: "depth: 0" followed by "value: 2." fits only the root of tree 1, as the root of tree
// 0 has the value 0. Several cases sit just past a limit: with 2 features the valid split
// variables are 0 and 1, so 2 is refused, and the label 65536 is one above the largest.
INSTANTIATE_TEST_SUITE_P(
    Cases, TreevoteBadForest,
    ::testing::Values(
        BadForestCase{"Truncated", false, "", "<?xml version=", "line 1, column 15: "},
        BadForestCase{"UnclosedElement", false, "</opencv_storage>", "", "line 5"},
        BadForestCase{"DocumentTypeDeclaration", false, "<opencv_storage>",
                      "<!DOCTYPE d [<!ENTITY a \"aaaaaaaa\">]><opencv_storage>",
                      "a document type declaration"},
        BadForestCase{"NeitherXmlNorYaml", false, "", "{ \"opencv_ml_rtrees\": 1 }",
                      "neither an XML file"},
        BadForestCase{"Empty", false, "", " \n", "the file is empty"},
        BadForestCase{"YamlTruncated", true, "", "%YAML:1.0\n---\nopencv_ml_rtrees:\n  a: [ 1,",
                      "line 5, column 1: "},
        BadForestCase{"YamlNestedPastAForest", true, "var_idx: [ 0, 1 ]",
                      "var_idx: [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[ 0 ]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
                      "nest more than 32 levels"},
        BadForestCase{"SplitOnTheResponse", false, "<var>1</var>", "<var>2</var>",
                      "tree 0, node 0, split 0: the variable index 2 is not below the feature "
                      "count 2"},
        BadForestCase{"YamlSplitPastTheVariables", true, "var:1", "var:7",
                      "tree 0, node 0, split 0: the variable index 7 is not below the feature "
                      "count 2"},
        BadForestCase{"SplitWithoutThreshold", false, "<le>5.0000000000000000e-01</le>", "",
                      "tree 0, node 0, split 0: it has no threshold"},
        BadForestCase{"LeafClassPastTheClasses", false,
                      "<value>2.</value>\n          <norm_class_idx>1</norm_class_idx></_></nodes></_></trees>",
                      "<value>2.</value>\n          <norm_class_idx>2</norm_class_idx></_></nodes></_></trees>",
                      "tree 1, node 0: the class index 2 is not below the class count 2"},
        BadForestCase{"YamlNegativeClass", true, "norm_class_idx: 0", "norm_class_idx: -1",
                      "tree 0, node 0: the class index -1 is not below the class count 2"},
        BadForestCase{"MatrixPastTheFile", false, "<var_idx>\n    0 1</var_idx>",
                      "<var_idx type_id=\"opencv-matrix\"><rows>100000</rows><cols>100000</cols>"
                      "<dt>i</dt><data>0 1</data></var_idx>",
                      "the setting var_idx is not a list of integers"},
        BadForestCase{"YamlPriorsPastTheFile", true, "      nactive_vars: 0\n",
                      "      nactive_vars: 0\n      priors: !!opencv-matrix\n         rows: 100000\n"
                      "         cols: 100000\n         dt: d\n         data: [ 0.5, 0.5 ]\n",
                      "training_params: priors claims 100000 x 100000 values but holds 2"},
        BadForestCase{"MoreTreesThanHeld", false, "<ntrees>2</ntrees>", "<ntrees>3</ntrees>",
                      "ntrees is 3 but the file holds 2 trees"},
        BadForestCase{"SplitLackingAChild", true,
                      "            -\n               depth: 1\n               value: 2.\n"
                      "               norm_class_idx: 1\n", "",
                      "tree 0: 1 child of its splits is missing"},
        BadForestCase{"NodeAfterTheTree", true,
                      "depth: 0\n               value: 2.\n               norm_class_idx: 1\n",
                      "depth: 0\n               value: 2.\n               norm_class_idx: 1\n"
                      "            -\n               norm_class_idx: 0\n",
                      "tree 1, node 1 lies outside the tree"},
        BadForestCase{"TreeWithoutNodes", false,
                      "<nodes>\n        <_>\n          <depth>0</depth>\n          <value>2.</value>\n"
                      "          <norm_class_idx>1</norm_class_idx></_></nodes>",
                      "<leaves>\n        <_>\n          <depth>0</depth>\n          <value>2.</value>\n"
                      "          <norm_class_idx>1</norm_class_idx></_></leaves>",
                      "tree 1 has no list of nodes"},
        BadForestCase{"MoreVariablesThanTyped", false, "<var_all>3</var_all>",
                      "<var_all>4</var_all>", "var_all is 4 but var_type lists 3 variables"},
        BadForestCase{"CategoricalFeature", false, "0 0 1</var_type>", "0 1 1</var_type>",
                      "feature 1 is not ordered"},
        BadForestCase{"FeaturesOutOfOrder", false, "0 1</var_idx>", "1 0</var_idx>",
                      "var_idx does not list the features 0 to 1 in order"},
        BadForestCase{"RepeatedLabel", false, "0 2</class_labels>", "2 2</class_labels>",
                      "class_labels is not in ascending order"},
        BadForestCase{"LabelPastTheLargest", true, "class_labels: [ 0, 2 ]",
                      "class_labels: [ 0, 65536 ]", "holds the label 65536, outside 0 to 65535"},
        BadForestCase{"OlderFormat", true, "format: 3", "format: 2", "format is 2"},
        BadForestCase{"IntegerAsText", false, "<ntrees>2</ntrees>", "<ntrees>\"2\"</ntrees>",
                      "the setting ntrees is not an integer"}),
    [](const auto& info) { return std::string(info.param.name); });

// Collects the faults that need no table: files that are absent or no model at all, settings that
// do not fit the data, and rows of the wrong length.
TEST_F(TreevoteTest, BadClassifierFilesAndInputsGiveClearErrors) {
    HyperParameters hp;
    // Built from the prefix directly and not registered for removal, because nothing creates it.
    const std::string missing = prefix_ + "missing.xml";
    EXPECT_NE(errorOf([&] { Forest f(hp, missing, false); })
                  .find("classifier file " + missing + " cannot be opened"),
              std::string::npos);

    const std::string garbage = file("garbage.xml");
    write(garbage, "this is not a model\n");
    EXPECT_NE(errorOf([&] { Forest f(hp, garbage, false); }).find("classifier file " + garbage),
              std::string::npos);

    const std::string other = file("other.yml");
    // Correct YAML, but without the map opencv_ml_rtrees that loading looks up, so the fault lies
    // in the contents and not in the syntax.
    write(other, "%YAML:1.0\n---\nsomething: 3\n");
    EXPECT_NE(errorOf([&] { Forest f(hp, other, false); }).find("classifier file " + other),
              std::string::npos);

    const std::string data = file("x.txt"), labels = file("y.txt");
    // Both training files are registered but not yet written. The samples are opened first, so the
    // message names them and not the labels.
    EXPECT_NE(errorOf([&] { Forest f(params(data, labels), file("m.xml"), true); })
                  .find("samples file " + data + ": cannot be opened"),
              std::string::npos);

    ublas::matrix<float> x;
    std::vector<int> y;
    // From here on the same two paths hold valid data with the labels 0 and 1, so the errors below
    // come from the settings alone.
    makeSet({0, 1}, 10, 4, x, y, 4);
    treevote::writeSamples(data, x);
    treevote::writeLabels(labels, y);
    HyperParameters few = params(data, labels);
    // One class allows only the label 0, and the data also holds 1. A class count of 0 would
    // switch this check off.
    few.numClasses = 1;
    EXPECT_NE(errorOf([&] { Forest f(few, file("m2.xml"), true); }).find("Data.numClasses is 1"),
              std::string::npos);
    // Every class is a column of the confidences.
    HyperParameters many = params(data, labels);
    // Refused at the start of the constructor, before a file is read. The limit in the message is
    // the largest label plus one: 65535 + 1 = 65536.
    many.numClasses = 2000000000;
    EXPECT_NE(errorOf([&] { Forest f(many, file("m5.xml"), true); })
                  .find("Data.numClasses is 2000000000; a forest has at most 65536 classes"),
              std::string::npos);
    HyperParameters noTrees = params(data, labels);
    // The tree count is checked before the training files are opened.
    noTrees.numTrees = 0;
    EXPECT_NE(errorOf([&] { Forest f(noTrees, file("m3.xml"), true); }).find("Forest.numTrees"),
              std::string::npos);

    Forest f(params(data, labels), file("m4.xml"), true);
    // The forest was trained on 4 features and these rows have 5. The lengths are compared before
    // any value is read, so the matrix needs no contents.
    ublas::matrix<float> wrong(3, 5);
    EXPECT_NE(errorOf([&] { f.evalByCPU(wrong); }).find("rows of 5 features"), std::string::npos);
}

}  // namespace
