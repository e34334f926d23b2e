/* Export macro of the stand-in library libcorvex_gx: its symbols are hidden unless marked. */
#ifndef CORVEX_GX_EXPORT_H
#define CORVEX_GX_EXPORT_H

#define GX_EXPORT __attribute__((visibility("default")))

#endif
