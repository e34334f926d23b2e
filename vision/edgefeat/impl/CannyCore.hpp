// The Canny core on float planes of one size, row r of a plane at plane + r * width, with
// the scratch of its hysteresis kept by the caller so that many small images can share it.
#ifndef VISION_EDGEFEAT_IMPL_CANNYCORE_HPP
#define VISION_EDGEFEAT_IMPL_CANNYCORE_HPP

#include <vector>

namespace qlt {
namespace canny {

struct Scratch {
    // Group numbers of the weak pixels of the previous and of the current row.
    std::vector<int> labels;
    // Flag per group number, 1 once the group touches a strong pixel.
    std::vector<int> flags;
    // The weak pixels in visiting order, and their groups.
    std::vector<int> weakAt, weakGroup;
};

// Marks the edges of the gradient (gx, gy) of magnitude mag in edges (read and written):
// the candidates' pass in raster order, the groups that touch strong pixels, their
// promotion, and the magnitude at every positive pixel. magRows are the rows of mag, for
// samples that fall outside the interior.
void core(const float* gx, const float* gy, const float* mag, float* const* magRows, float* edges,
          int width, int height, float low, float high, Scratch& s);

// magnitude = sqrt(gx^2 + gy^2) for n samples, a square that would be subnormal taken as 0.
void magnitude(const float* gx, const float* gy, float* out, unsigned n);

}  // namespace canny
}  // namespace qlt

#endif
