/* The support callbacks that the host layer registers once per process when it loads: the two
 * diagnoses behind the DAE methods PRETR_DC and PRETR_CIC and the linearisation behind the DAE's
 * LINEARIZE. Not locked: registration and use come from the host's calling thread. */
#ifndef NE_SUPPORT_METHODS_H
#define NE_SUPPORT_METHODS_H

#include <stdint.h>

#include "netsolver/netsolver/NeSolverExport.h"
#include "netsolver/netsolver/NeSolverSystem.h"

NEU_BEGIN_DECLS

typedef struct NeSupportMethods {
    /* (first-stage solver system, buffer length, buffer): writes a terminated diagnosis text of
     * at most length characters; the result is not examined. */
    int32_t (*mPreDcDiagnose)(NeSolverSystem* ss, uint32_t length, char* buffer);
    int32_t (*mPreTransientDiagnose)(NeSolverSystem* ss, uint32_t length, char* buffer);
    /* (final solver system, two host arguments) -> NULL on success, else a message id with the
     * text in the error buffer. */
    const char* (*mLinearize)(NeSolverSystem* ss, void* first, void* second);
} NeSupportMethods;

NEU_STATIC_ASSERT(sizeof(NeSupportMethods) == 24 &&
                      offsetof(NeSupportMethods, mPreTransientDiagnose) == 8 &&
                      offsetof(NeSupportMethods, mLinearize) == 16,
                  "NeSupportMethods layout");

/* Copies the record's three callbacks into the library-wide record at once; a NULL diagnosis
 * becomes the default one, which writes nothing and returns 0. A NULL record is ignored. */
NES_EXPORT void nes_register_solver_support(const NeSupportMethods* methods);

/* The library-wide record; before any registration its diagnoses are the defaults and its
 * linearize callback is NULL. */
NES_EXPORT const NeSupportMethods* nes_get_support_methods(void);

NEU_END_DECLS

#endif
