/*
 * Allocates, frees, copies and compares two bundles of vectors: a system input with seven, and a
 * system state holding just mQ, mM, mX and mD. Creation checks the requested lengths, builds the
 * vectors, and on failure releases whatever was built, so a caller gets a complete object or none.
 * The allocator is not stored in either bundle, so the one used for creation has to be passed
 * again for destruction. The assignment functions move values between the two bundles in either
 * direction through the vector kernels.
 */
#include "netsolver/netutil/NeSystemInput.h"

#include <string.h>

#include "NeInternal.h"
#include "netsolver/netutil/NeKernels.h"

/* Must run before a length is cast to uint32_t: 4294967296 would wrap to 0, and the vector would
   be created empty while reporting success. */
static bool fits(uint64_t n) { return n <= UINT32_MAX; }

static void destroy_input_fields(NeSystemInput* s, NeAllocator* allocator) {
    neu_destroy_int_vector_fields(&s->mQ, allocator);
    neu_destroy_int_vector_fields(&s->mM, allocator);
    neu_destroy_real_vector_fields(&s->mT, allocator);
    neu_destroy_real_vector_fields(&s->mU, allocator);
    neu_destroy_real_vector_fields(&s->mV, allocator);
    neu_destroy_real_vector_fields(&s->mX, allocator);
    neu_destroy_real_vector_fields(&s->mD, allocator);
}

NeSystemInput* neu_create_system_input(NeAllocator* allocator, NeSystemInputSizes n) {
    /* Rejecting oversized lengths before the first allocation means there is nothing to release on
       this path. */
    if (!fits(n.mQ) || !fits(n.mM) || !fits(n.mT) || !fits(n.mU) || !fits(n.mV) ||
        !fits(n.mX) || !fits(n.mD))
        return NULL;
    NeSystemInput* s = NEU_NEW(allocator, NeSystemInput);
    if (!s) return NULL;
    /* Results are gathered with |= so that all seven calls run even after one fails. Each call
       first sets its vector to empty, which is what lets the cleanup below destroy all seven
       without knowing which one failed. */
    int failed = neu_create_int_vector_fields(&s->mQ, (uint32_t)n.mQ, allocator);
    failed |= neu_create_int_vector_fields(&s->mM, (uint32_t)n.mM, allocator);
    failed |= neu_create_real_vector_fields(&s->mT, (uint32_t)n.mT, allocator);
    failed |= neu_create_real_vector_fields(&s->mU, (uint32_t)n.mU, allocator);
    failed |= neu_create_real_vector_fields(&s->mV, (uint32_t)n.mV, allocator);
    failed |= neu_create_real_vector_fields(&s->mX, (uint32_t)n.mX, allocator);
    failed |= neu_create_real_vector_fields(&s->mD, (uint32_t)n.mD, allocator);
    if (failed) {
        destroy_input_fields(s, allocator);
        neu_give(allocator, s);
        return NULL;
    }
    return s;
}

void neu_destroy_system_input(NeSystemInput* s, NeAllocator* allocator) {
    if (!s) return;
    destroy_input_fields(s, allocator);
    neu_give(allocator, s);
}

/* Releases the vectors but not the struct, which stays with the caller. The vectors are left empty
   with null element pointers. */
void neu_destroy_system_state_fields(NeSystemState* s, NeAllocator* allocator) {
    if (!s) return;
    neu_destroy_int_vector_fields(&s->mQ, allocator);
    neu_destroy_int_vector_fields(&s->mM, allocator);
    neu_destroy_real_vector_fields(&s->mX, allocator);
    neu_destroy_real_vector_fields(&s->mD, allocator);
}

/* Returns 0 on success and 1 on failure, with nothing left to release after a failure. Don't pass
   a state that still owns vectors, because their pointers are overwritten without being freed. */
int neu_create_system_state_fields(NeSystemState* s, NeAllocator* allocator,
                                   NeSystemStateSizes n) {
    /* Clearing first leaves the vectors empty even when the length check returns early. */
    memset(s, 0, sizeof(*s));
    if (!fits(n.mQ) || !fits(n.mM) || !fits(n.mX) || !fits(n.mD)) return 1;
    int failed = neu_create_int_vector_fields(&s->mQ, (uint32_t)n.mQ, allocator);
    failed |= neu_create_int_vector_fields(&s->mM, (uint32_t)n.mM, allocator);
    failed |= neu_create_real_vector_fields(&s->mX, (uint32_t)n.mX, allocator);
    failed |= neu_create_real_vector_fields(&s->mD, (uint32_t)n.mD, allocator);
    if (failed) {
        neu_destroy_system_state_fields(s, allocator);
        return 1;
    }
    return 0;
}

NeSystemState* neu_create_system_state(NeAllocator* allocator, NeSystemStateSizes n) {
    NeSystemState* s = NEU_NEW(allocator, NeSystemState);
    if (!s) return NULL;
    if (neu_create_system_state_fields(s, allocator, n) != 0) {
        /* The failed call has already released the vectors, so only the struct remains to give
           back. */
        neu_give(allocator, s);
        return NULL;
    }
    return s;
}

void neu_destroy_system_state(NeSystemState* s, NeAllocator* allocator) {
    if (!s) return;
    neu_destroy_system_state_fields(s, allocator);
    neu_give(allocator, s);
}

void neu_si_equals_si(NeSystemInput* dst, const NeSystemInput* src) {
    neu_iv_equals_iv(&dst->mQ, &src->mQ);
    neu_iv_equals_iv(&dst->mM, &src->mM);
    neu_rv_equals_rv(&dst->mT, &src->mT);
    neu_rv_equals_rv(&dst->mU, &src->mU);
    neu_rv_equals_rv(&dst->mV, &src->mV);
    neu_rv_equals_rv(&dst->mX, &src->mX);
    neu_rv_equals_rv(&dst->mD, &src->mD);
}

void neu_ss_equals_ss(NeSystemState* dst, const NeSystemState* src) {
    neu_iv_equals_iv(&dst->mQ, &src->mQ);
    neu_iv_equals_iv(&dst->mM, &src->mM);
    neu_rv_equals_rv(&dst->mX, &src->mX);
    neu_rv_equals_rv(&dst->mD, &src->mD);
}

/* Takes the four vectors both bundles share; mT, mU and mV of the input have no counterpart in the
   state. */
void neu_ss_equals_si(NeSystemState* dst, const NeSystemInput* src) {
    neu_iv_equals_iv(&dst->mQ, &src->mQ);
    neu_iv_equals_iv(&dst->mM, &src->mM);
    neu_rv_equals_rv(&dst->mX, &src->mX);
    neu_rv_equals_rv(&dst->mD, &src->mD);
}

/* Leaves mT, mU and mV of dst as they were, so they must be set separately if they should change
   too. */
void neu_si_equals_ss(NeSystemInput* dst, const NeSystemState* src) {
    neu_iv_equals_iv(&dst->mQ, &src->mQ);
    neu_iv_equals_iv(&dst->mM, &src->mM);
    neu_rv_equals_rv(&dst->mX, &src->mX);
    neu_rv_equals_rv(&dst->mD, &src->mD);
}

/* Using &= runs every comparison even after a mismatch, and one unequal pair makes the result
   false. */
bool neu_si_equalequals_si(const NeSystemInput* a, const NeSystemInput* b) {
    bool equal = neu_iv_equalequals_iv(&a->mQ, &b->mQ);
    equal &= neu_iv_equalequals_iv(&a->mM, &b->mM);
    equal &= neu_rv_equalequals_rv(&a->mT, &b->mT);
    equal &= neu_rv_equalequals_rv(&a->mU, &b->mU);
    equal &= neu_rv_equalequals_rv(&a->mV, &b->mV);
    equal &= neu_rv_equalequals_rv(&a->mX, &b->mX);
    equal &= neu_rv_equalequals_rv(&a->mD, &b->mD);
    return equal;
}

bool neu_ss_equalequals_ss(const NeSystemState* a, const NeSystemState* b) {
    bool equal = neu_iv_equalequals_iv(&a->mQ, &b->mQ);
    equal &= neu_iv_equalequals_iv(&a->mM, &b->mM);
    equal &= neu_rv_equalequals_rv(&a->mX, &b->mX);
    equal &= neu_rv_equalequals_rv(&a->mD, &b->mD);
    return equal;
}
