/*
 * Tests the boosted stump classifier from training through evaluation to its file format, and the
 * sample store it trains on. Training cases build a TrainingSet, run a few rounds and compare the
 * chosen stumps, weights and sigmoid with values worked out by hand. Evaluation and file cases
 * mostly skip training and read a small classifier from text, so that votes and sums are known
 * exactly. Standard output or error is captured where a message is expected or may appear.
 */
#include "stumpboost/AdaBoostClassifier.hpp"

#include "TestFiles.hpp"
#include "common/Check.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace boosttest;

namespace {

// One row of a training table: the feature values, and the class as 1 for positive or 0 for
// negative in the two-class cases.
struct Sample {
    std::vector<float> values;
    int targetClass;
};

// Owns the vectors that a Data store points into; the vector is never resized afterwards.
class TrainingSet {
public:
    TrainingSet(int dims, const std::vector<Sample>& samples, int classes = 2)
        : data(dims, classes) {
        for (const Sample& s : samples) {
            FeatureVector v((int)s.values.size());
            v.setData(s.values, s.targetClass, 1.0f);
            vectors.push_back(v);
        }
        // Pointers are handed out only after the loop, because push_back may move the vectors
        // while the list is still growing.
        data.addSampleVector(vectors);
    }
    std::vector<FeatureVector> vectors;
    Data data;
};

// Builds an evaluation input: class -1 marks it as unlabelled.
FeatureVector point(std::vector<float> values) {
    FeatureVector v((int)values.size());
    v.setData(values, -1, 1.0f);
    return v;
}

// Three stumps over two features, read from classifier text.
const char* const kThreeStumps =
    "2\n3\t\n"
    "0\t1\t1\t0.1\t5\t\n"    // positive when x0 < 5
    "1\t-1\t2\t0.2\t0\t\n"   // positive when x1 > 0
    "1\t-1\t4\t0.3\t-5\t\n"  // positive when x1 > -5
    "1\t-3\n";

// Each stump line holds feature number, p, alpha, J_wse and theta; the last line holds the
// sigmoid's A and B. The alphas 1, 2 and 4 add up to 7, and each combination of votes gives a
// different sum, so a wrong vote shows in the result.
AdaBoostClassifier threeStumps() {
    AdaBoostClassifier c;
    std::istringstream in(kThreeStumps);
    in >> c;
    EXPECT_FALSE(in.fail());
    return c;
}

// The positives 1 and 2 and the negatives 3 and 4 are split without error halfway between 2 and 3,
// at 2.5. Training therefore ends after one of the ten rounds allowed.
TEST(AdaBoostTraining, PerfectStumpStopsTheRounds) {
    TrainingSet set(1, {{{1}, 1}, {{2}, 1}, {{3}, 0}, {{4}, 0}});
    AdaBoostClassifier c;
    std::ostringstream log;
    ASSERT_TRUE(c.trainClassifier(&set.data, 10, &log));
    ASSERT_EQ(c.getNumberOfRounds(), 1u);
    const DecisionStump& s = c.stumps()[0];
    EXPECT_EQ(s.featureNumber, 0);
    EXPECT_EQ(s.p, 1.0f);
    EXPECT_EQ(s.theta, 2.5f);
    EXPECT_EQ(s.J_wse, 0.0f);
    // With error 0 the formula log((1 - J) / J) has no finite value, so a fixed large weight is
    // expected. With a single stump it is also the normalizer.
    EXPECT_EQ(s.alpha, 100000.0f);
    EXPECT_EQ(c.getNormalizer(), 100000.0f);
    EXPECT_EQ(c.getDimensions(), 1);
    const std::string rule(59, '=');
    // Only the log up to " A: " is compared, since the fitted sigmoid numbers follow there.
    EXPECT_EQ(log.str().substr(0, log.str().find(" A: ")),
              rule + "\nStarting to learn an ensemble classifier...\nBoosting rounds: 10\n"
                     "Number of classes: 2\nData dimensionality: 1\n"
                     "# Training instances for class 0: 2\n# Training instances for class 1: 2\n" +
                  rule + "\nPerforming boosting round number: 0\nComputing sigmoid parameters...\n");
    // The sigmoid turns the two scores into probabilities on the right sides of one half.
    EXPECT_GT(c.evaluateFeaturePoint(point({1.5f}), BOOSTING_SIGMOID), 0.5f);
    EXPECT_LT(c.evaluateFeaturePoint(point({3.5f}), BOOSTING_SIGMOID), 0.5f);
}

// A small training set together with the stump that the first round must choose for it.
struct StumpCase {
    const char* what;
    int dims;
    std::vector<Sample> samples;
    int feature;
    float p, theta, J_wse;
};

class FirstStump : public ::testing::TestWithParam<StumpCase> {};

TEST_P(FirstStump, IsTheBestWithTheTieRules) {
    const StumpCase& c = GetParam();
    TrainingSet set(c.dims, c.samples);
    AdaBoostClassifier a;
    ::testing::internal::CaptureStdout();  // the sigmoid fit may report on degenerate data
    // A single round means that the choice rests on the starting weights alone.
    ASSERT_TRUE(a.trainClassifier(&set.data, 1, nullptr));
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(a.getNumberOfRounds(), 1u);
    const DecisionStump& s = a.stumps()[0];
    EXPECT_EQ(s.featureNumber, c.feature);
    EXPECT_EQ(s.p, c.p);
    EXPECT_EQ(s.theta, c.theta);
    EXPECT_FLOAT_EQ(s.J_wse, c.J_wse);
    // At error 0 the formula would divide by zero, so the weight is checked only above it. Error
    // 0.25 gives log 3, about 1.1, and error 0.5 gives 0, a stump without a say.
    if (c.J_wse > 0) {
        EXPECT_FLOAT_EQ(s.alpha, std::log((1 - c.J_wse) / c.J_wse));
    }
}

// Each row pins one rule of the search. In LowerThresholdWins both x < 1.5 and x < 3.5 misclassify
// one sample of four, and the lower one must win. RepeatedValues shows that each class starts with
// half of the total weight: the two negatives weigh 0.25 each, so misclassifying the one at 1
// costs 0.25 and not 1/3.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstStump,
    ::testing::Values(
        StumpCase{"Reversed", 1, {{{3}, 1}, {{4}, 1}, {{1}, 0}, {{2}, 0}}, 0, -1.0f, 2.5f, 0.0f},
        StumpCase{"LowerFeatureWins", 2, {{{1, 1}, 1}, {{2, 2}, 1}, {{3, 3}, 0}, {{4, 4}, 0}}, 0,
                  1.0f, 2.5f, 0.0f},
        StumpCase{"LaterFeatureWhenBetter", 2,
                  {{{1, 1}, 1}, {{3, 2}, 1}, {{2, 3}, 0}, {{4, 4}, 0}}, 1, 1.0f, 2.5f, 0.0f},
        StumpCase{"LowerThresholdWins", 1, {{{1}, 1}, {{2}, 0}, {{3}, 1}, {{4}, 0}}, 0, 1.0f,
                  1.5f, 0.25f},
        StumpCase{"ParityPlusAtEqualThreshold", 1, {{{1}, 1}, {{1}, 0}}, 0, 1.0f, 1.0f, 0.5f},
        // Equal values are never split: thresholds 1 and 1.5 only.
        StumpCase{"RepeatedValues", 1, {{{1}, 1}, {{1}, 0}, {{2}, 0}}, 0, 1.0f, 1.5f, 0.25f}),
    [](const ::testing::TestParamInfo<StumpCase>& info) { return info.param.what; });

TEST(AdaBoostTraining, ReachesZeroTrainingErrorAndFitsTheSigmoid) {
    // No single stump separates these; the ensemble must.
    TrainingSet set(1, {{{1}, 1}, {{2}, 1}, {{5}, 1}, {{3}, 0}, {{4}, 0}, {{6}, 0}});
    // The best single stump, x < 2.5, still gets the positive at 5 wrong, so more than one round
    // is needed.
    AdaBoostClassifier c;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(c.trainClassifier(&set.data, 40, nullptr));
    ::testing::internal::GetCapturedStdout();
    EXPECT_GT(c.getNumberOfRounds(), 1u);
    float alphaSum = 0;
    for (const DecisionStump& s : c.stumps()) alphaSum += s.alpha;
    // Exact equality works because the sum is taken here in stump order and in float; another
    // order could round differently.
    EXPECT_EQ(c.getNormalizer(), alphaSum);

    std::vector<float> score, prob;
    for (const FeatureVector& v : set.vectors) {
        float raw = c.evaluateFeaturePoint(v, BOOSTING_RAW);
        // The sign of the raw sum is the decision, and it must be right for each training sample.
        EXPECT_EQ(raw > 0, v.getTargetClass() == 1) << "value " << v[0];
        float ratio = c.evaluateFeaturePoint(v, BOOSTING_RATIO);
        EXPECT_FLOAT_EQ(ratio, raw / alphaSum);
        score.push_back(raw);
        prob.push_back(c.evaluateFeaturePoint(v, BOOSTING_SIGMOID));
    }
    EXPECT_LT(c.getA(), 0.0);  // a higher score means a more likely positive
    // A higher score must not get a lower probability. Equality is allowed, since close scores may
    // round to the same float.
    for (size_t i = 0; i < score.size(); ++i)
        for (size_t j = 0; j < score.size(); ++j)
            if (score[i] < score[j]) {
                EXPECT_LE(prob[i], prob[j]);
            }
    for (size_t i = 0; i < prob.size(); ++i)
        EXPECT_EQ(prob[i] > 0.5f, set.vectors[i].getTargetClass() == 1);
}

TEST(AdaBoostTraining, UpdateModes) {
    const std::vector<Sample> samples{{{1}, 1}, {{2}, 0}, {{3}, 1}, {{4}, 0}};
    // Round 0 takes x < 1.5 (error 0.25): only the sample at 3 is misclassified.
    {
        TrainingSet set(1, samples);
        AdaBoostClassifier c;
        c.setUpdateMode(1);
        ASSERT_TRUE(c.trainClassifier(&set.data, 1, nullptr));
        // The stump's weight is log(0.75 / 0.25) = log 3, so mode 1 multiplies the misclassified
        // weight by 3, from 0.25 to 0.75. The others stay as they are, and the weights are not
        // scaled back to a sum of 1.
        EXPECT_EQ(c.getTrainingWeights(), (std::vector<float>{0.25f, 0.25f, 0.75f, 0.25f}));
    }
    {
        TrainingSet set(1, samples);
        AdaBoostClassifier c;
        ASSERT_TRUE(c.trainClassifier(&set.data, 1, nullptr));
        const std::vector<float>& w = c.getTrainingWeights();
        ASSERT_EQ(w.size(), 4u);
        // The default mode goes the other way: correctly classified samples shrink by 0.25 / 0.75
        // = 1/3 and the misclassified one keeps 0.25. The ratio of 3 to 1 is the same as in mode
        // 1.
        EXPECT_FLOAT_EQ(w[0], 0.25f / 3);
        EXPECT_FLOAT_EQ(w[1], 0.25f / 3);
        EXPECT_FLOAT_EQ(w[2], 0.25f);
        EXPECT_FLOAT_EQ(w[3], 0.25f / 3);
        // Further rounds continue from these weights.
        c.performRounds(1);
        EXPECT_EQ(c.getNumberOfRounds(), 2u);
        // Without weights, performRounds only prints its message; the two stumps already learned
        // must stay.
        c.clearTrainingWeights();
        ::testing::internal::CaptureStdout();
        c.performRounds(1);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "No training data available or invalid weights!\n");
        EXPECT_EQ(c.getNumberOfRounds(), 2u);
    }
}

// Stores without samples, or without samples of both classes, fail a check, while three classes
// are refused by a false return and a log message.
TEST(AdaBoostTraining, RefusesBadStores) {
    AdaBoostClassifier c;
    {
        TrainingSet onlyPositives(1, {{{1}, 1}, {{2}, 1}});
        EXPECT_EQ(failedCheck([&] { c.trainClassifier(&onlyPositives.data, 5, nullptr); }),
                  "data->getSamplesOfClass(0)->size() > 0 && "
                  "data->getSamplesOfClass(1)->size() > 0");
    }
    {
        Data empty(1, 2);
        EXPECT_EQ(failedCheck([&] { c.trainClassifier(&empty, 5, nullptr); }),
                  "samples->size() > 0");
    }
    {
        TrainingSet three(1, {{{1}, 1}, {{2}, 0}, {{3}, 2}}, 3);
        std::ostringstream log;
        EXPECT_FALSE(c.trainClassifier(&three.data, 5, &log));
        EXPECT_EQ(log.str(),
                  "ERROR: Discrete AdaBoost only supports two class classification problems!\n");
    }
    // The same classifier went through all the refusals, so this shows that none of them left a
    // model, dimensions or training data behind.
    EXPECT_FALSE(c.validModel());
    EXPECT_EQ(c.getDimensions(), -1);
    ::testing::internal::CaptureStdout();
    c.performRounds(3);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "No training data available or invalid weights!\n");
}

TEST(AdaBoostTraining, AllZeroVotesGiveAFiniteSigmoid) {
    // No rounds: every decision value is 0, and the fit only sets the prior's log-odds in B.
    TrainingSet set(1, {{{1}, 1}, {{2}, 0}, {{3}, 0}, {{4}, 0}});
    AdaBoostClassifier c;
    // Training reports success even with zero rounds, although there is no valid model afterwards.
    ASSERT_TRUE(c.trainClassifier(&set.data, 0, nullptr));
    EXPECT_FALSE(c.validModel());
    EXPECT_EQ(c.getNormalizer(), 0.0f);
    EXPECT_EQ(c.getA(), 0.0);
    // Targets 2/3 for the positive and 1/5 for each negative: mean 19/60.
    EXPECT_NEAR(c.getB(), std::log(41.0 / 19.0), 1e-4);
    EXPECT_EQ(c.evaluateFeaturePoint(point({2}), BOOSTING_RAW), 0.0f);
    // With A = 0 the sigmoid is 1 / (1 + exp(B)). For B = log(41/19) that is 19/60 for any input,
    // the mean of the targets (2/3 + 3 * 1/5) / 4.
    EXPECT_NEAR(c.evaluateFeaturePoint(point({2}), BOOSTING_SIGMOID), 19.0 / 60.0, 1e-4);
}

// At (3, -1) the first stump votes +1 as 3 < 5, the second -2 as -1 is not above 0, and the third
// +4 as -1 > -5. The last argument limits how many stumps vote, giving 1, then -1, then 3.
TEST(AdaBoostEvaluation, FirstNStumpsAndModes) {
    AdaBoostClassifier c = threeStumps();
    FeatureVector v = point({3, -1});  // votes +1, -2, +4
    EXPECT_EQ(c.evaluateFeaturePoint(v, BOOSTING_RAW, 1), 1.0f);
    EXPECT_EQ(c.evaluateFeaturePoint(v, BOOSTING_RAW, 2), -1.0f);
    // A count of 0 means all stumps, so it must agree with 3; a count above the number of stumps
    // fails a check.
    EXPECT_EQ(c.evaluateFeaturePoint(v, BOOSTING_RAW, 0), 3.0f);
    EXPECT_EQ(c.evaluateFeaturePoint(v, BOOSTING_RAW, 3), 3.0f);
    // A mode outside the known ones falls back to the raw sum.
    EXPECT_EQ(c.evaluateFeaturePoint(v, (Boosting_Normalization)7, 0), 3.0f);
    EXPECT_THROW(c.evaluateFeaturePoint(v, BOOSTING_RAW, 4), vision::CheckFailure);
    // A * 3 + B = 0 gives one half.
    EXPECT_EQ(c.evaluateFeaturePoint(v, BOOSTING_SIGMOID), 0.5f);
    EXPECT_EQ(c.evaluateFeaturePoint(point({3, 1}), BOOSTING_RATIO), 1.0f);  // all positive
    // The classifier was read with two dimensions, so a point with one value is refused.
    EXPECT_THROW(c.evaluateFeaturePoint(point({3}), BOOSTING_RAW), vision::CheckFailure);

    // One stump with weight 1000, A = 1 and B = 1000 pushes the exponent to 2000 or down to 0.
    std::istringstream big("2\n1\t\n0\t1\t1000\t0.1\t5\t\n1\t1000\n");
    AdaBoostClassifier b;
    big >> b;
    float far = b.evaluateFeaturePoint(point({0, 0}), BOOSTING_SIGMOID);  // z = 2000
    // exp(2000) overflows a double, which ends near exp(709). The result must still come out as
    // practically zero, not as the NaN that dividing infinity by infinity would give.
    EXPECT_FALSE(std::isnan(far));
    EXPECT_GE(far, 0.0f);
    EXPECT_LT(far, 1e-30f);
    float near1 = b.evaluateFeaturePoint(point({9, 0}), BOOSTING_SIGMOID);  // z = 0: 0.5
    EXPECT_EQ(near1, 0.5f);
}

// The stumps arrive with features 2, 0, 1, 0 and weights 1 to 4, so sorting has to move whole
// stumps and not just their feature numbers.
TEST(AdaBoostEvaluation, SortModelOrdersByFeature) {
    std::istringstream in("3\n4\t\n2\t1\t1\t0.1\t1\t\n0\t1\t2\t0.1\t2\t\n1\t1\t3\t0.1\t3\t\n"
                          "0\t-1\t4\t0.1\t4\t\n0\t0\n");
    AdaBoostClassifier c;
    in >> c;
    c.sortModel();
    const std::vector<DecisionStump> s = c.getAllStumps();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].featureNumber, 0);
    EXPECT_EQ(s[1].featureNumber, 0);
    EXPECT_EQ(s[2].featureNumber, 1);
    EXPECT_EQ(s[2].alpha, 3.0f);  // the fields move with their stump
    EXPECT_EQ(s[3].featureNumber, 2);
    EXPECT_EQ(s[3].theta, 1.0f);
    // Two stumps share feature 0 and their order is left open, so only the sum of their weights, 2
    // + 4, is checked.
    EXPECT_EQ(s[0].alpha + s[1].alpha, 6.0f);
    EXPECT_EQ(c.getNormalizer(), 10.0f);
}

// Pins the text byte by byte. The float 0.1 shows as 0.100000001490116 because 15 digits reveal
// its rounding, and those digits are enough to read the same float back.
TEST(ClassifierFile, ExactLayout) {
    const std::string f = scratchFile("three.class");
    ASSERT_TRUE(threeStumps().saveClassifier(f));
    EXPECT_EQ(readFile(f),
              "2\n3\t\n"
              "0\t1\t1\t0.100000001490116\t5\t\n"
              "1\t-1\t2\t0.200000002980232\t0\t\n"
              "1\t-1\t4\t0.300000011920929\t-5\t\n"
              "1\t-3\n");
    // Writing a classifier must not leave its own precision on the caller's stream.
    std::ostringstream out;
    out.precision(4);
    out << threeStumps();
    EXPECT_EQ(out.precision(), 4);
}

// The stump fields are floats, which 15 digits restore exactly, so they are compared for equality.
// A and B are doubles, which may need 17 digits, hence the small relative tolerance.
TEST(ClassifierFile, RoundTripOfATrainedClassifier) {
    TrainingSet set(2, {{{1, 0.3f}, 1}, {{2, 0.1f}, 1}, {{5, 0.7f}, 1}, {{3, 0.2f}, 0},
                        {{4, 0.9f}, 0}, {{6, 0.4f}, 0}});
    AdaBoostClassifier c;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(c.trainClassifier(&set.data, 12, nullptr));
    ::testing::internal::GetCapturedStdout();
    const std::string f = scratchFile("trained.class");
    ASSERT_TRUE(c.saveClassifier(f));
    AdaBoostClassifier back;
    ASSERT_TRUE(back.loadClassifier(f));
    ASSERT_EQ(back.getNumberOfRounds(), c.getNumberOfRounds());
    for (unsigned i = 0; i < c.getNumberOfRounds(); ++i) {
        const DecisionStump &a = c.stumps()[i], &b = back.stumps()[i];
        EXPECT_EQ(a.featureNumber, b.featureNumber);
        EXPECT_EQ(a.p, b.p);
        EXPECT_EQ(a.alpha, b.alpha);
        EXPECT_EQ(a.J_wse, b.J_wse);
        EXPECT_EQ(a.theta, b.theta);
    }
    EXPECT_EQ(back.getNormalizer(), c.getNormalizer());
    EXPECT_EQ(back.getDimensions(), 2);
    EXPECT_NEAR(back.getA(), c.getA(), 1e-13 * std::fabs(c.getA()));
    EXPECT_NEAR(back.getB(), c.getB(), 1e-13 * std::fabs(c.getB()) + 1e-300);
    for (const FeatureVector& v : set.vectors)
        EXPECT_EQ(back.evaluateFeaturePoint(v, BOOSTING_RAW), c.evaluateFeaturePoint(v, BOOSTING_RAW));
}

TEST(ClassifierFile, NothingToWriteAndUnwritable) {
    const std::string f = scratchFile("empty.class");
    EXPECT_FALSE(AdaBoostClassifier().saveClassifier(f));
    // An untrained classifier is refused without leaving an empty file behind.
    EXPECT_FALSE(fileExists(f));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(threeStumps().saveClassifier(scratchFile("no/such/dir.class")));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("could not create file"),
              std::string::npos);
}

// A damaged classifier text and the part of the error message that must name its fault.
struct BadFile {
    const char* what;
    const char* text;
    const char* why;
};

class ClassifierFileRefused : public ::testing::TestWithParam<BadFile> {};

TEST_P(ClassifierFileRefused, LoadsNothing) {
    const std::string f = scratchFile("bad.class");
    writeFile(f, GetParam().text);
    // Loading starts from a working classifier, so the checks below can tell that a refused file
    // changed nothing: still 3 stumps, the sum 1 + 2 + 4 = 7, two dimensions and B = -3.
    AdaBoostClassifier c = threeStumps();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(c.loadClassifier(f));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(GetParam().why), std::string::npos) << err;
    EXPECT_EQ(c.getNumberOfRounds(), 3u);
    EXPECT_EQ(c.getNormalizer(), 7.0f);
    EXPECT_EQ(c.getDimensions(), 2);
    EXPECT_EQ(c.getB(), -3.0);
}

// 4000000000 is above the largest 32-bit int, 2147483647, yet must be reported as written. Stumps
// are counted from 0, so a file that promises two and holds one ends before stump 1. With two
// dimensions only features 0 and 1 exist, which makes 2 the first number refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassifierFileRefused,
    ::testing::Values(
        BadFile{"Empty", "", "stump count are missing"},
        BadFile{"NegativeCount", "2\n-1\t\n1\t2\n", "stump count -1 out of range"},
        BadFile{"HugeCount", "2\n4000000000\t\n", "stump count 4000000000 out of range"},
        BadFile{"NegativeDims", "-2\n1\t\n0\t1\t1\t0.1\t5\t\n1\t2\n", "dimensions -2 out of range"},
        BadFile{"Truncated", "2\n2\t\n0\t1\t1\t0.1\t5\t\n", "ends before stump 1 of 2"},
        BadFile{"FeatureOutside", "2\n1\t\n2\t1\t1\t0.1\t5\t\n1\t2\n", "feature number 2"},
        BadFile{"NoSigmoid", "2\n1\t\n0\t1\t1\t0.1\t5\t\n", "A and B are missing"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return info.param.what; });

TEST(ClassifierFile, MissingFile) {
    AdaBoostClassifier c;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(c.loadClassifier(scratchFile("missing.class")));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("could not open file"),
              std::string::npos);
}

// The printed order differs from the file's: theta comes second here but last in a stump line.
TEST(ClassifierConsole, PrintEnsemble) {
    std::istringstream in("1\n1\t\n0\t-1\t0.5\t0.25\t2\t\n0\t0\n");
    AdaBoostClassifier c;
    in >> c;
    ::testing::internal::CaptureStdout();
    c.printEnsemble();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Feature number: 0\nTheta: 2\np: -1\nalpha: 0.5\nJ_wse: 0.25\n" +
                  std::string(45, '-') + "\n" + std::string(64, '=') + "\n");
}

TEST(DataStore, ClassListsAndChecks) {
    // The third vector gets no data and so keeps class -1, which should put it in the unlabelled
    // list.
    std::vector<FeatureVector> v(3, FeatureVector(10));
    v[0].setData(std::vector<float>(10, 0.0f), 0, 1.0f);
    v[1].setData(std::vector<float>(10, 0.0f), 1, 1.0f);
    Data d(10, 2);
    d.addSampleVector(v);
    EXPECT_EQ(d.getNumSamples(), 3);
    EXPECT_EQ(d.getDimensionality(), 10);
    EXPECT_EQ(d.getNumClasses(), 2);
    ASSERT_EQ(d.getSamplesOfClass(0)->size(), 1u);
    // Compares addresses, not contents: the store must point at the caller's own vectors.
    EXPECT_EQ((*d.getSamplesOfClass(0))[0], &v[0]);
    EXPECT_EQ((*d.getSamplesOfClass(1))[0], &v[1]);
    EXPECT_EQ((*d.getSamplesOfClass(-1))[0], &v[2]);
    EXPECT_EQ(d.getAllSamples()->size(), 3u);

    EXPECT_EQ(failedCheck([&] { d.getSamplesOfClass(2); }), "c >= -1 && c < m_C");
    FeatureVector wrongSize(3), classTwo(10), classMinusTwo(10);
    classTwo.setData(std::vector<float>(10), 2, 1.0f);
    // setData takes any class number; the range is checked only when the vector enters a store.
    classMinusTwo.setData(std::vector<float>(10), -2, 1.0f);
    EXPECT_EQ(failedCheck([&] { d.addSample(&wrongSize); }), "s->numDims() == m_D");
    EXPECT_EQ(failedCheck([&] { d.addSample(&classTwo); }), "s->getTargetClass() < m_C");
    EXPECT_EQ(failedCheck([&] { d.addSample(&classMinusTwo); }), "s->getTargetClass() >= -1");
    // The first vector would be accepted and the second has the wrong size, so the unchanged count
    // shows that checking finishes before adding starts.
    std::vector<FeatureVector> mixed{FeatureVector(10), FeatureVector(4)};
    EXPECT_THROW(d.addSampleVector(mixed), vision::CheckFailure);
    EXPECT_EQ(d.getNumSamples(), 3);  // nothing of the refused vector was added

    // The constructor accepts -1 classes, but then a class would have to be both below -1 and at
    // least -1, so even an unlabelled sample is refused.
    Data noClasses(10, -1);
    FeatureVector unlabelled(10);
    EXPECT_THROW(noClasses.addSample(&unlabelled), vision::CheckFailure);

    d.clear();
    EXPECT_EQ(d.getNumSamples(), 0);
    EXPECT_TRUE(d.getAllSamples()->empty());
    EXPECT_EQ(d.getSamplesOfClass(0)->size(), 1u);  // class lists stay
}

}  // namespace
