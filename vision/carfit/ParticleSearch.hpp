// The layered particle search of a fit and the scoring of one configuration against the part
// score maps.
#ifndef CARFIT_PARTICLESEARCH_HPP
#define CARFIT_PARTICLESEARCH_HPP

#include "carfit/CarConfiguration.hpp"
#include "carfit/FitSetup.hpp"
#include "carfit/ObjectAlignment.hpp"
#include "carfit/Parameters.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core/mat.hpp>

// The most parts a viewpoint list has; the per-part tables have this many columns.
constexpr int kMaxParts = 36;

// What one evaluation found for each part of the list.
struct PartRecords {
    // 1 where the occluder mask leaves the part free.
    std::array<int, kMaxParts> visibility;
    // 0 inside the image, 1 outside, -1000 when not looked up (occluded).
    std::array<int, kMaxParts> out_of_imbound;
    // Index into the part-scale window of the best score, -1 when occluded.
    std::array<int, kMaxParts> scale_pp;
    // Natural log of the part's score (+1e-7); log(0.08) when occluded.
    std::array<float, kMaxParts> partscore;

    // Records of a particle no configuration of which was accepted yet: not visible, not
    // looked up, no scale, part score -1000.
    PartRecords();
};

// Bounds of the projected points, canvas pixels.
struct PointBounds {
    float min_x, min_y, max_x, max_y;
};

// Everything the search reads: fixed before it starts.
struct FitContext {
    // With the azimuth window and the boxes moved onto the canvas and clamped.
    Parameters params;
    int object_class = 0;
    std::vector<edge_ends> parts;
    std::vector<SCALES> score_maps;
    Occluders occluders;
    ShapeVector mean;
    ComponentMatrix components;
    std::vector<double> variances;
    // The search canvas: three times the image's width and height.
    cv::Mat canvas;
    // Size of the clamped object box, pixels.
    float bw = 0.0f;
    float bh = 0.0f;
    float global_scale = 1.0f;
};

struct SearchResult {
    std::vector<CarConfiguration> particles;
    // Per particle: the records of its best accepted configuration.
    std::vector<PartRecords> records;
    // Per particle: whether any configuration of its rounds was ever accepted.
    std::vector<bool> accepted;
    // The particle with the greatest score (the lowest index of equal ones).
    int fit_index = 0;
};

// The model of a configuration posed and placed on the canvas: the mesh after the rotations,
// its projected points and the placement box. The elevation fold (elevation above 90) is
// applied to configuration itself, as the search keeps it.
struct PosedModel {
    Mesh mesh;
    std::vector<point> projected;
    std::vector<bool> visible;
    float x_left = 0, y_top = 0, x_right = 0, y_bottom = 0;
};
void pose_configuration(const FitContext& context, CarConfiguration& configuration,
                        bool with_topology, cv::Mat& image, bool draw, PosedModel& model);

// Bounds of the projected points, each lowered or raised strictly from its start: 100000 for
// the minima, -10000 for max x and max_y_start for max y (the search starts it at -10000, the
// outputs at -100000).
PointBounds bounds_of(const std::vector<point>& projected, float max_y_start);

// Total log score of a posed configuration; fills records for every part of the list.
float score_configuration(const FitContext& context, const CarConfiguration& configuration,
                          const std::vector<point>& projected, const PointBounds& bounds,
                          PartRecords& records);

// The first particles, seeded from -12345 (seed is left where the draws put it), and the
// standard deviations of the random steps.
std::vector<CarConfiguration> initial_particles(const FitContext& context, std::int64_t* seed);
std::vector<float> step_sizes_for(const FitContext& context);

// Runs NO_OF_LAYERS layers of NO_OF_ROUNDS random steps for every particle and picks the fit.
// Throws FitError when no configuration of any particle could be scored (a part outside the
// image in every configuration, or score maps with negative values).
SearchResult run_particle_search(const FitContext& context);

#endif
