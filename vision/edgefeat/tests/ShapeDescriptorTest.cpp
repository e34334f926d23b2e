/*
 * Tests the path from a 21 by 21 gray patch to a descriptor of 96 values: gradients give edge
 * pixels, a Gaussian disc mask weights them, and their votes are spread over 3 rings, 4 sectors
 * and 8 orientations and then normalised. The fixture prepares what this relies on, the global
 * patch_mask and two matrices holding the sector and ring coordinate of each pixel. Bin (ring,
 * sector, orientation) sits at (ring * 4 + sector) * 8 + orientation. Expected values are worked
 * out from the geometric formulas.
 */
#include "edgefeat/ShapeDescriptor.hpp"

#include "TestSupport.hpp"

#include <cmath>
#include <type_traits>
#include <vector>

using namespace edgefeat_test;

namespace {

const double kPi = 3.14159265358979323846;
// Minus 2 to the power 31, which a float holds exactly. Each element of the descriptor has this
// value when no edge pixel inside the mask votes.
const float kNoVotes = -2147483648.0f;

// The index matrices are the family's row-major double matrices (boost_math::double_matrix).
static_assert(
    std::is_same<qlt::PatchIndexMatrix,
                 boost::numeric::ublas::matrix<double, boost::numeric::ublas::row_major>>::value,
    "index matrix type");

// Sets up the mask and the index matrices before each test. The width 21 and the radius 10 belong
// together, 2 * 10 + 1 = 21, because QLTcomputeShape checks the patch and both matrices against
// the patch size.
class ShapeDescriptorTest : public ::testing::Test {
protected:
    void SetUp() override {
        initPatchMask(21);
        qlt::precompute_patch_idx(lcpos_, lrpos_, 10, 3, 4);
    }
    std::vector<float> describe(qlt::ImageContent* patch) {
        // The vector must have its full length beforehand, since the computation checks the size
        // and stops on a mismatch.
        std::vector<float> vec(qlt::ShapeSize, 0.0f);
        qlt::QLTcomputeShape(lcpos_, lrpos_, patch, vec);
        return vec;
    }
    qlt::PatchIndexMatrix lcpos_, lrpos_;
};

TEST_F(ShapeDescriptorTest, MaskIsAGaussianDisc) {
    EXPECT_EQ(patch_mask.fel[10][10], 1.0f);
    // Weights are exp(-d^2 / 90) while d^2 is below 100, and 0 from there on. Offset (7, 7) gives
    // 98 and still counts; offset (6, 8) gives exactly 100 and does not.
    EXPECT_FLOAT_EQ(patch_mask.fel[10][15], std::exp(-25.0f / 90.0f));
    EXPECT_FLOAT_EQ(patch_mask.fel[3][3], std::exp(-98.0f / 90.0f));  // farthest in the disc
    EXPECT_EQ(patch_mask.fel[10][20], 0.0f);                          // distance 10
    EXPECT_EQ(patch_mask.fel[0][0], 0.0f);
    EXPECT_EQ(patch_mask.fel[4][2], 0.0f);  // distance^2 = 100
}

TEST_F(ShapeDescriptorTest, IndexMatricesOfKnownPixels) {
    ASSERT_EQ(lcpos_.size1(), 21u);
    ASSERT_EQ(lrpos_.size2(), 21u);
    // Element (a, b) is the pixel in column a, row b.
    EXPECT_EQ(lrpos_(10, 10), 0.0);
    // The ring coordinate is 3 * ln(d / 10 + 1). The corner below is 14.14 pixels out and gets 3 *
    // ln(2.414) = 2.644, although the mask gives it no weight.
    EXPECT_NEAR(lrpos_(15, 10), 3 * std::log(1.5), 1e-6);
    EXPECT_NEAR(lrpos_(20, 20), 2.644, 1e-3);
    EXPECT_NEAR(lrpos_(0, 0), lrpos_(20, 20), 1e-7);
    // Right of the centre: just below 2, because the factor is rounded to single precision.
    EXPECT_LT(lcpos_(15, 10), 2.0);
    // The sector coordinate is (pi + atan2(dy, dx)) * 4 / (2 * pi), hence 2 at angle 0. Just below
    // 2, a vote starts in sector 1 but puts nearly its whole weight into sector 2.
    EXPECT_NEAR(lcpos_(15, 10), 1.99999992, 1e-7);
    // Up-left, up-right, down-right, down-left quadrants (rows grow downward).
    EXPECT_GT(lcpos_(7, 6), 0.0);
    EXPECT_LT(lcpos_(7, 6), 1.0);
    EXPECT_GT(lcpos_(13, 6), 1.0);
    EXPECT_LT(lcpos_(13, 6), 2.0);
    EXPECT_GT(lcpos_(13, 14), 2.0);
    EXPECT_LT(lcpos_(13, 14), 3.0);
    EXPECT_GT(lcpos_(7, 14), 3.0);
    EXPECT_LT(lcpos_(7, 14), 4.0);
    // Straight up is a sector border, straight left the wrap-around point.
    EXPECT_NEAR(lcpos_(10, 4), 1.0, 1e-6);
    // Here atan2 returns +pi, so the coordinate is 4 and not 0, and voting has to wrap it to
    // sector 0.
    EXPECT_NEAR(lcpos_(4, 10), 4.0, 1e-6);
    // The ring coordinate reaches 1 at about 3.96 pixels and 2 at about 9.48.
    EXPECT_LT(lrpos_(13, 10), 1.0);
    // Distance 4 gives 3 * ln(1.4) = 1.009 and distance 10 gives 3 * ln(2) = 2.079, while 3 and 9
    // give 0.787 and 1.926.
    EXPECT_GT(lrpos_(14, 10), 1.0);
    EXPECT_LT(lrpos_(19, 10), 2.0);
    EXPECT_GT(lrpos_(20, 10), 2.0);
}

TEST_F(ShapeDescriptorTest, NormalizeStretchesOverTheMaskSupport) {
    Image patch = floatImage(21, 21, [](int r, int c) { return float((r * 5 + c * 3) % 17); });
    // The patch is normalised in place, so the expected values must come from a copy taken
    // beforehand.
    Image copy = floatImage(21, 21, [&](int r, int c) { return patch->fel[r][c]; });
    double sum = 0, sq = 0;
    int count = 0;
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 21; ++c)
            if ((r - 10) * (r - 10) + (c - 10) * (c - 10) < 100) {
                sum += copy->fel[r][c];
                ++count;
            }
    const double mean = sum / count;
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 21; ++c)
            if ((r - 10) * (r - 10) + (c - 10) * (c - 10) < 100)
                sq += (copy->fel[r][c] - mean) * (copy->fel[r][c] - mean);
    // Mean and deviation are taken over the disc only, yet the stretch applies to the whole
    // square, corners included.
    const double sd = std::sqrt(sq / count);
    normalize(patch.get(), 0, 0, 0);
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 21; ++c) {
            // The mean maps to 128 and one deviation to 50 gray levels: two deviations above give
            // 228, three are clipped to 255. A tolerance of 1 covers rounding that lands on the
            // other side of an integer before truncation.
            double want = (copy->fel[r][c] - mean) * 50 / sd + 128;
            want = std::trunc(std::min(255.0, std::max(0.0, want)));
            EXPECT_NEAR(patch->fel[r][c], want, 1.0) << r << "," << c;
            EXPECT_EQ(patch->fel[r][c], std::trunc(patch->fel[r][c]));
        }
}

TEST_F(ShapeDescriptorTest, NormalizeOfAConstantPatchIsMidGray) {
    Image patch = floatImage(21, 21, [](int, int) { return 77.0f; });
    // A deviation of zero leaves nothing to stretch by, and the result must still be a plain 128
    // everywhere.
    normalize(patch.get(), 0, 0, 0);
    for (unsigned k = 0; k < patch->getSize(); ++k) ASSERT_EQ(patch->fel[0][k], 128.0f);
    std::vector<float> vec = describe(patch.get());
    for (float v : vec) EXPECT_EQ(v, kNoVotes);
}

TEST_F(ShapeDescriptorTest, PatchesWithoutVotes) {
    // The slope is the same at neighbouring columns, so no column stands out as an edge.
    Image ramp = floatImage(21, 21, [](int, int c) { return 10.0f * c; });
    for (float v : describe(ramp.get())) EXPECT_EQ(v, kNoVotes);
    // Edge pixels only outside the mask's disc: a bright top-left corner.
    Image far = floatImage(21, 21, [](int r, int c) { return r + c <= 3 ? 100.0f : 0.0f; });
    std::vector<float> vec(qlt::ShapeSize, 0.0f);
    // These go in null and come back pointing at the intermediate maps, which are then wrapped in
    // Image.
    DARY *mag = nullptr, *ang = nullptr, *gx = nullptr, *gy = nullptr, *edges = nullptr;
    qlt::QLTcomputeShape(lcpos_, lrpos_, far.get(), vec, mag, ang, gx, gy, edges);
    Image own[5] = {Image(mag), Image(ang), Image(gx), Image(gy), Image(edges)};
    float edgeSum = 0;
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 21; ++c) {
            edgeSum += edges->fel[r][c];
            if (edges->fel[r][c] > 0) {
                EXPECT_EQ(patch_mask.fel[r][c], 0.0f) << r << "," << c;
            }
        }
    // Edge pixels must exist for the test to mean anything; otherwise the missing votes would say
    // nothing about the mask.
    EXPECT_GT(edgeSum, 0.0f);
    for (float v : vec) EXPECT_EQ(v, kNoVotes);
}

TEST_F(ShapeDescriptorTest, SingleVoteReachesTheDocumentedBins) {
    Image edges = floatImage(21, 21), angle = floatImage(21, 21);
    edges->fel[10][15] = 100.0f;
    std::vector<float> vec(qlt::ShapeSize, 0.0f);
    // The vote weighs 100 * exp(-25 / 90) = 75.75 at ring coordinate 1.2164. Ring 1 takes 0.7836
    // of it, 59.36, in bin (1 * 4 + 2) * 8 = 48, and ring 2 takes the remaining 16.39 in bin 80.
    qlt::QLTAddLogPolSample(vec, edges.get(), angle.get(), 0, 10, 15, 0, 0, float(lrpos_(15, 10)),
                            float(lcpos_(15, 10)), 8, 3, 4);
    EXPECT_NEAR(vec[48], 59.36, 0.01);
    EXPECT_NEAR(vec[80], 16.39, 0.01);
    float rest = 0;
    for (int i = 0; i < qlt::ShapeSize; ++i)
        if (i != 48 && i != 80) rest += vec[i];
    // The rest is not exactly 0, because the sector coordinate just below 2 leaves a tiny share in
    // sector 1.
    EXPECT_LT(rest, 1e-4);
    // Pixels without edge value or outside the image do not vote.
    std::vector<float> none(qlt::ShapeSize, 0.0f);
    qlt::QLTAddLogPolSample(none, edges.get(), angle.get(), 0, 10, 14, 0, 0, 1, 1, 8, 3, 4);
    qlt::QLTAddLogPolSample(none, edges.get(), angle.get(), 0, 30, 15, 0, 0, 1, 1, 8, 3, 4);
    for (float v : none) EXPECT_EQ(v, 0.0f);
}

TEST_F(ShapeDescriptorTest, OppositePolaritiesShareAnOrientation) {
    Image edges = floatImage(21, 21), angle = floatImage(21, 21);
    edges->fel[10][15] = 100.0f;
    // Ring 1.5 and sector 2.5 split each vote evenly over four cells, so only the angle differs
    // between calls.
    auto binsFor = [&](float a) {
        angle->fel[10][15] = a;
        std::vector<float> vec(qlt::ShapeSize, 0.0f);
        qlt::QLTAddLogPolSample(vec, edges.get(), angle.get(), 0, 10, 15, 0, 0, 1.5f, 2.5f, 8, 3,
                                4);
        return vec;
    };
    const std::vector<float> a = binsFor(0.7f), b = binsFor(0.7f - float(kPi));
    for (int i = 0; i < qlt::ShapeSize; ++i) EXPECT_NEAR(a[i], b[i], 1e-3) << i;
    // An angle of pi lands on orientation 0 of sector 2 and 3, rings 1 and 2.
    const std::vector<float> pi = binsFor(float(kPi));
    // A quarter of 75.75, about 18.9, belongs here. Orientation 7 must stay empty, which shows
    // that pi wraps to 0.
    EXPECT_GT(pi[(1 * 4 + 2) * 8 + 0], 10.0f);
    EXPECT_LT(pi[(1 * 4 + 2) * 8 + 7], 1e-3f);
}

TEST_F(ShapeDescriptorTest, SectorsWrapAndRingsDoNot) {
    std::vector<float> vec(qlt::ShapeSize, 0.0f);
    // Each of the four neighbouring cells is due 8 * 0.5 * 0.5 = 2. Sector 4 wraps to 0, while the
    // two shares for ring 3 are dropped, leaving 4 of the 8.
    qlt::QLTPlaceInLogPolIndex(vec, 8.0f, 0.0f, 2.5f, 3.5f, 8, 3, 4, false);
    // Ring 3 does not exist: only ring 2 receives its half, split over sectors 3 and 0.
    EXPECT_FLOAT_EQ(vec[(2 * 4 + 3) * 8], 2.0f);
    EXPECT_FLOAT_EQ(vec[(2 * 4 + 0) * 8], 2.0f);
    float total = 0;
    for (float v : vec) total += v;
    EXPECT_FLOAT_EQ(total, 4.0f);
    std::vector<float> full(qlt::ShapeSize, 0.0f);
    // With the last argument true the orientations span the full circle, so pi stays distinct from
    // 0.
    qlt::QLTPlaceInLogPolIndex(full, 1.0f, float(kPi), 0.0f, 0.0f, 8, 3, 4, true);
    EXPECT_NEAR(full[4], 1.0f, 1e-6);  // half circle of 8 full-circle bins is orientation 4
}

// An independent computation of the descriptor of a vertical edge line: weights from the
// geometric formulas in double precision.
std::vector<float> referenceForColumn(int col, float value, int firstRow, int lastRow) {
    std::vector<double> bins(96, 0.0);
    for (int r = firstRow; r <= lastRow; ++r) {
        const double dx = col - 10, dy = r - 10;
        const double d2 = dx * dx + dy * dy;
        // For column 15, row 1 has a squared distance of 25 + 81 = 106 and is skipped, so rows 2
        // to 18 vote.
        if (d2 >= 100) continue;
        const double w = value * std::exp(-d2 / 90.0);
        const double ring = 3 * std::log(std::sqrt(d2) / 10 + 1);
        const double sector = (kPi + std::atan2(dy, dx)) * 4 / (2 * kPi);
        const int r0 = int(std::floor(ring)), s0 = int(std::floor(sector));
        for (int i = 0; i < 2; ++i) {
            const int ri = r0 + i;
            const double wr = i ? ring - r0 : 1 - (ring - r0);
            if (ri > 2) continue;
            for (int j = 0; j < 2; ++j) {
                const int sj = (s0 + j) % 4;
                const double ws = j ? sector - s0 : 1 - (sector - s0);
                bins[(ri * 4 + sj) * 8] += w * wr * ws;  // orientation 0
            }
        }
    }
    // Scales the bins to unit length. At least one vote must have been cast, since an empty
    // histogram would divide by zero.
    auto normalise = [&] {
        double s = 0;
        for (double v : bins) s += v * v;
        for (double& v : bins) v /= std::sqrt(s);
    };
    normalise();
    bool clipped = false;
    // Clipping shortens the vector, so it is normalised again, but only if something was clipped.
    // Values may exceed 0.2 after that.
    for (double& v : bins)
        if (v > 0.2) {
            v = 0.2;
            clipped = true;
        }
    if (clipped) normalise();
    std::vector<float> out;
    // Values become whole numbers: 0.2 gives trunc(102.4) = 102, and anything from about 0.498 up
    // is held at 255.
    for (double v : bins) out.push_back(float(std::min(255.0, std::trunc(v * 512))));
    return out;
}

TEST_F(ShapeDescriptorTest, DescriptorOfAStraightEdgeMatchesAnIndependentComputation) {
    // Columns 0 ... 14 at 0, column 15 at 50, the rest at 100: edge pixels of value 100 and
    // angle 0 in column 15, rows 1 ... 18.
    Image patch =
        floatImage(21, 21, [](int, int c) { return c <= 14 ? 0.0f : (c == 15 ? 50.0f : 100.0f); });
    std::vector<float> vec(qlt::ShapeSize, 0.0f);
    DARY *mag = nullptr, *ang = nullptr, *gx = nullptr, *gy = nullptr, *edges = nullptr;
    qlt::QLTcomputeShape(lcpos_, lrpos_, patch.get(), vec, mag, ang, gx, gy, edges);
    Image own[5] = {Image(mag), Image(ang), Image(gx), Image(gy), Image(edges)};
    for (const Image& img : own) {
        ASSERT_EQ(img->x(), 21u);
        ASSERT_EQ(img->y(), 21u);
    }
    EXPECT_EQ(mag->fel[5][15], 100.0f);
    // The differences are 50, 100 and 50 at columns 14 to 16, a peak one column wide. Without the
    // half step at column 15, columns 14 and 15 would tie.
    EXPECT_EQ(gx->fel[5][14], 50.0f);
    EXPECT_EQ(gy->fel[5][15], 0.0f);
    EXPECT_EQ(ang->fel[5][15], 0.0f);
    for (int r = 0; r < 21; ++r)
        for (int c = 0; c < 21; ++c)
            EXPECT_EQ(edges->fel[r][c], (c == 15 && r >= 1 && r <= 18) ? 100.0f : 0.0f);

    const std::vector<float> want = referenceForColumn(15, 100.0f, 1, 18);
    int nonzero = 0;
    for (int i = 0; i < qlt::ShapeSize; ++i) {
        EXPECT_NEAR(vec[i], want[i], 1.0f) << i;
        EXPECT_EQ(vec[i], std::trunc(vec[i]));
        nonzero += vec[i] > 0;
    }
    // Keeps two nearly empty descriptors from passing as a match. Votes can reach rings 1 and 2 in
    // sectors 1 to 3, six bins in all.
    EXPECT_GE(nonzero, 4);
}

TEST_F(ShapeDescriptorTest, Preconditions) {
    Image patch = floatImage(21, 21);
    Image narrow = floatImage(21, 20);
    std::vector<float> vec(qlt::ShapeSize, 0.0f), shorter(95, 0.0f);
    EXPECT_EQ(failedCheck([&] { qlt::QLTcomputeShape(lcpos_, lrpos_, patch.get(), shorter); }),
              "(int)vec.size() == _ShapeSize");
    EXPECT_EQ(failedCheck([&] { qlt::QLTcomputeShape(lcpos_, lrpos_, narrow.get(), vec); }),
              "img->x() == patch_width && img->y() == patch_height");
    // One row short, and passed in each matrix position in turn so that both checks are seen to
    // fire.
    qlt::PatchIndexMatrix small(20, 21);
    EXPECT_EQ(failedCheck([&] { qlt::QLTcomputeShape(small, lrpos_, patch.get(), vec); }),
              "patch_lcpos.size1() == patch_height && patch_lcpos.size2() == patch_width");
    EXPECT_EQ(failedCheck([&] { qlt::QLTcomputeShape(lcpos_, small, patch.get(), vec); }),
              "patch_lrpos.size1() == patch_height && patch_lrpos.size2() == patch_width");
    for (float v : vec) EXPECT_EQ(v, 0.0f);  // nothing was written by the stopped calls
}

}  // namespace
