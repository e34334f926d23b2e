// The machine view of the double pendulum: visualization messages reaching the model's record
// (through "send", the manager and the command distributor), the view tree a recording graphics
// factory mirrors, the commands of the host drawing function, and the animation driven the
// way the engine drives it, through the 64-byte hooks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/ut.hpp"
#include "flowmara/flowmara.hpp"
#include "mech/blocks/Body.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/MachineAnimationHook.h"
#include "mech/data/MachineEnvironment.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/ModelEnvironment.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/testsupport/MechanismDiagrams.hpp"
#include "mech/testsupport/RaisedErrors.hpp"
#include "mech/topology/Netlist.hpp"
#include "mech/view/MechVisManager.hpp"
#include "mech/view/MechVisRec.hpp"
#include "mech/view/VisBodyData.hpp"
#include "mech/view/VisModel.hpp"
#include "vis/testsupport/VisTestGfx.hpp"
#include "mech/testsupport/ModelOptionTexts.hpp"
#include "VisEditMessage.hpp"

namespace {

namespace fm = corvex_standin::flowmara;
namespace interp = corvex_standin::interp;
namespace obd = corvex_standin::obd;
namespace ut = corvex_standin::ut;
using corvex_standin::cx::textOf;
using mechtest::raisesAssertion;

// ---- The model's settings as the host keeps them

struct Switches {
    // Both switches start on, so assigning a fresh Switches() in SetUp undoes whatever an earlier
    // test turned off.
    bool onUpdate = true;
    bool duringSimulation = true;
};
// One instance for the whole process. The host function defined below is a lambda without
// captures, so it reaches the settings through this function and reads them at the moment of the
// call. A test can therefore flip a switch long after SetUp.
Switches& switches() {
    static Switches s;
    return s;
}

// Stands in for the host's function that reports a model's settings. Each call makes a new
// ModelEnvironment object, copies the current switches into it and returns its handle. The handle
// is taken before the interface is disposed, because o may not be used afterwards.
void defineModelEnvironment() {
    interp::define("mech_model_environment", [](int, cxArray** plhs, int, cxArray**) {
        OBInterface* o = obd::construct("MECH.ModelEnvironment", {});
        auto* env = static_cast<ModelEnvironment*>(o->getObject());
        env->VisOnUpdateDiagram = switches().onUpdate;
        env->VisDuringSimulation = switches().duringSimulation;
        plhs[0] = obd::handleOf(o);
        OBInterface::dispose(o);
    });
}

using Texts = mechtest::ModelTexts;

// The model's options and viewer settings: every step drawn without delay, and no camera
// stored yet.
Texts viewOptions() {
    Texts texts = mechtest::modelOptionDefaults();
    texts["FramesToBeSkipped"] = "0";
    texts["AnimationDelay"] = "0";
    // The first build of an empty view calls "fit" just because of this value; the exact call list
    // in the pendulum scene test depends on it.
    texts["CamHeight"] = "-1";
    return texts;
}

// SetUp passes the full set from viewOptions. Tests call it again later with a few entries, and do
// so before the message or compile that is to see them.
void setParameters(double handle, const Texts& texts) { mechtest::setModelTexts(handle, texts); }

// ---- Machines as the compile makes them

// The machine of the blocks (in the order the machine data lists them): every block's object
// made by its class with the ports the netlist gives it and put into its class bin, the bodies
// and their frames compiled (the pendulum's frames are all given in World), a machine
// environment that visualizes, and the engine extension block the engine would fill.
Machine* buildMachine(const std::vector<double>& blocks) {
    MachineKernel* kernel = mechdiagram::readKernel("pendulum", blocks);
    // The unique_ptr owns the machine while it is being assembled, so an exception on the way
    // still deletes it. The release() at the end hands ownership to the caller.
    std::unique_ptr<Machine> machine(new Machine(kernel));
    const Netlist& netlist = *machine->getNetlist();
    for (uint64_t e = 0; e < netlist.getNumElements(); ++e) {
        // The ports follow the order of the element's neighbour entries in the netlist, and the
        // element number e is passed on with them, so object and netlist element stay matched.
        pmu::vector<double> ports;
        for (const CNode* entry : *netlist.getNeighbours(e)) ports.push_back(entry->getPortHandle0());
        auto* blockKernel = static_cast<MechObjKernel*>(kernel->getKernel(netlist.getElement(e)->getBlockHandle()));
        MechObj* o = blockKernel->createObject(e, ports);
        machine->appendObject(o);
        o->setMachine(machine.get());
        machine->getBin(o->getMechClass()).push_back(o);
    }
    // front() needs a non-empty bin, so the block list must contain at least one Ground. With
    // several, the first one listed becomes the root.
    machine->setRoot(machine->getBin(GROUND).front());
    RuntimeDataManipulator* manipulator = kernel->getRuntimeDataContext()->getManipulator();
    for (MechObj* o : machine->getBin(BODY)) {
        // The body is compiled before its working frames are computed. The frame calls get nullptr
        // for their further inputs, which works here because the frames are given in World; a
        // frame defined relative to another one would need more than this loop supplies.
        o->compile(manipulator);
        for (WFrame* f : static_cast<CBody*>(o)->getWorkingFrames()) {
            f->computeOrientation(*manipulator, nullptr);
            f->computePosition(*manipulator, nullptr, nullptr);
        }
    }
    machine->setMachineEnvironment(new MachineEnvironment);
    machine->setCompiled(true);
    machine->getEngineExtension();
    // The caller owns the result. The fixture keeps its machines in a list that TearDown deletes;
    // the machine capture of the edit test returns its machine to the code that asked for it.
    return machine.release();
}

// A second machine in the pendulum's model: a ground 2 m along x, a hinge and one arm 2 m long.
std::vector<double> drawSinglePendulum() {
    const double g = fm::addMechBlock("pendulum/Ground B", "Ground");
    fm::setDialogText(g, "CoordPositionUnits", "m");
    // The ground's 2 m along x does not show up in the arm's place. The arm's frames are computed
    // from its own data, so the second-machine test expects Arm B at (0 -1 0), its CG 1 m down the
    // 2 m arm.
    fm::setDialogNumbers(g, "CoordPosition", {2, 0, 0});
    const double j = mechdiagram::addJoint("pendulum/Joint B", {mechdiagram::kHinge});
    const double b = mechdiagram::addBody("pendulum/Arm B", 3.0, 0.0, 2.0);
    fm::connectPorts(fm::addPort(g, "RConn", "GND"), fm::addPort(j, "LConn", "B"));
    fm::connectPorts(fm::addPort(j, "RConn", "F"), fm::addPort(b, "LConn", "CS1"));
    return {g, j, b};
}

// Filters the recorded host calls for the drawing function and returns their command texts in call
// order. In these calls input 0 is the window, input 1 the command and input 2 its argument; the
// size check skips calls too short to hold a command. The list is built anew on each call.
std::vector<std::string> drawCommands() {
    std::vector<std::string> commands;
    for (const auto& call : fm::mechHostCalls())
        if (call.name == "mech_gxdraw" && call.inputs.size() > 1) commands.push_back(textOf(call.inputs[1].get()));
    return commands;
}

// A 3x3 rotation about z, nine values column by column.
std::vector<double> rotZ(double degrees) {
    // For 90 degrees this gives {0, 1, 0, -1, 0, 0, 0, 0, 1}, so the x axis turns to y. The cosine
    // comes out as a tiny number rather than an exact 0, which is why matrices made from it are
    // compared with a tolerance.
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    return {c, s, 0, -s, c, 0, 0, 0, 1};
}

// Draws the double pendulum with its base for each test and talks to the manager as host and
// engine would. Used directly, it has no graphics factory, so the record draws through the host
// function; ViewerPath adds the factory. The usual order of calls is an UpdateEnvironmentMessage
// to create the record, then compile, start, engineStep and stop.
class MachineViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ut::captureOutput(true);
        // The switches outlive a test, so they are reset before any message can ask the host
        // function for them.
        switches() = Switches();
        defineModelEnvironment();
        mechdiagram::Options options;
        options.withBase = true;
        diagram = mechdiagram::drawPendulum(options);
        model = getRootHandle(diagram.ground);
        setParameters(model, viewOptions());
        // The settings exist twice. This object travels with the compile messages, while
        // switches() answers the host function. A test that turns visualization off for both
        // routes has to change both.
        environment.VisOnUpdateDiagram = true;
        environment.VisDuringSimulation = true;
    }
    void TearDown() override {
        // Records live in the process: close the model's record and let go of the machines.
        CloseMessage close;
        manager().sendMessage(close, model);
        for (Machine* m : machines) {
            // The manager lets go of the machine while it still exists, and the delete follows
            // because the fixture owns it. A test may already have released the machine itself, so
            // a second release of the same machine has to do nothing harmful.
            manager().releaseMachine(m);
            delete m;
        }
        // The capture function and the diagnostics switch belong to the process, not to the test.
        // Both are cleared whether or not the test set them, so that the next test starts with
        // neither.
        setVisMachineCapture(nullptr);
        cxArray* off = cxCreateDoubleScalar(0);
        const cxArray* in[1] = {off};
        fm::featureGateway("KinetraVisualizationDiagnostics")(0, nullptr, 1, in);
        cxDestroyArray(off);
        ut::captureOutput(false);
    }

    static MechVisManager& manager() { return MechVisManager::instance(); }
    // Looked up anew on each call, because a message can create or remove the record. The result
    // is null when the model has none.
    MechVisRec* record() const { return manager().findRecord(model); }

    Machine* pendulumMachine() {
        // Each call builds a new machine from the same blocks, so a test can hold two machines of
        // one diagram. Entering it in the list is what gets it deleted in TearDown.
        machines.push_back(buildMachine(diagram.blocks));
        return machines.back();
    }

    // What host code does: constructs the message object and sends it to the model.
    void sendFromHost(const char* message) {
        // The class name is the message name behind "MECH.". A failed construction ends this
        // helper with a fatal failure but not the calling test, which goes on to its next line.
        // The arrays that "send" returns belong to the caller and are destroyed here.
        OBInterface* o = obd::construct(std::string("MECH.") + message, {});
        ASSERT_NE(o, nullptr);
        cxArray* handle = cxCreateDoubleScalar(model);
        for (cxArray* result : obd::invoke(o, "send", {handle})) cxDestroyArray(result);
        cxDestroyArray(handle);
        OBInterface::dispose(o);
    }

    void compile(Machine* machine) {
        // The message takes the address of the fixture's environment, so a change a test makes to
        // it counts from the next compile on.
        CompileMachineMessage message(machine, &environment, false);
        manager().sendMessage(message, model);
    }
    void start() {
        StartModelMessage message;
        manager().sendMessage(message, model);
    }
    void stop() {
        StopModelMessage message;
        manager().sendMessage(message, model);
    }

    // The engine's side of one step of a machine: every body's pose, the time, the report.
    static int engineStep(Machine* machine, double time, const std::vector<double>& rotation = rotZ(0),
                          double x = 0.0) {
        MachineAnimationHook* hook = machine->getAnimationHook();
        // A disabled hook has null arrays, so the step stops before touching them. The -1 differs
        // from the 0 that tests expect of an accepted step.
        if (!hook->enabled) return -1;
        const std::size_t n = machine->getBin(BODY).size();
        for (std::size_t k = 0; k < n; ++k) {
            // Body k is placed at (x, -k, 0) in the order of the machine's body bin. For the
            // pendulum that puts the base at y = 0, the upper arm at -1 and the lower arm at -2,
            // all with the same rotation.
            double* p = hook->positions[k];
            p[0] = x;
            p[1] = -static_cast<double>(k);
            p[2] = 0.0;
            std::copy(rotation.begin(), rotation.end(), hook->rotations[k]);
        }
        *hook->time = time;
        // The report comes last: poses and time are already in the shared arrays, so a frame drawn
        // during this call shows the new step and not the previous one.
        return hook->step(hook);
    }

    vis_test::ModelGfx* modelGfx() const {
        // Needs a record with a viewer, so it is of use to the ViewerPath tests; on the window
        // path getViewer() is null.
        return dynamic_cast<vis_test::ModelGfx*>(record()->getViewer()->getRootGfx());
    }
    std::vector<std::string> viewerCalls() const {
        // The unchecked cast holds because the installed factory is the one from the test support,
        // whose viewers are of this type.
        return static_cast<vis_test::Viewer*>(record()->getViewer())->calls;
    }
    std::vector<std::string> drawnTimes() const {
        std::vector<std::string> times;
        // Keeps the events that begin with "time " and cuts those five characters, so "time (0.1)"
        // becomes "(0.1)". The result is one entry per drawn frame, not per engine step.
        for (const std::string& e : modelGfx()->events)
            if (e.compare(0, 5, "time ") == 0) times.push_back(e.substr(5));
        return times;
    }

    mechdiagram::Diagram diagram;
    double model = 0;
    ModelEnvironment environment;
    // Owned by the fixture. A machine built outside pendulumMachine() has to be added by the test
    // itself.
    std::vector<Machine*> machines;
};

// ---- The viewer path

class ViewerPath : public MachineViewTest {
protected:
    // Declared before the installation that stores its address, so it is constructed first and
    // destroyed last. Both exist before SetUp runs, hence before any record is made and picks its
    // way of drawing.
    vis_test::Factory factory;
    vis_test::InstalledFactory installed{&factory};
};

// World places of the CGs, and below them the frames relative to those CGs. The lower arm's CG is
// at y = -1.5 and its CS1 at -1, so CS1 prints as 0.5, and CS2 at -2 prints as -0.5. Ground and
// joints leave no lines.
const char kPendulumScene[] =
    "model \n"
    "  transform Base t=(0 0 0)\n"
    "    group \n"
    "  transform Upper arm t=(0 -0.5 0)\n"
    "    hull Upper arm points=2 color=(1 0 0)\n"
    "    cg CG of Upper arm size=(1)\n"
    "    group \n"
    "      triad CG of Upper arm q=(1 0 0 0) t=(0 0 0)\n"
    "      triad CS1 of Upper arm q=(1 0 0 0) t=(0 0.5 0)\n"
    "      triad CS2 of Upper arm q=(1 0 0 0) t=(0 -0.5 0)\n"
    "  transform Lower arm t=(0 -1.5 0)\n"
    "    hull Lower arm points=2 color=(1 0 0)\n"
    "    cg CG of Lower arm size=(1)\n"
    "    group \n"
    "      triad CG of Lower arm q=(1 0 0 0) t=(0 0 0)\n"
    "      triad CS1 of Lower arm q=(1 0 0 0) t=(0 0.5 0)\n"
    "      triad CS2 of Lower arm q=(1 0 0 0) t=(0 -0.5 0)\n";

// The base of negligible mass shows its body node only; each arm its hull of CS1 and CS2, its CG
// and a triad per frame, all relative to its CG (0.5 m below its top).
TEST_F(ViewerPath, HostMessagesMakeTheRecordAndCompileShowsThePendulum) {
    sendFromHost("UpdateEnvironmentMessage");
    ASSERT_NE(record(), nullptr);
    EXPECT_EQ(MVS_EDITING, record()->getState());
    ASSERT_NE(record()->getViewer(), nullptr);
    compile(pendulumMachine());
    EXPECT_EQ(MVS_COMPILING, record()->getState());
    // The whole tree is compared as text, so a changed order of children, a missing node or a
    // different number format fails here as much as a wrong position.
    EXPECT_EQ(kPendulumScene, vis_test::print(record()->getViewer()->getRootGfx()));
    // The first build of an empty view with no stored camera fits it.
    EXPECT_EQ((std::vector<std::string>{"attach", "open pendulum", "detach", "attach", "fit"}), viewerCalls());
    // Node entries: the base's body node; each arm's body, hull, CG and three triads.
    EXPECT_EQ(1u, record()->getNodes().count(diagram.base));
    EXPECT_EQ(6u, record()->getNodes().count(diagram.body1));
    EXPECT_EQ(6u, record()->getNodes().count(diagram.body2));
    EXPECT_EQ(3u, record()->getObjects().size());
    // No "mech_gxdraw" appears among the calls: with a viewer in place the record does not draw
    // through the host function.
    EXPECT_EQ((std::vector<std::string>{"pvgx_set_guitemplate", "pvgx_set_guitemplate", "mech_import_viz_options"}),
              [] {
                  std::vector<std::string> names;
                  for (const auto& c : fm::mechHostCalls()) names.push_back(c.name);
                  return names;
              }());
    EXPECT_EQ("PM_VIS.MechFigVis", textOf(fm::mechHostCalls()[0].inputs[0].get()));
}

TEST_F(ViewerPath, ASecondMachineJoinsTheViewInTheOrderAdded) {
    // The second mechanism is drawn into the same model, so both machines end up in one record
    // although they are compiled by separate messages.
    const std::vector<double> single = drawSinglePendulum();
    sendFromHost("UpdateEnvironmentMessage");
    compile(pendulumMachine());
    machines.push_back(buildMachine(single));
    compile(machines.back());
    const std::string scene = vis_test::print(record()->getViewer()->getRootGfx());
    EXPECT_EQ(0u, scene.find(kPendulumScene));
    // The offset equals the length of the first scene, so the new arm starts exactly where the
    // pendulum's text ends: nothing is put in between and the first machine's nodes are not
    // rebuilt in another order.
    EXPECT_EQ(std::strlen(kPendulumScene),
              scene.find("  transform Arm B t=(0 -1 0)\n    hull Arm B points=2 color=(1 0 0)\n"));
    const std::vector<std::string> calls = viewerCalls();
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "fit")) << "later builds keep the camera";
    EXPECT_EQ(2, record()->getMachineCount());
}

TEST_F(ViewerPath, SendByBlockPathAndTheModelsOtherMessages) {
    OBInterface* o = obd::construct("MECH.UpdateEnvironmentMessage", {});
    // The target is given as a block path instead of a numeric handle, and the record is still the
    // one of the model that contains the block.
    cxArray* path = cxCreateString("pendulum/Upper arm");
    for (cxArray* result : obd::invoke(o, "send", {path})) cxDestroyArray(result);
    cxDestroyArray(path);
    OBInterface::dispose(o);
    ASSERT_NE(record(), nullptr) << "the block's model has the record";
    EXPECT_EQ(MVS_EDITING, record()->getState());
    InitializeModelMessage initialize;
    // Sent to a block's handle rather than the model's. The record stays in the editing state, so
    // this message does not move a record that is already set up.
    manager().sendMessage(initialize, diagram.body2);
    EXPECT_EQ(MVS_EDITING, record()->getState());
    // Visualizing neither on update nor during simulation closes and removes the record.
    switches().onUpdate = switches().duringSimulation = false;
    sendFromHost("UpdateEnvironmentMessage");
    EXPECT_EQ(nullptr, record());
    EXPECT_EQ(0u, manager().getNumRecords());
    // Messages that make no record go nowhere.
    StartModelMessage startNothing;
    manager().sendMessage(startNothing, model);
    EXPECT_EQ(nullptr, record());
}

TEST_F(ViewerPath, ReleasingAMachineDropsItsNodesBeforeItGoes) {
    sendFromHost("UpdateEnvironmentMessage");
    Machine* machine = pendulumMachine();
    compile(machine);
    // Makes sure there is something to drop; otherwise the checks for emptiness after the release
    // would prove nothing.
    ASSERT_FALSE(record()->getNodes().empty());
    MachineAnimationHook* hook = machine->getAnimationHook();
    EXPECT_EQ(1, hook->enabled);
    // The release detaches the machine but does not delete it, so the hook pointer taken above can
    // still be read afterwards to see that it was switched off and its arrays taken away.
    manager().releaseMachine(machine);
    EXPECT_TRUE(record()->getNodes().empty());
    EXPECT_TRUE(record()->getObjects().empty());
    EXPECT_EQ("model \n", vis_test::print(record()->getViewer()->getRootGfx()));
    EXPECT_EQ("redraw", viewerCalls().back());
    EXPECT_EQ(0, hook->enabled);
    EXPECT_EQ(nullptr, hook->positions);
    EXPECT_EQ(-1, hook->recordSlot);
}

// ---- Animation on the viewer path

struct FrameCase {
    // One run of the engine: times are the steps it reports, in order, and drawn lists the printed
    // times of the steps that should become frames. The options are texts because they are stored
    // as dialog parameters.
    const char* name;
    const char* sampleTime;
    const char* skipped;
    const char* delay;  // ms
    std::vector<double> times;
    std::vector<std::string> drawn;
};

class AnimationFrames : public ViewerPath, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(AnimationFrames, AreDrawnAsSampleTimeAndSkippedFramesSay) {
    // Set before the record is created and before the start, so that the animation begins with
    // these values.
    setParameters(model, {{"VisSampleTime", GetParam().sampleTime},
                          {"FramesToBeSkipped", GetParam().skipped},
                          {"AnimationDelay", GetParam().delay}});
    sendFromHost("UpdateEnvironmentMessage");
    Machine* machine = pendulumMachine();
    compile(machine);
    start();
    ASSERT_EQ(MVS_SIMULATING, record()->getState());
    EXPECT_EQ((std::vector<std::string>{"started"}), modelGfx()->events);
    MachineAnimationHook* hook = machine->getAnimationHook();
    EXPECT_EQ(2, hook->rotationFormat);
    EXPECT_EQ(0, hook->machineIndex);
    for (double t : GetParam().times) EXPECT_EQ(0, engineStep(machine, t, rotZ(90), t)) << t;
    EXPECT_EQ(GetParam().drawn, drawnTimes());
    // The number of expected frames also fixes the number of waits and of redraws. With one frame
    // skipped, steps 0, 0.1 and 0.2 draw twice, so a delay case expects two waits and two redraws,
    // not three.
    const std::size_t drawn = GetParam().drawn.size();
    if (std::strcmp(GetParam().delay, "0") == 0) {
        EXPECT_TRUE(ut::sleepCalls().empty());
    } else {
        ASSERT_EQ(drawn, ut::sleepCalls().size());
        EXPECT_EQ(1, ut::sleepCalls()[0].mode);
        // The option is in milliseconds and the wait in seconds, so "3" becomes 0.003.
        EXPECT_DOUBLE_EQ(0.003, ut::sleepCalls()[0].seconds);
    }
    const std::vector<std::string> calls = viewerCalls();
    EXPECT_EQ(static_cast<long>(drawn), std::count(calls.begin(), calls.end(), "redraw"));
}

// With one skipped frame, steps 1, 3 and 5 are drawn. With a sample time of 0.1, a step exactly on
// 0, 0.1 or 0.2 is not drawn, but the first one past it is: 0.05, then 0.12, then 0.21. The steps
// at 0.15 and 0.2 fall in an interval that already has its frame. A skip count of -1 acts like 0.
INSTANTIATE_TEST_SUITE_P(
    Options, AnimationFrames,
    ::testing::Values(
        FrameCase{"EveryStep", "-1", "0", "0", {0, 0.1, 0.2}, {"(0)", "(0.1)", "(0.2)"}},
        FrameCase{"EverySecondStep", "-1", "1", "0", {0, 0.1, 0.2, 0.3, 0.4}, {"(0)", "(0.2)", "(0.4)"}},
        FrameCase{"SampleTime", "0.1", "0", "0", {0, 0.05, 0.1, 0.12, 0.15, 0.2, 0.21}, {"(0.05)", "(0.12)", "(0.21)"}},
        FrameCase{"NegativeSkipCountsAsNone", "-1", "-1", "0", {0, 0.1}, {"(0)", "(0.1)"}},
        FrameCase{"DelayWaitsAfterEachFrame", "-1", "1", "3", {0, 0.1, 0.2}, {"(0)", "(0.2)"}}),
    [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// The engine's pose moves the body node: nine values column by column applied to the CG's
// rotation, and the position.
TEST_F(ViewerPath, TheEnginesPosesMoveTheBodies) {
    sendFromHost("UpdateEnvironmentMessage");
    Machine* machine = pendulumMachine();
    compile(machine);
    start();
    ASSERT_EQ(0, engineStep(machine, 0.5, rotZ(90), 0.25));
    // Bodies in the machine's order: the base, the upper arm, the lower arm.
    const std::string scene = vis_test::print(record()->getViewer()->getRootGfx());
    EXPECT_NE(std::string::npos, scene.find("  transform Base t=(0.25 0 0)\n")) << scene;
    EXPECT_NE(std::string::npos, scene.find("  transform Upper arm t=(0.25 -1 0)\n")) << scene;
    EXPECT_NE(std::string::npos, scene.find("  transform Lower arm t=(0.25 -2 0)\n")) << scene;
    // One block handle has several entries, six for an arm, in which the body node is one among
    // hull, CG and triads. The dynamic_cast picks it by type instead of relying on its place in
    // the range.
    auto range = record()->getNodes().equal_range(diagram.body1);
    mech::VisBodyData* upper = nullptr;
    for (auto it = range.first; it != range.second; ++it)
        if (auto* b = dynamic_cast<mech::VisBodyData*>(it->second)) upper = b;
    ASSERT_NE(upper, nullptr);
    double m[16];
    upper->getBodyTransform(m);
    // A 4x4 matrix stored column by column. The first column (0, 1, 0) is the body's x axis turned
    // to World y, and elements 12 to 14 hold the position (0.25, -1, 0). The printed scene shows
    // the translation alone, so the rotation is checked here.
    const double expected[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0.25, -1, 0, 1};
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(expected[k], m[k], 1e-12) << k;
    EXPECT_EQ((std::vector<std::string>{"started", "time (0.5)"}), modelGfx()->events);
    stop();
    EXPECT_EQ("stopped", modelGfx()->events.back());
}

TEST_F(ViewerPath, WithTwoMachinesAFrameWaitsForBoth) {
    const std::vector<double> single = drawSinglePendulum();
    sendFromHost("UpdateEnvironmentMessage");
    Machine* first = pendulumMachine();
    compile(first);
    machines.push_back(buildMachine(single));
    Machine* second = machines.back();
    compile(second);
    start();
    // Machines are numbered in the order they were compiled into the record, starting with 0.
    EXPECT_EQ(1, second->getAnimationHook()->machineIndex);
    // Shifting by two leaves bits 0 and 1 clear, one for each machine, and sets the 62 above them.
    EXPECT_EQ(~uint64_t(0) << 2, record()->getFrameMask());
    EXPECT_EQ(0, engineStep(first, 0.1));
    EXPECT_TRUE(drawnTimes().empty()) << "the second machine has not reported";
    EXPECT_EQ(0, engineStep(second, 0.1));
    EXPECT_EQ((std::vector<std::string>{"(0.1)"}), drawnTimes());
    // The frame at 0.1 has been drawn, so the waiting starts over: the second machine's report for
    // 0.2 adds nothing until the first one reports too.
    EXPECT_EQ(0, engineStep(second, 0.2));
    EXPECT_EQ(1u, drawnTimes().size());

    // Pause and continue reach the record once, through the first machine only.
    MachineAnimationHook* h0 = first->getAnimationHook();
    MachineAnimationHook* h1 = second->getAnimationHook();
    // Of the four calls, two take effect. The one through the second machine is ignored, and so is
    // the -1 through the first; then 0 pauses and 1 continues.
    EXPECT_EQ(0, h1->pauseContinue(h1, 0));
    EXPECT_EQ(0, h0->pauseContinue(h0, -1));
    EXPECT_EQ(0, h0->pauseContinue(h0, 0));
    EXPECT_EQ(0, h0->pauseContinue(h0, 1));
    EXPECT_EQ((std::vector<std::string>{"started", "time (0.1)", "paused", "continued"}), modelGfx()->events);
}

// The hooks point into the record's animation records: once the record leaves the compile
// (downwards), is compiled again or goes, the engine must not write through them.
TEST_F(ViewerPath, ARecompileDisablesTheOldHooks) {
    sendFromHost("UpdateEnvironmentMessage");
    Machine* first = pendulumMachine();
    compile(first);
    start();
    // The hook belongs to the machine, which the fixture keeps until TearDown, so the pointer
    // stays readable after the record has dropped the machine.
    MachineAnimationHook* hook = first->getAnimationHook();
    ASSERT_EQ(1, hook->enabled);
    const int64_t slot = record()->getSlot();
    EXPECT_EQ(slot, hook->recordSlot);
    // Index 1 is the upper arm because the base comes first in the body bin. The address
    // comparison shows that the engine writes straight into the record's own storage, without a
    // copy in between.
    EXPECT_EQ(&record()->getAnimationRecords().at(diagram.body1).Pos[0], hook->positions[1]);
    EXPECT_EQ(&record()->getAnimationRecords().at(diagram.body1).Rot[0], hook->rotations[1]);
    // Leaving the simulation takes the state back to editing, clears the arrays in the hook and
    // gives up the record's slot, which is why both slot numbers read -1 below.
    stop();
    EXPECT_EQ(MVS_EDITING, record()->getState());
    EXPECT_EQ(0, hook->enabled);
    EXPECT_EQ(nullptr, hook->positions);
    EXPECT_EQ(nullptr, hook->rotations);
    EXPECT_EQ(nullptr, hook->time);
    EXPECT_EQ(-1, hook->recordSlot);
    EXPECT_EQ(-1, record()->getSlot());

    // The next compile shows another machine; the first one's hook stays off.
    Machine* second = pendulumMachine();
    compile(second);
    EXPECT_EQ(0, hook->enabled);
    EXPECT_EQ(1, second->getAnimationHook()->enabled);
    // Index 0 and a machine count of 1 show that the record forgot the first machine at the stop
    // instead of adding the second one behind it.
    EXPECT_EQ(0, second->getAnimationHook()->machineIndex);
    EXPECT_EQ(1, record()->getMachineCount());

    // A reused machine is registered afresh: its arrays point into the new records.
    stop();
    // The same machine object goes through compile a second time. Its hook was cleared by the
    // stop, so the valid pointers seen below can only come from this compile.
    compile(second);
    start();
    MachineAnimationHook* again = second->getAnimationHook();
    ASSERT_EQ(1, again->enabled);
    EXPECT_EQ(&record()->getAnimationRecords().at(diagram.body2).Pos[0], again->positions[2]);
    EXPECT_EQ(0, engineStep(second, 1.0));

    // The record goes: so do the hooks' arrays.
    sendFromHost("CloseMessage");
    EXPECT_EQ(nullptr, record());
    EXPECT_EQ(0, again->enabled);
    EXPECT_EQ(nullptr, again->positions);
}

TEST_F(ViewerPath, NoSlotWithoutVisualizationDuringSimulation) {
    // Off in the compile message's environment and in the host function's answer alike, so that
    // the two sources of the setting agree.
    environment.VisDuringSimulation = false;
    switches().duringSimulation = false;
    sendFromHost("UpdateEnvironmentMessage");
    Machine* machine = pendulumMachine();
    CompileMachineMessage message(machine, &environment, true);
    manager().sendMessage(message, model);
    EXPECT_EQ(MVS_COMPILING, record()->getState());
    // Without a slot there is nowhere for the engine to report to, so the hook stays disabled even
    // though the machine's three bodies are in the view.
    EXPECT_EQ(-1, record()->getSlot());
    EXPECT_EQ(0, machine->getAnimationHook()->enabled);
    EXPECT_EQ(3u, record()->getObjects().size()) << "shown, not animated";
    // Without the update switch either, a compiled machine is not for the view.
    environment.VisOnUpdateDiagram = false;
    Machine* other = pendulumMachine();
    CompileMachineMessage ignored(other, &environment, true);
    // The message is only asked here, not sent: with both switches off it would not bring a record
    // into being.
    EXPECT_FALSE(ignored.createsRecord());
    EXPECT_EQ("CompileMachineMessage:pendulum/Ground", std::string(ignored.getName().c_str()));
}

// ---- The engine's callbacks

TEST(AnimationCallbacks, SlotsOutsideTheTableAreRefused) {
    ut::captureOutput(true);
    MachineAnimationHook hook{};
    hook.machineIndex = 0;
    double time = 0;
    hook.time = &time;
    // The results differ by kind of slot. -1 marks a disabled hook and gives 0, as does a valid
    // index whose entry is empty, while numbers outside the table give 1.
    hook.recordSlot = -1;
    EXPECT_EQ(0, animationStepCallback(&hook)) << "a disabled hook's report is ignored";
    hook.recordSlot = kAnimationTableSize - 1;
    EXPECT_EQ(0, animationStepCallback(&hook)) << "an empty entry";
    EXPECT_EQ(0, pauseContinueCallback(&hook, 0));
    // The first index past the end, the first number below the disabled mark, and one far beyond
    // the table.
    for (int32_t slot : {kAnimationTableSize, -2, 1 << 30}) {
        hook.recordSlot = slot;
        EXPECT_EQ(1, animationStepCallback(&hook)) << slot;
        EXPECT_EQ(1, pauseContinueCallback(&hook, 1)) << slot;
    }
    EXPECT_EQ(0, animationStepCallback(nullptr));
    ut::captureOutput(false);
}

TEST(AnimationClasses, RecordsAreReadOnlyHostObjects) {
    ut::captureOutput(true);
    EXPECT_STREQ("VectorAngleAnimationRec", getAnimationClass(0)->getName());
    EXPECT_STREQ("Transform3AnimationRec", getAnimationClass(1)->getName());
    // Asking twice yields the same pointer, so the class description is made once and shared, not
    // built per call.
    EXPECT_EQ(getAnimationClass(1), getAnimationClass(1));
    EXPECT_TRUE(raisesAssertion([] { getAnimationClass(2); }));
    AnimationRec record{{1, 2, 3}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    // The host object wraps the record on the stack, so the record has to outlive it. Reading Pos
    // gives a new array with the three numbers, which the test destroys.
    OBInterface object(&record, getAnimationClass(1), nullptr);
    cxArray* pos = obd::get(&object, "Pos");
    ASSERT_NE(pos, nullptr);
    ASSERT_EQ(3u, cxGetNumberOfElements(pos));
    EXPECT_EQ(2.0, cxGetPr(pos)[1]);
    cxDestroyArray(pos);
    cxArray* value = cxCreateDoubleMatrix(1, 3, cxREAL);
    // The refusal reaches the caller as a host error with this identifier. The value array stays
    // with the test, which destroys it after the failed attempt.
    EXPECT_EQ("OBD:property:SetAccessDenied", corvex_standin::hostErrorId([&] { obd::set(&object, "Pos", value); }));
    cxDestroyArray(value);
    ut::captureOutput(false);
}

// ---- View nodes

struct GeometryCase {
    // A mix of model options and lower-arm settings, and the lines the printed scene must and must
    // not contain. The upper arm keeps its defaults, so a case can show that a setting touches one
    // body and not the other.
    const char* name;
    Texts modelOptions;
    std::vector<std::pair<std::string, std::string>> lowerArm;  // dialog texts of the lower arm
    std::vector<std::string> present;
    std::vector<std::string> absent;
    bool warned;        // the missing-file warning
    bool existingFile;  // the lower arm's graphics file is a file that exists
};

class GeometryChoice : public ViewerPath, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(GeometryChoice, FollowsModeOverrideAndFile) {
    // Options and dialog texts go in before the machine is built and compiled, since the blocks'
    // parameters are read then.
    setParameters(model, GetParam().modelOptions);
    for (const auto& t : GetParam().lowerArm) fm::setDialogText(diagram.body2, t.first, t.second);
    std::string file;
    if (GetParam().existingFile) {
        // A graphics file that exists, named by its full path.
        file = (std::filesystem::path(::testing::TempDir()) / ("arm_" + std::to_string(::getpid()) + ".stl"))
                   .lexically_normal()
                   .string();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the compile looks for it. The process number in the name keeps parallel test runs
        // from using the same file.
        std::ofstream(file) << "solid arm\n";
        fm::setDialogText(diagram.body2, "GraphicsFileName", file);
    }
    sendFromHost("UpdateEnvironmentMessage");
    compile(pendulumMachine());
    std::string scene = vis_test::print(record()->getViewer()->getRootGfx());
    if (!file.empty()) {
        std::filesystem::remove(file);
        const std::size_t at = scene.find(file);
        if (at != std::string::npos) scene.replace(at, file.size(), "<file>");
    }
    // Wanted lines are searched with their line end, so trailing extra text makes them fail.
    // Unwanted ones are searched without it, so that a mere beginning such as "hull" is enough to
    // catch them.
    for (const std::string& line : GetParam().present) EXPECT_NE(std::string::npos, scene.find(line + "\n")) << line << "\n" << scene;
    for (const std::string& line : GetParam().absent) EXPECT_EQ(std::string::npos, scene.find(line)) << line << "\n" << scene;
    bool warned = false;
    for (const auto& w : fm::warnings()) warned = warned || w.id == CC_NotValidVisFile;
    EXPECT_EQ(GetParam().warned, warned);
}

// An override in the model beats the body's own mode, and a missing file falls back to the model
// default with a warning. The ellipsoid has the body's inertia: for the 2 kg upper arm, 2/5 *
// (0.644528² + 0.0353553²) is about 0.1667, the 2 * 1² / 12 of a 1 m rod.
INSTANTIATE_TEST_SUITE_P(
    Bodies, GeometryChoice,
    ::testing::Values(
        GeometryCase{"EllipsoidOverride",
                     {{"OVRRIDBodyVisualizationType", "EQELLIPSOID"}},
                     {},
                     {"    ellipsoid Upper arm r=(0.0353553 0.644528 0.0353553)"},
                     {"hull"},
                     false,
                     false},
        GeometryCase{"EllipsoidMode",
                     {},
                     {{"GraphicsMode", "EQELLIPSE"}},
                     {"    ellipsoid Lower arm r=(0.05 0.643558 0.05)", "    hull Upper arm points=2 color=(1 0 0)"},
                     {},
                     false,
                     false},
        GeometryCase{"MissingFileFallsBackToTheModelDefault",
                     {{"MDLBodyVisualizationType", "Equivalent ellipsoid from mass properties"}},
                     {{"GraphicsMode", "GFXFILE"}, {"GraphicsFileName", "no_such_arm.stl"}},
                     {"    ellipsoid Lower arm r=(0.05 0.643558 0.05)"},
                     {"file "},
                     true,
                     false},
        GeometryCase{"FileFoundByItsPath",
                     {},
                     {{"GraphicsMode", "GFXFILE"}},
                     {"    transform  t=(0 0 0)", "      file Lower arm <file> color=(1 0 0)",
                      "    cg CG of Lower arm size=(1)"},
                     {"hull Lower arm"},
                     false,
                     true},
        GeometryCase{"HullOverrideBeatsTheFile",
                     {{"OVRRIDBodyVisualizationType", "CONVHULL"}},
                     {{"GraphicsMode", "GFXFILE"}},
                     {"    hull Lower arm points=2 color=(1 0 0)"},
                     {"file "},
                     false,
                     false},
        GeometryCase{"OnlyPortFrames",
                     {{"ShowOnlyPortCS", "on"}},
                     {{"WorkingFrames", mechdiagram::frameRecord("CS1", "[0 -1 0]") + "#" +
                                            "Left$CS2$[0 -2 0]$WORLD$WORLD$m$[0 0 0]$Euler X-Y-Z$deg$WORLD$true$none"}},
                     {"      triad CS2 of Lower arm q=(1 0 0 0) t=(0 -0.5 0)"},
                     {"triad CS1 of Lower arm", "triad CG of Lower arm"},
                     false,
                     false}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.name); });

// Receiver for node signals. It has two methods because transformChanged passes no argument while
// childRemoved passes the child; both add to the same count.
struct Counter {
    void count() { ++calls; }
    void countChild(pm_vis::DataI*) { ++calls; }
    int calls = 0;
};

// An upper arm whose CG is turned 90 degrees about z.
class TurnedBody : public MachineViewTest {
protected:
    void SetUp() override {
        // The base class draws the diagram first. The CG is then turned in the dialog before the
        // machine is built, because building reads the values and a later change would not reach
        // the compiled body.
        MachineViewTest::SetUp();
        fm::setDialogNumbers(diagram.body1, "CGRot", {0, 0, 90});
        fm::setDialogText(diagram.body1, "CG", "Left$CG$[0 -0.5 0]$WORLD$WORLD$m$[0 0 90]$Euler X-Y-Z$deg$WORLD$false$none");
        machine = pendulumMachine();
        for (MechObj* o : machine->getBin(BODY))
            if (o->getHandle() == diagram.body1) upper = static_cast<CBody*>(o);
        // A fatal failure in SetUp keeps the test body from running, so the tests may use upper
        // without checking it.
        ASSERT_NE(upper, nullptr);
    }
    Machine* machine = nullptr;
    CBody* upper = nullptr;
};

TEST_F(TurnedBody, FramesAreSeenFromTheCG) {
    // Working frame 0 is the CG, so index 1 is CS1 and 2 is CS2. The same index names the frame in
    // the node.
    mech::VisTriadData cs1(upper, upper->getWorkingFrames()[1], 1);
    EXPECT_EQ("CS1 of Upper arm", cs1.getName());
    math3d::Transform3 f;
    ASSERT_TRUE(cs1.getFrame(f));
    // CS1 lies 0.5 m above the CG in World: along the CG's own x.
    EXPECT_NEAR(0.5, f.t.x, 1e-12);
    EXPECT_NEAR(0.0, f.t.y, 1e-12);
    // Seen from a CG turned by +90 degrees, an unturned frame is turned by -90 about z. Its
    // quaternion is (cos 45°, 0, 0, -sin 45°), hence the negative z part.
    EXPECT_NEAR(std::sqrt(0.5), f.q.w, 1e-12);
    EXPECT_NEAR(-std::sqrt(0.5), f.q.z, 1e-12);
    mech::VisHullGeomData hull(upper);
    pmu::vector<math3d::Vector3> points;
    ASSERT_TRUE(hull.getPoints(points));
    ASSERT_EQ(2u, points.size());
    // CS1 is 0.5 m above the CG and CS2 0.5 m below. World y is the CG's own x here, so the hull
    // points lie at +0.5 and -0.5 in x instead of y.
    EXPECT_NEAR(0.5, points[0].x, 1e-12);
    EXPECT_NEAR(-0.5, points[1].x, 1e-12);
}

TEST_F(TurnedBody, AnEnginePoseTurnsTheCGRotation) {
    mech::VisBodyData node(upper);
    double m[16];
    node.getBodyTransform(m);
    EXPECT_NEAR(1.0, m[1], 1e-12) << "x of the CG points along World y";
    EXPECT_NEAR(-0.5, m[13], 1e-12);
    Counter counter;
    pm_vis::Slot<Counter, void> slot(&counter, &Counter::count);
    node.transformChanged.connect(slot);
    // The engine's rotation is combined with the one the CG already has: -90 degrees on top of +90
    // gives the identity. A pose that replaced the CG's rotation would leave a turned matrix.
    const std::vector<double> back = rotZ(-90);
    const double at[3] = {1, 2, 3};
    node.setBodyPose(back.data(), at);
    // Rotation and position arrive in one call and raise the signal once, not once for each part.
    EXPECT_EQ(1, counter.calls);
    node.getBodyTransform(m);
    const double expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(expected[k], m[k], 1e-12) << k;
    // Frames are seen from the current pose: CS1 stays at the World origin.
    math3d::Transform3 cs1;
    node.getFrameTransform(1, cs1);
    // CS1 stays at the World origin while the CG is now at (1, 2, 3) without rotation, so the
    // origin seen from the CG is (-1, -2, -3).
    EXPECT_NEAR(-1.0, cs1.t.x, 1e-12);
    EXPECT_NEAR(-2.0, cs1.t.y, 1e-12);
    EXPECT_NEAR(-3.0, cs1.t.z, 1e-12);
    ut::captureOutput(true);
    // The arm has three frames, 0 to 2, so 3 is the first index past the end and must raise an
    // assertion instead of reading beyond the list.
    EXPECT_TRUE(raisesAssertion([&] { node.getFrameTransform(3, cs1); }));
}

TEST_F(TurnedBody, RemovingARangeStopsAtTheLastChild) {
    mech::VisBodyData node(upper);
    for (int k = 0; k < 3; ++k) node.add(new pm_vis::GroupData(true));
    Counter counter;
    pm_vis::Slot1<Counter, void, pm_vis::DataI*> slot(&counter, &Counter::countChild);
    node.childRemoved.connect(slot);
    // The range starts at child 1 and asks for 100, but two children follow, so it ends with the
    // last one. The signal comes once per removed child, giving 2, and child 0 remains.
    EXPECT_TRUE(node.remove(1, 100, true));
    EXPECT_EQ(2, counter.calls);
    EXPECT_EQ(1u, node.numPrimaryChildren());
    EXPECT_EQ(0u, node.numSecondaryChildren());
    EXPECT_EQ("Upper arm", node.getName());
    mech::VisCenterOfMassData cg(upper);
    EXPECT_EQ("CG of Upper arm", cg.getName());
    mech::VisInertiaGeomData inertia(upper);
    EXPECT_EQ(2.0, inertia.getMass());
}

TEST_F(ViewerPath, SelectingANodeHighlightsItsBlockWhenTheModelSaysSo) {
    sendFromHost("UpdateEnvironmentMessage");
    compile(pendulumMachine());
    // Takes whichever node comes first for the block. The test does not care which kind it is,
    // since what counts is the block handle passed to the host.
    auto range = record()->getNodes().equal_range(diagram.body2);
    ASSERT_NE(range.first, range.second);
    pm_vis::DataI* node = range.first->second;
    node->doOnSelect();
    node->doOnDeSelect();
    std::vector<std::string> modes;
    for (const auto& c : fm::mechHostCalls())
        if (c.name == "mech_hilite_system") {
            EXPECT_EQ(diagram.body2, cxGetScalar(c.inputs[0].get()));
            modes.push_back(textOf(c.inputs[1].get()));
        }
    // Selecting sends "different" and deselecting "none", both for the block that owns the node.
    EXPECT_EQ((std::vector<std::string>{"different", "none"}), modes);
}

// ---- The window path: the host drawing function "mech_gxdraw"

// The "Handle" of every body object in the struct's "Body" field.
std::vector<double> bodyHandles(const cxArray* argument) {
    // Stays empty when the argument is null, not a struct, or has no "Body" field, so a failed
    // lookup shows up as a wrong list and not as a crash. Each handle is read into a new array
    // that is destroyed right away.
    std::vector<double> handles;
    const cxArray* bodies = argument && cxIsStruct(argument) ? cxGetField(argument, 0, "Body") : nullptr;
    if (!bodies) return handles;
    for (std::size_t k = 0; k < cxGetNumberOfElements(bodies); ++k) {
        cxArray* h = obd::get(static_cast<OBInterface*>(cxGetObjects(bodies)[k]), "Handle");
        handles.push_back(cxGetScalar(h));
        cxDestroyArray(h);
    }
    return handles;
}

const fm::MechHostCall* lastDraw(const char* command) {
    // The loop runs to the end, so a later call with the same command replaces an earlier one. The
    // pointer leads into the recorded list and is meant for use before further host calls are
    // made. It is null if the command was not sent, which callers do not check.
    const fm::MechHostCall* found = nullptr;
    for (const auto& c : fm::mechHostCalls())
        if (c.name == "mech_gxdraw" && c.inputs.size() > 1 && textOf(c.inputs[1].get()) == command) found = &c;
    return found;
}

using WindowPath = MachineViewTest;

TEST_F(WindowPath, CommandsFollowTheModelFromEditingToSimulatingAndBack) {
    sendFromHost("UpdateEnvironmentMessage");
    ASSERT_NE(record(), nullptr);
    EXPECT_EQ(nullptr, record()->getViewer());
    EXPECT_EQ((std::vector<std::string>{"openwindow", "config"}), drawCommands());
    const fm::MechHostCall* open = lastDraw("openwindow");
    // The host is asked to open a window while the record has none, so the first argument is
    // empty. The number the host returned, 1, is passed as the window in the "config" call that
    // follows.
    EXPECT_EQ(0u, cxGetNumberOfElements(open->inputs[0].get())) << "no window yet";
    EXPECT_EQ(model, cxGetScalar(open->inputs[2].get()));
    const cxArray* config = lastDraw("config")->inputs[2].get();
    EXPECT_EQ("qhull", textOf(cxGetField(config, 0, "displayBody")));
    EXPECT_EQ("on", textOf(cxGetField(config, 0, "displayFrames")));
    EXPECT_EQ(1.0, cxGetScalar(lastDraw("config")->inputs[0].get())) << "the window the host opened";

    Machine* machine = pendulumMachine();
    compile(machine);
    EXPECT_EQ(2u, drawCommands().size()) << "compiling draws nothing yet";
    start();
    EXPECT_EQ(MVS_SIMULATING, record()->getState());
    // The bodies are handed to the host at the start, not at the compile: the old drawing is
    // cleared, the bodies are added, and then the animation is set up for them.
    EXPECT_EQ((std::vector<std::string>{"openwindow", "config", "deleteall", "addblock", "animationsetup"}),
              drawCommands());
    EXPECT_EQ((std::vector<double>{diagram.base, diagram.body1, diagram.body2}),
              bodyHandles(lastDraw("addblock")->inputs[2].get()));
    const cxArray* objects = record()->getAnimationObjects();
    ASSERT_NE(objects, nullptr);
    ASSERT_EQ(3u, cxGetNumberOfElements(objects)) << "one per body the host shows";

    // The x of 4 appears nowhere else in the diagram, so finding it through the host object below
    // shows that the object reads the record the engine wrote.
    ASSERT_EQ(0, engineStep(machine, 0.5, rotZ(0), 4.0));
    EXPECT_EQ("animation", drawCommands().back());
    // The objects read the records the engine wrote: the upper arm is the second body.
    cxArray* pos = obd::get(static_cast<OBInterface*>(cxGetObjects(objects)[1]), "Pos");
    EXPECT_EQ(4.0, cxGetPr(pos)[0]);
    EXPECT_EQ(-1.0, cxGetPr(pos)[1]);
    cxDestroyArray(pos);
    MachineAnimationHook* hook = machine->getAnimationHook();
    hook->pauseContinue(hook, 0);
    hook->pauseContinue(hook, 1);
    stop();
    EXPECT_EQ(MVS_EDITING, record()->getState());
    // Kept in a variable because drawCommands() returns a new vector on each call; begin and end
    // of a range have to come from the same one.
    const std::vector<std::string> commands = drawCommands();
    EXPECT_EQ((std::vector<std::string>{"animation", "pausesimulation", "continuesimulation", "stopsimulation"}),
              std::vector<std::string>(commands.end() - 4, commands.end()));
    // The host objects wrap the animation records, so they go when the simulation ends, together
    // with the hook's arrays.
    EXPECT_EQ(nullptr, record()->getAnimationObjects());
    EXPECT_EQ(0, hook->enabled);

    sendFromHost("CloseMessage");
    EXPECT_EQ(nullptr, record());
    const std::vector<std::string> all = drawCommands();
    EXPECT_EQ((std::vector<std::string>{"deleteall", "closewindow"}), std::vector<std::string>(all.end() - 2, all.end()));
}

TEST_F(WindowPath, AnAnimationHandleWithoutRecordStopsTheStart) {
    sendFromHost("UpdateEnvironmentMessage");
    compile(pendulumMachine());
    // The host's window shows a body the record does not animate.
    interp::define("mech_gxdraw", [](int, cxArray** plhs, int nrhs, cxArray** prhs) {
        if (nrhs > 1 && textOf(prhs[1]) == "animationsetup") plhs[0] = cxCreateDoubleScalar(4242);
    });
    ut::captureOutput(true);
    PMAssertion* assertion = nullptr;
    try {
        start();
    } catch (PMAssertion* a) {
        // Assertions are thrown as pointers, so whoever catches one has to delete it, as the test
        // does below.
        assertion = a;
    }
    ASSERT_NE(assertion, nullptr);
    delete assertion;
    // The start got past compiling but not into the simulation, so no frames can be drawn from a
    // half-prepared record.
    EXPECT_EQ(MVS_UPDATING, record()->getState());
}

TEST_F(WindowPath, TheVisualizationIdIsTheWindow) {
    auto gateway = fm::featureGateway("KinetraGetVisualizationId");
    ASSERT_NE(gateway, nullptr);
    auto id = [&](double handle) {
        cxArray* in = cxCreateDoubleScalar(handle);
        const cxArray* ins[1] = {in};
        cxArray* out[1] = {nullptr};
        gateway(1, out, 1, ins);
        cxDestroyArray(in);
        // The numbers are copied before the result array is destroyed. An empty vector means that
        // the function returned an empty array, as it does without a record or for an unknown
        // handle.
        std::vector<double> values(cxGetPr(out[0]), cxGetPr(out[0]) + cxGetNumberOfElements(out[0]));
        cxDestroyArray(out[0]);
        return values;
    };
    EXPECT_TRUE(id(model).empty()) << "no record";
    sendFromHost("UpdateEnvironmentMessage");
    // Asked with a block's handle, it answers for the model the block belongs to.
    EXPECT_EQ((std::vector<double>{1.0}), id(diagram.body1));
    EXPECT_TRUE(id(4242.0).empty());
}

TEST_F(ViewerPath, TheVisualizationIdOfAViewerIsMinusOne) {
    sendFromHost("UpdateEnvironmentMessage");
    cxArray* id = manager().getVisualizationId(model);
    ASSERT_EQ(1u, cxGetNumberOfElements(id));
    // A viewer has no host window number, and -1 tells this case apart from the empty answer given
    // when there is no record.
    EXPECT_EQ(-1.0, cxGetScalar(id));
}

using mechtest::EditMessage;

struct Captured {
    std::vector<double> handles;
    std::vector<double> blocks;
};
// Static storage because the capture lambda has no captures: the test leaves the block list here,
// and the lambda leaves the handles it was asked for.
Captured& captured() {
    static Captured c;
    return c;
}

TEST_F(WindowPath, EditsWaitForTheCommandDistributor) {
    // Cleared first, since the contents survive from one run of a test to the next within the
    // process.
    captured() = Captured();
    captured().blocks = diagram.blocks;
    setVisMachineCapture([](double handle) -> Machine* {
        captured().handles.push_back(handle);
        return buildMachine(captured().blocks);
    });
    sendFromHost("UpdateEnvironmentMessage");
    // The first number is the edited block and the second the deleted one, with -1 for none. So
    // the first message edits the upper arm, and the second edits the lower arm and deletes a
    // joint.
    EditMessage first(diagram.body1, -1), second(diagram.body2, diagram.joint2);
    manager().sendMessage(first, model);
    manager().sendMessage(second, diagram.body2);
    EXPECT_EQ(1, interp::postedRequests()) << "one request for the queue";
    // Two entries wait behind the single posted request. The second message was sent to a block,
    // yet its entry holds the model's handle like the first.
    EXPECT_EQ((std::vector<double>{model, model}), std::vector<double>(manager().getPending().begin(), manager().getPending().end()));
    EXPECT_EQ(2u, drawCommands().size()) << "nothing drawn before the request runs";

    EXPECT_EQ(1, interp::runPendingRequests());
    EXPECT_TRUE(interp::requestFailures().empty());
    EXPECT_TRUE(manager().getPending().empty());
    EXPECT_EQ((std::vector<std::string>{"openwindow", "config", "deleteblock", "deleteblock", "addblock"}),
              drawCommands());
    const auto& calls = fm::mechHostCalls();
    std::vector<const fm::MechHostCall*> blocks;
    for (const auto& c : calls)
        if (c.name == "mech_gxdraw" && textOf(c.inputs[1].get()).find("block") != std::string::npos) blocks.push_back(&c);
    ASSERT_EQ(3u, blocks.size());
    // The deleted joint goes out on its own and first. After that the whole machine is taken out
    // and added again with its current bodies, since the edit may have changed more than one of
    // them.
    EXPECT_EQ((std::vector<double>{diagram.joint2}), bodyHandles(blocks[0]->inputs[2].get())) << "the deleted block";
    const std::vector<double> bodies = {diagram.base, diagram.body1, diagram.body2};
    EXPECT_EQ(bodies, bodyHandles(blocks[1]->inputs[2].get()));
    EXPECT_EQ(bodies, bodyHandles(blocks[2]->inputs[2].get()));
    // One machine answers for both edited blocks of the same mechanism.
    EXPECT_EQ((std::vector<double>{diagram.body1}), captured().handles);

    // The dequeue feature processes the queue at once; the request then finds it empty.
    EditMessage third(-1, diagram.body1);
    manager().sendMessage(third, model);
    fm::featureGateway("KinetraVisualizationDequeue")(0, nullptr, 0, nullptr);
    EXPECT_EQ("deleteblock", drawCommands().back());
    const std::size_t drawn = drawCommands().size();
    // The request posted with the third message still runs, but its work was done by the dequeue,
    // so the number of drawing commands stays the same.
    EXPECT_EQ(1, interp::runPendingRequests());
    EXPECT_EQ(drawn, drawCommands().size());
}

TEST_F(WindowPath, EditedBlocksWithoutCaptureAreDropped) {
    sendFromHost("UpdateEnvironmentMessage");
    EditMessage edit(diagram.body1, -1);
    manager().sendMessage(edit, model);
    // The request runs, but with no capture function there is no machine to take the block's new
    // look from, so the edit ends without a drawing command.
    interp::runPendingRequests();
    EXPECT_EQ((std::vector<std::string>{"openwindow", "config"}), drawCommands());
}

TEST_F(WindowPath, AModelUpdateRequestCallsTheHost) {
    // No record is needed for this: the call just queues a request, and the host function is
    // called when the queue runs, with the model's handle as its input.
    postModelUpdateRequest(model);
    EXPECT_EQ(1u, interp::pendingRequests());
    EXPECT_EQ(1, interp::runPendingRequests());
    ASSERT_EQ(1u, fm::mechHostCalls().size());
    EXPECT_EQ("mech_update", fm::mechHostCalls()[0].name);
    EXPECT_EQ(model, cxGetScalar(fm::mechHostCalls()[0].inputs[0].get()));
    // A failing host update has nowhere to go: the request ends quietly.
    interp::define("mech_update", [](int, cxArray**, int, cxArray**) { cxErrMsgIdAndTxt("Test:update", "No model."); });
    postModelUpdateRequest(model);
    // The request counts as run although the host function raised an error, and the failure list
    // stays empty, so the error does not reach the queue.
    EXPECT_EQ(1, interp::runPendingRequests());
    EXPECT_TRUE(interp::requestFailures().empty());
}

TEST_F(WindowPath, DiagnosticsNarrateMessagesStatesAndCommands) {
    cxArray* on = cxCreateDoubleScalar(1);
    const cxArray* in[1] = {on};
    fm::featureGateway("KinetraVisualizationDiagnostics")(0, nullptr, 1, in);
    cxDestroyArray(on);
    EXPECT_TRUE(visDiagnosticsOn());
    // Drops what was printed before, so the lines found below come from this one message. The loop
    // checks that each line is present but not where it stands.
    ut::clearCapturedOutput();
    sendFromHost("UpdateEnvironmentMessage");
    const std::string& out = ut::capturedOutput();
    for (const char* line : {"Sending message UpdateEnvironmentMessage to pendulum\n",
                             "Adjusting state of pendulum to MVS_UNCONFIGURED\n",
                             "Sending command openwindow to pendulum\n",
                             "Adjusting state of pendulum to MVS_EDITING\n",
                             "Sending command config to pendulum\n",
                             "Sent message UpdateEnvironmentMessage to pendulum\n"})
        EXPECT_NE(std::string::npos, out.find(line)) << line << out;
}

TEST(MechVisTexts, CommandsAndStates) {
    const char* const commands[] = {"openwindow", "config", "addblock", "deleteblock", "editblock", "deleteall",
                                    "animationsetup", "closewindow", "animation", "pausesimulation",
                                    "continuesimulation", "stopsimulation"};
    // The texts are indexed by command number, so this list has to keep the order of the
    // enumeration. A command added there needs its text here as well, or the loop would read past
    // the array.
    for (int k = 0; k < MVC_NCMDS; ++k) EXPECT_STREQ(commands[k], mechVisCommandText(k));
    EXPECT_EQ(nullptr, mechVisCommandText(MVC_UNKNOWN_CMD));
    // The count itself is the first number without a text. It gives null like the unknown command,
    // and so does state number 6 below.
    EXPECT_EQ(nullptr, mechVisCommandText(MVC_NCMDS));
    EXPECT_STREQ("MVS_CLOSED", mechVisStateName(MVS_CLOSED));
    EXPECT_STREQ("MVS_SIMULATING", mechVisStateName(MVS_SIMULATING));
    EXPECT_EQ(nullptr, mechVisStateName(6));
}

}  // namespace
