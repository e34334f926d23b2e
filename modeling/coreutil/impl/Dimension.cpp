#include "coreutil/Dimension.hpp"

namespace pmu {

unsigned long Dimension::getNumElements() const { return m_ * n_; }

bool Dimension::isScalar() const { return m_ == 1 && n_ == 1; }

bool Dimension::isEmpty() const { return m_ == 0 || n_ == 0; }

// Stated on the counts rather than on m·n, which could wrap for huge shapes.
bool Dimension::isVector() const { return m_ <= 1 || n_ <= 1; }

unsigned long Dimension::computeIndex(unsigned long i, unsigned long j) const {
    return i + m_ * j;
}

bool Dimension::operator==(const Dimension& other) const {
    return m_ == other.m_ && n_ == other.n_;
}

bool Dimension::operator!=(const Dimension& other) const { return !(*this == other); }

}  // namespace pmu
