// The testing run of the AdaBoost part detector: dense shape descriptors over every test
// image at every configured object scale and part rotation, scored by one classifier per
// detected part, written as one score-grid file per image and part (the format of
// "partdetect/partexp/ScoreGridFile.hpp").
#ifndef PARTDETECT_PARTSCAN_PARTDETECT_HPP
#define PARTDETECT_PARTSCAN_PARTDETECT_HPP

#include <vector>

#include <QString>

#include "partdetect/partscan/PartScanExport.hpp"
#include "stumpboost/AdaBoostClassifier.hpp"

class AbcDetectorParam;
class AnnotationList;
class ExpParam;
class PartExperiment;
class PartWindowParam;

namespace part_detect {
inline namespace adaboost_variant {

// Runs partdetect_dense over test images firstidx ... lastidx (inclusive) of the experiment
// into its scoregrid_dir (created when missing), with the image border on and, per part, the
// classifier that PartExperiment::loadClassifier(classifier, pidx, 2) picks (the bootstrap
// classifier when the detector parameters ask for it and it exists). Stops on
// "filesys::create_dir(qsScoreGridDir)", on "part_exp.m_part_conf.part(pidx).is_detect()" for
// a part other than the last that is not detected, and on the checks of partdetect_dense.
PARTSCAN_EXPORT void partdetect(const PartExperiment& part_exp, int firstidx, int lastidx,
                                bool flip, bool save_image_scoregrid);

// For every image firstidx ... lastidx of test_annolist and every classifier p (the classifier
// of part p), writes qsScoreGridDir + "/imgidx<i>-pidx<p>-o<flip>-scoregrid.cxd": the squeezed
// score grids [scale][rotation], with save_image_scoregrid the same grids resampled into the
// image (bilinear, 0 where nothing maps), and the transforms: Ti2 (frame 2 into the image as
// loaded, the border removed) and T2g (cells into frame 2). With flip the x axis is reversed.
// With add_border every scale pads the image by ceil(desc_size + 0.5 scale D) pixels, D the
// largest window diagonal, so that windows reach the image's edges. The classifiers' stumps
// get sorted. Files are written image by image; a stop keeps the files of finished images.
// Stops on "firstidx >= 0 && firstidx <= (int)test_annolist.size()",
// "lastidx < (int)test_annolist.size()", "num_scales > 0 && num_rotations > 0",
// "window_param.part_size() >= (int)classifiers.size()", "qltimg != 0" (an image that cannot
// be read) and on the checks of the descriptor, scoring and file-writing functions.
PARTSCAN_EXPORT void partdetect_dense(const ExpParam& exp_param, const AbcDetectorParam& abc_param,
                                      const PartWindowParam& window_param,
                                      const AnnotationList& test_annolist,
                                      std::vector<AdaBoostClassifier>& classifiers,
                                      const QString& qsScoreGridDir, int firstidx, int lastidx,
                                      bool flip, bool save_image_scoregrid, bool add_border);

}  // namespace adaboost_variant
}  // namespace part_detect

#endif
