/*
 * Checks a sine that takes degrees: exact at the tested multiples of 30, close to std::sin
 * elsewhere, and NaN for infinity or NaN.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "corvex/mu.hpp"

namespace {

struct SinDCase {
    double degrees;
    double expected;
};

class SinD : public ::testing::TestWithParam<SinDCase> {};

TEST_P(SinD, MultiplesOfThirtyAreExact) {
    // Compares without tolerance; converting 180 to radians for std::sin gives about 1.2e-16
    // instead of 0 and would fail.
    EXPECT_EQ(mu::DoubleScalarSinD(GetParam().degrees), GetParam().expected);
}

// Angles beyond one turn must wrap: 390 is 360 + 30, and 810 is two turns + 90.
INSTANTIATE_TEST_SUITE_P(Exact, SinD,
                         ::testing::Values(SinDCase{0, 0}, SinDCase{30, 0.5}, SinDCase{90, 1},
                                           SinDCase{150, 0.5}, SinDCase{180, 0},
                                           SinDCase{210, -0.5}, SinDCase{270, -1},
                                           SinDCase{-30, -0.5}, SinDCase{390, 0.5},
                                           SinDCase{720 + 90, 1}));

TEST(SinDOther, AgreesWithRadianSineAndRefusesNonFinite) {
    for (double d : {1.0, 17.5, 45.0, 89.9, 123.0, -250.0, 1000.0})
        EXPECT_NEAR(mu::DoubleScalarSinD(d), std::sin(d * M_PI / 180.0), 1e-14) << d;
    EXPECT_TRUE(std::isnan(mu::DoubleScalarSinD(INFINITY)));
    EXPECT_TRUE(std::isnan(mu::DoubleScalarSinD(NAN)));
}

}  // namespace
