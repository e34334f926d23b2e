/* The DAE: the record through which the host's solvers and simulators drive a compiled network,
 * M(x)·ẋ = F(x) with outputs, constraints, consistent initialisation and derivative solves. It
 * is built on a solver system and forwards most methods to it. The host layer reads the size
 * fields by offset, so the layout below is a binary format. */
#ifndef NE_DAE_H
#define NE_DAE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "netsolver/netsolver/NeDynamicSystem.h"
#include "netsolver/netsolver/NeSolverExport.h"
#include "netsolver/netsolver/NeSolverSystem.h"
#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeLinearAlgebra.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeSystemInput.h"
#include "netsolver/netutil/NeVector.h"

NEU_BEGIN_DECLS

/* ---- Method ids ----------------------------------------------------------------------------
 * The host layer prints each name behind the prefix "ne_dae_". Ids 0-17, ZC, MODE and
 * UDOT_REQ_IF are the solver-system methods of the same names. n NumStates, nu NumInputs. */
typedef enum NeDaeMethodIdTag {
    NE_DAE_METHOD_M_P = 0,
    NE_DAE_METHOD_M = 1,
    NE_DAE_METHOD_DXM_P = 2,
    NE_DAE_METHOD_DXM = 3,
    NE_DAE_METHOD_DUM_P = 4,
    NE_DAE_METHOD_DUM = 5,
    NE_DAE_METHOD_F = 6,
    NE_DAE_METHOD_DXF_P = 7,
    NE_DAE_METHOD_DXF = 8,
    NE_DAE_METHOD_DUF_P = 9,
    NE_DAE_METHOD_DUF = 10,
    NE_DAE_METHOD_DTF_P = 11,
    NE_DAE_METHOD_DTF = 12,
    NE_DAE_METHOD_Y = 13,
    NE_DAE_METHOD_DXY_P = 14,
    NE_DAE_METHOD_DXY = 15,
    NE_DAE_METHOD_DUY_P = 16,
    NE_DAE_METHOD_DUY = 17,
    NE_DAE_METHOD_XP0 = 18,         /* real, n: ẋ of the differential states at the input */
    NE_DAE_METHOD_XP0_XF = 19,      /* real, n: ẋ of all states */
    NE_DAE_METHOD_ZC = 20,          /* real, NumZcs */
    NE_DAE_METHOD_PRETR_DC = 21,    /* char, 4096: pre-DC diagnosis text */
    NE_DAE_METHOD_PRETR_CIC = 22,   /* char, 4096: pre-transient diagnosis text */
    NE_DAE_METHOD_CONSAT = 23,      /* real, n: states projected onto the constraints */
    NE_DAE_METHOD_CONSAT_XF = 24,   /* real, n */
    NE_DAE_METHOD_CIC = 25,         /* real, n: consistent states, modes held */
    NE_DAE_METHOD_CIC_MODE = 26,    /* NeSystemState: consistent states with modes iterated */
    NE_DAE_METHOD_IC_MODE = 27,     /* NeSystemState: initialisation from the initial values */
    NE_DAE_METHOD_MODE = 28,        /* int, NumModes */
    NE_DAE_METHOD_UDOT_REQ_XF = 29, /* int, nu */
    NE_DAE_METHOD_UDOT_REQ_IF = 30, /* int, nu */
    NE_DAE_NUM_METHODS = 31
} NeDaeMethodIdTag;

/* The characters of a PRETR_DC or PRETR_CIC output. */
#define NE_DAE_DIAGNOSTIC_BUFFER_SIZE 4096u

/* An output of a DAE method. The DAE's makers allocate a zero-filled box of the union's 64
 * bytes; the vector and pattern members share offset 0 with the solver system's outputs, so a
 * forwarding method hands the same record down. */
typedef union NeDaeMethodOutput {
    NeIntVector mInt;
    NeRealVector mReal;
    NeBoolVector mBool;
    NeCharVector mChar;
    NeSparsityPattern mPattern;
    NeSystemState mState;
} NeDaeMethodOutput;

NEU_STATIC_ASSERT(sizeof(NeDaeMethodOutput) == 64, "NeDaeMethodOutput layout");

typedef enum NeDaeOutputKind {
    NE_DAE_INT_VECTOR_OUTPUT = 0,
    NE_DAE_REAL_VECTOR_OUTPUT = 1,
    NE_DAE_BOOL_VECTOR_OUTPUT = 2,
    NE_DAE_PATTERN_OUTPUT = 3,
    NE_DAE_CHAR_VECTOR_OUTPUT = 4,
    NE_DAE_STATE_OUTPUT = 5
} NeDaeOutputKind;

static inline NeDaeOutputKind ne_dae_method_output_kind(NeDaeMethodIdTag id) {
    switch (id) {
    case NE_DAE_METHOD_M_P:
    case NE_DAE_METHOD_DXM_P:
    case NE_DAE_METHOD_DUM_P:
    case NE_DAE_METHOD_DXF_P:
    case NE_DAE_METHOD_DUF_P:
    case NE_DAE_METHOD_DTF_P:
    case NE_DAE_METHOD_DXY_P:
    case NE_DAE_METHOD_DUY_P: return NE_DAE_PATTERN_OUTPUT;
    case NE_DAE_METHOD_PRETR_DC:
    case NE_DAE_METHOD_PRETR_CIC: return NE_DAE_CHAR_VECTOR_OUTPUT;
    case NE_DAE_METHOD_CIC_MODE:
    case NE_DAE_METHOD_IC_MODE: return NE_DAE_STATE_OUTPUT;
    case NE_DAE_METHOD_MODE:
    case NE_DAE_METHOD_UDOT_REQ_XF:
    case NE_DAE_METHOD_UDOT_REQ_IF: return NE_DAE_INT_VECTOR_OUTPUT;
    default: return NE_DAE_REAL_VECTOR_OUTPUT;
    }
}

/* True for the ids whose method is a solve (mMethods[id].mSolve), false for those whose method
 * returns the solver system's int status (mMethods[id].mValue). */
static inline bool ne_dae_method_is_solve(NeDaeMethodIdTag id) {
    switch (id) {
    case NE_DAE_METHOD_XP0:
    case NE_DAE_METHOD_XP0_XF:
    case NE_DAE_METHOD_PRETR_DC:
    case NE_DAE_METHOD_PRETR_CIC:
    case NE_DAE_METHOD_CONSAT:
    case NE_DAE_METHOD_CONSAT_XF:
    case NE_DAE_METHOD_CIC:
    case NE_DAE_METHOD_CIC_MODE:
    case NE_DAE_METHOD_IC_MODE: return true;
    default: return false;
    }
}

/* ---- Parameters ---------------------------------------------------------------------------- */

/* Passed by value to ne_dae_create. */
typedef struct NeSolverParameters {
    uint32_t NumFixedCicNonlinearIterations; /* Newton iterations of a fixed-cost solve */
    uint32_t NumFixedCicModeIterations;      /* mode-iteration passes of a fixed-cost solve */
    bool DoFixedCost;
    double ResidualTolerance;
    bool DoDC; /* initialise by a DC solve */
    /* The host layer's; the DAE keeps a copy and gives it no meaning. */
    bool mHostFlag;
} NeSolverParameters;

NEU_STATIC_ASSERT(sizeof(NeSolverParameters) == 32, "NeSolverParameters layout");
NEU_STATIC_ASSERT(offsetof(NeSolverParameters, NumFixedCicModeIterations) == 4 &&
                      offsetof(NeSolverParameters, DoFixedCost) == 8 &&
                      offsetof(NeSolverParameters, ResidualTolerance) == 16 &&
                      offsetof(NeSolverParameters, DoDC) == 24 &&
                      offsetof(NeSolverParameters, mHostFlag) == 25,
                  "NeSolverParameters layout");

/* The settings a simulator hands to the tighten-tolerance callback when it starts. */
typedef struct NeDaeToleranceSettings {
    double mTolerance;     /* the simulation engine's tolerance */
    bool mEngineFlag;      /* the engine's; not read by the DAE */
    bool mModesOnly;       /* IC_MODE only computes the modes */
} NeDaeToleranceSettings;

NEU_STATIC_ASSERT(sizeof(NeDaeToleranceSettings) == 16 &&
                      offsetof(NeDaeToleranceSettings, mEngineFlag) == 8 &&
                      offsetof(NeDaeToleranceSettings, mModesOnly) == 9,
                  "NeDaeToleranceSettings layout");

/* ---- The record ---------------------------------------------------------------------------- */

/* (DAE, input, output) -> the solver system's status, 0 on success. */
typedef int32_t (*NeDaeValueMethodFcn)(NeDae* dae, const NeSystemInput* input,
                                       NeDaeMethodOutput* output);
/* (DAE, input, output) -> NULL on success, else the failure's message id, with the text in the
 * library's error buffer (nes_getErrorMsg). */
typedef const char* (*NeDaeSolveMethodFcn)(NeDae* dae, const NeSystemInput* input,
                                           NeDaeMethodOutput* output);
/* One slot of the method table; ne_dae_method_is_solve tells which member an id uses. */
typedef union NeDaeMethod {
    NeDaeValueMethodFcn mValue;
    NeDaeSolveMethodFcn mSolve;
} NeDaeMethod;

NEU_STATIC_ASSERT(sizeof(NeDaeMethod) == 8, "NeDaeMethod layout");

typedef NeDaeMethodOutput* (*NeDaeMakeOutputFcn)(NeDae* dae, NeAllocator* allocator);
typedef void (*NeDaeDestroyOutputFcn)(NeDaeMethodOutput* output, NeAllocator* allocator);

/* Reference counted: ne_dae_create returns it with mRefCount 1; a holder that drops its
 * reference decrements mRefCount and calls mDestroy at 0. The DAE holds one reference on its
 * solver system. */
struct NeDae {
    uint32_t NumStates;             /* n */
    uint32_t NumDifferentialStates; /* d, the first d states */
    uint32_t NumAlgebraicStates;    /* n - d */
    uint32_t NumDiscreteStates;
    uint32_t NumInputs;
    uint32_t NumOutputs;
    uint32_t NumMassMatrixNzMax;
    uint32_t NumConstraints;
    uint32_t NumTrimResiduals; /* n + NumConstraints - d */
    /* (d + NumInputs) x (d + NumOutputs); 0 when that or the ABCD pattern's shape does not fit
     * 32 bits, and the ABCD callback then refuses to fill the pattern. */
    uint32_t NumABCDNzMax;
    uint32_t NumModes;
    uint32_t NumMajorModes;
    uint32_t NumZcs;
    uint32_t NumDxfNzMax;
    uint32_t NumDufNzMax;
    uint32_t NumDtfNzMax;
    uint32_t NumDxyNzMax;
    uint32_t NumDuyNzMax;
    uint32_t NumDxmNzMax;
    uint32_t NumDumNzMax;
    bool IsMConstant;
    bool IsMPwConstant;
    bool IsDxfConstant;
    uint32_t mRefCount;
    /* The final solver system's tables: NumStates, NumStates and NumDiscreteStates entries. */
    const NeEquationData* mEquationData;
    const NeVariableData* mVariableData;
    const NeVariableData* mDiscreteData;
    /* (DAE): frees every DAE resource, releases the solver system, frees the record. */
    void (*mDestroy)(NeDae* dae);
    /* (DAE, input, output of NumTrimResiduals) -> NULL or the failure's message id: the
     * algebraic residuals, then (with constraints) the constraint residuals. */
    const char* (*mTrimResiduals)(NeDae* dae, const NeSystemInput* input, NeRealVector* output);
    /* (DAE, two host arguments) -> the registered linearize support callback's result on the
     * final solver system; a message id when no support is registered. */
    const char* (*mLinearize)(NeDae* dae, void* first, void* second);
    /* (DAE, not read, pattern) -> 0: sets the shape of the caller's pattern and fills its
     * column starts and rows (arrays of at least K + NumInputs + 1 and NumABCDNzMax entries,
     * K = NumStates + NumDiscreteStates); -1, pattern untouched, when they cannot be given. */
    int32_t (*mAbcdPattern)(NeDae* dae, const void* unused, NeSparsityPattern* pattern);
    NeDaeMethod mMethods[NE_DAE_NUM_METHODS];                /* NeDaeMethodIdTag order */
    NeDaeMakeOutputFcn mMakeOutput[NE_DAE_NUM_METHODS];      /* same order */
    NeDaeDestroyOutputFcn mDestroyOutput[NE_DAE_NUM_METHODS]; /* same order */
    void* mPrivateData;
    /* (DAE) -> the dynamic system at the root of the solver system. */
    NeDynamicSystem* (*mDynamicSystem)(NeDae* dae);
    /* (DAE, settings): the residual tolerance becomes at most 5e-4 x the settings' tolerance
     * and the modes-only flag is stored. */
    void (*mTightenTolerance)(NeDae* dae, const NeDaeToleranceSettings* settings);
    bool DoFixedCost; /* copy of the solver parameter */
    /* Zero as built; a profiling wrapper of the host layer records its observer here. */
    void* mObserver;
};

NEU_STATIC_ASSERT(sizeof(NeDae) == 928, "NeDae layout");
NEU_STATIC_ASSERT(offsetof(NeDae, NumTrimResiduals) == 32 && offsetof(NeDae, NumZcs) == 48 &&
                      offsetof(NeDae, NumDxfNzMax) == 52 && offsetof(NeDae, NumDumNzMax) == 76 &&
                      offsetof(NeDae, IsMConstant) == 80 && offsetof(NeDae, IsDxfConstant) == 82 &&
                      offsetof(NeDae, mRefCount) == 84 && offsetof(NeDae, mEquationData) == 88 &&
                      offsetof(NeDae, mDiscreteData) == 104,
                  "NeDae layout");
NEU_STATIC_ASSERT(offsetof(NeDae, mDestroy) == 112 && offsetof(NeDae, mTrimResiduals) == 120 &&
                      offsetof(NeDae, mLinearize) == 128 &&
                      offsetof(NeDae, mAbcdPattern) == 136 && offsetof(NeDae, mMethods) == 144 &&
                      offsetof(NeDae, mMakeOutput) == 392 &&
                      offsetof(NeDae, mDestroyOutput) == 640 &&
                      offsetof(NeDae, mPrivateData) == 888 &&
                      offsetof(NeDae, mDynamicSystem) == 896 &&
                      offsetof(NeDae, mTightenTolerance) == 904 &&
                      offsetof(NeDae, DoFixedCost) == 912 && offsetof(NeDae, mObserver) == 920,
                  "NeDae layout");
NEU_STATIC_ASSERT(NE_DAE_NUM_METHODS == 31 && NE_DAE_METHOD_UDOT_REQ_IF == 30, "DAE method ids");

/* ---- Creation and destruction -------------------------------------------------------------- */

/* A new DAE (reference count 1) on the dynamic system: the solver system is built with variable
 * elimination and index reduction asked for. The square linear algebra serves the derivative
 * and initialisation solves, the rectangular one only the constraint projection; both must
 * outlive the DAE. With an observer, the dynamic system is first replaced by the observer's
 * wrap-dynamic-system result and the observer's wrap-DAE result is returned. NULL when an
 * allocation fails; nothing taken is kept then. */
NES_EXPORT NeDae* ne_dae_create(NeDynamicSystem* ds, const NeLinearAlgebra* squareLinearAlgebra,
                                const NeLinearAlgebra* rectangularLinearAlgebra,
                                NeSolverSystemObserver* observer, NeAllocator* allocator,
                                NeSolverParameters parameters);

/* Frees the DAE record itself through the allocator, nothing it refers to; NULL is ignored. */
NES_EXPORT void ne_dae_partial_destroy(NeDae* dae, NeAllocator* allocator);

NEU_END_DECLS

#endif
