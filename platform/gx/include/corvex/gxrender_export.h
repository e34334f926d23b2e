/* Export macro of the stand-in library libcorvex_gxrender: its symbols are hidden unless marked. */
#ifndef CORVEX_GXRENDER_EXPORT_H
#define CORVEX_GXRENDER_EXPORT_H

#define GXRENDER_EXPORT __attribute__((visibility("default")))

#endif
