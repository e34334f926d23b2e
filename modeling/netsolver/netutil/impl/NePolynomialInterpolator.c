/*
 * Keeps a sliding window of the latest degree + 1 samples of a vector-valued function and
 * evaluates the Lagrange polynomial through the newest of them. Creation sizes the window and
 * hooks the static functions into the record. Adding then fills or slides the window, evaluating
 * reads its tail, and resetting only zeroes the count so that the storage is reused. Parameters
 * and points are parallel arrays, so an index must name the same sample in both.
 */
#include "netsolver/netutil/NePolynomialInterpolator.h"

#include "NeInternal.h"
#include "netsolver/netutil/NeKernels.h"

typedef struct InterpolatorData {
    uint32_t mCapacity; /* degree + 1 */
    uint32_t mCount;    /* stored samples, oldest first */
    NeRealVector* mParameters;
    NeRealVector* mPoints; /* mCapacity vectors of dimension n */
    NeAllocator* mAllocator;
} InterpolatorData;

static void interpolator_reset(NePolynomialInterpolator* p) {
    ((InterpolatorData*)p->mData)->mCount = 0;
}

static void interpolator_add(NePolynomialInterpolator* p, const NeRealVector* x, double t) {
    InterpolatorData* d = (InterpolatorData*)p->mData;
    double* ts = d->mParameters->mX;
    /* A parameter already in the window is ignored and its first point kept. Evaluation divides by
       differences of parameters, so two equal ones would give a zero denominator. */
    for (uint32_t i = 0; i < d->mCount; ++i)
        if (ts[i] == t) return;
    if (d->mCount == d->mCapacity) {
        /* Full window: slide toward the front and reuse the oldest point's storage. */
        double* oldest = d->mPoints[0].mX;
        /* Only the mX pointers move, so no vector is copied while sliding. With capacity 3,
           parameters 1, 2, 3 and a new 4 become 2, 3, 4, and the new point goes into the storage
           that held sample 1. */
        for (uint32_t i = 0; i + 1 < d->mCount; ++i) {
            ts[i] = ts[i + 1];
            d->mPoints[i].mX = d->mPoints[i + 1].mX;
        }
        d->mPoints[d->mCount - 1].mX = oldest;
    } else {
        ++d->mCount;
    }
    ts[d->mCount - 1] = t;
    neu_rv_equals_rv(&d->mPoints[d->mCount - 1], x);
}

static void interpolator_evaluate(NePolynomialInterpolator* p, uint32_t order, NeRealVector* out,
                                  double t) {
    InterpolatorData* d = (InterpolatorData*)p->mData;
    /* Without samples, out keeps whatever it held. */
    if (d->mCount == 0) return;
    /* Fewer samples are used while the window is still filling. With parameters 0, 1, 2 and order
       1, the samples at 1 and 2 are taken; at t = 3 their weights are (3 - 2) / (1 - 2) = -1 and
       (3 - 1) / (2 - 1) = 2. */
    uint32_t m = order + 1 < d->mCount ? order + 1 : d->mCount;
    uint32_t first = d->mCount - m;
    const double* ts = d->mParameters->mX;
    neu_rv_equals_zero(out);
    for (uint32_t i = first; i < d->mCount; ++i) {
        double weight = 1.0;
        for (uint32_t j = first; j < d->mCount; ++j)
            if (j != i) weight *= (t - ts[j]) / (ts[i] - ts[j]);
        neu_rv_plusequals_r_times_rv(out, &d->mPoints[i], weight);
    }
}

/* Also serves a failed creation, where mPoints may be NULL. */
static void interpolator_free(InterpolatorData* d) {
    NeAllocator* allocator = d->mAllocator;
    if (d->mPoints)
        for (uint32_t i = 0; i < d->mCapacity; ++i)
            neu_destroy_real_vector_fields(&d->mPoints[i], allocator);
    neu_give(allocator, d->mPoints);
    neu_destroy_real_vector(d->mParameters, allocator);
    neu_give(allocator, d);
}

static void interpolator_destroy(NePolynomialInterpolator* p) {
    InterpolatorData* d = (InterpolatorData*)p->mData;
    NeAllocator* allocator = d->mAllocator;
    interpolator_free(d);
    neu_give(allocator, p);
}

NePolynomialInterpolator* neu_create_polynomial_interpolator(uint32_t n, uint32_t degree,
                                                             NeAllocator* allocator) {
    /* degree + 1 would wrap to 0 and leave a window without room. */
    if (degree == UINT32_MAX) return NULL;
    NePolynomialInterpolator* p =
        NEU_NEW_WITH_DATA(allocator, NePolynomialInterpolator, InterpolatorData);
    if (!p) return NULL;
    InterpolatorData* d = (InterpolatorData*)p->mData;
    d->mAllocator = allocator;
    d->mCapacity = degree + 1;
    d->mParameters = neu_create_real_vector(d->mCapacity, allocator);
    d->mPoints = (NeRealVector*)neu_take(allocator, d->mCapacity, sizeof(NeRealVector));
    bool ok = d->mParameters && d->mPoints;
    for (uint32_t i = 0; ok && i < d->mCapacity; ++i)
        ok = neu_create_real_vector_fields(&d->mPoints[i], n, allocator) == 0;
    if (!ok) {
        interpolator_free(d);
        neu_give(allocator, p);
        return NULL;
    }
    p->mReset = interpolator_reset;
    p->mAddPoint = interpolator_add;
    p->mEvaluate = interpolator_evaluate;
    p->mDestroy = interpolator_destroy;
    p->mDegree = degree;
    return p;
}
