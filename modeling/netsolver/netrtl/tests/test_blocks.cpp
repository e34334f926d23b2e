// The descriptor format and the four blocks without tables, against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "RtlTestSupport.hpp"

using rtltest::Instance;

namespace {

// Expected shape of one descriptor. The length of massIndices also fixes the number of equations,
// and -1 marks an algebraic equation, which has no mass-matrix method.
struct DescriptorCase {
    const char* name;
    const NeRtlEqInfo* (*get)();
    std::vector<uint64_t> groupSizes;  // ZC, MODE, CACHE, UPDATE
    std::vector<bool> hasGroupMethod;  // same order
    std::vector<int64_t> massIndices;  // one per equation
    std::vector<uint64_t> reinit;
};

// Mass and reinit indices are positions in the input vector u. For the bouncing mass, 1 and 2 are
// position and velocity, and only the velocity (2) is reinitialised at an impact. For the
// integrator, 4 is the state, which is both integrated and reset. The table lookups keep nothing
// between steps, so their cache and update sizes are 0 and the method pointers null.
const DescriptorCase kDescriptors[] = {
    {"bouncing_mass", nertl_bouncing_mass, {2, 1, 1, 2}, {true, true, true, true}, {1, 2}, {2}},
    {"integrator", nertl_integrator, {1, 1, 1, 2}, {true, true, true, true}, {4, -1}, {4}},
    {"triggered_delay", nertl_triggered_delay, {1, 1, 2, 2}, {true, true, true, true}, {-1}, {}},
    {"elm_2_pos", nertl_elm_2_pos, {3, 3, 6, 6}, {true, true, true, true}, {-1}, {}},
    {"ps_1d_tlu", nertl_ps_1d_tlu, {2, 2, 0, 0}, {true, true, false, false}, {-1}, {}},
    {"ps_2d_tlu", nertl_ps_2d_tlu, {4, 4, 0, 0}, {true, true, false, false}, {-1}, {}},
};

class Descriptor : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(Descriptor, HasTheBlocksShapeAndIsBuiltOnce) {
    const DescriptorCase& c = GetParam();
    const NeRtlEqInfo* info = c.get();
    ASSERT_NE(info, nullptr);
    // A second call must return the same pointer, so the descriptor is not rebuilt for each
    // caller.
    EXPECT_EQ(info, c.get());
    EXPECT_NE(info->mSetup, nullptr);
    EXPECT_NE(info->mCleanup, nullptr);
    EXPECT_EQ(info->mReserved0, 0u);
    EXPECT_EQ(info->mReserved1, 0u);
    // The group method number indexes the expected lists directly, so their order has to follow
    // the enumeration: zero crossings, mode, cache, update.
    for (int g = 0; g < NE_EQ_GROUP_NUM_METHODS; ++g) {
        EXPECT_EQ(info->mGroupMethodSizes[g], c.groupSizes[g]) << "group method " << g;
        EXPECT_EQ(info->mGroupMethods[g] != nullptr, c.hasGroupMethod[g]) << "group method " << g;
    }
    // This is an assertion that stops the test, because the loop below would read past the
    // equation array if the counts differed.
    ASSERT_EQ(info->mNumEquations, c.massIndices.size());
    for (std::size_t e = 0; e < c.massIndices.size(); ++e) {
        const NeRtlEqEntry& entry = info->mEquations[e];
        EXPECT_EQ(entry.mMassIndex, c.massIndices[e]);
        EXPECT_EQ(entry.mReserved, 0u);
        // Mass-matrix methods only for differential equations; no input-dependent mass at all.
        EXPECT_EQ(entry.mMethods[NE_EQ_M1] != nullptr, c.massIndices[e] >= 0);
        for (NeEqMethodIdTag id : {NE_EQ_M2, NE_EQ_DM2_P, NE_EQ_DM2, NE_EQ_VMM2})
            EXPECT_EQ(entry.mMethods[id], nullptr);
        for (NeEqMethodIdTag id : {NE_EQ_F, NE_EQ_VMF, NE_EQ_DF_P, NE_EQ_DF})
            EXPECT_NE(entry.mMethods[id], nullptr);
    }
    // Stops the test for the same reason: the reinit indices are read by position next.
    ASSERT_EQ(info->mNumReinit, c.reinit.size());
    for (std::size_t k = 0; k < c.reinit.size(); ++k)
        EXPECT_EQ(info->mReinitIndices[k], c.reinit[k]);
}

INSTANTIATE_TEST_SUITE_P(AllBlocks, Descriptor, ::testing::ValuesIn(kDescriptors),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Bouncing mass ------------------------------------------------------------------------

class BouncingMass : public ::testing::Test {
protected:
    // d0 unused, stops at 0 and 2, restitution 0.8.
    double d[4] = {0.5, 0.0, 2.0, 0.8};
    // Declared after d on purpose: members are initialised in order of declaration, and set-up
    // reads the four values through these pointers.
    Instance block{nertl_bouncing_mass(), {&d[0], &d[1], &d[2], &d[3]}};
};

// The inputs are acceleration, position, velocity and cached position. Equation 0 gives velocity
// as the derivative of position, and equation 1 gives acceleration as the derivative of velocity.
// The zero crossings are position minus each stop, here 1 - 0 = 1 and 1 - 2 = -1, so the signs
// differ while the mass is between the stops. The cached position is no Jacobian column, which is
// why the patterns have three entries and not four.
TEST_F(BouncingMass, EquationsAreVelocityAndAcceleration) {
    const std::vector<double> u = {-9.81, 1.0, 3.5, 0.9};
    EXPECT_EQ(block.eq(0, NE_EQ_M1, u), 1.0);
    EXPECT_EQ(block.eq(0, NE_EQ_F, u), 3.5);
    EXPECT_EQ(block.eq(1, NE_EQ_F, u), -9.81);
    EXPECT_EQ(block.bytes(0, NE_EQ_DF_P, 3), (std::vector<unsigned char>{0, 0, 1}));
    EXPECT_EQ(block.bytes(1, NE_EQ_DF_P, 3), (std::vector<unsigned char>{1, 0, 0}));
    EXPECT_EQ(block.reals(0, NE_EQ_DF, u, 3), (std::vector<double>{0.0, 0.0, 1.0}));
    EXPECT_EQ(block.reals(1, NE_EQ_DF, u, 3), (std::vector<double>{1.0, 0.0, 0.0}));
    EXPECT_EQ(block.bytes(0, NE_EQ_VMF, 1), (std::vector<unsigned char>{0}));
    EXPECT_EQ(block.group(NE_EQ_GROUP_ZC, u), (std::vector<double>{1.0, -1.0}));
    // The cache method stores the current position, 1.0, and not the 0.9 cached before. The next
    // update compares against it.
    EXPECT_EQ(block.group(NE_EQ_GROUP_CACHE, u), (std::vector<double>{1.0}));
    EXPECT_EQ(block.modes(u), (std::vector<int32_t>{0}));
}

// An impact is recognised by comparing the cached position with the current one: the cached one
// lies at or beyond a stop and the current one inside. The velocity is then multiplied by -0.8, so
// 3.0 becomes -2.4 and -1.5 becomes 1.2. A cached position exactly on the stop counts as beyond
// it. In the last case the mass goes from 0.01 to -0.01, which is leaving and not coming back, so
// the velocity stays -2.0.
TEST_F(BouncingMass, ImpactReversesAndScalesTheVelocity) {
    struct Case {
        const char* what;
        double position, velocity, cached, newVelocity;
    };
    const Case cases[] = {
        {"back up through the lower stop", 0.01, 3.0, -0.02, -2.4},
        {"cached exactly at the lower stop", 0.01, 3.0, 0.0, -2.4},
        {"back down through the upper stop", 1.99, -1.5, 2.01, 1.2},
        {"cached exactly at the upper stop", 1.99, -1.5, 2.0, 1.2},
        {"inside, no stop crossed", 1.0, 2.0, 0.9, 2.0},
        {"leaving through the lower stop", -0.01, -2.0, 0.01, -2.0},
    };
    for (const Case& c : cases) {
        const std::vector<double> out =
            block.group(NE_EQ_GROUP_UPDATE, {0.0, c.position, c.velocity, c.cached});
        EXPECT_DOUBLE_EQ(out[0], c.newVelocity) << c.what;
        // The second output is the cached position passed through unchanged. Update does not
        // refresh it; that is the work of the cache method.
        EXPECT_EQ(out[1], c.cached) << c.what;
    }
}

// The lower stop is changed after set-up, yet the first crossing is still 1 - 0 = 1 and not 1 -
// 100. The table lookups behave the other way round and see later changes to their tables.
TEST_F(BouncingMass, KeepsCopiesOfItsParameters) {
    d[1] = 100.0;
    EXPECT_EQ(block.group(NE_EQ_GROUP_ZC, {0.0, 1.0, 0.0, 0.0}), (std::vector<double>{1.0, -1.0}));
}

// One null entry among the four parameters is enough to refuse set-up, and so is a null array.
// Each refusal reports exactly one assertion, hence the count of 2 per block. Clean-up must then
// accept the null it was given.
TEST(BlockSetup, MissingParametersAreReportedAndGiveNoInstance) {
    double d0 = 1.0;
    for (const NeRtlEqInfo* info : {nertl_bouncing_mass(), nertl_elm_2_pos()}) {
        const std::size_t before = rtltest::assertionCount();
        const double* some[4] = {&d0, &d0, nullptr, &d0};
        EXPECT_EQ(info->mSetup(nullptr, some, nullptr), nullptr);
        EXPECT_EQ(info->mSetup(nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(rtltest::assertionCount(), before + 2);
        info->mCleanup(nullptr);
    }
}

// Live allocations are compared with the count from before set-up, so the check holds whatever
// other tests have left allocated.
TEST(BlockSetup, InstanceDataIsFreedByCleanup) {
    double d[4] = {1.0, 2.0, 3.0, 4.0};
    const double* p[4] = {&d[0], &d[1], &d[2], &d[3]};
    const long before = corvex_standin::ut::liveBlocks();
    for (const NeRtlEqInfo* info : {nertl_bouncing_mass(), nertl_elm_2_pos()}) {
        void* data = info->mSetup(nullptr, p, nullptr);
        ASSERT_NE(data, nullptr);
        EXPECT_GT(corvex_standin::ut::liveBlocks(), before);
        info->mCleanup(data);
        EXPECT_EQ(corvex_standin::ut::liveBlocks(), before);
    }
    // These two blocks take no parameters and have no instance data. Null is their normal set-up
    // result, not a sign of failure.
    for (const NeRtlEqInfo* info : {nertl_integrator(), nertl_triggered_delay()}) {
        EXPECT_EQ(info->mSetup(nullptr, nullptr, nullptr), nullptr);
        info->mCleanup(nullptr);
    }
}

// ---- Integrator -----------------------------------------------------------------------------

TEST(Integrator, ResetsOnlyOnARisingTrigger) {
    Instance block{nertl_integrator(), {}};
    struct Case {
        double trigger, cachedTrigger;
        bool reset;
    };
    // A reset needs a cached trigger at or below zero and a current one strictly above it. So 1.0
    // after 0.5 does not count, since the trigger was already high, nor does 0.0 after -1.0, since
    // zero is not yet high. Even 1e-12 after 0.0 does, because there is no tolerance.
    const Case cases[] = {{1.0, 0.0, true},   {1.0, -1.0, true},  {1.0, 0.5, false},
                          {0.0, -1.0, false}, {-1.0, 1.0, false}, {1e-12, 0.0, true}};
    for (const Case& c : cases) {
        // input, trigger, reset value, output, state, cached trigger
        const std::vector<double> out =
            block.group(NE_EQ_GROUP_UPDATE, {5.0, c.trigger, -3.0, 1.0, 7.0, c.cachedTrigger});
        // A reset gives the reset value -3, and otherwise the state 7 stays as it was.
        EXPECT_EQ(out[0], c.reset ? -3.0 : 7.0) << c.trigger << " after " << c.cachedTrigger;
        EXPECT_EQ(out[1], c.cachedTrigger);
    }
}

// Equation 0 is differential: the derivative of the state equals the input, 5. Equation 1 is
// algebraic: output minus state, 1 - 7 = -6, which the solver drives to zero so that the output
// follows the state. The trigger 0.25 is both the zero crossing and the value cached for the next
// edge test.
TEST(Integrator, EquationsIntegrateTheInputIntoTheState) {
    Instance block{nertl_integrator(), {}};
    const std::vector<double> u = {5.0, 0.25, -3.0, 1.0, 7.0, 0.0};
    EXPECT_EQ(block.eq(0, NE_EQ_M1, u), 1.0);
    EXPECT_EQ(block.eq(0, NE_EQ_F, u), 5.0);
    EXPECT_EQ(block.eq(1, NE_EQ_F, u), -6.0);
    EXPECT_EQ(block.reals(1, NE_EQ_DF, u, 6), (std::vector<double>{0, 0, 0, 1.0, -1.0, 0}));
    EXPECT_EQ(block.bytes(1, NE_EQ_DF_P, 6), (std::vector<unsigned char>{0, 0, 0, 1, 1, 0}));
    EXPECT_EQ(block.bytes(0, NE_EQ_DF_P, 6), (std::vector<unsigned char>{1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(block.group(NE_EQ_GROUP_ZC, u), (std::vector<double>{0.25}));
    EXPECT_EQ(block.group(NE_EQ_GROUP_CACHE, u), (std::vector<double>{0.25}));
}

// ---- Triggered sample-and-hold ----------------------------------------------------------------

TEST(TriggeredDelay, SamplesOnlyOnARisingTrigger) {
    // Sampling uses the same edge rule as the integrator. The first update goes from 0.0 to 1.0
    // and takes the input 4.5; the second starts at 0.5, already high, and keeps 2.0; the third
    // stays negative and keeps 2.0 too. The cached trigger is passed through in each case.
    Instance block{nertl_triggered_delay(), {}};
    // input, trigger, output, cached trigger, held value
    EXPECT_EQ(block.group(NE_EQ_GROUP_UPDATE, {4.5, 1.0, 0.0, 0.0, 2.0}),
              (std::vector<double>{0.0, 4.5}));
    EXPECT_EQ(block.group(NE_EQ_GROUP_UPDATE, {4.5, 1.0, 0.0, 0.5, 2.0}),
              (std::vector<double>{0.5, 2.0}));
    EXPECT_EQ(block.group(NE_EQ_GROUP_UPDATE, {4.5, -1.0, 0.0, -2.0, 2.0}),
              (std::vector<double>{-2.0, 2.0}));
    const std::vector<double> u = {4.5, 0.3, 1.5, 0.0, 2.0};
    // The residual is held value minus output, 2.0 - 1.5 = 0.5. The input has no part in it, so
    // its Jacobian entry is 0 even though it is what gets sampled.
    EXPECT_EQ(block.eq(0, NE_EQ_F, u), 0.5);
    EXPECT_EQ(block.reals(0, NE_EQ_DF, u, 3), (std::vector<double>{0, 0, -1.0}));
    EXPECT_EQ(block.bytes(0, NE_EQ_VMF, 1), (std::vector<unsigned char>{1}));
    // The cache takes the new trigger but carries the held value 2.0 over. Storing the input 4.5
    // here would lose the sample without an edge.
    EXPECT_EQ(block.group(NE_EQ_GROUP_CACHE, u), (std::vector<double>{0.3, 2.0}));
    EXPECT_EQ(block.group(NE_EQ_GROUP_ZC, u), (std::vector<double>{0.3}));
}

// The trigger is high, yet the 42 put in beforehand survives: the mode method writes nothing. A
// caller has to initialise the mode entry itself.
TEST(TriggeredDelay, ModeKeepsWhatTheCallerStored) {
    Instance block{nertl_triggered_delay(), {}};
    EXPECT_EQ(block.modes({0.0, 1.0, 0.0, 0.0, 0.0}, {0, 0, 0, 0}, 42), (std::vector<int32_t>{42}));
}

// ---- Smooth ramp ------------------------------------------------------------------------------

class Ramp : public ::testing::Test {
protected:
    // Target 2, width factors 3 (toward the target) and 1.5 (toward zero), threshold level 0.5.
    double d[4] = {2.0, 3.0, 1.5, 1.0};
    // Also declared after d, since set-up reads the values during construction.
    Instance block{nertl_elm_2_pos(), {&d[0], &d[1], &d[2], &d[3]}};

    // A ramp from 0 by 2 starting at 1, width 3, so k = 6 * 2 / 9 = 4/3.
    static std::vector<double> rising(double x, double q = 0.0, double output = 0.0,
                                      double trigger = 0.0) {
        // Order of the inputs: x, trigger, output, then the six cached values: start value s,
        // delta, start position, width, curvature k and direction q. A q of 0 means ramping toward
        // the target, and 1.1 toward zero. Update writes the same six in the same order, so its
        // result can be appended to x, trigger and output to form the next input.
        return {x, trigger, output, 0.0, 2.0, 1.0, 3.0, 4.0 / 3.0, q};
    }
};

// The width 3 is split into thirds that end at x = 2, 3 and 4. In the middle third the value is
// k/2 times the squared distance from 2: at 2.5 that is (4/3)/2 * 0.25 = 1/6, with slope (4/3) *
// 0.5 = 2/3. In the last third the slope stays 4/3, which takes the value from 2/3 to 2. The end x
// = 4 still belongs to the linear piece, so its slope is 4/3 and not 0.
TEST_F(Ramp, ValueAndSlopeFollowTheThreePieces) {
    struct Case {
        double x, value, slope;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0},
        {2.0, 0.0, 0.0},              // flat first third
        {2.5, 1.0 / 6.0, 2.0 / 3.0},  // constant curvature
        {3.0, 2.0 / 3.0, 4.0 / 3.0},  // joins with the linear piece
        {3.5, 4.0 / 3.0, 4.0 / 3.0},  // constant slope
        {4.0, 2.0, 4.0 / 3.0},        // end value s + delta
        {5.0, 2.0, 0.0},
        {40.0, 2.0, 0.0},  // constant beyond the end
    };
    for (const Case& c : cases) {
        // The residual is ramp value minus output, with the output set to 0.25 here so that a
        // missing subtraction would show.
        EXPECT_NEAR(block.eq(0, NE_EQ_F, rising(c.x, 0.0, 0.25)), c.value - 0.25, 1e-15) << c.x;
        const std::vector<double> df = block.reals(0, NE_EQ_DF, rising(c.x), 3);
        EXPECT_NEAR(df[0], c.slope, 1e-15) << c.x;
        EXPECT_EQ(df[1], 0.0);
        EXPECT_EQ(df[2], -1.0);
    }
    EXPECT_EQ(block.bytes(0, NE_EQ_DF_P, 3), (std::vector<unsigned char>{1, 0, 1}));
    EXPECT_EQ(block.bytes(0, NE_EQ_VMF, 1), (std::vector<unsigned char>{1}));
}

// A mode counts only together with the matching direction: the first pins the value to the target
// when q is 0, the second pins it to zero when q is 1.1. Without a match the ramp formula applies,
// giving 1/6 at x = 2.5.
TEST_F(Ramp, ModesPinTheValue) {
    // Reached the target while ramping toward it.
    EXPECT_EQ(block.eq(0, NE_EQ_F, rising(2.5, 0.0), {1, 0, 0}), 2.0);
    // Reached zero while ramping toward zero.
    EXPECT_EQ(block.eq(0, NE_EQ_F, rising(2.5, 1.1), {0, 1, 0}), 0.0);
    // The code compares exactly: a state near 1.1 is not the toward-zero state.
    EXPECT_NEAR(block.eq(0, NE_EQ_F, rising(2.5, 1.1 + 1e-15), {0, 1, 0}), 1.0 / 6.0, 1e-15);
    // A pinned value is constant, so the slope drops from 2/3 to 0.
    EXPECT_EQ(block.reals(0, NE_EQ_DF, rising(2.5), 3, {1, 0, 0})[0], 0.0);
}

// The crossings are target minus value, minus the value, and trigger minus 0.5. The modes ask
// whether the value has reached the target, whether it is at or below zero, and whether the
// trigger is at or above 0.5. Equality counts as reached in each case: at x = 5 the value is
// exactly 2, and a trigger of exactly 0.5 sets the third mode.
TEST_F(Ramp, ZeroCrossingsAndModes) {
    const std::vector<double> zc = block.group(NE_EQ_GROUP_ZC, rising(2.5, 0.0, 0.0, 0.7));
    EXPECT_NEAR(zc[0], 2.0 - 1.0 / 6.0, 1e-15);
    EXPECT_NEAR(zc[1], -1.0 / 6.0, 1e-15);
    EXPECT_NEAR(zc[2], 0.2, 1e-15);
    EXPECT_EQ(block.modes(rising(5.0, 0.0, 0.0, 0.7)), (std::vector<int32_t>{1, 0, 1}));
    EXPECT_EQ(block.modes(rising(2.5, 0.0, 0.0, 0.3)), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(block.modes(rising(0.0, 0.0, 0.0, 0.5)), (std::vector<int32_t>{0, 1, 1}));
    // The cache method passes the six ramp values through; only update changes them.
    EXPECT_EQ(block.group(NE_EQ_GROUP_CACHE, rising(2.5)),
              (std::vector<double>{0.0, 2.0, 1.0, 3.0, 4.0 / 3.0, 0.0}));
}

TEST_F(Ramp, UpdateStartsANewRampTowardTheTarget) {
    // Ramping toward zero from 1.5 and still on its flat start (x = 0.1): r = 1.5.
    const std::vector<double> u = {
        0.1, 0.7, 0.0, 1.5, -1.5, 0.0, 1.125, -6.0 * 1.5 / (1.125 * 1.125), 1.1};
    // The third mode says the trigger is on while q still says toward zero, so a new ramp starts
    // at the current value and the current x. That keeps the output continuous across the switch.
    const std::vector<double> out = block.group(NE_EQ_GROUP_UPDATE, u, {0, 0, 1});
    // delta = 2 - 1.5, w = 3 * 0.5 / 2, k = 6 * 0.5 / w^2.
    EXPECT_EQ(out[0], 1.5);
    // The width scales with the distance left: half a unit of a target of 2 needs only a quarter
    // of the full width 3, hence 0.75.
    EXPECT_EQ(out[1], 0.5);
    EXPECT_EQ(out[2], 0.1);
    EXPECT_EQ(out[3], 0.75);
    EXPECT_NEAR(out[4], 16.0 / 3.0, 1e-14);
    EXPECT_EQ(out[5], 0.0);
}

TEST_F(Ramp, UpdateStartsANewRampTowardZero) {
    // At x = 3.5 the rising ramp is at 4/3: w = 1.5 * (4/3) / 2 = 1, k = 6 * (-4/3) / 1.
    const std::vector<double> out = block.group(NE_EQ_GROUP_UPDATE, rising(3.5), {0, 0, 0});
    EXPECT_NEAR(out[0], 4.0 / 3.0, 1e-15);
    EXPECT_NEAR(out[1], -4.0 / 3.0, 1e-15);
    EXPECT_EQ(out[2], 3.5);
    EXPECT_NEAR(out[3], 1.0, 1e-15);
    EXPECT_NEAR(out[4], -8.0, 1e-14);
    EXPECT_EQ(out[5], 1.1);
}

// Direction and trigger already agree, so the six values must come back bit for bit. Restarting
// here would move the start position on every update and the ramp would not progress.
TEST_F(Ramp, UpdateKeepsARampAlreadyGoingTheRightWay) {
    const std::vector<double> toward = rising(2.5, 0.0);
    EXPECT_EQ(block.group(NE_EQ_GROUP_UPDATE, toward, {0, 0, 1}),
              std::vector<double>(toward.begin() + 3, toward.end()));
    const std::vector<double> back = rising(2.5, 1.1);
    EXPECT_EQ(block.group(NE_EQ_GROUP_UPDATE, back, {0, 0, 0}),
              std::vector<double>(back.begin() + 3, back.end()));
}

TEST_F(Ramp, ZeroWidthJumpsStraightToTheEndValue) {
    // Ramp toward zero from r = 0: width d2 * 0 / d0 = 0.
    const std::vector<double> flat = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    // With nothing left to travel both delta and width are 0, and k would be 0/0. It is set to 0
    // instead, and the ramp is a jump.
    std::vector<double> out = block.group(NE_EQ_GROUP_UPDATE, flat, {0, 0, 0});
    EXPECT_EQ(out, (std::vector<double>{0.0, 0.0, 1.0, 0.0, 0.0, 1.1}));
    std::vector<double> u = {1.0, 0.0, 0.0};
    // Feeds the update's result back as the cached values, as the next step would, to show that
    // evaluation does not divide by the zero width either.
    u.insert(u.end(), out.begin(), out.end());
    EXPECT_EQ(block.eq(0, NE_EQ_F, u), 0.0);
    EXPECT_EQ(block.reals(0, NE_EQ_DF, u, 3)[0], 0.0);
}

// The width is a distance divided by the target, which fails for a target of 0. In both directions
// the block drops the current value 1.5 and starts at 0 with zero delta, width and curvature, so
// only the start position 0.1 and the direction are left.
TEST(RampZeroTarget, JumpsInsteadOfDividingByTheTarget) {
    double d[4] = {0.0, 3.0, 1.5, 1.0};
    Instance block{nertl_elm_2_pos(), {&d[0], &d[1], &d[2], &d[3]}};
    const std::vector<double> towardZero = {0.1, 0.7, 0.0, 1.5, -1.5, 0.0, 1.0, -9.0, 1.1};
    std::vector<double> out = block.group(NE_EQ_GROUP_UPDATE, towardZero, {0, 0, 1});
    EXPECT_EQ(out, (std::vector<double>{0.0, 0.0, 0.1, 0.0, 0.0, 0.0}));
    const std::vector<double> towardTarget = {0.1, 0.0, 0.0, 1.5, 0.5, 0.0, 1.0, 3.0, 0.0};
    out = block.group(NE_EQ_GROUP_UPDATE, towardTarget, {0, 0, 0});
    EXPECT_EQ(out, (std::vector<double>{0.0, 0.0, 0.1, 0.0, 0.0, 1.1}));
    for (double v : out) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(Ramp, ACachedZeroWidthRampSteps) {
    // Start value 1, delta 1, start position 2 and width 0. Below 2 the value is the start value,
    // and above it start value plus delta, with slope 0 on the far side.
    const std::vector<double> step = {0.0, 0.0, 0.0, 1.0, 1.0, 2.0, 0.0, 0.0, 0.0};
    std::vector<double> u = step;
    u[0] = 1.5;
    EXPECT_EQ(block.eq(0, NE_EQ_F, u), 1.0);
    u[0] = 2.5;
    EXPECT_EQ(block.eq(0, NE_EQ_F, u), 2.0);
    EXPECT_EQ(block.reals(0, NE_EQ_DF, u, 3)[0], 0.0);
}

}  // namespace
