/*
 * Runs the Canny detector on inputs whose edges are known in advance, then on a drawn scene where
 * OpenCV is the reference. The CannyCore tests use small images or a HandGradient, which bypasses
 * differentiation and sets gradient and magnitude directly, so that suppression, thresholds and
 * linking can be checked pixel by pixel. The CannyReference tests run a wrapper on shapesImage,
 * recompute its gradient with the separate derivative filters, and hand both to compareWithOpenCV.
 */
#include "edgefeat/Canny.hpp"

#include "TestSupport.hpp"
#include "edgefeat/RecursiveGauss.hpp"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <utility>
#include <vector>

using namespace edgefeat_test;

namespace {

// Hand-made gradient for the core: listed pixels get magnitude m with the gradient along y
// (or along x), every other pixel is 0.
struct HandGradient {
    HandGradient(unsigned rows, unsigned cols)
        : gx(floatImage(rows, cols)), gy(floatImage(rows, cols)), mag(floatImage(rows, cols)),
          edges(floatImage(rows, cols)) {}
    // Sets one gradient component together with the magnitude, because the core takes the
    // magnitude as a separate input and both must describe the same pixel.
    void put(int r, int c, float m, bool alongY = true) {
        (alongY ? gy : gx)->fel[r][c] = m;
        mag->fel[r][c] = m;
    }
    void run(float low, float high) {
        // The edge image is input as well as output: positive pixels in it act as seeds, so a
        // second run on the same object would start from the first one's edges.
        cannyEdges(gx.get(), gy.get(), mag.get(), edges.get(), low, high);
    }
    Image gx, gy, mag, edges;
};

// The central difference is not halved: column 9 gets 100 - 0 = 100, while columns 8 and 10 get
// 50, so column 9 is a strict maximum and keeps its magnitude as the edge value.
TEST(CannyCore, PlateauColumnIsTheOnlyEdge) {
    const int H = 12, W = 16;
    Image in =
        floatImage(H, W, [](int, int c) { return c <= 8 ? 0.0f : (c == 9 ? 50.0f : 100.0f); });
    Image edges = floatImage(H, W);
    cannyEdges(in.get(), edges.get(), 5, 15);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            const bool edge = c == 9 && r >= 1 && r <= H - 3;
            EXPECT_EQ(edges->fel[r][c], edge ? 100.0f : 0.0f) << r << "," << c;
        }
}

// A bare step gives columns 7 and 8 the same difference of 100. Neither exceeds the other, so
// suppression drops both.
TEST(CannyCore, TwoPixelRidgeGivesNoEdge) {
    Image in = floatImage(12, 16, [](int, int c) { return c < 8 ? 0.0f : 100.0f; });
    Image edges = floatImage(12, 16);
    cannyEdges(in.get(), edges.get(), 5, 15);
    for (unsigned k = 0; k < edges->getSize(); ++k) ASSERT_EQ(edges->fel[0][k], 0.0f);
}

TEST(CannyCore, WeakChainTouchingStrongPixelBelowIsPromoted) {
    for (bool withStrong : {true, false}) {
        HandGradient g(14, 12);
        // The gradient runs along x, across the chain. Along y each pixel would tie with its equal
        // neighbours and be suppressed.
        for (int r = 2; r <= 8; ++r) g.put(r, 5, 10.0f, false);
        if (withStrong) g.put(9, 5, 20.0f, false);
        g.run(5, 15);
        for (int r = 2; r <= 8; ++r) EXPECT_EQ(g.edges->fel[r][5], withStrong ? 10.0f : 0.0f) << r;
        EXPECT_EQ(g.edges->fel[9][5], withStrong ? 20.0f : 0.0f);
    }
}

// The vertex (6, 6) touches both (5, 5) and (5, 7), yet belongs to the left arm's group alone. The
// strong pixel promotes the group of (5, 7), and that promotion does not pass through the vertex
// to the left arm.
TEST(CannyCore, OnlyTheArmOfAVThatTouchesAStrongPixelIsPromoted) {
    HandGradient g(12, 14);
    const std::vector<std::pair<int, int>> left = {{2, 2}, {3, 3}, {4, 4}, {5, 5}};
    const std::vector<std::pair<int, int>> right = {{2, 10}, {3, 9}, {4, 8}, {5, 7}};
    for (auto p : left) g.put(p.first, p.second, 10.0f);
    for (auto p : right) g.put(p.first, p.second, 10.0f);
    g.put(6, 6, 10.0f);  // the vertex joins the left arm's group
    g.put(6, 8, 20.0f);  // strong, after the right arm in scan order, next to (5, 7) only
    g.run(5, 15);
    for (auto p : right)
        EXPECT_EQ(g.edges->fel[p.first][p.second], 10.0f) << p.first << "," << p.second;
    for (auto p : left)
        EXPECT_EQ(g.edges->fel[p.first][p.second], 0.0f) << p.first << "," << p.second;
    EXPECT_EQ(g.edges->fel[6][6], 0.0f);
    EXPECT_EQ(g.edges->fel[6][8], 20.0f);
}

TEST(CannyCore, EdgesStayInsideTheScannedRange) {
    unsigned seed = 7;
    Image in = floatImage(21, 21, [&](int, int) {
        // Unsigned arithmetic wraps by definition, so the fixed seed yields the same noise on each
        // run.
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 16) % 256);
    });
    Image edges = floatImage(21, 21);
    cannyEdges(in.get(), edges.get(), 5, 15);
    int count = 0;
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 21; ++c)
            if (edges->fel[r][c] > 0) {
                ++count;
                EXPECT_TRUE(r >= 1 && r <= 18 && c >= 1 && c <= 18) << r << "," << c;
            }
    // Without this the range check above would also pass on an empty edge image.
    EXPECT_GT(count, 0);
}

TEST(CannyCore, PositiveEntryPixelsBecomeEdges) {
    HandGradient g(10, 10);
    g.mag->fel[4][4] = 3.0f;  // below the low threshold, no candidate
    g.edges->fel[4][4] = 1.0f;
    g.run(5, 15);
    EXPECT_EQ(g.edges->fel[4][4], 3.0f);
    EXPECT_EQ(failedCheck([&] { g.run(0, 15); }), "low > 0");
}

// A filled rectangle and a disc, smoothed so that their edges have a single-pixel maximum.
Image shapesImage(int H, int W) {
    // The shapes stay apart: the rectangle ends at column 59 and the disc begins at column 77. An
    // unsmoothed step would produce the tie that TwoPixelRidgeGivesNoEdge shows to be suppressed.
    Image raw = floatImage(H, W, [](int r, int c) {
        float v = 40.0f;
        if (r >= 20 && r < 70 && c >= 15 && c < 60) v = 200.0f;
        const float dr = r - 60.0f, dc = c - 105.0f;
        if (dr * dr + dc * dc <= 28.0f * 28.0f) v = 140.0f;
        return v;
    });
    Image smoothed = floatImage(H, W);
    smooth(raw.get(), smoothed.get(), 1.5f);
    return smoothed;
}

// The margin must be at least 1, since shareNear reads the neighbours of these pixels without a
// bounds check.
std::vector<std::pair<int, int>> edgePixels(const cv::Mat& m, int margin) {
    std::vector<std::pair<int, int>> p;
    for (int r = margin; r < m.rows - margin; ++r)
        for (int c = margin; c < m.cols - margin; ++c)
            if (m.at<unsigned char>(r, c) != 0) p.emplace_back(r, c);
    return p;
}

// The share of the pixels of `a` that have a pixel of `b` within one pixel (8-neighbourhood).
double shareNear(const std::vector<std::pair<int, int>>& a, const cv::Mat& b) {
    // An empty list counts as no agreement, which fails the 0.95 limit and avoids dividing by
    // zero.
    if (a.empty()) return 0;
    int near = 0;
    for (auto p : a) {
        bool found = false;
        for (int dr = -1; dr <= 1 && !found; ++dr)
            for (int dc = -1; dc <= 1 && !found; ++dc)
                found = b.at<unsigned char>(p.first + dr, p.second + dc) != 0;
        near += found;
    }
    return double(near) / double(a.size());
}

// Feeds OpenCV the same gradient (fixed point, 16 units per gray level) and compares.
void compareWithOpenCV(const qlt::ImageContent& gx, const qlt::ImageContent& gy,
                       const qlt::ImageContent& edges, float low, float high) {
    const int H = int(gx.y()), W = int(gx.x());
    const float unit = 16.0f;
    cv::Mat dx(H, W, CV_16SC1), dy(H, W, CV_16SC1), ours(H, W, CV_8UC1), theirs;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            dx.at<short>(r, c) = short(std::lround(gx.fel[r][c] * unit));
            dy.at<short>(r, c) = short(std::lround(gy.fel[r][c] * unit));
            ours.at<unsigned char>(r, c) = edges.fel[r][c] > 0 ? 255 : 0;
        }
    // The thresholds carry the same factor of 16 as the gradient, and the last argument selects
    // the Euclidean magnitude.
    cv::Canny(dx, dy, theirs, low * unit, high * unit, true);
    // Neither detector marks the outermost rows and columns alike; compare inside.
    const int margin = 3;
    const auto a = edgePixels(ours, margin);
    const auto b = edgePixels(theirs, margin);
    // The outlines measure about 190 pixels for the rectangle and 176 for the disc, so 300 shows
    // that both shapes were largely found.
    ASSERT_GT(a.size(), 300u);
    ASSERT_GT(b.size(), 300u);
    // Both directions are needed: the first share falls when we mark extra edges, the second when
    // we miss some.
    EXPECT_GE(shareNear(a, theirs), 0.95) << a.size() << " vs " << b.size();
    EXPECT_GE(shareNear(b, ours), 0.95) << a.size() << " vs " << b.size();
}

TEST(CannyReference, CentralDifferenceWrapperAgreesWithOpenCV) {
    const int H = 100, W = 150;
    Image img = shapesImage(H, W);
    Image gx = floatImage(H, W), gy = floatImage(H, W), edges = floatImage(H, W);
    cannyEdges(img.get(), edges.get(), 10, 30);
    dX2(img.get(), gx.get());
    dY2(img.get(), gy.get());
    compareWithOpenCV(*gx, *gy, *edges, 10, 30);
}

TEST(CannyReference, RecursiveGradientWrapperAgreesWithOpenCV) {
    const int H = 100, W = 150;
    Image img = shapesImage(H, W);
    Image gx = floatImage(H, W), gy = floatImage(H, W), edges = floatImage(H, W);
    cannyEdges(img.get(), edges.get(), 1.0f, 4, 12);
    // The same sigma of 1 as in the wrapper call; another value would hand OpenCV a different
    // gradient.
    dX(img.get(), gx.get(), 1.0f);
    dY(img.get(), gy.get(), 1.0f);
    compareWithOpenCV(*gx, *gy, *edges, 4, 12);
}

}  // namespace
