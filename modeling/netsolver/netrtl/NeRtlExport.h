/* Export macro of the run-time equation blocks library (nertl_*). */
#ifndef NE_RTL_EXPORT_H
#define NE_RTL_EXPORT_H

#define NERTL_EXPORT __attribute__((visibility("default")))

#endif
