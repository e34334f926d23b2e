/* The prelude of the mechanics compiler's generated C: the host's base types, the C library
 * headers the generated statements rely on, the engine's records (Mechanism and everything it
 * holds, as libmechbuild declares them) and the mechanics kernels the statements call. The
 * generated files include nothing themselves; whoever builds them passes this header with
 * -include, puts the folder of libmechbuild's headers (modeling/) on the include path and links
 * libmechbuild, which holds the kernels. */
#ifndef RT_MECH_PRELUDE_H
#define RT_MECH_PRELUDE_H

#include <math.h>
#include <stdint.h>
#include <string.h>

typedef double real_T;
typedef unsigned char boolean_T;
typedef char char_T;
typedef uint32_t uint32_T;

#include "mech/data/EngineRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

extern void pmMult(double* y, const double* a, const double* b, int rowsA, int colsA, int rowsB, int colsB,
                   int flagA, int flagB, int mode);
extern void pmVec(double* y, const double* a, const double* b, int rowsA, int colsA, int rowsB, int colsB);
extern void pmVectorFunction(double* y, const double* a, const double* b, double cab, double ca, double cb, int na,
                             int strideY, int strideA, int strideB);
extern double pmDet3by3(const double* m);
extern void pmConvertToRotationMatrix(int kind, const double* values, double* matrix);

#ifdef __cplusplus
}
#endif

#endif
