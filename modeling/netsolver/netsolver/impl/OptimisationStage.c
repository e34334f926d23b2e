/* The optimisation stage, the last of every construction: the same system, with methods that
 * skip empty work, answer constant values from a cache, evaluate linear right-hand sides and
 * outputs from cached Jacobians, and otherwise call the stage below. */
#include <string.h>

#include "netsolver/netutil/NeKernels.h"
#include "NeSolverSystemStages.h"

/* Decides once, at construction, which methods of a system can be answered without calling its
   parent. build_methods probes the parent at the zero input and fills the method table in a fixed
   order: empty outputs, cached constants, linear functions, then forwarders for whatever is still
   NULL, so an earlier choice wins. At run time the chosen methods reach the stage through
   mPrivateData and copy a cached vector or sum cached Jacobian products. The cached outputs are
   made and destroyed through the parent, so the parent must be released after them. */
enum { TERM_X = 0, TERM_U = 1, TERM_T = 2, NUM_TERMS = 3 };

/* An affine function of X, U and t: its value at the zero input and its three Jacobians. */
typedef struct LinearFunction {
    /* The ids say what build_linear asks of the parent and which destroyer free_linear uses, so
       they are set before either runs. */
    NeSsMethodIdTag mValueId;
    NeSsMethodIdTag mPatternIds[NUM_TERMS];
    NeSsMethodIdTag mJacobianIds[NUM_TERMS];
    /* The outputs stay NULL until build_linear succeeds in making them. */
    NeSsMethodOutput* mValue0;
    NeSsMethodOutput* mPatterns[NUM_TERMS];
    NeSsMethodOutput* mJacobians[NUM_TERMS];
    bool mJacobianEmpty[NUM_TERMS]; /* no non-zero value */
    bool mValue0Empty;
} LinearFunction;

typedef struct OptimisationStage {
    NeSolverSystem* mParent; /* one reference held */
    /* Cached outputs are made and freed with this allocator, whichever one is later passed to the
       destroy callback. */
    NeAllocator* mAllocator;
    LinearFunction mF;
    LinearFunction mY;
    /* Values taken once at the zero input; NULL when not cached. */
    NeSsMethodOutput* mM;
    NeSsMethodOutput* mDxf;
    NeSsMethodOutput* mDuf;
} OptimisationStage;

static OptimisationStage* stage_of(NeSolverSystem* ss) {
    return (OptimisationStage*)ss->mPrivateData;
}

/* ---- Destruction --------------------------------------------------------------------------- */

static void free_linear(OptimisationStage* o, LinearFunction* f) {
    /* Outputs that were not built are NULL and are skipped by nes_destroy_ss_output, so a partly
       built function can be freed as well. */
    nes_destroy_ss_output(o->mParent, f->mValueId, f->mValue0, o->mAllocator);
    for (int k = 0; k < NUM_TERMS; ++k) {
        nes_destroy_ss_output(o->mParent, f->mPatternIds[k], f->mPatterns[k], o->mAllocator);
        nes_destroy_ss_output(o->mParent, f->mJacobianIds[k], f->mJacobians[k], o->mAllocator);
    }
}

/* Serves both a finished stage and one whose construction failed. It does not release the parent,
   because after a failed construction that reference still belongs to the caller. */
static void free_stage(OptimisationStage* o) {
    free_linear(o, &o->mF);
    free_linear(o, &o->mY);
    nes_destroy_ss_output(o->mParent, NE_SS_METHOD_M, o->mM, o->mAllocator);
    nes_destroy_ss_output(o->mParent, NE_SS_METHOD_DXF, o->mDxf, o->mAllocator);
    nes_destroy_ss_output(o->mParent, NE_SS_METHOD_DUF, o->mDuf, o->mAllocator);
    o->mAllocator->mFreeFcn(o->mAllocator, o);
}

static void destroy_optimisation(NeSolverSystem* ss, NeAllocator* allocator) {
    OptimisationStage* o = stage_of(ss);
    /* The parent and the allocator are read out first because free_stage frees the record that
       holds them. */
    NeSolverSystem* parent = o->mParent;
    NeAllocator* own = o->mAllocator;
    free_stage(o);
    /* The parent goes only after free_stage, which calls the parent's output destroyers. */
    nes_release_solver_system(parent, own);
    nes_free_solver_system_record(ss, allocator);
}

/* ---- Methods ------------------------------------------------------------------------------- */

static int32_t cached_m(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    (void)in;
    /* The values are copied into the caller's output, so the caller may change or destroy it
       without touching the cache. */
    neu_rv_equals_rv(&out->mReal, &stage_of(ss)->mM->mReal);
    return 0;
}
static int32_t cached_dxf(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    (void)in;
    neu_rv_equals_rv(&out->mReal, &stage_of(ss)->mDxf->mReal);
    return 0;
}
static int32_t cached_duf(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    (void)in;
    neu_rv_equals_rv(&out->mReal, &stage_of(ss)->mDuf->mReal);
    return 0;
}

/* Computes f(0) + Jx*X + Ju*U + Jt*t, which is exact only while the three Jacobians are constant.
   For f = 3 + 2x - u the cached parts are 3, 2 and -1, so x = 4 and u = 1 give 3 + 8 - 1 = 10. */
static void evaluate_linear(const LinearFunction* f, const NeSystemInput* in, NeRealVector* out) {
    /* Every later step adds to out, so whatever the caller left in it must be cleared first. */
    neu_rv_equals_zero(out);
    if (!f->mValue0Empty) neu_rv_plusequals_rv(out, &f->mValue0->mReal);
    /* The operands stand in TERM order, the same order as the Jacobians they multiply. */
    const NeRealVector* operands[NUM_TERMS] = {&in->mX, &in->mU, &in->mT};
    for (int k = 0; k < NUM_TERMS; ++k)
        if (!f->mJacobianEmpty[k])
            neu_rv_plusequals_sm_times_rv(out, &f->mJacobians[k]->mReal,
                                          &f->mPatterns[k]->mPattern, operands[k]);
}

static int32_t linear_f(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    evaluate_linear(&stage_of(ss)->mF, in, &out->mReal);
    return 0;
}
static int32_t linear_y(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodOutput* out) {
    evaluate_linear(&stage_of(ss)->mY, in, &out->mReal);
    return 0;
}

static NeSolverSystem* optimisation_parent(NeSolverSystem* ss) { return stage_of(ss)->mParent; }

/* ---- Construction -------------------------------------------------------------------------- */

static bool any_set(const NeSsMethodOutput* flags) {
    /* An empty vector has no flag set, so a system without states counts as not varying. */
    for (uint32_t i = 0; i < flags->mBool.mN; ++i)
        if (flags->mBool.mX[i]) return true;
    return false;
}

/* Evaluates the parent's flag vector of id at the zero input into *set; false on failure. */
static bool flagged(OptimisationStage* o, const NeSystemInput* zero, NeSsMethodIdTag id,
                    bool* set) {
    /* The flags are read at this one input, so the choices built on them hold only if the parent
       reports the same flags for every input. */
    NeSsMethodOutput* out = nes_evaluate_ss(o->mParent, zero, o->mAllocator, id);
    if (!out) return false;
    *set = any_set(out);
    nes_destroy_ss_output(o->mParent, id, out, o->mAllocator);
    return true;
}

/* The slot is written on failure too, with NULL, which is what free_stage expects of an output
   that was not made. */
static bool cache(OptimisationStage* o, const NeSystemInput* zero, NeSsMethodIdTag id,
                  NeSsMethodOutput** slot) {
    return (*slot = nes_evaluate_ss(o->mParent, zero, o->mAllocator, id)) != NULL;
}

/* Stops at the first output that cannot be made and leaves the earlier ones in place; free_stage
   clears them when the construction is given up. */
static bool build_linear(OptimisationStage* o, const NeSystemInput* zero, LinearFunction* f) {
    if (!cache(o, zero, f->mValueId, &f->mValue0)) return false;
    f->mValue0Empty = neu_nnz_rv(&f->mValue0->mReal) == 0;
    for (int k = 0; k < NUM_TERMS; ++k) {
        if (!cache(o, zero, f->mPatternIds[k], &f->mPatterns[k]) ||
            !cache(o, zero, f->mJacobianIds[k], &f->mJacobians[k]))
            return false;
        /* A Jacobian may have entries in its pattern and still hold only zeros; its product is
           then skipped in evaluate_linear. */
        f->mJacobianEmpty[k] = neu_nnz_rv(&f->mJacobians[k]->mReal) == 0;
    }
    return true;
}

static bool build_methods(OptimisationStage* o, NeSolverSystem* ss) {
    const NeSolverSystem* p = o->mParent;
    /* The table starts zeroed by nes_allocate_solver_system, and a NULL slot means that no choice
       has been made yet. The tests below depend on that. */
    NeSsMethodFcn* m = ss->mMethods;

    /* Outputs without elements. */
    const struct {
        NeSsMethodIdTag id;
        bool empty;
    } empties[] = {
        {NE_SS_METHOD_M, p->NumMNzMax == 0},      {NE_SS_METHOD_DXM, p->NumDxmNzMax == 0},
        {NE_SS_METHOD_DUM, p->NumDumNzMax == 0},  {NE_SS_METHOD_DTM, p->NumDtmNzMax == 0},
        {NE_SS_METHOD_F, p->NumStates == 0},      {NE_SS_METHOD_DXF, p->NumDxfNzMax == 0},
        {NE_SS_METHOD_DUF, p->NumDufNzMax == 0},  {NE_SS_METHOD_DTF, p->NumDtfNzMax == 0},
        {NE_SS_METHOD_Y, p->NumOutputs == 0},     {NE_SS_METHOD_DXY, p->NumDxyNzMax == 0},
        {NE_SS_METHOD_DUY, p->NumDuyNzMax == 0},  {NE_SS_METHOD_DTY, p->NumDtyNzMax == 0},
        {NE_SS_METHOD_C, p->NumConstraints == 0}, {NE_SS_METHOD_DXC, p->NumDxcNzMax == 0},
        {NE_SS_METHOD_ZC, p->NumZcs == 0},        {NE_SS_METHOD_MODE, p->NumModes == 0},
        {NE_SS_METHOD_CACHE, p->NumDiscStates == 0},
        {NE_SS_METHOD_UPDATE, p->NumDiscStates == 0 && p->NumReinit == 0},
    };
    /* A system with NumDxfNzMax 0 gets nes_empty_method for DXF here, and the caching step below
       then passes over that slot. Pattern ids are not in the table and go to the parent even when
       they have no entries. */
    for (size_t i = 0; i < sizeof empties / sizeof empties[0]; ++i)
        if (empties[i].empty) m[empties[i].id] = nes_empty_method;

    NeSystemInput* zero = nes_create_solver_system_input(o->mParent, o->mAllocator);
    if (!zero) return false;
    /* Once ok is false the remaining steps are skipped, and control still reaches the one place
       that destroys the zero input. */
    bool ok = true;
    bool dxfVaries = false, dufVaries = false, dtfVaries = false, modeVaries = false;
    ok = ok && flagged(o, zero, NE_SS_METHOD_DXF_V_X, &dxfVaries);
    ok = ok && flagged(o, zero, NE_SS_METHOD_DUF_V_X, &dufVaries);
    ok = ok && flagged(o, zero, NE_SS_METHOD_DTF_V_X, &dtfVaries);
    ok = ok && flagged(o, zero, NE_SS_METHOD_VMF, &modeVaries);

    /* Constant values; the mass matrix is taken at the zero input, so IsMConstant must hold
     * in every mode. */
    if (ok && !m[NE_SS_METHOD_M] && p->IsMConstant) {
        ok = cache(o, zero, NE_SS_METHOD_M, &o->mM);
        /* The slot is set even if caching failed; the caller then discards the whole record before
           the method can run. */
        m[NE_SS_METHOD_M] = cached_m;
    }
    if (ok && !m[NE_SS_METHOD_DXF] && !dxfVaries) {
        ok = cache(o, zero, NE_SS_METHOD_DXF, &o->mDxf);
        m[NE_SS_METHOD_DXF] = cached_dxf;
    }
    if (ok && !m[NE_SS_METHOD_DUF] && !dufVaries) {
        ok = cache(o, zero, NE_SS_METHOD_DUF, &o->mDuf);
        m[NE_SS_METHOD_DUF] = cached_duf;
    }
    /* One set flag in any row sends the whole of F to the parent, because evaluate_linear has no
       choice by row. With three states and a single DXF_V_X flag set, all three elements come from
       the parent. */
    if (ok && !m[NE_SS_METHOD_F] && !dxfVaries && !dufVaries && !dtfVaries && !modeVaries) {
        ok = build_linear(o, zero, &o->mF);
        m[NE_SS_METHOD_F] = linear_f;
    }
    /* Y has no flag vectors to consult here, so the decision rests on IsYLinear alone. */
    if (ok && !m[NE_SS_METHOD_Y] && p->IsYLinear) {
        ok = build_linear(o, zero, &o->mY);
        m[NE_SS_METHOD_Y] = linear_y;
    }
    neu_destroy_system_input(zero, o->mAllocator);
    if (!ok) return false;

    /* This must stay last: a forwarder placed earlier would make its slot look decided and keep
       the shortcuts above from being installed. */
    for (int id = 0; id < NE_SS_NUM_METHODS; ++id)
        if (!m[id]) m[id] = nes_parent_methods[id];
    return true;
}

/* On success the stage takes over the caller's reference to parent without raising the count, and
   destroy_optimisation releases it. On NULL the caller still owns parent. The allocator must
   outlive the stage. */
NeSolverSystem* nes_optimisation_stage(NeSolverSystem* parent, NeAllocator* allocator) {
    NeSolverSystem* ss = nes_allocate_solver_system(allocator);
    OptimisationStage* o =
        (OptimisationStage*)allocator->mCallocFcn(allocator, 1, sizeof(OptimisationStage));
    /* Both allocations are tried before the check, so either one may have to be given back. */
    if (!ss || !o) {
        if (o) allocator->mFreeFcn(allocator, o);
        if (ss) nes_free_solver_system_record(ss, allocator);
        return NULL;
    }
    o->mParent = parent;
    o->mAllocator = allocator;
    /* The ids follow the TERM order X, U, t; swapping two would pair a Jacobian with the wrong
       operand in evaluate_linear. */
    o->mF = (LinearFunction){.mValueId = NE_SS_METHOD_F,
                             .mPatternIds = {NE_SS_METHOD_DXF_P, NE_SS_METHOD_DUF_P,
                                             NE_SS_METHOD_DTF_P},
                             .mJacobianIds = {NE_SS_METHOD_DXF, NE_SS_METHOD_DUF,
                                              NE_SS_METHOD_DTF}};
    o->mY = (LinearFunction){.mValueId = NE_SS_METHOD_Y,
                             .mPatternIds = {NE_SS_METHOD_DXY_P, NE_SS_METHOD_DUY_P,
                                             NE_SS_METHOD_DTY_P},
                             .mJacobianIds = {NE_SS_METHOD_DXY, NE_SS_METHOD_DUY,
                                              NE_SS_METHOD_DTY}};
    /* Output makers size their results from the stage's own fields, so these must equal the
       parent's for the forwarders and cached copies to fit. */
    nes_copy_solver_system_sizes(ss, parent);
    /* The stage's callbacks are not connected until this succeeds, so build_methods evaluates the
       parent and not ss. */
    if (!build_methods(o, ss)) {
        free_stage(o);
        nes_free_solver_system_record(ss, allocator);
        return NULL;
    }
    ss->mDestroy = destroy_optimisation;
    ss->mParent = optimisation_parent;
    ss->mPrivateData = o;
    ss->mDynamicSystem = nes_parent_dynamic_system;
    return ss;
}
