#include "testutil/Compare.hpp"

#include <cmath>

namespace pmtest {

bool close(double a, double b, double absTol, double relTol) {
    if (std::isnan(a) || std::isnan(b)) return false;
    if (a == b) return true;
    // An infinite tolerance term must not make a finite value close to an infinity.
    if (std::isinf(a) || std::isinf(b)) return false;
    double scale = std::fmax(std::fabs(a), std::fabs(b));
    return std::fabs(a - b) <= absTol + relTol * scale;
}

}  // namespace pmtest
