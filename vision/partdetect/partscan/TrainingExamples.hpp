// The building blocks of part-classifier training: the process-wide bookkeeping of the
// examples wanted, available and collected, the boxes of training windows, resampled part
// regions and the window feature vector of one example.
//
// Boxes are PartBBox values in image pixels (x right, y down); a feature vector holds
// grid_x_count * grid_y_count * 96 floats in the window layout of FeatureGrid::concatenate.
// The message types come from "partdetect/common/proto/*.pb.h".
#ifndef PARTDETECT_PARTSCAN_TRAININGEXAMPLES_HPP
#define PARTDETECT_PARTSCAN_TRAININGEXAMPLES_HPP

#include <iosfwd>
#include <memory>
#include <vector>

#include <QString>

#include "partdetect/common/PartBBox.hpp"
#include "partdetect/partscan/PartScanExport.hpp"
#include "stumpboost/FeatureVector.hpp"

class AbcDetectorParam;
class AnnotationList;
class PartDef;
class PartWindowParam;

namespace qlt {
class ImageContent;
}

namespace part_detect {

// Counters and candidate pools of the training of one part classifier. Everything is static:
// one training runs at a time in a process. init sets the counters from the parameters and the
// lists and leaves the pools alone; the training empties the pools when it starts.
class PARTSCAN_EXPORT ExamplesCounting {
public:
    // num_train_neg falls back to num_train_pos when the field is absent. Stops on
    // "num_avail_pos > 0" (no rectangle carries the part) and on
    // "bootstrap_annolist[imgidx].size() < 2" (a bootstrap image with several rectangles).
    static void init(const AbcDetectorParam& abc_param, const PartDef& partdef,
                     const AnnotationList& pos_annolist, const AnnotationList& neg_annolist,
                     const AnnotationList& bootstrap_annolist);
    // The random negatives still wanted and their share per image, once the bootstrap
    // negatives are in. Stops on "num_neg_random >= 0" and "num_avail_negative_images > 0".
    static void done_collect_bootstrap();
    // "ExamplesCounting::print()" and one tab-indented "name: value" line per counter, except
    // the two of the current image (added_bootstrap_curimg, added_neg_curimg).
    static void print(std::ostream& out);
    // Empties the three pools, deleting their crops.
    static void clear_pools();

    static int num_train_pos;
    static int num_train_neg;
    static int num_avail_pos;
    static int num_jitter_pos;
    static int num_jitter_per_pos;
    static int num_avail_negative_images;
    static int num_bootstrap_req;
    static int num_avail_bootstrap_images;
    static int num_bootstrap_per_image;
    static int num_neg_random;
    static int num_neg_random_per_image;
    static int added_bootstrap;
    static int added_bootstrap_curimg;
    static int added_pos;
    static int added_pos_jitter;
    static int added_neg;
    static int added_neg_curimg;

    // Candidates of one kind: feature vectors, debug names and crops in matching order. The
    // pool owns its crops, so that a training that stops half-way loses none.
    typedef std::vector<std::unique_ptr<qlt::ImageContent>> Crops;
    static std::vector<FeatureVector> all_jitter;
    static std::vector<QString> all_jitter_image_names;
    static Crops all_jitter_images;
    static std::vector<FeatureVector> all_negatives;
    static std::vector<QString> all_negatives_image_names;
    static Crops all_negatives_images;
    static std::vector<FeatureVector> all_bootstrap;
    static std::vector<QString> all_bootstrap_image_names;
    static Crops all_bootstrap_images;
};

// The detection window of part pidx with its part position at (x, y), at that object scale and
// rotated by angle (radians): min_x = -scale * pos_offset_x, max_x = min_x + scale *
// window_size_x, the same along y. Stops on "window_params.part_size() > pidx".
PARTSCAN_EXPORT void make_bbox(const PartWindowParam& window_params, int pidx, double x, double y,
                               double scale, double angle, PartBBox& bbox);

// Strictly inside the box: a point on its border is outside. Stops on axes that are not of unit
// length ("abs(ublas::norm_2(bbox.part_x_axis) - 1.0) < 1e-6", the same for part_y_axis).
PARTSCAN_EXPORT bool is_point_in_rect(PartBBox bbox, double x, double y);

// A new float image, owned by the caller, of border + int(max_y - min_y + 1) rows and
// border + int(max_x - min_x + 1) columns sampled from image in the box's frame at one pixel
// per unit, centred on part_pos, values clamped to 0 ... 255. Stops on a box that gives no
// pixel ("rows > 0 && cols > 0").
PARTSCAN_EXPORT qlt::ImageContent* crop_part_region(qlt::ImageContent* image, const PartBBox& bbox,
                                                    int border);

// The feature vector of the window of part pidx centred on the box, at that object scale:
// window_out is the box with its extents replaced by the window's (window_size * scale pixels
// per axis). With bVisualize the descriptor mosaics and qsDebugPrefix + "_ccvis.png" are
// written. False, with features empty, when a cell of the window lies too close to the image
// border. Stops on the descriptor type (only "SHAPEv5") and on a window without cells.
PARTSCAN_EXPORT bool compute_part_bbox_features_scale(
    const AbcDetectorParam& abc_param, const PartWindowParam& window_params, const PartBBox& bbox,
    qlt::ImageContent* image, int pidx, double scale, std::vector<float>& features,
    PartBBox& window_out, bool bVisualize, const QString& qsDebugPrefix);

// The same at scale 1.
PARTSCAN_EXPORT bool compute_part_bbox_features(const AbcDetectorParam& abc_param,
                                                const PartWindowParam& window_params,
                                                const PartBBox& bbox, qlt::ImageContent* image,
                                                int pidx, std::vector<float>& features,
                                                PartBBox& window_out, bool bVisualize,
                                                const QString& qsDebugPrefix);

}  // namespace part_detect

#endif
