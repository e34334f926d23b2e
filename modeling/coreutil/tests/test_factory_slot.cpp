// The factory slot: the two registration rules and creation through the kept factory.
#include <gtest/gtest.h>

#include "corvex_standin/ut.hpp"
#include "coreutil/FactorySlot.hpp"

namespace {

using MakeInt = int* (*)(int);

// Two separate cells let the returned address tell which factory ran, whatever value was passed
// in.
int gMade[2];
int* makeFirst(int v) { return &(gMade[0] = v); }
int* makeSecond(int v) { return &(gMade[1] = v); }

TEST(FactorySlot, TheFirstOrTheLastNonNullRegistrationIsKept) {
    pmu::FactorySlot<MakeInt> first;
    EXPECT_EQ(first.get(), nullptr);
    EXPECT_FALSE(first.keepFirst(nullptr));
    EXPECT_TRUE(first.keepFirst(&makeFirst));
    EXPECT_FALSE(first.keepFirst(&makeSecond));
    EXPECT_EQ(first.get(), &makeFirst);

    pmu::FactorySlot<MakeInt> last;
    EXPECT_FALSE(last.keepLast(nullptr));
    EXPECT_TRUE(last.keepLast(&makeFirst));
    EXPECT_TRUE(last.keepLast(&makeSecond));
    // A null registration is refused and leaves the kept factory in place, so makeSecond is still
    // there on the next line.
    EXPECT_FALSE(last.keepLast(nullptr));
    EXPECT_EQ(last.get(), &makeSecond);
}

TEST(FactorySlot, CreateCallsTheKeptFactoryOrReportsAtTheCallersPlace) {
    pmu::FactorySlot<MakeInt> slot;
    // The slot is empty, so create returns null and records one assertion. The 12 is the line to
    // report and the 5 is the factory's own argument.
    EXPECT_EQ(slot.create("an int factory is registered", "caller.cpp", 12, 5), nullptr);
    ASSERT_EQ(corvex_standin::ut::assertions().size(), 1u);
    EXPECT_EQ(corvex_standin::ut::assertions()[0].text, "an int factory is registered");
    EXPECT_EQ(corvex_standin::ut::assertions()[0].file, "caller.cpp");
    EXPECT_EQ(corvex_standin::ut::assertions()[0].line, 12);

    slot.keepFirst(&makeSecond);
    EXPECT_EQ(slot.create("an int factory is registered", "caller.cpp", 12, 7), &gMade[1]);
    EXPECT_EQ(gMade[1], 7);
    // The count stays at 1 because a create that finds a factory records nothing.
    EXPECT_EQ(corvex_standin::ut::assertions().size(), 1u);
}

}  // namespace
