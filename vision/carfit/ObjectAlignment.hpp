// The operations of the car-model fitting: its parameters, shape model and random steps, the
// wireframe, the viewpoint part lists, the projection and the result files. ObjectAlignment
// holds no data; its operations are static.
#ifndef CARFIT_OBJECTALIGNMENT_HPP
#define CARFIT_OBJECTALIGNMENT_HPP

#include "carfit/CarConfiguration.hpp"
#include "carfit/Mesh.hpp"
#include "carfit/Parameters.hpp"
#include "carfit/Point.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/program_options/variables_map.hpp>

namespace cv {
class Mat;
}

// A shape vector or the PCA mean: N values, N = 60 for the car and 44 for the bicycle.
typedef std::vector<double> ShapeVector;
// N rows of N values; element [r][c] is the r-th value of component c.
typedef std::vector<std::vector<double>> ComponentMatrix;
// Best part-scale index of each part, one row per particle.
typedef std::vector<std::array<int, 36>> PartScaleTable;

// Uniform deviate in (0, 1): Park-Miller minimal standard generator with a 32-entry Bays-Durham
// shuffle. The table is process-wide and shared with ObjectAlignment::gasdev; the caller owns
// the seed, which every draw advances. A seed <= 0 (or the first draw) reseeds the table.
float ran1(std::int64_t* seed);

class ObjectAlignment {
public:
    // Number of values of a shape vector: 60 for class 0 (car), 44 for any other class.
    static int shape_size(int object_class);

    // ---- Configuration file and image list
    // Reads the options "conf-file", "image-list-file", "image-no" and "hypo-no", fills params
    // (all but AZIMUTH_MIN/MAX) and returns the chosen image's path. Throws FitError naming the
    // file and line on a missing file, a missing key, a malformed line, an image list that ends
    // early or lacks the hypothesis, and values beyond the record's room.
    static void LoadParameters(Parameters& params,
                               const boost::program_options::variables_map& options,
                               std::string& image_path);

    // ---- PCA shape model and random configurations
    // Reads N means, N x N component values (component after component) and N variances.
    // Throws FitError naming a file that cannot be opened or holds too few numbers.
    static void PCA(ShapeVector& mean, ComponentMatrix& components, std::vector<double>& variances,
                    int object_class, const std::string& mean_file,
                    const std::string& variance_file, const std::string& component_file);
    // shape = mean + sum over coefficient j of variances[c] * values[j] * column c, with
    // c = N - 1 - j (the last stored component goes with the first coefficient).
    static void ApplyShapeConfiguration(const ShapeVector& mean, const ComponentMatrix& components,
                                        const std::vector<double>& variances,
                                        const CarConfiguration& configuration, ShapeVector& shape,
                                        int object_class);
    // Standard normal deviate by the polar Box-Muller method on the ran1 sequence; deviates come
    // in pairs, the second costing no draw. A negative seed discards a cached deviate.
    static float gasdev(std::int64_t* seed);

    // The random step of the search: a new configuration near current, drawn with the standard
    // deviations step_sizes (one per value, then offset_x and offset_y). F1, F2: canvas width and
    // height; F3, F4: box width and height; F5-F10: azimuth, elevation and scale windows.
    // occluder_count must be positive. Throws FitError when a window cannot be met.
    static void GenerateRandomConfiguration2(const CarConfiguration& current,
                                             CarConfiguration& next,
                                             const std::vector<float>& step_sizes,
                                             std::int64_t* seed, float F1, float F2, float F3,
                                             float F4, float F5, float F6, float F7, float F8,
                                             float F9, float F10, const Parameters& params,
                                             int occluder_count,
                                             const std::vector<std::vector<int>>& occluder_table);
    // Variants without the joint scale and offset draw: all values one by one, the scale in
    // [F9, F10], then offset_x and offset_y each kept inside the canvas with the unscaled box.
    static void GenerateRandomConfiguration1(const CarConfiguration& current,
                                             CarConfiguration& next,
                                             const std::vector<float>& step_sizes,
                                             std::int64_t* seed, float F1, float F2, float F3,
                                             float F4, float F5, float F6, float F7, float F8,
                                             float F9, float F10);
    // Fixed windows: elevation within +-30, scale within [0.8666, 1.13333]; no offsets.
    static void GenerateRandomConfiguration(const CarConfiguration& current,
                                            CarConfiguration& next,
                                            const std::vector<float>& step_sizes,
                                            std::int64_t* seed);

    // ---- Wireframe
    // Builds the 64 vertices of the car (class 0) or bicycle (class 1) from a shape vector, and
    // with_topology also the faces and edges (car: 66 faces, 64 edges; bicycle: 59 edges). Any
    // other class leaves the mesh empty. Throws FitError for a short shape vector or a shape
    // whose extent is 0.
    static void Vertex_list_to_Mesh(Mesh& mesh, const ShapeVector& s, int object_class,
                                    bool with_topology);

    // ---- Viewpoint part lists
    // Replaces parts with the list of the 45-degree sector of angle (car; prints "ANGLE = n") or
    // with the bicycle's list; count_out gets the list's count value.
    static void viewpoint_part_list(std::vector<edge_ends>& parts, float& count_out, float angle,
                                    int object_class);
    // Marks as visible the parts that "occlusion_tree.txt" lists for the azimuth and elevation
    // sectors holding the two angles. Throws FitError naming the file and line when it is
    // missing, short or names a part outside visible.
    static void CheckingforVisibleParts(float azimuth, float elevation,
                                        std::vector<bool>& visible);

    // ---- Projection
    // Projects the posed mesh (first 64 vertices measured) into the box x1..x2, y1..y2 scaled by
    // s, shrinking it until it lies inside the image with one pixel to spare; projected gets one
    // point per vertex (canvas pixels, z negated), visible one true flag per edge. With draw the
    // edges are drawn red into image (8-bit, 3 channels). perspective is not read. Classes other
    // than 0 and 1 return at once. Throws FitError for fewer than 64 vertices, an empty box or a
    // box centre where the model cannot be placed.
    static void Project_in_image(Mesh& mesh, std::vector<point>& projected,
                                 std::vector<bool>& visible, float x1, float y1, float x2,
                                 float y2, float s, cv::Mat& image, bool draw, float perspective,
                                 int object_class);
    // Draws the box, the full object box, and the listed and the fitted viewpoint as needles in
    // a dial at (40, 40); reads "invert-vp" from options.
    static void Visualize_in_image(cv::Mat& image, float x1, float y1, float x2, float y2,
                                   int mode, const Parameters& params, float angle,
                                   const CarConfiguration& configuration,
                                   const std::vector<point>& points,
                                   const std::vector<edge_ends>& parts, const float* values,
                                   const int (*table)[36], int count,
                                   const boost::program_options::variables_map& options);

    // ---- Result files
    // Appends one record to RESULT_LOCATION "result_new2.txt" and one block to
    // "partlocs_image_<image-no>.txt", each with a single write, and rewrites
    // azimuth_candidates as appearance angles. Throws FitError when a file cannot be written.
    static void WriteResults(const Parameters& params,
                             const boost::program_options::variables_map& options,
                             const std::vector<edge_ends>& parts,
                             const std::vector<CarConfiguration>& particles, int fit_index,
                             float global_scale, float perspective, int azimuth_candidates[9],
                             const int elevations[2], int base, const int pidx_table[64],
                             const std::vector<point>& projected, const PartScaleTable& scale_pp,
                             int start, float min_x, float min_y, float max_x, float max_y);
};

#endif
