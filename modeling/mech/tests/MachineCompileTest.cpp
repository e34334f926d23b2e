// The machine compile, post-compile and activation of mechanisms drawn as test diagrams of the
// block-diagram stand-in: the kernel is read from the diagram, the machine built over it,
// compiled and post-compiled, and its engine records read by layout by a small engine
// stand-in that poses the bodies at given joint coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/ut.hpp"
#include "flowmara/flowmara.hpp"
#include "mech/blocks/Body.hpp"
#include "mech/blocks/Ground.hpp"
#include "mech/blocks/IO.hpp"
#include "mech/blocks/Joint.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/EngineRecords.h"
#include "mech/data/MechErrors.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RTUserData.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/geometry/Primitive.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/machine/EngineReport.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/state/StateVectorMgr.hpp"
#include "mech/testsupport/EngineStandIn.hpp"
#include "mech/testsupport/MechanismDiagrams.hpp"
#include "mech/testsupport/RaisedErrors.hpp"
#include "mech/topology/Branch.hpp"
#include "mech/topology/Tree.hpp"
#include "CaughtError.hpp"

// Defined in C and declared here by hand, so the name and signature must be kept in step with the
// C side. It answers figure k of the record layout as the C compiler lays it out, which the last
// test compares with a table; an index one past the table gives 0.
extern "C" std::size_t mechMachineRecordLayoutC(int k);

namespace {

namespace fm = corvex_standin::flowmara;
using mechdiagram::kHinge;
using mechtest::EngineStandIn;
using mechtest::engineValues;

// ---- The fixture: a diagram read into a machine that the fixture owns.
class MachineCompileTest : public ::testing::Test {
protected:
    void SetUp() override {
        corvex_standin::ut::captureOutput(true);
        fm::reset();
    }
    void TearDown() override {
        delete machine;
        fm::reset();
        corvex_standin::ut::captureOutput(false);
    }

    // Replaces the fixture's machine with a fresh one read from the given blocks. The old machine
    // is gone before the new one is read, so a test that needs two machines alive at once keeps
    // one of them in a pointer of its own and deletes it itself.
    Machine* read(const std::string& model, const std::vector<double>& blocks) {
        delete machine;
        // Nulled before the new machine is built: if reading the kernel or the constructor throws,
        // TearDown would otherwise delete the old machine a second time.
        machine = nullptr;
        machine = new Machine(mechdiagram::readKernel(model, blocks));
        return machine;
    }
    // The machine compiled and post-compiled; an error fails the test with its text.
    Machine* compiled(const std::string& model, const std::vector<double>& blocks) {
        // The read stands outside the guarded part, so errorOf covers the compile and the
        // post-compile alone. An error in the compile skips the post-compile, and its text is what
        // the expectation prints.
        read(model, blocks);
        const std::string error = mechtest::errorOf([&] {
            machine->compile();
            machine->postCompile();
        });
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and this method
        // returns the machine. A failed compile thus marks the test as failed but lets it run on.
        EXPECT_EQ(error, "");
        return machine;
    }
    // Finds an object by the handle of its block. The object list may hold empty slots, which are
    // passed over. Null means that the machine has no object for the block, which the dangling
    // joint's test uses to show that the joint was dropped.
    MechObj* object(double handle) const {
        for (MechObj* o : machine->getObjects())
            if (o && o->getHandle() == handle) return o;
        return nullptr;
    }
    // Turns an index of the object list, as the tree stores its nodes and parents, into a block
    // name. An index past the end or an empty slot gives "-", so a wrong index shows up as a
    // readable mismatch instead of a crash.
    std::string name(std::size_t index) const {
        MechObj* o = index < machine->getObjects().size() ? machine->getObjects()[index] : nullptr;
        return o ? std::string(o->getFullName().c_str()) : "-";
    }

    // Owned by the fixture: read() and TearDown delete it, so pointers taken from it, such as
    // records, objects and c_str() results, end with the next read() or compiled().
    Machine* machine = nullptr;
};

// ---- The double pendulum

TEST_F(MachineCompileTest, DoublePendulumTreeHangsTheArmsFromThePermeatingBody) {
    const mechdiagram::Diagram p = mechdiagram::drawPendulum();
    compiled(p.model, p.blocks);
    const CTree& tree = *machine->getTree();
    std::vector<std::vector<std::string>> chains;
    // The nodes of a branch run from the tip inwards, each body followed by the joint on its inner
    // side. The leaf branch comes first and the branch of the permeating body, which it hangs
    // from, comes last.
    for (const CBranch* b : tree.getBranches()) {
        chains.emplace_back();
        for (uint64_t node : b->getNodes()) chains.back().push_back(name(node));
    }
    EXPECT_EQ(chains, (std::vector<std::vector<std::string>>{
                          {"pendulum/Lower arm", "pendulum/Joint2", "pendulum/Upper arm", "pendulum/Joint1"},
                          {"PermeatingBody", "PermeatingWeld"}}));
    // Each object's parent, inwards to the machine's weld, its own parent.
    std::vector<std::string> up;
    // There are six objects but seven steps. The weld is its own parent, so the chain has no end
    // marker and the walk must stop by count; the seventh step shows the weld a second time.
    for (std::size_t k = object(p.body2)->getIndex(), n = 0; n < 7; k = tree.getParent(k), ++n) up.push_back(name(k));
    EXPECT_EQ(up, (std::vector<std::string>{"pendulum/Lower arm", "pendulum/Joint2", "pendulum/Upper arm",
                                            "pendulum/Joint1", "PermeatingBody", "PermeatingWeld",
                                            "PermeatingWeld"}));
    // An open chain has no loop, so nothing is cut.
    EXPECT_TRUE(machine->getCutList().empty());
    EXPECT_EQ(machine->getRootGround(), object(p.ground));
}

TEST_F(MachineCompileTest, DoublePendulumMechanismRecordsLinkTheBranches) {
    const mechdiagram::Diagram p = mechdiagram::drawPendulum();
    compiled(p.model, p.blocks);
    const Mechanism* m = machine->getMechanism();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->nbranches, 2);
    EXPECT_EQ(m->nconstraints, 0);
    EXPECT_EQ(m->constraint, nullptr);
    // The records follow the tree's branch order: index 0 is the branch with the two arms, index 1
    // the one with the permeating body and its weld.
    const Branch* leaf = m->branch[0];
    const Branch* trunk = m->branch[1];
    EXPECT_EQ(leaf->njoints, 2);
    EXPECT_EQ(trunk->njoints, 1);
    // A branch points to the branch it hangs from, and the innermost one points to itself. Code
    // that walks inwards has to stop where pred equals the record, because a null never comes.
    EXPECT_EQ(leaf->pred, trunk);
    EXPECT_EQ(trunk->pred, trunk);
    EXPECT_STREQ(leaf->body[0]->blockName, "pendulum/Lower arm");
    EXPECT_STREQ(leaf->joint[0]->blockName, "pendulum/Joint2");
    EXPECT_STREQ(leaf->body[1]->blockName, "pendulum/Upper arm");
    EXPECT_STREQ(leaf->joint[1]->blockName, "pendulum/Joint1");
    // Within a branch, index 0 is the outermost body, so body 0 points to body 1. The last body of
    // the leaf points across the branch border to the first body of the trunk, and the joints are
    // linked in the same way.
    EXPECT_EQ(leaf->body[0]->pred, leaf->body[1]);
    EXPECT_EQ(leaf->body[1]->pred, trunk->body[0]);
    EXPECT_EQ(leaf->joint[0]->pred, leaf->joint[1]);
    EXPECT_EQ(leaf->joint[1]->pred, trunk->joint[0]);

    const Recursion* r = m->data->recurse;
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->nLeafBranches, 1);
    ASSERT_EQ(r->nTrunkBranches, 1);
    EXPECT_EQ(r->leaf[0], leaf);
    EXPECT_EQ(r->trunk[0], trunk);
    // The connectors of trunk k list the branches that hang from it; here the one trunk carries
    // the one leaf.
    ASSERT_EQ(r->trunkConnectors[0]->n, 1);
    EXPECT_EQ(r->trunkConnectors[0]->branch[0], leaf);

    const MachineData* d = m->data;
    EXPECT_EQ(d->mode, 2);  // forward dynamics
    EXPECT_EQ(d->solve, 1);
    EXPECT_EQ(d->numBlock1States, 4);  // angle and rate of each hinge
    // 2 to the power -26 is the square root of the double's machine epsilon, 2 to the power -52,
    // and it is compared exactly.
    EXPECT_EQ(d->sqrtEps, std::ldexp(1.0, -26));
    EXPECT_STREQ(d->system, "pendulum/Ground");
    EXPECT_EQ(d->machine, machine);
    // This compares addresses, not texts: the record points into the machine's own identifier
    // string. The pointer is good only as long as that string is neither changed nor destroyed
    // with the machine.
    EXPECT_EQ(m->identifier, machine->getIdentifier().c_str());
    // A search backwards from position 0 can match only at the start, so this checks that the
    // identifier begins with the model's name and an underscore.
    EXPECT_EQ(std::string(m->identifier).rfind("pendulum_", 0), 0u);
    ASSERT_NE(m->warningFlags, nullptr);
    EXPECT_EQ(m->engineErrorCallback, &Machine::engineErrorCallback);
    EXPECT_EQ(m->blockInfoCallback, &Machine::blockInfoCallback);
    EXPECT_NE(m->services, nullptr);
    // The engine asks for the blocks of the state vector through the record.
    EXPECT_NE(m->blockInfoCallback(machine->getMechanism()), nullptr);
}

TEST_F(MachineCompileTest, PermeatingBodyAndWeldCarryTheWorld) {
    const mechdiagram::Diagram p = mechdiagram::drawPendulum();
    compiled(p.model, p.blocks);
    const Branch* trunk = machine->getMechanism()->branch[1];
    const Body* pb = trunk->body[0];
    const Joint* weld = trunk->joint[0];
    // Both records close on themselves, which ends every walk inwards along bodies or joints of
    // this mechanism.
    EXPECT_EQ(pb->pred, pb);
    EXPECT_EQ(weld->pred, weld);
    // The permeating body has no mass, yet its inertia is the identity and not zero: nine values
    // with ones on the diagonal.
    EXPECT_EQ(engineValues(pb->compile->mass)[0], 0.0);
    const std::vector<double> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double* J_0 = engineValues(pb->compile->J_0);
    EXPECT_EQ(std::vector<double>(J_0, J_0 + 9), identity);
    // The weld's two positions are one zero record.
    EXPECT_EQ(weld->pos_0, weld->rel_0);
    ASSERT_NE(weld->pos_0, nullptr);
    EXPECT_EQ(weld->pos_0->n, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(engineValues(weld->pos_0)[i], 0.0);
    EXPECT_EQ(weld->type, GENERALJOINTTYPE);
}

struct PendulumCase {
    const char* name;
    mechdiagram::Options options;
    double sign2;  // the lower arm turns by sign2 times Joint2's angle
    double slide;  // and slides that far down its own axis (Joint2's second coordinate)
};

// Sets the three switches of a pendulum case and leaves the other options at their defaults, so
// that a case can be written as one expression in the table below.
mechdiagram::Options pendulumOptions(bool withBase, bool reverseJoint2, bool slidingJoint2) {
    mechdiagram::Options o;
    o.withBase = withBase;
    o.reverseJoint2 = reverseJoint2;
    o.slidingJoint2 = slidingJoint2;
    return o;
}

class DoublePendulum : public MachineCompileTest, public ::testing::WithParamInterface<PendulumCase> {};

// Each CG as the engine stand-in poses it beside the closed form: the upper arm's half-way
// down the first arm turned by q1, the lower arm's at the upper arm's foot plus half an arm,
// less the slide, turned by q1 + sign2 q2.
TEST_P(DoublePendulum, EngineStandInPutsEachCGWhereTheClosedFormDoes) {
    const PendulumCase& c = GetParam();
    const mechdiagram::Diagram p = mechdiagram::drawPendulum(c.options);
    compiled(p.model, p.blocks);
    const Mechanism* m = machine->getMechanism();
    const Branch* leaf = m->branch[0];
    // The first two pairs have q2 at zero, where the sense of Joint2 cannot show. The third tells
    // it: with q1 = pi and q2 = pi/2 the lower CG lies at (-0.5, 1) for sign2 = 1 and at (0.5, 1)
    // for sign2 = -1. The last three are uneven angles, where a swapped sine or a lost sign has no
    // symmetry to hide behind.
    const double angles[][2] = {{0, 0}, {M_PI / 2, 0}, {M_PI, M_PI / 2}, {0.3, -1.1}, {2.5, 4.0}, {-2.0, 0.7}};
    for (const auto& q : angles) {
        // Joint2 is given two coordinates in every case; the second is the slide, which is 0
        // except in the sliding case.
        const EngineStandIn engine(m, {{"pendulum/Joint1", {q[0]}}, {"pendulum/Joint2", {q[1], c.slide}}});
        const double a2 = q[0] + c.sign2 * q[1];
        // The lower CG lies half an arm from the upper arm's foot, and the slide shortens that
        // distance. With a slide of 0.25 and both angles zero, the CG is expected at y = -1 - 0.25
        // = -1.25.
        const double arm = 0.5 - c.slide;
        const double want[2][3] = {{0.5 * std::sin(q[0]), -0.5 * std::cos(q[0]), 0},
                                   {std::sin(q[0]) + arm * std::sin(a2), -std::cos(q[0]) - arm * std::cos(a2), 0}};
        // Listed from the inside out to match the rows of want, which is the reverse of the branch
        // order. A body and the joint it hangs from have the same index in the branch.
        const Body* bodies[2] = {leaf->body[1], leaf->body[0]};
        const Joint* joints[2] = {leaf->joint[1], leaf->joint[0]};
        for (int b = 0; b < 2; ++b) {
            double got[3];
            engine.cg(bodies[b], joints[b], got);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(got[i], want[b][i], 1e-12) << bodies[b]->blockName << " at " << q[0] << ", " << q[1];
        }
    }
}

// The welded base changes neither the expected positions nor the places of the two arms in the
// leaf branch, so that case shares the plain one's sign and slide. The reversed joint changes the
// sign of q2 and nothing else.
INSTANTIATE_TEST_SUITE_P(Cases, DoublePendulum,
                         ::testing::Values(PendulumCase{"Plain", pendulumOptions(false, false, false), 1.0, 0.0},
                                           PendulumCase{"ReversedLowerJoint", pendulumOptions(false, true, false), -1.0, 0.0},
                                           PendulumCase{"OnAWeldedBase", pendulumOptions(true, false, false), 1.0, 0.0},
                                           PendulumCase{"SlidingLowerArm", pendulumOptions(false, false, true), 1.0, 0.25}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The four-bar parallelogram

struct FourBarCase {
    const char* name;
    // The joint numbers here and in the next two fields index the names listed in the test: 0 left
    // pivot, 1 right pivot, 2 left knee, 3 right knee.
    int flagged;  // the joint flagged "CutJoint", -1 none
    int ball;     // the joint made spherical, -1 none
    int cut;      // the joint the compile cuts
};

class FourBar : public MachineCompileTest, public ::testing::WithParamInterface<FourBarCase> {
protected:
    // The distance between the cut joint's base and follower frames as the engine stand-in
    // poses the bodies through the tree.
    static double gap(const Mechanism* m, const std::map<std::string, std::vector<double>>& q) {
        // Reads the first constraint without checking that there is one, so the caller has to
        // assert the number of constraints first.
        return EngineStandIn(m, q).gap(m->constraint[0]);
    }
};

TEST_P(FourBar, TheLoopIsCutAtOneJointWhoseFramesMeetOnlyAtTheParallelogram) {
    const mechdiagram::FourBar f = mechdiagram::drawFourBar(GetParam().flagged, GetParam().ball);
    compiled(f.model, f.blocks);
    const char* names[4] = {"fourbar/Left pivot", "fourbar/Right pivot", "fourbar/Left knee", "fourbar/Right knee"};
    // Fatal, because the next line takes the front of the list, which must not be done on an empty
    // one.
    ASSERT_EQ(machine->getCutList().size(), 1u);
    EXPECT_STREQ(machine->getCutList().front().edge->getFullName().c_str(), names[GetParam().cut]);
    // The cut joint became the machine's one constraint, over the joint's own record type.
    ASSERT_EQ(machine->getBin(CONSTRAINT).size(), 1u);
    // The cut joint left the joint bin when it became a constraint: the four hinges give three,
    // and the weld makes the fourth.
    EXPECT_EQ(machine->getBin(JOINT).size(), 4u);  // three hinges and the machine's weld
    const Mechanism* m = machine->getMechanism();
    ASSERT_EQ(m->nconstraints, 1);
    EXPECT_STREQ(m->constraint[0]->blockName, names[GetParam().cut]);
    EXPECT_EQ(m->constraint[0]->type, GENERALJOINTCONSTRAINTTYPE);
    // Nothing of the cut joint is left in the branches.
    for (int32_t b = 0; b < m->nbranches; ++b)
        for (int32_t k = 0; k < m->branch[b]->njoints; ++k)
            EXPECT_STRNE(m->branch[b]->joint[k]->blockName ? m->branch[b]->joint[k]->blockName : "", names[GetParam().cut]);

    // The branches have lost the cut joint, so the bodies are posed through the remaining tree and
    // nothing forces the loop to close. It closes only if the frames and offsets written to the
    // records are right.
    for (double phi : {0.0, 0.4, -1.2, M_PI / 2, 2.0, 3.0}) {
        EXPECT_NEAR(gap(m, mechdiagram::parallelogram(phi)), 0.0, 1e-12) << "at " << phi;
        // The counter-check: with one knee turned 0.1 away from the parallelogram the gap must
        // open. Without it, a gap that came out as zero for any pose would pass.
        EXPECT_GT(gap(m, mechdiagram::parallelogram(phi, 0.1)), 1e-3) << "a knee off by 0.1 at " << phi;
    }
}

// Among equal hinges the last in block order is cut, here number 3. A flag overrides this, as for
// joints 0 and 2. A ball joint, with more freedoms than a hinge, is cut even though it comes
// first.
INSTANTIATE_TEST_SUITE_P(Cases, FourBar,
                         ::testing::Values(FourBarCase{"LastHingeInBlockOrder", -1, -1, 3},
                                           FourBarCase{"FlaggedLeftPivot", 0, -1, 0},
                                           FourBarCase{"FlaggedLeftKnee", 2, -1, 2},
                                           FourBarCase{"BallJointBeforeHinges", -1, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MachineCompileTest, TheCutIsTheSameOnEveryCompile) {
    const mechdiagram::FourBar f = mechdiagram::drawFourBar();
    std::vector<std::string> cuts;
    for (int k = 0; k < 3; ++k) {
        // Each round reads the same diagram into a new machine and deletes the one before, so the
        // names are copied into strings that outlive it.
        compiled(f.model, f.blocks);
        cuts.push_back(machine->getCutList().front().edge->getFullName().c_str());
    }
    EXPECT_EQ(cuts, std::vector<std::string>(3, "fourbar/Right knee"));
}

TEST_F(MachineCompileTest, TheCutJointsAffordanceIsClearedOnTheHinges) {
    const mechdiagram::FourBar f = mechdiagram::drawFourBar();
    compiled(f.model, f.blocks);
    std::vector<const fm::MechHostCall*> calls;
    for (const fm::MechHostCall& c : fm::mechHostCalls())
        if (c.name == "mech_cutAffordance") calls.push_back(&c);
    // The default model environment does not show cut joints: only the "off" call, over the
    // four hinges (the machine's own weld has no block).
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0]->inputs.size(), 2u);
    EXPECT_EQ(corvex_standin::cx::textOf(calls[0]->inputs[0].get()), "off");
    const cxArray* handles = calls[0]->inputs[1].get();
    // Checked fatally before four doubles are read straight from the array. The handles are
    // expected in the order in which the diagram holds its joints.
    ASSERT_EQ(cxGetNumberOfElements(handles), 4u);
    EXPECT_EQ(std::vector<double>(cxGetPr(handles), cxGetPr(handles) + 4),
              std::vector<double>(f.joints, f.joints + 4));
}

TEST_F(MachineCompileTest, ADriverClosingALoopIsCutAndNotAJoint) {
    mechdiagram::Diagram p = mechdiagram::drawPendulum();
    // The lower arm's foot driven along World y from a second ground below it.
    const double anchor = mechtest::drawGround("pendulum/Anchor", "m", {0, -2, 0});
    const double driver = mechdiagram::drawBlock("pendulum/Driver", "LinearDriver", {{"GlobalCoordinate", "Y"}});
    // The loop runs from the world through both arms and the driver back to the world by way of
    // the second ground, so it closes although no third hinge is drawn.
    mechdiagram::wireJoint(driver, fm::addPort(anchor, "RConn", "GND"), fm::addPort(p.body2, "RConn", "CS2"));
    // The kernel is read from this list, so blocks drawn after the pendulum have to be added to it
    // by hand.
    p.blocks.insert(p.blocks.end(), {anchor, driver});
    compiled(p.model, p.blocks);
    ASSERT_EQ(machine->getCutList().size(), 1u);
    EXPECT_STREQ(machine->getCutList().front().edge->getFullName().c_str(), "pendulum/Driver");
    const Mechanism* m = machine->getMechanism();
    ASSERT_EQ(m->nconstraints, 1);
    // The constraint keeps the driver's own record type, whereas a cut hinge becomes a general
    // joint constraint.
    EXPECT_EQ(m->constraint[0]->type, LINEARDRIVERTYPE);
    // As many branches as the plain pendulum has: the driver adds none to the tree.
    EXPECT_EQ(m->nbranches, 2);
}

// Two cranks hung from two grounds with their feet joined by a revolute-revolute massless
// connector: the connector, the heaviest edge of the loop (two free revolutes), is cut and
// becomes a constraint over its own record type.
TEST_F(MachineCompileTest, AMasslessConnectorClosingALoopIsCutOverItsOwnRecordType) {
    fm::addModel("m");
    std::vector<double> blocks;
    double feet[2];
    // The loop counter is also the x coordinate: the cranks hang at x = 0 and x = 1 from y = 0
    // down to y = -1, so the link between their feet is 1 m long. The feet's ports are kept
    // because the link is drawn after both sides.
    for (int k = 0; k < 2; ++k) {
        const std::string side = k ? "Right" : "Left";
        const double g = mechtest::drawGround("m/" + side + " ground", "m", {double(k), 0, 0});
        const double crank = mechdiagram::drawBar("m/" + side + " crank", 1.0, k, 0, k, -1);
        const double pivot = mechdiagram::addJoint("m/" + side + " pivot", {kHinge});
        mechdiagram::wireJoint(pivot, fm::addPort(g, "RConn", "GND"), fm::addPort(crank, "LConn", "CS1"));
        feet[k] = fm::addPort(crank, "RConn", "CS2");
        blocks.insert(blocks.end(), {g, crank, pivot});
    }
    const double link = mechdiagram::addJoint("m/Link", {{"R1", "revolute", {0, 0, 1}}, {"R2", "revolute", {0, 0, 1}}},
                                              false, "MasslessRR");
    mechdiagram::wireJoint(link, feet[0], feet[1]);
    // The link comes last in block order, so this case alone does not tell weight from order; the
    // four-bar's ball joint, which is first and still cut, does.
    blocks.push_back(link);
    compiled("m", blocks);
    ASSERT_EQ(machine->getCutList().size(), 1u);
    EXPECT_STREQ(machine->getCutList().front().edge->getFullName().c_str(), "m/Link");
    const Mechanism* m = machine->getMechanism();
    ASSERT_EQ(m->nconstraints, 1);
    EXPECT_EQ(m->constraint[0]->type, REVREVCONSTRAINTTYPE);
}

// ---- Grounds carrying several joints

// A diagram of joints on grounds: the bodies drawn, the joints that hang from the world, the
// permeating body, and those cut, in the cut list's order.
struct GroundedCase {
    const char* name;
    const char* model;
    std::function<std::vector<double>()> draw;
    // Counts the bodies drawn; the test adds one for the permeating body.
    int bodies;
    std::vector<std::string> fromTheWorld;
    // Compared as a whole, so the order counts; an empty list demands that nothing be cut.
    std::vector<std::string> cut;
};

// GoogleTest finds this by the type's namespace and prints the case's name with it. Without it, a
// failure would show the struct as raw bytes.
void PrintTo(const GroundedCase& c, std::ostream* os) { *os << c.name; }

// One ground carrying n arms, and a second ground 2 m along World x carrying far of them on one
// line; an environment block on the first ground, drawn last, when asked.
std::vector<double> armsOnGrounds(int n, bool onePort, int far, bool environment) {
    mechdiagram::ArmsOnGround d = mechdiagram::drawArmsOnGround("arms", n, onePort);
    if (far > 0) {
        const double ground = mechtest::drawGround("arms/Far ground", "m", {2, 0, 0});
        const double port = fm::addPort(ground, "RConn", "GND");
        d.blocks.push_back(ground);
        for (int k = 0; k < far; ++k) {
            // The names count from 1, so the first hinge is "arms/Far1 hinge", which is how the
            // table below refers to it.
            const mechdiagram::HungArm a = mechdiagram::hangArm("arms", "Far" + std::to_string(k + 1), port, 2);
            d.blocks.insert(d.blocks.end(), {a.hinge, a.arm});
        }
    }
    if (environment) d.blocks.push_back(mechdiagram::drawEnvironment("arms/Env", d.ground));
    return d.blocks;
}

// Several arms on one ground, or on several, close no loop, since the world they share is the root
// of the tree; their cut lists are empty. A loop arises where one body is held to the world twice,
// as by the hinge and the lock, or through the four-bar.
const GroundedCase kGrounded[] = {
    {"TwoHingesOnOneLineOfTheGround", "arms", [] { return armsOnGrounds(2, true, 0, false); }, 2,
     {"arms/Arm1 hinge", "arms/Arm2 hinge"}, {}},
    {"TwoHingesOnTwoPortsOfTheGround", "arms", [] { return armsOnGrounds(2, false, 0, false); }, 2,
     {"arms/Arm1 hinge", "arms/Arm2 hinge"}, {}},
    {"ThreeHingesAndTheEnvironmentDrawnLast", "arms", [] { return armsOnGrounds(3, true, 0, true); }, 3,
     {"arms/Arm1 hinge", "arms/Arm2 hinge", "arms/Arm3 hinge"}, {}},
    {"TwoGroundsEachCarryingAHinge", "arms", [] { return armsOnGrounds(1, true, 1, false); }, 2,
     {"arms/Arm1 hinge", "arms/Far1 hinge"}, {}},
    {"TheRootAndASecondGroundEachCarryingTwoHinges", "arms", [] { return armsOnGrounds(2, true, 2, true); }, 4,
     {"arms/Arm1 hinge", "arms/Arm2 hinge", "arms/Far1 hinge", "arms/Far2 hinge"}, {}},
    {"ALoopThroughOneGround", "locked", [] { return mechdiagram::drawLockedArm(true); }, 1, {"locked/Hinge"},
     {"locked/Lock"}},
    {"APendulumAndALoopOnOneGround", "fourbar",
     [] {
         // Flagging joint 3 fixes the cut at the right knee, so that both pivots stay in the tree
         // and can be checked as hanging from the world beside the pendulum's hinge.
         mechdiagram::FourBar f = mechdiagram::drawFourBar(3, -1, "Forward dynamics");
         const mechdiagram::HungArm a = mechdiagram::hangArm(f.model, "Pendulum", f.groundPorts[0]);
         f.blocks.insert(f.blocks.end(), {a.hinge, a.arm});
         return f.blocks;
     },
     4, {"fourbar/Left pivot", "fourbar/Right pivot", "fourbar/Pendulum hinge"}, {"fourbar/Right knee"}},
};

class GroundedJoints : public MachineCompileTest, public ::testing::WithParamInterface<GroundedCase> {};

// Every joint wired to a ground hangs from the world, the root ground's one link is the weld
// the tree grows from, and every body drawn is in the mechanism.
TEST_P(GroundedJoints, HangFromTheWorldAndLoseNoBody) {
    const GroundedCase& c = GetParam();
    const std::vector<double> blocks = c.draw();
    compiled(c.model, blocks);
    ASSERT_TRUE(machine->isCompiled());
    // However many joints are wired to the root ground in the diagram, its netlist entry holds the
    // weld alone, the joints having moved to the permeating body.
    const NodeList* rootLinks = machine->getNetlist()->getNeighbours(machine->getRootGround()->getIndex());
    ASSERT_EQ(rootLinks->size(), 1u);
    EXPECT_EQ(name(rootLinks->front()->getIndex()), "PermeatingWeld");
    const CTree& tree = *machine->getTree();
    for (const std::string& joint : c.fromTheWorld) {
        // The size of the list stands for "not found": if no object has the name, the index is
        // still past the end, and the fatal check stops before the tree is asked about it.
        std::size_t index = machine->getObjects().size();
        for (const MechObj* o : machine->getObjects())
            if (o && joint == o->getFullName().c_str()) index = o->getIndex();
        ASSERT_LT(index, machine->getObjects().size()) << joint;
        // Holds for joints on a second ground too: they hang from the same permeating body as
        // those on the root ground.
        EXPECT_EQ(name(tree.getParent(index)), "PermeatingBody") << joint;
    }
    std::vector<std::string> cuts;
    for (const CutRecord& r : machine->getCutList()) cuts.push_back(r.edge->getFullName().c_str());
    EXPECT_EQ(cuts, c.cut);
    // Joints are counted in place of bodies, since each body in a branch has one joint on its
    // inner side and the cut joints have left the branches. The four-bar with a pendulum gives two
    // pivots, one knee, the pendulum's hinge and the weld: 5, which is its 4 bodies plus 1.
    int32_t inTheMechanism = 0;
    for (int32_t b = 0; b < machine->getMechanism()->nbranches; ++b)
        inTheMechanism += machine->getMechanism()->branch[b]->njoints;
    EXPECT_EQ(inTheMechanism, c.bodies + 1) << "the bodies drawn and the permeating body";
}

INSTANTIATE_TEST_SUITE_P(Cases, GroundedJoints, ::testing::ValuesIn(kGrounded),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Errors

// A diagram the compile refuses: draw() returns its blocks and the blocks the error must name,
// in order; the error's exact text.
struct Rejected {
    const char* name;
    const char* model;
    // Draws the diagram, returns its blocks and fills named with the handles in the order in which
    // the error must list them. If named is left empty, the error must name no block at all.
    std::function<std::vector<double>(std::vector<double>& named)> draw;
    const char* message;
};

// Shared by the two cases with too many environment blocks. Messages are compared character by
// character, so the double spaces between the sentences belong to them.
const char kMultipleEnv[] =
    "Machine contains multiple Machine Environment blocks.  Valid machines can contain only one Machine Environment "
    "block.  Disconnect all but one Machine Environment block.";

// The pendulum's blocks and those of more, drawn by the function.
std::vector<double> pendulumAnd(const std::function<void(const mechdiagram::Diagram&, std::vector<double>&)>& more) {
    // The second argument of more is the block list of the first, so whatever is added to it also
    // appears in p.blocks. The function may read handles from the diagram while it adds blocks,
    // but should not walk p.blocks as it does so.
    mechdiagram::Diagram p = mechdiagram::drawPendulum();
    more(p, p.blocks);
    return p.blocks;
}

const Rejected kRejected[] = {
    {"NoJoint", "m",
     [](std::vector<double>&) {
         fm::addModel("m");
         const double g = mechtest::drawGround("m/G", "m", {0, 0, 0});
         const double b = mechdiagram::addBody("m/B", 1.0, 0.0);
         // The ground's port is joined straight to the body's, with no joint between them, and
         // that is what the compile has to refuse.
         fm::connectPorts(fm::addPort(g, "RConn", "GND"), fm::addPort(b, "LConn", "CS1"));
         return std::vector<double>{g, b};
     },
     "No Joint blocks found in machine.  Connect at least one Joint block."},
    // A plate hinged to three grounds, each with its environment block: one error names all.
    {"EnvironmentBlocksOnThreeGrounds", "m",
     [](std::vector<double>& named) {
         fm::addModel("m");
         const std::vector<mechtest::DiagramFrame> corners = {{"C1", {0, 0, 0}}, {"C2", {1, 0, 0}}, {"C3", {0, 1, 0}}};
         const double plate = mechtest::drawBody("m/Plate", {"CG", {0.3, 0.3, 0}}, corners);
         std::vector<double> blocks = {plate};
         for (int k = 0; k < 3; ++k) {
             const std::string n = std::to_string(k + 1);
             // Puts each ground at its corner of the plate: k = 0 at the origin, k = 1 at x = 1, k
             // = 2 at y = 1, matching C1 to C3.
             const double g = mechtest::drawGround("m/G" + n, "m", {k == 1 ? 1.0 : 0.0, k == 2 ? 1.0 : 0.0, 0});
             named.push_back(mechdiagram::drawEnvironment("m/Env" + n, g));
             const double j = mechdiagram::addJoint("m/J" + n, {kHinge});
             mechdiagram::wireJoint(j, fm::addPort(g, "RConn", "GND"), fm::addPort(plate, "LConn", corners[k].name));
             // The environment block was put into named just above, so the same handle goes into
             // the block list. The error must then name the three in drawing order.
             blocks.insert(blocks.end(), {g, j, named.back()});
         }
         return blocks;
     },
     kMultipleEnv},
    // The ground meets its neighbours in the reverse of drawing order.
    {"TwoEnvironmentBlocksOnOneGround", "pendulum",
     [](std::vector<double>& named) {
         return pendulumAnd([&](const mechdiagram::Diagram& p, std::vector<double>& blocks) {
             const double e1 = mechdiagram::drawEnvironment("pendulum/Env1", p.ground);
             const double e2 = mechdiagram::drawEnvironment("pendulum/Env2", p.ground);
             blocks.insert(blocks.end(), {e1, e2});
             named = {e2, e1};
         });
     },
     kMultipleEnv},
    {"GroundWithNothingButItsEnvironment", "pendulum",
     [](std::vector<double>& named) {
         return pendulumAnd([&](const mechdiagram::Diagram&, std::vector<double>& blocks) {
             const double lone = mechtest::drawGround("pendulum/Lone ground", "m", {0, 0, 0});
             blocks.insert(blocks.end(), {lone, mechdiagram::drawEnvironment("pendulum/Env", lone)});
             // The error is about the ground, so its environment block is not expected among the
             // named blocks.
             named = {lone};
         });
     },
     "Ground block 'pendulum/Lone ground' is not connected to any Joint block, so the machine has no connection to "
     "the world.  Connect the Ground block to the machine through a Joint block."},
    {"SensorConnectedToNothing", "pendulum",
     [](std::vector<double>& named) {
         return pendulumAnd([&](const mechdiagram::Diagram&, std::vector<double>& blocks) {
             const double sensor =
                 mechdiagram::drawBlock("pendulum/Loose sensor", "JointSensor", mechdiagram::angleSensorDialog());
             // The sensor has a port, but no line is drawn to it.
             fm::addPort(sensor, "LConn", "Conn");
             blocks.push_back(sensor);
             named = {sensor};
         });
     },
     "The submachine consisting of block 'pendulum/Loose sensor' is not grounded. Connect this submachine to a Ground "
     "block."},
    {"BodySensorOnAJoint", "pendulum",
     [](std::vector<double>& named) {
         return pendulumAnd([&](const mechdiagram::Diagram& p, std::vector<double>& blocks) {
             const double sensor =
                 mechdiagram::drawPositionSensor("pendulum/Sensor", fm::addPort(p.joint2, "RConn", "S"));
             blocks.push_back(sensor);
             // Both ends of the wrong connection are named, the sensor first.
             named = {sensor, p.joint2};
         });
     },
     "Body Sensor block should not be connected to Joint block.  Check validity of block connections and/or insert "
     "any necessary additional blocks."},
    // A third arm held to the lower one by nothing but a driver.
    {"ConstraintInAnOpenChain", "pendulum",
     [](std::vector<double>& named) {
         return pendulumAnd([&](const mechdiagram::Diagram& p, std::vector<double>& blocks) {
             // The third arm starts at y = -2, where the lower arm ends, and the driver is its
             // only connection. No loop passes through the driver, so there is nothing to cut it
             // from.
             const double arm = mechdiagram::addBody("pendulum/Third arm", 1.0, -2.0);
             const double driver =
                 mechdiagram::drawBlock("pendulum/Driver", "LinearDriver", {{"GlobalCoordinate", "Y"}});
             mechdiagram::wireJoint(driver, fm::addPort(p.body2, "RConn", "CS2"), fm::addPort(arm, "LConn", "CS1"));
             blocks.insert(blocks.end(), {arm, driver});
             named = {driver};
         });
     },
     "Mulitple Constraint or Driver blocks have been found in a loop or one has been found in an open topology.  "
     "Constraint and Driver blocks should only be used in closed loops, and there must be only one per loop."},
};

class RejectedDiagram : public MachineCompileTest, public ::testing::WithParamInterface<Rejected> {};

TEST_P(RejectedDiagram, TheCompileNamesTheBlocksInItsError) {
    std::vector<double> named;
    const std::vector<double> blocks = GetParam().draw(named);
    // Reading stands outside the catch: the diagram must be read without complaint, and the error
    // must come from the compile.
    read(GetParam().model, blocks);
    // The caught error belongs to the test, which deletes it at the end. The check for null is
    // fatal because each following line uses the error.
    ErrExcept* e = caughtError<ErrExcept>([&] { machine->compile(); });
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->getMessage(), GetParam().message);
    // The error holds block objects and the table holds handles, so the handles are translated
    // first. Comparing whole lists checks the number and the order of the blocks in one go.
    std::vector<const void*> got, want;
    for (std::size_t k = 0; k < e->getNumBlocks(); ++k) got.push_back(e->getBlock(k));
    for (double h : named) want.push_back(fm::blockObject(h));
    EXPECT_EQ(got, want);
    delete e;
}

INSTANTIATE_TEST_SUITE_P(Cases, RejectedDiagram, ::testing::ValuesIn(kRejected),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MachineCompileTest, ADanglingJointIsWarnedOfAndLeavesTheMachineWithItsSensorSwitchedOff) {
    mechdiagram::Diagram p = mechdiagram::drawPendulum();
    const double loose = mechdiagram::addJoint("pendulum/Loose", {kHinge});
    // Only the base side is wired. The follower port added next stays open, which makes the joint
    // a dangling one.
    fm::connectPorts(fm::addPort(p.body2, "RConn", "CS2"), fm::addPort(loose, "LConn", "B"));
    fm::addPort(loose, "RConn", "F");
    const double sensor = mechdiagram::drawAngleSensor("pendulum/Loose angle", loose);
    p.blocks.insert(p.blocks.end(), {loose, sensor});
    compiled(p.model, p.blocks);
    ASSERT_FALSE(fm::warnings().empty());
    // The last warning is compared, so other warnings may come before it.
    EXPECT_EQ(fm::warnings().back().text,
              "Joint pendulum/Loose is connected to only one Body block.  Sensing or actuating this Joint is physically "
              "meaningless. Connect either a Body or Ground block to the other side of this Joint, or delete Joint");
    // The joint has been dropped from the machine, though its block is still in the diagram. The
    // sensor that watched it moves from the sensor list to the inactive ones.
    EXPECT_EQ(object(loose), nullptr);
    EXPECT_TRUE(machine->getSensorList().empty());
    ASSERT_EQ(machine->getInactiveIO().size(), 1u);
    EXPECT_EQ(machine->getInactiveIO()[0]->getHandle(), sensor);
    // The inactive sensor's block is read after activation, which must leave it switched off
    // rather than turn it on with the machine.
    machine->activate(1, 0);
    EXPECT_EQ(corvex_standin::cx::textOf(fm::parameter(sensor, "ActiveIO")), "off");
}

TEST_F(MachineCompileTest, ChainsThatReachNoGroundAreNamedEachInItsOwnError) {
    mechdiagram::Diagram p = mechdiagram::drawPendulum();
    // Two loose pairs of arms, each hinged together and to nothing else.
    for (const char* pair : {"A", "B"}) {
        const std::string n(pair);
        const double top = mechdiagram::addBody("pendulum/" + n + " top", 1.0, 0.0);
        const double hinge = mechdiagram::addJoint("pendulum/" + n + " hinge", {kHinge});
        const double foot = mechdiagram::addBody("pendulum/" + n + " foot", 1.0, -1.0);
        mechdiagram::wireJoint(hinge, fm::addPort(top, "RConn", "CS2"), fm::addPort(foot, "LConn", "CS1"));
        p.blocks.insert(p.blocks.end(), {top, hinge, foot});
    }
    read(p.model, p.blocks);
    ErrExcept* e = caughtError<ErrExcept>([&] { machine->compile(); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getId(), static_cast<uint64_t>(CC_SubmachineNotGrounded));
    // The blocks stand in the order in which the compile gathers them, foot, top, hinge, which
    // differs from the drawing order of top, hinge, foot.
    EXPECT_EQ(std::string(e->getMessage()),
              "The submachine consisting of the following blocks is not grounded. Connect this submachine to a Ground "
              "block. \n'pendulum/A foot'\n'pendulum/A top'\n'pendulum/A hinge'\n");
    EXPECT_EQ(e->getNumBlocks(), 3u);
    EXPECT_EQ(e->getNumNested(), 1u);
    delete e;
}

// The offset in the machine's parameter vector of a block's run-time parameter.
std::size_t parameterOffset(const RuntimeDataContext& context, const std::string& block, const std::string& name) {
    pmu::vector<RTUserData> entries;
    context.getUserData(entries);
    for (const RTUserData& e : entries)
        if (block == e.blockPath.c_str() && name == e.parameterName) return e.first;
    ADD_FAILURE() << "no parameter " << name << " of " << block;
    return 0;
}

// A body's mass must be positive, on the body: a machine with -1 kg is not built, and a built
// machine refuses to be tuned to -1 kg and keeps its values.
TEST_F(MachineCompileTest, ANegativeMassFailsTheBuildAndATuningOnTheBody) {
    mechdiagram::Diagram p = mechdiagram::drawPendulum();
    fm::setDialogNumbers(p.body1, "Mass", {-1});
    read(p.model, p.blocks);
    // Held in a smart pointer, so the error is freed even when a fatal check leaves the test
    // early.
    std::unique_ptr<ErrExcept> refused(caughtError<ErrExcept>([&] { machine->compile(); }));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->getId(), static_cast<uint64_t>(CC_InvalidMass));
    ASSERT_EQ(refused->getNumBlocks(), 1u);
    EXPECT_EQ(refused->getBlock(0), blockFromHandle(p.body1));

    // The mass is corrected in the dialog and the diagram is read anew, since the refused machine
    // was built from the old value.
    fm::setDialogNumbers(p.body1, "Mass", {2});
    compiled(p.model, p.blocks);
    // The context belongs to the machine's kernel, so this reference is good only until the
    // fixture replaces or deletes the machine.
    RuntimeDataContext& context = *machine->getKernel()->getRuntimeDataContext();
    const pmu::vector<double> before = context.getParameterVector();
    const std::size_t at = parameterOffset(context, "pendulum/Upper arm", "Mass");
    // Points at the body's own values, not at a copy, so the later tunings can be seen through it
    // without asking the body again.
    const double* mass = static_cast<CBody*>(object(p.body1))->getMassValues();
    // Fatal, and a check of the offset as well: the value there must be the 2 kg set in the dialog
    // before anything is tuned through it.
    ASSERT_EQ(before[at], 2.0);
    pmu::vector<double> tuned = before;
    tuned[at] = -1;
    std::unique_ptr<ErrExcept> e(caughtError<ErrExcept>([&] { context.updateParameters(tuned); }));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getId(), static_cast<uint64_t>(CC_InvalidMass));
    ASSERT_EQ(e->getNumBlocks(), 1u);
    EXPECT_EQ(e->getBlock(0), blockFromHandle(p.body1));
    // A refused tuning must change nothing, neither the vector held by the context nor the mass in
    // the body.
    EXPECT_EQ(context.getParameterVector(), before);
    EXPECT_EQ(mass[0], 2.0);
    // The same vector with a valid mass goes through and reaches the body, which shows that the
    // refusal did not leave the context unable to take further updates.
    tuned[at] = 0.5;
    EXPECT_EQ(mechtest::errorOf([&] { context.updateParameters(tuned); }), "");
    EXPECT_EQ(mass[0], 0.5);
}

TEST_F(MachineCompileTest, ASensorOnNothingIsAMachineOfItsOwnSwitchedOff) {
    fm::addModel("m");
    const double sensor = mechdiagram::drawBlock("m/Sensor", "JointSensor", mechdiagram::angleSensorDialog());
    fm::addPort(sensor, "LConn", "Conn");
    // Unlike a submachine hanging loose beside a pendulum, a lone sensor raises no error: the
    // compile returns, leaves the machine uncompiled and has already switched the block off, with
    // no activation needed.
    read("m", {sensor})->compile();
    EXPECT_FALSE(machine->isCompiled());
    EXPECT_EQ(corvex_standin::cx::textOf(fm::parameter(sensor, "ActiveIO")), "off");
}

// The host's scripted answers to the compile's two questions: the blocks across non-virtual
// boundaries, and the ground to root a machine without an environment block at.
struct HostAnswer {
    const char* name;
    const char* function;
    // The table is built before any diagram is drawn, so the arm's handle cannot be written in it;
    // -1 is replaced by the handle inside the test.
    double answer;  // a handle; the pendulum's lower arm when -1
    const char* message;
    bool namesTheArm;
};

class HostAnswers : public MachineCompileTest, public ::testing::WithParamInterface<HostAnswer> {
protected:
    // The scripted function is removed so that later tests do not get its answer. This method
    // hides the fixture's own TearDown, so that has to be called here, or the machine would never
    // be deleted.
    void TearDown() override {
        corvex_standin::interp::reset();
        MachineCompileTest::TearDown();
    }
};

TEST_P(HostAnswers, AreCheckedBeforeTheyAreUsed) {
    const HostAnswer& c = GetParam();
    const mechdiagram::Diagram p = mechdiagram::drawPendulum();
    const double answer = c.answer == -1 ? p.body2 : c.answer;
    // The handle is captured by value, because the function is stored and called later, from
    // within the compile.
    corvex_standin::interp::define(c.function, [answer](int, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxCreateDoubleScalar(answer);
    });
    read(p.model, p.blocks);
    ErrExcept* e = caughtError<ErrExcept>([&] { machine->compile(); });
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->getMessage(), c.message);
    std::vector<const void*> named;
    for (std::size_t k = 0; k < e->getNumBlocks(); ++k) named.push_back(e->getBlock(k));
    // A bad root is a fault of the answer and not of a block, so those errors name none. The block
    // across a boundary is named.
    EXPECT_EQ(named, c.namesTheArm ? std::vector<const void*>{fm::blockObject(p.body2)} : std::vector<const void*>{});
    delete e;
}

// Two kinds of wrong root: the lower arm is a real block of the machine but no ground, and 12345
// is no block of the diagram at all. Both must end in the same message.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostAnswers,
    ::testing::Values(
        HostAnswer{"ABlockAcrossABoundary", "mech_detectNonVirtualBoundaries", -1,
                   "Machine spans non-virtual subsystem boundaries.  A machine must exist in its entirety within a "
                   "single non-virtual boundary.  Either move offending blocks out of the non-virtual subsystem(s) or "
                   "collect all blocks associated with this machine into a single non-virtual subsystem.",
                   true},
        // A root that is no ground of the machine is refused rather than looked up.
        HostAnswer{"ARootThatIsNoGround", "mech_pick_root", -1,
                   "Error evaluating function mech_pick_root: the result is not the handle of a ground of the "
                   "machine.",
                   false},
        HostAnswer{"ARootOfNoBlock", "mech_pick_root", 12345,
                   "Error evaluating function mech_pick_root: the result is not the handle of a ground of the "
                   "machine.",
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Activation

TEST_F(MachineCompileTest, ActivationWritesTheMachineIdAfterClearingIt) {
    const mechdiagram::Diagram p = mechdiagram::drawPendulum();
    compiled(p.model, p.blocks);
    EXPECT_EQ(corvex_standin::cx::textOf(fm::parameter(p.ground, "MachineId")), "[0 0]");
    // Marks where the log stands after the compile, so that only the writes made by the activation
    // are collected.
    const std::size_t before = fm::mechSetParamCalls().size();
    machine->activate(3, 1);
    EXPECT_EQ(corvex_standin::cx::textOf(fm::parameter(p.ground, "MachineId")), "[3 1]");
    std::vector<std::string> names;
    for (std::size_t k = before; k < fm::mechSetParamCalls().size(); ++k)
        if (fm::mechSetParamCalls()[k].handle == p.ground)
            for (const std::string& n : fm::mechSetParamCalls()[k].names) names.push_back(n);
    // Two writes of the same parameter, the first clearing it and the second setting it. The final
    // text alone could not show the first one.
    EXPECT_EQ(names, (std::vector<std::string>{"MachineId", "MachineId"}));
    EXPECT_EQ(machine->getMechanism()->engineError->flag, 0);

    // Clearing writes the one parameter under the same spelling, which a host whose parameter
    // names are case-sensitive also takes for it.
    const std::size_t cleared = fm::mechSetParamCalls().size();
    machine->resetMachineIds();
    names.clear();
    for (std::size_t k = cleared; k < fm::mechSetParamCalls().size(); ++k)
        if (fm::mechSetParamCalls()[k].handle == p.ground)
            for (const std::string& n : fm::mechSetParamCalls()[k].names) names.push_back(n);
    // A reset on its own writes once, which tells it from the activation's pair of writes.
    EXPECT_EQ(names, (std::vector<std::string>{"MachineId"}));
    EXPECT_EQ(corvex_standin::cx::textOf(fm::parameter(p.ground, "MachineId")), "[0 0]");
}

TEST_F(MachineCompileTest, ActivationSwitchesTheSensorsOnWithTheirWidths) {
    mechdiagram::Diagram p = mechdiagram::drawPendulum();
    const double sensor = mechdiagram::drawAngleSensor("pendulum/Angle", p.joint2);
    p.blocks.push_back(sensor);
    compiled(p.model, p.blocks);
    ASSERT_EQ(machine->getSensorList().size(), 1u);
    const auto& widths = machine->getSensorWidths();
    // One width for each block of outputs: the angle of a single hinge is one value in the first,
    // and the other two are empty. The record's count for the first block must agree.
    EXPECT_EQ(std::vector<std::size_t>(widths.begin(), widths.end()), (std::vector<std::size_t>{1, 0, 0}));
    EXPECT_EQ(machine->getMechanism()->data->numBlock1Outputs, 1);
    machine->activate(1, 0);
    EXPECT_EQ(corvex_standin::cx::textOf(fm::parameter(sensor, "ActiveIO")), "on");
    // The width reaches the sensor's block as text.
    EXPECT_EQ(corvex_standin::cx::textOf(fm::parameter(sensor, "Width")), "1");
}

TEST_F(MachineCompileTest, ATrimmingMachineAddsItsConstraintOutputOnActivation) {
    mechdiagram::Options options;
    options.analysis = "Trimming";
    const mechdiagram::Diagram p = mechdiagram::drawPendulum(options);
    compiled(p.model, p.blocks);
    // Trimming is mode 1 in the record, where the pendulum drawn with default options has 2.
    EXPECT_EQ(machine->getMechanism()->data->mode, 1);
    EXPECT_TRUE(machine->isTrimming());
    machine->activate(1, 0);
    // Gathered from the whole log and not just from the activation on, so the count of one also
    // rules out that the compile asks for the block as well.
    std::vector<const fm::MechHostCall*> calls;
    for (const fm::MechHostCall& c : fm::mechHostCalls())
        if (c.name == "mech_constraintOutput") calls.push_back(&c);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0]->inputs.size(), 2u);
    EXPECT_EQ(corvex_standin::cx::textOf(calls[0]->inputs[0].get()), "add");
    // The new output block is attached by way of the ground, whose handle is the second argument.
    EXPECT_EQ(cxGetScalar(calls[0]->inputs[1].get()), p.ground);
}

struct DimensionCase {
    const char* name;
    // 4 allows planar, 8 spatial and 12, their sum, both. A valid setting outranks the environment
    // block; 0 leaves the choice to it.
    int feature;  // "KinetraEngineDimension", 0 unset
    bool echo;
    const char* dimensionality;
    int32_t allowed;
    bool resetMessage;
};

class EngineDimension : public MachineCompileTest, public ::testing::WithParamInterface<DimensionCase> {};

TEST_P(EngineDimension, TheFeatureOrTheEnvironmentSetsTheAllowedDimensions) {
    const DimensionCase& c = GetParam();
    mechdiagram::Options options;
    options.analysis = "Forward dynamics";
    options.dimensionality = c.dimensionality;
    const mechdiagram::Diagram p = mechdiagram::drawPendulum(options);
    compiled(p.model, p.blocks);
    // Set after the compile and before the activation, because it is the activation that takes
    // them into the record.
    fm::setFeature("KinetraEngineDimension", c.feature);
    fm::setFeature("KinetraEngineDimensionEcho", c.echo ? 1 : 0);
    // Drops what the compile printed, so that the search below sees the activation's output only.
    corvex_standin::ut::clearCapturedOutput();
    machine->activate(1, 0);
    EXPECT_EQ(machine->getMechanism()->allowedSimulationDimensions, c.allowed);
    EXPECT_EQ(machine->getMechanism()->echoSimulationDimension, c.echo ? 1 : 0);
    const std::string printed = corvex_standin::ut::capturedOutput();
    // Compares two truths, so it fails both when an expected message is absent and when an
    // unexpected one is printed.
    EXPECT_EQ(printed.find("Invalid setting for feature \"KinetraEngineDimension\"") != std::string::npos,
              c.resetMessage)
        << printed;
}

// The first two cases set a valid feature against a "2D Only" environment, and the feature wins
// with 8 or 12. The value 3 is invalid: the result is 8, and the message appears only when echo is
// on. With the feature unset, "2D Only" gives 4 and "Auto-detect" gives 12.
INSTANTIATE_TEST_SUITE_P(Cases, EngineDimension,
                         ::testing::Values(DimensionCase{"Spatial", 8, false, "2D Only", 8, false},
                                           DimensionCase{"Both", 12, true, "2D Only", 12, false},
                                           DimensionCase{"InvalidEchoed", 3, true, "3D Only", 8, true},
                                           DimensionCase{"InvalidSilent", 3, false, "3D Only", 8, false},
                                           DimensionCase{"UnsetPlanar", 0, false, "2D Only", 4, false},
                                           DimensionCase{"UnsetAuto", 0, true, "Auto-detect", 12, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MachineCompileTest, InverseDynamicsNeedsEveryDegreeOfFreedomDriven) {
    mechdiagram::Options options;
    options.analysis = "Inverse dynamics";
    const mechdiagram::Diagram p = mechdiagram::drawPendulum(options);
    // The compile stands outside the guarded part, as it has to succeed; the post-compile is the
    // step that refuses. Neither hinge of this pendulum has a driver.
    read(p.model, p.blocks)->compile();
    EXPECT_EQ(mechtest::errorOf([&] { machine->postCompile(); }),
              "All degrees of freedom must be kinematically actuated in order to run in Inverse Dynamics mode.");
}

TEST_F(MachineCompileTest, InverseDynamicsRefusesALoop) {
    const mechdiagram::FourBar f = mechdiagram::drawFourBar(-1, -1, "Inverse dynamics");
    // The four-bar compiles, loop and all. The analysis mode is held against the topology only in
    // the post-compile.
    read(f.model, f.blocks)->compile();
    EXPECT_EQ(mechtest::errorOf([&] { machine->postCompile(); }),
              "Inverse dynamic analysis can only be performed on a mechanism with open topology.  To perform this type "
              "of analysis on a closed loop mechanism, use the Kinematics analysis mode.");
}

TEST_F(MachineCompileTest, ABodySensorAtAPortWithoutAFrameIsRefusedAndOwnedOnce) {
    mechdiagram::Diagram p = mechdiagram::drawPendulum();
    // The port is named after a frame that the body does not define, so the sensor has nowhere to
    // sit.
    const double sensor = mechdiagram::drawPositionSensor("pendulum/Sensor", fm::addPort(p.body2, "RConn", "Nowhere"));
    p.blocks.push_back(sensor);
    read(p.model, p.blocks);
    EXPECT_TRUE(mechtest::raisesAssertion([&] { machine->compile(); }));
    // The machine still owns the sensor, the body does not: deleting both frees it once.
    delete machine;
    // Nulled so that TearDown does not delete the machine again.
    machine = nullptr;
}

// ---- The state-vector manager across compiles

TEST_F(MachineCompileTest, ARecompileTakesOverTheGroundsOwnStateVectorManager) {
    const mechdiagram::Diagram p = mechdiagram::drawPendulum();
    // Kept apart from the fixture's machine, because compiled() would delete that one before the
    // second is read, and the two have to be alive together here.
    Machine* first = new Machine(mechdiagram::readKernel(p));
    first->compile();
    first->postCompile();
    StateVectorMgr* mgr = first->getStateVectorMgrField();
    ASSERT_NE(mgr, nullptr);
    // The ground's block carries the manager's id as text. This is how a later compile of the same
    // diagram finds the manager again.
    EXPECT_EQ(corvex_standin::cx::textOf(fm::parameter(p.ground, "StateVectorMgrId")), std::to_string(mgr->getId()));
    compiled(p.model, p.blocks);
    EXPECT_EQ(machine->getStateVectorMgrField(), mgr);
    // One reference for each living machine. Deleting the first takes the count to 1, and the
    // manager stays registered for the second.
    EXPECT_EQ(mgr->getRefCount(), 2);
    delete first;
    EXPECT_EQ(StateVectorMgr::getMgr(mgr->getId()), mgr);
    EXPECT_EQ(mgr->getRefCount(), 1);
    // Four states: angle and rate for each of the two hinges.
    EXPECT_EQ(mgr->getWidth(), 4);
}

TEST_F(MachineCompileTest, AnotherMachinesStateVectorManagerIsNeverTaken) {
    const mechdiagram::FourBar f = mechdiagram::drawFourBar();
    Machine* other = new Machine(mechdiagram::readKernel(f.model, f.blocks));
    other->compile();
    other->postCompile();
    StateVectorMgr* foreign = other->getStateVectorMgrField();
    ASSERT_NE(foreign, nullptr);
    // The pendulum's ground names the four-bar's manager, as a copied block would.
    const mechdiagram::Diagram p = mechdiagram::drawPendulum();
    // The id is valid and its manager is alive, so a lookup by id alone would succeed. The compile
    // has to notice that the manager belongs to a different ground.
    cxArray* id = cxCreateString(std::to_string(foreign->getId()).c_str());
    fm::setParameter(p.ground, "StateVectorMgrId", id);
    cxDestroyArray(id);
    compiled(p.model, p.blocks);
    EXPECT_NE(machine->getStateVectorMgrField(), foreign);
    // The count is still that of its own machine, so the manager was not even held for a while and
    // kept.
    EXPECT_EQ(foreign->getRefCount(), 1);
    EXPECT_EQ(machine->getStateVectorMgrField()->getGroundPath(), "pendulum/Ground");
    // This machine is the test's own; the fixture deletes only the pendulum's.
    delete other;
}

TEST_F(MachineCompileTest, ADeletedMachineLeavesNoHostMemoryBehind) {
    const mechdiagram::FourBar f = mechdiagram::drawFourBar();
    // One compile first: the rules, tables and shared records made once per process.
    compiled(f.model, f.blocks);
    delete machine;
    machine = nullptr;
    // Counted with no machine alive, so the later count, taken in the same state, must be exactly
    // equal. The second round also activates the machine, which covers what activation allocates.
    const long before = corvex_standin::ut::liveBlocks();
    compiled(f.model, f.blocks);
    machine->activate(1, 0);
    delete machine;
    machine = nullptr;
    EXPECT_EQ(corvex_standin::ut::liveBlocks(), before);
}

// ---- The engine's error reports

TEST(EngineReport, OnlyPercentSTakesATextAndEveryOtherSequenceStaysAsItIs) {
    struct Case {
        const char* format;
        std::vector<const char*> args;
        std::size_t size;
        const char* want;
    };
    // A doubled percent comes out as a single one, while %d, %n, %x and a lone percent at the end
    // are copied. A %s with no text left gives nothing, and after a null text the later ones are
    // not used either. With size 8, seven characters and the terminator fit: "long te".
    const Case cases[] = {
        {"Joint %s and body %s are singular", {"m/J", "m/B"}, 100, "Joint m/J and body m/B are singular"},
        {"%d%n%x %s %% %", {"a"}, 100, "%d%n%x a % %"},
        {"%s|%s|%s", {"a", nullptr, "c"}, 100, "a||"},  // the texts end at a null one
        {"%s%s%s", {"only"}, 100, "only"},
        {"%s and more", {"long text"}, 8, "long te"},
        {nullptr, {"a"}, 100, ""},
        {"%", {}, 100, "%"},
    };
    for (const Case& c : cases) {
        char out[100];
        // Filled with a visible character, so that a terminator the function failed to write is
        // not supplied by a zeroed buffer.
        std::memset(out, 'x', sizeof out);
        const std::size_t n = formatEngineReport(c.format, c.args.data(), c.args.size(), out, c.size);
        EXPECT_STREQ(out, c.want) << (c.format ? c.format : "(null)");
        // The result is the length of the text written, without the terminator; for the shortened
        // text that is 7, not the length it would have had.
        EXPECT_EQ(n, std::strlen(c.want));
    }
}

TEST_F(MachineCompileTest, AnEngineReportBecomesAnErrorOnTheBlocksItNames) {
    const mechdiagram::Diagram p = mechdiagram::drawPendulum();
    compiled(p.model, p.blocks);
    Mechanism* m = machine->getMechanism();
    // With the flag down there is no report, and the callback answers null. With it up, further
    // below, the same callback has to return something.
    m->engineError->flag = 0;
    EXPECT_EQ(Machine::engineErrorCallback(m), nullptr);
    m->engineError->format = "Joint %s of body %s is locked (%d%%)";
    m->engineError->arg[0] = "pendulum/Joint2";
    m->engineError->arg[1] = "pendulum/Lower arm";
    m->engineError->flag = 1;
    ErrExcept* e = machine->errorFromEngineReport(m->engineError);
    ASSERT_NE(e, nullptr);
    // The number's placeholder stays as it is, since a report carries texts only, and the doubled
    // percent becomes one.
    EXPECT_STREQ(e->getMessage(), "Joint pendulum/Joint2 of body pendulum/Lower arm is locked (%d%)");
    ASSERT_EQ(e->getNumBlocks(), 2u);
    // The blocks are found by the names passed as arguments, in the order of those arguments.
    EXPECT_EQ(e->getBlock(0), fm::blockObject(p.joint2));
    EXPECT_EQ(e->getBlock(1), fm::blockObject(p.body2));
    delete e;
    EXPECT_NE(Machine::engineErrorCallback(m), nullptr);
    // The format and the texts are literals of this test, so the record lets go of them before
    // TearDown deletes the machine.
    m->engineError->format = nullptr;
    m->engineError->arg[0] = m->engineError->arg[1] = nullptr;
}

TEST(MachineRecords, CAndCxxAgreeOnTheLayout) {
    // Each entry answers to the figure of the same index on the C side. A change to a record has
    // to be made here and in the C function together, or the two compilers would read the same
    // memory differently.
    const std::size_t expected[] = {32, 24, 16, 32, 24, 152, 88, 144, 2, 56, 48, 256, 120, 160, 168, 176, 248};
    for (int k = 0; k < 17; ++k) EXPECT_EQ(mechMachineRecordLayoutC(k), expected[k]) << "figure " << k;
    // One past the last figure gives 0, so a figure added on the C side without a matching entry
    // here makes this line fail.
    EXPECT_EQ(mechMachineRecordLayoutC(17), 0u);
    // These two offsets are taken directly in C++. A field inserted ahead of either one, or a
    // change in the size of an earlier field, shows up here.
    EXPECT_EQ(offsetof(Mechanism, blockInfoCallback), 184u);
    EXPECT_EQ(offsetof(Mechanism, identifier), 248u);
}

}  // namespace
