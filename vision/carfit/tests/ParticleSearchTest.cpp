/*
 * Checks how one car configuration is scored and how the particle search as a whole behaves. The
 * Scoring fixture builds a tiny FitContext by hand, so the expected log scores can be worked out
 * on paper; score() runs on that shared state and leaves its findings per part in records. The
 * ParticleSearch and KnownPose tests take their context from carscene::make_context, run
 * run_particle_search on it and compare the outcome with the starting particles or with the pose
 * put into the scene. They capture stdout around these calls, and one capture has to be ended
 * before the next may begin.
 */
#include "carfit/testsupport/SyntheticScene.hpp"

#include "carfit/FitError.hpp"
#include "carfit/ParticleSearch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

namespace {

// A 10 x 8 image (canvas 30 x 24), three parts at the projected points 0, 1 and 2, two kept
// part scales, one occluder whose mask covers cell (99, 50).
class Scoring : public ::testing::Test {
protected:
    void SetUp() override {
        context.params = Parameters();
        context.params.NO_OF_PART_SCALES_TO_LOAD = 2;
        // The canvas is three times the image in each direction with the image in its middle
        // third, so an image pixel is the canvas position minus (10, 8). Point 0 at (12.2, 9.9)
        // therefore reads pixel (2, 1), with the fraction dropped.
        context.canvas = cv::Mat::zeros(24, 30, CV_8UC3);
        for (int k = 0; k < 3; ++k) {
            edge_ends e;
            e.end_a = e.end_b = k;
            context.parts.push_back(e);
            SCALES s;
            s.scale.assign(2, ROTATIONS());
            // 80 values are the 10 x 8 image. A part whose map a test leaves alone adds log(0.5 +
            // 1e-7) to the total.
            for (ROTATIONS& r : s.scale) r.rotation.assign(1, FLOAT_IMAGE{std::vector<float>(80, 0.5f)});
            context.score_maps.push_back(s);
        }
        context.occluders.count = 2;
        context.occluders.masks.resize(2);
        for (auto& m : context.occluders.masks) m.fill(0);
        // Row 50, column 99 of a 100 x 100 mask. Mask 0 stays empty, so nothing is hidden until a
        // test selects occluder 1.
        context.occluders.masks[1][50 * 100 + 99] = 1;
        config.occluder = 0;
        projected = {point(12.2, 9.9, 0), point(14.0, 12.0, 0), point(16.5, 13.0, 0)};
        // A point is placed in the mask relative to these bounds, x from 12 to 16.5 and y from 9
        // to 15: (16.5, 12) gives 100 * 4.5 / 4.5 = 100, held at 99, and 100 * 3 / 6 = 50.
        bounds = PointBounds{12.0f, 9.0f, 16.5f, 15.0f};
    }

    void set(int part, int scale, int x, int y, float v) {
        context.score_maps[part].scale[scale].rotation[0].pixel[y * 10 + x] = v;
    }

    float score() { return score_configuration(context, config, projected, bounds, records); }

    FitContext context;
    CarConfiguration config;
    std::vector<point> projected;
    PointBounds bounds;
    PartRecords records;
};

TEST_F(Scoring, BestScaleAndLogScores) {
    set(0, 0, 2, 1, 0.8f);
    set(0, 1, 2, 1, 0.8f);  // a tie: the first scale
    set(1, 1, 4, 4, 0.9f);
    set(2, 0, 6, 5, 0.0f);
    set(2, 1, 6, 5, 0.0f);
    // Part 1 wins at scale 1 because 0.9 beats the 0.5 fill of scale 0. Part 2 needs a zero at
    // both scales, since a single one would lose to that fill.
    const float total = score();
    EXPECT_EQ(records.scale_pp[0], 0);
    EXPECT_EQ(records.scale_pp[1], 1);
    EXPECT_EQ(records.out_of_imbound[0], 0);
    EXPECT_EQ(records.visibility[2], 1);
    EXPECT_FLOAT_EQ(records.partscore[0], std::log(0.8f + 1e-7));
    EXPECT_NEAR(records.partscore[2], -16.118, 1e-3) << "a score of 0 gives log(1e-7)";
    EXPECT_NEAR(total, std::log(0.8 + 1e-7) + std::log(0.9 + 1e-7) + std::log(1e-7), 1e-5);
}

TEST_F(Scoring, OccludedPartIgnoresTheMaps) {
    config.occluder = 1;  // covers the right edge (gx 100 -> 99) at mid height
    // At its usual y of 13 the part falls in mask row 66 and stays visible; y = 12 brings it to
    // row 50, the covered one.
    projected[2] = point(16.5, 12.0, 0);
    const float total = score();
    // A hidden part gets scale -1, the marker -1000 and a fixed score, which leaves just two log
    // terms from the maps in the total.
    EXPECT_EQ(records.visibility[2], 0);
    EXPECT_EQ(records.scale_pp[2], -1);
    EXPECT_EQ(records.out_of_imbound[2], -1000);
    EXPECT_FLOAT_EQ(records.partscore[2], -2.5257287f);
    EXPECT_NEAR(total, 2 * std::log(0.5 + 1e-7) - 2.5257286443082556, 1e-5);
}

TEST_F(Scoring, PartsOutsideTheImageMakeTheTotalNotANumber) {
    projected[0] = point(9.5, 12.0, 0);  // image column -1
    EXPECT_TRUE(std::isnan(score()));
    EXPECT_EQ(records.out_of_imbound[0], 1);
    // The scale reads 0 here, the same as for a part that won at scale 0, so out_of_imbound is
    // what tells the two apart.
    EXPECT_EQ(records.scale_pp[0], 0);
    projected[0] = point(10.7, 12.0, 0);  // image column 0
    EXPECT_FALSE(std::isnan(score()));
    EXPECT_EQ(records.out_of_imbound[0], 0);
}

TEST_F(Scoring, NegativeScoresAreNeverAccepted) {
    set(1, 0, 4, 4, -0.3f);
    set(1, 1, 4, 4, -0.2f);
    // Even the better value gives log(-0.2 + 1e-7), which is not a number and carries over into
    // the sum. Both scales had to be negative, or the 0.5 fill would have won.
    EXPECT_TRUE(std::isnan(score()));
}

TEST(ParticleSearch, OneRoundNeverMovesAParticle) {
    carscene::SceneOptions o;
    o.layers = 2;
    o.particles = 6;
    o.rounds = 1;
    carscene::Scene scene;
    ::testing::internal::CaptureStdout();
    const FitContext context = carscene::make_context(o, scene);
    // Has to be the seed run_particle_search itself starts from, otherwise the two sets of
    // starting particles could not match.
    std::int64_t seed = -12345;
    const std::vector<CarConfiguration> start = initial_particles(context, &seed);
    const SearchResult result = run_particle_search(context);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(result.particles.size(), 6u);
    for (std::size_t i = 0; i < start.size(); ++i) {
        EXPECT_EQ(result.particles[i].values, start[i].values) << "particle " << i;
        EXPECT_EQ(result.particles[i].offset_x, start[i].offset_x);
        EXPECT_TRUE(result.accepted[i]);
    }
    EXPECT_EQ(start[0].values.back(), 1.0f) << "particle 0 starts at scale 1";
    EXPECT_FLOAT_EQ(start[0].values[7], 290.0f) << "centre of the azimuth window";
}

struct PoseCase {
    const char* name;
    int listed_viewpoint;
    float azimuth;  // the true geometric azimuth
};

// Degrees between two azimuths, whichever turn is shorter.
double azimuth_gap(double a, double b) {
    // fmod takes off whole turns first: 290 and -80 differ by 370, which leaves 10. For 350 and 10
    // the difference of 340 becomes 360 - 340 = 20.
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// GoogleTest finds this by its name and uses it to print the parameter when a case fails.
void PrintTo(const PoseCase& c, std::ostream* os) {
    *os << c.name << " (viewpoint " << c.listed_viewpoint << ", azimuth " << c.azimuth << ")";
}

class KnownPose : public ::testing::TestWithParam<PoseCase> {};

TEST_P(KnownPose, SearchRecoversIt) {
    carscene::SceneOptions o;
    o.layers = 3;
    o.particles = 30;
    o.rounds = 10;
    o.listed_viewpoint = GetParam().listed_viewpoint;
    o.azimuth = GetParam().azimuth;
    carscene::Scene scene;
    ::testing::internal::CaptureStdout();
    const FitContext context = carscene::make_context(o, scene);
    SearchResult result;
    try {
        result = run_particle_search(context);
    } catch (const FitError& e) {
        ::testing::internal::GetCapturedStdout();
        // FAIL() returns from the test at once, so the capture is ended before it.
        FAIL() << "window " << context.params.AZIMUTH_MIN << " .. " << context.params.AZIMUTH_MAX
               << ": " << e.what();
    }
    ::testing::internal::GetCapturedStdout();
    const CarConfiguration& fit = result.particles[result.fit_index];
    // Offsets are counted from the middle of the canvas, while the scene gives its centre in
    // canvas pixels.
    const float cx = context.canvas.cols * 0.5f + fit.offset_x;
    const float cy = context.canvas.rows * 0.5f + fit.offset_y;
    EXPECT_NEAR(cx, scene.centre_x, 3.0);
    EXPECT_NEAR(cy, scene.centre_y, 3.0);
    // Compared as directions, not as numbers, because the fit may hold 280 where the scene says
    // -80.
    EXPECT_LT(azimuth_gap(fit.values[7], scene.azimuth), 22.5) << "fit azimuth " << fit.values[7];
    for (int k = 0; k < static_cast<int>(context.parts.size()); ++k)
        EXPECT_EQ(result.records[result.fit_index].visibility[k], 1);
}

// Viewpoint 225 gives the window -90 .. 0: a particle below -70 is kept as 270 .. 290 between
// rounds and must still be stepped from its place inside the window.
INSTANTIATE_TEST_SUITE_P(
    ParticleSearch, KnownPose,
    ::testing::Values(PoseCase{"WindowOfPositiveAngles", 200, 310.0f},
                      PoseCase{"WindowDownToMinus90", 225, -80.0f}),
    [](const ::testing::TestParamInfo<PoseCase>& info) { return std::string(info.param.name); });

TEST(ParticleSearch, NothingScorableIsAnError) {
    carscene::SceneOptions o;
    o.layers = 1;
    o.particles = 3;
    o.rounds = 2;
    carscene::Scene scene;
    ::testing::internal::CaptureStdout();
    FitContext context = carscene::make_context(o, scene);
    // Positive scores turn negative, so their logarithm is not a number and the search is left
    // without a particle it can accept.
    for (SCALES& s : context.score_maps)
        for (ROTATIONS& r : s.scale)
            for (float& v : r.rotation[0].pixel) v = -v;
    EXPECT_THROW(run_particle_search(context), FitError);
    ::testing::internal::GetCapturedStdout();
}

}  // namespace
