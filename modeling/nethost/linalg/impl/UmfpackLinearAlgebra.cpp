// The sparse LU record over UMFPACK (double values, 32-bit indices). The handle keeps the
// pattern by reference, the symbolic analysis from setup to release setup and the numeric
// factorisation from factor to release factor. UMFPACK allocates the two parts itself and they
// go back through its own free operations; the handle comes from the caller's allocator.
#include <umfpack.h>

#include "nethost/linalg/LinearAlgebra.hpp"

namespace {

struct UmfpackHandle {
    void* symbolic;
    void* numeric;
    const NeSparsityPattern* pattern;
};
static_assert(sizeof(UmfpackHandle) == 24, "three words");

bool isEmpty(const NeSparsityPattern* p) { return p->mNumCol == 0 && p->mNumRow == 0; }

// The row indices to hand to UMFPACK: a pattern without entries may have no index array, and
// UMFPACK wants a pointer all the same.
const int32_t* rowIndices(const NeSparsityPattern* p) {
    static const int32_t zeroIndex = 0;
    return p->mJc[p->mNumCol] == 0 || !p->mIr ? &zeroIndex : p->mIr;
}

void* umfpackCreate(NeAllocator* allocator, const NeSparsityPattern* pattern) {
    auto* h = static_cast<UmfpackHandle*>(allocator->mCallocFcn(allocator, 1, sizeof(UmfpackHandle)));
    if (h) h->pattern = pattern;
    return h;
}

void umfpackReleaseFactor(void* solver) {
    auto* h = static_cast<UmfpackHandle*>(solver);
    if (h->numeric) umfpack_di_free_numeric(&h->numeric);
    h->numeric = nullptr;
}

void umfpackReleaseSetup(void* solver) {
    auto* h = static_cast<UmfpackHandle*>(solver);
    if (h->symbolic) umfpack_di_free_symbolic(&h->symbolic);
    h->symbolic = nullptr;
}

int32_t umfpackSetup(void* solver) {
    auto* h = static_cast<UmfpackHandle*>(solver);
    // A second setup replaces the analysis; the factorisation belongs to the old one.
    umfpackReleaseFactor(h);
    umfpackReleaseSetup(h);
    const NeSparsityPattern* p = h->pattern;
    if (isEmpty(p)) return 0;
    const int status = umfpack_di_symbolic(int(p->mNumRow), int(p->mNumCol), p->mJc,
                                           rowIndices(p), nullptr, &h->symbolic, nullptr, nullptr);
    if (status != UMFPACK_OK) {
        // Warnings count as failures; whatever was made goes back.
        umfpackReleaseSetup(h);
        return -1;
    }
    return 0;
}

int32_t umfpackFactor(void* solver, const double* values) {
    auto* h = static_cast<UmfpackHandle*>(solver);
    // Factoring again without a release replaces the factorisation held.
    umfpackReleaseFactor(h);
    const NeSparsityPattern* p = h->pattern;
    if (isEmpty(p)) return 0;
    if (!h->symbolic) return -1;
    const int status = umfpack_di_numeric(p->mJc, rowIndices(p), values, h->symbolic,
                                          &h->numeric, nullptr, nullptr);
    if (status != UMFPACK_OK) {
        // A singular matrix still leaves a numeric part, which no solve may use.
        umfpackReleaseFactor(h);
        return -1;
    }
    return 0;
}

int32_t umfpackSolve(void* solver, const double* values, double* x, const double* b) {
    auto* h = static_cast<UmfpackHandle*>(solver);
    const NeSparsityPattern* p = h->pattern;
    if (isEmpty(p)) return 0;
    if (!h->numeric) return -1;
    const int status = umfpack_di_solve(UMFPACK_A, p->mJc, rowIndices(p), values, x, b,
                                        h->numeric, nullptr, nullptr);
    return status == UMFPACK_OK ? 0 : -1;
}

void umfpackDestroy(NeAllocator* allocator, void* solver) {
    auto* h = static_cast<UmfpackHandle*>(solver);
    if (!h) return;
    umfpackReleaseFactor(h);
    umfpackReleaseSetup(h);
    h->pattern = nullptr;
    allocator->mFreeFcn(allocator, h);
}

}  // namespace

extern "C" NeLinearAlgebra* nek_get_umfpack_linear_algebra(void) {
    static NeLinearAlgebra record;
    record = {umfpackCreate,        umfpackSetup,        umfpackFactor, umfpackSolve,
              umfpackReleaseFactor, umfpackReleaseSetup, umfpackDestroy};
    return &record;
}
