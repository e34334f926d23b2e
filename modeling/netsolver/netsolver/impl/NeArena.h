/* Private to the solver library: storage for the many small, growing lists of the sparse
 * elimination and factorisation, taken from the allocator in large chunks and returned all at
 * once. */
#ifndef NE_ARENA_H
#define NE_ARENA_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeUtilExport.h"

NEU_BEGIN_DECLS

typedef struct NeArena {
    NeAllocator* mAllocator;
    void** mChunks; /* each chunk's first word links the one before */
    char* mNext;
    size_t mLeft;
} NeArena;

/* bytes of zero-filled storage aligned for a double; NULL when an allocation fails. */
void* nes_arena_take(NeArena* arena, size_t bytes);
/* Returns every chunk; the arena is empty and usable again. */
void nes_arena_free(NeArena* arena);

/* A list of 32-bit ids that grows inside an arena. */
typedef struct NeIdList {
    uint32_t* mIds;
    uint32_t mCount;
    uint32_t mCapacity;
} NeIdList;

/* Appends id, moving the list to a block twice its size when it is full; false when the
 * arena cannot give that block. */
bool nes_id_list_push(NeArena* arena, NeIdList* list, uint32_t id);

NEU_END_DECLS

#endif
