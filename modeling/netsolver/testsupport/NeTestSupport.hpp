// Test doubles shared by the tests of the network-solver libraries: a counting allocator that can
// refuse a chosen request, a driver that checks every allocation failure of a creating function
// for leaks, and a dense-LU linear-algebra record. Header-only, so any test program can include
// it without linking anything.
#ifndef NE_TESTSUPPORT_NE_TEST_SUPPORT_HPP
#define NE_TESTSUPPORT_NE_TEST_SUPPORT_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeLinearAlgebra.h"
#include "netsolver/netutil/NeSparsityPattern.h"

namespace ne_testsupport {

// An allocator that counts live blocks and requests and can refuse the request with index
// failAt (counting from 0); an empty request gives null without counting as live.
struct CountingAllocator {
    NeAllocator base{&CountingAllocator::callocFcn, &CountingAllocator::freeFcn};  // first
    long live = 0;
    long requests = 0;
    long failAt = -1;  // -1: never

    NeAllocator* get() { return &base; }

    static void* callocFcn(NeAllocator* a, std::size_t count, std::size_t size) {
        auto* self = reinterpret_cast<CountingAllocator*>(a);
        const long index = self->requests++;
        if (index == self->failAt || count == 0 || size == 0) return nullptr;
        void* block = std::calloc(count, size);
        if (block) ++self->live;
        return block;
    }
    static void freeFcn(NeAllocator* a, void* block) {
        auto* self = reinterpret_cast<CountingAllocator*>(a);
        if (!block) return;
        --self->live;
        std::free(block);
    }
};

// Outcome of checkAllocationFailures.
struct FailureSweep {
    bool clean = true;    // every refused run returned null and left no block; the good run freed all
    long requests = -1;   // requests of the successful run
    long firstLeak = -1;  // failAt of the first run that leaked or returned non-null wrongly
};

// Runs make(allocator) with the allocator refusing its 0th, 1st, 2nd ... request until make
// succeeds. destroy(result, allocator) frees a successful result. after() runs after every run
// (for checks on state outside the allocator, such as reference counts); it returns false on a
// fault.
template <class Make, class Destroy, class After>
FailureSweep checkAllocationFailures(Make make, Destroy destroy, After after) {
    FailureSweep sweep;
    for (long failAt = 0; failAt < 100000; ++failAt) {
        CountingAllocator counting;
        counting.failAt = failAt;
        auto* result = make(counting.get());
        if (result) {
            destroy(result, counting.get());
            if (counting.live != 0 || !after()) {
                sweep.clean = false;
                sweep.firstLeak = failAt;
            }
            sweep.requests = counting.requests;
            return sweep;
        }
        if (counting.live != 0 || !after()) {
            sweep.clean = false;
            sweep.firstLeak = failAt;
            return sweep;
        }
    }
    sweep.clean = false;
    return sweep;
}

template <class Make, class Destroy>
FailureSweep checkAllocationFailures(Make make, Destroy destroy) {
    return checkAllocationFailures(make, destroy, [] { return true; });
}

// Dense LU with partial pivoting over a square pattern, standing in for the host's linear
// algebra. A pivot of magnitude at most 1e-300 is singular (factor returns -1).
class DenseLinearAlgebra {
public:
    static NeLinearAlgebra* get() {
        static NeLinearAlgebra record = {create, prepare, factor, solve,
                                         releaseFactors, freeWorkSpace, destroy};
        return &record;
    }
    static long& liveHandles() {
        static long live = 0;
        return live;
    }
    // Calls over every handle since the last reset().
    static long& factorCalls() {
        static long calls = 0;
        return calls;
    }
    static long& solveCalls() {
        static long calls = 0;
        return calls;
    }
    // While set, every factorisation fails.
    static bool& failFactor() {
        static bool fail = false;
        return fail;
    }
    static void reset() {
        liveHandles() = 0;
        factorCalls() = 0;
        solveCalls() = 0;
        failFactor() = false;
    }

private:
    struct Handle {
        NeAllocator* allocator;
        const NeSparsityPattern* pattern;
        uint32_t n;
        double* lu;      // column-major n x n
        int32_t* pivot;  // n
        bool factored;
    };

    static void* create(NeAllocator* allocator, const NeSparsityPattern* pattern) {
        auto* h = static_cast<Handle*>(allocator->mCallocFcn(allocator, 1, sizeof(Handle)));
        if (!h) return nullptr;
        h->allocator = allocator;
        h->pattern = pattern;
        h->n = pattern->mNumCol;
        ++liveHandles();
        return h;
    }
    static int32_t prepare(void* solver) {
        auto* h = static_cast<Handle*>(solver);
        if (h->pattern->mNumRow != h->pattern->mNumCol) return -1;
        if (h->n == 0) return 0;
        h->lu = static_cast<double*>(
            h->allocator->mCallocFcn(h->allocator, std::size_t(h->n) * h->n, sizeof(double)));
        h->pivot = static_cast<int32_t*>(
            h->allocator->mCallocFcn(h->allocator, h->n, sizeof(int32_t)));
        return (h->lu && h->pivot) ? 0 : -1;
    }
    static int32_t factor(void* solver, const double* values) {
        ++factorCalls();
        auto* h = static_cast<Handle*>(solver);
        const uint32_t n = h->n;
        h->factored = false;
        if (failFactor()) return -1;
        if (n == 0) {
            h->factored = true;
            return 0;
        }
        if (!h->lu) return -1;
        double* lu = h->lu;
        std::memset(lu, 0, std::size_t(n) * n * sizeof(double));
        const NeSparsityPattern* p = h->pattern;
        for (uint32_t j = 0; j < n; ++j)
            for (int32_t k = p->mJc[j]; k < p->mJc[j + 1]; ++k) lu[p->mIr[k] + j * n] += values[k];
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t piv = k;
            for (uint32_t i = k + 1; i < n; ++i)
                if (std::fabs(lu[i + k * n]) > std::fabs(lu[piv + k * n])) piv = i;
            if (!(std::fabs(lu[piv + k * n]) > 1e-300)) return -1;
            h->pivot[k] = int32_t(piv);
            if (piv != k)
                for (uint32_t j = 0; j < n; ++j) std::swap(lu[k + j * n], lu[piv + j * n]);
            for (uint32_t i = k + 1; i < n; ++i) {
                lu[i + k * n] /= lu[k + k * n];
                for (uint32_t j = k + 1; j < n; ++j) lu[i + j * n] -= lu[i + k * n] * lu[k + j * n];
            }
        }
        h->factored = true;
        return 0;
    }
    static int32_t solve(void* solver, const double*, double* x, const double* b) {
        ++solveCalls();
        auto* h = static_cast<Handle*>(solver);
        if (!h->factored) return -1;
        const uint32_t n = h->n;
        std::vector<double> y(b, b + n);
        const double* lu = h->lu;
        for (uint32_t k = 0; k < n; ++k) std::swap(y[k], y[h->pivot[k]]);
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = 0; j < i; ++j) y[i] -= lu[i + j * n] * y[j];
        for (uint32_t i = n; i-- > 0;) {
            for (uint32_t j = i + 1; j < n; ++j) y[i] -= lu[i + j * n] * y[j];
            y[i] /= lu[i + i * n];
        }
        for (uint32_t i = 0; i < n; ++i) x[i] = y[i];
        return 0;
    }
    static void releaseFactors(void* solver) { static_cast<Handle*>(solver)->factored = false; }
    static void freeWorkSpace(void* solver) {
        auto* h = static_cast<Handle*>(solver);
        if (h->lu) h->allocator->mFreeFcn(h->allocator, h->lu);
        if (h->pivot) h->allocator->mFreeFcn(h->allocator, h->pivot);
        h->lu = nullptr;
        h->pivot = nullptr;
    }
    static void destroy(NeAllocator* allocator, void* solver) {
        --liveHandles();
        allocator->mFreeFcn(allocator, solver);
    }
};

}  // namespace ne_testsupport

#endif
