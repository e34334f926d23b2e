/* C interface of the foundation library, called by the C libraries and by generated C. */
#ifndef PMU_H
#define PMU_H

#include <stdarg.h>
#include <stddef.h>
#include <wchar.h>

#include "coreutil/CoreUtilExport.hpp"

#ifdef __cplusplus
extern "C" {
#endif

/* Zero-filled count x size bytes from the host allocator. A failed non-empty request raises
 * the host's out-of-memory error instead of returning; a zero count or size may give NULL. */
COREUTIL_EXPORT void* pmu_calloc(size_t count, size_t size);
/* A block that is not zero-filled; fails as pmu_calloc. */
COREUTIL_EXPORT void* pmu_malloc(size_t size);
/* Frees storage of pmu_calloc, pmu_malloc or pmu_strdup; NULL is ignored. */
COREUTIL_EXPORT void pmu_free(void* block);
/* Copy of a terminated string in host-allocator storage; NULL gives NULL. */
COREUTIL_EXPORT char* pmu_strdup(const char* text);
/* strcpy into the caller's buffer; returns dst. */
COREUTIL_EXPORT char* pmu_strcpy(char* dst, const char* src);

/* The catalogue template of a message id, NULL when the id is not in the catalogue. */
COREUTIL_EXPORT const wchar_t* pmu_get_message(const char* id);
/* Formats the catalogue message of id into at most size characters of buffer, terminator
 * included; each "%s" of the template takes the next const char* argument. Returns the
 * number of characters written including the terminator. */
COREUTIL_EXPORT int pmu_vsnprintf_message(char* buffer, size_t size, const char* id, va_list args);
COREUTIL_EXPORT int pmu_snprintf_message(char* buffer, size_t size, const char* id, ...);
/* Issues a warning with the texts for the template's "%s" placeholders. */
COREUTIL_EXPORT void pmu_warning(const char* id, ...);
/* Reports a failed invariant through the host's assertion service, then returns. */
COREUTIL_EXPORT void pmu_assertion(const char* condition, const char* file, int line);

/* printf-style output through the host's print service. */
COREUTIL_EXPORT int pmu_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
COREUTIL_EXPORT int pmu_vprintf(const char* format, va_list args);
/* printf-style into buffer: at most size - 1 characters and a NUL; returns as snprintf. */
COREUTIL_EXPORT int pmu_snprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

COREUTIL_EXPORT double pmu_get_eps(void); /* 2.220446049250313e-16 */
COREUTIL_EXPORT double pmu_get_inf(void); /* +infinity */
COREUTIL_EXPORT int pmu_is_nan(double value);

#ifdef __cplusplus
}
#endif
#endif
