// Zero-filled arrays of the host allocator for the engine records the blocks fill (freed with
// utFree); out of memory is the mechanics out-of-memory error. And the output codes and unit
// scales of a sensor, kept in such arrays.
#ifndef MECH_BLOCKS_IMPL_HOSTMEMORY_HPP
#define MECH_BLOCKS_IMPL_HOSTMEMORY_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "corvex/ut.h"
#include "mech/data/MechErrors.hpp"

namespace mechblocks {

template <class T>
T* hostArray(std::size_t count) {
    auto* p = static_cast<T*>(utCalloc(count, sizeof(T)));
    if (!p) throwMallocError();
    return p;
}

// Frees a sensor's codes and scales and takes copies of the first n of the new ones (none when
// n is 0); the count is set once both copies are made, so a failure leaves no outputs.
inline void replaceSensorOutputs(uint64_t& count, int32_t*& codes, double*& scales, const int32_t* newCodes,
                                 const double* newScales, uint64_t n) {
    utFree(codes);
    utFree(scales);
    codes = nullptr;
    scales = nullptr;
    count = 0;
    if (n == 0) return;
    codes = hostArray<int32_t>(n);
    scales = hostArray<double>(n);
    std::memcpy(codes, newCodes, n * sizeof(int32_t));
    std::memcpy(scales, newScales, n * sizeof(double));
    count = n;
}

}  // namespace mechblocks

#endif
