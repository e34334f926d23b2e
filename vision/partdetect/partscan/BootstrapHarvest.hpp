// Hard negatives from a bootstrap detection run: the cells of one part's score grids of one
// bootstrap image that score above a threshold and are not correct detections, as window boxes
// in the image with the object scale of each.
//
// Inputs, in the bootstrap directory (partdetect/partscan/BootstrapDataset.hpp):
// exp_param_bootstrap.txt (its scale and rotation ranges give every grid's scale and rotation),
// bootstrap_annolist.al and imgidx<i>-pidx<p>-o0-scoregrid.cxd. Debug images go to
// log_dir/log_subdir/debug/bootstrap_fp_imgidx_<i:4>_pidx<p:2>_scale<s:2>.png, one per scale,
// with correct detections outlined in red and false ones in yellow.
#ifndef PARTDETECT_PARTSCAN_BOOTSTRAPHARVEST_HPP
#define PARTDETECT_PARTSCAN_BOOTSTRAPHARVEST_HPP

#include <vector>

#include "partdetect/common/PartBBox.hpp"
#include "partdetect/partscan/PartScanExport.hpp"

class PartExperiment;

namespace part_detect {

// Part level: a detection is correct when it lies inside a ground-truth box (the part's box,
// or that of a part of its appearance group, with extents grown by 10 %) of an annotated
// rectangle whose scale differs by at most 0.21 and whose rotation by at most 31 degrees; only
// with bUseGroundTruth and annotated rectangles, otherwise every cell above the threshold is a
// false detection. Cells of score exactly 0 are never candidates, cells of score equal to the
// threshold neither. Of more than num_rects candidates a random subset of num_rects (C rand())
// is returned; of num_rects or fewer, all of them in scan order (scale, rotation, column, row).
// rects and rect_scales are replaced. Stops on missing bootstrap files, an imgidx outside the
// bootstrap list, a score-grid file that cannot be read or whose grid counts or transform
// extents differ from the bootstrap scale and rotation counts, an image that cannot be loaded
// (also without bDebug) and a debug image that cannot be saved.
PARTSCAN_EXPORT void bootstrap_get_rects(const PartExperiment& part_exp, int imgidx, int pidx,
                                         int num_rects, double score_thresh,
                                         std::vector<PartBBox>& rects,
                                         std::vector<double>& rect_scales, bool bUseGroundTruth,
                                         bool bDebug);

// Object level: a detection is correct when its point lies in an annotated rectangle of the
// image, x1 <= px <= x2 and y1 <= py <= y2 with the corners as stored; bUseGroundTruth is not
// used. Otherwise as bootstrap_get_rects.
PARTSCAN_EXPORT void bootstrap_get_rects_object_level(const PartExperiment& part_exp, int imgidx,
                                                      int pidx, int num_rects, double score_thresh,
                                                      std::vector<PartBBox>& rects,
                                                      std::vector<double>& rect_scales,
                                                      bool bUseGroundTruth, bool bDebug);

}  // namespace part_detect

#endif
