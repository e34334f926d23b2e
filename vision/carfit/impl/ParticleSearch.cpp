/*
 * Fits a shape model to an image by random search. initial_particles makes the starting guesses;
 * run_particle_search then varies each one layer by layer, poses and projects it with
 * pose_configuration, and has score_configuration sum the log scores of its parts. The best
 * configuration of a layer is where the next layer starts, and the highest-scoring particle is the
 * fit. A configuration's values hold the shape coefficients, then azimuth, elevation and, last,
 * scale; the functions here rely on that order.
 */
#include "carfit/ParticleSearch.hpp"

#include "OccluderMask.hpp"

#include "carfit/FitError.hpp"

#include <cmath>
#include <cstdio>

namespace {

// log(0.08): the score of a part the occluder hides.
constexpr double kOccludedLogScore = -2.5257286443082556;

}  // namespace

// Starting marks for every slot. score_configuration overwrites only the slots of the parts it is
// given, so the rest keep these values.
PartRecords::PartRecords() {
    visibility.fill(0);
    out_of_imbound.fill(-1000);
    scale_pp.fill(-1);
    partscore.fill(-1000.0f);
}

// Besides filling model this may change c: an elevation above 90 is rewritten in place, and the
// caller goes on with the new angles.
void pose_configuration(const FitContext& context, CarConfiguration& c, bool with_topology,
                        cv::Mat& image, bool draw, PosedModel& model) {
    ShapeVector shape;
    ObjectAlignment::ApplyShapeConfiguration(context.mean, context.components, context.variances,
                                             c, shape, context.object_class);
    ObjectAlignment::Vertex_list_to_Mesh(model.mesh, shape, context.object_class, with_topology);
    const int K = c.shape_count;
    if (c.values.size() < static_cast<std::size_t>(K) + 3)
        throw FitError("a configuration lacks its azimuth, elevation or scale");
    float& azimuth = c.values[K];
    float& elevation = c.values[K + 1];
    // Folds an elevation past the top over to the other side: azimuth 30 with elevation 100
    // becomes 210 with 80.
    if (elevation > 90) {
        azimuth += 180;
        elevation = 180 - elevation;
        std::printf("Greater elevation than 90\n");
        std::fflush(stdout);
    }
    // Azimuth has to come before elevation, as rotations about different axes do not commute.
    model.mesh.Rotate_around_axis(azimuth, Y_AXIS, true);
    if (c.angle_count == 2) model.mesh.Rotate_around_axis(elevation, X_AXIS, true);
    const double cols = context.canvas.cols;
    const double rows = context.canvas.rows;
    // The box is centred on the canvas centre plus the offset: 1500 columns, offset 50 and bw 200
    // give 700 to 900.
    model.x_left = static_cast<float>(cols * 0.5 + c.offset_x - context.bw * 0.5f);
    model.x_right = static_cast<float>(cols * 0.5 + c.offset_x + context.bw * 0.5f);
    model.y_top = static_cast<float>(rows * 0.5 + c.offset_y - context.bh * 0.5f);
    model.y_bottom = static_cast<float>(rows * 0.5 + c.offset_y + context.bh * 0.5f);
    const float perspective = static_cast<float>(context.global_scale + 0.8);
    ObjectAlignment::Project_in_image(model.mesh, model.projected, model.visible, model.x_left,
                                      model.y_top, model.x_right, model.y_bottom, c.values.back(),
                                      image, draw, perspective, context.object_class);
}

// The limits start far out so that ordinary points replace them; with no points they come back
// unchanged.
PointBounds bounds_of(const std::vector<point>& projected, float max_y_start) {
    PointBounds b{100000.0f, 100000.0f, -10000.0f, max_y_start};
    for (const point& p : projected) {
        if (p.x < b.min_x) b.min_x = static_cast<float>(p.x);
        if (p.y < b.min_y) b.min_y = static_cast<float>(p.y);
        if (p.x > b.max_x) b.max_x = static_cast<float>(p.x);
        if (p.y > b.max_y) b.max_y = static_cast<float>(p.y);
    }
    return b;
}

// Returns the sum of the parts' log scores and writes one record per part to r. The sum is not a
// number once an unhidden part lies outside the score maps, which the search treats as a
// rejection.
float score_configuration(const FitContext& context, const CarConfiguration& c,
                          const std::vector<point>& projected, const PointBounds& bounds,
                          PartRecords& r) {
    // The score maps cover the middle third of the canvas in each direction: with 1500 columns W
    // is 500, and cx 620.7 reads map column 120.
    const int W = context.canvas.cols / 3;
    const int H = context.canvas.rows / 3;
    const int to_load = context.params.NO_OF_PART_SCALES_TO_LOAD;
    if (context.parts.size() > static_cast<std::size_t>(kMaxParts))
        throw FitError("a part list of more than 36 parts cannot be scored");
    if (c.occluder < 0 || c.occluder >= context.occluders.count)
        throw FitError("occluder " + std::to_string(c.occluder) + " does not exist");
    float total = 0.0f;
    for (std::size_t k = 0; k < context.parts.size(); ++k) {
        r.out_of_imbound[k] = -1000;
        r.visibility[k] = 1;
        r.partscore[k] = -1000.0f;
        r.scale_pp[k] = 0;
        const int a = context.parts[k].end_a;
        const int b = context.parts[k].end_b;
        if (a < 0 || b < 0 || static_cast<std::size_t>(a) >= projected.size() ||
            static_cast<std::size_t>(b) >= projected.size())
            throw FitError("part " + std::to_string(k) + " names a vertex the model lacks");
        const double cx = (projected[a].x + projected[b].x) / 2;
        const double cy = (projected[a].y + projected[b].y) / 2;
        // The mask is stretched over the bounds of the projected model: a part 50 into a width of
        // 200 falls in cell 25.
        const int gx = carfit_mask::mask_cell(cx - bounds.min_x, bounds.max_x - bounds.min_x);
        const int gy = carfit_mask::mask_cell(cy - bounds.min_y, bounds.max_y - bounds.min_y);
        // A hidden part gets a fixed score without a look at the maps, so it may lie outside the
        // image and still not spoil the total.
        if (context.occluders.covered(c.occluder, gx, gy)) {
            r.visibility[k] = 0;
            r.scale_pp[k] = -1;
            r.partscore[k] = static_cast<float>(kOccludedLogScore);
            total = static_cast<float>(total + kOccludedLogScore);
            continue;
        }
        double best = -100000.0;
        if (to_load != 0) {
            // Converting an undefined or huge double to int is undefined behaviour, so such
            // positions become -1 and fail the range test below.
            const bool finite = std::fabs(cx) < 1e9 && std::fabs(cy) < 1e9;
            const int x = finite ? static_cast<int>(cx) - W : -1;
            const int y = finite ? static_cast<int>(cy) - H : -1;
            if (x >= 0 && x < W && y >= 0 && y < H) {
                const SCALES& maps = context.score_maps[k];
                for (int j = 0; j < to_load; ++j) {
                    r.out_of_imbound[k] = 0;
                    const float v = maps.scale[j].rotation[0].pixel[static_cast<std::size_t>(y) * W + x];
                    if (static_cast<double>(v) > best) {
                        best = v;
                        r.scale_pp[k] = j;
                    }
                }
            } else {
                r.out_of_imbound[k] = 1;
                // A negative value makes the logarithm below not a number, and the total with it.
                best = -1000;
                r.scale_pp[k] = 0;
            }
        }
        // The small addend keeps the logarithm finite for a score of 0, which counts about -16.1;
        // a score of 0.5 counts about -0.69.
        const double log_score = std::log(best + 1e-7);
        r.partscore[k] = static_cast<float>(log_score);
        total = static_cast<float>(total + log_score);
    }
    return total;
}

// Each particle starts with 7 random shape coefficients, angles in the middle of their ranges and
// the centre of the full box as position. The first takes scale 1 without a draw, the others a
// random scale around 1.
std::vector<CarConfiguration> initial_particles(const FitContext& context, std::int64_t* seed) {
    const Parameters& p = context.params;
    const double cols = context.canvas.cols;
    const double rows = context.canvas.rows;
    std::vector<CarConfiguration> particles(p.NO_OF_SAMPLING_PARTICLES);
    for (std::size_t i = 0; i < particles.size(); ++i) {
        CarConfiguration& c = particles[i];
        for (int j = 0; j < 7; ++j)
            c.values.push_back(static_cast<float>(1.5 * ObjectAlignment::gasdev(seed)));
        c.values.push_back(static_cast<float>((p.AZIMUTH_MIN + p.AZIMUTH_MAX) * 0.5));
        c.values.push_back(static_cast<float>((p.ELEVATION_MIN + p.ELEVATION_MAX) * 0.5));
        if (i == 0)
            c.values.push_back(1.0f);
        else
            c.values.push_back(static_cast<float>(
                ObjectAlignment::gasdev(seed) * (p.GLOBAL_SCALE_MAX - 1) * 0.7 + 1));
        c.shape_count = 7;
        c.angle_count = 2;
        c.score = -1e9f;
        c.offset_x = static_cast<float>((p.X1_fullbbx + p.X2_fullbbx) * 0.5 - cols * 0.5);
        c.offset_y = static_cast<float>((p.Y1_fullbbx + p.Y2_fullbbx) * 0.5 - rows * 0.5);
        c.occluder = 0;
    }
    return particles;
}

// Twelve steps, in the order of a configuration's values followed by its x and y offsets: 7 for
// shape, then azimuth, elevation, scale, and a tenth of the box width and height.
std::vector<float> step_sizes_for(const FitContext& context) {
    const Parameters& p = context.params;
    std::vector<float> steps(7, 0.5f);
    steps.push_back(20.0f);
    steps.push_back(7.0f);
    steps.push_back(static_cast<float>((p.GLOBAL_SCALE_MAX - 1) * 0.7));
    steps.push_back(static_cast<float>(0.1 * (p.X2_fullbbx - p.X1_fullbbx)));
    steps.push_back(static_cast<float>(0.1 * (p.Y2_fullbbx - p.Y1_fullbbx)));
    return steps;
}

SearchResult run_particle_search(const FitContext& context) {
    const Parameters& p = context.params;
    // Only printed; the search does not use it.
    double poselet_area = 0;
    for (int i = 0; i < p.NO_OF_POSELETS && i < kMaxPoselets; ++i)
        poselet_area += (p.X2_poseletbbx[i] - p.X1_poseletbbx[i]) *
                        (p.Y2_poseletbbx[i] - p.Y1_poseletbbx[i]);
    std::printf("Total poselet area = %f\n", poselet_area);

    // One seed runs through all the draws, so adding, dropping or reordering a draw changes the
    // ones that follow.
    std::int64_t seed = -12345;
    SearchResult result;
    result.particles = initial_particles(context, &seed);
    const std::vector<float> steps = step_sizes_for(context);
    result.records.assign(result.particles.size(), PartRecords());
    result.accepted.assign(result.particles.size(), false);
    const int cols = context.canvas.cols;
    const int rows = context.canvas.rows;
    std::printf("LOADED***");
    std::printf("rows = %d, cols = %d - height = %d, width = %d", rows, cols, rows, cols);

    cv::Mat canvas = context.canvas;  // a header on the same pixels: the search draws nothing
    CarConfiguration working;
    PosedModel model;
    PartRecords records;
    for (int layer = 0; layer < p.NO_OF_LAYERS; ++layer) {
        std::printf("layer = %d\n", layer);
        for (std::size_t i = 0; i < result.particles.size(); ++i) {
            CarConfiguration& particle = result.particles[i];
            const int K = particle.shape_count;
            double best_score = -1e11;
            CarConfiguration best = particle;
            for (int round = 0; round < p.NO_OF_ROUNDS; ++round) {
                // Scoring stored a negative azimuth + 360: step it from inside the window again.
                if (p.AZIMUTH_MIN < 0 && particle.values[K] >= 360 + p.AZIMUTH_MIN)
                    particle.values[K] -= 360;
                ObjectAlignment::GenerateRandomConfiguration2(
                    particle, working, steps, &seed, static_cast<float>(cols),
                    static_cast<float>(rows), context.bw, context.bh, p.AZIMUTH_MIN,
                    p.AZIMUTH_MAX, p.ELEVATION_MIN, p.ELEVATION_MAX, p.GLOBAL_SCALE_MIN,
                    p.GLOBAL_SCALE_MAX, p, context.occluders.count, context.occluders.table);
                // Round 0 scores the particle itself, so a layer can keep it against worse
                // proposals. The proposal made above is discarded, but its random draws are spent.
                if (round == 0) working = particle;
                pose_configuration(context, working, false, canvas, false, model);
                const PointBounds bounds = bounds_of(model.projected, -10000.0f);
                // Done after posing, so the mesh was turned by the original angle. An azimuth of
                // -10 is stored as 350, and the test at the top of the loop turns it back to -10
                // for a window that starts at -30.
                if (working.values[K] < 0) working.values[K] += 360;
                const float total =
                    score_configuration(context, working, model.projected, bounds, records);
                // A comparison with a value that is not a number is false, so such a configuration
                // is never accepted.
                if (static_cast<double>(total) > best_score) {
                    best = working;
                    best.score = total;
                    result.records[i] = records;
                    result.accepted[i] = true;
                    best_score = total;
                }
            }
            particle = best;
        }
    }

    std::printf("ParticlePacksize = %d, particle_number = %d",
                static_cast<int>(result.particles.size()), 0);
    // Ties go to the lowest index. Particles that were never accepted still carry their initial
    // score of -1e9.
    int fit = 0;
    for (std::size_t i = 1; i < result.particles.size(); ++i)
        if (result.particles[i].score > result.particles[fit].score) fit = static_cast<int>(i);
    result.fit_index = fit;
    std::printf("\n***SCORE = %f", result.particles[fit].score);
    std::printf("\nDisplaying particle = %d\n", fit);
    for (float v : result.particles[fit].values) std::printf("%f\t", v);
    std::fflush(stdout);
    // Accepted totals lie far above -1e9, so if the winner was not accepted, no particle was.
    if (!result.accepted[fit])
        throw FitError(
            "no configuration of the search could be scored: every one had a part outside the "
            "image or a score that is not a positive number; the score grids must hold scores "
            ">= 0 (forest ratios or sigmoid probabilities)");
    return result;
}
