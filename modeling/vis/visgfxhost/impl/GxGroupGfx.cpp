/*
 * Two containers for graphics, one over a plain group node and one over a transform node with a
 * matrix. Both share the same steps for setting up and tearing down their node, and adding or
 * removing a child changes the scene tree below that node.
 */
#include "vis/visgfxhost/GxGroupGfx.hpp"

#include "GxShapeSupport.hpp"
#include "vis/visgfxhost/GXGfxFactory.hpp"

namespace pm_vis {

namespace {

using gxshape::C0;

DefaultGfxCreator<GxGroupGfx> const groupCreator("pm_vis", "GroupDataI");
DefaultGfxCreator<GxTransformGfx> const transformCreator("pm_vis", "TransformDataI");

// Construction and destruction of a container's scene node.
template <class Node>
void setUp(gx::Handle<Node>& node, char const* cls, std::string const& name, GxBaseGfxI* gfx) {
    gxshape::makeNode(node, gxshape::graphicsClass(cls), cls);
    gxshape::registerNode(node.get(), gfx);
    node->setDescription(name.c_str(), C0);
}

// The order matters: unregistering and detaching both need the node, so the handle is released
// last.
template <class Node>
void tearDown(gx::Handle<Node>& node) {
    gxshape::unregisterNode(node.get());
    GxBaseGfxI::detachNode(node.get());
    node.releaseReference();
}

}  // namespace

// ---- GxGroupGfx

GfxI* GxGroupGfx::create(DataI* data) { return gxshape::createNamed<GxGroupGfx>(data); }

GxGroupGfx::GxGroupGfx(std::string const& name) { setUp(group, "Group", name, this); }

GxGroupGfx::~GxGroupGfx() {
    clearRegistry();  // each child detaches its own node while it is destroyed
    tearDown(group);
}

bool GxGroupGfx::addChildGfx(GfxI* child) {
    // The return value is true for any child, so it says nothing about whether a node was
    // attached.
    gxshape::attachChild(group.get(), child);
    return true;
}

bool GxGroupGfx::removeChildGfx(GfxI* child) {
    gxshape::detachChild(child);
    return true;
}

// ---- GxTransformGfx

GfxI* GxTransformGfx::create(DataI* data) { return gxshape::createNamed<GxTransformGfx>(data); }

GxTransformGfx::GxTransformGfx(std::string const& name) { setUp(transform, "GXTransform", name, this); }

GxTransformGfx::~GxTransformGfx() {
    // As in the group, children go first, while the node they hang on still exists.
    clearRegistry();
    tearDown(transform);
}

bool GxTransformGfx::addChildGfx(GfxI* child) {
    gxshape::attachChild(transform.get(), child);
    return true;
}

bool GxTransformGfx::removeChildGfx(GfxI* child) {
    gxshape::detachChild(child);
    return true;
}

// Expects 16 values stored by columns, with the position in m[12] to m[14]. Null is ignored and
// leaves the old matrix.
void GxTransformGfx::setTransform(double const* m) {
    if (!transform.get() || !m) return;
    pmc::CxCleaner cleaner;
    transform->setMatrix(gxshape::matrix4(cleaner, m), C0);
}

}  // namespace pm_vis
