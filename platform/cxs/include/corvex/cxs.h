/* Engine API: a connection to a running engine of the host environment, to which commands of
 * the host language are sent as text. Plain C. */
#ifndef CORVEX_CXS_H
#define CORVEX_CXS_H

#include "corvex/cxs_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cxsEngine cxsEngine;

/* Starts or joins an engine; start is the start command (NULL for the default). NULL when no
 * engine can be had. */
CXS_EXPORT cxsEngine* cxsOpen(const char* start);
/* Evaluates a command in the engine: 0 when the engine took it, non-zero when it did not
 * (the engine is gone, or the command failed). */
CXS_EXPORT int cxsEvalString(cxsEngine* engine, const char* command);
/* Ends the connection and frees the handle: 0; non-zero for a handle that is not open. */
CXS_EXPORT int cxsClose(cxsEngine* engine);

#ifdef __cplusplus
}
#endif

#endif
