// The quantities a fit derives once before its search: the viewpoint and azimuth window, the
// test image scale, the part scales of the score-grid files, the occluder masks, the canvas
// and the clamped object box.
#ifndef CARFIT_FITSETUP_HPP
#define CARFIT_FITSETUP_HPP

#include "carfit/Parameters.hpp"

#include <array>
#include <string>
#include <vector>

namespace cv {
class Mat;
}

// Appearance angles (the image list's viewpoints) to the model's geometric azimuths:
// angle + 90, less 360 once when that reaches 360.
float convert_appearance_angle_to_geometric_angle(float angle);

// The viewpoint as invert-vp asks: 1 turns it by 180, 2 by +90, 3 by -90 degrees, each kept
// within 0..359; any other value leaves it.
int adjust_viewpoint(int viewpoint, int invert_vp);

// AZIMUTH_MIN and AZIMUTH_MAX, geometric degrees, of the window of width AZIMUTH_RANGE around
// the appearance viewpoint; a window across 0 gets a negative minimum.
void set_azimuth_window(Parameters& params, int viewpoint);

// Object height in pixels, at unit scale, for the 45-degree sector nearest to the viewpoint;
// object class 1 is the bicycle, any other the car.
float reference_height(int viewpoint, int object_class);

// NO_OF_SCALES part scales spaced evenly from PART_SCALE_MIN to PART_SCALE_MAX, both included.
std::vector<float> part_scales(const Parameters& params);
// Index of the part scale nearest to global_scale; the lowest index wins a tie.
int nearest_part_scale(const std::vector<float>& values_of_scale, float global_scale);

// Refuses, with a message naming the configuration file and the key, the values the fit
// cannot run with: part scales outside 2..1000, a part-scale window outside 1..NO_OF_SCALES,
// rotations outside 1..360, particles outside 1..1000, no layer or round, an empty azimuth
// window, and elevation or scale windows whose minimum exceeds their maximum.
void validate_parameters(const Parameters& params, const std::string& conf_file);

// The occluder masks of "config/occluders.txt": 100 x 100 each, [row y][column x].
struct Occluders {
    int count = 0;
    std::vector<std::array<unsigned char, 10000>> masks;
    // Sum of each mask's values as read.
    std::vector<float> areas;
    // count x count, as read; no step of the fit uses its values.
    std::vector<std::vector<int>> table;

    bool covered(int occluder, int x, int y) const { return masks[occluder][y * 100 + x] != 0; }
};

// Reads the occluder file, echoing its progress and table. Throws FitError naming the file and
// line when it is missing, holds a count below 1, ends early or has a line that is not an
// integer.
Occluders load_occluders(const std::string& path);

// The fit's image as cv::imread reads it in colour. Throws FitError naming the path and why
// when it cannot be read.
cv::Mat load_fit_image(const std::string& path);

// A black canvas three times the image's width and height with the image in its centre block.
cv::Mat make_canvas(const cv::Mat& image);

// Moves the full box and the poselet boxes into the canvas frame (by one image width and
// height), then clamps the full box 10 pixels inside the canvas. Throws FitError when the
// clamped box is empty.
void place_boxes_on_canvas(Parameters& params, int image_width, int image_height);

// The nine appearance viewpoints base - 20, base - 15, ..., base + 20, each brought into 0..359
// by one turn of 360.
void azimuth_candidates_around(int base, int candidates[9]);
// The same around base, the viewpoint rounded down to a multiple of 5.
void make_azimuth_candidates(int viewpoint, int candidates[9], int& base);

#endif
