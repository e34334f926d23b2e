// Model files: STL (binary and ASCII) and OBJ files written here load with their triangles and
// extents; files that are missing, truncated or not well formed are refused with the file's
// name and the reason, and the earlier model stays.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "GxTestFiles.hpp"
#include "corvex/gx.hpp"
#include "corvex_standin/gx.hpp"
#include "corvex_standin/gx_models.hpp"
#include "corvex_standin/gx_render.hpp"

namespace {

namespace sg = corvex_standin::gx;
using gui_objects::Point3d;
constexpr auto C0 = datatypes::CLIENT_INTERNAL;

using gx_test::tempPath;

void writeBytes(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test loads it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test a fresh model node and removes the files it named. refusal() turns loading into
// a string, so success and the reason for a failure are checked the same way.
class ModelFiles : public ::testing::Test {
protected:
    void SetUp() override { model = sg::create<gxosg::ModelFile>("ModelFile"); }
    void TearDown() override {
        // The result of remove() is ignored, since a name may be registered without its file
        // having been written.
        for (const std::string& f : files) std::remove(f.c_str());
    }
    std::string file(const std::string& name) {
        files.push_back(tempPath(name));
        return files.back();
    }
    // The reason the model file refuses path, or "" when it loads.
    std::string refusal(const std::string& path) {
        try {
            // Only the load exception is caught; another kind would escape and fail the test.
            model->setFileName(path.c_str(), C0);
        } catch (const gx::openscenegraph::FailedToLoadModelException& e) {
            EXPECT_EQ(e.getFileName(), path);
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            return e.what();
        }
        return "";
    }
    gx::Handle<gxosg::ModelFile> model;
    std::vector<std::string> files;
};

void expectExtents(gxosg::ModelFile& m, Point3d lo, Point3d hi) {
    gui_objects::BoundingVolume v = m.GetCoordinateExtents();
    // An ASSERT leaves just this helper: the calling test goes on after the failure is recorded.
    ASSERT_FALSE(v.isEmpty());
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR((&v.getMin().x)[k], (&lo.x)[k], 1e-6);
        EXPECT_NEAR((&v.getMax().x)[k], (&hi.x)[k], 1e-6);
    }
}

TEST_F(ModelFiles, StlBoxesLoadInEitherFormWithTheSameTriangles) {
    const gxosg::ModelMesh box = sg::boxMesh({-1, 0, 2}, {3, 0.5, 4});
    // The upper-case ending also checks that the extension is matched regardless of case.
    const std::string binary = file("box_binary.stl"), ascii = file("box_ascii.STL");
    ASSERT_TRUE(sg::writeStl(binary, box, true));
    ASSERT_TRUE(sg::writeStl(ascii, box, false));
    // A binary STL has 80 bytes of header, 4 of count and 50 for each triangle: 684 bytes for the
    // 12 of a box.
    EXPECT_EQ(readBytes(binary).size(), 84u + 50u * 12u);

    gxosg::ModelMesh loaded[2];
    int k = 0;
    // The binary file comes first, so loaded[0] holds its mesh and loaded[1] the ASCII one.
    for (const std::string& path : {binary, ascii}) {
        ASSERT_EQ(refusal(path), "");
        EXPECT_EQ(model->getFileName(), path);
        expectExtents(*model, {-1, 0, 2}, {3, 0.5, 4});
        loaded[k++] = model->getMesh();
    }
    ASSERT_EQ(loaded[0].triangles.size(), 12u);
    ASSERT_EQ(loaded[0].vertices.size(), loaded[1].vertices.size());
    for (std::size_t v = 0; v < loaded[0].vertices.size(); ++v) {
        EXPECT_EQ(loaded[0].vertices[v], loaded[1].vertices[v]);
        // The loaded mesh has three vertices of its own per triangle, in file order: vertex 7 is
        // corner 1 of triangle 2. The box shares its vertices, hence the lookup through its
        // indices.
        const std::array<uint32_t, 3>& t = box.triangles[v / 3];
        EXPECT_EQ(loaded[0].vertices[v], box.vertices[t[v % 3]]);
    }
    EXPECT_NE(sg::dumpScene(*model).find("triangles=12"), std::string::npos);
}

TEST_F(ModelFiles, ABinaryStlMayBeginWithSolid) {
    const std::string path = file("solid_header.stl");
    ASSERT_TRUE(sg::writeStl(path, sg::boxMesh({0, 0, 0}, {1, 1, 1}), true));
    std::string bytes = readBytes(path);
    // Only the first 10 bytes of the 80-byte header change; the count and the triangles stay, so
    // the word solid alone must not decide the format.
    std::memcpy(&bytes[0], "solid cube", 10);
    writeBytes(path, bytes);
    ASSERT_EQ(refusal(path), "");
    EXPECT_EQ(model->getMesh().triangles.size(), 12u);
}

TEST_F(ModelFiles, ObjFacesBecomeTrianglesWithTheirVertexNumbers) {
    const std::string path = file("tetra.obj");
    // Covers the forms a face corner can take: a plain number, with texture or normal numbers
    // after slashes, and counted backwards. The fourth vertex also carries an optional fourth
    // value.
    writeBytes(path,
               "# a tetrahedron and a square\n"
               "o tetra\nv 0 0 0\nv 2 0 0\nv 0 3 0\nv 0 0 4 1.0\n"
               "vn 0 0 1\nvt 0 0\n"
               "f 1 3 2\nf 1/1 2/1 4/1\nf 2//1 3//1 4//1\nf -4/1/1 -1/1/1 -2/1/1\n"
               "v 5 5 5\nv 6 5 5\nv 6 6 5\nv 5 6 5\ns off\nusemtl none\nf 5 6 7 8  # a quad\n");
    ASSERT_EQ(refusal(path), "");
    const gxosg::ModelMesh& mesh = model->getMesh();
    ASSERT_EQ(mesh.vertices.size(), 8u);
    // The file counts from 1, the mesh from 0. With four vertices read so far, -4, -1 and -2 mean
    // 0, 3 and 2; the square 5 6 7 8 is split into a fan from its first corner.
    const std::vector<std::array<uint32_t, 3>> expected = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}};
    EXPECT_EQ(mesh.triangles, expected);
    expectExtents(*model, {0, 0, 0}, {6, 6, 5});
}

TEST_F(ModelFiles, AnEmptySolidLoadsWithoutExtents) {
    const std::string path = file("empty.stl");
    writeBytes(path, "solid nothing\nendsolid nothing\n");
    ASSERT_EQ(refusal(path), "");
    // No triangles is a valid model, unlike a file that cannot be understood, so nothing is
    // thrown.
    EXPECT_TRUE(model->getMesh().triangles.empty());
    EXPECT_TRUE(model->GetCoordinateExtents().isEmpty());
}

// One refused file; what becomes the test's name, and reason is a part of the message that must
// appear.
struct BadFile {
    const char* what;
    const char* name;
    std::string bytes;  // empty: take the binary box and cut cut bytes
    std::size_t cut;
    const char* reason;
};

class ModelFileRefuses : public ModelFiles, public ::testing::WithParamInterface<BadFile> {};

TEST_P(ModelFileRefuses, NamingTheFileAndKeepingTheEarlierModel) {
    const BadFile& c = GetParam();
    const std::string good = file("good.obj");
    // Loaded first so that there is an earlier model to keep. Its single triangle tells it apart
    // from the box of 12 used below.
    writeBytes(good, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_EQ(refusal(good), "");
    const std::string path = file(c.name);
    std::string bytes = c.bytes;
    // An empty string selects the shortened box, which is why the case of an empty STL uses a
    // single space instead.
    if (bytes.empty()) {
        ASSERT_TRUE(sg::writeStl(path, sg::boxMesh({0, 0, 0}, {1, 1, 1}), true));
        bytes = readBytes(path);
        // Cutting 10 of the 684 bytes leaves 674, while the header still announces 12 triangles.
        bytes.resize(bytes.size() - c.cut);
    }
    writeBytes(path, bytes);
    const std::string why = refusal(path);
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    EXPECT_EQ(model->getFileName(), good);
    EXPECT_EQ(model->getMesh().triangles.size(), 1u);
}

std::string hugeCount() {
    std::string bytes(84 + 50, '\0');
    // The file has room for one triangle but announces 4294967295. At 50 bytes each the size
    // needed does not fit in 32 bits, so a product taken in that width would wrap round.
    const uint32_t count = 0xFFFFFFFFu;
    std::memcpy(&bytes[80], &count, 4);
    return bytes;
}

std::string binaryWithNan() {
    std::string bytes(84 + 50, '\0');
    const uint32_t count = 1;
    std::memcpy(&bytes[80], &count, 4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Behind the 84 bytes of header and count come 12 bytes of normal; 4 more reach the y of the
    // first vertex.
    std::memcpy(&bytes[84 + 12 + 4], &nan, 4);
    return bytes;
}

// Stands above the list of cases, which builds its strings from it.
const std::string kFacet = "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n";

INSTANTIATE_TEST_SUITE_P(
    Files, ModelFileRefuses,
    ::testing::Values(
        BadFile{"truncated binary", "cut.stl", "", 10, "cannot hold the 12 triangles"},
        BadFile{"binary without its last byte", "short.stl", "", 1, "cannot hold"},
        BadFile{"count beyond the file", "huge.stl", hugeCount(), 0, "4294967295 triangles"},
        BadFile{"binary not-a-number", "nan.stl", binaryWithNan(), 0, "triangle 1 has a coordinate"},
        BadFile{"empty stl", "empty.stl", std::string(" "), 0, "neither an ASCII STL"},
        BadFile{"ascii without endsolid", "open.stl", "solid x\n" + kFacet, 0, "before 'endsolid'"},
        BadFile{"ascii cut in a facet", "half.stl", "solid x\n" + kFacet.substr(0, 40), 0, "line 4"},
        BadFile{"ascii bad number", "number.stl", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 0 0 1e999\n", 0,
                "line 4: '1e999' is no finite number"},
        BadFile{"ascii wrong keyword", "keyword.stl", "solid x\nfacet normal 0 0 1\ninner loop\n", 0,
                "line 3: 'inner' where 'outer' was expected"},
        BadFile{"obj vertex beyond the list", "far.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", 0,
                "line 4: vertex 4 is not defined"},
        BadFile{"obj vertex zero", "zero.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", 0, "'0' is no vertex number"},
        BadFile{"obj backwards too far", "back.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -4\n", 0, "vertex -4 is not defined"},
        BadFile{"obj two-vertex face", "edge.obj", "v 0 0 0\nv 1 0 0\nf 1 2\n", 0, "at least three vertices"},
        BadFile{"obj short vertex", "vertex.obj", "v 0 0\n", 0, "line 1: a vertex needs three coordinates"},
        BadFile{"obj binary garbage", "garbage.obj", std::string("\x01\x02\x03 4\n", 6), 0, "no statement of an OBJ file"},
        BadFile{"another kind of file", "part.step", "ISO-10303-21;\n", 0, "only STL (.stl) and OBJ (.obj)"}),
    [](const ::testing::TestParamInfo<BadFile>& info) {
        // The test framework accepts only letters, digits and underscores here and needs distinct
        // names, so two descriptions must not differ in punctuation alone.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(ModelFiles, AMissingFileIsRefused) {
    // Uses tempPath() rather than file(), since there will be nothing to remove.
    EXPECT_NE(refusal(tempPath("not_there.stl")).find("there is no such file"), std::string::npos);
    EXPECT_STREQ(model->getFileName(), "");
}

TEST_F(ModelFiles, ALoadedModelIsDrawnInItsColour) {
    const std::string path = file("drawn.stl");
    ASSERT_TRUE(sg::writeStl(path, sg::boxMesh({-1, -1, -1}, {1, 1, 1}), true));
    ASSERT_EQ(refusal(path), "");
    gui_objects::CxArrayDtor colour(datatypes::RGBAColor(0, 0, 1).getColorAsArray());
    model->setColor(colour.get(), C0);
    // The camera keeps its default view; the checks below rely on the box covering the centre and
    // leaving the corner free.
    gx::Handle<gx::Camera3D> camera = sg::create<gx::Camera3D>("Camera3D");
    model->setParent(camera.get(), C0);
    sg::RenderOptions options;
    options.width = options.height = 64;
    sg::Image image = sg::render(*camera, options);
    ASSERT_EQ(image.width, 64);
    const uint8_t* centre = image.pixel(32, 32);
    // Shading scales the three channels alike, so red and green stay exactly 0, while the amount
    // of blue depends on the light.
    EXPECT_EQ(centre[0], 0);
    EXPECT_EQ(centre[1], 0);
    EXPECT_GT(centre[2], 0);
    const uint8_t* corner = image.pixel(0, 0);
    EXPECT_EQ(corner[0], 255);  // the background
}

}  // namespace
