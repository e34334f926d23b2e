#include "partdetect/partexp/DenseDetection.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <utility>
#include <vector>

#include <boost/numeric/ublas/matrix.hpp>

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
#include "partdetect/common/proto/PartWindowParam.pb.h"
#include "partdetect/partexp/ScoreGridFile.hpp"

namespace {

typedef std::vector<std::vector<FloatGrid2>> GridsBySR;  // [scale][rotation]

typedef std::unique_ptr<qlt::ImageContent> ImagePtr;

void store_matrix(FloatGrid4& arr, int s, int r, const boost_math::double_matrix& M) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) arr[s][r][i][j] = (float)M(i, j);
}

}  // namespace

namespace part_detect {

QString prepare_scoregrid_dir(const ExpParam& exp_param) {
    const QString qsScoreGridDir = QString::fromStdString(exp_param.scoregrid_dir());
    if (!filesys::check_dir(qsScoreGridDir)) {
        std::cout << "creating " << qsScoreGridDir.toStdString() << std::endl;
        VISION_CHECK(filesys::create_dir(qsScoreGridDir));
    }
    std::cout << "saving scores to " << qsScoreGridDir.toStdString() << std::endl;
    return qsScoreGridDir;
}

void detect_dense(const ExpParam& exp_param, const AbcDetectorParam& abc_param,
                  const PartWindowParam& window_param, const AnnotationList& test_annolist,
                  const QString& qsScoreGridDir, int firstidx, int lastidx, unsigned num_parts,
                  bool flip, bool save_image_scoregrid, bool add_border,
                  bool log_feature_type, const PartScorer& score_part) {
    const int num_scales = (int)exp_param.num_scale_steps();
    const int num_rotations = (int)exp_param.num_rotation_steps();

    double max_diag = 0;
    for (unsigned p = 0; p < num_parts; ++p) {
        const long wx = window_param.part(p).window_size_x();
        const long wy = window_param.part(p).window_size_y();
        max_diag = std::max(max_diag, std::sqrt((double)(wx * wx + wy * wy)));
    }

    for (int imgidx = firstidx; imgidx <= lastidx; ++imgidx) {
        std::cout << "computing features on image " << imgidx << std::endl;
        if (log_feature_type)
            std::cout << "feature type: " << abc_param.feature_type() << std::endl;

        std::vector<GridsBySR> grids(num_parts, GridsBySR(num_scales));
        std::vector<GridsBySR> img_grids(save_image_scoregrid ? num_parts : 0,
                                         GridsBySR(num_scales));
        const FloatGrid4 no_transforms(boost::extents[num_scales][num_rotations][3][3]);
        std::vector<FloatGrid4> Ti2(num_parts, no_transforms);
        std::vector<FloatGrid4> T2g(num_parts, no_transforms);

        ImagePtr qltimg(qlt::load_convert_gray_image(test_annolist[imgidx].imageName().c_str()));
        VISION_CHECK_BECAUSE(qltimg != 0, "test image " + test_annolist[imgidx].imageName() +
                                              " holds no 8-bit gray or colour pixels");
        const int img_width = (int)qltimg->width;
        const int img_height = (int)qltimg->height;

        for (int s = 0; s < num_scales; ++s) {
            const double scale = value_from_index(exp_param.min_object_scale(),
                                                  exp_param.max_object_scale(), num_scales, s);
            const int desc_size = (int)std::floor(abc_param.desc_size() * scale + 0.5);
            const int border =
                add_border ? (int)std::ceil(desc_size + 0.5 * scale * max_diag) : 0;
            int used_border = 0;
            ImagePtr bordered(add_image_border2(qltimg.get(), border, used_border));
            VISION_CHECK(bordered != nullptr);

            const double desc_step = abc_param.desc_step() * scale;
            const double ratio = abc_param.window_desc_step_ratio();
            const double window_step = ratio > 0 ? std::max(1.0, ratio * desc_step) : 1.0;
            const double grid_step = desc_step / window_step;
            std::cout << "desc_step: " << desc_step << ", desc_size: " << desc_size
                      << ", window_step: " << window_step << ", grid_step: " << grid_step
                      << std::endl;

            const boost_math::double_matrix Tb =
                hc::get_translation_matrix(-used_border, -used_border);

            for (int r = 0; r < num_rotations; ++r) {
                const double rotation = value_from_index(exp_param.min_part_rotation(),
                                                         exp_param.max_part_rotation(),
                                                         num_rotations, r);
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

                for (unsigned p = 0; p < num_parts; ++p) {
                    std::cout << " Starting score grid computation for part " << p << "..."
                              << std::endl;
                    ScoreGrid score_grid;
                    score_part(p, grid_step, scale, feature_grid, score_grid);
                    std::cout << " Done score grid computation" << std::endl;

                    const boost_math::double_matrix Ti2_image =
                        boost::numeric::ublas::prod(Tb, score_grid.Ti2);
                    store_matrix(Ti2[p], s, r, Ti2_image);
                    store_matrix(T2g[p], s, r, score_grid.T2g);
                    if (save_image_scoregrid) {
                        FloatGrid2 img_grid(boost::extents[img_height][img_width]);
                        const boost_math::double_matrix Tig =
                            boost::numeric::ublas::prod(Ti2_image, score_grid.T2g);
                        multi_array_op::transform_grid_fixed_size(
                            score_grid.grid, img_grid, Tig, 0.0f, multi_array_op::TM_BILINEAR);
                        img_grids[p][s].push_back(std::move(img_grid));
                    }
                    grids[p][s].push_back(std::move(score_grid.grid));
                }
            }
        }
        qltimg.reset();

        for (unsigned p = 0; p < num_parts; ++p) {
            const QString qsFile = scoregrid_file_name(qsScoreGridDir, imgidx, (int)p, flip);
            std::cout << "saving scoregrid and transformations to " << qsFile.toStdString()
                      << std::endl;
            save_scoregrid_file(qsFile, grids[p], save_image_scoregrid ? &img_grids[p] : nullptr,
                                Ti2[p], T2g[p]);
        }
    }
}

}  // namespace part_detect
