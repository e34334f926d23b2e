/*
 * Runs the forest detector over a range of test images for a set of parts. Both entry points end
 * in dense_run, which parses the hyper-parameters, loads the forest, checks the arguments and
 * parameters, and then hands the image loop to detect_dense with a callback that scores one
 * feature grid for one part. The forest, the feature matrix and the list of empty windows live for
 * the whole run and are shared by the callback's calls. Part 0 must therefore be scored first on
 * each feature grid, since its call does the forest evaluation that the other parts read.
 */
#include "partdetect/partscan_forest/ForestPartDetect.hpp"

#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include <boost/numeric/ublas/matrix.hpp>

#include "annotation/AnnotationList.hpp"
#include "common/Check.hpp"
#include "common/fsaux/Filesys.hpp"
#include "partdetect/common/FeatureGrid.hpp"
#include "partdetect/common/PartDetectAux.hpp"
#include "partdetect/common/ScoreGrid.hpp"
#include "partdetect/common/proto/AbcDetectorParam.pb.h"
#include "partdetect/common/proto/ExpParam.pb.h"
#include "partdetect/common/proto/PartConfig.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"
#include "partdetect/partexp/DenseDetection.hpp"
#include "partdetect/partexp/PartExperiment.hpp"
#include "partdetect/partscan_forest/ForestScoreGrid.hpp"
#include "partdetect/partscan_forest/HyperParameterFile.hpp"
#include "treevote/Forest.hpp"

namespace part_detect {
inline namespace forest_variant {

namespace {

// The descriptor counts of every scored part's window must fill the forest's rows, and be
// equal to part 0's so that all parts read the rows of the one class-0 evaluation; the part's
// position lies inside its window. The window parameters come from the experiment's
// window-parameter file, which a stop names.
void check_part_windows(const AbcDetectorParam& abc_param, const PartWindowParam& window_param,
                        unsigned int num_parts) {
    const std::string file = PartExperiment::WINDOW_PARAM_FILE;
    // Must precede the loop, which reads part(p) for each p below num_parts. Surplus windows are
    // accepted and stay unchecked.
    VISION_CHECK_BECAUSE(window_param.part_size() >= static_cast<int>(num_parts),
                         file + " holds " + std::to_string(window_param.part_size()) +
                             " part windows for " + std::to_string(num_parts) + " parts");
    int x0 = 0, y0 = 0;
    for (unsigned p = 0; p < num_parts; ++p) {
        int grid_x_count = 0, grid_y_count = 0;
        get_window_feature_counts(abc_param, window_param.part(p), grid_x_count, grid_y_count);
        // Part 0 sets the counts the later parts are compared with, so its own comparison holds
        // trivially.
        if (p == 0) {
            x0 = grid_x_count;
            y0 = grid_y_count;
        }
        // With 96 values per descriptor, 6 x 6 gives 36 * 96 = 3456 and fits, as does 4 x 9; 5 x 6
        // gives 2880 and is refused.
        const bool fits = grid_x_count * grid_y_count * FeatureGrid::DESC_LENGTH ==
                          FOREST_NUM_FEATURES;
        // The product alone is not enough: on a 20 x 20 feature grid at grid step 1, a 6 x 6
        // window has 15 * 15 = 225 positions but a 4 x 9 window 17 * 12 = 204, so a row of the
        // class-0 evaluation would stand for another window.
        const bool same = grid_x_count == x0 && grid_y_count == y0;
        const std::string where =
            file + ": the window of part " + std::to_string(p) + " (" +
            std::to_string(window_param.part(p).window_size_x()) + " x " +
            std::to_string(window_param.part(p).window_size_y()) + " pixels) spans " +
            std::to_string(grid_x_count) + " x " + std::to_string(grid_y_count) +
            " descriptors at desc_step " + std::to_string(abc_param.desc_step());
        // The string literal in the condition is always true; it only puts its words into the
        // condition text, which ForestPartDetectTest compares, so rewording it breaks those tests.
        VISION_CHECK_BECAUSE(
            fits && "the forest scores windows of 36 descriptors",
            where + "; the forest scores windows of 36 descriptors, such as 6 x 6");
        VISION_CHECK_BECAUSE(
            same && "every part's window must span as many descriptors as part 0's",
            where + "; part 0's spans " + std::to_string(x0) + " x " + std::to_string(y0));
        const PartWindowParam_PartParam& window = window_param.part(p);
        // One check serves both axes, with key and edge used for the message only. The bounds are
        // inclusive: for a 40-pixel window, offsets 0 and 40 pass, -1 and 41 do not.
        const struct {
            const char* key;
            int offset, size;
            const char* edge;
        } offsets[] = {{"pos_offset_x", window.pos_offset_x(), window.window_size_x(), "left"},
                       {"pos_offset_y", window.pos_offset_y(), window.window_size_y(), "top"}};
        for (const auto& o : offsets)
            VISION_CHECK_BECAUSE(o.offset >= 0 && o.offset <= o.size,
                                 file + ": " + o.key + " " + std::to_string(o.offset) +
                                     " of part " + std::to_string(p) + ": the part lies " +
                                     o.key + " pixels from its window's " + o.edge +
                                     " edge, from 0 to the window's " + std::to_string(o.size));
    }
}

// What the windows and descriptors of the run need of the detector parameters, checked before
// any image with the texts of the checks that would stop it later, led by the file.
void check_detector_params(const AbcDetectorParam& abc_param, const std::string& file) {
    // The name is empty when the run comes through partdetect_dense; the message then starts with
    // the key.
    const std::string lead = file.empty() ? "" : file + ": ";
    VISION_CHECK_BECAUSE(abc_param.desc_step() > 0,
                         lead + "desc_step " + std::to_string(abc_param.desc_step()) +
                             ": the descriptors of a window lie desc_step pixels apart, at "
                             "least 1");
    VISION_CHECK_BECAUSE(abc_param.desc_size() > 0,
                         lead + "desc_size " + std::to_string(abc_param.desc_size()) +
                             ": a descriptor spans 2 desc_size + 1 pixels at object scale 1, "
                             "desc_size at least 1");
    VISION_CHECK_BECAUSE(abc_param.feature_type() == "SHAPEv5" && "unknown descriptor type",
                         lead + "feature_type \"" + abc_param.feature_type() +
                             "\": the forest scores \"SHAPEv5\" descriptors");
}

// The run of partdetect_dense; a stop on a parameter names the file of files it came from.
void dense_run(const ExpParam& exp_param, const AbcDetectorParam& abc_param,
               const PartWindowParam& window_param, const AnnotationList& test_annolist,
               const QString& qsScoreGridDir, int firstidx, int lastidx, unsigned int num_parts,
               bool flip, bool save_image_scoregrid, bool add_border,
               const std::string& rfconf_file, const std::string& classifier_xml,
               const ParameterFiles& files) {
    // A bad file throws std::runtime_error here, before the forest is loaded, unlike the checks
    // below, which throw CheckFailure.
    const HyperParameters hyper_params = parseHyperParameters(rfconf_file);
    std::cout << "Loading the Forest classifier" << std::endl;
    // The class count checked below is asked of the loaded forest, so even a run with a bad index
    // pays for the loading first.
    Forest forest(hyper_params, classifier_xml, false);
    std::cout << "loaded!" << std::endl;
    // Both are declared outside the callback so that their contents outlast one call: part 0 fills
    // them, and the other parts match their positions against the rows and take the empty windows
    // from the list.
    boost::numeric::ublas::matrix<float> feature_matrix;
    std::vector<int> empty_windows;

    // firstidx may equal the list's size, so the empty range 1 to 0 passes on a list of one image,
    // while lastidx must stay below the size.
    VISION_CHECK(firstidx >= 0 && firstidx <= (int)test_annolist.size());
    VISION_CHECK(lastidx < (int)test_annolist.size());
    // Parts take the classes 0 to 35 and class 36 is the denominator of every score, so the forest
    // needs at least 37 classes even when only two parts are scored.
    VISION_CHECK(num_parts <= FOREST_REFERENCE_CLASS && "the forest scores at most 36 parts");
    VISION_CHECK(forest.numClasses() > static_cast<int>(FOREST_REFERENCE_CLASS) &&
                 "the forest must have the reference class 36");
    check_detector_params(abc_param, files.detector);
    check_part_windows(abc_param, window_param, num_parts);

    const int nScales = static_cast<int>(exp_param.num_scale_steps());
    const int nRotations = static_cast<int>(exp_param.num_rotation_steps());
    // The check is made on the values cast to int, while the message prints the parameters as they
    // were given, so a count that does not survive the cast is still shown unchanged.
    VISION_CHECK_BECAUSE(nScales > 0 && nRotations > 0,
                         (files.experiment.empty() ? "" : files.experiment + ": ") +
                             "num_scale_steps " + std::to_string(exp_param.num_scale_steps()) +
                             " and num_rotation_steps " +
                             std::to_string(exp_param.num_rotation_steps()) +
                             ": each must be a count from 1 to " + std::to_string(INT_MAX));

    detect_dense(exp_param, abc_param, window_param, test_annolist, qsScoreGridDir, firstidx,
                 lastidx, num_parts, flip, save_image_scoregrid, add_border,
                 /*log_feature_type=*/false, files,
                 [&](unsigned p, double grid_step, double scale, FeatureGrid& feature_grid,
                     ScoreGrid& score_grid) {
                     // p selects both the part's window and the forest's class, so the order of
                     // the window parameters must match the labels the forest was trained with.
                     computeScoreGrid(abc_param, window_param.part(p), grid_step, scale,
                                      feature_grid, score_grid, feature_matrix, empty_windows,
                                      forest, p, true);
                 });
}

}  // namespace

void partdetect(const PartExperiment& part_exp, int firstidx, int lastidx, bool flip,
                bool save_image_scoregrid, std::string rfconf_file, std::string classifier_xml) {
    // The directory is prepared before any check of the run, so a stop on a parameter can leave a
    // new directory behind.
    const QString qsScoreGridDir = prepare_scoregrid_dir(part_exp.m_exp_param);
    const int num_parts = part_exp.m_part_conf.part_size();
    // The last part is exempt from this check, but dense_run still scores it. With no part or a
    // single one the loop does not run at all.
    for (int pidx = 0; pidx + 1 < num_parts; ++pidx)
        VISION_CHECK(part_exp.m_part_conf.part(pidx).is_detect());
    std::cout << "Calling partdetect_dense..." << std::endl;
    const ParameterFiles files{filesys::path_bytes(part_exp.m_exp_file),
                               filesys::path_bytes(part_exp.m_abc_param_file)};
    dense_run(part_exp.m_exp_param, part_exp.m_abc_param, part_exp.m_window_param,
              part_exp.m_test_annolist, qsScoreGridDir, firstidx, lastidx,
              static_cast<unsigned>(num_parts), flip, save_image_scoregrid, true, rfconf_file,
              classifier_xml, files);
}

void partdetect_dense(const ExpParam& exp_param, const AbcDetectorParam& abc_param,
                      const PartWindowParam& window_param, const AnnotationList& test_annolist,
                      const QString& qsScoreGridDir, int firstidx, int lastidx,
                      unsigned int num_parts, bool flip, bool save_image_scoregrid,
                      bool add_border, std::string rfconf_file, std::string classifier_xml) {
    // The parameters arrive here as objects, so the empty ParameterFiles leaves the detector and
    // experiment messages without a file name; the window checks still name
    // PartExperiment::WINDOW_PARAM_FILE.
    dense_run(exp_param, abc_param, window_param, test_annolist, qsScoreGridDir, firstidx,
              lastidx, num_parts, flip, save_image_scoregrid, add_border, rfconf_file,
              classifier_xml, ParameterFiles());
}

}  // namespace forest_variant
}  // namespace part_detect
