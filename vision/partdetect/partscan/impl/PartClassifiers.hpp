// The classifiers of an experiment's detected parts, for the detection and bootstrap runs.
#ifndef PARTDETECT_PARTSCAN_IMPL_PARTCLASSIFIERS_HPP
#define PARTDETECT_PARTSCAN_IMPL_PARTCLASSIFIERS_HPP

#include <vector>

#include "stumpboost/AdaBoostClassifier.hpp"

class PartExperiment;

namespace part_detect {
inline namespace adaboost_variant {

// PartExperiment::loadClassifier(classifier, pidx, type) of every detected part, in part
// order. Stops on "part_exp.m_part_conf.part(pidx).is_detect()" for a part other than the
// last that is not detected, and on the checks of loadClassifier.
std::vector<AdaBoostClassifier> load_part_classifiers(const PartExperiment& part_exp, int type);

}  // namespace adaboost_variant
}  // namespace part_detect

#endif
