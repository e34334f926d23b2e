/*
 * Shows the convex hull of a point set as triangles, with outlines where wanted, under one
 * transform node. setPoints does the main work: it drops duplicate points, gets the faces from the
 * host's convhulln when more than three points remain, computes a normal per face and decides
 * which outlines to draw. The face and line nodes share one colour and are attached to the
 * transform, or detached from it, as the latest points require.
 */
#include "vis/visgfxhost/GxConvexHullGfx.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "GxShapeSupport.hpp"
#include "coreutil/Exception.hpp"
#include "hostctx/CorvexCall.hpp"
#include "vis/visgfxhost/GXGfxFactory.hpp"

namespace pm_vis {

namespace {

using gxshape::C0;
using math3d::Vector3;

DefaultGfxCreator<GxConvexHullGfx> const hullCreator("pm_vis", "ConvexHullDataI");

double const kEpsilon = 2.220446049250313e-16;

// The bits of a coordinate, -0 taken as 0, so that equal coordinates give equal keys.
uint64_t keyOf(double v) {
    if (v == 0.0) v = 0.0;
    uint64_t k;
    std::memcpy(&k, &v, sizeof k);
    return k;
}

// Keeps the first of equal points and the order of the input; the map serves only as a set.
// Equality is exact, with no tolerance: (0,0,0), (-0,0,0), (1,0,0) gives two points.
std::vector<Vector3> distinct(pmu::vector<Vector3> const& points) {
    std::map<std::array<uint64_t, 3>, bool> seen;
    std::vector<Vector3> out;
    for (Vector3 const& p : points)
        if (seen.emplace(std::array<uint64_t, 3>{keyOf(p.x), keyOf(p.y), keyOf(p.z)}, true).second) out.push_back(p);
    return out;
}

// Lays the points out as x, y, z, x, y, z, which is a 3-by-n matrix stored by columns. The
// narrowing to float is for display; the hull itself is computed from the doubles.
std::vector<float> columnsOf(std::vector<Vector3> const& points) {
    std::vector<float> v;
    v.reserve(3 * points.size());
    for (Vector3 const& p : points) {
        v.push_back(static_cast<float>(p.x));
        v.push_back(static_cast<float>(p.y));
        v.push_back(static_cast<float>(p.z));
    }
    return v;
}

// The faces of the hull of n > 3 points from the host's "convhulln", as 0-based numbers.
std::vector<uint32_t> hullFaces(std::vector<Vector3> const& points) {
    pmc::CxCleaner cleaner;
    std::size_t const n = points.size();
    cxArray* x = cleaner.addCxArray(cxCreateDoubleMatrix(n, 3, cxREAL));
    double* xd = cxGetPr(x);
    for (std::size_t i = 0; i < n; ++i) {
        // The host function wants one point per row, and matrices are stored by columns, so the
        // coordinates of a point lie n apart. With n = 4, point 1 fills elements 1, 5 and 9.
        xd[i] = points[i].x;
        xd[n + i] = points[i].y;
        xd[2 * n + i] = points[i].z;
    }
    cxArray* options = cleaner.addCxArray(cxCreateCellMatrix(1, 2));
    // Options of Qhull: QJ joggles the input, so that flat or otherwise degenerate sets can still
    // give triangles, and Pp suppresses precision warnings.
    cxSetCell(options, 0, cxCreateString("QJ"));
    cxSetCell(options, 1, cxCreateString("Pp"));
    cxArray* in[2] = {x, options};
    cxArray* out[2] = {nullptr, nullptr};
    pmc::call_corvex(2, out, 2, in, "convhulln");
    // Both outputs go to the cleaner before anything is checked, so that the throw below does not
    // leak them. The second output is not read.
    cleaner.addCxArray(out[0]);
    cleaner.addCxArray(out[1]);
    cxArray const* k = out[0];
    bool ok = k && cxIsDouble(k) && !cxIsComplex(k) && cxGetNumberOfDimensions(k) == 2 && (cxGetN(k) == 3 || cxIsEmpty(k));
    std::size_t const m = ok ? cxGetM(k) : 0;
    std::vector<uint32_t> faces;
    faces.reserve(3 * m);
    for (std::size_t f = 0; ok && f < m; ++f)
        for (int c = 0; c < 3; ++c) {
            // One face per row, stored by columns: with m = 4, the corners of face 1 are elements
            // 1, 5 and 9.
            double const id = cxGetPr(k)[c * m + f];
            ok = id >= 1 && id <= static_cast<double>(n) && id == std::floor(id);
            faces.push_back(ok ? static_cast<uint32_t>(id) - 1 : 0);
        }
    if (!ok)
        throw pmu::MessageException(pmu::string("pm_vis:GxConvexHullGfx:BadFaces"),
                                    pmu::string("convhulln gave faces that are not triples of point numbers."), {});
    return faces;
}

double norm(Vector3 const& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

GfxI* GxConvexHullGfx::create(DataI* data) { return gxshape::createNamed<GxConvexHullGfx>(data); }

// The transform node must exist before the hit handler and the registration, which both use it.
// The line and triangle nodes get their parent later, in setPoints, once there is something to
// show.
GxConvexHullGfx::GxConvexHullGfx(std::string const& name) {
    gxshape::makeNode(transform, gxshape::graphicsClass("GXTransform"), "GXTransform");
    gxshape::makeNode(edges, gxshape::graphicsClass("Line"), "Line");
    gxshape::makeNode(faces, gxshape::graphicsClass("Triangle"), "Triangle");
    transform->setDescription(name.c_str(), C0);
    installHitEventHandler(this);
    gxshape::registerNode(transform.get(), this);
    float const yellow[3] = {1.0f, 1.0f, 0.0f};
    applyColor(yellow);
}

// The node is unregistered while the handle still holds it, and the two children leave the
// transform before the transform leaves its own parent.
GxConvexHullGfx::~GxConvexHullGfx() {
    gxshape::unregisterNode(transform.get());
    detachNode(faces.get());
    detachNode(edges.get());
    detachNode(transform.get());
}

// The result is dropped: a colour with a component outside 0 to 1 leaves the shown and the
// recorded colour as they were, without an error.
void GxConvexHullGfx::setColor(float const* rgb) { applyColor(rgb); }

bool GxConvexHullGfx::applyColor(float const* rgb) {
    // A NaN component is refused as well.
    for (int k = 0; k < 3; ++k)
        if (!(rgb[k] >= 0.0f && rgb[k] <= 1.0f)) return false;
    uint8_t const bytes[3] = {gxshape::byteOf256(rgb[0]), gxshape::byteOf256(rgb[1]), gxshape::byteOf256(rgb[2])};
    pmc::CxCleaner cleaner;
    cxArray* colour = gxshape::colorBytes(cleaner, bytes);
    // One colour array serves both nodes, so faces and outlines cannot differ in colour.
    for (gxprimitive::Primitive* p : {static_cast<gxprimitive::Primitive*>(faces.get()), static_cast<gxprimitive::Primitive*>(edges.get())}) {
        p->setColorData(colour, C0);
        p->setColorType(datatypes::COLOR_TRUECOLOR, C0);
        p->setColorBinding(datatypes::BINDING_OBJECT, C0);
    }
    std::copy(rgb, rgb + 3, color);
    return true;
}

void GxConvexHullGfx::select() {
    gxshape::showHighlight(color, [this](float const* c) { applyColor(c); });
}

void GxConvexHullGfx::deSelect() {
    gxshape::showRecorded(color, [this](float const* c) { applyColor(c); });
}

// Replaces the shown shape. Two distinct points give a segment, three a single triangle, more a
// hull; with fewer than two the method returns early and whatever was shown before stays.
void GxConvexHullGfx::setPoints(pmu::vector<math3d::Vector3> const& input, bool allEdges) {
    std::vector<Vector3> const points = distinct(input);
    std::size_t const n = points.size();
    if (n < 2) return;
    pmc::CxCleaner cleaner;
    std::vector<float> const columns = columnsOf(points);
    cxArray* vertices = gxshape::singleMatrix(cleaner, 3, n, columns.data());
    if (n == 2) {
        // One segment; the faces of an earlier hull go, and the line's indices are those of
        // this segment, not of earlier outlines.
        faces->setVertexData(gxshape::singleMatrix(cleaner, 3, 0, nullptr), C0);
        faces->setVertexIndices(gxshape::uint32Column(cleaner, {}), C0);
        detachNode(faces.get());
        edges->setVertexData(vertices, C0);
        edges->setVertexIndices(gxshape::uint32Column(cleaner, {0, 1}), C0);
        edges->setLineWidth(3.0, C0);
        edges->setParent(transform->getInterface(), C0);
        return;
    }
    // hullFaces needs more than three points, so a lone triangle is written down directly.
    std::vector<uint32_t> const indices = n == 3 ? std::vector<uint32_t>{0, 1, 2} : hullFaces(points);
    std::size_t const m = indices.size() / 3;

    std::vector<float> normals;
    normals.reserve(3 * m);
    std::vector<bool> degenerate(m, false);
    for (std::size_t f = 0; f < m; ++f) {
        Vector3 const& P = points[indices[3 * f]];
        Vector3 const& Q = points[indices[3 * f + 1]];
        Vector3 const& R = points[indices[3 * f + 2]];
        Vector3 const e1 = Q - R, e2 = P - Q, e3 = R - P;
        // The three edge vectors sum to zero, so the three cross products are equal in theory and
        // their sum evens out rounding. For P = (0,0,0), Q = (1,0,0), R = (0,1,0) each is
        // (0,0,-1), s is (0,0,-3) and l2 is 9; the factor -1/3 turns this into (0,0,1), the
        // right-handed normal of P, Q, R. A face without area gets (0,0,-1), which avoids a
        // division by zero.
        Vector3 const s = (e1.cross(e2) + e2.cross(e3)) + e3.cross(e1);
        double const l2 = s.dot(s);
        Vector3 const normal = l2 > 0 ? s * (-1.0 / std::sqrt(l2)) : Vector3(0, 0, -1);
        normals.push_back(static_cast<float>(normal.x));
        normals.push_back(static_cast<float>(normal.y));
        normals.push_back(static_cast<float>(normal.z));
        // A face is degenerate when e1 or e2 has almost no length or the two are almost parallel.
        // P, Q, R at x = 0, 1, 2 on one line give e1 = e2 = (-1,0,0) and a cosine of 1. The third
        // edge needs no test of its own: if R equals P, then e1 = -e2 and the cosine is -1.
        double const n1 = norm(e1), n2 = norm(e2);
        double const cosine = n1 > kEpsilon && n2 > kEpsilon ? e1.dot(e2) / (n1 * n2) : 0.0;
        degenerate[f] = n1 <= kEpsilon || n2 <= kEpsilon || std::fabs(cosine - 1.0) <= 1e-6 || std::fabs(cosine + 1.0) <= 1e-6;
    }

    // Outlines: of every face when asked, else of the faces only when all are degenerate, over
    // their vertices numbered afresh.
    std::vector<uint32_t> edgeIndices;
    std::vector<Vector3> edgePoints;
    // Without the test on m, a hull with no faces would count as all degenerate, because the
    // search finds no false entry.
    bool const allDegenerate = m > 0 && std::find(degenerate.begin(), degenerate.end(), false) == degenerate.end();
    if (allEdges) {
        for (std::size_t f = 0; f < m; ++f) {
            uint32_t const i = indices[3 * f], j = indices[3 * f + 1], k = indices[3 * f + 2];
            // Three segments per face, as pairs of indices. An edge shared by two faces is listed
            // twice: a tetrahedron gives 4 * 6 = 24 indices.
            edgeIndices.insert(edgeIndices.end(), {i, j, j, k, k, i});
        }
    } else if (allDegenerate) {
        std::map<uint32_t, uint32_t> renumbered;
        for (std::size_t f = 0; f < m; ++f) {
            uint32_t fresh[3];
            for (int c = 0; c < 3; ++c) {
                // emplace leaves a known vertex alone and otherwise gives it the next free number.
                // That number equals edgePoints.size() just when the vertex is new, so its point
                // is appended once. Faces {5,2,7} and {2,7,9} become {0,1,2} and {1,2,3}.
                auto it = renumbered.emplace(indices[3 * f + c], static_cast<uint32_t>(renumbered.size())).first;
                if (it->second == edgePoints.size()) edgePoints.push_back(points[indices[3 * f + c]]);
                fresh[c] = it->second;
            }
            edgeIndices.insert(edgeIndices.end(), {fresh[0], fresh[1], fresh[1], fresh[2], fresh[2], fresh[0]});
        }
    }

    faces->setVertexData(vertices, C0);
    faces->setVertexIndices(gxshape::uint32Column(cleaner, indices), C0);
    faces->setNormalData(gxshape::singleMatrix(cleaner, 3, m, normals.data()), C0);
    faces->setNormalBinding(datatypes::BINDING_FACE, C0);
    faces->setParent(transform->getInterface(), C0);
    if (edgeIndices.empty()) {
        // No outlines: a segment or outlines shown before go.
        detachNode(edges.get());
        return;
    }
    if (allEdges) {
        // These indices count in the full point list, so the faces' vertex matrix can be used
        // again; the renumbered ones need their own, smaller matrix.
        edges->setVertexData(vertices, C0);
    } else {
        std::vector<float> const fresh = columnsOf(edgePoints);
        edges->setVertexData(gxshape::singleMatrix(cleaner, 3, edgePoints.size(), fresh.data()), C0);
    }
    edges->setVertexIndices(gxshape::uint32Column(cleaner, edgeIndices), C0);
    edges->setLineWidth(3.0, C0);
    edges->setParent(transform->getInterface(), C0);
}

}  // namespace pm_vis
