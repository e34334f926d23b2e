/* Export macro of the stand-in library libcorvex_cxe: its symbols are hidden unless marked.
 * Host-loadable libraries mark their entry points (the function-table exports) with it too. */
#ifndef CORVEX_CXE_EXPORT_H
#define CORVEX_CXE_EXPORT_H

#define CXE_EXPORT __attribute__((visibility("default")))

#endif
