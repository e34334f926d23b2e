// The mechanism model's graphics: the animation events drive the viewer's GUI and camera, and
// the host reads and writes the model's options through "duvez.GxMechVisModel".
#include <gtest/gtest.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "GxHostFixture.hpp"
#include "corvex/KqException.hpp"
#include "coreutil/Exception.hpp"
#include "corvex_standin/qobs.hpp"
#include "vis/testsupport/VisTestNodes.hpp"
#include "vis/visgfxhost/GxMechVisModel.hpp"

namespace gxhost_test {
namespace {

namespace qs = corvex_standin::qobs;

// Drives the graphics of a mechanism model from two sides and checks what comes out in the GUI
// window, the camera and the model. A test fires an event of the model, such as a time step, or
// calls a host method through invoke, then reads window state, camera settings or the model's
// options. The fixture opens the window before it sets the root data, then wraps the resulting
// root graphics as the host object that invoke passes first. The recording tests build on this
// with a folder of their own and read the written videos back with OpenCV.
class MechVisModel : public GxHost {
protected:
    void SetUp() override {
        GxHost::SetUp();
        viewer = &newViewer();
        ASSERT_TRUE(viewer->openWindow("Machine"));
        // The root graphics exists once the root data is set, so the cast below has to follow this
        // line. It also proves that the factory chose the mechanism graphics for this model.
        viewer->setRootData(&model);
        gfx = dynamic_cast<pm_vis::GxMechVisModel*>(viewer->getRootGfx());
        ASSERT_NE(gfx, nullptr);
        // The cast to void* gives the address of the most derived object, whichever base the
        // pointer names.
        object.reset(pm_vis::kqi::createCosWrapper(dynamic_cast<void*>(gfx), "duvez.GxMechVisModel"));
        ASSERT_NE(object, nullptr);
        // Opening the window has already been logged. Clearing here lets a test compare the log
        // with its own calls alone.
        gui::clearCallLog();
    }
    void TearDown() override {
        // The viewers go while the model still exists, since the model is a member and lives until
        // the fixture itself is destroyed.
        viewers.clear();
        GxHost::TearDown();
    }
    // Puts the host object's word in front of the arguments, as the method expects its object as
    // first input. An array argument is passed as a bare pointer, so the caller has to keep the
    // array alive during the call.
    qs::InvokeResult invoke(const char* method, std::vector<uint64_t> more = {}) {
        std::vector<uint64_t> inputs{qs::word(object.get())};
        inputs.insert(inputs.end(), more.begin(), more.end());
        return qs::invoke("duvez.GxMechVisModel", method, inputs);
    }
    // Reads status field 2. The text "<unset>" tells a field that was never written from one that
    // was cleared to an empty text.
    std::string status() { return windowOf(*viewer).appStatus.count(2) ? windowOf(*viewer).appStatus.at(2) : "<unset>"; }

    vis_test::TestModel model;
    pm_vis::GxViewer* viewer = nullptr;
    pm_vis::GxMechVisModel* gfx = nullptr;
    Array object;
};

TEST_F(MechVisModel, IsHandedToTheGuiAsAHostObject) {
    EXPECT_EQ(windowOf(*viewer).rootGfxClass, "duvez.GxMechVisModel");
    // The model's node hangs below the main camera, so that camera's settings decide how the model
    // is seen.
    EXPECT_EQ(gfx->getNode()->getParent(), viewer->getCamera());
    EXPECT_EQ(std::string(gfx->getNode()->getDescription()), "model");
}

struct TimeCase {
    double t;
    const char* shown;
};

class TimeSteps : public MechVisModel, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(TimeSteps, ShowTheTimeWithSixSignificantDigits) {
    model.timeStep.fire(GetParam().t);
    EXPECT_EQ(status(), GetParam().shown);
}

// The expected texts follow the rules of printf's %g. 0.1234567 is rounded to 0.123457, 123456
// just fits six digits, and 1234567 needs seven and so turns into 1.23457e+06. On the small side
// 0.0001 is still written plainly, while 0.00001234 has exponent -5 and gets the exponent form.
INSTANTIATE_TEST_SUITE_P(Formats, TimeSteps,
                         ::testing::Values(TimeCase{0.1234567, "T=0.123457"}, TimeCase{1.5, "T=1.5"},
                                           TimeCase{0.0, "T=0"}, TimeCase{2.0, "T=2"},
                                           TimeCase{0.0001, "T=0.0001"}, TimeCase{0.00001234, "T=1.234e-05"},
                                           TimeCase{123456.0, "T=123456"}, TimeCase{1234567.0, "T=1.23457e+06"},
                                           TimeCase{-0.5, "T=-0.5"}));

TEST_F(MechVisModel, AnimationEventsCallTheGuiMethods) {
    // A time is shown first, so that the empty field after the start event proves that the start
    // cleared it.
    model.timeStep.fire(1.0);
    model.started.fire();
    EXPECT_EQ(status(), "");
    model.paused.fire();
    model.continued.fire();
    model.stopped.fire();
    // guiCalls picks the named methods out of the log in the order they were called, so this
    // checks the order of the events as well as their number.
    EXPECT_EQ(guiCalls({"doOnAnimStarted", "doOnAnimPaused", "doOnAnimContinued", "doOnAnimStopped"}),
              (std::vector<std::string>{"doOnAnimStarted(2)", "doOnAnimPaused(2)", "doOnAnimContinued(2)",
                                        "doOnAnimStopped(2)"}));
}

TEST_F(MechVisModel, RecordingTakesAFramePerTimeStep) {
    model.timeStep.fire(0.1);
    // Recording is off at first, so the step at 0.1 leaves no frame. The two steps after the flag
    // is set make the count 2.
    EXPECT_EQ(windowOf(*viewer).frames, 0);
    invoke("setRecordAVIFlag", {qs::word(true)});
    EXPECT_TRUE(model.options.recordAVI);
    model.timeStep.fire(0.2);
    model.timeStep.fire(0.3);
    EXPECT_EQ(windowOf(*viewer).frames, 2);
    EXPECT_EQ(guiCalls({"recordFrame"}).size(), 2u);
}

// The camera after a time step under each auto-fit mode is the camera after the operation
// the mode names, run by hand from the same start.
struct FitCase {
    int32_t mode;
    // A pointer to a member function lets the table name the camera operation that the test then
    // runs itself.
    void (gx::PMCamera3D::*expected)();
};

class AutoFit : public MechVisModel, public ::testing::WithParamInterface<FitCase> {};

TEST_P(AutoFit, FramesTheCameraAsTheModeSays) {
    auto* hull = new vis_test::TestHull("plate");
    for (double x : {-2.0, 2.0})
        for (double y : {-1.0, 1.0}) hull->points.emplace_back(x, y, 0.5);
    // The four corners share z = 0.5. This fifth point gives the hull depth, which matters to
    // clipping planes.
    hull->points.emplace_back(0.0, 0.0, -0.5);
    model.add(hull);
    gx::PMCamera3D& camera = *viewer->getCamera();
    // The start is a poor view on purpose. A height of 0.5 is far less than the plate's 2 units in
    // y, and the target lies beside the plate's centre, so a fit has something to change.
    camera.setHeight(0.5, C0);
    camera.setViewAngle(0.0, C0);
    camera.setPosition({0.5, 0.25, 3}, C0);
    camera.setTarget({0.5, 0.25, 0}, C0);
    invoke("setAutoFitMode", {qs::word(GetParam().mode)});
    model.timeStep.fire(1.0);
    // The results are copied out before the camera is put back, because the same camera then runs
    // the expected operation.
    gui_objects::Point3d const position = camera.getPosition(), target = camera.getTarget();
    double const height = camera.getHeight();
    camera.setHeight(0.5, C0);
    camera.setPosition({0.5, 0.25, 3}, C0);
    camera.setTarget({0.5, 0.25, 0}, C0);
    (camera.*GetParam().expected)();
    // Exact equality is right here: both runs do the same arithmetic from the same start.
    EXPECT_EQ(camera.getPosition(), position);
    EXPECT_EQ(camera.getTarget(), target);
    EXPECT_EQ(camera.getHeight(), height);
}

// Modes 1 and 2 name the two fitting operations. Mode 3 has none of its own and is expected to act
// like mode 0.
INSTANTIATE_TEST_SUITE_P(Modes, AutoFit,
                         ::testing::Values(FitCase{0, &gx::PMCamera3D::adjustClippingPlanes},
                                           FitCase{1, &gx::PMCamera3D::fit},
                                           FitCase{2, &gx::PMCamera3D::growToFit},
                                           FitCase{3, &gx::PMCamera3D::adjustClippingPlanes}));

// Backs up the AutoFit cases, which compare two runs and would also pass if no operation changed
// the camera. Here the height has to grow from 0.5 to more than the plate's own 2 units.
TEST_F(MechVisModel, AFitModeDiffersFromTheClippingPlanesAlone) {
    auto* hull = new vis_test::TestHull("plate");
    for (double x : {-2.0, 2.0})
        for (double y : {-1.0, 1.0}) hull->points.emplace_back(x, y, 0.5);
    model.add(hull);
    gx::PMCamera3D& camera = *viewer->getCamera();
    camera.setHeight(0.5, C0);
    camera.setViewAngle(0.0, C0);
    invoke("setAutoFitMode", {qs::word(int32_t(1))});
    model.timeStep.fire(1.0);
    EXPECT_GT(camera.getHeight(), 2.0);  // the 4 x 2 plate is framed
}

TEST_F(MechVisModel, SwitchingTheTimeOffClearsItsStatusField) {
    model.timeStep.fire(0.5);
    EXPECT_EQ(status(), "T=0.5");
    invoke("setEnableVisSimulationTime", {qs::word(false)});
    EXPECT_EQ(status(), "");
    EXPECT_FALSE(model.options.enableVisSimulationTime);
    // A later step must not bring the time back: the option is checked at each step, not just when
    // it is switched.
    model.timeStep.fire(0.75);
    EXPECT_EQ(status(), "");
}

// The graphics keeps a copy of the options. A setter changes one value in it and sends the whole
// copy to model.options, while model.stored stays as it was until the preferences are saved.
TEST_F(MechVisModel, SettersSendTheWholeCopyGettersReadIt) {
    invoke("setHighlightModelFlag", {qs::word(false)});
    EXPECT_FALSE(qobs::factory::logicalFromWord(invoke("getHighlightModelFlag").outputs[0]));
    EXPECT_FALSE(model.options.highlightModel);
    invoke("setAutoFitMode", {qs::word(int32_t(2))});
    invoke("setAnimationDelay", {qs::word(0.25)});
    EXPECT_EQ(model.options.autoFitMode, 2);
    EXPECT_FALSE(model.options.highlightModel);  // the earlier change travels with the later one
    // 0.25 has an exact binary form, so it can be compared without a tolerance.
    EXPECT_EQ(model.options.animationDelay, 0.25);
    EXPECT_EQ(qobs::factory::doubleFromWord(invoke("getAnimationDelay").outputs[0]), 0.25);
    // Nothing is stored with the model by a setter.
    EXPECT_TRUE(model.stored.highlightModel);

    Array empty(cxCreateString(""));
    invoke("setAVIFileName", {qs::word(empty.get())});
    Array name(qs::arrayOf(invoke("getAVIFileName").outputs[0]));
    // A name without characters still has to come back as a char array, so the host gets the same
    // type in either case.
    ASSERT_TRUE(cxIsChar(name.get()));
    EXPECT_EQ(cxGetNumberOfElements(name.get()), 0u);
}

TEST_F(MechVisModel, TheBodyColourTakesExactlyThreeValues) {
    // Covers no values, one too few and one too many. Each has to be refused with the same
    // identifier.
    for (std::size_t n : {0u, 2u, 4u}) {
        Array v(cxCreateNumericMatrix(1, n, cxSINGLE_CLASS, cxREAL));
        try {
            invoke("setDefaultBodyColor", {qs::word(v.get())});
            FAIL() << n << " values were taken";
        } catch (Vantrell::KqException::KqExceptionEnvelope const& e) {
            EXPECT_EQ(e.GetIdentifier(), "pm_vis:GxMechVisModel:BadColor");
        }
    }
    // The three refused calls left the colour at its earlier red, so the length is checked before
    // anything is written.
    EXPECT_EQ(std::vector<float>(model.options.defaultBodyColor, model.options.defaultBodyColor + 3),
              (std::vector<float>{1, 0, 0}));
    // A column this time, where the refused arrays were rows. The number of values decides, not
    // the shape.
    Array v(cxCreateNumericMatrix(3, 1, cxSINGLE_CLASS, cxREAL));
    float const rgb[3] = {0.1f, 0.2f, 0.3f};
    std::copy(rgb, rgb + 3, static_cast<float*>(cxGetData(v.get())));
    invoke("setDefaultBodyColor", {qs::word(v.get())});
    EXPECT_EQ(model.options.defaultBodyColor[2], 0.3f);
    // The getter asks the model first.
    model.options.defaultBodyColor[0] = 0.9f;
    model.options.animationDelay = 7;
    Array got(qs::arrayOf(invoke("getDefaultBodyColor").outputs[0]));
    ASSERT_EQ(cxGetNumberOfElements(got.get()), 3u);
    // 0.9 was written straight into the model without an event, so a getter that used the
    // graphics' own copy would miss it.
    EXPECT_EQ(static_cast<float*>(cxGetData(got.get()))[0], 0.9f);
}

TEST_F(MechVisModel, RestoreOptionsReloadsTheStoredOptions) {
    // Changing the stored options alone does not inform the graphics. It takes restoreOptions, or
    // the event fired further down, to load them.
    model.stored.showCS = false;
    model.stored.framesToBeSkipped = 4;
    invoke("restoreOptions");
    EXPECT_FALSE(qobs::factory::logicalFromWord(invoke("getShowCSFlag").outputs[0]));
    EXPECT_EQ(qobs::factory::int32FromWord(invoke("getFramesToBeSkipped").outputs[0]), 4);
    // The second way to the same reload: the model's event instead of a host call.
    model.stored.framesToBeSkipped = 9;
    model.optionsChanged.fire();
    EXPECT_EQ(gfx->getFramesToBeSkipped(), 9);
}

TEST_F(MechVisModel, ViewerOptionsOfTheModelReachViewerAndCamera) {
    // Values the camera does not take over as they are. The height 0 becomes 0.1, so the view
    // never collapses to nothing, and the view angle 30 ends as 0.
    model.viewer.camHeight = 0;
    model.viewer.camViewAngle = 30;
    model.viewer.camPosition[2] = 5;
    model.viewer.backgroundColor[0] = 0.5f;
    model.viewer.lastWindowPosition[2] = 800;
    model.viewerOptionsChanged.fire();
    gx::PMCamera3D const& camera = *viewer->getCamera();
    EXPECT_EQ(camera.getHeight(), 0.1);
    EXPECT_EQ(camera.getViewAngle(), 0.0);
    EXPECT_EQ(camera.getPosition().z, 5.0);
    EXPECT_EQ(camera.getTarget().z, -1.0);
    EXPECT_EQ(viewer->getBackgroundColor()[0], 0.5f);
    EXPECT_EQ(viewer->getLastWindowPosition()[2], 800.0);
}

TEST_F(MechVisModel, SavePreferencesStoresViewerCameraAndOptions) {
    viewer->getCamera()->setHeight(3.5, C0);
    viewer->setBackgroundColor({0.1f, 0.2f, 0.3f});
    // The setter changes the working options. The stored ones follow with savePreferences, which
    // also collects the camera height and background from the viewer.
    invoke("setShowCGFlag", {qs::word(false)});
    invoke("savePreferences");
    EXPECT_EQ(model.viewer.camHeight, 3.5);
    EXPECT_EQ(model.viewer.backgroundColor[2], 0.3f);
    EXPECT_FALSE(model.stored.showCG);
}

// Runs without the fixture, so it has to start the graphics itself and makes the model's graphics
// directly, with no viewer around it.
TEST(MechVisModelAlone, SavesNothingWithoutAViewer) {
    corvex_standin::gx::startGraphics();
    vis_test::TestModel model;
    model.viewer.camHeight = 42;
    // Declared after the model, so the graphics is destroyed first and never outlives the data it
    // points to.
    std::unique_ptr<pm_vis::GfxI> gfx(pm_vis::GxMechVisModel::create(&model));
    auto* m = dynamic_cast<pm_vis::GxMechVisModel*>(gfx.get());
    ASSERT_NE(m, nullptr);
    m->setShowCGFlag(false);
    m->savePreferences();
    EXPECT_EQ(model.viewer.camHeight, 42);
    // Without a viewer the save is dropped as a whole. Even the options, which need no viewer, are
    // not stored.
    EXPECT_TRUE(model.stored.showCG);
    m->onAnimTimeStep(1.0);  // no viewer: nothing to show, nothing fails
}

// ---- Recording: the frames of an animation into a video file as the model's options say.
class Recording : public MechVisModel {
protected:
    void SetUp() override {
        MechVisModel::SetUp();
        // The name of a parameterized test ends in a slash and an index, as in
        // "FollowTheAnimationOptions/3". As a path that would be a nested folder, so the slash
        // becomes an underscore.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '_';
        // Process id and test name together keep tests that run at the same time out of each
        // other's folders.
        folder = std::filesystem::temp_directory_path() / ("gxhost_recording_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        gui::setOutputFolder(folder.string());
        gui::setImageSize(320, 240);
        auto* hull = new vis_test::TestHull("plate");
        for (double x : {-2.0, 2.0})
            for (double y : {-1.0, 1.0}) hull->points.emplace_back(x, y, 0.5);
        hull->points.emplace_back(0.0, 0.0, -0.5);
        hull->color[0] = 0.2f, hull->color[1] = 0.5f, hull->color[2] = 0.9f;
        model.add(hull);
        // With mode 1 each time step fits the camera, so the plate stays framed as the camera goes
        // round it.
        invoke("setAutoFitMode", {qs::word(int32_t(1))});
    }
    // The viewers are destroyed before the folder is removed, so nothing of theirs is still
    // writing into it.
    void TearDown() override {
        gui::setOutputFolder("");
        MechVisModel::TearDown();
        std::filesystem::remove_all(folder);
    }
    void setText(const char* method, const std::string& text) {
        Array a(cxCreateString(text.c_str()));
        invoke(method, {qs::word(a.get())});
    }
    // An animation of n frames, the camera going round the plate.
    void animate(int n) {
        model.started.fire();
        gx::PMCamera3D& camera = *viewer->getCamera();
        for (int k = 0; k < n; ++k) {
            // A circle of radius 4 at height 1.5, advancing 0.4 radians a frame. Frame 0 looks
            // from (0, 1.5, 4) and frame 5, at 2 radians, from about (3.6, 1.5, -1.7), so the
            // first and last of six pictures differ clearly.
            camera.setPosition({4 * std::sin(0.4 * k), 1.5, 4 * std::cos(0.4 * k)}, C0);
            camera.setTarget({0, 0, 0}, C0);
            model.timeStep.fire(0.1 * k);
        }
        // The stop event ends the video. The file has to be finished before a test reads its frame
        // count, and the next animation starts a new one.
        model.stopped.fire();
    }
    std::filesystem::path folder;
};

struct VideoCase {
    bool compress;
    int fourcc;
};

class Videos : public Recording, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(Videos, ReadBackWithTheRecordedFramesSizeAndRate) {
    const std::string file = (folder / "run.avi").string();
    setText("setAVIFileName", file);
    invoke("setCompressAVIFlag", {qs::word(GetParam().compress)});
    // A sample time of 0.1 with no skipped frames gives the 10 frames a second expected below.
    invoke("setVisSampleTime", {qs::word(0.1)});
    invoke("setFramesToBeSkipped", {qs::word(int32_t(0))});
    invoke("setRecordAVIFlag", {qs::word(true)});
    animate(6);
    EXPECT_EQ(gui::videoFiles(), (std::vector<std::string>{file}));
    EXPECT_EQ(windowOf(*viewer).videoFrames, 6);

    cv::VideoCapture video(file);
    ASSERT_TRUE(video.isOpened());
    EXPECT_EQ(video.get(cv::CAP_PROP_FPS), 10.0);
    EXPECT_EQ(static_cast<int>(video.get(cv::CAP_PROP_FOURCC)), GetParam().fourcc);
    std::vector<cv::Mat> frames;
    // read reuses the buffer of f, so without clone the stored frames could all share the last
    // picture.
    for (cv::Mat f; video.read(f);) frames.push_back(f.clone());
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(video.get(cv::CAP_PROP_FRAME_COUNT), 6.0);
    EXPECT_EQ(frames[0].cols, 320);
    EXPECT_EQ(frames[0].rows, 240);

    // The PNG frames stay; the video's first frame is the first of them within the coding's
    // error, and not the last of them.
    std::vector<std::string> pngs;
    for (const std::string& f : gui::writtenFiles())
        if (f.find("-frame") != std::string::npos) pngs.push_back(f);
    ASSERT_EQ(pngs.size(), 6u);
    const cv::Mat first = cv::imread(pngs.front(), cv::IMREAD_COLOR), last = cv::imread(pngs.back(), cv::IMREAD_COLOR);
    // PSNR and norm need two pictures of equal size.
    ASSERT_EQ(first.size(), frames[0].size());
    // 30 dB means a mean squared error of 255 * 255 / 1000, about 65, or some 8 levels of 255 in a
    // channel.
    EXPECT_GT(cv::PSNR(first, frames[0]), 30.0);
    // The L1 norm sums over pixels and channels while total() counts pixels, hence the further
    // division by 3.
    EXPECT_LT(cv::norm(first, frames[0], cv::NORM_L1) / first.total() / 3, 3.0) << "the mean error of a channel";
    // Guards against frames in the wrong order or all alike, which the two limits above could let
    // through.
    EXPECT_GT(cv::norm(last, frames[0], cv::NORM_L1), 4 * cv::norm(first, frames[0], cv::NORM_L1));
}

// I420 is uncompressed but stores colour at half resolution, so this kind does not give back the
// exact pixels either.
INSTANTIATE_TEST_SUITE_P(Kinds, Videos,
                         ::testing::Values(VideoCase{true, cv::VideoWriter::fourcc('M', 'J', 'P', 'G')},
                                           VideoCase{false, cv::VideoWriter::fourcc('I', '4', '2', '0')}));

TEST_F(Recording, WithoutAFileNameEachRecordingIsNumberedBesideTheFrames) {
    invoke("setRecordAVIFlag", {qs::word(true)});
    // The two animations differ in length, so the count of 3 read below shows which one went into
    // the second file.
    animate(2);
    animate(3);
    const std::string window = "window" + std::to_string(windowOf(*viewer).id);
    EXPECT_EQ(gui::videoFiles(), (std::vector<std::string>{(folder / (window + "-video1.avi")).string(),
                                                         (folder / (window + "-video2.avi")).string()}));
    cv::VideoCapture second(gui::videoFiles().back());
    EXPECT_EQ(second.get(cv::CAP_PROP_FRAME_COUNT), 3.0);
    // Frames not recorded go into no video.
    invoke("setRecordAVIFlag", {qs::word(false)});
    animate(2);
    EXPECT_EQ(gui::videoFiles().size(), 2u);
}

struct RateCase {
    double sampleTime;
    int32_t skipped;
    double delay;
    double rate;
};

class FrameRates : public Recording, public ::testing::WithParamInterface<RateCase> {};

TEST_P(FrameRates, FollowTheAnimationOptions) {
    invoke("setVisSampleTime", {qs::word(GetParam().sampleTime)});
    invoke("setFramesToBeSkipped", {qs::word(GetParam().skipped)});
    invoke("setAnimationDelay", {qs::word(GetParam().delay)});
    invoke("setRecordAVIFlag", {qs::word(true)});
    // One step is enough, because the rate is set when the first frame opens the video.
    model.timeStep.fire(0);
    EXPECT_EQ(windowOf(*viewer).videoRate, GetParam().rate);
}

// A positive sample time gives 1 / (sampleTime * (skipped + 1)), so 0.05 with one skipped makes
// 10, and a skip of -1 counts as 0. Otherwise the delay in milliseconds decides: 40 makes 25, and
// 3 makes 333.3, rounded to 333. With neither, the rate is 25. Results are held between 1 and
// 1000, as the sample times 100 and 1e-9 show, and 0.3 gives 3.33, rounded to 3.
INSTANTIATE_TEST_SUITE_P(Options, FrameRates,
                         ::testing::Values(RateCase{0.1, 0, 3, 10}, RateCase{0.05, 1, 3, 10}, RateCase{0.04, 0, 3, 25},
                                           RateCase{0.1, -1, 3, 10}, RateCase{-1, 1, 40, 25}, RateCase{-1, 1, 3, 333},
                                           RateCase{0, 1, 0, 25}, RateCase{1e-9, 0, 3, 1000}, RateCase{100, 0, 3, 1},
                                           RateCase{0.3, 0, 3, 3}));

TEST_F(Recording, AFileThatCannotBeOpenedIsAnErrorNamingIt) {
    for (bool compress : {true, false}) {
        // The folder "missing" is never created, so the file cannot be opened by either kind of
        // video.
        const std::string file = (folder / "missing" / "run.avi").string();
        setText("setAVIFileName", file);
        invoke("setCompressAVIFlag", {qs::word(compress)});
        invoke("setRecordAVIFlag", {qs::word(true)});
        try {
            // The setters accept the name. The error comes with the first frame, which is when the
            // file is opened.
            model.timeStep.fire(0);
            ADD_FAILURE() << "the recording went nowhere";
        } catch (pmu::MessageException const& e) {
            EXPECT_STREQ(e.id(), "Corvex:FigVis:CannotWrite");
            EXPECT_NE(std::string(e.message()).find("cannot open the video file " + file), std::string::npos)
                << e.message();
        }
        // A failed start must not leave the window recording, or later steps would go on to a
        // video that does not exist.
        EXPECT_FALSE(windowOf(*viewer).recording);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST_F(Recording, AFrameOfAnotherSizeIsRefusedAndTheVideoKeepsItsOwn) {
    invoke("setRecordAVIFlag", {qs::word(true)});
    // The first frame fixes the video's size at 320 x 240.
    model.timeStep.fire(0);
    gui::setImageSize(160, 120);
    try {
        model.timeStep.fire(0.1);
        ADD_FAILURE() << "a frame of another size went into the video";
    } catch (pmu::MessageException const& e) {
        EXPECT_STREQ(e.id(), "Corvex:FigVis:FrameSize");
    }
    gui::setImageSize(320, 240);
    // The refusal does not end the recording. Once the size is right again this step is taken, so
    // the frames at 0 and 0.2 make the count of 2.
    model.timeStep.fire(0.2);
    model.stopped.fire();
    cv::VideoCapture video(gui::videoFiles().at(0));
    EXPECT_EQ(video.get(cv::CAP_PROP_FRAME_COUNT), 2.0);
    EXPECT_EQ(video.get(cv::CAP_PROP_FRAME_WIDTH), 320.0);
}

}  // namespace
}  // namespace gxhost_test
