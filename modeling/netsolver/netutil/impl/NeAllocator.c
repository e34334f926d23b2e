/*
 * Provides the default allocator as one shared static record whose two functions forward to pmu,
 * giving NULL for a count times size that would overflow size_t.
 */
#include "netsolver/netutil/NeAllocator.h"

#include <stdint.h>

#include "coreutil/pmu.h"

static void* default_calloc(NeAllocator* allocator, size_t count, size_t size) {
    (void)allocator;
    if (count != 0 && size > SIZE_MAX / count) return NULL;
    return pmu_calloc(count, size);
}

static void default_free(NeAllocator* allocator, void* block) {
    (void)allocator;
    pmu_free(block);
}

static NeAllocator sDefaultAllocator = {default_calloc, default_free};

NeAllocator* ne_default_allocator(void) { return &sDefaultAllocator; }
