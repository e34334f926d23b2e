/* Host data-file API: files of named arrays, written and read in order.
 *
 * File format (all integers little-endian; the whole stream may be gzip-compressed, and a
 * reader accepts either form):
 *
 *   bytes 0-7   magic "CXDSTD01" (ASCII, no terminator)
 *   then one record per variable, until the end of the stream:
 *     u32            name length L (at most CXD_MAX_NAME_LENGTH)
 *     L bytes        name, 8-bit text, no terminator (empty for cell elements)
 *     u32            class id (the cxClassID value)
 *     u32            number of dimensions D
 *     D x u64        dimensions, exactly as the array has them (never squeezed)
 *     payload
 *
 * Payload by class:
 *   logical (3), char (4), double (6) ... uint64 (15): the elements in column-major order
 *     (first index fastest), raw little-endian, 1 byte per logical, 2 per char code unit,
 *     4 per single, 8 per double and so on; an array without elements has no payload.
 *   cell (1): its elements in column-major order, each a nested record with an empty name.
 *   An unset cell element is a record {L = 0, class 0, D = 0}, with no dimensions and no
 *   payload; class 0 is allowed only inside a cell.
 * D is at least 2 and at most CXD_MAX_DIMENSIONS for every other class. Cells nest at most
 * CXD_MAX_NESTING levels deep. Only real, full (non-sparse) arrays of these classes can be
 * stored. */
#ifndef CORVEX_CXD_H
#define CORVEX_CXD_H

#include "corvex/cx.h"
#include "corvex/cxd_export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CXD_MAX_NAME_LENGTH 4096
#define CXD_MAX_DIMENSIONS 32
#define CXD_MAX_NESTING 64

typedef struct CXDFile CXDFile;

/* Modes: "r" reads; "w" creates or replaces a plain file; "wz" creates or replaces a
 * gzip-compressed file. NULL when the file cannot be opened, is no data file, or the mode
 * is unknown; no message is written. */
CXD_EXPORT CXDFile* cxdOpen(const char* path, const char* mode);

/* Flushes and closes; 0 on success, non-zero when written data could not be flushed. NULL
 * is a no-op that returns non-zero. */
CXD_EXPORT int cxdClose(CXDFile* file);

/* The next variable after the current position, as a new array owned by the caller; NULL at
 * the end of the file, on a damaged record (errno is then EBADMSG, and every later call gives
 * NULL with errno EBADMSG too), or for a file open for writing. A damaged file never makes
 * the reader allocate more than the file really holds. *name is set to the variable's name
 * ("" with NULL), valid until the next call or the close. */
CXD_EXPORT cxArray* cxdGetNextVariable(CXDFile* file, const char** name);

/* Appends a copy of the array under the name; 0 on success. Non-zero when the file is not
 * open for writing, the array cannot be stored (struct, sparse, complex, handle, object
 * classes), or the write fails; nothing is appended then. */
CXD_EXPORT int cxdPutVariable(CXDFile* file, const char* name, const cxArray* array);

#ifdef __cplusplus
}
#endif
#endif
