// The dense records over LAPACK: LU with partial pivoting for square patterns (dgetrf, dgetrs)
// and least squares / minimum norm for rectangular ones (dgels). Both scatter the pattern's
// values into an m x n column-major matrix (leading dimension m) held by the handle.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include "nethost/linalg/LinearAlgebra.hpp"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, std::size_t transLength);
void dgels_(const char* trans, const int* m, const int* n, const int* nrhs, double* a,
            const int* lda, double* b, const int* ldb, double* work, const int* lwork, int* info,
            std::size_t transLength);
}

namespace {

// The handle of both dense records. The square record holds no work array; the rectangular
// one no pivots.
struct DenseHandle {
    uint32_t m;                       // the pattern's row count
    uint32_t n;                       // the pattern's column count
    double* matrix;                   // m x n, column-major, leading dimension m
    double* work;                     // rectangular: 2·m·n for dgels, then max(m, n) for x
    int32_t* pivots;                  // square: n, present while a usable factorisation is held
    NeAllocator* allocator;
    const NeSparsityPattern* pattern;
};
static_assert(sizeof(DenseHandle) == 48, "row and column counts and five words");

std::size_t entries(const DenseHandle* h) { return std::size_t(h->m) * h->n; }

void give(DenseHandle* h, void* block) {
    if (block) h->allocator->mFreeFcn(h->allocator, block);
}

void* denseCreate(NeAllocator* allocator, const NeSparsityPattern* pattern) {
    auto* h = static_cast<DenseHandle*>(allocator->mCallocFcn(allocator, 1, sizeof(DenseHandle)));
    if (!h) return nullptr;
    h->m = pattern->mNumRow;
    h->n = pattern->mNumCol;
    h->allocator = allocator;
    h->pattern = pattern;
    return h;
}

// Zeroes the matrix, then sets entry (ir[k], j) to values[k] for each entry k of column j.
void scatter(DenseHandle* h, const double* values) {
    const NeSparsityPattern* p = h->pattern;
    double* a = h->matrix;
    std::memset(a, 0, entries(h) * sizeof(double));
    for (uint32_t j = 0; j < h->n; ++j)
        for (int32_t k = p->mJc[j]; k < p->mJc[j + 1]; ++k)
            a[std::size_t(p->mIr[k]) + std::size_t(j) * h->m] = values[k];
}

// ---- Square: LU ---------------------------------------------------------------------------

void squareReleaseFactor(void* solver) {
    auto* h = static_cast<DenseHandle*>(solver);
    give(h, h->pivots);
    h->pivots = nullptr;
}

void squareReleaseSetup(void* solver) {
    auto* h = static_cast<DenseHandle*>(solver);
    give(h, h->matrix);
    h->matrix = nullptr;
}

bool isSquareAndFits(const DenseHandle* h) { return h->m == h->n && h->n <= INT_MAX; }

int32_t squareSetup(void* solver) {
    auto* h = static_cast<DenseHandle*>(solver);
    squareReleaseFactor(h);
    squareReleaseSetup(h);
    // An m x n factorisation would be solved as n equations: refused.
    if (!isSquareAndFits(h)) return -1;
    if (h->n == 0) return 0;
    h->matrix = static_cast<double*>(h->allocator->mCallocFcn(h->allocator, entries(h), sizeof(double)));
    return h->matrix ? 0 : -1;
}

int32_t squareFactor(void* solver, const double* values) {
    auto* h = static_cast<DenseHandle*>(solver);
    if (!isSquareAndFits(h)) return -1;
    if (h->n == 0) return 0;
    if (!h->matrix) return -1;
    // The pivots of an earlier factorisation are reused; they have the same length.
    if (!h->pivots)
        h->pivots = static_cast<int32_t*>(h->allocator->mCallocFcn(h->allocator, h->n, sizeof(int32_t)));
    if (!h->pivots) return -1;
    scatter(h, values);
    const int n = int(h->n);
    int info = 0;
    dgetrf_(&n, &n, h->matrix, &n, h->pivots, &info);
    if (info != 0) {
        // Exactly singular: no solve may use these factors.
        squareReleaseFactor(h);
        return -1;
    }
    return 0;
}

int32_t squareSolve(void* solver, const double*, double* x, const double* b) {
    auto* h = static_cast<DenseHandle*>(solver);
    if (!isSquareAndFits(h)) return -1;
    if (h->n == 0) return 0;
    if (!h->pivots) return -1;
    std::copy(b, b + h->n, x);
    const int n = int(h->n);
    const int oneRhs = 1;
    int info = 0;
    dgetrs_("N", &n, &oneRhs, h->matrix, &n, h->pivots, x, &n, &info, 1);
    return info == 0 ? 0 : -1;
}

// ---- Rectangular: least squares -----------------------------------------------------------

// 2·m·n doubles of dgels work and max(m, n) of room for the right-hand side and solution; 0
// when the sizes are beyond LAPACK's 32-bit arguments.
std::size_t rectWorkEntries(const DenseHandle* h) {
    const std::size_t work = 2 * entries(h);
    if (h->m > INT_MAX || h->n > INT_MAX || work > std::size_t(INT_MAX)) return 0;
    return work + std::max(h->m, h->n);
}

void rectReleaseSetup(void* solver) {
    auto* h = static_cast<DenseHandle*>(solver);
    give(h, h->matrix);
    give(h, h->work);
    h->matrix = nullptr;
    h->work = nullptr;
}

int32_t rectSetup(void* solver) {
    auto* h = static_cast<DenseHandle*>(solver);
    rectReleaseSetup(h);
    if (h->m == 0 || h->n == 0) return 0;
    const std::size_t workEntries = rectWorkEntries(h);
    if (workEntries == 0) return -1;
    h->matrix = static_cast<double*>(h->allocator->mCallocFcn(h->allocator, entries(h), sizeof(double)));
    h->work = static_cast<double*>(h->allocator->mCallocFcn(h->allocator, workEntries, sizeof(double)));
    if (h->matrix && h->work) return 0;
    rectReleaseSetup(h);
    return -1;
}

int32_t rectSolve(void* solver, const double* values, double* x, const double* b) {
    auto* h = static_cast<DenseHandle*>(solver);
    // No equations: the minimum-norm solution is zero. No unknowns: nothing to write.
    if (h->m == 0) {
        std::fill(x, x + h->n, 0.0);
        return 0;
    }
    if (h->n == 0) return 0;
    if (!h->matrix || !h->work) return -1;
    scatter(h, values);
    const int m = int(h->m), n = int(h->n), ldb = int(std::max(h->m, h->n));
    const int lwork = int(2 * entries(h));
    // The right-hand side goes into the handle's own storage, which dgels needs max(m, n) long.
    double* rhs = h->work + lwork;
    std::copy(b, b + h->m, rhs);
    const int oneRhs = 1;
    int info = 0;
    dgels_("N", &m, &n, &oneRhs, h->matrix, &m, rhs, &ldb, h->work, &lwork, &info, 1);
    if (info != 0) return -1;
    std::copy(rhs, rhs + h->n, x);
    return 0;
}

void denseDestroy(NeAllocator* allocator, void* solver) {
    auto* h = static_cast<DenseHandle*>(solver);
    if (!h) return;
    give(h, h->pivots);
    give(h, h->matrix);
    give(h, h->work);
    h->pattern = nullptr;
    allocator->mFreeFcn(allocator, h);
}

}  // namespace

extern "C" NeLinearAlgebra* nek_get_lapack_linear_algebra(void) {
    static NeLinearAlgebra record;
    record = {denseCreate,         squareSetup,        squareFactor, squareSolve,
              squareReleaseFactor, squareReleaseSetup, denseDestroy};
    return &record;
}

extern "C" NeLinearAlgebra* nek_get_lapack_rect_linear_algebra(void) {
    static NeLinearAlgebra record;
    record = {denseCreate, rectSetup, nullptr, rectSolve, nullptr, rectReleaseSetup, denseDestroy};
    return &record;
}
