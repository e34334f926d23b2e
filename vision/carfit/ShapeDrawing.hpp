// Drawing of one car configuration with its hidden lines removed: the PCA shape of the working
// directory's model files, turned to the configuration's viewpoint and fitted into a box.
#ifndef CARFIT_SHAPEDRAWING_HPP
#define CARFIT_SHAPEDRAWING_HPP

#include "carfit/CarConfiguration.hpp"

#include <opencv2/core.hpp>

struct ShapeDrawing {
    // Reads "mean_pca.txt", "pc_pca.txt" and "variance_pca.txt" from the working directory,
    // builds the car of the configuration's shape coefficients, rotates it by its azimuth (and,
    // with angle_count 2, its elevation), places it in the box x_min..x_max, y_min..y_max scaled
    // by the configuration's global scale, shrunk until it lies one pixel inside the image, and
    // paints the edges that the z-buffer shows in 2 x 2 red blocks. The image is 8-bit with
    // three channels (blue, green, red). Throws FitError for a missing or short model file, a
    // configuration without its viewpoint and scale, or a model that cannot be placed.
    static void DrawCar_Shape_Rotation(const CarConfiguration& configuration, cv::Mat& image,
                                       int x_min, int x_max, int y_min, int y_max);
};

#endif
