/*
 * Builds a synthetic car scene in memory and on disk. make_context sets the fit parameters, poses
 * the mean car at the true pose and turns the projected position of each part into a score map;
 * make_scene calls it and writes the same scene as the files a carfit run reads. Positions change
 * between two frames here: the canvas is three images wide and high, so an image position is the
 * canvas position minus one image width and height.
 */
#include "carfit/testsupport/SyntheticScene.hpp"

#include "carfit/testsupport/CarModel.hpp"

#include "carfit/FitOutputs.hpp"
#include "carfit/FitSetup.hpp"
#include "carfit/ScoreMaps.hpp"

#include "common/OutputFile.hpp"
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

namespace carscene {

void make_dir(const std::string& path) {
    // An existing folder is accepted, which lets make_scene and write_free_occluder both ask for
    // config. mkdir creates one level only, so parents have to be made first.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create the folder " + path);
}

void write_text(const std::string& path, const std::string& text) {
    // write_file reports failure through the returned text; an empty string means success.
    const std::string failed = vision::write_file(path, text);
    if (!failed.empty()) throw std::runtime_error(failed);
}

CarConfiguration configuration_of(const std::vector<float>& shape, float azimuth,
                                  float elevation, float scale, float x, float y, int width,
                                  int height) {
    CarConfiguration c;
    c.values = shape;
    // Pads a short shape with zeros and cuts a longer one, so azimuth, elevation and scale always
    // land at indices 7, 8 and 9, in line with the counts set below.
    c.values.resize(7, 0.0f);
    c.values.push_back(azimuth);
    c.values.push_back(elevation);
    c.values.push_back(scale);
    c.shape_count = 7;
    c.angle_count = 2;
    // The canvas is three images wide and high with the image in its centre block.
    c.offset_x = x + width - 1.5f * width;
    // Offsets are measured from the canvas centre, and the sum reduces to y - height / 2. With the
    // default scene, y = 72 and height 150 give 72 + 150 - 225 = -3, which is the default shift_y.
    c.offset_y = y + height - 1.5f * height;
    return c;
}

std::vector<float> part_score_map(int width, int height, float x, float y, float spread,
                                  float floor) {
    std::vector<float> map(static_cast<std::size_t>(width) * height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            // Columns are compared with x and rows with y. At the part itself the score is floor +
            // 1; one spread away it is floor + 0.607. A spread of zero would give 0 / 0 there, so
            // it must be positive. A position outside the image is allowed and leaves only the
            // tail of the bump.
            const float d2 = (c - x) * (c - x) + (r - y) * (r - y);
            map[static_cast<std::size_t>(r) * width + c] =
                floor + std::exp(-d2 / (2 * spread * spread));
        }
    return map;
}

void write_score_grid(const std::string& path, const FloatGrid2& grid, int scales) {
    // Every scale gets a copy of the same grid, with a single rotation.
    const std::vector<std::vector<FloatGrid2>> cells(scales, std::vector<FloatGrid2>(1, grid));
    FloatGrid4 identity(boost::extents[scales][1][3][3]);
    for (int s = 0; s < scales; ++s)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) identity[s][0][i][j] = i == j ? 1.0f : 0.0f;
    const std::string failed =
        corvex_io::cxd_write_file(QString::fromStdString(path), "wz", [&](CXDFile* f) {
            // The chain stops at the first array that fails to save, and its false result makes
            // the whole write count as failed.
            return corvex_io::cxd_save_multi_array_vec2(f, "cell_scoregrid", cells) &&
                   corvex_io::cxd_save_multi_array(f, "transform_Ti2", identity) &&
                   corvex_io::cxd_save_multi_array(f, "transform_T2g", identity);
        });
    if (!failed.empty()) throw std::runtime_error(failed);
}

void write_free_occluder(const std::string& dir) {
    make_dir(dir + "/config");
    // The count, 100 x 100 mask values, and the 1 x 1 table.
    std::string text = "1\n";
    // Two characters for each of the 10002 numbers make 20004, so the text grows without
    // reallocating.
    text.reserve(20010);
    for (int i = 0; i < 10000; ++i) text += "0\n";
    text += "0\n";
    write_text(dir + "/config/occluders.txt", text);
}

namespace {

// Multiplies before dividing, so rounding down happens once: 150 with 3 tenths gives 45.
// make_context and make_scene both take the box from here, which keeps the box in memory equal to
// the one in the image list.
int box_edge(int size, int tenths) { return (size * tenths) / 10; }

}  // namespace

FitContext make_context(const SceneOptions& o, Scene& scene) {
    const int W = o.image_width, H = o.image_height;
    FitContext context;
    context.object_class = 0;
    context.params = Parameters();
    // The values set as plain numbers below are repeated as text in the configuration written by
    // make_scene. Change both together, or the context and the files describe different fits.
    Parameters& p = context.params;
    p.NO_OF_LAYERS = o.layers;
    p.NO_OF_ROUNDS = o.rounds;
    p.NO_OF_SCALES = 3;
    p.NO_OF_PART_SCALES_TO_LOAD = 2;
    p.NO_OF_ROTATIONS = 1;
    p.NO_OF_SAMPLING_PARTICLES = o.particles;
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
    // Reads the viewpoint, so it has to follow the assignment above.
    set_azimuth_window(p, p.VIEWPOINT);
    context.global_scale = std::fabs(p.Y2_fullbbx - p.Y1_fullbbx) /
                           reference_height(p.VIEWPOINT, 0);
    // Moves the box from image to canvas pixels. Everything below that reads the box corners
    // relies on this: the true centre is a canvas position, and W and H are subtracted again to
    // get back to the image.
    place_boxes_on_canvas(p, W, H);
    context.canvas = cv::Mat::zeros(3 * H, 3 * W, CV_8UC3);
    context.bw = std::fabs(p.X2_fullbbx - p.X1_fullbbx);
    context.bh = std::fabs(p.Y2_fullbbx - p.Y1_fullbbx);
    const ShapeModel model = hand_made_model();
    context.mean = model.mean;
    context.components = model.components;
    context.variances = model.variances;
    // The same occluder that write_free_occluder puts on disk: one mask of zeros and a table with
    // a single zero.
    context.occluders.count = 1;
    context.occluders.masks.resize(1);
    context.occluders.masks[0].fill(0);
    context.occluders.areas = {0.0f};
    context.occluders.table = {{0}};
    float count = 0;
    // Chosen by the listed viewpoint, not by the true azimuth, so the score maps belong to the
    // parts the fit will look for.
    ObjectAlignment::viewpoint_part_list(context.parts, count, static_cast<float>(p.VIEWPOINT), 0);

    scene.centre_x = (p.X1_fullbbx + p.X2_fullbbx) / 2 + o.shift_x;
    scene.centre_y = (p.Y1_fullbbx + p.Y2_fullbbx) / 2 + o.shift_y;
    scene.azimuth = o.azimuth;
    // The empty shape becomes seven zero coefficients, that is the mean car. With the defaults the
    // centre is 304 on the canvas and 104 in the image, which configuration_of turns into an
    // offset of 4.
    CarConfiguration truth = configuration_of({}, o.azimuth, o.elevation, o.scale,
                                              scene.centre_x - W, scene.centre_y - H, W, H);
    PosedModel posed;
    // Needs the canvas, the box and the shape model in the context, so it comes after all of them
    // are set.
    pose_configuration(context, truth, false, context.canvas, false, posed);

    scene.part_x.clear();
    scene.part_y.clear();
    context.score_maps.assign(context.parts.size(), SCALES());
    for (std::size_t k = 0; k < context.parts.size(); ++k) {
        // A part is located by the vertex at its first end; the projection is in canvas pixels.
        const int v = context.parts[k].end_a;
        const float px = static_cast<float>(posed.projected[v].x) - W;
        const float py = static_cast<float>(posed.projected[v].y) - H;
        scene.part_x.push_back(px);
        scene.part_y.push_back(py);
        FLOAT_IMAGE map;
        map.pixel = part_score_map(W, H, px, py, o.spread, o.floor);
        SCALES& scales = context.score_maps[k];
        scales.scale.assign(p.NO_OF_PART_SCALES_TO_LOAD, ROTATIONS());
        // All loaded scales and rotations share one map, so the scores do not favour any of them.
        for (ROTATIONS& r : scales.scale) r.rotation.assign(p.NO_OF_ROTATIONS, map);
    }
    return context;
}

Scene make_scene(const std::string& dir, const SceneOptions& o) {
    // The folders come first because the writers below put files into them; dir leads, being the
    // parent of the others.
    make_dir(dir);
    make_dir(dir + "/grids");
    make_dir(dir + "/results");
    make_dir(dir + "/config");
    write_shape_model(hand_made_model(), dir + "/config");
    write_free_occluder(dir);

    Scene scene;
    scene.dir = dir;
    const FitContext context = make_context(o, scene);
    const int W = o.image_width, H = o.image_height;
    cv::Mat image(H, W, CV_8UC3, cv::Scalar(90, 110, 130));
    write_picture(dir + "/image.png", image);

    const Parameters& p = context.params;
    std::string conf;
    conf += "NO_OF_LAYERS " + std::to_string(o.layers) + "\n";
    conf += "NO_OF_ROUNDS " + std::to_string(o.rounds) + "\n";
    conf += "NO_OF_PART_SCALES: " + std::to_string(p.NO_OF_SCALES) + "\n";
    conf += "NO_OF_PART_SCALES_TO_LOAD 2\nNO_OF_ROTATIONS 1\n";
    conf += "NO_OF_SAMPLING_PARTICLES " + std::to_string(o.particles) + "\n";
    conf += "ELEVATION_MIN 0\nELEVATION_MAX 20\nGLOBAL_SCALE_MIN 0.8\nGLOBAL_SCALE_MAX 1.2\n";
    conf += "AZIMUTH_RANGE 90\nPART_SCALE_MIN 0.3\nPART_SCALE_MAX 1.5\n";
    conf += "SCOREMAP_LOCATION " + dir + "/grids/\nRESULT_LOCATION " + dir + "/results/\n";
    write_text(dir + "/carfit.conf", conf);
    char line[128];
    std::snprintf(line, sizeof line, "%d %d %d %d %d\n", box_edge(W, 2), box_edge(H, 3),
                  box_edge(W, 8), box_edge(H, 7), o.listed_viewpoint);
    // The numbers in this line are box corners in image pixels, taken afresh from box_edge,
    // because the corners in the context have already been moved onto the canvas.
    write_text(dir + "/images.txt", "# carfit image list\n# path, hypotheses, boxes\n" + dir +
                                        "/image.png\n1\n" + line + "0\n");

    int pidx[64];
    // Translates a part's vertex into the number used in the grid file name.
    make_pidx_table(0, pidx);
    for (std::size_t k = 0; k < context.parts.size(); ++k) {
        const std::vector<float>& pixel = context.score_maps[k].scale[0].rotation[0].pixel;
        FloatGrid2 grid(boost::extents[H][W]);
        // Both sides are row by row, so a straight copy keeps each score at its pixel. Any scale
        // or rotation could serve as the source, since make_context gives them the same map.
        std::copy(pixel.begin(), pixel.end(), grid.data());
        write_score_grid(dir + "/grids/imgidx0-pidx" +
                             std::to_string(pidx[context.parts[k].end_a]) + "-o0-scoregrid.cxd",
                         grid, p.NO_OF_SCALES);
    }

    // Image number 0 matches the imgidx0 in the grid file names, and hypothesis 0 is the single
    // one listed for that image.
    scene.args = {"--image-list-file", dir + "/images.txt", "--conf-file", dir + "/carfit.conf",
                  "--image-no",        "0",                 "--hypo-no",   "0",
                  "--invert-vp",       "0",                 "--object-class", "0"};
    return scene;
}

std::vector<std::string> read_lines(const std::string& path) {
    // A file that cannot be opened gives an empty list, not an error. A last line without a
    // newline is still returned.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace carscene
