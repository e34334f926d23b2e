// Scoring of the window positions of a dense feature grid with one AdaBoost part classifier,
// and the crop of a score grid to the cells that hold scores.
//
// Scores: with the sigmoid output (fit_sigmoid present and true) probabilities in [0, 1],
// otherwise the vote divided by the sum of the stump weights, in [-1, 1]. A cell of value 0
// is a window position without a score.
#ifndef PARTDETECT_PARTSCAN_ABCSCOREGRID_HPP
#define PARTDETECT_PARTSCAN_ABCSCOREGRID_HPP

#include "partdetect/common/FeatureGrid.hpp"
#include "partdetect/common/ScoreGrid.hpp"
#include "partdetect/partscan/PartScanExport.hpp"

class AbcDetectorParam;
class AdaBoostClassifier;
class PartWindowParam_PartParam;

namespace part_detect {

// The random-forest detector declares functions of the same names; the inline namespace keeps
// the two variants' symbols apart should both libraries share a process.
inline namespace adaboost_variant {

// Fills score_grid with the classifier's score of every window of part_param's window in
// feature_grid (whose descriptors are computed): the grid gets feature_grid's ny rows by nx
// columns, cell [y][x] scoring the window whose first descriptor is grid cell (x, y) and whose
// descriptors lie grid_step cells apart; cells of windows with an empty descriptor and cells
// beyond the last window position are 0. Ti2 and T2g are set from the feature grid (its box
// and step) and the part's position offset times scale; with squeeze the grid is then
// squeezed. The classifier's stumps are sorted by feature number first (sortModel).
// Stops on "abc_param.window_desc_step_ratio() > 0 && abc_param.window_desc_step_ratio() <= 1",
// "grid_step > 0" and "grid_x_count > 0 && grid_y_count > 0".
PARTSCAN_EXPORT void computeScoreGrid(const AbcDetectorParam& abc_param,
                                      const PartWindowParam_PartParam& part_param,
                                      AdaBoostClassifier& classifier, double grid_step,
                                      double scale, FeatureGrid& feature_grid,
                                      ScoreGrid& score_grid, bool squeeze);

// Crops the grid to the bounding box of its non-zero cells (NaN counts as non-zero); T2g
// absorbs the shift, so every kept cell keeps its point in frame 2. A grid without any
// non-zero cell becomes a single cell of 0 at its old cell (0, 0), so that a run keeps a
// valid, empty grid for it.
PARTSCAN_EXPORT void squeezeScoreGrid(ScoreGrid& score_grid);

}  // namespace adaboost_variant
}  // namespace part_detect

#endif
