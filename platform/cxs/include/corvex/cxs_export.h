/* Export macro of the stand-in library libcorvex_cxs: its symbols are hidden unless marked. */
#ifndef CORVEX_CXS_EXPORT_H
#define CORVEX_CXS_EXPORT_H

#define CXS_EXPORT __attribute__((visibility("default")))

#endif
