/*
 * Carves small blocks out of large chunks, so that everything taken from an arena is released
 * together by one call. Chunks form a linked list through their first word. A growing id list
 * takes a new array from the same arena and leaves the old one behind until the arena is freed.
 */
#include <string.h>

#include "NeArena.h"

enum { ARENA_CHUNK = 1 << 19 };

void* nes_arena_take(NeArena* arena, size_t bytes) {
    bytes = (bytes + 7) & ~(size_t)7;
    if (bytes > arena->mLeft) {
        /* A request above 524288 bytes gets a chunk of exactly its own size; whatever was left of
           the previous chunk is abandoned. */
        const size_t size = bytes > ARENA_CHUNK ? bytes : ARENA_CHUNK;
        NeAllocator* a = arena->mAllocator;
        void** chunk = (void**)a->mCallocFcn(a, 1, sizeof(double) + size);
        if (!chunk) return NULL;
        chunk[0] = arena->mChunks;
        arena->mChunks = chunk;
        arena->mNext = (char*)chunk + sizeof(double);
        arena->mLeft = size;
    }
    void* block = arena->mNext;
    arena->mNext += bytes;
    arena->mLeft -= bytes;
    return block;
}

void nes_arena_free(NeArena* arena) {
    NeAllocator* a = arena->mAllocator;
    while (arena->mChunks) {
        void** chunk = arena->mChunks;
        arena->mChunks = (void**)chunk[0];
        a->mFreeFcn(a, chunk);
    }
    arena->mNext = NULL;
    arena->mLeft = 0;
}

bool nes_id_list_push(NeArena* arena, NeIdList* list, uint32_t id) {
    if (list->mCount == list->mCapacity) {
        const uint32_t capacity = list->mCapacity ? 2 * list->mCapacity : 4;
        uint32_t* ids = (uint32_t*)nes_arena_take(arena, capacity * sizeof(uint32_t));
        if (!ids) return false;
        if (list->mCount) memcpy(ids, list->mIds, list->mCount * sizeof(uint32_t));
        list->mIds = ids;
        list->mCapacity = capacity;
    }
    list->mIds[list->mCount++] = id;
    return true;
}
