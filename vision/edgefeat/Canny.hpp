// Canny edges of gray float images: gradient maxima across the edge direction above `high`,
// or above `low` in a group of weak pixels that touches such a pixel. The edge image must be
// 0 on entry (no form clears it) and receives the gradient magnitude at edge pixels, 0
// elsewhere. Thresholds are absolute, in the units of the gradient magnitude, and must be
// positive. Edges never lie in the outermost row or column nor in the second-to-last ones.
#ifndef VISION_EDGEFEAT_CANNY_HPP
#define VISION_EDGEFEAT_CANNY_HPP

#include "edgefeat/EdgeFeatExport.hpp"
#include "edgefeat/ImageContent.hpp"

// The core on a given gradient and its magnitude; all images of one size.
EDGEFEAT_EXPORT void cannyEdges(qlt::ImageContent* gx, qlt::ImageContent* gy,
                                qlt::ImageContent* magnitude, qlt::ImageContent* edges, float low,
                                float high);
// Gradient by central differences (dX2, dY2).
EDGEFEAT_EXPORT void cannyEdges(qlt::ImageContent* in, qlt::ImageContent* edges, float low,
                                float high);
// Magnitude from the given gradient.
EDGEFEAT_EXPORT void cannyEdges(qlt::ImageContent* gx, qlt::ImageContent* gy,
                                qlt::ImageContent* edges, float low, float high);
// Gradient by the recursive Gaussian derivatives dX, dY of scale sigma.
EDGEFEAT_EXPORT void cannyEdges(qlt::ImageContent* in, qlt::ImageContent* edges, float sigma,
                                float low, float high);

#endif
