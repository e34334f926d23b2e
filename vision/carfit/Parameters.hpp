// The run parameters of one fit: the configuration file's values, the chosen hypothesis of the
// image list and the azimuth window the program derives from it. A plain value record of
// fixed-size fields, copied whole.
#ifndef CARFIT_PARAMETERS_HPP
#define CARFIT_PARAMETERS_HPP

#include <cstddef>

// Room of the record's poselet arrays and of each location text (terminating zero included).
constexpr int kMaxPoselets = 1000;
constexpr std::size_t kLocationSize = 500;

struct Parameters {
    int NO_OF_LAYERS;
    int NO_OF_ROUNDS;
    // Part scales stored in each score-grid file (key "NO_OF_PART_SCALES:").
    int NO_OF_SCALES;
    int NO_OF_PART_SCALES_TO_LOAD;
    int NO_OF_ROTATIONS;
    int NO_OF_SAMPLING_PARTICLES;
    // Geometric degrees; written by the program entry, not by the configuration file.
    float AZIMUTH_MIN;
    float AZIMUTH_MAX;
    float ELEVATION_MIN;  // degrees
    float ELEVATION_MAX;
    float GLOBAL_SCALE_MAX;
    float GLOBAL_SCALE_MIN;
    float AZIMUTH_RANGE;  // degrees
    float PART_SCALE_MIN;
    float PART_SCALE_MAX;
    // The hypothesis's full object box, pixels: left, top, right, bottom.
    float X1_fullbbx;
    float Y1_fullbbx;
    float X2_fullbbx;
    float Y2_fullbbx;
    float X1_poseletbbx[kMaxPoselets];
    float Y1_poseletbbx[kMaxPoselets];
    float X2_poseletbbx[kMaxPoselets];
    float Y2_poseletbbx[kMaxPoselets];
    int POSELET_ID[kMaxPoselets];
    int NO_OF_POSELETS;
    // Appearance angle of the hypothesis, whole degrees.
    int VIEWPOINT;
    // Directory prefixes used by plain concatenation, so each ends with its separator.
    char SCOREMAP_LOCATION[kLocationSize];
    char RESULT_LOCATION[kLocationSize];
};

#endif
