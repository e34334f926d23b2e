/* The allocator record through which every library of the network solver obtains and returns
 * memory. A record created with an allocator is destroyed with the same allocator. */
#ifndef NE_ALLOCATOR_H
#define NE_ALLOCATOR_H

#include <stddef.h>

#include "netsolver/netutil/NeUtilExport.h"

NEU_BEGIN_DECLS

typedef struct NeAllocator NeAllocator;

/* Shared by pointer with the kernel, the solver library and generated code. */
struct NeAllocator {
    /* (this record, count, element size) -> zero-filled count x size bytes, or NULL. Callers pass
     * the count and the element size in either order; implementations multiply the two. */
    void* (*mCallocFcn)(NeAllocator* allocator, size_t count, size_t size);
    /* (this record, block): returns a block obtained from mCallocFcn of the same record. */
    void (*mFreeFcn)(NeAllocator* allocator, void* block);
};

NEU_STATIC_ASSERT(sizeof(NeAllocator) == 16, "NeAllocator layout");
NEU_STATIC_ASSERT(offsetof(NeAllocator, mFreeFcn) == 8, "NeAllocator layout");

/* The process-wide allocator over pmu_calloc and pmu_free; never written after start-up. An
 * overflowing count x size gives NULL. */
NEU_EXPORT NeAllocator* ne_default_allocator(void);

NEU_END_DECLS

#endif
