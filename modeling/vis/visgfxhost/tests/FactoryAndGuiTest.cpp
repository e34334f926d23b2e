// The graphics factory's registries and GUI template, and the GUI wrapper's calls of the
// host-language GUI class, whose windows draw their scenes into PNG files.
#include <gtest/gtest.h>

#include <opencv2/videoio.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "GxHostFixture.hpp"
#include "coreutil/Exception.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/qobs.hpp"
#include "vis/testsupport/VisTestNodes.hpp"
#include "vis/visgfxhost/GxBaseGfxI.hpp"

namespace gxhost_test {
namespace {

// A GUI that counts its copies alive and does nothing else.
class CountingGui : public pm_vis::GxGUII {
public:
    // The constructor and destructor keep the count, so a GUI that is leaked or deleted too early
    // shows up as a wrong number in the tests.
    CountingGui() { ++live(); }
    ~CountingGui() override { --live(); }
    // The counter is shared by the whole test program, which is why a test using it first checks
    // that it starts at 0.
    static int& live() {
        static int n = 0;
        return n;
    }
    bool openWindow(gx::SceneNode const*, std::string const&) override { return true; }
    void draw() override {}
    bool closeWindow(gx::SceneNode const*) override { return true; }
    bool setCameraHandler(gx::Camera3D const*, pm_vis::ViewTool) override { return true; }
    void setStatusText(std::string const&) override {}
    void setAppStatusText(int, std::string const&) override {}
    // Makes a new object, so each clone adds one to the count just as a direct construction does.
    pm_vis::GxGUII* clone() const override { return new CountingGui; }
    bool setBackgroundColor(float const*) override { return true; }
    void recordFrame() override {}
};

class Factory : public GxHost {};

TEST_F(Factory, IsOneObjectWithTheLibrarysCreators) {
    EXPECT_EQ(pm_vis::get_gxgfx_factory(), pm_vis::get_gxgfx_factory());
    // The free function hands out the factory as its interface, so the pointer from get is
    // converted before the two are compared.
    EXPECT_EQ(pm_vis::get_gxgfx_factory(), static_cast<pm_vis::GfxFactoryI*>(pm_vis::GXGfxFactory::get()));
    auto const* creators = pm_vis::GXGfxFactory::get()->getCreators();
    // Has to stop the test on failure, since at in the next line throws for a missing key.
    ASSERT_EQ(creators->count("mech::VisModel"), 1u);
    EXPECT_EQ(creators->at("mech::VisModel")->getParentFactory(), pm_vis::get_gxgfx_factory());
}

TEST_F(Factory, ACreatorLeavesTheMapWithItsEnd) {
    struct Dummy {
        // Gives the creator template the function it needs; the test creates no graphics through
        // it.
        static pm_vis::GfxI* create(pm_vis::DataI*) { return nullptr; }
    };
    auto* creators = pm_vis::GXGfxFactory::get()->getCreators();
    {
        // The inner block ends the creator's life before the last check. The key is made of the
        // two arguments joined by two colons.
        pm_vis::DefaultGfxCreator<Dummy> creator("gxhost_test", "Passing");
        ASSERT_EQ(creators->count("gxhost_test::Passing"), 1u);
        EXPECT_EQ(creators->at("gxhost_test::Passing"), &creator);
    }
    EXPECT_EQ(creators->count("gxhost_test::Passing"), 0u);
}

TEST_F(Factory, TheTemplateIsOwnedAndEachViewerGetsAClone) {
    ASSERT_EQ(CountingGui::live(), 0);
    pm_vis::set_gxfactory_guitemplate(new CountingGui);
    pm_vis::set_gxfactory_guitemplate(new CountingGui);
    EXPECT_EQ(CountingGui::live(), 1);  // the first one was deleted
    pm_vis::GxViewer& a = newViewer();
    pm_vis::GxViewer& b = newViewer();
    // The template and one clone for each of the two viewers make 3. Clearing the viewers deletes
    // their clones and leaves the template.
    EXPECT_EQ(CountingGui::live(), 3);
    EXPECT_NE(a.getGUI(), b.getGUI());
    EXPECT_NE(a.getGUI(), pm_vis::GXGfxFactory::get()->getGUITemplate());
    viewers.clear();
    EXPECT_EQ(CountingGui::live(), 1);
    // Without a template the next one is a GUI of the default class.
    pm_vis::set_gxfactory_guitemplate(nullptr);
    EXPECT_EQ(CountingGui::live(), 0);
    pm_vis::GxViewer& c = newViewer();
    EXPECT_NE(dynamic_cast<pm_vis::GxGUIMWrapper*>(c.getGUI()), nullptr);
}

TEST_F(Factory, AFailingDefaultGuiLeavesNoTemplate) {
    // Makes the next construction of the GUI class fail. createViewer must pass the error on and
    // keep no half-made template, so that the second attempt succeeds.
    gui::failNext("PM_VIS.FigVis", "Test:gui:NoClass", "no GUI class");
    EXPECT_THROW(pm_vis::GXGfxFactory::get()->createViewer(), pmu::MessageException);
    pm_vis::GxViewer& viewer = newViewer();  // tries again
    EXPECT_NE(viewer.getGUI(), nullptr);
}

TEST_F(Factory, RegistriesKeepTheLaterEntryAndForgetQuietly) {
    struct Base : pm_vis::GxBaseGfxI {
        // The registry is tested by the addresses of the two objects alone, so they need no node
        // of their own.
        gx::SceneNode* getNode() override { return nullptr; }
    } first, second;
    pm_vis::GXGfxFactory* f = pm_vis::GXGfxFactory::get();
    gx::Handle<gx::Group> node = sg::create<gx::Group>("Group");
    f->registerNode(node.get(), &first);
    f->registerNode(node.get(), &second);
    EXPECT_EQ(f->findGfx(node.get()), &second);
    f->unregisterNode(node.get());
    // The second call finds no entry and must do nothing.
    f->unregisterNode(node.get());
    EXPECT_EQ(f->findGfx(node.get()), nullptr);
    // A node of no viewer's scene, and one of a viewer whose window is closed, find none.
    EXPECT_EQ(f->findViewer(node.get()), nullptr);
    pm_vis::GxViewer& viewer = newViewer();
    // The camera is already in the viewer's scene here; the lookup succeeds after the window has
    // been opened, which is the one thing that changes between the two checks.
    EXPECT_EQ(f->findViewer(viewer.getCamera()), nullptr);
    ASSERT_TRUE(viewer.openWindow("Shown"));
    EXPECT_EQ(f->findViewer(viewer.getCamera()), &viewer);
}

class GuiWrapper : public GxHost {};

TEST_F(GuiWrapper, PassesItsArgumentsAsTheTableSays) {
    pm_vis::GxGUIMWrapper wrapper("PM_VIS.FigVis");
    // The id is read from the window and built into the expected text, so the test does not depend
    // on how many windows came before. The log is cleared next, to leave out the calls made during
    // construction.
    int const id = gui::windowOf(wrapper.getGuiObject())->id;
    gui::clearCallLog();
    wrapper.setAppStatusText(2, "T=1");
    float const rgb[3] = {0.9f, 0.9f, 0.95f};
    wrapper.setBackgroundColor(rgb);
    // A null viewer must arrive as the number 0 and null root graphics as an empty array.
    wrapper.setViewer(nullptr);
    wrapper.setRootGfx(nullptr);
    wrapper.callMemberFcn("doOnAnimPaused");
    std::string const w = std::to_string(id);
    EXPECT_EQ(gui::callLog(), (std::vector<std::string>{"setAppStatusText(" + w + ", 2, \"T=1\")",
                                                         "setBackgroundColor(" + w + ", [0.9 0.9 0.95])",
                                                         "setCPPViewer(" + w + ", 0)", "setRootGfx(" + w + ", [])",
                                                         "doOnAnimPaused(" + w + ")"}));
    // The colour is widened from single precision into a 3 x 1 double array.
    gui::Window const* window = gui::windowOf(wrapper.getGuiObject());
    // Compares with the widened float, because 0.95f as a double is not the same number as 0.95.
    // The log above shows it rounded and could not tell them apart.
    EXPECT_EQ(window->background[2], static_cast<double>(0.95f));
    EXPECT_EQ(window->appStatus.at(2), "T=1");
}

TEST_F(GuiWrapper, NoHostObjectOutlivesTheNodeItRefersTo) {
    // Both counts are taken before the viewer exists, so objects left by the fixture do not matter
    // and the end must match the start exactly.
    long const before = corvex_standin::qobs::liveInstances();
    long const nodes = sg::liveNodes();
    {
        pm_vis::GxViewer& viewer = newViewer();
        EXPECT_TRUE(gui::windowOf(dynamic_cast<pm_vis::GxGUIMWrapper*>(viewer.getGUI())->getGuiObject())->hasViewerObject);
        vis_test::TestModel first, second;
        viewer.setRootData(&first);
        EXPECT_EQ(windowOf(viewer).rootGfxClass, "duvez.GxMechVisModel");
        // Taken with the first model shown. Showing the second must add as many host objects as it
        // removes, so an equal count means nothing of the first stayed behind.
        long const withFirst = corvex_standin::qobs::liveInstances();
        viewer.setRootData(&second);  // the first model's object goes with its graphics
        EXPECT_EQ(corvex_standin::qobs::liveInstances(), withFirst);
        // The viewers go while both models are still alive, because the models are destroyed at
        // the end of this block.
        viewers.clear();
    }
    EXPECT_EQ(corvex_standin::qobs::liveInstances(), before);
    EXPECT_EQ(sg::liveNodes(), nodes);
}

TEST_F(GuiWrapper, AHostErrorPassesOut) {
    pm_vis::GxGUIMWrapper wrapper("PM_VIS.FigVis");
    // Arranges for the next setStatusText call in the host to fail; the wrapper must let the error
    // out with its identifier unchanged.
    gui::failNext("setStatusText", "Test:gui:Gone", "the window is gone");
    try {
        wrapper.setStatusText("x");
        FAIL() << "the host error was lost";
    } catch (pmu::MessageException const& e) {
        EXPECT_STREQ(e.id(), "Test:gui:Gone");
    }
    // A class name the host does not know must fail in the constructor, so no wrapper without a
    // GUI object comes into being.
    EXPECT_THROW(pm_vis::GxGUIMWrapper("PM_VIS.NoSuchGui"), pmu::MessageException);
}

TEST_F(GuiWrapper, ACloneHasItsOwnWindowAndOutlivesItsOriginal) {
    // Held by a plain pointer because it is deleted in the middle of the test, before the clone is
    // used again.
    auto* original = new pm_vis::GxGUIMWrapper("PM_VIS.FigVis");
    std::unique_ptr<pm_vis::GxGUII> copy(original->clone());
    auto* clone = dynamic_cast<pm_vis::GxGUIMWrapper*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->getGuiObject(), original->getGuiObject());
    // Read before the deletion, since the original's window cannot be asked for its id afterwards.
    int const originalId = gui::windowOf(original->getGuiObject())->id;
    delete original;
    ASSERT_NE(gui::windowOf(clone->getGuiObject()), nullptr);
    EXPECT_NE(gui::windowOf(clone->getGuiObject())->id, originalId);
    // Shows that the clone still reaches a working window and does not merely hold a pointer.
    clone->setStatusText("still here");
    EXPECT_EQ(gui::windowOf(clone->getGuiObject())->statusText, "still here");
}

TEST_F(GuiWrapper, WindowsWriteTheirPicturesAsPngFiles) {
    // The process id in the name keeps test programs running at the same time out of each other's
    // folders.
    std::filesystem::path const folder = std::filesystem::temp_directory_path() /
                                         ("gxhost_pictures_" + std::to_string(::getpid()));
    // Removes what an earlier run with the same process id may have left, so the test starts with
    // an empty folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    gui::setOutputFolder(folder.string());
    pm_vis::GxViewer& viewer = newViewer();
    viewer.redraw();  // a closed window draws nothing
    ASSERT_TRUE(viewer.openWindow("Pictures"));
    viewer.redraw();
    viewer.getGUI()->recordFrame();
    viewer.getGUI()->recordFrame();
    gui::setOutputFolder("");
    std::vector<std::string> names;
    for (std::string const& f : gui::writtenFiles()) names.push_back(std::filesystem::path(f).filename().string());
    // The redraw before opening leaves no file. Opening writes one picture, and the draws and the
    // recorded frames are numbered separately, each from 1.
    EXPECT_EQ(names, (std::vector<std::string>{"window2-open.png", "window2-draw1.png", "window2-frame0001.png",
                                               "window2-frame0002.png"}));
    for (std::string const& f : gui::writtenFiles()) {
        // Binary mode matters: the signature holds line-end characters, which text mode may
        // translate on some platforms.
        std::ifstream in(f, std::ios::binary);
        char signature[8] = {};
        in.read(signature, 8);
        // Every PNG file starts with these eight bytes. A missing or shorter file leaves zeros in
        // the buffer and fails the comparison.
        EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << f;
    }
    std::filesystem::remove_all(folder);
}

// Frames asked for by an animation that is no mechanism model's go into a video beside them, at
// 25 frames a second, complete once the window closes.
TEST_F(GuiWrapper, RecordedFramesGoIntoAVideoBesideThem) {
    std::filesystem::path const folder = std::filesystem::temp_directory_path() /
                                         ("gxhost_video_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    gui::setOutputFolder(folder.string());
    pm_vis::GxViewer& viewer = newViewer();
    ASSERT_TRUE(viewer.openWindow("Video"));
    for (int k = 0; k < 3; ++k) viewer.getGUI()->recordFrame();
    // The name is put together now because it needs the window's id, and the viewer is gone after
    // the next steps.
    std::string const file = (folder / ("window" + std::to_string(windowOf(viewer).id) + "-video1.avi")).string();
    // With the window still open the list must be empty, since a video is entered once it is
    // complete.
    EXPECT_TRUE(gui::videoFiles().empty()) << "the recording ended early";
    // Destroying the viewer closes its window, and that is what finishes the video.
    viewers.clear();
    gui::setOutputFolder("");
    EXPECT_EQ(gui::videoFiles(), (std::vector<std::string>{file}));
    cv::VideoCapture video(file);
    ASSERT_TRUE(video.isOpened());
    // The file is opened again with an independent reader: three recorded frames must give three
    // in the video, which is 0.12 seconds at 25 frames a second.
    EXPECT_EQ(video.get(cv::CAP_PROP_FRAME_COUNT), 3.0);
    EXPECT_EQ(video.get(cv::CAP_PROP_FPS), 25.0);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace gxhost_test
