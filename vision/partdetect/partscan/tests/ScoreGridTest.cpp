// AdaBoost score grids over hand-filled feature grids, their transforms, and the squeeze.
#include <cmath>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>
#include <boost/numeric/ublas/matrix.hpp>

#include "PartscanTestSupport.hpp"
#include "common/homomath/HomogeneousCoords.hpp"
#include "partdetect/common/FeatureGrid.hpp"
#include "partdetect/partscan/AbcScoreGrid.hpp"
#include "stumpboost/AdaBoostClassifier.hpp"

using namespace partscan_test;
namespace ublas = boost::numeric::ublas;

namespace {

// Builds a zeroed grid whose T2g scales by 4 and then shifts by (1.5, -2), so cell x 3, y 2 maps
// to (13.5, 6). With both a scale and a shift, a crop translation multiplied on the wrong side of
// T2g gives a different point.
ScoreGrid grid_of(int rows, int cols) {
    ScoreGrid g;
    g.grid.resize(boost::extents[rows][cols]);
    std::fill(g.grid.data(), g.grid.data() + g.grid.num_elements(), 0.0f);
    boost_math::double_matrix S = hc::get_scaling_matrix(4);
    S(0, 2) = 1.5;
    S(1, 2) = -2;
    g.T2g = S;
    return g;
}

// Maps one point through each matrix and compares the results, not the matrices, so a cell of a
// cropped grid can be matched with its old cell. Arguments run x then y, while grids are indexed
// [y][x].
void expect_same_point(const boost_math::double_matrix& A, double ax, double ay,
                       const boost_math::double_matrix& B, double bx, double by) {
    double x1, y1, x2, y2;
    hc::map_point(A, ax, ay, x1, y1);
    hc::map_point(B, bx, by, x2, y2);
    EXPECT_DOUBLE_EQ(x1, x2);
    EXPECT_DOUBLE_EQ(y1, y2);
}

TEST(SqueezeScoreGrid, CropsToTheNonZeroCellsAndKeepsTheirPoints) {
    // The non-zero cells lie in rows 2 to 5 and columns 3 to 7, hence 4 rows by 5 columns after
    // the crop. The negative score counts as well: the test is for non-zero, not for positive.
    ScoreGrid g = grid_of(8, 10);
    g.grid[2][3] = 0.5f;
    g.grid[5][7] = -0.25f;
    // Copied first because the squeeze changes g in place.
    const boost_math::double_matrix T2g_before = g.T2g;
    part_detect::squeezeScoreGrid(g);
    ASSERT_EQ(g.grid.shape()[0], 4u);
    ASSERT_EQ(g.grid.shape()[1], 5u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(g.grid[y][x], (y == 0 && x == 0) ? 0.5f : (y == 3 && x == 4) ? -0.25f : 0.0f);
    // The translation by (3, 2): every kept cell keeps its point in frame 2.
    expect_same_point(g.T2g, 0, 0, T2g_before, 3, 2);
    // The opposite corner fixes the scale too. At the origin alone a wrong scale would go unseen.
    expect_same_point(g.T2g, 4, 3, T2g_before, 7, 5);
    // The crop goes into T2g alone; Ti2 keeps the identity it had.
    EXPECT_TRUE(ublas::norm_inf(g.Ti2 - ublas::identity_matrix<double>(3)) == 0);
}

TEST(SqueezeScoreGrid, NaNCellsCountAndAreKept) {
    ScoreGrid g = grid_of(6, 8);
    // NaN compares unequal to 0, so it marks a scored cell. With the 1 at row 4, column 6 the box
    // covers rows 1 to 4 and columns 1 to 6, which makes 4 by 6.
    g.grid[1][1] = std::numeric_limits<float>::quiet_NaN();
    g.grid[4][6] = 1.0f;
    part_detect::squeezeScoreGrid(g);
    ASSERT_EQ(g.grid.shape()[0], 4u);
    ASSERT_EQ(g.grid.shape()[1], 6u);
    EXPECT_TRUE(std::isnan(g.grid[0][0]));
    EXPECT_EQ(g.grid[3][5], 1.0f);
}

TEST(SqueezeScoreGrid, GridsWithoutATwoByTwoSpanStayValid) {
    // One row of scores: a one-row grid.
    ScoreGrid row = grid_of(5, 6);
    row.grid[3][1] = 0.2f;
    row.grid[3][4] = 0.4f;
    part_detect::squeezeScoreGrid(row);
    ASSERT_EQ(row.grid.shape()[0], 1u);
    ASSERT_EQ(row.grid.shape()[1], 4u);
    EXPECT_EQ(row.grid[0][0], 0.2f);
    EXPECT_EQ(row.grid[0][3], 0.4f);

    // No score at all (a small image at a large scale): one empty cell, the run goes on.
    ScoreGrid none = grid_of(5, 6);
    // With nothing to crop to, T2g must stay as it was, so the single remaining cell is still the
    // old cell (0, 0).
    const boost_math::double_matrix T2g_before = none.T2g;
    part_detect::squeezeScoreGrid(none);
    ASSERT_EQ(none.grid.shape()[0], 1u);
    ASSERT_EQ(none.grid.shape()[1], 1u);
    EXPECT_EQ(none.grid[0][0], 0.0f);
    EXPECT_TRUE(ublas::norm_inf(none.T2g - T2g_before) == 0);

    // A grid that was never sized also comes out with one cell.
    ScoreGrid empty;
    part_detect::squeezeScoreGrid(empty);
    EXPECT_EQ(empty.grid.num_elements(), 1u);
}

// A feature grid over a box with its cells filled with pseudo-random descriptors.
FeatureGrid filled_grid(int nx_cells, int ny_cells, double step) {
    // The box starts at (-7, -3) in its own frame, where the first cell lies. For 10 cells at step
    // 4, x runs from -7 to 28.5; the extra half keeps the extent off an exact multiple of the
    // step, where rounding could change the cell count.
    PartBBox box(30, 40, std::cos(0.3), std::sin(0.3), -7, -7 + step * (nx_cells - 1) - 1 + 0.5,
                 -3, -3 + step * (ny_cells - 1) - 1 + 0.5);
    FeatureGrid grid(box, step, 10);
    // The fixed start value gives equal contents for equal dimensions on each call.
    unsigned state = 99;
    for (auto& row : grid.desc) {
        for (auto& cell : row) {
            cell.resize(FeatureGrid::DESC_LENGTH);
            for (float& v : cell) {
                // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is
                // portable. The first cell value comes out as 176. Values are whole numbers from 0
                // to 255, which a float holds exactly.
                state = state * 1103515245u + 12345u;
                v = (float)((state >> 16) % 256);
            }
        }
    }
    return grid;
}

// Uses EXPECT, because the ASSERT macros return without a value and do not compile in a function
// that returns a classifier. On bad text the test is marked as failed but still runs on.
AdaBoostClassifier classifier_from(const std::string& text) {
    std::istringstream in(text);
    AdaBoostClassifier c;
    in >> c;
    EXPECT_TRUE(in) << text;
    return c;
}

// The stumps' leading numbers, 1100, 5, 700 and 300, are out of order, so ascending feature
// numbers after a run show that the run sorted them.
const char* kFourStumps =
    "1152 4\t 1100 1 0.9 0.1 120\t 5 -1 0.5 0.2 30\t 700 1 0.7 0.3 60\t 300 -1 0.4 0.3 200\t "
    "0.8\t -0.2";

PartWindowParam_PartParam part_window(int size_x, int size_y, int off_x, int off_y) {
    PartWindowParam_PartParam p;
    p.set_window_size_x(size_x);
    p.set_window_size_y(size_y);
    p.set_pos_offset_x(off_x);
    p.set_pos_offset_y(off_y);
    return p;
}

// The descriptor step times the ratio is 8 * 0.5 = 4, the step of the grids filled in these tests.
// Without the sigmoid flag the field stays unset and ratio scores are expected.
AbcDetectorParam detector_param(bool sigmoid) {
    AbcDetectorParam a;
    a.set_desc_size(10);
    a.set_desc_step(8);
    a.set_window_desc_step_ratio(0.5);
    if (sigmoid) a.set_fit_sigmoid(true);
    return a;
}

class ComputeScoreGrid : public ::testing::TestWithParam<bool> {};

TEST_P(ComputeScoreGrid, ScoresEqualTheClassifierOnEachWindowVector) {
    const bool sigmoid = GetParam();
    FeatureGrid grid = filled_grid(10, 8, 4);
    ASSERT_EQ(grid.nx, 10);
    ASSERT_EQ(grid.ny, 8);
    grid.desc[6][2].clear();  // windows over this cell have no score
    // 24 x 16 window: 4 x 3 descriptors, 1152 features; grid_step 1.5: columns 0 ... 4, rows
    // 0 ... 4 (floor(3 + 0.5) = 3 cells of span, 8 - 3 - 1 = 4).
    const PartWindowParam_PartParam part = part_window(24, 16, 6, 4);
    // Not const, since scoring sorts its stumps. The comparison below uses the same sorted object,
    // so votes are added in the same order and the floats can be compared exactly.
    AdaBoostClassifier classifier = classifier_from(kFourStumps);
    ScoreGrid scores;
    part_detect::computeScoreGrid(detector_param(sigmoid), part, classifier, 1.5, 2.0, grid,
                                  scores, false);
    // The score grid has the feature grid's size, including positions where the window does not
    // fit; those stay 0.
    ASSERT_EQ(scores.grid.shape()[0], 8u);
    ASSERT_EQ(scores.grid.shape()[1], 10u);
    // sortModel ran on the classifier.
    for (std::size_t k = 1; k < classifier.stumps().size(); ++k)
        EXPECT_LE(classifier.stumps()[k - 1].featureNumber, classifier.stumps()[k].featureNumber);

    int missing = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            std::vector<float> v;
            // Along x the last of the 4 descriptors lies floor(3 * 1.5 + 0.5) = 5 cells on, so the
            // last start column is 10 - 5 - 1 = 4.
            if (x > 4 || y > 4) {
                EXPECT_EQ(scores.grid[y][x], 0.0f) << x << ", " << y;
                continue;
            }
            if (!grid.concatenate(x, y, 4, 3, 1.5, v)) {
                EXPECT_EQ(scores.grid[y][x], 0.0f);
                ++missing;
                continue;
            }
            FeatureVector fv((int)v.size());
            fv.setData(v, -1, 1.0f);
            EXPECT_EQ(scores.grid[y][x],
                      classifier.evaluateFeaturePoint(fv, sigmoid ? BOOSTING_SIGMOID : BOOSTING_RATIO))
                << x << ", " << y;
        }
    }
    // Descriptor offsets are floor(k * 1.5 + 0.5): 0, 2, 3, 5 along x and 0, 2, 3 along y. Column
    // 2 is reached from starts 2 and 0, row 6 from starts 4 and 3, which gives 2 * 2 windows.
    EXPECT_EQ(missing, 4);  // the windows at rows 3, 4 and columns 0, 2 reach cell [6][2]

    // Cell (x, y) lies at Ti2 T2g (x, y): the window's first descriptor moved by the part offset
    // (6, 4) times the scale 2, along the box's axes.
    const boost_math::double_matrix T = ublas::prod(scores.Ti2, scores.T2g);
    // Cell (9, 7) has no score, yet its place is defined too. For cell (3, 2), u = -7 + 12 + 12 =
    // 17 and v = -3 + 8 + 8 = 13.
    for (const auto& cell : {std::make_pair(0, 0), std::make_pair(3, 2), std::make_pair(9, 7)}) {
        const double u = -7 + 4 * cell.first + 12, v = -3 + 4 * cell.second + 8;
        double px, py;
        hc::map_point(T, cell.first, cell.second, px, py);
        EXPECT_NEAR(px, 30 + u * std::cos(0.3) - v * std::sin(0.3), 1e-9);
        EXPECT_NEAR(py, 40 + u * std::sin(0.3) + v * std::cos(0.3), 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Normalisations, ComputeScoreGrid, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Sigmoid" : "Ratio";
                         });

TEST(ComputeScoreGridEdges, ClassifierWithoutStumps) {
    FeatureGrid grid = filled_grid(6, 6, 4);
    const PartWindowParam_PartParam part = part_window(16, 16, 0, 0);  // 3 x 3 descriptors
    // Without stumps the vote is 0, so the sigmoid depends on the last number, B, alone: 1 / (1 +
    // e^2), about 0.119.
    AdaBoostClassifier empty = classifier_from("288 0\t 0.5\t 2");
    ScoreGrid sig;
    part_detect::computeScoreGrid(detector_param(true), part, empty, 1.0, 1.0, grid, sig, false);
    EXPECT_FLOAT_EQ(sig.grid[0][0], 1.0f / (1.0f + std::exp(2.0f)));
    // Three descriptors at grid step 1 span 2 cells, so the last start is 6 - 2 - 1 = 3 on both
    // axes.
    EXPECT_EQ(sig.grid[3][3], sig.grid[0][0]);
    EXPECT_EQ(sig.grid[5][5], 0.0f);  // beyond the last window position

    ScoreGrid ratio;
    part_detect::computeScoreGrid(detector_param(false), part, empty, 1.0, 1.0, grid, ratio, false);
    EXPECT_TRUE(std::isnan(ratio.grid[0][0]));  // 0 / 0

    // Vote 0 with B = 100 is a tiny positive probability, not 0; with B = -100 it is 1.
    AdaBoostClassifier large_b = classifier_from("288 0\t 0.5\t 100");
    ScoreGrid tiny;
    part_detect::computeScoreGrid(detector_param(true), part, large_b, 1.0, 1.0, grid, tiny, false);
    // 1 / (1 + e^100) is about 3.7e-44, a subnormal float. e^100 itself overflows a float, and
    // dividing by that infinity would give 0, which the squeeze takes for a cell without a score.
    EXPECT_GT(tiny.grid[1][1], 0.0f);
    EXPECT_LT(tiny.grid[1][1], 1e-40f);
    AdaBoostClassifier small_b = classifier_from("288 0\t 0.5\t -100");
    ScoreGrid one;
    part_detect::computeScoreGrid(detector_param(true), part, small_b, 1.0, 1.0, grid, one, false);
    EXPECT_EQ(one.grid[1][1], 1.0f);
}

TEST(ComputeScoreGridEdges, SqueezeKeepsTheScoredWindowPositions) {
    FeatureGrid grid = filled_grid(10, 8, 4);
    for (auto& cell : grid.desc[0]) cell.clear();  // no window of row 0 has a score
    const PartWindowParam_PartParam part = part_window(24, 16, 6, 4);
    // With no stumps each scored window gets the same non-zero value, so the crop box is exactly
    // the range of scored positions.
    AdaBoostClassifier classifier = classifier_from("1152 0\t 0.5\t 2");
    ScoreGrid full, squeezed;
    part_detect::computeScoreGrid(detector_param(true), part, classifier, 1.5, 1.0, grid, full,
                                  false);
    part_detect::computeScoreGrid(detector_param(true), part, classifier, 1.5, 1.0, grid,
                                  squeezed, true);
    ASSERT_EQ(squeezed.grid.shape()[0], 4u);  // rows 1 ... 4
    ASSERT_EQ(squeezed.grid.shape()[1], 5u);  // columns 0 ... 4
    // Row 0 was dropped, so squeezed row 2 is full row 3; the columns do not shift.
    EXPECT_EQ(squeezed.grid[2][2], full.grid[3][2]);
    expect_same_point(ublas::prod(squeezed.Ti2, squeezed.T2g), 2, 2,
                      ublas::prod(full.Ti2, full.T2g), 2, 3);
}

// The expected strings repeat the conditions word for word, so rewording a check in the scoring
// code means changing them here as well.
TEST(ComputeScoreGridEdges, ParameterChecks) {
    FeatureGrid grid = filled_grid(6, 6, 4);
    AdaBoostClassifier classifier = classifier_from("288 0\t 0.5\t 2");
    ScoreGrid scores;
    AbcDetectorParam zero_ratio = detector_param(false);
    zero_ratio.set_window_desc_step_ratio(0);
    EXPECT_EQ(failed_condition([&] {
                  part_detect::computeScoreGrid(zero_ratio, part_window(16, 16, 0, 0), classifier,
                                                1.0, 1.0, grid, scores, false);
              }),
              "abc_param.window_desc_step_ratio() > 0 && abc_param.window_desc_step_ratio() <= 1");
    EXPECT_EQ(failed_condition([&] {
                  part_detect::computeScoreGrid(detector_param(false), part_window(16, 16, 0, 0),
                                                classifier, 0.0, 1.0, grid, scores, false);
              }),
              "grid_step > 0");
    // -16 / 8 + 1 = -1 descriptors.
    EXPECT_EQ(failed_condition([&] {
                  // The height of 16 still gives 3 descriptors; the width alone breaks the
                  // condition.
                  part_detect::computeScoreGrid(detector_param(false), part_window(-16, 16, 0, 0),
                                                classifier, 1.0, 1.0, grid, scores, false);
              }),
              "grid_x_count > 0 && grid_y_count > 0");
}

}  // namespace
