/* The dynamic-system record through which a compiled physical network is driven: its sizes, two
 * reference callbacks, one evaluation method and one output maker per method id, and tables
 * describing its ports, equations and variables. The record crosses libraries and is emitted
 * field by field into generated C code, so its layout below is a binary format. A producer keeps
 * its private data directly after the record: callbacks receive the record pointer and find
 * that data at the first byte past the record's end. */
#ifndef NE_DYNAMIC_SYSTEM_H
#define NE_DYNAMIC_SYSTEM_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeSystemInput.h"
#include "netsolver/netutil/NeUtilExport.h"
#include "netsolver/netutil/NeVector.h"

NEU_BEGIN_DECLS

/* ---- Method ids ----------------------------------------------------------------------------
 * n variables, d differential variables (the first d of X), e equations, nu scalar inputs, ny
 * scalar outputs. Every pattern is compressed-column; the value output that belongs to a pattern
 * lists its values in the pattern's entry order. The full right-hand side is
 * F + A X + B U + C t. */
typedef enum NeDsMethodIdTag {
    NE_DS_METHOD_S = 0,       /* int vector (n): 1 marks a differential variable */
    NE_DS_METHOD_M1_I = 1,    /* int vector (d): mass entry is a constant */
    NE_DS_METHOD_M1 = 2,      /* real vector: the constant mass entries, one per M1_I non-zero */
    NE_DS_METHOD_M2_I = 3,    /* int vector (d): mass entry depends on the input */
    NE_DS_METHOD_M2 = 4,      /* real vector: the input-dependent entries, one per M2_I non-zero */
    NE_DS_METHOD_VMM2 = 5,    /* bool vector, one per M2 entry: changes with the mode */
    NE_DS_METHOD_DXM2_P = 6,  /* pattern (M2 entries x n) */
    NE_DS_METHOD_DXM2 = 7,    /* real vector: dM2/dX */
    NE_DS_METHOD_DUM2_P = 8,  /* pattern (M2 entries x nu) */
    NE_DS_METHOD_DUM2 = 9,    /* real vector: dM2/dU */
    NE_DS_METHOD_DTM2_P = 10, /* pattern (M2 entries x 1) */
    NE_DS_METHOD_DTM2 = 11,   /* real vector: dM2/dt */
    NE_DS_METHOD_A_P = 12,    /* pattern (e x n) */
    NE_DS_METHOD_A = 13,      /* real vector: constant part of dF/dX */
    NE_DS_METHOD_B_P = 14,    /* pattern (e x nu) */
    NE_DS_METHOD_B = 15,      /* real vector: constant part of dF/dU */
    NE_DS_METHOD_C_P = 16,    /* pattern (e x 1) */
    NE_DS_METHOD_C = 17,      /* real vector: constant part of dF/dt */
    NE_DS_METHOD_F = 18,      /* real vector (e): non-linear part of the right-hand side */
    NE_DS_METHOD_VMF = 19,    /* bool vector (e): the equation changes with the mode */
    NE_DS_METHOD_DXF_P = 20,  /* pattern (e x n) */
    NE_DS_METHOD_DXF = 21,    /* real vector: non-constant part of dF/dX */
    NE_DS_METHOD_DUF_P = 22,  /* pattern (e x nu) */
    NE_DS_METHOD_DUF = 23,    /* real vector: non-constant part of dF/dU */
    NE_DS_METHOD_DTF_P = 24,  /* pattern (e x 1) */
    NE_DS_METHOD_DTF = 25,    /* real vector: non-constant part of dF/dt */
    NE_DS_METHOD_Y = 26,      /* real vector (ny): outputs */
    NE_DS_METHOD_DXY_P = 27,  /* pattern (ny x n) */
    NE_DS_METHOD_DXY = 28,    /* real vector: dY/dX */
    NE_DS_METHOD_DUY_P = 29,  /* pattern (ny x nu) */
    NE_DS_METHOD_DUY = 30,    /* real vector: dY/dU */
    NE_DS_METHOD_DTY_P = 31,  /* pattern (ny x 1) */
    NE_DS_METHOD_DTY = 32,    /* real vector: dY/dt */
    NE_DS_METHOD_MODE = 33,   /* int vector (mNumModes): modes at the current input */
    NE_DS_METHOD_ZC = 34,     /* real vector (mNumZcs): zero-crossing functions */
    NE_DS_METHOD_CACHE = 35,  /* real vector, one per discrete variable: values to cache */
    /* real vector: updated discrete values, then the new values of the reinitialisable
     * variables (one per variable whose mIsReinitializable is set) */
    NE_DS_METHOD_UPDATE = 36,
    NE_DS_NUM_METHODS = 37
} NeDsMethodIdTag;

/* Index into mNumIo and mIo. */
typedef enum NeDsIoType {
    NE_INPUT_IO_TYPE = 0,
    NE_OUTPUT_IO_TYPE = 1,
    NE_NUM_IO_TYPES = 2
} NeDsIoType;

/* ---- Method outputs ----------------------------------------------------------------------
 * An output record made by the maker of an id is exactly the member of that id's kind (a vector
 * record of 16 bytes or a pattern of 24), allocated and freed with the neu_*_vector and
 * neu_*_sparsity_pattern operations of its kind; never allocate the union itself. */
typedef union NeDsMethodOutput {
    NeIntVector mInt;
    NeRealVector mReal;
    NeBoolVector mBool;
    NeSparsityPattern mPattern;
} NeDsMethodOutput;

typedef enum NeDsOutputKind {
    NE_DS_INT_VECTOR_OUTPUT = 0,
    NE_DS_REAL_VECTOR_OUTPUT = 1,
    NE_DS_BOOL_VECTOR_OUTPUT = 2,
    NE_DS_PATTERN_OUTPUT = 3
} NeDsOutputKind;

/* The record kind of a method id's output. */
static inline NeDsOutputKind ne_ds_method_output_kind(NeDsMethodIdTag id) {
    switch (id) {
    case NE_DS_METHOD_S:
    case NE_DS_METHOD_M1_I:
    case NE_DS_METHOD_M2_I:
    case NE_DS_METHOD_MODE: return NE_DS_INT_VECTOR_OUTPUT;
    case NE_DS_METHOD_VMM2:
    case NE_DS_METHOD_VMF: return NE_DS_BOOL_VECTOR_OUTPUT;
    case NE_DS_METHOD_DXM2_P:
    case NE_DS_METHOD_DUM2_P:
    case NE_DS_METHOD_DTM2_P:
    case NE_DS_METHOD_A_P:
    case NE_DS_METHOD_B_P:
    case NE_DS_METHOD_C_P:
    case NE_DS_METHOD_DXF_P:
    case NE_DS_METHOD_DUF_P:
    case NE_DS_METHOD_DTF_P:
    case NE_DS_METHOD_DXY_P:
    case NE_DS_METHOD_DUY_P:
    case NE_DS_METHOD_DTY_P: return NE_DS_PATTERN_OUTPUT;
    default: return NE_DS_REAL_VECTOR_OUTPUT;
    }
}

/* ---- Description tables ------------------------------------------------------------------ */

/* One input or output port; it carries mM x mN scalars. */
typedef struct NeDsIoInfo {
    const char* mName;
    uint32_t mM;
    uint32_t mN;
    const char* mUnit;
    /* mM x mN element indices in row-major order (an input's position among the inputs, -1 for
     * none; an output's position among the outputs), NULL when the port has no elements. */
    const int32_t* mIndex;
    const char* mDescriptor; /* the port's source object, NULL when none */
} NeDsIoInfo;

/* One per equation, in equation order. The solver libraries copy mFlags and mScale unchanged. */
typedef struct NeEquationData {
    const char* mFullPath; /* path of the equation's group */
    uint32_t mIndex;
    uint32_t mFlags;     /* the group's flag word */
    const char* mObject; /* the group's source object, NULL when none */
    double mScale;       /* the equation's row scale */
} NeEquationData;

/* One per variable element. */
typedef struct NeVariableData {
    const char* mFullPath; /* full name, such as "spring.position" */
    uint32_t mIndex;       /* the element's position inside its variable */
    const char* mObject;   /* the owning component's name */
    double mScale;         /* unit conversion factor of a state */
    bool mICEnabled;       /* an initial value is required */
    double mICValue;       /* initial value times the unit conversion factor, also when disabled */
    bool mIsReinitializable;
} NeVariableData;

/* ---- The record ---------------------------------------------------------------------------- */

typedef struct NeDynamicSystem NeDynamicSystem;

/* (record, system input, output made by the id's maker) -> 0 on success. */
typedef int (*NeDsMethodFcn)(NeDynamicSystem* ds, const NeSystemInput* input,
                             NeDsMethodOutput* output);
/* (record, allocator) -> a new zero-filled output of the id's kind and size, owned by the caller;
 * NULL for a method the producer does not implement. */
typedef NeDsMethodOutput* (*NeDsMakeOutputFcn)(NeDynamicSystem* ds, NeAllocator* allocator);
typedef void (*NeDsReferenceFcn)(NeDynamicSystem* ds);
/* A new IR builder over the record, deleted by the caller; NULL when the producer has none. */
typedef void* (*NeDsCreateIrBuilderFcn)(NeDynamicSystem* ds);

struct NeDynamicSystem {
    uint32_t mNumIo[NE_NUM_IO_TYPES];       /* entries of each port table */
    const NeDsIoInfo* mIo[NE_NUM_IO_TYPES]; /* NULL when the table is empty */
    uint32_t mNumVariables;                 /* length of X */
    uint32_t mNumDiscreteRealVariables;     /* length of D */
    uint32_t mNumDifferentialVariables;     /* the first ones of X */
    uint32_t mNumEquations;                 /* rows of F */
    uint32_t mNumModes;                     /* length of M */
    uint32_t mNumMajorModes;                /* length of Q */
    uint32_t mNumZcs;
    bool mIsOutputLinear; /* outputs linear in variables, inputs and time */
    NeDsReferenceFcn mReleaseReference;
    NeDsReferenceFcn mGetReference;
    NeDsMethodFcn mMethods[NE_DS_NUM_METHODS];        /* NeDsMethodIdTag order */
    NeDsMakeOutputFcn mMakeOutput[NE_DS_NUM_METHODS]; /* same order */
    const NeEquationData* mEquationData;              /* mNumEquations entries */
    const NeVariableData* mVariableData;              /* mNumVariables entries */
    const NeVariableData* mDiscreteData;              /* mNumDiscreteRealVariables entries */
    NeDsCreateIrBuilderFcn mCreateIrBuilder;
    /* The equation system's structural checksum (16 bytes), copied unchanged by the kernel. */
    uint64_t mChecksum[2];
};

/* Number of scalars of the port table of one io type: the sum of mM x mN over its entries. */
static inline uint64_t ne_ds_num_scalar_io(const NeDynamicSystem* ds, NeDsIoType type) {
    uint64_t n = 0;
    for (uint32_t i = 0; i < ds->mNumIo[type]; ++i)
        n += (uint64_t)ds->mIo[type][i].mM * ds->mIo[type][i].mN;
    return n;
}

NEU_STATIC_ASSERT(sizeof(NeDsIoInfo) == 40, "NeDsIoInfo layout");
NEU_STATIC_ASSERT(offsetof(NeDsIoInfo, mM) == 8 && offsetof(NeDsIoInfo, mN) == 12 &&
                      offsetof(NeDsIoInfo, mUnit) == 16 && offsetof(NeDsIoInfo, mIndex) == 24 &&
                      offsetof(NeDsIoInfo, mDescriptor) == 32,
                  "NeDsIoInfo layout");

NEU_STATIC_ASSERT(sizeof(NeEquationData) == 32, "NeEquationData layout");
NEU_STATIC_ASSERT(offsetof(NeEquationData, mIndex) == 8 && offsetof(NeEquationData, mFlags) == 12 &&
                      offsetof(NeEquationData, mObject) == 16 &&
                      offsetof(NeEquationData, mScale) == 24,
                  "NeEquationData layout");

NEU_STATIC_ASSERT(sizeof(NeVariableData) == 56, "NeVariableData layout");
NEU_STATIC_ASSERT(offsetof(NeVariableData, mIndex) == 8 &&
                      offsetof(NeVariableData, mObject) == 16 &&
                      offsetof(NeVariableData, mScale) == 24 &&
                      offsetof(NeVariableData, mICEnabled) == 32 &&
                      offsetof(NeVariableData, mICValue) == 40 &&
                      offsetof(NeVariableData, mIsReinitializable) == 48,
                  "NeVariableData layout");

NEU_STATIC_ASSERT(sizeof(NeDynamicSystem) == 712, "NeDynamicSystem layout");
NEU_STATIC_ASSERT(offsetof(NeDynamicSystem, mIo) == 8 &&
                      offsetof(NeDynamicSystem, mNumVariables) == 24 &&
                      offsetof(NeDynamicSystem, mNumDiscreteRealVariables) == 28 &&
                      offsetof(NeDynamicSystem, mNumDifferentialVariables) == 32 &&
                      offsetof(NeDynamicSystem, mNumEquations) == 36 &&
                      offsetof(NeDynamicSystem, mNumModes) == 40 &&
                      offsetof(NeDynamicSystem, mNumMajorModes) == 44 &&
                      offsetof(NeDynamicSystem, mNumZcs) == 48 &&
                      offsetof(NeDynamicSystem, mIsOutputLinear) == 52,
                  "NeDynamicSystem layout");
NEU_STATIC_ASSERT(offsetof(NeDynamicSystem, mReleaseReference) == 56 &&
                      offsetof(NeDynamicSystem, mGetReference) == 64 &&
                      offsetof(NeDynamicSystem, mMethods) == 72 &&
                      offsetof(NeDynamicSystem, mMakeOutput) == 368 &&
                      offsetof(NeDynamicSystem, mEquationData) == 664 &&
                      offsetof(NeDynamicSystem, mVariableData) == 672 &&
                      offsetof(NeDynamicSystem, mDiscreteData) == 680 &&
                      offsetof(NeDynamicSystem, mCreateIrBuilder) == 688 &&
                      offsetof(NeDynamicSystem, mChecksum) == 696,
                  "NeDynamicSystem layout");
NEU_STATIC_ASSERT(NE_DS_NUM_METHODS == 37 && NE_DS_METHOD_UPDATE == 36, "method ids");

NEU_END_DECLS

#endif
