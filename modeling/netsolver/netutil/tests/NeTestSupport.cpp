#include "NeTestSupport.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace netutil_test {

namespace {

void* countingCalloc(NeAllocator* allocator, std::size_t count, std::size_t size) {
    auto* self = reinterpret_cast<CountingAllocator*>(allocator);
    long index = self->mRequests++;
    if (index == self->mFailAt) return nullptr;
    if (count == 0 || size == 0) return nullptr;
    void* block = std::calloc(count, size);
    if (block) ++self->mLive;
    return block;
}

void countingFree(NeAllocator* allocator, void* block) {
    auto* self = reinterpret_cast<CountingAllocator*>(allocator);
    if (!block) return;
    --self->mLive;
    std::free(block);
}

// ---- Dense LU ------------------------------------------------------------------------------

struct DenseHandle {
    NeAllocator* mAllocator;
    const NeSparsityPattern* mPattern;
    uint32_t mN;
    double* mLu;      // column-major n x n, from mPrepare
    int32_t* mPivot;  // from mPrepare
    bool mFactored;
};

void* denseCreate(NeAllocator* allocator, const NeSparsityPattern* pattern) {
    auto* h = static_cast<DenseHandle*>(allocator->mCallocFcn(allocator, 1, sizeof(DenseHandle)));
    if (!h) return nullptr;
    h->mAllocator = allocator;
    h->mPattern = pattern;
    h->mN = pattern->mNumCol;
    ++DenseLinearAlgebra::sLiveHandles;
    return h;
}

int32_t densePrepare(void* solver) {
    auto* h = static_cast<DenseHandle*>(solver);
    if (h->mPattern->mNumRow != h->mPattern->mNumCol) return -1;
    if (h->mN == 0) return 0;
    h->mLu = static_cast<double*>(
        h->mAllocator->mCallocFcn(h->mAllocator, std::size_t(h->mN) * h->mN, sizeof(double)));
    h->mPivot =
        static_cast<int32_t*>(h->mAllocator->mCallocFcn(h->mAllocator, h->mN, sizeof(int32_t)));
    return (h->mLu && h->mPivot) ? 0 : -1;
}

int32_t denseFactor(void* solver, const double* values) {
    ++DenseLinearAlgebra::sFactorCalls;
    auto* h = static_cast<DenseHandle*>(solver);
    if (DenseLinearAlgebra::sFailFactor) return -1;
    uint32_t n = h->mN;
    if (n == 0) {
        h->mFactored = true;
        return 0;
    }
    if (!h->mLu || h->mPattern->mNumRow != n) return -1;
    std::vector<double> a = toDense(h->mPattern, values);
    std::memcpy(h->mLu, a.data(), a.size() * sizeof(double));
    double* lu = h->mLu;
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t p = k;
        for (uint32_t i = k + 1; i < n; ++i)
            if (std::fabs(lu[i + k * n]) > std::fabs(lu[p + k * n])) p = i;
        if (!(std::fabs(lu[p + k * n]) > 1e-300)) return -1;
        h->mPivot[k] = int32_t(p);
        if (p != k)
            for (uint32_t j = 0; j < n; ++j) std::swap(lu[k + j * n], lu[p + j * n]);
        for (uint32_t i = k + 1; i < n; ++i) {
            lu[i + k * n] /= lu[k + k * n];
            for (uint32_t j = k + 1; j < n; ++j) lu[i + j * n] -= lu[i + k * n] * lu[k + j * n];
        }
    }
    h->mFactored = true;
    return 0;
}

int32_t denseSolve(void* solver, const double*, double* x, const double* b) {
    ++DenseLinearAlgebra::sSolveCalls;
    auto* h = static_cast<DenseHandle*>(solver);
    if (!h->mFactored) return -1;
    uint32_t n = h->mN;
    std::vector<double> y(b, b + n);
    const double* lu = h->mLu;
    for (uint32_t k = 0; k < n; ++k) std::swap(y[k], y[h->mPivot[k]]);
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < i; ++j) y[i] -= lu[i + j * n] * y[j];
    for (uint32_t i = n; i-- > 0;) {
        for (uint32_t j = i + 1; j < n; ++j) y[i] -= lu[i + j * n] * y[j];
        y[i] /= lu[i + i * n];
    }
    for (uint32_t i = 0; i < n; ++i) x[i] = y[i];
    return 0;
}

void denseReleaseFactors(void* solver) { static_cast<DenseHandle*>(solver)->mFactored = false; }

void denseFreeWorkSpace(void* solver) {
    auto* h = static_cast<DenseHandle*>(solver);
    if (h->mLu) h->mAllocator->mFreeFcn(h->mAllocator, h->mLu);
    if (h->mPivot) h->mAllocator->mFreeFcn(h->mAllocator, h->mPivot);
    h->mLu = nullptr;
    h->mPivot = nullptr;
}

void denseDestroy(NeAllocator* allocator, void* solver) {
    auto* h = static_cast<DenseHandle*>(solver);
    h->mPattern = nullptr;
    --DenseLinearAlgebra::sLiveHandles;
    allocator->mFreeFcn(allocator, h);
}

}  // namespace

CountingAllocator::CountingAllocator() : mBase{countingCalloc, countingFree} {}

long DenseLinearAlgebra::sFactorCalls = 0;
long DenseLinearAlgebra::sSolveCalls = 0;
long DenseLinearAlgebra::sLiveHandles = 0;
bool DenseLinearAlgebra::sFailFactor = false;

NeLinearAlgebra* DenseLinearAlgebra::get() {
    static NeLinearAlgebra record = {denseCreate,         densePrepare,       denseFactor,
                                     denseSolve,          denseReleaseFactors, denseFreeWorkSpace,
                                     denseDestroy};
    return &record;
}

void DenseLinearAlgebra::reset() {
    sFactorCalls = 0;
    sSolveCalls = 0;
    sLiveHandles = 0;
    sFailFactor = false;
}

NeSparsityPattern* makePattern(uint32_t rows, const std::vector<std::vector<int32_t>>& columns,
                               NeAllocator* allocator) {
    uint32_t nnz = 0;
    for (const auto& c : columns) nnz += uint32_t(c.size());
    NeSparsityPattern* p = neu_create_sparsity_pattern(nnz, rows, uint32_t(columns.size()),
                                                       allocator);
    uint32_t k = 0;
    for (std::size_t j = 0; j < columns.size(); ++j) {
        p->mJc[j] = int32_t(k);
        for (int32_t r : columns[j]) p->mIr[k++] = r;
    }
    return p;
}

std::vector<double> toDense(const NeSparsityPattern* p, const double* values) {
    std::vector<double> a(std::size_t(p->mNumRow) * p->mNumCol, 0.0);
    for (uint32_t j = 0; j < p->mNumCol; ++j)
        for (int32_t k = p->mJc[j]; k < p->mJc[j + 1]; ++k)
            a[p->mIr[k] + std::size_t(j) * p->mNumRow] += values[k];
    return a;
}

NeRealVector view(std::vector<double>& v) {
    return {uint32_t(v.size()), v.empty() ? nullptr : v.data()};
}
NeIntVector view(std::vector<int32_t>& v) {
    return {uint32_t(v.size()), v.empty() ? nullptr : v.data()};
}
NeBoolVector view(std::vector<unsigned char>& v) {
    return {uint32_t(v.size()), v.empty() ? nullptr : v.data()};
}

std::vector<int32_t> jcOf(const NeSparsityPattern* p) {
    return std::vector<int32_t>(p->mJc, p->mJc + p->mNumCol + 1);
}

std::vector<int32_t> irOf(const NeSparsityPattern* p) {
    return std::vector<int32_t>(p->mIr, p->mIr + p->mJc[p->mNumCol]);
}

}  // namespace netutil_test
