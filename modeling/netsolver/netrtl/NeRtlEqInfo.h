/* Descriptor format of the run-time equation blocks. The host library reads a descriptor field by
 * field and turns it into an equation group of the network engine; generated code reaches the
 * same callbacks through its run-time calls, so every field below is one 64-bit word and the
 * order is fixed. */
#ifndef NE_RTL_EQ_INFO_H
#define NE_RTL_EQ_INFO_H

#include <stddef.h>
#include <stdint.h>

#include "netsolver/netutil/NeEqMethodIds.h"

#ifdef __cplusplus
#define NERTL_STATIC_ASSERT(condition, message) static_assert(condition, message)
extern "C" {
#else
#define NERTL_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

/* Every equation and group method: (value array, the block's modes, instance data, output).
 * The output holds doubles for M1, F, DF, ZC, CACHE and UPDATE, one byte per entry for VMF and
 * DF_P, and signed 32-bit integers for MODE. DF_P and DF have one entry per leading position of
 * the value array. */
typedef void (*NeRtlMethodFcn)(const double* values, const int32_t* modes, void* data,
                               void* output);
/* (an argument the blocks ignore, one pointer per parameter to its values, the instance's
 * integer sizes) -> instance data, NULL when the block keeps none or refuses its parameters. */
typedef void* (*NeRtlSetupFcn)(const void* unused, const double* const* parameters,
                               const int32_t* sizes);
typedef void (*NeRtlCleanupFcn)(void* data);

typedef struct NeRtlEqEntry {
    NeRtlMethodFcn mMethods[NE_EQ_NUM_METHODS]; /* NeEqMethodIdTag order; NULL where absent */
    uint64_t mReserved;                         /* 0 */
    /* Value position whose time derivative the equation defines (M1 * d(value)/dt = F), or -1
     * for an algebraic equation 0 = F. */
    int64_t mMassIndex;
} NeRtlEqEntry;

typedef struct NeRtlEqInfo {
    NeRtlSetupFcn mSetup;
    NeRtlCleanupFcn mCleanup;
    NeRtlMethodFcn mGroupMethods[NE_EQ_GROUP_NUM_METHODS]; /* NeEqGroupMethodIdTag order */
    uint64_t mReserved0;                                   /* 0 */
    uint64_t mGroupMethodSizes[NE_EQ_GROUP_NUM_METHODS];   /* output counts, same order */
    uint64_t mReserved1;                                   /* 0 */
    uint64_t mNumEquations;
    const NeRtlEqEntry* mEquations;
    uint64_t mNumReinit;
    /* Value positions that UPDATE re-initialises; its output lists their new values first,
     * then the new cached values. */
    const uint64_t* mReinitIndices;
} NeRtlEqInfo;

NERTL_STATIC_ASSERT(sizeof(NeRtlEqEntry) == 88, "NeRtlEqEntry layout");
NERTL_STATIC_ASSERT(offsetof(NeRtlEqEntry, mReserved) == 72, "NeRtlEqEntry layout");
NERTL_STATIC_ASSERT(offsetof(NeRtlEqEntry, mMassIndex) == 80, "NeRtlEqEntry layout");

NERTL_STATIC_ASSERT(sizeof(NeRtlEqInfo) == 128, "NeRtlEqInfo layout");
NERTL_STATIC_ASSERT(offsetof(NeRtlEqInfo, mCleanup) == 8, "NeRtlEqInfo layout");
NERTL_STATIC_ASSERT(offsetof(NeRtlEqInfo, mGroupMethods) == 16, "NeRtlEqInfo layout");
NERTL_STATIC_ASSERT(offsetof(NeRtlEqInfo, mReserved0) == 48, "NeRtlEqInfo layout");
NERTL_STATIC_ASSERT(offsetof(NeRtlEqInfo, mGroupMethodSizes) == 56, "NeRtlEqInfo layout");
NERTL_STATIC_ASSERT(offsetof(NeRtlEqInfo, mReserved1) == 88, "NeRtlEqInfo layout");
NERTL_STATIC_ASSERT(offsetof(NeRtlEqInfo, mNumEquations) == 96, "NeRtlEqInfo layout");
NERTL_STATIC_ASSERT(offsetof(NeRtlEqInfo, mEquations) == 104, "NeRtlEqInfo layout");
NERTL_STATIC_ASSERT(offsetof(NeRtlEqInfo, mNumReinit) == 112, "NeRtlEqInfo layout");
NERTL_STATIC_ASSERT(offsetof(NeRtlEqInfo, mReinitIndices) == 120, "NeRtlEqInfo layout");

#ifdef __cplusplus
}
#endif
#endif
