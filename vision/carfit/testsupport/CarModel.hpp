// The hand-made car that carfit's tests, its benchmark and the vision demo fit and draw: a mean
// shape of 60 values in the layout of the carfit wireframe and seven principal components
// that stretch it the way cars differ (length, roof height, width, hood and trunk height,
// windscreen position, wheel size, rear shape). vision/demo/data/config ships its files.
//
// The carfit model files pair shape coefficient j with component (and variance) 59 - j, so
// the seven designed components are stored last, the largest variance at index 59; the other
// 53 components complete an orthonormal basis with tiny variances.
#ifndef CARFIT_TESTSUPPORT_CARMODEL_HPP
#define CARFIT_TESTSUPPORT_CARMODEL_HPP

#include "carfit/ObjectAlignment.hpp"

#include <string>
#include <vector>

namespace carscene {

struct ShapeModel {
    ShapeVector mean;            // 60 values
    ComponentMatrix components;  // [row][component], 60 x 60, orthonormal columns
    std::vector<double> variances;
};

// The mean car: side profile q0..q15 (y up, z towards the front, roughly metres), left side at
// x = -0.9 (s[0]), right side at 0.9 (s[48]), roof inset 0.15 (s[49]), front wheel centre
// q17, rear wheel centre q18, wheel radius 0.33 (s[58]).
ShapeVector mean_car();

// The mean car with its components and variances.
ShapeModel hand_made_model();

// Writes mean_pca.txt, pc_pca.txt and variance_pca.txt into folder in carfit's format (one
// value per line; the components one after another). Throws std::runtime_error naming a file
// that cannot be written.
void write_shape_model(const ShapeModel& model, const std::string& folder);

// Reads the three files from folder with carfit's own reader (throws FitError).
ShapeModel read_shape_model(const std::string& folder);

}  // namespace carscene

#endif
