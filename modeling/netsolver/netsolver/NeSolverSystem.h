/* The solver system: a dynamic system restated in the form the solvers use (M·ẋ = F with
 * outputs, constraints and their Jacobians), built in stages on a dynamic system, each stage a
 * new record calling the one below. The host layer and generated code read the size fields by
 * offset, so the layout below is a binary format. */
#ifndef NE_SOLVER_SYSTEM_H
#define NE_SOLVER_SYSTEM_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "netsolver/netsolver/NeDynamicSystem.h"
#include "netsolver/netsolver/NeSolverExport.h"
#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeLinearAlgebra.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeSystemInput.h"
#include "netsolver/netutil/NeVector.h"

NEU_BEGIN_DECLS

/* ---- Method ids ----------------------------------------------------------------------------
 * n NumStates, nu NumInputs, ny NumOutputs, nc NumConstraints; patterns as (entries, rows,
 * columns). Rows of F and its Jacobians are equations, one per state. */
typedef enum NeSsMethodIdTag {
    NE_SS_METHOD_M_P = 0,      /* pattern (NumMNzMax, n, n): mass matrix */
    NE_SS_METHOD_M = 1,        /* real, NumMNzMax */
    NE_SS_METHOD_DXM_P = 2,    /* pattern (NumDxmNzMax, NumMNzMax, n) */
    NE_SS_METHOD_DXM = 3,      /* real, NumDxmNzMax */
    NE_SS_METHOD_DUM_P = 4,    /* pattern (NumDumNzMax, NumMNzMax, nu) */
    NE_SS_METHOD_DUM = 5,      /* real, NumDumNzMax */
    NE_SS_METHOD_DTM_P = 6,    /* pattern (NumDtmNzMax, NumMNzMax, 1) */
    NE_SS_METHOD_DTM = 7,      /* real, NumDtmNzMax */
    NE_SS_METHOD_F = 8,        /* real, n: right-hand side of M·ẋ = F */
    NE_SS_METHOD_VMF = 9,      /* bool, n: the equation changes with the mode */
    NE_SS_METHOD_DXF_P = 10,   /* pattern (NumDxfNzMax, n, n) */
    NE_SS_METHOD_DXF = 11,     /* real, NumDxfNzMax */
    NE_SS_METHOD_DUF_P = 12,   /* pattern (NumDufNzMax, n, nu) */
    NE_SS_METHOD_DUF = 13,     /* real, NumDufNzMax */
    NE_SS_METHOD_DTF_P = 14,   /* pattern (NumDtfNzMax, n, 1) */
    NE_SS_METHOD_DTF = 15,     /* real, NumDtfNzMax */
    NE_SS_METHOD_Y = 16,       /* real, ny */
    NE_SS_METHOD_DXY_P = 17,   /* pattern (NumDxyNzMax, ny, n) */
    NE_SS_METHOD_DXY = 18,     /* real, NumDxyNzMax */
    NE_SS_METHOD_DUY_P = 19,   /* pattern (NumDuyNzMax, ny, nu) */
    NE_SS_METHOD_DUY = 20,     /* real, NumDuyNzMax */
    NE_SS_METHOD_DTY_P = 21,   /* pattern (NumDtyNzMax, ny, 1) */
    NE_SS_METHOD_DTY = 22,     /* real, NumDtyNzMax */
    NE_SS_METHOD_C = 23,       /* real, nc: constraint residuals */
    NE_SS_METHOD_DXC_P = 24,   /* pattern (NumDxcNzMax, nc, n) */
    NE_SS_METHOD_DXC = 25,     /* real, NumDxcNzMax */
    NE_SS_METHOD_ZC = 26,      /* real, NumZcs */
    NE_SS_METHOD_MODE = 27,    /* int, NumModes */
    NE_SS_METHOD_UDOT_REQ = 28, /* int, nu: the input's derivative is required */
    NE_SS_METHOD_DXF_V_X = 29, /* bool, n: the row of DXF is not constant */
    NE_SS_METHOD_DUF_V_X = 30, /* bool, n: the row of DUF is not constant */
    NE_SS_METHOD_DTF_V_X = 31, /* bool, n: the row of DTF is not constant */
    /* real, NumDiscStates + NumReinit: new discrete values, then new values of the
     * reinitialisable states */
    NE_SS_METHOD_UPDATE = 32,
    NE_SS_METHOD_CACHE = 33,   /* real, NumDiscStates */
    NE_SS_NUM_METHODS = 34
} NeSsMethodIdTag;

/* An output of a solver-system method: the vector or pattern record of its id's kind. The
 * solver system's makers allocate a zero-filled box of the union's 24 bytes, so the same record
 * can be handed to the dynamic-system method a stage wraps. */
typedef NeDsMethodOutput NeSsMethodOutput;

/* The record kind of a method id's output. */
static inline NeDsOutputKind ne_ss_method_output_kind(NeSsMethodIdTag id) {
    switch (id) {
    case NE_SS_METHOD_M_P:
    case NE_SS_METHOD_DXM_P:
    case NE_SS_METHOD_DUM_P:
    case NE_SS_METHOD_DTM_P:
    case NE_SS_METHOD_DXF_P:
    case NE_SS_METHOD_DUF_P:
    case NE_SS_METHOD_DTF_P:
    case NE_SS_METHOD_DXY_P:
    case NE_SS_METHOD_DUY_P:
    case NE_SS_METHOD_DTY_P:
    case NE_SS_METHOD_DXC_P: return NE_DS_PATTERN_OUTPUT;
    case NE_SS_METHOD_VMF:
    case NE_SS_METHOD_DXF_V_X:
    case NE_SS_METHOD_DUF_V_X:
    case NE_SS_METHOD_DTF_V_X: return NE_DS_BOOL_VECTOR_OUTPUT;
    case NE_SS_METHOD_MODE:
    case NE_SS_METHOD_UDOT_REQ: return NE_DS_INT_VECTOR_OUTPUT;
    default: return NE_DS_REAL_VECTOR_OUTPUT;
    }
}

/* ---- The record ---------------------------------------------------------------------------- */

typedef struct NeSolverSystem NeSolverSystem;

/* (system, input, output made by the id's maker) -> 0 on success; a stage that wraps one
 * dynamic-system method passes that method's result through. */
typedef int32_t (*NeSsMethodFcn)(NeSolverSystem* ss, const NeSystemInput* input,
                                 NeSsMethodOutput* output);
/* (system, allocator) -> a new zero-filled output sized from the system's own size fields, or
 * NULL when an allocation fails. */
typedef NeSsMethodOutput* (*NeSsMakeOutputFcn)(NeSolverSystem* ss, NeAllocator* allocator);
/* (output, allocator): frees an output of the id's maker; NULL is ignored. */
typedef void (*NeSsDestroyOutputFcn)(NeSsMethodOutput* output, NeAllocator* allocator);

/* Reference counted: a stage creates the record with mRefCount 1; a holder that drops its
 * reference decrements mRefCount and calls mDestroy with the record's allocator at 0. */
struct NeSolverSystem {
    uint32_t mRefCount;
    uint32_t NumStates;     /* n, continuous states (X) */
    uint32_t NumDiffStates; /* the first NumDiffStates states are differential */
    uint32_t NumInputs;     /* scalar inputs (U) */
    uint32_t NumOutputs;    /* scalar outputs (Y) */
    uint32_t NumConstraints;
    uint32_t NumDiscStates; /* discrete states (D) */
    uint32_t NumModes;
    uint32_t NumMajorModes;
    uint32_t NumZcs;
    /* Entry counts of the patterns of the same names. */
    uint32_t NumMNzMax;
    uint32_t NumDxfNzMax;
    uint32_t NumDufNzMax;
    uint32_t NumDtfNzMax;
    uint32_t NumDxyNzMax;
    uint32_t NumDuyNzMax;
    uint32_t NumDtyNzMax;
    uint32_t NumDxcNzMax;
    uint32_t NumDxmNzMax;
    uint32_t NumDumNzMax;
    uint32_t NumDtmNzMax;
    uint32_t NumReinit; /* reinitialisable states */
    bool IsYLinear;     /* outputs linear in states, inputs and time */
    bool IsMConstant;
    bool IsMPwConstant; /* the mass matrix has no derivative with respect to X, U or t */
    bool IsDxfConstant;
    /* Descriptive tables, borrowed from the dynamic system or owned by the stage that made
     * them: NumStates equation entries, NumStates variable entries, NumDiscStates discrete. */
    const NeEquationData* mEquationData;
    const NeVariableData* mVariableData;
    const NeVariableData* mDiscreteData;
    uint32_t mNumIo[NE_NUM_IO_TYPES]; /* copied from the dynamic system */
    const NeDsIoInfo* mIo[NE_NUM_IO_TYPES];
    NeSsMethodFcn mMethods[NE_SS_NUM_METHODS];               /* NeSsMethodIdTag order */
    NeSsMakeOutputFcn mMakeOutput[NE_SS_NUM_METHODS];        /* same order */
    NeSsDestroyOutputFcn mDestroyOutput[NE_SS_NUM_METHODS];  /* same order */
    /* (system, input, allocator, id) -> a new output of method id holding the method's result
     * at the input; NULL when the output cannot be made. */
    NeSsMethodOutput* (*mEvaluate)(NeSolverSystem* ss, const NeSystemInput* input,
                                   NeAllocator* allocator, NeSsMethodIdTag id);
    /* (system, allocator): frees what the stage owns, releases what it holds, frees the record. */
    void (*mDestroy)(NeSolverSystem* ss, NeAllocator* allocator);
    /* (system, state) -> 0: M zeroed; X and D zeroed, then set from the mICValue of the
     * variable and discrete tables for as many entries as both have; Q untouched. */
    int32_t (*mInitialState)(NeSolverSystem* ss, NeSystemState* state);
    /* (system) -> the solver system this stage was built on; NULL for the first stage. */
    NeSolverSystem* (*mParent)(NeSolverSystem* ss);
    void* mPrivateData; /* the stage's own record */
    /* (system) -> the dynamic system at the root of the stage chain. */
    NeDynamicSystem* (*mDynamicSystem)(NeSolverSystem* ss);
};

NEU_STATIC_ASSERT(sizeof(NeSolverSystem) == 1008, "NeSolverSystem layout");
NEU_STATIC_ASSERT(offsetof(NeSolverSystem, NumStates) == 4 &&
                      offsetof(NeSolverSystem, NumZcs) == 36 &&
                      offsetof(NeSolverSystem, NumMNzMax) == 40 &&
                      offsetof(NeSolverSystem, NumDtmNzMax) == 80 &&
                      offsetof(NeSolverSystem, NumReinit) == 84 &&
                      offsetof(NeSolverSystem, IsYLinear) == 88 &&
                      offsetof(NeSolverSystem, IsDxfConstant) == 91 &&
                      offsetof(NeSolverSystem, mEquationData) == 96 &&
                      offsetof(NeSolverSystem, mDiscreteData) == 112 &&
                      offsetof(NeSolverSystem, mNumIo) == 120 &&
                      offsetof(NeSolverSystem, mIo) == 128,
                  "NeSolverSystem layout");
NEU_STATIC_ASSERT(offsetof(NeSolverSystem, mMethods) == 144 &&
                      offsetof(NeSolverSystem, mMakeOutput) == 416 &&
                      offsetof(NeSolverSystem, mDestroyOutput) == 688 &&
                      offsetof(NeSolverSystem, mEvaluate) == 960 &&
                      offsetof(NeSolverSystem, mDestroy) == 968 &&
                      offsetof(NeSolverSystem, mInitialState) == 976 &&
                      offsetof(NeSolverSystem, mParent) == 984 &&
                      offsetof(NeSolverSystem, mPrivateData) == 992 &&
                      offsetof(NeSolverSystem, mDynamicSystem) == 1000,
                  "NeSolverSystem layout");
NEU_STATIC_ASSERT(NE_SS_NUM_METHODS == 34 && NE_SS_METHOD_CACHE == 33, "solver-system ids");

/* ---- Observer -----------------------------------------------------------------------------
 * Lets the host layer substitute its own records (for example profiling copies) for the ones
 * the solver library builds. The library calls only the three wrap operations. A wrap operation
 * takes over the reference of the record it is given and returns the record to use in its
 * place; a NULL operation, or a NULL result, leaves the record as it is. */

typedef struct NeDae NeDae;
typedef struct NeSimulator NeSimulator;
typedef struct NeSolverSystemObserver NeSolverSystemObserver;

struct NeSolverSystemObserver {
    void* mData;
    void (*mReport)(NeSolverSystemObserver* observer, const char* name);
    NeDynamicSystem* (*mWrapDynamicSystem)(NeSolverSystemObserver* observer,
                                           NeDynamicSystem* ds);
    /* The prefix is "ne_ss_crude_", "ne_ss_ve_", "ne_ss_ir_" or "ne_ss_opt_". */
    NeSolverSystem* (*mWrapSolverSystem)(NeSolverSystemObserver* observer, NeSolverSystem* ss,
                                         const char* prefix);
    NeDae* (*mWrapDae)(NeSolverSystemObserver* observer, NeDae* dae);
    NeSimulator* (*mWrapSimulator)(NeSolverSystemObserver* observer, NeSimulator* simulator);
    void (*mDestroy)(NeSolverSystemObserver* observer);
};

NEU_STATIC_ASSERT(sizeof(NeSolverSystemObserver) == 56, "NeSolverSystemObserver layout");
NEU_STATIC_ASSERT(offsetof(NeSolverSystemObserver, mWrapDynamicSystem) == 16 &&
                      offsetof(NeSolverSystemObserver, mWrapSolverSystem) == 24 &&
                      offsetof(NeSolverSystemObserver, mWrapDae) == 32 &&
                      offsetof(NeSolverSystemObserver, mDestroy) == 48,
                  "NeSolverSystemObserver layout");

/* ---- Construction -------------------------------------------------------------------------- */

/* A new solver system (reference count 1) on the dynamic system, built in four stages: crude,
 * variable elimination (when asked and the process-wide switch is on), index reduction (when
 * asked) and optimisation; with an observer each stage's result passes through its wrap
 * operation (the index-reduction stage only when it found constraints). The first stage takes
 * one reference on the dynamic system, released when that stage is destroyed. The
 * linear-algebra record is not used. NULL when an allocation fails, or (after a report through
 * the assertion service) when the dynamic system's sizes, patterns or method table do not fit
 * together; everything taken is then returned and the dynamic system's reference count is as
 * before. */
NES_EXPORT NeSolverSystem* nes_construct_solver_system(NeDynamicSystem* ds,
                                                       const NeLinearAlgebra* linearAlgebra,
                                                       bool doVariableElimination,
                                                       bool doIndexReduction,
                                                       NeSolverSystemObserver* observer,
                                                       NeAllocator* allocator);

/* Sets the process-wide variable-elimination switch (initially on). Not locked. */
NES_EXPORT void nes_enable_variable_elimination(bool enable);

NEU_END_DECLS

#endif
