/* Counted vectors of reals, integers, booleans and characters. Each record owns its element
 * array; mX is NULL whenever mN is 0. The records are read and written by field across library
 * boundaries and by generated code. */
#ifndef NE_VECTOR_H
#define NE_VECTOR_H

#include <stddef.h>
#include <stdint.h>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeUtilExport.h"

NEU_BEGIN_DECLS

typedef struct NeRealVector {
    uint32_t mN; /* element count */
    double* mX;  /* mN doubles, NULL when mN is 0 */
} NeRealVector;

typedef struct NeIntVector {
    uint32_t mN;  /* element count */
    int32_t* mX;  /* mN signed integers (indices and counts are read as signed), NULL when empty */
} NeIntVector;

/* One byte per element; each kernel says whether it takes an element as set when it equals 1 or
 * when it is non-zero. */
typedef struct NeBoolVector {
    uint32_t mN;        /* element count */
    unsigned char* mX;  /* mN bytes, NULL when mN is 0 */
} NeBoolVector;

typedef struct NeCharVector {
    uint32_t mN; /* element count */
    char* mX;    /* mN bytes, NULL when mN is 0 */
} NeCharVector;

NEU_STATIC_ASSERT(sizeof(NeRealVector) == 16 && offsetof(NeRealVector, mX) == 8, "NeRealVector");
NEU_STATIC_ASSERT(sizeof(NeIntVector) == 16 && offsetof(NeIntVector, mX) == 8, "NeIntVector");
NEU_STATIC_ASSERT(sizeof(NeBoolVector) == 16 && offsetof(NeBoolVector, mX) == 8, "NeBoolVector");
NEU_STATIC_ASSERT(sizeof(NeCharVector) == 16 && offsetof(NeCharVector, mX) == 8, "NeCharVector");

/* ---- Creation and destruction ------------------------------------------------------------
 * neu_create_*_vector: a new record of n zero elements, or NULL when an allocation fails
 * (nothing is kept). neu_create_*_vector_fields fills a caller's record and returns 0, or 1 when
 * the element allocation failed (then mN is 0 and mX NULL). neu_destroy_*_vector frees the
 * elements and the record (NULL is ignored); neu_destroy_*_vector_fields frees only the
 * elements and leaves the record empty (mN 0, mX NULL). */

NEU_EXPORT NeRealVector* neu_create_real_vector(uint32_t n, NeAllocator* allocator);
NEU_EXPORT NeIntVector* neu_create_int_vector(uint32_t n, NeAllocator* allocator);
NEU_EXPORT NeBoolVector* neu_create_bool_vector(uint32_t n, NeAllocator* allocator);
NEU_EXPORT NeCharVector* neu_create_char_vector(uint32_t n, NeAllocator* allocator);

NEU_EXPORT int neu_create_real_vector_fields(NeRealVector* v, uint32_t n, NeAllocator* allocator);
NEU_EXPORT int neu_create_int_vector_fields(NeIntVector* v, uint32_t n, NeAllocator* allocator);
NEU_EXPORT int neu_create_bool_vector_fields(NeBoolVector* v, uint32_t n, NeAllocator* allocator);
NEU_EXPORT int neu_create_char_vector_fields(NeCharVector* v, uint32_t n, NeAllocator* allocator);

NEU_EXPORT void neu_destroy_real_vector(NeRealVector* v, NeAllocator* allocator);
NEU_EXPORT void neu_destroy_int_vector(NeIntVector* v, NeAllocator* allocator);
NEU_EXPORT void neu_destroy_bool_vector(NeBoolVector* v, NeAllocator* allocator);
NEU_EXPORT void neu_destroy_char_vector(NeCharVector* v, NeAllocator* allocator);

NEU_EXPORT void neu_destroy_real_vector_fields(NeRealVector* v, NeAllocator* allocator);
NEU_EXPORT void neu_destroy_int_vector_fields(NeIntVector* v, NeAllocator* allocator);
NEU_EXPORT void neu_destroy_bool_vector_fields(NeBoolVector* v, NeAllocator* allocator);
NEU_EXPORT void neu_destroy_char_vector_fields(NeCharVector* v, NeAllocator* allocator);

/* ---- Copies ------------------------------------------------------------------------------
 * A new vector of the source's count holding a copy of its elements; NULL on failure. */

NEU_EXPORT NeRealVector* neu_copy_real_vector(const NeRealVector* v, NeAllocator* allocator);
NEU_EXPORT NeIntVector* neu_copy_int_vector(const NeIntVector* v, NeAllocator* allocator);
NEU_EXPORT NeBoolVector* neu_copy_bool_vector(const NeBoolVector* v, NeAllocator* allocator);

NEU_END_DECLS

#endif
