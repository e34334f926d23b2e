/*
 * Builds placements, either the identity or a copy of the caller's nine rotation and three
 * position values, without keeping the caller's pointers.
 */
#include "cadimport/cad/Transform.hpp"

#include <algorithm>

namespace pmi_toolkit {

Transform::Transform()
    : rotation{1, 0, 0, 0, 1, 0, 0, 0, 1}, position{0, 0, 0}, scale(1.0) {}

Transform::Transform(const double* rot, const double* pos, double s) : scale(s) {
    std::copy(rot, rot + 9, rotation);
    std::copy(pos, pos + 3, position);
}

Transform::~Transform() = default;

}  // namespace pmi_toolkit
