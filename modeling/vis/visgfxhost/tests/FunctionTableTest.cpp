// The function table "pv_gxgfx" loaded by the test host as the host loads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "GxHostFixture.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/ut.hpp"
#include "hostctx/CorvexCall.hpp"
#include "vis/testsupport/VisTestGfx.hpp"
#include "vis/testsupport/VisTestNodes.hpp"
#include "vis/visgfxhost/GxFileGeomGfx.hpp"

namespace gxhost_test {
namespace {

using corvex_standin::cxe::CallResult;
using corvex_standin::cxe::Host;

// Each test loads the host table, calls its rows by index with host arrays, and compares outcome,
// error id, outputs and the state the calls leave behind. Rows 4, 5 and 6 read or change one
// shared setting, the current graphics factory, so a switch made through one row is seen through
// the others. Rows 0 and 1 act on a scene node in a viewer, row 2 looks up a window by title and
// row 3 sets the GUI class. The factory outlives a test, which is why the setup clears it before
// loading.
class FunctionTable : public GxHost {
protected:
    void SetUp() override {
        GxHost::SetUp();
        pm_vis::set_gfx_factory(nullptr);
        host.load(VISGFXHOST_PATH, "pv_gxgfx");
    }
    // The inputs are plain pointers, so the Array objects they come from must stay alive in the
    // caller until the call returns. nlhs is the number of outputs the host asks for, and 0 suits
    // the commands.
    CallResult call(std::size_t row, int nlhs, std::vector<const cxArray*> inputs = {}) {
        return host.call(row, nlhs, inputs);
    }
    // Calling a switch row with no inputs is the query. A failed call is recorded as a test
    // failure and gives an empty string, which matches neither "on" nor "off".
    std::string query(std::size_t row = 4) {
        CallResult r = call(row, 1);
        EXPECT_TRUE(r.ok()) << r.error().id << r.foreign();
        return r.ok() && r.output(0) ? corvex_standin::cx::textOf(r.output(0)) : "";
    }
    Host host;
};

TEST_F(FunctionTable, HasSevenRowsWithTheSwitchTwice) {
    ASSERT_EQ(host.rowCount(), 7u);
    // Rows 4 and 5 must hold the same entry, while row 6 has its own because it also prints.
    EXPECT_EQ(host.table().rows[4], host.table().rows[5]);
    EXPECT_NE(host.table().rows[4], host.table().rows[6]);
    // The shift drops the lower 32 bits, so only the upper half of word2 is required to be zero.
    EXPECT_EQ(host.table().word2 >> 32, 0u);
}

// One call to make and the error it must give: the row, how many text inputs to pass, and the
// exact id and message.
struct CountCase {
    std::size_t row;
    int inputs;
    const char* id;
    const char* text;
};

class InputCounts : public FunctionTable, public ::testing::WithParamInterface<CountCase> {};

TEST_P(InputCounts, RaiseTheirIds) {
    const CountCase& c = GetParam();
    std::vector<Array> owned;
    std::vector<const cxArray*> inputs;
    // owned keeps the arrays alive while inputs carries only their pointers. With c.inputs at 0
    // both stay empty, which is the "too few" case.
    for (int k = 0; k < c.inputs; ++k) {
        owned.push_back(text("on"));
        inputs.push_back(owned.back().get());
    }
    // A text is no scene node, yet rows 0 and 1 must answer two texts with the count error, so the
    // count has to be judged before the content.
    CallResult r = call(c.row, 1, inputs);
    ASSERT_EQ(r.outcome(), CallResult::Outcome::HostError) << r.foreign();
    EXPECT_EQ(r.error().id, c.id);
    EXPECT_EQ(r.error().message, c.text);
}

constexpr const char* kFew = "pmc:cx:InsufficientInputs";
constexpr const char* kMany = "pmc:cx:ExcessiveInputs";
constexpr const char* kFewText = "Not enough input arguments.";
constexpr const char* kManyText = "Too many input arguments.";

// Rows 0 to 3 take exactly one input, so 0 and 2 both fail. Rows 4 to 6 accept none (the query),
// one or two, so 3 is the first count that fails and they have no "too few" case.
INSTANTIATE_TEST_SUITE_P(EveryRow, InputCounts,
                         ::testing::Values(CountCase{0, 0, kFew, kFewText}, CountCase{0, 2, kMany, kManyText},
                                           CountCase{1, 0, kFew, kFewText}, CountCase{1, 2, kMany, kManyText},
                                           CountCase{2, 0, kFew, kFewText}, CountCase{2, 2, kMany, kManyText},
                                           CountCase{3, 0, kFew, kFewText}, CountCase{3, 2, kMany, kManyText},
                                           CountCase{4, 3, kMany, kManyText}, CountCase{5, 3, kMany, kManyText},
                                           CountCase{6, 3, kMany, kManyText}));

TEST_F(FunctionTable, SwitchesOnAndOffAndAnswersTheQuery) {
    EXPECT_EQ(query(), "off");
    Array on = text("on"), off = text("off");
    ASSERT_TRUE(call(4, 0, {on.get()}).ok());
    EXPECT_EQ(pm_vis::get_gfx_factory(), pm_vis::get_gxgfx_factory());
    // The switch was thrown through row 4 but is read through rows 5 and 6, which shows that the
    // rows keep no state of their own.
    EXPECT_EQ(query(5), "on");
    EXPECT_EQ(query(6), "on");
    ASSERT_TRUE(call(5, 0, {on.get()}).ok());  // twice is harmless
    EXPECT_EQ(query(), "on");
    ASSERT_TRUE(call(5, 0, {off.get()}).ok());
    // Switching off leaves no factory at all; it does not put back one that was set earlier.
    EXPECT_EQ(pm_vis::get_gfx_factory(), nullptr);
    EXPECT_EQ(query(4), "off");
    // Another factory switched on by someone else reads as "off".
    vis_test::Factory other;
    pm_vis::set_gfx_factory(&other);
    EXPECT_EQ(query(), "off");
    // The factory in other is a local object, so the global pointer to it is cleared before the
    // object goes out of scope.
    pm_vis::set_gfx_factory(nullptr);
}

TEST_F(FunctionTable, OnlyTheVerboseSwitchPrints) {
    corvex_standin::ut::captureOutput(true);
    Array on = text("on"), off = text("off");
    ASSERT_TRUE(call(4, 0, {on.get()}).ok());
    ASSERT_TRUE(call(5, 0, {off.get()}).ok());
    // Nothing has been printed after switching on by row 4 and off by row 5; row 6 must add the
    // first text.
    EXPECT_EQ(corvex_standin::ut::capturedOutput(), "");
    ASSERT_TRUE(call(6, 0, {on.get()}).ok());
    EXPECT_EQ(corvex_standin::ut::capturedOutput(), "Kinetra Visualization is now set to new GX2 implementation\n");
    ASSERT_TRUE(call(6, 0, {off.get()}).ok());
    // Reading the captured text does not empty it, so after the second call both messages are
    // expected, in call order.
    EXPECT_EQ(corvex_standin::ut::capturedOutput(),
              "Kinetra Visualization is now set to new GX2 implementation\n"
              "Kinetra Visualization is now set to old GX implementation\n");
    corvex_standin::ut::captureOutput(false);
    EXPECT_EQ(query(), "off");
}

TEST_F(FunctionTable, ClearIsASwitchCommandOfTheQuietRowsOnly) {
    Array clear = text("clear"), files = text("part.stl"), other = text("other");
    EXPECT_TRUE(call(4, 0, {clear.get()}).ok());
    EXPECT_TRUE(call(5, 0, {clear.get(), files.get()}).ok());
    EXPECT_TRUE(call(4, 0, {other.get(), files.get()}).ok());  // another first input does nothing
    EXPECT_TRUE(call(6, 0, {clear.get(), files.get()}).ok());  // two inputs do nothing here
    // With a single input row 6 knows only "on" and "off", so "clear" is refused here just like an
    // unknown word.
    for (const cxArray* word : {static_cast<const cxArray*>(clear.get()), static_cast<const cxArray*>(other.get())}) {
        CallResult r = call(6, 0, {word});
        ASSERT_EQ(r.outcome(), CallResult::Outcome::HostError);
        EXPECT_EQ(r.error().id, "Torvane:NOT_VALID_ARGUMENT");
        EXPECT_EQ(r.error().message, "The arugument is not valid\n");
    }
    // The quiet rows refuse an unknown word when it stands alone, though the same word followed by
    // a second input was accepted above.
    CallResult r = call(4, 0, {other.get()});
    ASSERT_EQ(r.outcome(), CallResult::Outcome::HostError);
    EXPECT_EQ(r.error().id, "Torvane:NOT_VALID_ARGUMENT");
    // Neither the clear commands nor the refused words may have touched the factory.
    EXPECT_EQ(query(), "off");
}

TEST_F(FunctionTable, ClearReleasesTheParkedModelsOfTheNamedFilesOrOfAll) {
    // The process id in the folder name keeps test processes that run side by side from sharing
    // files.
    std::filesystem::path const folder =
        std::filesystem::temp_directory_path() / ("gxhost_clear_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::vector<std::string> files;
    for (const char* name : {"a.stl", "b.stl"}) {
        // Each file is a one-triangle text model. The temporary stream closes at the end of its
        // statement, so the file is complete on disk before it is loaded below.
        files.push_back((folder / name).string());
        std::ofstream(files.back()) << "solid t\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n"
                                       "   vertex 1 0 0\n   vertex 0 1 0\n  endloop\n endfacet\nendsolid t\n";
    }
    for (std::string const& f : files) {
        vis_test::TestFileGeom data("part");
        data.file = f;
        // Deleting the graphics is what parks the model. It also happens before data, which the
        // graphics were made from, leaves scope at the end of the loop body.
        delete pm_vis::GxFileGeomGfx::create(&data);  // its model is parked
        ASSERT_EQ(pm_vis::GxFileGeomGfx::parkedModels(f), 1u) << f;
    }
    Array clear = text("clear"), first = text(files[0].c_str());
    // A file name after "clear" limits the release to that file, so the count for the second file
    // must stay at 1.
    ASSERT_TRUE(call(5, 0, {clear.get(), first.get()}).ok());
    EXPECT_EQ(pm_vis::GxFileGeomGfx::parkedModels(files[0]), 0u);
    EXPECT_EQ(pm_vis::GxFileGeomGfx::parkedModels(files[1]), 1u);
    // Without names the command releases what is still parked, here the model of the second file.
    ASSERT_TRUE(call(4, 0, {clear.get()}).ok());
    EXPECT_EQ(pm_vis::GxFileGeomGfx::parkedModels(files[1]), 0u);
    std::filesystem::remove_all(folder);
}

TEST_F(FunctionTable, AnInputThatIsNoTextIsAHostErrorOfEveryTextRow) {
    Array n = number(1);
    // Row 5 is left out because it is the same entry as row 4. Rows 0 and 1 expect a scene node
    // and answer a number with a different id, tested further down.
    for (std::size_t row : {2u, 3u, 4u, 6u}) {
        CallResult r = call(row, 1, {n.get()});
        ASSERT_EQ(r.outcome(), CallResult::Outcome::HostError) << row << r.foreign();
        EXPECT_EQ(r.error().id, "pmc:cx:StringValueExpected") << row;
    }
}

TEST_F(FunctionTable, TheGuiTemplateIsAHostFunctionOfAClassName) {
    // The test class passes its output slot on to PM_VIS.FigVis, so a viewer using it still gets a
    // real window object. As a result, one use of Test.Gui can log both names.
    corvex_standin::interp::define("Test.Gui", [](int, cxArray** plhs, int, cxArray**) {
        pmc::call_corvex(1, plhs, 0, nullptr, "PM_VIS.FigVis");
    });
    // Each name breaks the form of dotted identifiers in one way: a foreign character, an empty
    // part between, before or after dots, a leading digit, or a space. All must be refused with
    // the gateway's own id.
    for (const char* bad : {"Test.Gui; delete", "../Test", "Test..Gui", ".Gui", "Gui.", "1Gui", "Test Gui"}) {
        Array name = text(bad);
        CallResult r = call(3, 0, {name.get()});
        ASSERT_EQ(r.outcome(), CallResult::Outcome::HostError) << bad;
        EXPECT_EQ(r.error().id, "pm_vis:gateway:InvalidGuiClass") << bad;
    }
    corvex_standin::interp::clearCallLog();
    Array name = text("Test.Gui");
    ASSERT_TRUE(call(3, 0, {name.get()}).ok());
    auto called = [](const char* n) {
        for (auto const& c : corvex_standin::interp::callLog())
            if (c.name == n) return true;
        return false;
    };
    // No viewer has been made since the log was cleared, so this entry comes from the row 3 call
    // itself: an accepted name is called at once.
    EXPECT_TRUE(called("Test.Gui"));
    newViewer();
    EXPECT_FALSE(called("PM_VIS.FigVis") && !called("Test.Gui"));

    // An empty name brings back the default class for the viewers made afterwards.
    Array empty = text("");
    ASSERT_TRUE(call(3, 0, {empty.get()}).ok());
    // The log is emptied so that the earlier calls of Test.Gui cannot count for the viewer made
    // next.
    corvex_standin::interp::clearCallLog();
    newViewer();
    EXPECT_TRUE(called("PM_VIS.FigVis"));
    EXPECT_FALSE(called("Test.Gui"));
    // The definition lives in the interpreter and not in the fixture, so the test takes it away
    // itself.
    corvex_standin::interp::undefine("Test.Gui");
}

TEST_F(FunctionTable, TheGuiObjectOfATitleIsThatOfTheLaterViewer) {
    pm_vis::GxViewer& first = newViewer();
    pm_vis::GxViewer& second = newViewer();
    pm_vis::GxViewer& third = newViewer();
    ASSERT_TRUE(first.openWindow("Scene"));
    ASSERT_TRUE(second.openWindow("Other"));
    ASSERT_TRUE(third.openWindow("Scene"));
    // The registry orders viewers by their root groups; the later one there wins.
    pm_vis::GxViewer* later = nullptr;
    // The loop does not stop at the first match, so later ends as the last "Scene" viewer in
    // registry order. That may be first or third, whichever the registry puts last, so the
    // expected window is looked up and not fixed in the test.
    for (auto const& entry : pm_vis::GXGfxFactory::get()->getViewers())
        if (entry.second->getTitle() == "Scene") later = entry.second;
    ASSERT_NE(later, nullptr);
    Array title = text("Scene");
    CallResult r = call(2, 1, {title.get()});
    ASSERT_TRUE(r.ok()) << r.error().id;
    ASSERT_NE(r.output(0), nullptr);
    ASSERT_NE(gui::windowOf(r.output(0)), nullptr);
    EXPECT_EQ(gui::windowOf(r.output(0))->id, windowOf(*later).id);
    Array none = text("Nothing");
    CallResult n = call(2, 1, {none.get()});
    ASSERT_TRUE(n.ok());
    // A title no viewer has is not an error: the call succeeds and leaves the output null.
    EXPECT_EQ(n.output(0), nullptr);
}

TEST_F(FunctionTable, CloseAndHitNeedANodeThatAViewerShows) {
    pm_vis::GxViewer& viewer = newViewer();
    Array n = number(3);
    CallResult r = call(0, 0, {n.get()});
    ASSERT_EQ(r.outcome(), CallResult::Outcome::HostError) << r.foreign();
    EXPECT_EQ(r.error().id, "pm_vis:gateway:NotASceneNode");
    Array root = handleOf(viewer.getRootGroup());
    for (std::size_t row : {0u, 1u}) {
        // The handle is a valid node this time, but its viewer has no open window yet, so both
        // rows must report that no viewer shows it.
        CallResult closed = call(row, 0, {root.get()});
        ASSERT_EQ(closed.outcome(), CallResult::Outcome::HostError) << closed.foreign();
        EXPECT_EQ(closed.error().id, "pm_vis:gateway:NoViewer");
    }
    ASSERT_TRUE(viewer.openWindow("Shown"));
    ASSERT_TRUE(call(0, 0, {root.get()}).ok());
    // Closing through the table must reach the viewer and its window alike: the viewer is no
    // longer open, its title is emptied and the window is shut.
    EXPECT_FALSE(viewer.isOpen());
    EXPECT_EQ(viewer.getTitle(), "");
    EXPECT_FALSE(windowOf(viewer).open);
}

TEST_F(FunctionTable, AHitSelectsTheNodeInItsViewerAndASecondDeselectsIt) {
    Array on = text("on");
    // The setup cleared the factory, so it is switched on before setRootData, whose graphics the
    // test needs as GxBaseGfxI.
    ASSERT_TRUE(call(4, 0, {on.get()}).ok());
    pm_vis::GxViewer& viewer = newViewer();
    ShapeData data("Crank");
    viewer.setRootData(&data);
    ASSERT_TRUE(viewer.openWindow("Machine"));
    auto* shape = dynamic_cast<pm_vis::GxBaseGfxI*>(viewer.getRootGfx());
    ASSERT_NE(shape, nullptr);
    gx::SceneNode* node = shape->getNode();
    Array handle = handleOf(node);
    ASSERT_TRUE(call(1, 0, {handle.get()}).ok());
    EXPECT_EQ(viewer.getSelectedNode(), node);
    EXPECT_EQ(windowOf(viewer).statusText, "Crank");
    // The same call is a toggle: on the node already selected it clears the selection and the
    // status text.
    ASSERT_TRUE(call(1, 0, {handle.get()}).ok());
    EXPECT_EQ(viewer.getSelectedNode(), nullptr);
    EXPECT_EQ(windowOf(viewer).statusText, "");
    // The data object hears of each hit exactly once and in order, so a repeated or missing
    // notification fails here.
    EXPECT_EQ(data.events, (std::vector<std::string>{"select Crank", "deselect Crank"}));
}

}  // namespace
}  // namespace gxhost_test
