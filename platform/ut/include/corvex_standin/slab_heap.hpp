// Small blocks packed without a header in slabs of one size each, for the stand-ins' allocators.
// Only stand-ins include this header.
#ifndef CORVEX_STANDIN_SLAB_HEAP_HPP
#define CORVEX_STANDIN_SLAB_HEAP_HPP

#include <cstddef>
#include <cstdint>

#include "corvex/ut_export.h"

namespace corvex_standin {
namespace ut {

// A heap of blocks of at most kLargest bytes. A program holds millions of them, and a header of
// their own plus the C library's would make up a fifth of its memory. Blocks made one after
// another lie side by side, so that walking objects in the order they were made streams through
// memory. Each slab keeps, apart from its blocks, which of them are live and the generation
// each was handed out in, so that a heap can tell its live blocks from freed ones and from any
// other pointer without touching the pointer's memory. Heaps never give their memory back.
class UT_EXPORT SlabHeap {
public:
    static constexpr std::size_t kLargest = 512;
    // Slabs span this many bytes from an address that is a multiple of it; one holds blocks
    // of one size from the time it is taken until all of them are freed.
    static constexpr std::size_t kSlabBytes = std::size_t(64) << 10;

    // False where every block should come from the C library on its own (under
    // AddressSanitizer, so that the sanitizer sees each block).
    static bool enabled();

    // The generation stamp of a block handed out in `generation`, never 0. Stamps go round
    // every 65 534 generations.
    static std::uint16_t stamp(std::uint32_t generation);

    // To be called as the generation blocks are handed out in moves on by one to `generation`:
    // where the stamps start over, the live blocks get a stamp that no generation's equals, so
    // that a block is of the current generation exactly when its stamp is that generation's.
    void beginGeneration(std::uint32_t generation);

    // The bytes of the slot a block of `bytes` takes.
    static std::size_t room(std::size_t bytes);

    // A block of 0 to kLargest bytes, not cleared, stamped; null when memory runs out.
    void* allocate(std::size_t bytes, std::uint32_t generation);

    enum class Find { Foreign, Stray, Live, Freed };
    struct Found {
        Find what;
        std::uint16_t stamp;  // of a live block
        std::size_t room;     // the bytes of a live block's slot
    };
    // What p is to this heap: outside the memory of every heap (nothing of p is read), inside
    // it but none of this heap's blocks, a live block, or a slot freed or never handed out.
    Found find(const void* p) const;

    // Frees a block find() says is live.
    void free(void* p);

    struct Slab;
    struct State;

private:
    State* state();
    const State* state() const;
    State* state_ = nullptr;
};

}  // namespace ut
}  // namespace corvex_standin

#endif
