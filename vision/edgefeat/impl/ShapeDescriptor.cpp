#include "edgefeat/ShapeDescriptor.hpp"

#include "common/Check.hpp"
#include "edgefeat/Canny.hpp"
#include "edgefeat/RecursiveGauss.hpp"

#include <algorithm>
#include <cmath>

// A failed check whose text names the descriptor's constants as its callers know them.
#define SHAPE_CHECK(cond, text) \
    ((cond) ? (void)0 : throw ::vision::CheckFailure(text, __FILE__, __LINE__))

qlt::ImageContent patch_mask(qlt::patch_height, qlt::patch_width, "float", 0.0f);

namespace {

const double kPi = 3.141592653589793;
const double kTwoPi = 6.2831853072;
// The value that every bin of a descriptor without votes receives.
const float kNoVotes = -2147483648.0f;

// Mean and deviation over the pixels where `use` holds, in single precision.
template <typename Use>
bool patchStatistics(const DARY* patch, Use use, float& mean, float& sd)
{
    int count = 0;
    float sum = 0.0f;
    for (unsigned j = 0; j < patch->y(); ++j)
        for (unsigned i = 0; i < patch->x(); ++i)
            if (use(j, i)) {
                ++count;
                sum += patch->fel[j][i];
            }
    if (count == 0)
        return false;
    mean = sum / count;
    float var = 0.0f;
    for (unsigned j = 0; j < patch->y(); ++j)
        for (unsigned i = 0; i < patch->x(); ++i)
            if (use(j, i)) {
                const float d = mean - patch->fel[j][i];
                var += d * d;
            }
    sd = std::sqrt(var / count);
    return true;
}

void stretch(DARY* patch, float mean, float sd, bool truncate)
{
    for (unsigned j = 0; j < patch->y(); ++j)
        for (unsigned i = 0; i < patch->x(); ++i) {
            float v = 128.0f;
            if (sd > 0.0f) {
                v = (patch->fel[j][i] - mean) * (50.0f / sd) + 128.0f;
                if (v > 255.0f)
                    v = 255.0f;
                if (v < 0.0f)
                    v = 0.0f;
            }
            patch->fel[j][i] = truncate ? std::trunc(v) : v;
        }
}

// Integer part toward minus infinity as the bin placement takes it, and the fraction.
void splitCoordinate(float t, int& t0, float& fraction)
{
    t0 = t >= 0.0f ? int(std::trunc(t)) : int(std::trunc(double(t) - 1.0));
    fraction = t - float(t0);
}

float sumOfSquares(const std::vector<float>& vec)
{
    float s = 0.0f;
    for (float v : vec)
        s += v * v;
    return s;
}

}  // namespace

void initPatchMask(int size)
{
    VISION_CHECK(size > 0 && size <= int(qlt::patch_width));
    const int r = size / 2;
    const int R2 = r * r;
    const float s2 = float(R2 * 0.9);
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) {
            const int d2 = (i - r) * (i - r) + (j - r) * (j - r);
            patch_mask.fel[j][i] = R2 > d2 ? std::exp(-d2 / s2) : 0.0f;
        }
}

void normalize(DARY* patch, int, int, float)
{
    VISION_CHECK(patch != 0 && patch->fel != 0);
    VISION_CHECK(patch->x() <= qlt::patch_width && patch->y() <= qlt::patch_height);
    float mean = 0.0f, sd = 0.0f;
    const bool any =
        patchStatistics(patch, [](unsigned j, unsigned i) { return patch_mask.fel[j][i] > 0; },
                        mean, sd);
    VISION_CHECK(any && "patch mask not initialised");
    stretch(patch, mean, sd, true);
}

void normalize1(DARY* patch, int, int, float)
{
    VISION_CHECK(patch != 0 && patch->fel != 0);
    float mean = 0.0f, sd = 0.0f;
    if (!patchStatistics(patch, [](unsigned, unsigned) { return true; }, mean, sd))
        return;
    stretch(patch, mean, sd, false);
}

namespace qlt {

void precompute_patch_idx(PatchIndexMatrix& patch_lcpos, PatchIndexMatrix& patch_lrpos,
                          int radius, int nRadius, int nAngle)
{
    VISION_CHECK(radius > 0);
    const unsigned n = unsigned(2 * radius + 1);
    patch_lcpos.resize(n, n, false);
    patch_lrpos.resize(n, n, false);
    const float fa = float(nAngle / kTwoPi);
    for (unsigned a = 0; a < n; ++a)
        for (unsigned b = 0; b < n; ++b) {
            const int dx = int(a) - radius;
            const int dy = int(b) - radius;
            patch_lcpos(a, b) = (kPi + std::atan2(double(dy), double(dx))) * fa;
            const float dist = std::sqrt(float(dy * dy + dx * dx));
            const float rel = dist / float(radius);
            const float shifted = rel + 1.0f;
            const float lg = std::log(shifted);
            patch_lrpos(a, b) = lg * float(nRadius);
        }
}

void QLTNormalizeVect(std::vector<float>& vec)
{
    if (vec.empty())
        return;
    const float L = std::sqrt(sumOfSquares(vec));
    if (!(L > 0.0f))
        return;
    const float inv = 1.0f / L;
    for (float& v : vec)
        v *= inv;
}

void QLTPlaceInLogPolIndex(std::vector<float>& vec, float value, float orientation,
                           float ringCoord, float sectorCoord, int nOrientation, int nRing,
                           int nSector, bool fullCircle)
{
    const double D = fullCircle ? kTwoPi : kPi;
    const float O = float(float(nOrientation * orientation) / D);
    int r0, s0, o0;
    float rf, sf, of;
    splitCoordinate(ringCoord, r0, rf);
    splitCoordinate(sectorCoord, s0, sf);
    splitCoordinate(O, o0, of);
    const int rings[2] = {r0, r0 + 1};
    const double ringW[2] = {1.0 - rf, rf};
    const int sectors[2] = {s0, s0 + 1};
    const double sectorW[2] = {1.0 - sf, sf};
    const int orients[2] = {o0, o0 + 1};
    const double orientW[2] = {1.0 - of, of};
    for (int ri = 0; ri < 2; ++ri) {
        const int ring = rings[ri];
        if (ring < 0 || ring >= nRing)
            continue;
        const float wr = float(value * ringW[ri]);
        for (int si = 0; si < 2; ++si) {
            int sector = sectors[si];
            if (sector >= nSector)
                sector = 0;
            if (sector < 0)
                continue;
            const float ws = float(wr * sectorW[si]);
            for (int oi = 0; oi < 2; ++oi) {
                int o = orients[oi];
                if (o >= nOrientation)
                    o = 0;
                if (o < 0)
                    continue;
                const std::size_t bin = std::size_t((ring * nSector + sector) * 8 + o);
                if (bin >= vec.size())
                    continue;
                vec[bin] += float(ws * orientW[oi]);
            }
        }
    }
}

void QLTAddLogPolSample(std::vector<float>& vec, DARY* edges, DARY* angle,
                        float orientationOffset, int row, int col, float, float,
                        float ringCoord, float sectorCoord, int nOrientation, int nRing,
                        int nSector)
{
    if (row < 0 || col < 0 || unsigned(row) >= edges->y() || unsigned(col) >= edges->x())
        return;
    const float w = edges->fel[row][col];
    if (double(w) < 1e-10)
        return;
    const float maskWeight = (unsigned(row) < patch_mask.y() && unsigned(col) < patch_mask.x())
                                 ? patch_mask.fel[row][col]
                                 : 0.0f;
    const float value = w * maskWeight;
    float o = angle->fel[row][col] - orientationOffset;
    while (o > kPi)
        o = float(o - kPi);
    while (o < 0)
        o = float(o + kPi);
    QLTPlaceInLogPolIndex(vec, value, o, ringCoord, sectorCoord, nOrientation, nRing, nSector,
                          false);
}

void QLTcomputeShape(const PatchIndexMatrix& patch_lcpos, const PatchIndexMatrix& patch_lrpos,
                     DARY* img, std::vector<float>& vec, DARY*& magnitude, DARY*& angle,
                     DARY*& gx, DARY*& gy, DARY*& edges)
{
    SHAPE_CHECK((int)vec.size() == ShapeSize, "(int)vec.size() == _ShapeSize");
    VISION_CHECK(img->x() == patch_width && img->y() == patch_height);
    VISION_CHECK(patch_lcpos.size1() == patch_height && patch_lcpos.size2() == patch_width);
    VISION_CHECK(patch_lrpos.size1() == patch_height && patch_lrpos.size2() == patch_width);
    VISION_CHECK(img->fel != 0);

    magnitude = new DARY(patch_height, patch_width, "float");
    angle = new DARY(patch_height, patch_width, "float");
    gx = new DARY(img->y(), img->x(), "float");
    gy = new DARY(img->y(), img->x(), "float");
    edges = new DARY(img->y(), img->x(), "float");

    gradAngle(img, gx, gy, magnitude, angle);
    edges->set(0.0f);
    cannyEdges(gx, gy, magnitude, edges, 5, 15);

    for (unsigned y = 0; y < patch_height; ++y)
        for (unsigned x = 0; x < patch_width; ++x) {
            const double ring = patch_lrpos(x, y);
            const double sector = patch_lcpos(x, y);
            if (ring > -1 && ring < 3 && sector > -1 && sector < 4)
                QLTAddLogPolSample(vec, edges, angle, 0, int(y), int(x), float(ring),
                                   float(sector), float(ring), float(sector), 8, 3, 4);
        }

    // Without votes the length is 0; every bin then carries the marker value that the
    // classifiers were trained with.
    if (!(sumOfSquares(vec) > 0.0f)) {
        for (float& v : vec)
            v = kNoVotes;
        return;
    }
    QLTNormalizeVect(vec);
    bool clipped = false;
    for (float& v : vec)
        if (v > 0.2f) {
            v = 0.2f;
            clipped = true;
        }
    if (clipped)
        QLTNormalizeVect(vec);
    for (float& v : vec)
        v = float(std::min(255.0, std::trunc(v * 512.0)));
}

void QLTcomputeShape(const PatchIndexMatrix& patch_lcpos, const PatchIndexMatrix& patch_lrpos,
                     DARY* img, std::vector<float>& vec)
{
    DARY *magnitude = nullptr, *angle = nullptr, *gx = nullptr, *gy = nullptr,
         *edges = nullptr;
    QLTcomputeShape(patch_lcpos, patch_lrpos, img, vec, magnitude, angle, gx, gy, edges);
    delete magnitude;
    delete angle;
    delete gx;
    delete gy;
    delete edges;
}

}  // namespace qlt
