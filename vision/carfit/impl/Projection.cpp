/*
 * Fits a 3-D wireframe into an image box and paints an overlay of the fit. Project_in_image works
 * on a copy of the mesh's vertices: it applies a pinhole division, centres the result, scales it
 * to the box width and shrinks it until its measured extent lies inside the image. It hands back
 * one image position per vertex and one visibility flag per edge. Visualize_in_image is
 * independent of that path and draws two boxes and a direction dial from the values it is given.
 */
#include "carfit/FitError.hpp"
#include "carfit/ObjectAlignment.hpp"

#include <cmath>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

constexpr float kFocalLength = 320.0f;
// Model units added to the camera distance, so that with x2 > x1 even a very wide box leaves the
// camera at least 4 units from the plane z = 0.
constexpr float kCameraOffset = 4.0f;
constexpr float kShrink = 0.999f;
// The shrink loop has brought any model that can be placed into the image long before this
// many steps (0.999^100000 is below 1e-43).
constexpr int kMaxShrinkSteps = 100000;
constexpr int kMeasuredVertices = 64;

cv::Point truncated(const point& p) {
    return cv::Point(static_cast<int>(p.x), static_cast<int>(p.y));
}

}  // namespace

void ObjectAlignment::Project_in_image(Mesh& mesh, std::vector<point>& projected,
                                       std::vector<bool>& visible, float x1, float y1, float x2,
                                       float y2, float s, cv::Mat& image, bool draw,
                                       float /*perspective*/, int object_class) {
    // Any other class returns without an error and leaves projected, visible and image as the
    // caller passed them.
    if (object_class != 0 && object_class != 1) return;
    if (mesh.vertices.size() < static_cast<std::size_t>(kMeasuredVertices))
        throw FitError("cannot project a model of " + std::to_string(mesh.vertices.size()) +
                       " vertices; the wireframe has 64");
    if (!(x2 != x1)) throw FitError("cannot project into a box of zero width");
    std::vector<point> pts(mesh.vertices);
    // After the flip a larger original z gives a smaller divisor below, so such vertices are
    // magnified more.
    for (point& p : pts) p.z = -p.z;

    float min_x = 1e8f, max_x = -1e8f;
    for (int i = 0; i < kMeasuredVertices; ++i) {
        if (pts[i].x < min_x) min_x = static_cast<float>(pts[i].x);
        if (pts[i].x > max_x) max_x = static_cast<float>(pts[i].x);
    }
    // A model 2 units wide in a 160-pixel box gives 2 * 320 / 160 + 4 = 8, so a vertex at z = 0 is
    // magnified 320 / 8 = 40 times. The size is set anew further down, so what remains of the
    // distance is the strength of the perspective: a narrower box puts the camera farther away and
    // flattens it.
    const float distance = (max_x - min_x) * kFocalLength / (x2 - x1) + kCameraOffset;
    for (point& p : pts) {
        const double f = kFocalLength / (p.z + distance);
        p.x *= f;
        p.y *= f;
    }

    // Class 0 takes its extent from the first 64 vertices alone; later vertices are moved and
    // scaled along but do not influence the fit. Class 1 measures them all.
    const std::size_t measured =
        object_class == 0 ? static_cast<std::size_t>(kMeasuredVertices) : pts.size();
    min_x = max_x = static_cast<float>(pts[0].x);
    float min_y = static_cast<float>(pts[0].y), max_y = min_y;
    for (std::size_t i = 0; i < measured; ++i) {
        if (pts[i].x < min_x) min_x = static_cast<float>(pts[i].x);
        if (pts[i].x > max_x) max_x = static_cast<float>(pts[i].x);
        if (pts[i].y < min_y) min_y = static_cast<float>(pts[i].y);
        if (pts[i].y > max_y) max_y = static_cast<float>(pts[i].y);
    }
    // With min <= 0 <= max this is the midpoint: -30 and 50 give (50 - 30) / 2 = 10, and the
    // extent becomes -40 to 40.
    const float cx = (std::fabs(max_x) - std::fabs(min_x)) / 2.0f;
    const float cy = (std::fabs(max_y) - std::fabs(min_y)) / 2.0f;
    for (point& p : pts) {
        p.x -= cx;
        p.y -= cy;
    }
    min_x -= cx;
    max_x -= cx;
    min_y -= cy;
    max_y -= cy;

    visible.assign(mesh.edges.size(), true);

    const float bx = (x1 + x2) / 2.0f;
    const float by = (y1 + y2) / 2.0f;
    // Half the wanted width over the centred model's half width. The division by kShrink cancels
    // the factor applied to k below, so the first trial has full size: s = 1, a 160-pixel box and
    // max_x = 40 give k0 = 80 / 39.96 = 2.002 and k = 2.
    const float k0 = static_cast<float>(std::fabs(0.5 * s * (x2 - x1)) /
                                        (std::fabs(max_x) * static_cast<double>(kShrink)));
    // A max_x of zero makes the quotient infinite or NaN, which no amount of shrinking could
    // repair.
    if (!std::isfinite(k0))
        throw FitError("the projected model has no extent to scale into the box");
    const float W = static_cast<float>(image.cols);
    const float H = static_cast<float>(image.rows);
    float k = k0 * kShrink;
    int steps = 0;
    // Keeps a one-pixel margin on all four sides. As k falls towards 0 the model collapses onto
    // the box centre, so the loop can succeed only if that centre itself lies within the margin;
    // otherwise the step limit ends it.
    while (min_x * k + bx < 1 || max_x * k + bx > W - 1 || min_y * k + by < 1 ||
           max_y * k + by > H - 1) {
        if (++steps > kMaxShrinkSteps)
            throw FitError("the model cannot be placed inside the " + std::to_string(image.cols) +
                           " x " + std::to_string(image.rows) + " image around the box centre (" +
                           std::to_string(bx) + ", " + std::to_string(by) + ")");
        k *= kShrink;
    }
    for (point& p : pts) {
        p.x = p.x * k + bx;
        p.y = p.y * k + by;
    }
    // The caller's projected is replaced only once placement has succeeded; visible has already
    // been reset by then.
    projected.swap(pts);

    if (draw) {
        if (image.type() != CV_8UC3) throw FitError("the drawing canvas is not 8-bit colour");
        for (std::size_t e = 0; e < mesh.edges.size(); ++e) {
            if (!visible[e]) continue;
            const edge& ed = mesh.edges[e];
            // Edges are checked as they are drawn, so those before a bad one are already on the
            // canvas when this throws.
            if (ed.vertex_a < 0 || ed.vertex_b < 0 ||
                static_cast<std::size_t>(ed.vertex_a) >= projected.size() ||
                static_cast<std::size_t>(ed.vertex_b) >= projected.size())
                throw FitError("edge " + std::to_string(e) + " names a vertex outside the model");
            cv::line(image, truncated(projected[ed.vertex_a]), truncated(projected[ed.vertex_b]),
                     cv::Scalar(0, 0, 255), 2, cv::LINE_8, 0);
        }
    }
}

void ObjectAlignment::Visualize_in_image(cv::Mat& image, float x1, float y1, float x2, float y2,
                                         int /*mode*/, const Parameters& params, float angle,
                                         const CarConfiguration& configuration,
                                         const std::vector<point>& /*points*/,
                                         const std::vector<edge_ends>& /*parts*/,
                                         const float* /*values*/, const int (*/*table*/)[36],
                                         int /*count*/,
                                         const boost::program_options::variables_map& options) {
    const cv::Scalar green(0, 250, 0), red(0, 0, 250);
    auto corner = [](float x, float y) { return cv::Point(static_cast<int>(x), static_cast<int>(y)); };
    cv::rectangle(image, corner(x1, y1), corner(x2, y2), green, 1, cv::LINE_8);
    cv::rectangle(image, corner(params.X1_fullbbx, params.Y1_fullbbx),
                  corner(params.X2_fullbbx, params.Y2_fullbbx), red, 1, cv::LINE_8);
    cv::circle(image, cv::Point(40, 40), 25, red, 1, cv::LINE_8);
    // Draws a radius of the dial at (40, 40), theta in degrees. Image y grows downwards, so the
    // sine is subtracted to turn counter-clockwise: 0 ends at (65, 40), 90 at (40, 15).
    auto needle = [&](float theta, const cv::Scalar& colour) {
        const double t = theta * 3.1415 / 180.0;
        cv::line(image, cv::Point(40, 40),
                 cv::Point(static_cast<int>(40 + 25 * std::cos(t)),
                           static_cast<int>(40 - 25 * std::sin(t))),
                 colour, 1, cv::LINE_8);
    };
    // Without the option, or with a value outside 0 to 3, no red needle is drawn.
    const int invert = options.count("invert-vp") ? options["invert-vp"].as<int>() : -1;
    switch (invert) {
    case 0: needle(angle + 180.0f, red); break;
    case 1: needle(angle, red); break;
    case 2: needle(angle + 270.0f, red); break;
    case 3: needle(angle + 90.0f, red); break;
    default: break;
    }
    // The azimuth follows the shape coefficients, so shape_count is its index; a configuration too
    // short to hold it gets no green needle.
    if (configuration.shape_count >= 0 &&
        static_cast<std::size_t>(configuration.shape_count) < configuration.values.size())
        needle(configuration.values[configuration.shape_count] - 90.0f + 180.0f, green);
    cv::rectangle(image, cv::Point(35, 30), cv::Point(45, 50), green, 1, cv::LINE_8);
}
