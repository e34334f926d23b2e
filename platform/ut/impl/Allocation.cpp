#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "UtInternal.hpp"
#include "corvex/KqException.hpp"
#include "corvex_standin/ut.hpp"

namespace {

// Every block carries a header in front of what the caller sees: a mark that it came from
// here and the reset generation it was handed out in. Counting live blocks this way touches
// only memory the caller is about to use anyway; a side table of every live block costs a
// cache miss per call once a program holds many of them.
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

void* track(void* raw) {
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

}  // namespace

extern "C" {

void* utCalloc(size_t count, size_t size) {
    if (nextCallFails() || !sizeFits(count, size)) return nullptr;
    return track(std::calloc(1, sizeof(BlockHeader) + count * size));
}

void* utMalloc(size_t size) {
    if (nextCallFails() || !sizeFits(1, size)) return nullptr;
    return track(std::malloc(sizeof(BlockHeader) + size));
}

void utFree(void* block) {
    if (!block) return;
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (header->mark != kLiveMark) {
        std::fprintf(stderr, "utFree: %p was not handed out by utCalloc or utMalloc%s\n", block,
                     header->mark == kFreedMark ? " (it was freed before)" : "");
        std::abort();
    }
    AllocationState& s = state();
    // Blocks handed out before the last reset are no longer counted but are still freed.
    if (header->generation == s.generation) --s.live;
    header->mark = kFreedMark;
    std::free(header);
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
    s.calls = 0;
    s.failFrom = s.failFromCount = 0;
    s.failAt = s.failAtCount = 0;
}
}  // namespace detail

}  // namespace ut
}  // namespace corvex_standin
