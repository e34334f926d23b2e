/*
 * Slides the window of one part over a dense descriptor grid, lets the boosted stumps vote
 * wherever the window fits and stores the result as a score grid. A score of exactly 0 marks a
 * cell without a usable window; squeezeScoreGrid relies on that mark when it cuts the grid down to
 * the rectangle that holds scores. The transforms are set for the full grid before the cut.
 */
#include "partdetect/partscan/AbcScoreGrid.hpp"

#include <cmath>
#include <iostream>
#include <vector>

#include "common/Check.hpp"
#include "common/homomath/BoostMath.hpp"
#include "partdetect/common/PartDetectAux.hpp"
#include "partdetect/common/proto/AbcDetectorParam.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"
#include "stumpboost/AdaBoostClassifier.hpp"

namespace part_detect {
inline namespace adaboost_variant {

void computeScoreGrid(const AbcDetectorParam& abc_param,
                      const PartWindowParam_PartParam& part_param,
                      AdaBoostClassifier& classifier, double grid_step, double scale,
                      FeatureGrid& feature_grid, ScoreGrid& score_grid, bool squeeze) {
    VISION_CHECK(abc_param.window_desc_step_ratio() > 0 &&
                 abc_param.window_desc_step_ratio() <= 1);
    VISION_CHECK(grid_step > 0);
    int grid_x_count = 0, grid_y_count = 0;
    get_window_feature_counts(abc_param, part_param, grid_x_count, grid_y_count);
    VISION_CHECK(grid_x_count > 0 && grid_y_count > 0);

    // Last column at which a whole window still fits: with nx = 100, 8 cells per window and a step
    // of 2, the window reaches 14 columns past its first, so last_ix = 85. A window wider than the
    // grid gives a negative value and nothing is scored.
    const int last_ix =
        feature_grid.nx - (int)boost_math::round((grid_x_count - 1) * grid_step) - 1;
    const int last_iy =
        feature_grid.ny - (int)boost_math::round((grid_y_count - 1) * grid_step) - 1;

    score_grid.grid.resize(boost::extents[feature_grid.ny][feature_grid.nx]);

    const bool sigmoid = abc_param.has_fit_sigmoid() && abc_param.fit_sigmoid();

    std::cout << "  Starting classifier evaluation ..." << std::endl;
    // Sorting changes the classifier, so it comes before the reference to its stumps is taken.
    classifier.sortModel();
    const std::vector<DecisionStump>& stumps = classifier.stumps();
    const double A = classifier.getA();
    const double B = classifier.getB();
    const float alpha_sum = classifier.getNormalizer();

    std::vector<float> buffer((std::size_t)grid_x_count * grid_y_count * FeatureGrid::DESC_LENGTH);
    for (int y = 0; y <= last_iy; ++y) {
        for (int x = 0; x <= last_ix; ++x) {
            if (!feature_grid.concatenate(x, y, grid_x_count, grid_y_count, grid_step,
                                          buffer.data())) {
                score_grid.grid[y][x] = 0;
                continue;
            }
            float vote = 0;
            for (const DecisionStump& s : stumps) {
                const float v = buffer[s.featureNumber];
                // p picks the side of theta that votes positive: with theta 0.3 and v 0.2, p = 1
                // adds alpha and p = -1 subtracts it. A value equal to theta subtracts for either
                // sign.
                if (s.p * s.theta > s.p * v) vote += s.alpha;
                else vote -= s.alpha;
            }
            float score;
            if (sigmoid) {
                const float t = (float)(vote * A + B);
                // Both forms equal 1 / (1 + exp(t)); the branch keeps the exponent at or below 0,
                // so that exp cannot overflow for large |t|.
                score = t >= 0 ? std::exp(-t) / (1.0f + std::exp(-t)) : 1.0f / (1.0f + std::exp(t));
            } else {
                score = vote / alpha_sum;
            }
            score_grid.grid[y][x] = score;
        }
    }
    std::cout << "  Done classifier evaluation" << std::endl;

    score_grid.setTransforms(feature_grid, part_param.pos_offset_x() * scale,
                             part_param.pos_offset_y() * scale);
    if (squeeze) squeezeScoreGrid(score_grid);
}

void squeezeScoreGrid(ScoreGrid& score_grid) {
    const int height = (int)score_grid.grid.shape()[0];
    const int width = (int)score_grid.grid.shape()[1];
    int minx = width, maxx = -1, miny = height, maxy = -1;
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) {
            if (score_grid.grid[y][x] != 0) {
                if (x < minx) minx = x;
                if (x > maxx) maxx = x;
                if (y < miny) miny = y;
                if (y > maxy) maxy = y;
            }
        }
    }
    // The bounds given to crop are inclusive, so four zeros keep cell (0, 0) and the grid never
    // becomes empty.
    if (maxx < minx || maxy < miny) {
        std::cout << "squeezeScoreGrid: no scores, keeping one empty cell" << std::endl;
        score_grid.crop(0, 0, 0, 0);
        return;
    }
    score_grid.crop(minx, maxx, miny, maxy);
}

}  // namespace adaboost_variant
}  // namespace part_detect
