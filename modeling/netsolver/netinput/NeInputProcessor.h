/* The input processor: a constant linear system that supplies, for every input a compiled
 * network processes, its value and the time derivatives the equations need, selecting them from
 * the port data where the port carries them and producing the missing ones with one or two
 * filter states. With u the concatenation of the port vectors and xf the filter states,
 * dxf/dt = M xf + N u and the processed inputs are y = O xf + P u. The records below are shared
 * with the processor's caller, so their layouts are a binary format. */
#ifndef NE_INPUT_PROCESSOR_H
#define NE_INPUT_PROCESSOR_H

#include <stddef.h>
#include <stdint.h>

#include "netsolver/netinput/NeInputExport.h"
#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeUtilExport.h"
#include "netsolver/netutil/NeVector.h"

NEU_BEGIN_DECLS

/* What to process. Port p supplies (S(p) + 1) R(p) numbers to u: its R(p) values, then R(p)
 * first derivatives, then (when S(p) is 2) R(p) second derivatives. */
typedef struct NeInputProcessorConfiguration {
    NeIntVector mPortWidths; /* per port: R(p), the number of signal elements */
    NeIntVector mPortOrders; /* per port: S(p), the highest derivative order it carries */
    /* per port: derivatives are taken as zero and the values are watched for changes */
    NeBoolVector mPortFlags;
    NeIntVector mElementPorts;      /* per processed input: its port */
    NeIntVector mElementOffsets;    /* per processed input: its element within the port */
    NeIntVector mElementOrders;     /* per processed input: F(k), the order needed, 0 to 2 */
    NeRealVector mFilterBandwidths; /* per processed input: the filter bandwidth (1/s) */
    /* when set, the filter states are not started from the inputs on the first evaluation */
    unsigned char mNoInitialization;
} NeInputProcessorConfiguration;

/* One entry per port of the size record. */
typedef struct NeInputProcessorPortSize {
    uint32_t mWidth; /* (S(p) + 1) R(p) */
    uint32_t mReserved[3];
} NeInputProcessorPortSize;

/* The output entry of the size record. */
typedef struct NeInputProcessorOutputSize {
    uint32_t mWidth; /* number of processed outputs */
    uint32_t mReserved0[3];
    uint32_t mOne; /* always 1 */
    uint32_t mReserved1[3];
} NeInputProcessorOutputSize;

/* Size record read by the processor's caller; every byte not named here is 0. */
typedef struct NeInputProcessorInfo {
    uint32_t mNumStates; /* filter states */
    uint32_t mReserved0[3];
    uint32_t mNumStateDerivatives; /* equal to mNumStates */
    uint32_t mReserved1[4];
    uint32_t mNumPorts;
    uint32_t mTwo; /* always 2 */
    uint32_t mReserved2;
    NeInputProcessorPortSize* mPorts;    /* mNumPorts entries */
    NeInputProcessorOutputSize* mOutput; /* one entry */
    uint32_t mNumMatrixEntries;          /* stored entries of [M N; O P] */
    uint32_t mReserved3[3];
} NeInputProcessorInfo;

/* Where mOutputs writes: the processed outputs and a change indicator. */
typedef struct NeInputProcessorOutput {
    NeRealVector mY; /* the processed outputs */
    uint64_t mReserved;
    /* receives 1.0 when a watched input changed and 0.0 when none did, at detection steps; may
     * be NULL */
    double* mChanged;
} NeInputProcessorOutput;

/* Evaluation context supplied by the caller. */
typedef struct NeInputProcessorContext {
    NeRealVector mStates;         /* the filter states xf */
    NeRealVector mDerivatives;    /* receives dxf/dt */
    unsigned char mDetectChanges; /* set at steps where changes of watched inputs are detected */
    unsigned char mReserved[15];
    const NeRealVector* mPorts; /* one port vector per port, one after another */
    NeInputProcessorOutput* mOutput;
    NeRealVector mMatrixValues; /* receives the stored values of [M N; O P] */
} NeInputProcessorContext;

/* Filter states in the low 32 bits of mCounts, outputs in the high 32 bits, and the pattern of
 * the combined matrix [M N; O P] (owned by the processor). */
typedef struct NeInputProcessorSizes {
    uint64_t mCounts;
    const NeSparsityPattern* mPattern;
} NeInputProcessorSizes;

typedef struct NeInputProcessor NeInputProcessor;

struct NeInputProcessor {
    void* mData;
    /* y = O xf + P u; the first call starts the filter states and records the watched values. */
    void (*mOutputs)(NeInputProcessor* processor, NeInputProcessorContext* context);
    /* dxf/dt = M xf + N u; nothing without filter states. */
    void (*mStateDerivatives)(NeInputProcessor* processor, NeInputProcessorContext* context);
    /* Copies the values of [M N; O P] in pattern order. */
    void (*mMatrixValues)(NeInputProcessor* processor, NeInputProcessorContext* context);
    const NeInputProcessorInfo* (*mInfo)(NeInputProcessor* processor);
    NeInputProcessorSizes (*mSizes)(NeInputProcessor* processor);
    /* Frees everything with the allocator given at creation. */
    void (*mDestroy)(NeInputProcessor* processor);
};

NEU_STATIC_ASSERT(sizeof(NeInputProcessorConfiguration) == 120 &&
                      offsetof(NeInputProcessorConfiguration, mPortOrders) == 16 &&
                      offsetof(NeInputProcessorConfiguration, mPortFlags) == 32 &&
                      offsetof(NeInputProcessorConfiguration, mElementPorts) == 48 &&
                      offsetof(NeInputProcessorConfiguration, mElementOffsets) == 64 &&
                      offsetof(NeInputProcessorConfiguration, mElementOrders) == 80 &&
                      offsetof(NeInputProcessorConfiguration, mFilterBandwidths) == 96 &&
                      offsetof(NeInputProcessorConfiguration, mNoInitialization) == 112,
                  "NeInputProcessorConfiguration layout");
NEU_STATIC_ASSERT(sizeof(NeInputProcessorPortSize) == 16, "NeInputProcessorPortSize layout");
NEU_STATIC_ASSERT(sizeof(NeInputProcessorOutputSize) == 32 &&
                      offsetof(NeInputProcessorOutputSize, mOne) == 16,
                  "NeInputProcessorOutputSize layout");
NEU_STATIC_ASSERT(sizeof(NeInputProcessorInfo) == 80 &&
                      offsetof(NeInputProcessorInfo, mNumStateDerivatives) == 16 &&
                      offsetof(NeInputProcessorInfo, mNumPorts) == 36 &&
                      offsetof(NeInputProcessorInfo, mTwo) == 40 &&
                      offsetof(NeInputProcessorInfo, mPorts) == 48 &&
                      offsetof(NeInputProcessorInfo, mOutput) == 56 &&
                      offsetof(NeInputProcessorInfo, mNumMatrixEntries) == 64,
                  "NeInputProcessorInfo layout");
NEU_STATIC_ASSERT(sizeof(NeInputProcessorOutput) == 32 &&
                      offsetof(NeInputProcessorOutput, mChanged) == 24,
                  "NeInputProcessorOutput layout");
NEU_STATIC_ASSERT(sizeof(NeInputProcessorContext) == 80 &&
                      offsetof(NeInputProcessorContext, mDerivatives) == 16 &&
                      offsetof(NeInputProcessorContext, mDetectChanges) == 32 &&
                      offsetof(NeInputProcessorContext, mPorts) == 48 &&
                      offsetof(NeInputProcessorContext, mOutput) == 56 &&
                      offsetof(NeInputProcessorContext, mMatrixValues) == 64,
                  "NeInputProcessorContext layout");
NEU_STATIC_ASSERT(sizeof(NeInputProcessor) == 56 && offsetof(NeInputProcessor, mDestroy) == 48,
                  "NeInputProcessor layout");

/* A new processor for the configuration, allocated through the allocator. NULL, after a report
 * through the host's assertion service, when the configuration is inconsistent (vector lengths
 * that disagree, a port or element index out of range, an order outside 0 to 2, a filter
 * bandwidth that is not a positive finite number where a filter is needed, sizes that overflow)
 * or an allocation fails; nothing is kept then. */
NEI_EXPORT NeInputProcessor* nei_create_input_processor(
    const NeInputProcessorConfiguration* configuration, NeAllocator* allocator);

NEU_END_DECLS

#endif
