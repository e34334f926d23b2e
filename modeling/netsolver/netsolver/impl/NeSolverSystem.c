/* Solver-system construction: the stage pipeline and the variable-elimination switch. */
#include "netsolver/netsolver/NeSolverSystem.h"
#include "NeSolverSystemRecord.h"
#include "NeSolverSystemStages.h"

/* Builds a solver system by passing one record through a chain of stages, each taking the result
   of the last as its parent and offered to the observer for wrapping. At every point s holds the
   single reference to the top of the chain. This process-wide switch and the caller's flag must
   both be set for variable elimination to run; it is read during construction only, so systems
   already built keep their form. */
static bool sVariableElimination = true;

void nes_enable_variable_elimination(bool enable) { sVariableElimination = enable; }

/* ---- Pipeline ------------------------------------------------------------------------------ */

static NeSolverSystem* wrap_stage(NeSolverSystemObserver* observer, NeSolverSystem* ss,
                                  const char* prefix) {
    if (!observer || !observer->mWrapSolverSystem) return ss;
    /* An observer that declines (NULL) leaves the stage as built. */
    NeSolverSystem* wrapped = observer->mWrapSolverSystem(observer, ss, prefix);
    return wrapped ? wrapped : ss;
}

/* Runs one stage on s; on a failure releases s (and everything below it) and returns NULL. */
static NeSolverSystem* run_stage(NeSolverSystem* (*stage)(NeSolverSystem*, NeAllocator*),
                                 NeSolverSystem* s, NeAllocator* allocator) {
    NeSolverSystem* next = stage(s, allocator);
    /* A stage that fails leaves the caller's reference on s untouched, so it is dropped here; one
       that succeeds has taken it over or returned s itself. */
    if (!next) nes_release_solver_system(s, allocator);
    return next;
}

NeSolverSystem* nes_construct_solver_system(NeDynamicSystem* ds,
                                            const NeLinearAlgebra* linearAlgebra,
                                            bool doVariableElimination, bool doIndexReduction,
                                            NeSolverSystemObserver* observer,
                                            NeAllocator* allocator) {
    (void)linearAlgebra;
    if (!ds || !allocator) return NULL;
    NeSolverSystem* s = nes_crude_stage(ds, allocator);
    /* Nothing needs releasing here, as the crude stage gives back its reference on ds before
       returning NULL. */
    if (!s) return NULL;
    s = wrap_stage(observer, s, "ne_ss_crude_");
    if (sVariableElimination && doVariableElimination) {
        /* The old s is already released when this yields NULL, so a plain return suffices. */
        if (!(s = run_stage(nes_variable_elimination_stage, s, allocator))) return NULL;
        s = wrap_stage(observer, s, "ne_ss_ve_");
    }
    if (doIndexReduction) {
        if (!(s = run_stage(nes_index_reduction_stage, s, allocator))) return NULL;
        /* Without constraints the stage hands back its parent, which has already been offered to
           the observer and would be wrapped twice. */
        if (s->NumConstraints > 0) s = wrap_stage(observer, s, "ne_ss_ir_");
    }
    if (!(s = run_stage(nes_optimisation_stage, s, allocator))) return NULL;
    return wrap_stage(observer, s, "ne_ss_opt_");
}
