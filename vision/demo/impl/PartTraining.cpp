/*
 * Turns annotated images into labelled feature vectors and trains a forest classifier on them. For
 * each image and scale, a dense grid of windows is computed, and a window's distance to the
 * annotated part points decides whether it becomes a part example, a background candidate or
 * nothing. The collected examples are then written to the files named in the forest configuration
 * before the forest is built from that same configuration. Features and labels travel as parallel
 * sequences, so row i of the samples must always belong to label i.
 */
#include "demo/PartTraining.hpp"

#include "annotation/AnnotationList.hpp"
#include "common/Check.hpp"
#include "common/homomath/HomogeneousCoords.hpp"
#include "edgefeat/ImageContent.hpp"
#include "partdetect/common/FeatureGrid.hpp"
#include "partdetect/common/PartDetectAux.hpp"
#include "partdetect/common/ScoreGrid.hpp"
#include "partdetect/common/ValueFromIndex.hpp"
#include "partdetect/partexp/PartExperiment.hpp"
#include "partdetect/partscan_forest/ForestScoreGrid.hpp"
#include "partdetect/partscan_forest/HyperParameterFile.hpp"
#include "treevote/Forest.hpp"
#include "treevote/TrainingFiles.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <random>

namespace car_demo {

namespace {

// The part number is the index into the experiment's part configuration and later serves directly
// as the class label. Coordinates are image pixels, the same frame as a window's point, so the two
// can be compared by distance.
struct PartPoint {
    int part;
    double x, y;
};

struct Window {
    double x, y;  // the window's part point, image pixels
    std::vector<float> features;
};

// Every window of one image at one scale, laid out as the forest detection run lays out its
// score-grid cells: the same border, descriptor size and step, window step and transforms.
std::vector<Window> windows_of(qlt::ImageContent* image, const PartExperiment& experiment,
                               double scale, double& desc_step) {
    const AbcDetectorParam& abc = experiment.m_abc_param;
    const PartWindowParam& windows = experiment.m_window_param;
    // The largest window diagonal over all parts sizes the border, although only part 0 shapes the
    // grid below.
    double max_diag = 0;
    for (int p = 0; p < windows.part_size(); ++p) {
        const double wx = windows.part(p).window_size_x(), wy = windows.part(p).window_size_y();
        max_diag = std::max(max_diag, std::sqrt(wx * wx + wy * wy));
    }
    const int desc_size = static_cast<int>(std::floor(abc.desc_size() * scale + 0.5));
    // Half the scaled diagonal plus one descriptor gives the margin. With scale 1, descriptor size
    // 20 and a 60 by 80 window, the diagonal is 100 and the border 20 + 50 = 70 pixels.
    const int border = static_cast<int>(std::ceil(desc_size + 0.5 * scale * max_diag));
    int used = 0;
    std::unique_ptr<qlt::ImageContent> bordered(add_image_border2(image, border, used));
    // Also handed back to the caller, which measures its labelling radii in this unit.
    desc_step = abc.desc_step() * scale;
    const double ratio = abc.window_desc_step_ratio();
    // The step never falls below one pixel, and a ratio of zero or less selects exactly one. With
    // desc_step 8 and ratio 0.25, windows lie 2 pixels apart and grid_step is 4, the number of
    // grid cells between neighbouring descriptors of one window.
    const double window_step = ratio > 0 ? std::max(1.0, ratio * desc_step) : 1.0;
    const double grid_step = desc_step / window_step;

    boost_math::double_vector x_axis(2), y_axis(2);
    x_axis(0) = 1;
    x_axis(1) = 0;
    y_axis(0) = 0;
    y_axis(1) = 1;
    FeatureGrid grid(bordered->width, bordered->height, x_axis, y_axis, window_step, desc_size);
    qlt::ImageContent *ori_img = nullptr, *edge_img = nullptr, *ori_tiles = nullptr,
                      *edge_tiles = nullptr;
    unsigned columns = 0, rows = 0;
    part_detect::computeDescriptorGrid(bordered.get(), grid, QString::fromStdString(abc.feature_type()), false,
                          ori_img, edge_img, ori_tiles, edge_tiles, false, QString(), columns,
                          rows);

    const PartWindowParam_PartParam& part0 = windows.part(0);
    int grid_x_count = 0, grid_y_count = 0;
    part_detect::get_window_feature_counts(abc, part0, grid_x_count, grid_y_count);
    // The buffer below is allocated with this fixed length, so the descriptor layout of part 0 has
    // to fill it exactly.
    VISION_CHECK(grid_x_count * grid_y_count * FeatureGrid::DESC_LENGTH ==
                 part_detect::FOREST_NUM_FEATURES);
    ScoreGrid placement;
    placement.setTransforms(grid, part0.pos_offset_x() * scale, part0.pos_offset_y() * scale);
    // Read from right to left, the combined transform takes a grid index through T2g and Ti2 into
    // the bordered image, then subtracts the border to reach original image pixels.
    const boost_math::double_matrix Ti2 =
        boost::numeric::ublas::prod(hc::get_translation_matrix(-used, -used), placement.Ti2);
    const boost_math::double_matrix T = boost::numeric::ublas::prod(Ti2, placement.T2g);

    // Last start index whose final descriptor still lies on the grid. With nx 100, 5 descriptors
    // and grid_step 4, it is 100 - 16 - 1 = 83, and 83 + 16 = 99 is the last column. A window
    // wider than the grid gives a negative value, so the loops do not run.
    const int last_ix = grid.nx - static_cast<int>(boost_math::round((grid_x_count - 1) * grid_step)) - 1;
    const int last_iy = grid.ny - static_cast<int>(boost_math::round((grid_y_count - 1) * grid_step)) - 1;
    std::vector<Window> out;
    std::vector<float> buffer(part_detect::FOREST_NUM_FEATURES);
    for (int iy = 0; iy <= last_iy; ++iy)
        for (int ix = 0; ix <= last_ix; ++ix) {
            if (!grid.concatenate(ix, iy, grid_x_count, grid_y_count, grid_step, buffer.data()))
                continue;
            Window w;
            hc::map_point(T, ix, iy, w.x, w.y);
            // Windows whose point falls in the added border are dropped.
            if (w.x < 0 || w.y < 0 || w.x >= image->width || w.y >= image->height) continue;
            w.features = buffer;
            out.push_back(std::move(w));
        }
    return out;
}

// Only the first annotation id of each part is looked up. Parts without an id or without an
// annotated point are skipped, but p still counts them, so the remaining labels do not shift.
std::vector<PartPoint> part_points(const PartExperiment& experiment, const AnnoRect& rect) {
    std::vector<PartPoint> points;
    for (int p = 0; p < experiment.m_part_conf.part_size(); ++p) {
        const PartDef& def = experiment.m_part_conf.part(p);
        if (def.part_pos_size() == 0) continue;
        const AnnoPoint* a = rect.get_annopoint_by_id(def.part_pos(0));
        if (a) points.push_back({p, static_cast<double>(a->x), static_cast<double>(a->y)});
    }
    return points;
}

}  // namespace

Examples collect_forest_examples(const PartExperiment& experiment, const ExampleOptions& options) {
    const ExpParam& exp = experiment.m_exp_param;
    const int scales = static_cast<int>(exp.num_scale_steps());
    // Flat storage: each entry in labels owns the next FOREST_NUM_FEATURES values here, so both
    // must be appended together.
    std::vector<float> rows;
    std::vector<int> labels;
    std::mt19937 rng(options.seed);
    for (unsigned i = 0; i < experiment.m_train_annolist.size(); ++i) {
        const Annotation& annotation = experiment.m_train_annolist[i];
        std::unique_ptr<qlt::ImageContent> image(
            qlt::load_convert_gray_image(annotation.imageName().c_str()));
        VISION_CHECK(image != nullptr);
        std::vector<PartPoint> points;
        // The box starts inverted so that the first rectangle replaces it. Taking the minimum and
        // maximum over both corners makes their order irrelevant.
        int bx1 = image->width, by1 = image->height, bx2 = 0, by2 = 0;
        for (unsigned r = 0; r < annotation.size(); ++r) {
            const std::vector<PartPoint> more = part_points(experiment, annotation[r]);
            points.insert(points.end(), more.begin(), more.end());
            bx1 = std::min({bx1, annotation[r].m_x1, annotation[r].m_x2});
            by1 = std::min({by1, annotation[r].m_y1, annotation[r].m_y2});
            bx2 = std::max({bx2, annotation[r].m_x1, annotation[r].m_x2});
            by2 = std::max({by2, annotation[r].m_y1, annotation[r].m_y2});
        }
        for (int s = 0; s < scales; ++s) {
            const double scale =
                value_from_index(exp.min_object_scale(), exp.max_object_scale(), scales, s);
            double desc_step = 0;
            const std::vector<Window> windows = windows_of(image.get(), experiment, scale, desc_step);
            const double grow = experiment.m_window_param.part(0).window_size_x() * scale;
            std::vector<std::size_t> near, far;
            for (std::size_t w = 0; w < windows.size(); ++w) {
                // An image without part points keeps this huge distance, so its windows become
                // negative candidates. On equal distances the earlier point wins.
                double best = 1e30;
                int best_part = -1;
                for (const PartPoint& p : points) {
                    const double d = std::hypot(windows[w].x - p.x, windows[w].y - p.y);
                    if (d < best) {
                        best = d;
                        best_part = p.part;
                    }
                }
                // Radii grow with the scale through desc_step. With desc_step 8 and radii 1 and 4,
                // windows up to 8 pixels away are positive, those beyond 32 are negative
                // candidates, and those between are left out as ambiguous.
                if (best <= options.positive_radius * desc_step) {
                    rows.insert(rows.end(), windows[w].features.begin(), windows[w].features.end());
                    labels.push_back(best_part);
                } else if (best > options.negative_radius * desc_step) {
                    const bool inside = windows[w].x >= bx1 - grow && windows[w].x <= bx2 + grow &&
                                        windows[w].y >= by1 - grow && windows[w].y <= by2 + grow;
                    (inside ? near : far).push_back(w);
                }
            }
            // Taking a prefix after shuffling draws random windows without repeats.
            std::shuffle(near.begin(), near.end(), rng);
            std::shuffle(far.begin(), far.end(), rng);
            const std::size_t half = static_cast<std::size_t>(options.negatives_per_image / 2);
            std::vector<std::size_t> chosen(near.begin(), near.begin() + std::min(half, near.size()));
            // Far windows fill whatever the near ones leave open. With a quota of 100 and only 20
            // near windows, up to 80 far ones are taken; missing far windows are not replaced by
            // near ones. The quota applies afresh at each scale.
            const std::size_t rest = static_cast<std::size_t>(options.negatives_per_image) - chosen.size();
            chosen.insert(chosen.end(), far.begin(), far.begin() + std::min(rest, far.size()));
            for (std::size_t w : chosen) {
                rows.insert(rows.end(), windows[w].features.begin(), windows[w].features.end());
                labels.push_back(static_cast<int>(part_detect::FOREST_REFERENCE_CLASS));
            }
        }
        if (options.progress)
            options.progress(i + 1, experiment.m_train_annolist.size(), labels.size());
    }
    Examples examples;
    const std::size_t n = labels.size();
    examples.samples.resize(n, part_detect::FOREST_NUM_FEATURES, false);
    // The flat copy relies on the matrix storing its elements row by row.
    std::copy(rows.begin(), rows.end(), examples.samples.data().begin());
    examples.labels = labels;
    return examples;
}

void train_forest(const Examples& examples, const std::string& rfconf_file,
                  const std::string& classifier_file,
                  const std::function<void(const std::string& step)>& stage) {
    const HyperParameters hp = parseHyperParameters(rfconf_file);
    if (stage) stage("writing the training files " + hp.trainData + " and " + hp.trainLabels);
    treevote::writeSamples(hp.trainData, examples.samples);
    treevote::writeLabels(hp.trainLabels, examples.labels);
    if (stage)
        stage("training " + std::to_string(hp.numTrees) + " trees of depth " +
              std::to_string(hp.maxDepth) + " on " + std::to_string(examples.labels.size()) +
              " windows; the forest library reports nothing until it is done");
    // Constructing the object does the training, so both files must already be written.
    Forest forest(hp, classifier_file, true);
}

// The last slot counts background windows. Labels outside the range are ignored, so the sum can be
// smaller than the number of examples.
std::vector<int> class_counts(const Examples& examples) {
    std::vector<int> counts(part_detect::FOREST_REFERENCE_CLASS + 1, 0);
    for (int label : examples.labels)
        if (label >= 0 && label < static_cast<int>(counts.size())) ++counts[label];
    return counts;
}

}  // namespace car_demo
