/*
 * Turns the score grids of one part on one bootstrap image into boxes of false detections. Both
 * public functions go through get_rects, which first checks the stored run parameters against the
 * grids, then walks over scale, rotation and cell, maps the cells above the threshold into the
 * image and drops those that the annotation explains. Part level compares with grown part boxes,
 * scale and rotation; object level only asks whether the point lies in an annotated rectangle. The
 * rest is returned whole or, when there is too much, as a random subset, with box and scale at
 * matching positions.
 */
#include "partdetect/partscan/BootstrapHarvest.hpp"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <boost/numeric/ublas/matrix.hpp>

#include "annotation/AnnotationList.hpp"
#include "common/Check.hpp"
#include "common/fsaux/Filesys.hpp"
#include "common/gridio/CorvexIo.hpp"
#include "common/homomath/HomogeneousCoords.hpp"
#include "partdetect/common/CorvexCellIo.hpp"
#include "partdetect/common/MultiArrayTransform.hpp"
#include "partdetect/common/PartBBox.hpp"
#include "partdetect/common/PartDetectAux.hpp"
#include "partdetect/common/ProtobufAux.hpp"
#include "partdetect/common/ValueFromIndex.hpp"
#include "partdetect/common/proto/ExpParam.pb.h"
#include "partdetect/common/proto/PartConfig.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"
#include "partdetect/partexp/PartExperiment.hpp"
#include "partdetect/partexp/ScoreGridFile.hpp"
#include "partdetect/partscan/BootstrapDataset.hpp"
#include "partdetect/partscan/TrainingExamples.hpp"

#include "RandomPermutation.hpp"

namespace ublas = boost::numeric::ublas;

namespace part_detect {

namespace {

// One part box of one annotated rectangle, with the object scale and part rotation that a
// detection has to come close to.
struct GroundTruthEntry {
    PartBBox box;
    double scale;
    double rotation;  // degrees
};

// unique_ptr calls this only for a non-null handle, so a failed open closes nothing.
struct FileCloser {
    void operator()(CXDFile* f) const { corvex_io::cxd_close(f); }
};

// Yields one entry per annotated rectangle and accepted part: two rectangles and an appearance
// group of three parts give six. Parts of one group stand in for each other, so a hit on a sibling
// part is not harvested as a negative.
std::vector<GroundTruthEntry> part_ground_truth(const PartExperiment& part_exp,
                                                const Annotation& annotation, int pidx) {
    const PartConfig& part_conf = part_exp.m_part_conf;
    VISION_CHECK(pidx >= 0 && pidx < part_conf.part_size());
    std::vector<int> parts(1, pidx);
    const int groupidx = get_app_group_idx(part_conf, part_conf.part(pidx).part_id());
    if (groupidx != -1) {
        std::cout << "appearance group: " << groupidx << std::endl;
        const AppearanceGroup& group = part_conf.app_group(groupidx);
        for (int k = 0; k < group.part_id_size(); ++k) {
            // The group lists part ids, while the configuration is addressed by index. pidx is
            // already in the list and must not enter twice.
            const int q = pidx_from_pid(part_conf, group.part_id(k));
            if (q == pidx) continue;
            std::cout << "\tadding part " << q << " to the ground truth " << std::endl;
            parts.push_back(q);
        }
    }

    std::vector<GroundTruthEntry> truth;
    for (unsigned ridx = 0; ridx < annotation.size(); ++ridx) {
        const AnnoRect& rect = annotation[ridx];
        // Puts the annotation in the unit of the grid scales: a rectangle 400 pixels high with
        // train_object_height 200 has scale 2. The absolute value allows the corners in either
        // order.
        const double gs =
            std::abs(rect.m_y2 - rect.m_y1) / part_exp.m_window_param.train_object_height();
        std::cout << "rectidx: " << ridx << ", scale: " << gs << std::endl;
        for (int q : parts) {
            GroundTruthEntry e;
            get_part_bbox(rect, part_conf.part(q), e.box, 1.0);
            // Extents are measured from the part position, so the box grows away from that point
            // and not from its own centre: -20 ... 30 becomes -22 ... 33.
            e.box.min_x *= 1.1;
            e.box.max_x *= 1.1;
            e.box.min_y *= 1.1;
            e.box.max_y *= 1.1;
            e.scale = gs;
            e.rotation = std::atan2(e.box.part_x_axis(1), e.box.part_x_axis(0)) * 180.0 / M_PI;
            truth.push_back(e);
        }
    }
    return truth;
}

// Points on the edge count as inside here, whereas is_point_in_rect excludes them.
bool inside_any_rect(const Annotation& annotation, double px, double py) {
    for (unsigned ridx = 0; ridx < annotation.size(); ++ridx) {
        const AnnoRect& r = annotation[ridx];
        if (r.m_x1 <= px && px <= r.m_x2 && r.m_y1 <= py && py <= r.m_y2) return true;
    }
    return false;
}

void get_rects(const char* name, bool object_level, const PartExperiment& part_exp, int imgidx,
               int pidx, int num_rects, double score_thresh, std::vector<PartBBox>& rects,
               std::vector<double>& rect_scales, bool bUseGroundTruth, bool bDebug) {
    std::cout << name << std::endl;
    // Emptied before the checks, so results do not add up over calls; a caller that goes through
    // several images has to copy them out each time.
    rects.clear();
    rect_scales.clear();

    const QString qsLogDir = QString::fromStdString(part_exp.m_exp_param.log_dir()) + "/" +
                             QString::fromStdString(part_exp.m_exp_param.log_subdir());
    const QString qsBootstrapDir = bootstrap_dir(part_exp);
    VISION_CHECK(filesys::check_dir(qsBootstrapDir));
    const QString qsExpFile = qsBootstrapDir + "/exp_param_bootstrap.txt";
    VISION_CHECK(filesys::check_file(qsExpFile));
    // The ranges of the bootstrap run, not those in part_exp: bootstrap_partdetect replaces the
    // object scales for its run.
    ExpParam exp_param;
    parse_message_from_text_file(qsExpFile, exp_param);
    const QString qsListFile = qsBootstrapDir + "/bootstrap_annolist.al";
    VISION_CHECK(filesys::check_file(qsListFile));
    const QString qsDebugDir = qsLogDir + "/debug";
    if (bDebug && !filesys::check_dir(qsDebugDir)) VISION_CHECK(filesys::create_dir(qsDebugDir));

    AnnotationList annolist;
    annolist.load(qsListFile.toStdString());
    VISION_CHECK(annolist.size() > 0);
    VISION_CHECK(imgidx >= 0 && imgidx < (int)annolist.size());
    const Annotation& annotation = annolist[imgidx];

    const QString qsGridFile = scoregrid_file_name(qsBootstrapDir, imgidx, pidx, false);
    std::cout << "loading " << qsGridFile.toStdString() << std::endl;
    std::vector<std::vector<FloatGrid2>> grids;
    {
        // The enclosing block closes this handle before the transforms are read through the file
        // name.
        std::unique_ptr<CXDFile, FileCloser> f(corvex_io::cxd_open(qsGridFile, "r"));
        VISION_CHECK(f != nullptr);
        corvex_io::cxd_load_multi_array_vec2(f.get(), "cell_scoregrid", grids);
    }
    const FloatGrid4 Ti2 = corvex_io::cxd_load_multi_array<FloatGrid4>(qsGridFile, "transform_Ti2");
    const FloatGrid4 T2g = corvex_io::cxd_load_multi_array<FloatGrid4>(qsGridFile, "transform_T2g");

    const int nScales = (int)grids.size();
    const int nRotations = nScales > 0 ? (int)grids[0].size() : 0;
    // The loops below derive scale and rotation from the grid index and these counts, so grids
    // from a run with other counts would be given wrong values.
    VISION_CHECK(nScales == (int)exp_param.num_scale_steps());
    VISION_CHECK(nRotations == (int)exp_param.num_rotation_steps());
    for (int s = 0; s < nScales; ++s) VISION_CHECK((int)grids[s].size() == nRotations);
    for (const FloatGrid4* T : {&Ti2, &T2g})
        VISION_CHECK((int)T->shape()[0] == nScales && (int)T->shape()[1] == nRotations &&
                     T->shape()[2] == 3 && T->shape()[3] == 3);
    std::cout << "nScales: " << nScales << std::endl;
    std::cout << "nRotations: " << nRotations << std::endl;

    QImage loaded;
    const bool image_loaded = loaded.load(QString::fromStdString(annotation.imageName()));
    VISION_CHECK(image_loaded && "could not load bootstrap image");
    std::vector<QImage> canvases;
    // One canvas per scale. RGB32 is a format that QPainter can draw coloured outlines on, which
    // an indexed gray image is not.
    if (bDebug) canvases.assign(nScales, loaded.convertToFormat(QImage::Format_RGB32));

    std::vector<GroundTruthEntry> truth;
    if (!object_level) truth = part_ground_truth(part_exp, annotation, pidx);

    std::vector<PartBBox> candidates;
    std::vector<double> candidate_scales;
    for (int s = 0; s < nScales; ++s) {
        const double scale = value_from_index(exp_param.min_object_scale(),
                                              exp_param.max_object_scale(), nScales, s);
        for (int r = 0; r < nRotations; ++r) {
            const double rotation = value_from_index(exp_param.min_part_rotation(),
                                                     exp_param.max_part_rotation(), nRotations, r);
            boost_math::double_matrix M2, Mg;
            multi_array_op::array_to_matrix(Ti2[s][r], M2);
            multi_array_op::array_to_matrix(T2g[s][r], Mg);
            // Applied right to left: from the cell into frame 2, then from frame 2 into the image.
            const boost_math::double_matrix T = ublas::prod(M2, Mg);
            const FloatGrid2& G = grids[s][r];
            const int height = (int)G.shape()[0];
            const int width = (int)G.shape()[1];
            for (int x = 0; x < width; ++x) {
                for (int y = 0; y < height; ++y) {
                    const float score = G[y][x];
                    // 0 marks a cell without a window, so it is skipped even under a negative
                    // threshold. The negated comparison also skips NaN.
                    if (score == 0 || !(score > score_thresh)) continue;
                    // The result is read without division by its third component, which requires
                    // affine transforms with 0 0 1 as last row.
                    const boost_math::double_vector p = ublas::prod(T, hc::get_point(x, y));
                    const double px = p(0), py = p(1);

                    bool correct = false;
                    if (object_level) {
                        correct = inside_any_rect(annotation, px, py);
                    } else if (bUseGroundTruth && !truth.empty()) {
                        // A single entry must meet all three conditions. For truth at scale 1 and
                        // 20 degrees, a point inside the box found at scale 1.2 and -10 degrees
                        // matches (differences 0.2 and 30); at scale 1.3 or at 55 degrees it does
                        // not.
                        for (const GroundTruthEntry& e : truth) {
                            if (is_point_in_rect(e.box, px, py) &&
                                std::abs(e.scale - scale) <= 0.21 &&
                                std::abs(e.rotation - rotation) <= 31.0) {
                                correct = true;
                                break;
                            }
                        }
                    }

                    // Built for correct detections too, since the debug image shows both kinds.
                    PartBBox box;
                    make_bbox(part_exp.m_window_param, pidx, px, py, scale,
                              rotation * M_PI / 180.0, box);
                    if (bDebug) {
                        // The painter ends with this block, so none is still active on the canvas
                        // when it is saved.
                        QPainter painter(&canvases[s]);
                        painter.setPen(QColor(Qt::yellow));
                        draw_bbox(painter, box, correct ? 1 : 0, 1);
                    }
                    if (!correct) {
                        candidates.push_back(box);
                        candidate_scales.push_back(scale);
                    }
                }
            }
        }
    }
    std::cout << "found " << candidates.size() << " rectangles with score > " << score_thresh
              << std::endl;

    const int n = (int)candidates.size();
    // The start of a permutation picks without repeats: of 500 candidates with num_rects = 100,
    // those at randperm[0] ... randperm[99]. Using the same index for both vectors keeps each box
    // with its scale. With num_rects candidates or fewer no permutation is drawn.
    if (n > num_rects) {
        const std::vector<int> randperm = random_permutation(n);
        for (int k = 0; k < num_rects; ++k) {
            rects.push_back(candidates[randperm[k]]);
            rect_scales.push_back(candidate_scales[randperm[k]]);
        }
    } else {
        // Images with few false detections still give the ones they have.
        rects = candidates;
        rect_scales = candidate_scales;
    }

    if (bDebug) {
        for (int s = 0; s < nScales; ++s) {
            // For image 12, part 3 and scale step 4 the name ends in
            // imgidx_0012_pidx03_scale04.png. It does not tell the two levels apart, so both use
            // the same names.
            const QString qsFile = qsDebugDir + "/bootstrap_fp_imgidx_" +
                                   padZeros(QString::number(imgidx), 4) + "_pidx" +
                                   padZeros(QString::number(pidx), 2) + "_scale" +
                                   padZeros(QString::number(s), 2) + ".png";
            std::cout << "saving " << qsFile.toStdString() << std::endl;
            const bool saved = save_png(canvases[s], qsFile);
            VISION_CHECK(saved && "could not save debug image");
        }
    }
    std::cout << "done" << std::endl;
}

}  // namespace

void bootstrap_get_rects(const PartExperiment& part_exp, int imgidx, int pidx, int num_rects,
                         double score_thresh, std::vector<PartBBox>& rects,
                         std::vector<double>& rect_scales, bool bUseGroundTruth, bool bDebug) {
    get_rects("bootstrap_get_rects", false, part_exp, imgidx, pidx, num_rects, score_thresh,
              rects, rect_scales, bUseGroundTruth, bDebug);
}

// With object_level set, no part boxes are built, and a detection inside an annotated rectangle is
// correct whatever its scale or rotation.
void bootstrap_get_rects_object_level(const PartExperiment& part_exp, int imgidx, int pidx,
                                      int num_rects, double score_thresh,
                                      std::vector<PartBBox>& rects,
                                      std::vector<double>& rect_scales, bool bUseGroundTruth,
                                      bool bDebug) {
    get_rects("bootstrap_get_rects_object_level", true, part_exp, imgidx, pidx, num_rects,
              score_thresh, rects, rect_scales, bUseGroundTruth, bDebug);
}

}  // namespace part_detect
