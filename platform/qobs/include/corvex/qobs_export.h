/* Export macro of the stand-in library libcorvex_qobs: its symbols are hidden unless marked. */
#ifndef CORVEX_QOBS_EXPORT_H
#define CORVEX_QOBS_EXPORT_H

#define QOBS_EXPORT __attribute__((visibility("default")))

#endif
