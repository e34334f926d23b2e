// Nodes of simple shapes for tests and demonstrations of the graphics stand-in, made through the
// graphics package's classes as a graphics implementation makes them.
#ifndef CORVEX_STANDIN_GX_SHAPES_HPP
#define CORVEX_STANDIN_GX_SHAPES_HPP

#include <cstdint>

#include "corvex/gx.hpp"

namespace corvex_standin {
namespace gx {

// A transform node with the matrix.
GX_EXPORT ::gx::Handle<::gx::GXTransform> makeTransform(const gui_objects::Matrix4x4d& matrix);

// An axis-aligned box centred at the origin with sides sx, sy, sz: 8 vertices, 12 triangles,
// one colour (RGBA bytes).
GX_EXPORT ::gx::Handle<gxprimitive::Triangle> makeBox(double sx, double sy, double sz, const uint8_t rgba[4]);

// An ellipsoid centred at the origin with semi-axes a, b, c along x, y, z: rings bands of
// latitude (at least 2) times segments of longitude (at least 3), a vertex at each pole.
GX_EXPORT ::gx::Handle<gxprimitive::Triangle> makeEllipsoid(double a, double b, double c, int rings,
                                                           int segments, const uint8_t rgba[4]);

// A coordinate triad: three segments of the given length from the origin along x, y and z,
// coloured red, green and blue (one colour per segment), width pixels wide.
GX_EXPORT ::gx::Handle<gxprimitive::Line> makeTriad(double length, double width);

}  // namespace gx
}  // namespace corvex_standin

#endif
