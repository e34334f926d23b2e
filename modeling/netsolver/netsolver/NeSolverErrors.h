/* The solver library's error buffer: one process-wide text of NES_ERROR_BUFFER_SIZE characters
 * into which a failing entry point formats catalogue messages before it returns the message id
 * as its non-null result. The host layer writes its own linearisation errors there too. Not
 * locked: every call comes from the host's calling thread. */
#ifndef NE_SOLVER_ERRORS_H
#define NE_SOLVER_ERRORS_H

#include <stdarg.h>
#include <stdbool.h>

#include "netsolver/netsolver/NeSolverExport.h"

NEU_BEGIN_DECLS

#define NES_ERROR_BUFFER_SIZE 4096u

/* The library's message ids, by position (nes_error_message_id gives the id text). */
typedef enum NeSolverErrorTag {
    NE_DAE_CIC_FAILURE = 0,                    /* CIC (outer) */
    NE_DAE_CIC_MODE_FAILURE = 1,               /* CIC_MODE (outer) */
    NE_DAE_MODAL_ITERATION_FAILURE = 2,        /* mode iteration that did not settle (inner) */
    NE_DAE_IC_FAILURE = 3,                     /* IC_MODE without DC (outer) */
    NE_DAE_DC_FAILURE = 4,                     /* IC_MODE with DC (outer) */
    NE_DAE_XP0_FAILURE = 5,                    /* XP0 */
    NE_DAE_XP0_XF_FAILURE = 6,                 /* XP0_XF */
    NE_DAE_NLSOLVE_LA_SOLVE_FAILURE = 7,       /* solver status 2 (inner) */
    NE_DAE_INCONSISTENT_DYNAMIC_STATES = 8,    /* IC_MODE constraint check */
    NE_DAE_NLSOLVE_NONCONVERGENCE = 9,         /* solver status 3 (inner) */
    NE_DAE_NLSOLVE_FAILED = 10,                /* other non-zero solver status (inner) */
    NE_DAE_CONSTRAINTSOLVE_FAILURE = 11,       /* CONSAT rank deficiency */
    NE_DAE_ERROR_BUFFER_FULL = 12,             /* buffer overflow */
    NE_SIMULATOR_PRE_TRANSIENT_DIAGNOSE_PROBLEM = 13, /* warning of a simulator's first OUTPUTS */
    NE_NUM_SOLVER_ERRORS = 14
} NeSolverErrorTag;

/* The id text of a position, such as "network_engine:dae_errors:NE_DAE_CIC_Failure"; NULL for
 * a position outside the table. The pointer stays valid for the process. */
NES_EXPORT const char* nes_error_message_id(NeSolverErrorTag position);

/* The buffer: "Error message initializer: should not be user-visible.\n" until the first
 * message is written. */
NES_EXPORT const char* nes_getErrorMsg(void);

/* Writes a message into the buffer, from its start when restart is set (or when nothing has
 * been written yet), else after its current text, and returns id. An id with a catalogue
 * template is formatted with the further arguments: each "%s" takes the next const char*, so
 * a caller passes as many texts as the template may hold (this library always passes four,
 * "" where it has nothing to say). For an id without one the next argument is the text,
 * written as it stands (a null text writes nothing), so a caller always passes at least one
 * text after the id.
 * When the text does not fit, the buffer ends with the catalogue text of
 * NE_DAE_ERROR_BUFFER_FULL (its id when the catalogue has none). */
NES_EXPORT const char* nes_prepareErrorMsg(bool restart, const char* id, ...);
/* The same with an explicit argument list. */
NES_EXPORT const char* nes_vsnPrepareErrorMsg(bool restart, const char* id, va_list args);

NEU_END_DECLS

#endif
