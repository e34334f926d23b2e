// The feature extractor of the part detector, the estimation of the part windows from the
// training annotations, part lookups, and random part boxes. The message types come from
// "partdetect/common/proto/*.pb.h".
#ifndef PARTDETECT_COMMON_PARTDETECTAUX_HPP
#define PARTDETECT_COMMON_PARTDETECTAUX_HPP

#include <functional>

#include <QString>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real.hpp>
#include <boost/random/variate_generator.hpp>

#include "partdetect/common/FeatureGrid.hpp"
#include "partdetect/common/PartBBox.hpp"
#include "partdetect/common/PartCommonExport.hpp"

class AbcDetectorParam;
class AnnotationList;
class PartConfig;
class PartWindowParam;
class PartWindowParam_PartParam;

namespace qlt {
class ImageContent;
}

namespace part_detect {

// Uniform variates in [0, 1) of a caller-owned MT19937 engine, e.g.
// UniformGenerator gen(boost::mt19937(seed), boost::uniform_real<double>(0, 1)).
typedef boost::variate_generator<boost::mt19937, boost::uniform_real<double>> UniformGenerator;

// Fills every cell of grid with the 96-float shape descriptor ("SHAPEv5") of a 21 x 21 patch
// sampled at that cell in the grid's frame and scaled to 2 desc_size + 1 pixels (the image is
// Gaussian-smoothed once with sigma (2 desc_size + 1) / 21 when that exceeds 1). Cells whose
// position lies within desc_size + 1 pixels of the image border stay empty. image is a gray
// float image and is not changed. columns and rows count the grid columns and rows that
// received a descriptor.
// With bVisualize the four mosaics (orientation and edge image in the image frame, orientation
// and edge tiles) are new images owned by the caller; otherwise the four pointers are not
// touched. With bSave the mosaics are written as qsPrefix + "_pw_norm.png", "_pw_edge.png",
// "_pw_ori.png", "_norm.png", "_edge.png", "_ori.png".
// Stops on a desc_size whose patch size is no int ("grid.desc_size < INT_MAX / 2 && ..."), on
// the descriptor type (`qsDESC == "SHAPEv5" && "unknown descriptor type"`), on
// "(int)grid.desc.size() == grid.ny" and, after printing the row's sizes, on a row of another
// length than nx ("false").
PARTCOMMON_EXPORT void computeDescriptorGrid(
    qlt::ImageContent* image, FeatureGrid& grid, const QString& qsDESC, bool bVisualize,
    qlt::ImageContent*& ori_img, qlt::ImageContent*& edge_img, qlt::ImageContent*& ori_tiles,
    qlt::ImageContent*& edge_tiles, bool bSave, const QString& qsPrefix, unsigned& columns,
    unsigned& rows);

// Cells of one part window: window_size / desc_step + 1 per axis (integer division).
// Stops on "abc_param.desc_step() > 0".
PARTCOMMON_EXPORT void get_window_feature_counts(const AbcDetectorParam& abc_param,
                                                 const PartWindowParam_PartParam& part_param,
                                                 int& grid_x_count, int& grid_y_count);

// Replaces window_param by the estimate from the annotations: train_object_height = mean
// rectangle height; per configured part, in order, an entry with its part_id whose window is
// the mean box of the part over all rectangles that carry it (zeros for parts without
// is_detect); bbox_offset_x and bbox_offset_y = 0. Stops on "n > 0" (no rectangle),
// "nAnnoRects > 0" (a detected part that no rectangle carries) and
// `root_idx >= 0 && "missing root part"`.
PARTCOMMON_EXPORT void compute_part_window_param(const AnnotationList& annolist,
                                                 const PartConfig& part_conf,
                                                 PartWindowParam& window_param);

// Index of the first part with that part_id. Stops on "part_conf.part(pidx).has_part_id()"
// for a part without id met on the way and on `false && "part id not found"`.
PARTCOMMON_EXPORT int pidx_from_pid(const PartConfig& part_conf, int pid);

// Index of the first appearance group listing the part id, or -1.
PARTCOMMON_EXPORT int get_app_group_idx(const PartConfig& part_conf, int pid);

// A window of int(rect_width * scale) x int(rect_height * scale) whole pixels centred at a
// random position, with random scale and rotation (radians) drawn from the ranges, in this
// order: scale, rotation, x, y (four variates of gen). The box has unit axes.
PARTCOMMON_EXPORT void sample_random_partrect(UniformGenerator& gen, double min_scale,
                                              double max_scale, double min_rot, double max_rot,
                                              double min_pos_x, double max_pos_x, double min_pos_y,
                                              double max_pos_y, int rect_width, int rect_height,
                                              PartBBox& bbox, double& scale, double& rot);

// Upper bound of draws for sample_random_partrect_bounded that callers use unless they have a
// reason for another.
const int MAX_RANDOM_PARTRECT_ATTEMPTS = 10000;

// Draws boxes as sample_random_partrect does until reject(bbox) is false, at most
// max_attempts times, so that a region where every position is rejected cannot hang the
// caller. True with the accepted box; false when every draw was rejected (the outputs then
// hold the last draw). Stops on "max_attempts > 0".
PARTCOMMON_EXPORT bool sample_random_partrect_bounded(
    UniformGenerator& gen, double min_scale, double max_scale, double min_rot, double max_rot,
    double min_pos_x, double max_pos_x, double min_pos_y, double max_pos_y, int rect_width,
    int rect_height, const std::function<bool(const PartBBox&)>& reject, int max_attempts,
    PartBBox& bbox, double& scale, double& rot);

}  // namespace part_detect

#endif
