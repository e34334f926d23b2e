#include "partdetect/partscan_forest/ForestPartDetect.hpp"

#include <cmath>
#include <iostream>
#include <memory>
#include <vector>

#include "annotation/AnnotationList.hpp"
#include "common/Check.hpp"
#include "common/fsaux/Filesys.hpp"
#include "common/homomath/HomogeneousCoords.hpp"
#include "edgefeat/ImageContent.hpp"
#include "partdetect/common/FeatureGrid.hpp"
#include "partdetect/common/FloatGrid.hpp"
#include "partdetect/common/MultiArrayTransform.hpp"
#include "partdetect/common/PartDetectAux.hpp"
#include "partdetect/common/ScoreGrid.hpp"
#include "partdetect/common/ValueFromIndex.hpp"
#include "partdetect/common/proto/AbcDetectorParam.pb.h"
#include "partdetect/common/proto/ExpParam.pb.h"
#include "partdetect/common/proto/PartConfig.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"
#include "partdetect/partexp/PartExperiment.hpp"
#include "partdetect/partexp/ScoreGridFile.hpp"
#include "partdetect/partscan_forest/ForestScoreGrid.hpp"
#include "partdetect/partscan_forest/HyperParameterFile.hpp"
#include "treevote/Forest.hpp"

namespace part_detect {
inline namespace forest_variant {

namespace {

typedef std::vector<std::vector<FloatGrid2>> GridsBySR;  // [scale][rotation]
typedef std::unique_ptr<qlt::ImageContent> ImagePtr;

// The descriptor counts of every scored part's window must fill the forest's rows, and be
// equal to part 0's so that all parts read the rows of the one class-0 evaluation.
void check_part_windows(const AbcDetectorParam& abc_param, const PartWindowParam& window_param,
                        unsigned int num_parts) {
    VISION_CHECK(window_param.part_size() >= static_cast<int>(num_parts));
    int x0 = 0, y0 = 0;
    for (unsigned p = 0; p < num_parts; ++p) {
        int grid_x_count = 0, grid_y_count = 0;
        get_window_feature_counts(abc_param, window_param.part(p), grid_x_count, grid_y_count);
        if (p == 0) {
            x0 = grid_x_count;
            y0 = grid_y_count;
        }
        const bool fits = grid_x_count * grid_y_count * FeatureGrid::DESC_LENGTH ==
                          FOREST_NUM_FEATURES;
        const bool same = grid_x_count == x0 && grid_y_count == y0;
        if (!fits || !same)
            std::cerr << "part " << p << ": window of " << grid_x_count << " x " << grid_y_count
                      << " descriptors; part 0: " << x0 << " x " << y0 << std::endl;
        VISION_CHECK(fits && "the forest scores windows of 36 descriptors");
        VISION_CHECK(same && "every part's window must span as many descriptors as part 0's");
    }
}

}  // namespace

void partdetect(const PartExperiment& part_exp, int firstidx, int lastidx, bool flip,
                bool save_image_scoregrid, std::string rfconf_file, std::string classifier_xml) {
    const QString qsScoreGridDir = QString::fromStdString(part_exp.m_exp_param.scoregrid_dir());
    if (!filesys::check_dir(qsScoreGridDir)) {
        std::cout << "creating " << qsScoreGridDir.toStdString() << std::endl;
        VISION_CHECK(filesys::create_dir(qsScoreGridDir));
    }
    std::cout << "saving scores to " << qsScoreGridDir.toStdString() << std::endl;
    const int num_parts = part_exp.m_part_conf.part_size();
    for (int pidx = 0; pidx + 1 < num_parts; ++pidx)
        VISION_CHECK(part_exp.m_part_conf.part(pidx).is_detect());
    std::cout << "Calling partdetect_dense..." << std::endl;
    partdetect_dense(part_exp.m_exp_param, part_exp.m_abc_param, part_exp.m_window_param,
                     part_exp.m_test_annolist, qsScoreGridDir, firstidx, lastidx,
                     static_cast<unsigned>(num_parts), flip, save_image_scoregrid, true,
                     rfconf_file, classifier_xml);
}

void partdetect_dense(const ExpParam& exp_param, const AbcDetectorParam& abc_param,
                      const PartWindowParam& window_param, const AnnotationList& test_annolist,
                      const QString& qsScoreGridDir, int firstidx, int lastidx,
                      unsigned int num_parts, bool flip, bool save_image_scoregrid,
                      bool add_border, std::string rfconf_file, std::string classifier_xml) {
    const HyperParameters hyper_params = parseHyperParameters(rfconf_file);
    std::cout << "Loading the Forest classifier" << std::endl;
    Forest forest(hyper_params, classifier_xml, false);
    std::cout << "loaded!" << std::endl;
    boost::numeric::ublas::matrix<float> feature_matrix;
    std::vector<int> empty_windows;

    VISION_CHECK(firstidx >= 0 && firstidx <= (int)test_annolist.size());
    VISION_CHECK(lastidx < (int)test_annolist.size());
    VISION_CHECK(num_parts <= FOREST_REFERENCE_CLASS && "the forest scores at most 36 parts");
    VISION_CHECK(forest.numClasses() > static_cast<int>(FOREST_REFERENCE_CLASS) &&
                 "the forest must have the reference class 36");
    check_part_windows(abc_param, window_param, num_parts);

    const int nScales = static_cast<int>(exp_param.num_scale_steps());
    const int nRotations = static_cast<int>(exp_param.num_rotation_steps());
    VISION_CHECK(nScales > 0 && nRotations > 0);
    double max_diag = 0;
    for (unsigned p = 0; p < num_parts; ++p) {
        const long wx = window_param.part(p).window_size_x();
        const long wy = window_param.part(p).window_size_y();
        max_diag = std::max(max_diag, std::sqrt(static_cast<double>(wx * wx + wy * wy)));
    }

    for (int imgidx = firstidx; imgidx <= lastidx; ++imgidx) {
        std::cout << "computing features on image " << imgidx << std::endl;
        std::vector<GridsBySR> grids(num_parts, GridsBySR(nScales));
        std::vector<GridsBySR> img_grids(save_image_scoregrid ? num_parts : 0,
                                         GridsBySR(nScales));
        const FloatGrid4 no_transforms(boost::extents[nScales][nRotations][3][3]);
        std::vector<FloatGrid4> Ti2(num_parts, no_transforms);
        std::vector<FloatGrid4> T2g(num_parts, no_transforms);

        ImagePtr qltimg(qlt::load_convert_gray_image(test_annolist[imgidx].imageName().c_str()));
        VISION_CHECK(qltimg != 0);

        for (int s = 0; s < nScales; ++s) {
            const double scale = value_from_index(exp_param.min_object_scale(),
                                                  exp_param.max_object_scale(), nScales, s);
            const int desc_size = static_cast<int>(std::floor(abc_param.desc_size() * scale + 0.5));
            const int border =
                add_border ? static_cast<int>(std::ceil(desc_size + 0.5 * scale * max_diag)) : 0;
            int used = 0;
            ImagePtr bordered(add_image_border2(qltimg.get(), border, used));
            const double desc_step = abc_param.desc_step() * scale;
            const double ratio = abc_param.window_desc_step_ratio();
            const double window_step = ratio > 0 ? std::max(1.0, ratio * desc_step) : 1.0;
            const double grid_step = desc_step / window_step;
            std::cout << "desc_step: " << desc_step << ", desc_size: " << desc_size
                      << ", window_step: " << window_step << ", grid_step: " << grid_step
                      << std::endl;

            for (int r = 0; r < nRotations; ++r) {
                const double rotation = value_from_index(exp_param.min_part_rotation(),
                                                         exp_param.max_part_rotation(),
                                                         nRotations, r);
                std::cout << "scale: " << scale << ", rotation: " << rotation
                          << ", flip: " << (flip ? 1 : 0) << std::endl;
                const double radians = rotation * 0.017453292519943295;
                boost_math::double_vector x_axis(2), y_axis(2);
                x_axis(0) = std::cos(radians);
                x_axis(1) = std::sin(radians);
                y_axis(0) = -std::sin(radians);
                y_axis(1) = std::cos(radians);
                if (flip) x_axis = -x_axis;

                std::cout << "Starting feature grid computation ..." << std::endl;
                FeatureGrid feature_grid(bordered->width, bordered->height, x_axis, y_axis,
                                         window_step, desc_size);
                const QString prefix = qsScoreGridDir + "/imgidx" + QString::number(imgidx) +
                                       "-scale" + QString::number(scale, 'g', 6) + "-rot" +
                                       QString::number(radians, 'g', 6) + "-o" +
                                       QString::number(flip ? 1 : 0);
                qlt::ImageContent *ori_img = nullptr, *edge_img = nullptr;
                qlt::ImageContent *ori_tiles = nullptr, *edge_tiles = nullptr;
                unsigned columns = 0, rows = 0;
                computeDescriptorGrid(bordered.get(), feature_grid,
                                      QString::fromStdString(abc_param.feature_type()), false,
                                      ori_img, edge_img, ori_tiles, edge_tiles, false, prefix,
                                      columns, rows);
                std::cout << "Done feature grid computation" << std::endl;

                const boost_math::double_matrix Tb = hc::get_translation_matrix(-used, -used);
                for (unsigned p = 0; p < num_parts; ++p) {
                    std::cout << " Starting score grid computation for part " << p << "..."
                              << std::endl;
                    ScoreGrid score_grid;
                    computeScoreGrid(abc_param, window_param.part(p), grid_step, scale,
                                     feature_grid, score_grid, feature_matrix, empty_windows,
                                     forest, p, true);
                    std::cout << " Done score grid computation" << std::endl;
                    const boost_math::double_matrix Ti2_image =
                        boost::numeric::ublas::prod(Tb, score_grid.Ti2);
                    for (int a = 0; a < 3; ++a) {
                        for (int b = 0; b < 3; ++b) {
                            Ti2[p][s][r][a][b] = static_cast<float>(Ti2_image(a, b));
                            T2g[p][s][r][a][b] = static_cast<float>(score_grid.T2g(a, b));
                        }
                    }
                    if (save_image_scoregrid) {
                        FloatGrid2 img_grid(boost::extents[qltimg->height][qltimg->width]);
                        const boost_math::double_matrix T =
                            boost::numeric::ublas::prod(Ti2_image, score_grid.T2g);
                        multi_array_op::transform_grid_fixed_size(
                            score_grid.grid, img_grid, T, 0.0f, multi_array_op::TM_BILINEAR);
                        img_grids[p][s].push_back(std::move(img_grid));
                    }
                    grids[p][s].push_back(std::move(score_grid.grid));
                }
            }
        }
        qltimg.reset();

        for (unsigned p = 0; p < num_parts; ++p) {
            const QString file =
                scoregrid_file_name(qsScoreGridDir, imgidx, static_cast<int>(p), flip);
            std::cout << "saving scoregrid and transformations to " << file.toStdString()
                      << std::endl;
            save_scoregrid_file(file, grids[p], save_image_scoregrid ? &img_grids[p] : nullptr,
                                Ti2[p], T2g[p]);
        }
    }
}

}  // namespace forest_variant
}  // namespace part_detect
