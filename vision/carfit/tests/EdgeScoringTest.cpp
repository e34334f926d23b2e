#include "carfit/EdgeScoring.hpp"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

const int kW = 24, kH = 16;

// Dark left of column 12, bright from it on: Canny finds one full vertical line.
cv::Mat stepImage() {
    cv::Mat img(kH, kW, CV_8UC1, cv::Scalar(0));
    img.colRange(12, kW).setTo(255);
    return img;
}

// The columns holding Canny edges with the program's thresholds, each required to be full.
int edgeColumn(const cv::Mat& img) {
    cv::Mat edges;
    cv::Canny(img, edges, 230, 250, 3);
    int column = -1;
    for (int x = 0; x < img.cols; ++x) {
        const int count = cv::countNonZero(edges.col(x));
        if (count == 0) continue;
        EXPECT_EQ(count, img.rows) << "column " << x;
        EXPECT_EQ(column, -1) << "a second edge column " << x;
        column = x;
    }
    return column;
}

// A model of the given segments (column, row pairs), all visible.
struct Model {
    std::vector<point> pts;
    Mesh mesh;
    std::vector<bool> visible;
    void add(double xa, double ya, double xb, double yb) {
        const long n = static_cast<long>(pts.size());
        pts.emplace_back(xa, ya, 0);
        pts.emplace_back(xb, yb, 0);
        edge e;
        e.vertex_a = n;
        e.vertex_b = n + 1;
        mesh.edges.push_back(e);
        visible.push_back(true);
    }
};

TEST(ChamferMap, ThreeFourDistancesFromAVerticalEdge) {
    const cv::Mat img = stepImage();
    const int c = edgeColumn(img);
    ASSERT_GE(c, 10);
    ASSERT_LE(c, 13);
    ChamferMap D;
    EdgeScoring::DistanceTransform(img, 0, kW, 0, kH, D);
    ASSERT_EQ(D.size(), static_cast<std::size_t>(kW));
    for (int x = 0; x < kW; ++x) {
        ASSERT_EQ(D[x].size(), static_cast<std::size_t>(kH));
        for (int y = 0; y < kH; ++y) {
            int expected;
            if (x == c)
                expected = 0;
            else if (x == 0 || y == 0 || x == kW - 1 || y == kH - 1)
                expected = 25;  // outside the processed window: 10000, capped
            else
                expected = std::min(25, 3 * std::abs(x - c));
            EXPECT_EQ(D[x][y], expected) << "at " << x << "," << y;
        }
    }
}

// The exact 3-4 chamfer distance (3 per straight step, 4 per diagonal) to the nearest edge.
int chamferReference(const cv::Mat& edges, int x, int y) {
    int best = 1 << 30;
    for (int ey = 0; ey < edges.rows; ++ey)
        for (int ex = 0; ex < edges.cols; ++ex)
            if (edges.at<unsigned char>(ey, ex)) {
                const int dx = std::abs(ex - x), dy = std::abs(ey - y);
                best = std::min(best, 3 * std::max(dx, dy) + std::min(dx, dy));
            }
    return best;
}

TEST(ChamferMap, MatchesTheExactChamferDistanceInsideTheWindow) {
    cv::Mat img(30, 30, CV_8UC1, cv::Scalar(0));
    cv::rectangle(img, cv::Rect(11, 12, 6, 5), cv::Scalar(255), cv::FILLED);
    cv::Mat edges;
    cv::Canny(img, edges, 230, 250, 3);
    ASSERT_GT(cv::countNonZero(edges), 10);
    ChamferMap D;
    EdgeScoring::DistanceTransform(img, 0, 30, 0, 30, D);
    for (int x = 1; x < 29; ++x)
        for (int y = 1; y < 29; ++y)
            EXPECT_EQ(D[x][y], std::min(25, chamferReference(edges, x, y))) << x << "," << y;

    // A window leaves every cell outside it at 10000 (25 after the cap) or 0 on an edge.
    EdgeScoring::DistanceTransform(img, 5, 20, 5, 20, D);
    EXPECT_EQ(D[12][8], std::min(25, chamferReference(edges, 12, 8)));
    EXPECT_EQ(D[25][14], 25);
    EXPECT_EQ(D[2][2], 25);
}

TEST(ChamferScore, DistanceInPixelsOfTheModelEdges) {
    const cv::Mat img = stepImage();
    const int c = edgeColumn(img);

    Model on;
    on.add(c, 14, c, 1);
    EXPECT_EQ(EdgeScoring::SimpleChamferMatching(img, on.pts, on.visible, on.mesh), 0.0f);
    EXPECT_EQ(EdgeScoring::ComplexChamferMatching(img, on.pts, on.visible, on.mesh, 0, kW, 0, kH),
              0.0f);

    // Two pixels off the edge everywhere: 6 in chamfer units, 2 as a score.
    Model off;
    off.add(c - 2, 14, c - 2, 1);
    EXPECT_FLOAT_EQ(EdgeScoring::SimpleChamferMatching(img, off.pts, off.visible, off.mesh), 2.0f);

    // An edge shorter than a fifteenth of the longest contributes nothing, even where it
    // would cost the most; a hidden edge neither.
    Model withShort = on;
    withShort.add(2.5, 3.0, 2.5, 3.5);
    withShort.add(3, 3, 3, 13);
    withShort.visible.back() = false;
    EXPECT_EQ(
        EdgeScoring::SimpleChamferMatching(img, withShort.pts, withShort.visible, withShort.mesh),
        0.0f);

    // The window of the complex score leaves the far cells at their initial distance.
    EXPECT_FLOAT_EQ(
        EdgeScoring::ComplexChamferMatching(img, off.pts, off.visible, off.mesh, c - 1, kW, 0, kH),
        std::sqrt(625.0f) / 3.0f);

    // Samples outside the image are charged as far away instead of being read.
    Model outside;
    outside.add(c, 14, c, -100);
    const float score =
        EdgeScoring::SimpleChamferMatching(img, outside.pts, outside.visible, outside.mesh);
    EXPECT_GT(score, 0.0f);
    EXPECT_LE(score, 25.0f / 3.0f);

    Model none;
    EXPECT_TRUE(std::isnan(EdgeScoring::SimpleChamferMatching(img, none.pts, none.visible,
                                                              none.mesh)));
}

TEST(SoftBoundary, UniformBoundaries) {
    Model m;
    m.add(5, 12, 5, 2);
    m.add(20, 3, 3, 8);  // a slanted edge probes across itself
    const cv::Mat full(kH, kW, CV_8UC1, cv::Scalar(255));
    const cv::Mat none(kH, kW, CV_8UC1, cv::Scalar(0));
    EXPECT_EQ(EdgeScoring::SoftBoundaryScore(full, m.pts, m.visible, m.mesh), 0.0f);
    EXPECT_EQ(EdgeScoring::SoftBoundaryScore(none, m.pts, m.visible, m.mesh), 50.0f);

    // A boundary row of strength 1/2 three rows below every sample of a horizontal edge.
    Model h;
    h.add(20, 6, 2, 6);
    cv::Mat row(kH, kW, CV_8UC1, cv::Scalar(0));
    row.row(3).setTo(cv::Scalar(255));
    row.row(9).setTo(cv::Scalar(255));
    row.at<unsigned char>(9, 10) = 0;
    cv::Mat half(kH, kW, CV_8UC1, cv::Scalar(0));
    half.row(9).setTo(cv::Scalar(51));
    // Value of a probe: distance / strength, here 3 / 0.2 = 15.
    EXPECT_FLOAT_EQ(EdgeScoring::SoftBoundaryScore(half, h.pts, h.visible, h.mesh), 15.0f);
    EXPECT_FLOAT_EQ(EdgeScoring::SoftBoundaryScore(row, h.pts, h.visible, h.mesh), 3.0f);
}

TEST(LocalEdgeMaxima, StrongestStepAlongTheLine) {
    const cv::Point p(12, 8);
    const cv::Mat flat(kH, kW, CV_8UC1, cv::Scalar(90));
    EXPECT_EQ(EdgeScoring::Distance_From_Local_Edge_Maxima(flat, p, point(1, 0, 0)), p);

    cv::Mat steps(40, 40, CV_8UC1, cv::Scalar(0));
    steps.colRange(17, 40).setTo(100);  // step of 100 entering column 17
    steps.colRange(25, 40).setTo(200);  // equal step entering column 25
    const cv::Point q(20, 20);
    EXPECT_EQ(EdgeScoring::Distance_From_Local_Edge_Maxima(steps, q, point(1, 0, 0)),
              cv::Point(17, 20));
    steps.colRange(25, 40).setTo(230);  // now the second step is stronger
    EXPECT_EQ(EdgeScoring::Distance_From_Local_Edge_Maxima(steps, q, point(1, 0, 0)),
              cv::Point(25, 20));
    // Along a diagonal the row follows j / n.x * n.y.
    EXPECT_EQ(EdgeScoring::Distance_From_Local_Edge_Maxima(steps, q, point(1, 1, 0)),
              cv::Point(25, 25));

    cv::Mat rows(40, 40, CV_8UC1, cv::Scalar(0));
    rows.rowRange(14, 40).setTo(50);
    EXPECT_EQ(EdgeScoring::Distance_From_Local_Edge_Maxima(rows, q, point(0, 1, 0)),
              cv::Point(20, 14));
    // Near the border the line leaves the image without being read there.
    EXPECT_EQ(EdgeScoring::Distance_From_Local_Edge_Maxima(rows, cv::Point(20, 2), point(0, 1, 0)),
              cv::Point(20, 2));
}

TEST(GradientAlignment, ScoresTheCosineOfGradientAndEdge) {
    const cv::Mat intensity(kH, kW, CV_8UC1, cv::Scalar(10));
    const cv::Mat zero(kH, kW, CV_8UC1, cv::Scalar(0));
    const cv::Mat full(kH, kW, CV_8UC1, cv::Scalar(255));
    Model horizontal;
    horizontal.add(20, 8, 3, 8);
    Model vertical;
    vertical.add(8, 13, 8, 2);
    EXPECT_EQ(EdgeScoring::Score_Model(intensity, zero, zero, horizontal.pts, horizontal.visible,
                                       horizontal.mesh),
              0.0f);
    EXPECT_FLOAT_EQ(EdgeScoring::Score_Model(intensity, full, zero, horizontal.pts,
                                             horizontal.visible, horizontal.mesh),
                    1.0f);
    EXPECT_NEAR(EdgeScoring::Score_Model(intensity, full, zero, vertical.pts, vertical.visible,
                                         vertical.mesh),
                0.0f, 1e-6);
    EXPECT_NEAR(EdgeScoring::Score_Model(intensity, full, full, vertical.pts, vertical.visible,
                                         vertical.mesh),
                std::sqrt(0.5f), 1e-6);
}

}  // namespace
