#include <cmath>

#include "corvex/mu.hpp"

namespace mu {

double DoubleScalarSinD(double degrees) {
    if (!std::isfinite(degrees)) return std::nan("");
    // Reduce to [0, 360) first, so that large angles keep their exact multiples of 30.
    double d = std::fmod(degrees, 360.0);
    if (d < 0) d += 360.0;
    double sign = 1.0;
    if (d >= 180.0) {
        d -= 180.0;
        sign = -1.0;
    }
    if (d > 90.0) d = 180.0 - d;  // sin(180 - x) = sin x; d now in [0, 90]
    if (d == 0.0) return 0.0;
    if (d == 30.0) return sign * 0.5;
    if (d == 90.0) return sign;
    return sign * std::sin(d * (M_PI / 180.0));
}

}  // namespace mu
