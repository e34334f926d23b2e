#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "corvex/KqException.hpp"
#include "corvex_standin/ut.hpp"

namespace cu = corvex_standin::ut;

namespace {

// Makes `calls` allocations, alternating calloc and malloc; returns which ones failed (1-based).
std::vector<int> failedCalls(int calls) {
    std::vector<int> failed;
    for (int k = 1; k <= calls; ++k) {
        void* block = k % 2 ? utCalloc(3, 8) : utMalloc(24);
        if (!block) failed.push_back(k);
        utFree(block);
    }
    return failed;
}

TEST(Allocation, CountsLiveBlocksAndCalls) {
    void* a = utCalloc(4, 4);
    void* b = utMalloc(16);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(a)[15], 0);
    EXPECT_EQ(cu::liveBlocks(), 2);
    utFree(a);
    utFree(nullptr);
    EXPECT_EQ(cu::liveBlocks(), 1);
    utFree(b);
    EXPECT_EQ(cu::liveBlocks(), 0);
    EXPECT_EQ(cu::allocationCalls(), 2);
}

struct InjectionCase {
    const char* name;
    long from, at;
    std::vector<int> failed;
};
void PrintTo(const InjectionCase& c, std::ostream* os) { *os << c.name; }

class AllocationInjection : public ::testing::TestWithParam<InjectionCase> {};

TEST_P(AllocationInjection, FailsExactlyTheChosenCalls) {
    const InjectionCase& c = GetParam();
    utFree(utMalloc(1));  // calls before the injection do not count towards k
    if (c.from) cu::failAllocationsFrom(c.from);
    if (c.at) cu::failAllocationAt(c.at);
    EXPECT_EQ(failedCalls(6), c.failed);
    EXPECT_EQ(cu::liveBlocks(), 0);
    EXPECT_EQ(cu::allocationCalls(), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AllocationInjection,
    ::testing::Values(InjectionCase{"none", 0, 0, {}}, InjectionCase{"at3", 0, 3, {3}},
                      InjectionCase{"at1", 0, 1, {1}}, InjectionCase{"from4", 4, 0, {4, 5, 6}},
                      InjectionCase{"from1", 1, 0, {1, 2, 3, 4, 5, 6}},
                      InjectionCase{"both", 5, 2, {2, 5, 6}}),
    [](const ::testing::TestParamInfo<InjectionCase>& info) { return info.param.name; });

TEST(Allocation, InjectionSwitchesOffAndResets) {
    cu::failAllocationsFrom(1);
    EXPECT_EQ(utMalloc(1), nullptr);
    cu::failAllocationsFrom(0);
    void* block = utMalloc(1);
    EXPECT_NE(block, nullptr);
    utFree(block);
    cu::failAllocationAt(1);
    corvex_standin::resetAll();
    block = utCalloc(1, 1);
    EXPECT_NE(block, nullptr);
    utFree(block);
}

// Enough blocks to grow the table of live blocks several times, freed in a shuffled order so
// that removals meet probe runs that wrap around the table's end.
TEST(Allocation, CountsThousandsOfBlocksFreedInAnyOrder) {
    std::vector<void*> blocks;
    for (int k = 0; k < 20000; ++k) {
        blocks.push_back(k % 3 ? utMalloc(1 + k % 40) : utCalloc(1, 8));
        ASSERT_NE(blocks.back(), nullptr);
    }
    EXPECT_EQ(cu::liveBlocks(), 20000);
    std::mt19937 random(7);
    std::shuffle(blocks.begin(), blocks.end(), random);
    long live = 20000;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        utFree(blocks[k]);
        --live;
        if (k % 997 == 0) {
            ASSERT_EQ(cu::liveBlocks(), live) << "after " << k + 1 << " frees";
        }
        // Reuse of freed addresses must be counted again.
        if (k % 5 == 0) {
            void* again = utMalloc(16);
            EXPECT_EQ(cu::liveBlocks(), live + 1);
            utFree(again);
        }
    }
    EXPECT_EQ(cu::liveBlocks(), 0);
}

TEST(Allocation, BlocksFromBeforeAResetAreFreedUncounted) {
    void* old = utMalloc(8);
    corvex_standin::resetAll();
    void* fresh = utMalloc(8);
    EXPECT_EQ(cu::liveBlocks(), 1);
    utFree(old);
    EXPECT_EQ(cu::liveBlocks(), 1);
    utFree(fresh);
    EXPECT_EQ(cu::liveBlocks(), 0);
}

TEST(Allocation, SizesPastTheAddressSpaceGiveNull) {
    EXPECT_EQ(utCalloc(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(utCalloc(SIZE_MAX, 1), nullptr);
    EXPECT_EQ(utMalloc(SIZE_MAX - 4), nullptr);
    EXPECT_EQ(cu::liveBlocks(), 0);
}

TEST(AllocationDeathTest, FreeOfAPointerItDidNotHandOutStops) {
    auto* block = static_cast<char*>(utCalloc(1, 64));
    ASSERT_NE(block, nullptr);
    EXPECT_DEATH(utFree(block + 16), "was not handed out by utCalloc or utMalloc");
    utFree(block);
}

TEST(Allocation, OutOfMemoryRaisesTheHostError) {
    try {
        utRaiseOutOfMemory();
        FAIL() << "utRaiseOutOfMemory returned";
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        EXPECT_EQ(e.GetIdentifier(), "Corvex:ut:OutOfMemory");
        EXPECT_EQ(e.GetMessage(), "Out of memory.");
        EXPECT_STREQ(e.what(), "Out of memory.");
        EXPECT_EQ(e.GetStack(), nullptr);
        EXPECT_TRUE(e.GetCauses().empty());
    }
}

}  // namespace
