/*
 * Loads the classifiers of an experiment's detected parts into one vector in part order, and stops
 * if an undetected part comes before the last one.
 */
#include "PartClassifiers.hpp"

#include <utility>

#include "common/Check.hpp"
#include "partdetect/common/proto/PartConfig.pb.h"
#include "partdetect/partexp/PartExperiment.hpp"

namespace part_detect {
inline namespace adaboost_variant {

std::vector<AdaBoostClassifier> load_part_classifiers(const PartExperiment& part_exp, int type) {
    std::vector<AdaBoostClassifier> classifiers;
    const int num_parts = part_exp.m_part_conf.part_size();
    for (int pidx = 0; pidx < num_parts; ++pidx) {
        // Keeps vector index and part index equal: of three parts only part 2 may be undetected,
        // which leaves classifiers 0 and 1.
        if (pidx < num_parts - 1) VISION_CHECK(part_exp.m_part_conf.part(pidx).is_detect());
        if (part_exp.m_part_conf.part(pidx).is_detect()) {
            AdaBoostClassifier classifier;
            part_exp.loadClassifier(classifier, pidx, type);
            classifiers.push_back(std::move(classifier));
        }
    }
    return classifiers;
}

}  // namespace adaboost_variant
}  // namespace part_detect
