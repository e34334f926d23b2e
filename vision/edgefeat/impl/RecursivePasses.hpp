// The one-dimensional recursive passes behind the Gaussian filters, over whole planes. Each
// sample goes through the operations of the line recursion (causal part, anticausal part,
// their sum times F) in the same order and precision as the recursion over one copied line,
// so the results are those of filtering every line on its own; the lines of a plane are
// merely processed side by side.
#ifndef VISION_EDGEFEAT_IMPL_RECURSIVEPASSES_HPP
#define VISION_EDGEFEAT_IMPL_RECURSIVEPASSES_HPP

#include <cstddef>

namespace qlt {
namespace recursive {

// A coefficient set and the sums of its start terms, each formed as the line recursion
// forms it.
struct Recursion {
    explicit Recursion(const float* coef);
    float N0, N1, N2, N3, M1, M2, M3, M4, D1, D2, D3, D4, E1, E2, E3, E4, F;
    // Causal start: y0 = y0Factor x0, then the sums N1+N2+N3, N2+N3, D1+...+D4, D2+D3+D4,
    // D3+D4.
    float y0Factor, n123, n23, d1234, d234, d34;
    // Anticausal start: z(N-1) = z0Factor x(N-1), then M1+...+M4, M2+M3+M4, M3+M4,
    // E1+...+E4, E2+E3+E4, E3+E4.
    float z0Factor, m1234, m234, m34, e1234, e234, e34;
};

// Filters every column (the recursion runs down the rows, rows >= 4) of in into out; out may
// be in itself. With add, every output is the filtered value plus the sample of add (stride
// outStride) at its place, rounded once more, as a sum of the two planes afterwards would be.
void alongColumns(const float* in, std::ptrdiff_t inStride, float* out, std::ptrdiff_t outStride,
                  int rows, int cols, const Recursion& k, const float* add = nullptr);
// Filters every row (the recursion runs along the columns, cols >= 4) of in into out; out may
// be in itself.
void alongRows(const float* in, std::ptrdiff_t inStride, float* out, std::ptrdiff_t outStride,
               int rows, int cols, const Recursion& k);
// alongColumns with kc, then alongRows with kr on its result, into out (rows, cols >= 4): the
// same results, a band of rows at a time while the first pass's results are in the caches.
// out may be in itself.
void columnsThenRows(const float* in, std::ptrdiff_t inStride, float* out,
                     std::ptrdiff_t outStride, int rows, int cols, const Recursion& kc,
                     const Recursion& kr);

}  // namespace recursive
}  // namespace qlt

#endif
