/*
 * Generates the create, destroy and copy functions for the vector types from two macros. Creating
 * the fields first makes the vector empty and records the length only once the element buffer
 * exists, so a failed allocation never leaves a length without storage. Length 0 succeeds with a
 * null element pointer and no allocation. The heap variants allocate the struct, then its fields,
 * and give the struct back if the fields fail. Destroying needs the allocator passed in again,
 * since it is not kept in the vector, and elements get no initial values here.
 */
#include "netsolver/netutil/NeVector.h"

#include <string.h>

#include "NeInternal.h"

/* The four vector types share one shape; each gets the same functions over its element type. */
#define NEU_VECTOR_FUNCTIONS(kind, Type, Element)                                             \
    int neu_create_##kind##_vector_fields(Type* v, uint32_t n, NeAllocator* allocator) {     \
        v->mN = 0;                                                                            \
        v->mX = NULL;                                                                         \
        if (n == 0) return 0;                                                                 \
        Element* elements = (Element*)neu_take(allocator, n, sizeof(Element));                \
        if (!elements) return 1;                                                              \
        v->mN = n;                                                                            \
        v->mX = elements;                                                                     \
        return 0;                                                                             \
    }                                                                                         \
    Type* neu_create_##kind##_vector(uint32_t n, NeAllocator* allocator) {                   \
        Type* v = NEU_NEW(allocator, Type);                                                   \
        if (!v) return NULL;                                                                  \
        if (neu_create_##kind##_vector_fields(v, n, allocator) != 0) {                        \
            neu_give(allocator, v);                                                           \
            return NULL;                                                                      \
        }                                                                                     \
        return v;                                                                             \
    }                                                                                         \
    void neu_destroy_##kind##_vector_fields(Type* v, NeAllocator* allocator) {               \
        if (!v) return;                                                                       \
        neu_give(allocator, v->mX);                                                           \
        v->mX = NULL;                                                                         \
        v->mN = 0;                                                                            \
    }                                                                                         \
    void neu_destroy_##kind##_vector(Type* v, NeAllocator* allocator) {                      \
        if (!v) return;                                                                       \
        neu_give(allocator, v->mX);                                                           \
        neu_give(allocator, v);                                                               \
    }

/* Makes a deep copy that the caller must destroy. NULL comes back both for a null source and for a
   failed allocation, so a caller that cares has to check the source itself. The memcpy is skipped
   for length 0 because the new vector's element pointer is then null, which memcpy must not be
   given. The byte count is length times element size, so three int32_t elements copy 12 bytes. */
#define NEU_VECTOR_COPY(kind, Type, Element)                                                  \
    Type* neu_copy_##kind##_vector(const Type* source, NeAllocator* allocator) {              \
        if (!source) return NULL;                                                             \
        Type* v = neu_create_##kind##_vector(source->mN, allocator);                          \
        if (v && source->mN) memcpy(v->mX, source->mX, (size_t)source->mN * sizeof(Element)); \
        return v;                                                                             \
    }

/* The first argument is pasted into the function names, so this line yields neu_create_real_vector
   and its siblings over double. The bool vector stores one unsigned char per element. A copy
   function is generated for real, int and bool but not for char. No semicolons follow these lines
   because each expansion ends with a function's closing brace. */
NEU_VECTOR_FUNCTIONS(real, NeRealVector, double)
NEU_VECTOR_FUNCTIONS(int, NeIntVector, int32_t)
NEU_VECTOR_FUNCTIONS(bool, NeBoolVector, unsigned char)
NEU_VECTOR_FUNCTIONS(char, NeCharVector, char)

NEU_VECTOR_COPY(real, NeRealVector, double)
NEU_VECTOR_COPY(int, NeIntVector, int32_t)
NEU_VECTOR_COPY(bool, NeBoolVector, unsigned char)
