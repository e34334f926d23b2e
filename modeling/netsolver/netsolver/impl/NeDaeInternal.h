/* Private to the solver library: the DAE's private record, its work record, and the entry points
 * of the DAE's solves (XP0, XP0_XF, CONSAT, CONSAT_XF, CIC, CIC_MODE, IC_MODE and the
 * input-derivative flags), which impl/DaeSolves.c implements. */
#ifndef NE_DAE_INTERNAL_H
#define NE_DAE_INTERNAL_H

#include <stdbool.h>
#include <stdint.h>

#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeSolverSystem.h"
#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeLinearAlgebra.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeSystemInput.h"
#include "netsolver/netutil/NeVector.h"

NEU_BEGIN_DECLS

/* Snapshots of the discrete values and reinitialisable states, for the mode iteration. */
typedef struct NeDaeReinit {
    uint32_t mNumReinit;
    NeRealVector mCurrent;  /* NumDiscStates + NumReinit */
    NeRealVector mPrevious; /* NumDiscStates + NumReinit */
    NeBoolVector mIsReinit; /* n: the state's variable data has mIsReinitializable set */
} NeDaeReinit;

/* The solves' own data (linear solvers, problems, strategies); defined and owned by
 * impl/DaeSolves.c, NULL while that has nothing to keep. */
typedef struct NeDaeSolves NeDaeSolves;

/* Created once by ne_dae_create and used by every solve. */
typedef struct NeDaeWork {
    /* The solver system's DXF_P and M_P, evaluated once at the zero input. */
    NeSparsityPattern* mDxfPattern;
    NeSparsityPattern* mMPattern;
    /* Trim residuals: F (n), M values and M·ẋ (n) only with constraints, modes (NumModes),
     * constraint residuals (NumConstraints). */
    NeRealVector mTrimF;
    NeRealVector mTrimM;
    NeRealVector mTrimMxdot;
    NeRealVector mTrimXdot;
    NeIntVector mTrimModes;
    NeRealVector mConstraints;
    /* Solver parameters. mTolerance is the working residual tolerance, lowered by the
     * tighten-tolerance callback; mParameterTolerance the value given at creation. */
    double mTolerance;
    double mParameterTolerance;
    uint32_t mNumFixedCicNonlinearIterations;
    uint32_t mNumFixedCicModeIterations;
    bool mDoFixedCost;
    bool mDoDC;
    bool mHostFlag;
    bool mModesOnly; /* set by the tighten-tolerance callback: IC_MODE only computes modes */
    /* A mode vector of NumModes and a system input of the solver system's sizes. */
    NeIntVector mModes;
    NeSystemInput* mInput;
    NeDaeSolves* mSolves;
} NeDaeWork;

typedef struct NeDaePrivate {
    NeAllocator* mAllocator;
    NeDaeWork mWork;
    const NeLinearAlgebra* mLinearAlgebra;            /* square */
    const NeLinearAlgebra* mRectangularLinearAlgebra; /* constraint projection only */
    NeSolverSystem* mSolverSystem;                    /* one reference held */
    NeDaeReinit mReinit;
} NeDaePrivate;

static inline NeDaePrivate* nes_dae_private(NeDae* dae) {
    return (NeDaePrivate*)dae->mPrivateData;
}

/* The initialisation solves use the direct linear solver when this holds. */
static inline bool nes_dae_counts_as_linear(const NeDae* dae) {
    return dae->NumConstraints == 0 ? dae->IsDxfConstant
                                    : (dae->IsDxfConstant && dae->IsMConstant);
}

/* ---- Solves (impl/DaeSolves.c) --------------------------------------------------------------
 * nes_dae_create_solves runs last in ne_dae_create, when sizes, methods, the work record and the
 * reinitialisation record are in place; it stores its data in mWork.mSolves and returns 0, or
 * non-zero after an allocation failure with nothing kept. nes_dae_destroy_solves frees it (it
 * runs first in the DAE's destroy, and also on a creation failure after a successful create). */
int nes_dae_create_solves(NeDae* dae);
void nes_dae_destroy_solves(NeDae* dae);

/* The DAE methods of these ids. */
const char* nes_dae_xp0(NeDae* dae, const NeSystemInput* input, NeDaeMethodOutput* output);
const char* nes_dae_xp0_xf(NeDae* dae, const NeSystemInput* input, NeDaeMethodOutput* output);
const char* nes_dae_consat(NeDae* dae, const NeSystemInput* input, NeDaeMethodOutput* output);
const char* nes_dae_consat_xf(NeDae* dae, const NeSystemInput* input,
                              NeDaeMethodOutput* output);
const char* nes_dae_cic(NeDae* dae, const NeSystemInput* input, NeDaeMethodOutput* output);
const char* nes_dae_cic_mode(NeDae* dae, const NeSystemInput* input, NeDaeMethodOutput* output);
const char* nes_dae_ic_mode(NeDae* dae, const NeSystemInput* input, NeDaeMethodOutput* output);
int32_t nes_dae_udot_req_xf(NeDae* dae, const NeSystemInput* input, NeDaeMethodOutput* output);

/* The XP0 solve on a given right-hand side: xdot (n) receives the derivatives of the
 * differential states in its first d entries and 0 elsewhere; f is F at the input, or NULL to
 * have it evaluated. NULL on success, else the message id (xdot zeroed). The trim residuals use
 * it with their own F. */
const char* nes_dae_solve_xp0(NeDae* dae, const NeSystemInput* input, const NeRealVector* f,
                              NeRealVector* xdot);

NEU_END_DECLS

#endif
