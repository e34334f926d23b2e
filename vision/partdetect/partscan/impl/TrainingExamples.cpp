/*
 * Plans how many training examples to take from each source, and turns part windows into geometry,
 * image crops and feature vectors. The counters and example pools are static, so the whole process
 * shares one set. init sets the quotas from the parameters and annotation lists and zeroes the
 * progress counters; once the bootstrap examples are in, done_collect_bootstrap derives the quota
 * of random negatives from what was really added. The free functions are independent of that
 * state: make_bbox places a window, and the feature functions re-centre a window on a box and
 * concatenate its descriptors.
 */
#include "partdetect/partscan/TrainingExamples.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include <QColor>
#include <QImage>
#include <boost/numeric/ublas/vector.hpp>

#include "annotation/AnnotationList.hpp"
#include "common/Check.hpp"
#include "edgefeat/ImageContent.hpp"
#include "partdetect/common/FeatureGrid.hpp"
#include "partdetect/common/PartBBox.hpp"
#include "partdetect/common/PartDetectAux.hpp"
#include "partdetect/common/proto/AbcDetectorParam.pb.h"
#include "partdetect/common/proto/PartConfig.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"

namespace ublas = boost::numeric::ublas;

namespace part_detect {

int ExamplesCounting::num_train_pos = 0;
int ExamplesCounting::num_train_neg = 0;
int ExamplesCounting::num_avail_pos = 0;
int ExamplesCounting::num_jitter_pos = 0;
int ExamplesCounting::num_jitter_per_pos = 0;
int ExamplesCounting::num_avail_negative_images = 0;
int ExamplesCounting::num_bootstrap_req = 0;
int ExamplesCounting::num_avail_bootstrap_images = 0;
int ExamplesCounting::num_bootstrap_per_image = 0;
int ExamplesCounting::num_neg_random = 0;
int ExamplesCounting::num_neg_random_per_image = 0;
int ExamplesCounting::added_bootstrap = 0;
int ExamplesCounting::added_bootstrap_curimg = 0;
int ExamplesCounting::added_pos = 0;
int ExamplesCounting::added_pos_jitter = 0;
int ExamplesCounting::added_neg = 0;
int ExamplesCounting::added_neg_curimg = 0;

// init leaves these pools untouched, so a new round of collecting has to empty them through
// clear_pools, or examples of the previous round remain.
std::vector<FeatureVector> ExamplesCounting::all_jitter;
std::vector<QString> ExamplesCounting::all_jitter_image_names;
ExamplesCounting::Crops ExamplesCounting::all_jitter_images;
std::vector<FeatureVector> ExamplesCounting::all_negatives;
std::vector<QString> ExamplesCounting::all_negatives_image_names;
ExamplesCounting::Crops ExamplesCounting::all_negatives_images;
std::vector<FeatureVector> ExamplesCounting::all_bootstrap;
std::vector<QString> ExamplesCounting::all_bootstrap_image_names;
ExamplesCounting::Crops ExamplesCounting::all_bootstrap_images;

// Has to run before the examples are collected, because it zeroes every added_ counter. The
// random-negative quotas stay 0 until done_collect_bootstrap.
void ExamplesCounting::init(const AbcDetectorParam& abc_param, const PartDef& partdef,
                            const AnnotationList& pos_annolist,
                            const AnnotationList& neg_annolist,
                            const AnnotationList& bootstrap_annolist) {
    num_train_pos = abc_param.num_train_pos();
    // Without an explicit number of negatives, as many negatives as positives are requested.
    num_train_neg = abc_param.has_num_train_neg() ? abc_param.num_train_neg() : num_train_pos;

    // Counts rectangles that carry the part, not images: an image with three such rectangles adds
    // 3. At least one is required, as the count is a divisor below.
    num_avail_pos = 0;
    for (unsigned imgidx = 0; imgidx < pos_annolist.size(); ++imgidx)
        for (unsigned ridx = 0; ridx < pos_annolist[imgidx].size(); ++ridx)
            if (annorect_has_part(pos_annolist[imgidx][ridx], partdef)) ++num_avail_pos;
    VISION_CHECK(num_avail_pos > 0);

    // Jittered copies fill the gap between requested and available positives. With 1000 requested
    // and 300 available, 700 are missing and each positive gets ceil(700 / 300) = 3 copies;
    // rounding up makes the per-positive number sufficient, so the total has to be capped by
    // num_jitter_pos.
    if (abc_param.do_jitter()) {
        num_jitter_pos = num_train_pos - num_avail_pos;
        num_jitter_per_pos =
            (int)std::ceil((double)(num_train_pos - num_avail_pos) / (double)num_avail_pos);
    } else {
        num_jitter_pos = 0;
        num_jitter_per_pos = 0;
    }

    // An image counts as available when each of its rectangles has the part; an image without
    // rectangles counts too.
    num_avail_negative_images = (int)neg_annolist.size();
    for (unsigned imgidx = 0; imgidx < neg_annolist.size(); ++imgidx) {
        for (unsigned ridx = 0; ridx < neg_annolist[imgidx].size(); ++ridx) {
            if (!annorect_has_part(neg_annolist[imgidx][ridx], partdef)) {
                --num_avail_negative_images;
                // Leaving at the first rectangle without the part keeps an image from being
                // subtracted twice.
                break;
            }
        }
    }

    num_bootstrap_req = 0;
    num_avail_bootstrap_images = 0;
    num_bootstrap_per_image = 0;
    // An empty bootstrap list leaves all three quotas at 0, which also avoids dividing by zero
    // images.
    if (bootstrap_annolist.size() > 0) {
        num_avail_bootstrap_images = (int)bootstrap_annolist.size();
        // The cast drops the fraction of a negative. For 1000 negatives and a fraction of 0.5, 500
        // are requested; over 300 images that is ceil(500 / 300) = 2 per image.
        num_bootstrap_req = (int)(num_train_neg * abc_param.bootstrap_fraction());
        // A bootstrap entry may hold one rectangle at most; an image with several objects needs
        // one list entry for each.
        for (unsigned imgidx = 0; imgidx < bootstrap_annolist.size(); ++imgidx)
            VISION_CHECK(bootstrap_annolist[imgidx].size() < 2);
        num_bootstrap_per_image =
            (int)std::ceil((double)num_bootstrap_req / (double)num_avail_bootstrap_images);
    }

    num_neg_random = 0;
    num_neg_random_per_image = 0;
    added_bootstrap = 0;
    added_bootstrap_curimg = 0;
    added_pos = 0;
    added_pos_jitter = 0;
    added_neg = 0;
    added_neg_curimg = 0;
}

// Call this after the last bootstrap example is added, because added_bootstrap must be final. If
// 400 of 1000 negatives came from bootstrapping, 600 random ones remain; over 250 images that is
// ceil(600 / 250) = 3 per image.
void ExamplesCounting::done_collect_bootstrap() {
    num_neg_random = num_train_neg - added_bootstrap;
    // Fails when more bootstrap examples were added than negatives requested in total.
    VISION_CHECK(num_neg_random >= 0);
    VISION_CHECK(num_avail_negative_images > 0);
    num_neg_random_per_image =
        (int)std::ceil((double)num_neg_random / (double)num_avail_negative_images);
}

// Writes the quotas and running totals; the two per-image progress counters,
// added_bootstrap_curimg and added_neg_curimg, are left out.
void ExamplesCounting::print(std::ostream& out) {
    out << "ExamplesCounting::print()"
        << "\n\tnum_train_pos: " << num_train_pos << "\n\tnum_train_neg: " << num_train_neg
        << "\n\tnum_avail_pos: " << num_avail_pos << "\n\tnum_jitter_pos: " << num_jitter_pos
        << "\n\tnum_jitter_per_pos: " << num_jitter_per_pos
        << "\n\tnum_avail_negative_images: " << num_avail_negative_images
        << "\n\tnum_bootstrap_req: " << num_bootstrap_req
        << "\n\tnum_avail_bootstrap_images: " << num_avail_bootstrap_images
        << "\n\tnum_bootstrap_per_image: " << num_bootstrap_per_image
        << "\n\tnum_neg_random: " << num_neg_random
        << "\n\tnum_neg_random_per_image: " << num_neg_random_per_image
        << "\n\tadded_bootstrap: " << added_bootstrap << "\n\tadded_pos: " << added_pos
        << "\n\tadded_pos_jitter: " << added_pos_jitter << "\n\tadded_neg: " << added_neg
        << std::endl;
}

namespace {

void clear_pool(std::vector<FeatureVector>& vectors, std::vector<QString>& names,
                ExamplesCounting::Crops& images) {
    images.clear();
    names.clear();
    vectors.clear();
}

}  // namespace

void ExamplesCounting::clear_pools() {
    clear_pool(all_jitter, all_jitter_image_names, all_jitter_images);
    clear_pool(all_negatives, all_negatives_image_names, all_negatives_images);
    clear_pool(all_bootstrap, all_bootstrap_image_names, all_bootstrap_images);
}

// Builds a window in the part's own frame: part_pos is the origin in the image, and the extents
// are measured along the rotated axes. With offset 6, window size 24 and scale 1 the extent is -6
// ... 18; scale 2 gives -12 ... 36. The angle is in radians.
void make_bbox(const PartWindowParam& window_params, int pidx, double x, double y, double scale,
               double angle, PartBBox& bbox) {
    VISION_CHECK(window_params.part_size() > pidx);
    VISION_CHECK(pidx >= 0);
    const PartWindowParam_PartParam& part = window_params.part(pidx);
    bbox.part_pos.resize(2);
    bbox.part_x_axis.resize(2);
    bbox.part_y_axis.resize(2);
    bbox.part_pos(0) = x;
    bbox.part_pos(1) = y;
    bbox.part_x_axis(0) = std::cos(angle);
    bbox.part_x_axis(1) = std::sin(angle);
    // The y axis is the x axis turned by a further quarter turn, so both are unit vectors at right
    // angles, as the projection in is_point_in_rect needs.
    bbox.part_y_axis(0) = -std::sin(angle);
    bbox.part_y_axis(1) = std::cos(angle);
    bbox.min_x = -scale * part.pos_offset_x();
    bbox.min_y = -scale * part.pos_offset_y();
    bbox.max_x = bbox.min_x + scale * part.window_size_x();
    bbox.max_y = bbox.min_y + scale * part.window_size_y();
}

// Projects the offset from part_pos onto the two axes and compares it with the extents. The
// comparisons are strict, so a point on the border lies outside.
bool is_point_in_rect(PartBBox bbox, double x, double y) {
    using std::abs;
    // The projection yields lengths in pixels only for unit axes; a scaled axis would silently
    // stretch the window.
    VISION_CHECK(abs(ublas::norm_2(bbox.part_x_axis) - 1.0) < 1e-6);
    VISION_CHECK(abs(ublas::norm_2(bbox.part_y_axis) - 1.0) < 1e-6);
    const double dx = x - bbox.part_pos(0);
    const double dy = y - bbox.part_pos(1);
    const double u = dx * bbox.part_x_axis(0) + dy * bbox.part_x_axis(1);
    const double v = dx * bbox.part_y_axis(0) + dy * bbox.part_y_axis(1);
    return bbox.min_x < u && u < bbox.max_x && bbox.min_y < v && v < bbox.max_y;
}

// Returns a new image that the caller must delete. The extents only set the size: -6 ... 18
// without border gives 25 columns, both ends counted. The position and the axes come from the box.
qlt::ImageContent* crop_part_region(qlt::ImageContent* image, const PartBBox& bbox, int border) {
    VISION_CHECK(image != 0);
    const int rows = border + (int)(bbox.max_y - bbox.min_y + 1);
    const int cols = border + (int)(bbox.max_x - bbox.min_x + 1);
    VISION_CHECK(rows > 0 && cols > 0);
    qlt::ImageContent* region = new qlt::ImageContent();
    region->initFloat((unsigned)rows, (unsigned)cols);
    // The four axis components go in row by row, as a matrix whose columns are the part's x and y
    // axes.
    region->interpolate(image, (float)bbox.part_pos(0), (float)bbox.part_pos(1),
                        (float)bbox.part_x_axis(0), (float)bbox.part_y_axis(0),
                        (float)bbox.part_x_axis(1), (float)bbox.part_y_axis(1));
    // Keeps the samples within the gray range 0 ... 255, whatever the interpolation yields.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            region->fel[r][c] = std::min(255.0f, std::max(0.0f, region->fel[r][c]));
    return region;
}

namespace {

// Orientation and edge tiles as one picture: hue from the orientation (0 ... 1), saturation
// from the edge strength.
bool save_colour_coded_tiles(const qlt::ImageContent* ori_tiles,
                             const qlt::ImageContent* edge_tiles, const QString& qsFile) {
    // The picture takes its size from the edge tiles, so the orientation tiles must be at least as
    // large.
    QImage img((int)edge_tiles->width, (int)edge_tiles->height, QImage::Format_RGB32);
    for (unsigned r = 0; r < edge_tiles->height; ++r) {
        for (unsigned c = 0; c < edge_tiles->width; ++c) {
            const float o = ori_tiles->fel[r][c];
            // Written as a comparison instead of std::max so that a NaN orientation also ends up
            // as hue 0.
            const float h = std::min(o > 0 ? o : 0.0f, 1.0f);
            // An edge strength of 128 gives saturation 0.5; zero strength gives white, whatever
            // the hue.
            const float s = std::min(std::max(edge_tiles->fel[r][c] / 256.0f, 0.0f), 1.0f);
            img.setPixel((int)c, (int)r, QColor::fromHsvF(h, s, 1.0f, 1.0f).rgb());
        }
    }
    return save_png(img, qsFile);
}

}  // namespace

// Takes only the centre and the axes from bbox; the window size comes from the part's parameters
// times scale. For a box of -6 ... 18 and a window size of 24 at scale 1, the centre is 6 and
// window_out spans -6 ... 17. Returns the result of the final concatenation.
bool compute_part_bbox_features_scale(const AbcDetectorParam& abc_param,
                                      const PartWindowParam& window_params, const PartBBox& bbox,
                                      qlt::ImageContent* image, int pidx, double scale,
                                      std::vector<float>& features, PartBBox& window_out,
                                      bool bVisualize, const QString& qsDebugPrefix) {
    VISION_CHECK(pidx >= 0 && window_params.part_size() > pidx);
    const PartWindowParam_PartParam& part = window_params.part(pidx);

    window_out = bbox;
    const float cx = (float)((bbox.min_x + bbox.max_x) / 2);
    const float cy = (float)((bbox.min_y + bbox.max_y) / 2);
    window_out.min_x = cx - 0.5 * scale * part.window_size_x();
    window_out.min_y = cy - 0.5 * scale * part.window_size_y();
    // The maximum is the last pixel inside the window, hence the 1 subtracted here, unlike in
    // make_bbox.
    window_out.max_x = window_out.min_x + scale * part.window_size_x() - 1;
    window_out.max_y = window_out.min_y + scale * part.window_size_y() - 1;

    // Step and descriptor size grow with the scale; the size is rounded to the nearest whole
    // number, so 8 at scale 1.4 is 11.2 and becomes 11.
    FeatureGrid grid(window_out, abc_param.desc_step() * scale,
                     (int)std::floor(abc_param.desc_size() * scale + 0.5));

    int grid_x_count = 0, grid_y_count = 0;
    // The counts do not depend on scale, so the grid has the same number of cells at every scale.
    get_window_feature_counts(abc_param, part, grid_x_count, grid_y_count);
    VISION_CHECK(grid_x_count > 0 && grid_y_count > 0);
    // The window has exactly the cells of the counts; the grid's own size could differ by one
    // where the extent divided by the step rounds just below a whole number.
    grid.nx = grid_x_count;
    grid.ny = grid_y_count;
    // Has to follow the new nx and ny: rows come first, then columns, each cell starting with an
    // empty descriptor.
    grid.desc.assign(grid_y_count, std::vector<std::vector<float>>(grid_x_count));

    qlt::ImageContent* ori_img = 0;
    qlt::ImageContent* edge_img = 0;
    qlt::ImageContent* ori_tiles = 0;
    qlt::ImageContent* edge_tiles = 0;
    unsigned columns = 0, rows = 0;
    computeDescriptorGrid(image, grid, QString::fromStdString(abc_param.feature_type()),
                          bVisualize, ori_img, edge_img, ori_tiles, edge_tiles, bVisualize,
                          qsDebugPrefix, columns, rows);

    if (bVisualize) {
        // Missing tiles count as a failed save, and the short-circuit keeps null pointers out of
        // the drawing code.
        const bool saved = ori_tiles && edge_tiles &&
                           save_colour_coded_tiles(ori_tiles, edge_tiles,
                                                   qsDebugPrefix + "_ccvis.png");
        // The images are released before the check, so a failed save does not leave them behind;
        // deleting a null pointer does nothing.
        delete ori_img;
        delete edge_img;
        delete ori_tiles;
        delete edge_tiles;
        VISION_CHECK(saved && "could not save the feature visualisation");
    }

    return grid.concatenate(0, 0, grid_x_count, grid_y_count, 1.0, features);
}

// The same computation at scale 1, with the window at the size given in the part's parameters.
bool compute_part_bbox_features(const AbcDetectorParam& abc_param,
                                const PartWindowParam& window_params, const PartBBox& bbox,
                                qlt::ImageContent* image, int pidx, std::vector<float>& features,
                                PartBBox& window_out, bool bVisualize,
                                const QString& qsDebugPrefix) {
    return compute_part_bbox_features_scale(abc_param, window_params, bbox, image, pidx, 1.0,
                                            features, window_out, bVisualize, qsDebugPrefix);
}

}  // namespace part_detect
