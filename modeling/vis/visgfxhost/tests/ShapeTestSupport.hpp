// What the tests of the library's shape graphics share: the shapes' primitives read back as
// bytes, points and index lists, and the parents of scene nodes.
#ifndef PM_VIS_GXHOST_SHAPETESTSUPPORT_HPP
#define PM_VIS_GXHOST_SHAPETESTSUPPORT_HPP

#include <array>
#include <cctype>
#include <memory>
#include <string>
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

// The graphics the global factory makes for a data node, owned by the test.
template <class T>
std::unique_ptr<T> drawn(pm_vis::DataI* data) {
    pm_vis::GfxI* made = nullptr;
    pm_vis::get_gfx_factory()->create(data, made);
    EXPECT_NE(dynamic_cast<T*>(made), nullptr) << data->signature();
    return std::unique_ptr<T>(dynamic_cast<T*>(made));
}

// The name of a table case from its text: letters and digits kept, anything else '_'.
template <class Info>
std::string caseName(Info const& info) {
    std::string name = info.param.what;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

}  // namespace gxhost_test

#endif
