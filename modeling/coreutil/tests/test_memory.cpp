// Allocation through the host allocator: zero filling, balance of host blocks, and the host's
// out-of-memory error on every allocation path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>

#include "corvex/KqException.hpp"
#include "corvex_standin/ut.hpp"
#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "coreutil/pmu.h"

namespace ut = corvex_standin::ut;
using Envelope = Vantrell::KqException::KqExceptionEnvelope;

namespace {

// The field sits past the first bytes of the block, which the C library's free lists
// overwrite, so a reused dirty block would show through a non-zeroing operator new.
struct Uninitialised : pmu::AllocatorBase {
    Uninitialised() {}  // sets nothing on purpose
    char pad[48];
    int field;
    double value;
};

TEST(Calloc, GivesZeroFilledHostBlocks) {
    long before = ut::liveBlocks();
    unsigned char* block = static_cast<unsigned char*>(pmu_calloc(3, 8));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ut::liveBlocks(), before + 1);
    for (int k = 0; k < 24; ++k) EXPECT_EQ(block[k], 0) << "byte " << k;
    pmu_free(block);
    EXPECT_EQ(ut::liveBlocks(), before);
}

TEST(Calloc, EmptyRequestsNeedNoHostBlockAndFreeSafely) {
    long before = ut::liveBlocks();
    void* a = pmu_calloc(0, 8);
    void* b = pmu_calloc(8, 0);
    void* c = pmu_malloc(0);
    pmu_free(a);
    pmu_free(b);
    pmu_free(c);
    pmu_free(nullptr);
    EXPECT_EQ(ut::liveBlocks(), before);
}

TEST(Strdup, CopiesIntoHostStorage) {
    const char text[] = "hello";
    long before = ut::liveBlocks();
    char* copy = pmu_strdup(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, "hello");
    EXPECT_EQ(ut::liveBlocks(), before + 1);
    pmu_free(copy);
    EXPECT_EQ(ut::liveBlocks(), before);
    EXPECT_EQ(pmu_strdup(nullptr), nullptr);

    char buffer[8];
    EXPECT_EQ(pmu_strcpy(buffer, "abc"), buffer);
    EXPECT_STREQ(buffer, "abc");
}

TEST(AllocatorBase, NewGivesZeroFilledObjectsFromTheHost) {
    // Dirty a few blocks of the same size so that the allocator is likely to hand one back.
    for (int k = 0; k < 4; ++k) {
        void* dirty = pmu_malloc(sizeof(Uninitialised));
        std::memset(dirty, 0xAB, sizeof(Uninitialised));
        pmu_free(dirty);
    }
    long before = ut::liveBlocks();
    Uninitialised* object = new Uninitialised;
    EXPECT_EQ(ut::liveBlocks(), before + 1);
    EXPECT_EQ(object->field, 0);
    EXPECT_EQ(object->value, 0.0);
    for (char c : object->pad) EXPECT_EQ(c, 0);
    delete object;

    Uninitialised* array = new Uninitialised[3];
    for (int k = 0; k < 3; ++k) EXPECT_EQ(array[k].field, 0);
    delete[] array;
    EXPECT_EQ(ut::liveBlocks(), before);
}

TEST(AllocatorBase, PlacementNewUsesTheGivenStorage) {
    alignas(Uninitialised) unsigned char storage[sizeof(Uninitialised)];
    long before = ut::liveBlocks();
    Uninitialised* object = new (storage) Uninitialised;
    EXPECT_EQ(static_cast<void*>(object), static_cast<void*>(storage));
    object->~Uninitialised();
    EXPECT_EQ(ut::liveBlocks(), before);
}

TEST(Allocator, ContainersDrawOnTheHostAllocator) {
    long before = ut::liveBlocks();
    {
        pmu::vector<double> values(100, 1.5);
        pmu::string text(200, 'x');
        EXPECT_EQ(ut::liveBlocks(), before + 2);
    }
    EXPECT_EQ(ut::liveBlocks(), before);
}

// Every allocation path must raise the host's error when the host allocator fails; none may
// hand a null block back to a caller that never tests it.
struct OutOfMemoryCase {
    const char* name;
    std::function<void()> allocate;
};

class OutOfMemory : public ::testing::TestWithParam<OutOfMemoryCase> {};

TEST_P(OutOfMemory, RaisesTheHostError) {
    long before = ut::liveBlocks();
    ut::failAllocationsFrom(1);
    try {
        GetParam().allocate();
        FAIL() << "no error raised";
    } catch (const Envelope& e) {
        EXPECT_EQ(e.GetIdentifier(), "Corvex:ut:OutOfMemory");
    }
    ut::failAllocationsFrom(0);
    EXPECT_EQ(ut::liveBlocks(), before);
}

// A leak here would show in the block count, so every successful path frees what it got.
INSTANTIATE_TEST_SUITE_P(
    Paths, OutOfMemory,
    ::testing::Values(
        OutOfMemoryCase{"calloc", [] { pmu_free(pmu_calloc(1, 16)); }},
        OutOfMemoryCase{"calloc_overflowing_product",
                        [] { pmu_free(pmu_calloc(SIZE_MAX / 2, 4)); }},
        OutOfMemoryCase{"malloc", [] { pmu_free(pmu_malloc(16)); }},
        OutOfMemoryCase{"strdup", [] { pmu_free(pmu_strdup("abc")); }},
        OutOfMemoryCase{"allocate",
                        [] { pmu::Allocate::deallocate(pmu::Allocate::allocate(2, 8)); }},
        OutOfMemoryCase{"class_new", [] { delete new Uninitialised; }},
        OutOfMemoryCase{"class_new_array", [] { delete[] new Uninitialised[2]; }},
        OutOfMemoryCase{"long_string", [] { pmu::string s(100, 'x'); }}),
    [](const ::testing::TestParamInfo<OutOfMemoryCase>& info) { return info.param.name; });

struct Counted : pmu::AllocatorBase {
    Counted() { ++constructed; }
    static int constructed;
};
int Counted::constructed = 0;

TEST(OutOfMemory, ObjectIsNotConstructedWhenNewFails) {
    Counted::constructed = 0;
    ut::failAllocationAt(1);
    EXPECT_THROW(new Counted, Envelope);
    EXPECT_EQ(Counted::constructed, 0);
}

TEST(OutOfMemory, VectorGrowthRaisesAndKeepsItsElements) {
    pmu::vector<int> values;
    for (int k = 0; k < 4; ++k) values.push_back(k);
    values.shrink_to_fit();
    ASSERT_EQ(values.capacity(), values.size());
    long before = ut::liveBlocks();
    ut::failAllocationsFrom(1);
    try {
        values.push_back(4);
        FAIL() << "growth did not raise";
    } catch (const Envelope& e) {
        EXPECT_EQ(e.GetIdentifier(), "Corvex:ut:OutOfMemory");
    }
    ut::failAllocationsFrom(0);
    EXPECT_EQ(ut::liveBlocks(), before);
    EXPECT_EQ(values, (pmu::vector<int>{0, 1, 2, 3}));
    values.push_back(4);
    EXPECT_EQ(values.size(), 5u);
}

}  // namespace
