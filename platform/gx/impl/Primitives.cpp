// Lines, triangles and model files.
#include <utility>

#include "GxInternal.hpp"

namespace gxprimitive {

namespace {

// Keeps the data behind line, triangle and model nodes and turns it into plain C++ lists on
// request. The vertex, normal, index and colour setters check a host array, put a persistent copy
// in place of the earlier one and call doPostSet, which marks the node for the next update.
// Segments and triangles are worked out afresh at each call, so they follow whatever data was set
// last, in whatever order. A model node takes its mesh from a file reader instead and swaps it in
// after the load has succeeded.
bool isVector(const cxArray* a) {
    return cxGetNumberOfDimensions(a) == 2 && (cxGetM(a) == 1 || cxGetN(a) == 1 || cxIsEmpty(a));
}

// A persistent copy of an array of the class with rows rows (any rows when 0) or a vector.
cxArray* checkedCopy(const cxArray* a, cxClassID cls, std::size_t rows, const char* what) {
    // The null test comes first because the later tests read the array. With rows 3, a 3 x 10
    // array passes and a 10 x 3 one does not; an empty array passes in either mode, which lets a
    // caller clear the data.
    bool ok = a && cxGetClassID(a) == cls && !cxIsComplex(a) && cxGetNumberOfDimensions(a) == 2 &&
              (rows == 0 ? isVector(a) : cxGetM(a) == rows || cxIsEmpty(a));
    if (!ok) gx::detail::raise("gx:primitive:BadData", std::string("The ") + what + " of a primitive has the wrong class or shape.");
    return gx::detail::keep(a);
}

// The slot owns its array, so the old one is destroyed here. Callers pass the result of
// checkedCopy as value; it is evaluated before this body runs, so rejected data leaves the old
// array in place.
void replace(cxArray*& slot, cxArray* value) {
    cxDestroyArray(slot);
    slot = value;
}

// The result is a copy and does not depend on the array afterwards; setStripData relies on this
// when it destroys its array straight after.
std::vector<uint32_t> uint32sOf(const cxArray* a) {
    if (!a) return {};
    const auto* p = static_cast<const uint32_t*>(cxGetData(a));
    std::size_t n = cxGetNumberOfElements(a);
    return p ? std::vector<uint32_t>(p, p + n) : std::vector<uint32_t>();
}

}  // namespace

Primitive::Primitive() = default;

Primitive::~Primitive() {
    for (cxArray* a : {fVertices, fNormals, fIndices, fColors}) cxDestroyArray(a);
}

void Primitive::setVertexData(const cxArray* vertices, datatypes::ClientEnum) {
    replace(fVertices, checkedCopy(vertices, cxSINGLE_CLASS, 3, "vertex data"));
    doPostSet(false);
}

void Primitive::setNormalData(const cxArray* normals, datatypes::ClientEnum) {
    replace(fNormals, checkedCopy(normals, cxSINGLE_CLASS, 3, "normal data"));
    doPostSet(false);
}

void Primitive::setVertexIndices(const cxArray* indices, datatypes::ClientEnum) {
    replace(fIndices, checkedCopy(indices, cxUINT32_CLASS, 0, "vertex indices"));
    doPostSet(false);
}

void Primitive::setColorData(const cxArray* colors, datatypes::ClientEnum) {
    replace(fColors, checkedCopy(colors, cxUINT8_CLASS, 4, "colour data"));
    doPostSet(false);
}

void Primitive::setColorType(datatypes::ColorType type, datatypes::ClientEnum) { fColorType = type; }
void Primitive::setColorBinding(datatypes::DataBinding binding, datatypes::ClientEnum) { fColorBinding = binding; }
void Primitive::setNormalBinding(datatypes::DataBinding binding, datatypes::ClientEnum) { fNormalBinding = binding; }

namespace {
// Host arrays are column-major, so point k of a 3 x N array lies at elements 3k to 3k + 2: point 2
// is read from elements 6, 7 and 8.
std::vector<gui_objects::Point3d> columnsOf(const cxArray* a) {
    std::vector<gui_objects::Point3d> out;
    if (!a || cxIsEmpty(a)) return out;
    const auto* p = static_cast<const float*>(cxGetData(a));
    for (std::size_t k = 0, n = cxGetN(a); k < n; ++k) out.emplace_back(p[3 * k], p[3 * k + 1], p[3 * k + 2]);
    return out;
}
}  // namespace

std::vector<gui_objects::Point3d> Primitive::getVertices() const { return columnsOf(fVertices); }
std::vector<gui_objects::Point3d> Primitive::getNormals() const { return columnsOf(fNormals); }

std::vector<uint32_t> Primitive::getVertexIndices() const { return uint32sOf(fIndices); }

std::size_t Primitive::getColorCount() const { return fColors ? cxGetN(fColors) : 0; }

// The modulo lets a short list serve many items: with 3 colours, k = 4 gives colour 1, whose bytes
// start at offset 4. One colour therefore covers the whole object.
void Primitive::getColor(std::size_t k, unsigned char rgba[4]) const {
    std::size_t n = getColorCount();
    // This return also keeps the modulo below from dividing by zero.
    if (n == 0) {
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 255;
        return;
    }
    const auto* p = static_cast<const unsigned char*>(cxGetData(fColors)) + 4 * (k % n);
    for (int c = 0; c < 4; ++c) rgba[c] = p[c];
}

// Counts every stored vertex, including those that no index refers to.
gui_objects::BoundingVolume Primitive::dataExtents() const {
    gui_objects::BoundingVolume v;
    for (const gui_objects::Point3d& p : getVertices()) v.add(p);
    return v;
}

void Line::setLineWidth(double width, datatypes::ClientEnum) { fWidth = width; }

void Line::setStripData(const cxArray* strips, datatypes::ClientEnum) {
    // The checked copy is needed just long enough to fill fStrips; unlike the other arrays, strips
    // are kept as a vector and not as a host array.
    cxArray* copy = checkedCopy(strips, cxUINT32_CLASS, 0, "strip data");
    fStrips = uint32sOf(copy);
    cxDestroyArray(copy);
    doPostSet(false);
}

std::vector<std::pair<uint32_t, uint32_t>> Line::getSegments() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const std::size_t n = getVertices().size();
    // The one place where segments are checked against the vertex count. Vertices, indices and
    // strips are set separately and may disagree for a while, so a pair with an end out of range
    // is dropped, not reported.
    auto add = [&](uint64_t a, uint64_t b) {
        if (a < n && b < n) out.emplace_back(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
    };
    // The test is whether an index array has been set, not whether it holds anything: an empty one
    // still selects this branch and yields no segments.
    if (hasVertexIndices()) {
        std::vector<uint32_t> idx = getVertexIndices();
        for (std::size_t k = 0; k + 1 < idx.size(); k += 2) add(idx[k], idx[k + 1]);
    } else if (fStrips.size() >= 2) {
        // Strip data {1, 4, 6} gives strip 0 the vertices 1 to 3 and strip 1 the vertices 4 and 5,
        // so the 0-based segments are 0-1, 1-2 and 3-4. No segment joins one strip to the next.
        for (std::size_t s = 0; s + 1 < fStrips.size(); ++s) {
            // Strip s runs from vertex number fStrips[s] to fStrips[s + 1] - 1 (1-based).
            for (uint64_t v = fStrips[s]; v + 1 < fStrips[s + 1]; ++v)
                if (v >= 1) add(v - 1, v);
        }
    } else {
        // An odd last vertex has no partner and is left out: 5 vertices give 0-1 and 2-3.
        for (std::size_t k = 0; k + 1 < n; k += 2) add(k, k + 1);
    }
    return out;
}

std::vector<std::array<uint32_t, 3>> Triangle::getTriangles() const {
    std::vector<std::array<uint32_t, 3>> out;
    const std::size_t n = getVertices().size();
    std::vector<uint32_t> idx;
    if (hasVertexIndices()) {
        idx = getVertexIndices();
    } else {
        // Without indices the vertices are numbered in order, so both cases share the loop below.
        for (std::size_t k = 0; k < n; ++k) idx.push_back(static_cast<uint32_t>(k));
    }
    // Stops before an incomplete triple: 7 indices give two triangles and the last index is
    // ignored.
    for (std::size_t k = 0; k + 2 < idx.size(); k += 3)
        if (idx[k] < n && idx[k + 1] < n && idx[k + 2] < n) out.push_back({idx[k], idx[k + 1], idx[k + 2]});
    return out;
}

}  // namespace gxprimitive

namespace gxosg {

ModelFile::~ModelFile() = default;

void ModelFile::setFileName(const char* file, datatypes::ClientEnum) {
    std::string name = file ? file : "";
    ModelMesh mesh;
    std::string reason;
    // The reader fills a local mesh, and the members change after it succeeds. A throw here leaves
    // the earlier file name and triangles as they were.
    if (!gx::detail::readModelFile(name, mesh, reason)) throw gx::openscenegraph::FailedToLoadModelException(name, reason);
    fFile = name;
    fMesh = std::move(mesh);
    doPostSet(false);
}

gui_objects::BoundingVolume ModelFile::dataExtents() const {
    gui_objects::BoundingVolume v;
    for (const gui_objects::Point3d& p : fMesh.vertices) v.add(p);
    return v;
}

void ModelFile::setColor(const cxArray* color, datatypes::ClientEnum) {
    if (!color || !cxIsDouble(color) || cxIsComplex(color) || cxGetM(color) != 1 ||
        (cxGetN(color) != 3 && cxGetN(color) != 4))
        gx::detail::raise("gx:ModelFile:BadColor", "A model colour must be a 1 x 3 or 1 x 4 double array.");
    const double* p = cxGetPr(color);
    // A 1 x 3 colour has no fourth element to read, so its alpha becomes 1.
    fColor = datatypes::RGBAColor(p[0], p[1], p[2], cxGetN(color) == 4 ? p[3] : 1.0);
    doPostSet(false);
}

}  // namespace gxosg

namespace gx {
namespace openscenegraph {

// The message is built here and stored, so that what() can hand out a pointer that stays good as
// long as the exception does.
FailedToLoadModelException::FailedToLoadModelException(const std::string& file)
    : fFile(file), fText("Failed to load the model file " + file + ".") {}
// The full stop is added here, so a reason should come without one: "a.stl" and "no data" read
// "Failed to load the model file a.stl: no data."
FailedToLoadModelException::FailedToLoadModelException(const std::string& file, const std::string& reason)
    : fFile(file), fText("Failed to load the model file " + file + ": " + reason + ".") {}
FailedToLoadModelException::~FailedToLoadModelException() = default;
const char* FailedToLoadModelException::what() const noexcept { return fText.c_str(); }

}  // namespace openscenegraph
}  // namespace gx
