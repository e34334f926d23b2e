// Nodes of simple shapes for tests and demonstrations.
#include <cmath>
#include <cstring>
#include <vector>

#include "GxInternal.hpp"
#include "corvex_standin/gx.hpp"
#include "corvex_standin/gx_shapes.hpp"

namespace corvex_standin {
namespace gx {

namespace {

// Builds ready-made nodes: a transform, a box, an ellipsoid and a triad of axis lines. The shape
// makers work out vertices, 0-based indices and colours as C++ vectors, and fill hands them to a
// new node through its setters. The small converters lay the vectors out in the class and shape
// those setters accept, and the temporary host arrays are destroyed once the node has its own
// copies.
cxArray* singles(const std::vector<gui_objects::Point3d>& points) {
    cxArray* a = cxCreateNumericMatrix(3, points.size(), cxSINGLE_CLASS, cxREAL);
    auto* p = static_cast<float*>(cxGetData(a));
    for (std::size_t k = 0; k < points.size(); ++k) {
        p[3 * k] = static_cast<float>(points[k].x);
        p[3 * k + 1] = static_cast<float>(points[k].y);
        p[3 * k + 2] = static_cast<float>(points[k].z);
    }
    return a;
}

// Gives an N x 1 column, which passes the vector test for indices. The copy is skipped for an
// empty list, whose data pointer may be null.
cxArray* uint32s(const std::vector<uint32_t>& values) {
    cxArray* a = cxCreateNumericMatrix(values.size(), 1, cxUINT32_CLASS, cxREAL);
    if (!values.empty()) std::memcpy(cxGetData(a), values.data(), values.size() * sizeof(uint32_t));
    return a;
}

// One column of four bytes per colour, so colour k starts at byte 4k.
cxArray* colours(const std::vector<std::array<uint8_t, 4>>& values) {
    cxArray* a = cxCreateNumericMatrix(4, values.size(), cxUINT8_CLASS, cxREAL);
    auto* p = static_cast<uint8_t*>(cxGetData(a));
    for (std::size_t k = 0; k < values.size(); ++k) std::memcpy(p + 4 * k, values[k].data(), 4);
    return a;
}

// Sets the data of a primitive node; the arrays are destroyed afterwards.
void fill(gxprimitive::Primitive& node, const std::vector<gui_objects::Point3d>& vertices,
          const std::vector<uint32_t>& indices, const std::vector<std::array<uint8_t, 4>>& cols,
          datatypes::DataBinding binding) {
    gui_objects::CxArrayDtor v(singles(vertices)), i(uint32s(indices)), c(colours(cols));
    node.setVertexData(v.get(), datatypes::CLIENT_INTERNAL);
    node.setVertexIndices(i.get(), datatypes::CLIENT_INTERNAL);
    node.setColorData(c.get(), datatypes::CLIENT_INTERNAL);
    node.setColorType(datatypes::COLOR_TRUECOLOR, datatypes::CLIENT_INTERNAL);
    node.setColorBinding(binding, datatypes::CLIENT_INTERNAL);
}

std::array<uint8_t, 4> colour(const uint8_t rgba[4]) { return {rgba[0], rgba[1], rgba[2], rgba[3]}; }

}  // namespace

::gx::Handle<::gx::GXTransform> makeTransform(const gui_objects::Matrix4x4d& matrix) {
    ::gx::Handle<::gx::GXTransform> t = create<::gx::GXTransform>("GXTransform");
    // The temporary array may go at the end of the function because setMatrix keeps a copy.
    gui_objects::CxArrayDtor m(cxCreateDoubleMatrix(4, 4, cxREAL));
    matrix.toColumnMajor(cxGetPr(m.get()));
    t->setMatrix(m.get(), datatypes::CLIENT_INTERNAL);
    return t;
}

::gx::Handle<gxprimitive::Triangle> makeBox(double sx, double sy, double sz, const uint8_t rgba[4]) {
    // The bits of k choose the side on x, y and z. For sizes 2, 4 and 6, corner 5 (bits 0 and 2
    // set) is (1, -2, 3). The face table below depends on this numbering.
    std::vector<gui_objects::Point3d> v;
    for (int k = 0; k < 8; ++k)
        v.emplace_back((k & 1 ? 0.5 : -0.5) * sx, (k & 2 ? 0.5 : -0.5) * sy, (k & 4 ? 0.5 : -0.5) * sz);
    // Two triangles per face, counter-clockwise seen from outside.
    const std::vector<uint32_t> faces = {0, 2, 3, 0, 3, 1,  4, 5, 7, 4, 7, 6,  0, 1, 5, 0, 5, 4,
                                         2, 6, 7, 2, 7, 3,  0, 4, 6, 0, 6, 2,  1, 3, 7, 1, 7, 5};
    ::gx::Handle<gxprimitive::Triangle> box = create<gxprimitive::Triangle>("Triangle");
    fill(*box, v, faces, {colour(rgba)}, datatypes::BINDING_OBJECT);
    return box;
}

::gx::Handle<gxprimitive::Triangle> makeEllipsoid(double a, double b, double c, int rings, int segments,
                                                 const uint8_t rgba[4]) {
    // Two rings and three segments are the least that enclose a volume: a single ring of three
    // vertices between the two poles.
    rings = std::max(rings, 2);
    segments = std::max(segments, 3);
    std::vector<gui_objects::Point3d> v{{0, 0, c}};
    // Rings 1 to rings - 1 lie between the poles, which are single vertices of their own. With
    // rings = 4 the angles from the +z axis are 45, 90 and 135 degrees.
    for (int r = 1; r < rings; ++r) {
        double theta = M_PI * r / rings;
        for (int s = 0; s < segments; ++s) {
            double phi = 2 * M_PI * s / segments;
            v.emplace_back(a * std::sin(theta) * std::cos(phi), b * std::sin(theta) * std::sin(phi),
                           c * std::cos(theta));
        }
    }
    v.emplace_back(0, 0, -c);
    // Vertex 0 is the +z pole, so ring 1 starts at 1. The modulo closes the ring: with 8 segments,
    // ring(2, 8) equals ring(2, 0), which is 9.
    auto ring = [&](int r, int s) { return static_cast<uint32_t>(1 + (r - 1) * segments + (s % segments)); };
    // The -z pole was added last. With 4 rings and 8 segments there are 1 + 3 * 8 + 1 = 26
    // vertices, so it is number 25.
    const uint32_t south = static_cast<uint32_t>(v.size() - 1);
    std::vector<uint32_t> faces;
    // Each segment is a strip from pole to pole: one triangle at either end and two for each band
    // between neighbouring rings. That makes 2 * (rings - 1) triangles per segment, 48 for 4 rings
    // and 8 segments. With two rings there are no bands.
    for (int s = 0; s < segments; ++s) {
        faces.insert(faces.end(), {0, ring(1, s), ring(1, s + 1)});
        for (int r = 1; r + 1 < rings; ++r)
            faces.insert(faces.end(), {ring(r, s), ring(r + 1, s), ring(r + 1, s + 1),
                                       ring(r, s), ring(r + 1, s + 1), ring(r, s + 1)});
        faces.insert(faces.end(), {ring(rings - 1, s), south, ring(rings - 1, s + 1)});
    }
    ::gx::Handle<gxprimitive::Triangle> e = create<gxprimitive::Triangle>("Triangle");
    fill(*e, v, faces, {colour(rgba)}, datatypes::BINDING_OBJECT);
    return e;
}

::gx::Handle<gxprimitive::Line> makeTriad(double length, double width) {
    ::gx::Handle<gxprimitive::Line> triad = create<gxprimitive::Line>("Line");
    // The three segments share vertex 0 at the origin and run along x, y and z. The colours stand
    // in the same order, red, green and blue, so the two lists must be changed together.
    fill(*triad, {{0, 0, 0}, {length, 0, 0}, {0, length, 0}, {0, 0, length}}, {0, 1, 0, 2, 0, 3},
         {{255, 0, 0, 255}, {0, 160, 0, 255}, {0, 0, 255, 255}}, datatypes::BINDING_FACE);
    triad->setLineWidth(width, datatypes::CLIENT_INTERNAL);
    return triad;
}

}  // namespace gx
}  // namespace corvex_standin
