/* Run-time support of generated C: functions the generated code calls that C lacks. */
#ifndef CG_RT_H
#define CG_RT_H

/* 1 for a positive, -1 for a negative argument; a zero (of either sign) or NaN is returned
 * as it is. */
static inline double sign(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : x); }

#endif
