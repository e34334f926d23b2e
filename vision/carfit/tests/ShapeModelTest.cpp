/*
 * Checks the random draws, the shape model loader, the application of shape coefficients and the
 * random pose step of the fit. The uniform generator is compared with fixed values and with a
 * second implementation that carries its own state, and that reference then also tells how many
 * uniform draws a Gaussian deviate used. The generator under test keeps state between calls, so a
 * test begins its sequence with a zero or negative seed. Model tests write small text files whose
 * numbers reveal their own position, and the pose tests check the windows a drawn configuration
 * must stay in.
 */
#include "partdetect/testsupport/PartTestSupport.hpp"

#include "carfit/FitError.hpp"
#include "carfit/ObjectAlignment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace {

// The generator as its description reads, written independently: the Park-Miller step as a
// plain 64-bit product modulo 2^31 - 1 (no Schrage decomposition), the shuffle table beside it.
struct ReferenceRan1 {
    std::int64_t seed;
    // Last table output; it picks the slot of the following draw, and zero marks a generator that
    // was not seeded yet.
    std::int64_t iy = 0;
    std::int64_t iv[32] = {};

    explicit ReferenceRan1(std::int64_t s) : seed(s) {}

    // The state stays below 2^31 and 16807 is below 2^15, so the product stays below 2^46 and
    // cannot overflow 64 bits.
    static std::int64_t step(std::int64_t v) { return (16807 * v) % 2147483647; }

    float next() {
        // A seed of zero or below restarts the sequence from its negated value, with 1 as the
        // minimum: -12345 starts at 12345, while 0 and -1 both start at 1. State 0 must be avoided
        // because the multiplicative step would stay there.
        if (seed <= 0 || iy == 0) {
            seed = -seed < 1 ? 1 : -seed;
            // Forty steps are taken: the first eight, j = 39 to 32, only warm up the state, and
            // the remaining 32 fill the table from slot 31 down to slot 0.
            for (int j = 39; j >= 0; --j) {
                seed = step(seed);
                if (j < 32) iv[j] = seed;
            }
            iy = iv[0];
        }
        seed = step(seed);
        // 67108864 is 2^26, so a value below 2^31 gives a slot from 0 to 31. The slot comes from
        // the previous output, and its content must be read before the new state replaces it.
        const int j = static_cast<int>(iy / 67108864);
        iy = iv[j];
        iv[j] = seed;
        const float t = static_cast<float>(static_cast<double>(iy) / 2147483647.0);
        // Rounding to float can turn a value just below the modulus into exactly 1, so the result
        // is capped at the float nearest 1 - 1.2e-7, which is still below 1.
        return t > 1.0 - 1.2e-7 ? static_cast<float>(1.0 - 1.2e-7) : t;
    }
};

TEST(Ran1, FirstValuesFromSeedMinus12345) {
    // Worked out separately from the algorithm's text (exact float values).
    const float expected[5] = {0.9231205582618713f, 0.3331466019153595f, 0.19788841903209686f,
                               0.9494217038154602f, 0.7838003635406494f};
    std::int64_t seed = -12345;
    // Exact equality is intended here: the integer state and the final division leave no room for
    // a tolerance.
    for (float e : expected) EXPECT_EQ(ran1(&seed), e);
    EXPECT_EQ(seed, 2140623151) << "the seed is advanced in place and stays positive";
}

TEST(Ran1, MatchesIndependentReferenceOverLongRuns) {
    // The starts cover an ordinary seed, the two that both map to state 1, and the largest state,
    // 2^31 - 2. None is positive, so each run reseeds the shared table and does not depend on
    // earlier tests.
    for (std::int64_t start : {-12345LL, -1LL, 0LL, -2147483646LL}) {
        std::int64_t seed = start;
        ReferenceRan1 ref(start);
        for (int i = 0; i < 20000; ++i) {
            const float v = ran1(&seed);
            ASSERT_EQ(v, ref.next()) << "start " << start << " draw " << i;
            ASSERT_GT(v, 0.0f);
            ASSERT_LT(v, 1.0f);
        }
        EXPECT_EQ(seed, ref.seed);
    }
}

TEST(Ran1, ZeroSeedSelectsTheSequenceOfSeedOne) {
    std::int64_t one = -1, zero = 0;
    std::vector<float> a, b;
    // The two runs follow one another instead of alternating, because both use the same shuffle
    // table and alternating calls would mix the sequences.
    for (int i = 0; i < 50; ++i) a.push_back(ran1(&one));
    for (int i = 0; i < 50; ++i) b.push_back(ran1(&zero));
    EXPECT_EQ(a, b);
    EXPECT_EQ(zero, one);
}

TEST(Ran1, PositiveSeedContinuesTheSharedSequence) {
    // The table is process-wide: once seeded, a positive seed only advances it.
    std::int64_t seed = -12345;
    ReferenceRan1 ref(-12345);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(ran1(&seed), ref.next());
    // The sequence depends on the seed's value and the shared table, not on which variable holds
    // the seed, so the copy delivers draws 11 to 20 of the reference.
    std::int64_t copy = seed;
    for (int i = 0; i < 10; ++i) ASSERT_EQ(ran1(&copy), ref.next());
}

TEST(Gasdev, FirstDeviatesAndPairing) {
    // Polar Box-Muller on the ran1 sequence, worked out separately.
    const float expected[4] = {-0.22576171159744263f, 0.5725050568580627f, 0.16191130876541138f,
                               0.8051113486289978f};
    std::int64_t seed = -12345;
    for (float e : expected) EXPECT_NEAR(ObjectAlignment::gasdev(&seed), e, 2e-7);

    // Every second deviate is the cached one: it costs no uniform draw.
    std::int64_t a = -777;
    ObjectAlignment::gasdev(&a);
    ReferenceRan1 ref(-777);
    float u1, u2, rsq;
    // Repeats the rejection step: pairs outside the unit circle or exactly at its centre are
    // thrown away. The number of uniform draws therefore varies, and ref.seed after the loop
    // records where an accepted pair leaves the generator.
    do {
        u1 = static_cast<float>(2.0 * ref.next() - 1.0);
        u2 = static_cast<float>(2.0 * ref.next() - 1.0);
        rsq = u1 * u1 + u2 * u2;
    } while (rsq >= 1.0f || rsq == 0.0f);
    const std::int64_t after_first = a;
    ObjectAlignment::gasdev(&a);
    EXPECT_EQ(a, after_first);
    EXPECT_EQ(after_first, ref.seed) << "the first deviate drew exactly one accepted pair";
}

TEST(Gasdev, NegativeSeedDiscardsTheCachedDeviate) {
    std::int64_t seed = -5;
    const float first = ObjectAlignment::gasdev(&seed);
    // The first call left a second deviate in the cache. If the negative seed did not drop it,
    // this call would return that one instead of the first value again.
    std::int64_t again = -5;
    EXPECT_EQ(ObjectAlignment::gasdev(&again), first) << "a reseed starts the sequence anew";
}

class ShapeModelFiles : public ::testing::Test {
protected:
    void SetUp() override { dir = partdetect_test::scratch_dir(); }

    // short_by_file leaves the last value out of one file: 0 the mean, 1 the variances, 2 the
    // components; -1 keeps all complete. Line breaks in the component file come after k = 0, 7, 14
    // and so on, so they do not line up with components and the loader must read plain
    // whitespace-separated numbers.
    void write_model(int n, int short_by_file = -1) {
        std::ofstream mean(dir + "/mean.txt"), var(dir + "/var.txt"), pc(dir + "/pc.txt");
        for (int i = 0; i < n - (short_by_file == 0 ? 1 : 0); ++i) mean << 0.5 * i << "\n";
        for (int i = 0; i < n - (short_by_file == 1 ? 1 : 0); ++i) var << i + 1 << " ";
        // Component k div n, row k mod n: value 1000 * component + row.
        for (int k = 0; k < n * n - (short_by_file == 2 ? 1 : 0); ++k)
            pc << 1000 * (k / n) + (k % n) << ((k % 7) ? " " : "\n");
    }

    // The class decides how many values are expected: the tests use 60 for class 0 and 44 for
    // class 1.
    void load(int object_class) {
        ObjectAlignment::PCA(mean, components, variances, object_class, dir + "/mean.txt",
                             dir + "/var.txt", dir + "/pc.txt");
    }

    std::string dir;
    ShapeVector mean;
    ComponentMatrix components;
    std::vector<double> variances;
};

TEST_F(ShapeModelFiles, ComponentsAreStoredComponentAfterComponent) {
    write_model(60);
    load(0);
    ASSERT_EQ(mean.size(), 60u);
    ASSERT_EQ(variances.size(), 60u);
    EXPECT_DOUBLE_EQ(mean[59], 29.5);
    EXPECT_DOUBLE_EQ(variances[0], 1.0);
    // This entry is number 7 * 60 + 3 = 423 in the file, written as 1000 * 7 + 3. The file runs
    // component by component, while in memory the row is the first index.
    EXPECT_DOUBLE_EQ(components[3][7], 7003.0) << "row 3 of component 7";
    EXPECT_DOUBLE_EQ(components[59][0], 59.0);
}

TEST_F(ShapeModelFiles, BicycleModelHas44Values) {
    write_model(44);
    load(1);
    EXPECT_EQ(mean.size(), 44u);
    EXPECT_EQ(components.size(), 44u);
    EXPECT_DOUBLE_EQ(components[43][43], 43043.0);
}

TEST_F(ShapeModelFiles, MissingOrShortFileIsNamed) {
    for (int which = 0; which < 3; ++which) {
        // Rewrites all three files, so the one shortened in the previous round is complete again
        // and only the current one can cause the error.
        write_model(60, which);
        const std::string name[3] = {"mean.txt", "var.txt", "pc.txt"};
        try {
            load(0);
            ADD_FAILURE() << "short " << name[which] << " accepted";
        } catch (const FitError& e) {
            EXPECT_NE(std::string(e.what()).find(name[which]), std::string::npos) << e.what();
        }
    }
    ::unlink((dir + "/pc.txt").c_str());
    // The last round left the mean and variance files complete, so the removed component file is
    // the only reason for failure.
    try {
        load(0);
        ADD_FAILURE() << "missing file accepted";
    } catch (const FitError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot open shape model file '" + dir + "/pc.txt'"),
                  std::string::npos)
            << e.what();
    }
}

TEST(ApplyShapeConfiguration, CoefficientsPairWithComponentsFromTheLast) {
    const int n = 60;
    ShapeVector mean(n, 0.0);
    ComponentMatrix components(n, std::vector<double>(n, 0.0));
    // Rows stay below 100, so r + 100 * c is different for each entry and a wrong row or column
    // shows up in the result.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) components[r][c] = r + 100.0 * c;
    std::vector<double> variances(n, 1.0);
    CarConfiguration c;
    c.values = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 90.0f, 5.0f, 1.0f};
    ShapeVector shape;

    // values[0] is 1 here, yet the mean must come back: shape_count decides how many coefficients
    // apply, not the length of values.
    c.shape_count = 0;
    mean[5] = 2.5;
    ObjectAlignment::ApplyShapeConfiguration(mean, components, variances, c, shape, 0);
    EXPECT_EQ(shape, mean) << "no coefficients: the mean";

    mean.assign(n, 0.0);
    c.shape_count = 1;
    ObjectAlignment::ApplyShapeConfiguration(mean, components, variances, c, shape, 0);
    for (int r = 0; r < n; ++r) EXPECT_DOUBLE_EQ(shape[r], components[r][n - 1]);

    // The variance scales the coefficient itself (no square root); coefficient 2 uses column 57.
    c.shape_count = 3;
    // Only coefficient 2 is left nonzero. It pairs with column 59 - 2 = 57, so row 10 becomes 4 *
    // -1.5 * 5710 = -34260; with a square root of the variance it would be -17130.
    c.values[0] = 0.0f;
    c.values[2] = -1.5f;
    variances[57] = 4.0;
    ObjectAlignment::ApplyShapeConfiguration(mean, components, variances, c, shape, 0);
    EXPECT_DOUBLE_EQ(shape[10], 4.0 * -1.5 * components[10][57]);
}

// One starting configuration on an 800 x 600 canvas, with a 200 x 100 box centred at (400, 300),
// from which single random steps are drawn.
class RandomStep : public ::testing::Test {
protected:
    void SetUp() override {
        params = Parameters();
        params.X1_fullbbx = 300;
        params.X2_fullbbx = 500;
        params.Y1_fullbbx = 250;
        params.Y2_fullbbx = 350;
        // Seven shape coefficients, then azimuth, elevation and scale. The second coefficient
        // starts at -2.9, close to the limit of 3, so the limit is really put to the test.
        current.values = {0.5f, -2.9f, 0, 0, 0, 0, 0, 100.0f, 10.0f, 1.0f};
        current.shape_count = 7;
        current.angle_count = 2;
        current.offset_x = 0;
        current.offset_y = 0;
        // One entry per value of the configuration, followed by two more; the single-value test
        // below keeps this pattern with 1 + 2 entries.
        steps = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 20.0f, 7.0f, 0.14f, 20.0f, 10.0f};
    }

    // The result goes to next and is not copied back, so repeated calls start from the same
    // configuration while the seed moves on.
    void step(float az_min, float az_max, float scale_min, float scale_max) {
        ObjectAlignment::GenerateRandomConfiguration2(current, next, steps, &seed, 800, 600, 200,
                                                      100, az_min, az_max, 0, 20, scale_min,
                                                      scale_max, params, 3, {});
    }

    Parameters params;
    CarConfiguration current, next;
    std::vector<float> steps;
    std::int64_t seed = -12345;
};

TEST_F(RandomStep, EveryDrawKeepsItsWindow) {
    for (int i = 0; i < 2000; ++i) {
        step(80, 120, 0.8f, 1.2f);
        ASSERT_EQ(next.values.size(), 10u);
        for (int j = 0; j < 7; ++j) ASSERT_LE(std::fabs(next.values[j]), 3.0f);
        ASSERT_GE(next.values[7], 80.0f);
        ASSERT_LE(next.values[7], 120.0f);
        ASSERT_GE(next.values[8], 0.0f);
        ASSERT_LE(next.values[8], 20.0f);
        const float s = next.values[9];
        ASSERT_GE(s, 0.8f);
        ASSERT_LE(s, 1.2f);
        // Offsets count from the canvas centre, (400, 300), which is also the box centre here. The
        // window is therefore 20 pixels to either side in x and 10 in y, and 1e-3 absorbs float
        // rounding.
        const double cx = next.offset_x + 400.0, cy = next.offset_y + 300.0;
        ASSERT_GE(cx - 200 * s / 2, 1.0);
        ASSERT_LT(cx + 200 * s / 2, 800.0);
        ASSERT_GE(cx, 380.0 - 1e-3) << "centre window: 10 % of the box width";
        ASSERT_LE(cx, 420.0 + 1e-3);
        ASSERT_GE(cy, 290.0 - 1e-3);
        ASSERT_LE(cy, 310.0 + 1e-3);
        ASSERT_GE(next.occluder, 0);
        ASSERT_LT(next.occluder, 3);
        ASSERT_EQ(next.shape_count, 7);
        ASSERT_EQ(next.angle_count, 2);
    }
}

TEST_F(RandomStep, AnEmptyWindowStopsWithAMessageInsteadOfLooping) {
    EXPECT_THROW(step(200, 100, 0.8f, 1.2f), FitError) << "azimuth window upside down";
    // At scale 5 the 200-pixel box would be 1000 pixels wide, more than the 800 of the canvas.
    EXPECT_THROW(step(80, 120, 5.0f, 6.0f), FitError) << "no scale fits the canvas";
}

TEST_F(RandomStep, OneValueIsTheScaleOfTheJointDraw) {
    current.values = {1.0f};
    current.shape_count = 0;
    steps = {0.1f, 5.0f, 5.0f};
    step(0, 360, 0.9f, 1.1f);
    ASSERT_EQ(next.values.size(), 1u);
    EXPECT_GE(next.values[0], 0.9f);
    EXPECT_LE(next.values[0], 1.1f);
}

}  // namespace
