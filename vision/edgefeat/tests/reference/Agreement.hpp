// How a filter's result is compared with the first implementation's. The library's recursive
// passes flush to zero every value that would be subnormal, where the first implementation
// carried such values on: they arise only in the tails that decay toward zero far from any
// structure of the image, over flat black areas. Wherever no subnormal occurs the two results
// are equal bit for bit. Where one occurs, the flushed value and the rounding of the sums that
// would have added it carry a difference into the values of the tail nearby, which are still
// many orders of magnitude below the image's. So every sample must equal the first
// implementation's bit for bit, or else lie in such a tail: the first implementation's value
// below 2^-40 of the input's largest magnitude, and the two values within 2^-60 of it.
#ifndef VISION_EDGEFEAT_TESTS_REFERENCE_AGREEMENT_HPP
#define VISION_EDGEFEAT_TESTS_REFERENCE_AGREEMENT_HPP

#include "edgefeat/ImageContent.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

namespace reference {

// The largest magnitude of an image's samples, the scale of the tails.
inline float largestMagnitude(const qlt::ImageContent& img) {
    float m = 0.0f;
    for (unsigned k = 0; k < img.getSize(); ++k) m = std::fmax(m, std::fabs(img.fel[0][k]));
    return m;
}

// "" when ours agrees with first as above for an input of largest magnitude `scale`, else the
// first sample that does not.
inline std::string disagreement(const qlt::ImageContent& ours, const qlt::ImageContent& first,
                                float scale) {
    if (ours.x() != first.x() || ours.y() != first.y()) return "sizes differ";
    const double tail = std::ldexp(double(scale), -40), near = std::ldexp(double(scale), -60);
    for (unsigned r = 0; r < ours.y(); ++r)
        for (unsigned c = 0; c < ours.x(); ++c) {
            const float a = ours.fel[r][c], b = first.fel[r][c];
            if (std::memcmp(&a, &b, sizeof a) == 0) continue;
            if (std::fabs(double(b)) < tail && std::fabs(double(a) - double(b)) <= near) continue;
            std::ostringstream s;
            s.precision(9);
            s << "pixel (" << r << ", " << c << "): " << a << " vs " << b;
            return s.str();
        }
    return "";
}

}  // namespace reference

#endif
