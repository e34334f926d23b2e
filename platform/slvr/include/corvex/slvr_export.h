/* Export macro of the stand-in library libcorvex_slvr: its symbols are hidden unless marked. */
#ifndef CORVEX_SLVR_EXPORT_H
#define CORVEX_SLVR_EXPORT_H

#define SLVR_EXPORT __attribute__((visibility("default")))

#endif
