// Model files of the graphics stand-in: the same bytes load as an STL file and as an OBJ file;
// a model that loads has only triangles that name its vertices, and finite extents.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.hpp"
#include "corvex/gx.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const char* name : {"model.stl", "model.obj"}) {
        pmfuzz::TempFile file(data, size, name);
        gxosg::ModelFile model;
        pmfuzz::tolerate<gx::openscenegraph::FailedToLoadModelException>(
            [&] { model.setFileName(file.path().c_str(), datatypes::CLIENT_INTERNAL); });
        const gxosg::ModelMesh& mesh = model.getMesh();
        for (const auto& t : mesh.triangles)
            for (uint32_t v : t)
                if (v >= mesh.vertices.size()) std::abort();
        gui_objects::BoundingVolume extents = model.GetCoordinateExtents();
        if (!extents.isEmpty() && !std::isfinite(extents.getWidths().x + extents.getWidths().y + extents.getWidths().z))
            std::abort();
    }
    return 0;
}
