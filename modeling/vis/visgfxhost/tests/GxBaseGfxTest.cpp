// The base of the graphics nodes drawn with the host graphics: defaults, detaching a node
// through its "Parent" property, and the request for the host's hit handling.
#include <gtest/gtest.h>

#include "coreutil/Exception.hpp"
#include "corvex/KqException.hpp"
#include "corvex_standin/gx.hpp"
#include "corvex_standin/interp.hpp"
#include "vis/visgfxhost/GxBaseGfxI.hpp"

namespace {

namespace sg = corvex_standin::gx;
constexpr auto C0 = datatypes::CLIENT_INTERNAL;

// A base whose top node is whatever the test gives it.
class Bare : public pm_vis::GxBaseGfxI {
public:
    // Hands out a borrowed pointer: the test's own handle keeps the node alive. It stays null
    // until a test sets it, which is how the hit handling test gets a base without a top node.
    gx::SceneNode* getNode() override { return node; }
    gx::SceneNode* node = nullptr;
};

class GxBaseGfx : public ::testing::Test {
protected:
    // Runs before each test. The hit handling tests count the recorded host commands from zero, so
    // they need the command log to be empty at this point.
    void SetUp() override { sg::startGraphics(); }
};

TEST_F(GxBaseGfx, DefaultsSelectNothingAndHandNothingOver) {
    gx::Handle<gx::Group> group = sg::create<gx::Group>("Group");
    Bare bare;
    bare.node = group.get();
    bare.select();
    bare.deSelect();
    EXPECT_FALSE(bare.isSelectable());
    EXPECT_EQ(bare.getCosClassName(), "");
    EXPECT_EQ(group->getPostSetCount(), 0);
}

TEST_F(GxBaseGfx, DetachingRemovesTheNodeFromItsParentOnly) {
    gx::Handle<gx::Group> parent = sg::create<gx::Group>("Group");
    gx::Handle<gx::Group> child = sg::create<gx::Group>("Group");
    gx::Handle<gx::Group> sibling = sg::create<gx::Group>("Group");
    child->setParent(parent.get(), C0);
    // Two children share the parent, so the checks below can tell removing one child from clearing
    // the whole list.
    sibling->setParent(parent.get(), C0);
    pm_vis::GxBaseGfxI::detachNode(child.get());
    EXPECT_EQ(child->getParent(), nullptr);
    ASSERT_EQ(parent->getChildren().size(), 1u);
    EXPECT_EQ(parent->getChildren()[0], sibling.get());
    EXPECT_TRUE(child.isValid());  // the handle keeps it alive

    // A node without a parent stays without one; a null node is no error.
    pm_vis::GxBaseGfxI::detachNode(child.get());
    EXPECT_EQ(child->getParent(), nullptr);
    pm_vis::GxBaseGfxI::detachNode(nullptr);
}

TEST_F(GxBaseGfx, TheParentPropertyReadsAndSetsTheParent) {
    gx::Handle<gx::GXTransform> parent = sg::create<gx::GXTransform>("GXTransform");
    gx::Handle<gxprimitive::Line> line = sg::create<gxprimitive::Line>("Line");
    qobs::COSInterfacePtr instance = line->getInterface();
    qobs::COSPropertyInfo* property = instance->findProperty("Parent");
    ASSERT_NE(property, nullptr);
    qobs::COSDataType* type = property->getDataType();

    // Reads the parent the way the host would, through the property and its data type, not through
    // getParent. The value from getProperty has to be given back with freeValue, and only after
    // toArray has made the array from it.
    auto readParent = [&] {
        void* v = instance->getProperty(nullptr, property);
        gui_objects::CxArrayDtor a(type->toArray(v));
        type->freeValue(v);
        // The null test comes first, so cxGetClassID never sees a null array. An array of another
        // class, such as an empty one, counts as no parent.
        return a.get() && cxGetClassID(a.get()) == cxOBJECT_CLASS
                   ? gx::SceneNode::fromInterface(qobs::cosiGetArrayElement(a.get(), 0))
                   : nullptr;
    };
    EXPECT_EQ(readParent(), nullptr);

    // A parent is passed as a 1 by 1 opaque matrix holding the node's interface.
    gui_objects::CxArrayDtor handle(qobs::omCreateQOBSOpaqueMatrix(1, 1));
    qobs::omSetArrayElement(handle.get(), 0, parent->getInterface());
    // fromArray makes a value that the caller must free. It is freed right after setProperty, so
    // the checks below also show that the parent link does not depend on it.
    void* v = type->fromArray(handle.get());
    instance->setProperty(nullptr, property, v);
    type->freeValue(v);
    EXPECT_EQ(line->getParent(), parent.get());
    EXPECT_EQ(readParent(), parent.get());

    // Anything but a scene node or the empty array is refused.
    gui_objects::CxArrayDtor number(cxCreateDoubleScalar(3));
    // The refusal comes from the conversion, before there is a value to pass to setProperty, so
    // the parent set above stays.
    EXPECT_THROW(type->fromArray(number.get()), Vantrell::KqException::KqExceptionEnvelope);
    EXPECT_EQ(line->getParent(), parent.get());
}

TEST_F(GxBaseGfx, HitHandlingIsAskedForTheTopNode) {
    gx::Handle<gx::GXTransform> top = sg::create<gx::GXTransform>("GXTransform");
    Bare bare;
    EXPECT_FALSE(pm_vis::GxBaseGfxI::installHitEventHandler(&bare));
    EXPECT_FALSE(pm_vis::GxBaseGfxI::installHitEventHandler(nullptr));
    // Both refusals above must happen before the host is asked, so no command may be recorded yet.
    EXPECT_TRUE(sg::implCommands().empty());

    bare.node = top.get();
    EXPECT_TRUE(pm_vis::GxBaseGfxI::installHitEventHandler(&bare));
    ASSERT_EQ(sg::implCommands().size(), 1u);
    EXPECT_EQ(sg::implCommands()[0].command, "set_hitevent_handler");
    EXPECT_EQ(sg::implCommands()[0].node, top->getInterface());
    // Stops the test here if the log is empty, because back() on an empty container is undefined.
    ASSERT_FALSE(corvex_standin::interp::callLog().empty());
    EXPECT_EQ(corvex_standin::interp::callLog().back().name, "pv_gximpl_cmds");
    EXPECT_EQ(corvex_standin::interp::callLog().back().nrhs, 2);
}

TEST_F(GxBaseGfx, AHostErrorOfTheHitHandlingComesBackAsTheFamilysException) {
    gx::Handle<gx::Group> top = sg::create<gx::Group>("Group");
    Bare bare;
    bare.node = top.get();
    // Arms a failure for the next command only, so it has to come directly before the call under
    // test.
    sg::failNextImplCommand("gx:test:NoHandler", "no hit handling today");
    try {
        pm_vis::GxBaseGfxI::installHitEventHandler(&bare);
        FAIL() << "no exception";
    } catch (pmu::MessageException const& e) {
        EXPECT_STREQ(e.id(), "gx:test:NoHandler");
    }
    // The command that failed is not recorded as carried out.
    EXPECT_TRUE(sg::implCommands().empty());
}

}  // namespace
