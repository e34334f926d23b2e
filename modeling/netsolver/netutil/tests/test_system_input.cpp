// System input and state records: creation, copies and bitwise comparison.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "NeTestSupport.hpp"
#include "netsolver/netutil/NeSystemInput.h"

using namespace netutil_test;

namespace {

// Checks how system input and state records are created, assigned, compared and destroyed. An
// input has the seven vectors mQ, mM, mT, mU, mV, mX and mD, with lengths given in that order; a
// state has only mQ, mM, mX and mD. Assignment functions take the destination first and are used
// here between records created with matching lengths. Records come from the fixture's mAlloc, and
// each test must destroy its own before TearDown checks the live count.
class SystemInputTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(mAlloc.live, 0); }
    // The double members start at different values (0.5, 1, 2, 3 and 4), so a copy that mixes up
    // members shows. The caller owns the result.
    NeSystemInput* makeInput() {
        NeSystemInput* s = neu_create_system_input(mAlloc.get(), {1, 2, 1, 2, 2, 3, 1});
        for (uint32_t i = 0; i < s->mQ.mN; ++i) s->mQ.mX[i] = int32_t(i + 1);
        for (uint32_t i = 0; i < s->mM.mN; ++i) s->mM.mX[i] = int32_t(10 + i);
        s->mT.mX[0] = 0.5;
        for (uint32_t i = 0; i < s->mU.mN; ++i) s->mU.mX[i] = 1.0 + i;
        for (uint32_t i = 0; i < s->mV.mN; ++i) s->mV.mX[i] = 2.0 + i;
        for (uint32_t i = 0; i < s->mX.mN; ++i) s->mX.mX[i] = 3.0 + i;
        s->mD.mX[0] = 4.0;
        return s;
    }
    CountingAllocator mAlloc;
};

}  // namespace

TEST_F(SystemInputTest, MembersHaveTheGivenLengthsAndZeros) {
    NeSystemInput* s = neu_create_system_input(mAlloc.get(), {0, 2, 1, 3, 3, 4, 0});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mQ.mN, 0u);
    EXPECT_EQ(s->mQ.mX, nullptr);
    EXPECT_EQ(s->mM.mN, 2u);
    EXPECT_EQ(s->mT.mN, 1u);
    EXPECT_EQ(s->mX.mN, 4u);
    EXPECT_EQ(s->mX.mX[3], 0.0);
    EXPECT_EQ(s->mD.mX, nullptr);
    neu_destroy_system_input(s, mAlloc.get());
    neu_destroy_system_input(nullptr, mAlloc.get());
}

TEST_F(SystemInputTest, CopyThenCompare) {
    NeSystemInput* a = makeInput();
    NeSystemInput* b = neu_create_system_input(mAlloc.get(), {1, 2, 1, 2, 2, 3, 1});
    // The second record is still all zeros, so equal lengths alone must not make the two equal.
    EXPECT_FALSE(neu_si_equalequals_si(a, b));
    neu_si_equals_si(b, a);
    EXPECT_TRUE(neu_si_equalequals_si(a, b));
    b->mU.mX[1] = 7.0;
    EXPECT_FALSE(neu_si_equalequals_si(a, b));
    neu_destroy_system_input(a, mAlloc.get());
    neu_destroy_system_input(b, mAlloc.get());
}

TEST_F(SystemInputTest, SignOfZeroAndNaNCompareByBits) {
    NeSystemInput* a = makeInput();
    NeSystemInput* b = makeInput();
    // The two zeros are equal as numbers but differ in the sign bit, so the records differ. A NaN
    // is unequal to itself as a number, yet the same bits in both records compare equal.
    a->mU.mX[0] = 0.0;
    b->mU.mX[0] = -0.0;
    EXPECT_FALSE(neu_si_equalequals_si(a, b));
    a->mU.mX[0] = b->mU.mX[0] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(neu_si_equalequals_si(a, b));
    neu_destroy_system_input(a, mAlloc.get());
    neu_destroy_system_input(b, mAlloc.get());
}

TEST_F(SystemInputTest, StateRoundTripLeavesTUVAlone) {
    NeSystemInput* in = makeInput();
    NeSystemState* st = neu_create_system_state(mAlloc.get(), {1, 2, 3, 1});
    ASSERT_NE(st, nullptr);
    neu_ss_equals_si(st, in);
    // The filled input has 10 + 1 = 11 at index 1 of mM and 3 + 2 = 5 at index 2 of mX.
    EXPECT_EQ(st->mM.mX[1], 11);
    EXPECT_EQ(st->mX.mX[2], 5.0);

    NeSystemInput* other = neu_create_system_input(mAlloc.get(), {1, 2, 1, 2, 2, 3, 1});
    // A state has no mT, mU or mV, so these marks, set before the assignment, must survive it
    // while the other four members are overwritten.
    other->mT.mX[0] = 9.0;
    other->mU.mX[0] = 8.0;
    other->mV.mX[1] = 7.0;
    neu_si_equals_ss(other, st);
    EXPECT_EQ(other->mT.mX[0], 9.0);
    EXPECT_EQ(other->mU.mX[0], 8.0);
    EXPECT_EQ(other->mV.mX[1], 7.0);
    EXPECT_EQ(other->mQ.mX[0], 1);
    EXPECT_EQ(other->mX.mX[0], 3.0);
    EXPECT_EQ(other->mD.mX[0], 4.0);

    NeSystemState* copy = neu_create_system_state(mAlloc.get(), {1, 2, 3, 1});
    EXPECT_FALSE(neu_ss_equalequals_ss(copy, st));
    neu_ss_equals_ss(copy, st);
    EXPECT_TRUE(neu_ss_equalequals_ss(copy, st));

    NeSystemState embedded;
    EXPECT_EQ(neu_create_system_state_fields(&embedded, mAlloc.get(), {0, 0, 0, 0}), 0);
    EXPECT_EQ(embedded.mX.mX, nullptr);
    NeSystemState emptyToo;
    // Members of length 0 have null arrays, so the comparison must reach its answer without any
    // elements to look at.
    neu_create_system_state_fields(&emptyToo, mAlloc.get(), {0, 0, 0, 0});
    EXPECT_TRUE(neu_ss_equalequals_ss(&embedded, &emptyToo)) << "empty members compare equal";
    neu_destroy_system_state_fields(&embedded, mAlloc.get());
    neu_destroy_system_state_fields(&emptyToo, mAlloc.get());

    neu_destroy_system_state(st, mAlloc.get());
    neu_destroy_system_state(copy, mAlloc.get());
    neu_destroy_system_input(in, mAlloc.get());
    neu_destroy_system_input(other, mAlloc.get());
}

TEST(SystemInputFailure, RefusedAllocationsAndOversizedCountsGiveNull) {
    FailureSweep sweep = checkAllocationFailures(
        [](NeAllocator* x) { return neu_create_system_input(x, {1, 2, 1, 2, 2, 3, 1}); },
        neu_destroy_system_input);
    EXPECT_TRUE(sweep.clean);
    // One request for the record and one for each of the seven member arrays. Requests 0 to 7 are
    // each refused once, and the ninth run succeeds. A state needs 1 + 4 = 5.
    EXPECT_EQ(sweep.requests, 8);
    sweep = checkAllocationFailures(
        [](NeAllocator* x) { return neu_create_system_state(x, {1, 2, 3, 1}); },
        neu_destroy_system_state);
    EXPECT_TRUE(sweep.clean);
    EXPECT_EQ(sweep.requests, 5);

    CountingAllocator alloc;
    // 2^33 does not fit in 32 bits; cut down to 32 bits it would be 0 and pass for an empty
    // member. The count must be refused, not shortened.
    EXPECT_EQ(neu_create_system_input(alloc.get(), {0, 0, 1, 0, 0, uint64_t(1) << 33, 0}),
              nullptr);
    NeSystemState state;
    // The request count is not reset here, so index 2 means the third array only because the
    // refused oversized call made no request. The two arrays already made must be released again.
    alloc.failAt = 2;  // the X elements
    EXPECT_EQ(neu_create_system_state_fields(&state, alloc.get(), {1, 1, 1, 1}), 1);
    EXPECT_EQ(state.mQ.mX, nullptr) << "nothing half-made is left";
    EXPECT_EQ(alloc.live, 0);
}
