/*
 * Rates how well a projected wire model fits an image by walking sample points along its visible
 * edges and comparing each with the picture. The two chamfer scores take the root mean square
 * distance to Canny edges, the soft boundary score averages distances to nearby boundary pixels
 * weighted by their strength, and the model score averages the absolute dot product of gradient
 * and edge direction. All four use the same sampling, in which x is the column and y the row. The
 * chamfer maps are indexed column first, unlike the images.
 */
#include "carfit/EdgeScoring.hpp"

#include "common/Check.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Distances are in thirds of a pixel; 25 (about 8 pixels) is where a sample stops counting.
constexpr int kFar = 10000;
// Because of this cap no chamfer score exceeds 25 / 3, about 8.33 pixels.
constexpr int kCap = 25;

// A point on a projected edge, in fractional pixels; it may lie outside the image, so users
// truncate and test it before indexing.
struct Sample {
    double x;
    double y;
    // Unit direction of the sample's edge, from its second end towards its first.
    double ux;
    double uy;
};

// Truncates a position towards zero; false when it is not a finite pixel index of any image.
bool toPixel(double v, long& out) {
    // Written as a negated comparison so that NaN fails as well. The bound also keeps the casts to
    // long, and later to int, within range. Truncation takes -0.5 to 0, which counts as the first
    // pixel.
    if (!(std::fabs(v) < 1e9)) return false;
    out = static_cast<long>(v);
    return true;
}

bool inside(const cv::Mat& image, long x, long y) {
    return x >= 0 && y >= 0 && x < image.cols && y < image.rows;
}

// The pixels are read as single unsigned chars, so another depth or channel count would be
// misread.
void checkGray(const cv::Mat& image) { VISION_CHECK(image.type() == CV_8UC1); }

// Samples along the visible edges: s = longest visible edge / divisions, and every edge at least
// s long gets floor(L / s) samples stepping from its second end towards its first.
std::vector<Sample> sampleEdges(const std::vector<point>& pts2d, const std::vector<bool>& visible,
                                const Mesh& mesh, float divisions) {
    // The flags run parallel to the mesh edges, one for each.
    VISION_CHECK(visible.size() == mesh.edges.size());
    const long n = static_cast<long>(pts2d.size());
    // Hidden edges keep length 0 and so cannot set the step.
    std::vector<float> lengths(mesh.edges.size(), 0.0f);
    float longest = 0.0f;
    for (std::size_t k = 0; k < mesh.edges.size(); ++k) {
        if (!visible[k]) continue;
        const edge& e = mesh.edges[k];
        // Only visible edges have their vertex numbers checked; the second loop skips hidden edges
        // too, so an unchecked number is never used as an index.
        VISION_CHECK(e.vertex_a >= 0 && e.vertex_a < n && e.vertex_b >= 0 && e.vertex_b < n);
        const point& a = pts2d[e.vertex_a];
        const point& b = pts2d[e.vertex_b];
        lengths[k] = static_cast<float>(std::sqrt((a.x - b.x) * (a.x - b.x) +
                                                  (a.y - b.y) * (a.y - b.y)));
        if (lengths[k] > longest) longest = lengths[k];
    }
    std::vector<Sample> samples;
    // With a longest edge of 150 and 15 divisions the step is 10: an edge of 47 gets samples 10,
    // 20, 30 and 40 pixels from its second end, and one of 9 gets none.
    const float step = longest / divisions;
    // Degenerate or non-finite models give no step to walk with.
    if (!(step > 0.0f) || !std::isfinite(step)) return samples;
    for (std::size_t k = 0; k < mesh.edges.size(); ++k) {
        const float L = lengths[k];
        // The negated test also drops an edge of NaN length, which never became the longest one
        // above.
        if (!visible[k] || !(L >= step)) continue;
        const point& a = pts2d[mesh.edges[k].vertex_a];
        const point& b = pts2d[mesh.edges[k].vertex_b];
        const double ux = (a.x - b.x) / L, uy = (a.y - b.y) / L;
        const int m = static_cast<int>(std::floor(L / step));
        // Starts at 1, so the second end itself is not sampled, and corners shared by several
        // edges are not counted from that side.
        for (int i = 1; i <= m; ++i) {
            const double d = static_cast<double>(i) * step;
            samples.push_back({b.x + d * ux, b.y + d * uy, ux, uy});
        }
    }
    return samples;
}

// The 3-4 chamfer map of the Canny edges, passes restricted to the window. Each pass reads
// only cells it has already visited in row order (the anti-diagonal neighbour is the one of the
// previous row), which makes the two passes give the exact 3-4 distance.
ChamferMap chamferMap(const cv::Mat& image, int x0, int x1, int y0, int y1) {
    checkGray(image);
    cv::Mat edges;
    // Canny sees the whole image even when the window is small, so the edge pixels do not depend
    // on the window.
    cv::Canny(image, edges, 230, 250, 3);
    const int W = image.cols, H = image.rows;
    // Cells begin far above the cap, so one that neither pass lowers counts as a full miss later.
    ChamferMap D(W, std::vector<int>(H, kFar));
    for (int y = 0; y < H; ++y) {
        const unsigned char* row = edges.ptr<unsigned char>(y);
        for (int x = 0; x < W; ++x)
            if (row[x] != 0) D[x][y] = 0;
    }
    // The window is half open, x0 up to but not including x1, and is clipped to the image before
    // it serves as an index range.
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, W);
    y1 = std::min(y1, H);
    // Leaves a rim of one cell, so the neighbour reads stay inside the map; a window under three
    // cells wide or high gets no pass at all. A side step costs 3 and a diagonal 4, so a cell two
    // columns and one row from an edge pixel gets 3 + 4 = 7 thirds, 2.33 pixels against a true
    // 2.24.
    for (int y = y0 + 1; y <= y1 - 2; ++y) {
        for (int x = x0 + 1; x <= x1 - 2; ++x) {
            D[x][y] = std::min({D[x][y], D[x][y - 1] + 3, D[x - 1][y - 1] + 4, D[x - 1][y] + 3,
                                D[x + 1][y - 1] + 4});
        }
    }
    // Runs backwards to bring in edges from below and from the right. It builds on the values of
    // the first pass, so the two cannot be swapped or merged.
    for (int y = y1 - 2; y >= y0 + 1; --y) {
        for (int x = x1 - 2; x >= x0 + 1; --x) {
            D[x][y] = std::min({D[x][y], D[x][y + 1] + 3, D[x + 1][y + 1] + 4, D[x + 1][y] + 3,
                                D[x - 1][y + 1] + 4});
        }
    }
    return D;
}

// A sample outside the image is as far from every edge as the cap allows.
float chamferScore(const ChamferMap& D, const cv::Mat& image, const std::vector<Sample>& samples) {
    std::int64_t sum = 0;
    for (const Sample& s : samples) {
        long x, y;
        int v = kCap;
        if (toPixel(s.x, x) && toPixel(s.y, y) && inside(image, x, y)) v = D[x][y];
        // Squares are summed as integers, so no rounding builds up: 6 thirds add 36, and anything
        // from 25 up adds 625.
        sum += v < kCap ? static_cast<std::int64_t>(v) * v : kCap * kCap;
    }
    // The division by 3 turns thirds into pixels: two samples at 0 and 6 give sqrt(18) / 3, about
    // 1.41.
    return std::sqrt(static_cast<float>(sum) / static_cast<float>(samples.size())) / 3.0f;
}

}  // namespace

// Hands out the map with each cell limited to 0 to 25 thirds of a pixel. The scores below work on
// the uncapped map and apply the cap while summing.
void EdgeScoring::DistanceTransform(const cv::Mat& image, int x0, int x1, int y0, int y1,
                                    ChamferMap& D) {
    D = chamferMap(image, x0, x1, y0, y1);
    for (std::vector<int>& column : D)
        for (int& v : column) v = std::min(v, kCap);
}

// Measures against the edges of the whole image, recomputing the map on each call.
float EdgeScoring::SimpleChamferMatching(const cv::Mat& image, const std::vector<point>& pts2d,
                                         const std::vector<bool>& visible, const Mesh& mesh) {
    const std::vector<Sample> samples = sampleEdges(pts2d, visible, mesh, 15.0f);
    const ChamferMap D = chamferMap(image, 0, image.cols, 0, image.rows);
    return chamferScore(D, image, samples);
}

// The same score with the passes limited to a window. Outside it, and on its rim, a cell is 0 on
// an edge pixel and otherwise counts as a full miss, so samples there are charged the cap unless
// they hit an edge exactly.
float EdgeScoring::ComplexChamferMatching(const cv::Mat& image, const std::vector<point>& pts2d,
                                          const std::vector<bool>& visible, const Mesh& mesh,
                                          int x0, int x1, int y0, int y1) {
    const std::vector<Sample> samples = sampleEdges(pts2d, visible, mesh, 15.0f);
    const ChamferMap D = chamferMap(image, x0, x1, y0, y1);
    return chamferScore(D, image, samples);
}

// For each sample, looks at up to eleven positions around it and keeps the smallest distance
// divided by boundary strength; the result is the mean over the samples.
float EdgeScoring::SoftBoundaryScore(const cv::Mat& boundary, const std::vector<point>& pts2d,
                                     const std::vector<bool>& visible, const Mesh& mesh) {
    checkGray(boundary);
    const std::vector<Sample> samples = sampleEdges(pts2d, visible, mesh, 15.0f);
    const int W = boundary.cols, H = boundary.rows;
    float sum = 0.0f;
    for (const Sample& s : samples) {
        long cx, cy;
        // The charge for a sample that finds no boundary pixel, and also the most a sample can
        // add.
        float value = 50.0f;
        if (toPixel(s.x, cx) && toPixel(s.y, cy)) {
            const float ux = static_cast<float>(s.ux), uy = static_cast<float>(s.uy);
            for (int o = -5; o <= 5; ++o) {
                long col = cx, row = cy + o;
                // Here the walk goes by columns, with the row following the perpendicular to the
                // edge. For direction (0.6, -0.8) and o = 4 the row moves by 4 / 0.8 * 0.6 = 3,
                // and (4, 3) is at right angles to the edge.
                if (uy < -0.05f) {
                    col = cx + o;
                    const float across = static_cast<float>(cy) +
                                         static_cast<float>(o / (-uy)) * ux;
                    if (!toPixel(std::floor(across), row)) continue;
                }
                if (!(col > 0 && col < W && row > 0 && row < H)) continue;
                const float b =
                    boundary.at<unsigned char>(static_cast<int>(row), static_cast<int>(col)) /
                    255.0f;
                // A pixel without boundary strength is passed over, since the division below would
                // have a zero divisor.
                if (!(b > 0.0f)) continue;
                const float dc = static_cast<float>(col - cx), dr = static_cast<float>(row - cy);
                // Weak boundaries count as further away: 3 pixels at strength 0.5 cost 6, as much
                // as 6 pixels at full strength.
                const float probe = std::sqrt(dc * dc + dr * dr) / b;
                // Both branches keep the smaller value, since value is still 50 when o is -5.
                if (o == -5)
                    value = probe < 50.0f ? probe : 50.0f;
                else
                    value = std::min(value, probe);
            }
        }
        sum += value;
    }
    return sum / static_cast<float>(samples.size());
}

float EdgeScoring::Score_Model(const cv::Mat& intensity, const cv::Mat& gradient_x,
                               const cv::Mat& gradient_y, const std::vector<point>& pts2d,
                               const std::vector<bool>& visible, const Mesh& mesh) {
    checkGray(intensity);
    checkGray(gradient_x);
    checkGray(gradient_y);
    // Positions are tested against the intensity image alone, so the gradients have to share its
    // size.
    VISION_CHECK(gradient_x.size() == intensity.size() && gradient_y.size() == intensity.size());
    const std::vector<Sample> samples = sampleEdges(pts2d, visible, mesh, 10.0f);
    float sum = 0.0f;
    for (const Sample& s : samples) {
        long cx, cy;
        // A skipped sample adds nothing but still counts in the divisor, so a model partly outside
        // the image scores lower.
        if (!toPixel(s.x, cx) || !toPixel(s.y, cy)) continue;
        // The edge direction turned by a quarter, so the search runs across the edge and moves the
        // sample to the strongest intensity step nearby.
        const cv::Point b = Distance_From_Local_Edge_Maxima(
            intensity, cv::Point(static_cast<int>(cx), static_cast<int>(cy)),
            point(-s.uy, s.ux, 0.0));
        // A position outside the image has no gradient to align.
        if (!inside(intensity, b.x, b.y)) continue;
        float gx = gradient_x.at<unsigned char>(b.y, b.x);
        float gy = gradient_y.at<unsigned char>(b.y, b.x);
        const float norm = std::sqrt(gx * gx + gy * gy);
        // A zero gradient is left alone, which avoids dividing by zero, and adds 0 to the sum.
        if (norm != 0.0f) {
            gx /= norm;
            gy /= norm;
        }
        // The absolute value makes the direction in which the edge was listed irrelevant.
        sum += std::fabs(gx * static_cast<float>(s.ux) + gy * static_cast<float>(s.uy));
    }
    return sum / static_cast<float>(samples.size());
}

// Returns a position, not a distance: the pixel at which the intensity jumps most from the
// previous step along n, or p itself when nothing changes.
cv::Point EdgeScoring::Distance_From_Local_Edge_Maxima(const cv::Mat& image, cv::Point p,
                                                       point n) {
    checkGray(image);
    cv::Point result = p;
    int best = 0;
    // The pixel of step j along the line; false where it leaves the image.
    auto at = [&](int j, cv::Point& pos) {
        // Each step moves one column and the row follows n: for n = (0.8, 0.6), step 4 moves 4
        // columns and 4 / 0.8 * 0.6 = 3 rows. A nearly vertical n would divide by almost zero, so
        // the walk then goes by rows.
        long col = static_cast<long>(p.x) + j, row;
        if (std::fabs(n.x) > 0.001) {
            const double r = p.y + static_cast<double>(static_cast<float>(j / n.x)) * n.y;
            if (!toPixel(r, row)) return false;
        } else {
            col = p.x;
            row = static_cast<long>(p.y) + j;
        }
        if (!inside(image, col, row)) return false;
        pos = cv::Point(static_cast<int>(col), static_cast<int>(row));
        return true;
    };
    cv::Point pos;
    // Step -11 is read only to give step -10 something to be compared with; it cannot be the
    // result.
    bool havePrevious = at(-11, pos);
    int previous = havePrevious ? image.at<unsigned char>(pos) : 0;
    for (int j = -10; j <= 10; ++j) {
        if (!at(j, pos)) {
            // After a gap the next pixel has no predecessor, so a jump across the gap is not
            // counted.
            havePrevious = false;
            continue;
        }
        const int value = image.at<unsigned char>(pos);
        // The strict comparison keeps the earliest of equal jumps.
        if (havePrevious && std::abs(value - previous) > best) {
            best = std::abs(value - previous);
            result = pos;
        }
        previous = value;
        havePrevious = true;
    }
    return result;
}
