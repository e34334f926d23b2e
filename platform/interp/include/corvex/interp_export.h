/* Export macro of the stand-in library libcorvex_interp: its symbols are hidden unless marked. */
#ifndef CORVEX_INTERP_EXPORT_H
#define CORVEX_INTERP_EXPORT_H

#define INTERP_EXPORT __attribute__((visibility("default")))

#endif
