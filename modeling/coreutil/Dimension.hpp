// Shape of a matrix value: m rows then n columns, elements stored column-major.
#ifndef PMU_DIMENSION_HPP
#define PMU_DIMENSION_HPP

#include "coreutil/CoreUtilExport.hpp"

namespace pmu {

class COREUTIL_EXPORT Dimension {
public:
    Dimension() = default;  // 1 x 1
    Dimension(unsigned long m, unsigned long n) : m_(m), n_(n) {}

    unsigned long m() const { return m_; }
    unsigned long n() const { return n_; }

    unsigned long getNumElements() const;
    bool isScalar() const;  // 1 x 1
    bool isEmpty() const;   // no elements
    // m·n equals m or n: every 1 x k, k x 1 and empty shape, false only with m, n >= 2.
    bool isVector() const;
    // Column-major linear index of row i, column j.
    unsigned long computeIndex(unsigned long i, unsigned long j) const;

    bool operator==(const Dimension& other) const;
    bool operator!=(const Dimension& other) const;

private:
    unsigned long m_ = 1;
    unsigned long n_ = 1;
};

}  // namespace pmu

#endif
