/*
 * Runs pmtest::close over one table of value pairs, tolerances and expected results. Each row is
 * evaluated in both argument orders, so the table also checks that the comparison is symmetric.
 */
#include <gtest/gtest.h>

#include <limits>

#include "testutil/Compare.hpp"

namespace {

struct CloseCase {
    double a, b, absTol, relTol;
    bool expected;
};

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Compare, CloseTable) {
    // The bound is inclusive: -1 and 1 differ by exactly 2, so absTol 2.0 accepts them and 1.5
    // does not. In the 1e6 rows the relative tolerance is 1e-6 * 1000001 = 1.000001, which admits
    // a difference of 1 but not 2.
    const CloseCase cases[] = {
        {1.0, 1.0, 0.0, 0.0, true},
        {1.0, 1.0 + 1e-12, 0.0, 0.0, false},
        {1.0, 1.0 + 1e-12, 1e-11, 0.0, true},
        {1.0, 1.0 + 1e-12, 0.0, 1e-11, true},
        {1e6, 1e6 + 1.0, 0.0, 1e-6, true},     // relative to the larger magnitude
        {1e6, 1e6 + 2.0, 0.0, 1e-6, false},
        {0.0, 1e-300, 0.0, 0.5, false},         // |a - b| = 1e-300 > 0.5e-300
        {0.0, 1e-300, 1e-299, 0.0, true},
        {-1.0, 1.0, 1.5, 0.0, false},
        {-1.0, 1.0, 2.0, 0.0, true},
        {0.0, -0.0, 0.0, 0.0, true},
        {nan, nan, inf, inf, false},
        {nan, 1.0, inf, inf, false},
        {1.0, nan, 1.0, 1.0, false},
        {inf, inf, 0.0, 0.0, true},
        {-inf, -inf, 0.0, 0.0, true},
        {inf, -inf, inf, inf, false},
        {inf, 1e308, 0.0, 1.0, false},          // an infinite tolerance term is not enough
        {1.0, -inf, inf, 0.0, false},
    };
    for (const CloseCase& c : cases) {
        EXPECT_EQ(pmtest::close(c.a, c.b, c.absTol, c.relTol), c.expected)
            << c.a << " vs " << c.b << " abs " << c.absTol << " rel " << c.relTol;
        EXPECT_EQ(pmtest::close(c.b, c.a, c.absTol, c.relTol), c.expected) << "swapped";
    }
}

}  // namespace
