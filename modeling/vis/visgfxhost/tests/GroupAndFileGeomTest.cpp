// Groups and transforms drawn with the host graphics follow the data tree; geometry files load
// STL and OBJ models written here, park and reuse them, and survive files that cannot be
// loaded with a warning naming the file.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "ShapeTestSupport.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/gx_models.hpp"
#include "vis/testsupport/VisTestNodes.hpp"
#include "vis/visgfxhost/GxEllipsoidGfx.hpp"
#include "vis/visgfxhost/GxFileGeomGfx.hpp"
#include "vis/visgfxhost/GxGroupGfx.hpp"

namespace gxhost_test {
namespace {

using gui_objects::Point3d;

// Graphics objects are drawn from data objects, the data or file name is then changed, and the
// resulting scene nodes are read back. The group tests check that children, order and matrices
// follow the data tree while existing nodes are kept. The file tests follow a model through its
// life: loading, parking under its file name when its graphics are destroyed or switched to
// another file, reuse by the next graphics for that file, and release by clearModelCache. That
// cache is shared across graphics objects, so the file fixture empties it after each test.
std::vector<std::string> descriptions(gx::SceneNode const* node) {
    std::vector<std::string> out;
    for (gx::SceneNode const* child : node->getChildren()) out.push_back(child->getDescription());
    return out;
}

class Groups : public GxHost {};

TEST_F(Groups, EveryDataInterfaceFindsItsGraphicsClass) {
    // The creators are keyed by the signature of the data interface, so a missing key means that
    // data of that kind gets no graphics.
    auto const& creators = *pm_vis::get_gxgfx_factory()->getCreators();
    for (char const* signature : {"pm_vis::GroupDataI", "pm_vis::TransformDataI", "pm_vis::ConvexHullDataI",
                                  "pm_vis::EllipsoidDataI", "pm_vis::FileGeomDataI", "pm_vis::TriadDataI",
                                  "pm_vis::CenterOfMassDataI"})
        EXPECT_EQ(creators.count(signature), 1u) << signature;
    // An inertia ellipsoid is drawn as an ellipsoid.
    vis_test::TestInertia inertia("inertia", 2.0, vis_test::boxInertia(2.0, {1, 2, 3}, math3d::Matrix3x3()));
    auto gfx = drawn<pm_vis::GxEllipsoidGfx>(&inertia);
    ASSERT_NE(gfx, nullptr);
    EXPECT_EQ(gfx->getSurface()->getVertices().size(), 642u);
}

TEST_F(Groups, FollowTheirChildrenInDataOrder) {
    vis_test::NamedGroupData group("group", false);
    vis_test::TestEllipsoid a("a"), b("b"), c("c");
    a.values.radii[0] = b.values.radii[0] = c.values.radii[0] = 1;
    group.add(&a);
    group.add(&b);
    // The group already holds a and b when it is drawn, so these come from the first build, while
    // c below arrives through a change of the data.
    auto gfx = drawn<pm_vis::GxGroupGfx>(&group);
    gx::SceneNode* node = gfx->getNode();
    EXPECT_STREQ(node->getClassName(), "Group");
    EXPECT_STREQ(node->getDescription(), "group");
    EXPECT_EQ(descriptions(node), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(pm_vis::GXGfxFactory::get()->findGfx(node), gfx.get());

    group.add(&c);
    EXPECT_EQ(descriptions(node), (std::vector<std::string>{"a", "b", "c"}));
    // The node is fetched before the removal because its graphics cannot be asked for it
    // afterwards. Later the pointer serves only as a key for findGfx and is not dereferenced.
    gx::SceneNode* bNode = dynamic_cast<pm_vis::GxBaseGfxI*>(gfx->getChildGfx(&b))->getNode();
    group.remove(&b, false);
    EXPECT_EQ(descriptions(node), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(gfx->getChildGfx(&b), nullptr);
    EXPECT_EQ(pm_vis::GXGfxFactory::get()->findGfx(bNode), nullptr);  // its graphics are gone
}

TEST_F(Groups, AChildWithoutGraphicsIsTriedAgainWhenAddedAgain) {
    vis_test::NamedGroupData group("group", false);
    vis_test::TestTriad triad("frame");
    pm_vis::set_gfx_factory(nullptr);
    // The graphics object is constructed directly since no factory is set at this point that could
    // make it.
    pm_vis::GxGroupGfx gfx("direct");
    gfx.setData(&group);
    group.add(&triad);
    // Without a factory the child gets no graphics, but the group data still holds it, and the
    // group node simply has no child for it.
    EXPECT_EQ(gfx.getChildGfx(&triad), nullptr);
    EXPECT_TRUE(gfx.getNode()->getChildren().empty());
    pm_vis::set_gfx_factory(pm_vis::get_gxgfx_factory());
    // The data already contains the triad, so the notification is repeated by hand; it must fill
    // the gap left by the first attempt.
    gfx.onDataAdded(&triad);
    EXPECT_NE(gfx.getChildGfx(&triad), nullptr);
    EXPECT_EQ(descriptions(gfx.getNode()), (std::vector<std::string>{"frame"}));
    // The triad is taken out of the data while both objects still exist, as the locals are
    // destroyed in reverse order and the triad goes before the group.
    group.remove(&triad, false);
}

TEST_F(Groups, TransformsTakeTheDataMatrixColumnByColumn) {
    // Read in columns of four, this is a quarter turn about z, with x going to (0, 1, 0) and y to
    // (-1, 0, 0), and a shift by (4, 5, 6) in elements 12 to 14. The matrix is not symmetric, so
    // reading it by rows would give a different result.
    double const m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
    vis_test::NamedTransformData data("moved", false, m);
    vis_test::TestCenterOfMass marker("cg");
    data.add(&marker);
    auto gfx = drawn<pm_vis::GxTransformGfx>(&data);
    auto* transform = dynamic_cast<gx::GXTransform*>(gfx->getNode());
    ASSERT_NE(transform, nullptr);
    double values[16];
    transform->getMatrix4x4d().toColumnMajor(values);
    // The numbers are only carried over, not computed, so they are compared exactly.
    EXPECT_EQ(std::vector<double>(values, values + 16), std::vector<double>(m, m + 16));
    // The child's address is kept to show after the matrix change that the very same node is still
    // there.
    gx::SceneNode* child = transform->getChildren().at(0);

    double const moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1};
    data.setTransform(moved);
    transform->getMatrix4x4d().toColumnMajor(values);
    EXPECT_EQ(std::vector<double>(values, values + 16), std::vector<double>(moved, moved + 16));
    EXPECT_EQ(transform->getChildren().at(0), child);  // the children were not rebuilt
    data.remove(&marker, false);
}

TEST_F(Groups, DestroyingAGroupDeletesItsChildrenAndDetachesItsNode) {
    vis_test::NamedGroupData group("group", false);
    vis_test::TestHull hull("hull");
    hull.points = {math3d::Vector3(0, 0, 0), math3d::Vector3(1, 0, 0)};
    group.add(&hull);
    // The parent is held by its own handle and outlives the graphics, so its child list can be
    // checked after they are gone.
    gx::Handle<gx::Group> parent = sg::create<gx::Group>("Group");
    auto gfx = drawn<pm_vis::GxGroupGfx>(&group);
    gfx->getNode()->setParent(parent.get(), C0);
    gx::SceneNode* hullNode = gfx->getNode()->getChildren().at(0);
    // Only the difference in live nodes is tested, so the parent and other nodes alive at this
    // time do not matter.
    long const before = sg::liveNodes();
    // This destroys the graphics only. The group and hull data stay alive, so the nodes must go
    // because the graphics release them, not because the data vanished.
    gfx.reset();
    EXPECT_TRUE(parent->getChildren().empty());
    EXPECT_EQ(pm_vis::GXGfxFactory::get()->findGfx(hullNode), nullptr);
    EXPECT_EQ(sg::liveNodes(), before - 4);  // the group, the hull's transform, line and triangle
}

// ---- Geometry files

// A file of this test process: the tests run side by side, each in a process of its own, and
// each process makes the truncated model of the tables below as it starts.
std::string scratchPath(std::string const& name) {
    // For example, "cube.stl" in process 812 becomes "gxhost_812_cube.stl" in the temporary
    // directory.
    return ::testing::TempDir() + "gxhost_" + std::to_string(getpid()) + "_" + name;
}

class FileGeom : public GxHost {
protected:
    // The test body's locals are gone by now, so the models of its last graphics are parked and
    // the cache can be emptied. This comes before the files are deleted and the base fixture is
    // taken down.
    void TearDown() override {
        pm_vis::GxFileGeomGfx::clearModelCache(nullptr);
        for (std::string const& f : files) std::remove(f.c_str());
        GxHost::TearDown();
    }
    // Makes a name and notes it for deletion, but creates no file. A name that is never written to
    // is harmless, as the result of the removal in TearDown is ignored.
    std::string path(std::string const& name) {
        files.push_back(scratchPath(name));
        return files.back();
    }
    // All graphics drawn in a test share the one data object, and each call overwrites its file
    // name. Graphics drawn earlier keep the file they were made with, as the parking test relies
    // on.
    std::unique_ptr<pm_vis::GxFileGeomGfx> draw(std::string const& file) {
        data.file = file;
        return drawn<pm_vis::GxFileGeomGfx>(&data);
    }
    std::string cube() {
        std::string p = path("cube.stl");
        EXPECT_TRUE(sg::writeStl(p, sg::boxMesh({-1, -2, -3}, {1, 2, 3}), true));
        return p;
    }
    // Being a member, the data outlives the graphics, which the tests hold in local variables.
    vis_test::TestFileGeom data{"part"};
    std::vector<std::string> files;
};

// The failed assertion on an empty volume leaves only this helper, not the calling test; it keeps
// the corners of an empty volume from being compared.
void expectExtents(gx::PickableObject& node, Point3d lo, Point3d hi) {
    gui_objects::BoundingVolume v = node.GetCoordinateExtents();
    ASSERT_FALSE(v.isEmpty());
    EXPECT_TRUE(near(v.getMin(), lo, 1e-6));
    EXPECT_TRUE(near(v.getMax(), hi, 1e-6));
}

TEST_F(FileGeom, AnStlCubeAndAnObjTetrahedronLoadWithTheirExtents) {
    auto part = draw(cube());
    gxosg::ModelFile* model = part->getModel();
    // A box has six faces of two triangles each.
    EXPECT_EQ(model->getMesh().triangles.size(), 12u);
    expectExtents(*model, {-1, -2, -3}, {1, 2, 3});
    EXPECT_STREQ(model->getDescription(), "part");
    EXPECT_EQ(pm_vis::GXGfxFactory::get()->findGfx(model), part.get());
    EXPECT_EQ(model->getColor().red, 1.0);  // the data's yellow
    EXPECT_EQ(model->getColor().blue, 0.0);

    std::string const tetra = path("tetra.obj");
    // The faces count vertices from 1. The corners lie at the origin and at 2, 3 and 4 along the
    // axes, which gives the extents checked below.
    std::ofstream(tetra) << "v 0 0 0\nv 2 0 0\nv 0 3 0\nv 0 0 4\nf 1 3 2\nf 1 2 4\nf 2 3 4\nf 1 4 3\n";
    part->setFileName(tetra);
    // The model is fetched again because changing the file replaces the node; the earlier pointer
    // no longer stands for what is shown.
    EXPECT_EQ(part->getModel()->getMesh().triangles.size(), 4u);
    expectExtents(*part->getModel(), {0, 0, 0}, {2, 3, 4});
}

TEST_F(FileGeom, AParkedModelIsReusedOnceAndAClearReleasesIt) {
    std::string const file = cube();
    auto first = draw(file);
    gxosg::ModelFile* model = first->getModel();
    first.reset();
    EXPECT_EQ(pm_vis::GxFileGeomGfx::parkedModels(file), 1u);
    // The cache keeps the parked model alive, so the old pointer can still be read. Hit testing is
    // off while no graphics own the model.
    EXPECT_FALSE(model->getHittest());

    auto second = draw(file);
    // The single parked model has just gone to second, so third finds nothing under this name and
    // has to load the file.
    auto third = draw(file);
    EXPECT_EQ(second->getModel(), model);  // taken from the cache
    EXPECT_TRUE(model->getHittest());
    EXPECT_NE(third->getModel(), model);   // loaded anew
    EXPECT_EQ(pm_vis::GxFileGeomGfx::parkedModels(file), 0u);
    // A reused model must be registered under its new owner, or a hit on the node would find no
    // graphics.
    EXPECT_EQ(pm_vis::GXGfxFactory::get()->findGfx(model), second.get());

    std::string const other = path("other.stl");
    ASSERT_TRUE(sg::writeStl(other, sg::boxMesh({0, 0, 0}, {1, 1, 1}), false));
    auto fourth = draw(other);
    second.reset();
    third.reset();
    fourth.reset();
    // Two graphics showed this file at the same time, each with its own model, so the cache must
    // hold several models under one name. The model of fourth is counted under its own file.
    EXPECT_EQ(pm_vis::GxFileGeomGfx::parkedModels(file), 2u);
    std::vector<std::string> const names = {file};
    // A list of names limits the release to those files; the null pointer used further down
    // releases the whole cache.
    pm_vis::GxFileGeomGfx::clearModelCache(&names);
    EXPECT_EQ(pm_vis::GxFileGeomGfx::parkedModels(file), 0u);
    EXPECT_EQ(pm_vis::GxFileGeomGfx::parkedModels(other), 1u);
    pm_vis::GxFileGeomGfx::clearModelCache(nullptr);
    EXPECT_EQ(pm_vis::GxFileGeomGfx::parkedModels(other), 0u);
}

TEST_F(FileGeom, ASwitchParksTheOldModelAndShowsTheNewOneInItsPlace) {
    std::string const file = cube();
    auto part = draw(file);
    gx::Handle<gx::Group> parent = sg::create<gx::Group>("Group");
    part->getModel()->setParent(parent.get(), C0);
    float const red[3] = {1, 0, 0};
    // Red differs from the data's yellow, so if setFileName reloaded the same file and applied the
    // data colour again, green would no longer be 0.
    part->setColor(red);
    part->setFileName(file);  // the same file: nothing, not even the colour
    EXPECT_EQ(part->getModel()->getColor().green, 0.0);

    // The old model is parked by the switch and not deleted, so this pointer may still be used
    // below.
    gxosg::ModelFile* old = part->getModel();
    std::string const other = path("switch.obj");
    std::ofstream(other) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    part->setFileName(other);
    EXPECT_NE(part->getModel(), old);
    // The new node takes the old one's place under the same parent, and the old one is detached;
    // otherwise the scene would lose the part or show it twice.
    EXPECT_EQ(part->getModel()->getParent(), parent.get());
    EXPECT_EQ(old->getParent(), nullptr);
    EXPECT_EQ(pm_vis::GxFileGeomGfx::parkedModels(file), 1u);
    EXPECT_STREQ(part->getModel()->getDescription(), "part");
    // A parked model belongs to no graphics, so the lookup by node must find nothing.
    EXPECT_EQ(pm_vis::GXGfxFactory::get()->findGfx(old), nullptr);
}

struct Unloadable {
    // Serves as file name and as the suffix of the test name, so it may hold only characters
    // GoogleTest accepts there: letters, digits and underscores.
    char const* what;
    std::string bytes;  // none: no file at all
};

class FileGeomUnloadable : public FileGeom, public ::testing::WithParamInterface<Unloadable> {};

TEST_P(FileGeomUnloadable, WarnsWithTheFilesNameAndShowsAnEmptyModel) {
    std::string const file = path(std::string(GetParam().what) + ".stl");
    if (!GetParam().bytes.empty()) std::ofstream(file, std::ios::binary) << GetParam().bytes;
    // Warnings pile up across calls, so the count before is kept. It is taken ahead of drawing the
    // cube, which means the good file must not warn either.
    std::size_t const warned = corvex_standin::cx::warnings().size();
    gx::Handle<gx::Group> parent = sg::create<gx::Group>("Group");
    auto part = draw(cube());
    // A good model is attached to a parent first, so the test shows what replaces it when the next
    // file fails to load.
    part->getModel()->setParent(parent.get(), C0);
    part->setFileName(file);
    ASSERT_EQ(corvex_standin::cx::warnings().size(), warned + 1);
    corvex_standin::cx::Warning const& w = corvex_standin::cx::warnings().back();
    EXPECT_EQ(w.id, "pm_vis:pv_gxgfx:GfxFileLoadError");
    EXPECT_NE(w.text.find(file), std::string::npos) << w.text;
    // After a failed load the graphics still have a model node, one without a file name. It keeps
    // the parent, description and registration, so the rest of the scene need not handle a missing
    // node.
    gxosg::ModelFile* empty = part->getModel();
    EXPECT_STREQ(empty->getFileName(), "");
    EXPECT_EQ(empty->getParent(), parent.get());
    EXPECT_STREQ(empty->getDescription(), "part");
    EXPECT_EQ(pm_vis::GXGfxFactory::get()->findGfx(empty), part.get());
    // The node stays usable.
    std::string const good = path("after.stl");
    ASSERT_TRUE(sg::writeStl(good, sg::boxMesh({0, 0, 0}, {2, 2, 2}), true));
    part->setFileName(good);
    expectExtents(*part->getModel(), {0, 0, 0}, {2, 2, 2});
}

// Writes a complete model, reads it back as bytes and drops the last 7, so the file starts
// correctly and ends too soon. It runs before any fixture exists, so it uses scratchPath directly
// and removes its file itself.
std::string truncatedStl() {
    std::string const p = scratchPath("whole.stl");
    sg::writeStl(p, sg::boxMesh({0, 0, 0}, {1, 1, 1}), true);
    std::ifstream in(p, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(p.c_str());
    return bytes.substr(0, bytes.size() - 7);
}

// The last argument names each case after its what field, so a failure reads "truncated" or
// "missing" and not a bare index.
INSTANTIATE_TEST_SUITE_P(Files, FileGeomUnloadable,
                         ::testing::Values(Unloadable{"missing", ""}, Unloadable{"truncated", truncatedStl()},
                                           Unloadable{"garbage", "not a model\n"}),
                         [](::testing::TestParamInfo<Unloadable> const& info) { return std::string(info.param.what); });

TEST_F(FileGeom, SelectionShowsTheHighlightAndKeepsTheDataColour) {
    float const green[3] = {0.0f, 0.5f, 0.25f};
    // The colour is put into the data before drawing, so the model starts with it and deSelect has
    // a known colour to return to.
    std::copy(green, green + 3, data.color);
    auto part = draw(cube());
    // Selecting again must give the same figures each time; a highlight mixed from the colour
    // currently shown would drift with every call.
    for (int k = 0; k < 3; ++k) {
        part->select();
        EXPECT_FLOAT_EQ(part->getModel()->getColor().red, 0.8396f);
        EXPECT_FLOAT_EQ(part->getModel()->getColor().green, 0.5433f);
        EXPECT_EQ(part->getModel()->getColor().blue, 0.0);
    }
    part->deSelect();
    // Both 0.5 and 0.25 are exact in binary, so the restored colour can be compared without a
    // tolerance, unlike the highlight figures above.
    EXPECT_EQ(part->getModel()->getColor().green, 0.5);
    EXPECT_EQ(part->getModel()->getColor().blue, 0.25);
    EXPECT_EQ(part->getModel()->getColor().alpha, 1.0);
}

}  // namespace
}  // namespace gxhost_test
