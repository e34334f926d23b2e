/* The C side of the kernel's equations: the parameter method id, the argument record every
 * compiled method function receives and the function types, beside the equation and group
 * method ids. Compiled equation code includes this header. */
#ifndef NE_EQUATION_METHODS_H
#define NE_EQUATION_METHODS_H

#include <stdint.h>

#include "netsolver/netutil/NeEqMethodIds.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The parameter method of an equation: linear with constant coefficients. */
typedef enum NeEqParamMethodIdTag {
    NE_EQ_PARAM_C1 = 0,
    NE_EQ_PARAM_NUM_METHODS = 1
} NeEqParamMethodIdTag;

/* What a method function reads: the group's input values (one double per group input, in the
 * group's input order), its mode values (one per group mode) and its run-time set-up data. */
typedef struct NeEqMethodInput {
    double* values;
    int32_t* modes;
    void* setupData;
} NeEqMethodInput;

/* (input, output) -> writes one element per output: double for NE_EQ_M1, NE_EQ_M2, NE_EQ_DM2,
 * NE_EQ_F, NE_EQ_DF and the group methods ZC, CACHE and UPDATE; one byte per boolean for
 * NE_EQ_VMF, NE_EQ_VMM2, NE_EQ_DM2_P and NE_EQ_DF_P; a 32-bit int for MODE. The derivative
 * methods write one entry per group input. */
typedef void (*NeEqMethod)(const NeEqMethodInput* input, void* output);
/* (set-up data, coefficients) -> writes one coefficient per group input. */
typedef void (*NeEqParamMethod)(void* setupData, double* coefficients);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(NeEqMethodInput) == 24, "NeEqMethodInput layout");
#else
_Static_assert(sizeof(NeEqMethodInput) == 24, "NeEqMethodInput layout");
#endif

#endif
