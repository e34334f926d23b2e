#include "edgefeat/ShapeDescriptor.hpp"

#include "CannyCore.hpp"
#include "Simd.hpp"
#include "common/Check.hpp"
#include "edgefeat/Canny.hpp"
#include "edgefeat/RecursiveGauss.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <immintrin.h>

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
bool patchStatistics(const DARY* patch, Use use, float& mean, float& sd) {
    int count = 0;
    float sum = 0.0f;
    for (unsigned j = 0; j < patch->y(); ++j)
        for (unsigned i = 0; i < patch->x(); ++i)
            if (use(j, i)) {
                ++count;
                sum += patch->fel[j][i];
            }
    if (count == 0) return false;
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

// stretch for the whole groups of eight pixels of one row; returns the first pixel left.
EDGEFEAT_AVX2 unsigned stretchAvx2(float* p, unsigned n, float mean, float sd, bool truncate) {
    const __m256 m = _mm256_set1_ps(mean), gain = _mm256_set1_ps(50.0f / sd);
    const __m256 mid = _mm256_set1_ps(128.0f), top = _mm256_set1_ps(255.0f);
    const __m256 zero = _mm256_setzero_ps();
    unsigned i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 v =
            _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(p + i), m), gain), mid);
        v = _mm256_blendv_ps(v, top, _mm256_cmp_ps(v, top, _CMP_GT_OQ));
        v = _mm256_blendv_ps(v, zero, _mm256_cmp_ps(v, zero, _CMP_LT_OQ));
        if (truncate) v = _mm256_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        _mm256_storeu_ps(p + i, v);
    }
    return i;
}

void stretch(DARY* patch, float mean, float sd, bool truncate) {
    const bool wide = sd > 0.0f && qlt::simd::level() >= qlt::simd::Level::Avx2;
    for (unsigned j = 0; j < patch->y(); ++j)
        for (unsigned i = wide ? stretchAvx2(patch->fel[j], patch->x(), mean, sd, truncate) : 0;
             i < patch->x(); ++i) {
            float v = 128.0f;
            if (sd > 0.0f) {
                v = (patch->fel[j][i] - mean) * (50.0f / sd) + 128.0f;
                if (v > 255.0f) v = 255.0f;
                if (v < 0.0f) v = 0.0f;
            }
            patch->fel[j][i] = truncate ? std::trunc(v) : v;
        }
}

// Integer part toward minus infinity as the bin placement takes it, and the fraction.
void splitCoordinate(float t, int& t0, float& fraction) {
    t0 = t >= 0.0f ? int(std::trunc(t)) : int(std::trunc(double(t) - 1.0));
    fraction = t - float(t0);
}

float sumOfSquares(const std::vector<float>& vec) {
    float s = 0.0f;
    for (float v : vec) s += v * v;
    return s;
}

// Folds an orientation into [0, pi] as a vote takes it.
float foldHalfCircle(float o) {
    while (o > kPi) o = float(o - kPi);
    while (o < 0) o = float(o + kPi);
    return o;
}

// Normalises, clips, renormalises and quantises the votes; without votes every bin carries
// the marker value that the classifiers were trained with.
void finishDescriptor(std::vector<float>& vec) {
    const float squares = sumOfSquares(vec);
    if (!(squares > 0.0f)) {
        for (float& v : vec) v = kNoVotes;
        return;
    }
    // QLTNormalizeVect, whose length is the root of the same sum.
    const float inv = 1.0f / std::sqrt(squares);
    for (float& v : vec) v *= inv;
    bool clipped = false;
    for (float& v : vec)
        if (v > 0.2f) {
            v = 0.2f;
            clipped = true;
        }
    if (clipped) qlt::QLTNormalizeVect(vec);
    for (float& v : vec) v = float(std::min(255.0, std::trunc(v * 512.0)));
}

}  // namespace

void initPatchMask(int size) {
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

void normalize(DARY* patch, int, int, float) {
    VISION_CHECK(patch != 0 && patch->fel != 0);
    VISION_CHECK(patch->x() <= qlt::patch_width && patch->y() <= qlt::patch_height);
    float mean = 0.0f, sd = 0.0f;
    const bool any = patchStatistics(
        patch, [](unsigned j, unsigned i) { return patch_mask.fel[j][i] > 0; }, mean, sd);
    VISION_CHECK(any && "patch mask not initialised");
    stretch(patch, mean, sd, true);
}

void normalize1(DARY* patch, int, int, float) {
    VISION_CHECK(patch != 0 && patch->fel != 0);
    float mean = 0.0f, sd = 0.0f;
    if (!patchStatistics(
            patch, [](unsigned, unsigned) { return true; }, mean, sd))
        return;
    stretch(patch, mean, sd, false);
}

namespace qlt {

void precompute_patch_idx(PatchIndexMatrix& patch_lcpos, PatchIndexMatrix& patch_lrpos, int radius,
                          int nRadius, int nAngle) {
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

void QLTNormalizeVect(std::vector<float>& vec) {
    if (vec.empty()) return;
    const float L = std::sqrt(sumOfSquares(vec));
    if (!(L > 0.0f)) return;
    const float inv = 1.0f / L;
    for (float& v : vec) v *= inv;
}

void QLTPlaceInLogPolIndex(std::vector<float>& vec, float value, float orientation, float ringCoord,
                           float sectorCoord, int nOrientation, int nRing, int nSector,
                           bool fullCircle) {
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
        if (ring < 0 || ring >= nRing) continue;
        const float wr = float(value * ringW[ri]);
        for (int si = 0; si < 2; ++si) {
            int sector = sectors[si];
            if (sector >= nSector) sector = 0;
            if (sector < 0) continue;
            const float ws = float(wr * sectorW[si]);
            for (int oi = 0; oi < 2; ++oi) {
                int o = orients[oi];
                if (o >= nOrientation) o = 0;
                if (o < 0) continue;
                const std::size_t bin = std::size_t((ring * nSector + sector) * 8 + o);
                if (bin >= vec.size()) continue;
                vec[bin] += float(ws * orientW[oi]);
            }
        }
    }
}

void QLTAddLogPolSample(std::vector<float>& vec, DARY* edges, DARY* angle, float orientationOffset,
                        int row, int col, float, float, float ringCoord, float sectorCoord,
                        int nOrientation, int nRing, int nSector) {
    if (row < 0 || col < 0 || unsigned(row) >= edges->y() || unsigned(col) >= edges->x()) return;
    const float w = edges->fel[row][col];
    if (double(w) < 1e-10) return;
    const float maskWeight = (unsigned(row) < patch_mask.y() && unsigned(col) < patch_mask.x())
                                 ? patch_mask.fel[row][col]
                                 : 0.0f;
    const float value = w * maskWeight;
    const float o = foldHalfCircle(angle->fel[row][col] - orientationOffset);
    QLTPlaceInLogPolIndex(vec, value, o, ringCoord, sectorCoord, nOrientation, nRing, nSector,
                          false);
}

void QLTcomputeShape(const PatchIndexMatrix& patch_lcpos, const PatchIndexMatrix& patch_lrpos,
                     DARY* img, std::vector<float>& vec, DARY*& magnitude, DARY*& angle, DARY*& gx,
                     DARY*& gy, DARY*& edges) {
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
                QLTAddLogPolSample(vec, edges, angle, 0, int(y), int(x), float(ring), float(sector),
                                   float(ring), float(sector), 8, 3, 4);
        }

    finishDescriptor(vec);
}

void QLTcomputeShape(const PatchIndexMatrix& patch_lcpos, const PatchIndexMatrix& patch_lrpos,
                     DARY* img, std::vector<float>& vec) {
    DARY *magnitude = nullptr, *angle = nullptr, *gx = nullptr, *gy = nullptr, *edges = nullptr;
    QLTcomputeShape(patch_lcpos, patch_lrpos, img, vec, magnitude, angle, gx, gy, edges);
    delete magnitude;
    delete angle;
    delete gx;
    delete gy;
    delete edges;
}

namespace {

const int kSide = int(patch_width);
const int kPixels = kSide * kSide;

// The orientation coordinate of a vote, 8 atan2(gy, gx) / pi with the angle folded into the
// half circle, as a float computed exactly as the vote computes it.
float orientationCoordinate(float gx, float gy) {
    const float o = foldHalfCircle(std::atan2(gy, gx) - 0.0f);
    return float(float(8 * o) / kPi);
}

// The orientation coordinates of the gradients of a normalised patch, whose pixels are whole
// numbers 0 ... 255: both differences are whole numbers -255 ... 255. A table of the pairs up
// to 191 in size (nearly all of them; it stays small enough for the processor's caches),
// filled as they occur, gives the coordinate of a pair after its first use without calling
// atan2 again. It belongs to the calling thread.
class OrientationTable {
public:
    float at(float gx, float gy) {
        int x, y;
        if (!wholeDifference(gx, x) || !wholeDifference(gy, y)) return orientationCoordinate(gx, gy);
        if (!table_) {
            table_.reset(new float[kEntries]);
            std::fill(table_.get(), table_.get() + kEntries, kUnknown);
        }
        float& t = table_[(y + kLargest) * kRow + x + kLargest];
        // Coordinates are never negative, so a negative entry is one not computed yet.
        if (t < 0.0f) t = orientationCoordinate(gx, gy);
        return t;
    }

private:
    static const int kLargest = 191, kRow = 2 * kLargest + 1, kEntries = kRow * kRow;
    static constexpr float kUnknown = -1.0f;

    // Whether g is one of the whole numbers of the table, with the same bits as that number
    // converted (not a negative zero), and which.
    static bool wholeDifference(float g, int& whole) {
        if (!(g >= -float(kLargest) && g <= float(kLargest))) return false;
        whole = int(g);
        const float back = float(whole);
        return std::memcmp(&back, &g, sizeof g) == 0;
    }

    std::unique_ptr<float[]> table_;
};

thread_local OrientationTable orientations;

// The bins one patch pixel votes into: up to two rings with their weights, and for each the
// same up to two sectors with theirs, as QLTPlaceInLogPolIndex reaches them.
struct PixelVotes {
    int row, col, pixel;
    int rings, sectors;
    int ring[2], sector[2];
    double ringWeight[2], sectorWeight[2];
    // The same as four (ring, sector) pairs in the order of the votes, pair k = (ring k / 2,
    // sector k % 2): the first bin of the pair's eight orientations, kSpareBin for a pair
    // that does not exist, and the pair's two weights.
    int pairBin[4];
    double pairRingWeight[4], pairSectorWeight[4];
};

// Where the votes of a missing pair or orientation go: past the descriptor's bins, in the
// working copy of them.
const int kSpareBin = qlt::ShapeSize;

}  // namespace

struct ShapeDescriber::Work {
    bool lcposFits = false, lrposFits = false;
    std::vector<PixelVotes> votes;
    float gx[kPixels], gy[kPixels], magnitude[kPixels], edges[kPixels];
    float* magnitudeRows[kSide];
    canny::Scratch canny;
    // The pixels that vote into one descriptor and their orientation coordinates.
    const PixelVotes* voter[kPixels];
    float orientation[kPixels];
};

ShapeDescriber::ShapeDescriber(const PatchIndexMatrix& patch_lcpos,
                               const PatchIndexMatrix& patch_lrpos)
    : work_(new Work) {
    Work& w = *work_;
    w.lcposFits = patch_lcpos.size1() == patch_height && patch_lcpos.size2() == patch_width;
    w.lrposFits = patch_lrpos.size1() == patch_height && patch_lrpos.size2() == patch_width;
    for (int r = 0; r < kSide; ++r) w.magnitudeRows[r] = w.magnitude + r * kSide;
    if (!w.lcposFits || !w.lrposFits) return;
    // The pixels in the order the descriptor visits them, rows outermost.
    for (unsigned y = 0; y < patch_height; ++y)
        for (unsigned x = 0; x < patch_width; ++x) {
            const double ringAt = patch_lrpos(x, y);
            const double sectorAt = patch_lcpos(x, y);
            if (!(ringAt > -1 && ringAt < 3 && sectorAt > -1 && sectorAt < 4)) continue;
            PixelVotes v{};
            v.row = int(y);
            v.col = int(x);
            v.pixel = int(y) * kSide + int(x);
            int r0, s0;
            float rf, sf;
            splitCoordinate(float(ringAt), r0, rf);
            splitCoordinate(float(sectorAt), s0, sf);
            const int rings[2] = {r0, r0 + 1};
            const double ringW[2] = {1.0 - rf, rf};
            const int sectors[2] = {s0, s0 + 1};
            const double sectorW[2] = {1.0 - sf, sf};
            for (int i = 0; i < 2; ++i)
                if (rings[i] >= 0 && rings[i] < 3) {
                    v.ring[v.rings] = rings[i];
                    v.ringWeight[v.rings++] = ringW[i];
                }
            for (int i = 0; i < 2; ++i) {
                const int sector = sectors[i] >= 4 ? 0 : sectors[i];
                if (sector >= 0) {
                    v.sector[v.sectors] = sector;
                    v.sectorWeight[v.sectors++] = sectorW[i];
                }
            }
            for (int k = 0; k < 4; ++k) {
                const int ri = k / 2, si = k % 2;
                const bool exists = ri < v.rings && si < v.sectors;
                v.pairBin[k] = exists ? (v.ring[ri] * 4 + v.sector[si]) * 8 : kSpareBin;
                v.pairRingWeight[k] = exists ? v.ringWeight[ri] : 0.0;
                v.pairSectorWeight[k] = exists ? v.sectorWeight[si] : 0.0;
            }
            w.votes.push_back(v);
        }
}

ShapeDescriber::~ShapeDescriber() = default;

void ShapeDescriber::compute(DARY* img, std::vector<float>& vec) {
    Work& w = *work_;
    SHAPE_CHECK((int)vec.size() == ShapeSize, "(int)vec.size() == _ShapeSize");
    VISION_CHECK(img->x() == patch_width && img->y() == patch_height);
    SHAPE_CHECK(w.lcposFits,
                "patch_lcpos.size1() == patch_height && patch_lcpos.size2() == patch_width");
    SHAPE_CHECK(w.lrposFits,
                "patch_lrpos.size1() == patch_height && patch_lrpos.size2() == patch_width");
    VISION_CHECK(img->fel != 0);

    // Central differences without halving, 0 on the outermost rows and columns.
    const int n = kSide;
    for (int r = 0; r < n; ++r) {
        float* x = w.gx + r * n;
        float* y = w.gy + r * n;
        if (r == 0 || r == n - 1) {
            std::fill(x, x + n, 0.0f);
            std::fill(y, y + n, 0.0f);
            continue;
        }
        const float* in = img->fel[r];
        const float* up = img->fel[r - 1];
        const float* down = img->fel[r + 1];
        x[0] = x[n - 1] = y[0] = y[n - 1] = 0.0f;
        for (int c = 1; c + 1 < n; ++c) {
            x[c] = in[c + 1] - in[c - 1];
            y[c] = down[c] - up[c];
        }
    }
    canny::magnitude(w.gx, w.gy, w.magnitude, kPixels);
    std::fill(w.edges, w.edges + kPixels, 0.0f);
    canny::core(w.gx, w.gy, w.magnitude, w.magnitudeRows, w.edges, n, n, 5, 15, w.canny);

    // The voting pixels first, then their orientations in a loop of independent look-ups,
    // then their votes in the same order.
    int voters = 0;
    for (const PixelVotes& v : w.votes) {
        const float e = w.edges[v.pixel];
        w.voter[voters] = &v;
        voters += double(e) < 1e-10 ? 0 : 1;
    }
    OrientationTable& table = orientations;
    for (int k = 0; k < voters; ++k)
        w.orientation[k] = table.at(w.gx[w.voter[k]->pixel], w.gy[w.voter[k]->pixel]);
    // Every voter adds to four pairs of two orientations, in the order of the votes; the
    // additions of missing pairs and orientations go to the spare bins, so that no branch
    // depends on the pixel.
    float bins[qlt::ShapeSize + 2];
    std::copy(vec.begin(), vec.end(), bins);
    bins[kSpareBin] = bins[kSpareBin + 1] = 0.0f;
    for (int k = 0; k < voters; ++k) {
        const PixelVotes& v = *w.voter[k];
        const float value = w.edges[v.pixel] * patch_mask.fel[v.row][v.col];
        const float O = w.orientation[k];
        int o0;
        float of;
        splitCoordinate(O, o0, of);
        const int orients[2] = {o0 >= 8 ? 0 : o0, o0 + 1 >= 8 ? 0 : o0 + 1};
        const double orientW[2] = {1.0 - of, of};
        for (int q = 0; q < 4; ++q) {
            const float wr = float(value * v.pairRingWeight[q]);
            const float ws = float(wr * v.pairSectorWeight[q]);
            const int base = v.pairBin[q];
            for (int oi = 0; oi < 2; ++oi) {
                const int bin = orients[oi] >= 0 && base != kSpareBin ? base + orients[oi]
                                                                      : kSpareBin + oi;
                bins[bin] += float(ws * orientW[oi]);
            }
        }
    }
    std::copy(bins, bins + qlt::ShapeSize, vec.begin());
    finishDescriptor(vec);
}

}  // namespace qlt
