#include "partdetect/partscan/PartDetect.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

#include <boost/numeric/ublas/matrix.hpp>

#include "annotation/AnnotationList.hpp"
#include "common/Check.hpp"
#include "common/fsaux/Filesys.hpp"
#include "common/homomath/HomogeneousCoords.hpp"
#include "edgefeat/ImageContent.hpp"
#include "partdetect/common/FeatureGrid.hpp"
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
#include "partdetect/partscan/AbcScoreGrid.hpp"

namespace ublas = boost::numeric::ublas;

namespace part_detect {
inline namespace adaboost_variant {

void partdetect(const PartExperiment& part_exp, int firstidx, int lastidx, bool flip,
                bool save_image_scoregrid) {
    const QString qsScoreGridDir = QString::fromStdString(part_exp.m_exp_param.scoregrid_dir());
    if (!filesys::check_dir(qsScoreGridDir)) {
        std::cout << "creating " << qsScoreGridDir.toStdString() << std::endl;
        VISION_CHECK(filesys::create_dir(qsScoreGridDir));
    }
    std::cout << "saving scores to " << qsScoreGridDir.toStdString() << std::endl;

    std::vector<AdaBoostClassifier> classifiers;
    const int num_parts = part_exp.m_part_conf.part_size();
    for (int pidx = 0; pidx < num_parts; ++pidx) {
        if (pidx < num_parts - 1) VISION_CHECK(part_exp.m_part_conf.part(pidx).is_detect());
        if (part_exp.m_part_conf.part(pidx).is_detect()) {
            AdaBoostClassifier classifier;
            part_exp.loadClassifier(classifier, pidx, 2);
            classifiers.push_back(classifier);
        }
    }

    partdetect_dense(part_exp.m_exp_param, part_exp.m_abc_param, part_exp.m_window_param,
                     part_exp.m_test_annolist, classifiers, qsScoreGridDir, firstidx, lastidx,
                     flip, save_image_scoregrid, true);
}

namespace {

typedef std::vector<std::vector<FloatGrid2>> GridTable;

struct ImageDeleter {
    void operator()(qlt::ImageContent* img) const { delete img; }
};
typedef std::unique_ptr<qlt::ImageContent, ImageDeleter> ImagePtr;

void store_matrix(FloatGrid4& arr, int s, int r, const boost_math::double_matrix& M) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) arr[s][r][i][j] = (float)M(i, j);
}

}  // namespace

void partdetect_dense(const ExpParam& exp_param, const AbcDetectorParam& abc_param,
                      const PartWindowParam& window_param, const AnnotationList& test_annolist,
                      std::vector<AdaBoostClassifier>& classifiers, const QString& qsScoreGridDir,
                      int firstidx, int lastidx, bool flip, bool save_image_scoregrid,
                      bool add_border) {
    VISION_CHECK(firstidx >= 0 && firstidx <= (int)test_annolist.size());
    VISION_CHECK(lastidx < (int)test_annolist.size());

    const int num_scales = (int)exp_param.num_scale_steps();
    const int num_rotations = (int)exp_param.num_rotation_steps();
    VISION_CHECK(num_scales > 0 && num_rotations > 0);
    const int num_parts = (int)classifiers.size();
    VISION_CHECK(window_param.part_size() >= (int)classifiers.size());

    double max_diag = 0;
    for (int pidx = 0; pidx < num_parts; ++pidx) {
        const PartWindowParam_PartParam& part = window_param.part(pidx);
        const int sq = part.window_size_x() * part.window_size_x() +
                       part.window_size_y() * part.window_size_y();
        max_diag = std::max(max_diag, std::sqrt((double)sq));
    }

    for (int imgidx = firstidx; imgidx <= lastidx; ++imgidx) {
        std::cout << "computing features on image " << imgidx << std::endl;
        std::cout << "feature type: " << abc_param.feature_type() << std::endl;

        std::vector<GridTable> part_grids(num_parts, GridTable(num_scales));
        std::vector<GridTable> part_img_grids(num_parts, GridTable(num_scales));
        std::vector<FloatGrid4> part_Ti2(
            num_parts, FloatGrid4(boost::extents[num_scales][num_rotations][3][3]));
        std::vector<FloatGrid4> part_T2g(
            num_parts, FloatGrid4(boost::extents[num_scales][num_rotations][3][3]));

        ImagePtr image(qlt::load_convert_gray_image(test_annolist[imgidx].imageName().c_str()));
        qlt::ImageContent* qltimg = image.get();
        VISION_CHECK(qltimg != 0);
        const int img_width = (int)image->width;
        const int img_height = (int)image->height;

        for (int scaleidx = 0; scaleidx < num_scales; ++scaleidx) {
            const double scale = value_from_index(exp_param.min_object_scale(),
                                                  exp_param.max_object_scale(), num_scales,
                                                  scaleidx);
            const int desc_size = (int)std::floor(abc_param.desc_size() * scale + 0.5);
            const int border =
                add_border ? (int)std::ceil(desc_size + 0.5 * scale * max_diag) : 0;
            int used_border = 0;
            ImagePtr bordered(add_image_border2(image.get(), border, used_border));
            VISION_CHECK(bordered != nullptr);

            const double desc_step = abc_param.desc_step() * scale;
            const double ratio = abc_param.window_desc_step_ratio();
            const double window_step = ratio > 0 ? std::max(1.0, ratio * desc_step) : 1.0;
            const double grid_step = desc_step / window_step;
            std::cout << "desc_step: " << desc_step << ", desc_size: " << desc_size
                      << ", window_step: " << window_step << ", grid_step: " << grid_step
                      << std::endl;

            const boost_math::double_matrix Tb = hc::get_translation_matrix(-used_border,
                                                                            -used_border);

            for (int rotidx = 0; rotidx < num_rotations; ++rotidx) {
                const double rotation = value_from_index(exp_param.min_part_rotation(),
                                                         exp_param.max_part_rotation(),
                                                         num_rotations, rotidx);
                std::cout << "scale: " << scale << ", rotation: " << rotation
                          << ", flip: " << (flip ? 1 : 0) << std::endl;
                const double rad = rotation * 0.017453292519943295;

                boost_math::double_vector x_axis(2), y_axis(2);
                x_axis(0) = std::cos(rad);
                x_axis(1) = std::sin(rad);
                y_axis(0) = -std::sin(rad);
                y_axis(1) = std::cos(rad);
                if (flip) {
                    x_axis(0) = -x_axis(0);
                    x_axis(1) = -x_axis(1);
                }

                std::cout << "Starting feature grid computation ..." << std::endl;
                FeatureGrid feature_grid((int)bordered->width, (int)bordered->height, x_axis,
                                         y_axis, window_step, desc_size);
                const QString qsDebugPrefix =
                    qsScoreGridDir + "/imgidx" + QString::number(imgidx) + "-scale" +
                    QString::number(scale, 'g', 6) + "-rot" + QString::number(rad, 'g', 6) +
                    "-o" + QString::number(flip ? 1 : 0);
                qlt::ImageContent* ori_img = 0;
                qlt::ImageContent* edge_img = 0;
                qlt::ImageContent* ori_tiles = 0;
                qlt::ImageContent* edge_tiles = 0;
                unsigned columns = 0, rows = 0;
                computeDescriptorGrid(bordered.get(), feature_grid,
                                      QString::fromStdString(abc_param.feature_type()), false,
                                      ori_img, edge_img, ori_tiles, edge_tiles, false,
                                      qsDebugPrefix, columns, rows);
                std::cout << "Done feature grid computation" << std::endl;

                for (int pidx = 0; pidx < num_parts; ++pidx) {
                    std::cout << " Starting score grid computation for part " << pidx << "..."
                              << std::endl;
                    ScoreGrid score_grid;
                    computeScoreGrid(abc_param, window_param.part(pidx), classifiers[pidx],
                                     grid_step, scale, feature_grid, score_grid, true);
                    std::cout << " Done score grid computation" << std::endl;

                    const boost_math::double_matrix Ti2 = ublas::prod(Tb, score_grid.Ti2);
                    store_matrix(part_Ti2[pidx], scaleidx, rotidx, Ti2);
                    store_matrix(part_T2g[pidx], scaleidx, rotidx, score_grid.T2g);
                    part_grids[pidx][scaleidx].push_back(score_grid.grid);

                    if (save_image_scoregrid) {
                        FloatGrid2 img_grid(boost::extents[img_height][img_width]);
                        const boost_math::double_matrix Tig = ublas::prod(Ti2, score_grid.T2g);
                        multi_array_op::transform_grid_fixed_size(score_grid.grid, img_grid, Tig,
                                                                  0.0f,
                                                                  multi_array_op::TM_BILINEAR);
                        part_img_grids[pidx][scaleidx].push_back(img_grid);
                    }
                }
            }
        }
        image.reset();

        for (int pidx = 0; pidx < num_parts; ++pidx) {
            const QString qsFile = scoregrid_file_name(qsScoreGridDir, imgidx, pidx, flip);
            std::cout << "saving scoregrid and transformations to " << qsFile.toStdString()
                      << std::endl;
            save_scoregrid_file(qsFile, part_grids[pidx],
                                save_image_scoregrid ? &part_img_grids[pidx] : nullptr,
                                part_Ti2[pidx], part_T2g[pidx]);
        }
    }
}

}  // namespace adaboost_variant
}  // namespace part_detect
