// Planes of the image container: one block of memory (Memory.hpp) holds the row table
// followed by the pixels, so a plane is released with its row table.
#ifndef VISION_EDGEFEAT_IMPL_PLANE_HPP
#define VISION_EDGEFEAT_IMPL_PLANE_HPP

#include "Memory.hpp"
#include "common/Check.hpp"
#include "edgefeat/ImageContent.hpp"

#include <cstddef>

namespace qlt {
namespace plane {

template <typename T>
T** allocate(unsigned rows, unsigned cols) {
    static_assert(alignof(T) <= alignof(T*), "pixel block follows the row table");
    const std::size_t tableBytes = std::size_t(rows) * sizeof(T*);
    const std::size_t blockBytes = std::size_t(rows) * cols * sizeof(T);
    char* mem = static_cast<char*>(memory::allocate(tableBytes + blockBytes + sizeof(T*)));
    T** table = reinterpret_cast<T**>(mem);
    T* block = reinterpret_cast<T*>(mem + tableBytes);
    for (unsigned r = 0; r < rows; ++r) table[r] = block + std::size_t(r) * cols;
    return table;
}

template <typename T>
void release(T**& table) {
    memory::release(table);
    table = nullptr;
}

// The filters' precondition: both images exist and have float planes of one size.
inline void checkSameFloat(const ImageContent* in, const ImageContent* out) {
    VISION_CHECK(in != 0 && out != 0);
    VISION_CHECK(in->fel != 0 && out->fel != 0);
    VISION_CHECK(in->x() == out->x() && in->y() == out->y());
}

}  // namespace plane
}  // namespace qlt

#endif
