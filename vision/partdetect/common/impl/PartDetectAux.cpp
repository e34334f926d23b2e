/*
 * Holds the steps shared around part detection: computing descriptors over a grid, measuring part
 * windows from annotations, looking up parts by id and drawing random part boxes.
 * computeDescriptorGrid() fills the cells of a FeatureGrid that its constructor has already sized.
 * compute_part_window_param() averages the boxes of get_part_bbox() into window sizes and offsets,
 * and get_window_feature_counts() turns such a size into a number of descriptors per side. The
 * sampling functions yield boxes in the same form, with the random generator as the state that
 * runs on between calls.
 */
#include "partdetect/common/PartDetectAux.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "annotation/AnnotationList.hpp"
#include "common/Check.hpp"
#include "common/fsaux/Filesys.hpp"
#include "edgefeat/ImageContent.hpp"
#include "edgefeat/RecursiveGauss.hpp"
#include "edgefeat/ShapeDescriptor.hpp"
#include "partdetect/common/proto/AbcDetectorParam.pb.h"
#include "partdetect/common/proto/PartConfig.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"

namespace part_detect {

namespace {

const int kPatchSize = 21;

// Returns a zeroed image that the caller must delete. Negative sizes become 0.
qlt::ImageContent* new_float_image(int rows, int cols) {
    qlt::ImageContent* img = new qlt::ImageContent();
    img->initFloat(std::max(rows, 0), std::max(cols, 0));
    img->set(0.0f);
    return img;
}

// Orientations modulo pi, mapped to 0 ... 1.
float orientation_shade(float a) {
    // One shift by pi is enough for angles from -pi to 2 pi: -pi/2 becomes pi/2 and gives 0.5. A
    // line and the same line reversed thus get one shade.
    if (a < 0) a += (float)M_PI;
    if (a > M_PI) a -= (float)M_PI;
    return a / (float)M_PI;
}

}  // namespace

// Samples a patch of kPatchSize pixels a side at each grid position, turned with the grid's axes,
// and stores its descriptor in grid.desc. columns and rows return how many grid columns and rows
// have at least one position whose patch fits. The four picture pointers are set only with
// bVisualize, and those images pass to the caller; without it the pointers keep their values.
void computeDescriptorGrid(qlt::ImageContent* image, FeatureGrid& grid, const QString& qsDESC,
                           bool bVisualize, qlt::ImageContent*& ori_img,
                           qlt::ImageContent*& edge_img, qlt::ImageContent*& ori_tiles,
                           qlt::ImageContent*& edge_tiles, bool bSave, const QString& qsPrefix,
                           unsigned& columns, unsigned& rows) {
    columns = 0;
    rows = 0;
    std::vector<char> column_filled(std::max(grid.nx, 0), 0);
    std::vector<char> row_filled(std::max(grid.ny, 0), 0);

    qlt::ImageContent* patch = nullptr;
    qlt::ImageContent* smoothed = nullptr;
    qlt::ImageContent* pw_norm = nullptr;
    qlt::ImageContent* mosaic_norm = nullptr;
    // Everything allocated here is released on every way out, also a failed check.
    struct Release {
        // Holds the addresses of the pointers, not their values, because the images are allocated
        // after this guard is set up. Those still null at the end are deleted without effect.
        qlt::ImageContent** images[4];
        ~Release() {
            for (qlt::ImageContent** img : images) {
                delete *img;
                *img = nullptr;
            }
        }
    } release{{&patch, &smoothed, &pw_norm, &mosaic_norm}};

    initPatchMask(kPatchSize);
    patch = new_float_image(kPatchSize, kPatchSize);
    std::vector<float> descriptor(FeatureGrid::DESC_LENGTH, 0.0f);

    // The patch spans 2 desc_size + 1 pixels, an int.
    VISION_CHECK(grid.desc_size < INT_MAX / 2 && grid.desc_size > INT_MIN / 2);
    // Image pixels per patch pixel: desc_size 10 gives 21 / 21 = 1, desc_size 31 gives 63 / 21 =
    // 3.
    const float s = (2 * grid.desc_size + 1) / (float)kPatchSize;
    // The grid step in whole patch pixels, used to place patches in the mosaics. Step 6 at s = 3
    // gives m = 2.
    const int m = (int)std::floor(grid.step / s);

    // Above 1 the patch skips image pixels between its samples. Smoothing first, by an amount tied
    // to s, keeps fine structure from aliasing into the descriptor.
    if (s > 1) {
        smoothed = new qlt::ImageContent();
        smoothed->initFloat(image->height, image->width);
        smooth(image, smoothed, s);
    }
    // Both choices have the size of the input image, so positions and border tests are the same
    // for either.
    qlt::ImageContent* sampling = smoothed ? smoothed : image;

    if (bVisualize) {
        std::cout << "comuteDescpriptorGrid(.) doing visualization" << std::endl;
        // Tiles stand side by side without overlap, whereas the mosaics below set patches m pixels
        // apart and let them overlap. With ny = 5 and m = 2 the tile picture has 105 rows and the
        // mosaic 4 * 2 + 21 = 29.
        const int tile_rows = kPatchSize * grid.ny;
        const int tile_cols = kPatchSize * grid.nx;
        pw_norm = new_float_image(tile_rows, tile_cols);
        ori_tiles = new_float_image(tile_rows, tile_cols);
        edge_tiles = new_float_image(tile_rows, tile_cols);
        const int mosaic_rows = std::max(grid.ny - 1, 0) * m + kPatchSize;
        const int mosaic_cols = std::max(grid.nx - 1, 0) * m + kPatchSize;
        mosaic_norm = new_float_image(mosaic_rows, mosaic_cols);
        ori_img = new_float_image(mosaic_rows, mosaic_cols);
        edge_img = new_float_image(mosaic_rows, mosaic_cols);
        std::cout << "x = " << mosaic_cols << ", y = " << mosaic_rows << std::endl;
    }

    // The text is a non-null literal and does not change the condition; it puts the reason into
    // the failure message.
    VISION_CHECK(qsDESC == "SHAPEv5" && "unknown descriptor type");
    qlt::PatchIndexMatrix patch_lcpos, patch_lrpos;
    qlt::precompute_patch_idx(patch_lcpos, patch_lrpos, 10, 3, 4);
    VISION_CHECK(patch_lcpos.size1() > 0 && patch_lcpos.size2() > 0);
    // Without mosaics only the descriptors are needed: the bins of every patch pixel are
    // looked up once for the whole grid.
    qlt::ShapeDescriber describer(patch_lcpos, patch_lrpos);

    // The cells are written by index below, so the grid must still have the shape that
    // FeatureGrid::init() gave it.
    VISION_CHECK((int)grid.desc.size() == grid.ny);
    const double W = sampling->width;
    const double H = sampling->height;
    const PartBBox& r = grid.rect;
    for (int iy = 0; iy < grid.ny; ++iy) {
        if ((int)grid.desc[iy].size() != grid.nx) {
            std::cout << "iy: " << iy << std::endl;
            std::cout << "required size: " << grid.nx << std::endl;
            std::cout << "current size: " << grid.desc[iy].size() << std::endl;
            VISION_CHECK(false);
        }
        for (int ix = 0; ix < grid.nx; ++ix) {
            std::fill(descriptor.begin(), descriptor.end(), 0.0f);
            // Emptied before the border test, so a skipped position stays empty even if the grid
            // was filled before. FeatureGrid::concatenate() takes an empty cell as a sign that the
            // window has no complete features.
            grid.desc[iy][ix].clear();
            // u and v are offsets in the box's frame; the next two lines carry them along the axes
            // into image pixels.
            const double u = ix * grid.step + r.min_x;
            const double v = iy * grid.step + r.min_y;
            const double px = r.part_pos(0) + u * r.part_x_axis(0) + v * r.part_y_axis(0);
            const double py = r.part_pos(1) + u * r.part_x_axis(1) + v * r.part_y_axis(1);
            // The centre keeps desc_size + 1 pixels from the image border: with desc_size 10 and a
            // width of 100, px may lie from 11 to 89. Written as a negated condition, the test
            // also skips a position that is NaN.
            const double lo = grid.desc_size + 1;
            if (!(px >= lo && px <= W - grid.desc_size - 1 && py >= lo &&
                  py <= H - grid.desc_size - 1))
                continue;
            column_filled[ix] = 1;
            row_filled[iy] = 1;

            // The four factors are the 2 by 2 matrix with the box's axes as columns, times s,
            // given row by row. A step of one pixel in the patch is therefore s pixels along the
            // matching axis in the image.
            patch->interpolate(sampling, (float)px, (float)py, s * (float)r.part_x_axis(0),
                               s * (float)r.part_y_axis(0), s * (float)r.part_x_axis(1),
                               s * (float)r.part_y_axis(1));
            // Has to come before the descriptor is computed, since both branches below read the
            // normalised patch.
            normalize(patch, 0, 0, 0);
            // The short way for plain detection: the prepared describer yields the descriptor
            // alone, and the picture code below is skipped.
            if (!bVisualize) {
                describer.compute(patch, descriptor);
                grid.desc[iy][ix] = descriptor;
                continue;
            }
            // These five are filled in anew for each position and deleted at the end of the loop
            // body, apart from the pictures that outlive the loop.
            qlt::ImageContent *magnitude = nullptr, *angle = nullptr, *gx = nullptr,
                              *gy = nullptr, *edges = nullptr;
            qlt::QLTcomputeShape(patch_lcpos, patch_lrpos, patch, descriptor, magnitude, angle,
                                 gx, gy, edges);

            for (int pr = 0; pr < kPatchSize; ++pr) {
                for (int pk = 0; pk < kPatchSize; ++pk) {
                    const float value = patch->fel[pr][pk];
                    const float edge = edges->fel[pr][pk];
                    const float ori = angle->fel[pr][pk];
                    // Top left corner of this position's tile plus the pixel in the patch: iy = 2
                    // and pr = 3 give row 45.
                    const int tr = kPatchSize * iy + pr, tc = kPatchSize * ix + pk;
                    pw_norm->fel[tr][tc] = value;
                    edge_tiles->fel[tr][tc] = edge;
                    ori_tiles->fel[tr][tc] = orientation_shade(ori);
                    // Neighbouring patches start m pixels apart. For m of 0 or more the largest
                    // row is m * (ny - 1) + 20, the last one of the mosaic.
                    const int mr = m * iy + pr, mc = m * ix + pk;
                    if (mr < 0 || mc < 0 || mr >= (int)mosaic_norm->height ||
                        mc >= (int)mosaic_norm->width)
                        continue;
                    // Where patches overlap the brightest value wins, so the result does not
                    // depend on the order in which positions are visited.
                    mosaic_norm->fel[mr][mc] = std::max(mosaic_norm->fel[mr][mc], value);
                    edge_img->fel[mr][mc] = std::max(edge_img->fel[mr][mc], edge);
                    ori_img->fel[mr][mc] =
                        orientation_shade(std::max(ori_img->fel[mr][mc], ori));
                }
            }
            delete magnitude;
            delete angle;
            delete gx;
            delete gy;
            delete edges;
            grid.desc[iy][ix] = descriptor;
        }
    }

    // Pictures exist only when bVisualize is set, so bSave alone writes nothing. Names with _pw_
    // hold the separate tiles, the others the overlapping mosaics.
    if (bSave && bVisualize) {
        const std::string prefix = filesys::path_bytes(qsPrefix);
        pw_norm->writePNG((prefix + "_pw_norm.png").c_str());
        edge_tiles->writePNG((prefix + "_pw_edge.png").c_str());
        ori_tiles->writePNG((prefix + "_pw_ori.png").c_str());
        mosaic_norm->writePNG((prefix + "_norm.png").c_str());
        edge_img->writePNG((prefix + "_edge.png").c_str());
        ori_img->writePNG((prefix + "_ori.png").c_str());
    }

    for (char f : column_filled) columns += f ? 1 : 0;
    for (char f : row_filled) rows += f ? 1 : 0;
}

// Descriptors along each window side, both ends included: a window of 60 with step 8 has 60 / 8 +
// 1, cut to 8. A window smaller than the step still has one.
void get_window_feature_counts(const AbcDetectorParam& abc_param,
                               const PartWindowParam_PartParam& part_param, int& grid_x_count,
                               int& grid_y_count) {
    VISION_CHECK(abc_param.desc_step() > 0);
    grid_x_count = part_param.window_size_x() / abc_param.desc_step() + 1;
    grid_y_count = part_param.window_size_y() / abc_param.desc_step() + 1;
}

// Works in two passes: first the mean object height over all rectangles, then for each detected
// part the mean box over the rectangles that have its points. window_param gets one entry per
// configured part, in the order of part_conf, so an index into one fits the other.
void compute_part_window_param(const AnnotationList& annolist, const PartConfig& part_conf,
                               PartWindowParam& window_param) {
    double height_sum = 0;
    int n = 0;
    for (unsigned imgidx = 0; imgidx < annolist.size(); ++imgidx) {
        for (unsigned ridx = 0; ridx < annolist[imgidx].size(); ++ridx) {
            const AnnoRect& rect = annolist[imgidx][ridx];
            // Rectangles that lack some part points count here as well. The absolute value allows
            // y1 and y2 in either order.
            height_sum += (double)std::abs(rect.m_y2 - rect.m_y1);
            ++n;
        }
    }
    VISION_CHECK(n > 0);
    window_param.set_train_object_height(height_sum / n);
    std::cout << "train_object_height: " << window_param.train_object_height() << std::endl;

    // Without this a second call on the same message would append its entries behind the old ones.
    window_param.clear_part();
    for (int pidx = 0; pidx < part_conf.part_size(); ++pidx) {
        const PartDef& partdef = part_conf.part(pidx);
        PartWindowParam_PartParam* entry = window_param.add_part();
        entry->set_part_id(partdef.part_id());
        // Explicit zeros mark the fields as set, and parts that are not detected keep them.
        entry->set_window_size_x(0);
        entry->set_window_size_y(0);
        entry->set_pos_offset_x(0);
        entry->set_pos_offset_y(0);

        std::cout << "part_pos_size:" << partdef.part_pos_size() << std::endl;
        for (int i = 0; i < partdef.part_pos_size(); ++i)
            std::cout << "\tapidx: " << partdef.part_pos(i) << std::endl;

        if (!partdef.is_detect()) continue;
        double sum_min_x = 0, sum_width = 0, sum_min_y = 0, sum_height = 0;
        int nAnnoRects = 0;
        for (unsigned imgidx = 0; imgidx < annolist.size(); ++imgidx) {
            for (unsigned ridx = 0; ridx < annolist[imgidx].size(); ++ridx) {
                const AnnoRect& rect = annolist[imgidx][ridx];
                if (!annorect_has_part(rect, partdef)) continue;
                PartBBox bbox;
                // Scale 1 leaves the configured margins as they are; the boxes are averaged in
                // annotation pixels.
                get_part_bbox(rect, partdef, bbox, 1.0);
                sum_min_x += bbox.min_x;
                sum_width += bbox.max_x - bbox.min_x;
                sum_min_y += bbox.min_y;
                sum_height += bbox.max_y - bbox.min_y;
                ++nAnnoRects;
            }
        }
        // A detected part that no rectangle shows has no mean, and the division below would be by
        // zero.
        VISION_CHECK(nAnnoRects > 0);
        std::cout << "processed rects: " << nAnnoRects << std::endl;
        // The casts drop the fraction. Widths 40 and 43 with min_x -20 and -21 give a mean of
        // 41.5, stored as 41, and an offset of 20.5, stored as 20. The offset is the distance from
        // the window's left or top edge to the part position.
        entry->set_window_size_x((int)(sum_width / nAnnoRects));
        entry->set_window_size_y((int)(sum_height / nAnnoRects));
        entry->set_pos_offset_x((int)(-sum_min_x / nAnnoRects));
        entry->set_pos_offset_y((int)(-sum_min_y / nAnnoRects));
    }

    // The first part marked as root ends the search. A configuration without one stops, though
    // only after the parts have been measured and entered.
    int root_idx = -1;
    for (int pidx = 0; pidx < part_conf.part_size() && root_idx < 0; ++pidx)
        if (part_conf.part(pidx).is_root()) root_idx = pidx;
    VISION_CHECK(root_idx >= 0 && "missing root part");
    // The object-box offset relative to the root part is estimated from nothing; a stored 0
    // keeps the file readable and comparable.
    window_param.set_bbox_offset_x(0);
    window_param.set_bbox_offset_y(0);
}

// Ids are free numbers from the configuration, while the index is the place in its part list. The
// parts passed on the way must have an id, and an unknown id stops the call, so callers need no
// test for -1.
int pidx_from_pid(const PartConfig& part_conf, int pid) {
    for (int pidx = 0; pidx < part_conf.part_size(); ++pidx) {
        VISION_CHECK(part_conf.part(pidx).has_part_id());
        if (part_conf.part(pidx).part_id() == pid) return pidx;
    }
    VISION_CHECK(false && "part id not found");
    return -1;
}

// Here -1 is a regular answer: the part belongs to no group. If an id is listed in several groups,
// the first one counts.
int get_app_group_idx(const PartConfig& part_conf, int pid) {
    for (int gidx = 0; gidx < part_conf.app_group_size(); ++gidx) {
        const AppearanceGroup& group = part_conf.app_group(gidx);
        for (int i = 0; i < group.part_id_size(); ++i)
            if (group.part_id(i) == pid) return gidx;
    }
    return -1;
}

// Draws a box with uniform scale, rotation in radians and position, each mapped linearly from its
// minimum to its maximum. Exactly four numbers are taken from gen per call.
void sample_random_partrect(UniformGenerator& gen, double min_scale, double max_scale,
                            double min_rot, double max_rot, double min_pos_x, double max_pos_x,
                            double min_pos_y, double max_pos_y, int rect_width, int rect_height,
                            PartBBox& bbox, double& scale, double& rot) {
    // Separate statements fix the order of the draws. Swapping them, or drawing inside one
    // expression, would give other boxes for the same seed.
    const double g1 = gen();
    const double g2 = gen();
    const double g3 = gen();
    const double g4 = gen();
    scale = min_scale + (max_scale - min_scale) * g1;
    rot = min_rot + (max_rot - min_rot) * g2;

    bbox.part_pos(0) = min_pos_x + (max_pos_x - min_pos_x) * g3;
    bbox.part_pos(1) = min_pos_y + (max_pos_y - min_pos_y) * g4;
    // Unit axes, with the y axis a quarter turn from the x axis as in the PartBBox constructor.
    bbox.part_x_axis(0) = std::cos(rot);
    bbox.part_x_axis(1) = std::sin(rot);
    bbox.part_y_axis(0) = -std::sin(rot);
    bbox.part_y_axis(1) = std::cos(rot);

    const int W = (int)(rect_width * scale);
    const int H = (int)(rect_height * scale);
    // Puts part_pos at the middle of the box with inclusive pixel bounds. Width 50 at scale 1.5
    // gives W = 75 and x from -37 to 37; W = 76 gives -38 to 37. The + 1 in FeatureGrid::init()
    // brings back W from these bounds.
    bbox.min_x = -(W / 2);
    bbox.min_y = -(H / 2);
    bbox.max_x = W + bbox.min_x - 1;
    bbox.max_y = H + bbox.min_y - 1;
}

// Repeats the draw until reject() returns false for the box. After max_attempts rejections it
// returns false, and bbox, scale and rot then hold the last rejected draw, so they must not be
// used. Each attempt moves gen on by four numbers, which makes later draws depend on how many were
// rejected.
bool sample_random_partrect_bounded(UniformGenerator& gen, double min_scale, double max_scale,
                                    double min_rot, double max_rot, double min_pos_x,
                                    double max_pos_x, double min_pos_y, double max_pos_y,
                                    int rect_width, int rect_height,
                                    const std::function<bool(const PartBBox&)>& reject,
                                    int max_attempts, PartBBox& bbox, double& scale,
                                    double& rot) {
    // With no attempt allowed the outputs would never be set.
    VISION_CHECK(max_attempts > 0);
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        sample_random_partrect(gen, min_scale, max_scale, min_rot, max_rot, min_pos_x,
                               max_pos_x, min_pos_y, max_pos_y, rect_width, rect_height, bbox,
                               scale, rot);
        if (!reject(bbox)) return true;
    }
    return false;
}

}  // namespace part_detect
