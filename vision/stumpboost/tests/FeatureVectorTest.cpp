/*
 * Exercises FeatureVector with values worked out by hand: construction, arithmetic, distance
 * measures, normalisations, statistics, word parsing, and file and stream input and output. Most
 * cases build a vector from a plain list through one helper, apply an operation and compare the
 * raw data. Violated preconditions are caught as the text of the failed condition, so rewording a
 * condition in the library breaks these tests even when behaviour stays the same. Recoverable
 * errors are instead checked through captured standard error, where the exact wording matters too.
 * File cases write to scratch paths derived from the running test, so they share no state.
 */
#include "stumpboost/FeatureVector.hpp"

#include "TestFiles.hpp"
#include "common/Check.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <sstream>

using namespace boosttest;

namespace {

// Starts from an undefined vector and lets the assignment size it, so target class and instance
// weight hold the defaults -1 and 1, not values chosen by the caller.
FeatureVector fv(std::vector<float> values) {
    FeatureVector v;
    v = values;
    return v;
}

TEST(FeatureVector, ConstructionAndChecks) {
    // A default-constructed vector has no size yet, so even asking for its dimensions fails a
    // check instead of returning 0.
    FeatureVector fresh;
    EXPECT_FALSE(fresh.isValid());
    EXPECT_EQ(failedCheck([&] { fresh.numDims(); }), "m_bSizeDefined");
    EXPECT_EQ(failedCheck([&] { fresh.initBins(); }), "m_bSizeDefined");
    EXPECT_EQ(failedCheck([&] { fresh.getSum(); }), "isValid()");
    EXPECT_EQ(failedCheck([&] { std::ostringstream o; o << fresh; }), "fv.m_bSizeDefined");

    // Giving a size is enough to make the vector valid: three zeros, class -1 and weight 1.
    // Indices 0 to 2 pass, and each end of the range has its own condition text.
    FeatureVector v(3);
    EXPECT_TRUE(v.isValid());
    EXPECT_EQ(v.numDims(), 3);
    EXPECT_EQ(v.getTargetClass(), -1);
    EXPECT_EQ(v.getInstanceWeight(), 1.0f);
    EXPECT_EQ(v.getData(), std::vector<float>(3, 0.0f));
    EXPECT_EQ(v.idx(2), 2);
    EXPECT_EQ(failedCheck([&] { v.idx(3); }), "x < m_nDims");
    EXPECT_EQ(failedCheck([&] { v.idx(-1); }), "x >= 0");
    // Two values offered to a vector of three bins: setData never resizes, unlike assignment from
    // a std::vector, which takes over the new length.
    EXPECT_EQ(failedCheck([&] { v.setData(std::vector<float>(2), 1, 1.0f); }),
              "nTotalBins == (int)data.size()");

    v.setData(std::vector<double>{0.1, 2.0, 3.0}, 1, 0.5f);
    EXPECT_EQ(v[0], 0.1f);  // rounded to float
    EXPECT_EQ(v.getTargetClass(), 1);
    FeatureVector copy(v);
    EXPECT_EQ(copy.getData(), v.getData());
    EXPECT_EQ(copy.getTargetClass(), 1);
    EXPECT_EQ(copy.getInstanceWeight(), 0.5f);
    copy = std::vector<double>{1.0};  // resets class and weight
    EXPECT_EQ(copy.numDims(), 1);
    EXPECT_EQ(copy.getTargetClass(), -1);
    EXPECT_EQ(copy.getInstanceWeight(), 1.0f);
}

TEST(FeatureVector, ArithmeticAndPairChecks) {
    // The dot product expected below is 1*4 + 2*5 + 3*6 = 32.
    FeatureVector a = fv({1, 2, 3}), b = fv({4, 5, 6});
    EXPECT_EQ((a + b).getData(), (std::vector<float>{5, 7, 9}));
    EXPECT_EQ((b - a).getData(), (std::vector<float>{3, 3, 3}));
    EXPECT_EQ((a * 2.0f).getData(), (std::vector<float>{2, 4, 6}));
    EXPECT_EQ((a / 2.0f).getData(), (std::vector<float>{0.5f, 1, 1.5f}));
    EXPECT_EQ((a + 1.0f).getData(), (std::vector<float>{2, 3, 4}));
    EXPECT_EQ(a.dot(b), 32.0f);
    EXPECT_EQ(a.getData(), (std::vector<float>{1, 2, 3}));  // free operators copy
    // Unlike the free operators above, addVector changes its object, so from here on a holds {5,
    // 7, 9}.
    a.addVector(b);
    EXPECT_EQ(a.getData(), (std::vector<float>{5, 7, 9}));

    FeatureVector two = fv({1, 2}), invalid;
    // Member and free operators carry separate checks with different texts (m_nDims against
    // a.m_nDims), so each form needs its own case.
    EXPECT_EQ(failedCheck([&] { a += two; }), "m_nDims == other.m_nDims");
    EXPECT_EQ(failedCheck([&] { a.dot(invalid); }), "isValid() && other.isValid()");
    EXPECT_EQ(failedCheck([&] { (void)(a + two); }), "a.m_nDims == b.m_nDims");
    EXPECT_EQ(failedCheck([&] { (void)(invalid - a); }), "a.isValid() && b.isValid()");
    EXPECT_EQ(failedCheck([&] { (void)(invalid * 2.0f); }), "a.isValid()");
    // compSSD compares total bin counts where += compares dimensions; here it is 2 bins against 3.
    EXPECT_EQ(failedCheck([&] { a.compSSD(two); }), "other.calcTotalNumBins() == nTotalBins");
    EXPECT_EQ(failedCheck([&] { a.normalizeEntries({1, 2}); }),
              "(int)vBinFactors.size() == nTotalBins");
}

TEST(FeatureVector, CrossProduct) {
    EXPECT_EQ(fv({1, 0, 0}).cross(fv({0, 1, 0})).getData(), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(fv({0, 0, 1}).cross(fv({1, 0, 0})).getData(), (std::vector<float>{0, 1, 0}));
    ::testing::internal::CaptureStderr();
    // A wrong dimension count fails no check here: cross reports on standard error and returns
    // zeros of the input's size, so a caller gets a usable vector back.
    EXPECT_EQ(fv({1, 2}).cross(fv({3, 4})).getData(), (std::vector<float>{0, 0}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error in FeatureVector::cross(): Operation only defined for 3 dimensions!\n");
}

TEST(FeatureVector, Measures) {
    FeatureVector p = fv({0.25f, 0.75f});
    // Identical distributions overlap fully: the square roots of the products sum to 0.25 + 0.75 =
    // 1, whose negative logarithm is 0. With no overlap the sum is 0 and the logarithm would be
    // infinite, so FLT_MAX stands in.
    EXPECT_EQ(p.compBhattacharyya(p, false), 0.0f);
    EXPECT_EQ(fv({1, 0}).compBhattacharyya(fv({0, 1}), false), FLT_MAX);
    EXPECT_NEAR(fv({2, 2}).compBhattacharyya(fv({2, 2}), true), 0.0f, 1e-7);  // sums 4: k = 1/16
    EXPECT_EQ(fv({1, 0}).compIntersection(fv({0, 1}), false), 0.0f);
    EXPECT_EQ(fv({1, 3}).compIntersection(fv({1, 3}), true), 1.0f);
    // Sums the smaller entry of each pair: min(1,2) + min(3,1) = 2. The normalised form divides
    // that 2 by each vector's own sum, 3 and 4, and averages the two ratios.
    EXPECT_EQ(fv({1, 3}).compIntersection(fv({2, 1}), false), 2.0f);
    EXPECT_EQ(fv({1, 3}).compIntersection(fv({2, 1}), true), (2.0f / 3.0f + 2.0f / 4.0f) * 0.5f);
    EXPECT_EQ(fv({1, 2}).compCorrelation(fv({3, 4})), 11.0f);
    // Plain sum of squared differences, 2*2 + 3*3 = 13, with neither root nor mean taken.
    EXPECT_EQ(fv({1, 2}).compSSD(fv({3, 5})), 13.0f);
    float mn, mx;
    fv({3, -1, 2}).getMinMax(mn, mx);
    EXPECT_EQ(mn, -1.0f);
    EXPECT_EQ(mx, 3.0f);
    // With no entries the search keeps its starting bounds, so the minimum comes out larger than
    // the maximum.
    FeatureVector(0).getMinMax(mn, mx);
    EXPECT_EQ(mn, 1e11f);
    EXPECT_EQ(mx, -1e11f);
}

// One table row: op changes the vector in place, in is the start and out the expected result; what
// labels a failure.
struct NormCase {
    const char* what;
    std::function<void(FeatureVector&)> op;
    std::vector<float> in, out;
};

TEST(FeatureVector, Normalisations) {
    const float r2 = (float)(1.0 / std::sqrt(2.0));
    // For {2, 4, 6} the mean is 4 and the sample variance (4 + 0 + 4) / 2 = 4. The unit var row
    // divides by that variance, giving -2/4 = -0.5, while the std dev row divides by its root 2,
    // giving -1. Flat input has zero variance and must yield zeros, not NaN. Energy divides by the
    // sum (2/4), energy2 by the Euclidean length (3/5), entries by one factor per bin, and vector
    // scales the sum to its argument: {1, 4} sums to 5, so 10 doubles it.
    const NormCase cases[] = {
        {"unit var 123", [](FeatureVector& v) { v.normalizeZeroMeanUnitVar(); }, {1, 2, 3}, {-1, 0, 1}},
        {"unit var 246", [](FeatureVector& v) { v.normalizeZeroMeanUnitVar(); }, {2, 4, 6}, {-0.5f, 0, 0.5f}},
        {"unit var flat", [](FeatureVector& v) { v.normalizeZeroMeanUnitVar(); }, {5, 5, 5}, {0, 0, 0}},
        {"std dev 246", [](FeatureVector& v) { v.normalizeZeroMeanUnitStdDev(); }, {2, 4, 6}, {-1, 0, 1}},
        {"std dev2 13", [](FeatureVector& v) { v.normalizeZeroMeanUnitStdDev2(); }, {1, 3}, {-r2, r2}},
        {"mean", [](FeatureVector& v) { v.subtractMean(); }, {1, 2, 6}, {-2, -1, 3}},
        {"energy", [](FeatureVector& v) { v.normalizeEnergy(); }, {2, 2}, {0.5f, 0.5f}},
        {"energy2", [](FeatureVector& v) { v.normalizeEnergy2(); }, {3, 4}, {0.6f, 0.8f}},
        {"entries", [](FeatureVector& v) { v.normalizeEntries({2, 4}); }, {3, 4}, {1.5f, 1}},
        {"vector", [](FeatureVector& v) { v.normalizeVector(10); }, {1, 4}, {2, 8}},
    };
    for (const NormCase& c : cases) {
        FeatureVector v = fv(c.in);
        c.op(v);
        // Must be fatal, because the loop below indexes v up to the expected size.
        ASSERT_EQ(v.numDims(), (int)c.out.size()) << c.what;
        for (size_t i = 0; i < c.out.size(); ++i) EXPECT_FLOAT_EQ(v[(int)i], c.out[i]) << c.what;
    }
}

TEST(FeatureVector, Statistics) {
    std::vector<float> mean, var;
    // First dimension: values 0 and 2, mean 1, variance (1 + 1) / 2 = 1, dividing by n where the
    // normalisations above divide by n - 1.
    computeFeatureStatistics({fv({0, 2}), fv({2, 2})}, mean, var);
    EXPECT_EQ(mean, (std::vector<float>{1, 2}));
    EXPECT_EQ(var, (std::vector<float>{1, 0}));  // population variance
    EXPECT_EQ(failedCheck([&] { computeFeatureStatistics({}, mean, var); }),
              "vFeatureVectors.size() >= 1");
    EXPECT_EQ(failedCheck([&] { computeFeatureStatistics({fv({0, 2}), fv({1})}, mean, var); }),
              "vFeatureVectors[i].numDims() == nDims");
    // Validity has to be tested before the size: numDims() on an undefined vector would fail its
    // own check and report m_bSizeDefined instead.
    EXPECT_EQ(failedCheck([&] { computeFeatureStatistics({fv({0}), FeatureVector()}, mean, var); }),
              "vFeatureVectors[i].isValid()");
}

TEST(FeatureVector, Words) {
    EXPECT_EQ(extractWords("Dimensions: dimensions:"),
              (std::vector<std::string>{"Dimensions:", "dimensions:"}));
    // A leading or trailing blank produces an empty word, while a run of blanks between words
    // counts as one separator.
    EXPECT_EQ(extractWords(" a"), (std::vector<std::string>{"", "a"}));
    EXPECT_EQ(extractWords("a   b  "), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(extractWords("one"), (std::vector<std::string>{"one"}));
    EXPECT_TRUE(readKeyWord("  data: 1 2", "Data: data:"));
    ::testing::internal::CaptureStderr();
    // The second argument lists accepted spellings separated by blanks; the error message names
    // only the first.
    std::istringstream in("Format:");
    EXPECT_FALSE(readKeyWord(in, "Data: data:"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error loading file: Expected key word 'Data:', found 'Format:' instead!\n");
}

TEST(FeatureVectorFile, ExactLayout) {
    const std::string f = scratchFile("zeros.fv");
    // Pins the format byte by byte, including the blank after the last value and the defaults for
    // class and weight.
    ASSERT_TRUE(FeatureVector(3).save(f));
    EXPECT_EQ(readFile(f),
              "FeatureVector\nDimensions:\n3\nFormat:\nAscii\nTargetClass:\n-1\n"
              "InstanceWeight:\n1\nData:\n0 0 0 \n");
}

TEST(FeatureVectorFile, RoundTrip) {
    const std::string f = scratchFile("v.fv");
    FeatureVector v(3);
    // 0.1f and 1e-7f have no exact binary form, so equality after loading shows that the written
    // digits are enough to restore the same floats.
    v.setData(std::vector<float>{0.1f, 2.0f, 1e-7f}, 1, 0.25f);
    ASSERT_TRUE(v.save(f));
    EXPECT_EQ(readFile(f),
              "FeatureVector\nDimensions:\n3\nFormat:\nAscii\nTargetClass:\n1\n"
              "InstanceWeight:\n0.25\nData:\n0.1 2 1e-07 \n");
    FeatureVector back;
    ASSERT_TRUE(back.load(f, false));
    EXPECT_EQ(back.getData(), v.getData());
    EXPECT_EQ(back.getTargetClass(), 1);
    EXPECT_EQ(back.getInstanceWeight(), 0.25f);
}

// dims, targetClass and weight are compared only when ok is true; refused files leave them at 0.
// An empty message matches any output, because find("") succeeds at position 0.
struct LoadCase {
    const char* what;
    const char* text;
    bool ok;
    int dims, targetClass;
    float weight;
    const char* message;  // part of standard error, or ""
};

class FeatureVectorLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(FeatureVectorLoad, ReadsOrRefuses) {
    const LoadCase& c = GetParam();
    const std::string f = scratchFile("in.fv");
    writeFile(f, c.text);
    // Begins with a valid vector so that a refused load which left old contents behind would be
    // noticed.
    FeatureVector v = fv({9, 9});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(v.load(f, false), c.ok);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    if (!c.ok) {
        EXPECT_FALSE(v.isValid());  // nothing of the file, nothing of before
        return;
    }
    EXPECT_EQ(v.numDims(), c.dims);
    EXPECT_EQ(v.getTargetClass(), c.targetClass);
    EXPECT_EQ(v.getInstanceWeight(), c.weight);
}

// NoTargetClass still loads: the mismatched key word uses up "InstanceWeight:", the next check
// then meets 0.5, and the weight stays 1. DimsBeyondTheFile is within the dimension limit but
// needs one digit per value plus separators, 2 * 16777216 - 1 = 33554431 bytes, more than the file
// has. The what strings become test names, so they must be unique and use only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, FeatureVectorLoad,
    ::testing::Values(
        LoadCase{"LowerCase",
                 "featurevector dimensions: 2 format: ascii targetclass: 0 instanceweight: 2 "
                 "data: 1 2",
                 true, 2, 0, 2.0f, ""},
        LoadCase{"NoTargetClass",
                 "FeatureVector\nDimensions:\n2\nFormat:\nAscii\nInstanceWeight:\n0.5\nData:\n1 2\n",
                 true, 2, -1, 1.0f, "found '0.5' instead"},
        LoadCase{"Binary", "FeatureVector Dimensions: 2 Format: Binary TargetClass: 1 InstanceWeight: 1 Data:", false, 0, 0, 0,
                 "    Sorry! Not implemented yet!\n"},
        LoadCase{"UnknownFormat", "FeatureVector Dimensions: 2 Format: Hex", false, 0, 0, 0,
                 "Expected key word 'Ascii' or 'Binary'."},
        LoadCase{"NotAFeatureVector", "Matrix 2 2", false, 0, 0, 0,
                 "Error in FeatureVector::load(): Not a FeatureVector file!\n"},
        LoadCase{"NegativeDims", "FeatureVector Dimensions: -4 Format: Ascii Data:", false, 0, 0,
                 0, "Number of dimensions -4 outside"},
        LoadCase{"HugeDims", "FeatureVector Dimensions: 100000000 Format: Ascii Data: 1", false,
                 0, 0, 0, "Number of dimensions 100000000 outside"},
        LoadCase{"DimsBeyondTheFile", "FeatureVector Dimensions: 16777216 Format: Ascii Data: 1",
                 false, 0, 0, 0, "Number of dimensions 16777216 needs at least 33554431 bytes"},
        LoadCase{"NotANumber", "FeatureVector Dimensions: many", false, 0, 0, 0,
                 "Could not read the number of dimensions"},
        LoadCase{"ShortData", "FeatureVector Dimensions: 3 Format: Ascii TargetClass: 1 InstanceWeight: 1 Data: 1 2", false, 0, 0,
                 0, "Expected 3 values, found 2"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.what; });

TEST(FeatureVectorFile, MissingAndUnwritableFiles) {
    FeatureVector v(1);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(v.load(scratchFile("none.fv"), false));
    EXPECT_FALSE(FeatureVector(1).save(scratchFile("no/such/dir.fv")));
    std::string err = ::testing::internal::GetCapturedStderr();
    // Matches only up to the opening quote, since the path that follows varies with the process.
    EXPECT_NE(err.find("Error in FeatureVector::load(): Couldn't open file '"), std::string::npos);
    EXPECT_NE(err.find("Error in FeatureVector::save(): Couldn't open file '"), std::string::npos);
}

TEST(FeatureVectorStream, OneLineAndPrecisionRestored) {
    FeatureVector v(2);
    v.setData(std::vector<float>{0.1f, 2.0f}, 5, 0.5f);
    std::ostringstream out;
    // A precision of 3 would print 0.1; the operator writes 15 significant digits and must then
    // put the caller's setting back.
    out.precision(3);
    out << v;
    EXPECT_EQ(out.str(), "2\t0.100000001490116\t2\t5\n");
    EXPECT_EQ(out.precision(), 3);

    std::istringstream in(out.str());
    FeatureVector back;
    in >> back;
    ASSERT_TRUE((bool)in);
    EXPECT_EQ(back.getData(), v.getData());
    EXPECT_EQ(back.getTargetClass(), 5);
    EXPECT_EQ(back.getInstanceWeight(), 1.0f);  // not part of the stream form

    // A negative size, an excessive size, and three promised values with only two numbers
    // following. In contrast to load, a failed extraction leaves the target vector as it was.
    for (const char* bad : {"-1\t5", "99999999\t1", "3\t1\t2"}) {
        FeatureVector keep = fv({7});
        std::istringstream is(bad);
        ::testing::internal::CaptureStderr();
        is >> keep;
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(is.fail()) << bad;
        EXPECT_EQ(keep.getData(), (std::vector<float>{7})) << bad;
    }
}

}  // namespace
