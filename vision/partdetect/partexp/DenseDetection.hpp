// The dense detection loop both detector variants run: for each test image of an index range,
// each configured object scale and part rotation, one descriptor grid over the (bordered)
// image, one score grid per part from the variant's scorer, and per image and part one
// score-grid file ("partdetect/partexp/ScoreGridFile.hpp").
#ifndef PARTDETECT_PARTEXP_DENSEDETECTION_HPP
#define PARTDETECT_PARTEXP_DENSEDETECTION_HPP

#include <functional>
#include <string>

#include <QString>

#include "partdetect/partexp/PartExpExport.hpp"

class AbcDetectorParam;
class AnnotationList;
class ExpParam;
class FeatureGrid;
class PartWindowParam;
class ScoreGrid;

namespace part_detect {

// Fills score_grid (its grid and both transforms) with part p's scores over feature_grid,
// whose windows lie grid_step descriptors apart, at object scale scale.
typedef std::function<void(unsigned p, double grid_step, double scale, FeatureGrid& feature_grid,
                           ScoreGrid& score_grid)>
    PartScorer;

// The files the run's parameters were read from, named by its stops; empty when not known.
struct ParameterFiles {
    std::string experiment;  // the ExpParam: num_scale_steps, num_rotation_steps
    std::string detector;    // the AbcDetectorParam: desc_size
};

// The experiment's score-grid directory, created (and reported) when missing. Stops on
// "filesys::create_dir(qsScoreGridDir)", and on "problem.empty()" for a folder the process
// cannot make files in; both name the folder and what stands in the way.
PARTEXP_EXPORT QString prepare_scoregrid_dir(const ExpParam& exp_param);

// For every image firstidx ... lastidx of test_annolist and every part p < num_parts, writes
// scoregrid_file_name(qsScoreGridDir, image, p, flip): the score grids [scale][rotation] of
// score_part, with save_image_scoregrid the same grids resampled into the image (bilinear, 0
// where nothing maps), and the transforms Ti2 (frame 2 into the image as loaded, the border
// removed) and T2g (cells into frame 2). With flip the x axis is reversed. With add_border
// every scale pads the image by ceil(desc_size + 0.5 scale D) pixels, D the largest window
// diagonal, so that windows reach the image's edges. The caller checks the index range, the
// scale and rotation counts and that window_param has num_parts parts. Progress goes to
// standard output, with log_feature_type naming the descriptor type at each image (the
// AdaBoost run's log; the forest run's leaves it out). Before anything of an image is
// allocated the run stops on "grid_bytes <= memory" when the scale and rotation counts ask
// for score grids that cannot fit in the machine's memory, and at each scale on a desc_size
// whose sizes fit no int or no image ("size >= 0 && ..." and "bordered_width >= ..."),
// naming the key and the file of files. Every stop while an image is read or scored is led
// by "test image <name>: ": "qltimg != 0" (an image that cannot be read, with the reason and
// the files the readers take), "bordered != nullptr" and the checks of the descriptor and
// scoring functions. The checks of the file-writing functions follow; the files of finished
// images stay.
PARTEXP_EXPORT void detect_dense(const ExpParam& exp_param, const AbcDetectorParam& abc_param,
                                 const PartWindowParam& window_param,
                                 const AnnotationList& test_annolist, const QString& qsScoreGridDir,
                                 int firstidx, int lastidx, unsigned num_parts, bool flip,
                                 bool save_image_scoregrid, bool add_border, bool log_feature_type,
                                 const ParameterFiles& files, const PartScorer& score_part);

}  // namespace part_detect

#endif
