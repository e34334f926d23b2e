// The library as the host uses it, loaded by module name ("mech_compiler"): the function table,
// the "Mechanical" domain's registration, compiles of a model holding the pendulum and the
// four-bar driven through the domain's callbacks, machine reuse between compiles, the
// compilation handlers, the model manager's features and the back door.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/kinetra.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/ut.hpp"
#include "flowmara/flowmara.hpp"
#include "mech/codegen/CompilerExports.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/EngineRecords.h"
#include "mech/data/MachineAnimationHook.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/ModelEnvironment.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/host/CompilationHandler.hpp"
#include "mech/host/CompileCallbacks.hpp"
#include "mech/host/ModelManager.hpp"
#include "mech/host/ModelRecord.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/kernel/MechObj.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/testsupport/MechanismDiagrams.hpp"
#include "mech/testsupport/RaisedErrors.hpp"
#include "mech/view/MechVisManager.hpp"
#include "mech/view/MechVisRec.hpp"
#include "HostModuleFixture.hpp"
#include "vis/testsupport/VisTestGfx.hpp"
#include "mech/testsupport/ModelOptionTexts.hpp"
#include "VisEditMessage.hpp"

namespace hosttest {
namespace {

namespace obd = corvex_standin::obd;

// The other tests address the functions by these row numbers: host.call(0, ...) reaches
// visualizeModel and host.call(1, ...) the domain registration, so swapping the rows breaks nearly
// the whole suite.
TEST_F(HostModule, TheTableHasTwoRowsAndTheViewGatewayFirst) {
    ASSERT_EQ(2u, host.rowCount());
    // The address in the loaded table is compared with the address this binary links to. Equality
    // means both sides run the same copy of the function, and the tests below depend on that when
    // they inspect singletons such as ModelManager::instance() directly.
    EXPECT_EQ(reinterpret_cast<void*>(&visualizeModel), reinterpret_cast<void*>(host.table().rows[0]));
    EXPECT_NE(host.table().rows[0], host.table().rows[1]);
}

// The exact log of domain calls that one registration leaves, compared entry by entry, so order
// counts as much as content. Each port type is created, given its loaded icon and then its record
// before the next one starts. Compatibility comes last because it names types that must already
// exist: workingFrame and blob accept each other in both directions, while env accepts only
// itself.
const std::vector<std::string> kRegistration = {
    "setName Mechanical",
    "setVersion 1",
    "setIconLoader mech_iconLoad",
    "setCallback 0",
    "setCallback 1",
    "setCallback 2",
    "setCallback 3",
    "setCallback 4",
    "setting 0",
    "createPortType workingFrame",
    "loadIcon wf.jpg",
    "workingFrame.setIcon wf.jpg",
    "workingFrame.setRecord 0 4",
    "createPortType blob",
    "loadIcon blob.jpg",
    "blob.setIcon blob.jpg",
    "blob.setRecord 0 4",
    "createPortType env",
    "loadIcon diamond.jpg",
    "env.setIcon diamond.jpg",
    "env.setRecord 0 4",
    "workingFrame.addCompatible workingFrame",
    "workingFrame.addCompatible blob",
    "blob.addCompatible workingFrame",
    "blob.addCompatible blob",
    "env.addCompatible env",
};

TEST_F(HostModule, RegistrationDescribesTheDomainInOrderAndRepeatsWhole) {
    // The message table must be there before the first host call that can fail.
    std::vector<int> tablesAtFeature;
    // Replaces the host's "feature" function, so the test can sample the message-table counter at
    // the very moment registration calls it. A sample of 1 means the table was already registered
    // by then, and 0 would mean the order was reversed.
    interp::define("feature", [&](int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
        tablesAtFeature.push_back(ut::messageTableRegistrationCalls());
        EXPECT_EQ(2, nrhs);
        EXPECT_EQ("HVCProjections", textOf(prhs[0]));
        EXPECT_EQ(1.0, cxGetScalar(prhs[1]));
        EXPECT_EQ(0, nlhs);
        (void)plhs;
        // This definition takes the place of the host's own function, so it has to carry the
        // request out itself. The svIsFeatureEnabled check further down reads the result.
        fm::setFeature("HVCProjections", 1);
    });
    CallResult first = registerDomain();
    ASSERT_TRUE(first.ok()) << first.error().message << first.foreign();
    EXPECT_EQ(kRegistration, fm::domainCalls());
    EXPECT_EQ(std::vector<int>{1}, tablesAtFeature);
    EXPECT_EQ(1, svIsFeatureEnabled("HVCProjections"));
    // The position in this array is the callback index used throughout the suite: 0 compile start,
    // 1 machine, 2 compile end, 3 stop, 4 port help.
    const zfDomainCallback expected[] = {compileStartCallback, machineCallback, compileEndCallback, stopCallback,
                                         portHelpCallback};
    for (int i = 0; i < kZfDomainCallbackCount; ++i) EXPECT_EQ(expected[i], fm::domainCallback(i)) << i;
    // The start-up initialisers come last: the default visualization asks the drawing function.
    ASSERT_FALSE(fm::mechHostCalls().empty());
    EXPECT_EQ("mech_gxdraw", fm::mechHostCalls().back().name);
    EXPECT_EQ("setdefaultvis", textOf(fm::mechHostCalls().back().inputs[1].get()));
    // calledOf keeps only the logged calls with the listed names, so one entry means that
    // registration asks for the feature exactly once.
    EXPECT_EQ(std::vector<std::string>{"feature"}, calledOf({"feature"}));

    CallResult second = registerDomain();
    ASSERT_TRUE(second.ok());
    // A second registration does not skip what is already there: the log must hold the full
    // sequence twice, back to back.
    std::vector<std::string> twice = kRegistration;
    twice.insert(twice.end(), kRegistration.begin(), kRegistration.end());
    EXPECT_EQ(twice, fm::domainCalls());
    // The counter is cumulative. The second registration registers the message table again before
    // its own feature call, so that call sees 2.
    EXPECT_EQ((std::vector<int>{1, 2}), tablesAtFeature);
}

// One refused call of the registration function: how many inputs it gets and the error identifier
// it must answer with.
struct BadRegistration {
    const char* name;
    int inputs;        // 0, 1 (a number) or 2 (two domain objects)
    const char* id;
};

class RegistrationInputs : public HostModule, public ::testing::WithParamInterface<BadRegistration> {};

// The refusal must come before any side effect. After the error there is no domain call, no
// registered message table and no callback, so a wrong call leaves nothing half registered.
TEST_P(RegistrationInputs, AreCheckedBeforeAnythingIsRegistered) {
    // held owns the arrays and inputs only borrows their pointers, so held must live until the
    // call has returned.
    std::vector<OwnedArray> held;
    std::vector<const cxArray*> inputs;
    if (GetParam().inputs == 1) held.push_back(own(cxCreateDoubleScalar(3)));
    if (GetParam().inputs == 2)
        for (int k = 0; k < 2; ++k) held.push_back(own(fm::newDomainInfo()));
    for (const OwnedArray& a : held) inputs.push_back(a.get());
    CallResult r = host.call(1, 0, inputs);
    ASSERT_EQ(CallResult::Outcome::HostError, r.outcome()) << r.foreign();
    EXPECT_EQ(GetParam().id, r.error().id);
    EXPECT_TRUE(fm::domainCalls().empty());
    EXPECT_EQ(0, ut::messageTableRegistrationCalls());
    EXPECT_EQ(nullptr, fm::domainCallback(0));
}

// Too few, wrong class and too many inputs each have their own identifier. The "Two" case passes
// two proper domain objects, so only the count can be at fault.
INSTANTIATE_TEST_SUITE_P(Cases, RegistrationInputs,
                         ::testing::Values(BadRegistration{"None", 0, "pmc:cx:InsufficientInputs"},
                                           BadRegistration{"Number", 1, "pmc:cx:UnexpectedClass"},
                                           BadRegistration{"Two", 2, "pmc:cx:ExcessiveInputs"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The feature call precedes the first domain call. When it fails, the error surfaces as a host
// error with the original text inside it, and the domain log is still empty.
TEST_F(HostModule, AFailingFeatureCallIsAHostErrorOfTheGateway) {
    interp::define("feature", [](int, cxArray**, int, cxArray**) {
        cxErrMsgIdAndTxt("Test:feature", "No projections here.");
    });
    CallResult r = registerDomain();
    ASSERT_EQ(CallResult::Outcome::HostError, r.outcome()) << r.foreign();
    EXPECT_NE(std::string::npos, r.error().message.find("No projections here.")) << r.error().message;
    EXPECT_TRUE(fm::domainCalls().empty());
}

TEST_F(CompiledModel, CallbacksCompileBothMachinesEachBracketedByTheCleanUp) {
    // Read before the compile, because the model's record takes this id when it is created. The
    // root grounds are compared with it at the end of the test.
    const unsigned long id = ModelManager::instance().getNextId();
    interp::clearCallLog();
    ASSERT_EQ("", compile());
    const auto& calls = fm::callbackCalls();
    ASSERT_EQ(4u, calls.size());
    // The callback sequence of a model with two machines: start (0), one machine call for each
    // mechanism (1, 1), end (2).
    const int indexes[] = {0, 1, 1, 2};
    for (std::size_t k = 0; k < calls.size(); ++k) {
        EXPECT_EQ(indexes[k], calls[k].index);
        // A callback answers null on success and an error record on failure.
        EXPECT_EQ(nullptr, calls[k].result);
        EXPECT_FALSE(calls[k].backDoor);
    }
    // The machine callback is logged under the path of the mechanism's root ground. The pendulum
    // comes first, which also fixes the machine indexes 0 and 1 checked below.
    EXPECT_EQ(std::string(kModel) + "/Ground", calls[1].argument);
    EXPECT_EQ(std::string(kModel) + "/Left ground", calls[2].argument);

    // Every compile-phase callback opens a clean-up object and evaluates it at its end; the
    // machine calls announce the model and each block to the host's compile support.
    std::vector<std::string> expected = {"mech_cleanup", "feval", "mech_cleanup"};
    // Each machine call announces the model once and then every block, hence 1 + blocks.size()
    // support calls between its mech_cleanup and its feval. The start and end callbacks have no
    // support calls, so their pair stands alone.
    expected.insert(expected.end(), 1 + pendulum.blocks.size(), "mech_compilesupport");
    expected.insert(expected.end(), {"feval", "mech_cleanup"});
    expected.insert(expected.end(), 1 + fourBar.blocks.size(), "mech_compilesupport");
    expected.insert(expected.end(), {"feval", "mech_cleanup", "feval"});
    EXPECT_EQ(expected, calledOf({"mech_cleanup", "feval", "mech_compilesupport"}));
    int runs = 0;
    std::vector<std::string> support;
    for (const auto& c : fm::mechHostCalls()) {
        // The feval entries show only that something was evaluated. Counting "mech_cleanup:run"
        // shows that the clean-up itself ran, once for each of the four callbacks.
        if (c.name == "mech_cleanup:run") ++runs;
        if (c.name == "mech_compilesupport") support.push_back(textOf(c.inputs[0].get()));
    }
    EXPECT_EQ(4, runs);
    ASSERT_EQ(2 + pendulum.blocks.size() + fourBar.blocks.size(), support.size());
    EXPECT_EQ("rtm_callback_model", support[0]);
    EXPECT_EQ("rtm_callback_block", support[1]);

    // Activation wrote the model id and each machine's index into its root ground.
    char first[32], second[32];
    // The root ground stores the pair as the text "[model index]". With model id 3, for example,
    // the pendulum holds "[3 0]" and the four-bar "[3 1]".
    std::snprintf(first, sizeof first, "[%lu 0]", id);
    std::snprintf(second, sizeof second, "[%lu 1]", id);
    EXPECT_EQ(first, machineId(pendulum.ground));
    EXPECT_EQ(second, machineId(fourBar.grounds[0]));
    EXPECT_EQ(id, record()->getId());
    ASSERT_EQ(2u, record()->getMachines().size());
    for (Machine* m : record()->getMachines()) {
        EXPECT_TRUE(m->isCompiled());
        EXPECT_TRUE(m->isPostCompiled());
    }
    // Nothing was there to reuse on the first compile, so both flags are false. Later tests rely
    // on this as the mark of a newly built machine.
    EXPECT_EQ((std::vector<bool>{false, false}), reused());
    EXPECT_FALSE(record()->isCompiling());
    EXPECT_TRUE(record()->isCompileDone());
}

// The model ids of a fresh process: run in a child of its own, so that no other test's model
// has taken an id before.
TEST_F(CompiledModel, ModelIdsStartAtOneAndAreNeverReused) {
    // The "threadsafe" style starts the test binary anew for the child. The "fast" style only
    // forks, so the child would inherit the ids already handed out by earlier tests and the first
    // one would no longer be 1.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto fail = [](const std::string& what) {
                // Failed gtest expectations in the child do not reach the parent. The child
                // therefore prints its reason to stderr, which gtest shows when the exit code is
                // not the expected 0.
                std::fprintf(stderr, "%s\n", what.c_str());
                std::exit(1);
            };
            ModelManager& manager = ModelManager::instance();
            if (manager.getNextId() != 1) fail("a fresh manager hands out 1 first");
            if (!compile().empty()) fail("compile failed");
            if (machineId(pendulum.ground) != "[1 0]") fail("pendulum " + machineId(pendulum.ground));
            if (machineId(fourBar.grounds[0]) != "[1 1]") fail("four-bar " + machineId(fourBar.grounds[0]));
            if (!manager.getMachineData(1, 1)) fail("no data of machine [1 1]");
            if (manager.getMachineData(0, 0)) fail("id 0 is never a model");
            manager.removeModel(model);
            if (manager.getMachineData(1, 0)) fail("a removed model has no machines");
            fm::addModel("other");
            if (manager.getModelRecord(fm::blockHandle("other"))->getId() != 2) fail("the next model is 2");
            if (!mechtest::raisesAssertion([&] { manager.getModelRecord(1UL); })) fail("id 1 is gone");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Reuse hangs on a digest of the static parameters. A changed run-time value such as Mass keeps
// the machine and only refreshes it, while a changed static value such as BodyColor forces a new
// machine for that mechanism alone.
TEST_F(CompiledModel, ASecondCompileReusesBothMachinesAndRefreshesTheirParameters) {
    ASSERT_EQ("", compile());
    Machine* p = pendulumMachine();
    Machine* f = fourBarMachine();
    ASSERT_NE(nullptr, p);
    ASSERT_NE(nullptr, f);
    // This pointer is taken once and read again after the second compile. That works only because
    // the machine is kept: its mass must change from 2.0 to 5.0 within the same Body.
    const Body* upper = bodyOf(p->getMechanism(), std::string(kModel) + "/Upper arm");
    ASSERT_NE(nullptr, upper);
    EXPECT_EQ(2.0, upper->compile->mass->real[0]);

    // A run-time value changes: the parameter digest stays, the machine is kept and refreshed.
    fm::setDialogNumbers(pendulum.body1, "Mass", {5.0});
    // Marks the end of the host call log, so the loop below looks only at calls made by the second
    // compile.
    const std::size_t mark = fm::mechHostCalls().size();
    ASSERT_EQ("", compile());
    EXPECT_EQ(p, pendulumMachine());
    EXPECT_EQ(f, fourBarMachine());
    EXPECT_EQ((std::vector<bool>{true, true}), reused());
    EXPECT_EQ(5.0, upper->compile->mass->real[0]);
    for (std::size_t k = mark; k < fm::mechHostCalls().size(); ++k)
        EXPECT_NE("mech_pick_root", fm::mechHostCalls()[k].name) << "nothing compiled again";

    // A static value changes: only that machine is compiled anew, in its place.
    fm::setDialogNumbers(fourBar.coupler, "BodyColor", {0.1, 0.9, 0.1});
    ASSERT_EQ("", compile());
    EXPECT_EQ(p, pendulumMachine());
    EXPECT_NE(nullptr, fourBarMachine());
    EXPECT_NE(f, fourBarMachine());
    EXPECT_EQ((std::vector<bool>{true, false}), reused());
    // The new four-bar replaced the old one. An appended machine would make the count 3 and shift
    // the index stored in the diagram.
    EXPECT_EQ(2u, record()->getMachines().size());
}

// Two compiles are needed here: the first builds the machines, and only the second can report them
// as reused.
TEST_F(CompiledModel, CompileDataListsTheRepresentativeBlocksAndReuse) {
    ASSERT_EQ("", compile());
    ASSERT_EQ("", compile());
    Args a;
    std::vector<OwnedArray> out = feature(1, {a.text("KinetraChecksum"), a.text("CompileData"), a.text(kModel)});
    const cxArray* data = out[0].get();
    ASSERT_TRUE(cxIsStruct(data));
    // The answer is a column of structs, one row per machine in machine order: the pendulum, then
    // the four-bar.
    ASSERT_EQ(2u, cxGetM(data));
    EXPECT_EQ(1u, cxGetN(data));
    // The field name is spelled this way in the data that the library answers, and the lookup must
    // match it letter for letter.
    EXPECT_EQ(pendulum.ground, cxGetScalar(cxGetField(data, 0, "RepresentitiveBlock")));
    EXPECT_EQ(fourBar.grounds[0], cxGetScalar(cxGetField(data, 1, "RepresentitiveBlock")));
    for (std::size_t k = 0; k < 2; ++k) {
        const cxArray* flag = cxGetField(data, k, "Reused");
        ASSERT_TRUE(cxIsLogical(flag));
        EXPECT_TRUE(cxGetLogicals(flag)[0]);
    }
}

// A failure in one machine ends the compile for the whole model. Both machines stay in the record
// but lose their ids, and the next good compile picks up the same two objects.
TEST_F(CompiledModel, AFailingMachineFinishesTheCompileAsFailed) {
    ASSERT_EQ("", compile());
    Machine* p = pendulumMachine();
    Machine* f = fourBarMachine();
    const std::size_t before = fm::callbackCalls().size();
    // A NaN mass makes the four-bar fail. Mass is a run-time value, so the digest is unchanged and
    // the existing machine is still the one to be kept.
    fm::setDialogNumbers(fourBar.coupler, "Mass", {std::nan("")});
    const std::string error = compile();
    EXPECT_NE("", error);
    // There is no compile-end call after a failure, since a complete compile would add four
    // entries. The failing machine callback must therefore itself clear the compiling state
    // checked next.
    EXPECT_EQ(3u, fm::callbackCalls().size() - before) << "start, the pendulum, then the failing four-bar";
    EXPECT_FALSE(record()->isCompiling());
    // The failed compile kept every machine, unactivated: their ids are reset.
    EXPECT_EQ((std::vector<Machine*>{p, f}),
              std::vector<Machine*>(record()->getMachines().begin(), record()->getMachines().end()));
    // Model ids start at 1, so "[0 0]" can name no machine. A ground that still held its old pair
    // would point at a machine that is not activated.
    EXPECT_EQ("[0 0]", machineId(pendulum.ground));
    EXPECT_EQ("[0 0]", machineId(fourBar.grounds[0]));
    fm::setDialogNumbers(fourBar.coupler, "Mass", {1.0});
    ASSERT_EQ("", compile());
    EXPECT_EQ(p, pendulumMachine()) << "kept for the next compile";
    EXPECT_EQ(f, fourBarMachine());
}

// Stop by itself keeps the machines for reuse. Only a stop while the diagram has errors destroys
// them, and the compile afterwards has to build both again.
TEST_F(CompiledModel, AStopWithDiagramErrorsDestroysTheMachines) {
    ASSERT_EQ("", compile());
    EXPECT_EQ(nullptr, fm::stop(kModel));
    EXPECT_EQ(2u, record()->getMachines().size());
    fm::setHaveErrors(true);
    EXPECT_EQ(nullptr, fm::stop(kModel));
    EXPECT_TRUE(record()->getMachines().empty());
    // The flag is cleared before compiling, so that the last step tests the rebuild and not the
    // error state.
    fm::setHaveErrors(false);
    ASSERT_EQ("", compile());
    EXPECT_EQ((std::vector<bool>{false, false}), reused());
}

// ---- Faulty diagrams, refused alike by the machine compile of all their blocks and by the
// compile through the callbacks, which hands the machine one mechanism at a time

struct Faulty {
    // One diagram that must be refused. Both ways of compiling it have to give the same message
    // id, the same text and the same single block.
    const char* name;
    const char* model;
    double (*draw)(const std::string& model);  // draws the model; answers the block to highlight
    MechMessageId id;
    const char* message;
};

// The pendulum, drawn first, and a block "Loose" with two ports wired to nothing.
double pendulumAndLoose(const std::string& model, double (*drawLoose)(const std::string& path), const char* left,
                        const char* right) {
    // The pendulum is a complete machine of its own, so the block "Loose" is the only possible
    // cause of the refusal.
    mechdiagram::Options options;
    options.model = model;
    mechdiagram::drawPendulum(options);
    const double loose = drawLoose(model + "/Loose");
    // The port names are passed in because they differ by block type: a body has "CS1" and "CS2",
    // a joint has "B" and "F". Both ports are left without a line.
    fm::addPort(loose, "LConn", left);
    fm::addPort(loose, "RConn", right);
    return loose;
}

// The draw functions are stored as plain function pointers, so these lambdas must not capture
// anything. The message texts contain the model name, so a changed model name has to be changed
// there as well.
const Faulty kFaulty[] = {
    {"BodyWiredToNothing", "machines",
     [](const std::string& model) {
         return pendulumAndLoose(
             model, [](const std::string& path) { return mechdiagram::addBody(path, 1.0, 0.0); }, "CS1", "CS2");
     },
     CC_SingleBlockSubmachineNotGrounded,
     "The submachine consisting of block 'machines/Loose' is not grounded. Connect this submachine to a Ground "
     "block."},
    {"JointWiredToNothing", "machines",
     [](const std::string& model) {
         return pendulumAndLoose(
             model, [](const std::string& path) { return mechdiagram::addJoint(path, {mechdiagram::kHinge}); }, "B",
             "F");
     },
     CC_SingleBlockSubmachineNotGrounded,
     "The submachine consisting of block 'machines/Loose' is not grounded. Connect this submachine to a Ground "
     "block."},
    // A ground with its environment block, drawn first, and two arms hinged together.
    {"BodiesThatNoJointTiesToTheGround", "bad",
     [](const std::string& model) {
         fm::addModel(model);
         // The ground is wired to its environment block only. The elbow further down joins the two
         // arms to each other, so neither has a path to the ground, and the ground is the block to
         // highlight.
         const double ground = mechtest::drawGround(model + "/Ground", "m", {0, 0, 0});
         mechdiagram::drawEnvironment(model + "/Env", ground);
         const double upper = mechdiagram::addBody(model + "/Upper arm", 1.0, 0.0);
         const double elbow = mechdiagram::addJoint(model + "/Elbow", {mechdiagram::kHinge});
         const double lower = mechdiagram::addBody(model + "/Lower arm", 1.0, -1.0);
         mechdiagram::wireJoint(elbow, fm::addPort(upper, "RConn", "CS2"), fm::addPort(lower, "LConn", "CS1"));
         return ground;
     },
     CC_NoConnectionToWorld,
     "Ground block 'bad/Ground' is not connected to any Joint block, so the machine has no connection to the "
     "world.  Connect the Ground block to the machine through a Joint block."},
    {"GroundWithNothingButItsEnvironment", "machines",
     [](const std::string& model) {
         mechdiagram::Options options;
         options.model = model;
         mechdiagram::drawPendulum(options);
         // The pendulum keeps its own ground and compiles by itself. This second ground has an
         // environment but no joint, which makes it the block reported.
         const double lone = mechtest::drawGround(model + "/Lone ground", "m", {0, 0, 0});
         mechdiagram::drawEnvironment(model + "/Env", lone);
         return lone;
     },
     CC_NoConnectionToWorld,
     "Ground block 'machines/Lone ground' is not connected to any Joint block, so the machine has no connection to "
     "the world.  Connect the Ground block to the machine through a Joint block."},
};

// gtest finds this overload when it prints a parameter. Without it, failure output would show the
// raw bytes of the struct in place of the case name.
void PrintTo(const Faulty& c, std::ostream* os) { *os << c.name; }

class FaultyDiagram : public HostModule, public ::testing::WithParamInterface<Faulty> {};

// The diagram is compiled twice. First one Machine is built from all blocks together and its
// exception is inspected, then the same model goes through the registered callbacks and the error
// record is inspected. Whoever changes one route's check has to keep the other in step.
TEST_P(FaultyDiagram, IsRefusedByBothCompilesWithOneMessageOnOneBlock) {
    ASSERT_TRUE(registerDomain().ok());
    const Faulty& c = GetParam();
    const double highlighted = c.draw(c.model);
    // The handle can be looked up only after the draw function has created the model. The last
    // check uses models.back() to find the record.
    models.push_back(fm::blockHandle(c.model));

    std::vector<double> blocks;
    // Flattens the per-mechanism block lists into one. The loose block is a mechanism of its own,
    // so the callbacks would see it apart from the pendulum, while this machine receives
    // everything at once.
    for (const std::vector<double>& mechanism : fm::mechanisms(c.model))
        blocks.insert(blocks.end(), mechanism.begin(), mechanism.end());
    Machine whole(mechdiagram::readKernel(c.model, blocks));
    // The exception is caught as a pointer, and the unique_ptr takes it over so that it is
    // released when the test ends. A null pointer here means that the compile went through.
    std::unique_ptr<ErrExcept> refused(caughtError<ErrExcept>([&] { whole.compile(); }));
    ASSERT_TRUE(refused) << "the machine of all the blocks compiles";
    EXPECT_EQ(static_cast<uint64_t>(c.id), refused->getId());
    EXPECT_STREQ(c.message, refused->getMessage());
    ASSERT_EQ(1u, refused->getNumBlocks());
    EXPECT_EQ(fm::blockObject(highlighted), refused->getBlock(0));

    const auto* record = static_cast<const fm::ErrorRecord*>(fm::compile(c.model));
    ASSERT_NE(nullptr, record) << "the compile through the callbacks succeeds";
    EXPECT_EQ(static_cast<unsigned>(c.id), record->id);
    EXPECT_EQ(c.message, record->text);
    // The host highlights the blocks listed in entries, so the list must hold exactly the one
    // block that the exception named.
    EXPECT_EQ(std::vector<const void*>{fm::blockObject(highlighted)}, record->entries);
    // The refusal must also end the compile. A record left compiling would carry that state into
    // the model's next compile.
    EXPECT_FALSE(ModelManager::instance().getModelRecord(models.back())->isCompiling());
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultyDiagram, ::testing::ValuesIn(kFaulty),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Grounds carrying several joints, compiled through the callbacks

struct GroundedModel {
    // One diagram that must compile into a single machine, with the paths of the bodies to look
    // for in its mechanism.
    const char* name;
    const char* model;
    void (*draw)(const std::string& model);
    std::vector<std::string> bodies;  // every body drawn
};

void PrintTo(const GroundedModel& c, std::ostream* os) { *os << c.name; }

// The three layouts are several arms on one line of the ground, a locked arm, and an arm added to
// the ground of a closed loop. drawLockedArm is not given a model name, so the model field
// "locked" must match the name it draws under.
const GroundedModel kGroundedModels[] = {
    {"TwoArmsOnOneLineOfTheGroundAndItsEnvironmentDrawnLast", "arms",
     [](const std::string& model) {
         const mechdiagram::ArmsOnGround d = mechdiagram::drawArmsOnGround(model, 2);
         // The environment is drawn after the arms, so the compile cannot count on meeting it
         // directly after the ground.
         mechdiagram::drawEnvironment(model + "/Env", d.ground);
     },
     {"arms/Arm1", "arms/Arm2"}},
    {"AnArmLockedToTheGroundItHangsFrom", "locked", [](const std::string&) { mechdiagram::drawLockedArm(true); },
     {"locked/Arm"}},
    {"APendulumOnTheGroundOfALoop", "fourbar",
     [](const std::string& model) {
         const mechdiagram::FourBar f = mechdiagram::drawFourBar(3, -1, "Forward dynamics", model);
         // The arm hangs on a port of the ground that already carries the loop. The pendulum
         // therefore joins the four-bar's mechanism, and one machine with four bodies is expected.
         mechdiagram::hangArm(model, "Pendulum", f.groundPorts[0]);
     },
     {"fourbar/Left crank", "fourbar/Right crank", "fourbar/Coupler", "fourbar/Pendulum"}},
};

class GroundedModels : public HostModule, public ::testing::WithParamInterface<GroundedModel> {};

TEST_P(GroundedModels, CompileThroughTheCallbacksIntoOneMachineOfEveryBody) {
    ASSERT_TRUE(registerDomain().ok());
    const GroundedModel& c = GetParam();
    c.draw(c.model);
    models.push_back(fm::blockHandle(c.model));
    const auto* error = static_cast<const fm::ErrorRecord*>(fm::compile(c.model));
    ASSERT_EQ(nullptr, error) << error->text;
    const pmu::vector<Machine*>& machines = ModelManager::instance().getModelRecord(models.back())->getMachines();
    // Exactly one machine is required, because a ground with several joints must not split the
    // mechanism. The loop below then checks that no body was lost on the way.
    ASSERT_EQ(1u, machines.size());
    ASSERT_TRUE(machines[0]->isPostCompiled());
    for (const std::string& body : c.bodies) EXPECT_NE(nullptr, bodyOf(machines[0]->getMechanism(), body)) << body;
}

INSTANTIATE_TEST_SUITE_P(Cases, GroundedModels, ::testing::ValuesIn(kGroundedModels),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Initial conditions on a cut joint, compiled through the callbacks

struct KneeCondition {
    const char* name;
    // NaN marks "no condition" because every ordinary number, 0 included, is a valid initial
    // angle.
    double crank;         // the crank's initial condition (rad), NaN for none
    double knee;          // the knee's, the cut joint "Rocker pin"
    const char* refusal;  // the start of the engine's refusal, "" where it starts
};

void PrintTo(const KneeCondition& c, std::ostream* os) { *os << c.name; }

class ConditionedLinkage : public HostModule, public ::testing::WithParamInterface<KneeCondition> {};

// The crank-rocker's cut knee given an initial condition: the record the callbacks compile
// takes it to the engine, which starts the crank where the closed form of the knee puts it, or
// refuses the knee where the crank's own initial condition holds it elsewhere.
TEST_P(ConditionedLinkage, ReachesTheEngineThroughTheCallbacks) {
    ASSERT_TRUE(registerDomain().ok());
    const KneeCondition& c = GetParam();
    const mechdiagram::Linkage l = mechdiagram::drawLinkage();
    models.push_back(fm::blockHandle(l.model));
    // isnan is needed for this test, since NaN compares unequal even to itself.
    if (!std::isnan(c.crank)) mechdiagram::drawInitialCondition("linkage/Crank IC", l.joints[0], "R1", c.crank);
    // joints[3] is the cut joint "Rocker pin". The spanning tree leaves it out, so its condition
    // cannot be set directly and has to be met by moving the crank at joints[0].
    mechdiagram::drawInitialCondition("linkage/Knee IC", l.joints[3], "R1", c.knee);
    const auto* error = static_cast<const fm::ErrorRecord*>(fm::compile(l.model));
    ASSERT_EQ(nullptr, error) << error->text;
    const pmu::vector<Machine*>& machines = ModelManager::instance().getModelRecord(models.back())->getMachines();
    ASSERT_EQ(1u, machines.size());
    Mechanism* m = machines[0]->getMechanism();
    std::string refusal;
    // attach answers null and fills refusal when the engine will not start, so the pointer and the
    // text are read together.
    const corvex_standin::kinetra::Simulation* s = corvex_standin::kinetra::attach(m, {}, refusal);
    if (*c.refusal) {
        EXPECT_EQ(nullptr, s);
        // find must answer 0, so the refusal has to begin with the expected text. Anything the
        // engine adds after it is ignored.
        EXPECT_EQ(0u, refusal.find(std::string("Kinetra: ") + c.refusal)) << refusal;
        // Clears the error flag on the mechanism, so that the refusal expected here does not stay
        // set on a machine that outlives this block.
        m->engineError->flag = 0;
        return;
    }
    ASSERT_NE(nullptr, s) << refusal;
    // The closed form gives the crank's angle for the wanted knee angle. The joint's position is
    // counted from the angle it was drawn at, so l.angle is subtracted before comparing.
    EXPECT_NEAR(l.crankAtKnee(c.knee) - l.angle, s->jointPositions("linkage/Crank pivot")[0], 1e-9);
}

// The first two cases leave the crank free, and it follows the knee in either direction. In the
// third the crank is held at 0.5 rad, where the loop puts the knee at 0.247 rad, so the requested
// 0.2 rad cannot be met and the engine refuses.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConditionedLinkage,
    ::testing::Values(KneeCondition{"KneeTurned", NAN, 0.2, ""}, KneeCondition{"KneeTurnedBack", NAN, -0.3, ""},
                      KneeCondition{"KneeAgainstTheCrank", 0.5, 0.2,
                                    "the cut joint linkage/Rocker pin does not take its initial condition with the "
                                    "joints that have initial conditions held at them: it is at 0.247 rad, not 0.2 "
                                    "rad"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Compile kinds

struct HandlerCase {
    const char* name;
    const char* status;
    const char* mode;
    const char* kind;  // "update", "normal", "accelerator", "external", or "" for the assertion
};

// Names the handler by its dynamic type. A null pointer passes every cast as null and gives
// "other", which matches no expected kind and so fails the comparison.
std::string kindOf(CompilationHandler* h) {
    if (dynamic_cast<UpdateHandler*>(h)) return "update";
    if (dynamic_cast<NormalSimulationHandler*>(h)) return "normal";
    if (dynamic_cast<AcceleratorSimulationHandler*>(h)) return "accelerator";
    if (dynamic_cast<ExternalSimulationHandler*>(h)) return "external";
    return "other";
}

class CompileKinds : public CompiledModel, public ::testing::WithParamInterface<HandlerCase> {};

// The status is looked at first and, when it is "updating", settles the choice. Only otherwise
// does the mode decide, and an unknown mode raises an assertion.
TEST_P(CompileKinds, FollowTheStatusThenTheMode) {
    const HandlerCase& c = GetParam();
    setMode(c.status, c.mode);
    CompilationHandler* handler = nullptr;
    // The handler is assigned inside the lambda, so it stays null when createHandler raises. The
    // unique_ptr on the next line then holds nothing, and otherwise deletes the handler at the
    // end.
    const bool asserted = mechtest::raisesAssertion([&] { handler = createHandler(7, model); });
    std::unique_ptr<CompilationHandler> owned(handler);
    if (!*c.kind) {
        EXPECT_TRUE(asserted);
        EXPECT_NE(std::string::npos, ut::capturedOutput().find("unknown simulation mode"));
        return;
    }
    ASSERT_FALSE(asserted);
    EXPECT_EQ(c.kind, kindOf(handler));
    EXPECT_TRUE(handler->needsPostCompile());
    // The 7 is an arbitrary model id. The handler only has to give back what it was created with.
    EXPECT_EQ(7u, handler->getModelId());
    EXPECT_EQ(model, handler->getModelHandle());
}

// "UPDATING" with the mode "no such mode" covers two rules at once: the status is compared without
// regard to case, and the mode is not examined during an update. "rapid-accelerator" shares the
// external handler.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompileKinds,
    ::testing::Values(HandlerCase{"Updating", "updating", "normal", "update"},
                      HandlerCase{"UpdatingInCapitalsWhateverTheMode", "UPDATING", "no such mode", "update"},
                      HandlerCase{"Normal", "stopped", "normal", "normal"},
                      HandlerCase{"Accelerator", "initializing", "accelerator", "accelerator"},
                      HandlerCase{"External", "stopped", "external", "external"},
                      HandlerCase{"RapidAccelerator", "stopped", "rapid-accelerator", "external"},
                      HandlerCase{"UnknownMode", "stopped", "turbo", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An external compile still writes the ids into the grounds, but creates no view record, in
// contrast to the simulation compile tested with ViewOfTheModel.
TEST_F(CompiledModel, AnExternalCompileActivatesWithoutTheView) {
    setMode("stopped", "external");
    ASSERT_EQ("", compile());
    EXPECT_NE("[0 0]", machineId(pendulum.ground));
    EXPECT_EQ(nullptr, MechVisManager::instance().findRecord(model));
}

TEST_F(CompiledModel, AnUnknownModeIsAnErrorRecordAndLeavesNoCompileUnderWay) {
    setMode("stopped", "turbo");
    interp::clearCallLog();
    EXPECT_NE("", compile());
    // Only the start callback ran. It chooses the handler, so the unknown mode stops the compile
    // before any machine is seen.
    ASSERT_EQ(1u, fm::callbackCalls().size());
    EXPECT_EQ((std::vector<std::string>{"mech_cleanup", "feval"}), calledOf({"mech_cleanup", "feval"}))
        << "the clean-up runs also when the work fails";
    EXPECT_FALSE(record()->isCompiling());
    // A machine call without a compile under way is refused, not served.
    const void* error = fm::domainCallback(1)(fm::machineData(kModel, pendulum.blocks));
    ASSERT_NE(nullptr, error);
    // The refused call must not leave a machine behind in the record either.
    EXPECT_TRUE(record()->getMachines().empty());
    // Compile end without a start is the assertion "handler", answered with an error record.
    EXPECT_NE(nullptr, fm::domainCallback(2)(kModel));
}

// The clean-up object is created before any work. If that fails, the callback reports the error at
// once: no block is announced, and there is no object to evaluate, so feval is absent as well.
TEST_F(CompiledModel, AFailingCleanUpSkipsTheWork) {
    interp::define("mech_cleanup", [](int, cxArray**, int, cxArray**) {
        cxErrMsgIdAndTxt("Test:cleanup", "No clean-up today.");
    });
    const std::string error = compile();
    EXPECT_NE(std::string::npos, error.find("No clean-up today.")) << error;
    EXPECT_EQ(1u, fm::callbackCalls().size());
    EXPECT_EQ(0u, calledOf({"mech_compilesupport"}).size());
    EXPECT_EQ(0u, calledOf({"feval"}).size());
}

// Port help is a single forwarded host call with the block's handle. It opens no clean-up object,
// unlike the compile-phase callbacks.
TEST_F(CompiledModel, PortHelpAsksTheHostForTheBlock) {
    const std::size_t before = fm::mechHostCalls().size();
    EXPECT_EQ(nullptr, fm::portHelp(pendulum.body1));
    ASSERT_EQ(before + 1, fm::mechHostCalls().size());
    EXPECT_EQ("mech_pmioporthelp", fm::mechHostCalls().back().name);
    EXPECT_EQ(pendulum.body1, cxGetScalar(fm::mechHostCalls().back().inputs[0].get()));
    EXPECT_EQ(0u, calledOf({"mech_cleanup"}).size());
}

// ---- The model manager's features

TEST_F(CompiledModel, MachineDataAnswersByTheIdsTheDiagramHolds) {
    ASSERT_EQ("", compile());
    const double id = static_cast<double>(record()->getId());
    Args a;
    // The pair is the model id and the zero-based machine index, as stored in the grounds. Index 1
    // is the four-bar.
    std::vector<OwnedArray> out = feature(1, {a.text("KinetraMachineData"), a.numbers({id, 1})});
    ASSERT_TRUE(cxIsStruct(out[0].get()));
    EXPECT_TRUE(cxGetLogicals(cxGetField(out[0].get(), 0, "HasState"))[0]);
    EXPECT_EQ(std::vector<double>({0, -9.81, 0}), numbersOf(cxGetField(out[0].get(), 0, "GravityValue")))
        << "the default machine environment";
    // Not a pair, not numeric, no input, or no such machine: an empty matrix.
    const std::vector<std::vector<cxArray*>> empties = {{a.text("KinetraMachineData"), a.number(id)},
                                                        {a.text("KinetraMachineData"), a.text("[1 0]")},
                                                        {a.text("KinetraMachineData")},
                                                        {a.text("KinetraMachineData"), a.numbers({id, 2})},
                                                        {a.text("KinetraMachineData"), a.numbers({0, 0})}};
    // None of these is an error. With two machines the valid indexes are 0 and 1, so {id, 2} is
    // just past the end, and {0, 0} is what an unactivated ground holds.
    for (const auto& inputs : empties) EXPECT_TRUE(isEmptyMatrix(feature(1, inputs)[0].get()));
}

// "clear" destroys the machines but keeps the record and its id. "remove" drops the record too, so
// the model gets a new id when it is next looked up. Both words are accepted in any case.
TEST_F(CompiledModel, ModelCommandsAreLoweredAndNeedAModel) {
    ASSERT_EQ("", compile());
    const unsigned long id = record()->getId();
    Args a;
    // Unknown words, numbers and unresolved models do nothing but answer empty outputs.
    EXPECT_TRUE(isEmptyMatrix(feature(1, {a.text("KinetraChecksum"), a.text("polish"), a.text(kModel)})[0].get()));
    EXPECT_TRUE(isEmptyMatrix(feature(1, {a.text("KinetraChecksum"), a.number(1), a.text(kModel)})[0].get()));
    EXPECT_TRUE(isEmptyMatrix(feature(1, {a.text("KinetraChecksum"), a.text("remove")})[0].get()));
    // The machines are still there, so "remove" without a model did not act on some default model.
    EXPECT_NE(nullptr, ModelManager::instance().getMachineData(id, 0));

    feature(0, {a.text("KinetraChecksum"), a.text("Clear"), a.text(kModel)});
    EXPECT_TRUE(record()->getMachines().empty());
    EXPECT_EQ("[0 0]", machineId(pendulum.ground));
    ASSERT_EQ("", compile());
    EXPECT_EQ((std::vector<bool>{false, false}), reused());

    feature(0, {a.text("KinetraChecksum"), a.text("REMOVE"), a.text(kModel)});
    // The two lookups differ for an id that is gone: getMachineData answers null, while
    // getModelRecord raises an assertion.
    EXPECT_EQ(nullptr, ModelManager::instance().getMachineData(id, 0));
    EXPECT_TRUE(mechtest::raisesAssertion([&] { ModelManager::instance().getModelRecord(id); }));
    // Read before record() is called, because that call creates the new record and takes this id.
    // Asking for the next id does not use it up.
    const unsigned long next = ModelManager::instance().getNextId();
    EXPECT_EQ(next, record()->getId()) << "a new record with a new id";
}

TEST_F(CompiledModel, ExpressionDataListsEachMachinesRunTimeParameters) {
    Args a;
    EXPECT_NE(std::string::npos, featureError({a.text("KinetraExpressionData"), a.text(kModel), a.text(kModel)}, 1)
                                     .find("wrong number of input arguments."));
    // Nothing while a compile is under way.
    std::vector<bool> nullDuringCompile;
    // mech_compilesupport is called from within the machine callbacks, which makes it a convenient
    // point to query the manager while a compile is under way.
    interp::define("mech_compilesupport", [&](int, cxArray**, int, cxArray**) {
        cxArray* during = ModelManager::instance().getExpressionData(model);
        nullDuringCompile.push_back(during == nullptr);
        // The caller owns the answered array, so an unexpected one is destroyed here.
        if (during) cxDestroyArray(during);
    });
    ASSERT_EQ("", compile());
    // Without this check the comparison below would hold for two empty vectors, even if the
    // function had never been called.
    ASSERT_FALSE(nullDuringCompile.empty());
    EXPECT_EQ(std::vector<bool>(nullDuringCompile.size(), true), nullDuringCompile);
    std::vector<OwnedArray> out = feature(1, {a.text("KinetraExpressionData"), a.text(kModel)});
    const cxArray* data = out[0].get();
    ASSERT_TRUE(cxIsStruct(data));
    ASSERT_EQ(2u, cxGetNumberOfElements(data));
    EXPECT_EQ(std::string(kModel) + "/Ground", textOf(cxGetField(data, 0, "Root")));
    const cxArray* expressions = cxGetField(data, 0, "Expressions");
    const cxArray* indexes = cxGetField(data, 0, "Indexes");
    ASSERT_TRUE(cxIsCell(expressions));
    // Expressions and Indexes run in parallel: row j of Indexes tells where the values of
    // expression j lie in the parameter vector.
    ASSERT_EQ(cxGetNumberOfElements(expressions), cxGetM(indexes));
    EXPECT_EQ(2u, cxGetN(indexes));
    // The dialog's texts: the arms' masses among them.
    std::vector<std::string> texts;
    for (std::size_t j = 0; j < cxGetNumberOfElements(expressions); ++j) texts.push_back(textOf(cxGetCell(expressions, j)));
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "2"));
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "1"));
    // The rows tile the parameter vector in order.
    const std::vector<double> ix = numbersOf(indexes);
    const std::size_t rows = cxGetM(indexes);
    // The matrix is stored by column, so ix[j] is the start of row j and ix[rows + j] its end.
    // With 3 rows and j = 1 this compares ix[3], the end of row 0, with ix[1], the start of row 1.
    // Any gap or overlap fails.
    for (std::size_t j = 1; j < rows; ++j) EXPECT_EQ(ix[rows + j - 1], ix[j]);
    // ix[2 * rows - 1] is the end of the last row. It must equal the length of the parameter
    // vector, so no parameter is left without an expression.
    EXPECT_EQ(pendulumMachine()->getKernel()->getRuntimeDataContext()->getParameterVector().size(),
              static_cast<std::size_t>(ix[2 * rows - 1]));
}

// The address travels as "%p" text, so the expected value is formatted the same way. Asking twice
// must give the same text, as there is one record and not a new copy per request.
TEST_F(CompiledModel, TheCompilerExportsAreTheRecordsAddress) {
    Args a;
    std::vector<OwnedArray> out = feature(1, {a.text("KinetraCompilerExports")});
    char expected[32];
    std::snprintf(expected, sizeof expected, "%p", static_cast<const void*>(getCompilerExports()));
    EXPECT_EQ(expected, textOf(out[0].get()));
    EXPECT_EQ(expected, textOf(feature(1, {a.text("KinetraCompilerExports")})[0].get()));
}

// Row 0 takes the model's numeric handle. Neither a missing input nor the model's name as text is
// accepted in its place.
TEST_F(CompiledModel, VisualizeModelChecksItsInput) {
    CallResult none = host.call(0, 0, {});
    EXPECT_EQ(CallResult::Outcome::HostError, none.outcome()) << none.foreign();
    Args a;
    CallResult text = host.call(0, 0, {a.text(kModel)});
    EXPECT_EQ(CallResult::Outcome::HostError, text.outcome()) << text.foreign();
}

// ---- The back door

TEST_F(CompiledModel, GetBlocksAnswersTheMechanismsBlocksAndTheClassNames) {
    Args a;
    std::vector<OwnedArray> two =
        feature(2, {a.text(fm::kBackDoorFeature), a.number(pendulum.body1), a.text("GETBLOCKS")});
    // Any block of the mechanism can be asked about. The answer is the whole block list in the
    // diagram's order, as a column.
    EXPECT_EQ(pendulum.blocks, numbersOf(two[0].get()));
    EXPECT_EQ(1u, cxGetN(two[0].get()));
    ASSERT_TRUE(cxIsCell(two[1].get()));
    std::vector<std::string> classes;
    for (std::size_t k = 0; k < cxGetNumberOfElements(two[1].get()); ++k)
        classes.push_back(textOf(cxGetCell(two[1].get(), k)));
    for (const char* name : {"Ground", "Body", "Joint"})
        EXPECT_NE(classes.end(), std::find(classes.begin(), classes.end(), name)) << name;
    std::vector<OwnedArray> one =
        feature(1, {a.text(fm::kBackDoorFeature), a.number(fourBar.coupler), a.text("getblocks")});
    EXPECT_EQ(fourBar.blocks.size(), cxGetNumberOfElements(one[0].get()));
    // The number of requested outputs decides what is answered: two give handles and class names,
    // one the handles alone, none nothing.
    EXPECT_TRUE(feature(0, {a.text(fm::kBackDoorFeature), a.number(fourBar.coupler), a.text("getblocks")}).empty());
}

TEST_F(CompiledModel, GetStateMgrCompilesACopyOfTheMechanism) {
    Args a;
    std::vector<OwnedArray> out =
        feature(1, {a.text(fm::kBackDoorFeature), a.number(pendulum.body2), a.text("getstatemgr")});
    ASSERT_NE(nullptr, out[0].get());
    EXPECT_FALSE(isEmptyMatrix(out[0].get()));
    // The machine was compiled for this one request, so it must not turn up in the view of the
    // model.
    EXPECT_EQ(nullptr, MechVisManager::instance().findRecord(model));
    // A request without a command builds the machine and answers nothing.
    EXPECT_TRUE(isEmptyMatrix(feature(1, {a.text(fm::kBackDoorFeature), a.number(pendulum.body2)})[0].get()));
    // A mechanism of one block is not compiled.
    const double lone = mechtest::drawGround(std::string(kModel) + "/Lone ground", "m", {5, 0, 0});
    EXPECT_TRUE(isEmptyMatrix(
        feature(1, {a.text(fm::kBackDoorFeature), a.number(lone), a.text("getstatemgr")})[0].get()));
}

// The caller gets an error, and the detail naming the bad command goes to the captured output,
// which is why that is searched separately.
TEST_F(CompiledModel, AnUnknownCommandIsAnErrorOfTheRequest) {
    Args a;
    const std::string error = featureError({a.text(fm::kBackDoorFeature), a.number(pendulum.body1), a.text("dance")});
    EXPECT_NE("", error);
    EXPECT_NE(std::string::npos, ut::capturedOutput().find("Bad cmd passed to upDate"));
}

// The capture token that "feature" carried, kept for replaying it.
struct SeenTokens {
    std::vector<std::string> tokens;
};

// The token ties a back-door request to one waiting slot. It is valid for a single capture, and
// any other text, even the slot's real address, must fail without writing to the slot.
TEST_F(CompiledModel, ACaptureFillsOnlyTheSlotOfAnOutstandingToken) {
    SeenTokens seen;
    interp::define("feature", [&](int nlhs, cxArray** plhs, int nrhs, cxArray** prhs) {
        // The four inputs are the feature name, the block, the command and the token. The command
        // is spelled "caputure" in the requests, so the comparison has to use that spelling.
        if (nrhs == 4 && textOf(prhs[2]) == "caputure") seen.tokens.push_back(textOf(prhs[3]));
        // The gateway is called without the feature name, hence one input fewer and the pointer
        // moved on by one. Forwarding keeps the real capture working while the token is recorded.
        fm::featureGateway(fm::kBackDoorFeature)(nlhs, plhs, nrhs - 1, const_cast<const cxArray**>(prhs + 1));
    });
    MachineCaptureSlot slot{nullptr, nullptr};
    requestMachineCapture(&slot, pendulum.body1);
    ASSERT_NE(nullptr, slot.machine);
    // The slot hands over a bare pointer, and the test takes ownership of the machine here.
    std::unique_ptr<Machine> captured(slot.machine);
    EXPECT_EQ(fm::blockObject(pendulum.body1), slot.passThrough);
    EXPECT_FALSE(captured->isCompiled());
    EXPECT_EQ(pendulum.blocks.size(), captured->getNumBlocks());
    ASSERT_EQ(1u, seen.tokens.size());
    EXPECT_EQ(0u, seen.tokens[0].find("capture-"));

    // The token was for that one request; neither it, nor another text, nor an address names
    // a slot.
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(&slot));
    for (const std::string& forged : {seen.tokens[0], std::string("capture-0000000000000001"), std::string(address)}) {
        Args a;
        // Reset on every round, because the slot still holds the pointer of the first capture.
        // Only from null can the check below show that a forged token wrote nothing.
        slot.machine = nullptr;
        const std::string error = featureError(
            {a.text(fm::kBackDoorFeature), a.number(pendulum.body1), a.text("caputure"), a.text(forged)});
        EXPECT_NE("", error) << forged;
        EXPECT_EQ(nullptr, slot.machine) << forged;
    }
    // Without a token nothing is captured and the answer is empty.
    Args a;
    EXPECT_TRUE(isEmptyMatrix(
        feature(1, {a.text(fm::kBackDoorFeature), a.number(pendulum.body1), a.text("CAPUTURE")})[0].get()));
}

// The machine captured for the view is not compiled, yet it already has its transform netlist,
// which the view needs to place the bodies.
TEST_F(CompiledModel, TheViewsCaptureBuildsTheVisualTransforms) {
    std::unique_ptr<Machine> machine(captureMachineForView(fourBar.coupler));
    ASSERT_NE(nullptr, machine);
    EXPECT_FALSE(machine->isCompiled());
    EXPECT_NE(nullptr, machine->getTransformNetlist());
    EXPECT_EQ(nullptr, captureMachineForView(-42.0)) << "no mechanism, no machine";
}

// ---- The view as the callbacks drive it

// What the host's model settings say about visualization.
void defineModelEnvironment(bool onUpdate, bool duringSimulation) {
    // The flags are captured by value, because the host function is called long after
    // defineModelEnvironment has returned.
    interp::define("mech_model_environment", [=](int, cxArray** plhs, int, cxArray**) {
        OBInterface* o = obd::construct("MECH.ModelEnvironment", {});
        auto* env = static_cast<ModelEnvironment*>(o->getObject());
        env->VisOnUpdateDiagram = onUpdate;
        env->VisDuringSimulation = duringSimulation;
        // The handle is made while the object is still held here. Disposing of it first would
        // leave nothing to make a handle from.
        plhs[0] = obd::handleOf(o);
        OBInterface::dispose(o);
    });
}


class ViewOfTheModel : public CompiledModel {
protected:
    // The base set-up goes first, because the option texts are written to its model. Both
    // visualization flags are on, so updates and simulations alike reach the view.
    void SetUp() override {
        CompiledModel::SetUp();
        defineModelEnvironment(true, true);
        mechtest::ModelTexts texts = mechtest::modelOptionDefaults();
        texts["FramesToBeSkipped"] = "0";
        texts["AnimationDelay"] = "0";
        mechtest::setModelTexts(model, texts);
    }
    MechVisRec* view() const { return MechVisManager::instance().findRecord(model); }
    std::vector<std::string> drawCommands() const {
        std::vector<std::string> commands;
        // The draw command is the second input of mech_gxdraw, so calls with fewer than two inputs
        // are passed over.
        for (const auto& call : fm::mechHostCalls())
            if (call.name == "mech_gxdraw" && call.inputs.size() > 1) commands.push_back(textOf(call.inputs[1].get()));
        return commands;
    }
};

TEST_F(ViewOfTheModel, ASimulationCompileShowsBothMachinesAndStartsTheView) {
    ASSERT_EQ("", compile());
    ASSERT_NE(nullptr, view());
    EXPECT_EQ(MVS_SIMULATING, view()->getState());
    EXPECT_EQ(2, view()->getMachineCount());
    const std::size_t shown = view()->getObjects().size();
    // The pendulum has 2 bodies and the four-bar 3, and each machine adds one permeating body for
    // its grounds: 2 + 3 + 2 = 7.
    EXPECT_EQ(7u, shown) << "each machine's bodies and its grounds' permeating body";
    for (Machine* m : record()->getMachines()) EXPECT_EQ(1, m->getAnimationHook()->enabled);

    // A recompile switches every old hook off before the first machine is added.
    std::vector<int> hooksAtFirstMachine;
    // A copy of the machine pointers, so that the hooks of the previous compile can be read from
    // within the next one.
    const std::vector<Machine*> old(record()->getMachines().begin(), record()->getMachines().end());
    interp::define("mech_compilesupport", [&](int, cxArray**, int, cxArray**) {
        // Filled on the first call only, as later calls come after machines may have been added
        // and their hooks switched on again.
        if (hooksAtFirstMachine.empty())
            for (Machine* m : old) hooksAtFirstMachine.push_back(m->getAnimationHook()->enabled);
    });
    ASSERT_EQ("", compile());
    EXPECT_EQ((std::vector<int>{0, 0}), hooksAtFirstMachine);
    EXPECT_EQ(2, view()->getMachineCount());
    EXPECT_EQ(shown, view()->getObjects().size()) << "the reused machines are shown again, not twice";

    EXPECT_EQ(nullptr, fm::stop(kModel));
    EXPECT_EQ(MVS_EDITING, view()->getState());
    // Stopping also switches the hooks off, so no machine goes on driving a view that is back in
    // editing.
    for (Machine* m : record()->getMachines()) EXPECT_EQ(0, m->getAnimationHook()->enabled);
}

TEST_F(ViewOfTheModel, AnUpdateShowsTheMachinesAndTheGatewayShowsThemAgain) {
    setMode("updating", "normal");
    ASSERT_EQ("", compile());
    ASSERT_NE(nullptr, view());
    EXPECT_EQ(MVS_EDITING, view()->getState()) << "updated, back to editing";
    const std::size_t bodies = 7;
    // Empties the view but leaves its record, so the bodies counted below can only come from the
    // gateway call, which shows the existing machines without a compile.
    MechVisManager::instance().clearMachines(model);
    EXPECT_TRUE(view()->getObjects().empty());
    Args a;
    CallResult r = host.call(0, 0, {a.number(model)});
    ASSERT_TRUE(r.ok()) << r.error().message << r.foreign();
    EXPECT_EQ(bodies, view()->getObjects().size());
    // Destroying the machines releases them from the view first.
    feature(0, {a.text("KinetraChecksum"), a.text("clear"), a.text(kModel)});
    EXPECT_TRUE(view()->getObjects().empty());
}

// On a viewer every body of a block gets its nodes; the grounds' permeating body, which has no
// dialog data to draw from, gets none and stops nothing.
TEST_F(ViewOfTheModel, OnAViewerTheBodiesOfBlocksGetNodesAndThePermeatingBodiesNone) {
    // The factory is declared before the object that installs it. Destruction runs in reverse, so
    // it is uninstalled before it goes away.
    vis_test::Factory factory;
    vis_test::InstalledFactory installed{&factory};
    ASSERT_EQ("", compile());
    ASSERT_NE(nullptr, view()->getViewer());
    EXPECT_EQ(7u, view()->getObjects().size());
    std::set<double> drawn;
    for (const auto& node : view()->getNodes()) drawn.insert(node.first);
    // Nodes are keyed by block handle, and -1 stands for a body without a block. Of the 7 objects,
    // 2 are permeating bodies, which leaves 5 keys.
    EXPECT_EQ(0u, drawn.count(-1.0));
    EXPECT_EQ(5u, drawn.size());
}

TEST_F(ViewOfTheModel, EditsReachTheRecordThroughTheCommandDistributorAndCaptureTheMachine) {
    ASSERT_EQ("", compile());
    EXPECT_EQ(nullptr, fm::stop(kModel));
    mechtest::EditMessage edit(pendulum.body2, -1);
    // Sending only queues the edit. Nothing is captured or drawn until runPendingRequests carries
    // out the one pending request.
    MechVisManager::instance().sendMessage(edit, model);
    const std::size_t before = drawCommands().size();
    EXPECT_EQ(1, interp::runPendingRequests());
    EXPECT_TRUE(interp::requestFailures().empty());
    const std::vector<std::string> commands = drawCommands();
    // More commands than before must exist, otherwise the "addblock" seen next could be one left
    // over from the compile.
    ASSERT_GT(commands.size(), before);
    EXPECT_EQ("addblock", commands.back()) << "the captured machine's bodies are shown";
    int backDoors = 0;
    // Adds the boolean flags as 0 or 1. One back-door call means that the edit captured the
    // machine once and did not start a compile of the model.
    for (const auto& c : fm::callbackCalls()) backDoors += c.backDoor;
    EXPECT_EQ(1, backDoors);
}

}  // namespace
}  // namespace hosttest
