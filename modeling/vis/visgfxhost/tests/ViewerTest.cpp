// The viewer: its scene, window, selection and settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GxHostFixture.hpp"
#include "coreutil/Exception.hpp"
#include "corvex_standin/gx_shapes.hpp"
#include "corvex/KqException.hpp"
#include "corvex_standin/qobs.hpp"
#include "vis/visgfxhost/DuVez.hpp"
#include "vis/visgfxhost/GxBaseGfxI.hpp"

namespace gxhost_test {
namespace {

namespace qs = corvex_standin::qobs;

// Checks the viewer from its making to its host methods: the scene it builds, opening and closing
// its window, selection by hits, and the settings. The first group of tests calls the viewer
// directly and reads the GUI's call log, the window state and the events noted by the shape data
// and graphics. The second group goes through the host class "duvez.GxViewer", wrapping the viewer
// for each call. Selection joins the parts: the view tool and the stored flag decide whether nodes
// can be hit, and a hit reaches graphics, data and status text.
class Viewer : public GxHost {};

TEST_F(Viewer, BuildsItsSceneOnceMade) {
    // Cleared before the viewer is made, so the log holds the calls of its construction.
    gui::clearCallLog();
    pm_vis::GxViewer& viewer = newViewer();
    // The front layer camera is a sibling of the main camera, not its child, and so stays out of
    // the fitted scene. The lights hang in a view dependent group below the main camera.
    EXPECT_EQ(sg::dumpScene(*viewer.getRootGroup()),
              "Group \"\"\n"
              "  PMCamera3D \"\" position=(0 0 10) target=(0 0 0) up=(0 1 0) viewAngle=30 height=2\n"
              "    PMViewDependentGroup \"\"\n"
              "      Light \"\" style=0 color=(0.5 0.5 0.5 1) position=(0 0 1)\n"
              "      Light \"\" style=0 color=(0.5 0.5 0.5 1) position=(0 0 1)\n"
              "  Camera3D \"\" position=(0 0 10) target=(0 0 0) up=(0 1 0) viewAngle=30 height=2\n");
    EXPECT_EQ(viewer.getCamera()->getAspectRatioMode().getValue(), 1);
    EXPECT_EQ(viewer.getFrontLayerCamera()->getAspectRatioMode().getValue(), 1);
    EXPECT_EQ(viewer.getCamera()->getAspectRatio(), 1.0);
    ASSERT_EQ(sg::implCommands().size(), 1u);
    EXPECT_EQ(sg::implCommands()[0].command, "setup_frontlayer_camera");
    EXPECT_EQ(gx::SceneNode::fromInterface(sg::implCommands()[0].node), viewer.getFrontLayerCamera());
    // openWindow is asked for too but is not among the results, which proves that making a viewer
    // opens no window.
    EXPECT_EQ(guiCalls({"setCPPViewer", "setCameraHandler", "openWindow"}),
              (std::vector<std::string>{"setCPPViewer(2, object duvez.GxViewer)", "setCameraHandler(2, handle, 0)"}));
    EXPECT_FALSE(viewer.isOpen());
    // The factory knows the viewer by its root group before any window is open.
    EXPECT_EQ(pm_vis::GXGfxFactory::get()->getViewers().count(viewer.getRootGroup()), 1u);
}

TEST_F(Viewer, OpensAndClosesOnceAndTitlesTheRoot) {
    pm_vis::GxViewer& viewer = newViewer();
    gui::clearCallLog();
    // Closing a window that was never opened counts as success and does not reach the GUI.
    EXPECT_TRUE(viewer.closeWindow());
    EXPECT_TRUE(gui::callLog().empty());
    EXPECT_TRUE(viewer.openWindow("Machine"));
    // A second open also reports success but changes nothing: the first title stays and the GUI is
    // called once.
    EXPECT_TRUE(viewer.openWindow("Again"));
    EXPECT_EQ(viewer.getTitle(), "Machine");
    EXPECT_EQ(guiCalls({"openWindow"}), std::vector<std::string>{"openWindow(2, handle, \"Machine\")"});
    // Starting from a node inside the scene, the factory finds the viewer it belongs to. After the
    // close the same search gives null.
    EXPECT_EQ(pm_vis::GXGfxFactory::get()->findViewer(viewer.getCamera()), &viewer);
    EXPECT_TRUE(viewer.closeWindow());
    EXPECT_TRUE(viewer.closeWindow());
    EXPECT_EQ(guiCalls({"closeWindow"}).size(), 1u);
    EXPECT_EQ(viewer.getTitle(), "");
    EXPECT_EQ(pm_vis::GXGfxFactory::get()->findViewer(viewer.getCamera()), nullptr);
}

TEST_F(Viewer, AFailedOpenLeavesItClosed) {
    pm_vis::GxViewer& viewer = newViewer();
    // Makes the next openWindow call throw. The retry at the end of the test goes through.
    gui::failNext("openWindow", "Test:gui:NoDisplay", "no display");
    try {
        viewer.openWindow("Machine");
        FAIL() << "the GUI's error was lost";
    } catch (pmu::Exception const& e) {
        EXPECT_STREQ(e.id(), "Test:gui:NoDisplay");
    }
    // The error passes out of openWindow, and the viewer keeps neither the open state nor the
    // title. Otherwise the retry would be taken for a second open and never reach the GUI.
    EXPECT_FALSE(viewer.isOpen());
    EXPECT_EQ(viewer.getTitle(), "");
    EXPECT_TRUE(viewer.openWindow("Machine"));
    EXPECT_TRUE(viewer.isOpen());
}

TEST_F(Viewer, HitsToggleTheSelectionAndTheStatusText) {
    pm_vis::GxViewer& viewer = newViewer();
    ShapeData data("Crank");
    viewer.setRootData(&data);
    auto* gfx = dynamic_cast<ShapeGfx*>(viewer.getRootGfx());
    ASSERT_NE(gfx, nullptr);
    EXPECT_EQ(gfx->box->getParent(), viewer.getCamera());
    ASSERT_TRUE(viewer.openWindow("Machine"));
    viewer.selectNode(gfx->getNode());
    EXPECT_EQ(viewer.getSelectedNode(), gfx->getNode());
    EXPECT_EQ(windowOf(viewer).statusText, "Crank");
    // The same node a second time: a hit on the selected node deselects it and empties the status
    // text.
    viewer.selectNode(gfx->getNode());
    EXPECT_EQ(viewer.getSelectedNode(), nullptr);
    EXPECT_EQ(windowOf(viewer).statusText, "");
    // Graphics and data are each told once per change, so the two hits leave two entries in either
    // list.
    EXPECT_EQ(gfx->log, (std::vector<std::string>{"select", "deSelect"}));
    EXPECT_EQ(data.events, (std::vector<std::string>{"select Crank", "deselect Crank"}));
    // A hit on a node no graphics owns selects nothing.
    viewer.selectNode(viewer.getRootGroup());
    EXPECT_EQ(viewer.getSelectedNode(), nullptr);
    EXPECT_EQ(windowOf(viewer).statusText, "");
}

TEST_F(Viewer, TheViewToolSwitchesHitTestingOfSelectableNodesOnly) {
    pm_vis::GxViewer& viewer = newViewer();
    ShapeData data("Crank");
    viewer.setRootData(&data);
    auto* gfx = dynamic_cast<ShapeGfx*>(viewer.getRootGfx());
    ASSERT_NE(gfx, nullptr);
    EXPECT_TRUE(gfx->box->getHittest());
    viewer.setCurrentViewTool(1);
    EXPECT_FALSE(viewer.getEnableSelection());
    // The tool switches off hit testing on the shape's node, while the root group, which is not
    // selectable, keeps its own setting.
    EXPECT_FALSE(gfx->box->getHittest());
    EXPECT_TRUE(viewer.getRootGroup()->getHittest());
    viewer.setCurrentViewTool(0);
    EXPECT_TRUE(gfx->box->getHittest());
    // A new root keeps the stored flag.
    viewer.setEnableSelection(false);
    ShapeData other("Rod");
    viewer.setRootData(&other);
    auto* rod = dynamic_cast<ShapeGfx*>(viewer.getRootGfx());
    ASSERT_NE(rod, nullptr);
    EXPECT_FALSE(rod->box->getHittest());
}

TEST_F(Viewer, ReplacingTheRootDetachesTheOldNodeAndClearsTheSelection) {
    pm_vis::GxViewer& viewer = newViewer();
    ShapeData first("Crank"), second("Rod");
    viewer.setRootData(&first);
    ASSERT_TRUE(viewer.openWindow("Machine"));
    viewer.selectNode(viewer.getRootGfx() ? dynamic_cast<ShapeGfx*>(viewer.getRootGfx())->getNode() : nullptr);
    ASSERT_NE(viewer.getSelectedNode(), nullptr);
    viewer.setRootData(&second);
    EXPECT_EQ(viewer.getSelectedNode(), nullptr);
    // The old data hears of the deselection, so the selection is cleared while the old graphics
    // can still pass it on.
    EXPECT_EQ(first.events, (std::vector<std::string>{"select Crank", "deselect Crank"}));
    // Three children here would mean that the old node was left in the scene.
    EXPECT_EQ(viewer.getCamera()->getChildren().size(), 2u);  // the lights' group and the new root
    EXPECT_EQ(windowOf(viewer).rootGfxClass, "");
}

// The host methods of "duvez.GxViewer" on the viewer's host object.
class ViewerClass : public GxHost {
protected:
    // Makes a host object for this one call and releases it on return. The viewer outlives it, so
    // a test can call several methods on the same viewer.
    qs::InvokeResult invoke(pm_vis::GxViewer& viewer, const char* method, std::vector<uint64_t> more = {}) {
        Array object(pm_vis::kqi::createCosWrapper(&viewer, "duvez.GxViewer"));
        std::vector<uint64_t> inputs{qs::word(object.get())};
        inputs.insert(inputs.end(), more.begin(), more.end());
        return qs::invoke("duvez.GxViewer", method, inputs);
    }
    // A row of single values. An empty list makes a 1 x 0 array, which the tests of short vectors
    // use.
    static Array singles(std::vector<float> const& v) {
        Array a(cxCreateNumericMatrix(1, v.size(), cxSINGLE_CLASS, cxREAL));
        std::copy(v.begin(), v.end(), static_cast<float*>(cxGetData(a.get())));
        return a;
    }
    static Array doubles(std::vector<double> const& v) {
        Array a(cxCreateDoubleMatrix(1, v.size(), cxREAL));
        std::copy(v.begin(), v.end(), cxGetPr(a.get()));
        return a;
    }
};

TEST_F(ViewerClass, IsAHandleClassTheHostCannotConstruct) {
    qobs::COSPackage* package = qobs::COSPackage::getPackageInterface(qobs::COSNameID("duvez"));
    ASSERT_NE(package, nullptr);
    std::vector<std::string> names = package->getClassNames();
    // The package lists its classes without the package name, though getClass is asked for the
    // full one.
    EXPECT_NE(std::find(names.begin(), names.end(), "GxViewer"), names.end());
    qobs::COSClass* cls = qobs::COSClass::getClass(qobs::COSNameID("duvez.GxViewer"));
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->getClassInfo()->isHandleClass());
    // The host gets no instance by itself. Objects of this class come from wrapping a viewer that
    // C++ code already made.
    EXPECT_EQ(cls->getClassInfo()->allocateInstance(nullptr), nullptr);
    EXPECT_EQ(pm_vis::kqi::duvezPackage()->getPackage(), package);
    // An unknown class name gives null instead of an error.
    EXPECT_EQ(pm_vis::kqi::createCosWrapper(nullptr, "duvez.NoSuchClass"), nullptr);
}

TEST_F(ViewerClass, SettingsRoundTripThroughTheHostMethods) {
    pm_vis::GxViewer& viewer = newViewer();
    // These fractions are exact in binary, so the values can be compared without a tolerance after
    // the round trip.
    Array color = singles({0.25f, 0.5f, 0.75f});
    invoke(viewer, "setBackgroundColor", {qs::word(color.get())});
    qs::InvokeResult got = invoke(viewer, "getBackgroundColor");
    ASSERT_EQ(got.count, 1u);
    Array out(qs::arrayOf(got.outputs[0]));
    ASSERT_TRUE(cxIsSingle(out.get()));
    ASSERT_EQ(cxGetM(out.get()), 1u);
    ASSERT_EQ(cxGetN(out.get()), 3u);
    auto* f = static_cast<float*>(cxGetData(out.get()));
    EXPECT_EQ(std::vector<float>(f, f + 3), (std::vector<float>{0.25f, 0.5f, 0.75f}));

    Array position = doubles({10, 20, 640, 480});
    invoke(viewer, "setLastWindowPosition", {qs::word(position.get())});
    EXPECT_EQ(viewer.getLastWindowPosition(), (std::vector<double>{10, 20, 640, 480}));
    invoke(viewer, "setCurrentViewTool", {qs::word(int32_t(2))});
    EXPECT_EQ(viewer.getCurrentViewTool(), 2);
    EXPECT_EQ(qobs::factory::int32FromWord(invoke(viewer, "getCurrentViewTool").outputs[0]), 2);
    // Tool 2 turns selection off, as tool 1 does in the viewer's own test.
    EXPECT_FALSE(qobs::factory::logicalFromWord(invoke(viewer, "getEnableSelection").outputs[0]));
}

// A host method, the number of values to pass, and whether they are single or double.
struct ShortCase {
    const char* method;
    std::size_t values;
    bool single;
};

class ShortVectors : public ViewerClass, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortVectors, AreRefusedAndChangeNothing) {
    const ShortCase& c = GetParam();
    pm_vis::GxViewer& viewer = newViewer();
    Array arg = c.single ? singles(std::vector<float>(c.values, 0.5f)) : doubles(std::vector<double>(c.values, 5.0));
    try {
        invoke(viewer, c.method, {qs::word(arg.get())});
        FAIL() << c.method << " took " << c.values << " values";
    } catch (Vantrell::KqException::KqExceptionEnvelope const& e) {
        EXPECT_EQ(e.GetIdentifier(), "pm_vis:GxViewer:ShortVector");
    }
    // Both settings are compared with their initial values, so a refused call may not have written
    // even part of a vector.
    EXPECT_EQ(viewer.getBackgroundColor(), (std::vector<float>{0.9f, 0.9f, 0.95f}));
    EXPECT_EQ(viewer.getLastWindowPosition(), (std::vector<double>{-1, -1, -1, -1}));
}

// A colour needs three values and a window position four, so three doubles are one short for the
// position.
INSTANTIATE_TEST_SUITE_P(ColourAndPosition, ShortVectors,
                         ::testing::Values(ShortCase{"setBackgroundColor", 0, true},
                                           ShortCase{"setBackgroundColor", 2, true},
                                           // A double array is no single vector: empty.
                                           ShortCase{"setBackgroundColor", 3, false},
                                           ShortCase{"setLastWindowPosition", 3, false},
                                           ShortCase{"setLastWindowPosition", 0, false}));

}  // namespace
}  // namespace gxhost_test
