// Zero-filled arrays of the host allocator for the engine records the blocks fill (freed with
// utFree); out of memory is the mechanics out-of-memory error.
#ifndef MECH_BLOCKS_IMPL_HOSTMEMORY_HPP
#define MECH_BLOCKS_IMPL_HOSTMEMORY_HPP

#include <cstddef>

#include "corvex/ut.h"
#include "mech/data/MechErrors.hpp"

namespace mechblocks {

template <class T>
T* hostArray(std::size_t count) {
    auto* p = static_cast<T*>(utCalloc(count, sizeof(T)));
    if (!p) throwMallocError();
    return p;
}

}  // namespace mechblocks

#endif
