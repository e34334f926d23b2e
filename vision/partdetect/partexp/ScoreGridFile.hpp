// The score-grid file: for one test image, one part and one orientation, the part's score
// grids over all scales and rotations, optionally the same grids mapped into the image, and
// the transforms that place every grid cell in the image. Written by the detection runs, read
// by the fitting program and the bootstrapping.
//
// Variables, in this order (host data file, compressed):
//   "cell_scoregrid"      cell array S x R; cell (s, r) is the score grid [row y][column x]
//                         of scale s and rotation r as a single rows x columns array
//   "cell_img_scoregrid"  only when image grids are given; the same, each grid of the test
//                         image's height x width
//   "transform_Ti2"       single S x R x 3 x 3; (s, r, a, b) = entry (a, b) of Ti2[s][r]
//   "transform_T2g"       single S x R x 3 x 3; (s, r, a, b) = entry (a, b) of T2g[s][r]
// Cell (x, y) of grid [s][r] lies at image point Ti2[s][r] * T2g[s][r] * (x, y, 1).
#ifndef PARTDETECT_PARTEXP_SCOREGRIDFILE_HPP
#define PARTDETECT_PARTEXP_SCOREGRIDFILE_HPP

#include <vector>

#include <QString>

#include "partdetect/common/FloatGrid.hpp"
#include "partdetect/partexp/PartExpExport.hpp"

// scoregrid_dir + "/imgidx" + imgidx + "-pidx" + pidx + "-o" + (flip ? 1 : 0) +
// "-scoregrid.cxd", numbers without padding.
PARTEXP_EXPORT QString scoregrid_file_name(const QString& scoregrid_dir, int imgidx, int pidx,
                                           bool flip);

// Writes a complete score-grid file, replacing it; img_grids may be null. grids must have
// S >= 1 rows of R grids and Ti2, T2g the extents [S][R][3][3]; img_grids, when given, the
// shape of grids. Stops on "f != 0" when the file cannot be created, on the shape checks
// ("(int)Ti2.shape()[0] == S" and so on), and on a variable that the file refuses
// (`bRes && "error while writing score grid file"`); the checks of the cell writer apply.
PARTEXP_EXPORT void save_scoregrid_file(const QString& file,
                                        const std::vector<std::vector<FloatGrid2>>& grids,
                                        const std::vector<std::vector<FloatGrid2>>* img_grids,
                                        const FloatGrid4& Ti2, const FloatGrid4& T2g);

#endif
