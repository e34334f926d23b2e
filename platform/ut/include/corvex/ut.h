/* Host utility library: allocation front end, assertion and print services, hashing,
 * profiler, shared-library loading and the numeric message service. */
#ifndef CORVEX_UT_H
#define CORVEX_UT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "corvex/ut_export.h"

#ifdef __cplusplus
#define CORVEX_NORETURN [[noreturn]]
extern "C" {
#else
#define CORVEX_NORETURN _Noreturn
#endif

/* ---- Allocation front end ------------------------------------------------------------ */
/* calloc/malloc/free of the host. They return NULL on failure; callers raise the error.
 * Blocks go back through utFree only (never free()); utFree of any other pointer stops the
 * process with a message. */
UT_EXPORT void* utCalloc(size_t count, size_t size);
UT_EXPORT void* utMalloc(size_t size);
UT_EXPORT void utFree(void* block);
/* The host's out-of-memory error: raises a host error ("Corvex:ut:OutOfMemory"). */
CORVEX_NORETURN UT_EXPORT void utRaiseOutOfMemory(void);

/* ---- Assertion service --------------------------------------------------------------- */
/* Reports a failed invariant; returns to the caller (title may be NULL). */
UT_EXPORT void utAssertionReport(const char* text, const char* file, int line, const char* title);

/* ---- Print service ------------------------------------------------------------------- */
UT_EXPORT int utPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
UT_EXPORT int utVprintf(const char* format, va_list args);
UT_EXPORT int utSNprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/* The name of the running host program. */
UT_EXPORT const char* utGetProgramName(void);

/* ---- Compact matrix printer ------------------------------------------------------- */
/* Prints a 2-D numeric, logical or char array through utPrintf, one line per row: char rows
 * as their text; numbers in columns, each column right-aligned and every element led by four
 * blanks, as integers when all finite elements are whole, otherwise with four decimals
 * (exponent form below 1e-3 or from 1e5 on); NaN, Inf and -Inf by name. An empty array prints
 * nothing; any other array its size and class in brackets. */
struct cxArray_tag;
UT_EXPORT void ioPrintMatrixCompact(const struct cxArray_tag* a);

/* ---- Byte-string hashing (CRC-32, reflected polynomial 0xEDB88320) ------------------- */
/* Continues the hash value h over n bytes; chunking does not change the result. */
UT_EXPORT uint32_t ut_hash_n_bytes(uint32_t h, const void* bytes, size_t n);
UT_EXPORT uint32_t ut_hash_byte(uint32_t h, int byte);
UT_EXPORT uint32_t ut_hash_string(uint32_t h, const char* text);

/* ---- Profiler ------------------------------------------------------------------------ */
typedef struct utProfiler utProfiler;
UT_EXPORT utProfiler* utProfilerCreate(void);
UT_EXPORT void utProfilerDestroy(utProfiler* profiler);
UT_EXPORT void utProfilerStart(utProfiler* profiler);
/* Non-zero while the profiler is started and the host's function logging is on. */
UT_EXPORT int utProfilerIsLogging(const utProfiler* profiler);
UT_EXPORT void utProfilerLogEntry(utProfiler* profiler, const char* name);
UT_EXPORT void utProfilerLogExit(utProfiler* profiler, const char* name);
/* Stops logging and hands the profiler back as the host's opaque handle. */
UT_EXPORT void* utProfilerSuspend(utProfiler* profiler);

/* ---- Shared libraries ---------------------------------------------------------------- */
/* Opens a shared library; *err (may be NULL) is 0 on success and non-zero on failure. */
UT_EXPORT void* utLoadLibrary(const char* path, int* err);
UT_EXPORT void* utFindSymbolInLibrary(void* library, const char* name);
UT_EXPORT void utUnloadLibrary(void* library);
/* Text of the last loading failure, "" when there was none. */
UT_EXPORT const char* utLibraryError(void);

/* ---- Numeric message service --------------------------------------------------------- */
/* A table of messages of one facility: message number k is ids[k] (its high 16 bits are the
 * facility); the id list ends with 0xFFFFFFFF after count entries. */
typedef struct utMessageTable {
    uint32_t count;
    uint32_t facility;
    const uint32_t* ids;
    const char* const* names;
    const char* const* formats;
    const char* last;
} utMessageTable;

UT_EXPORT void* utGetMemoryContext(void);
UT_EXPORT void* utGetMessageContext(void);
/* Registers a table; registering the same table again changes nothing. */
UT_EXPORT void ut_mem_add_primary_message_table(void* context, const void* table);
/* Formats message id into buffer (at most size - 1 characters and a NUL). The template takes
 * %s (NULL prints as ""), %d, %i and %%; other text is copied as it stands. Returns the
 * length written; an unknown id writes "" and returns 0. */
UT_EXPORT int ut_sprintm(void* context, char* buffer, size_t size, unsigned id, ...);
UT_EXPORT int ut_vsprintm(void* context, char* buffer, size_t size, unsigned id, va_list args);
/* The raw template of a message id, "" when unknown. */
UT_EXPORT const char* ut_get_message(void* context, unsigned id);

#ifdef __cplusplus
}
#endif
/* ---- Signal thread, stack traces, text and rounding services ------------------------- */
#ifdef __cplusplus
extern "C" {
#endif
/* Non-zero when the caller runs on the host's signal thread. */
UT_EXPORT int utIsSignalThread(void);
/* Prints the caller's stack to the host's console (the arguments select what is shown). */
UT_EXPORT void utDumpStackTrace(unsigned mask, int skip, int flags);
/* strncpy and strlen of the host. */
UT_EXPORT char* utStrncpy(char* destination, const char* source, size_t count);
UT_EXPORT size_t utStrlen(const char* text);
/* Rounds to the nearest whole number, halves away from zero. */
UT_EXPORT double utDoubleScalarRound(double value);
#ifdef __cplusplus
}
#endif
#endif

/* ---- Sleeping and files on the host path -------------------------------------------- */
#ifndef CORVEX_UT_FILES_H
#define CORVEX_UT_FILES_H
#ifdef __cplusplus
extern "C" {
#endif
/* Waits the seconds; the first argument says how the wait may be interrupted (1: by the host's
 * events). */
UT_EXPORT void svSleep(int mode, double seconds);

/* The size of the buffer mdFindFirstFileName writes: a full path and its NUL. */
#define MD_PATH_BUFFER_SIZE 4096
/* Finds a file by name: a name holding '/' names the file itself, any other name is looked
 * for in the folders of the host path, in order. On success writes the file's full path
 * (at most MD_PATH_BUFFER_SIZE - 1 characters and a NUL) into buffer, which holds
 * MD_PATH_BUFFER_SIZE bytes, and returns non-zero; otherwise returns 0 and leaves buffer as
 * it was. flags is reserved: pass 0. */
UT_EXPORT int mdFindFirstFileName(const char* name, int flags, char* buffer);

/* What the host reports of a file. */
typedef struct ioFileStatus {
    uint64_t size;
    int isFolder;
    int64_t modified; /* seconds since 1970 */
} ioFileStatus;
/* 0 when the file or folder exists (status, when not NULL, then filled), non-zero otherwise. */
UT_EXPORT int ioGetFileStatus(const char* path, ioFileStatus* status);
#ifdef __cplusplus
}
#endif
#endif
