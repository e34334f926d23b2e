/* The process-wide error buffer and the library's message ids. */
#include "netsolver/netsolver/NeSolverErrors.h"

#include <string.h>

#include "coreutil/pmu.h"

static const char* const kMessageIds[NE_NUM_SOLVER_ERRORS] = {
    "network_engine:dae_errors:NE_DAE_CIC_Failure",
    "network_engine:dae_errors:NE_DAE_CIC_MODE_Failure",
    "network_engine:dae_errors:NE_DAE_modal_iteration_failure",
    "network_engine:dae_errors:NE_DAE_IC_Failure",
    "network_engine:dae_errors:NE_DAE_DC_Failure",
    "network_engine:dae_errors:NE_DAE_XP0_Failure",
    "network_engine:dae_errors:NE_DAE_XP0_XF_Failure",
    "network_engine:dae_errors:NE_DAE_nlsolve_NE_LA_Solve_Failure",
    "network_engine:dae_errors:NE_DAE_inconsistent_dynamic_states",
    "network_engine:dae_errors:NE_DAE_nlsolve_nonconvergence",
    "network_engine:dae_errors:NE_DAE_nlsolve_failed",
    "network_engine:dae_errors:NE_DAE_constraintsolve_failure",
    "network_engine:dae_errors:NE_DAE_error_buffer_full",
    "network_engine:simulator_errors:PreTransientDiagnoseProblem",
};

static char sBuffer[NES_ERROR_BUFFER_SIZE] =
    "Error message initializer: should not be user-visible.\n";
/* The initializer is never kept in front of the first message. */
static bool sWritten = false;

/* The buffer-full text is formatted here, apart from the buffer, and copied in only on an
 * overflow, so it never stands in front of a later message. */
static char sBufferFullText[NES_ERROR_BUFFER_SIZE];

const char* nes_error_message_id(NeSolverErrorTag position) {
    if ((unsigned)position >= NE_NUM_SOLVER_ERRORS) return NULL;
    return kMessageIds[position];
}

const char* nes_getErrorMsg(void) { return sBuffer; }

/* Ends the buffer with the buffer-full text. */
static void write_buffer_full(void) {
    const char* id = kMessageIds[NE_DAE_ERROR_BUFFER_FULL];
    size_t length;
    if (pmu_get_message(id)) {
        /* The catalogue's templates take up to four texts; this message has none to give, and
         * a "%s" in its template must not read an argument that was never passed. */
        int written =
            pmu_snprintf_message(sBufferFullText, sizeof sBufferFullText, id, "", "", "", "");
        length = written > 0 ? (size_t)written - 1 : 0;
    } else {
        length = strlen(id);
        memcpy(sBufferFullText, id, length + 1);
    }
    memcpy(sBuffer + NES_ERROR_BUFFER_SIZE - 1 - length, sBufferFullText, length + 1);
}

const char* nes_vsnPrepareErrorMsg(bool restart, const char* id, va_list args) {
    if (restart || !sWritten) sBuffer[0] = '\0';
    sWritten = true;
    const size_t used = strlen(sBuffer);
    char* const end = sBuffer + used;
    const size_t room = NES_ERROR_BUFFER_SIZE - used;
    size_t length;
    if (id && pmu_get_message(id)) {
        va_list copy;
        va_copy(copy, args);
        int written = pmu_vsnprintf_message(end, room, id, copy);
        va_end(copy);
        length = used + (written > 0 ? (size_t)written - 1 : 0);
    } else {
        /* Without a catalogue text the next argument is the message itself (none: empty). */
        va_list copy;
        va_copy(copy, args);
        const char* text = va_arg(copy, const char*);
        va_end(copy);
        if (!text) text = "";
        const size_t textLength = strlen(text);
        const size_t copied = textLength < room - 1 ? textLength : room - 1;
        memcpy(end, text, copied);
        end[copied] = '\0';
        length = used + textLength;
    }
    sBuffer[NES_ERROR_BUFFER_SIZE - 1] = '\0';
    if (length > NES_ERROR_BUFFER_SIZE - 2) write_buffer_full();
    return id;
}

const char* nes_prepareErrorMsg(bool restart, const char* id, ...) {
    va_list args;
    va_start(args, id);
    const char* result = nes_vsnPrepareErrorMsg(restart, id, args);
    va_end(args);
    return result;
}
