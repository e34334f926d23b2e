/* Export macro of the stand-in library libcorvex_cx: its symbols are hidden unless marked. */
#ifndef CORVEX_CX_EXPORT_H
#define CORVEX_CX_EXPORT_H

#define CX_EXPORT __attribute__((visibility("default")))

#endif
