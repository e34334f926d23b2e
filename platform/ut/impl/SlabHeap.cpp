#include "corvex_standin/slab_heap.hpp"

#include <sys/mman.h>

#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define UT_SLABS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UT_SLABS 0
#endif
#endif
#ifndef UT_SLABS
#define UT_SLABS 1
#endif

namespace corvex_standin {
namespace ut {

namespace {

constexpr std::size_t kGranule = 16;  // sizes and alignment of blocks
constexpr std::size_t kClasses = SlabHeap::kLargest / kGranule;
constexpr std::size_t kSlabBytes = SlabHeap::kSlabBytes;
constexpr std::size_t kChunkBytes = std::size_t(4) << 20;  // slabs are carved from chunks mapped at once
constexpr std::size_t kSlabsPerChunk = kChunkBytes / kSlabBytes;
constexpr unsigned kAddressBits = 48;
constexpr std::size_t kChunkShift = 22;
static_assert(kChunkBytes == std::size_t(1) << kChunkShift, "chunk size and shift agree");

// One bit per chunk of the address space: a chunk of some heap's. Pages of the map are touched
// only where chunks lie.
std::uint64_t* chunkMap = nullptr;

bool isChunk(const void* p) {
    const std::uintptr_t chunk = reinterpret_cast<std::uintptr_t>(p) >> kChunkShift;
    if (!chunkMap || chunk >> (kAddressBits - kChunkShift)) return false;
    return (chunkMap[chunk / 64] >> (chunk % 64)) & 1u;
}

// A chunk aligned to its size, noted in the chunk map; null when memory runs out.
char* mapChunk() {
    if (!chunkMap) {
        const std::size_t bytes = (std::size_t(1) << (kAddressBits - kChunkShift)) / 8;
        void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (map == MAP_FAILED) return nullptr;
        chunkMap = static_cast<std::uint64_t*>(map);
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
    chunkMap[chunk / 64] |= std::uint64_t(1) << (chunk % 64);
    return reinterpret_cast<char*>(aligned);
}

}  // namespace

struct SlabHeap::Slab {
    const SlabHeap* owner;
    std::uint32_t slotSize;  // 0 while the slab is unused
    std::uint32_t count;     // slots
    std::uint32_t used;      // live slots
    std::uint32_t fresh;     // slots from here on were never handed out
    void* freed;             // freed slots, each holding the next
    Slab* next;              // in its class's list of slabs with room, or the list of empty ones
    Slab* previous;
    bool listed;             // in its class's list
    char* slots;
    char* previousChunk;     // in the first slab of a chunk: the chunk its heap carved before
    std::uint16_t stamps[1];  // one per slot, as many as count; 0 for a slot not live
};

struct SlabHeap::State {
    Slab* withRoom[kClasses] = {};  // slabs of each class with a free slot, most recent first
    Slab* empty = nullptr;          // slabs that hold no block, for any class
    char* carved = nullptr;         // the chunk being carved into slabs, and how far
    std::size_t carvedSlabs = kSlabsPerChunk;
};

namespace {

constexpr std::size_t kSlabHeader = offsetof(SlabHeap::Slab, stamps);

void unlist(SlabHeap::Slab* slab, SlabHeap::Slab*& head) {
    if (slab->previous) slab->previous->next = slab->next;
    else head = slab->next;
    if (slab->next) slab->next->previous = slab->previous;
    slab->next = slab->previous = nullptr;
}

void listFirst(SlabHeap::Slab* slab, SlabHeap::Slab*& head) {
    slab->previous = nullptr;
    slab->next = head;
    if (head) head->previous = slab;
    head = slab;
}

SlabHeap::Slab* slabOf(const void* p) {
    return reinterpret_cast<SlabHeap::Slab*>(reinterpret_cast<std::uintptr_t>(p) & ~(kSlabBytes - 1));
}

}  // namespace

bool SlabHeap::enabled() { return UT_SLABS != 0; }

namespace {
// The stamp of a live block handed out before the stamps last started over, which no
// generation's stamp equals.
constexpr std::uint16_t kEarlierRound = 0xFFFFu;
}  // namespace

std::uint16_t SlabHeap::stamp(std::uint32_t generation) {
    return static_cast<std::uint16_t>(generation % (kEarlierRound - 1u) + 1);
}

void SlabHeap::beginGeneration(std::uint32_t generation) {
    if (stamp(generation) != 1 || !state_) return;
    // The stamps start over: the live blocks handed out since they last did would otherwise
    // pass for this generation's and the next ones'.
    const State& s = *state_;
    for (char* chunk = s.carved; chunk;) {
        const std::size_t slabs = chunk == s.carved ? s.carvedSlabs : kSlabsPerChunk;
        for (std::size_t k = 0; k < slabs; ++k) {
            Slab* slab = reinterpret_cast<Slab*>(chunk + k * kSlabBytes);
            if (slab->slotSize == 0) continue;
            for (std::uint32_t slot = 0; slot < slab->fresh; ++slot)
                if (slab->stamps[slot]) slab->stamps[slot] = kEarlierRound;
        }
        chunk = reinterpret_cast<Slab*>(chunk)->previousChunk;
    }
}

std::size_t SlabHeap::room(std::size_t bytes) {
    return bytes ? ((bytes - 1) / kGranule + 1) * kGranule : kGranule;
}

SlabHeap::State* SlabHeap::state() {
    if (!state_) state_ = new State;  // never destroyed: blocks may be freed at exit
    return state_;
}

const SlabHeap::State* SlabHeap::state() const { return state_; }

void* SlabHeap::allocate(std::size_t bytes, std::uint32_t generation) {
    if (!enabled() || bytes > kLargest) return nullptr;
    State& s = *state();
    const std::size_t cls = bytes ? (bytes - 1) / kGranule : 0;
    Slab* slab = s.withRoom[cls];
    if (!slab) {
        // A slab set up for the class, listed as having room.
        slab = s.empty;
        if (slab) {
            unlist(slab, s.empty);
        } else {
            if (s.carvedSlabs == kSlabsPerChunk) {
                char* chunk = mapChunk();
                if (!chunk) return nullptr;
                reinterpret_cast<Slab*>(chunk)->previousChunk = s.carved;
                s.carved = chunk;
                s.carvedSlabs = 0;
            }
            slab = reinterpret_cast<Slab*>(s.carved + s.carvedSlabs++ * kSlabBytes);
        }
        const std::size_t size = (cls + 1) * kGranule;
        std::size_t count = (kSlabBytes - kSlabHeader) / (size + sizeof(std::uint16_t));
        std::size_t first = (kSlabHeader + count * sizeof(std::uint16_t) + 63) & ~std::size_t(63);
        while (first + count * size > kSlabBytes) {
            --count;
            first = (kSlabHeader + count * sizeof(std::uint16_t) + 63) & ~std::size_t(63);
        }
        // The stamps the slab had are all 0, every slot freed (none at all when it is fresh from
        // the system); a smaller class's longer table reaches over the slots it had, whose bytes
        // are the blocks' that lay there.
        if (count > slab->count)
            std::memset(&slab->stamps[slab->count], 0, (count - slab->count) * sizeof(std::uint16_t));
        slab->owner = this;
        slab->slotSize = static_cast<std::uint32_t>(size);
        slab->count = static_cast<std::uint32_t>(count);
        slab->used = 0;
        slab->fresh = 0;
        slab->freed = nullptr;
        slab->slots = reinterpret_cast<char*>(slab) + first;
        slab->listed = true;
        listFirst(slab, s.withRoom[cls]);
    }
    char* block;
    if (slab->freed) {
        block = static_cast<char*>(slab->freed);
        void* next;
        std::memcpy(&next, block, sizeof next);
        slab->freed = next;
    } else {
        block = slab->slots + std::size_t(slab->fresh++) * slab->slotSize;
    }
    const std::size_t slot = static_cast<std::size_t>(block - slab->slots) / slab->slotSize;
    slab->stamps[slot] = stamp(generation);
    ++slab->used;
    if (!slab->freed && slab->fresh == slab->count) {
        unlist(slab, s.withRoom[cls]);
        slab->listed = false;
    }
    return block;
}

SlabHeap::Found SlabHeap::find(const void* p) const {
    if (!isChunk(p)) return {Find::Foreign, 0, 0};
    const Slab* slab = slabOf(p);
    const char* const at = static_cast<const char*>(p);
    if (slab->owner != this || slab->slotSize == 0 || at < slab->slots) return {Find::Stray, 0, 0};
    const std::size_t offset = static_cast<std::size_t>(at - slab->slots);
    const std::size_t slot = offset / slab->slotSize;
    if (slot >= slab->count || offset % slab->slotSize != 0) return {Find::Stray, 0, 0};
    const std::uint16_t stamp = slab->stamps[slot];
    if (stamp == 0) return {Find::Freed, 0, 0};
    return {Find::Live, stamp, slab->slotSize};
}

void SlabHeap::free(void* p) {
    Slab* slab = slabOf(p);
    char* const block = static_cast<char*>(p);
    slab->stamps[static_cast<std::size_t>(block - slab->slots) / slab->slotSize] = 0;
    std::memcpy(block, &slab->freed, sizeof slab->freed);
    slab->freed = block;
    --slab->used;
    State& s = *state();
    const std::size_t cls = slab->slotSize / kGranule - 1;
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

}  // namespace ut
}  // namespace corvex_standin
