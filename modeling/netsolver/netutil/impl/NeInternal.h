/* Private to the utility library: allocation through an NeAllocator and the entry count of a
 * pattern. */
#ifndef NE_INTERNAL_H
#define NE_INTERNAL_H

#include <stddef.h>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeSparsityPattern.h"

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

/* Number of stored entries. */
static inline uint32_t neu_nnz_of(const NeSparsityPattern* p) {
    return (uint32_t)p->mJc[p->mNumCol];
}

#define NEU_NEW(allocator, type) ((type*)neu_take((allocator), 1, sizeof(type)))

/* A zero-filled record of recordSize bytes and, taken after it, its zero-filled private data of
 * dataSize bytes, stored in the record's void* member at dataOffset; NULL, with nothing kept,
 * when either allocation fails. */
static inline void* neu_new_with_data(NeAllocator* allocator, size_t recordSize, size_t dataSize,
                                      size_t dataOffset) {
    char* record = (char*)neu_take(allocator, 1, recordSize);
    void* data = record ? neu_take(allocator, 1, dataSize) : NULL;
    if (!data) {
        neu_give(allocator, record);
        return NULL;
    }
    *(void**)(record + dataOffset) = data;
    return record;
}

/* A new record of type whose mData points to a new dataType; see neu_new_with_data. */
#define NEU_NEW_WITH_DATA(allocator, type, dataType) \
    ((type*)neu_new_with_data((allocator), sizeof(type), sizeof(dataType), offsetof(type, mData)))

#endif
