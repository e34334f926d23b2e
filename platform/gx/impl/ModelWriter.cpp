// Meshes of simple solids and their STL and OBJ files, for tests and demonstrations.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "corvex/ut_output_file.hpp"
#include "corvex_standin/gx_models.hpp"

namespace corvex_standin {
namespace gx {

namespace {

using gui_objects::Point3d;

// The right-hand rule on the vertex order: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1). A triangle
// without area has a cross product of length 0, and the test avoids dividing by it.
Point3d unitNormal(const gxosg::ModelMesh& mesh, const std::array<uint32_t, 3>& t) {
    const Point3d& p = mesh.vertices[t[0]];
    Point3d n = (mesh.vertices[t[1]] - p).cross(mesh.vertices[t[2]] - p);
    double l = n.length();
    return l > 0 ? n / l : Point3d();
}

}  // namespace

// Gives 8 shared vertices and 12 triangles. The outward winding holds only if lo is below hi in
// every coordinate; swapping them in just one turns the sides inward.
gxosg::ModelMesh boxMesh(const Point3d& lo, const Point3d& hi) {
    gxosg::ModelMesh mesh;
    // Bit 0 of k picks x, bit 1 y and bit 2 z: corner 5 (binary 101) is (hi.x, lo.y, hi.z).
    for (int k = 0; k < 8; ++k) mesh.vertices.push_back({k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z});
    // Corners by bits (x, y, z); each side as two triangles wound counter-clockwise from outside.
    const uint32_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& s : sides) {
        mesh.triangles.push_back({s[0], s[1], s[2]});
        mesh.triangles.push_back({s[0], s[2], s[3]});
    }
    return mesh;
}

bool writeStl(const std::string& path, const gxosg::ModelMesh& mesh, bool binary) {
    std::ostringstream out;
    if (binary) {
        // Zero-filled, so the bytes behind the text are defined, and written at its full 80 bytes
        // because the count must start at byte 80.
        char header[80] = {0};
        std::strncpy(header, "binary STL written by the graphics stand-in", sizeof header - 1);
        out.write(header, sizeof header);
        const auto count = static_cast<uint32_t>(mesh.triangles.size());
        out.write(reinterpret_cast<const char*>(&count), 4);
        for (const auto& t : mesh.triangles) {
            Point3d n = unitNormal(mesh, t);
            // The normal fills the first three floats and corner k the three from 3 + 3 * k, so
            // corner 1 lands in v[6] to v[8]. Coordinates are narrowed from double to float here.
            float v[12] = {float(n.x), float(n.y), float(n.z)};
            for (int k = 0; k < 3; ++k) {
                const Point3d& p = mesh.vertices[t[k]];
                v[3 + 3 * k] = float(p.x), v[4 + 3 * k] = float(p.y), v[5 + 3 * k] = float(p.z);
            }
            out.write(reinterpret_cast<const char*>(v), sizeof v);
            const char attributes[2] = {0, 0};
            // Completes the record: 48 bytes of floats and these 2 make 50, the size readStl()
            // checks for. A box of 12 triangles gives a file of 84 + 600 = 684 bytes.
            out.write(attributes, 2);
        }
    } else {
        char line[160];
        out << "solid part\n";
        for (const auto& t : mesh.triangles) {
            Point3d n = unitNormal(mesh, t);
            std::snprintf(line, sizeof line, "  facet normal %.9g %.9g %.9g\n    outer loop\n", n.x, n.y, n.z);
            out << line;
            for (uint32_t k : t) {
                const Point3d& p = mesh.vertices[k];
                // 17 significant digits bring a double back unchanged when read, so the ASCII form
                // keeps precision that the binary form loses.
                std::snprintf(line, sizeof line, "      vertex %.17g %.17g %.17g\n", p.x, p.y, p.z);
                out << line;
            }
            out << "    endloop\n  endfacet\n";
        }
        out << "endsolid part\n";
    }
    return utio::writeFile(path, out.str()).empty();
}

bool writeObj(const std::string& path, const gxosg::ModelMesh& mesh) {
    std::ostringstream out;
    char line[160];
    out << "# written by the graphics stand-in\n";
    for (const Point3d& p : mesh.vertices) {
        std::snprintf(line, sizeof line, "v %.17g %.17g %.17g\n", p.x, p.y, p.z);
        out << line;
    }
    // OBJ counts vertices from 1, the mesh from 0. Unlike in the STL forms, vertices stay shared,
    // so reading the file back gives the same indices.
    for (const auto& t : mesh.triangles) out << "f " << t[0] + 1 << ' ' << t[1] + 1 << ' ' << t[2] + 1 << '\n';
    return utio::writeFile(path, out.str()).empty();
}

}  // namespace gx
}  // namespace corvex_standin
