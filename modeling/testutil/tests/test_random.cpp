/*
 * Checks pmtest::Random for exact reference values, repeatability, range limits and rejected
 * arguments. Every generator gets a fixed seed, so even the coverage checks give the same result
 * on each run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "testutil/Random.hpp"

namespace {

TEST(Random, KnownValuesOfTheStandardSeed) {
    // 5489 is the Mersenne Twister's reference seed; its first and 10000th 64-bit outputs are
    // fixed by the engine's definition.
    pmtest::Random r(5489u);
    EXPECT_EQ(r.next(), 14514284786278117030ull);
    for (int i = 2; i < 10000; ++i) r.next();
    EXPECT_EQ(r.next(), 9981545732273789042ull);

    // Reseeding makes both calls below consume the first output again. It is about 0.78682 of
    // 2^64, giving 2 + 3 * 0.78682 = 4.36046, and it ends in 0, so modulo 10 plus 1 gives 1.
    r.seed(5489u);
    EXPECT_EQ(r.uniform(2.0, 5.0), 4.360462864603406);
    r.seed(5489u);
    EXPECT_EQ(r.integer(1, 10), 1);
}

TEST(Random, SameSeedSameSequence) {
    pmtest::Random a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 200; ++i) {
        double x = a.uniform(-1.0, 1.0);
        EXPECT_EQ(x, b.uniform(-1.0, 1.0));
        std::int64_t n = a.integer(-5, 5);
        EXPECT_EQ(n, b.integer(-5, 5));
        differs = differs || x != c.uniform(-1.0, 1.0);
        c.integer(-5, 5);
    }
    EXPECT_TRUE(differs);
}

TEST(Random, RangesRespectedAndCovered) {
    struct Case {
        std::int64_t lo, hi;
    };
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // For {min, max} the count of values wraps to 0 in integer(), which then skips the modulo
    // step.
    for (Case c : {Case{0, 0}, Case{-3, 3}, Case{1, 6}, Case{min, max}, Case{max - 2, max},
                   Case{min, min + 1}}) {
        pmtest::Random r(7);
        std::vector<bool> seen(7, false);
        for (int i = 0; i < 2000; ++i) {
            std::int64_t n = r.integer(c.lo, c.hi);
            ASSERT_GE(n, c.lo);
            ASSERT_LE(n, c.hi);
            // Subtracting as unsigned gives the exact distance from lo, where a signed subtraction
            // could overflow for the full range.
            std::uint64_t offset = static_cast<std::uint64_t>(n) - static_cast<std::uint64_t>(c.lo);
            if (offset < seen.size()) seen[offset] = true;
        }
        // This is one less than the number of values, hence the inclusive loop below; ranges too
        // wide for seen get only the bounds checks.
        std::uint64_t width = static_cast<std::uint64_t>(c.hi) - static_cast<std::uint64_t>(c.lo);
        if (width < seen.size()) {
            for (std::uint64_t k = 0; k <= width; ++k) EXPECT_TRUE(seen[k]) << c.lo << " + " << k;
        }
    }

    pmtest::Random r(11);
    double lowest = 1.0, highest = 0.0;
    for (int i = 0; i < 5000; ++i) {
        double x = r.uniform(0.0, 1.0);
        ASSERT_GE(x, 0.0);
        ASSERT_LT(x, 1.0);
        lowest = std::min(lowest, x);
        highest = std::max(highest, x);
        // Draws above one half round up to the upper bound here, so this exercises the step back
        // to the value below it.
        double y = r.uniform(1.0, std::nextafter(1.0, 2.0));
        ASSERT_EQ(y, 1.0);  // the only value in a one-ulp half-open range
    }
    EXPECT_LT(lowest, 0.01);
    EXPECT_GT(highest, 0.99);
    EXPECT_EQ(r.uniform(3.0, 3.0), 3.0);
}

TEST(Random, BadRangesThrow) {
    pmtest::Random r(1);
    EXPECT_THROW(r.integer(2, 1), std::invalid_argument);
    EXPECT_THROW(r.uniform(1.0, 0.0), std::invalid_argument);
    EXPECT_THROW(r.uniform(0.0, std::numeric_limits<double>::infinity()), std::invalid_argument);
    // NaN makes b < a false, so only the finiteness test can reject it.
    EXPECT_THROW(r.uniform(std::numeric_limits<double>::quiet_NaN(), 1.0), std::invalid_argument);
}

}  // namespace
