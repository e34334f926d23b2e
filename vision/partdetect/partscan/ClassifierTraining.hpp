// Training of the AdaBoost classifier of one part from the experiment's training images:
// annotated positives, jittered copies of them, random negatives away from every annotated
// object and, in bootstrap mode, hard negatives harvested from a bootstrap detection run.
//
// Files, under the experiment's log directory L = log_dir/log_subdir and class_dir C, with
// B = "-bootstrap" in bootstrap mode and "" otherwise:
//   L/pos_train/pidx<p>/pos_imgidx<i:5>_ridx<r>*.png     positives and their descriptor views
//   L/jitter_train/pidx<p>/pos_imgidx<i:5>_ridx<r>_jitidx<j>.png   chosen jittered positives
//   L/neg_train/pidx<p>/neg_imgidx<i:5>_<k:3>.png        chosen random negatives
//   L/bootstrap_train/pidx<p>/bootstrap_imgidx<i:5>_ridx<k>.png    chosen bootstrap negatives
//   C/part<p>B.trainlog      the example counts
//   C/part<p>B_normlog.cxd   the evaluation on the training set: "gt_labels", "none_scores",
//                            "ratio_scores", "ratio_predictions", "sigmoid_scores",
//                            "sigmoid_predictions" (one value per example) and the scalars
//                            "sigmoid_A", "sigmoid_B"
//   the classifier file of PartExperiment::saveClassifier(classifier, p, bBootstrap)
//
// Random choices: subsets are drawn by shuffling with the C library's rand(), which this code
// never seeds; jitter (rotation, scale, x and y shift) comes from MT19937 engines seeded 42 ...
// 45, and the random negatives of training image i from an MT19937 engine seeded 42 * i, so
// that two runs on the same data draw the same windows.
#ifndef PARTDETECT_PARTSCAN_CLASSIFIERTRAINING_HPP
#define PARTDETECT_PARTSCAN_CLASSIFIERTRAINING_HPP

#include "partdetect/partscan/PartScanExport.hpp"

class PartExperiment;

namespace part_detect {

// Trains and saves the classifier of part pidx. With bVisualize only the positives and their
// descriptor views are computed, and nothing is trained or saved. One call at a time per
// process: the example pools of ExamplesCounting are process-wide and emptied at the start.
// Stops on a missing bootstrap directory or list (bootstrap mode),
// "part_exp.m_abc_param.has_param_version()", "!part_exp.m_abc_param.has_num_train_jitter()",
// "!part_exp.m_abc_param.has_num_train_bootstrap()",
// "pidx >= 0 && pidx < part_exp.m_part_conf.part_size()", a debug directory that cannot be
// created, an image that cannot be read, a random negative whose features cannot be computed,
// too few random negatives (an image whose objects cover it yields none after a bounded number
// of draws; `... && "not enough random negatives"`), no example at all, examples of differing
// dimensions, a failed training, and files that cannot be written; the checks of
// ExamplesCounting and of the classifier saving apply.
PARTSCAN_EXPORT void abc_train_class(PartExperiment& part_exp, int pidx, bool bBootstrap,
                                     bool bVisualize);

}  // namespace part_detect

#endif
