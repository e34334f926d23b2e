// Memory of planes and working blocks. A block of 4 MiB or more is mapped on its own and the
// system is asked to back it with 2 MiB pages: the filters' column passes visit a new 4 KiB
// page at every row of a wide image, and each miss of the address cache walks the guest's
// and the host's page tables in a virtual machine, so that on small pages these passes take
// about a sixth longer. Smaller blocks come from the heap.
#ifndef VISION_EDGEFEAT_IMPL_MEMORY_HPP
#define VISION_EDGEFEAT_IMPL_MEMORY_HPP

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace qlt {
namespace memory {

const std::size_t kLargePage = std::size_t(2) << 20;
const std::size_t kLargeBlock = std::size_t(4) << 20;
// Bytes in front of every block: its mapped length, 0 for a block of the heap; a multiple of
// 64, so that a block keeps the alignment of the memory under it.
const std::size_t kHeader = 64;

// At least `bytes` bytes aligned to 64, released by release(); throws std::bad_alloc.
inline void* allocate(std::size_t bytes) {
    if (bytes > SIZE_MAX - kHeader - 2 * kLargePage) throw std::bad_alloc();
    const std::size_t total = kHeader + (bytes + 63) / 64 * 64;
    if (total < kLargeBlock) {
        void* p = std::aligned_alloc(64, total);
        if (p == nullptr) throw std::bad_alloc();
        *static_cast<std::size_t*>(p) = 0;
        return static_cast<char*>(p) + kHeader;
    }
    // A mapping one large page longer, trimmed to whole large pages on their boundaries.
    const std::size_t length = (total + kLargePage - 1) / kLargePage * kLargePage;
    void* m = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(m);
    const std::uintptr_t aligned = (start + kLargePage - 1) / kLargePage * kLargePage;
    const std::size_t head = aligned - start, tail = kLargePage - head;
    if (head > 0) munmap(m, head);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
    char* base = reinterpret_cast<char*>(aligned);
    // Only a hint: where the system has no large pages the block stays on small ones.
    madvise(base, length, MADV_HUGEPAGE);
    *reinterpret_cast<std::size_t*>(base) = length;
    return base + kHeader;
}

inline void release(void* p) {
    if (p == nullptr) return;
    char* base = static_cast<char*>(p) - kHeader;
    const std::size_t length = *reinterpret_cast<std::size_t*>(base);
    if (length == 0) std::free(base);
    else munmap(base, length);
}

}  // namespace memory
}  // namespace qlt

#endif
