// Scoring of the window positions of a dense feature grid with one random forest that serves
// all parts: the class-0 call gathers every window's feature vector into one matrix and has
// the forest evaluate it once; every part then reads its own class column of that result.
#ifndef PARTDETECT_PARTSCAN_FOREST_FORESTSCOREGRID_HPP
#define PARTDETECT_PARTSCAN_FOREST_FORESTSCOREGRID_HPP

#include <vector>

#include <boost/numeric/ublas/matrix.hpp>

#include "partdetect/common/FeatureGrid.hpp"
#include "partdetect/common/ScoreGrid.hpp"
#include "partdetect/partscan_forest/PartScanForestExport.hpp"
#include "treevote/Forest.hpp"

class AbcDetectorParam;
class PartWindowParam_PartParam;

namespace part_detect {

// Windows of 36 descriptors give the forest's rows of 36 x 96 features.
const int FOREST_NUM_FEATURES = 3456;
// The forest's class of every score's denominator; parts are the classes below it.
const unsigned FOREST_REFERENCE_CLASS = 36;

// The AdaBoost detector declares functions of the same names and arguments; the inline
// namespace keeps the two variants' symbols apart should both libraries share a process.
inline namespace forest_variant {

// Fills score_grid with the forest's scores of part class_index at every window position of
// feature_grid: cell [iy][ix] = c(r, class_index) / (c(r, 36) + 1e-6) for the window row
// r = iy * (last_ix + 1) + ix of the confidences c, 0 for a window with an empty descriptor
// cell and outside the window positions; the grid has feature_grid's ny rows by nx columns,
// and Ti2, T2g are set from the feature grid's box, its step and the part's position offsets
// times scale. With class_index 0 the call rebuilds feature_matrix (one row of 3456 floats
// per window position) and empty_windows and evaluates forest; other indices reuse them, so
// a caller scores one feature grid with class 0 first and then the other parts. With squeeze
// the grid is squeezed (squeezeScoreGrid below).
// Stops on "grid_step > 0", "grid_x_count > 0 && grid_y_count > 0", on a window that does
// not span 36 descriptors, on a class index of 36 or more, on a window whose positions do not
// match the rows of the class-0 evaluation (a part whose window differs from part 0's) and on
// a forest result without the reference class; nothing is read outside its bounds.
PARTSCAN_FOREST_EXPORT void computeScoreGrid(const AbcDetectorParam& abc_param,
                                             const PartWindowParam_PartParam& part_param,
                                             double grid_step, double scale,
                                             FeatureGrid& feature_grid, ScoreGrid& score_grid,
                                             boost::numeric::ublas::matrix<float>& feature_matrix,
                                             std::vector<int>& empty_windows, Forest& forest,
                                             unsigned int class_index, bool squeeze);

// The forest variant keeps the whole grid: every cell keeps its place and value, and Ti2 and
// T2g stay as they are. Prints the box and the grid size; stops on
// "maxx > minx && maxy > miny" for a grid without rows or columns.
PARTSCAN_FOREST_EXPORT void squeezeScoreGrid(ScoreGrid& score_grid);

}  // namespace forest_variant
}  // namespace part_detect

#endif
