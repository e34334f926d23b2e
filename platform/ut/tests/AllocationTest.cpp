#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "corvex/KqException.hpp"
#include "corvex_standin/slab_heap.hpp"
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
    for (std::size_t size : {std::size_t(8), std::size_t(5000)}) {
        void* old = utMalloc(size);
        corvex_standin::resetAll();
        void* fresh = utMalloc(size);
        EXPECT_EQ(cu::liveBlocks(), 1);
        utFree(old);
        EXPECT_EQ(cu::liveBlocks(), 1);
        utFree(fresh);
        EXPECT_EQ(cu::liveBlocks(), 0);
    }
}

// Sizes on both sides of every boundary between the sizes blocks are packed by, and of the
// largest packed size: each block is aligned, zero-filled by utCalloc even where a freed block
// left its bytes, and keeps its bytes apart from its neighbours'.
TEST(Allocation, BlocksOfEverySizeAreAlignedZeroedAndApart) {
    const std::size_t sizes[] = {0, 1, 15, 16, 17, 31, 32, 33, 100, 255, 256, 257,
                                 511, 512, 513, 1000, 4096, 70000};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::vector<unsigned char*> blocks;
        for (int k = 0; k < 3; ++k) {
            auto* block = static_cast<unsigned char*>(utMalloc(size));
            ASSERT_NE(block, nullptr);
            std::fill(block, block + size, static_cast<unsigned char>(0xA5 + k));
            blocks.push_back(block);
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[k]) % alignof(std::max_align_t), 0u);
            EXPECT_EQ(std::count(blocks[k], blocks[k] + size, 0xA5 + k), static_cast<long>(size));
        }
        utFree(blocks[1]);
        auto* again = static_cast<unsigned char*>(utCalloc(1, size));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(std::count(again, again + size, 0), static_cast<long>(size));
        EXPECT_EQ(cu::liveBlocks(), 3);
        utFree(again);
        utFree(blocks[0]);
        utFree(blocks[2]);
        EXPECT_EQ(cu::liveBlocks(), 0);
    }
}

// Far more blocks of one size than one run of memory holds, freed and made again in turns:
// the room every freed block leaves is handed out again, and the count holds throughout.
TEST(Allocation, FreedRoomIsHandedOutAgain) {
    std::vector<void*> blocks;
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 30000; ++k) blocks.push_back(utCalloc(1, 24 + 8 * (k % 3)));
        EXPECT_EQ(cu::liveBlocks(), static_cast<long>(blocks.size()));
        // Every other block goes, then all of them; distinct live blocks never share an address.
        std::vector<void*> sorted(blocks);
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        for (std::size_t k = 0; k < blocks.size(); k += 2) utFree(blocks[k]);
        for (std::size_t k = 1; k < blocks.size(); k += 2) utFree(blocks[k]);
        blocks.clear();
        EXPECT_EQ(cu::liveBlocks(), 0);
    }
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

// Under AddressSanitizer, whose own check of freed memory comes first, the sanitizer stops it.
TEST(AllocationDeathTest, SecondFreeOfABlockStops) {
    void* keep = utMalloc(40);  // the block's neighbour stays live
    void* block = utMalloc(40);
    utFree(block);
    EXPECT_DEATH(utFree(block), "utFree: .* \\(it was freed before\\)|heap-use-after-free");
    utFree(keep);
}

// Past the reset after which the small blocks' stamps start over, and the one after which the
// 16-bit stamps would repeat, a block of an earlier generation is still freed uncounted.
TEST(Allocation, BlocksFromBeforeAResetAreFreedUncountedWhenTheStampsGoRound) {
    std::vector<void*> old;
    for (int k = 0; k < 24; ++k) old.push_back(utMalloc(8));
    void* large = utMalloc(5000);
    for (long r = 1; r <= 65546; ++r) {
        corvex_standin::resetAll();
        if (r < 65546 - 24) continue;
        void* fresh = utMalloc(8);
        utFree(r == 65546 ? large : old[static_cast<std::size_t>(65546 - r - 1)]);
        ASSERT_EQ(cu::liveBlocks(), 1) << "after " << r << " resets";
        utFree(fresh);
    }
    EXPECT_EQ(cu::liveBlocks(), 0);
}

// A second free of a 512-byte block whose slab 16-byte blocks have since taken stops as a free
// of a block freed before.
TEST(AllocationDeathTest, SecondFreeOfABlockWhoseSlabASmallerSizeTookStops) {
    using Heap = corvex_standin::ut::SlabHeap;
    if (!Heap::enabled()) GTEST_SKIP() << "every block comes from the C library in this build";
    std::vector<char*> stale;
    std::set<std::uintptr_t> staleSlabs;
    for (int k = 0; k < 2000; ++k) {
        auto* p = static_cast<char*>(utMalloc(512));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xA5, 512);
        stale.push_back(p);
        staleSlabs.insert(reinterpret_cast<std::uintptr_t>(p) / Heap::kSlabBytes);
    }
    for (char* p : stale) utFree(p);
    std::vector<char*> small;
    char* first = nullptr;  // the first 16-byte block in a slab of the old blocks
    while (!first && small.size() < 100000) {
        small.push_back(static_cast<char*>(utMalloc(16)));
        if (staleSlabs.count(reinterpret_cast<std::uintptr_t>(small.back()) / Heap::kSlabBytes))
            first = small.back();
    }
    ASSERT_NE(first, nullptr);
    char* target = nullptr;  // an old block past it in its slab
    for (char* p : stale)
        if (p > first && reinterpret_cast<std::uintptr_t>(p) / Heap::kSlabBytes ==
                             reinterpret_cast<std::uintptr_t>(first) / Heap::kSlabBytes)
            target = p;
    ASSERT_NE(target, nullptr);
    EXPECT_DEATH(utFree(target), "utFree: .* \\(it was freed before\\)");
    for (char* q : small) utFree(q);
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

namespace {

using Heap = corvex_standin::ut::SlabHeap;

// Two heaps tell their live blocks from freed slots, from each other's blocks and from any other
// pointer; what a slot holds is never part of the answer.
TEST(SlabHeap, TellsItsLiveBlocksFromEveryOtherPointer) {
    if (!Heap::enabled()) GTEST_SKIP() << "every block comes from the C library in this build";
    Heap first, second;
    std::vector<char*> blocks;
    for (size_t bytes : {size_t(0), size_t(1), size_t(16), size_t(17), size_t(100), Heap::kLargest}) {
        auto* p = static_cast<char*>(first.allocate(bytes, 7));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xFF, Heap::room(bytes));  // slot contents play no part
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        const Heap::Found found = first.find(p);
        EXPECT_EQ(found.what, Heap::Find::Live) << bytes;
        EXPECT_EQ(found.stamp, Heap::stamp(7));
        EXPECT_EQ(found.room, Heap::room(bytes));
        EXPECT_GE(found.room, bytes);
        EXPECT_EQ(second.find(p).what, Heap::Find::Stray);
        if (Heap::room(bytes) > 16) {
            EXPECT_EQ(first.find(p + 16).what, Heap::Find::Stray);
        }
        blocks.push_back(p);
    }
    EXPECT_EQ(first.allocate(Heap::kLargest + 1, 7), nullptr);
    int onStack = 0;
    std::vector<int> onHeap(4);
    EXPECT_EQ(first.find(&onStack).what, Heap::Find::Foreign);
    EXPECT_EQ(first.find(onHeap.data()).what, Heap::Find::Foreign);
    EXPECT_EQ(first.find(nullptr).what, Heap::Find::Foreign);
    for (char* p : blocks) {
        first.free(p);
        EXPECT_EQ(first.find(p).what, Heap::Find::Freed);
    }
    // A freed slot is handed out again, stamped anew.
    void* again = first.allocate(1, 8);
    EXPECT_EQ(first.find(again).stamp, Heap::stamp(8));
    first.free(again);
}

// A slab whose 512-byte blocks were all freed, taken by 16-byte blocks, holds the old blocks'
// bytes where its longer table of stamps now lies: every slot it has not handed out reads as
// freed, and it hands out no slot twice.
TEST(SlabHeap, ASlabTakenByASmallerSizeTellsOnlyItsOwnBlocks) {
    if (!Heap::enabled()) GTEST_SKIP() << "every block comes from the C library in this build";
    Heap heap;
    std::vector<char*> stale;
    for (int k = 0; k < 400; ++k) {
        auto* p = static_cast<char*>(heap.allocate(Heap::kLargest, 1));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xA5, Heap::kLargest);
        stale.push_back(p);
    }
    for (char* p : stale) heap.free(p);
    std::set<const char*> small;
    std::set<std::uintptr_t> reused;
    for (std::size_t upTo : {std::size_t(1), std::size_t(15000)}) {
        while (small.size() < upTo) {
            auto* q = static_cast<char*>(heap.allocate(16, 2));
            ASSERT_TRUE(small.insert(q).second) << "handed out twice";
            reused.insert(reinterpret_cast<std::uintptr_t>(q) / Heap::kSlabBytes);
        }
        for (char* p : stale) {
            const Heap::Found found = heap.find(p);
            if (small.count(p)) {
                EXPECT_EQ(found.what, Heap::Find::Live);
                EXPECT_EQ(found.stamp, Heap::stamp(2));
            } else {
                EXPECT_NE(found.what, Heap::Find::Live) << "stale block " << (p - stale[0]) / 512;
            }
        }
    }
    // All three slabs emptied were taken again.
    std::size_t staleSlabsReused = 0;
    for (std::size_t k = 0; k < stale.size(); k += 100)
        staleSlabsReused += reused.count(reinterpret_cast<std::uintptr_t>(stale[k]) / Heap::kSlabBytes);
    EXPECT_GE(staleSlabsReused, 3u);
    for (const char* q : small) heap.free(const_cast<char*>(q));
}

// Every block's stamp tells whether it is of the current generation, through the rounds after
// which the 16-bit stamps start over and through the wrap of the 32-bit generation.
TEST(SlabHeap, ABlockOfAnEarlierGenerationNeverHasTheCurrentStamp) {
    if (!Heap::enabled()) GTEST_SKIP() << "every block comes from the C library in this build";
    Heap heap;
    std::uint32_t generation = 0xFFFFFFFFu - 2 * 65534u - 10;
    void* first = heap.allocate(8, generation);
    void* later = nullptr;
    long passing = 0;
    for (long step = 0; step < 4 * 65534L; ++step) {
        heap.beginGeneration(++generation);
        passing += heap.find(first).stamp == Heap::stamp(generation);
        if (later) passing += heap.find(later).stamp == Heap::stamp(generation);
        if (step == 70000) {
            later = heap.allocate(8, generation);
            EXPECT_EQ(heap.find(later).stamp, Heap::stamp(generation));
        }
    }
    EXPECT_EQ(passing, 0);
    EXPECT_EQ(heap.find(first).what, Heap::Find::Live);
    heap.free(first);
    heap.free(later);
}

// Blocks of one size made one after another lie side by side, in the order they were made, and
// many of them come and go without losing one.
TEST(SlabHeap, BlocksMadeInTurnLieInTurn) {
    if (!Heap::enabled()) GTEST_SKIP() << "every block comes from the C library in this build";
    Heap heap;
    std::vector<char*> blocks;
    for (int k = 0; k < 100000; ++k) blocks.push_back(static_cast<char*>(heap.allocate(24, 1)));
    size_t adjacent = 0;
    for (size_t k = 1; k < blocks.size(); ++k) adjacent += blocks[k] == blocks[k - 1] + 32;
    EXPECT_GT(adjacent, blocks.size() * 99 / 100);
    std::mt19937 random(3);
    std::shuffle(blocks.begin(), blocks.end(), random);
    for (size_t k = 0; k < blocks.size(); k += 2) heap.free(blocks[k]);
    for (size_t k = 0; k < blocks.size(); ++k)
        ASSERT_EQ(heap.find(blocks[k]).what, k % 2 ? Heap::Find::Live : Heap::Find::Freed) << k;
    for (size_t k = 1; k < blocks.size(); k += 2) heap.free(blocks[k]);
}

}  // namespace
