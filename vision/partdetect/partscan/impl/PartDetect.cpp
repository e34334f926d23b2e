/*
 * Scores part classifiers densely over a range of test images, with the score grids going to a
 * directory. partdetect prepares that directory and loads the classifiers from the experiment,
 * then passes both to partdetect_dense. That function checks the index range and the step counts
 * and leaves the traversal to detect_dense, giving it a lambda that scores one part on one feature
 * grid.
 */
#include "partdetect/partscan/PartDetect.hpp"

#include "annotation/AnnotationList.hpp"
#include "common/Check.hpp"
#include "partdetect/common/FeatureGrid.hpp"
#include "partdetect/common/ScoreGrid.hpp"
#include "partdetect/common/proto/ExpParam.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"
#include "partdetect/partexp/DenseDetection.hpp"
#include "partdetect/partexp/PartExperiment.hpp"
#include "partdetect/partscan/AbcScoreGrid.hpp"

#include "PartClassifiers.hpp"

namespace part_detect {
inline namespace adaboost_variant {

void partdetect(const PartExperiment& part_exp, int firstidx, int lastidx, bool flip,
                bool save_image_scoregrid) {
    const QString qsScoreGridDir = prepare_scoregrid_dir(part_exp.m_exp_param);

    std::vector<AdaBoostClassifier> classifiers = load_part_classifiers(part_exp, 2);

    partdetect_dense(part_exp.m_exp_param, part_exp.m_abc_param, part_exp.m_window_param,
                     part_exp.m_test_annolist, classifiers, qsScoreGridDir, firstidx, lastidx,
                     flip, save_image_scoregrid, true);
}

void partdetect_dense(const ExpParam& exp_param, const AbcDetectorParam& abc_param,
                      const PartWindowParam& window_param, const AnnotationList& test_annolist,
                      std::vector<AdaBoostClassifier>& classifiers, const QString& qsScoreGridDir,
                      int firstidx, int lastidx, bool flip, bool save_image_scoregrid,
                      bool add_border) {
    // firstidx may equal the list size, so an empty list passes with firstidx 0 and lastidx -1.
    VISION_CHECK(firstidx >= 0 && firstidx <= (int)test_annolist.size());
    VISION_CHECK(lastidx < (int)test_annolist.size());

    const int num_scales = (int)exp_param.num_scale_steps();
    const int num_rotations = (int)exp_param.num_rotation_steps();
    VISION_CHECK(num_scales > 0 && num_rotations > 0);
    // Spare window entries are accepted, because an undetected last part has no classifier. Fewer
    // entries than classifiers would let part(p) run past the end.
    VISION_CHECK(window_param.part_size() >= (int)classifiers.size());

    // The classifier count given here bounds p, which selects the window parameters and the
    // classifier alike, so both must be in part order.
    detect_dense(exp_param, abc_param, window_param, test_annolist, qsScoreGridDir, firstidx,
                 lastidx, (unsigned)classifiers.size(), flip, save_image_scoregrid, add_border,
                 /*log_feature_type=*/true, ParameterFiles(),
                 [&](unsigned p, double grid_step, double scale, FeatureGrid& feature_grid,
                     ScoreGrid& score_grid) {
                     computeScoreGrid(abc_param, window_param.part(p), classifiers[p],
                                      grid_step, scale, feature_grid, score_grid, true);
                 });
}

}  // namespace adaboost_variant
}  // namespace part_detect
