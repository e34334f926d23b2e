// The filters, Canny edges and shape descriptor as the library first computed them, one
// sample or pixel at a time. The tests and the kernel benchmark compare the library's
// results with these bit for bit; nothing in the library uses them.
#ifndef VISION_EDGEFEAT_TESTS_REFERENCE_REFERENCEKERNELS_HPP
#define VISION_EDGEFEAT_TESTS_REFERENCE_REFERENCEKERNELS_HPP

#include "edgefeat/ImageContent.hpp"
#include "edgefeat/ShapeDescriptor.hpp"

#include <vector>

namespace reference {

using qlt::ImageContent;

void horizontal(ImageContent* in, ImageContent* out, const float* coef);
void vertical(ImageContent* in, ImageContent* out, const float* coef);
void smooth(ImageContent* in, ImageContent* out, float sigma);
void smooth(ImageContent* in, ImageContent* out, float sigmaX, float sigmaY);
void dX(ImageContent* in, ImageContent* out, float sigma);
void dY(ImageContent* in, ImageContent* out, float sigma);
void dXX(ImageContent* in, ImageContent* out, float sigma);
void dYY(ImageContent* in, ImageContent* out, float sigma);
void dXY(ImageContent* in, ImageContent* out, float sigma);
void dXX_YY(ImageContent* in, ImageContent* out, float sigma);
void dX(ImageContent* in, ImageContent* out, float sigmaX, float sigmaY);
void dY(ImageContent* in, ImageContent* out, float sigmaX, float sigmaY);
void dX2(ImageContent* in, ImageContent* out);
void dY2(ImageContent* in, ImageContent* out);
void gradAngle(ImageContent* in, ImageContent* gx, ImageContent* gy);
void gradAngle(ImageContent* gx, ImageContent* gy, ImageContent* magnitude, ImageContent* angle);
void gradAngle(ImageContent* in, ImageContent* gx, ImageContent* gy, ImageContent* magnitude,
               ImageContent* angle);

void cannyEdges(ImageContent* gx, ImageContent* gy, ImageContent* magnitude, ImageContent* edges,
                float low, float high);
void cannyEdges(ImageContent* in, ImageContent* edges, float low, float high);
void cannyEdges(ImageContent* gx, ImageContent* gy, ImageContent* edges, float low, float high);
void cannyEdges(ImageContent* in, ImageContent* edges, float sigma, float low, float high);

// dst.interpolate(src, x, y, a, b, c, d) of the container.
void interpolate(ImageContent* dst, ImageContent* src, float x, float y, float a, float b, float c,
                 float d);

// normalize and normalize1 of the shape descriptor.
void normalize(DARY* patch, int, int, float);
void normalize1(DARY* patch, int, int, float);

void QLTcomputeShape(const qlt::PatchIndexMatrix& patch_lcpos,
                     const qlt::PatchIndexMatrix& patch_lrpos, DARY* img, std::vector<float>& vec,
                     DARY*& magnitude, DARY*& angle, DARY*& gx, DARY*& gy, DARY*& edges);
void QLTcomputeShape(const qlt::PatchIndexMatrix& patch_lcpos,
                     const qlt::PatchIndexMatrix& patch_lrpos, DARY* img, std::vector<float>& vec);

}  // namespace reference

#endif
