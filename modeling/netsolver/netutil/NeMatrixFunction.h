/* Matrix functions: a sparse matrix of fixed pattern evaluated at a system input, and the
 * composites (sum, product, products with a constant matrix, scaling) built from them. A
 * composite computes its pattern and buffers once at construction and allocates nothing when
 * evaluated. */
#ifndef NE_MATRIX_FUNCTION_H
#define NE_MATRIX_FUNCTION_H

#include <stddef.h>
#include <stdint.h>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeSystemInput.h"
#include "netsolver/netutil/NeUtilExport.h"
#include "netsolver/netutil/NeVector.h"

NEU_BEGIN_DECLS

typedef struct NeMatrixFunction NeMatrixFunction;

struct NeMatrixFunction {
    /* The function's private data. */
    void* mData;
    /* Pattern of every value vector it produces; owned by the function or by its data. */
    NeSparsityPattern* mPattern;
    /* (input, output, mData): writes one value per pattern entry into the output. */
    void (*mEvaluate)(const NeSystemInput* input, NeRealVector* output, void* data);
    /* (this record) -> a new system input sized for this function. */
    NeSystemInput* (*mCreateInput)(NeMatrixFunction* function);
    /* (this record): frees everything the function owns and the record itself. */
    void (*mDestroy)(NeMatrixFunction* function);
};

NEU_STATIC_ASSERT(sizeof(NeMatrixFunction) == 40, "NeMatrixFunction layout");
NEU_STATIC_ASSERT(offsetof(NeMatrixFunction, mPattern) == 8 &&
                      offsetof(NeMatrixFunction, mEvaluate) == 16 &&
                      offsetof(NeMatrixFunction, mCreateInput) == 24 &&
                      offsetof(NeMatrixFunction, mDestroy) == 32,
                  "NeMatrixFunction layout");

/* ---- Composites --------------------------------------------------------------------------
 * Each composite takes ownership of the matrix functions given to it and destroys them in its
 * own mDestroy; constant patterns and values stay the caller's and must outlive it. Operands are
 * evaluated at the same input, left operand first. On failure (an allocation, or a NULL
 * operand) a constructor destroys the operands it was given and returns NULL, so failures
 * propagate through nested compositions without leaks. */

/* F + G on the sum pattern; mCreateInput is G's. */
NEU_EXPORT NeMatrixFunction* neu_create_matrix_plus_matrix_function(NeMatrixFunction* f,
                                                                    NeMatrixFunction* g,
                                                                    NeAllocator* allocator);
/* F·G on the product pattern; mCreateInput is G's. */
NEU_EXPORT NeMatrixFunction* neu_create_matrix_times_matrix_function(NeMatrixFunction* f,
                                                                     NeMatrixFunction* g,
                                                                     NeAllocator* allocator);
/* C·F for a constant matrix C given as pattern and values. */
NEU_EXPORT NeMatrixFunction* neu_create_constant_matrix_times_matrix_function(
    const NeSparsityPattern* cPattern, const NeRealVector* cValues, NeMatrixFunction* f,
    NeAllocator* allocator);
/* F·C for a constant matrix C. */
NEU_EXPORT NeMatrixFunction* neu_create_matrix_times_constant_matrix_function(
    NeMatrixFunction* f, const NeSparsityPattern* cPattern, const NeRealVector* cValues,
    NeAllocator* allocator);
/* a·F on F's own pattern object. */
NEU_EXPORT NeMatrixFunction* neu_create_scale_matrix_function(NeMatrixFunction* f,
                                                              NeAllocator* allocator, double a);

NEU_END_DECLS

#endif
