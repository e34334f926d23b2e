// The dense detection run of the random-forest detector: for each test image of an index
// range, each scale and rotation, one descriptor grid, one forest evaluation for all parts,
// and per image and part one score-grid file (partdetect/partexp/ScoreGridFile.hpp).
#ifndef PARTDETECT_PARTSCAN_FOREST_FORESTPARTDETECT_HPP
#define PARTDETECT_PARTSCAN_FOREST_FORESTPARTDETECT_HPP

#include <string>

#include <QString>

#include "partdetect/partscan_forest/PartScanForestExport.hpp"

class AbcDetectorParam;
class AnnotationList;
class ExpParam;
class PartExperiment;
class PartWindowParam;

namespace part_detect {
// See ForestScoreGrid.hpp for why the variant's functions live in an inline namespace.
inline namespace forest_variant {

// Creates the experiment's scoregrid_dir when missing, requires every part but the last to be
// a detection part ("part_exp.m_part_conf.part(pidx).is_detect()") and runs
// partdetect_dense over test images firstidx..lastidx for all parts of the part
// configuration, with the image border on. rfconf_file is the forest's hyper-parameter file
// (partdetect/partscan_forest/HyperParameterFile.hpp), classifier_xml its classifier file.
// Its stops on the experiment's parameters name the experiment file or the detector parameter
// file (part_exp.m_exp_file, m_abc_param_file) and the key.
PARTSCAN_FOREST_EXPORT void partdetect(const PartExperiment& part_exp, int firstidx, int lastidx,
                                       bool flip, bool save_image_scoregrid,
                                       std::string rfconf_file, std::string classifier_xml);

// Reads the hyper-parameters, builds the forest once, then for images firstidx..lastidx
// (inclusive) of test_annolist writes qsScoreGridDir/imgidx<i>-pidx<p>-o<flip>-scoregrid.cxd
// for every part p < num_parts, with the image score grids when save_image_scoregrid.
// Besides the checks of the steps it calls, stops on
// "firstidx >= 0 && firstidx <= (int)test_annolist.size()",
// "lastidx < (int)test_annolist.size()", "nScales > 0 && nRotations > 0", on more than 36
// parts, on a forest without the reference class 36, before any image on a desc_step below 1
// ("abc_param.desc_step() > 0") and a feature_type other than "SHAPEv5", on a part without
// window parameters, on a window that does not span 36 descriptors or spans other counts than
// part 0's, and on the stops of partdetect/partexp/DenseDetection.hpp, an image that cannot
// be loaded ("qltimg != 0") among them. Files of images already finished stay.
PARTSCAN_FOREST_EXPORT void partdetect_dense(const ExpParam& exp_param,
                                             const AbcDetectorParam& abc_param,
                                             const PartWindowParam& window_param,
                                             const AnnotationList& test_annolist,
                                             const QString& qsScoreGridDir, int firstidx,
                                             int lastidx, unsigned int num_parts, bool flip,
                                             bool save_image_scoregrid, bool add_border,
                                             std::string rfconf_file, std::string classifier_xml);

}  // namespace forest_variant
}  // namespace part_detect

#endif
