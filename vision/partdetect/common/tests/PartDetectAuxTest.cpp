/*
 * Checks how part windows are derived from annotations, how part ids are looked up, how random
 * part boxes are drawn, and how descriptors are computed over a grid of image points. The window
 * tests average over a small annotation list, and the sampling tests run a second generator with
 * the same seed to predict each draw. The descriptor tests pass a synthetic image and a
 * FeatureGrid through DescriptorRun, which keeps the output images, counts and printed text for
 * inspection. Several functions print to stdout, so the tests capture it, and each capture has to
 * be ended before the next begins.
 */
#include "partdetect/common/PartDetectAux.hpp"

#include <climits>
#include <cmath>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "annotation/AnnotationList.hpp"
#include "edgefeat/ImageContent.hpp"
#include "edgefeat/RecursiveGauss.hpp"
#include "edgefeat/ShapeDescriptor.hpp"
#include "partdetect/common/proto/AbcDetectorParam.pb.h"
#include "partdetect/common/proto/PartConfig.pb.h"
#include "partdetect/common/proto/PartWindowParam.pb.h"
#include "partdetect/testsupport/PartTestSupport.hpp"

using partdetect_test::failed_condition;
using partdetect_test::scratch_dir;

namespace {

// The file name is only a label: the window estimate tests work from rectangles and points and
// write no such image.
Annotation image_with(const std::vector<AnnoRect>& rects) {
    Annotation a("img.png");
    for (const AnnoRect& r : rects) a.addAnnoRect(r);
    return a;
}

// y1 may be larger than y2; the window estimate test uses that to show that the height is taken
// without its sign.
AnnoRect rect(int y1, int y2, const std::vector<AnnoPoint>& points) {
    AnnoRect r(0, y1, 50, y2);
    for (const AnnoPoint& p : points) r.addAnnoPoint(p);
    return r;
}

// A gray float image with structure in every direction.
qlt::ImageContent* test_image(int width, int height) {
    // The caller owns the returned image and has to delete it.
    qlt::ImageContent* img = new qlt::ImageContent();
    // initFloat takes the height first, and pixels are addressed as fel[row][column]. Swapping the
    // two would go unnoticed only on square images.
    img->initFloat(height, width);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img->fel[y][x] = 128 + 60 * std::sin(0.31 * x) * std::cos(0.17 * y) + 0.5 * x;
    return img;
}

// Receives the outputs of computeDescriptorGrid and owns the four images it may hand back. A copy
// would share those pointers and delete them twice, so pass it by reference.
struct DescriptorRun {
    // Starting at 99 makes an expected count of 0 meaningful: it shows that the function wrote the
    // value.
    unsigned columns = 99, rows = 99;
    qlt::ImageContent *ori_img = nullptr, *edge_img = nullptr, *ori_tiles = nullptr,
                      *edge_tiles = nullptr;
    ~DescriptorRun() {
        delete ori_img;
        delete edge_img;
        delete ori_tiles;
        delete edge_tiles;
    }
    // Runs the grid computation and stores what it printed in out. The one visualize argument
    // drives both flags of the function.
    void run(qlt::ImageContent* image, FeatureGrid& grid, const QString& type = "SHAPEv5",
             bool visualize = false, const QString& prefix = "") {
        testing::internal::CaptureStdout();
        try {
            part_detect::computeDescriptorGrid(image, grid, type, visualize, ori_img, edge_img,
                                               ori_tiles, edge_tiles, visualize, prefix,
                                               columns, rows);
        } catch (...) {
            // The capture must be ended on failure too, or the next CaptureStdout would abort the
            // test program. Storing the text first lets tests read the message of a failed check,
            // and rethrowing lets failed_condition see it.
            out = testing::internal::GetCapturedStdout();
            throw;
        }
        out = testing::internal::GetCapturedStdout();
    }
    std::string out;
};

// A one-cell grid at image point (x, y).
FeatureGrid single_cell(double x, double y, int desc_size) {
    // The box is centred on the origin with the x axis at (1, 0), so its limits are image
    // coordinates. Equal minimum and maximum leave a single position.
    return FeatureGrid(PartBBox(0, 0, 1, 0, x, x, y, y), 2.0, desc_size);
}

}  // namespace

TEST(WindowFeatureCounts, IntegerDivisionPlusOne) {
    AbcDetectorParam abc;
    abc.set_desc_step(8);
    PartWindowParam_PartParam part;
    part.set_window_size_x(40);
    part.set_window_size_y(100);
    int nx = 0, ny = 0;
    // 40 / 8 + 1 = 6, and 100 / 8 is cut to 12 before adding 1, which gives 13.
    part_detect::get_window_feature_counts(abc, part, nx, ny);
    EXPECT_EQ(nx, 6);
    EXPECT_EQ(ny, 13);
    // Without a step the division has no valid divisor, so the function must refuse.
    abc.clear_desc_step();
    EXPECT_EQ(failed_condition([&] { part_detect::get_window_feature_counts(abc, part, nx, ny); }),
              "abc_param.desc_step() > 0");
}

class WindowParamEstimate : public ::testing::Test {
protected:
    void SetUp() override {
        // Part 0: points 1 and 2 along x, 21 and 22 pixels apart, grown by 10 along +x and
        // by 3 / 5 across: widths 31 and 32, min_x -10.5 and -11, height 8, min_y -3.
        PartDef* p0 = conf.add_part();
        // Ids 10 to 12 differ from the indices 0 to 2, so mixing up the two would show in the
        // results.
        p0->set_part_id(10);
        p0->add_part_pos(1);
        p0->add_part_pos(2);
        p0->set_ext_x_pos(10);
        p0->set_ext_y_neg(3);
        p0->set_ext_y_pos(5);
        // Part 1: not detected, carried by no rectangle.
        PartDef* p1 = conf.add_part();
        p1->set_part_id(11);
        p1->add_part_pos(9);
        // Being excluded from detection is what allows this part to exist without any annotated
        // point; the Failures test turns it back on.
        p1->set_is_detect(false);
        // Part 2: the root, listed last.
        PartDef* p2 = conf.add_part();
        p2->set_part_id(12);
        p2->add_part_pos(1);
        p2->set_is_root(true);

        list.addAnnotation(image_with({rect(0, 100, {{1, 0, 0}, {2, 21, 0}})}));
        // The second rectangle runs from 250 to 50 and still has to count as 200 high. Its points
        // are 27 - 5 = 22 apart, against 21 in the first.
        list.addAnnotation(image_with({rect(250, 50, {{1, 5, 5}, {2, 27, 5}})}));
    }
    PartConfig conf;
    AnnotationList list;
};

TEST_F(WindowParamEstimate, MeanHeightAndMeanPartBoxes) {
    PartWindowParam wp;
    wp.add_part()->set_part_id(99);  // replaced
    testing::internal::CaptureStdout();
    part_detect::compute_part_window_param(list, conf, wp);
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_DOUBLE_EQ(wp.train_object_height(), 150);  // heights 100 and 200
    ASSERT_EQ(wp.part_size(), 3);
    EXPECT_EQ(wp.part(0).part_id(), 10);
    // The widths 31 and 32 average to 31.5, and the integer field drops the fraction.
    EXPECT_EQ(wp.part(0).window_size_x(), 31);  // 31.5 truncated
    // The offset is the distance from the window's left edge to the part position, so it is min_x
    // with its sign reversed: (10.5 + 11) / 2 = 10.75.
    EXPECT_EQ(wp.part(0).pos_offset_x(), 10);   // 10.75 truncated
    EXPECT_EQ(wp.part(0).window_size_y(), 8);
    EXPECT_EQ(wp.part(0).pos_offset_y(), 3);
    const PartWindowParam_PartParam& p1 = wp.part(1);
    EXPECT_EQ(p1.part_id(), 11);
    // The skipped part gets explicit zeros. Checking presence separates them from fields that were
    // left out and merely read as 0.
    EXPECT_TRUE(p1.has_window_size_x() && p1.has_pos_offset_x() && p1.has_pos_offset_y());
    EXPECT_EQ(p1.window_size_x() + p1.window_size_y() + p1.pos_offset_x() + p1.pos_offset_y(), 0);
    EXPECT_EQ(wp.part(2).window_size_x(), 0);  // one point: no extent
    EXPECT_TRUE(wp.has_bbox_offset_x());
    EXPECT_EQ(wp.bbox_offset_x(), 0);
    EXPECT_EQ(wp.bbox_offset_y(), 0);
    // This is one unbroken stretch of output, so any extra print between the height line and the
    // rectangle count makes the search fail.
    EXPECT_NE(out.find("train_object_height: 150\npart_pos_size:2\n\tapidx: 1\n\tapidx: 2\n"
                       "processed rects: 2\n"),
              std::string::npos)
        << out;
}

// Breaks one precondition at a time on the shared configuration. A single capture covers all the
// calls, because their output is not examined.
TEST_F(WindowParamEstimate, Failures) {
    PartWindowParam wp;
    testing::internal::CaptureStdout();
    conf.mutable_part(2)->set_is_root(false);
    EXPECT_EQ(failed_condition([&] { part_detect::compute_part_window_param(list, conf, wp); }),
              "root_idx >= 0 && \"missing root part\"");
    EXPECT_EQ(wp.part_size(), 3);  // every entry was computed before the root check
    // The root flag is restored so that the next failure can come only from the part without
    // points.
    conf.mutable_part(2)->set_is_root(true);

    // Part 1 now needs point 9, which no rectangle carries, so there are no boxes to average.
    conf.mutable_part(1)->set_is_detect(true);
    EXPECT_EQ(failed_condition([&] { part_detect::compute_part_window_param(list, conf, wp); }),
              "nAnnoRects > 0");

    // Part 1 is still broken here, yet the reported check is the one on rectangle heights: the
    // mean height is computed before the parts.
    AnnotationList no_rects;
    no_rects.addAnnotation(Annotation("a.png"));
    EXPECT_EQ(
        failed_condition([&] { part_detect::compute_part_window_param(no_rects, conf, wp); }),
        "n > 0");
    testing::internal::GetCapturedStdout();
}

TEST(PartLookup, PartIndexFromId) {
    PartConfig conf;
    // Id 7 is listed twice; the lookup returns the first match, index 1.
    for (int id : {5, 7, 7}) conf.add_part()->set_part_id(id);
    EXPECT_EQ(part_detect::pidx_from_pid(conf, 5), 0);
    EXPECT_EQ(part_detect::pidx_from_pid(conf, 7), 1);
    EXPECT_EQ(failed_condition([&] { part_detect::pidx_from_pid(conf, 8); }),
              "false && \"part id not found\"");
    // The search goes in order and insists on an id in each entry it reaches. Looking for 7 stops
    // at index 1 although index 2 would match, while 5 is found at index 0 before the gap is
    // reached.
    conf.mutable_part(1)->clear_part_id();
    EXPECT_EQ(failed_condition([&] { part_detect::pidx_from_pid(conf, 7); }),
              "part_conf.part(pidx).has_part_id()");
    EXPECT_EQ(part_detect::pidx_from_pid(conf, 5), 0);
}

TEST(PartLookup, AppearanceGroupOfAPartId) {
    PartConfig conf;
    conf.add_app_group()->add_part_id(3);
    conf.mutable_app_group(0)->add_part_id(4);
    conf.add_app_group()->add_part_id(1);
    conf.add_app_group()->add_part_id(4);
    // Id 4 is in groups 0 and 2, and the first group wins. An id in no group gives -1, unlike
    // pidx_from_pid, which fails on an unknown id.
    EXPECT_EQ(part_detect::get_app_group_idx(conf, 4), 0);
    EXPECT_EQ(part_detect::get_app_group_idx(conf, 1), 1);
    EXPECT_EQ(part_detect::get_app_group_idx(conf, 2), -1);
}

// An even width of 40 becomes -20 to 19 and an odd width of 41 becomes -20 to 20, both ends
// included, so the box covers exactly the requested number of pixels.
TEST(RandomPartRect, WindowOfWholePixelsAroundTheCentre) {
    struct Case {
        int width, height;
        double min_x, max_x, min_y, max_y;
    } cases[] = {{40, 30, -20, 19, -15, 14}, {41, 30, -20, 20, -15, 14}};
    for (const Case& c : cases) {
        part_detect::UniformGenerator gen(boost::mt19937(7), boost::uniform_real<double>(0, 1));
        // Same seed and same range, so ref yields the very values that the function takes from
        // gen.
        part_detect::UniformGenerator ref(boost::mt19937(7), boost::uniform_real<double>(0, 1));
        PartBBox box;
        double scale = 0, rot = 0;
        part_detect::sample_random_partrect(gen, 1, 1, -0.5, 0.5, 10, 90, 20, 60, c.width,
                                            c.height, box, scale, rot);
        // The draws are used in the order scale, rotation, x, y. The scale range is 1 to 1, so g1
        // has no influence on the result but must still be drawn to keep the two sequences in
        // step.
        const double g1 = ref(), g2 = ref(), g3 = ref(), g4 = ref();
        EXPECT_DOUBLE_EQ(scale, 1);
        EXPECT_DOUBLE_EQ(rot, -0.5 + g2);
        // The range 10 to 90 gives 10 + (90 - 10) * g3; the y range 20 to 60 works the same way
        // with g4.
        EXPECT_DOUBLE_EQ(box.part_pos(0), 10 + 80 * g3);
        EXPECT_DOUBLE_EQ(box.part_pos(1), 20 + 40 * g4);
        (void)g1;
        EXPECT_DOUBLE_EQ(box.part_x_axis(0), std::cos(rot));
        EXPECT_DOUBLE_EQ(box.part_x_axis(1), std::sin(rot));
        EXPECT_DOUBLE_EQ(box.part_y_axis(0), -std::sin(rot));
        EXPECT_DOUBLE_EQ(box.part_y_axis(1), std::cos(rot));
        EXPECT_EQ(box.min_x, c.min_x);
        EXPECT_EQ(box.max_x, c.max_x);
        EXPECT_EQ(box.min_y, c.min_y);
        EXPECT_EQ(box.max_y, c.max_y);
        EXPECT_EQ(gen(), ref());  // four variates per box
    }
}

TEST(RandomPartRect, ScaledWindowIsTruncated) {
    part_detect::UniformGenerator gen(boost::mt19937(1), boost::uniform_real<double>(0, 1));
    PartBBox box;
    double scale = 0, rot = 0;
    part_detect::sample_random_partrect(gen, 0.75, 0.75, 0, 0, 0, 0, 0, 0, 41, 30, box, scale,
                                        rot);
    // int(41 * 0.75) = 30, int(30 * 0.75) = 22.
    EXPECT_EQ(box.min_x, -15);
    // A width of 30 spans -15 to 14. Rounding 30.75 up to 31 would give 15 here.
    EXPECT_EQ(box.max_x, 14);
    EXPECT_EQ(box.min_y, -11);
    EXPECT_EQ(box.max_y, 10);
}

TEST(RandomPartRect, BoundedSamplingEndsWhenEverythingIsRejected) {
    part_detect::UniformGenerator gen(boost::mt19937(3), boost::uniform_real<double>(0, 1));
    PartBBox box;
    double scale = 0, rot = 0;
    int calls = 0;
    // A predicate that returns true rejects the box. With everything rejected, the call must give
    // up after the 25 allowed attempts and return false.
    EXPECT_FALSE(part_detect::sample_random_partrect_bounded(
        gen, 1, 1, 0, 0, 0, 100, 0, 100, 10, 10,
        [&](const PartBBox&) {
            ++calls;
            return true;
        },
        25, box, scale, rot));
    EXPECT_EQ(calls, 25);

    // Accepts the first box whose centre lies right of x = 50, as a plain loop would.
    part_detect::UniformGenerator a(boost::mt19937(5), boost::uniform_real<double>(0, 1));
    part_detect::UniformGenerator b(boost::mt19937(5), boost::uniform_real<double>(0, 1));
    auto left = [](const PartBBox& r) { return r.part_pos(0) <= 50; };
    ASSERT_TRUE(part_detect::sample_random_partrect_bounded(
        a, 1, 1, 0, 0, 0, 100, 0, 100, 10, 10, left, part_detect::MAX_RANDOM_PARTRECT_ATTEMPTS,
        box, scale, rot));
    // The plain loop on the twin generator finds the expected box. Equal centres show that the
    // bounded version discards the same candidates and takes no extra draws between attempts.
    PartBBox expected;
    do {
        part_detect::sample_random_partrect(b, 1, 1, 0, 0, 0, 100, 0, 100, 10, 10, expected,
                                            scale, rot);
    } while (left(expected));
    EXPECT_EQ(box.part_pos(0), expected.part_pos(0));
    EXPECT_EQ(box.part_pos(1), expected.part_pos(1));
}

// With desc_size 10 the patch reaches 10 pixels to each side and one more is kept free, so x must
// lie in [11, 100 - 11]. Both bounds are tested at the last accepted and the first refused
// position.
TEST(DescriptorGrid, CellsCloseToTheBorderStayEmpty) {
    qlt::ImageContent* image = test_image(100, 60);
    struct Case {
        double x;
        bool filled;
    } cases[] = {{10.9, false}, {11, true}, {89, true}, {89.1, false}};
    for (const Case& c : cases) {
        FeatureGrid grid = single_cell(c.x, 30, 10);
        DescriptorRun run;
        run.run(image, grid);
        EXPECT_EQ(grid.desc[0][0].size(), c.filled ? 96u : 0u) << "x = " << c.x;
        EXPECT_EQ(run.columns, c.filled ? 1u : 0u);
        EXPECT_EQ(run.rows, c.filled ? 1u : 0u);
    }
    delete image;

    // For a width of 21 the admissible range would be [11, 10], which is empty, so no cell is
    // filled even though the patch is exactly as wide as the image.
    qlt::ImageContent* narrow = test_image(21, 60);
    FeatureGrid grid(PartBBox(0, 0, 1, 0, 0, 20, 0, 59), 1.0, 10);
    DescriptorRun run;
    run.run(narrow, grid);
    EXPECT_EQ(run.columns, 0u);
    EXPECT_EQ(run.rows, 0u);
    for (const auto& row : grid.desc)
        for (const auto& cell : row) ASSERT_TRUE(cell.empty());
    delete narrow;
}

TEST(DescriptorGrid, CountsColumnsAndRowsNotCells) {
    // Positions (ix, iy) at (11, 11) + ix (10, -20) + iy (0, 60); only (0, 0) at (11, 11)
    // and (2, 1) at (31, 31) lie in the admissible square [11, 31] of a 42 x 42 image.
    qlt::ImageContent* image = test_image(42, 42);
    // The constructor would derive the y axis (20, 10) from the x axis (10, -20). It is
    // overwritten so that only two cells, in different columns and rows, fall inside the image.
    PartBBox box(11, 11, 10, -20, 0, 2, 0, 1);
    box.part_y_axis(0) = 0;
    box.part_y_axis(1) = 60;
    FeatureGrid grid(box, 1.0, 10);
    ASSERT_EQ(grid.nx, 4);
    ASSERT_EQ(grid.ny, 3);
    DescriptorRun run;
    run.run(image, grid);
    // Columns 0 and 2 and rows 0 and 1 hold a descriptor. Column 1 is empty, as (1, 0) lands at
    // (21, -9) and (1, 1) at (21, 51), and it must not be counted.
    EXPECT_EQ(run.columns, 2u);
    EXPECT_EQ(run.rows, 2u);
    EXPECT_EQ(grid.desc[0][0].size(), 96u);
    // desc is indexed row first, so this is ix = 2, iy = 1.
    EXPECT_EQ(grid.desc[1][2].size(), 96u);
    EXPECT_TRUE(grid.desc[0][1].empty());
    EXPECT_TRUE(grid.desc[1][1].empty());
    delete image;
}

TEST(DescriptorGrid, LargeDescriptorsSampleTheSmoothedImage) {
    // desc_size 11: s = 23 / 21, the image smoothed with that sigma, the patch sampled with
    // spacing s and normalised.
    qlt::ImageContent* image = test_image(80, 80);
    FeatureGrid grid = single_cell(40.5, 37.25, 11);
    DescriptorRun run;
    run.run(image, grid);
    ASSERT_EQ(grid.desc[0][0].size(), 96u);

    // The region is 2 * 11 + 1 = 23 pixels wide and is always sampled into a patch of 21, which
    // makes the spacing 23 / 21.
    const float s = 23 / 21.0f;
    qlt::ImageContent smoothed;
    smoothed.initFloat(80, 80);
    smooth(image, &smoothed, s);
    qlt::ImageContent patch;
    patch.initFloat(21, 21);
    patch.interpolate(&smoothed, 40.5f, 37.25f, s, 0, 0, s);
    initPatchMask(21);
    normalize(&patch, 0, 0, 0);
    // The index tables depend on the patch layout and not on desc_size, so the same pair serves
    // the second descriptor below.
    qlt::PatchIndexMatrix lc, lr;
    qlt::precompute_patch_idx(lc, lr, 10, 3, 4);
    std::vector<float> expected(96, 0.0f);
    qlt::QLTcomputeShape(lc, lr, &patch, expected);
    // The comparison is exact: the steps above have to match those of the grid code in order and
    // in arguments, or the floats differ.
    EXPECT_EQ(grid.desc[0][0], expected);

    // desc_size 10 samples the image itself.
    FeatureGrid plain = single_cell(40, 37, 10);
    run.run(image, plain);
    qlt::ImageContent patch10;
    patch10.initFloat(21, 21);
    // Here 2 * 10 + 1 = 21 equals the patch side, so the spacing is 1 and no smoothing is
    // involved.
    patch10.interpolate(image, 40, 37, 1, 0, 0, 1);
    normalize(&patch10, 0, 0, 0);
    std::vector<float> expected10(96, 0.0f);
    qlt::QLTcomputeShape(lc, lr, &patch10, expected10);
    EXPECT_EQ(plain.desc[0][0], expected10);
    delete image;
}

TEST(DescriptorGrid, Checks) {
    qlt::ImageContent* image = test_image(60, 60);
    FeatureGrid grid(PartBBox(0, 0, 1, 0, 12, 44, 12, 44), 8.0, 10);
    DescriptorRun run;
    EXPECT_EQ(failed_condition([&] { run.run(image, grid, "SHAPE"); }),
              "qsDESC == \"SHAPEv5\" && \"unknown descriptor type\"");

    // The span of 32 at a step of 8 needs 32 / 8 + 1 = 5 cells per row. Shortening row 3 shows
    // that each row's length is verified and that the message names the row.
    grid.desc[3].resize(2);
    EXPECT_EQ(failed_condition([&] { run.run(image, grid); }), "false");
    EXPECT_NE(run.out.find("iy: 3\nrequired size: 5\ncurrent size: 2\n"), std::string::npos)
        << run.out;

    // Too few rows is a separate check, made on the outer vector.
    grid.desc.resize(2);
    EXPECT_EQ(failed_condition([&] { run.run(image, grid); }), "(int)grid.desc.size() == grid.ny");

    // A patch of 2 desc_size + 1 pixels past an int is refused before anything is sampled.
    for (int desc_size : {INT_MAX / 2, INT_MIN / 2}) {
        // Both limits are exclusive, so these two values are the nearest ones refused on either
        // side.
        FeatureGrid huge(PartBBox(0, 0, 1, 0, 12, 44, 12, 44), 8.0, desc_size);
        EXPECT_EQ(failed_condition([&] { run.run(image, huge); }),
                  "grid.desc_size < INT_MAX / 2 && grid.desc_size > INT_MIN / 2")
            << desc_size;
    }
    delete image;
}

TEST(DescriptorGrid, VisualisationWritesTheSixMosaics) {
    const std::string dir = scratch_dir();
    qlt::ImageContent* image = test_image(60, 50);
    FeatureGrid grid(PartBBox(0, 0, 1, 0, 12, 44, 12, 36), 8.0, 10);
    DescriptorRun run;
    run.run(image, grid, "SHAPEv5", true, QString::fromStdString(dir + "/dbg"));
    // Stops the test here if an image is absent, since the lines below dereference these pointers.
    ASSERT_TRUE(run.ori_img && run.edge_img && run.ori_tiles && run.edge_tiles);
    // The tile mosaics set the 21-pixel patches side by side, so five columns give 105 pixels.
    EXPECT_EQ(run.ori_tiles->width, 21u * grid.nx);
    EXPECT_EQ(run.ori_tiles->height, 21u * grid.ny);
    // The other pair places patches at the grid step, where they overlap: five columns span 4 * 8
    // + 21 = 53 pixels.
    EXPECT_EQ(run.ori_img->width, (unsigned)((grid.nx - 1) * 8 + 21));
    EXPECT_EQ(run.ori_img->height, (unsigned)((grid.ny - 1) * 8 + 21));
    EXPECT_NE(run.out.find("comuteDescpriptorGrid(.) doing visualization"), std::string::npos);
    for (const char* suffix : {"_pw_norm.png", "_pw_edge.png", "_pw_ori.png", "_norm.png",
                               "_edge.png", "_ori.png"})
        EXPECT_TRUE(std::filesystem::exists(dir + "/dbg" + suffix)) << suffix;
    for (unsigned r = 0; r < run.ori_img->height; ++r)
        for (unsigned c = 0; c < run.ori_img->width; ++c) {
            // The mosaic holds values scaled to the range 0 to 1.
            ASSERT_GE(run.ori_img->fel[r][c], 0.0f);
            ASSERT_LE(run.ori_img->fel[r][c], 1.0f);
        }
    delete image;
}

TEST(DescriptorGrid, TableOfBinsGivesTheDescriptorsOfThePerPatchForm) {
    // Without mosaics the grid goes through the table of bins built once; with mosaics every
    // patch goes through QLTcomputeShape. Both on a turned, scaled grid of a smoothed image.
    const std::string dir = scratch_dir();
    qlt::ImageContent* image = test_image(150, 120);
    boost_math::double_vector x_axis(2), y_axis(2);
    // The axes are unit vectors turned by 0.3 radians, with the y axis a quarter turn from the x
    // axis.
    x_axis(0) = std::cos(0.3), x_axis(1) = std::sin(0.3);
    y_axis(0) = -std::sin(0.3), y_axis(1) = std::cos(0.3);
    // 10 samples the image directly, while 13 goes through smoothing with 27 / 21, so both paths
    // are compared.
    for (int desc_size : {10, 13}) {
        FeatureGrid table(150, 120, x_axis, y_axis, 5.5, desc_size);
        FeatureGrid perPatch(150, 120, x_axis, y_axis, 5.5, desc_size);
        DescriptorRun a, b;
        a.run(image, table);
        b.run(image, perPatch, "SHAPEv5", true, QString::fromStdString(dir + "/dbg"));
        int filled = 0;
        for (int iy = 0; iy < table.ny; ++iy)
            for (int ix = 0; ix < table.nx; ++ix) {
                // Equality is exact, and empty cells must be empty in both grids.
                ASSERT_EQ(table.desc[iy][ix], perPatch.desc[iy][ix]) << ix << "," << iy;
                filled += !table.desc[iy][ix].empty();
            }
        // Two grids of empty cells would also compare equal, so a minimum number of filled cells
        // is required.
        EXPECT_GT(filled, 100);
        EXPECT_EQ(a.columns, b.columns);
        EXPECT_EQ(a.rows, b.rows);
    }
    delete image;
}
