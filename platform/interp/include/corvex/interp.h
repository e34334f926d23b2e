/* Host interpreter services: calls of host functions by name, the host path and its search,
 * full paths, and the dispatcher's function objects for function files. */
#ifndef CORVEX_INTERP_H
#define CORVEX_INTERP_H

#include <stdbool.h>
#include <stddef.h>

#include "corvex/cx.h"
#include "corvex/interp_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Calls by name ------------------------------------------------------------------- */
/* Calls the host function `name` with nrhs inputs (the caller's) and nlhs outputs into plhs,
 * which has at least max(nlhs, 1) slots. A function registered with the interpreter is found
 * first; otherwise the host path is searched, folder by folder, for <name>.cxea64, a shared
 * library exporting a gateway named corvexGateway. Outputs are temporaries of the current
 * host call. An unknown name raises the host error "Corvex:interp:UndefinedFunction"; a host
 * error raised by the function passes unchanged. Returns 0. */
INTERP_EXPORT int inCallFcn(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs, const char* name);
/* The same call; with trap non-zero a host error is caught instead: its text becomes the last
 * error message (cxGetLastErrMsg) and the result is 1. With trap 0 it behaves as inCallFcn. */
INTERP_EXPORT int inCallFcnWithTrap(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs,
                                    const char* name, int trap);

/* ---- Host path ----------------------------------------------------------------------- */
/* The folders of the host path, in order, joined with ':'. Valid until the path changes. */
INTERP_EXPORT const char* inPathGetCurrent(void);

/* A path object: the folders of a ':'-separated text (empty parts dropped). Its path manager
 * is what a search needs; a host without one gives an object for which inPathHasManager is
 * false. Release with inPathRelease. */
typedef struct inPath inPath;
INTERP_EXPORT inPath* inPathLookup(const char* text);
INTERP_EXPORT bool inPathHasManager(const inPath* path);
INTERP_EXPORT void inPathRelease(inPath* path);

/* A search over every folder of a path for files whose extension (without the dot) is one of
 * `entries`, a NULL-terminated list. It yields full paths: sorted by name within a folder,
 * folders in path order; missing folders are skipped. `name`, when not NULL, keeps only files
 * whose name without extension equals it. The three options are reserved: pass 0. A path
 * without a path manager yields nothing. */
typedef struct inPathSearchState inPathSearchState;
INTERP_EXPORT inPathSearchState* inPathSearch(const inPath* path, const char* name,
                                              const char* const* entries, int option1, int option2,
                                              int option3);
/* The next full path, NULL at the end; the text stays valid until the search is released. */
INTERP_EXPORT const char* inPathSearchNext(inPathSearchState* search);
INTERP_EXPORT void inPathSearchRelease(inPathSearchState* search);

/* ---- Path texts ---------------------------------------------------------------------- */
#define IN_MAX_PATH_LENGTH 4352
/* The absolute, lexically normalised form of `in` (relative to the working folder; the file
 * need not exist) into out, which holds IN_MAX_PATH_LENGTH + 1 bytes. Returns 0, or non-zero
 * with out set to "" when the result would be longer than IN_MAX_PATH_LENGTH characters or
 * cannot be formed. */
INTERP_EXPORT int inGetFullPath(const char* in, char out[IN_MAX_PATH_LENGTH + 1]);
/* A folder name in normal form: lexically normalised, no trailing '/' (except the root).
 * *out is `in` itself when that is already normal (*allocated false), otherwise new text
 * (*allocated true) to be freed with inReleaseText. Returns 0, or non-zero for a NULL or
 * empty input (then *out is NULL). */
INTERP_EXPORT int inNormalizeFolderName(const char* in, char** out, bool* allocated);
INTERP_EXPORT void inReleaseText(char* text);

/* ---- Dispatcher function objects ----------------------------------------------------- */
/* The function object of a function file, made by the dispatcher once per full path and kept
 * by it (callers never free one). ".cxea64" files are loaded and their corvexGateway called;
 * for ".p" and ".qs" files the registered host function named after the file's stem is
 * called, or, without one, the call is recorded and scripted outputs are returned. NULL for a
 * missing file, another suffix, or a ".cxea64" file that cannot be loaded or lacks the
 * gateway. `flag` 1 asks for a callable object; no other value is defined. */
typedef struct inFunctionObject inFunctionObject;
INTERP_EXPORT inFunctionObject* inDispatcherCreateFunctionObject(const char* fullpath, int flag);
/* Calls the file's function, as inCallFcn does (outputs are temporaries of the current host
 * call; host errors pass). A module that was unloaded is loaded again first. */
INTERP_EXPORT void inFunctionObjectCall(inFunctionObject* function, int nlhs, cxArray** plhs,
                                        int nrhs, cxArray** prhs);
INTERP_EXPORT const char* inFunctionObjectGetPath(const inFunctionObject* function);

/* The module behind a function object: a use count (kept by its users), a loaded flag, a
 * second count (calls in progress) and a state (2: loaded and idle, 0: unloaded). A module
 * is loaded when its function object is made. */
typedef struct inModule inModule;
INTERP_EXPORT inModule* inFunctionObjectGetModule(inFunctionObject* function);
INTERP_EXPORT int inModuleGetUseCount(const inModule* module);
INTERP_EXPORT void inModuleAddUse(inModule* module);
INTERP_EXPORT void inModuleRemoveUse(inModule* module); /* never below 0 */
INTERP_EXPORT bool inModuleIsLoaded(const inModule* module);
INTERP_EXPORT int inModuleGetSecondCount(const inModule* module);
INTERP_EXPORT int inModuleGetState(const inModule* module);
INTERP_EXPORT const char* inModuleGetPath(const inModule* module);
/* Unloads the module: clears its loaded flag and state and releases a loaded library. */
INTERP_EXPORT void inModuleUnload(inModule* module);
/* Tells every module-unload listener, in the order they were added, that module was unloaded. */
typedef void (*inModuleUnloadListener)(inModule* module);
INTERP_EXPORT void inAddModuleUnloadListener(inModuleUnloadListener listener);
INTERP_EXPORT void inNotifyModuleUnload(inModule* module);

/* ---- Variable names ------------------------------------------------------------------ */
/* Whether the host takes the text as a variable name: a letter, then up to 62 letters, digits
 * and underscores ("R1" yes, "1a" no). */
INTERP_EXPORT bool inIsValidVariableName(const char* name);

#ifdef __cplusplus
}
#endif
#endif
