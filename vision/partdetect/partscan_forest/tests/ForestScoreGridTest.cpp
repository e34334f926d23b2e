/*
 * Trains small forests on synthetic images and checks how windows of a descriptor grid turn into a
 * grid of scores, one grid per part class. The path is image, descriptor grid, feature matrix with
 * one row per window, forest confidences, and then the score of the part over that of reference
 * class 36. The fixture's matrix and list of empty windows are passed to each scoring call: a call
 * for class 0 fills them and later classes reuse them, so class 0 has to come first. The last test
 * covers the squeeze step on hand-made grids, without a forest.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/Check.hpp"
#include "common/homomath/HomogeneousCoords.hpp"
#include "partdetect/common/PartDetectAux.hpp"
#include "partdetect/common/proto/AbcDetectorParam.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"
#include "partdetect/partscan_forest/ForestScoreGrid.hpp"
#include "ForestTestSupport.hpp"

namespace ublas = boost::numeric::ublas;

namespace {

// Image grids of step 8 with unit axes: cell (x, y) of a score grid of a 40 x 40 window whose
// part sits at offset (20, 20) belongs to the part position (8 x + 20, 8 y + 20).
const int kStep = 8;
// Cell (13, 11), the farthest one given a pattern, has its centre at (124, 108), so a disc of
// radius 12 fits inside the image with room for windows around it.
const int kWidth = 200, kHeight = 160;

std::pair<int, int> centreOfCell(int x, int y) { return {kStep * x + 20, kStep * y + 20}; }

// A 40 pixel window at step 8 spans 40 / 8 + 1 = 6 descriptors a side. With 96 values each, that
// makes the 6 x 6 x 96 = 3456 features the forest expects, so a change to the step or window size
// here breaks the feature count.
class ForestScoreGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        abc_.set_desc_size(10);
        abc_.set_desc_step(kStep);
        abc_.set_feature_type("SHAPEv5");
        part_.set_window_size_x(40);
        part_.set_window_size_y(40);
        part_.set_pos_offset_x(20);
        part_.set_pos_offset_y(20);
    }

    // Training and scoring both get their grids here, so the forest sees features computed with
    // the same step, axes and descriptor size in both phases.
    std::unique_ptr<FeatureGrid> describe(qlt::ImageContent* img) {
        boost_math::double_vector x_axis(2), y_axis(2);
        x_axis(0) = 1; x_axis(1) = 0;
        y_axis(0) = 0; y_axis(1) = 1;
        std::unique_ptr<FeatureGrid> grid(
            new FeatureGrid(img->width, img->height, x_axis, y_axis, kStep, abc_.desc_size()));
        qlt::ImageContent *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
        unsigned columns = 0, rows = 0;
        part_detect::computeDescriptorGrid(img, *grid, "SHAPEv5", false, a, b, c, d, false, "",
                                           columns, rows);
        return grid;
    }

    // Forest of classes 0 (the pattern) and 36 (anything else) from the windows of training
    // images with the pattern at known cells.
    std::unique_ptr<Forest> patternForest() {
        const std::vector<std::pair<int, int>> cells = {{3, 3}, {13, 3}, {3, 11}, {13, 11}};
        std::vector<std::pair<int, int>> centres;
        for (const auto& c : cells) centres.push_back(centreOfCell(c.first, c.second));
        std::vector<std::vector<float>> rows;
        std::vector<int> labels;
        for (unsigned seed = 1; seed <= 3; ++seed) {
            auto img = forest_test::patternImage(kWidth, kHeight, centres, seed);
            auto grid = describe(img.get());
            std::vector<float> v(part_detect::FOREST_NUM_FEATURES);
            // A window covers cells x to x + 5, so the last start in a row is nx - 6. The same
            // bound gives the number of window positions expected in the tests.
            for (int y = 0; y + 5 < grid->ny; ++y) {
                for (int x = 0; x + 5 < grid->nx; ++x) {
                    // The distance to the closest pattern is the larger of the x and y offsets.
                    // Window (4, 5) is 1 and 2 cells from (3, 3), so nearest is 2 and it is
                    // skipped; window (6, 3) is 3 cells away and becomes a sample of class 36. The
                    // start value 1000 exceeds any distance on this grid.
                    int nearest = 1000;
                    for (const auto& c : cells)
                        nearest = std::min(nearest, std::max(std::abs(x - c.first),
                                                             std::abs(y - c.second)));
                    if (nearest == 1 || nearest == 2) continue;  // windows half on a pattern
                    // A window that concatenate refuses gives no sample. The buffer v is reused
                    // for each window, which works because push_back stores a copy.
                    if (!grid->concatenate(x, y, 6, 6, 1.0, v.data())) continue;
                    rows.push_back(v);
                    labels.push_back(nearest == 0 ? 0 : 36);
                }
            }
        }
        ublas::matrix<float> x(rows.size(), part_detect::FOREST_NUM_FEATURES);
        // The matrix stores its rows one after another, so a whole row can be copied from the
        // address of its first element.
        for (std::size_t r = 0; r < rows.size(); ++r)
            std::copy(rows[r].begin(), rows[r].end(), &x(r, 0));
        // Asking for 37 classes gives the confidences a column 36 for the reference class,
        // although just two of the labels occur in the samples.
        return forest_test::trainForest(x, labels, 37, forest_test::tempPrefix());
    }

    AbcDetectorParam abc_;
    PartWindowParam_PartParam part_;
    ublas::matrix<float> matrix_;
    std::vector<int> empty_;
};

TEST_F(ForestScoreGridTest, ScorePeaksAtThePatternAndMapsOntoIt) {
    std::unique_ptr<Forest> forest = patternForest();
    // The pattern sits at pixel (92, 68), a cell not used in training, and seed 9 gives noise
    // other than that of training seeds 1 to 3. A good score therefore can't come from a memorised
    // window.
    const int truth_x = 9, truth_y = 6;
    auto img = forest_test::patternImage(kWidth, kHeight, {centreOfCell(truth_x, truth_y)}, 9);
    auto grid = describe(img.get());

    ScoreGrid sg;
    part_detect::computeScoreGrid(abc_, part_, 1.0, 1.0, *grid, sg, matrix_, empty_, *forest, 0,
                                  true);
    ASSERT_EQ(sg.grid.shape()[0], static_cast<std::size_t>(grid->ny));
    ASSERT_EQ(sg.grid.shape()[1], static_cast<std::size_t>(grid->nx));
    // These are the last window starts. There are (last_ix + 1) x (last_iy + 1) windows, fewer
    // than the grid has cells, yet the score grid keeps the full size of the descriptor grid.
    const int last_ix = grid->nx - 5 - 1, last_iy = grid->ny - 5 - 1;
    EXPECT_EQ(matrix_.size1(), static_cast<std::size_t>((last_ix + 1) * (last_iy + 1)));
    EXPECT_EQ(matrix_.size2(), 3456u);

    int best_x = -1, best_y = -1;
    // Starting below 0 lets a score of 0 count as a first best, so the position is valid even when
    // every score is 0. Among equal scores the first in row order wins.
    float best = -1;
    for (int y = 0; y < grid->ny; ++y)
        for (int x = 0; x < grid->nx; ++x)
            if (sg.grid[y][x] > best) best = sg.grid[y][x], best_x = x, best_y = y;
    // One cell of slack is allowed because windows 1 or 2 cells off a pattern were left out of
    // training, so the forest was not taught which class they belong to.
    EXPECT_LE(std::abs(best_x - truth_x), 1) << best_x << "," << best_y;
    EXPECT_LE(std::abs(best_y - truth_y), 1) << best_x << "," << best_y;
    EXPECT_GT(best, 1.0f);  // the pattern's votes outweigh the reference class's

    // Cells of the score grid land on the part positions they score.
    const boost_math::double_matrix T = ublas::prod(sg.Ti2, sg.T2g);
    double px, py;
    // T2g is applied first and Ti2 second. Cell (9, 6) must come out as 8 x 9 + 20 = 92 and 8 x 6
    // + 20 = 68.
    hc::map_point(T, truth_x, truth_y, px, py);
    EXPECT_DOUBLE_EQ(px, centreOfCell(truth_x, truth_y).first);
    EXPECT_DOUBLE_EQ(py, centreOfCell(truth_x, truth_y).second);

    // Windows touching the border cells without descriptors are listed and score 0, and so
    // do the cells beyond the last window position.
    ASSERT_FALSE(empty_.empty());
    // Column 0 is 0 because its windows touch cells without descriptors. The last column is 0 for
    // the other reason: no window can start there.
    for (int y = 0; y < grid->ny; ++y) {
        EXPECT_EQ(sg.grid[y][0], 0.0f);
        EXPECT_EQ(sg.grid[y][grid->nx - 1], 0.0f);
    }
    for (int r : empty_) {
        // Steps of 97 through blocks of 96 values read 36 values of the row, one from each block
        // and each one place further into it, without comparing all 3456.
        for (int c = 0; c < 3456; c += 97) EXPECT_EQ(matrix_(r, c), 0.0f);
    }

    // Another class reads the class-0 result without touching the matrix or the forest.
    matrix_(0, 0) = 12345.0f;
    // This is a copy, so it keeps the class 0 confidences even if the next call were to run the
    // forest again. The marker in the matrix would be overwritten if the features were rebuilt.
    const ublas::matrix<float> before = forest->confidences();
    ScoreGrid other;
    part_detect::computeScoreGrid(abc_, part_, 1.0, 1.0, *grid, other, matrix_, empty_, *forest,
                                  5, true);
    EXPECT_EQ(matrix_(0, 0), 12345.0f);
    EXPECT_TRUE(std::equal(before.data().begin(), before.data().end(),
                           forest->confidences().data().begin()));
    for (int y = 0; y < grid->ny; ++y)
        for (int x = 0; x < grid->nx; ++x) EXPECT_EQ(other.grid[y][x], 0.0f);  // no class-5 votes
}

TEST_F(ForestScoreGridTest, ScoreIsThePartOverTheReferenceConfidence) {
    // Two classes (0 and 36) that every feature tells apart.
    ublas::matrix<float> x(20, 3456);
    std::vector<int> y;
    for (int r = 0; r < 20; ++r) {
        // Any single feature separates the two classes with a threshold between -1 and 1, so the
        // votes do not depend on which features a tree happens to draw.
        std::fill(&x(r, 0), &x(r, 0) + 3456, r < 10 ? 1.0f : -1.0f);
        y.push_back(r < 10 ? 0 : 36);
    }
    std::unique_ptr<Forest> forest =
        forest_test::trainForest(x, y, 37, forest_test::tempPrefix(), 4);

    // A grid whose every cell holds a descriptor of 1s.
    auto img = forest_test::patternImage(80, 80, {}, 1);
    auto grid = describe(img.get());
    // The computed descriptors are replaced, border cells included, so each window equals a class
    // 0 training row. Clearing the last corner cell then spoils just the window starting at (nx -
    // 6, ny - 6), the one that reaches it.
    for (auto& row : grid->desc)
        for (auto& cell : row) cell.assign(96, 1.0f);
    grid->desc[grid->ny - 1][grid->nx - 1].clear();

    ScoreGrid sg;
    part_detect::computeScoreGrid(abc_, part_, 1.0, 1.0, *grid, sg, matrix_, empty_, *forest, 0,
                                  false);
    const int last = grid->nx - 6;  // square grid
    // With no votes for class 36 the divisor is 1e-6 rather than 0, so the score stays finite at
    // about 1000000.
    EXPECT_FLOAT_EQ(sg.grid[0][0], static_cast<float>(1.0 / 1e-6));  // c0 = 1, c36 = 0
    EXPECT_EQ(sg.grid[last][last], 0.0f);  // the one window with the empty cell
    // Windows are numbered from 0, so the last of (last + 1) x (last + 1) windows has that count
    // less 1 as its matrix row.
    EXPECT_EQ(empty_, std::vector<int>{(last + 1) * (last + 1) - 1});
}

TEST_F(ForestScoreGridTest, GridTooSmallForOneWindowScoresNothing) {
    ublas::matrix<float> x(4, 3456, 0.0f);
    std::unique_ptr<Forest> forest =
        forest_test::trainForest(x, {0, 0, 36, 36}, 37, forest_test::tempPrefix(), 2);
    // At step 8, 30 pixels cannot hold the 6 cells a side that a window needs. The matrix must end
    // up with no rows while the score grid still has the size of the descriptor grid, filled with
    // 0.
    auto img = forest_test::patternImage(30, 30, {}, 1);
    auto grid = describe(img.get());
    ScoreGrid sg;
    part_detect::computeScoreGrid(abc_, part_, 1.0, 1.0, *grid, sg, matrix_, empty_, *forest, 0,
                                  true);
    EXPECT_EQ(matrix_.size1(), 0u);
    for (int y = 0; y < grid->ny; ++y)
        for (int x = 0; x < grid->nx; ++x) EXPECT_EQ(sg.grid[y][x], 0.0f);
}

TEST_F(ForestScoreGridTest, UnsafeWindowsPartsAndForestsAreRejected) {
    ublas::matrix<float> x(4, 3456, 0.0f);
    std::unique_ptr<Forest> forest =
        forest_test::trainForest(x, {0, 0, 36, 36}, 37, forest_test::tempPrefix(), 2);
    // Its labels are just 0 and 1, so its confidences have no column 36 to divide by.
    std::unique_ptr<Forest> small =
        forest_test::trainForest(x, {0, 0, 1, 1}, 0, forest_test::tempPrefix(), 2);
    auto img = forest_test::patternImage(120, 120, {}, 1);
    auto grid = describe(img.get());
    // Each call gets a new score grid but shares matrix_ and empty_ with the calls before it, so
    // the order of the checks below matters.
    auto score = [&](const PartWindowParam_PartParam& part, Forest& f, unsigned cls) {
        ScoreGrid sg;
        part_detect::computeScoreGrid(abc_, part, 1.0, 1.0, *grid, sg, matrix_, empty_, f, cls,
                                      true);
    };
    PartWindowParam_PartParam narrow = part_;
    narrow.set_window_size_x(32);  // 5 x 6 descriptors: 2880 features
    EXPECT_EQ(partdetect_test::failed_condition([&] { score(narrow, *forest, 0); }),
              "window_features == FOREST_NUM_FEATURES && \"the forest scores windows of 36 "
              "descriptors\"");
    EXPECT_EQ(partdetect_test::failed_condition([&] { score(part_, *forest, 36); }),
              "class_index < FOREST_REFERENCE_CLASS && \"the forest scores at most 36 parts\"");
    EXPECT_EQ(partdetect_test::failed_condition([&] { score(part_, *small, 0); }),
              "c.size1() == positions && c.size2() > FOREST_REFERENCE_CLASS && \"the forest "
              "result must hold every window and the reference class\"");

    // 4 x 9 descriptors also fill 3456 features but have other positions than part 0's.
    score(part_, *forest, 0);
    PartWindowParam_PartParam tall = part_;
    tall.set_window_size_x(24);
    tall.set_window_size_y(64);
    EXPECT_EQ(partdetect_test::failed_condition([&] { score(tall, *forest, 1); }),
              "feature_matrix.size1() == positions && \"every part's window must have the "
              "positions of part 0's window\"");
    EXPECT_EQ(partdetect_test::failed_condition([&] {
                  ScoreGrid sg;
                  part_detect::computeScoreGrid(abc_, part_, 0.0, 1.0, *grid, sg, matrix_,
                                                empty_, *forest, 0, true);
              }),
              "grid_step > 0");
}

TEST(ForestSqueezeTest, KeepsTheWholeGridAndItsTransforms) {
    ScoreGrid sg;
    // The extents are rows first, so this grid is 4 wide and 3 high. The printed bounds 0 4 0 3
    // have exclusive upper ends and cover the cells of score 0 too.
    sg.grid.resize(boost::extents[3][4]);
    sg.grid[0][0] = 0.5f;
    sg.grid[2][3] = 2.0f;
    sg.T2g = hc::get_translation_matrix(7, 9);
    const boost_math::double_matrix Ti2 = hc::get_scaling_matrix(2);
    sg.Ti2 = Ti2;
    testing::internal::CaptureStdout();
    part_detect::squeezeScoreGrid(sg);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Minx,Maxx,Miny,maxy 0 4 0 3\ngrid_width 4grid_height 3\n");
    ASSERT_EQ(sg.grid.shape()[0], 3u);
    ASSERT_EQ(sg.grid.shape()[1], 4u);
    EXPECT_EQ(sg.grid[0][0], 0.5f);
    EXPECT_EQ(sg.grid[2][3], 2.0f);
    EXPECT_EQ(sg.T2g(0, 2), 7.0);
    EXPECT_EQ(sg.T2g(1, 2), 9.0);
    EXPECT_EQ(sg.Ti2(0, 0), 2.0);

    ScoreGrid one;
    one.grid.resize(boost::extents[1][1]);
    testing::internal::CaptureStdout();
    part_detect::squeezeScoreGrid(one);
    // The first 28 characters are the bounds line with its newline. Even a single cell with score
    // 0 is kept.
    EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, 28),
              "Minx,Maxx,Miny,maxy 0 1 0 1\n");

    // A grid that was not resized has no cells, so its upper bounds equal its lower bounds and the
    // check stops the call.
    ScoreGrid none;
    EXPECT_EQ(partdetect_test::failed_condition([&] { part_detect::squeezeScoreGrid(none); }),
              "maxx > minx && maxy > miny");
}

}  // namespace
