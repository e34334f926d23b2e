// Test doubles and conversions shared by the utility library's tests.
#ifndef NE_TEST_SUPPORT_HPP
#define NE_TEST_SUPPORT_HPP

#include <cstdint>
#include <vector>

#include "netsolver/netutil/NeAllocator.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "netsolver/netutil/NeVector.h"
#include "netsolver/testsupport/NeTestSupport.hpp"

namespace netutil_test {

// The counting allocator, the allocation-failure sweep and the dense-LU linear algebra are the
// ones every network-solver test program shares.
using ne_testsupport::checkAllocationFailures;
using ne_testsupport::CountingAllocator;
using ne_testsupport::DenseLinearAlgebra;
using ne_testsupport::FailureSweep;

// Owning pattern built from per-column row lists.
NeSparsityPattern* makePattern(uint32_t rows, const std::vector<std::vector<int32_t>>& columns,
                               NeAllocator* allocator);
// Column-major dense matrix of a pattern with values (duplicates add).
std::vector<double> toDense(const NeSparsityPattern* p, const double* values);
// A view of a std::vector as a real vector (mX null when empty).
NeRealVector view(std::vector<double>& v);
NeIntVector view(std::vector<int32_t>& v);
NeBoolVector view(std::vector<unsigned char>& v);
// The m x n column-major product of the column-major m x k matrix a and k x n matrix b.
std::vector<double> denseProduct(const std::vector<double>& a, const std::vector<double>& b,
                                 uint32_t m, uint32_t k, uint32_t n);
// Whether the row indices ascend strictly within every column.
bool rowsAscend(const NeSparsityPattern* p);
// The pattern's arrays as vectors, for comparisons.
std::vector<int32_t> jcOf(const NeSparsityPattern* p);
std::vector<int32_t> irOf(const NeSparsityPattern* p);

}  // namespace netutil_test

#endif
