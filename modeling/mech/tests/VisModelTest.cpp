// The model node of the machine view: the text forms of diagram parameters ("0.333333",
// "1e+06", "[0.5;0.25;1;]"), the options read from the model's parameters when the node is
// made, kept, refreshed in part and written back, the viewer settings' round trip, and the
// failures of the host calls and of on/off texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "coreutil/Exception.hpp"
#include "corvex/cx.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/testsupport/RaisedErrors.hpp"
#include "mech/view/VisModel.hpp"
#include "CaughtError.hpp"
#include "mech/testsupport/ModelOptionTexts.hpp"

namespace {

namespace fm = corvex_standin::flowmara;
namespace interp = corvex_standin::interp;
namespace ut = corvex_standin::ut;
using mechtest::raisesAssertion;

// ---- text forms

TEST(VisModelText, NumbersHaveSixSignificantDigitsInTheirShortestForm) {
    struct Case {
        double value;
        const char* text;
    };
    // Exponent form starts where six digits no longer reach: 100000 stays plain and 1e6 becomes
    // "1e+06", while 0.0001 stays plain and smaller values take an exponent. 1234567 is rounded to
    // "1.23457e+06", so writing a value can lose digits.
    const Case cases[] = {{1.0 / 3.0, "0.333333"}, {1e6, "1e+06"},   {0.0000123456789, "1.23457e-05"},
                          {100000, "100000"},      {-1, "-1"},       {0.0001, "0.0001"},
                          {2.5, "2.5"},            {1234567, "1.23457e+06"}};
    for (const Case& c : cases) EXPECT_EQ(mech::formatDoubles(&c.value, 1), c.text) << c.value;
    const float color[3] = {0.5f, 0.25f, 1.0f};
    // A list is put in brackets with a semicolon after each number, the last one included, whereas
    // a single number is written bare.
    EXPECT_EQ(mech::formatFloats(color, 3), "[0.5;0.25;1;]");
    const float red[3] = {1, 0, 0};
    EXPECT_EQ(mech::formatFloats(red, 3), "[1;0;0;]");
    const double window[4] = {10, 20, 640.5, 480};
    EXPECT_EQ(mech::formatDoubles(window, 4), "[10;20;640.5;480;]");
    const int frames[1] = {-7};
    EXPECT_EQ(mech::formatInts(frames, 1), "-7");
    EXPECT_EQ(mech::formatOnOff(true), "on");
    EXPECT_EQ(mech::formatOnOff(false), "off");
}

TEST(VisModelText, ListsReadWithBracketsSemicolonsCommasOrBlanks) {
    for (const char* text : {"[0.5;0.25;1;]", "[0.5 0.25 1]", "0.5,0.25,1", " [ 0.5 ; 0.25 , 1 ] "}) {
        // The fields start at 9, which none of the texts contains, so a field that was not read
        // shows up. The numbers 0.5, 0.25 and 1 are exact in binary and can be compared for
        // equality.
        float v[3] = {9, 9, 9};
        mech::parseFloats(v, text, 3);
        EXPECT_EQ(v[0], 0.5f) << text;
        EXPECT_EQ(v[1], 0.25f) << text;
        EXPECT_EQ(v[2], 1.0f) << text;
    }
    // Reading stops at the first value that is no number.
    double d[4] = {7, 7, 7, 7};
    // The 3 and 4 after the x are not read, although they are numbers, and those fields keep their
    // old values. A caller must therefore fill its array with defaults first.
    mech::parseDoubles(d, "[1;x;3;4]", 4);
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(d[1], 7);
    EXPECT_EQ(d[3], 7);
    double three[4] = {7, 7, 7, 7};
    // Three numbers for four fields are no error: the fourth field keeps its 7.
    mech::parseDoubles(three, "[1e2 -2.5 .5]", 4);
    EXPECT_EQ(three[0], 100);
    EXPECT_EQ(three[1], -2.5);
    EXPECT_EQ(three[2], 0.5);
    EXPECT_EQ(three[3], 7);
}

TEST(VisModelText, OneNumberIsTheLongestNumberAtTheStart) {
    struct Case {
        const char* text;
        double want;  // 99 where the field keeps its value
    };
    // A count of one follows a stricter rule than a list. "[2]" is not accepted because the
    // bracket is no start of a number, and "nan" and "inf" are refused too. Trailing text is
    // ignored, so "2.5abc" gives 2.5, and "1e" gives 1 because an exponent without digits is not
    // part of the number.
    const Case cases[] = {{"0.333333", 0.333333}, {"  2.5abc", 2.5}, {"[2]", 99},  {"1e+06", 1e6},
                          {"-4.", -4},            {"nan", 99},       {"inf", 99},  {"", 99},
                          {"1e", 1},              {"+.25e-1", 0.025}};
    for (const Case& c : cases) {
        double v = 99;
        mech::parseDoubles(&v, c.text, 1);
        EXPECT_EQ(v, c.want) << "'" << c.text << "'";
    }
    // The same variable runs through the three reads, so an unread value is visible: 5 becomes 2,
    // then -3, and stays -3 for ".5", which has no digit before the point.
    int i = 5;
    mech::parseInts(&i, "2.5", 1);
    EXPECT_EQ(i, 2);
    mech::parseInts(&i, " -3 ", 1);
    EXPECT_EQ(i, -3);
    mech::parseInts(&i, ".5", 1);
    EXPECT_EQ(i, -3);
}

TEST(VisModelText, NumbersBeyondTheRangeSaturate) {
    float colour[3] = {0, 0, 0};
    // The numbers fit a double but not a float. The large ones become infinity with their sign,
    // and the tiny one becomes 0.
    mech::parseFloats(colour, "[1e300;-1e300;1e-300]", 3);
    EXPECT_EQ(colour[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(colour[1], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(colour[2], 0.0f);
    int frames = 0;
    // Integers have no infinity, so they stop at the nearest limit: -3000000000 gives the smallest
    // int instead of wrapping round.
    mech::parseInts(&frames, "99999999999999999999", 1);
    EXPECT_EQ(frames, std::numeric_limits<int>::max());
    mech::parseInts(&frames, "-3000000000", 1);
    EXPECT_EQ(frames, std::numeric_limits<int>::min());
}

TEST(VisModelText, OnOffIgnoresCaseAndRefusesAnythingElse) {
    // This test has no fixture, so it switches the capture on and off itself.
    ut::captureOutput(true);
    for (const char* text : {"ON", "On", "on"}) {
        // parseOnOff changes its argument to lower case in place. It needs a variable for that,
        // and a caller that wants the original spelling must keep a copy.
        pmu::string t(text);
        EXPECT_TRUE(mech::parseOnOff(t)) << text;
        EXPECT_EQ(t, "on");
    }
    pmu::string off("OFF");
    EXPECT_FALSE(mech::parseOnOff(off));
    pmu::string yes("yes");
    ut::clearCapturedOutput();
    EXPECT_TRUE(raisesAssertion([&] { mech::parseOnOff(yes); }));
    EXPECT_NE(ut::capturedOutput().find("Invalid value for boolean parameter"), std::string::npos);
    EXPECT_NE(ut::capturedOutput().find("vismodel"), std::string::npos);
    ut::captureOutput(false);
}

// ---- the node over a model

using Texts = mechtest::ModelTexts;

// The model parameters that hold the defaults of the options and some viewer settings.
const Texts& kDefaults = mechtest::modelOptionDefaults();

const char* const kOptionParameters[] = {
    "HighlightModel", "ShowOnlyPortCS", "ShowCS", "ShowCG", "DisableBodyVisControl", "EnableVisSimulationTime",
    "VisSampleTime", "MDLBodyVisualizationType", "OVRRIDBodyVisualizationType", "DefaultBodyColor",
    "FramesToBeSkipped", "AnimationDelay", "AutoFitVis"};

class VisModelTest : public ::testing::Test {
protected:
    // The defaults are written before a test makes its node, because the node reads the parameters
    // in its constructor and a missing one is an error.
    void SetUp() override {
        ut::captureOutput(true);
        model = fm::addModel("m");
        set(kDefaults);
    }
    void TearDown() override { ut::captureOutput(false); }

    void set(const Texts& texts) { mechtest::setModelTexts(model, texts); }
    // Reads the text stored in the model itself, so a test can tell what was written from what the
    // node merely keeps.
    std::string text(const char* name) const { return corvex_standin::cx::textOf(fm::parameter(model, name)); }
    // Counts the logged host calls of that name since the log was last cleared; the comparison
    // adds 1 for each match. Tests clear the log just before the step they measure.
    static long calls(const char* name) {
        long n = 0;
        for (const auto& c : interp::callLog()) n += c.name == name;
        return n;
    }

    double model = 0;
};

// Fields are compared one by one so that a failure names the option. An option added to the struct
// needs a line here, or the round trip tests will not notice its loss.
void expectSameOptions(const pm_vis::MechModelOptions& a, const pm_vis::MechModelOptions& b) {
    EXPECT_EQ(a.highlightModel, b.highlightModel);
    EXPECT_EQ(a.showOnlyPortCS, b.showOnlyPortCS);
    EXPECT_EQ(a.showCS, b.showCS);
    EXPECT_EQ(a.showCG, b.showCG);
    EXPECT_EQ(a.disableBodyVisControl, b.disableBodyVisControl);
    EXPECT_EQ(a.enableVisSimulationTime, b.enableVisSimulationTime);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(a.defaultBodyColor[k], b.defaultBodyColor[k]) << k;
    EXPECT_EQ(a.visSampleTime, b.visSampleTime);
    EXPECT_EQ(a.defaultBodyVisType, b.defaultBodyVisType);
    EXPECT_EQ(a.overRidingBodyVisType, b.overRidingBodyVisType);
    EXPECT_EQ(a.framesToBeSkipped, b.framesToBeSkipped);
    EXPECT_EQ(a.animationDelay, b.animationDelay);
    EXPECT_EQ(a.recordAVI, b.recordAVI);
    EXPECT_EQ(a.compressAVI, b.compressAVI);
    EXPECT_EQ(a.aviFileName, b.aviFileName);
    EXPECT_EQ(a.autoFitMode, b.autoFitMode);
}

TEST_F(VisModelTest, AFreshNodeOverDefaultsHoldsTheDefaultOptions) {
    // Cleared before the node is made, so the front of the log is the constructor's first call.
    interp::clearCallLog();
    mech::VisModel node(model);
    EXPECT_EQ(node.signature(), "mech::VisModel");
    EXPECT_EQ(node.numChildren(), 0u);
    EXPECT_TRUE(node.getOwnsChildren());
    EXPECT_EQ(node.getModelHandle(), model);
    pm_vis::MechModelOptions got;
    // The old name must be gone after getOptions. This shows that the call overwrites the field
    // even when the stored name is empty.
    got.aviFileName = "stale";
    node.getOptions(got, false);
    expectSameOptions(got, pm_vis::MechModelOptions());
    // The host imports the saved options before the first read; the reads follow the table.
    const auto& log = interp::callLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().name, "mech_import_viz_options");
    EXPECT_EQ(log.front().nlhs, 0);
    EXPECT_EQ(log.front().nrhs, 1);
    // One read for each option that the model stores. The recording options have no parameter and
    // are not read.
    EXPECT_EQ(calls("get_param"), 13);
    ASSERT_EQ(fm::mechHostCalls().size(), 1u);
    EXPECT_EQ(cxGetScalar(fm::mechHostCalls()[0].inputs[0].get()), model);
}

TEST_F(VisModelTest, SavedOptionsAreWrittenAsTheirTextsAndReadBack) {
    mech::VisModel node(model);
    pm_vis::MechModelOptions o;
    o.highlightModel = false;
    o.showOnlyPortCS = true;
    o.showCS = false;
    o.showCG = false;
    o.disableBodyVisControl = true;
    o.enableVisSimulationTime = false;
    o.defaultBodyColor[0] = 0.5f;
    o.defaultBodyColor[1] = 0.25f;
    o.defaultBodyColor[2] = 1.0f;
    // One third has no short decimal form, so it tests the loss on writing: the model gets
    // "0.333333" and a later node reads exactly that number, not 1.0 / 3.0.
    o.visSampleTime = 1.0 / 3.0;
    o.defaultBodyVisType = 1;
    o.overRidingBodyVisType = 0;
    o.framesToBeSkipped = 4;
    o.animationDelay = 1e6;
    o.recordAVI = true;
    o.compressAVI = false;
    o.aviFileName = "run.avi";
    o.autoFitMode = 2;

    // With false the options are kept in the node and nothing goes to the model, so "ShowCS" there
    // still says "on" while the node already holds off.
    node.setOptions(o, false);
    EXPECT_EQ(text("ShowCS"), "on") << "without the save flag the model is left alone";
    pm_vis::MechModelOptions kept;
    node.getOptions(kept, false);
    expectSameOptions(kept, o);

    interp::clearCallLog();
    node.setOptions(o, true);
    EXPECT_EQ(calls("set_param"), 13);
    // Coded options are written as keywords: body type 1 as the ellipsoid text, override 0 as
    // "CONVHULL" and fit mode 2 as "GROWTOFIT". The two body types use different keywords, so one
    // table cannot serve both.
    const Texts written = {{"HighlightModel", "off"},
                           {"ShowOnlyPortCS", "on"},
                           {"ShowCS", "off"},
                           {"ShowCG", "off"},
                           {"DisableBodyVisControl", "on"},
                           {"EnableVisSimulationTime", "off"},
                           {"VisSampleTime", "0.333333"},
                           {"MDLBodyVisualizationType", "Equivalent ellipsoid from mass properties"},
                           {"OVRRIDBodyVisualizationType", "CONVHULL"},
                           {"DefaultBodyColor", "[0.5;0.25;1;]"},
                           {"FramesToBeSkipped", "4"},
                           {"AnimationDelay", "1e+06"},
                           {"AutoFitVis", "GROWTOFIT"}};
    for (const auto& w : written) EXPECT_EQ(text(w.first.c_str()), w.second) << w.first;
    // The recording options live in the node's memory alone, and saving must not create parameters
    // for them under these names.
    for (const char* memoryOnly : {"RecordAVIFlag", "CompressAVIFlag", "AVIFileName", "RecordAVI", "AviFileName"})
        EXPECT_EQ(fm::parameter(model, memoryOnly), nullptr) << memoryOnly;

    // A new node reads the same options back; the recording options are the defaults again.
    mech::VisModel again(model);
    pm_vis::MechModelOptions read;
    again.getOptions(read, false);
    pm_vis::MechModelOptions want = o;
    // The values that do not survive the model are replaced in the expected options: the rounded
    // sample time and the three recording options, which start from their defaults in a new node.
    want.visSampleTime = 0.333333;
    want.recordAVI = false;
    want.compressAVI = true;
    want.aviFileName.clear();
    expectSameOptions(read, want);
}

TEST_F(VisModelTest, AutoFitModesOutsideTheKeywordsAreWrittenAsOff) {
    mech::VisModel node(model);
    // Mode 1 comes first and writes "TIGHTFIT", so the "off" expected for 7 must be a real write
    // and not the value left from before.
    for (int mode : {1, 7, -1, 0}) {
        pm_vis::MechModelOptions o;
        o.autoFitMode = mode;
        node.setOptions(o, true);
        EXPECT_EQ(text("AutoFitVis"), mode == 1 ? "TIGHTFIT" : "off") << mode;
    }
}

TEST_F(VisModelTest, RefreshTakesOnlyPortFramesColourAndGeometryFromTheModel) {
    // The node is made before the model changes, so it holds the defaults and the new texts can
    // reach the caller only through a refresh.
    mech::VisModel node(model);
    set({{"ShowCS", "off"}, {"DefaultBodyColor", "[0 1 0]"}, {"ShowOnlyPortCS", "ON"},
         {"MDLBodyVisualizationType", "Equivalent ellipsoid from mass properties"}, {"AnimationDelay", "9"}});
    pm_vis::MechModelOptions refreshed;
    // With true, the options are the stored ones with some fields read again from the model. The
    // delay stays 3 although the model now says "9", while the colour, the port option and the
    // body type follow the model.
    node.getOptions(refreshed, true);
    EXPECT_TRUE(refreshed.showCS);
    EXPECT_EQ(refreshed.animationDelay, 3);
    EXPECT_EQ(refreshed.defaultBodyColor[0], 0.0f);
    EXPECT_EQ(refreshed.defaultBodyColor[1], 1.0f);
    EXPECT_TRUE(refreshed.showOnlyPortCS);
    EXPECT_EQ(refreshed.defaultBodyVisType, 1);
    // The refreshed values went to the caller's struct alone. To keep them, a caller has to pass
    // them to setOptions.
    pm_vis::MechModelOptions stored;
    node.getOptions(stored, false);
    EXPECT_EQ(stored.defaultBodyColor[1], 0.0f) << "the stored options stay";
    EXPECT_FALSE(stored.showOnlyPortCS);
}

TEST_F(VisModelTest, TextsThatReadAsNothingKeepTheFields) {
    set({{"VisSampleTime", "[2]"}, {"MDLBodyVisualizationType", "Sphere"}, {"OVRRIDBodyVisualizationType", "none"},
         {"AutoFitVis", "tightfit"}, {"DefaultBodyColor", "[0.2;oops;0.4]"}, {"AnimationDelay", "soon"}});
    // Made after the bad texts are set, so the constructor itself must get through them.
    // "tightfit" is not taken because keywords are compared with their case, unlike on/off texts,
    // and the colour stops at "oops" after reading 0.2, so 0.4 is never reached.
    mech::VisModel node(model);
    pm_vis::MechModelOptions o;
    node.getOptions(o, false);
    const pm_vis::MechModelOptions defaults;
    EXPECT_EQ(o.visSampleTime, defaults.visSampleTime);
    EXPECT_EQ(o.defaultBodyVisType, defaults.defaultBodyVisType);
    EXPECT_EQ(o.overRidingBodyVisType, defaults.overRidingBodyVisType);
    EXPECT_EQ(o.autoFitMode, defaults.autoFitMode);
    EXPECT_EQ(o.defaultBodyColor[0], 0.2f);
    EXPECT_EQ(o.defaultBodyColor[1], 0.0f);
    EXPECT_EQ(o.defaultBodyColor[2], 0.0f);
    EXPECT_EQ(o.animationDelay, defaults.animationDelay);
}

TEST_F(VisModelTest, ANegativeFrameSkipCountIsTakenAsNone) {
    set({{"FramesToBeSkipped", "-1"}});
    mech::VisModel node(model);
    pm_vis::MechModelOptions o;
    node.getOptions(o, false);
    EXPECT_EQ(o.framesToBeSkipped, 0);
    // The count can come in two ways, and both give 0: -1 through the model's text when the node
    // is made, and -5 through setOptions.
    o.framesToBeSkipped = -5;
    node.setOptions(o, false);
    node.getOptions(o, false);
    EXPECT_EQ(o.framesToBeSkipped, 0);
}

TEST_F(VisModelTest, ViewerSettingsRoundTripThroughTheModel) {
    mech::VisModel node(model);
    pm_vis::ViewerOptions v;
    // These first values come from the defaults the fixture wrote to the model, since the node
    // keeps no write of its own yet.
    node.getViewerOptions(v);
    EXPECT_TRUE(v.enableSelection);
    EXPECT_EQ(v.backgroundColor[2], 0.5f);
    EXPECT_EQ(v.lastWindowPosition[3], 4);
    EXPECT_EQ(v.camPosition[2], 10);
    EXPECT_EQ(v.camUpVector[1], 1);
    EXPECT_EQ(v.camHeight, 2);
    EXPECT_EQ(v.camViewAngle, 0.5);

    pm_vis::ViewerOptions saved;
    // The numbers chosen here need no more than six significant digits, so they come back from
    // their texts exactly and can be compared for equality below.
    saved.enableSelection = false;
    saved.backgroundColor[0] = 0.25f;
    saved.backgroundColor[1] = 0.75f;
    saved.backgroundColor[2] = 1;
    const double window[4] = {10, 20, 640, 480};
    std::copy(window, window + 4, saved.lastWindowPosition);
    saved.camPosition[0] = 1.5;
    saved.camTarget[1] = -2;
    saved.camUpVector[2] = 1;
    saved.camHeight = 0.125;
    saved.camViewAngle = 1e-5;
    node.saveViewerOptions(saved);
    EXPECT_EQ(text("EnableSelection"), "off");
    EXPECT_EQ(text("VisBackgroundColor"), "[0.25;0.75;1;]");
    EXPECT_EQ(text("LastVizWinPosition"), "[10;20;640;480;]");
    EXPECT_EQ(text("CamViewAngle"), "1e-05");
    // A fresh struct, so that a setting which was not read back cannot pass with the value left in
    // saved.
    pm_vis::ViewerOptions read;
    node.getViewerOptions(read);
    EXPECT_EQ(read.enableSelection, saved.enableSelection);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(read.backgroundColor[k], saved.backgroundColor[k]);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(read.lastWindowPosition[k], saved.lastWindowPosition[k]);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(read.camPosition[k], saved.camPosition[k]);
        EXPECT_EQ(read.camTarget[k], saved.camTarget[k]);
        EXPECT_EQ(read.camUpVector[k], saved.camUpVector[k]);
    }
    EXPECT_EQ(read.camHeight, saved.camHeight);
    EXPECT_EQ(read.camViewAngle, saved.camViewAngle);
}

TEST_F(VisModelTest, AMissingParameterIsTheHostCallErrorAndAbortsTheNode) {
    fm::addModel("bare");
    const double bare = fm::blockHandle("bare");
    // The bare model has no option parameters, so the constructor fails at a read. The error is
    // thrown as a pointer, which the test has to delete.
    PMCorvexError* e = caughtError<PMCorvexError>([&] { mech::VisModel node(bare); });
    ASSERT_NE(e, nullptr);
    // A search from the end that may start only at position 0 tests whether the message begins
    // with this text. The rest of the message is left open.
    EXPECT_EQ(std::string(e->getMessage()).rfind("Error evaluating function get_param: ", 0), 0u) << e->getMessage();
    delete e;

    mech::VisModel node(model);
    set({{"ShowCS", "off"}});
    cxArray* number = cxCreateDoubleScalar(1);
    fm::setParameter(model, "ShowCG", number);
    cxDestroyArray(number);
    pm_vis::MechModelOptions o;
    ut::clearCapturedOutput();
    // A value that is no text reads as empty text, which no on/off field takes.
    EXPECT_TRUE(raisesAssertion([&] { node.getOptions(o, true); }));
    EXPECT_NE(ut::capturedOutput().find("Invalid value for boolean parameter"), std::string::npos);
}

TEST_F(VisModelTest, AFailingImportAbortsTheNode) {
    // The import command is replaced by one that raises a host error, which the node meets in its
    // constructor before the first parameter.
    interp::define("mech_import_viz_options", [](int, cxArray**, int, cxArray**) {
        cxErrMsgIdAndTxt("Test:viz:ImportFailed", "%s", "no saved options");
    });
    // The check inside the handler would be skipped if nothing were thrown, so the flag is needed
    // to make that a failure.
    bool thrown = false;
    try {
        mech::VisModel node(model);
    } catch (const pmu::MessageException& e) {
        thrown = true;
        EXPECT_STREQ(e.id(), "Test:viz:ImportFailed");
    }
    EXPECT_TRUE(thrown);
    // No parameter may be read after a failed import, because the import has to bring in the saved
    // options first.
    EXPECT_EQ(calls("get_param"), 0);
}

}  // namespace
