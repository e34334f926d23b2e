#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "treevote/Forest.hpp"
#include "treevote/TrainingFiles.hpp"

namespace ublas = boost::numeric::ublas;

namespace {

class TreevoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        prefix_ = ::testing::TempDir() + "treevote_" + name + "_" + std::to_string(getpid()) + "_";
    }
    void TearDown() override {
        for (const auto& f : files_) std::remove(f.c_str());
    }
    std::string file(const std::string& name) {
        files_.push_back(prefix_ + name);
        return files_.back();
    }
    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path) << text;
    }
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
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> noise(0.0f, 0.3f);
        x.resize(classes.size() * perClass, dims, false);
        y.clear();
        std::size_t r = 0;
        for (int c : classes) {
            for (int i = 0; i < perClass; ++i, ++r) {
                for (int d = 0; d < dims; ++d) x(r, d) = noise(rng);
                x(r, c % dims) += 1.0f;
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
        const std::string data = file("x.txt"), labels = file("y.txt");
        treevote::writeSamples(data, x);
        treevote::writeLabels(labels, y);
        return params(data, labels);
    }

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

TEST_F(TreevoteTest, TrainedForestSavedAndLoadedFavoursTheRightClass) {
    // Labels need not be dense: the confidences column is the label itself.
    const std::vector<int> classes = {0, 3, 36};
    HyperParameters hp = trainingSet(classes, 30, 40, 1);
    const std::string model = file("f.xml");

    Forest trained(hp, model, true);
    EXPECT_EQ(trained.numClasses(), 37);
    EXPECT_EQ(trained.numFeatures(), 40);
    ASSERT_TRUE(std::ifstream(model).good());

    HyperParameters loadOnly;  // a loaded forest needs nothing from the record
    Forest loaded(loadOnly, model, false);
    EXPECT_EQ(loaded.numClasses(), 37);
    ublas::matrix<float> test;
    std::vector<int> truth;
    makeSet(classes, 5, 40, test, truth, 2);
    loaded.evalByCPU(test);
    const ublas::matrix<float>& c = loaded.confidences();
    ASSERT_EQ(c.size1(), test.size1());
    ASSERT_EQ(c.size2(), 37u);
    for (std::size_t r = 0; r < c.size1(); ++r) {
        float sum = 0.0f;
        std::size_t best = 0;
        for (std::size_t k = 0; k < c.size2(); ++k) {
            sum += c(r, k);
            if (c(r, k) > c(r, best)) best = k;
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5f) << "row " << r;
        EXPECT_EQ(static_cast<int>(best), truth[r]) << "row " << r;
        EXPECT_EQ(c(r, 1), 0.0f);  // a class without samples gets no votes
    }

    // The loaded forest answers as the trained one does.
    trained.evalByCPU(test);
    for (std::size_t r = 0; r < c.size1(); ++r)
        for (std::size_t k = 0; k < c.size2(); ++k)
            EXPECT_EQ(trained.confidences()(r, k), c(r, k));

    // Data.numClasses widens the confidences beyond the highest label.
    loadOnly.numClasses = 40;
    EXPECT_EQ(Forest(loadOnly, model, false).numClasses(), 40);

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
    makeSet(classes, 21, 24, test, truth, 4);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> mix(0.0f, 1.0f);
    for (std::size_t r = 0; r < test.size1(); r += 2)
        for (std::size_t d = 0; d < test.size2(); ++d) test(r, d) += mix(rng) * 0.7f;
    test.resize(61, 24, true);
    forest.evalByCPU(test);
    const ublas::matrix<float> all = forest.confidences();
    ASSERT_EQ(all.size1(), 61u);
    int split = 0;
    for (std::size_t r = 0; r < test.size1(); ++r) {
        ublas::matrix<float> one(1, test.size2());
        for (std::size_t d = 0; d < test.size2(); ++d) one(0, d) = test(r, d);
        forest.evalByCPU(one);
        const ublas::matrix<float>& alone = forest.confidences();
        int voted = 0;
        for (std::size_t k = 0; k < all.size2(); ++k) {
            EXPECT_EQ(alone(0, k), all(r, k)) << "row " << r << ", class " << k;
            voted += alone(0, k) > 0.0f ? 1 : 0;
        }
        split += voted > 1 ? 1 : 0;
    }
    EXPECT_GT(split, 0);
}

TEST_F(TreevoteTest, ForestWithoutSaveForestWritesNoFile) {
    HyperParameters hp = trainingSet({0, 1}, 10, 4, 3);
    const std::string model = file("f.xml");
    hp.saveForest = 0;
    Forest f(hp, model, true);
    EXPECT_FALSE(std::ifstream(model).good());
}

TEST_F(TreevoteTest, SamplesAndLabelsRoundTripExactly) {
    ublas::matrix<float> x(2, 3);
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
    EXPECT_EQ(treevote::readSamples(data).size1(), 2u);
}

struct BadFileCase {
    const char* name;
    const char* samples;
    const char* labels;
    const char* expected;  // part of the message
};

class TreevoteBadTraining : public TreevoteTest,
                            public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(TreevoteBadTraining, TrainingReportsTheFileAndLine) {
    const BadFileCase& c = GetParam();
    const std::string data = file("x.txt"), labels = file("y.txt"), model = file("f.xml");
    write(data, c.samples);
    write(labels, c.labels);
    HyperParameters hp = params(data, labels);
    const std::string msg = errorOf([&] { Forest f(hp, model, true); });
    EXPECT_NE(msg.find(c.expected), std::string::npos) << msg;
    EXPECT_FALSE(std::ifstream(model).good());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreevoteBadTraining,
    ::testing::Values(
        BadFileCase{"Ragged", "1 2 3\n4 5\n", "0\n1\n", "x.txt, line 2: 2 values"},
        BadFileCase{"NotANumber", "1 2\n4 abc\n", "0\n1\n", "x.txt, line 2: 'abc'"},
        BadFileCase{"EmptySamples", "# nothing\n", "0\n", "x.txt: holds no sample"},
        BadFileCase{"NegativeLabel", "1 2\n3 4\n", "0\n-1\n", "y.txt, line 2: '-1'"},
        BadFileCase{"TwoLabelsOnALine", "1 2\n3 4\n", "0 1\n", "y.txt, line 1: one label"},
        BadFileCase{"CountMismatch", "1 2\n3 4\n5 6\n", "0\n1\n", "holds 2 labels for the 3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TreevoteTest, BadClassifierFilesAndInputsGiveClearErrors) {
    HyperParameters hp;
    const std::string missing = prefix_ + "missing.xml";
    EXPECT_NE(errorOf([&] { Forest f(hp, missing, false); })
                  .find("classifier file " + missing + " cannot be opened"),
              std::string::npos);

    const std::string garbage = file("garbage.xml");
    write(garbage, "this is not a model\n");
    EXPECT_NE(errorOf([&] { Forest f(hp, garbage, false); }).find("classifier file " + garbage),
              std::string::npos);

    const std::string other = file("other.yml");
    write(other, "%YAML:1.0\n---\nsomething: 3\n");
    EXPECT_NE(errorOf([&] { Forest f(hp, other, false); }).find("classifier file " + other),
              std::string::npos);

    const std::string data = file("x.txt"), labels = file("y.txt");
    EXPECT_NE(errorOf([&] { Forest f(params(data, labels), file("m.xml"), true); })
                  .find("samples file " + data + ": cannot be opened"),
              std::string::npos);

    ublas::matrix<float> x;
    std::vector<int> y;
    makeSet({0, 1}, 10, 4, x, y, 4);
    treevote::writeSamples(data, x);
    treevote::writeLabels(labels, y);
    HyperParameters few = params(data, labels);
    few.numClasses = 1;
    EXPECT_NE(errorOf([&] { Forest f(few, file("m2.xml"), true); }).find("Data.numClasses is 1"),
              std::string::npos);
    HyperParameters noTrees = params(data, labels);
    noTrees.numTrees = 0;
    EXPECT_NE(errorOf([&] { Forest f(noTrees, file("m3.xml"), true); }).find("Forest.numTrees"),
              std::string::npos);

    Forest f(params(data, labels), file("m4.xml"), true);
    ublas::matrix<float> wrong(3, 5);
    EXPECT_NE(errorOf([&] { f.evalByCPU(wrong); }).find("rows of 5 features"), std::string::npos);
}

}  // namespace
