/* The explicit and implicit simulators over a DAE and the linearised-function objects of the
 * implicit one. The simulation engine calls the simulator's callbacks at fixed points of its
 * step with a step record by value; its vectors are the engine's arrays, which the DAE's
 * methods read and write in place. */
#include <stdio.h>
#include <string.h>

#include "coreutil/pmu.h"
#include "netsolver/netsolver/NeSimulator.h"
#include "netsolver/netsolver/NeSolverErrors.h"
#include "netsolver/netutil/NeKernels.h"
#include "NeMethodCalls.h"
#include "NePatternAssembly.h"

/* Source name that not_supported reports together with the fixed line numbers its callers pass. */
static const char kExplicitSource[] = "simulator/simulator_construct_exp";
/* The simulators' own failures; their texts come with the message. */
static const char kInvalidStepRecord[] = "network_engine:simulator_errors:InvalidStepRecord";
static const char kMethodNotSupported[] = "network_engine:simulator_errors:MethodNotSupported";

/* Flag bytes of the step record, by their offset. */
enum {
    FLAG_240 = 0,
    FLAG_241 = 1,
    FLAG_RESTORE_X = 2, /* 242 */
    FLAG_243 = 3,
    FLAG_EXTRAPOLATE = 4, /* 244 */
    FLAG_245 = 5,
    FLAG_246 = 6
};

/* ---- Linearised functions ------------------------------------------------------------------
 * A DAE value method f with its X- and U-Jacobians: either evaluated at the input (and stored
 * with the input), or extrapolated from the stored evaluation along the Jacobians. */

typedef struct Jacobian {
    NeDaeMethodIdTag mValuesId;
    NeSparsityPattern* mPattern;
    NeRealVector mValues;
    bool mComputed; /* the values belong to the stored input */
} Jacobian;

/* The input, the value and both Jacobians describe one point. Nothing in them is valid while
   mEvaluated is false. The Jacobians are filled on demand, and their mComputed flags are cleared
   whenever the point moves. */
typedef struct LinearisedFunction {
    NeDae* mDae;
    NeAllocator* mAllocator;
    NeDaeMethodIdTag mValueId;
    NeSystemInput* mInput; /* the input of the last full evaluation */
    NeRealVector mValue;   /* f there */
    bool mEvaluated;
    Jacobian mJx, mJu;
} LinearisedFunction;

static NeSystemInput* create_dae_input(const NeDae* dae, NeAllocator* a) {
    const NeSystemInputSizes sizes = {dae->NumMajorModes, dae->NumModes, 1,
                                      dae->NumInputs,     dae->NumInputs, dae->NumStates,
                                      dae->NumDiscreteStates};
    return neu_create_system_input(a, sizes);
}

/* A copy of the DAE pattern of id at the input. */
static NeSparsityPattern* dae_pattern(NeDae* dae, NeDaeMethodIdTag id, const NeSystemInput* in,
                                      NeAllocator* a) {
    NeDaeMethodOutput* out = dae->mMakeOutput[id](dae, a);
    if (!out) return NULL;
    (void)dae->mMethods[id].mValue(dae, in, out);
    /* The method's output is only a temporary and goes back through the DAE's own destroy
       function, whether or not the copy was made. The caller owns the copy. */
    NeSparsityPattern* copy = neu_copy_sparsity_pattern(&out->mPattern, a);
    dae->mDestroyOutput[id](out, a);
    return copy;
}

/* Also serves the failure path of create_lf, where members not yet made are still zero. The DAE is
   not released here, because the function object only borrows the simulator's pointer. */
static void destroy_lf(LinearisedFunction* f) {
    if (!f) return;
    NeAllocator* a = f->mAllocator;
    neu_destroy_system_input(f->mInput, a);
    neu_destroy_real_vector_fields(&f->mValue, a);
    Jacobian* js[2] = {&f->mJx, &f->mJu};
    for (int k = 0; k < 2; ++k) {
        neu_destroy_sparsity_pattern(js[k]->mPattern, a);
        neu_destroy_real_vector_fields(&js[k]->mValues, a);
    }
    a->mFreeFcn(a, f);
}

static LinearisedFunction* create_lf(NeDae* dae, NeDaeMethodIdTag valueId, uint32_t count,
                                     NeDaeMethodIdTag dxPatternId, NeDaeMethodIdTag duPatternId,
                                     NeAllocator* a) {
    LinearisedFunction* f = (LinearisedFunction*)a->mCallocFcn(a, 1, sizeof(LinearisedFunction));
    if (!f) return NULL;
    f->mDae = dae;
    f->mAllocator = a;
    f->mValueId = valueId;
    /* The id of the values is taken to be one past the id of the pattern, so a pattern id may be
       passed only if its value method follows it directly in the enumeration. */
    f->mJx.mValuesId = (NeDaeMethodIdTag)(dxPatternId + 1);
    f->mJu.mValuesId = (NeDaeMethodIdTag)(duPatternId + 1);
    f->mInput = create_dae_input(dae, a);
    /* The vector creators return non-zero on failure, hence the negations here and below. */
    bool ok = f->mInput && !neu_create_real_vector_fields(&f->mValue, count, a);
    if (ok) {
        /* The fresh input serves only to obtain the structure; mEvaluated is still false, so it is
           not mistaken for an evaluated point. */
        f->mJx.mPattern = dae_pattern(dae, dxPatternId, f->mInput, a);
        f->mJu.mPattern = dae_pattern(dae, duPatternId, f->mInput, a);
        ok = f->mJx.mPattern && f->mJu.mPattern &&
             !neu_create_real_vector_fields(&f->mJx.mValues, nes_nnz(f->mJx.mPattern), a) &&
             !neu_create_real_vector_fields(&f->mJu.mValues, nes_nnz(f->mJu.mPattern), a);
    }
    if (!ok) {
        destroy_lf(f);
        return NULL;
    }
    return f;
}

/* out += J·(v - stored v), a column at a time; the Jacobian is evaluated at the stored input
 * when a column first needs it. */
static void extrapolate_along(LinearisedFunction* f, Jacobian* j, const NeRealVector* v,
                              const NeRealVector* stored, NeRealVector* out) {
    const NeSparsityPattern* p = j->mPattern;
    for (uint32_t c = 0; c < p->mNumCol; ++c) {
        const double delta = v->mX[c] - stored->mX[c];
        /* Unchanged or empty columns contribute nothing. If every column is skipped, the Jacobian
           is not evaluated at all. */
        if (delta == 0.0 || p->mJc[c] == p->mJc[c + 1]) continue;
        /* Evaluated at the stored input, not at the current one, because the expansion starts
           there. The values are then reused by later extrapolations until the next full evaluation
           clears the flag. */
        if (!j->mComputed) {
            (void)nes_dae_real(f->mDae, j->mValuesId, f->mInput, &j->mValues);
            j->mComputed = true;
        }
        neu_rv_plusequals_r_times_sm_column(out, &j->mValues, p, c, delta);
    }
}

static void evaluate_lf(LinearisedFunction* f, const NeSystemInput* in, NeRealVector* out,
                        bool extrapolate) {
    /* Extrapolation is a request, not a guarantee: with no stored point yet, the full evaluation
       runs regardless. */
    if (!extrapolate || !f->mEvaluated) {
        (void)nes_dae_real(f->mDae, f->mValueId, in, &f->mValue);
        /* Value and input must be stored as a pair, since later deltas are measured from this
           input. Both Jacobians belong to the previous point and become stale with it. */
        neu_si_equals_si(f->mInput, in);
        f->mEvaluated = true;
        f->mJx.mComputed = false;
        f->mJu.mComputed = false;
        neu_rv_equals_rv(out, &f->mValue);
        return;
    }
    /* Forms f + Jx·(X - stored X) + Ju·(U - stored U). With a stored f of 10, Jx = 4 and X going
       from 2 to 2.5 at unchanged U, the result is 12. Changes in time, modes, input derivatives or
       discrete states do not enter. */
    neu_rv_equals_rv(out, &f->mValue);
    extrapolate_along(f, &f->mJx, &in->mX, &f->mInput->mX, out);
    extrapolate_along(f, &f->mJu, &in->mU, &f->mInput->mU, out);
}

/* ---- Simulator data ------------------------------------------------------------------------ */

enum { LF_F, LF_Y, LF_M, NUM_LFS };

typedef struct SimulatorData {
    NeDae* mDae; /* one reference held */
    NeAllocator* mAllocator;
    bool mImplicit;
    bool mModesOnly;
    /* When set, OUTPUTS and DERIVATIVES refresh the modes through the MODE method, and update
       skips its CIC_MODE solves. */
    bool mModesEachStep;
    /* True from creation until the first OUTPUTS call that gets past its size checks; cleared
       there whether or not update succeeds. */
    bool mInitialising;
    /* X as the last completed update left it, for FLAG_RESTORE_X to put back. */
    NeRealVector mSavedX;
    NeSystemInput* mLastInput; /* the input of the last initialisation */
    NeCharVector mDiagnostic;
    LinearisedFunction* mLf[NUM_LFS]; /* implicit only */
} SimulatorData;

static SimulatorData* data_of(NeSimulator* sim) { return (SimulatorData*)sim->mPrivateData; }

/* Copies the library's error text into the caller's buffer of NE_SIMULATOR_ERROR_TEXT_SIZE
 * characters and returns the failure result. */
static int32_t report(char* errorText) {
    /* Expects the error text to have been set by the call that failed. A NULL buffer is accepted
       and the result is -1 either way; a longer text is cut to leave room for the terminator. */
    if (errorText) {
        const char* text = nes_getErrorMsg();
        size_t length = strlen(text);
        if (length > NE_SIMULATOR_ERROR_TEXT_SIZE - 1) length = NE_SIMULATOR_ERROR_TEXT_SIZE - 1;
        memcpy(errorText, text, length);
        errorText[length] = '\0';
    }
    return -1;
}

/* A step record that does not fit the DAE; the text says how. */
static int32_t step_record_failure(char* errorText, const char* text) {
    nes_prepareErrorMsg(true, kInvalidStepRecord, text, "", "", "");
    return report(errorText);
}

/* A step-record vector shorter than the DAE needs; nothing has been written. */
static int32_t size_failure(char* errorText, const char* vector, uint32_t have, uint32_t need) {
    char text[200];
    snprintf(text, sizeof text,
             "The simulation step record's %s vector holds %u values where the DAE needs %u.",
             vector, have, need);
    return step_record_failure(errorText, text);
}

typedef struct Assembled {
    NeSystemInput mInput;
    NeSystemState mState;
} Assembled;

/* The system input and state over the step record's arrays, with the DAE's lengths; false
 * (after the report) when a vector is too short. */
static bool assemble(const NeDae* dae, const NeSimulationStep* step, Assembled* out,
                     char* errorText) {
    /* The first shortfall in table order is the one reported. Longer vectors are accepted and
       their excess is ignored: 5 state values for a DAE with 4 states give a view of 4, while 3
       values fail with "3 where the DAE needs 4". */
    struct {
        const char* name;
        uint32_t have, need;
    } const checks[7] = {
        {"major-mode", step->mQ.mN, dae->NumMajorModes}, {"mode", step->mM.mN, dae->NumModes},
        {"time", step->mT.mN, 1},                       {"input", step->mU.mN, dae->NumInputs},
        {"input-derivative", step->mV.mN, dae->NumInputs}, {"state", step->mX.mN, dae->NumStates},
        {"discrete-state", step->mD.mN, dae->NumDiscreteStates}};
    for (int k = 0; k < 7; ++k)
        if (checks[k].have < checks[k].need) {
            size_failure(errorText, checks[k].name, checks[k].have, checks[k].need);
            return false;
        }
    NeSystemInput* in = &out->mInput;
    in->mQ = (NeIntVector){dae->NumMajorModes, step->mQ.mX};
    in->mM = (NeIntVector){dae->NumModes, step->mM.mX};
    in->mT = (NeRealVector){1, step->mT.mX};
    in->mU = (NeRealVector){dae->NumInputs, step->mU.mX};
    in->mV = (NeRealVector){dae->NumInputs, step->mV.mX};
    in->mX = (NeRealVector){dae->NumStates, step->mX.mX};
    in->mD = (NeRealVector){dae->NumDiscreteStates, step->mD.mX};
    /* The state shares its storage with the input just built. A solve that writes the state
       therefore also changes the input that later calls on the same record read, which update
       depends on. */
    out->mState = (NeSystemState){in->mQ, in->mM, in->mX, in->mD};
    return true;
}

/* The step vector v, which must hold need values, as a vector of exactly need values. */
static bool output_vector(const NeRealVector* v, uint32_t need, const char* name,
                          NeRealVector* out, char* errorText) {
    if (v->mN < need) {
        size_failure(errorText, name, v->mN, need);
        return false;
    }
    *out = (NeRealVector){need, v->mX};
    return true;
}

/* ---- Callbacks shared by both formulations ------------------------------------------------- */

static int32_t sim_start(NeSimulator* sim, char* errorText, NeSimulationStep step) {
    (void)errorText;
    SimulatorData* s = data_of(sim);
    NeDae* dae = s->mDae;
    NeDaeToleranceSettings settings;
    memset(&settings, 0, sizeof settings);
    settings.mTolerance = step.mTolerance;
    /* The flag is withheld from a DAE without states, whatever the engine sends. */
    settings.mEngineFlag = step.mFlags[FLAG_245] && dae->NumStates != 0;
    settings.mModesOnly = s->mModesOnly;
    dae->mTightenTolerance(dae, &settings);
    return 0;
}

static void remember(SimulatorData* s, const NeSystemInput* in) {
    neu_si_equals_si(s->mLastInput, in);
}

/* Initialisation, event reinitialisation and the mode update that OUTPUTS does before it
 * evaluates the outputs. NULL, or the failure's message id. */
static const char* update(SimulatorData* s, const NeSimulationStep* step, Assembled* at) {
    NeDae* dae = s->mDae;
    const unsigned char* flags = step->mFlags;
    /* Restoring excludes everything else: no solve, diagnosis or mode update follows. The saved X
       goes into the engine's own array, and the outputs are then evaluated at it. */
    if (flags[FLAG_RESTORE_X]) {
        neu_rv_equals_rv(&at->mInput.mX, &s->mSavedX);
        return NULL;
    }
    if (s->mInitialising) {
        const char* error = nes_dae_solve_state(dae, NE_DAE_METHOD_IC_MODE, &at->mInput, &at->mState);
        if (error) return error;
        /* Has to follow the solve. The state aliases the input, so what is remembered is the
           solved point, not the guess the engine passed in. */
        remember(s, &at->mInput);
        /* Clearing the buffer first and forcing the last character to zero means that a diagnosis
           that writes nothing reads as empty and raises no warning. A diagnosis produces at most a
           warning; it does not stop the initialisation. */
        memset(s->mDiagnostic.mX, 0, s->mDiagnostic.mN);
        (void)nes_dae_solve_chars(dae, NE_DAE_METHOD_PRETR_CIC, &at->mInput, &s->mDiagnostic);
        s->mDiagnostic.mX[s->mDiagnostic.mN - 1] = '\0';
        if (s->mDiagnostic.mX[0] != '\0')
            pmu_warning(nes_error_message_id(NE_SIMULATOR_PRE_TRANSIENT_DIAGNOSE_PROBLEM),
                        s->mDiagnostic.mX, "", "", "");
    }
    if (flags[FLAG_241] && !s->mInitialising && !s->mModesEachStep) {
        /* FLAG_245 suppresses the solve unless something forces it. FLAG_241 with FLAG_245 alone
           solves nothing; adding FLAG_240, FLAG_246 or a non-zero reinitialisation value makes it
           run. */
        const bool forced = flags[FLAG_240] || flags[FLAG_246] ||
                            (step->mReinitFlag && step->mReinitValue != 0.0);
        if (!flags[FLAG_245] || forced) {
            const char* error =
                nes_dae_solve_state(dae, NE_DAE_METHOD_CIC_MODE, &at->mInput, &at->mState);
            if (error) return error;
            remember(s, &at->mInput);
        }
    }
    /* Solves only when the input differs from the last one solved for. Because the branches above
       remember their result, a solve already done in this call is not repeated unless the input
       has changed since. */
    if (flags[FLAG_243] && !s->mModesEachStep &&
        !neu_si_equalequals_si(&at->mInput, s->mLastInput)) {
        const char* error =
            nes_dae_solve_state(dae, NE_DAE_METHOD_CIC_MODE, &at->mInput, &at->mState);
        if (error) return error;
        remember(s, &at->mInput);
    }
    /* Saved after the solves, so that a later restore brings back the solved state. An update that
       fails returns earlier and leaves the previous copy in place. */
    neu_rv_equals_rv(&s->mSavedX, &at->mInput.mX);
    if (!s->mInitialising && s->mModesEachStep)
        (void)nes_dae_int(dae, NE_DAE_METHOD_MODE, &at->mInput, &at->mInput.mM);
    return NULL;
}

static int32_t sim_outputs(NeSimulator* sim, char* errorText, NeSimulationStep step) {
    SimulatorData* s = data_of(sim);
    NeDae* dae = s->mDae;
    Assembled at;
    NeRealVector y;
    if (!assemble(dae, &step, &at, errorText) ||
        !output_vector(&step.mY, dae->NumOutputs, "output", &y, errorText))
        return -1;
    /* Must precede the evaluation of Y, because it may change the state and the modes through the
       views in at. */
    const char* error = update(s, &step, &at);
    s->mInitialising = false;
    if (error) return report(errorText);
    /* Tested only now, because a DAE without outputs still needs the initialisation and event
       handling that update has just done. */
    if (dae->NumOutputs == 0) return 0;
    if (s->mImplicit)
        evaluate_lf(s->mLf[LF_Y], &at.mInput, &y, step.mFlags[FLAG_EXTRAPOLATE] != 0);
    else
        (void)nes_dae_real(dae, NE_DAE_METHOD_Y, &at.mInput, &y);
    return 0;
}

static int32_t sim_derivatives(NeSimulator* sim, char* errorText, NeSimulationStep step) {
    SimulatorData* s = data_of(sim);
    NeDae* dae = s->mDae;
    Assembled at;
    NeRealVector xdot;
    if (!assemble(dae, &step, &at, errorText) ||
        !output_vector(&step.mXdot, dae->NumStates, "derivative", &xdot, errorText))
        return -1;
    /* Written into the engine's mode array that the input views, so the solve below already sees
       the new modes. */
    if (s->mModesEachStep) (void)nes_dae_int(dae, NE_DAE_METHOD_MODE, &at.mInput, &at.mInput.mM);
    const char* error = nes_dae_solve_real(
        dae, s->mImplicit ? NE_DAE_METHOD_XP0 : NE_DAE_METHOD_XP0_XF, &at.mInput, &xdot);
    return error ? report(errorText) : 0;
}

static int32_t sim_projection(NeSimulator* sim, char* errorText, NeSimulationStep step) {
    SimulatorData* s = data_of(sim);
    NeDae* dae = s->mDae;
    Assembled at;
    if (!assemble(dae, &step, &at, errorText)) return -1;
    /* Input and result are the same array: the corrected state replaces the engine's X in place. */
    NeRealVector x = at.mInput.mX;
    const char* error = nes_dae_solve_real(
        dae, s->mImplicit ? NE_DAE_METHOD_CONSAT : NE_DAE_METHOD_CONSAT_XF, &at.mInput, &x);
    return error ? report(errorText) : 0;
}

static int32_t sim_zerocrossings(NeSimulator* sim, char* errorText, NeSimulationStep step) {
    SimulatorData* s = data_of(sim);
    NeDae* dae = s->mDae;
    Assembled at;
    NeRealVector zc;
    if (!assemble(dae, &step, &at, errorText) ||
        !output_vector(&step.mZc, dae->NumZcs, "zero-crossing", &zc, errorText))
        return -1;
    (void)nes_dae_real(dae, NE_DAE_METHOD_ZC, &at.mInput, &zc);
    return 0;
}

/* Also cleans up after a failed creation, when mDae is NULL and the DAE is left alone. The
   function objects go before the DAE, whose pointer they borrow. */
static void sim_destroy(NeSimulator* sim) {
    if (!sim) return;
    SimulatorData* s = data_of(sim);
    NeAllocator* a = s->mAllocator;
    neu_destroy_real_vector_fields(&s->mSavedX, a);
    neu_destroy_system_input(s->mLastInput, a);
    neu_destroy_char_vector_fields(&s->mDiagnostic, a);
    for (int k = 0; k < NUM_LFS; ++k) destroy_lf(s->mLf[k]);
    NeDae* dae = s->mDae;
    /* Drops the simulator's one reference and destroys the DAE when it was the last. The test
       before the decrement keeps a count of zero from wrapping. */
    if (dae && dae->mRefCount > 0 && --dae->mRefCount == 0) dae->mDestroy(dae);
    a->mFreeFcn(a, s);
    a->mFreeFcn(a, sim);
}

/* ---- Explicit formulation ------------------------------------------------------------------ */

static int32_t not_supported(char* errorText, const char* text, int line) {
    /* The failure is reported twice: through the assertion service, and as error text for the
       engine. */
    pmu_assertion(text, kExplicitSource, line);
    nes_prepareErrorMsg(true, kMethodNotSupported, text, "", "", "");
    return report(errorText);
}

/* This and the next two fill callback slots that only the implicit simulator implements, so that a
   call there returns -1 with a text instead of meeting a NULL pointer. */
static int32_t exp_init_system_matrices(NeSimulator* sim, char* errorText, NeSimulationStep step) {
    (void)sim, (void)step;
    return not_supported(errorText,
                         "InitSystemMatrices method not supported for explicit-formulation "
                         "simulator.\n",
                         26);
}

static int32_t exp_mass_matrix(NeSimulator* sim, char* errorText, NeSimulationStep step) {
    (void)sim, (void)step;
    return not_supported(errorText,
                         "Mass matrix method not supported for explicit-formulation simulator.\n",
                         71);
}

static int32_t exp_forcing_function(NeSimulator* sim, char* errorText, NeSimulationStep step) {
    (void)sim, (void)step;
    return not_supported(
        errorText, "Forcing function method not supported for explicit-formulation simulator.\n",
        83);
}

/* ---- Implicit formulation ------------------------------------------------------------------ */

static int32_t imp_init_system_matrices(NeSimulator* sim, char* errorText, NeSimulationStep step) {
    SimulatorData* s = data_of(sim);
    NeDae* dae = s->mDae;
    const uint32_t n = dae->NumStates, nm = dae->NumMassMatrixNzMax;
    if (n == 0) return 0;
    NeSparsityPattern* p = &step.mMassMatrixPattern;
    /* An empty mass matrix still occupies one stored entry, so the engine has to provide room for
       at least one. */
    const uint32_t need = nm ? nm : 1;
    if (p->mNumCol != n || p->mNumRow != n || !p->mJc) {
        char text[200];
        snprintf(text, sizeof text,
                 "The simulation step record's mass-matrix pattern is %u x %u where the DAE "
                 "has %u states.",
                 p->mNumRow, p->mNumCol, n);
        return step_record_failure(errorText, text);
    }
    if (step.mMassMatrixCapacity < need || !p->mIr)
        return size_failure(errorText, "mass-matrix pattern", p->mIr ? step.mMassMatrixCapacity : 0,
                            need);
    if (nm) {
        /* The last column pointer is set to the capacity before the method runs, so the pattern
           passed in spans the whole row-index array. */
        p->mJc[n] = (int32_t)step.mMassMatrixCapacity;
        /* The pattern is structural; any input of the DAE's sizes serves. */
        (void)nes_dae_pattern(dae, NE_DAE_METHOD_M_P, s->mLastInput, p);
    } else {
        /* Describes the empty mass matrix by a single stored entry. For n = 3 the column pointers
           become {0, 0, 0, 1} and the row index {0}, an entry in row 0 of the last column whose
           value imp_mass_matrix sets to 0.0. */
        memset(p->mJc, 0, (size_t)n * sizeof(int32_t));
        p->mJc[n] = 1;
        p->mIr[0] = 0;
    }
    return 0;
}

static int32_t imp_mass_matrix(NeSimulator* sim, char* errorText, NeSimulationStep step) {
    SimulatorData* s = data_of(sim);
    NeDae* dae = s->mDae;
    const uint32_t nm = dae->NumMassMatrixNzMax;
    Assembled at;
    NeRealVector values;
    if (!assemble(dae, &step, &at, errorText) ||
        !output_vector(&step.mMassMatrix, nm ? nm : 1, "mass-matrix", &values, errorText))
        return -1;
    /* Must agree with imp_init_system_matrices: without mass entries there is still one value to
       write, the explicit zero of that placeholder. */
    if (nm)
        evaluate_lf(s->mLf[LF_M], &at.mInput, &values, step.mFlags[FLAG_EXTRAPOLATE] != 0);
    else
        values.mX[0] = 0.0;
    return 0;
}

static int32_t imp_forcing_function(NeSimulator* sim, char* errorText, NeSimulationStep step) {
    SimulatorData* s = data_of(sim);
    NeDae* dae = s->mDae;
    Assembled at;
    NeRealVector f;
    if (!assemble(dae, &step, &at, errorText) ||
        !output_vector(&step.mXdot, dae->NumStates, "derivative", &f, errorText))
        return -1;
    /* The step record's derivative vector doubles as the result here; it receives F itself, not
       the solved derivative that DERIVATIVES puts there. */
    evaluate_lf(s->mLf[LF_F], &at.mInput, &f, step.mFlags[FLAG_EXTRAPOLATE] != 0);
    return 0;
}

/* ---- Creation ------------------------------------------------------------------------------ */

static NeSimulator* create_simulator(NeDae* dae, bool modesOnly, bool modesEachStep,
                                     NeAllocator* a, bool implicit) {
    if (!dae || !a) return NULL;
    NeSimulator* sim = (NeSimulator*)a->mCallocFcn(a, 1, sizeof(NeSimulator));
    SimulatorData* s = sim ? (SimulatorData*)a->mCallocFcn(a, 1, sizeof(SimulatorData)) : NULL;
    if (!s) {
        if (sim) a->mFreeFcn(a, sim);
        return NULL;
    }
    /* The private data and the allocator are set before anything that can fail, because
       sim_destroy on the failure path reads both. */
    sim->mPrivateData = s;
    s->mAllocator = a;
    s->mImplicit = implicit;
    s->mModesOnly = modesOnly;
    s->mModesEachStep = modesEachStep;
    s->mInitialising = true;
    s->mLastInput = create_dae_input(dae, a);
    bool ok = s->mLastInput && !neu_create_real_vector_fields(&s->mSavedX, dae->NumStates, a) &&
              !neu_create_char_vector_fields(&s->mDiagnostic, NE_DAE_DIAGNOSTIC_BUFFER_SIZE, a);
    /* The explicit simulator leaves these pointers NULL, which destroy_lf accepts. The callbacks
       that use them are either installed for the implicit form only or test mImplicit first. */
    if (ok && implicit) {
        s->mLf[LF_F] = create_lf(dae, NE_DAE_METHOD_F, dae->NumStates, NE_DAE_METHOD_DXF_P,
                                 NE_DAE_METHOD_DUF_P, a);
        s->mLf[LF_Y] = create_lf(dae, NE_DAE_METHOD_Y, dae->NumOutputs, NE_DAE_METHOD_DXY_P,
                                 NE_DAE_METHOD_DUY_P, a);
        s->mLf[LF_M] = create_lf(dae, NE_DAE_METHOD_M, dae->NumMassMatrixNzMax,
                                 NE_DAE_METHOD_DXM_P, NE_DAE_METHOD_DUM_P, a);
        ok = s->mLf[LF_F] && s->mLf[LF_Y] && s->mLf[LF_M];
    }
    if (!ok) {
        /* The DAE reference stays the caller's. */
        s->mDae = NULL;
        sim_destroy(sim);
        return NULL;
    }
    /* The simulator takes over the caller's reference without raising the count, and sim_destroy
       gives it up. After a NULL return the caller still owns it. */
    s->mDae = dae;
    sim->START = sim_start;
    sim->OUTPUTS = sim_outputs;
    sim->PROJECTION = sim_projection;
    sim->DERIVATIVES = sim_derivatives;
    sim->ZEROCROSSINGS = sim_zerocrossings;
    sim->INITSYSTEMMATRICES = implicit ? imp_init_system_matrices : exp_init_system_matrices;
    sim->MASSMATRIX = implicit ? imp_mass_matrix : exp_mass_matrix;
    sim->FORCINGFUNCTION = implicit ? imp_forcing_function : exp_forcing_function;
    sim->mDestroy = sim_destroy;
    return sim;
}

NeSimulator* nes_create_simulator_dae_exp(NeDae* dae, bool modesOnly, bool modesEachStep,
                                          NeAllocator* allocator) {
    return create_simulator(dae, modesOnly, modesEachStep, allocator, false);
}

NeSimulator* nes_create_simulator_dae_imp(NeDae* dae, bool modesOnly, bool modesEachStep,
                                          NeAllocator* allocator) {
    return create_simulator(dae, modesOnly, modesEachStep, allocator, true);
}
