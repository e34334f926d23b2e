// The material of bootstrapping: the bootstrap directory log_dir/log_subdir/bootstrap_scoregrid
// filled with one gray image per annotated object and the list of these images, then a dense
// detection run of the first classifiers over them.
//
// Directory contents:
//   img<i>.png              the object of source image i (index padded to 4 digits); a further
//                           object r >= 1 of the same image is img<i>_r<r>.png
//   bootstrap_annolist.al   one entry per object, naming its image by absolute path, holding
//                           that object's one rectangle in the image's coordinates
//   exp_param_bootstrap.txt the experiment parameters of the detection run
//   imgidx<k>-pidx<p>-o0-scoregrid.cxd  score grids of bootstrap image k (its list position)
#ifndef PARTDETECT_PARTSCAN_BOOTSTRAPDATASET_HPP
#define PARTDETECT_PARTSCAN_BOOTSTRAPDATASET_HPP

#include <QString>

#include "partdetect/partscan/PartScanExport.hpp"

class AnnotationList;
class PartExperiment;

// text left-padded with '0' to width characters; text of that width or longer as it is.
PARTSCAN_EXPORT QString padZeros(const QString& text, int width);

namespace part_detect {

// log_dir + "/" + log_subdir + "/bootstrap_scoregrid" of the experiment.
PARTSCAN_EXPORT QString bootstrap_dir(const PartExperiment& part_exp);

// For each rectangle of source images firstidx ... lastidx (inclusive): the neighbourhood of
// up to 301 x 301 pixels around the rectangle's centre, cut at the image's edges, as a gray
// image, and an entry holding the rectangle moved into the crop (corners sorted, object
// position at their centre, annotation points shifted). The list file is replaced by the
// entries of this call. Stops on "filesys::create_dir(qsBootstrapDir)",
// "firstidx >= 0 && lastidx < (int)annolist.size()", an image that cannot be read
// ("qltimg != 0"), and on files that cannot be written.
PARTSCAN_EXPORT void prepare_bootstrap_dataset(const PartExperiment& part_exp,
                                               const AnnotationList& annolist, int firstidx,
                                               int lastidx);

// The same with the whole image, written once per source image, and each rectangle unchanged.
PARTSCAN_EXPORT void prepare_bootstrap_dataset_object_level(const PartExperiment& part_exp,
                                                            const AnnotationList& annolist,
                                                            int firstidx, int lastidx);

// Dense detection of bootstrap images firstidx ... lastidx with the first classifiers (the
// files without the bootstrap suffix) over object scales 0.45 ... 1.55 in 11 steps, unflipped,
// window_desc_step_ratio 1, the image border on; the run's parameters are written to
// exp_param_bootstrap.txt first. Stops on "filesys::check_dir(qsBootstrapDir)", a missing list
// file, "part_exp.m_part_conf.part(pidx).is_detect()" for a part other than the last, and on
// the checks of the classifier loading and the detection run.
PARTSCAN_EXPORT void bootstrap_partdetect(const PartExperiment& part_exp, int firstidx,
                                          int lastidx);

}  // namespace part_detect

#endif
