/*
 * Builds a fit problem with a known answer, both in memory and as files. The true pose is applied
 * to a hand-made mean car, its vertices are projected, and a Gaussian score peak is put at the
 * projection of each listed part. make_scene takes its score maps from make_context and writes
 * them as grid files, next to a configuration, an image list and model files that repeat the same
 * settings. Several numbers therefore exist twice, and a change to one copy must be made in the
 * other as well.
 */
#include "SyntheticScene.hpp"

#include "carfit/FitSetup.hpp"
#include "carfit/ScoreMaps.hpp"

#include "common/gridio/CorvexIo.hpp"
#include "partdetect/common/CorvexCellIo.hpp"
#include "partdetect/common/FloatGrid.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <sys/stat.h>

#include <opencv2/imgcodecs.hpp>

namespace synthetic {

namespace {

// An existing path is accepted, since both model writers ask for config/. Only the last path
// component is created, so parents must be made first.
void make_dir(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create " + path);
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    // A failed open also leaves the stream in a failed state, so this one check covers opening and
    // writing.
    if (!out) throw std::runtime_error("cannot write " + path);
}

void write_values(const std::string& path, const std::vector<double>& values) {
    std::ofstream out(path);
    for (double v : values) out << v << "\n";
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Stores the same grid for the requested number of scales, with one entry per scale. Both
// transforms are identity matrices, so grid positions are image pixels without scaling or shift.
void write_score_grid(const std::string& path, const FloatGrid2& grid, int scales) {
    std::vector<std::vector<FloatGrid2>> cells(scales, std::vector<FloatGrid2>(1, grid));
    FloatGrid4 identity(boost::extents[scales][1][3][3]);
    for (int s = 0; s < scales; ++s)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) identity[s][0][i][j] = i == j ? 1.0f : 0.0f;
    CXDFile* f = corvex_io::cxd_open(QString::fromStdString(path), "wz");
    if (!f) throw std::runtime_error("cannot create " + path);
    corvex_io::cxd_save_multi_array_vec2(f, "cell_scoregrid", cells);
    corvex_io::cxd_save_multi_array(f, "transform_Ti2", identity);
    corvex_io::cxd_save_multi_array(f, "transform_T2g", identity);
    corvex_io::cxd_close(f);
}

}  // namespace

ShapeVector mean_car() {
    // Side profile (y up, z along the car) of vertices 0..15, counter-clockwise from the
    // front bottom; wheel centres q17 (front), q18 (rear); q19 holds the wheel radius.
    const double profile[16][2] = {{0.3, 2.25},  {0.8, 2.25},  {0.9, 1.3},   {1.0, 0.8},
                                   {1.45, 0.2},  {1.45, -1.0}, {1.0, -1.9},  {0.8, -2.25},
                                   {0.3, -2.25}, {0.3, -1.8},  {0.3, -1.0},  {0.3, -0.5},
                                   {0.3, 0.0},   {0.3, 0.6},   {0.3, 1.2},   {0.3, 1.9}};
    ShapeVector s(60, 0.0);
    // A vertex takes three values, x, y and z. The profile leaves x at zero, because the side
    // positions are stored once, in s[0] and s[48].
    for (int k = 0; k < 16; ++k) {
        s[3 * k + 1] = profile[k][0];
        s[3 * k + 2] = profile[k][1];
    }
    s[0] = -0.9;    // left side x
    s[48] = 0.9;    // right side x
    s[49] = 0.15;   // inset of the roof line
    // Index 52 is 3 * 17 + 1, the y value of q17, and 53 is its z; q18 and q19 follow in the same
    // way.
    s[52] = 0.35;   // front wheel centre
    s[53] = 1.4;
    s[55] = 0.35;   // rear wheel centre
    s[56] = -1.4;
    s[58] = 0.35;   // wheel radius
    s[59] = 0.0;
    return s;
}

void write_shape_model(const std::string& dir) {
    make_dir(dir + "/config");
    write_values(dir + "/config/mean_pca.txt", mean_car());
    std::vector<double> components(3600, 0.0);
    // Entry c * 60 + c lies on the diagonal, for example 427 for c = 7. The identity is symmetric,
    // so it reads the same by rows or by columns.
    for (int c = 0; c < 60; ++c) components[c * 60 + c] = 1.0;
    write_values(dir + "/config/pc_pca.txt", components);
    // A coefficient is multiplied by the variance, so with unit components a coefficient of 3
    // moves a single model value by only 0.06.
    write_values(dir + "/config/variance_pca.txt", std::vector<double>(60, 0.02));
}

void write_free_occluder(const std::string& dir) {
    make_dir(dir + "/config");
    std::string text = "1\n";
    // The file holds the occluder count, 10000 zero mask cells and a closing zero, matching the
    // single all-zero mask that make_context sets up in memory.
    for (int i = 0; i < 10000; ++i) text += "0\n";
    text += "0\n";
    write_text(dir + "/config/occluders.txt", text);
}

namespace {

// Multiplies before the integer division, so a 205-pixel side at 3 tenths gives 61. Parameters and
// image list both use this function and so agree on the rounded box.
int box_edge(int size, int tenths) { return (size * tenths) / 10; }

}  // namespace

// The order matters: the box is set in image pixels, then moved to the canvas, and only then used
// for the true centre. The pose must be projected before the score maps can be drawn.
FitContext make_context(const SceneOptions& o, Scene& scene) {
    const int W = o.image_width, H = o.image_height;
    FitContext context;
    context.object_class = 0;
    context.params = Parameters();
    Parameters& p = context.params;
    p.NO_OF_LAYERS = o.layers;
    p.NO_OF_ROUNDS = o.rounds;
    // Three scales go into the grid files, but only the two named in the next setting get score
    // maps in memory.
    p.NO_OF_SCALES = 3;
    p.NO_OF_PART_SCALES_TO_LOAD = 2;
    p.NO_OF_ROTATIONS = 1;
    p.NO_OF_SAMPLING_PARTICLES = o.particles;
    // From here to PART_SCALE_MAX the values are repeated as literal text in the configuration
    // that make_scene writes; both must stay equal for the run from files to match this context.
    p.ELEVATION_MIN = 0;
    p.ELEVATION_MAX = 20;
    p.GLOBAL_SCALE_MIN = 0.8f;
    p.GLOBAL_SCALE_MAX = 1.2f;
    p.AZIMUTH_RANGE = 90;
    p.PART_SCALE_MIN = 0.3f;
    p.PART_SCALE_MAX = 1.5f;
    p.X1_fullbbx = static_cast<float>(box_edge(W, 2));
    p.Y1_fullbbx = static_cast<float>(box_edge(H, 3));
    p.X2_fullbbx = static_cast<float>(box_edge(W, 8));
    p.Y2_fullbbx = static_cast<float>(box_edge(H, 7));
    p.VIEWPOINT = o.listed_viewpoint;
    set_azimuth_window(p, p.VIEWPOINT);
    // Box height in pixels over the model's reference height for the listed viewpoint; with the
    // default 150-pixel image the height is 105 - 45 = 60.
    context.global_scale = std::fabs(p.Y2_fullbbx - p.Y1_fullbbx) /
                           reference_height(p.VIEWPOINT, 0);
    // From here on the box is in canvas pixels. With a 200-pixel wide image, x from 40 to 160
    // becomes 240 to 360.
    place_boxes_on_canvas(p, W, H);
    // The canvas is three images wide and high with the image in the middle, so a model may reach
    // past the image border by a full image size.
    context.canvas = cv::Mat::zeros(3 * H, 3 * W, CV_8UC3);
    context.bw = std::fabs(p.X2_fullbbx - p.X1_fullbbx);
    context.bh = std::fabs(p.Y2_fullbbx - p.Y1_fullbbx);
    context.mean = mean_car();
    context.components.assign(60, std::vector<double>(60, 0.0));
    for (int c = 0; c < 60; ++c) context.components[c][c] = 1.0;
    context.variances.assign(60, 0.02);
    context.occluders.count = 1;
    context.occluders.masks.resize(1);
    context.occluders.masks[0].fill(0);
    context.occluders.areas = {0.0f};
    context.occluders.table = {{0}};
    float count = 0;
    // The parts come from the listed viewpoint, not from the true azimuth, and their order is also
    // the order of the score maps and part positions below.
    ObjectAlignment::viewpoint_part_list(context.parts, count, static_cast<float>(p.VIEWPOINT), 0);

    CarConfiguration truth;
    // Seven zero coefficients leave the mean car unchanged. The order of the values must fit the
    // two counts: shape first, then azimuth and elevation, then scale.
    truth.values.assign(7, 0.0f);
    truth.values.push_back(o.azimuth);
    truth.values.push_back(o.elevation);
    truth.values.push_back(o.scale);
    truth.shape_count = 7;
    truth.angle_count = 2;
    scene.centre_x = (p.X1_fullbbx + p.X2_fullbbx) / 2 + o.shift_x;
    scene.centre_y = (p.Y1_fullbbx + p.Y2_fullbbx) / 2 + o.shift_y;
    scene.azimuth = o.azimuth;
    // The offset counts from the canvas centre at 1.5 image sizes. By default the centre is 300 +
    // 4 = 304, and 304 - 300 gives back the shift of 4.
    truth.offset_x = scene.centre_x - 1.5f * W;
    truth.offset_y = scene.centre_y - 1.5f * H;
    PosedModel model;
    pose_configuration(context, truth, false, context.canvas, false, model);

    scene.part_x.clear();
    scene.part_y.clear();
    context.score_maps.assign(context.parts.size(), SCALES());
    for (std::size_t k = 0; k < context.parts.size(); ++k) {
        const int v = context.parts[k].end_a;
        // Subtracting one image size turns canvas pixels into image pixels. The position is not
        // rounded, so the peak may lie between pixels, or outside the image if the part projects
        // there.
        const float px = static_cast<float>(model.projected[v].x) - W;
        const float py = static_cast<float>(model.projected[v].y) - H;
        scene.part_x.push_back(px);
        scene.part_y.push_back(py);
        FLOAT_IMAGE map;
        map.pixel.resize(static_cast<std::size_t>(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const float d2 = (x - px) * (x - px) + (y - py) * (y - py);
                // Rows follow one another, so the index is y * W + x. With the default spread of
                // 4, a pixel 4 away from the part scores 0.001 + exp(-0.5), about 0.608.
                map.pixel[static_cast<std::size_t>(y) * W + x] =
                    o.floor + std::exp(-d2 / (2 * o.spread * o.spread));
            }
        SCALES& scales = context.score_maps[k];
        scales.scale.assign(p.NO_OF_PART_SCALES_TO_LOAD, ROTATIONS());
        // The same map serves all loaded scales and rotations, so the scores favour a position but
        // no particular part size.
        for (ROTATIONS& r : scales.scale) r.rotation.assign(p.NO_OF_ROTATIONS, map);
    }
    return context;
}

Scene make_scene(const std::string& dir, const SceneOptions& o) {
    // The directory itself must exist before its subdirectories, and the two writers below add
    // config/ on their own.
    make_dir(dir);
    make_dir(dir + "/grids");
    make_dir(dir + "/results");
    write_shape_model(dir);
    write_free_occluder(dir);

    Scene scene;
    scene.dir = dir;
    // Also fills in the true centre, azimuth and part positions of the scene; dir, set just
    // before, is left alone.
    const FitContext context = make_context(o, scene);
    const int W = o.image_width, H = o.image_height;
    // A single flat colour: the image shows no car, and the information about the pose is in the
    // score grids.
    cv::Mat image(H, W, CV_8UC3, cv::Scalar(90, 110, 130));
    if (!cv::imwrite(dir + "/image.png", image)) throw std::runtime_error("cannot write image");

    const Parameters& p = context.params;
    std::string conf;
    conf += "NO_OF_LAYERS " + std::to_string(o.layers) + "\n";
    conf += "NO_OF_ROUNDS " + std::to_string(o.rounds) + "\n";
    // This key is written with a colon, unlike its neighbours, and carries the value of
    // NO_OF_SCALES.
    conf += "NO_OF_PART_SCALES: " + std::to_string(p.NO_OF_SCALES) + "\n";
    conf += "NO_OF_PART_SCALES_TO_LOAD 2\nNO_OF_ROTATIONS 1\n";
    conf += "NO_OF_SAMPLING_PARTICLES " + std::to_string(o.particles) + "\n";
    conf += "ELEVATION_MIN 0\nELEVATION_MAX 20\nGLOBAL_SCALE_MIN 0.8\nGLOBAL_SCALE_MAX 1.2\n";
    conf += "AZIMUTH_RANGE 90\nPART_SCALE_MIN 0.3\nPART_SCALE_MAX 1.5\n";
    // The trailing slashes matter to the layout: grid files are written directly below grids/, and
    // results are expected below results/.
    conf += "SCOREMAP_LOCATION " + dir + "/grids/\nRESULT_LOCATION " + dir + "/results/\n";
    write_text(dir + "/carfit.conf", conf);
    char line[128];
    // The corners are computed again from the image size, because the box in p was already moved
    // to the canvas while the list needs image pixels.
    std::snprintf(line, sizeof line, "%d %d %d %d %d\n", box_edge(W, 2), box_edge(H, 3),
                  box_edge(W, 8), box_edge(H, 7), o.listed_viewpoint);
    write_text(dir + "/images.txt", "# carfit image list\n# path, hypotheses, boxes\n" + dir +
                                        "/image.png\n1\n" + line + "0\n");

    int pidx[64];
    // Translates a part's vertex number into the index used in the grid file names.
    make_pidx_table(0, pidx);
    for (std::size_t k = 0; k < context.parts.size(); ++k) {
        // The first scale and rotation are enough because the others are copies. The pixels lie
        // row by row, as in the H x W grid, so a straight copy keeps positions.
        const std::vector<float>& pixel = context.score_maps[k].scale[0].rotation[0].pixel;
        FloatGrid2 grid(boost::extents[H][W]);
        std::copy(pixel.begin(), pixel.end(), grid.data());
        write_score_grid(dir + "/grids/imgidx0-pidx" +
                             std::to_string(pidx[context.parts[k].end_a]) + "-o0-scoregrid.cxd",
                         grid, p.NO_OF_SCALES);
    }

    // Image 0 matches imgidx0 in the grid names, hypothesis 0 is the only box listed, and class 0
    // is the one used throughout the context.
    scene.args = {"--image-list-file", dir + "/images.txt", "--conf-file", dir + "/carfit.conf",
                  "--image-no",        "0",                 "--hypo-no",   "0",
                  "--invert-vp",       "0",                 "--object-class", "0"};
    return scene;
}

// A file that cannot be opened gives an empty list instead of an error. Blank lines are kept as
// empty strings, and a last line without a line break still counts.
std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace synthetic
