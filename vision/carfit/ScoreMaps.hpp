// The part detector's score grids of one image, resampled into the image frame so that the
// search can look up a part's score at any pixel.
#ifndef CARFIT_SCOREMAPS_HPP
#define CARFIT_SCOREMAPS_HPP

#include "carfit/CarConfiguration.hpp"
#include "carfit/Parameters.hpp"

#include <string>
#include <vector>

// Part number of the score-grid file for each model vertex that begins a part, -1 elsewhere;
// object class 0 is the car, 1 the bicycle, any other leaves every entry -1.
void make_pidx_table(int object_class, int pidx_table[64]);

// The part scales kept per part: file scales start .. start + NO_OF_PART_SCALES_TO_LOAD - 1
// around the nearest part scale, moved to lie inside 0 .. NO_OF_SCALES - 1.
int part_scale_window_start(int nearest_scale, int scales_to_load, int no_of_scales);

// SCOREMAP_LOCATION + "imgidx<image_no>-pidx<part>-o0-scoregrid.cxd".
std::string score_grid_file_name(const Parameters& params, int image_no, int part);

// score_maps gets one entry per part, each with NO_OF_PART_SCALES_TO_LOAD scales of
// NO_OF_ROTATIONS rotations; rotation 0 of every kept scale holds the part's score grid of
// that file scale, bilinearly resampled into the width x height image (0 outside the grid).
// Throws FitError naming the file for a part without a score-grid number, a file that cannot
// be opened or lacks a variable, grid or transform counts other than NO_OF_PART_SCALES: x
// NO_OF_ROTATIONS, and a transform that cannot be inverted.
void load_score_maps(const Parameters& params, int image_no, const std::vector<edge_ends>& parts,
                     const int pidx_table[64], int start, int width, int height,
                     std::vector<SCALES>& score_maps);

#endif
