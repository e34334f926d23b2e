/*
 * Writes small mesh files into the temporary folder, loads them through the Mesh readers and
 * checks the vertices, faces, edges, printed text and error messages that result. A fixture hands
 * out the paths and deletes the files after each test. Readers print to standard output while they
 * load, so calls go through one of two helpers: one returns the printed text of a load that must
 * succeed, the other the message of a load that must be refused. Tables of malformed files feed
 * two parameterised suites, one for OFF and one for the XML format, which share a case type and
 * look for "path:line: reason" in the message.
 */
#include "carfit/Mesh.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Files of one test: unique per test and process, removed afterwards.
class MeshFiles : public ::testing::Test {
protected:
    // Only builds and records a path, without creating a file, so it also serves for files that a
    // writer will create and for files that must not exist. Two calls with the same leaf in one
    // test give the same path.
    std::string file(const std::string& leaf) {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        // A slash left in the name would be taken as a folder that does not exist, and the file
        // could not be created: "IsRefusedWithFileAndLine/Empty" becomes
        // "IsRefusedWithFileAndLine_Empty".
        for (char& c : name)
            if (c == '/') c = '_';  // parameterised tests are named "Case/Param"
        std::string path = ::testing::TempDir() + "carfit_" + name + "_" +
                           std::to_string(getpid()) + "_" + leaf;
        created_.push_back(path);
        return path;
    }
    std::string write(const std::string& leaf, const std::string& content) {
        const std::string path = file(leaf);
        // The stream is a temporary that is destroyed at the end of this statement, so the content
        // is flushed and closed before a reader opens the path.
        std::ofstream(path) << content;
        return path;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void TearDown() override {
        // The result of the removal is ignored, because a recorded path may have no file behind
        // it, as in the test of the missing file.
        for (const std::string& p : created_) std::remove(p.c_str());
    }

private:
    std::vector<std::string> created_;
};

triangle face(long a, long b, long c) {
    triangle t;
    t.add(a);
    t.add(b);
    t.add(c);
    return t;
}

// Reads with the given reader and returns what it printed; fails the test on an error.
template <class Read>
std::string quietly(Read read) {
    ::testing::internal::CaptureStdout();
    // The capture has to end on the error path too: GoogleTest allows one capture of standard
    // output at a time, so a capture left open would break the next helper call. The exception
    // then travels on and fails the test.
    try {
        read();
    } catch (...) {
        ::testing::internal::GetCapturedStdout();
        throw;
    }
    return ::testing::internal::GetCapturedStdout();
}

// The error text of a reader that must refuse its file.
template <class Read>
std::string errorOf(Read read) {
    ::testing::internal::CaptureStdout();
    // Stays empty when the reader accepts the file, so a caller's search for the expected text
    // fails instead of passing by accident. Exceptions of other types are not caught here.
    std::string what;
    try {
        read();
    } catch (const MeshFileError& e) {
        what = e.what();
    }
    ::testing::internal::GetCapturedStdout();
    return what;
}

TEST_F(MeshFiles, OffRoundTrip) {
    Mesh m;
    // 0.1 and -0.3 have no exact single-precision form, while 0.5, -1.25 and 3 do. This lets the
    // checks below tell rounded coordinates from unchanged ones.
    m.vertices = {point(0.5, -1.25, 3), point(0.1, 2, -0.3), point(10, 20, 30)};
    m.faces = {face(0, 2, 1)};
    const std::string path = file("round.off");
    ASSERT_TRUE(m.writeToOFF(path));
    EXPECT_EQ(read(path), "OFF\n3 1 0\n0.5 -1.25 3\n0.1 2 -0.3\n10 20 30\n3 0 2 1\n");

    Mesh back;
    // Gives the target some old contents, to show which of them a load discards: the edges and
    // profile points are emptied, the two sphere points stay.
    back.sphere_points.resize(2);
    back.profile_points.resize(3);
    back.edges.resize(4);
    const std::string out = quietly([&] { back.initialize_from_OFF(path); });
    EXPECT_EQ(out, "\n0\nOFF FILE = 3\t 1\t 0");
    ASSERT_EQ(back.vertices.size(), 3u);
    // Coordinates come back rounded to single precision, so the expected value must be rounded the
    // same way; comparing with the double 0.1 would fail.
    EXPECT_EQ(back.vertices[1], point(static_cast<float>(0.1), 2, static_cast<float>(-0.3)));
    EXPECT_EQ(back.vertices[0], m.vertices[0]);
    ASSERT_EQ(back.faces.size(), 1u);
    EXPECT_EQ(back.faces[0].vertices, (std::vector<long>{0, 2, 1}));
    // The file carries no normals, and the reader leaves them at the default point instead of
    // computing them.
    EXPECT_EQ(back.faces[0].normal, point());
    EXPECT_TRUE(back.edges.empty());
    EXPECT_TRUE(back.profile_points.empty());
    EXPECT_EQ(back.sphere_points.size(), 2u);
}

// A face with four corners is reported on standard output and not thrown as an error. The vertices
// read before it are kept, but reading of faces ends there, so the valid triangle 0 1 2 on the
// next line is not loaded either.
TEST_F(MeshFiles, OffPolygonStopsTheFaces) {
    const std::string path =
        write("quad.off", "OFF\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n3 0 1 2\n");
    Mesh m;
    const std::string out = quietly([&] { m.initialize_from_OFF(path); });
    EXPECT_EQ(m.vertices.size(), 4u);
    EXPECT_TRUE(m.faces.empty());
    EXPECT_NE(out.find("*******Polygon with more than 3 sides encountered 4!***"),
              std::string::npos);
}

TEST_F(MeshFiles, WriterReportsAnUnwritablePath) {
    Mesh m;
    // The folder in the path does not exist, so the file cannot be opened. The writer signals this
    // through its return value, unlike the readers, which throw.
    EXPECT_FALSE(m.writeToOFF(::testing::TempDir() + "no_such_dir_carfit/x.off"));
}

// One malformed file and the error it must cause. The name becomes the suffix of the test name, so
// it must be unique within its suite and hold only letters, digits or underscores.
struct BadFile {
    const char* name;
    // Line numbers in the expected text count the line breaks in here, starting from 1.
    const char* content;
    const char* expected;  // text the error must contain, after "file:"
};

// GoogleTest finds this function through the argument's type and uses it to show a parameter;
// without it, failures would show the raw bytes of the struct.
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class MalformedOff : public MeshFiles, public ::testing::WithParamInterface<BadFile> {};

TEST_P(MalformedOff, IsRefusedWithFileAndLine) {
    const BadFile& c = GetParam();
    const std::string path = write("bad.off", c.content);
    Mesh m;
    // A vertex that is in none of the files, so that a partly applied load would show up in the
    // checks at the end.
    m.vertices = {point(1, 2, 3)};
    const std::string what = errorOf([&] { m.initialize_from_OFF(path); });
    // The expected text starts with the line number, so joining it to the path with a colon checks
    // file, line and reason in one search.
    EXPECT_NE(what.find(path + ":" + c.expected), std::string::npos) << what;
    ASSERT_EQ(m.vertices.size(), 1u);  // a refused file leaves the mesh as it was
    EXPECT_EQ(m.vertices[0], point(1, 2, 3));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedOff,
    ::testing::Values(
        BadFile{"Empty", "", "1: file ends where the OFF keyword"},
        BadFile{"CountNotNumber", "OFF\nthree 1 0\n", "2: expected an integer for the vertex count"},
        BadFile{"NegativeCount", "OFF\n3 -1 0\n", "2: negative count"},
        BadFile{"ShortVertices", "OFF\n3 1 0\n0 0 0\n1 0 0\n", "4: file ends where a vertex coordinate"},
        BadFile{"HugeCount", "OFF\n999999999999 0 0\n0 0 0\n", "3: file ends where a vertex coordinate"},
        BadFile{"BadCoordinate", "OFF\n2 0 0\n0 0 0\n1 x 0\n", "4: expected a number for a vertex coordinate, found 'x'"},
        BadFile{"IndexOutOfRange", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", "6: vertex index 3 outside 0..2"},
        BadFile{"NegativeIndex", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 -1 1 2\n", "6: vertex index -1 outside"},
        BadFile{"MissingFace", "OFF\n3 2 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", "6: file ends where a face's corner count"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return info.param.name; });

TEST_F(MeshFiles, MissingFileIsNamed) {
    const std::string path = file("absent.off");
    Mesh m;
    // The three readers have the same signature, so a list of member pointers can drive one loop.
    // The general entry point takes a second argument and is therefore checked separately below.
    for (auto read : {&Mesh::initialize_from_OFF, &Mesh::initialize_from_GEOM,
                      &Mesh::initialize_from_PP}) {
        const std::string what = errorOf([&] { (m.*read)(path); });
        EXPECT_EQ(what, "cannot open mesh file '" + path + "': it does not exist");
    }
    EXPECT_EQ(errorOf([&] { m.initialize(path, false); }),
              "cannot open mesh file '" + path + "': it does not exist");
}

TEST_F(MeshFiles, GeomSharesCorners) {
    // Each line holds a name, three corners and a fourth triple. The 9 9 9 must not turn up as a
    // vertex. The six corners include (1,0,0) and (0,1,0) twice each, which leaves four distinct
    // vertices, and the second face reuses indices 1 and 2.
    const std::string path = write("two.geom",
                                   "f1 0 0 0  1 0 0  0 1 0  9 9 9\n"
                                   "f2 1 0 0  1 1 0  0 1 0  9 9 9\n");
    Mesh m;
    quietly([&] { m.initialize_from_GEOM(path); });
    ASSERT_EQ(m.vertices.size(), 4u);
    ASSERT_EQ(m.faces.size(), 2u);
    EXPECT_EQ(m.faces[0].vertices, (std::vector<long>{0, 1, 2}));
    EXPECT_EQ(m.faces[1].vertices, (std::vector<long>{1, 3, 2}));
    EXPECT_EQ(m.vertices[3], point(1, 1, 0));
    EXPECT_TRUE(m.edges.empty());

    const std::string cut = write("cut.geom", "f1 0 0 0  1 0 0  0 1 0  9 9 9\nf2 1 0 0\n1 1");
    const std::string what = errorOf([&] { m.initialize_from_GEOM(cut); });
    EXPECT_NE(what.find(cut + ":3: file ends where a corner coordinate"), std::string::npos)
        << what;
    EXPECT_EQ(m.faces.size(), 2u);
}

// A scene of two <mesh> elements, 4 and 3 points, the second with texture coordinates.
const char* kScene =
    "<COLLADA>\n"
    "<mesh>\n"
    "<source id=\"a\">\n"
    "<float_array id=\"a-array\" count=\"12\">0 0 0\n"
    "1 0 0\n"
    "0 1 0\n"
    "1 1 0</float_array>\n"
    "</source>\n"
    "<source id=\"n\"><float_array id=\"n-array\" count=\"3\">0 0 1</float_array></source>\n"
    "<triangles material=\"m\" count=\"2\">\n"
    "<input semantic=\"VERTEX\" source=\"#a\" offset=\"0\"/>\n"
    "<input semantic=\"NORMAL\" source=\"#n\" offset=\"1\"/>\n"
    "<p>0 0 1 0 2 0 1 0 3 0 2 0</p>\n"
    "</triangles>\n"
    "</mesh>\n"
    "<mesh>\n"
    "<float_array id=\"b\" count=\"9\">5 5 5 6 5 5 5 6 5</float_array>\n"
    "<triangles count=\"1\">\n"
    "<input semantic=\"VERTEX\" offset=\"0\"/>\n"
    "<input semantic=\"NORMAL\" offset=\"1\"/>\n"
    "<input semantic=\"TEXCOORD\" offset=\"2\"/>\n"
    "<p>0 7 7 1 7 7 2 7 7</p>\n"
    "</triangles>\n"
    "</mesh>\n"
    "<mesh>\n"
    "<float_array id=\"c\" count=\"3\">8 8 8</float_array>\n"
    "</mesh>\n"
    "</COLLADA>\n";

TEST_F(MeshFiles, XmlMeshesAddUp) {
    const std::string path = write("scene.dae", kScene);
    Mesh m;
    // With false as second argument no extra vertices are added, so the vertex count is the sum of
    // the points of the meshes that have triangles: 4 + 3 = 7.
    const std::string out = quietly([&] { m.initialize(path, false); });
    ASSERT_EQ(m.vertices.size(), 7u);  // the third mesh has no triangles
    EXPECT_EQ(m.vertices[3], point(1, 1, 0));
    EXPECT_EQ(m.vertices[6], point(5, 6, 5));
    ASSERT_EQ(m.faces.size(), 3u);
    EXPECT_EQ(m.faces[0].vertices, (std::vector<long>{0, 1, 2}));
    EXPECT_EQ(m.faces[1].vertices, (std::vector<long>{1, 3, 2}));
    // Indices in the file restart at 0 for each mesh, so the four vertices already loaded are
    // added: 0, 1, 2 become 4, 5, 6. This mesh declares three inputs, so the reader has to take
    // every third number and skip the 7s.
    EXPECT_EQ(m.faces[2].vertices, (std::vector<long>{4, 5, 6}));
    EXPECT_EQ(m.edges.size(), 8u);  // 5 of the first mesh, 3 of the second
    // Edges are numbered in order of discovery: the first face (0,1,2) gives 0-1 and then 1-2.
    EXPECT_EQ(m.edges[1].vertex_a, 1);
    EXPECT_EQ(m.edges[1].vertex_b, 2);
    EXPECT_EQ(out,
              "Offset = 0\nNo of verts = 4No of pts : 12\ntri 2\n0; 1; 2\nend of mesh\n"
              "Offset = 4\nNo of verts = 3No of pts : 9\ntri 1\n4; 5; 6\nend of mesh\n"
              "Offset = 7\nNo of verts = 1No of pts : 3\nend of mesh\n");
}

TEST_F(MeshFiles, XmlCentresOfLargeFaces) {
    // Faces of area 1 and 0.3: only the first exceeds a third of the largest.
    const std::string path = write("areas.dae",
                                   "<mesh> <float_array count=\"12\">0 0 0 2 0 0 0 1 0 0.6 0 0"
                                   "</float_array> <triangles count=\"2\"> <p>0 0 1 0 2 0 0 0 3 "
                                   "0 2 0</p> </triangles> </mesh>");
    Mesh m;
    // With true, the centre of a large enough face is appended as a vertex. The limit here is 1/3,
    // so the face of area 0.3 gets none and the total is 4 + 1. The centre is the mean of (0,0),
    // (2,0) and (0,1), that is (2/3, 1/3).
    quietly([&] { m.initialize(path, true); });
    ASSERT_EQ(m.vertices.size(), 5u);
    EXPECT_NEAR(m.vertices[4].x, 2.0 / 3.0, 1e-15);
    EXPECT_NEAR(m.vertices[4].y, 1.0 / 3.0, 1e-15);
    EXPECT_EQ(m.faces.size(), 2u);
}

class MalformedXml : public MeshFiles, public ::testing::WithParamInterface<BadFile> {};

TEST_P(MalformedXml, IsRefusedWithFileAndLine) {
    const BadFile& c = GetParam();
    const std::string path = write("bad.dae", c.content);
    Mesh m;
    const std::string what = errorOf([&] { m.initialize(path, true); });
    EXPECT_NE(what.find(path + ":" + c.expected), std::string::npos) << what;
    EXPECT_TRUE(m.vertices.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedXml,
    ::testing::Values(
        BadFile{"CountNotAttribute", "<mesh>\n<a vcount=\"2\">0 0</a>", "2: expected the point count"},
        BadFile{"CountBelowThree", "<mesh>\ncount=\"2\">0 0 0", "2: a <mesh> element needs at least 3"},
        BadFile{"ShortPoints", "<mesh>\ncount=\"9\">0 0 0\n1 1", "3: file ends where a point coordinate"},
        BadFile{"NoTriangleCount", "<mesh> count=\"3\">0 0 0 <triangles>\n", "1: file ends where the count attribute of a <triangles>"},
        BadFile{"ZeroTriangles", "<mesh> count=\"3\">0 0 0\n<triangles count=\"0\">", "2: a <triangles> element needs at least 1"},
        BadFile{"IndexBeyondPoints", "<mesh> count=\"9\">0 0 0 1 0 0 0 1 0\n<triangles count=\"1\">\n<p>0 0 1 0 3 0</p>", "3: vertex index 3 outside 0..2"},
        BadFile{"IndexOverflowsAfterAMesh", "<mesh> count=\"9\">0 0 0 1 0 0 0 1 0 <triangles count=\"1\"> <p>0 0 1 0 2 0</p> </mesh>\n<mesh> count=\"3\">0 0 1 <triangles count=\"1\">\n<p>9223372036854775807 0 0 0 0 0</p>", "3: vertex index 9223372036854775807 + 3 outside 0..3"},
        BadFile{"ShortFaces", "<mesh> count=\"9\">0 0 0 1 0 0 0 1 0\n<triangles count=\"2\">\n<p>0 0 1 0 2 0\n</p>", "4: expected an integer for a corner index"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return info.param.name; });

TEST_F(MeshFiles, PickedPoints) {
    std::string content = "<!DOCTYPE PickedPoints>\n<PickedPoints>\n";
    // Gives x values from 0.5 to 4.5, so a skipped or reordered point would change the last
    // vertex. The active attribute has no effect on the coordinates checked.
    for (int i = 0; i < 5; ++i)
        content += "<point x=\"" + std::to_string(i) + ".5\" y=\"1\" z=\"-2\" active=\"1\"/>\n";
    content += "</PickedPoints>\n";
    const std::string path = write("five.pp", content);
    Mesh m;
    quietly([&] { m.initialize_from_PP(path); });
    ASSERT_EQ(m.vertices.size(), 5u);
    EXPECT_EQ(m.vertices[4], point(4.5, 1, -2));
    EXPECT_TRUE(m.faces.empty());

    // The attributes are spread over three lines to show that the error names the line of the
    // faulty attribute and not that of the point's start.
    const std::string bad = write("bad.pp", "<point x=\"1\"\ny=\"2\"\nw=\"3\"/>\n");
    const std::string what = errorOf([&] { m.initialize_from_PP(bad); });
    EXPECT_NE(what.find(bad + ":3: expected the z attribute as z=\"...\", found 'w=\"3\"/>'"),
              std::string::npos)
        << what;
    // The refused file leaves the five points of the earlier load in place.
    EXPECT_EQ(m.vertices.size(), 5u);
}

}  // namespace
