// Scores of a projected wireframe model against image evidence along its visible edges: the
// chamfer distance to Canny edges, a soft boundary score and the alignment of image gradients.
// Lower scores mean a better fit. Images are 8-bit one-channel cv::Mat; a model is given by its
// projected vertices (x = column, y = row), one visibility flag per mesh edge and the mesh whose
// edges index the projected vertices.
#ifndef CARFIT_EDGESCORING_HPP
#define CARFIT_EDGESCORING_HPP

#include "carfit/Mesh.hpp"
#include "carfit/Point.hpp"

#include <opencv2/core.hpp>

#include <vector>

// A chamfer distance map indexed [column][row]: 3 per pixel step along a row or column,
// 4 per diagonal step.
using ChamferMap = std::vector<std::vector<int>>;

struct EdgeScoring {
    // The 3-4 distance map of the image's Canny edges (thresholds 230 and 250, aperture 3) over the window [x0, x1) x [y0, y1)
    // (clamped to the image), every value capped at 25. D is resized to width x height.
    static void DistanceTransform(const cv::Mat& image, int x0, int x1, int y0, int y1,
                                  ChamferMap& D);

    // Chamfer scores over the whole image, or with the map computed over a window only.
    static float SimpleChamferMatching(const cv::Mat& image, const std::vector<point>& pts2d,
                                       const std::vector<bool>& visible, const Mesh& mesh);
    static float ComplexChamferMatching(const cv::Mat& image, const std::vector<point>& pts2d,
                                        const std::vector<bool>& visible, const Mesh& mesh,
                                        int x0, int x1, int y0, int y1);

    // Distance across each edge to the nearest boundary evidence, weighted by its strength.
    static float SoftBoundaryScore(const cv::Mat& boundary, const std::vector<point>& pts2d,
                                   const std::vector<bool>& visible, const Mesh& mesh);

    // Alignment of the gradients at the strongest steps across the edges with the edges.
    static float Score_Model(const cv::Mat& intensity, const cv::Mat& gradient_x,
                             const cv::Mat& gradient_y, const std::vector<point>& pts2d,
                             const std::vector<bool>& visible, const Mesh& mesh);

    // The position of the largest intensity step among the 22 pixels along the line through p
    // in direction n; p itself when the image is uniform there.
    static cv::Point Distance_From_Local_Edge_Maxima(const cv::Mat& image, cv::Point p, point n);
};

#endif
