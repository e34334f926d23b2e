/*
 * Draws a coordinate triad and a centre-of-mass symbol, each as a small tree of scene nodes. The
 * constructors make the nodes and register the top one, by which the viewer finds the graphics
 * object again when a node is picked; the destructors undo this. The triad is joined up at once
 * and later takes a frame and axis colours, while the symbol gets its shape, colours and parent
 * links from setSize. Selection recolours the existing nodes: the triad returns to its recorded
 * colours, the symbol to fixed black and white.
 */
#include "vis/visgfxhost/GxTriadGfx.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "GxShapeSupport.hpp"
#include "math3d/Matrix3x3.hpp"
#include "vis/visgfxhost/GXGfxFactory.hpp"

namespace pm_vis {

namespace {

using gxshape::C0;

// A creator's map entry lasts as long as the creator object, so both stand at namespace scope.
DefaultGfxCreator<GxTriadGfx> const triadCreator("pm_vis", "TriadDataI");
DefaultGfxCreator<GxCenterOfMassGfx> const centerOfMassCreator("pm_vis", "CenterOfMassDataI");

double const kAxisLength = 5.0;
// The angle step 0.03125 (1/32), the centre index 32 and the quadrant length 8 further down are
// written out for this value and must change with it.
int const kSegments = 32;

// The colour array has to suit the binding: one column for each face with BINDING_FACE, a single
// colour with BINDING_OBJECT.
void setColorArray(gxprimitive::Primitive& p, cxArray* colours, datatypes::DataBinding binding) {
    p.setColorData(colours, C0);
    p.setColorType(datatypes::COLOR_TRUECOLOR, C0);
    p.setColorBinding(binding, C0);
}

void attach(gx::SceneNode* node, gx::SceneNode* parent) { node->setParent(parent->getInterface(), C0); }

}  // namespace

// ---- GxTriadGfx

GfxI* GxTriadGfx::create(DataI* data) { return gxshape::createNamed<GxTriadGfx>(data); }

// Builds the chain frame, pin, axes, lines. The frame is the top node, which carries the position,
// the name and the registration.
GxTriadGfx::GxTriadGfx(std::string const& name) {
    gxshape::makeNode(frame, gxshape::graphicsClass("GXTransform"), "GXTransform");
    gxshape::makeNode(pin, gx::PMPinContainer::getClassInstance(), "PMPinContainer");
    gxshape::makeNode(axes, gxshape::graphicsClass("GXTransform"), "GXTransform");
    for (auto& line : lines) gxshape::makeNode(line, gxshape::graphicsClass("Line"), "Line");

    pmc::CxCleaner cleaner;
    cxArray* indices = gxshape::uint32Column(cleaner, {0, 1});
    uint8_t const red[3] = {255, 0, 0};
    cxArray* initial = gxshape::colorBytes(cleaner, red);
    for (int k = 0; k < 3; ++k) {
        float v[6] = {0, 0, 0, 0, 0, 0};
        // The first vertex stays at the origin and the second lies on axis k: k = 1 sets v[4],
        // which gives the point (0, 5, 0).
        v[3 + k] = static_cast<float>(kAxisLength);
        lines[k]->setVertexData(gxshape::singleMatrix(cleaner, 3, 2, v), C0);
        lines[k]->setVertexIndices(indices, C0);
        setColorArray(*lines[k], initial, datatypes::BINDING_FACE);
    }
    pin->setReorient(true, C0);
    attach(pin.get(), frame.get());
    attach(axes.get(), pin.get());
    for (auto& line : lines) attach(line.get(), axes.get());
    installHitEventHandler(this);
    gxshape::registerNode(frame.get(), this);
    frame->setDescription(name.c_str(), C0);
}

GxTriadGfx::~GxTriadGfx() {
    // The registry entry goes first, so that a lookup cannot return this object while its nodes
    // are being taken apart from the lines upwards.
    gxshape::unregisterNode(frame.get());
    for (auto& line : lines) detachNode(line.get());
    detachNode(axes.get());
    detachNode(pin.get());
    detachNode(frame.get());
}

void GxTriadGfx::setFrame(math3d::Transform3 const& f) {
    math3d::Matrix3x3 const R(f.q);
    double const* r = R.values();  // row by row
    // The host matrix is stored column by column but the rotation row by row, so the indices are
    // swapped: row 1, column 0 moves from r[3] to m[1]. The translation fills the fourth column,
    // from m[12] on.
    double m[16] = {0};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m[4 * col + row] = r[3 * row + col];
    m[12] = f.t.x;
    m[13] = f.t.y;
    m[14] = f.t.z;
    m[15] = 1;
    pmc::CxCleaner cleaner;
    frame->setMatrix(gxshape::matrix4(cleaner, m), C0);
}

void GxTriadGfx::setAxisColors(float const* rgb9) { applyColors(rgb9); }

// Sends three RGB triples to the lines and records them in colors as it goes. A component outside
// 0 to 1 ends the call with false.
bool GxTriadGfx::applyColors(float const* c) {
    for (int axis = 0; axis < 3; ++axis) {
        uint8_t bytes[3];
        for (int k = 0; k < 3; ++k) {
            float v = c[3 * axis + k];
            // NaN would pass the range test below, since both comparisons are false, and then
            // reach the cast to a byte.
            if (std::isnan(v)) v = 0.0f;
            if (v < 0.0f || v > 1.0f) return false;
            // Rounds to the nearest byte: 0.5 becomes 127.5 + 0.5 = 128, and 1.0 becomes 255.
            bytes[k] = static_cast<uint8_t>(v * 255.0f + 0.5f);
            colors[3 * axis + k] = v;
        }
        pmc::CxCleaner cleaner;
        lines[axis]->setColorData(gxshape::colorBytes(cleaner, bytes), C0);
    }
    return true;
}

void GxTriadGfx::select() {
    // applyColors overwrites colors with the highlight, so the recorded values are set aside and
    // put back for deSelect.
    float kept[9];
    std::copy(colors, colors + 9, kept);
    float highlight[9];
    for (int axis = 0; axis < 3; ++axis) std::copy(kGxHighlightColor, kGxHighlightColor + 3, highlight + 3 * axis);
    applyColors(highlight);
    std::copy(kept, kept + 9, colors);
}

void GxTriadGfx::deSelect() {
    float recorded[9];
    std::copy(colors, colors + 9, recorded);
    applyColors(recorded);
}

// ---- GxCenterOfMassGfx

GfxI* GxCenterOfMassGfx::create(DataI* data) { return gxshape::createNamed<GxCenterOfMassGfx>(data); }

// The parts are made here but not yet linked to one another; setSize does that once they have a
// shape.
GxCenterOfMassGfx::GxCenterOfMassGfx(std::string const& name) {
    gxshape::makeNode(root, gx::PMPinContainer::getClassInstance(), "PMPinContainer");
    gxshape::makeNode(inner, gxshape::graphicsClass("GXTransform"), "GXTransform");
    gxshape::makeNode(disc, gxshape::graphicsClass("Triangle"), "Triangle");
    gxshape::makeNode(outline, gxshape::graphicsClass("Line"), "Line");
    gxshape::makeNode(cross, gxshape::graphicsClass("Line"), "Line");
    installHitEventHandler(this);
    gxshape::registerNode(root.get(), this);
    root->setDescription(name.c_str(), C0);
}

GxCenterOfMassGfx::~GxCenterOfMassGfx() {
    gxshape::unregisterNode(root.get());
    detachNode(cross.get());
    detachNode(outline.get());
    detachNode(disc.get());
    detachNode(inner.get());
    detachNode(root.get());
}

void GxCenterOfMassGfx::setSize(double r) {
    pmc::CxCleaner cleaner;
    uint8_t const black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    // Vertices 0 to 31 on the circle, 32 the centre.
    std::vector<float> v(3 * (kSegments + 1), 0.0f);
    for (int i = 0; i < kSegments; ++i) {
        // 6.283185308 is a full turn, so i = 8 gives a quarter turn and the vertex (0, r).
        double const a = i * 6.283185308 * 0.03125;
        v[3 * i] = static_cast<float>(r * std::cos(a));
        v[3 * i + 1] = static_cast<float>(r * std::sin(a));
    }
    std::vector<uint32_t> faces;
    // Each triangle joins the centre to two neighbouring circle vertices. The remainder closes the
    // circle: the last triangle is 32, 31, 0. These indices count from 0.
    for (uint32_t i = 0; i < kSegments; ++i) faces.insert(faces.end(), {32u, i, (i + 1) % kSegments});
    disc->setVertexData(gxshape::singleMatrix(cleaner, 3, kSegments + 1, v.data()), C0);
    disc->setVertexIndices(gxshape::uint32Column(cleaner, faces), C0);
    setQuadrantColors(black, white);

    // The outline runs once round the circle and back to its first vertex: one strip over the
    // 32 circle vertices and the first one again.
    std::vector<float> ring(v.begin(), v.begin() + 3 * kSegments);
    ring.insert(ring.end(), v.begin(), v.begin() + 3);
    cxArray* blackArray = gxshape::colorBytes(cleaner, black);
    outline->setVertexData(gxshape::singleMatrix(cleaner, 3, kSegments + 1, ring.data()), C0);
    // Strip positions count from 1 and end one past the last vertex, so 1 and 34 span the 33 ring
    // vertices.
    outline->setStripData(gxshape::uint32Column(cleaner, {1, kSegments + 2}), C0);
    setColorArray(*outline, blackArray, datatypes::BINDING_OBJECT);
    outline->setLineWidth(2.0, C0);

    // The cross reaches half a radius beyond the circle: r = 2 gives arms from -3 to 3.
    float const h = static_cast<float>(1.5 * r);
    float const c[12] = {-h, 0, 0, h, 0, 0, 0, -h, 0, 0, h, 0};
    cross->setVertexData(gxshape::singleMatrix(cleaner, 3, 4, c), C0);
    setColorArray(*cross, blackArray, datatypes::BINDING_OBJECT);

    attach(inner.get(), root.get());
    attach(disc.get(), inner.get());
    attach(outline.get(), inner.get());
    attach(cross.get(), inner.get());
}

void GxCenterOfMassGfx::setQuadrantColors(uint8_t const* a, uint8_t const* b) {
    pmc::CxCleaner cleaner;
    cxArray* colours = cleaner.addCxArray(cxCreateNumericMatrix(4, kSegments, cxUINT8_CLASS, cxREAL));
    auto* p = static_cast<uint8_t*>(cxGetData(colours));
    for (int i = 0; i < kSegments; ++i) {
        // Eight triangles make a quadrant. Triangles 0 to 7 and 16 to 23 take a, the others b; i =
        // 9 gives 1 and so b.
        uint8_t const* c = (i / 8) % 2 == 1 ? b : a;
        std::copy(c, c + 3, p + 4 * i);
        p[4 * i + 3] = 255;
    }
    setColorArray(*disc, colours, datatypes::BINDING_FACE);
}

// The black quadrants stay as they are and the white ones take the highlight, so the symbol keeps
// its pattern while selected.
void GxCenterOfMassGfx::select() {
    uint8_t const black[3] = {0, 0, 0};
    uint8_t const highlight[3] = {gxshape::byteOf256(kGxHighlightColor[0]), gxshape::byteOf256(kGxHighlightColor[1]),
                                  gxshape::byteOf256(kGxHighlightColor[2])};
    setQuadrantColors(black, highlight);
}

void GxCenterOfMassGfx::deSelect() {
    uint8_t const black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
    setQuadrantColors(black, white);
}

}  // namespace pm_vis
