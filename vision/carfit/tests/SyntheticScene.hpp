// A complete working directory for one carfit run on a known pose: image, configuration file,
// image list, occluder file, a hand-made mean car as the shape model, and score-grid files
// whose scores peak where the parts of the pose project. Shared by the tests and the benchmark.
#ifndef CARFIT_TESTS_SYNTHETICSCENE_HPP
#define CARFIT_TESTS_SYNTHETICSCENE_HPP

#include "carfit/ObjectAlignment.hpp"
#include "carfit/ParticleSearch.hpp"

#include <string>
#include <vector>

namespace synthetic {

struct SceneOptions {
    int layers = 3;
    int particles = 50;
    int rounds = 10;
    int image_width = 200;
    int image_height = 150;
    // Appearance viewpoint written to the image list.
    int listed_viewpoint = 200;
    // The true pose: geometric azimuth, elevation, scale factor and the shift of the model box
    // centre from the centre of the listed box, pixels.
    float azimuth = 310.0f;
    float elevation = 10.0f;
    float scale = 1.0f;
    float shift_x = 4.0f;
    float shift_y = -3.0f;
    // Score grids: the score of a part falls off from 1 at its projected position with this
    // spread (pixels) down to the floor.
    float spread = 4.0f;
    float floor = 0.001f;
};

struct Scene {
    std::string dir;            // working directory; results go to dir + "/results/"
    std::vector<std::string> args;  // carfit's options, without the program name
    // The true model box centre in canvas pixels (image pixels + image width / height).
    float centre_x = 0.0f;
    float centre_y = 0.0f;
    float azimuth = 0.0f;
    // Image-frame positions of the parts of the viewpoint list under the true pose.
    std::vector<float> part_x, part_y;
};

// The mean car of the scene's shape model: 60 values, left side at x = -0.9, right at 0.9.
ShapeVector mean_car();

// Writes config/{mean,variance,pc}_pca.txt under dir: the mean car, small variances and the
// identity as components.
void write_shape_model(const std::string& dir);

// Writes config/occluders.txt: one occluder that covers nothing.
void write_free_occluder(const std::string& dir);

// The fit's context as carfit builds it from the scene's files (score maps already in the image
// frame), with the truth of the scene in scene; dir stays empty and args unset.
FitContext make_context(const SceneOptions& options, Scene& scene);

// Writes everything into dir (created, with config/, grids/ and results/).
Scene make_scene(const std::string& dir, const SceneOptions& options);

// Lines of a text file.
std::vector<std::string> read_lines(const std::string& path);

}  // namespace synthetic

#endif
