/* Export macro of the stand-in library libcorvex_ut: its symbols are hidden unless marked. */
#ifndef CORVEX_UT_EXPORT_H
#define CORVEX_UT_EXPORT_H

#define UT_EXPORT __attribute__((visibility("default")))

#endif
