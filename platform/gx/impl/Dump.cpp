// The text dump of a scene for golden tests.
#include <cmath>
#include <cstdio>
#include <string>

#include "GxInternal.hpp"
#include "corvex_standin/gx.hpp"

namespace corvex_standin {
namespace gx {

namespace {

// Writes a scene graph as indented text, one line per node, for comparison with a stored result.
// dumpScene starts a depth-first walk at the root; each node gives its class, description and
// visibility, then the values that belong to its kind, and its children follow one level deeper.
// Numbers go through one formatter with six significant digits, so that tiny rounding differences
// seldom show: 0.1 + 0.2 prints as 0.3.
std::string num(double v) {
    if (v == 0) v = 0;  // -0 prints as 0
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    std::string s = buf;
    return s == "-0" ? "0" : s;
}

std::string point(const gui_objects::Point3d& p) {
    return "(" + num(p.x) + " " + num(p.y) + " " + num(p.z) + ")";
}

std::string rgba(const unsigned char c[4]) {
    return "(" + std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + " " +
           std::to_string(c[3]) + ")";
}

// Picks the details by the node's dynamic type; the first matching branch wins. A node of another
// kind gives an empty string, so its line ends after the common part.
std::string properties(const ::gx::SceneNode& node) {
    std::string s;
    if (auto* c = dynamic_cast<const ::gx::Camera3D*>(&node)) {
        s += " position=" + point(c->getPosition()) + " target=" + point(c->getTarget()) +
             " up=" + point(c->getUpVector()) + " viewAngle=" + num(c->getViewAngle()) +
             " height=" + num(c->getHeight());
    } else if (auto* t = dynamic_cast<const ::gx::GXTransform*>(&node)) {
        gui_objects::Matrix4x4d m = t->getMatrix4x4d();
        s += " matrix=[";
        for (int r = 0; r < 4; ++r) {
            // Row by row whatever the storage order, so a translation shows as the last number of
            // the first three rows.
            for (int k = 0; k < 4; ++k) s += (k ? " " : "") + num(m(r, k));
            s += r < 3 ? "; " : "]";
        }
    } else if (auto* l = dynamic_cast<const ::gx::Light*>(&node)) {
        const datatypes::RGBAColor& c = l->getLightColor();
        s += " style=" + std::to_string(l->getLightStyle()) + " color=(" + num(c.red) + " " + num(c.green) +
             " " + num(c.blue) + " " + num(c.alpha) + ") position=" + point(l->getPosition());
    } else if (auto* p = dynamic_cast<const gxprimitive::Primitive*>(&node)) {
        s += " vertices=" + std::to_string(p->getVertices().size());
        // Lines and triangles add their counts to what every primitive prints.
        if (auto* line = dynamic_cast<const gxprimitive::Line*>(p))
            s += " segments=" + std::to_string(line->getSegments().size()) + " width=" + num(line->getLineWidth());
        if (auto* tri = dynamic_cast<const gxprimitive::Triangle*>(p))
            s += " triangles=" + std::to_string(tri->getTriangles().size());
        unsigned char c[4];
        p->getColor(0, c);
        s += " colorBinding=" + std::to_string(p->getColorBinding()) + " colors=" +
             std::to_string(p->getColorCount()) + " color=" + rgba(c);
        // The cast is needed because GetCoordinateExtents is not a const method. An empty volume
        // is left out, as it has no corners to print.
        gui_objects::BoundingVolume v = const_cast<gxprimitive::Primitive*>(p)->GetCoordinateExtents();
        if (!v.isEmpty()) s += " extents=" + point(v.getMin()) + "-" + point(v.getMax());
    } else if (auto* f = dynamic_cast<const gxosg::ModelFile*>(&node)) {
        s += " file=\"" + std::string(f->getFileName()) + "\" triangles=" + std::to_string(f->getMesh().triangles.size());
        gui_objects::BoundingVolume v = const_cast<gxosg::ModelFile*>(f)->GetCoordinateExtents();
        if (!v.isEmpty()) s += " extents=" + point(v.getMin()) + "-" + point(v.getMax());
    }
    return s;
}

void dump(const ::gx::SceneNode& node, int depth, std::string& out) {
    out.append(2 * static_cast<std::size_t>(depth), ' ');
    const char* cls = node.getClassName();
    // A node with an empty class name still gets a visible mark, which keeps the columns of the
    // line readable.
    out += *cls ? cls : "?";
    out += " \"" + std::string(node.getDescription()) + "\"";
    if (!node.isVisible()) out += " hidden";
    out += properties(node) + "\n";
    // Children follow in their stored order, so reordering them changes the dump. Those of a
    // hidden node are printed as well, and "hidden" tells only of the node's own flag.
    for (const ::gx::SceneNode* child : node.getChildren()) dump(*child, depth + 1, out);
}

}  // namespace

std::string dumpScene(const ::gx::SceneNode& root) {
    std::string out;
    dump(root, 0, out);
    return out;
}

}  // namespace gx
}  // namespace corvex_standin
