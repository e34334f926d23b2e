// Seeded pseudo-random numbers that repeat exactly on every platform: the engine is the
// standard 64-bit Mersenne Twister, whose output the language fixes, and the distributions
// are computed here rather than by the standard library, whose algorithms differ.
#ifndef PMTEST_RANDOM_HPP
#define PMTEST_RANDOM_HPP

#include <cstdint>
#include <random>

#include "testutil/TestUtilExport.hpp"

namespace pmtest {

class TESTUTIL_EXPORT Random {
public:
    explicit Random(std::uint64_t seed);

    // Restarts the sequence of seed.
    void seed(std::uint64_t seed);
    // The next raw 64-bit output of the engine.
    std::uint64_t next();
    // Uniform in [a, b); a when a == b. Throws std::invalid_argument when b < a or a bound is
    // not finite.
    double uniform(double a, double b);
    // Uniform in [lo, hi], unbiased. Throws std::invalid_argument when hi < lo.
    std::int64_t integer(std::int64_t lo, std::int64_t hi);

private:
    std::mt19937_64 mEngine;
};

}  // namespace pmtest

#endif
