#include <cstdlib>
#include <unordered_set>

#include "UtInternal.hpp"
#include "corvex/KqException.hpp"
#include "corvex_standin/ut.hpp"

namespace {

struct AllocationState {
    std::unordered_set<void*> live;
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

void* track(void* block) {
    if (block) state().live.insert(block);
    return block;
}

}  // namespace

extern "C" {

void* utCalloc(size_t count, size_t size) {
    if (nextCallFails()) return nullptr;
    return track(std::calloc(count, size));
}

void* utMalloc(size_t size) {
    if (nextCallFails()) return nullptr;
    return track(std::malloc(size));
}

void utFree(void* block) {
    if (!block) return;
    // Blocks handed out before the last reset are no longer counted but are still freed.
    state().live.erase(block);
    std::free(block);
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

long liveBlocks() { return static_cast<long>(state().live.size()); }
long allocationCalls() { return state().calls; }

namespace detail {
void resetAllocation() {
    AllocationState& s = state();
    s.live.clear();
    s.calls = 0;
    s.failFrom = s.failFromCount = 0;
    s.failAt = s.failAtCount = 0;
}
}  // namespace detail

}  // namespace ut
}  // namespace corvex_standin
