// Example counting, training window boxes, the inside test, part regions and window features.
#include <cmath>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "PartscanTestSupport.hpp"
#include "partdetect/common/FeatureGrid.hpp"
#include "partdetect/common/PartDetectAux.hpp"
#include "partdetect/partscan/AbcScoreGrid.hpp"
#include "partdetect/partscan/TrainingExamples.hpp"
#include "stumpboost/AdaBoostClassifier.hpp"

using namespace partscan_test;
using part_detect::ExamplesCounting;
namespace fs = std::filesystem;

namespace {

// A list of images, each with `rects` rectangles of which the first `with_part` carry point 1.
AnnotationList make_list(int images, int rects, int with_part) {
    AnnotationList list;
    for (int i = 0; i < images; ++i) {
        Annotation entry("img" + std::to_string(i) + ".png");
        for (int r = 0; r < rects; ++r) {
            AnnoRect rect(0, 0, 10, 10);
            // Point id 1 is the one that part_with_point1 asks for. A rectangle without it is an
            // annotated object that lacks the part.
            if (r < with_part) rect.addAnnoPoint(AnnoPoint(1, 5, 5));
            entry.addAnnoRect(rect);
        }
        list.addAnnotation(entry);
    }
    return list;
}

// Part 0 is defined by annotation point 1 alone, so a rectangle carries the part exactly when it
// has that point.
PartDef part_with_point1() {
    PartDef part;
    part.set_part_id(0);
    part.add_part_pos(1);
    return part;
}

// The table rows fill these fields by position, inputs first and expected counts last. Adding or
// moving a field means changing each row, and a slip between two int fields would still compile.
struct CountingCase {
    const char* name;
    int num_train_pos;
    int num_train_neg;  // -2: field absent
    bool do_jitter;
    double bootstrap_fraction;
    int pos_images, pos_rects;  // every positive rectangle carries the part
    int bootstrap_images;
    int added_bootstrap;  // before done_collect_bootstrap
    int neg_images;
    // expected
    int train_neg, jitter_pos, jitter_per_pos, bootstrap_req, bootstrap_per_image, neg_random,
        neg_random_per_image;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const CountingCase& c, std::ostream* os) { *os << c.name; }

class ExamplesCountingTable : public ::testing::TestWithParam<CountingCase> {};

TEST_P(ExamplesCountingTable, CountsFollowParametersAndLists) {
    const CountingCase& c = GetParam();
    AbcDetectorParam param;
    param.set_num_train_pos(c.num_train_pos);
    // Leaving the field unset differs from setting it to 0: an absent field makes the negatives
    // follow num_train_pos.
    if (c.num_train_neg != -2) param.set_num_train_neg(c.num_train_neg);
    param.set_do_jitter(c.do_jitter);
    param.set_bootstrap_fraction(c.bootstrap_fraction);
    const AnnotationList pos = make_list(c.pos_images, c.pos_rects, c.pos_rects);
    const AnnotationList neg = make_list(c.neg_images, 1, 1);
    // One rectangle per image, as init refuses bootstrap images with two or more.
    const AnnotationList boot = make_list(c.bootstrap_images, 1, 0);

    ExamplesCounting::added_pos = 17;  // init starts every collection counter at 0
    // The counters are static and shared by the tests in this process, so each test starts with
    // init to drop what an earlier one left.
    ExamplesCounting::init(param, part_with_point1(), pos, neg, boot);
    EXPECT_EQ(ExamplesCounting::added_pos, 0);
    EXPECT_EQ(ExamplesCounting::num_train_pos, c.num_train_pos);
    EXPECT_EQ(ExamplesCounting::num_train_neg, c.train_neg);
    EXPECT_EQ(ExamplesCounting::num_avail_pos, c.pos_images * c.pos_rects);
    // The shortfall of positives is filled with jittered copies: 100 wanted and 30 annotated leave
    // 70. When 500 are wanted and 500 annotated, none are needed even with jitter on.
    EXPECT_EQ(ExamplesCounting::num_jitter_pos, c.jitter_pos);
    EXPECT_EQ(ExamplesCounting::num_jitter_per_pos, c.jitter_per_pos);
    EXPECT_EQ(ExamplesCounting::num_avail_bootstrap_images, c.bootstrap_images);
    EXPECT_EQ(ExamplesCounting::num_bootstrap_req, c.bootstrap_req);
    EXPECT_EQ(ExamplesCounting::num_bootstrap_per_image, c.bootstrap_per_image);

    // Stands in for the collection of bootstrap negatives. The order matters: init sets the
    // demand, collection raises added_bootstrap, and done_collect_bootstrap gives the rest to
    // random negatives. In the Bootstrap case 1000 - 250 leaves 750.
    ExamplesCounting::added_bootstrap = c.added_bootstrap;
    ExamplesCounting::done_collect_bootstrap();
    EXPECT_EQ(ExamplesCounting::num_neg_random, c.neg_random);
    // The share is rounded up, so that the images together can reach the total: 500 over 3 images
    // gives 167 each, where 166 would end at 498.
    EXPECT_EQ(ExamplesCounting::num_neg_random_per_image, c.neg_random_per_image);
}

// In the NoJitter row the positives are still 70 short, but both jitter counts stay 0: the
// training then runs with fewer positives than asked for.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExamplesCountingTable,
    ::testing::Values(
        // 70 / 30 = 2.33 jittered copies per positive, rounded up.
        CountingCase{"Jitter", 100, 200, true, 0, 3, 10, 0, 0, 4, 200, 70, 3, 0, 0, 200, 50},
        CountingCase{"NoJitter", 100, 200, false, 0, 3, 10, 0, 0, 4, 200, 0, 0, 0, 0, 200, 50},
        // Without num_train_neg the positives' count is used.
        CountingCase{"NegDefault", 500, -2, true, 0, 1, 500, 0, 0, 3, 500, 0, 0, 0, 0, 500, 167},
        // 1000 * 0.25 over 3 images: 84 per image; 750 left over 7 images: 108 per image.
        CountingCase{"Bootstrap", 100, 1000, true, 0.25, 2, 5, 3, 250, 7, 1000, 90, 9, 250, 84,
                     750, 108}),
    [](const ::testing::TestParamInfo<CountingCase>& info) { return info.param.name; });

TEST(ExamplesCounting, NegativeImageWithARectangleWithoutThePartIsNotAvailable) {
    AbcDetectorParam param;
    param.set_num_train_pos(1);
    // Three images with two complete rectangles each. One incomplete rectangle is enough to rule
    // out its whole image, which leaves 2.
    AnnotationList neg = make_list(3, 2, 2);
    neg[1][1].m_vAnnoPoints.clear();  // image 1: one rectangle with the part, one without
    ExamplesCounting::init(param, part_with_point1(), make_list(1, 1, 1), neg, AnnotationList());
    EXPECT_EQ(ExamplesCounting::num_avail_negative_images, 2);
}

TEST(ExamplesCounting, ChecksStopWithTheirConditions) {
    AbcDetectorParam param;
    param.set_num_train_pos(10);
    param.set_num_train_neg(10);
    const PartDef part = part_with_point1();
    // Four rectangles, but none has point 1, so no positive is available.
    EXPECT_EQ(failed_condition([&] {
                  ExamplesCounting::init(param, part, make_list(2, 2, 0), make_list(1, 1, 1),
                                         AnnotationList());
              }),
              "num_avail_pos > 0");
    // Two rectangles in one bootstrap image break the limit of one, whether or not they carry the
    // part.
    EXPECT_EQ(failed_condition([&] {
                  ExamplesCounting::init(param, part, make_list(1, 1, 1), make_list(1, 1, 1),
                                         make_list(2, 2, 0));
              }),
              "bootstrap_annolist[imgidx].size() < 2");

    ExamplesCounting::init(param, part, make_list(1, 1, 1), make_list(1, 1, 1), AnnotationList());
    // No bootstrap was asked for, so the target is 10 negatives; 11 already added would leave -1
    // random ones.
    ExamplesCounting::added_bootstrap = 11;
    EXPECT_EQ(failed_condition([] { ExamplesCounting::done_collect_bootstrap(); }),
              "num_neg_random >= 0");
    // This init also sets added_bootstrap back from 11 to 0; otherwise the check above would stop
    // the call first. The one negative image has a rectangle without the part, so no image is left
    // to share the 10 negatives.
    ExamplesCounting::init(param, part, make_list(1, 1, 1), make_list(1, 1, 0), AnnotationList());
    EXPECT_EQ(failed_condition([] { ExamplesCounting::done_collect_bootstrap(); }),
              "num_avail_negative_images > 0");
}

TEST(ExamplesCounting, PrintWritesEveryCounterButThoseOfTheCurrentImage) {
    AbcDetectorParam param;
    param.set_num_train_pos(100);
    param.set_num_train_neg(200);
    ExamplesCounting::init(param, part_with_point1(), make_list(3, 10, 10), make_list(4, 1, 1),
                           AnnotationList());
    ExamplesCounting::done_collect_bootstrap();
    ExamplesCounting::added_pos = 30;
    // A value found nowhere else in the expected text, so it would stand out if the per-image
    // counter were printed.
    ExamplesCounting::added_neg_curimg = 99;
    std::ostringstream out;
    ExamplesCounting::print(out);
    // The text is compared in full, so names, order and tabs are fixed here. The derived values
    // are 3 * 10 = 30 positives, 100 - 30 = 70 jittered, 70 / 30 rounded up to 3 per positive, and
    // 200 / 4 = 50 negatives per image.
    EXPECT_EQ(out.str(),
              "ExamplesCounting::print()\n\tnum_train_pos: 100\n\tnum_train_neg: 200"
              "\n\tnum_avail_pos: 30\n\tnum_jitter_pos: 70\n\tnum_jitter_per_pos: 3"
              "\n\tnum_avail_negative_images: 4\n\tnum_bootstrap_req: 0"
              "\n\tnum_avail_bootstrap_images: 0\n\tnum_bootstrap_per_image: 0"
              "\n\tnum_neg_random: 200\n\tnum_neg_random_per_image: 50\n\tadded_bootstrap: 0"
              "\n\tadded_pos: 30\n\tadded_pos_jitter: 0\n\tadded_neg: 0\n");
}

// Holds exactly one part, so index 0 is valid and index 1 is already out of range.
PartWindowParam window_param(int size_x, int size_y, int off_x, int off_y) {
    PartWindowParam w;
    PartWindowParam_PartParam* p = w.add_part();
    p->set_window_size_x(size_x);
    p->set_window_size_y(size_y);
    p->set_pos_offset_x(off_x);
    p->set_pos_offset_y(off_y);
    return w;
}

struct BoxCase {
    double scale, angle;
    int size_x, size_y, off_x, off_y;
    double min_x, max_x, min_y, max_y;
};

TEST(MakeBBox, ExtentsAndAxesFollowScaleOffsetsAndAngle) {
    // The lower bound is minus the offset times the scale, and the upper bound adds the window
    // size times the scale. In the third case y starts at -20 * 0.5 = -10 and ends at -10 + 20 *
    // 0.5 = 0. The second case shows that the angle turns the axes but leaves the extents alone.
    const BoxCase cases[] = {
        // Scale 2, offset 10, window 30: -20 ... 40 (the full window, no subtraction of one).
        {2.0, 0.0, 30, 16, 10, 4, -20, 40, -8, 24},
        {1.0, M_PI / 2, 24, 24, 6, 6, -6, 18, -6, 18},
        {0.5, -0.3, 40, 20, 0, 20, 0, 20, -10, 0},
    };
    for (const BoxCase& c : cases) {
        PartBBox box;
        part_detect::make_bbox(window_param(c.size_x, c.size_y, c.off_x, c.off_y), 0, 7.5, -3,
                               c.scale, c.angle, box);
        // The position is in image pixels and is not multiplied by the scale.
        EXPECT_DOUBLE_EQ(box.part_pos(0), 7.5);
        EXPECT_DOUBLE_EQ(box.part_pos(1), -3);
        EXPECT_DOUBLE_EQ(box.min_x, c.min_x);
        EXPECT_DOUBLE_EQ(box.max_x, c.max_x);
        EXPECT_DOUBLE_EQ(box.min_y, c.min_y);
        EXPECT_DOUBLE_EQ(box.max_y, c.max_y);
        EXPECT_DOUBLE_EQ(box.part_x_axis(0), std::cos(c.angle));
        EXPECT_DOUBLE_EQ(box.part_x_axis(1), std::sin(c.angle));
        // The y axis is the x axis turned by 90 degrees, (-sin, cos), and both have length one,
        // which is_point_in_rect requires.
        EXPECT_DOUBLE_EQ(box.part_y_axis(0), -std::sin(c.angle));
        EXPECT_DOUBLE_EQ(box.part_y_axis(1), std::cos(c.angle));
    }
    PartBBox box;
    EXPECT_EQ(failed_condition([&] {
                  part_detect::make_bbox(window_param(30, 30, 0, 0), 1, 0, 0, 1, 0, box);
              }),
              "window_params.part_size() > pidx");
}

TEST(IsPointInRect, StrictInsideOfARotatedBox) {
    // Box at (10, 20), x axis turned by 90 degrees: u runs down the image, v to the left.
    PartBBox box;
    // Offsets 2 and 3 with size 10 by 6 at scale 1 give u from -2 to 8 and v from -3 to 3.
    part_detect::make_bbox(window_param(10, 6, 2, 3), 0, 10, 20, 1.0, M_PI / 2, box);
    // u in (-2, 8), v in (-3, 3); image point = (10 - v, 20 + u).
    const struct {
        double x, y;
        bool inside;
    } points[] = {
        {10, 20, true},     // the position itself
        {12.9, 27.9, true},  // u = 7.9, v = -2.9
        {10, 28, false},    // u = 8: on the border
        {13, 20, false},    // v = -3: on the border
        {10, 17.9, false},  // u = -2.1
        {7.5, 19, true},    // u = -1, v = 2.5
        {20, 20, false},
    };
    // The border points differ from the position along one image axis only, so their u or v is
    // exactly 8 or -3 although cos(M_PI / 2) is not exactly 0 in floating point. A strict
    // comparison must therefore reject them.
    for (const auto& p : points)
        EXPECT_EQ(part_detect::is_point_in_rect(box, p.x, p.y), p.inside) << p.x << ", " << p.y;

    // The inside test measures u and v along the axes, so an axis of length 2 would double the
    // offsets it compares with the extents.
    PartBBox scaled = box;
    scaled.part_x_axis *= 2.0;
    EXPECT_EQ(failed_condition([&] { part_detect::is_point_in_rect(scaled, 10, 20); }),
              "abs(ublas::norm_2(bbox.part_x_axis) - 1.0) < 1e-6");
    // Starts again from the intact box: the x axis passes its check and the one on the y axis is
    // reached.
    PartBBox skewed = box;
    skewed.part_y_axis *= 0.5;
    EXPECT_EQ(failed_condition([&] { part_detect::is_point_in_rect(skewed, 10, 20); }),
              "abs(ublas::norm_2(bbox.part_y_axis) - 1.0) < 1e-6");
}

TEST(CropPartRegion, SamplesTheBoxFrameAroundThePartPosition) {
    // Pixel value 6 x + 2 y, beyond 255 right of the position: the crop clamps.
    ImagePtr img = flat_image(100, 60, 0);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) img->fel[y][x] = 6.0f * x + 2.0f * y;

    // The crop side is int(max - min + 1) plus the border, which is added once per side length and
    // not once per edge. In the second case int(9 + 1) + 4 = 14 columns and int(5 + 1) + 4 = 10
    // rows; in the third, 7 + 2 = 9 and 3 + 2 = 5.
    const struct {
        double angle;
        int border;
        double min_x, max_x, min_y, max_y;
        int rows, cols;
    } cases[] = {
        {0, 0, -5, 4.5, -2, 3, 6, 10},       // int(9.5 + 1) = 10 columns, int(5 + 1) = 6 rows
        {0, 4, -5, 4, -2, 3, 10, 14},
        {M_PI / 2, 2, -3, 3, -1, 1, 5, 9},
    };
    for (const auto& c : cases) {
        PartBBox box;
        box.part_pos(0) = 40;
        box.part_pos(1) = 30;
        box.part_x_axis(0) = std::cos(c.angle);
        box.part_x_axis(1) = std::sin(c.angle);
        box.part_y_axis(0) = -std::sin(c.angle);
        box.part_y_axis(1) = std::cos(c.angle);
        box.min_x = c.min_x;
        box.max_x = c.max_x;
        box.min_y = c.min_y;
        box.max_y = c.max_y;
        // The call returns a plain pointer that the caller owns; ImagePtr releases it at the end
        // of each case.
        ImagePtr crop(part_detect::crop_part_region(img.get(), box, c.border));
        ASSERT_EQ((int)crop->height, c.rows);
        ASSERT_EQ((int)crop->width, c.cols);
        for (int r = 0; r < c.rows; ++r) {
            for (int k = 0; k < c.cols; ++k) {
                // Offsets from the crop's centre pixel, one pixel per unit of the box frame.
                const double u = k - c.cols / 2, v = r - c.rows / 2;
                // The integer halves put the part position at pixel (rows / 2, cols / 2). With 10
                // columns that is column 5 and u runs from -5 to 4; with 9 columns it is column 4
                // and u runs from -4 to 4.
                const double x = 40 + u * box.part_x_axis(0) + v * box.part_y_axis(0);
                const double y = 30 + u * box.part_x_axis(1) + v * box.part_y_axis(1);
                // At the position itself the formula gives 6 * 40 + 2 * 30 = 300, so 255 is
                // expected there.
                const double expected = std::min(255.0, 6 * x + 2 * y);
                EXPECT_NEAR(crop->fel[r][k], expected, 1e-2) << r << ", " << k;
            }
        }
    }
}

class WindowFeatures : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratch_dir();
        setup_experiment(exp, dir);
        // The sides differ, so an exchange of width and height would show in both the window
        // extents and the number of features.
        exp.m_window_param.mutable_part(0)->set_window_size_x(40);
        exp.m_window_param.mutable_part(0)->set_window_size_y(16);
        image = draw_scene(120, 80, {{SHAPE_L, 50, 30, 0, 1, true}, {SHAPE_CROSS, 90, 50, 0, 1, false}});
    }

    // The directory of a failed test stays on disk, so its images can be looked at.
    void TearDown() override { remove_scratch_dir_if_passed(dir); }
    std::string dir;
    PartExperiment exp;
    ImagePtr image;
};

TEST_F(WindowFeatures, WindowIsCentredOnTheBoxAndSpansTheWindowSize) {
    // A box centred at x 5 in its frame: the 40-pixel window runs from -15 to 24.
    PartBBox box(50, 30, 1, 0, -5, 15, -4, 6);
    std::vector<float> features;
    PartBBox window;
    ASSERT_TRUE(part_detect::compute_part_bbox_features(exp.m_abc_param, exp.m_window_param, box,
                                                        image.get(), 0, features, window, false,
                                                        QString()));
    EXPECT_DOUBLE_EQ(window.min_x, -15);
    EXPECT_DOUBLE_EQ(window.max_x, 24);
    // The box is centred at y (-4 + 6) / 2 = 1, so 16 pixels run from 1 - 8 = -7 to -7 + 16 - 1 =
    // 8. Unlike make_bbox, this window has an inclusive upper bound, hence the minus one.
    EXPECT_DOUBLE_EQ(window.min_y, -7);
    EXPECT_DOUBLE_EQ(window.max_y, 8);
    // The window is centred through its extents; the origin of its frame stays at the box's
    // position.
    EXPECT_DOUBLE_EQ(window.part_pos(0), 50);
    // 40 / 8 + 1 = 6 by 16 / 8 + 1 = 3 descriptors.
    EXPECT_EQ(features.size(), 6u * 3u * 96u);

    PartBBox window2;
    ASSERT_TRUE(part_detect::compute_part_bbox_features_scale(
        exp.m_abc_param, exp.m_window_param, box, image.get(), 0, 1.5, features, window2, false,
        QString()));
    // At scale 1.5 the window covers 40 * 1.5 = 60 pixels around x 5, from -25 to 34. The feature
    // count stays the same, so one classifier fits windows of different scales.
    EXPECT_DOUBLE_EQ(window2.min_x, 5 - 30);
    EXPECT_DOUBLE_EQ(window2.max_x, 5 - 30 + 60 - 1);
    EXPECT_EQ(features.size(), 6u * 3u * 96u);
}

TEST_F(WindowFeatures, WindowTooCloseToTheBorderGivesNoFeatures) {
    PartBBox box(12, 30, 1, 0, -5, 15, -4, 6);
    // Filled beforehand to show that a failed call empties the vector instead of leaving old
    // features in it. The window would start at image column 12 + 5 - 20 = -3.
    std::vector<float> features(5, 1.0f);
    PartBBox window;
    EXPECT_FALSE(part_detect::compute_part_bbox_features(exp.m_abc_param, exp.m_window_param,
                                                         box, image.get(), 0, features, window,
                                                         false, QString()));
    EXPECT_TRUE(features.empty());
}

TEST_F(WindowFeatures, VisualisationWritesTheDescriptorViews) {
    PartBBox box(50, 30, 1, 0, -5, 15, -4, 6);
    std::vector<float> features;
    PartBBox window;
    const std::string prefix = dir + "/vis";
    ASSERT_TRUE(part_detect::compute_part_bbox_features(exp.m_abc_param, exp.m_window_param, box,
                                                        image.get(), 0, features, window, true,
                                                        QString::fromStdString(prefix)));
    // These are seven files per window. The count of files for each positive in the training's
    // visualisation mode depends on this number.
    for (const char* suffix : {"_pw_norm.png", "_pw_edge.png", "_pw_ori.png", "_norm.png",
                               "_edge.png", "_ori.png", "_ccvis.png"})
        EXPECT_TRUE(fs::exists(prefix + suffix)) << suffix;
}

// The training vector of a window and the detection grid's buffer at the same place must be the
// same floats in the same order: the scores of the dense run equal the classifier applied to
// the training vector.
TEST_F(WindowFeatures, TrainingVectorMatchesTheDenseGridWindow) {
    // A 24 by 24 window has 4 by 4 descriptors, which at 96 values each gives the 1536 in the
    // classifier text.
    exp.m_window_param.mutable_part(0)->set_window_size_x(24);
    exp.m_window_param.mutable_part(0)->set_window_size_y(24);
    // With ratio 1 the dense grid has the full descriptor step of 8, so neighbouring cells are
    // neighbouring window descriptors and the grid step passed for scoring is 1.
    exp.m_abc_param.set_window_desc_step_ratio(1.0);

    boost_math::double_vector x_axis(2), y_axis(2);
    x_axis(0) = 1;
    x_axis(1) = 0;
    y_axis(0) = 0;
    y_axis(1) = 1;
    FeatureGrid dense(120, 80, x_axis, y_axis, 8.0, 10);
    qlt::ImageContent *a = 0, *b = 0, *c = 0, *d = 0;
    unsigned cols = 0, rows = 0;
    part_detect::computeDescriptorGrid(image.get(), dense, "SHAPEv5", false, a, b, c, d, false,
                                       QString(), cols, rows);

    // The leading numbers 17, 400, 1500 and 1200 fall into blocks 0, 4, 15 and 12 of the sixteen
    // blocks of 96, so a mix-up of rows and columns would move the values that the stumps read.
    std::istringstream text("1536 4\t 17 1 0.9 0.1 120\t 400 -1 0.5 0.2 30\t 1500 1 0.7 0.3 60\t "
                            "1200 -1 0.4 0.3 100\t 0.8\t -0.2");
    AdaBoostClassifier classifier;
    text >> classifier;
    ASSERT_TRUE(text);
    ScoreGrid scores;
    // This must run before the comparisons: it sorts the stumps, and the same order of addition is
    // what makes the scores equal to the last bit.
    part_detect::computeScoreGrid(exp.m_abc_param, exp.m_window_param.part(0), classifier, 1.0,
                                  1.0, dense, scores, false);

    int compared = 0;
    // Three rows by six columns give 18 candidate windows. Each box is 24 wide and centred at 12,
    // so the window of 24 starts at 12 - 12 = 0, right on the cell.
    for (int gy = 2; gy <= 4; ++gy) {
        for (int gx = 2; gx <= 7; ++gx) {
            // A box whose window starts at the dense grid's cell (gx, gy).
            PartBBox box(8 * gx, 8 * gy, 1, 0, 0, 24, 0, 24);
            std::vector<float> features;
            PartBBox window;
            if (!part_detect::compute_part_bbox_features(exp.m_abc_param, exp.m_window_param, box,
                                                         image.get(), 0, features, window, false,
                                                         QString()))
                continue;
            FeatureVector fv((int)features.size());
            fv.setData(features, -1, 1.0f);
            EXPECT_EQ(scores.grid[gy][gx], classifier.evaluateFeaturePoint(fv, BOOSTING_RATIO))
                << gx << ", " << gy;
            ++compared;
        }
    }
    // Windows without features are skipped above, so without this bound the test could pass after
    // comparing nothing.
    EXPECT_GT(compared, 10);
}

}  // namespace
