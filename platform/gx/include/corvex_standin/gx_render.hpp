// A renderer of scenes of the graphics stand-in: the lines and filled triangles (those of loaded
// model files, in the model's colour, among them) below a 3-D camera, drawn through that camera
// with a depth buffer and flat shading from the scene's lights, into an RGBA image that can be
// written as a PNG file. It needs no window system.
//
// Projection. Points below the camera are taken into view coordinates by the camera's view
// matrix (the camera looks down -z). A camera whose view angle va lies strictly between 1e-6 and
// 180 degrees is perspective: x_ndc = f / aspect * x / -z and y_ndc = f * y / -z with
// f = 1 / tan(va / 2), aspect = width / height; geometry nearer than 1e-4 times the distance
// from position to target is clipped. Any other camera is orthographic with the camera's height
// h as the view height: x_ndc = x / (h * aspect / 2), y_ndc = y / (h / 2); geometry behind the
// eye (z > 0) is clipped. Pixel column i and row j cover [i, i + 1) x [j, j + 1) of
// x_px = (x_ndc + 1) / 2 * width, y_px = (1 - y_ndc) / 2 * height; a triangle fills the pixels
// whose centres lie inside it (edges shared by two triangles fill once).
//
// Pinned content. The subtree of a node whose pinsContentToScreen() is true (one inside another
// counts as the outer one's) is drawn after the scene, over it, as an orthographic view of the
// camera's height h would draw it but moved so that the node's origin o lies where the
// projection above puts o: a point at view coordinates (x, y) is drawn at o's pixel plus
// ((x - o.x), -(y - o.y)) * (image height) / h pixels, its depth its view z. So content that its
// node scales to a part of the camera's height keeps that part of the picture's height, perspective
// or not and however far the eye; none is drawn when o is behind the eye or h is 0.
//
// Shading. A triangle has one colour (its colour binding decides whether the primitive's,
// the face's, or the mean of its vertices'), lit by the point lights of the scene (light colour
// times the cosine between the face normal, turned towards the eye, and the direction to the
// light) plus the ambient part; with no light in the scene, one light sits at the eye. Lines
// are drawn unlit in their colour, width pixels wide, over the triangles at equal depth.
#ifndef CORVEX_STANDIN_GX_RENDER_HPP
#define CORVEX_STANDIN_GX_RENDER_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "corvex/gx.hpp"
#include "corvex/gxrender_export.h"

namespace corvex_standin {
namespace gx {

struct GXRENDER_EXPORT RenderOptions {
    int width = 640;
    int height = 480;
    uint8_t background[4] = {255, 255, 255, 255};
    double ambient = 0.3;  // share of a colour shown without light, 0 to 1
    bool update = true;    // run a scene update from the camera first
};

struct GXRENDER_EXPORT Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // rows top to bottom, 4 bytes per pixel
    const uint8_t* pixel(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

// The scene below the camera seen through it. Image sizes outside 1 to 16384 give an empty image.
GXRENDER_EXPORT Image render(::gx::Camera3D& camera, const RenderOptions& options);

// Writes the image as a PNG file; false with the reason when it cannot.
GXRENDER_EXPORT bool writePng(const Image& image, const std::string& path, std::string* error);

}  // namespace gx
}  // namespace corvex_standin

#endif
