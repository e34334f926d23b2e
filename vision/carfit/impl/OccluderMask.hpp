// Cells of the 100 x 100 occluder mask, shared by the particle search and the fit outputs.
#ifndef CARFIT_IMPL_OCCLUDERMASK_HPP
#define CARFIT_IMPL_OCCLUDERMASK_HPP

#include <cmath>

namespace carfit_mask {

// Column or row of the mask for a position offset into a box of the given extent: 0 to 99,
// 0 for a negative or undefined position.
inline int mask_cell(double offset, double extent) {
    const float g = static_cast<float>(offset * 100 / extent);
    if (std::isnan(g) || g < 0) return 0;
    if (g > 99) return 99;
    return static_cast<int>(g);
}

}  // namespace carfit_mask

#endif
