// Synthetic car scenes for carfit: score grids whose scores peak where the parts of a known
// pose of the hand-made car project, and a complete working folder for one carfit run on
// them (image, configuration file, image list, occluder file, shape model, score-grid files).
// carfit's tests and benchmark fit such a scene; the vision demo writes its score grids with
// the same functions.
#ifndef CARFIT_TESTSUPPORT_SYNTHETICSCENE_HPP
#define CARFIT_TESTSUPPORT_SYNTHETICSCENE_HPP

#include "carfit/ObjectAlignment.hpp"
#include "carfit/ParticleSearch.hpp"

#include "partdetect/common/FloatGrid.hpp"

#include <string>
#include <vector>

namespace carscene {

struct SceneOptions {
    int layers = 3;
    int particles = 50;
    int rounds = 10;
    int image_width = 200;
    int image_height = 150;
    // Appearance viewpoint written to the image list.
    int listed_viewpoint = 200;
    // The true pose: geometric azimuth, elevation, scale factor and the shift of the model box
    // centre from the centre of the listed box, pixels; the shape is the mean car.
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
    std::string dir;                // working folder; results go to dir + "/results/"
    std::vector<std::string> args;  // carfit's options, without the program name
    // The true model box centre in canvas pixels (image pixels + image width / height).
    float centre_x = 0.0f;
    float centre_y = 0.0f;
    float azimuth = 0.0f;
    // Image-frame positions of the parts of the viewpoint list under the true pose.
    std::vector<float> part_x, part_y;
};

// The configuration of a pose of the car: the shape coefficients (7; missing ones are 0), the
// geometric azimuth, the elevation, the scale factor, and the model box centre (x, y) in the
// pixels of an image of width x height, which carfit's canvas holds in its centre block.
CarConfiguration configuration_of(const std::vector<float>& shape, float azimuth,
                                  float elevation, float scale, float x, float y, int width,
                                  int height);

// The score map of one part over an image of width x height, row-major: floor plus a Gaussian
// of the spread (pixels) around the part's position (x, y).
std::vector<float> part_score_map(int width, int height, float x, float y, float spread,
                                  float floor);

// Writes a score-grid file as partrun writes it, read back by carfit: the grid at each of the
// part scales (one rotation each) and identity transforms, so that grid cells are image
// pixels. Throws std::runtime_error naming the file when it cannot be written.
void write_score_grid(const std::string& path, const FloatGrid2& grid, int scales);

// Writes config/occluders.txt under dir: one occluder that covers nothing.
void write_free_occluder(const std::string& dir);

// The fit's context as carfit builds it from the scene's files (score maps already in the image
// frame), with the truth of the scene in scene; dir stays empty and args unset.
FitContext make_context(const SceneOptions& options, Scene& scene);

// Writes everything into dir (created, with config/, grids/ and results/).
Scene make_scene(const std::string& dir, const SceneOptions& options);

// Creates the folder (its parent must exist); throws std::runtime_error naming it on failure.
void make_dir(const std::string& path);

// Writes text to a file; throws std::runtime_error naming it on failure.
void write_text(const std::string& path, const std::string& text);

// Lines of a text file.
std::vector<std::string> read_lines(const std::string& path);

}  // namespace carscene

#endif
