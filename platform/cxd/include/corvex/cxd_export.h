/* Export macro of the stand-in library libcorvex_cxd: its symbols are hidden unless marked. */
#ifndef CORVEX_CXD_EXPORT_H
#define CORVEX_CXD_EXPORT_H

#define CXD_EXPORT __attribute__((visibility("default")))

#endif
