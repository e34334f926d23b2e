/* Private helpers of the utility library: allocation through an NeAllocator. */
#ifndef NE_INTERNAL_H
#define NE_INTERNAL_H

#include <stddef.h>

#include "netsolver/netutil/NeAllocator.h"

/* count x size zero-filled bytes; an empty request gives NULL without asking the allocator, so
 * callers treat NULL as a failure only when count and size are both non-zero. */
static inline void* neu_take(NeAllocator* allocator, size_t count, size_t size) {
    if (count == 0 || size == 0) return NULL;
    return allocator->mCallocFcn(allocator, count, size);
}

/* Returns a block to the allocator; NULL is ignored. */
static inline void neu_give(NeAllocator* allocator, void* block) {
    if (block) allocator->mFreeFcn(allocator, block);
}

#define NEU_NEW(allocator, type) ((type*)neu_take((allocator), 1, sizeof(type)))

#endif
