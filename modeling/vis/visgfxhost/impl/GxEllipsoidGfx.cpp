/*
 * Shows an ellipsoid as a triangle mesh under a transform node. The mesh starts as an icosahedron,
 * is refined three times into a unit sphere and is kept for later calls. setValues stretches a
 * copy of it by the radii and computes matching normals, while rotation and position go into the
 * transform's matrix. The radii thus live in the vertices, and a change of radii needs new vertex
 * data.
 */
#include "vis/visgfxhost/GxEllipsoidGfx.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

#include "GxShapeSupport.hpp"
#include "vis/visgfxhost/GXGfxFactory.hpp"

namespace pm_vis {

namespace {

using gxshape::C0;
using Point = std::array<double, 3>;

DefaultGfxCreator<GxEllipsoidGfx> const ellipsoidCreator("pm_vis", "EllipsoidDataI");

// The length must not be zero, since the components are divided by it.
Point unit(Point const& p) {
    double const l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return {p[0] / l, p[1] / l, p[2] / l};
}

UnitSphereMesh icosahedron() {
    UnitSphereMesh m;
    m.vertices.push_back({0, 0, 1});
    m.vertices.push_back({0, 0, -1});
    // rho and z are chosen so that rho² + z² = 0.8 + 0.2 = 1, which puts the ring vertices on the
    // unit sphere. The ten steps of theta go once round; vertex j + 2 lies on the upper ring for
    // even j and on the lower ring for odd j. Vertices 0 and 1 are the poles, and the face table
    // relies on this numbering.
    double const rho = 0.8944271909999159, z = 0.4472135954999579;
    for (int j = 0; j < 10; ++j) {
        double const theta = j * 0.6283185307179586;
        m.vertices.push_back({rho * std::cos(theta), rho * std::sin(theta), j % 2 == 0 ? z : -z});
    }
    m.faces = {{0, 2, 4},  {0, 4, 6},  {0, 6, 8},  {0, 8, 10}, {0, 10, 2}, {1, 11, 9}, {1, 9, 7},
               {1, 7, 5},  {1, 5, 3},  {1, 3, 11}, {2, 11, 3}, {4, 3, 5},  {6, 5, 7},  {8, 7, 9},
               {10, 9, 11}, {3, 4, 2}, {5, 6, 4},  {7, 8, 6},  {9, 10, 8}, {11, 2, 10}};
    return m;
}

// Each face becomes four, over the unit midpoints of its edges (one per edge).
void subdivide(UnitSphereMesh& m) {
    std::vector<std::array<uint32_t, 3>> faces;
    faces.reserve(4 * m.faces.size());
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> midpoints;
    auto midpoint = [&](uint32_t a, uint32_t b) {
        // The smaller number comes first, so that edge 3-7 and edge 7-3 find the same midpoint.
        // Otherwise neighbouring faces would get separate vertices on their common edge.
        auto key = std::make_pair(std::min(a, b), std::max(a, b));
        auto it = midpoints.find(key);
        if (it != midpoints.end()) return it->second;
        Point const& pa = m.vertices[a];
        Point const& pb = m.vertices[b];
        // The sums are formed before push_back can move the vertices; pa and pb must not be used
        // after this line.
        m.vertices.push_back(unit({pa[0] + pb[0], pa[1] + pb[1], pa[2] + pb[2]}));
        uint32_t const id = static_cast<uint32_t>(m.vertices.size() - 1);
        midpoints.emplace(key, id);
        return id;
    };
    for (auto const& f : m.faces) {
        uint32_t const a = f[0], b = f[1], c = f[2];
        uint32_t const ab = midpoint(a, b), bc = midpoint(b, c), ca = midpoint(c, a);
        // The three corner triangles and the middle one keep the turning direction of the old
        // face.
        faces.push_back({a, ab, ca});
        faces.push_back({b, bc, ab});
        faces.push_back({c, ca, bc});
        faces.push_back({ab, bc, ca});
    }
    // Replaced only after the loop, which still reads the old faces. Old vertices keep their
    // numbers, because midpoints are appended behind them.
    m.faces = std::move(faces);
}

}  // namespace

// Three levels take 20 faces to 20 * 4 * 4 * 4 = 1280, and 12 vertices to 42, 162 and 642. The
// mesh is built on the first call; each caller gets a copy.
UnitSphereMesh unitSphereMesh() {
    static UnitSphereMesh const sphere = [] {
        UnitSphereMesh m = icosahedron();
        for (int level = 0; level < 3; ++level) subdivide(m);
        return m;
    }();
    return sphere;
}

GfxI* GxEllipsoidGfx::create(DataI* data) { return gxshape::createNamed<GxEllipsoidGfx>(data); }

GxEllipsoidGfx::GxEllipsoidGfx(std::string const& name) {
    gxshape::makeNode(transform, gxshape::graphicsClass("GXTransform"), "GXTransform");
    gxshape::makeNode(surface, gxshape::graphicsClass("Triangle"), "Triangle");
    transform->setDescription(name.c_str(), C0);
    installHitEventHandler(this);
    gxshape::registerNode(transform.get(), this);
    float const yellow[3] = {1.0f, 1.0f, 0.0f};
    setColor(yellow);
}

GxEllipsoidGfx::~GxEllipsoidGfx() {
    gxshape::unregisterNode(transform.get());
    detachNode(surface.get());
    detachNode(transform.get());
}

void GxEllipsoidGfx::setValues(EllipsoidValues const& values) {
    double const* r = values.radii;
    pmc::CxCleaner cleaner;
    // With all radii zero the mesh and the colour stay as they were, and only the matrix below is
    // set.
    if (!(r[0] == 0 && r[1] == 0 && r[2] == 0)) {
        double smallest = 0;
        for (int k = 0; k < 3; ++k)
            if (r[k] > 0 && (smallest == 0 || r[k] < smallest)) smallest = r[k];
        double s[3] = {1, 1, 1};
        if (smallest > 0) {
            // Radii that are zero or too small are raised to a thousandth of the smallest positive
            // one, so that no scale is zero when the normals are computed: 2, 0, 4 becomes 2,
            // 0.002, 4. If that thousandth underflows to zero, the smallest radius itself is
            // taken. With no positive radius the scales stay 1.
            double const least = 0.001 * smallest > 0 ? 0.001 * smallest : smallest;
            for (int k = 0; k < 3; ++k) s[k] = std::max(r[k], least);
        }
        UnitSphereMesh const sphere = unitSphereMesh();
        std::vector<float> vertices, normals;
        vertices.reserve(3 * sphere.vertices.size());
        normals.reserve(3 * sphere.vertices.size());
        for (Point const& u : sphere.vertices) {
            Point const v = {u[0] * s[0], u[1] * s[1], u[2] * s[2]};
            // The normal of an ellipsoid at v points along v divided by the squared radii, not
            // along v. For scales 2, 1, 1 and u = (0.6, 0.8, 0), v is (1.2, 0.8, 0) and the
            // direction is (0.3, 0.8, 0).
            Point const n = unit({v[0] / (s[0] * s[0]), v[1] / (s[1] * s[1]), v[2] / (s[2] * s[2])});
            for (int k = 0; k < 3; ++k) {
                vertices.push_back(static_cast<float>(v[k]));
                normals.push_back(static_cast<float>(n[k]));
            }
        }
        std::vector<uint32_t> indices;
        indices.reserve(3 * sphere.faces.size());
        for (auto const& f : sphere.faces) indices.insert(indices.end(), f.begin(), f.end());
        setColor(values.color);
        std::size_t const count = sphere.vertices.size();
        surface->setVertexData(gxshape::singleMatrix(cleaner, 3, count, vertices.data()), C0);
        surface->setVertexIndices(gxshape::uint32Column(cleaner, indices), C0);
        surface->setNormalData(gxshape::singleMatrix(cleaner, 3, count, normals.data()), C0);
        surface->setNormalBinding(datatypes::BINDING_VERTEX, C0);
        surface->setParent(transform->getInterface(), C0);
    }
    // Rows 1 to 3, columns 1 to 3 the rotation (given row by row), column 4 the position.
    double m[16] = {0};
    for (int row = 0; row < 3; ++row) {
        // axes is stored by rows and m by columns, so axes[1] goes to m[4]. The position ends up
        // in m[12] to m[14].
        for (int col = 0; col < 3; ++col) m[4 * col + row] = values.axes[3 * row + col];
        m[12 + row] = values.center[row];
    }
    m[15] = 1;
    transform->setMatrix(gxshape::matrix4(cleaner, m), C0);
}

void GxEllipsoidGfx::setColor(float const* rgb) {
    uint8_t bytes[3];
    // A component of 1.0 would give 256, so the cap at 255 keeps it within a byte; 0.5 gives 128.
    // The colour recorded below is the one given, not the limited one.
    for (int k = 0; k < 3; ++k) bytes[k] = static_cast<uint8_t>(std::min(gxshape::clampUnit(rgb[k]) * 256.0, 255.0));
    pmc::CxCleaner cleaner;
    surface->setColorData(gxshape::colorBytes(cleaner, bytes), C0);
    surface->setColorType(datatypes::COLOR_TRUECOLOR, C0);
    surface->setColorBinding(datatypes::BINDING_OBJECT, C0);
    std::copy(rgb, rgb + 3, color);
}

void GxEllipsoidGfx::select() {
    gxshape::showHighlight(color, [this](float const* c) { setColor(c); });
}

void GxEllipsoidGfx::deSelect() {
    gxshape::showRecorded(color, [this](float const* c) { setColor(c); });
}

}  // namespace pm_vis
