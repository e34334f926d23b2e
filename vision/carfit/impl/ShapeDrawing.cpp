/*
 * Draws the car described by a configuration into an image box. It loads the shape model, adds the
 * configuration's shape to the mean, builds a mesh, turns it to the viewpoint and projects it; the
 * projected points and edge flags then go to the z-buffer step, which is given the image. The
 * model files are read again on each call.
 */
#include "carfit/ShapeDrawing.hpp"

#include "carfit/FitError.hpp"
#include "carfit/Mesh.hpp"
#include "carfit/ObjectAlignment.hpp"
#include "carfit/Visibility.hpp"

#include <string>
#include <vector>

void ShapeDrawing::DrawCar_Shape_Rotation(const CarConfiguration& configuration, cv::Mat& image,
                                          int x_min, int x_max, int y_min, int y_max) {
    const int k = configuration.shape_count;
    // With 5 shape coefficients and 2 angles, azimuth and elevation sit at 5 and 6 and the scale
    // at 7, so 8 values are needed. The size test covers the angles and the index test covers the
    // scale; k < 0 is tested first because the conversion above wraps for a negative k.
    const std::size_t needed = static_cast<std::size_t>(k) + 2 +
                               (configuration.angle_count > 2 ? configuration.angle_count - 2 : 0);
    if (k < 0 || configuration.angle_count < 0 || configuration.values.size() < needed ||
        static_cast<std::size_t>(k + configuration.angle_count) >= configuration.values.size())
        throw FitError("the configuration to draw has " +
                       std::to_string(configuration.values.size()) + " values, too few for " +
                       std::to_string(k) + " shape coefficients, its viewpoint and its scale");
    if (image.type() != CV_8UC3) throw FitError("the drawing canvas is not 8-bit colour");

    // The model is the working directory's, not the configuration folder's.
    ShapeVector mean;
    ComponentMatrix components;
    std::vector<double> variances;
    ObjectAlignment::PCA(mean, components, variances, 0, "mean_pca.txt", "variance_pca.txt",
                         "pc_pca.txt");
    ShapeVector shape;
    ObjectAlignment::ApplyShapeConfiguration(mean, components, variances, configuration, shape, 0);
    Mesh mesh;
    ObjectAlignment::Vertex_list_to_Mesh(mesh, shape, 0, true);

    const float azimuth = configuration.values[k];
    const float elevation = configuration.values[k + 1];
    // An elevation beyond 90 has passed over the top: azimuth 30 with elevation 100 is drawn as
    // 210 with 80. Azimuth is applied before elevation, and the two rotations cannot be swapped
    // without changing the view.
    mesh.Rotate_around_axis(elevation > 90 ? azimuth + 180 : azimuth, Y_AXIS, true);
    if (configuration.angle_count == 2)
        mesh.Rotate_around_axis(elevation > 90 ? 180 - elevation : elevation, X_AXIS, true);

    const float scale = configuration.values[k + configuration.angle_count];
    std::vector<point> projected;
    std::vector<bool> visible;
    // Takes both minima before the maxima, unlike this method's own parameters. Drawing is off
    // because the call serves to fill projected and visible for ZBuffering.
    ObjectAlignment::Project_in_image(mesh, projected, visible, static_cast<float>(x_min),
                                      static_cast<float>(y_min), static_cast<float>(x_max),
                                      static_cast<float>(y_max), scale, image, false, 0.0f, 0);
    Visibility::ZBuffering(mesh, visible, projected, image, true);
}
