#include "testutil/Random.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace pmtest {

Random::Random(std::uint64_t seed) : mEngine(seed) {}

void Random::seed(std::uint64_t seed) { mEngine.seed(seed); }

std::uint64_t Random::next() { return mEngine(); }

double Random::uniform(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b) || b < a)
        throw std::invalid_argument("pmtest::Random::uniform: need finite a <= b");
    if (a == b) return a;
    // The top 53 bits give a double in [0, 1) with every value equally likely.
    double u = static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
    double x = a + (b - a) * u;
    // Rounding of a + (b - a) * u can reach b; the interval is half-open.
    return x < b ? x : std::nextafter(b, a);
}

std::int64_t Random::integer(std::int64_t lo, std::int64_t hi) {
    if (hi < lo) throw std::invalid_argument("pmtest::Random::integer: need lo <= hi");
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t range = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1;
    std::uint64_t x = next();
    if (range != 0) {
        // Reject the top 2^64 mod range outputs so that every residue is equally likely.
        std::uint64_t limit = max - (max % range + 1) % range;
        while (x > limit) x = next();
        x %= range;
    }
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + x);
}

}  // namespace pmtest
