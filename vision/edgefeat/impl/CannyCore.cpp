#include "CannyCore.hpp"

#include "Bilinear.hpp"
#include "Simd.hpp"

#include <cmath>
#include <immintrin.h>

namespace qlt {
namespace canny {

namespace {

const float kStrong = 255.0f;

// The magnitude one pixel ahead of (c, r) along (ux, uy): the blend of its four pixels when
// they all lie inside, else the container's sample with its border rules.
inline float ahead(const float* mag, float* const* magRows, int W, int H, float x, float y)
{
    const float flX = std::floor(x);
    const float flY = std::floor(y);
    if (flX >= 0.0f && flY >= 0.0f && flX < float(W - 1) && flY < float(H - 1)) {
        const float* p = mag + int(flY) * W + int(flX);
        return plane::bilinear(p[0], p[1], p[W], p[W + 1], x - flX, y - flY);
    }
    if (x != x || y != y)
        return 0.0f;
    return plane::sampleAt(magRows, unsigned(W), unsigned(H), x, y);
}

}  // namespace

void core(const float* gx, const float* gy, const float* mag, float* const* magRows,
          float* edges, int W, int H, float low, float high, Scratch& s)
{
    s.flags.assign(1, 0);
    s.weakAt.clear();
    s.weakGroup.clear();
    s.labels.assign(2 * std::size_t(W > 0 ? W : 0), 0);
    int* previous = s.labels.data();
    int* current = previous + W;

    // Candidates: gradient maxima across the edge above low, rows and columns 1 ... n - 3.
    for (int r = 1; r <= H - 3; ++r) {
        const int row = r * W;
        for (int c = 1; c <= W - 3; ++c)
            current[c] = 0;
        for (int c = 1; c <= W - 3; ++c) {
            const int at = row + c;
            const float m = mag[at];
            if (m < low)
                continue;
            const float ux = gx[at] / m;
            const float uy = gy[at] / m;
            const float f = ahead(mag, magRows, W, H, c + ux, r + uy);
            const float b = ahead(mag, magRows, W, H, c - ux, r - uy);
            if (!(m > f && m > b))
                continue;
            if (m > high) {
                edges[at] = kStrong;
            } else if (m > low) {
                const float* e = edges + at;
                if (e[-W - 1] == kStrong || e[-W] == kStrong || e[-W + 1] == kStrong ||
                    e[-1] == kStrong) {
                    edges[at] = kStrong;
                } else {
                    int group = previous[c - 1];
                    if (group <= 0)
                        group = previous[c];
                    if (group <= 0)
                        group = previous[c + 1];
                    if (group <= 0)
                        group = current[c - 1];
                    if (group <= 0) {
                        // Group numbers were kept as floats: a count past 2^24 rounds.
                        group = int(float(s.flags.size()));
                        s.flags.push_back(0);
                    }
                    current[c] = group;
                    s.weakAt.push_back(at);
                    s.weakGroup.push_back(group);
                }
            }
        }
        int* t = previous;
        previous = current;
        current = t;
    }

    // Groups with a strong pixel among the eight neighbours of one of their pixels.
    for (std::size_t i = 0; i < s.weakAt.size(); ++i) {
        const float* e = edges + s.weakAt[i];
        if (e[-W - 1] == kStrong || e[-W] == kStrong || e[-W + 1] == kStrong ||
            e[-1] == kStrong || e[1] == kStrong || e[W - 1] == kStrong || e[W] == kStrong ||
            e[W + 1] == kStrong)
            s.flags[s.weakGroup[i]] = 1;
    }
    for (std::size_t i = 0; i < s.weakAt.size(); ++i)
        if (s.flags[s.weakGroup[i]] == 1)
            edges[s.weakAt[i]] = kStrong;

    const unsigned n = unsigned(W) * unsigned(H);
    for (unsigned k = 0; k < n; ++k)
        edges[k] = edges[k] > 0.0f ? mag[k] : 0.0f;
}

void magnitude(const float* gx, const float* gy, float* out, unsigned n)
{
    unsigned k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128 x = _mm_loadu_ps(gx + k), y = _mm_loadu_ps(gy + k);
        _mm_storeu_ps(out + k, _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y))));
    }
    for (; k < n; ++k)
        out[k] = std::sqrt(gx[k] * gx[k] + gy[k] * gy[k]);
}

}  // namespace canny
}  // namespace qlt
