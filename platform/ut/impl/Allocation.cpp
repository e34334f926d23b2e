#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "UtInternal.hpp"
#include "corvex/KqException.hpp"
#include "corvex_standin/slab_heap.hpp"
#include "corvex_standin/ut.hpp"

// Small blocks come from a heap of slabs, packed without a header (see SlabHeap); larger ones
// come from the C library behind a header that says whether the block is live and in which
// reset generation it was handed out, which the checks of utFree and the count of live blocks
// read.

namespace {

struct alignas(std::max_align_t) BlockHeader {
    std::uint32_t mark;
    std::uint32_t generation;
};
constexpr std::uint32_t kLiveMark = 0x7574626Cu;   // "utbl"
constexpr std::uint32_t kFreedMark = 0x75746664u;  // "utfd"

struct AllocationState {
    long live = 0;
    std::uint32_t generation = 1;
    long calls = 0;
    long failFrom = 0;  // 0: off; else calls counted since it was set fail from this one on
    long failFromCount = 0;
    long failAt = 0;
    long failAtCount = 0;
};

AllocationState& state() {
    // Never destroyed: static destructors of other libraries may still call in at exit.
    static AllocationState* s = new AllocationState;
    return *s;
}

// Counts the call and says whether fault injection makes it fail.
bool nextCallFails() {
    AllocationState& s = state();
    ++s.calls;
    bool fail = false;
    if (s.failFrom > 0 && ++s.failFromCount >= s.failFrom) fail = true;
    if (s.failAt > 0 && ++s.failAtCount == s.failAt) {
        fail = true;
        s.failAt = 0;
    }
    return fail;
}

[[noreturn]] void refuseFree(const void* block, bool freedBefore) {
    std::fprintf(stderr, "utFree: %p was not handed out by utCalloc or utMalloc%s\n", block,
                 freedBefore ? " (it was freed before)" : "");
    std::abort();
}

// ---- Large blocks: the C library's, behind a header

void* trackLarge(void* raw) {
    if (!raw) return nullptr;
    AllocationState& s = state();
    auto* header = static_cast<BlockHeader*>(raw);
    header->mark = kLiveMark;
    header->generation = s.generation;
    ++s.live;
    return header + 1;
}

bool sizeFits(size_t count, size_t size) {
    return size == 0 || count <= (SIZE_MAX - sizeof(BlockHeader)) / size;
}

void freeLarge(void* block) {
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (header->mark != kLiveMark) refuseFree(block, header->mark == kFreedMark);
    AllocationState& s = state();
    // Blocks handed out before the last reset are no longer counted but are still freed.
    if (header->generation == s.generation) --s.live;
    header->mark = kFreedMark;
    std::free(header);
}

// ---- Small blocks

corvex_standin::ut::SlabHeap& smallBlocks() {
    static auto* heap = new corvex_standin::ut::SlabHeap;  // never destroyed, as the state above
    return *heap;
}

bool isSmall(size_t bytes) {
    return corvex_standin::ut::SlabHeap::enabled() && bytes <= corvex_standin::ut::SlabHeap::kLargest;
}

void* allocateSmall(size_t bytes) {
    AllocationState& s = state();
    void* block = smallBlocks().allocate(bytes, s.generation);
    if (block) ++s.live;
    return block;
}

// False when the block is none of the small ones.
bool freeSmall(void* block) {
    using corvex_standin::ut::SlabHeap;
    const SlabHeap::Found found = smallBlocks().find(block);
    if (found.what == SlabHeap::Find::Foreign) return false;
    if (found.what != SlabHeap::Find::Live) refuseFree(block, found.what == SlabHeap::Find::Freed);
    AllocationState& s = state();
    // Blocks handed out before the last reset are no longer counted but are still freed.
    if (found.stamp == SlabHeap::stamp(s.generation)) --s.live;
    smallBlocks().free(block);
    return true;
}

}  // namespace

extern "C" {

void* utCalloc(size_t count, size_t size) {
    if (nextCallFails() || !sizeFits(count, size)) return nullptr;
    if (isSmall(count * size)) {
        void* block = allocateSmall(count * size);
        if (block) std::memset(block, 0, count * size);
        return block;
    }
    return trackLarge(std::calloc(1, sizeof(BlockHeader) + count * size));
}

void* utMalloc(size_t size) {
    if (nextCallFails() || !sizeFits(1, size)) return nullptr;
    if (isSmall(size)) return allocateSmall(size);
    return trackLarge(std::malloc(sizeof(BlockHeader) + size));
}

void utFree(void* block) {
    if (!block) return;
    if (!freeSmall(block)) freeLarge(block);
}

void utRaiseOutOfMemory(void) {
    throw Vantrell::KqException::KqExceptionEnvelope("Corvex:ut:OutOfMemory", "Out of memory.",
                                                     nullptr, true);
}

}  // extern "C"

namespace corvex_standin {
namespace ut {

void failAllocationsFrom(long k) {
    state().failFrom = k > 0 ? k : 0;
    state().failFromCount = 0;
}

void failAllocationAt(long k) {
    state().failAt = k > 0 ? k : 0;
    state().failAtCount = 0;
}

long liveBlocks() { return state().live; }
long allocationCalls() { return state().calls; }

namespace detail {
void resetAllocation() {
    AllocationState& s = state();
    s.live = 0;
    ++s.generation;
    smallBlocks().beginGeneration(s.generation);
    s.calls = 0;
    s.failFrom = s.failFromCount = 0;
    s.failAt = s.failAtCount = 0;
}
}  // namespace detail

}  // namespace ut
}  // namespace corvex_standin
