/* The polynomial predictor of the continuation solvers: a sliding window of the last degree + 1
 * samples (x at parameter t) extrapolated by a Lagrange polynomial. */
#ifndef NE_POLYNOMIAL_INTERPOLATOR_H
#define NE_POLYNOMIAL_INTERPOLATOR_H

#include <stddef.h>
#include <stdint.h>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeUtilExport.h"
#include "netsolver/netutil/NeVector.h"

NEU_BEGIN_DECLS

typedef struct NePolynomialInterpolator NePolynomialInterpolator;

struct NePolynomialInterpolator {
    /* (this record): forgets all samples. */
    void (*mReset)(NePolynomialInterpolator* interpolator);
    /* (this record, x, t): records a sample; one at an already stored t is ignored. */
    void (*mAddPoint)(NePolynomialInterpolator* interpolator, const NeRealVector* x, double t);
    /* (this record, k, out, t): the polynomial of order k through the last k + 1 samples (fewer
     * when fewer are stored) at t; order 0 is the last sample. */
    void (*mEvaluate)(NePolynomialInterpolator* interpolator, uint32_t order, NeRealVector* out,
                      double t);
    /* (this record): frees it. */
    void (*mDestroy)(NePolynomialInterpolator* interpolator);
    /* Maximal order. */
    uint32_t mDegree;
    /* Capacity, stored count, sample parameters, sample points, allocator. */
    void* mData;
};

NEU_STATIC_ASSERT(sizeof(NePolynomialInterpolator) == 48 &&
                      offsetof(NePolynomialInterpolator, mAddPoint) == 8 &&
                      offsetof(NePolynomialInterpolator, mEvaluate) == 16 &&
                      offsetof(NePolynomialInterpolator, mDestroy) == 24 &&
                      offsetof(NePolynomialInterpolator, mDegree) == 32 &&
                      offsetof(NePolynomialInterpolator, mData) == 40,
                  "NePolynomialInterpolator layout");

/* Samples of dimension n, at most degree + 1 kept; NULL when an allocation fails. */
NEU_EXPORT NePolynomialInterpolator* neu_create_polynomial_interpolator(uint32_t n,
                                                                        uint32_t degree,
                                                                        NeAllocator* allocator);

NEU_END_DECLS

#endif
