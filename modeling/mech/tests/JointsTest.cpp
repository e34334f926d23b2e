// Edges and joints: bodies wired to an edge's ports, vectors in World axes, the joint's
// primitives with their state count, attached sensors, actuators and initial conditions and
// the errors of impossible attachments, post-compile on a tree (reversal, pred, positions),
// the general joint's primitive rules and engine record, the axis checks of the bearing,
// cylindrical, in-plane and planar joints, the joint actuators' and sensor's codes, widths and
// factors, the screw joint's record and run-time pitch, and the massless connectors.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "mech/blocks/Constraint.hpp"
#include "mech/blocks/GeneralJoint.hpp"
#include "mech/blocks/JointActuator.hpp"
#include "mech/blocks/JointSensor.hpp"
#include "mech/blocks/MasslessConnectors.hpp"
#include "mech/blocks/ScrewJoint.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/MechUnits.hpp"
#include "mech/geometry/Primitive.hpp"
#include "mech/state/BlockStateMgr.hpp"
#include "mech/testsupport/MechanismDiagrams.hpp"
#include "mech/topology/MechGraph.hpp"
#include "CaughtError.hpp"
#include "EdgeFixture.hpp"

namespace {

namespace ut = corvex_standin::ut;
using mechtest::assertsWith;
using mechtest::Dialog;
using mechtest::errorOf;
using mechtest::expectNear;
using mechtest::Values;
using mechtest::valuesOf;
using mechtest::TestKernel;

const double kPi = 3.14159265358979323846;
using Prims = std::vector<mechtest::EdgeTest::Prim>;

// R1 comes first and P1 second. The reversal test relies on this order: P1 has index 1 in tree
// order on the unreversed joint and 0 on the reversed one.
const Prims kRP = {{"R1", "WORLD", {0, 0, 1}, "revolute"}, {"P1", "WORLD", {1, 0, 0}, "prismatic"}};

std::unique_ptr<ErrExcept> errorFrom(const std::function<void()>& f) {
    return std::unique_ptr<ErrExcept>(caughtError<ErrExcept>(f));
}

// A joint J between the bodies In and Out, with the joint P before In in a tree of one branch
// [P, In, J, Out]; sensors and actuators of J made before the context manipulates.
class JointTest : public mechtest::EdgeTest {
protected:
    // Only makes the objects; nothing is compiled or wired until assemble. A test makes its
    // sensors, actuators and parameters between the two calls. The origins (1, 2, 3) and (4, 6, 8)
    // are fixed, so the offset across J is (3, 4, 5) and its length sqrt(50), numbers that several
    // tests expect. The rotations are in degrees.
    void rig(const Prims& prims, const char* className = "Joint", Values inRot = {0, 0, 0},
             Values outRot = {0, 0, 0}) {
        pred = joint<CGeneralJoint>("m/P", {{"W", "WORLD", {0, 0, 0}, "weld"}});
        in = body("m/In", {{"CS1", {1, 2, 3}, inRot}});
        // A screw joint goes through its own helper, because its runtime data needs a pitch entry
        // that the general joint helper is not given.
        j = std::string(className) == "ScrewJoint" ? screw("m/J", prims) : joint<CJoint>("m/J", prims, className);
        out = body("m/Out", {{"CS1", {4, 6, 8}, outRot}});
    }
    // A screw joint of the rig's pitch.
    CScrewJoint* screw(const std::string& path, const Prims& prims) {
        // The compound is sized RT_PITCH + 1 so that the index RT_PITCH, set on the next line, is
        // inside it.
        CompoundRuntimeData* r = primitiveData(prims, CJoint::RT_PRIMITIVE_PROPS, CScrewJoint::RT_PITCH + 1);
        // Reads the fixture's pitch, as the dialog below reads pitchUnits. A test that wants
        // another pitch must set both members before it calls screw or rig.
        r->setValue(CScrewJoint::RT_PITCH, context.createParameter("Pitch", 1, &pitch));
        TestKernel* k = edgeKernel(
            path, "ScrewJoint",
            {{"CutJoint", "off"}, {"PrimitiveProps", primitiveText(prims)}, {"Units", pitchUnits}}, r);
        return make<CScrewJoint>(k, "ScrewJoint");
    }
    // Compiles the rig and wires J's base to In (to Out when reversed); the tree reaches J
    // from In either way.
    void assemble(bool reversed = false) {
        // Needs rig first. The order is places, then compiled joints, then wiring, then the tree,
        // so that J has its bodies and its place in the chain when postCompile runs. Sensors and
        // actuators are attached after this call and before postCompile, which builds the engine
        // record from them.
        place(in);
        place(out);
        pred->compile(manipulator());
        j->compile(manipulator());
        // The last argument of connect picks the side: false wires the body to the base port, true
        // to the follower port. With reversed set, In becomes the follower and Out the base, while
        // the chain below stays P, In, J, Out. That mismatch between wiring and tree is what makes
        // the joint reversed.
        connect(j, in, "CS1", reversed);
        connect(j, out, "CS1", !reversed);
        chain({pred, in, j, out});
    }
    // Reads the tree that chain set up, so assemble must have run. What is attached to J later is
    // not in the record the tests then look at.
    void postCompile() { j->postCompile(manipulator(), tree, objects.data()); }
    // The record's compile pointer is untyped and this cast is unchecked. It holds for the joints
    // that build a GeneralJointEngine; the screw joint and the massless connectors have record
    // types of their own, and their tests use those classes' getEngine instead.
    GeneralJointEngine* engine() { return static_cast<GeneralJointEngine*>(j->getJointRecord()->compile); }

    // The dialog carries units for both kinds of primitive, and the sensed type of the primitive
    // decides which apply: angle units for a revolute, cm and lbf for a prismatic. Units with a
    // factor other than 1 are chosen for some inputs so that a missing conversion shows in the
    // scaling tests.
    CGeneralJointActuator* actuator(const std::string& primitive, const std::string& style,
                                    const std::string& angle = "rad") {
        TestKernel* k = kernel("m/A" + std::to_string(objects.size()), "JointActuator",
                               {{"Primitive", primitive},
                                {"ActuationStyle", style},
                                {"AngleUnits", angle},
                                {"ArcVelocityUnits", angle + "/s"},
                                {"ArcAccelerationUnits", angle + "/s^2"},
                                {"CoordPositionUnits", "cm"},
                                {"VelocityUnits", "cm/s"},
                                {"AccelerationUnits", "cm/s^2"},
                                {"TorqueUnits", "N*m"},
                                {"ForceUnits", "lbf"}});
        return make<CGeneralJointActuator>(k, "JointActuator");
    }
    // The tolerance travels as runtime data in slot 1, not as dialog text. The frictional force is
    // in dyn while the external force is in N, so the two force factors, 1e-5 and 1, can be told
    // apart and a swap is noticed.
    CJointStictionActuator* stiction(const std::string& primitive, double tolerance) {
        CompoundRuntimeData* r = context.createCompound(2);
        r->setValue(1, context.createParameter("LockingTolerance", 1, &tolerance));
        TestKernel* k = kernel("m/S" + std::to_string(objects.size()), "JointStictionActuator",
                               {{"Primitive", primitive},
                                {"ExternalForceUnits", "N"},
                                {"ExternalTorqueUnits", "N*m"},
                                {"FrictionalForceUnits", "dyn"},
                                {"FrictionalTorqueUnits", "N*m"}},
                               r);
        return make<CJointStictionActuator>(k, "JointStictionActuator");
    }
    // A row whose enabled flag is false is still written to the dialog, so the block itself has to
    // skip it.
    struct IcRow {
        std::string name;
        bool enabled;
        double position, velocity;
    };
    // Positions in cm or deg, velocities in cm/s or deg/s.
    CIcActuator* initialConditions(const std::vector<IcRow>& rows) {
        // Rows are joined by "#" and the fields of a row by "$". An enabled row for P1 reads
        // P1$true$0$cm$deg$0$cm/s$deg/s: eight fields, with the position at field 2 and the
        // velocity at field 5.
        std::string text;
        CompoundRuntimeData* list = context.createCompound(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            text += (i ? "#" : "") + rows[i].name + "$" + (rows[i].enabled ? "true" : "false") +
                    "$0$cm$deg$0$cm/s$deg/s";
            // The row has one slot for each of the eight text fields, and the values go to slots 2
            // and 5, where the text holds just "0". The tests expect the values given here, such
            // as 90 degrees, so a reading of the text's zeros would be noticed.
            CompoundRuntimeData* row = context.createCompound(8);
            row->setValue(2, context.createParameter("pic", 1, &rows[i].position));
            row->setValue(5, context.createParameter("vic", 1, &rows[i].velocity));
            list->setValue(i, row);
        }
        CompoundRuntimeData* r = context.createCompound(2);
        r->setValue(1, list);
        TestKernel* k = kernel("m/IC" + std::to_string(objects.size()), "InitialCondition",
                               {{"InitialConditions", text}}, r);
        return make<CIcActuator>(k, "InitialCondition");
    }
    // boxes names the outputs that are checked. Each other box of the sensor dialog is written as
    // "off", so the dialog is complete whatever the test asks for.
    CJointSensor* sensor(const std::string& primitive, const std::set<std::string>& boxes,
                         const std::string& side = "Base", const std::string& frame = "Absolute",
                         const std::string& angle = "rad") {
        Dialog d = {{"Primitive", primitive},
                    {"ReactionSensedSide", side},
                    {"ReactionReferenceFrame", frame},
                    {"AngleUnits", angle},
                    {"ArcVelocityUnits", "rad/s"},
                    {"ArcAccelerationUnits", "rad/s^2"},
                    {"CoordPositionUnits", "m"},
                    {"VelocityUnits", "m/s"},
                    {"AccelerationUnits", "m/s^2"},
                    {"ForceUnits", "N"},
                    {"TorqueUnits", "N*m"},
                    {"ReactionForceUnits", "N"},
                    {"ReactionMomentUnits", "N*m"}};
        // emplace leaves an existing key as it is, so this loop cannot overwrite a unit or frame
        // entry set above.
        for (const char* box : mechdiagram::kJointSensorBoxes) d.emplace(box, boxes.count(box) ? "on" : "off");
        TestKernel* k = kernel("m/Sensor" + std::to_string(objects.size()), "JointSensor", d);
        return make<CJointSensor>(k, "JointSensor");
    }
    template <class T>
    void attach(T* io) {
        // The object is compiled before the joint gets it. take comes last and is reached only
        // when the add did not throw; tests that expect a refusal therefore call the add method
        // themselves.
        io->compile(manipulator());
        addTo(io);
        take(io);
    }
    // Overloads let attach pick the joint's method from the static type of its argument. General
    // and stiction actuators both convert to CJointActuator and so share addActuator, while an
    // initial condition block goes to addIcActuator.
    void addTo(CJointSensor* s) { j->addSensor(s); }
    void addTo(CJointActuator* a) { j->addActuator(a); }
    void addTo(CIcActuator* a) { j->addIcActuator(a); }

    // These four are null until rig fills them, so a test that makes its own joints must not call
    // assemble, postCompile or engine.
    CGeneralJoint* pred = nullptr;
    CBody* in = nullptr;
    CJoint* j = nullptr;
    CBody* out = nullptr;
    // In metres the default comes to 2 pi / 2 pi = 1 m per radian, which the screw record test
    // compares without a tolerance.
    double pitch = 2 * kPi;  // of a screw joint, per revolution
    std::string pitchUnits = "m";
};

// ---- edges

TEST_F(JointTest, BodiesTakeTheSidesAndFramesOfTheWiredPorts) {
    // Bodies A and B have two frames each and are wired by different ones, so the frame checks
    // below would fail if an edge simply took a body's first frame.
    CBody* a = body("m/A", {{"CS1", {1, 0, 0}}, {"CS2", {2, 0, 0}}});
    CBody* b = body("m/B", {{"CS1", {3, 0, 0}}, {"CS2", {4, 0, 0}}});
    CBody* c = body("m/C", {{"CS1", {0, 0, 0}}});
    auto* e = joint<CJoint>("m/J", kRP);
    connect(e, a, "CS2", false);
    connect(e, b, "CS1", true);
    EXPECT_EQ(e->getBaseBody(), a);
    EXPECT_EQ(e->getFollowerBody(), b);
    EXPECT_EQ(e->getBaseFrame()->getName(), "CS2");
    EXPECT_EQ(e->getFollowerFrame()->getName(), "CS1");
    EXPECT_EQ(getOtherBody(e, a), b);
    EXPECT_EQ(getOtherBody(e, b), a);
    // C is on neither side. The expected text is the asserted expression itself, so rewording that
    // expression in the edge code also means changing it here.
    EXPECT_TRUE(assertsWith([&] { getOtherBody(e, c); }, "body1 == (const MechObj *) edge->getFollowerBody()"));

    // A port of the edge that is neither side.
    std::unique_ptr<ErrExcept> wrong = errorFrom([&] { e->connectBody(c, bodyPorts["m/C/CS1"], bodyPorts["m/C/CS1"]); });
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->getId(), CC_InvalidBodyEdgeConnection);
    // The blocks are compared by position here: the edge first, then the body that could not be
    // connected.
    ASSERT_EQ(wrong->getNumBlocks(), 2u);
    EXPECT_EQ(wrong->getBlock(0), e->getBlock());
    EXPECT_EQ(wrong->getBlock(1), c->getBlock());

    // A second body on one side names the edge and both bodies.
    std::unique_ptr<ErrExcept> twice = errorFrom([&] { connect(e, c, "CS1", false); });
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->getId(), CC_GenericError);
    EXPECT_EQ(twice->getNumBlocks(), 3u);
    const std::string text = twice->getMessage();
    for (const char* name : {"m/J", "m/A", "m/C"}) EXPECT_NE(text.find(name), std::string::npos) << text;
    // The refused connection must leave the first one in place.
    EXPECT_EQ(e->getBaseBody(), a);
}

TEST_F(JointTest, VectorsOfTheBaseFollowerOrWorldInWorldAxes) {
    // The base frame turned 90 degrees about z, the follower 90 degrees about x.
    rig(kRP, "Joint", {0, 0, 90}, {90, 0, 0});
    const Values v = {1, 2, 3};
    RuntimeData* vector = context.createParameter("v", 3, v.data());
    assemble();
    // Vectors given in World need no turning, and the very same runtime object comes back. The
    // comparison is by address.
    EXPECT_EQ(j->expressInReferenceFrame(*manipulator(), WORLD, vector), vector);
    // A turn of 90 degrees about z takes (x, y, z) to (-y, x, z), so (1, 2, 3) becomes (-2, 1, 3).
    // The turn about x on the next line takes it to (x, -z, y) = (1, -3, 2).
    expectNear(valuesOf(j->expressInReferenceFrame(*manipulator(), BASE, vector)), {-2, 1, 3}, "base", 1e-12);
    expectNear(valuesOf(j->expressInReferenceFrame(*manipulator(), FOLLOWER, vector)), {1, -3, 2}, "follower", 1e-12);
    // The values 0, 1 and 2 are the base, the follower and World, as the parser cases below show;
    // 3 is the first one past them and must assert.
    EXPECT_TRUE(assertsWith([&] { j->expressInReferenceFrame(*manipulator(), 3, vector); }, "Unknown csys"));

    struct Text {
        EnumStrParameter* parser;
        const char* text;
        int value;
    };
    // The texts mix lower, upper and leading capitals, so the match has to ignore case. "world"
    // and "INERTIAL" are two names for the same value, 2.
    for (const Text& t : {Text{CEdge::getReferenceFrameParameter(), "world", 2},
                          Text{CEdge::getReferenceFrameParameter(), "INERTIAL", 2},
                          Text{CEdge::getReferenceFrameParameter(), "Base", 0},
                          Text{CEdge::getSideParameter(), "follower", 1}}) {
        // The parser hands over a new object, which the unique_ptr frees. The cast below relies on
        // enumerated texts being parsed to an IntegerData.
        std::unique_ptr<StaticData> d(t.parser->parseString("f", t.text));
        EXPECT_EQ(static_cast<IntegerData*>(d.get())->getValue(), t.value) << t.text;
    }
}

// ---- the joint base

struct StateCase {
    // One joint with what drives its primitive P1, and the number of states expected of it.
    const char* name;
    Prims prims;
    const char* actuation;  // on P1: "" none, "motion", "force"
    uint64_t states;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case name in its
// messages instead of the bytes of the struct. The other PrintTo functions here do the same for
// their case types.
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class JointStates : public JointTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(JointStates, TwoPerFreeOrForcedPrimitiveAndSixMorePerSpherical) {
    const StateCase& c = GetParam();
    rig(c.prims);
    // The actuator has to be made before assemble, but is attached after it, once the joint is
    // compiled. An empty text means no actuator at all.
    CGeneralJointActuator* a = *c.actuation ? actuator("P1", c.actuation) : nullptr;
    assemble();
    if (a) attach(a);
    // The state count and the engine dimension are separate methods that must agree for this kind
    // of joint. The spherical massless connector shows a kind where the dimension has a count of
    // its own.
    EXPECT_EQ(j->computeNumStates(), c.states);
    EXPECT_EQ(j->getEngineDimension(), c.states);
    // One manager per primitive; none for welds and motion-driven primitives.
    std::unique_ptr<pmu::list<BlockStateMgr*>> managers(j->createStateMgrs());
    // This must be an ASSERT: the loop below moves through the managers in step with the
    // primitives, and a shorter list would run it past the end.
    ASSERT_EQ(managers->size(), c.prims.size());
    auto m = managers->begin();
    for (const Primitive* p : j->getPrimitiveList()->getPrimitives()) {
        // The list keeps a null entry for a weld or a motion-driven primitive, so that position k
        // in it still belongs to primitive k. Code that walks the list has to test for null.
        EXPECT_EQ(*m == nullptr, p->getType() == WELD || p->getPowered() == POWERED_MOTION) << p->getName();
        // The caller owns the managers as well as the list; the unique_ptr frees just the list.
        // Deleting a null entry does nothing.
        delete *m++;
    }
}

const Prims kPS = {{"P1", "WORLD", {1, 0, 0}, "prismatic"}, {"S1", "WORLD", {0, 0, 0}, "spherical"}};

// A free prismatic counts 2 and a spherical 2 + 6 = 8, which gives 10. Motion on P1 prescribes its
// movement and takes its 2 away, leaving 8; a force leaves them in, so 10 again. A weld counts 0.
INSTANTIATE_TEST_SUITE_P(Joints, JointStates,
                         ::testing::Values(StateCase{"free", kPS, "", 10}, StateCase{"motion", kPS, "motion", 8},
                                           StateCase{"force", kPS, "force", 10},
                                           StateCase{"weld", {{"W", "WORLD", {0, 0, 0}, "weld"}}, "", 0}),
                         [](const ::testing::TestParamInfo<StateCase>& i) { return std::string(i.param.name); });

TEST_F(JointTest, AttachingToAMissingOrTakenPrimitiveNamesTheBlocks) {
    // P1 is the primitive that gets taken and S1 the one that cannot be actuated. R9 and X1, used
    // below, are not in the joint.
    rig({{"P1", "WORLD", {0, 0, 1}, "prismatic"}, {"S1", "WORLD", {0, 0, 0}, "spherical"}});
    CGeneralJointActuator* first = actuator("P1", "force");
    CGeneralJointActuator* second = actuator("P1", "motion");
    CGeneralJointActuator* missing = actuator("R9", "force");
    CGeneralJointActuator* spherical = actuator("S1", "force");
    CJointSensor* lost = sensor("R9", {"Angle"});
    CIcActuator* twice = initialConditions({{"P1", true, 1, 0}, {"P1", true, 2, 0}});
    CIcActuator* onSpherical = initialConditions({{"S1", true, 1, 0}});
    CIcActuator* unknown = initialConditions({{"X1", true, 1, 0}});
    assemble();
    // Compiling succeeds for the blocks that will be refused as well: whether a primitive exists,
    // is free or can be actuated is found out only when the joint is asked to add them.
    for (MechObj* io : std::vector<MechObj*>{first, second, missing, spherical, lost, twice, onSpherical, unknown})
        io->compile(manipulator());
    // First takes P1, which the case "second actuator" depends on. It is added directly since it
    // is compiled already, and attach would compile it again.
    j->addActuator(first);
    take(first);

    // The add that must fail, the identifier of its error, and the objects whose blocks the error
    // must carry.
    struct Case {
        const char* what;
        std::function<void()> attach;
        uint64_t id;
        std::vector<const MechObj*> blocks;
    };
    const std::vector<Case> cases = {
        {"missing primitive", [&] { j->addActuator(missing); }, CC_JointActuatorPrimitiveNotFound, {j, missing}},
        {"second actuator", [&] { j->addActuator(second); }, CC_JointPrimitiveOverActuated, {j, second, first}},
        {"spherical primitive", [&] { j->addActuator(spherical); }, CC_SphericalWeldCannotBeActuated, {j, spherical}},
        {"sensor", [&] { j->addSensor(lost); }, CC_JointSensorPrimitiveNotFound, {j, lost}},
        {"second condition", [&] { j->addIcActuator(twice); }, CC_JointPrimitiveOverICActuated, {twice, j}},
        {"condition on a spherical", [&] { j->addIcActuator(onSpherical); }, CC_GenericError, {onSpherical, j}},
        {"condition on no primitive", [&] { j->addIcActuator(unknown); }, CC_JointICActuatorPrimitiveNotFound,
         {j, unknown}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<ErrExcept> e = errorFrom(c.attach);
        ASSERT_TRUE(e) << c.what;
        EXPECT_EQ(e->getId(), c.id) << c.what;
        // Compared as sets, so the order of the blocks in the error does not matter here. A set
        // would hide a block named twice, which is why the number of blocks is checked as well.
        std::set<const void*> want, got;
        for (const MechObj* o : c.blocks) want.insert(o->getBlock());
        for (std::size_t i = 0; i < e->getNumBlocks(); ++i) got.insert(e->getBlock(i));
        EXPECT_EQ(got, want) << c.what;
        EXPECT_EQ(e->getNumBlocks(), c.blocks.size()) << c.what;
    }
    // The first row of the refused block stays with its primitive; the actuators stay out.
    EXPECT_EQ(j->getPrimitiveList()->findPrimitive("P1")->getInitialCondition(), twice->getStates()[0]);
    // Just the first actuator is listed: a refused one must be turned away before it enters the
    // joint's list.
    EXPECT_EQ(j->getActuators()->size(), 1u);
}

class JointReversal : public JointTest, public ::testing::WithParamInterface<bool> {};

// The same joint is checked wired both ways. The bodies, the predecessor and the positions follow
// the tree and come out alike, while the flag, the primitive order and the sensed side change.
TEST_P(JointReversal, PostCompileTakesTheTreeSidesAndSensedPrimitive) {
    const bool reversed = GetParam();
    rig(kRP);
    // Two boxes are checked, so the sensor gives two entries in the engine's record, both for P1.
    CJointSensor* s = sensor("P1", {"CoordPosition", "ReactionForce"}, "Base", "Follower frame");
    CGeneralJointActuator* a = actuator("R1", "force");
    assemble(reversed);
    attach(s);
    attach(a);
    postCompile();
    const Joint* record = j->getJointRecord();
    EXPECT_EQ(record->isReversed, reversed ? 1 : 0);
    EXPECT_EQ(j->isReversed(), reversed);
    EXPECT_EQ(record->pred, pred->getJointRecord());
    EXPECT_EQ(j->getInboardBody(), in);
    EXPECT_EQ(j->getOutboardBody(), out);
    EXPECT_EQ(record->type, GENERALJOINTTYPE);
    EXPECT_STREQ(record->blockName, "m/J");
    // From In's frame at (1, 2, 3) to Out's at (4, 6, 8) whichever way the joint is wired.
    expectNear(valuesOf(record->pos_0), {1, 2, 3}, "pos_0");
    // Out's frame minus In's: (4 - 1, 6 - 2, 8 - 3) = (3, 4, 5).
    expectNear(valuesOf(record->rel_0), {3, 4, 5}, "rel_0");

    // The primitives in tree order: P1 first on the reversed joint.
    const Sensor* sr = engine()->sensor;
    // One entry for each output, not for each sensor. The arrays of the record are parallel, with
    // entry k describing output k, and this count bounds the loop below.
    ASSERT_EQ(sr->n, 2u);
    for (uint32_t k = 0; k < 2; ++k) {
        EXPECT_EQ(sr->primitive[k], reversed ? 0 : 1);
        // The base side is the outboard side of the reversed joint.
        EXPECT_EQ(sr->sensedSide[k], reversed ? 2 : 1);
        // Compared by address: the record refers to the base frame's orientation held by the
        // context and does not get an array of its own.
        EXPECT_EQ(sr->T[k], manipulator()->getArrayRead(j->getBaseFrame()->getActOrientation()));
        expectNear(valuesOf(sr->transform2D[k]), {1, 0, 0, 0, 1, 0, 0, 0, 1}, "transform2D");
    }
    EXPECT_EQ(sr->sensorType[0], IO_POSITION);
    EXPECT_EQ(sr->sensorType[1], IO_REACTION_FORCE);
    // The powered list is in tree order too. R1, the forced primitive, is at index 0 on the
    // unreversed joint and moves to 1 when reversed.
    EXPECT_EQ(engine()->poweredList->index[reversed ? 1 : 0], POWERED_FORCE);
    EXPECT_EQ(engine()->poweredList->index[reversed ? 0 : 1], POWERED_NONE);
    // One match is enough: the sensor gives the reaction force and not the moment, and the answer
    // is still true.
    EXPECT_TRUE(j->hasSensorOutput({IO_REACTION_FORCE, IO_REACTION_MOMENT}));
    EXPECT_FALSE(j->hasSensorOutput({IO_VELOCITY}));
}

INSTANTIATE_TEST_SUITE_P(Joints, JointReversal, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Reversed" : "NotReversed"; });

TEST_F(JointTest, AJointWithoutSensorsHasAnEmptySensorRecord) {
    rig(kRP);
    assemble();
    postCompile();
    // The record is there even with no sensor, so a reader can look at n without testing the
    // pointer first. The arrays inside are null and must not be read when n is 0.
    const Sensor* s = engine()->sensor;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->n, 0u);
    EXPECT_EQ(s->T, nullptr);
    EXPECT_EQ(s->primitive, nullptr);
    EXPECT_EQ(s->sensorType, nullptr);
    EXPECT_EQ(s->transform2D, nullptr);
    EXPECT_FALSE(j->hasSensors());
    EXPECT_FALSE(j->hasSensorOutput({IO_POSITION, IO_VELOCITY, IO_REACTION_FORCE}));
    // Without actuators no input scaling.
    EXPECT_EQ(engine()->inputScaling1, nullptr);
    EXPECT_EQ(engine()->inputScaling2, nullptr);
    EXPECT_EQ(engine()->inputScaling3, nullptr);
}

TEST_F(JointTest, ACutJointBecomesAGeneralConstraintThatKeepsItsSensors) {
    rig(kRP, "Joint");
    CJointSensor* s = sensor("R1", {"ReactionMoment"});
    assemble();
    attach(s);
    // The joint is taken from the fixture before the cut, since the constraint made from it keeps
    // the joint and works through it from then on.
    take(j);
    std::unique_ptr<CEdge> cut(j->cut(in, out));
    auto* c = dynamic_cast<CGeneralConstraint*>(cut.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getMechClass(), CONSTRAINT);
    // The constraint stands in for the joint: it shows the joint's kernel, index, ports, bodies,
    // frames and sensors as its own.
    EXPECT_EQ(c->getJoint(), j);
    EXPECT_EQ(c->getKernel(), j->getKernel());
    EXPECT_EQ(c->getIndex(), j->getIndex());
    EXPECT_TRUE(c->isCompiled());
    EXPECT_TRUE(c->hasBeenCut());
    EXPECT_EQ(c->getBasePort(), j->getBasePort());
    EXPECT_EQ(c->getFollowerPort(), j->getFollowerPort());
    EXPECT_EQ(c->getBaseBody(), in);
    EXPECT_EQ(c->getFollowerBody(), out);
    EXPECT_EQ(c->getBaseFrame(), j->getBaseFrame());
    EXPECT_EQ(c->getFollowerFrame(), j->getFollowerFrame());
    EXPECT_TRUE(c->hasSensors());
    EXPECT_EQ(c->getSensors()->front(), s);
    EXPECT_TRUE(c->hasSensorOutput({IO_REACTION_MOMENT}));
    EXPECT_FALSE(c->hasSensorOutput({IO_REACTION_FORCE}));
    // A cut happens once. The constraint counts as cut from the start, so asking it for another
    // cut must assert.
    EXPECT_TRUE(assertsWith([&] { c->cut(in, out); }, "hasBeenCut == false"));

    // Post-compiled with the constraints: type 4, the joint's own record.
    c->compile(manipulator());
    // The test completes both bodies' records by hand before the constraint is post-compiled,
    // using working frame 1 of each.
    in->completeRecords(*manipulator(), in->getWorkingFrames()[1], nullptr);
    out->completeRecords(*manipulator(), out->getWorkingFrames()[1], nullptr);
    c->postCompile(manipulator(), tree, objects.data());
    EXPECT_EQ(c->getConstraintType(), GENERALJOINTCONSTRAINTTYPE);
    // The constraint's record points at the engine record of the joint; no second one is built.
    // The sensor is therefore found in the joint's engine on the next line.
    EXPECT_EQ(c->getConstraintRecord()->compile, static_cast<CGeneralJoint*>(j)->getEngine());
    EXPECT_EQ(static_cast<CGeneralJoint*>(j)->getEngine()->sensor->n, 1u);
    // The base body is In, and the tree reaches In through P, so the first joint of the constraint
    // is P's record.
    EXPECT_EQ(c->getConstraintRecord()->joint1, pred->getJointRecord());
}

// ---- the general joint and its kinds

struct RuleCase {
    // The primitives' types in order, and the message without its block path.
    const char* name;
    std::vector<const char*> types;
    const char* error;  // "" when the joint compiles
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class PrimitiveRules : public JointTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(PrimitiveRules, BrokenRulesAreBlockErrors) {
    Prims prims;
    for (const char* t : GetParam().types)
        prims.push_back({std::string(1, t[0] - 32) + std::to_string(prims.size() + 1), "WORLD", {0, 0, 1}, t});
    auto* g = joint<CGeneralJoint>("m/G", prims);
    // errorOf gives an empty text when nothing was thrown, which is what the first branch expects.
    const std::string error = errorOf([&] { g->compile(manipulator()); });
    if (*GetParam().error == 0) {
        EXPECT_EQ(error, "");
        EXPECT_TRUE(g->isCompiled());
        EXPECT_EQ(g->getJointRecord()->type, GENERALJOINTTYPE);
        EXPECT_EQ(g->getEngine()->scale, 1.0);
    } else {
        // The error text starts with the path of the block, followed by a colon and the rule that
        // was broken.
        EXPECT_EQ(error, std::string("m/G: ") + GetParam().error);
    }
}

// The limits are three revolute, three prismatic and one spherical primitive. A spherical excludes
// revolutes but allows three prismatics, a weld stands alone, and an empty joint is refused. The
// texts are compared whole, letter by letter, so an edit to a message in the joint code needs the
// same edit here.
INSTANTIATE_TEST_SUITE_P(
    Joints, PrimitiveRules,
    ::testing::Values(
        RuleCase{"ThreeAndThree", {"prismatic", "prismatic", "prismatic", "revolute", "revolute", "revolute"}, ""},
        RuleCase{"FourRevolute", {"revolute", "revolute", "revolute", "revolute"}, "Too many revolute primitives"},
        RuleCase{"FourPrismatic", {"prismatic", "prismatic", "prismatic", "prismatic"}, "Too many prismatic primitives"},
        RuleCase{"TwoSpherical", {"spherical", "spherical"}, "Too many spherical primitives"},
        RuleCase{"SphericalAndRevolute", {"spherical", "revolute"}, "Illeagal mix of revolute and spherical primitives"},
        RuleCase{"SphericalAndThreePrismatic", {"spherical", "prismatic", "prismatic", "prismatic"}, ""},
        RuleCase{"WeldAndRevolute", {"weld", "revolute"}, "Weld primitive must be by itself"},
        RuleCase{"LoneWeld", {"weld"}, ""},
        RuleCase{"Nothing", {}, "Joint must have at least on valid primitive."}),
    [](const ::testing::TestParamInfo<RuleCase>& i) { return std::string(i.param.name); });

TEST_F(JointTest, EngineRecordOfTheGeneralJoint) {
    // Axes given in the base frame (turned 90 degrees about z), the follower frame (turned 90
    // degrees about x) and World.
    rig({{"R1", "BASE", {1, 0, 0}, "revolute"},
         {"P1", "FOLLOWER", {0, 2, 0}, "prismatic"},
         {"R2", "WORLD", {0, 0, 3}, "revolute"}},
        "Joint", {0, 0, 90}, {90, 0, 0});
    // R1 gets 90 degrees and 180 degrees per second. The row for P1 is disabled, and its sevens
    // must not turn up in the record.
    CIcActuator* ic = initialConditions({{"R1", true, 90, 180}, {"P1", false, 7, 7}});
    CJointStictionActuator* s = stiction("P1", 0.25);
    assemble();
    attach(ic);
    attach(s);
    postCompile();
    GeneralJointEngine* e = engine();
    ASSERT_NE(e->axis, nullptr);
    ASSERT_EQ(e->axis->n, 3);
    // Axes are turned into World and brought to unit length. R1 along x of the base, turned about
    // z, becomes y. P1 is (0, 2, 0) in the follower; turned about x it points along z, with length
    // 1 instead of 2.
    expectNear(valuesOf(e->axis->subaxis[0]), {0, 1, 0}, "R1 from base");
    expectNear(valuesOf(e->axis->subaxis[1]), {0, 0, 1}, "P1 from follower");
    expectNear(valuesOf(e->axis->subaxis[2]), {0, 0, 1}, "R2 in World");
    EXPECT_EQ(e->primitives->type[0], REVOLUTE);
    EXPECT_EQ(e->primitives->type[1], PRISMATIC);
    // A stiction actuator counts as a force on its primitive and also marks the primitive as
    // having events.
    EXPECT_EQ(e->poweredList->index[1], POWERED_FORCE);
    EXPECT_EQ(e->eventList->index[1], EVENT_FROM_ACTUATOR);
    EXPECT_EQ(e->eventList->index[0], EVENT_NONE);
    EXPECT_EQ(e->icpoweredList->index[0], ICPOWERED_SET);
    EXPECT_EQ(e->icpoweredList->index[1], ICPOWERED_NONE);
    // One entry per primitive, in radians: 90 degrees is pi / 2 and 180 degrees per second is pi.
    // Primitives without an enabled condition hold 0, so icpoweredList is needed to tell a
    // condition of 0 from none.
    expectNear(valuesOf(e->icposition), {kPi / 2, 0, 0}, "icposition");
    expectNear(valuesOf(e->icvelocity), {kPi, 0, 0}, "icvelocity");
    expectNear(valuesOf(e->lockTolerance), {0, 0.25, 0}, "lockTolerance");
    // Without a spherical primitive the two orientations are not needed and stay null.
    EXPECT_EQ(e->inboardT, nullptr);
    EXPECT_EQ(e->outboardT, nullptr);
    // The stiction actuator's external force in N has the factor 1 and its frictional force in dyn
    // 1e-5. The third array holds the factors of its three event inputs, and the first is null
    // because no motion is fed in.
    expectNear(valuesOf(e->inputScaling2), {1, 1e-5}, "inputScaling2");
    expectNear(valuesOf(e->inputScaling3), {1, 1, 1}, "inputScaling3");
    EXPECT_EQ(e->inputScaling1, nullptr);
    // The stiction actuator's events.
    MechObjEventData* events = j->getEventData();
    ASSERT_NE(events, nullptr);
    EXPECT_TRUE(events->hasEvents());
    // These are the counts of the one stiction actuator, four zero-crossing functions and one
    // mode, as its own test below reads them.
    EXPECT_EQ(events->getNumZcFunctions(), 4);
    EXPECT_EQ(events->getNumModes(), 1);
}

TEST_F(JointTest, SphericalJointsGetBothFrameOrientationsAndWeldsNoAxes) {
    rig({{"S1", "WORLD", {0, 0, 0}, "spherical"}}, "Joint", {0, 0, 90});
    assemble(true);
    postCompile();
    // A spherical primitive has no axis of its own, so with nothing else in the joint there is no
    // axis record at all. Code that reads axis has to allow for null.
    EXPECT_EQ(engine()->axis, nullptr);
    // Reversed: the inboard frame is the follower's.
    EXPECT_EQ(engine()->inboardT, manipulator()->getArrayRead(j->getFollowerFrame()->getActOrientation()));
    EXPECT_EQ(engine()->outboardT, manipulator()->getArrayRead(j->getBaseFrame()->getActOrientation()));
    // No stiction actuator is attached, so the joint has no event data rather than an empty
    // record.
    EXPECT_EQ(j->getEventData(), nullptr);
}

// Axes in the x-y plane degrees apart from x.
Prims twoAxes(const char* first, const char* second, double degrees, bool opposite = false) {
    const double a = degrees * kPi / 180;
    // Turns the second axis round. At 0 degrees it then points along -x, antiparallel to the
    // first, which the cylindrical check must accept as aligned.
    const double s = opposite ? -1 : 1;
    // Names are a capital letter and a number. Two prismatics become P1 and P2, while a revolute
    // and a prismatic become R1 and P1, so the names in one joint stay distinct.
    return {{std::string(1, first[0] - 32) + "1", "WORLD", {1, 0, 0}, first},
            {std::string(1, second[0] - 32) + (first[0] == second[0] ? "2" : "1"), "WORLD",
             {s * std::cos(a), s * std::sin(a), 0}, second}};
}

struct AxisCase {
    const char* name;
    const char* className;
    Prims prims;
    bool reversed;
    uint64_t error;  // 0: passes
};

void PrintTo(const AxisCase& c, std::ostream* os) { *os << c.name; }

class AxisChecks : public JointTest, public ::testing::WithParamInterface<AxisCase> {};

// The cases at 3 and 4 degrees lie on either side of the border. An in-plane joint needs its axes
// apart, so 3 fails and 4 passes; a cylindrical joint needs them parallel, so 3 passes and 4
// fails.
TEST_P(AxisChecks, TheParallelBorderIsAbout3Point62Degrees) {
    const AxisCase& c = GetParam();
    rig(c.prims, c.className);
    assemble(c.reversed);
    // The axes are checked in the post-compile. assemble stays outside the caught call, so an
    // error thrown while compiling or wiring is not mistaken for a failed axis check.
    std::unique_ptr<ErrExcept> e = errorFrom([&] { postCompile(); });
    if (c.error == 0) {
        // The streamed message is evaluated only when the expectation fails, and then e is not
        // null.
        EXPECT_FALSE(e) << e->getMessage();
    } else {
        ASSERT_TRUE(e);
        EXPECT_EQ(e->getId(), c.error);
    }
}

// The bearing's third and fourth primitives, P1 and R3, must be parallel.
const Prims kBearing3 = {{"R1", "WORLD", {1, 0, 0}, "revolute"},
                         {"R2", "WORLD", {0, 1, 0}, "revolute"},
                         {"P1", "WORLD", {0, 0, 1}, "prismatic"}};
Prims bearing(double degrees) {
    // R3 is tilted from z towards y. At 5 degrees it is about (0, 0.087, 0.996), while P1 stays on
    // z, so the pair is past the border; at 0 degrees the two coincide.
    const double a = degrees * kPi / 180;
    Prims p = kBearing3;
    p.push_back({"R3", "WORLD", {0, std::sin(a), std::cos(a)}, "revolute"});
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Joints, AxisChecks,
    ::testing::Values(AxisCase{"InplaneAt3", "InplaneJoint", twoAxes("prismatic", "prismatic", 3), false,
                               CC_InplaneJointAxisAligned},
                      AxisCase{"InplaneAt4", "InplaneJoint", twoAxes("prismatic", "prismatic", 4), false, 0},
                      AxisCase{"CylindricalAt3", "CylindricalJoint", twoAxes("revolute", "prismatic", 3), false, 0},
                      AxisCase{"CylindricalAt4", "CylindricalJoint", twoAxes("revolute", "prismatic", 4), true,
                               CC_CylindricalJointAxisNotAligned},
                      AxisCase{"CylindricalOpposite", "CylindricalJoint",
                               twoAxes("revolute", "prismatic", 0, true), false, 0},
                      AxisCase{"BearingAligned", "BearingJoint", bearing(0), true, 0},
                      AxisCase{"BearingAt5", "BearingJoint", bearing(5), false, CC_BearingJointAxisNotAligned},
                      AxisCase{"BearingAt5Reversed", "BearingJoint", bearing(5), true,
                               CC_BearingJointAxisNotAligned}),
    [](const ::testing::TestParamInfo<AxisCase>& i) { return std::string(i.param.name); });

TEST_F(JointTest, AKindWithTheWrongPrimitivesIsABlockError) {
    // The number of primitives is checked in compile, before bodies or axes come into it, so these
    // joints need no wiring. The bearing gets three primitives instead of four and the cylindrical
    // joint three instead of two.
    auto* b = joint<CGeneralJoint>("m/B", kBearing3, "BearingJoint");
    Prims three = twoAxes("revolute", "prismatic", 0);
    three.push_back({"P2", "WORLD", {0, 1, 0}, "prismatic"});
    auto* c = joint<CGeneralJoint>("m/C", three, "CylindricalJoint");
    EXPECT_NE(errorOf([&] { b->compile(manipulator()); }).find("m/B: a bearing joint needs 4 primitives"),
              std::string::npos);
    EXPECT_NE(errorOf([&] { c->compile(manipulator()); }).find("m/C: a cylindrical joint needs 2 primitives"),
              std::string::npos);
}

// ---- the planar joint

// P1 along x, P2 degrees from x in the x-y plane, R1 along the unit axis.
Prims planar(double degrees, Values r1 = {0, 0, 1}) {
    // With 60 degrees P2 is (0.5, 0.866, 0); with 2 degrees it is almost P1 and the two no longer
    // span a plane.
    const double a = degrees * kPi / 180;
    return {{"P1", "WORLD", {1, 0, 0}, "prismatic"},
            {"P2", "WORLD", {std::cos(a), std::sin(a), 0}, "prismatic"},
            {"R1", "WORLD", r1, "revolute"}};
}

// Prismatic axes 60 degrees apart span the plane as well as perpendicular ones (|P2 x P1| =
// 0.866): R1 along the plane's normal passes, R1 tilted 10 degrees from it fails; reversal
// takes R1 from the other end.
INSTANTIATE_TEST_SUITE_P(
    Planar, AxisChecks,
    ::testing::Values(AxisCase{"Perpendicular", "PlanarJoint", planar(90), false, 0},
                      AxisCase{"PerpendicularReversed", "PlanarJoint", planar(90), true, 0},
                      AxisCase{"NormalDownwards", "PlanarJoint", planar(90, {0, 0, -1}), false, 0},
                      AxisCase{"At60", "PlanarJoint", planar(60), false, 0},
                      AxisCase{"At60Reversed", "PlanarJoint", planar(60), true, 0},
                      AxisCase{"At60Tilted", "PlanarJoint", planar(60, {0, std::sin(kPi / 18), std::cos(kPi / 18)}),
                               false, CC_PlanarJointRevoluteNotOrthogonal},
                      AxisCase{"PrismaticAt2", "PlanarJoint", planar(2), false, CC_PlanarJointPrismaticAxisAligned},
                      AxisCase{"RevoluteInThePlane", "PlanarJoint", planar(90, {1, 0, 0}), true,
                               CC_PlanarJointRevoluteNotOrthogonal}),
    [](const ::testing::TestParamInfo<AxisCase>& i) { return std::string(i.param.name); });

TEST_F(JointTest, APlanarJointNeedsThreeAxes) {
    auto* two = joint<CGeneralJoint>("m/T", twoAxes("prismatic", "prismatic", 90), "PlanarJoint");
    Prims spherical = planar(90);
    // The joint still has three primitives, but the third is now spherical. That makes it fail on
    // the type, where the joint with two primitives fails on the count; both get the same message.
    spherical[2] = {"S1", "WORLD", {0, 0, 0}, "spherical"};
    auto* s = joint<CGeneralJoint>("m/S", spherical, "PlanarJoint");
    for (CGeneralJoint* g : {two, s})
        EXPECT_EQ(errorOf([&] { g->compile(manipulator()); }),
                  std::string(g->getFullName().c_str()) +
                      ": a planar joint needs 3 primitives, of which primitives 1, 2 and 3 are revolute or prismatic");
}

// ---- the screw joint

const Prims kScrewR1 = {{"R1", "BASE", {1, 0, 0}, "revolute"}};

TEST_F(JointTest, ScrewRecordWithItsPitchInMetresPerRadian) {
    // The base frame turned 90 degrees about z: R1 along x of the base is y in World.
    rig(kScrewR1, "ScrewJoint", {0, 0, 90});
    // Unlike the massless connectors, a screw joint accepts a sensor and an actuator on its
    // primitive.
    CJointSensor* s = sensor("R1", {"Angle"});
    CGeneralJointActuator* a = actuator("R1", "force");
    assemble();
    attach(s);
    attach(a);
    postCompile();
    auto* screw = static_cast<CScrewJoint*>(j);
    ScrewJointEngine* e = screw->getEngine();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(j->getJointRecord()->type, SCREWJOINTTYPE);
    EXPECT_EQ(j->getJointRecord()->compile, e);
    // The joint knows the constraint type it would have as a cut joint even though it is in the
    // tree here.
    EXPECT_EQ(j->getConstraintType(), SCREWCONSTRAINTTYPE);
    EXPECT_EQ(e->scale, 1.0);
    ASSERT_NE(e->pitch, nullptr);
    ASSERT_EQ(e->pitch->n, 1);
    // Compared exactly, without a tolerance: the pitch is 2 pi divided by 2 pi, with a unit factor
    // of 1 for metres.
    EXPECT_EQ(e->pitch->real[0], 1.0) << "2 pi m per revolution is exactly 1 m/rad";
    ASSERT_EQ(e->axis->n, 1);
    // R1 is given along x of the base frame, which is turned 90 degrees about z, hence y in World.
    expectNear(valuesOf(e->axis->subaxis[0]), {0, 1, 0}, "axis");
    EXPECT_EQ(e->event, 0);
    // The screw's record holds one powered code and one initial condition code as plain numbers,
    // where the general joint's record has a list with an entry for each primitive.
    EXPECT_EQ(e->poweredList, static_cast<uint32_t>(POWERED_FORCE));
    EXPECT_EQ(e->icpoweredList, static_cast<uint32_t>(ICPOWERED_NONE));
    expectNear(valuesOf(e->lockTolerance), {0}, "lockTolerance");
    expectNear(valuesOf(e->icposition), {0}, "icposition");
    ASSERT_EQ(e->sensor->n, 1u);
    EXPECT_EQ(e->sensor->sensorType[0], IO_POSITION);
    expectNear(valuesOf(e->inputScaling2), {1}, "inputScaling2");
    EXPECT_EQ(e->inputScaling1, nullptr);
    // The two states of its one revolute primitive; the travel along the axis follows from the
    // pitch and adds none.
    EXPECT_EQ(j->getEngineDimension(), 2u);
}

struct PitchCase {
    double pitch;
    const char* units;
    double metresPerRadian;
};

TEST_F(JointTest, ScrewPitchFollowsItsUnits) {
    // The pitch is converted to metres and divided by 2 pi. 10 mm gives 0.01 / 6.283 = 0.00159
    // m/rad, and -1 in gives -0.0254 / 6.283 = -0.00404. The sign is kept for a left-handed
    // thread, and a pitch of 0 is accepted.
    const std::vector<PitchCase> cases = {PitchCase{2 * kPi, "m", 1.0}, PitchCase{10, "mm", 0.01 / (2 * kPi)},
                                          PitchCase{-1, "in", -0.0254 / (2 * kPi)}, PitchCase{0, "ft", 0}};
    // Every parameter is made before the context manipulates.
    std::vector<CScrewJoint*> screws;
    for (const PitchCase& c : cases) {
        // screw reads these two members, so they have to be set before each call.
        pitch = c.pitch;
        pitchUnits = c.units;
        screws.push_back(screw("m/S" + std::to_string(objects.size()), kScrewR1));
    }
    // An unknown unit does not stop the block from being made. The error comes from compile,
    // below, and names the screw's block alone.
    pitchUnits = "furlong";
    CScrewJoint* bad = screw("m/Bad", kScrewR1);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        // The pitch is in the engine record right after compile. The screws are wired to no bodies
        // and are not post-compiled.
        screws[k]->compile(manipulator());
        expectNear(valuesOf(screws[k]->getEngine()->pitch), {cases[k].metresPerRadian}, cases[k].units, 1e-15);
    }
    std::unique_ptr<ErrExcept> e = errorFrom([&] { bad->compile(manipulator()); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getId(), CC_InvalidUnit);
    ASSERT_EQ(e->getNumBlocks(), 1u);
    EXPECT_EQ(e->getBlock(0), bad->getBlock());
}

TEST_F(JointTest, AScrewWithoutPrimitivesIsABlockError) {
    // A screw with no primitives can be made; it is compile that refuses it.
    CScrewJoint* s = screw("m/S", {});
    EXPECT_EQ(errorOf([&] { s->compile(manipulator()); }), "m/S: a Screw joint needs at least one primitive");
    EXPECT_NE(s->getEngine(), nullptr) << "the record exists, and goes with the object";
}

// ---- massless connectors

const Prims kRR = {{"R1", "BASE", {0, 0, 1}, "revolute"}, {"R2", "FOLLOWER", {1, 0, 0}, "revolute"}};
const Prims kRS = {{"R1", "WORLD", {0, 1, 0}, "revolute"}, {"S1", "WORLD", {0, 0, 0}, "spherical"}};
const Prims kSS = {{"S1", "WORLD", {0, 0, 0}, "spherical"}, {"S2", "WORLD", {0, 0, 0}, "spherical"}};

// The kind is the readable name that the error message gets as its second argument.
struct ConnectorCase {
    const char* className;
    const char* kind;
    Prims prims;
    int32_t type;
    int constraintType;
};

void PrintTo(const ConnectorCase& c, std::ostream* os) { *os << c.className; }

class Connectors : public JointTest, public ::testing::WithParamInterface<ConnectorCase> {
protected:
    // The length record of the connector's engine record.
    const pmArrayRead* length() const {
        // The compile pointer has no type, so the joint type in the case decides the cast. A
        // connector added to the table with a fourth type needs its own branch, or it would be
        // read as a spherical-spherical record.
        const void* e = j->getJointRecord()->compile;
        switch (GetParam().type) {
            case REVREVJOINTTYPE: return static_cast<const RevoluteRevoluteJointEngine*>(e)->length;
            case REVSPHJOINTTYPE: return static_cast<const RevoluteSphericalJointEngine*>(e)->length;
            default: return static_cast<const SphericalSphericalJointEngine*>(e)->length;
        }
    }
};

TEST_P(Connectors, RecordTypeLengthAndNoSensingOrActuating) {
    const ConnectorCase& c = GetParam();
    rig(c.prims, c.className);
    // The primitive does exist in the joint, so the refusals below come from the kind of joint and
    // not from a failed search by name.
    CJointSensor* s = sensor(c.prims[0].name, {"Angle"});
    CGeneralJointActuator* a = actuator(c.prims[0].name, "force");
    assemble();
    // Compiling the two blocks is allowed; the joint refuses them when they are added. attach is
    // not used, since the throw has to be caught around the add alone.
    s->compile(manipulator());
    a->compile(manipulator());
    for (const std::function<void()>& add : std::vector<std::function<void()>>{[&] { j->addSensor(s); },
                                                                              [&] { j->addActuator(a); }}) {
        std::unique_ptr<ErrExcept> e = errorFrom(add);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->getId(), CC_SensingActuatingMasslessConnector);
        EXPECT_STREQ(e->getArg(0), "m/J");
        EXPECT_STREQ(e->getArg(1), c.kind);
        ASSERT_EQ(e->getNumBlocks(), 1u);
        EXPECT_EQ(e->getBlock(0), j->getBlock());
    }
    // A refused block leaves no trace, and the joint can still be post-compiled afterwards.
    EXPECT_FALSE(j->hasSensors());
    EXPECT_FALSE(j->hasActuators());
    postCompile();
    EXPECT_EQ(j->getJointRecord()->type, c.type);
    EXPECT_EQ(j->getConstraintType(), c.constraintType);
    // From (1, 2, 3) to (4, 6, 8).
    expectNear(valuesOf(length()), {std::sqrt(50.0)}, "length");
}

INSTANTIATE_TEST_SUITE_P(
    Joints, Connectors,
    ::testing::Values(ConnectorCase{"MasslessRR", "Revolute-Revolute", kRR, REVREVJOINTTYPE, REVREVCONSTRAINTTYPE},
                      ConnectorCase{"MasslessRS", "Revolute-Spherical", kRS, REVSPHJOINTTYPE, REVSPHCONSTRAINTTYPE},
                      ConnectorCase{"MasslessSS", "Spherical-Spherical", kSS, SPHSPHJOINTTYPE, SPHSPHCONSTRAINTTYPE}),
    [](const ::testing::TestParamInfo<ConnectorCase>& i) { return std::string(i.param.className); });

TEST_F(JointTest, AReversedRevoluteRevoluteConnectorStaysUnreversedInItsRecord) {
    // Reversed: the base is Out's frame (turned 90 degrees about x), the follower In's (90
    // degrees about z).
    rig(kRR, "MasslessRR", {0, 0, 90}, {90, 0, 0});
    assemble(true);
    postCompile();
    auto* e = static_cast<CMasslessRR*>(j)->getEngine();
    // The two flags differ on purpose of this check: the joint's record says reversed, while the
    // engine record stays at 0 because its axes are already stored in tree order.
    EXPECT_EQ(j->getJointRecord()->isReversed, 1);
    EXPECT_EQ(e->isReversed, 0);
    EXPECT_EQ(e->scale, 1.0);
    ASSERT_EQ(e->axis->n, 2);
    // The tree order: R2 of the follower (x turned onto y), then R1 of the base (z onto -y).
    expectNear(valuesOf(e->axis->subaxis[0]), {0, 1, 0}, "R2");
    expectNear(valuesOf(e->axis->subaxis[1]), {0, -1, 0}, "R1");
    EXPECT_EQ(e->sensor->n, 0u);
    EXPECT_EQ(j->getEngineDimension(), 4u) << "the joint base's count";
}

TEST_F(JointTest, AReversedRevoluteSphericalConnectorFlipsAndTakesTheFollowerAsInboard) {
    rig(kRS, "MasslessRS", {0, 0, 90}, {90, 0, 0});
    assemble(true);
    postCompile();
    auto* e = static_cast<CMasslessRS*>(j)->getEngine();
    // The primitives are R1 and S1 from the base. Reached from the follower, the spherical comes
    // first, and flip records that.
    EXPECT_EQ(e->flip, 1);
    EXPECT_EQ(e->inboardT, manipulator()->getArrayRead(j->getFollowerFrame()->getActOrientation()));
    EXPECT_EQ(e->outboardT, manipulator()->getArrayRead(j->getBaseFrame()->getActOrientation()));
    // The nine numbers run column by column: (0, 1, 0) is where x goes under a turn of 90 degrees
    // about z, then (-1, 0, 0) for y and (0, 0, 1) for z.
    expectNear(valuesOf(e->inboardT), {0, 1, 0, -1, 0, 0, 0, 0, 1}, "In's orientation, z90");
    // Only the revolute contributes an axis. It is given in World, so neither the frames' turns
    // nor the reversal changes it.
    ASSERT_EQ(e->axis->n, 1);
    expectNear(valuesOf(e->axis->subaxis[0]), {0, 1, 0}, "R1");
}

TEST_F(JointTest, ARevoluteConnectorWithOtherPrimitivesFailsItsAssertion) {
    // One revolute and one spherical where two revolutes are required. Compiling and wiring accept
    // this; the count is asserted in the post-compile.
    rig(kRS, "MasslessRR");
    assemble();
    EXPECT_TRUE(assertsWith([&] { postCompile(); },
                            "(pCount == 0) && (wCount == 0) && (rCount == 2) && (sCount == 0)"));
}

TEST_F(JointTest, ASphericalConnectorHasTwelveStatesAndThreeManagers) {
    rig(kSS, "MasslessSS");
    assemble();
    postCompile();
    auto* e = static_cast<CMasslessSS*>(j)->getEngine();
    // By the joint base's rule two sphericals would count 8 + 8 = 16. The connector has 12, which
    // matches its managers below: 2 + 2 for the two revolutes and 8 for the spherical.
    EXPECT_EQ(j->getEngineDimension(), 12u);
    EXPECT_EQ(e->inboardT, manipulator()->getArrayRead(j->getBaseFrame()->getActOrientation()));
    EXPECT_EQ(e->outboardT, manipulator()->getArrayRead(j->getFollowerFrame()->getActOrientation()));
    EXPECT_EQ(e->scale, 1.0);
    std::unique_ptr<pmu::list<BlockStateMgr*>> managers(j->createStateMgrs());
    ASSERT_EQ(managers->size(), 3u);
    std::vector<std::string> names;
    for (BlockStateMgr* m : *managers) {
        names.push_back(m->getStateIdentifier());
        EXPECT_STREQ(m->getBlockName(), "m/J");
    }
    // The first spherical, S1, is replaced by two revolutes, R1 and R2, which are not in the
    // joint's primitive list. Together with S2 that makes three managers for two primitives.
    EXPECT_EQ(names, (std::vector<std::string>{"R1", "R2", "S2"}));
    EXPECT_EQ(static_cast<JointStateMgr*>(managers->front())->getPrimitiveType(), REVOLUTE);
    EXPECT_EQ(static_cast<JointStateMgr*>(managers->back())->getPrimitiveType(), SPHERICAL);
    // The managers belong to the caller; the unique_ptr frees just the list that holds them.
    for (BlockStateMgr* m : *managers) delete m;

    auto* empty = joint<CJoint>("m/E", {}, "MasslessSS");
    // Compiling this connector without primitives passes, so the check sits in createStateMgrs.
    // The delete on the next line matters only if nothing is thrown, and then frees the list.
    empty->compile(manipulator());
    EXPECT_EQ(errorOf([&] { delete empty->createStateMgrs(); }),
              "m/E: a Spherical-Spherical Massless Connector needs at least one primitive");
}

// getEngine returns a different record type in each class, so the case carries a function that
// gives the record as a plain pointer.
struct CutCase {
    const char* className;
    Prims prims;
    int32_t type;
    int constraintType;
    std::function<const void*(const CJoint*)> engine;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.className; }

template <class J>
const void* engineOf(const CJoint* j) {
    // The cast is unchecked: J must be the class of the joint, or a base of it, so the function in
    // each case has to match the class name beside it.
    return static_cast<const J*>(j)->getEngine();
}

// A cut kind serves as a constraint of its type with the record it builds itself.
class CutKinds : public JointTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutKinds, TheConstraintTakesTheKindsTypeAndRecord) {
    const CutCase& c = GetParam();
    rig(c.prims, c.className);
    assemble();
    take(j);
    std::unique_ptr<CEdge> cut(j->cut(in, out));
    auto* constraint = dynamic_cast<CGeneralConstraint*>(cut.get());
    ASSERT_NE(constraint, nullptr);
    constraint->compile(manipulator());
    in->completeRecords(*manipulator(), in->getWorkingFrames()[1], nullptr);
    out->completeRecords(*manipulator(), out->getWorkingFrames()[1], nullptr);
    constraint->postCompile(manipulator(), tree, objects.data());
    // The type comes from the joint that was cut, so a screw stays a screw constraint, while a
    // planar joint has no type of its own and serves as a general joint constraint.
    EXPECT_EQ(constraint->getConstraintType(), c.constraintType);
    EXPECT_EQ(constraint->getConstraintRecord()->compile, c.engine(j));
    // Checked separately, because the comparison above would also hold if both pointers were null.
    EXPECT_NE(c.engine(j), nullptr);
    // Being used as a constraint does not change the type in the joint's own record.
    EXPECT_EQ(j->getJointRecord()->type, c.type);
}

INSTANTIATE_TEST_SUITE_P(
    Joints, CutKinds,
    ::testing::Values(CutCase{"MasslessRR", kRR, REVREVJOINTTYPE, REVREVCONSTRAINTTYPE, engineOf<CMasslessRR>},
                      CutCase{"MasslessRS", kRS, REVSPHJOINTTYPE, REVSPHCONSTRAINTTYPE, engineOf<CMasslessRS>},
                      CutCase{"MasslessSS", kSS, SPHSPHJOINTTYPE, SPHSPHCONSTRAINTTYPE, engineOf<CMasslessSS>},
                      CutCase{"ScrewJoint", kScrewR1, SCREWJOINTTYPE, SCREWCONSTRAINTTYPE, engineOf<CScrewJoint>},
                      CutCase{"PlanarJoint", planar(90), GENERALJOINTTYPE, GENERALJOINTCONSTRAINTTYPE,
                              engineOf<CGeneralJoint>}),
    [](const ::testing::TestParamInfo<CutCase>& i) { return std::string(i.param.className); });

// ---- joint actuators and the joint sensor

TEST_F(JointTest, ActuatorWidthsFactorsAndCodesFollowThePrimitiveType) {
    // A revolute named "P1" keeps angle units.
    rig({{"R1", "WORLD", {0, 0, 1}, "revolute"},
         {"P1", "WORLD", {0, 1, 0}, "revolute"},
         {"P2", "WORLD", {1, 0, 0}, "prismatic"}});
    // "Motion" with a capital and "motion" on the next line both have to be understood as the same
    // style.
    CGeneralJointActuator* motion = actuator("R1", "Motion", "deg");
    CGeneralJointActuator* angle = actuator("P1", "motion", "deg");
    CGeneralJointActuator* force = actuator("P2", "force");
    // A style that does not exist. The block can be made, and the error comes from its compile
    // further down.
    CGeneralJointActuator* bad = actuator("P2", "torque");
    assemble();
    attach(motion);
    attach(angle);
    attach(force);
    for (CGeneralJointActuator* a : {motion, angle}) {
        EXPECT_EQ(a->getIOCount(), 1u);
        EXPECT_EQ(a->getPoweredType(), POWERED_MOTION);
        // The width index picks the kind of input: 0 for motion, 1 for force, 2 for events. A
        // motion actuator has three inputs of the first kind, each scaled from degrees to radians,
        // and no factors for the others.
        EXPECT_EQ(a->getWidth(0), 3u);
        EXPECT_EQ(a->getWidth(1), 0u);
        EXPECT_EQ(a->getWidth(2), 0u);
        expectNear(Values(a->getInputScaling(0), a->getInputScaling(0) + 3), {kPi / 180, kPi / 180, kPi / 180},
                   "motion factors");
        EXPECT_EQ(a->getInputScaling(1), nullptr);
    }
    EXPECT_EQ(force->getPoweredType(), POWERED_FORCE);
    EXPECT_FALSE(force->hasEvents());
    EXPECT_EQ(force->getWidth(0), 0u);
    EXPECT_EQ(force->getWidth(1), 1u);
    // One pound-force is 4.448222 N.
    EXPECT_NEAR(force->getInputScaling(1)[0], 4.448222, 1e-12);
    EXPECT_TRUE(assertsWith([&] { force->getInputScaling(3); }, "s_func < N_SFUNCS"));
    // Just the start of the message is compared, because the block's path ends in the object count
    // at the time it was made.
    EXPECT_EQ(errorOf([&] { bad->compile(manipulator()); }).find("m/A"), 0u);

    // The factors of the actuators are joined by kind: 3 + 3 motion inputs give six entries, the
    // single force gives one, and with no events the third record is null.
    const CJoint::InputScaling s = j->buildInputScaling();
    expectNear(valuesOf(s.record[0]), {kPi / 180, kPi / 180, kPi / 180, kPi / 180, kPi / 180, kPi / 180},
               "inputScaling1");
    expectNear(valuesOf(s.record[1]), {4.448222}, "inputScaling2");
    EXPECT_EQ(s.record[2], nullptr);
    // The caller frees the three records. The null one goes through the same call.
    for (pmArrayRead* r : s.record) pmFreeArrayRead(r);
    // Both revolutes are driven by motion and count 0; the forced prismatic counts its 2.
    EXPECT_EQ(j->computeNumStates(), 2u);
}

TEST_F(JointTest, AStictionActuatorOnAPrismatic) {
    rig(kRP);
    CJointStictionActuator* s = stiction("P1", 0.5);
    assemble();
    attach(s);
    EXPECT_EQ(s->getIOCount(), 1u);
    EXPECT_EQ(s->getWidth(0), 0u);
    // Two force inputs, the external and the frictional, and three event inputs. Nothing is
    // prescribed, so the motion width is 0.
    EXPECT_EQ(s->getWidth(1), 2u);
    EXPECT_EQ(s->getWidth(2), 3u);
    expectNear(Values(s->getInputScaling(1), s->getInputScaling(1) + 2), {1, 1e-5}, "external, frictional");
    expectNear(Values(s->getInputScaling(2), s->getInputScaling(2) + 3), {1, 1, 1}, "events");
    const Primitive* p = j->getPrimitiveList()->findPrimitive("P1");
    // Attaching the actuator writes to the primitive: it becomes force powered, is marked for
    // events and gets the locking tolerance, which the engine record is later built from.
    EXPECT_EQ(p->getPowered(), POWERED_FORCE);
    EXPECT_EQ(p->getEvent(), EVENT_FROM_ACTUATOR);
    expectNear(valuesOf(p->getLockTolerance()), {0.5}, "lock tolerance");
    EXPECT_EQ(s->getNumZcFunctions(), 4);
    EXPECT_EQ(s->getNumModes(), 1);
}

TEST_F(JointTest, InitialConditionsOnlyOfEnabledRowsInThePrimitivesUnits) {
    rig({{"P1", "WORLD", {0, 0, 1}, "revolute"}, {"P2", "WORLD", {1, 0, 0}, "prismatic"}});
    // R1 is not a primitive of this joint. The row is disabled, so it must be dropped before the
    // search by name, which would otherwise be an error.
    CIcActuator* ic = initialConditions({{"P1", true, 90, 45}, {"P2", true, 50, 20}, {"R1", false, 1, 1}});
    assemble();
    attach(ic);
    ASSERT_EQ(ic->getStates().size(), 2u);
    // "P1" is a revolute: degrees; "P2" a prismatic: centimetres.
    const Primitive* p1 = j->getPrimitiveList()->findPrimitive("P1");
    const Primitive* p2 = j->getPrimitiveList()->findPrimitive("P2");
    // The type picks the unit, not the name: 90 read as degrees is pi / 2, whereas read as
    // centimetres it would be 0.9. For P2, 50 cm is 0.5 m and 20 cm/s is 0.2 m/s.
    expectNear(valuesOf(p1->getIcPosition()), {kPi / 2}, "P1 position");
    expectNear(valuesOf(p1->getIcVelocity()), {kPi / 4}, "P1 velocity");
    expectNear(valuesOf(p2->getIcPosition()), {0.5}, "P2 position");
    expectNear(valuesOf(p2->getIcVelocity()), {0.2}, "P2 velocity");
    EXPECT_EQ(p1->getIcPowered(), ICPOWERED_SET);
    EXPECT_EQ(j->getIcActuators().size(), 1u);
    // The joint copes with its condition blocks itself; post-compiling one directly has to assert.
    EXPECT_TRUE(assertsWith([&] { ic->postCompile(manipulator(), nullptr, nullptr); },
                            "postCompile should not be called on CIcActuator."));
}

// codes has an entry for each output in the sensor's own order, scales a factor for each code, and
// the two widths are the summed sizes of the outputs in the two ports.
struct SensorCase {
    const char* name;
    const char* type;  // of the sensed primitive "X1"
    std::set<std::string> boxes;
    std::vector<int32_t> codes;
    uint64_t width1, width2;
    std::vector<double> scales;
};

void PrintTo(const SensorCase& c, std::ostream* os) { *os << c.name; }

class JointSensorOutputs : public JointTest, public ::testing::WithParamInterface<SensorCase> {};

TEST_P(JointSensorOutputs, CodesWidthsAndScalesOfTheCheckedBoxes) {
    const SensorCase& c = GetParam();
    rig({{"X1", "WORLD", {0, 0, 1}, c.type}});
    // The angle unit is deg, so a revolute's angle must be scaled by 180 / pi, while the other
    // units have the factor 1.
    CJointSensor* s = sensor("X1", c.boxes, "Base", "Absolute", "deg");
    assemble();
    attach(s);
    ASSERT_EQ(s->getIOCount(), c.codes.size());
    // The order is checked too. It is the sensor's and not that of the boxes, which are held in a
    // sorted set.
    EXPECT_EQ(std::vector<int32_t>(s->getIOCodes(), s->getIOCodes() + c.codes.size()), c.codes);
    EXPECT_EQ(s->getWidth(0), c.width1);
    EXPECT_EQ(s->getWidth(1), c.width2);
    EXPECT_EQ(s->getWidth(2), 0u);
    expectNear(Values(s->getScales(), s->getScales() + c.scales.size()), c.scales, "scales");
    EXPECT_TRUE(s->isAbsolute());
}

const std::set<std::string> kEverything(std::begin(mechdiagram::kJointSensorBoxes),
                                         std::end(mechdiagram::kJointSensorBoxes));

// Revolute: codes 8 and 9 are one wide each, so the first width is 2, and code 14 is a vector of
// 3. Prismatic: 11 and 3 are one wide, 15 and 14 three, so 1 + 1 + 3 + 3 = 8. Spherical: 15 and 14
// take 6 of the 10, which leaves 4 for code 11, and 8 and 9 fill the 8 together. Its scales are 1
// although the angle unit is deg. Boxes that do not suit the primitive are ignored, as the weld's
// Angle is.
INSTANTIATE_TEST_SUITE_P(
    Joints, JointSensorOutputs,
    ::testing::Values(SensorCase{"Revolute", "revolute", {"Angle", "ArcVelocity", "ReactionForce"}, {8, 9, 14}, 2, 3,
                                 {180 / kPi, 1, 1}},
                      SensorCase{"Spherical", "spherical", kEverything, {8, 9, 11, 15, 14}, 8, 10, {1, 1, 1, 1, 1}},
                      SensorCase{"Weld", "weld", {"ReactionMoment", "Angle"}, {15}, 0, 3, {1}},
                      SensorCase{"RevoluteIgnoresPrismaticBoxes", "revolute", {"CoordPosition", "Torque"}, {3}, 0, 1,
                                 {1}},
                      SensorCase{"Prismatic", "prismatic", kEverything, {8, 9, 11, 3, 15, 14}, 2, 8,
                                 {1, 1, 1, 1, 1, 1}}),
    [](const ::testing::TestParamInfo<SensorCase>& i) { return std::string(i.param.name); });

}  // namespace
