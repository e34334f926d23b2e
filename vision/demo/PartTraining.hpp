// Training of the demo's part detectors from an experiment's annotated training images: the
// random forest that partrun scores with, and the AdaBoost classifiers of the detector library.
//
// The forest is trained on the very windows the forest detection run scores: for each training
// image and each scale of the experiment, the image with the run's border, its dense descriptor
// grid and every window of 6 x 6 descriptors, placed in the image by the same transforms as the
// run's score-grid cells. A window whose part point lies near an annotated part is a positive of
// that part's class; windows far from every part are negatives of the reference class 36.
#ifndef DEMO_PARTTRAINING_HPP
#define DEMO_PARTTRAINING_HPP

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <boost/numeric/ublas/matrix.hpp>

class PartExperiment;

namespace car_demo {

struct ExampleOptions {
    // Distances from a window's part point to an annotated part, in descriptor steps of the
    // scale: up to positive_radius the window is a positive of the nearest part; beyond
    // negative_radius from every part of the image it may be drawn as a negative.
    double positive_radius = 0.75;
    double negative_radius = 1.5;
    // Negatives drawn per image and scale, half of them inside the object box grown by one
    // window, half anywhere.
    int negatives_per_image = 40;
    unsigned seed = 7;
    // Called after each training image with the images done, their total and the examples
    // collected so far; may be empty.
    std::function<void(unsigned done, unsigned images, std::size_t examples)> progress;
};

struct Examples {
    boost::numeric::ublas::matrix<float> samples;  // one row of 3456 features per example
    std::vector<int> labels;                       // part number, or 36 for a negative
};

// The examples of every training image of the experiment. Stops (vision::CheckFailure) on an
// image that cannot be read and on part windows that do not span 6 x 6 descriptors.
Examples collect_forest_examples(const PartExperiment& experiment, const ExampleOptions& options);

// Writes the examples into the training files the hyper-parameter file names (Data.trainData,
// Data.trainLabels) and has the forest train on them and save itself as classifier_file;
// stage, when given, is told of each step before it starts. Throws std::runtime_error from
// the hyper-parameter reader or the forest.
void train_forest(const Examples& examples, const std::string& rfconf_file,
                  const std::string& classifier_file,
                  const std::function<void(const std::string& step)>& stage = {});

// Examples per class, 37 entries.
std::vector<int> class_counts(const Examples& examples);

}  // namespace car_demo

#endif
