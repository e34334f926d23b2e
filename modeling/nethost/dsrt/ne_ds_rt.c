/* The support library of generated dynamic-system modules: the calls of run-time equation
 * blocks. A module declares these functions in ne_ds.h over an opaque block type; here the
 * block is libnetrtl's descriptor itself (ne_ds.h's name NeRtlEqInfo is another record, so
 * that header is not included). Each function does what the network engine's fixed entry
 * points do for a custom equation evaluated in the process. */
#include <stdint.h>

#include "netsolver/netrtl/NeRtlEqInfo.h"

#define NE_DS_RT_EXPORT __attribute__((visibility("default")))

NE_DS_RT_EXPORT void* ne_rtl_setup(const NeRtlEqInfo* block, int32_t count, const void* const* data,
                                   const uint32_t* sizes);
NE_DS_RT_EXPORT void ne_rtl_cleanup(const NeRtlEqInfo* block, void* data);
NE_DS_RT_EXPORT void ne_rtl_call_method(const NeRtlEqInfo* block, int32_t equation, int32_t method,
                                        const double* inputs, const int32_t* modes, void* data,
                                        void* output);
NE_DS_RT_EXPORT void ne_rtl_call_group_method(const NeRtlEqInfo* block, int32_t method,
                                              const double* inputs, const int32_t* modes,
                                              void* data, void* output);

/* The blocks take the value count in their first, untyped argument, the values as doubles and
 * the counts as signed 32-bit sizes; with no values both lists are NULL. */
void* ne_rtl_setup(const NeRtlEqInfo* block, int32_t count, const void* const* data,
                   const uint32_t* sizes) {
    if (!block || !block->mSetup) return NULL;
    if (count <= 0) {
        count = 0;
        data = NULL;
        sizes = NULL;
    }
    return block->mSetup((const void*)(uintptr_t)count, (const double* const*)data,
                         (const int32_t*)sizes);
}

void ne_rtl_cleanup(const NeRtlEqInfo* block, void* data) {
    if (block && block->mCleanup) block->mCleanup(data);
}

void ne_rtl_call_method(const NeRtlEqInfo* block, int32_t equation, int32_t method,
                        const double* inputs, const int32_t* modes, void* data, void* output) {
    if (!block || equation < 0 || (uint64_t)equation >= block->mNumEquations || method < 0 ||
        method >= NE_EQ_NUM_METHODS)
        return;
    NeRtlMethodFcn f = block->mEquations[equation].mMethods[method];
    if (f) f(inputs, modes, data, output);
}

void ne_rtl_call_group_method(const NeRtlEqInfo* block, int32_t method, const double* inputs,
                              const int32_t* modes, void* data, void* output) {
    if (!block || method < 0 || method >= NE_EQ_GROUP_NUM_METHODS) return;
    NeRtlMethodFcn f = block->mGroupMethods[method];
    if (f) f(inputs, modes, data, output);
}
