/*
 * Draws random car poses as gray images, writes them with the lists, configurations and truth that
 * the detector and the fit read, and reads the truth and the fit's results back. write_scene picks
 * a viewing angle per image, draw_image adds a random pose and tries placements, and
 * render_scene_image projects, draws and labels the car. CarProjector does each projection, so
 * drawn pixels, annotated parts and the positions recomputed by read_scene rest on one geometry.
 * Paths inside the written files are relative to the scene folder. Images come from seeded random
 * streams, so the order of random draws is part of the result.
 */
#include "demo/CarScene.hpp"

#include "carfit/FitOutputs.hpp"
#include "carfit/ParticleSearch.hpp"
#include "carfit/ScoreMaps.hpp"
#include "carfit/testsupport/SyntheticScene.hpp"

#include "annotation/AnnotationList.hpp"
#include "common/InputFile.hpp"
#include "partdetect/common/FloatGrid.hpp"
#include "partdetect/common/ValueFromIndex.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace car_demo {

namespace {

// The detector's scales: the bin centres of [0.9, 1.1] in two steps, 0.95 and 1.05.
const double kMinObjectScale = 0.9;
const double kMaxObjectScale = 1.1;
const int kScaleSteps = 2;
// Part windows of 40 x 40 pixels at scale 1 with the part in the middle: 40 / desc_step + 1 =
// 6 descriptors per axis, the 36 descriptors a forest row holds.
const int kWindowSize = 40;
const int kDescStep = 8;
const int kDescSize = 10;

// A directory or other special file of that name counts as absent, and so does a path that cannot
// be examined.
bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// fmt must hold exactly one conversion, for a double. Text beyond 63 characters is cut.
std::string format(const char* fmt, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, v);
    return buffer;
}

// 7 becomes "007"; numbers above 999 keep all their digits.
std::string three_digits(int k) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%03d", k);
    return buffer;
}

CarConfiguration configuration_of(const Pose& pose, int width, int height) {
    return carscene::configuration_of(pose.shape, pose.azimuth, pose.elevation, pose.scale,
                                      pose.centre_x, pose.centre_y, width, height);
}

// Gray level of a face lit from above, the front left and the viewer's side.
double shade(const point& a, const point& b, const point& c) {
    // && between two points gives their cross product here, so n is perpendicular to the face.
    point n = (b - a) && (c - a);
    const double len = n.length();
    // A triangle without area has no normal; the fixed value avoids dividing by zero.
    if (len <= 0) return 0.5;
    const double lx = 0.35, ly = -0.75, lz = 0.56;  // y runs down
    // The absolute value makes the result independent of the order of the corners. The light
    // direction has a length of about 1, so the shade runs from 0.6 for a face parallel to the
    // light to about 1.0 for one facing it.
    const double lambert = std::fabs((n.x * lx + n.y * ly + n.z * lz) / len);
    return 0.6 + 0.4 * lambert;
}

// One filled polygon waiting to be painted. Hidden surfaces are handled by painting order alone,
// so depth decides what ends up visible.
struct DrawItem {
    double depth;  // mean z of the posed vertices; larger is nearer to the viewer
    std::vector<cv::Point> polygon;
    int gray;
};

// Polygon vertices in 1/16 pixel for cv::fillConvexPoly's fractional bits.
cv::Point fixed_point(double x, double y) {
    // 10.5 pixels become 168. The factor 16 belongs to the 4 fractional bits passed to
    // fillConvexPoly, and the two must change together.
    return cv::Point(static_cast<int>(std::lround(x * 16)), static_cast<int>(std::lround(y * 16)));
}

// Collects body faces, wheels, windows and hubs as flat polygons and paints them from the farthest
// to the nearest. The face and vertex numbers used here are those of the car model's mesh, so a
// model with another layout would need other numbers.
void draw_model(const PosedModel& model, int width, int height, int body, cv::Mat& image) {
    const std::vector<point>& v = model.mesh.vertices;
    const std::vector<point>& p = model.projected;
    // Projected points lie on a canvas three times the image's size with the image in its middle.
    // For a width of 320, canvas x 480 is image x 160.
    auto at = [&](long i) { return fixed_point(p[i].x - width, p[i].y - height); };
    std::vector<DrawItem> items;
    for (std::size_t f = 0; f < model.mesh.faces.size(); ++f) {
        const std::vector<long>& t = model.mesh.faces[f].vertices;
        if (t.size() != 3) continue;
        // The faces from 42 on belong to the wheels, which get their own gray and a small lead in
        // depth.
        const bool wheel = f >= 42;
        // Windscreen and rear window (faces 32, 33, 36, 37) are glass.
        const bool glass = f == 32 || f == 33 || f == 36 || f == 37;
        DrawItem item;
        // Wheels nearly touch the body's side, where mean depths alone could order them wrongly.
        // The 0.03 moves them towards the viewer so that they are painted after the body next to
        // them.
        item.depth = (v[t[0]].z + v[t[1]].z + v[t[2]].z) / 3 + (wheel ? 0.03 : 0.0);
        for (long i : t) item.polygon.push_back(at(i));
        const double base = wheel ? 25 : glass ? 0.5 * body : body;
        // The 15 keeps dark faces off pure black: a wheel ranges from 25 * 0.6 + 15 = 30 to 25 +
        // 15 = 40.
        item.gray = static_cast<int>(base * shade(v[t[0]], v[t[1]], v[t[2]]) + 15);
        items.push_back(item);
    }
    // Side windows: the quads of profile points 2, 3, 4, 5 on either side.
    for (int side = 0; side < 2; ++side) {
        // The second side's profile repeats the first one's vertices 16 numbers later, so point 2
        // is vertex 2 on one side and 18 on the other.
        const int o = 16 * side;
        DrawItem item;
        // The lead of 0.02 paints a window over the body faces it lies on.
        item.depth = (v[o + 2].z + v[o + 3].z + v[o + 4].z + v[o + 5].z) / 4 + 0.02;
        for (int k : {2, 3, 4, 5}) item.polygon.push_back(at(o + k));
        item.gray = static_cast<int>(0.5 * body);
        items.push_back(item);
    }
    // Hubs: the rim of each wheel pulled towards its centre.
    for (int centre : {32, 40, 48, 56}) {
        DrawItem item;
        // The lead is larger than the wheels' 0.03, which favours the hub over its own wheel in
        // the painting order.
        item.depth = v[centre].z + 0.04;
        // The vertices after a wheel's centre are its rim. A rim point 20 pixels from the centre
        // gives a hub corner at 0.45 * 20 = 9 pixels.
        for (int k = 1; k <= 6; ++k) {
            const point& r = p[centre + k];
            const point& c = p[centre];
            item.polygon.push_back(fixed_point(c.x + 0.45 * (r.x - c.x) - width,
                                               c.y + 0.45 * (r.y - c.y) - height));
        }
        item.gray = 150;
        items.push_back(item);
    }
    // Ascending depth puts the farthest first. Items of equal depth keep the order in which they
    // were added, so the same pose gives the same picture.
    std::stable_sort(items.begin(), items.end(),
                     [](const DrawItem& a, const DrawItem& b) { return a.depth < b.depth; });
    for (const DrawItem& item : items)
        cv::fillConvexPoly(image, item.polygon, cv::Scalar(std::min(255, item.gray)),
                           cv::LINE_AA, 4);
}

// Base grays run from 130 to 165, above the 50 to 95 of the car's paint. The number of draws from
// rng varies with the clutter, so a draw added here would change everything that comes later in
// the same stream.
void draw_background(cv::Mat& image, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double b0 = 130 + 35 * u(rng), gx = 50 * (u(rng) - 0.5), gy = 50 * (u(rng) - 0.5);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            image.at<unsigned char>(y, x) = cv::saturate_cast<unsigned char>(
                b0 + gx * x / image.cols + gy * y / image.rows);
    // A little clutter of low contrast.
    const int shapes = 3 + static_cast<int>(4 * u(rng));
    // Three to six shapes whose gray stays within 25 levels of the base. They are painted before
    // the car, so they can not cover it.
    for (int i = 0; i < shapes; ++i) {
        const cv::Point c(static_cast<int>(u(rng) * image.cols), static_cast<int>(u(rng) * image.rows));
        const int gray = static_cast<int>(b0 + 50 * (u(rng) - 0.5));
        const cv::Size axes(static_cast<int>(5 + 25 * u(rng)), static_cast<int>(5 + 20 * u(rng)));
        if (u(rng) < 0.5)
            cv::ellipse(image, c, axes, 180 * u(rng), 0, 360, cv::Scalar(gray), cv::FILLED,
                        cv::LINE_AA);
        else
            cv::rectangle(image, c - cv::Point(axes.width, axes.height),
                          c + cv::Point(axes.width, axes.height), cv::Scalar(gray), cv::FILLED);
    }
}

// The blur comes first so that it softens the drawing while the noise stays independent from pixel
// to pixel. saturate_cast clamps the sum: 254 plus 5 gives 255 and does not wrap round to a dark
// pixel.
void add_noise(cv::Mat& image, std::mt19937& rng) {
    cv::GaussianBlur(image, image, cv::Size(3, 3), 0.7);
    std::normal_distribution<double> n(0.0, 3.0);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            image.at<unsigned char>(y, x) =
                cv::saturate_cast<unsigned char>(image.at<unsigned char>(y, x) + n(rng));
}

// Each part's position number equals its id, and part 0 alone is marked as the root.
std::string protobuf_texts_parts() {
    std::string text;
    for (int p = 0; p < kNumParts; ++p)
        text += "part { part_id: " + std::to_string(p) + " part_pos: " + std::to_string(p) +
                (p == 0 ? " is_root: true" : "") + " }\n";
    return text;
}

// The offset of half a window, 20 of 40 pixels, puts the part in the middle. object_height is the
// mean box height of the training images.
std::string window_param_text(double object_height) {
    std::string text;
    const int half = kWindowSize / 2;
    for (int p = 0; p < kNumParts; ++p)
        text += "part { part_id: " + std::to_string(p) + " window_size_x: " +
                std::to_string(kWindowSize) + " window_size_y: " + std::to_string(kWindowSize) +
                " pos_offset_x: " + std::to_string(half) + " pos_offset_y: " +
                std::to_string(half) + " }\n";
    text += "train_object_height: " + format("%.1f", object_height) + "\n";
    return text;
}

// Serves both the detector's grids and the synthetic ones, which differ just in the two folders.
// Grid folder and result folder are passed with a trailing slash by the callers.
std::string carfit_conf_text(const SceneSettings& settings, const std::string& scoremaps,
                             const std::string& results) {
    // With two steps of 0.1 over 0.9 to 1.1 the centres are 0.95 and 1.05. Deriving them from the
    // same constants as exp/car.txt keeps both programs on the same scales.
    const double first = value_from_index(kMinObjectScale, kMaxObjectScale, kScaleSteps, 0);
    const double last =
        value_from_index(kMinObjectScale, kMaxObjectScale, kScaleSteps, kScaleSteps - 1);
    std::string text;
    text += "NO_OF_LAYERS " + std::to_string(settings.layers) + "\n";
    text += "NO_OF_ROUNDS " + std::to_string(settings.rounds) + "\n";
    text += "NO_OF_PART_SCALES: " + std::to_string(kScaleSteps) + "\n";
    // Every part scale is kept: the car's size in pixels does not match carfit's reference
    // heights, so the nearest scale it would pick says nothing about the detector's.
    text += "NO_OF_PART_SCALES_TO_LOAD " + std::to_string(kScaleSteps) + "\n";
    // Matches the single rotation step of the experiment file and the "o0" in the grid names.
    text += "NO_OF_ROTATIONS 1\n";
    text += "NO_OF_SAMPLING_PARTICLES " + std::to_string(settings.particles) + "\n";
    // These ranges must contain what draw_image draws: elevations from 3 to 14 degrees and scales
    // from 0.92 to 1.08. Widening the poses there means widening the search here.
    text += "ELEVATION_MIN 0\nELEVATION_MAX 20\n";
    text += "GLOBAL_SCALE_MIN 0.8\nGLOBAL_SCALE_MAX 1.2\n";
    // The listed viewpoint is the 45-degree sector nearest to the true one: a window of 60
    // degrees holds the truth with room to spare.
    text += "AZIMUTH_RANGE 60\n";
    text += "PART_SCALE_MIN " + format("%.6f", first) + "\n";
    text += "PART_SCALE_MAX " + format("%.6f", last) + "\n";
    text += "SCOREMAP_LOCATION " + scoremaps + "\n";
    text += "RESULT_LOCATION " + results + "\n";
    return text;
}

// The 37 classes are the 36 parts and the negative class, numbered 36. Changing kNumParts would
// have to change this number too.
std::string hyper_parameter_text(int trees, int depth) {
    return "# Hyper-parameters of the demo's part forest (read by partrun and car_demo_train).\n"
           "Data: { trainData = \"forest/train.data\"; trainLabels = \"forest/train.labels\";\n"
           "        testData = \"\"; testLabels = \"\"; numLabeled = 0; numClasses = 37; };\n"
           "Tree: { maxDepth = " + std::to_string(depth) +
           "; bagRatio = 1.0; numRandomFeatures = 0; numProjFeatures = 0;\n"
           "        useRandProj = 0; useGPU = 0; subSampleWR = 1; verbose = 1; useInfoGain = 1; };\n"
           "Forest: { numTrees = " + std::to_string(trees) +
           "; useSoftVoting = 0; saveForest = 1; };\n"
           "Output: { saveName = \"car_forest\"; savePath = \"forest\";\n"
           "          loadName = \"car_forest.xml\"; };\n";
}

// Turns an image's visible parts into points numbered by part. The box is written as it is, even
// where its shift takes it past the image's border.
Annotation annotation_of(const SceneImage& image, int width, int height) {
    Annotation a(image.name);
    const Hypothesis& h = image.hypothesis;
    AnnoRect rect(h.x1, h.y1, h.x2, h.y2);
    for (int part : image.visible) {
        const int x = static_cast<int>(std::lround(image.part_x[part]));
        const int y = static_cast<int>(std::lround(image.part_y[part]));
        // The test follows the rounding: in an image 320 wide, x = 319.6 becomes 320 and the point
        // is left out.
        if (x >= 0 && x < width && y >= 0 && y < height) rect.addAnnoPoint(AnnoPoint(part, x, y));
    }
    a.addAnnoRect(rect);
    return a;
}

void save_list(const std::vector<SceneImage>& images, int width, int height,
               const std::string& path) {
    AnnotationList list;
    for (const SceneImage& image : images) list.addAnnotation(annotation_of(image, width, height));
    if (!list.saveXML(path)) throw std::runtime_error("cannot write " + path);
}

// Appearance angles of the images of one sector: spread over the part of the sector whose
// part list stays the sector's own (carfit's axis sectors are 20 degrees wide, the diagonal
// ones 70).
float sector_offset(int sector, int j, int n) {
    // Three images on an axis sector get -6, 0 and 6 degrees. With the jitter of up to 1.5 that
    // write_scene adds, they stay inside the 10 degrees on either side for which the list holds.
    // sector is in degrees, not a number from 0 to 7.
    const float half = sector % 90 == 0 ? 6.0f : 22.0f;
    // A single image goes to the middle of its sector, and n - 1 is not used as a divisor of 0.
    if (n <= 1) return 0.0f;
    return -half + 2 * half * j / (n - 1);
}

// The model box of the car at pose: bw is the car's width at scale 1 (its length in a side
// view is length_px), bh its projected height at scale 1; bounds of all projected vertices.
void model_box(const CarProjector& projector, float length_px, const Pose& pose, int& bw, int& bh,
               float& min_x, float& min_y, float& max_x, float& max_y) {
    // The box belongs to scale 1, so the car's width is divided by the pose's scale: 192 pixels at
    // scale 0.96 give a box 200 wide.
    const float car_width = length_px * projector.width_over_length(pose);
    bw = std::max(10, static_cast<int>(std::lround(car_width / pose.scale)));
    std::vector<float> px, py;
    // The height is not known yet, so the width stands in for it in this projection. The bounds
    // handed back to the caller are those of this call.
    projector.project(pose, static_cast<float>(bw), static_cast<float>(bw), px, py, min_x, min_y,
                      max_x, max_y);
    bh = std::max(10, static_cast<int>(std::lround((max_y - min_y) / pose.scale)));
}

// Draws one image at pose: the background, then the car; fills the part positions, the
// visible parts and the hypothesis, whose box is shifted from the true centre by box_shift_x
// box widths and box_shift_y box heights, as a detector's box would be. False when the car does not lie inside the image with margin pixels to spare.
bool render_scene_image(const CarProjector& projector, float length_px, const Pose& pose,
                        float box_shift_x, float box_shift_y, int margin, std::mt19937& rng,
                        SceneImage& out, cv::Mat& image) {
    const int W = projector.width(), H = projector.height();
    int bw = 0, bh = 0;
    float min_x, min_y, max_x, max_y;
    model_box(projector, length_px, pose, bw, bh, min_x, min_y, max_x, max_y);
    // Rejected before rng is used and before out or image is touched, so a failed placement leaves
    // nothing behind and the caller can simply try another.
    if (min_x < margin || min_y < margin || max_x > W - 1 - margin || max_y > H - 1 - margin)
        return false;

    out.pose = pose;
    Hypothesis& h = out.hypothesis;
    // Without a shift the box is centred on the car. With bw = 200, centre 160 and shift 0.05 it
    // starts at 160 - 0.45 * 200 = 70 instead of 60.
    h.x1 = static_cast<int>(std::lround(pose.centre_x + (box_shift_x - 0.5f) * bw));
    h.y1 = static_cast<int>(std::lround(pose.centre_y + (box_shift_y - 0.5f) * bh));
    // Adding bw to the rounded corner, rather than rounding the far corner separately, keeps x2 -
    // x1 equal to bw. read_scene takes the model box from these differences when it projects the
    // pose again.
    h.x2 = h.x1 + bw;
    h.y2 = h.y1 + bh;
    const int appearance = appearance_angle(pose.azimuth);
    // The hypothesis gets the nearest multiple of 45 degrees, as a coarse detector would report
    // it, while the visible parts follow the true angle.
    h.viewpoint = view_sector(appearance);
    out.visible = listed_parts(appearance);

    image = cv::Mat(H, W, CV_8UC1);
    draw_background(image, rng);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // Dark paint on a lighter background: the car stands out in every view.
    const int body = 50 + static_cast<int>(45 * u(rng));
    // Projects with the final box height, so that the part positions and the drawn car come from
    // the same call and agree.
    projector.project(pose, static_cast<float>(bw), static_cast<float>(bh), out.part_x, out.part_y,
                      min_x, min_y, max_x, max_y, &image, body);
    // The noise comes last, so it covers background and car alike.
    add_noise(image, rng);
    return true;
}

// Draws a random shape, elevation, scale and size for a fixed appearance angle, then tries up to
// 20 placements. False means that this pose did not fit; another call continues the random stream
// and so tries another pose.
bool draw_image(const CarProjector& projector, const SceneSettings& settings, int appearance,
                std::mt19937& rng, SceneImage& out, cv::Mat& image) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    Pose pose;
    // Coefficients lie between -1.2 and 1.2.
    for (float& c : pose.shape) c = 2.4f * (u(rng) - 0.5f);
    // The geometric azimuth is the appearance angle plus 90, wrapped below 360: 300 becomes 390
    // and then 30.
    pose.azimuth = static_cast<float>(appearance + 90);
    if (pose.azimuth >= 360) pose.azimuth -= 360;
    pose.elevation = 3 + 11 * u(rng);
    pose.scale = 0.92f + 0.16f * u(rng);
    const float length_px = settings.car_length * settings.width * (0.92f + 0.16f * u(rng));
    // The room the car leaves in the image when placed at its centre.
    pose.centre_x = settings.width * 0.5f;
    // Placed at the image's centre first, because model_box needs a full pose to measure the car's
    // extent.
    pose.centre_y = settings.height * 0.5f;
    int bw = 0, bh = 0;
    float min_x, min_y, max_x, max_y;
    model_box(projector, length_px, pose, bw, bh, min_x, min_y, max_x, max_y);
    const int margin = 8;
    // How far the centre may move sideways: a car 192 wide in an image of 320 leaves 160 - 96 - 8
    // - 2 = 54 pixels, where the 2 is slack beyond the margin.
    const float room_x = settings.width * 0.5f - (max_x - min_x) * 0.5f - margin - 2;
    const float room_y = settings.height * 0.5f - (max_y - min_y) * 0.5f - margin - 2;
    // The car is too large even at the centre, so no placement can help.
    if (room_x < 0 || room_y < 0) return false;
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Uses 80 % of the room in either direction. The car's bounds need not be symmetric about
        // the centre, so render_scene_image still checks each placement.
        pose.centre_x = settings.width * 0.5f + 0.8f * room_x * (2 * u(rng) - 1);
        pose.centre_y = settings.height * 0.5f + 0.8f * room_y * (2 * u(rng) - 1);
        // 4 to 8 % of the box off in either direction.
        const float shift_x = (u(rng) < 0.5f ? -1 : 1) * (0.04f + 0.04f * u(rng));
        const float shift_y = (u(rng) < 0.5f ? -1 : 1) * (0.04f + 0.04f * u(rng));
        if (render_scene_image(projector, length_px, pose, shift_x, shift_y, margin, rng, out,
                               image))
            return true;
    }
    return false;
}

// Standard output sent to /dev/null for the guard's lifetime: carfit's part lists print their
// sector, which would clutter the tools' own output.
class QuietStdout {
public:
    // Redirects descriptor 1, which belongs to the whole process: output of other threads is
    // swallowed as well while the guard lives.
    QuietStdout() {
        // Text still in the buffer was meant for the real output and must leave before the
        // descriptor changes.
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        // Redirects only when the old descriptor could be saved, since otherwise it could not be
        // restored. If either step failed, output stays visible.
        if (saved_ >= 0 && null >= 0) ::dup2(null, 1);
        if (null >= 0) ::close(null);
    }
    ~QuietStdout() {
        // Pushes what was printed meanwhile into /dev/null. Without it, that text would appear
        // once the old descriptor is back.
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, 1);
            ::close(saved_);
        }
    }
    // A copy would restore and close the same saved descriptor a second time.
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    // Duplicate of the original standard output, or negative when it could not be made.
    int saved_;
};

// Returns the whole file so that callers can report line numbers and look ahead. A last line
// without a newline is included.
std::vector<std::string> lines_of(const std::string& path) {
    const std::string problem = vision::input_file_problem(path);
    std::ifstream in(path);
    if (!in || !problem.empty())
        throw std::runtime_error("cannot read " + path + (problem.empty() ? "" : ": it " + problem));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

int part_vertex(int part) {
    // carfit's table leads from vertex to part, with negative entries for vertices that are no
    // part. It is inverted once, on the first call, and kept.
    static const std::vector<int> vertex_of = [] {
        int table[64];
        make_pidx_table(0, table);
        std::vector<int> inverse(kNumParts, -1);
        for (int v = 0; v < 64; ++v)
            if (table[v] >= 0) inverse[table[v]] = v;
        return inverse;
    }();
    // Checked before the lookup, as the vector's index operator does not check.
    if (part < 0 || part >= kNumParts) throw std::out_of_range("no part " + std::to_string(part));
    return vertex_of[part];
}

// Keeps the list of each viewpoint asked for, so carfit computes it and output is redirected once
// per angle. The cache has no lock, so calls must not overlap between threads.
std::vector<int> listed_parts(int viewpoint) {
    static std::map<int, std::vector<int>> cache;
    auto it = cache.find(viewpoint);
    if (it != cache.end()) return it->second;
    std::vector<edge_ends> parts;
    float count = 0;
    {
        // The inner block ends the guard's life right after the call, so nothing else is silenced.
        QuietStdout quiet;
        ObjectAlignment::viewpoint_part_list(parts, count, static_cast<float>(viewpoint), 0);
    }
    int table[64];
    make_pidx_table(0, table);
    std::vector<int> list;
    // Each list entry names its part by the vertex at end_a, which the table turns into a part
    // number. The order is carfit's.
    for (const edge_ends& e : parts) list.push_back(table[e.end_a]);
    cache[viewpoint] = list;
    return list;
}

// The remainder of a negative number is negative in C++, so it is lifted by 360: azimuth 30 gives
// -60 and then 300.
int appearance_angle(float azimuth) {
    const int a = static_cast<int>(std::lround(azimuth - 90)) % 360;
    return a < 0 ? a + 360 : a;
}

// Angles 23 to 67 give 45, and 68 gives 90. From 338 on the division yields 8, which the remainder
// by 8 brings back to sector 0. Negative input is wrapped first.
int view_sector(int appearance) {
    const int a = ((appearance % 360) + 360) % 360;
    return (((a + 22) / 45) % 8) * 45;
}

// 350 and 10 differ by 340, which is the long way round, so the result is 20.
float angle_difference(float a, float b) {
    float d = std::fmod(std::fabs(a - b), 360.0f);
    return d > 180 ? 360 - d : d;
}

CarProjector::CarProjector(const carscene::ShapeModel& model, int image_width, int image_height)
    : model_(model), width_(image_width), height_(image_height) {}

// Builds a fresh context for each call, so one projector can serve many poses and keeps nothing
// from the last one. The positions are computed the same way with or without an image.
void CarProjector::project(const Pose& pose, float bw, float bh, std::vector<float>& part_x,
                           std::vector<float>& part_y, float& min_x, float& min_y, float& max_x,
                           float& max_y, cv::Mat* image, int body) const {
    FitContext context;
    context.object_class = 0;
    context.mean = model_.mean;
    context.components = model_.components;
    context.variances = model_.variances;
    // Only the canvas's size is read: the projection keeps the model inside it.
    context.canvas = cv::Mat(3 * height_, 3 * width_, CV_8UC3, cv::Scalar::all(0));
    context.bw = bw;
    context.bh = bh;
    CarConfiguration c = configuration_of(pose, width_, height_);
    PosedModel model;
    pose_configuration(context, c, image != nullptr, context.canvas, false, model);
    // Sets the size to 36, so callers may pass empty vectors or ones already used.
    part_x.assign(kNumParts, 0.0f);
    part_y.assign(kNumParts, 0.0f);
    for (int p = 0; p < kNumParts; ++p) {
        // Goes from canvas to image coordinates. Values below 0 or beyond the size mean that the
        // part lies outside the image; they are not clamped.
        part_x[p] = static_cast<float>(model.projected[part_vertex(p)].x - width_);
        part_y[p] = static_cast<float>(model.projected[part_vertex(p)].y - height_);
    }
    min_x = min_y = 1e9f;
    max_x = max_y = -1e9f;
    for (const point& q : model.projected) {
        min_x = std::min(min_x, static_cast<float>(q.x - width_));
        max_x = std::max(max_x, static_cast<float>(q.x - width_));
        min_y = std::min(min_y, static_cast<float>(q.y - height_));
        max_y = std::max(max_y, static_cast<float>(q.y - height_));
    }
    if (image) draw_model(model, width_, height_, body, *image);
}

// Depends on shape, azimuth and elevation, while the model's units cancel in the ratio. model_box
// multiplies it by the length in pixels to get the car's width on screen.
float CarProjector::width_over_length(const Pose& pose) const {
    CarConfiguration c = configuration_of(pose, width_, height_);
    ShapeVector shape;
    ObjectAlignment::ApplyShapeConfiguration(model_.mean, model_.components, model_.variances, c,
                                             shape, 0);
    Mesh mesh;
    ObjectAlignment::Vertex_list_to_Mesh(mesh, shape, 0, false);
    // The car's length runs along z before any turn, so it must be measured ahead of the two
    // rotations.
    double zmin = 1e9, zmax = -1e9;
    for (const point& v : mesh.vertices) {
        zmin = std::min(zmin, v.z);
        zmax = std::max(zmax, v.z);
    }
    mesh.Rotate_around_axis(pose.azimuth, Y_AXIS, false);
    mesh.Rotate_around_axis(pose.elevation, X_AXIS, false);
    double xmin = 1e9, xmax = -1e9;
    for (const point& v : mesh.vertices) {
        xmin = std::min(xmin, v.x);
        xmax = std::max(xmax, v.x);
    }
    return static_cast<float>((xmax - xmin) / (zmax - zmin));
}

// Builds folders, model, images, lists and configurations in this order, as the later ones need
// the results of the earlier: the window file uses the mean height of the training boxes, and the
// truth uses the finished test poses.
Scene write_scene(const std::string& folder, const SceneSettings& settings) {
    if (settings.width < 64 || settings.height < 64) throw std::runtime_error("images below 64 x 64");
    // The empty name stands for the scene folder itself and comes first, because the others are
    // created inside it.
    for (const char* sub : {"", "/config", "/images", "/lists", "/exp", "/forest", "/carfit",
                            "/results"})
        carscene::make_dir(folder + sub);
    const std::string config = folder + "/config";
    carscene::ShapeModel model;
    // The three files describe one model together. If one is missing, all three are written anew,
    // so parts of two models are not mixed.
    if (file_exists(config + "/mean_pca.txt") && file_exists(config + "/pc_pca.txt") &&
        file_exists(config + "/variance_pca.txt")) {
        model = carscene::read_shape_model(config);
    } else {
        model = carscene::hand_made_model();
        carscene::write_shape_model(model, config);
    }
    const CarProjector projector(model, settings.width, settings.height);

    Scene scene;
    scene.settings = settings;
    // Makes one image, writes its file and appends it to the list. Each of the 10 attempts draws a
    // new pose from the running stream; nothing is written or appended before one succeeds.
    auto make = [&](const std::string& kind, int index, int appearance, std::mt19937& rng,
                    std::vector<SceneImage>& into) {
        SceneImage image;
        cv::Mat pixels;
        for (int attempt = 0; attempt < 10; ++attempt)
            if (draw_image(projector, settings, appearance, rng, image, pixels)) {
                image.name = "images/" + kind + "_" + three_digits(index) + ".png";
                write_picture(folder + "/" + image.name, pixels);
                into.push_back(image);
                return;
            }
        throw std::runtime_error("the car does not fit into images of " +
                                 std::to_string(settings.width) + " x " + std::to_string(settings.height));
    };

    std::mt19937 train_rng(settings.seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int sector = 0; sector < 8; ++sector)
        for (int j = 0; j < settings.train_per_sector; ++j) {
            // For sector 1 and the first of three images this is 45 - 22 with up to 1.5 degrees of
            // jitter, so 21.5 to 24.5.
            const float a = 45 * sector + sector_offset(45 * sector, j, settings.train_per_sector) +
                            3 * (u(train_rng) - 0.5f);
            // appearance_angle subtracts 90, so adding it here leaves plain rounding and wrapping:
            // -7 becomes 353.
            make("train", static_cast<int>(scene.train.size()),
                 appearance_angle(a + 90.0f), train_rng, scene.train);
        }
    // Held-out poses: another random stream, one sector after the other.
    std::mt19937 test_rng(settings.seed + 7919);
    // Eight images cover each sector once; a ninth starts again at 0. Image 1 falls within 45 - 16
    // = 29 and 45 + 16 = 61 degrees. With a generator of their own, the test images do not change
    // when train_per_sector does.
    for (int i = 0; i < settings.test_images; ++i) {
        const int sector = 45 * (i % 8);
        const float half = sector % 90 == 0 ? 7.0f : 16.0f;
        const float a = sector + half * (2 * u(test_rng) - 1);
        make("test", i, appearance_angle(a + 90.0f), test_rng, scene.test);
    }

    save_list(scene.train, settings.width, settings.height, folder + "/lists/train.al");
    save_list(scene.test, settings.width, settings.height, folder + "/lists/test.al");

    carscene::write_text(folder + "/exp/car.txt",
               "train_dataset: \"lists/train.al\"\ntest_dataset: \"lists/test.al\"\n"
               "log_dir: \"log\"\npart_conf: \"parts.txt\"\nabc_param: \"abc.txt\"\n"
               "min_object_scale: " + format("%g", kMinObjectScale) +
               "\nmax_object_scale: " + format("%g", kMaxObjectScale) +
               "\nnum_scale_steps: " + std::to_string(kScaleSteps) +
               "\nmin_part_rotation: 0\nmax_part_rotation: 0\nnum_rotation_steps: 1\n");
    carscene::write_text(folder + "/exp/parts.txt", protobuf_texts_parts());
    carscene::write_text(folder + "/exp/abc.txt",
               "desc_size: " + std::to_string(kDescSize) + "\ndesc_step: " +
                   std::to_string(kDescStep) +
                   "\nfeature_type: \"SHAPEv5\"\n"

                   "# AdaBoost training (library only): stumps, examples, no bootstrapping.\n"
                   "param_version: 1\nboosting_rounds: 40\nnum_train_pos: 100\n"
                   "num_train_neg: 200\ndo_jitter: false\n");
    // The sum of the training boxes' heights, for the mean that the window file records as the
    // object height.
    double height_sum = 0;
    for (const SceneImage& image : scene.train)
        height_sum += image.hypothesis.y2 - image.hypothesis.y1;
    carscene::make_dir(folder + "/exp/config");
    // Without training images the mean would be 0 / 0, so 100 is written instead.
    carscene::write_text(folder + "/exp/config/window_param.txt",
               window_param_text(scene.train.empty() ? 100.0 : height_sum / scene.train.size()));
    carscene::write_free_occluder(folder);
    carscene::write_text(folder + "/forest/car_forest.conf", hyper_parameter_text(settings.trees, settings.depth));
    carscene::write_text(folder + "/carfit/carfit.conf",
               carfit_conf_text(settings, "log/car/test_scoregrid/", "results/"));

    std::string list = "# carfit image list of the demo's test images\n"
                       "# path / hypotheses / x1 y1 x2 y2 viewpoint / poselets\n";
    std::string truth =
        "# index image azimuth elevation scale centre_x centre_y x1 y1 x2 y2 viewpoint "
        "shape0..shape6\n";
    // Writes each test image twice: as a record of carfit's list, with one hypothesis and no
    // poselets, and as a truth line holding the exact pose next to the same box.
    for (std::size_t i = 0; i < scene.test.size(); ++i) {
        const SceneImage& t = scene.test[i];
        const Hypothesis& h = t.hypothesis;
        char line[256];
        std::snprintf(line, sizeof line, "%s\n1\n%d %d %d %d %d\n0\n", t.name.c_str(), h.x1, h.y1,
                      h.x2, h.y2, h.viewpoint);
        list += line;
        std::snprintf(line, sizeof line, "%zu %s %.4f %.4f %.5f %.3f %.3f %d %d %d %d %d", i,
                      t.name.c_str(), t.pose.azimuth, t.pose.elevation, t.pose.scale,
                      t.pose.centre_x, t.pose.centre_y, h.x1, h.y1, h.x2, h.y2, h.viewpoint);
        truth += line;
        // The seven shape coefficients close the line; read_scene reads them in this order.
        // Rounding to a few decimals means that recomputed part positions can differ minutely from
        // the drawn ones.
        for (float c : t.pose.shape) truth += format(" %.5f", c);
        truth += "\n";
    }
    carscene::write_text(folder + "/carfit/images.txt", list);
    carscene::write_text(folder + "/truth.txt", truth);
    // Saves the integers read_scene needs. The other settings, such as the seed or the forest's
    // size, are not kept and show their defaults after reading.
    carscene::write_text(folder + "/scene.txt",
               "width " + std::to_string(settings.width) + "\nheight " + std::to_string(settings.height) +
                   "\nlayers " + std::to_string(settings.layers) + "\nparticles " +
                   std::to_string(settings.particles) + "\nrounds " + std::to_string(settings.rounds) +
                   "\n");
    return scene;
}

// Settings come first because the projector needs the image size. Just the test images are
// restored; train stays empty.
Scene read_scene(const std::string& folder) {
    Scene scene;
    const std::string scene_file = folder + "/scene.txt";
    const std::vector<std::string> setting_lines = lines_of(scene_file);
    for (std::size_t n = 0; n < setting_lines.size(); ++n) {
        std::istringstream in(setting_lines[n]);
        std::string key;
        int value = 0;
        // Each line must hold a key and an integer, so an empty line is an error, while an unknown
        // key is accepted and ignored.
        if (!(in >> key >> value))
            throw std::runtime_error(scene_file + ":" + std::to_string(n + 1) +
                                     ": expected a key and an integer");
        if (key == "width") scene.settings.width = value;
        else if (key == "height") scene.settings.height = value;
        else if (key == "layers") scene.settings.layers = value;
        else if (key == "particles") scene.settings.particles = value;
        else if (key == "rounds") scene.settings.rounds = value;
    }
    const CarProjector projector(carscene::read_shape_model(folder + "/config"), scene.settings.width,
                                 scene.settings.height);
    const std::string truth_file = folder + "/truth.txt";
    const std::vector<std::string> lines = lines_of(truth_file);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (lines[n].empty() || lines[n][0] == '#') continue;
        std::istringstream in(lines[n]);
        SceneImage t;
        std::size_t index = 0;
        Hypothesis& h = t.hypothesis;
        in >> index >> t.name >> t.pose.azimuth >> t.pose.elevation >> t.pose.scale >>
            t.pose.centre_x >> t.pose.centre_y >> h.x1 >> h.y1 >> h.x2 >> h.y2 >> h.viewpoint;
        // A failed read leaves the stream failed and the later ones do nothing, so the single test
        // below covers the whole line.
        for (float& c : t.pose.shape) in >> c;
        // The index must count up from 0 without gaps, which makes it equal to the position in
        // scene.test.
        if (!in || index != scene.test.size())
            throw std::runtime_error(truth_file + ":" + std::to_string(n + 1) +
                                     ": expected the pose of test image " +
                                     std::to_string(scene.test.size()));
        float min_x, min_y, max_x, max_y;
        // The box's width and height are the bw and bh the image was drawn with, so the parts land
        // where they were drawn, up to the rounding of the truth file.
        projector.project(t.pose, static_cast<float>(h.x2 - h.x1), static_cast<float>(h.y2 - h.y1),
                          t.part_x, t.part_y, min_x, min_y, max_x, max_y);
        t.visible = listed_parts(appearance_angle(t.pose.azimuth));
        scene.test.push_back(t);
    }
    return scene;
}

// Gives the fit ideal input, so that its search can be judged apart from the detector. The scene
// must have been written before, since poses and sizes come from read_scene.
void write_synthetic_grids(const std::string& folder, int image_no, float spread) {
    const Scene scene = read_scene(folder);
    if (image_no < 0 || image_no >= static_cast<int>(scene.test.size()))
        throw std::runtime_error("the scene has no test image " + std::to_string(image_no));
    const SceneImage& t = scene.test[image_no];
    const int W = scene.settings.width, H = scene.settings.height;
    carscene::make_dir(folder + "/synthetic");
    carscene::make_dir(folder + "/results_synthetic");
    // The parts carfit reads: the list of the hypothesis's viewpoint.
    for (int part : listed_parts(t.hypothesis.viewpoint)) {
        const std::vector<float> map =
            carscene::part_score_map(W, H, t.part_x[part], t.part_y[part], spread, 0.001f);
        // Rows come first, H by W, like the map that is copied in. Both hold W * H values, which
        // the copy relies on.
        FloatGrid2 grid(boost::extents[H][W]);
        std::copy(map.begin(), map.end(), grid.data());
        // The name carries image and part number the way the reader looks them up, with "o0" for
        // the one rotation. kScaleSteps makes the file match the number of scales in the
        // configuration.
        carscene::write_score_grid(folder + "/synthetic/imgidx" + std::to_string(image_no) +
                                       "-pidx" + std::to_string(part) + "-o0-scoregrid.cxd",
                                   grid, kScaleSteps);
    }
    carscene::write_text(folder + "/carfit/carfit_synthetic.conf",
               carfit_conf_text(scene.settings, "synthetic/", "results_synthetic/"));
}

// Scans for complete records and keeps the last one of the image, so after several runs into the
// same file the newest appended result counts.
Fit read_fit(const std::string& results_folder, int image_no, int image_width, int image_height) {
    const std::string path = results_folder + "/result_new2.txt";
    const std::vector<std::string> lines = lines_of(path);
    // A record: "image hypothesis invert-vp", 10 values, offset_x, offset_y, score, four
    // bounds and the occluder: 19 lines.
    const std::size_t kRecord = 19;
    bool found = false;
    Fit fit;
    // The bound keeps the look-ahead of 19 lines inside the file, so a record cut off at the end
    // is not taken.
    for (std::size_t n = 0; n + kRecord <= lines.size(); ++n) {
        std::istringstream head(lines[n]);
        int image = -1, hypothesis = -1, invert = -1;
        std::string rest;
        // A head line holds exactly three integers. Lines with a single value fail at the second
        // read, and a fourth word rejects the line too, so the scan finds the next record from any
        // position.
        if (!(head >> image >> hypothesis >> invert) || (head >> rest)) continue;
        std::vector<double> v;
        for (std::size_t k = 1; k < kRecord; ++k) {
            std::istringstream value(lines[n + k]);
            double x;
            if (!(value >> x)) break;
            v.push_back(x);
        }
        // On a broken record the scan moves on by one line and not by 19, so a whole record
        // starting inside it is still found.
        if (v.size() != kRecord - 1) continue;
        if (image == image_no) {
            // v starts after the head line: the ten values are v[0] to v[9], the offsets v[10] and
            // v[11], and the score v[12].
            fit.azimuth = static_cast<float>(v[7]);
            fit.elevation = static_cast<float>(v[8]);
            fit.scale = static_cast<float>(v[9]);
            // Offsets count from the middle of the canvas, which is three images wide. For a width
            // of 320 and an offset of 10 the centre is 480 + 10 - 320 = 170.
            fit.centre_x = static_cast<float>(1.5 * image_width + v[10] - image_width);
            fit.centre_y = static_cast<float>(1.5 * image_height + v[11] - image_height);
            fit.score = static_cast<float>(v[12]);
            found = true;
        }
        // Skips the 18 value lines; the loop's own step adds the nineteenth.
        n += kRecord - 1;
    }
    if (!found)
        throw std::runtime_error(path + ": no result record of image " + std::to_string(image_no));
    return fit;
}

}  // namespace car_demo
