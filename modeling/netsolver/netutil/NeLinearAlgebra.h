/* The linear-algebra record: seven callbacks through which the solver libraries factor and solve
 * sparse linear systems without calling a matrix library themselves. The host layer supplies
 * the records; the layout is shared with it. */
#ifndef NE_LINEAR_ALGEBRA_H
#define NE_LINEAR_ALGEBRA_H

#include <stddef.h>
#include <stdint.h>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeUtilExport.h"

NEU_BEGIN_DECLS

/* Drive order: create, prepare; then factor and solve as often as needed, with release factors
 * after each factor-and-solve attempt; finally free work space and destroy. Values are one
 * double per pattern entry; statuses are 0 on success. A rectangular (least-squares) record
 * leaves mFactor and mReleaseFactors NULL and solves in one step. */
typedef struct NeLinearAlgebra {
    /* (allocator, pattern) -> a new solver object keeping the pattern by reference, or NULL. */
    void* (*mCreate)(NeAllocator* allocator, const NeSparsityPattern* pattern);
    /* (solver): allocates the work space. */
    int32_t (*mPrepare)(void* solver);
    /* (solver, values): numeric factorisation; non-zero when it fails (e.g. singular). */
    int32_t (*mFactor)(void* solver, const double* values);
    /* (solver, values, x, b): writes the solution of A·x = b into x, b unchanged. */
    int32_t (*mSolve)(void* solver, const double* values, double* x, const double* b);
    /* (solver): frees the numeric factors. */
    void (*mReleaseFactors)(void* solver);
    /* (solver): frees the work space of mPrepare. */
    void (*mFreeWorkSpace)(void* solver);
    /* (allocator, solver): frees the solver object. */
    void (*mDestroy)(NeAllocator* allocator, void* solver);
} NeLinearAlgebra;

NEU_STATIC_ASSERT(sizeof(NeLinearAlgebra) == 56, "NeLinearAlgebra layout");
NEU_STATIC_ASSERT(offsetof(NeLinearAlgebra, mPrepare) == 8 &&
                      offsetof(NeLinearAlgebra, mFactor) == 16 &&
                      offsetof(NeLinearAlgebra, mSolve) == 24 &&
                      offsetof(NeLinearAlgebra, mReleaseFactors) == 32 &&
                      offsetof(NeLinearAlgebra, mFreeWorkSpace) == 40 &&
                      offsetof(NeLinearAlgebra, mDestroy) == 48,
                  "NeLinearAlgebra layout");

NEU_END_DECLS

#endif
