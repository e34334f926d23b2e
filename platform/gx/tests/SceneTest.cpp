// The scene graph of the graphics stand-in: nodes as class instances, handles and lifetime,
// geometry, traversal, updates, viewers, primitives and the scene dump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "GxTestFiles.hpp"
#include "corvex/gx.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/gx.hpp"
#include "corvex_standin/gx_shapes.hpp"
#include "corvex_standin/qobs.hpp"
#include "corvex_standin/ut.hpp"

namespace {

namespace sg = corvex_standin::gx;
using gui_objects::BoundingVolume;
using gui_objects::Matrix4x4d;
using gui_objects::Point3d;
// These tests pin down how the scene graph behaves from geometry up to whole scenes. They start
// with the matrices, boxes and arrays that nodes rely on, go on to node lifetime under handles and
// parents, then to node data, and end with walks, updates and a text dump. Nodes are made by class
// name through sg::create, linked with setParent and changed through setters that take C0.
// Lifetime tests compare live counts with a value taken at their start, because the counters span
// more than one test's nodes. Two classes defined here, a recording visitor and a probe node, make
// visible what a walk or an update passes along.
constexpr auto C0 = datatypes::CLIENT_INTERNAL;

// Only the last column is written, so this relies on a new Matrix4x4d being the identity.
Matrix4x4d translation(double x, double y, double z) {
    Matrix4x4d m;
    m(0, 3) = x, m(1, 3) = y, m(2, 3) = z;
    return m;
}

// Turns counter-clockwise seen from +z, taking +x towards +y. At 90 degrees the cosine comes out
// near 6e-17 rather than 0, so results built on it are compared with a tolerance.
Matrix4x4d rotationZ(double degrees) {
    Matrix4x4d m;
    double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
    m(0, 0) = c, m(0, 1) = -s, m(1, 0) = s, m(1, 1) = c;
    return m;
}

// ---- Geometry ------------------------------------------------------------------------------

TEST(Geometry, InverseAndProducts) {
    Matrix4x4d a = translation(1, 2, 3) * rotationZ(30);
    // Stretching z makes this more than a rigid motion, so an inverse that merely transposed the
    // rotation part would fail the product check below.
    a(2, 2) = 2;
    Matrix4x4d p = a * a.inverse();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(p(r, c), r == c ? 1 : 0, 1e-14);
    // Clearing one diagonal element of the identity makes the determinant 0. The inverse then
    // reports this through NaN elements, not by throwing.
    Matrix4x4d singular;
    singular(1, 1) = 0;
    EXPECT_TRUE(std::isnan(singular.inverse()(0, 0)));
    double cm[16];
    a.toColumnMajor(cm);
    EXPECT_EQ(cm[12], 1);  // column 4 holds the translation
    // The round trip must not transpose: row 1, column 3 is element 3 * 4 + 1 = 13 of the array,
    // the y translation 2.
    EXPECT_EQ(Matrix4x4d::fromColumnMajor(cm)(1, 3), 2);
    // The translation is scaled by w before the division: z = 1 + 4 * 2 = 9, and 9 / 2 = 4.5.
    EXPECT_EQ((translation(0, 0, 4) * gui_objects::Point4d(1, 1, 1, 2)).project().z, 4.5);
}

TEST(Geometry, BoundingVolumesUniteAndTransformByTheirCorners) {
    // An empty box answers centre and widths with the zero point, so callers that need to tell it
    // from a box of no size at the origin must ask isEmpty. Transforming it keeps it empty.
    BoundingVolume empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.getCenter(), Point3d());
    EXPECT_EQ(empty.getWidths(), Point3d());
    EXPECT_TRUE(gui_objects::transform(rotationZ(10), empty).isEmpty());
    BoundingVolume box({-1, -1, -1}, {1, 1, 1});
    BoundingVolume u = box;
    u += BoundingVolume({2, 0, 0}, {3, 5, 0.5});
    // Uniting with an empty box must change nothing. If its zero centre or any placeholder corners
    // leaked in, the exact corners checked next could shift.
    u += empty;
    EXPECT_EQ(u.getMin(), Point3d(-1, -1, -1));
    EXPECT_EQ(u.getMax(), Point3d(3, 5, 1));
    // Midpoints of the united corners: (-1 + 3) / 2 = 1, (-1 + 5) / 2 = 2 and (-1 + 1) / 2 = 0.
    EXPECT_EQ(u.getCenter(), Point3d(1, 2, 0));
    // The corner (1, 1) turned by 45 degrees lands on an axis at distance sqrt(2), so the new
    // axis-aligned box is 2 * sqrt(2) wide in x, while z keeps its width of 2. Transforming only
    // the min and max corners would miss this.
    BoundingVolume turned = gui_objects::transform(translation(10, 0, 0) * rotationZ(45), box);
    EXPECT_NEAR(turned.getWidths().x, 2 * std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(turned.getWidths().z, 2, 1e-12);
    EXPECT_NEAR(turned.getCenter().x, 10, 1e-12);
}

TEST(Geometry, MatricesOfHostArrays) {
    cxArray* a = cxCreateDoubleMatrix(4, 4, cxREAL);
    translation(5, 6, 7).toColumnMajor(cxGetPr(a));
    EXPECT_EQ(gx::objConvert::toMatrix4x4d(a)(2, 3), 7);
    // A matrix of the wrong shape converts to the identity without an error, unlike
    // GXTransform::setMatrix, which refuses one.
    cxArray* wrong = cxCreateDoubleMatrix(3, 4, cxREAL);
    EXPECT_EQ(gx::objConvert::toMatrix4x4d(wrong)(0, 0), 1);  // identity
    cxDestroyArray(a);
    cxDestroyArray(wrong);
}

TEST(Geometry, ColoursAsHostArrays) {
    cxArray* a = datatypes::RGBAColor(0.25, 0.5, 1, 0.75).getColorAsArray();
    // The colour is laid out along columns in the order red, green, blue, alpha. The assertion
    // stops the test before elements 1 and 3 are read from a shorter array.
    ASSERT_EQ(cxGetN(a), 4u);
    EXPECT_EQ(cxGetPr(a)[1], 0.5);
    EXPECT_EQ(cxGetPr(a)[3], 0.75);
    cxDestroyArray(a);
}

// ---- Classes, handles and lifetime ---------------------------------------------------------

TEST(Package, TheGraphicsClassesAndTheirSuperclasses) {
    qobs::COSPackage* p = gx::getPackage();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->getName(), "gx");
    // Repeated calls hand out the same package object, so classes added to it later stay visible
    // to everyone who asks.
    EXPECT_EQ(gx::getPackage(), p);
    for (const char* name : {"Group", "GXTransform", "Line", "Triangle", "Light", "Camera3D", "ModelFile"}) {
        // The package looks classes up by their short name, while isA expects superclasses with
        // the package prefix. gxsetget stands outside the package and has none.
        qobs::COSClass* c = p->getClass(qobs::COSNameID(name));
        ASSERT_NE(c, nullptr) << name;
        EXPECT_TRUE(c->isA(qobs::COSNameID("gx.SceneNode"))) << name;
        EXPECT_TRUE(c->isA(qobs::COSNameID("gxsetget"))) << name;
        EXPECT_TRUE(c->getClassInfo()->isHandleClass());
    }
    EXPECT_TRUE(p->getClass(qobs::COSNameID("GXTransform"))->isA(qobs::COSNameID("gx.Group")));
    EXPECT_TRUE(p->getClass(qobs::COSNameID("Camera3D"))->isA(qobs::COSNameID("gx.Camera")));
    // A visitor that overrides apply only for pickable objects therefore passes lights by, which
    // the traversal test depends on.
    EXPECT_FALSE(p->getClass(qobs::COSNameID("Light"))->isA(qobs::COSNameID("gx.PickableObject")));
    EXPECT_FALSE(sg::create("SceneNode").isValid());  // abstract
    EXPECT_FALSE(sg::create("NoSuchClass").isValid());
    EXPECT_NE(qobs::COSTypeRepository::getType("AutoManual"), nullptr);
}

TEST(Lifetime, AParentedNodeOutlivesItsHandle) {
    long before = sg::liveNodes();
    {
        gx::Handle<gx::Group> root = sg::create<gx::Group>("Group");
        {
            gx::Handle<gx::Group> child = sg::create<gx::Group>("Group");
            // Being parented keeps the child alive once its only handle ends with this block.
            child->setParent(root.getInterface(), C0);
            child->setDescription("kept", C0);
        }
        ASSERT_EQ(root->getChildren().size(), 1u);
        EXPECT_STREQ(root->getChildren()[0]->getDescription(), "kept");
        // Root and child are both still counted, though only the root has a handle.
        EXPECT_EQ(sg::liveNodes(), before + 2);
    }
    EXPECT_EQ(sg::liveNodes(), before);  // the root took its unheld child along
}

TEST(Lifetime, AHeldChildIsDetachedNotDestroyedWithItsParent) {
    long before = sg::liveNodes();
    // Declared outside the block so that this handle outlives the root's.
    gx::Handle<gx::Group> child = sg::create<gx::Group>("Group");
    {
        gx::Handle<gx::Group> root = sg::create<gx::Group>("Group");
        child->setParent(root.getInterface(), C0);
    }
    ASSERT_TRUE(child.isValid());
    // The parent link must be cleared when the root goes, or the surviving child would point at a
    // destroyed node.
    EXPECT_EQ(child->getParent(), nullptr);
    EXPECT_EQ(sg::liveNodes(), before + 1);
    // Copies count: the node goes with its last handle.
    gx::Handle<gx::Group> copy = child;
    // Releasing one handle leaves its copy valid, since each handle counts separately and the node
    // is destroyed only when the last one lets go.
    child.releaseReference();
    EXPECT_TRUE(copy.isValid());
    copy.releaseReference();
    EXPECT_EQ(sg::liveNodes(), before);
}

TEST(Lifetime, DetachingAnUnheldNodeDestroysIt) {
    long before = sg::liveNodes();
    gx::Handle<gx::Group> root = sg::create<gx::Group>("Group");
    {
        gx::Handle<gx::Group> child = sg::create<gx::Group>("Group");
        child->setParent(root.get(), C0);
    }
    // setParent is called with interface pointers as well as node pointers, so the cast states
    // which kind of null is meant. With no parent and no handle left, nothing keeps the child and
    // it is destroyed at once.
    root->getChildren()[0]->setParent(static_cast<gx::SceneNode*>(nullptr), C0);
    EXPECT_TRUE(root->getChildren().empty());
    EXPECT_EQ(sg::liveNodes(), before + 1);
}

TEST(Lifetime, CyclesAreRefused) {
    gx::Handle<gx::Group> a = sg::create<gx::Group>("Group");
    gx::Handle<gx::Group> b = sg::create<gx::Group>("Group");
    // With b under a, putting a under b would close a loop that no walk down the tree could leave.
    // A node as its own parent is the shortest such loop and gives the same error.
    b->setParent(a.get(), C0);
    EXPECT_EQ(corvex_standin::hostErrorId([&] { a->setParent(b.get(), C0); }), "gx:SceneNode:CyclicParent");
    EXPECT_EQ(corvex_standin::hostErrorId([&] { a->setParent(a.get(), C0); }), "gx:SceneNode:CyclicParent");
    // The refused calls leave the existing link as it was.
    EXPECT_EQ(b->getParent(), a.get());
}

// Logs each event with the description of its source, which works only if the node can still be
// reached through its interface while the event is being delivered. The log is held by reference
// and must outlive the listener.
struct Witness : qobs::COSListenerOp {
    explicit Witness(std::vector<std::string>& log) : log(log) {}
    void operator()(const qobs::COSEventData& e) override {
        gx::SceneNode* n = gx::SceneNode::fromInterface(e.source);
        log.push_back(std::string(e.event.getName()) + ":" + (n ? n->getDescription() : "gone"));
    }
    std::vector<std::string>& log;
};

TEST(Lifetime, DestroyingANodeFiresItsEventAndForgetsIt) {
    // Declared before the listener so that it is destroyed after it.
    std::vector<std::string> log;
    qobs::COSListener listener(new Witness(log));
    gx::Handle<gx::Group> root = sg::create<gx::Group>("Group");
    gx::Handle<gx::Group> child = sg::create<gx::Group>("Group");
    child->setParent(root.get(), C0);
    child->setDescription("child", C0);
    // Taken before destroy(), because the handle no longer leads to the node afterwards.
    qobs::COSInterfacePtr instance = child.getInterface();
    instance->attachListener(qobs::COSNameID("ObjectBeingDestroyed"), &listener);
    child->destroy();
    // One entry proves two things: the event fired exactly once, and it fired while the
    // description was still readable, since otherwise the entry would end in "gone".
    EXPECT_EQ(log, (std::vector<std::string>{"ObjectBeingDestroyed:child"}));
    EXPECT_FALSE(child.isValid());
    EXPECT_EQ(child.get(), nullptr);
    EXPECT_TRUE(root->getChildren().empty());
    // From here the saved pointer may only be passed to isLive, not followed.
    EXPECT_FALSE(qobs::COSInterface::isLive(instance));
    child.releaseReference();  // harmless
}

TEST(Lifetime, ANodeDeletedDirectlyLeavesNothingBehind) {
    gx::Handle<gx::Group> root = sg::create<gx::Group>("Group");
    gx::Handle<gx::Group> child = sg::create<gx::Group>("Group");
    child->setParent(root.get(), C0);
    qobs::COSInterfacePtr instance = child.getInterface();
    // Counted while both instances exist, so exactly one must be missing after the delete.
    long instances = corvex_standin::qobs::liveInstances();
    // Goes past destroy() and the handle, so the node's destructor itself has to leave the
    // parent's child list, end the host instance and make the remaining handle invalid.
    delete child.get();
    EXPECT_TRUE(root->getChildren().empty());
    EXPECT_FALSE(qobs::COSInterface::isLive(instance));
    EXPECT_EQ(corvex_standin::qobs::liveInstances(), instances - 1);
    EXPECT_FALSE(child.isValid());
}

// ---- Nodes and their data ------------------------------------------------------------------

TEST(Camera3D, ViewMatrixLooksFromPositionToTarget) {
    gx::Handle<gx::Camera3D> cam = sg::create<gx::Camera3D>("Camera3D");
    Matrix4x4d v = cam->getViewMatrix();  // defaults: eye on +z at 10
    // The camera looks along its own -z, so the world origin, 10 units ahead of the eye, ends up
    // at z = -10.
    EXPECT_EQ(v(2, 3), -10);
    EXPECT_EQ(v(0, 0), 1);
    cam->setPosition({4, 5, 6}, C0);
    cam->setTarget({1, 1, 6}, C0);
    // The length of 2 checks that the up vector is normalised: a point one unit above the eye must
    // still map to y = 1, not 2.
    cam->setUpVector({0, 0, 2}, C0);
    v = cam->getViewMatrix();
    Point3d eye = (v * gui_objects::Point4d(Point3d(4, 5, 6))).project();
    Point3d target = (v * gui_objects::Point4d(Point3d(1, 1, 6))).project();
    Point3d above = (v * gui_objects::Point4d(Point3d(4, 5, 7))).project();
    EXPECT_NEAR(eye.length(), 0, 1e-12);
    EXPECT_NEAR(target.x, 0, 1e-12);
    EXPECT_NEAR(target.y, 0, 1e-12);
    // The target is off by (-3, -4, 0), a distance of 5, and so lies at z = -5 straight ahead.
    EXPECT_NEAR(target.z, -5, 1e-12);
    EXPECT_NEAR(above.y, 1, 1e-12);  // up maps to +y
    // The view runs from (4, 5, 6) to (1, 1, 6), the same direction as this up vector. Their cross
    // product is zero and gives no sideways axis, so the view matrix falls back to the identity.
    cam->setUpVector({-3, -4, 0}, C0);  // along the view: no frame
    v = cam->getViewMatrix();
    EXPECT_EQ(v(0, 3), 0);
    EXPECT_EQ(v(0, 0), 1);
}

TEST(Transform, KeepsAPersistentCopyOfItsMatrix) {
    gx::Handle<gx::GXTransform> t = sg::create<gx::GXTransform>("GXTransform");
    EXPECT_EQ(t->getMatrix4x4d()(3, 3), 1);
    {
        // Ending this scope frees the array m, so the transform has to hold a copy of its own that
        // survives the call.
        corvex_standin::cx::CallContext call;  // arrays made here die with the call
        cxArray* m = cxCreateDoubleMatrix(4, 4, cxREAL);
        translation(1, 2, 3).toColumnMajor(cxGetPr(m));
        t->setMatrix(m, C0);
    }
    EXPECT_TRUE(corvex_standin::cx::isLiveArray(t->getMatrix()));
    EXPECT_EQ(t->getMatrix4x4d()(1, 3), 2);
    cxArray* bad = cxCreateDoubleMatrix(4, 3, cxREAL);
    EXPECT_EQ(corvex_standin::hostErrorId([&] { t->setMatrix(bad, C0); }), "gx:GXTransform:BadMatrix");
    // The bad matrix is checked before anything is replaced, so the earlier one stays in force.
    EXPECT_EQ(t->getMatrix4x4d()(1, 3), 2);
    cxDestroyArray(bad);
}

// Builds an N-by-1 array, the form in which strips and vertex indices are passed. The caller owns
// the result; the tests wrap it in CxArrayDtor.
cxArray* uint32Column(std::vector<uint32_t> v) {
    cxArray* a = cxCreateNumericMatrix(v.size(), 1, cxUINT32_CLASS, cxREAL);
    std::copy(v.begin(), v.end(), static_cast<uint32_t*>(cxGetData(a)));
    return a;
}

// Vertex k is (k, -k, 1), one per column in single precision, so the extents of any run of
// vertices can be worked out by hand.
cxArray* points(int n) {
    cxArray* a = cxCreateNumericMatrix(3, n, cxSINGLE_CLASS, cxREAL);
    auto* p = static_cast<float*>(cxGetData(a));
    for (int k = 0; k < n; ++k) p[3 * k] = static_cast<float>(k), p[3 * k + 1] = static_cast<float>(-k), p[3 * k + 2] = 1;
    return a;
}

TEST(Primitives, LineSegmentsFromIndicesStripsOrPairs) {
    gx::Handle<gxprimitive::Line> line = sg::create<gxprimitive::Line>("Line");
    // Strip entries count from 1 and each marks where a polyline starts, with the last one past
    // the end. Here 1 to 33 covers vertices 0 to 31, giving 31 segments, and 33 to 34 covers
    // vertex 32 alone, giving none. Vertex indices, in contrast, count from 0.
    gui_objects::CxArrayDtor v33(points(33)), v4(points(4)), strips(uint32Column({1, 33, 34})),
        idx(uint32Column({3, 0, 1, 2, 7, 1}));
    line->setVertexData(v33.get(), C0);
    line->setStripData(strips.get(), C0);
    auto s = line->getSegments();
    ASSERT_EQ(s.size(), 31u);  // one polyline through vertices 0 to 31, vertex 32 alone
    EXPECT_EQ(s.front(), std::make_pair(0u, 1u));
    EXPECT_EQ(s.back(), std::make_pair(30u, 31u));

    gx::Handle<gxprimitive::Line> cross = sg::create<gxprimitive::Line>("Line");
    cross->setVertexData(v4.get(), C0);
    // With neither strips nor indices, vertices are taken two at a time.
    EXPECT_EQ(cross->getSegments(), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {2, 3}}));
    // Indices are paired the same way: (3, 0), (1, 2) and (7, 1). Only vertices 0 to 3 exist, so
    // the last pair is dropped as a whole and the others are kept.
    cross->setVertexIndices(idx.get(), C0);  // (7, 1) names no vertex
    EXPECT_EQ(cross->getSegments(), (std::vector<std::pair<uint32_t, uint32_t>>{{3, 0}, {1, 2}}));
    BoundingVolume e = cross->GetCoordinateExtents();
    EXPECT_EQ(e.getMin(), Point3d(0, -3, 1));
    EXPECT_EQ(e.getMax(), Point3d(3, 0, 1));
}

TEST(Primitives, DataOfTheWrongClassOrShapeIsRefused) {
    gx::Handle<gxprimitive::Triangle> tri = sg::create<gxprimitive::Triangle>("Triangle");
    // Each array is wrong in one respect: doubles has the right shape but the wrong class, twoRows
    // lacks z, colours has three channels instead of four, and matrix holds indices that are not
    // in a vector.
    gui_objects::CxArrayDtor doubles(cxCreateDoubleMatrix(3, 3, cxREAL));
    gui_objects::CxArrayDtor twoRows(cxCreateNumericMatrix(2, 3, cxSINGLE_CLASS, cxREAL));
    gui_objects::CxArrayDtor colours(cxCreateNumericMatrix(3, 1, cxUINT8_CLASS, cxREAL));
    gui_objects::CxArrayDtor matrix(cxCreateNumericMatrix(2, 2, cxUINT32_CLASS, cxREAL));
    // Every lambda has a type of its own, so they are wrapped in std::function to share one list.
    for (auto f : {std::function<void()>([&] { tri->setVertexData(doubles.get(), C0); }),
                   std::function<void()>([&] { tri->setVertexData(twoRows.get(), C0); }),
                   std::function<void()>([&] { tri->setColorData(colours.get(), C0); }),
                   std::function<void()>([&] { tri->setVertexIndices(matrix.get(), C0); })})
        EXPECT_EQ(corvex_standin::hostErrorId(f), "gx:primitive:BadData");
    // A refused setter stores nothing, and without vertices the extents are empty.
    EXPECT_TRUE(tri->getVertices().empty());
    EXPECT_TRUE(tri->GetCoordinateExtents().isEmpty());
}

TEST(Primitives, ShapesOfTheStandIn) {
    const uint8_t red[4] = {200, 10, 10, 255};
    gx::Handle<gxprimitive::Triangle> box = sg::makeBox(2, 4, 6, red);
    // Six faces of two triangles each.
    EXPECT_EQ(box->getTriangles().size(), 12u);
    EXPECT_EQ(box->GetCoordinateExtents().getWidths(), Point3d(2, 4, 6));
    unsigned char c[4];
    // The box has a single colour, so any vertex index must yield it.
    box->getColor(5, c);
    EXPECT_EQ(c[0], 200);
    gx::Handle<gxprimitive::Triangle> e = sg::makeEllipsoid(1, 2, 3, 8, 12, red);
    // Eight stacks have 7 inner rings of 12 vertices, plus the two poles: 86. The poles' caps take
    // 12 triangles each and the 6 bands between rings 24 each, 168 in all.
    EXPECT_EQ(e->getVertices().size(), 2u + 7 * 12);
    EXPECT_EQ(e->getTriangles().size(), 2u * 12 * 7);
    EXPECT_NEAR(e->GetCoordinateExtents().getWidths().z, 6, 1e-6);
    gx::Handle<gxprimitive::Line> triad = sg::makeTriad(0.5, 2);
    EXPECT_EQ(triad->getSegments().size(), 3u);
    // Index 2 picks the third axis's colour, which is blue.
    triad->getColor(2, c);
    EXPECT_EQ(c[2], 255);
}

TEST(ModelFile, LoadsReadableFilesOnly) {
    gx::Handle<gxosg::ModelFile> model = sg::create<gxosg::ModelFile>("ModelFile");
    std::string file = gx_test::tempPath("model.stl");
    std::ofstream(file) << "solid x\nendsolid x\n";
    model->setFileName(file.c_str(), C0);
    EXPECT_EQ(model->getFileName(), file);
    EXPECT_THROW(model->setFileName("/nonexistent/part.stl", C0), gx::openscenegraph::FailedToLoadModelException);
    // A directory exists and on some systems even opens as a stream, so checking that the path can
    // be opened is not enough.
    EXPECT_THROW(model->setFileName(::testing::TempDir().c_str(), C0), gx::openscenegraph::FailedToLoadModelException);
    // A failed load keeps the name of the last file that loaded.
    EXPECT_EQ(model->getFileName(), file);
    gui_objects::CxArrayDtor colour(datatypes::RGBAColor(1, 1, 0).getColorAsArray());
    model->setColor(colour.get(), C0);
    EXPECT_EQ(model->getColor().blue, 0);
    // Loading a file gives the model no extents; here they come only from setScriptedExtents.
    EXPECT_TRUE(model->GetCoordinateExtents().isEmpty());
    sg::setScriptedExtents(*model, BoundingVolume({0, 0, 0}, {1, 2, 3}));
    EXPECT_EQ(model->GetCoordinateExtents().getMax(), Point3d(1, 2, 3));
    std::remove(file.c_str());
}

// ---- Traversal, updates and viewers --------------------------------------------------------

// Records the kinds and tree paths a walk meets.
struct Recorder : gx::DownVisitor {
    using gx::DownVisitor::apply;
    // The index has to be set before path() reads it, and traverse has to follow or the walk would
    // stop at this node. Plain groups and primitives arrive here, as they have no closer overload
    // in this visitor.
    void apply(gx::PickableObject& n, std::size_t i) override {
        getPath().setIndex(i);
        seen.push_back("pickable" + path() + n.getDescription());
        traverse(n);
    }
    // Takes transforms away from the pickable overload, so a walk can tell them from plain groups.
    void apply(gx::GXTransform& n, std::size_t i) override {
        getPath().setIndex(i);
        seen.push_back("transform" + path() + n.getDescription());
        traverse(n);
    }
    // Runs the indices together without a separator, so the text is unambiguous only while every
    // index is below 10.
    std::string path() {
        std::string s = "[";
        for (std::size_t k : getPath().getIndices()) s += std::to_string(k);
        return s + "]";
    }
    std::vector<std::string> seen;
};

TEST(Traversal, EachKindReachesItsApplyWithItsPath) {
    gx::Handle<gx::Camera3D> cam = sg::create<gx::Camera3D>("Camera3D");
    gx::Handle<gx::Group> g = sg::create<gx::Group>("Group");
    gx::Handle<gx::GXTransform> t = sg::create<gx::GXTransform>("GXTransform");
    gx::Handle<gx::Light> light = sg::create<gx::Light>("Light");
    gx::Handle<gxprimitive::Line> line = sg::create<gxprimitive::Line>("Line");
    g->setDescription("g", C0);
    t->setDescription("t", C0);
    line->setDescription("l", C0);
    g->setParent(cam.get(), C0);
    // Attached before the transform, so the light takes index 0 and t becomes child 1 in its path,
    // although the light itself is not recorded.
    light->setParent(g.get(), C0);
    t->setParent(g.get(), C0);
    line->setParent(t.get(), C0);
    Recorder r;
    gx::perform_traversal(*cam, r);
    EXPECT_EQ(r.seen, (std::vector<std::string>{"pickable[00]g", "transform[001]t", "pickable[0010]l"}));
}

// A node class of the test whose update records what it sees.
struct Probe : gx::Group {
    // Declares a dependency that makes each update pass revisit the probe even when nothing
    // changed; the count of 2 in the update test rests on it.
    int dependenciesConsumed() override { return 4; }
    void doUpdate(datatypes::ClientEnum c, gx::UpdateState& s) override {
        // The group's own update runs first, then the state handed down is copied for the test to
        // look at.
        gx::Group::doUpdate(c, s);
        camera = s.currentCamera;
        model = s.modelMatrix;
        ++updates;
    }
    gx::Camera* camera = nullptr;
    Matrix4x4d model;
    int updates = 0;
};

struct ProbeInfo : qobs::COSClassInfo {
    const char* getName() const override { return "TestProbe"; }
    void initializeClass(qobs::COSClass* cls, qobs::COSClient*) override {
        cls->addSuperclass(qobs::COSNameID("gx.Group"), 1, 0);
    }
    // The instance travels as void*, so it must be cast to SceneNode* before it is returned.
    // freeInstance casts back to that same type, and a void* made from a Probe* could point
    // elsewhere if the base is not at the start of the object.
    void* allocateInstance(qobs::COSInterfacePtr i) override {
        auto* p = new Probe;
        p->setInterface(i);
        return static_cast<gx::SceneNode*>(p);
    }
    void freeInstance(void* w) override { delete static_cast<gx::SceneNode*>(w); }
};

TEST(Update, StateCarriesTheCameraAndTheModelMatrix) {
    // Must come before the first create("TestProbe"), which finds the class through the package.
    gx::getPackage()->addClassInfo(new ProbeInfo);  // once; later calls are refused
    gx::Handle<gx::Group> root = sg::create<gx::Group>("Group");
    gx::Handle<gx::Camera3D> cam = sg::create<gx::Camera3D>("Camera3D");
    gx::Handle<gx::GXTransform> a = sg::makeTransform(translation(1, 0, 0));
    gx::Handle<gx::GXTransform> b = sg::makeTransform(rotationZ(90));
    gx::Handle<Probe> outside = sg::create<Probe>("TestProbe");
    gx::Handle<Probe> inside = sg::create<Probe>("TestProbe");
    ASSERT_TRUE(inside.isValid());
    cam->setParent(root.get(), C0);
    // A sibling of the camera, not below it, so its update must see no current camera.
    outside->setParent(root.get(), C0);
    a->setParent(cam.get(), C0);
    b->setParent(a.get(), C0);
    inside->setParent(b.get(), C0);
    sg::updateScene(*root);
    EXPECT_EQ(outside->camera, nullptr);
    EXPECT_EQ(inside->camera, cam.get());
    // The parent's matrix stands on the left. In the reverse order the translation would become
    // (0, 1, 0) instead of (1, 0, 0).
    Matrix4x4d expected = translation(1, 0, 0) * rotationZ(90);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(inside->model(r, c), expected(r, c), 1e-15);
    sg::updateScene(*root);
    EXPECT_EQ(inside->updates, 2);  // it depends on the view: every update
    EXPECT_FALSE(a->needsUpdate());  // a plain node is updated once after a change
}

TEST(Viewers, FoundFromAnyNodeOfTheirScene) {
    gx::Handle<gx::Group> root = sg::create<gx::Group>("Group");
    gx::Handle<gx::Group> leaf = sg::create<gx::Group>("Group");
    leaf->setParent(root.get(), C0);
    // The walk starts at the leaf and the viewer belongs to the root, so this visitor searches
    // upwards. Each search gets a new visitor because one keeps what it found.
    gx::FindViewerVisitor none;
    gx::perform_traversal(*leaf, none);
    EXPECT_EQ(none.getViewer(), nullptr);
    gx::SceneViewer* v = sg::openViewer(*root);
    gx::FindViewerVisitor find;
    gx::perform_traversal(*leaf, find);
    ASSERT_EQ(find.getViewer(), v);
    EXPECT_EQ(find.getViewer()->getSceneRoot(), root.get());
    sg::closeViewer(v);
    gx::FindViewerVisitor again;
    gx::perform_traversal(*leaf, again);
    EXPECT_EQ(again.getViewer(), nullptr);
}

TEST(Initialization, CallbacksRunOnceWhenTheGraphicsStart) {
    // Static, so the lambda can count in it without a capture.
    static int runs = 0;
    // Bound by reference: a copy would take the callback and the graphics start would not see it.
    auto& registry = gui_objects::get_initialization_callback_registry();
    registry.addCallback([] { ++runs; });
    sg::startGraphics();
    sg::startGraphics();
    EXPECT_EQ(runs, 1);
}

// ---- Dump ----------------------------------------------------------------------------------

TEST(Dump, ATextOfTheTreeInOrder) {
    const uint8_t green[4] = {0, 128, 0, 255};
    gx::Handle<gx::Camera3D> cam = sg::create<gx::Camera3D>("Camera3D");
    cam->setDescription("view", C0);
    // The negative zero checks that the dump prints it as plain 0, so equal scenes do not differ
    // by a sign.
    gx::Handle<gx::GXTransform> t = sg::makeTransform(translation(1, -0.0, 2.5));
    t->setParent(cam.get(), C0);
    gx::Handle<gxprimitive::Triangle> box = sg::makeBox(1, 2, 3, green);
    box->setParent(t.get(), C0);
    box->setDescription("box", C0);
    gx::Handle<gxprimitive::Line> triad = sg::makeTriad(1, 2);
    triad->setParent(t.get(), C0);
    // Hidden nodes stay in the dump and are marked as such.
    triad->setVisible(false, C0);
    gx::Handle<gx::Light> light = sg::create<gx::Light>("Light");
    light->setParent(cam.get(), C0);
    light->setPosition({0, 5, 5}, C0);
    // Children follow in the order they were attached, indented two spaces per level. Extents are
    // in the node's own coordinates: the box shows -0.5 to 0.5 in x although its parent moves it
    // by 1. Where there are several colours, as on the triad, only the first is printed.
    const std::string expected =
        "Camera3D \"view\" position=(0 0 10) target=(0 0 0) up=(0 1 0) viewAngle=30 height=2\n"
        "  GXTransform \"\" matrix=[1 0 0 1; 0 1 0 0; 0 0 1 2.5; 0 0 0 1]\n"
        "    Triangle \"box\" vertices=8 triangles=12 colorBinding=1 colors=1 color=(0 128 0 255)"
        " extents=(-0.5 -1 -1.5)-(0.5 1 1.5)\n"
        "    Line \"\" hidden vertices=4 segments=3 width=2 colorBinding=2 colors=3 color=(255 0 0 255)"
        " extents=(0 0 0)-(1 1 1)\n"
        "  Light \"\" style=0 color=(1 1 1 1) position=(0 5 5)\n";
    EXPECT_EQ(sg::dumpScene(*cam), expected);
    EXPECT_EQ(sg::dumpScene(*cam), expected);  // the same scene gives the same text
}

}  // namespace
