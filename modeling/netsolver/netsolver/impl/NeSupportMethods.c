/* The library-wide support record that the host layer registers. */
#include "netsolver/netsolver/NeSupportMethods.h"

/* Keeps one support record for the whole program, whose two diagnosis callbacks are never NULL, so
   they can be called without a check. Registering copies the given record over the current one;
   registering NULL changes nothing. */
static int32_t no_diagnosis(NeSolverSystem* ss, uint32_t length, char* buffer) {
    (void)ss, (void)length, (void)buffer;
    return 0;
}

static NeSupportMethods sSupport = {no_diagnosis, no_diagnosis, NULL};

void nes_register_solver_support(const NeSupportMethods* methods) {
    if (!methods) return;
    NeSupportMethods next = *methods;
    if (!next.mPreDcDiagnose) next.mPreDcDiagnose = no_diagnosis;
    if (!next.mPreTransientDiagnose) next.mPreTransientDiagnose = no_diagnosis;
    sSupport = next;
}

const NeSupportMethods* nes_get_support_methods(void) { return &sSupport; }
