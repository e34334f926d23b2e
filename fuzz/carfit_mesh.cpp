// carfit's mesh files: the same bytes go through each reader (OFF; GEOM records; XML scenes with
// <mesh> elements, large faces' centres added; picked points), and a mesh that reads goes
// through the face operations that index its vertices, as the wireframe code uses it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.hpp"
#include "carfit/Mesh.hpp"

namespace {

typedef void (*Reader)(Mesh&, const std::string&);

const Reader kReaders[] = {
    [](Mesh& m, const std::string& p) { m.initialize_from_OFF(p); },
    [](Mesh& m, const std::string& p) { m.initialize_from_GEOM(p); },
    [](Mesh& m, const std::string& p) { m.initialize(p, true); },
    [](Mesh& m, const std::string& p) { m.initialize_from_PP(p); },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pmfuzz::TempFile file(data, size, "mesh.txt");
    for (Reader read : kReaders) {
        Mesh mesh;
        pmfuzz::tolerate<MeshFileError>([&] { read(mesh, file.path()); });
        double area = 0;
        for (std::size_t f = 0; f < mesh.faces.size(); ++f)
            area += mesh.poly_area(static_cast<int>(f));
        pmfuzz::keep(area);
    }
    return 0;
}
