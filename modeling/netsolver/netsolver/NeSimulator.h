/* Simulators through which generated simulation code drives a DAE, in two formulations: the
 * explicit one (suffix _exp) presents the DAE as the ODE ẋ = f, the implicit one (suffix _imp)
 * as M·ẋ = F with a mass matrix and a forcing function. Here are the simulator record with its
 * nine callbacks, the step record the simulation engine passes to them, the sizes the engine
 * allocates and the state names, and, per formulation, the functions that make them. The
 * records' layouts are shared with generated code. */
#ifndef NE_SIMULATOR_H
#define NE_SIMULATOR_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeSolverExport.h"
#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeVector.h"

NEU_BEGIN_DECLS

/* ---- Simulation step record ---------------------------------------------------------------
 * Filled by the simulation engine and passed by value to every simulator callback; the vectors'
 * arrays are the engine's. "(out)" marks what the callbacks write. */
typedef struct NeSimulationStep {
    NeRealVector mX;            /* states (in/out) */
    NeRealVector mXdot;         /* state derivatives (out) */
    NeRealVector mD;            /* discrete states */
    NeIntVector mM;             /* modes */
    NeIntVector mQ;             /* major modes */
    NeRealVector mZc;           /* zero-crossing values (out) */
    NeRealVector mMassMatrix;   /* mass-matrix values (out) */
    NeRealVector mU;            /* inputs */
    NeRealVector mV;            /* input derivatives */
    NeRealVector mY;            /* outputs (out) */
    double mReinitValue;        /* used in the reinitialisation decision */
    uint32_t mReinitFlag;       /* used in the reinitialisation decision */
    NeSparsityPattern mMassMatrixPattern; /* (out) */
    uint32_t mMassMatrixCapacity;         /* entry capacity of mMassMatrixPattern */
    unsigned char mEngineReserved[28];    /* the engine's */
    double mTolerance;                    /* the engine's tolerance */
    /* Flag bytes 240 to 246; which is which is the engine's, the simulators read them by
     * position (mFlags[0] is byte 240). */
    unsigned char mFlags[7];
    NeRealVector mT; /* time, one element */
} NeSimulationStep;

NEU_STATIC_ASSERT(sizeof(NeSimulationStep) == 264, "NeSimulationStep layout");
NEU_STATIC_ASSERT(offsetof(NeSimulationStep, mXdot) == 16 && offsetof(NeSimulationStep, mD) == 32 &&
                      offsetof(NeSimulationStep, mM) == 48 && offsetof(NeSimulationStep, mQ) == 64 &&
                      offsetof(NeSimulationStep, mZc) == 80 &&
                      offsetof(NeSimulationStep, mMassMatrix) == 96 &&
                      offsetof(NeSimulationStep, mU) == 112 &&
                      offsetof(NeSimulationStep, mV) == 128 &&
                      offsetof(NeSimulationStep, mY) == 144 &&
                      offsetof(NeSimulationStep, mReinitValue) == 160 &&
                      offsetof(NeSimulationStep, mReinitFlag) == 168 &&
                      offsetof(NeSimulationStep, mMassMatrixPattern) == 176 &&
                      offsetof(NeSimulationStep, mMassMatrixCapacity) == 200 &&
                      offsetof(NeSimulationStep, mTolerance) == 232 &&
                      offsetof(NeSimulationStep, mFlags) == 240 &&
                      offsetof(NeSimulationStep, mT) == 248,
                  "NeSimulationStep layout");

/* ---- Simulator ----------------------------------------------------------------------------- */

typedef struct NeSimulator NeSimulator;

/* The error-text buffer a caller passes to a simulator callback: at least this many
 * characters. A failing callback copies at most this many, terminator included. */
#define NE_SIMULATOR_ERROR_TEXT_SIZE 4096u

/* (simulator, error-text buffer of the caller, step record) -> 0 on success, -1 on failure
 * with the library's error text copied into the buffer, which must hold
 * NE_SIMULATOR_ERROR_TEXT_SIZE characters; the copy never writes more. */
typedef int32_t (*NeSimulatorFcn)(NeSimulator* simulator, char* errorText,
                                  NeSimulationStep step);

/* The host layer names the callbacks with the prefix "ne_sim_". */
struct NeSimulator {
    void* mPrivateData;
    NeSimulatorFcn START;
    NeSimulatorFcn INITSYSTEMMATRICES;
    NeSimulatorFcn OUTPUTS;
    NeSimulatorFcn PROJECTION;
    NeSimulatorFcn MASSMATRIX;
    NeSimulatorFcn DERIVATIVES;
    NeSimulatorFcn FORCINGFUNCTION;
    NeSimulatorFcn ZEROCROSSINGS;
    /* (simulator): frees the simulator and releases its DAE reference. */
    void (*mDestroy)(NeSimulator* simulator);
};

NEU_STATIC_ASSERT(sizeof(NeSimulator) == 80, "NeSimulator layout");
NEU_STATIC_ASSERT(offsetof(NeSimulator, START) == 8 && offsetof(NeSimulator, ZEROCROSSINGS) == 64 &&
                      offsetof(NeSimulator, mDestroy) == 72,
                  "NeSimulator layout");

/* A new simulator over the DAE. It takes over the caller's reference on the DAE (creation adds
 * none; its destroy callback releases one and destroys the DAE when none is left). modesOnly:
 * the first initialisation computes only the modes; modesEachStep: the modes are recomputed
 * before every derivative evaluation and after every output step instead of by CIC_MODE. NULL
 * when an allocation fails; the reference then stays the caller's.
 *
 * The callbacks check the step record's vectors against the DAE's sizes before they read or
 * write them: a vector that is too short fails the call, with nothing written to it. */
NES_EXPORT NeSimulator* nes_create_simulator_dae_exp(NeDae* dae, bool modesOnly,
                                                     bool modesEachStep, NeAllocator* allocator);
NES_EXPORT NeSimulator* nes_create_simulator_dae_imp(NeDae* dae, bool modesOnly,
                                                     bool modesEachStep, NeAllocator* allocator);

/* ---- Sizes and state names ----------------------------------------------------------------- */

/* What the simulation engine allocates for a simulator. */
typedef struct NeSimulationSizes {
    uint32_t NumStates;
    uint32_t NumDiscreteStates;
    uint32_t NumModes;
    uint32_t NumInputs; /* twice the DAE's inputs: the inputs and their derivatives */
    uint32_t NumOutputs;
    uint32_t NumZcs;
    uint32_t NumMassMatrixNzMax; /* 0 for the explicit form */
    uint32_t NumABCDNzMax;
    uint32_t NumConstraints;
    uint32_t NumTrimResiduals;
    /* explicit form: every state is differential; implicit form: no constraints */
    uint32_t mIsUnconstrained;
} NeSimulationSizes;

NEU_STATIC_ASSERT(sizeof(NeSimulationSizes) == 44 &&
                      offsetof(NeSimulationSizes, NumMassMatrixNzMax) == 24 &&
                      offsetof(NeSimulationSizes, mIsUnconstrained) == 40,
                  "NeSimulationSizes layout");

/* One per DAE state, in state order; the strings are private copies. */
typedef struct NeStateNameEntry {
    uint64_t mOne; /* always 1 */
    char* mFullPath;
    char* mObject;
} NeStateNameEntry;

typedef struct NeStateNames {
    NeStateNameEntry* mEntries;
    uint64_t mNumEntries;
} NeStateNames;

NEU_STATIC_ASSERT(sizeof(NeStateNameEntry) == 24 && offsetof(NeStateNameEntry, mFullPath) == 8 &&
                      offsetof(NeStateNameEntry, mObject) == 16,
                  "NeStateNameEntry layout");
NEU_STATIC_ASSERT(sizeof(NeStateNames) == 16 && offsetof(NeStateNames, mNumEntries) == 8,
                  "NeStateNames layout");

/* A new sizes record (NULL when the allocation fails); the destroyers free it through the same
 * allocator and ignore NULL. */
NES_EXPORT NeSimulationSizes* nes_create_simulation_sizes_dae_exp(const NeDae* dae,
                                                                  NeAllocator* allocator);
NES_EXPORT NeSimulationSizes* nes_create_simulation_sizes_dae_imp(const NeDae* dae,
                                                                  NeAllocator* allocator);
NES_EXPORT void nes_destroy_simulation_sizes_dae_exp(NeAllocator* allocator,
                                                     NeSimulationSizes* sizes);
NES_EXPORT void nes_destroy_simulation_sizes_dae_imp(NeAllocator* allocator,
                                                     NeSimulationSizes* sizes);

/* One entry per DAE state, in state order, with copies (pmu_strdup) of the state's full path and
 * owning object's name; the record and the entries come from ne_default_allocator. NULL when an
 * allocation fails. The destroyers free everything; NULL is ignored. */
NES_EXPORT NeStateNames* nes_create_statenames_dae_exp(const NeDae* dae);
NES_EXPORT NeStateNames* nes_create_statenames_dae_imp(const NeDae* dae);
NES_EXPORT void nes_destroy_statenames_exp(NeStateNames* names);
NES_EXPORT void nes_destroy_statenames_imp(NeStateNames* names);

NEU_END_DECLS

#endif
