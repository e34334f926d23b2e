// The records of a fit: one point of the search space, the score maps of the image's parts and
// the parts of a viewpoint.
#ifndef CARFIT_CARCONFIGURATION_HPP
#define CARFIT_CARCONFIGURATION_HPP

#include <vector>

struct CarConfiguration {
    // shape_count shape coefficients, then the azimuth (geometric degrees), the elevation
    // (degrees) and, last, the global scale factor.
    std::vector<float> values;
    int shape_count = 0;
    // 2: the elevation rotation follows the azimuth rotation; any other value: azimuth only.
    int angle_count = 0;
    // Total log score; -1e9 until a scored round is accepted.
    float score = -1e9f;
    // Pixels from the canvas centre to the centre of the model box.
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    int occluder = 0;
};

// One score map of the input image's size, row-major (index y * width + x).
struct FLOAT_IMAGE {
    std::vector<float> pixel;
};

struct ROTATIONS {
    std::vector<FLOAT_IMAGE> rotation;
};

// One entry per loaded part scale.
struct SCALES {
    std::vector<ROTATIONS> scale;
};

// A part of the wireframe model, named by two model vertex indices; the part lies at the
// midpoint of the two projected vertices.
struct edge_ends {
    int end_a = 0;
    int end_b = 0;
};

#endif
