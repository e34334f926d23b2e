// What the tests of the library's shape graphics share: the shapes' primitives read back as
// bytes, points and index lists, and the parents of scene nodes.
#ifndef PM_VIS_GXHOST_SHAPETESTSUPPORT_HPP
#define PM_VIS_GXHOST_SHAPETESTSUPPORT_HPP

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "GxHostFixture.hpp"

namespace gxhost_test {

using Bytes = std::array<int, 4>;

// Colour k of a primitive as four numbers (RGBA).
inline Bytes colorOf(gxprimitive::Primitive const& p, std::size_t k = 0) {
    unsigned char c[4];
    p.getColor(k, c);
    return {c[0], c[1], c[2], c[3]};
}

inline bool near(gui_objects::Point3d const& a, gui_objects::Point3d const& b, double tolerance) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// Whether node hangs below parent.
inline bool isChildOf(gx::SceneNode const* node, gx::SceneNode const* parent) {
    return node && parent && node->getParent() == parent;
}

}  // namespace gxhost_test

#endif
