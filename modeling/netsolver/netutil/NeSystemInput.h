/* The point at which every method of a compiled system is evaluated (system input) and the part
 * of it a solver carries from step to step (system state). Both embed their vectors ({mN, mX}
 * pairs, not pointers); the kernel and generated code read their members by field, and the
 * kernel numbers the input members 0 Q, 1 M, 2 T, 3 U, 4 V, 5 X, 6 D. */
#ifndef NE_SYSTEM_INPUT_H
#define NE_SYSTEM_INPUT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeUtilExport.h"
#include "netsolver/netutil/NeVector.h"

NEU_BEGIN_DECLS

typedef struct NeSystemInput {
    NeIntVector mQ;  /* major modes */
    NeIntVector mM;  /* modes */
    NeRealVector mT; /* the time, one element */
    NeRealVector mU; /* inputs */
    NeRealVector mV; /* input derivatives, one per input */
    NeRealVector mX; /* continuous states */
    NeRealVector mD; /* discrete states */
} NeSystemInput;

typedef struct NeSystemState {
    NeIntVector mQ;  /* major modes */
    NeIntVector mM;  /* modes */
    NeRealVector mX; /* continuous states */
    NeRealVector mD; /* discrete states */
} NeSystemState;

/* Lengths of the input's members, in member order; each must fit an unsigned 32-bit count. */
typedef struct NeSystemInputSizes {
    uint64_t mQ, mM, mT, mU, mV, mX, mD;
} NeSystemInputSizes;

/* Lengths of the state's members, in member order. */
typedef struct NeSystemStateSizes {
    uint64_t mQ, mM, mX, mD;
} NeSystemStateSizes;

NEU_STATIC_ASSERT(sizeof(NeSystemInput) == 112, "NeSystemInput layout");
NEU_STATIC_ASSERT(offsetof(NeSystemInput, mM) == 16 && offsetof(NeSystemInput, mT) == 32 &&
                      offsetof(NeSystemInput, mU) == 48 && offsetof(NeSystemInput, mV) == 64 &&
                      offsetof(NeSystemInput, mX) == 80 && offsetof(NeSystemInput, mD) == 96,
                  "NeSystemInput layout");
NEU_STATIC_ASSERT(sizeof(NeSystemState) == 64, "NeSystemState layout");
NEU_STATIC_ASSERT(offsetof(NeSystemState, mM) == 16 && offsetof(NeSystemState, mX) == 32 &&
                      offsetof(NeSystemState, mD) == 48,
                  "NeSystemState layout");
NEU_STATIC_ASSERT(sizeof(NeSystemInputSizes) == 56, "NeSystemInputSizes layout");
NEU_STATIC_ASSERT(sizeof(NeSystemStateSizes) == 32, "NeSystemStateSizes layout");

/* ---- Creation and destruction ------------------------------------------------------------
 * Members get zero elements. A creating function returns NULL (and a _fields function 1, with
 * the record left empty) when any allocation fails or a size exceeds 32 bits. */

NEU_EXPORT NeSystemInput* neu_create_system_input(NeAllocator* allocator,
                                                  NeSystemInputSizes sizes);
/* Frees the member arrays and the record; NULL is ignored. */
NEU_EXPORT void neu_destroy_system_input(NeSystemInput* input, NeAllocator* allocator);

NEU_EXPORT NeSystemState* neu_create_system_state(NeAllocator* allocator,
                                                  NeSystemStateSizes sizes);
NEU_EXPORT int neu_create_system_state_fields(NeSystemState* state, NeAllocator* allocator,
                                              NeSystemStateSizes sizes);
/* Frees the member arrays and the record; NULL is ignored. */
NEU_EXPORT void neu_destroy_system_state(NeSystemState* state, NeAllocator* allocator);
/* Frees the member arrays only. */
NEU_EXPORT void neu_destroy_system_state_fields(NeSystemState* state, NeAllocator* allocator);

/* ---- Copies ------------------------------------------------------------------------------
 * Member by member, as many elements as the source member holds, into the destination's
 * existing arrays (which must be at least as long); nothing is reallocated. */

NEU_EXPORT void neu_si_equals_si(NeSystemInput* dst, const NeSystemInput* src);
NEU_EXPORT void neu_ss_equals_ss(NeSystemState* dst, const NeSystemState* src);
/* Q, M, X and D of the input. */
NEU_EXPORT void neu_ss_equals_si(NeSystemState* dst, const NeSystemInput* src);
/* Q, M, X and D of the state; T, U and V are untouched. */
NEU_EXPORT void neu_si_equals_ss(NeSystemInput* dst, const NeSystemState* src);

/* ---- Comparisons -------------------------------------------------------------------------
 * Every member is compared over the first operand's count, byte for byte (so 0.0 differs from
 * -0.0 and a NaN equals the same NaN); true when all members compare equal. */

NEU_EXPORT bool neu_si_equalequals_si(const NeSystemInput* a, const NeSystemInput* b);
NEU_EXPORT bool neu_ss_equalequals_ss(const NeSystemState* a, const NeSystemState* b);

NEU_END_DECLS

#endif
