// Model files for tests and demonstrations of the graphics stand-in: meshes of simple solids and
// writers of the STL and OBJ files that gxosg::ModelFile loads.
#ifndef CORVEX_STANDIN_GX_MODELS_HPP
#define CORVEX_STANDIN_GX_MODELS_HPP

#include <string>

#include "corvex/gx.hpp"

namespace corvex_standin {
namespace gx {

// The box from min to max: 8 vertices, 12 triangles turned outward.
GX_EXPORT gxosg::ModelMesh boxMesh(const gui_objects::Point3d& min, const gui_objects::Point3d& max);

// Writes the mesh as an STL file (binary, or ASCII with the solid's name) or as an OBJ file
// (one "v" line per vertex, one "f" line per triangle); false when the file cannot be written.
GX_EXPORT bool writeStl(const std::string& path, const gxosg::ModelMesh& mesh, bool binary);
GX_EXPORT bool writeObj(const std::string& path, const gxosg::ModelMesh& mesh);

}  // namespace gx
}  // namespace corvex_standin

#endif
