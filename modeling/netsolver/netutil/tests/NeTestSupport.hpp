// Test doubles and helpers shared by the utility library's tests.
#ifndef NE_TEST_SUPPORT_HPP
#define NE_TEST_SUPPORT_HPP

#include <cstdint>
#include <vector>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeLinearAlgebra.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeVector.h"

namespace netutil_test {

// An allocator that counts live blocks and can be told to refuse the k-th request.
struct CountingAllocator {
    NeAllocator mBase;  // first, so the callbacks can cast back
    long mLive = 0;
    long mRequests = 0;
    long mFailAt = -1;  // index of the request that returns null; -1 never

    CountingAllocator();
    NeAllocator* get() { return &mBase; }
};

// Runs make(allocator) with the allocator refusing its 0th, 1st, 2nd ... request until make
// succeeds; every refused run must return null and leave no block behind. Returns the number of
// requests of the successful run. destroy(result, allocator) frees a successful result.
template <class Make, class Destroy>
long expectCleanFailures(Make make, Destroy destroy, bool* allClean) {
    *allClean = true;
    for (long failAt = 0;; ++failAt) {
        CountingAllocator counting;
        counting.mFailAt = failAt;
        auto* result = make(counting.get());
        if (result) {
            destroy(result, counting.get());
            if (counting.mLive != 0) *allClean = false;
            return counting.mRequests;
        }
        if (counting.mLive != 0) {
            *allClean = false;
            return -1;
        }
        if (failAt > 100000) {
            *allClean = false;
            return -1;
        }
    }
}

// Dense LU with partial pivoting over a square pattern, as the host's dense linear algebra does.
// A pivot of magnitude at most 1e-300 is singular (factor returns -1).
struct DenseLinearAlgebra {
    static NeLinearAlgebra* get();
    // Calls since the last reset, over every handle.
    static long sFactorCalls;
    static long sSolveCalls;
    static long sLiveHandles;
    static bool sFailFactor;  // makes every factorisation fail
    static void reset();
};

// Owning pattern built from per-column row lists.
NeSparsityPattern* makePattern(uint32_t rows, const std::vector<std::vector<int32_t>>& columns,
                               NeAllocator* allocator);
// Column-major dense matrix of a pattern with values (duplicates add).
std::vector<double> toDense(const NeSparsityPattern* p, const double* values);
// A view of a std::vector as a real vector (mX null when empty).
NeRealVector view(std::vector<double>& v);
NeIntVector view(std::vector<int32_t>& v);
NeBoolVector view(std::vector<unsigned char>& v);
// The pattern's arrays as vectors, for comparisons.
std::vector<int32_t> jcOf(const NeSparsityPattern* p);
std::vector<int32_t> irOf(const NeSparsityPattern* p);

}  // namespace netutil_test

#endif
