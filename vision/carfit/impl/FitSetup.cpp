/*
 * Prepares the inputs of a fit: it checks configuration values, turns a viewpoint and object class
 * into azimuth ranges and a reference height, and reads the occluder masks and the photograph.
 * Settings and files that are refused raise a FitError naming the file or value concerned. The
 * image steps belong together: make_canvas surrounds the picture with a margin of its own size and
 * place_boxes_on_canvas moves the boxes by the same offset, so both need the dimensions of the
 * same image. part_scales relies on the scale count that validate_parameters demands.
 */
#include "carfit/FitSetup.hpp"

#include "TextFiles.hpp"

#include "carfit/FitError.hpp"

#include "common/InputFile.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {

// The counts that size the part-scale list and the score maps before any score-grid file is
// read; no detector configuration comes near them.
const int kMaxPartScales = 1000;
const int kMaxRotations = 360;

// One entry per 45-degree sector of the viewpoint: entry 0 stands for 0 degrees and entry 7 for
// 315. reference_height does the lookup.
const float kCarHeights[8] = {155, 176, 176, 176, 155, 170, 167, 170};
const float kBicycleHeights[8] = {220, 270, 297, 270, 220, 270, 297, 270};

std::string in_file(const std::string& conf_file) {
    return "configuration file '" + conf_file + "': ";
}

}  // namespace

// Adds a quarter turn and wraps at most once, so 300 becomes 390 and then 30. There is no wrap
// from below: an angle under -90 gives a negative result.
float convert_appearance_angle_to_geometric_angle(float angle) {
    const float a = angle + 90;
    return a < 360 ? a : a - 360;
}

// Modes 1, 2 and 3 turn the viewpoint by 180, +90 and -90 degrees; other values leave it alone.
// Each case wraps once, which keeps a viewpoint of 0..359 in that range: 300 in mode 2 gives 30,
// and 45 in mode 3 gives 315.
int adjust_viewpoint(int viewpoint, int invert_vp) {
    switch (invert_vp) {
    case 1: return viewpoint - 180 < 0 ? viewpoint + 180 : viewpoint - 180;
    case 2: return viewpoint + 90 > 359 ? viewpoint - 270 : viewpoint + 90;
    case 3: return viewpoint - 90 < 0 ? viewpoint + 270 : viewpoint - 90;
    default: return viewpoint;
    }
}

void set_azimuth_window(Parameters& params, int viewpoint) {
    const double half = params.AZIMUTH_RANGE * 0.5;
    params.AZIMUTH_MIN =
        convert_appearance_angle_to_geometric_angle(static_cast<float>(viewpoint - half));
    params.AZIMUTH_MAX =
        convert_appearance_angle_to_geometric_angle(static_cast<float>(viewpoint + half));
    // The ends are converted separately, so the upper one alone may wrap past 360. Taking a turn
    // off the lower end restores MIN <= MAX: viewpoint 270 with range 40 converts to 340 and 20,
    // which becomes -20..20. AZIMUTH_MIN can therefore be negative.
    if (params.AZIMUTH_MIN > params.AZIMUTH_MAX) params.AZIMUTH_MIN -= 360;
}

// Picks the height of the sector whose centre is nearest to the viewpoint. Class 1 uses the
// bicycle table and any other class the car table.
float reference_height(int viewpoint, int object_class) {
    const float* heights = object_class == 1 ? kBicycleHeights : kCarHeights;
    int best = 10000;
    int sector = 0;
    for (int i = 0; i < 8; ++i) {
        const int d = std::abs(viewpoint - 45 * i);
        if (d < best) {
            best = d;
            sector = i;
        }
    }
    // Sector 0 is also centred on 360, which the loop does not test. Viewpoint 350 is 35 away from
    // 315 but only 10 from 360, so it takes entry 0.
    if (std::abs(viewpoint - 360) < best) sector = 0;
    return heights[sector];
}

// Spaces the values evenly with both ends included: 0.5 to 1.5 with 5 scales gives 0.5, 0.75, 1.0,
// 1.25 and 1.5.
std::vector<float> part_scales(const Parameters& params) {
    // A count of zero or less gives an empty list; converted to an unsigned size, a negative count
    // would ask for a huge one.
    std::vector<float> values(params.NO_OF_SCALES > 0 ? params.NO_OF_SCALES : 0);
    // n values have n - 1 gaps between them, which is why a usable step needs at least 2 scales.
    const float step =
        (params.PART_SCALE_MAX - params.PART_SCALE_MIN) / static_cast<float>(params.NO_OF_SCALES - 1);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = params.PART_SCALE_MIN + static_cast<float>(i) * step;
    return values;
}

// Returns the index of the value closest to global_scale. The strict comparison keeps the lower
// index on a tie. An empty list also gives 0, so callers need a non-empty list before they index
// with the result.
int nearest_part_scale(const std::vector<float>& values_of_scale, float global_scale) {
    float best = 10000;
    int nearest = 0;
    for (std::size_t i = 0; i < values_of_scale.size(); ++i) {
        const float d = std::fabs(values_of_scale[i] - global_scale);
        if (d < best) {
            best = d;
            nearest = static_cast<int>(i);
        }
    }
    return nearest;
}

// Throws at the first rule broken. The order matters for the part scales: NO_OF_SCALES is bounded
// first because it then serves as the upper limit of NO_OF_PART_SCALES_TO_LOAD.
void validate_parameters(const Parameters& p, const std::string& conf_file) {
    const std::string at = in_file(conf_file);
    if (p.NO_OF_SCALES < 2)
        throw FitError(at + "NO_OF_PART_SCALES: is " + std::to_string(p.NO_OF_SCALES) +
                       "; at least 2 part scales are needed");
    if (p.NO_OF_SCALES > kMaxPartScales)
        throw FitError(at + "NO_OF_PART_SCALES: is " + std::to_string(p.NO_OF_SCALES) +
                       "; at most " + std::to_string(kMaxPartScales) +
                       " part scales are supported");
    if (p.NO_OF_PART_SCALES_TO_LOAD < 1 || p.NO_OF_PART_SCALES_TO_LOAD > p.NO_OF_SCALES)
        throw FitError(at + "NO_OF_PART_SCALES_TO_LOAD is " +
                       std::to_string(p.NO_OF_PART_SCALES_TO_LOAD) + "; it must lie in 1.." +
                       std::to_string(p.NO_OF_SCALES) + " (NO_OF_PART_SCALES:)");
    if (p.NO_OF_ROTATIONS < 1)
        throw FitError(at + "NO_OF_ROTATIONS is " + std::to_string(p.NO_OF_ROTATIONS) +
                       "; at least 1 is needed");
    if (p.NO_OF_ROTATIONS > kMaxRotations)
        throw FitError(at + "NO_OF_ROTATIONS is " + std::to_string(p.NO_OF_ROTATIONS) +
                       "; at most " + std::to_string(kMaxRotations) + " are supported");
    if (p.NO_OF_SAMPLING_PARTICLES < 1 || p.NO_OF_SAMPLING_PARTICLES > 1000)
        throw FitError(at + "NO_OF_SAMPLING_PARTICLES is " +
                       std::to_string(p.NO_OF_SAMPLING_PARTICLES) + "; it must lie in 1..1000");
    if (p.NO_OF_LAYERS < 1)
        throw FitError(at + "NO_OF_LAYERS is " + std::to_string(p.NO_OF_LAYERS) +
                       "; at least 1 is needed");
    if (p.NO_OF_ROUNDS < 1)
        throw FitError(at + "NO_OF_ROUNDS is " + std::to_string(p.NO_OF_ROUNDS) +
                       "; at least 1 is needed");
    // Written as a negation so that a NaN would be refused too, since comparisons with NaN are
    // false. The two range checks below use the same form.
    if (!(p.AZIMUTH_RANGE > 0))
        throw FitError(at + "AZIMUTH_RANGE must be positive");
    if (!(p.ELEVATION_MIN <= p.ELEVATION_MAX))
        throw FitError(at + "ELEVATION_MIN exceeds ELEVATION_MAX");
    if (!(p.GLOBAL_SCALE_MIN <= p.GLOBAL_SCALE_MAX))
        throw FitError(at + "GLOBAL_SCALE_MIN exceeds GLOBAL_SCALE_MAX");
}

// Expects one integer per line: the number of occluders, then 10000 mask values for each, then a
// square table with one row per occluder. Two occluders take 1 + 20000 + 4 = 20005 lines. The
// function-level try turns running out of memory anywhere in the body into an error about this
// file.
Occluders load_occluders(const std::string& path) try {
    std::ifstream in(path);
    if (!in || !carfit_text::readable_file(path))
        throw FitError(carfit_text::cannot_open("occluder file", path));
    long line_no = 0;
    // Reads one line that must hold exactly one integer; a blank line or a second token is an
    // error. The bounds ensure that the narrowing to int does not change the value. line_no
    // advances only after a successful read, so the end-of-file message names the line after the
    // last one.
    auto next_value = [&](const char* what) {
        std::string line;
        if (!std::getline(in, line))
            throw FitError(path + ":" + std::to_string(line_no + 1) + ": the file ends where " +
                           what + " was expected");
        ++line_no;
        std::istringstream tokens(line);
        long value = 0;
        std::string extra;
        if (!(tokens >> value) || (tokens >> extra) || value < -2147483647L || value > 2147483647L)
            throw FitError(path + ":" + std::to_string(line_no) + ": expected " + what +
                           " (an integer), found '" + line + "'");
        return static_cast<int>(value);
    };

    Occluders o;
    o.count = next_value("the number of occluders");
    if (o.count < 1)
        throw FitError(path + ":1: the number of occluders is " + std::to_string(o.count) +
                       "; at least 1 is needed");
    std::printf("Loading occluders...\n");
    std::fflush(stdout);
    // Masks and table rows are made as their lines are read, so that a forged count costs no
    // more memory than the file holds.
    for (int i = 0; i < o.count; ++i) {
        o.masks.emplace_back();
        o.areas.push_back(0.0f);
        for (int k = 0; k < 10000; ++k) {
            const int v = next_value("an occluder mask value");
            // The mask keeps just zero or non-zero, while the area sums the values as read. The
            // area equals the number of set cells when the file holds only 0 and 1.
            o.masks[i][k] = v != 0 ? 1 : 0;
            o.areas[i] += static_cast<float>(v);
        }
    }
    std::printf("Occluders loaded\n");
    for (int i = 0; i < o.count; ++i) {
        o.table.emplace_back();
        for (int j = 0; j < o.count; ++j)
            o.table[i].push_back(next_value("an occluder table value"));
        std::printf("i = %d\t", i);
        // At most ten entries of a row are echoed, though the whole row is stored.
        for (int j = 0; j < o.count && j < 10; ++j) std::printf("%d ", o.table[i][j]);
        std::printf("\n");
    }
    std::fflush(stdout);
    for (float a : o.areas) std::printf("%f ", a);
    std::printf("*********************\n");
    return o;
} catch (const std::bad_alloc&) {
    out_of_memory_reading("occluder file", path);
}

// Looks at the first bytes, then decodes to a colour image. A returned image is never empty,
// because each failure handled here ends in a FitError.
cv::Mat load_fit_image(const std::string& path) {
    // cv::imread hands a file to whichever of its decoders knows the file's first bytes, and
    // some of them end the process on a malformed file (GDCM's DICOM reader aborts): only the
    // formats of photographs reach it.
    std::string head(12, '\0');
    {
        // Twelve bytes cover the longest test, WebP, whose second mark occupies bytes 8 to 11.
        std::ifstream in(path, std::ios::binary);
        in.read(&head[0], static_cast<std::streamsize>(head.size()));
        // A short file leaves only the bytes that were read, and one that cannot be opened leaves
        // head empty.
        head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    }
    // The length is passed in because the TIFF marks contain a zero byte, which would cut a C
    // string short. The size test comes first so that a short head simply does not match.
    const auto starts = [&](const char* mark, std::size_t n, std::size_t at = 0) {
        return head.size() >= at + n && head.compare(at, n, mark, n) == 0;
    };
    const bool photo = starts("\x89PNG\r\n\x1a\n", 8) || starts("\xff\xd8\xff", 3) ||
                       starts("BM", 2) || starts("II*\0", 4) || starts("MM\0*", 4) ||
                       (starts("RIFF", 4) && starts("WEBP", 4, 8)) ||
                       (head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6');
    // An empty head passes, so that a missing or empty file reaches the check after imread, which
    // gives the more exact reason.
    if (!head.empty() && !photo)
        throw FitError("cannot load image '" + path +
                       "': it is not a PNG, JPEG, BMP, TIFF, WebP or PNM image");
    cv::Mat image;
    try {
        image = cv::imread(path, cv::IMREAD_COLOR);
    } catch (const cv::Exception& e) {
        throw FitError("cannot load image '" + path + "': " + e.err);
    }
    // imread can report failure by returning an empty matrix instead of throwing, so this case
    // needs its own check.
    if (image.empty()) {
        const std::string problem = vision::input_file_problem(path);
        throw FitError("cannot load image '" + path + "': " +
                       (problem.empty() ? "no image format OpenCV reads" : "it " + problem));
    }
    return image;
}

// The canvas is a 3 by 3 grid of image-sized tiles, black except for the picture in the middle. A
// 640 by 480 image gives 1920 by 1440, and its pixel (0, 0) lands at (640, 480).
cv::Mat make_canvas(const cv::Mat& image) {
    cv::Mat canvas = cv::Mat::zeros(image.rows * 3, image.cols * 3, image.type());
    // The rectangle shares memory with the canvas. Since its size and type equal the image's,
    // copyTo writes into the canvas instead of allocating a new matrix.
    image.copyTo(canvas(cv::Rect(image.cols, image.rows, image.cols, image.rows)));
    return canvas;
}

// Shifts the boxes in place from image to canvas coordinates, so a second call would shift them
// again.
void place_boxes_on_canvas(Parameters& p, int image_width, int image_height) {
    const float w = static_cast<float>(image_width);
    const float h = static_cast<float>(image_height);
    p.X1_fullbbx += w;
    p.X2_fullbbx += w;
    p.Y1_fullbbx += h;
    p.Y2_fullbbx += h;
    // The second bound limits the index to kMaxPoselets even if the configured count is larger.
    for (int i = 0; i < p.NO_OF_POSELETS && i < kMaxPoselets; ++i) {
        p.X1_poseletbbx[i] += w;
        p.X2_poseletbbx[i] += w;
        p.Y1_poseletbbx[i] += h;
        p.Y2_poseletbbx[i] += h;
    }
    const float cols = 3 * w;
    const float rows = 3 * h;
    // Only the full box is clamped, to stay 10 pixels inside the canvas; the poselet boxes are
    // just shifted. For a 640 pixel wide image the limits in x are 10 and 1910.
    if (p.X1_fullbbx < 10) p.X1_fullbbx = 10;
    if (p.Y1_fullbbx < 10) p.Y1_fullbbx = 10;
    if (p.X2_fullbbx > cols - 10) p.X2_fullbbx = cols - 10;
    if (p.Y2_fullbbx > rows - 10) p.Y2_fullbbx = rows - 10;
    // Refuses a box without width or height. The negated tests also catch NaN coordinates.
    if (!(std::fabs(p.X2_fullbbx - p.X1_fullbbx) > 0) || !(std::fabs(p.Y2_fullbbx - p.Y1_fullbbx) > 0))
        throw FitError("the hypothesis box is empty once clamped to the canvas (" +
                       std::to_string(p.X1_fullbbx) + ", " + std::to_string(p.Y1_fullbbx) +
                       ") - (" + std::to_string(p.X2_fullbbx) + ", " +
                       std::to_string(p.Y2_fullbbx) + ")");
}

// Fills nine angles 5 degrees apart, with base itself at index 4, and wraps them into 0..359. Base
// 10 gives 350, 355, 0, 5 and so on up to 30. The single wrap is enough for a base in 0..359.
void azimuth_candidates_around(int base, int candidates[9]) {
    for (int k = 0; k < 9; ++k) {
        int v = base - 20 + 5 * k;
        if (v < 0) v += 360;
        else if (v > 359) v -= 360;
        candidates[k] = v;
    }
}

// Integer division rounds a non-negative viewpoint down to a multiple of 5: 47 gives base 45 and
// candidates 25 to 65. The base goes back to the caller as well.
void make_azimuth_candidates(int viewpoint, int candidates[9], int& base) {
    base = (viewpoint / 5) * 5;
    azimuth_candidates_around(base, candidates);
}
