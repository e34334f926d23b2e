// Bootstrap images and list, the bootstrap detection run, and the harvesting of hard negatives
// from score-grid files written by hand.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "PartscanTestSupport.hpp"
#include "common/gridio/CorvexIo.hpp"
#include "common/homomath/HomogeneousCoords.hpp"
#include "partdetect/common/ProtobufAux.hpp"
#include "partdetect/partexp/ScoreGridFile.hpp"
#include "partdetect/partscan/BootstrapDataset.hpp"
#include "partdetect/partscan/BootstrapHarvest.hpp"
#include "stumpboost/AdaBoostClassifier.hpp"

using namespace partscan_test;
namespace fs = std::filesystem;

namespace {

// The width is a minimum: longer texts come back whole, and an empty text becomes all zeros.
TEST(PadZeros, PadsShortTextsOnly) {
    const struct {
        const char* text;
        int width;
        const char* padded;
    } cases[] = {{"7", 4, "0007"}, {"12345", 4, "12345"}, {"42", 2, "42"}, {"", 3, "000"},
                 {"3", 0, "3"}};
    for (const auto& c : cases) EXPECT_EQ(padZeros(c.text, c.width).toStdString(), c.padded);
}

// A gray image whose pixel (x, y) holds (x + 3 y) mod 256, so that crops show their origin.
std::string write_coded_image(const std::string& file, int width, int height) {
    ImagePtr img = flat_image(width, height, 0);
    // Whole values of 0 ... 255 fit an 8-bit gray image exactly, so the tests can compare pixels
    // without a tolerance. Rows differ by 3 and columns by 1, which shows a shift in either
    // direction.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) img->fel[y][x] = (float)((x + 3 * y) % 256);
    EXPECT_TRUE(img->writePNG(file.c_str()));
    return file;
}

// Runs the dataset preparation on images in a scratch directory and reads the results back from
// disk.
class BootstrapDataset : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratch_dir();
        setup_experiment(exp, dir);
        bdir = dir + "/log/exp/bootstrap_scoregrid";
    }

    void TearDown() override { remove_scratch_dir_if_passed(dir); }

    // Reads the saved list afresh for each call, so the checks cover what was written to the file.
    AnnotationList load_list() {
        AnnotationList list;
        list.load(bdir + "/bootstrap_annolist.al");
        return list;
    }

    std::string dir, bdir;
    PartExperiment exp;
};

// One source image with one rectangle, and the crop expected from it. Source coordinates minus
// (x0, y0) give crop coordinates.
struct CropCase {
    int width, height;
    int x1, y1, x2, y2;          // as annotated
    int x0, y0, crop_w, crop_h;  // crop origin and size in the source
    int cx1, cy1, cx2, cy2;      // rectangle in the crop
};

// The expected crops reach 150 pixels from the rectangle's centre to each side and are cut at the
// image border. In the first case the centre is (90, 130): columns -60 ... 240 become 0 ... 240,
// which is 241 wide, and rows -20 ... 280 become 0 ... 280, which is 281 high.
TEST_F(BootstrapDataset, ObjectCropsAroundEachRectangle) {
    const CropCase cases[] = {
        {640, 480, 40, 60, 140, 200, 0, 0, 241, 281, 40, 60, 140, 200},
        // Corners given in reverse are sorted.
        {640, 480, 300, 150, 200, 100, 100, 0, 301, 276, 100, 100, 200, 150},
        // Centre x 300 in a 320-pixel image: source columns 150 ... 319.
        {320, 240, 290, 50, 310, 70, 150, 0, 170, 211, 140, 50, 160, 70},
    };
    AnnotationList source;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const CropCase& c = cases[i];
        Annotation entry(write_coded_image(dir + "/src" + std::to_string(i) + ".png", c.width,
                                           c.height));
        AnnoRect rect(c.x1, c.y1, c.x2, c.y2);
        // The point sits at a fixed offset from the first annotated corner, so the check below
        // shows whether points move along with the rectangle.
        rect.addAnnoPoint(AnnoPoint(1, c.x1 + 5, c.y1 + 7));
        entry.addAnnoRect(rect);
        source.addAnnotation(entry);
    }
    // The last index is inclusive, so this covers the whole source list.
    part_detect::prepare_bootstrap_dataset(exp, source, 0, (int)source.size() - 1);

    const AnnotationList list = load_list();
    ASSERT_EQ(list.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const CropCase& c = cases[i];
        const std::string file = bdir + "/img000" + std::to_string(i) + ".png";
        EXPECT_EQ(list[i].imageName(), fs::absolute(file).string());
        ImagePtr crop(qlt::load_convert_gray_image(file.c_str()));
        ASSERT_TRUE(crop != nullptr);
        EXPECT_EQ((int)crop->width, c.crop_w);
        EXPECT_EQ((int)crop->height, c.crop_h);
        // Samples both outer rows at the left, middle and right columns, which catches a wrong
        // origin as well as any rescaling. In the third case the lower left pixel is source (150,
        // 210): 150 + 630 = 780, and 780 mod 256 = 12.
        for (int r : {0, c.crop_h - 1})
            for (int k : {0, c.crop_w / 2, c.crop_w - 1})
                EXPECT_EQ(crop->fel[r][k], (float)((c.x0 + k + 3 * (c.y0 + r)) % 256));

        ASSERT_EQ(list[i].size(), 1u);
        const AnnoRect& rect = list[i][0];
        EXPECT_EQ(rect.m_x1, c.cx1);
        EXPECT_EQ(rect.m_y1, c.cy1);
        EXPECT_EQ(rect.m_x2, c.cx2);
        EXPECT_EQ(rect.m_y2, c.cy2);
        // The object position is the centre of the rectangle in crop coordinates: (40 + 140) / 2 =
        // 90 in the first case.
        EXPECT_EQ(rect.m_nObjPosX, (c.cx1 + c.cx2) / 2);
        EXPECT_EQ(rect.m_nObjPosY, (c.cy1 + c.cy2) / 2);
        ASSERT_EQ(rect.numAnnoPoints(), 1);
        // In the third case the point (295, 57) moves to (145, 57), since the crop starts at
        // column 150 and row 0.
        EXPECT_EQ(rect.m_vAnnoPoints[0].x, c.x1 + 5 - c.x0);
        EXPECT_EQ(rect.m_vAnnoPoints[0].y, c.y1 + 7 - c.y0);
    }
}

// Covers file naming and list order when one image holds several objects and only part of the
// source list is processed.
TEST_F(BootstrapDataset, EveryObjectOfAnImageGetsItsOwnCrop) {
    AnnotationList source;
    for (int i = 0; i < 3; ++i) {
        Annotation entry(write_coded_image(dir + "/src" + std::to_string(i) + ".png", 400, 300));
        entry.addAnnoRect(AnnoRect(10, 10, 30, 40));
        // Only the middle image has a second object, far enough from the first to get a visibly
        // different crop.
        if (i == 1) entry.addAnnoRect(AnnoRect(300, 200, 360, 260));
        source.addAnnotation(entry);
    }
    // Only the range's entries land in the list, numbered by their source image.
    part_detect::prepare_bootstrap_dataset(exp, source, 1, 2);
    const AnnotationList list = load_list();
    // Image 1 yields two entries and image 2 one. The first object of an image has no suffix, the
    // second gets _r1.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].imageName(), fs::absolute(bdir + "/img0001.png").string());
    EXPECT_EQ(list[1].imageName(), fs::absolute(bdir + "/img0001_r1.png").string());
    EXPECT_EQ(list[2].imageName(), fs::absolute(bdir + "/img0002.png").string());
    // Image 0 lies outside the range, so no crop of it may appear.
    EXPECT_FALSE(fs::exists(bdir + "/img0000.png"));
    ImagePtr second(qlt::load_convert_gray_image(list[1].imageName().c_str()));
    // Centre (330, 230): columns 180 ... 399, rows 80 ... 299.
    EXPECT_EQ(second->width, 220u);
    // 180 + 240 = 420, and 420 mod 256 = 164, the code of the source pixel at the crop's origin.
    EXPECT_EQ(second->fel[0][0], (float)((180 + 3 * 80) % 256));
    // The corner (300, 200) minus the crop origin (180, 80).
    EXPECT_EQ(list[1][0].m_x1, 120);
    EXPECT_EQ(list[1][0].m_y1, 120);

    // Index 3 is one past the last of the three images.
    EXPECT_EQ(failed_condition([&] { part_detect::prepare_bootstrap_dataset(exp, source, 2, 3); }),
              "firstidx >= 0 && lastidx < (int)annolist.size()");
}

// At object level nothing is cropped: each rectangle gets its own list entry, and the entries of
// one source image name the same file.
TEST_F(BootstrapDataset, ObjectLevelKeepsWholeImagesAndRectangles) {
    AnnotationList source;
    Annotation entry(write_coded_image(dir + "/src.png", 200, 150));
    // The x corners are reversed on purpose, to show that this variant stores the rectangle as
    // annotated.
    AnnoRect a(150, 20, 120, 60);
    a.addAnnoPoint(AnnoPoint(1, 130, 30));
    entry.addAnnoRect(a);
    entry.addAnnoRect(AnnoRect(10, 10, 50, 50));
    source.addAnnotation(entry);
    part_detect::prepare_bootstrap_dataset_object_level(exp, source, 0, 0);
    const AnnotationList list = load_list();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].imageName(), list[1].imageName());
    ImagePtr img(qlt::load_convert_gray_image(list[0].imageName().c_str()));
    EXPECT_EQ(img->width, 200u);
    EXPECT_EQ(img->height, 150u);
    // The far corner keeps its code, 199 + 447 = 646 and 646 mod 256 = 134, so the image was
    // neither cropped nor shifted.
    EXPECT_EQ(img->fel[149][199], (float)((199 + 3 * 149) % 256));
    EXPECT_EQ(list[0][0].m_x1, 150);  // unchanged, not sorted
    EXPECT_EQ(list[0][0].m_x2, 120);
    EXPECT_EQ(list[0][0].m_vAnnoPoints[0].x, 130);
    EXPECT_EQ(list[1][0].m_x1, 10);
}

// Checks the parameters the bootstrap run saves, the score grids it writes, and its two ways of
// stopping early.
TEST_F(BootstrapDataset, DetectionRunUsesTheFirstClassifiersOverElevenScales) {
    std::istringstream text("1536 2\t 17 1 0.9 0.1 120\t 400 -1 0.5 0.2 30\t 0.8\t -0.2");
    AdaBoostClassifier c;
    text >> c;
    // This is the only classifier stored, for part 0 and type 0, so the run has to find it under
    // exactly these numbers.
    exp.saveClassifier(c, 0, 0);
    PartDef* second = exp.m_part_conf.add_part();
    second->set_part_id(1);
    second->add_part_pos(2);
    // An undetected part is accepted in last position; the run then has one classifier for two
    // parts.
    second->set_is_detect(false);
    exp.m_window_param.add_part()->set_part_id(1);
    exp.m_exp_param.set_num_rotation_steps(1);
    exp.m_exp_param.set_min_part_rotation(0);
    exp.m_exp_param.set_max_part_rotation(0);

    // Must come before the dataset is prepared, as the preparation creates the directory whose
    // absence is tested here.
    EXPECT_EQ(failed_condition([&] { part_detect::bootstrap_partdetect(exp, 0, 0); }),
              "filesys::check_dir(qsBootstrapDir)");

    AnnotationList source;
    source.addAnnotation(write_scene(dir + "/src.png", 48, 40, {{SHAPE_L, 16, 14, 0, 1, true}}));
    part_detect::prepare_bootstrap_dataset_object_level(exp, source, 0, 0);
    part_detect::bootstrap_partdetect(exp, 0, 0);

    ExpParam run;
    parse_message_from_text_file(QString::fromStdString(bdir + "/exp_param_bootstrap.txt"), run);
    // Eleven steps over 0.45 ... 1.55 are each 0.1 wide, and their midpoints are the scales 0.5,
    // 0.6 ... 1.5.
    EXPECT_FLOAT_EQ(run.min_object_scale(), 0.45f);
    EXPECT_FLOAT_EQ(run.max_object_scale(), 1.55f);
    EXPECT_EQ(run.num_scale_steps(), 11u);
    EXPECT_EQ(run.log_dir(), exp.m_exp_param.log_dir());
    const FloatGrid4 T2g = corvex_io::cxd_load_multi_array<FloatGrid4>(
        QString::fromStdString(bdir + "/imgidx0-pidx0-o0-scoregrid.cxd"), "transform_T2g");
    // The first dimension of the transforms is the scale, so the file holds all eleven.
    EXPECT_EQ(T2g.shape()[0], 11u);
    // Window step = desc_step * scale with the ratio set to 1: 8 * 0.5 at the first scale.
    EXPECT_NEAR(T2g[0][0][0][0], 8 * 0.5, 1e-5);
    // The undetected second part must leave no score grid.
    EXPECT_FALSE(fs::exists(bdir + "/imgidx0-pidx1-o0-scoregrid.cxd"));

    // With the flags swapped the undetected part comes first, which would break the match between
    // classifier and part index, so loading stops.
    exp.m_part_conf.mutable_part(0)->set_is_detect(false);
    exp.m_part_conf.mutable_part(1)->set_is_detect(true);
    EXPECT_EQ(failed_condition([&] { part_detect::bootstrap_partdetect(exp, 0, 0); }),
              "part_exp.m_part_conf.part(pidx).is_detect()");
}

// Score grids of one bootstrap image written by hand: grid cell (x, y) lies at image point
// (2 + 10 x, 3 + 10 y); every grid has 5 rows and 6 columns.
class Harvest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratch_dir();
        setup_experiment(exp, dir);
        bdir = dir + "/log/exp/bootstrap_scoregrid";
        // The directory is made by hand because these tests bypass the dataset preparation and the
        // detection run.
        fs::create_directories(bdir);
        ImagePtr img = flat_image(80, 60, 100);
        ASSERT_TRUE(img->writePNG((dir + "/boot0.png").c_str()));
        rect = AnnoRect(20, 10, 50, 40);  // 30 high: object scale 1
        // Part positions refer to these point numbers: the part tests expect part 0 around (26,
        // 16), and the second part of the group test uses point 2.
        rect.addAnnoPoint(AnnoPoint(1, 26, 16));
        rect.addAnnoPoint(AnnoPoint(2, 50, 40));
    }

    void TearDown() override { remove_scratch_dir_if_passed(dir); }

    // Writes the list, the run's parameters and the score-grid file of image 0, part 0.
    void write_bootstrap(double min_scale, double max_scale, int scales, double min_rot,
                         double max_rot, int rotations, const FloatGrid2& G) {
        // The list takes the fixture's current rect, so a test that changes rect has to call this
        // again before harvesting.
        AnnotationList list;
        Annotation entry(dir + "/boot0.png");
        entry.addAnnoRect(rect);
        list.addAnnotation(entry);
        ASSERT_TRUE(list.save(bdir + "/bootstrap_annolist.al"));
        // Starts from the experiment's parameters and replaces only the scale and rotation ranges,
        // as the harvest reads these from the saved file.
        ExpParam run(exp.m_exp_param);
        run.set_min_object_scale((float)min_scale);
        run.set_max_object_scale((float)max_scale);
        run.set_num_scale_steps(scales);
        run.set_min_part_rotation((float)min_rot);
        run.set_max_part_rotation((float)max_rot);
        run.set_num_rotation_steps(rotations);
        print_message_to_text_file(QString::fromStdString(bdir + "/exp_param_bootstrap.txt"), run);

        // Every scale and rotation gets the same grid, so expected counts are simple multiples of
        // the count for one grid.
        std::vector<std::vector<FloatGrid2>> grids(scales, std::vector<FloatGrid2>(rotations, G));
        FloatGrid4 Ti2(boost::extents[scales][rotations][3][3]);
        FloatGrid4 T2g(boost::extents[scales][rotations][3][3]);
        for (int s = 0; s < scales; ++s) {
            for (int r = 0; r < rotations; ++r) {
                for (int i = 0; i < 3; ++i) {
                    for (int j = 0; j < 3; ++j) {
                        // The identity makes image coordinates equal to the coordinates that T2g
                        // yields.
                        Ti2[s][r][i][j] = i == j ? 1.0f : 0.0f;
                        // Together with the offsets below this maps grid cells to points 10 pixels
                        // apart: column 2, row 1 lies at (2 + 20, 3 + 10) = (22, 13).
                        T2g[s][r][i][j] = i == j ? (i < 2 ? 10.0f : 1.0f) : 0.0f;
                    }
                }
                T2g[s][r][0][2] = 2;
                T2g[s][r][1][2] = 3;
            }
        }
        save_scoregrid_file(scoregrid_file_name(QString::fromStdString(bdir), 0, 0, false), grids,
                            nullptr, Ti2, T2g);
    }

    static FloatGrid2 grid_of(float value) {
        FloatGrid2 G(boost::extents[5][6]);
        std::fill(G.data(), G.data() + G.num_elements(), value);
        return G;
    }

    // Harvests image 0, part 0 into rects and scales. Tests call it repeatedly and expect exact
    // sizes, so the harvest has to replace earlier results instead of appending to them.
    void harvest(bool object_level, int num_rects, double thresh, bool ground_truth = true,
                 bool debug = false) {
        if (object_level)
            part_detect::bootstrap_get_rects_object_level(exp, 0, 0, num_rects, thresh, rects,
                                                          scales, ground_truth, debug);
        else
            part_detect::bootstrap_get_rects(exp, 0, 0, num_rects, thresh, rects, scales,
                                             ground_truth, debug);
    }

    std::string dir, bdir;
    PartExperiment exp;
    AnnoRect rect;
    std::vector<PartBBox> rects;
    std::vector<double> scales;
};

// Covers the score threshold, the special role of a zero score, and drawing without repetition.
TEST_F(Harvest, FewerCandidatesThanRequestedAreAllReturned) {
    FloatGrid2 G = grid_of(0.5f);
    // Grids are indexed by row, then column. The three changed cells lie at (2, 3), (2, 13) and
    // (52, 43), all outside the object, so none is excluded twice.
    G[0][0] = 0;      // never a candidate
    G[1][0] = 0.25f;  // equal to the threshold: not above it
    G[4][5] = -0.05f;
    write_bootstrap(1, 1, 1, 0, 0, 1, G);

    // 30 cells, 9 inside the object (x 22 ... 42, y 13 ... 33), 3 excluded by their score.
    harvest(true, 100, 0.25);
    // 30 - 9 - 3 = 18, well below the 100 requested, so no random choice affects the result.
    ASSERT_EQ(rects.size(), 18u);
    ASSERT_EQ(scales.size(), 18u);
    // Scan order: column by column, rows within a column; (0, 0) and (0, 1) are out.
    EXPECT_DOUBLE_EQ(rects[0].part_pos(0), 2);
    EXPECT_DOUBLE_EQ(rects[0].part_pos(1), 23);
    // The window reaches from 6 before the part position to 18 after it at scale 1.
    EXPECT_DOUBLE_EQ(rects[0].min_x, -6);
    EXPECT_DOUBLE_EQ(rects[0].max_x, 18);
    for (double s : scales) EXPECT_EQ(s, 1.0);
    for (const PartBBox& b : rects)
        EXPECT_FALSE(b.part_pos(0) >= 20 && b.part_pos(0) <= 50 && b.part_pos(1) >= 10 &&
                     b.part_pos(1) <= 40);

    harvest(true, 18, -0.1);  // the two low cells now count: 20 candidates, 18 of them chosen
    ASSERT_EQ(rects.size(), 18u);
    // Positions identify the candidates, as there is only one scale and rotation; a set as large
    // as the result proves that no cell was drawn twice.
    std::set<std::pair<double, double>> distinct;
    for (const PartBBox& b : rects) distinct.insert({b.part_pos(0), b.part_pos(1)});
    EXPECT_EQ(distinct.size(), 18u);
    // A score of exactly 0 stays out even though it is above the threshold of -0.1.
    EXPECT_EQ(distinct.count({2.0, 3.0}), 0u);  // the zero cell

    harvest(true, 5, 0.25);
    EXPECT_EQ(rects.size(), 5u);
    distinct.clear();
    for (const PartBBox& b : rects) distinct.insert({b.part_pos(0), b.part_pos(1)});
    EXPECT_EQ(distinct.size(), 5u);
}

TEST_F(Harvest, ObjectLevelIncludesTheRectangleEdges) {
    rect = AnnoRect(22, 13, 42, 33);  // cell points on all four edges
    write_bootstrap(1, 1, 1, 0, 0, 1, grid_of(0.5f));
    harvest(true, 100, 0);
    // 30 - 9 = 21: the edges count as inside. With the edges excluded only the cell at (32, 23)
    // would be inside, which would leave 29.
    EXPECT_EQ(rects.size(), 21u);
    rect = AnnoRect(42, 13, 22, 33);  // x1 > x2: contains no point
    write_bootstrap(1, 1, 1, 0, 0, 1, grid_of(0.5f));
    harvest(true, 100, 0);
    // The reversed rectangle is not sorted, so it excludes nothing and all 30 cells remain.
    EXPECT_EQ(rects.size(), 30u);
}

// Two steps over 0.8 ... 1.6 are 0.4 wide with midpoints 1.0 and 1.4; two over -40 ... 80 are 60
// wide with midpoints -10 and 50.
TEST_F(Harvest, PartLevelMatchesPositionScaleAndRotation) {
    // Scales 1.0 and 1.4, rotations -10 and 50 degrees; the object has scale 1 and rotation 0.
    write_bootstrap(0.8, 1.6, 2, -40, 80, 2, grid_of(0.5f));
    harvest(false, 1000, 0);
    // The part box around (26, 16), grown by 10 %: x in (19.4, 45.8), y in (9.4, 35.8) holds 9
    // cells, correct only at scale 1.0 and rotation -10.
    EXPECT_EQ(rects.size(), 4u * 30u - 9u);
    // Scale 1.4 matches at neither rotation, so both of its grids keep all 30 cells. The tolerance
    // absorbs the float storage of the scale range.
    EXPECT_EQ(std::count_if(scales.begin(), scales.end(),
                            [](double s) { return std::abs(s - 1.4) < 1e-6; }),
              60);
    // Of the 60 cells at scale 1.0, the 9 at rotation -10 are excluded, which leaves 51.
    EXPECT_EQ(std::count_if(scales.begin(), scales.end(),
                            [](double s) { return std::abs(s - 1.0) < 1e-6; }),
              51);
    harvest(false, 1000, 0, false);  // without the ground truth every cell is a candidate
    EXPECT_EQ(rects.size(), 120u);
    // The object-level test ignores scale and rotation, so each of the four grids loses the same 9
    // cells.
    harvest(true, 1000, 0);  // object level: 9 cells inside the rectangle at every grid
    EXPECT_EQ(rects.size(), 4u * 21u);
}

// Although part 0 is harvested, a hit on another part of its appearance group counts as correct
// and is no hard negative.
TEST_F(Harvest, PartLevelGroundTruthCoversTheAppearanceGroup) {
    PartDef* second = exp.m_part_conf.add_part();
    second->set_part_id(1);
    second->add_part_pos(2);
    // The same -6 ... 18 extents as part 0's box, here around the second annotation point.
    second->set_ext_x_neg(6);
    second->set_ext_x_pos(18);
    second->set_ext_y_neg(6);
    second->set_ext_y_pos(18);
    AppearanceGroup* group = exp.m_part_conf.add_app_group();
    group->add_part_id(0);
    group->add_part_id(1);
    write_bootstrap(1, 1, 1, 0, 0, 1, grid_of(0.5f));
    harvest(false, 1000, 0);
    // Part 1's box around (50, 40) adds the cell at (52, 43).
    EXPECT_EQ(rects.size(), 30u - 9u - 1u);
}

TEST_F(Harvest, DebugImagesOnePerScale) {
    write_bootstrap(0.8, 1.6, 2, 0, 0, 1, grid_of(0.5f));
    // The run without the debug flag has to come first, since the second run creates the directory
    // whose absence is checked.
    harvest(true, 5, 0);
    EXPECT_FALSE(fs::exists(dir + "/log/exp/debug"));
    harvest(true, 5, 0, true, true);
    for (const char* s : {"00", "01"})
        EXPECT_TRUE(fs::exists(dir + "/log/exp/debug/bootstrap_fp_imgidx_0000_pidx00_scale" +
                               std::string(s) + ".png"));
}

// Each case breaks one input and expects the matching check to stop the harvest.
TEST_F(Harvest, InconsistentInputsStop) {
    write_bootstrap(1, 1, 1, 0, 0, 1, grid_of(0.5f));
    EXPECT_EQ(failed_condition([&] {
                  // The list holds a single entry, so image index 1 is one past its end.
                  part_detect::bootstrap_get_rects_object_level(exp, 1, 0, 5, 0, rects, scales,
                                                                true, false);
              }),
              "imgidx >= 0 && imgidx < (int)annolist.size()");

    // The run's parameters claim two scales; the file holds one.
    ExpParam run;
    parse_message_from_text_file(QString::fromStdString(bdir + "/exp_param_bootstrap.txt"), run);
    // Only the parameter file is rewritten; the score-grid file keeps its single scale, so the two
    // disagree.
    run.set_max_object_scale(2);
    run.set_num_scale_steps(2);
    print_message_to_text_file(QString::fromStdString(bdir + "/exp_param_bootstrap.txt"), run);
    EXPECT_EQ(failed_condition([&] { harvest(true, 5, 0); }),
              "nScales == (int)exp_param.num_scale_steps()");

    // The list and the score grids stay in place, so the missing parameter file is the cause of
    // this stop.
    fs::remove(bdir + "/exp_param_bootstrap.txt");
    EXPECT_EQ(failed_condition([&] { harvest(true, 5, 0); }), "filesys::check_file(qsExpFile)");
}

}  // namespace
