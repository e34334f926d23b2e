/* External-function API: the gateway calling convention, the function-table record that every
 * host-loadable library exports, and the host services a gateway may call. */
#ifndef CORVEX_CXE_H
#define CORVEX_CXE_H

#include <stddef.h>
#include <stdint.h>

#include "corvex/cx.h"
#include "corvex/cxe_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A gateway: nlhs outputs asked for (0 when none), plhs with at least one slot even when nlhs
 * is 0 (an array stored there belongs to the host), nrhs inputs owned by the host. */
typedef void (*cxeGatewayFcn)(int nlhs, cxArray** plhs, int nrhs, const cxArray** prhs);

/* The function-table record, a binary interface with the host: 32 bytes, 8-byte aligned.
 * rows has count + 1 entries, the last one null; the host binds rows[i] to the i-th host
 * function name of the library by position only. word1 and word2 carry 32-bit values in their
 * low halves (high halves zero); word2 is the time the table was built, in seconds since
 * 1970-01-01 00:00 UTC. */
typedef struct KqFcnTable {
    cxeGatewayFcn* rows;
    uint64_t word1;
    uint64_t word2;
    uint64_t count;
} KqFcnTable;

#ifdef __cplusplus
#define CXE_STATIC_ASSERT static_assert
#else
#define CXE_STATIC_ASSERT _Static_assert
#endif
CXE_STATIC_ASSERT(sizeof(KqFcnTable) == 32, "KqFcnTable is 32 bytes");
CXE_STATIC_ASSERT(__alignof__(KqFcnTable) == 8, "KqFcnTable is 8-byte aligned");
CXE_STATIC_ASSERT(offsetof(KqFcnTable, rows) == 0, "rows at offset 0");
CXE_STATIC_ASSERT(offsetof(KqFcnTable, word1) == 8, "word1 at offset 8");
CXE_STATIC_ASSERT(offsetof(KqFcnTable, word2) == 16, "word2 at offset 16");
CXE_STATIC_ASSERT(offsetof(KqFcnTable, count) == 24, "count at offset 24");

/* The two exports QueryKQFcns_<module> and QueryKQFcnTable_<module>, and the optional
 * KQInitialize_<module> (called by the host after loading; its result is the host package
 * registration's) and KQTerminate_<module> (called before unloading). */
typedef cxeGatewayFcn* (*cxeQueryFcnsFcn)(void);
typedef KqFcnTable* (*cxeQueryFcnTableFcn)(void);
typedef int (*cxeInitializeFcn)(void);
typedef void (*cxeTerminateFcn)(void);

/* Raises a host error with the given id; fmt is a printf format. Does not return. */
CORVEX_NORETURN CXE_EXPORT void cxeErrMsgIdAndTxt(const char* id, const char* fmt, ...)
    __attribute__((format(printf, 2, 3)));

/* Prints through the host's formatted output; returns the number of characters printed. */
CXE_EXPORT int cxePrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/* ---- Defining a library's table ------------------------------------------------------ */
/* CXE_FUNCTION_TABLE(module, word1, gateway0, gateway1, ...) at file scope defines the row
 * array (the gateways in row order, then the null entry), the record, and the exports
 * QueryKQFcns_<module> / QueryKQFcnTable_<module> with C linkage and default visibility.
 * CXE_EMPTY_FUNCTION_TABLE(module, word1) does the same for a table without rows.
 * word2 is CXE_TABLE_BUILD_TIME, which linking corvex_cxe defines (SOURCE_DATE_EPOCH when
 * set at configure time, else the time of the first configure of the build tree). */
#ifndef CXE_TABLE_BUILD_TIME
#define CXE_TABLE_BUILD_TIME 0
#endif

#ifdef __cplusplus
#define CXE_EXTERN_C extern "C"
#else
#define CXE_EXTERN_C
#endif

#define CXE_DEFINE_TABLE_EXPORTS_(module, word1, rowarray)                                 \
    static KqFcnTable cxe_table_##module = {rowarray, (uint64_t)(uint32_t)(word1),         \
                                            (uint64_t)(uint32_t)(CXE_TABLE_BUILD_TIME),    \
                                            sizeof(rowarray) / sizeof(rowarray[0]) - 1};   \
    CXE_EXTERN_C CXE_EXPORT cxeGatewayFcn* QueryKQFcns_##module(void) { return rowarray; } \
    CXE_EXTERN_C CXE_EXPORT KqFcnTable* QueryKQFcnTable_##module(void) {                   \
        return &cxe_table_##module;                                                        \
    }

#define CXE_FUNCTION_TABLE(module, word1, ...)                      \
    static cxeGatewayFcn cxe_rows_##module[] = {__VA_ARGS__, NULL}; \
    CXE_DEFINE_TABLE_EXPORTS_(module, word1, cxe_rows_##module)

#define CXE_EMPTY_FUNCTION_TABLE(module, word1)        \
    static cxeGatewayFcn cxe_rows_##module[] = {NULL}; \
    CXE_DEFINE_TABLE_EXPORTS_(module, word1, cxe_rows_##module)

#ifdef __cplusplus
}
#endif
#endif
