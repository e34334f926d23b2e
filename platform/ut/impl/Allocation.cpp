#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "UtInternal.hpp"
#include "corvex/KqException.hpp"
#include "corvex_standin/ut.hpp"

// Small blocks (at most kLargestSmall bytes) come from slabs of one size each, packed without a
// header: a program holds millions of them, and a header of its own plus the C library's made
// up a fifth of its memory. Blocks made one after another lie side by side, so that walking
// objects in the order they were made streams through memory. Each slab keeps, apart from its
// blocks, which of them are live and in which reset generation they were handed out, which the
// checks of utFree and the count of live blocks read. Larger blocks come from the C library
// behind a header with the same two facts. Under AddressSanitizer every block takes the second
// road, so that the sanitizer sees each one on its own.
#if defined(__SANITIZE_ADDRESS__)
#define UT_SMALL_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UT_SMALL_BLOCKS 0
#endif
#endif
#ifndef UT_SMALL_BLOCKS
#define UT_SMALL_BLOCKS 1
#endif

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

#if UT_SMALL_BLOCKS

// ---- Small blocks: slabs of one size class each

constexpr size_t kGranule = 16;  // sizes and alignment of small blocks
constexpr size_t kLargestSmall = 512;
constexpr size_t kClasses = kLargestSmall / kGranule;
constexpr size_t kSlabBytes = size_t(64) << 10;
constexpr size_t kChunkBytes = size_t(4) << 20;  // slabs are carved from chunks mapped at once
constexpr size_t kSlabsPerChunk = kChunkBytes / kSlabBytes;
constexpr unsigned kAddressBits = 48;
constexpr size_t kChunkShift = 22;
static_assert(kChunkBytes == size_t(1) << kChunkShift, "chunk size and shift agree");

// The generation of a live slot, never 0 (which marks a free one).
using SlotGeneration = std::uint16_t;
SlotGeneration slotGeneration(std::uint32_t generation) {
    return static_cast<SlotGeneration>(generation % 0xFFFFu + 1);
}

struct Slab {
    std::uint32_t slotSize;  // 0 while the slab is unused
    std::uint32_t count;     // slots
    std::uint32_t used;      // live slots
    std::uint32_t fresh;     // slots from here on were never handed out
    void* freed;             // freed slots, each holding the next
    Slab* next;              // in its class's list of slabs with room, or the list of empty ones
    Slab* previous;
    bool listed;             // in its class's list
    char* slots;
    SlotGeneration generations[1];  // one per slot, as many as count
};
constexpr size_t kSlabHeader = offsetof(Slab, generations);

struct SlabState {
    Slab* withRoom[kClasses] = {};  // slabs of each class with a free slot, most recent first
    Slab* empty = nullptr;          // slabs that hold no block, for any class
    char* carved = nullptr;         // the chunk being carved into slabs, and how far
    size_t carvedSlabs = kSlabsPerChunk;
    std::uint64_t* chunkMap = nullptr;  // one bit per chunk of the address space: one of ours
};

SlabState& slabs() {
    static SlabState* s = new SlabState;  // never destroyed, as the state above
    return *s;
}

bool isChunk(const void* p) {
    const SlabState& s = slabs();
    const std::uintptr_t chunk = reinterpret_cast<std::uintptr_t>(p) >> kChunkShift;
    if (!s.chunkMap || chunk >> (kAddressBits - kChunkShift)) return false;
    return (s.chunkMap[chunk / 64] >> (chunk % 64)) & 1u;
}

// A chunk aligned to its size, noted in the chunk map; null when memory runs out.
char* mapChunk() {
    SlabState& s = slabs();
    if (!s.chunkMap) {
        // Pages of the map are touched only where chunks lie.
        const size_t bytes = (size_t(1) << (kAddressBits - kChunkShift)) / 8;
        void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (map == MAP_FAILED) return nullptr;
        s.chunkMap = static_cast<std::uint64_t*>(map);
    }
    void* raw = mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kChunkBytes - 1) & ~(kChunkBytes - 1);
    if (aligned > start) munmap(raw, aligned - start);
    if (aligned + kChunkBytes < start + 2 * kChunkBytes)
        munmap(reinterpret_cast<void*>(aligned + kChunkBytes),
               start + 2 * kChunkBytes - aligned - kChunkBytes);
    const std::uintptr_t chunk = aligned >> kChunkShift;
    if (chunk >> (kAddressBits - kChunkShift)) {
        munmap(reinterpret_cast<void*>(aligned), kChunkBytes);
        return nullptr;
    }
    madvise(reinterpret_cast<void*>(aligned), kChunkBytes, MADV_HUGEPAGE);
    s.chunkMap[chunk / 64] |= std::uint64_t(1) << (chunk % 64);
    return reinterpret_cast<char*>(aligned);
}

void unlist(Slab* slab, Slab*& head) {
    if (slab->previous) slab->previous->next = slab->next;
    else head = slab->next;
    if (slab->next) slab->next->previous = slab->previous;
    slab->next = slab->previous = nullptr;
}

void listFirst(Slab* slab, Slab*& head) {
    slab->previous = nullptr;
    slab->next = head;
    if (head) head->previous = slab;
    head = slab;
}

// A slab set up for the class, listed as having room; null when memory runs out.
Slab* newSlab(size_t cls) {
    SlabState& s = slabs();
    Slab* slab = s.empty;
    if (slab) {
        unlist(slab, s.empty);
    } else {
        if (s.carvedSlabs == kSlabsPerChunk) {
            char* chunk = mapChunk();
            if (!chunk) return nullptr;
            s.carved = chunk;
            s.carvedSlabs = 0;
        }
        slab = reinterpret_cast<Slab*>(s.carved + s.carvedSlabs++ * kSlabBytes);
    }
    // The generations of an unused slab are all 0: fresh from the system, or every slot freed.
    const size_t size = (cls + 1) * kGranule;
    size_t count = (kSlabBytes - kSlabHeader) / (size + sizeof(SlotGeneration));
    size_t first = (kSlabHeader + count * sizeof(SlotGeneration) + 63) & ~size_t(63);
    while (first + count * size > kSlabBytes) {
        --count;
        first = (kSlabHeader + count * sizeof(SlotGeneration) + 63) & ~size_t(63);
    }
    slab->slotSize = static_cast<std::uint32_t>(size);
    slab->count = static_cast<std::uint32_t>(count);
    slab->used = 0;
    slab->fresh = 0;
    slab->freed = nullptr;
    slab->slots = reinterpret_cast<char*>(slab) + first;
    slab->listed = true;
    listFirst(slab, s.withRoom[cls]);
    return slab;
}

void* allocateSmall(size_t bytes) {
    SlabState& s = slabs();
    const size_t cls = bytes ? (bytes - 1) / kGranule : 0;
    Slab* slab = s.withRoom[cls];
    if (!slab && !(slab = newSlab(cls))) return nullptr;
    char* block;
    if (slab->freed) {
        block = static_cast<char*>(slab->freed);
        void* next;
        std::memcpy(&next, block, sizeof next);
        slab->freed = next;
    } else {
        block = slab->slots + size_t(slab->fresh++) * slab->slotSize;
    }
    const size_t slot = static_cast<size_t>(block - slab->slots) / slab->slotSize;
    AllocationState& a = state();
    slab->generations[slot] = slotGeneration(a.generation);
    ++slab->used;
    ++a.live;
    if (!slab->freed && slab->fresh == slab->count) {
        unlist(slab, s.withRoom[cls]);
        slab->listed = false;
    }
    return block;
}

void freeSmall(void* block) {
    auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) &
                                         ~(kSlabBytes - 1));
    char* const p = static_cast<char*>(block);
    if (slab->slotSize == 0 || p < slab->slots) refuseFree(block, false);
    const size_t offset = static_cast<size_t>(p - slab->slots);
    const size_t slot = offset / slab->slotSize;
    if (slot >= slab->count || offset % slab->slotSize != 0) refuseFree(block, false);
    const SlotGeneration generation = slab->generations[slot];
    if (generation == 0) refuseFree(block, true);
    AllocationState& a = state();
    // Blocks handed out before the last reset are no longer counted but are still freed.
    if (generation == slotGeneration(a.generation)) --a.live;
    slab->generations[slot] = 0;
    std::memcpy(p, &slab->freed, sizeof slab->freed);
    slab->freed = p;
    --slab->used;
    SlabState& s = slabs();
    const size_t cls = slab->slotSize / kGranule - 1;
    if (!slab->listed) {
        slab->listed = true;
        listFirst(slab, s.withRoom[cls]);
    }
    // An empty slab goes back for any class, unless it is the only room its class has left,
    // which a block made and freed over and over would otherwise take and give back each time.
    if (slab->used == 0 && (slab->next || slab->previous)) {
        unlist(slab, s.withRoom[cls]);
        slab->listed = false;
        slab->slotSize = 0;
        listFirst(slab, s.empty);
    }
}

#endif  // UT_SMALL_BLOCKS

}  // namespace

extern "C" {

void* utCalloc(size_t count, size_t size) {
    if (nextCallFails() || !sizeFits(count, size)) return nullptr;
#if UT_SMALL_BLOCKS
    if (count * size <= kLargestSmall) {
        void* block = allocateSmall(count * size);
        if (block) std::memset(block, 0, count * size);
        return block;
    }
#endif
    return trackLarge(std::calloc(1, sizeof(BlockHeader) + count * size));
}

void* utMalloc(size_t size) {
    if (nextCallFails() || !sizeFits(1, size)) return nullptr;
#if UT_SMALL_BLOCKS
    if (size <= kLargestSmall) return allocateSmall(size);
#endif
    return trackLarge(std::malloc(sizeof(BlockHeader) + size));
}

void utFree(void* block) {
    if (!block) return;
#if UT_SMALL_BLOCKS
    if (isChunk(block)) {
        freeSmall(block);
        return;
    }
#endif
    freeLarge(block);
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
