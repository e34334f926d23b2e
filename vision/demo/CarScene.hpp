// The demo's synthetic car scenes: gray images of the wireframe car drawn at known poses, with
// everything the part detector (partrun) and the car-model fitting (carfit) read to process
// them, and the truth that the fit is checked against.
//
// A scene folder, the working directory of every program of the demo:
//   config/mean_pca.txt, pc_pca.txt, variance_pca.txt   the shape model (kept when present)
//   config/occluders.txt
//   images/train_<k:3>.png, images/test_<k:3>.png
//   lists/train.al, lists/test.al       annotation lists (XML): one box per car, one key point
//                                       per visible part, numbered like the score-grid files
//   exp/car.txt, exp/parts.txt, exp/abc.txt   experiment, part configuration, detector
//   exp/config/window_param.txt         the part windows, found beside the experiment
//   forest/car_forest.conf              the forest's hyper-parameters (training files in forest/)
//   carfit/carfit.conf, carfit/images.txt     carfit's configuration and image list
//   results/                            carfit's results (RESULT_LOCATION)
//   truth.txt                           the pose and listed hypothesis of every test image
//   scene.txt                           the image size and carfit's search settings
// and, once the programs ran: forest/train.data, train.labels, car_forest.xml (car_demo_train),
// log/car/test_scoregrid/ (partrun), synthetic/, carfit/carfit_synthetic.conf and
// results_synthetic/ (car_demo_data synthetic).
//
// Geometry follows carfit: a pose is a geometric azimuth (the appearance angle of the image
// list plus 90 degrees), an elevation, carfit's global scale factor and the centre of the model
// box; the car is drawn by carfit's own wireframe and projection code, so part positions are
// those the fit scores.
#ifndef DEMO_CARSCENE_HPP
#define DEMO_CARSCENE_HPP

#include "carfit/testsupport/CarModel.hpp"

#include <random>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace car_demo {

// Parts of the car: 36, numbered like the score-grid files.
const int kNumParts = 36;

// The model vertex of each part (the inverse of carfit's part table).
int part_vertex(int part);

// Part numbers of carfit's part list for an appearance viewpoint, in the list's order.
std::vector<int> listed_parts(int viewpoint);

// The appearance angle, 0..359, of a geometric azimuth.
int appearance_angle(float azimuth);

// The multiple of 45 degrees nearest to an appearance angle, 0..315.
int view_sector(int appearance);

// Smallest difference of two angles, degrees, 0..180.
float angle_difference(float a, float b);

struct Pose {
    std::vector<float> shape = std::vector<float>(7, 0.0f);  // carfit's 7 shape coefficients
    float azimuth = 90.0f;   // geometric degrees
    float elevation = 8.0f;  // degrees
    float scale = 1.0f;      // the car is scale times the box width wide
    float centre_x = 0.0f;   // centre of the model box, image pixels
    float centre_y = 0.0f;
};

// The object hypothesis of carfit's image list: a box and an appearance viewpoint.
struct Hypothesis {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int viewpoint = 0;
};

struct SceneImage {
    std::string name;  // relative to the scene folder
    Pose pose;
    Hypothesis hypothesis;
    // Image positions of all 36 parts under the pose, and the parts carfit's list holds for the
    // image's appearance angle.
    std::vector<float> part_x, part_y;
    std::vector<int> visible;
};

struct SceneSettings {
    int width = 320;
    int height = 240;
    int train_per_sector = 3;  // training images per 45-degree sector
    int test_images = 8;       // test images, one sector after the other
    float car_length = 0.6f;   // length of the car in a side view, share of the image width
    unsigned seed = 1;
    // The forest's size (hyper-parameter file).
    int trees = 40;
    int depth = 20;
    // carfit's search.
    int layers = 4;
    int particles = 100;
    int rounds = 20;
};

// The model, posed and projected as carfit projects it.
class CarProjector {
public:
    CarProjector(const carscene::ShapeModel& model, int image_width, int image_height);

    // Part positions and the bounds of all vertices (image pixels) of the pose with the model
    // box bw x bh; with an image (8-bit gray, the image size) the car is also drawn into it over
    // what it holds, farthest faces first, body being the paint's gray level.
    void project(const Pose& pose, float bw, float bh, std::vector<float>& part_x,
                 std::vector<float>& part_y, float& min_x, float& min_y, float& max_x,
                 float& max_y, cv::Mat* image = nullptr, int body = 0) const;

    // Horizontal extent of the posed car over its length, from its rotated vertices.
    float width_over_length(const Pose& pose) const;

    int width() const { return width_; }
    int height() const { return height_; }

private:
    carscene::ShapeModel model_;
    int width_, height_;
};

struct Scene {
    SceneSettings settings;
    std::vector<SceneImage> train, test;
};

// Writes the whole scene folder (see the top of this file). The shape model of config/ is used
// when its three files exist, else the hand-made model is written there. Throws
// std::runtime_error naming a file that cannot be written.
Scene write_scene(const std::string& folder, const SceneSettings& settings);

// The scene's test images and their truth as written in truth.txt and scene.txt, with the part
// positions recomputed from the shape model of config/. Throws std::runtime_error naming the
// file and line of a malformed truth file.
Scene read_scene(const std::string& folder);

// Score grids made directly from the projected parts of test image image_no: for every listed
// part, a map of the image's size peaking with 1 at the part's true position (Gaussian of
// spread pixels over a floor of 0.001), identity transforms, the scene's two part scales;
// written as <folder>/synthetic/imgidx<i>-pidx<p>-o0-scoregrid.cxd, with
// carfit/carfit_synthetic.conf that reads them and writes to results_synthetic/.
void write_synthetic_grids(const std::string& folder, int image_no, float spread);

// What carfit wrote for image image_no: the last record of <results>/result_new2.txt.
struct Fit {
    float azimuth = 0, elevation = 0, scale = 0;
    float centre_x = 0, centre_y = 0;  // model box centre, image pixels
    float score = 0;
};
// Throws std::runtime_error when the file holds no complete record of the image.
Fit read_fit(const std::string& results_folder, int image_no, int image_width, int image_height);

}  // namespace car_demo

#endif
