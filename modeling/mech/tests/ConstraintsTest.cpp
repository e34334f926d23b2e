// Constraints: the record every constraint shares (carrying joints, frame offsets, cuts), the
// sensor record of attached constraint sensors, the driver actuator's factors and widths, the
// angle, distance, linear and velocity drivers, the disassembled joints, the gear's radii
// and walks with the run-time test that guards them, the parallel constraint's axis and the
// point-curve constraint's spline.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "corvex_standin/cx.hpp"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/interp.hpp"
#include "mech/blocks/ConstraintIO.hpp"
#include "mech/blocks/DisassembledJoint.hpp"
#include "mech/blocks/Drivers.hpp"
#include "mech/blocks/GearConstraint.hpp"
#include "mech/blocks/GeneralJoint.hpp"
#include "mech/blocks/ParallelConstraint.hpp"
#include "mech/blocks/PointCurve.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/MechUnits.hpp"
#include "mech/state/BlockStateMgr.hpp"
#include "CaughtError.hpp"
#include "EdgeFixture.hpp"

namespace {

using mechtest::assertsWith;
using mechtest::Dialog;
using mechtest::errorOf;
using mechtest::expectNear;
using mechtest::TestKernel;
using mechtest::Values;
using mechtest::valuesOf;
using Prims = std::vector<mechtest::EdgeTest::Prim>;

const double kPi = 3.14159265358979323846;
const double kDeg = kPi / 180;
// The zero triple fills the axis slot of the primitive: a weld allows no motion, so it has no
// direction to give.
const Prims kWeld = {{"W", "WORLD", {0, 0, 0}, "weld"}};
const Prims kHingeZ = {{"R1", "WORLD", {0, 0, 1}, "revolute"}};

// Takes ownership of the caught exception, so a test can look at its id, message, blocks and
// nested errors after the call has unwound. A null result means that nothing was caught, which
// tests of accepted input check for.
std::unique_ptr<ErrExcept> errorFrom(const std::function<void()>& f) {
    return std::unique_ptr<ErrExcept>(caughtError<ErrExcept>(f));
}

// An absent axis set, or an index at or past its count, reads as an empty list, so a record that
// is too short shows up in the comparison and nothing is read past the array. The index must not
// be negative.
Values subaxis(const AxisRead* axes, int i) {
    if (!axes || i >= axes->n) return {};
    return valuesOf(axes->subaxis[i]);
}

// Bodies A and B, each carried by a weld joint, in the tree [PA, A, PB, B]. The constraint C
// joins frame CS1 of A (turned 90 degrees about z) to frame CS1 of B (turned 90 degrees
// about x); each body's inboard frame is "In".
class ConstraintTest : public mechtest::EdgeTest {
protected:
    // Makes the objects but wires and compiles nothing. It has to run before assemble, which uses
    // all four pointers on its first call. Tests that stop at the constraint's own compile can do
    // without it.
    void bodies() {
        pa = joint<CGeneralJoint>("m/PA", kWeld);
        a = body("m/A", {{"CS1", {1, 2, 3}, {0, 0, 90}}, {"In", {1, 0, 0}}});
        pb = joint<CGeneralJoint>("m/PB", kWeld);
        b = body("m/B", {{"CS1", {4, 6, 8}, {90, 0, 0}}, {"In", {4, 4, 4}}});
    }
    // The current size of objects becomes the number in the block name, so constraints made at
    // different sizes get different names: with four entries in objects the next one is m/C4.
    template <class C>
    C* constraint(const char* className, const Dialog& dialog = {}, CompoundRuntimeData* runtime = nullptr) {
        return make<C>(edgeKernel("m/C" + std::to_string(objects.size()), className, dialog, runtime), className);
    }
    // Returns the first working frame of that name, or null when the body has none. Several
    // callers use the result without a check, so they must pass a name given in bodies().
    static WFrame* frame(CBody* body, const std::string& name) {
        for (WFrame* f : body->getWorkingFrames())
            if (f->getName() == name.c_str()) return f;
        return nullptr;
    }
    // Places and completes the bodies and compiles the welds once, then wires and compiles the
    // constraint.
    void assemble(CConstraint* c) {
        // The tree doubles as the mark that the bodies are done. A test may assemble several
        // constraints over the same two bodies, and a second pass would place the bodies and
        // compile the welds again.
        if (!tree) {
            place(a);
            place(b);
            pa->compile(manipulator());
            pb->compile(manipulator());
            chain({pa, a, pb, b});
            // The frame passed here is the body's inboard frame, and the constraint's offsets are
            // measured from it later. With another frame the expected pos1_0 and pos2_0 would
            // change.
            a->completeRecords(*manipulator(), frame(a, "In"), nullptr);
            b->completeRecords(*manipulator(), frame(b, "In"), nullptr);
        }
        // The last argument picks the side: false makes A's frame the base and true makes B's
        // frame the follower. Expected values for Base and Follower in the tests rest on this
        // assignment.
        connect(c, a, "CS1", false);
        connect(c, b, "CS1", true);
        c->compile(manipulator());
    }
    // Kept apart from assemble so that actuators and sensors can be attached in between. The fixed
    // flag, inputScaling1 and the sensor record are read after this step, so a block attached
    // later would be missing from them.
    void postCompile(CConstraint* c) { c->postCompile(manipulator(), tree, objects.data()); }

    // Lengths in in, ft/s and mm/s^2; angles in deg, rpm and rad/s^2.
    CConstraintActuator* actuator() {
        // Length and angle units are both set so that one actuator can serve each driver under
        // test. Which of the factors are used depends on the type of the constraint it is attached
        // to, not on the actuator.
        TestKernel* k = kernel("m/Act" + std::to_string(objects.size()), "ConstraintActuator",
                               {{"CoordPositionUnits", "in"},
                                {"VelocityUnits", "ft/s"},
                                {"AccelerationUnits", "mm/s^2"},
                                {"AngleUnits", "deg"},
                                {"ArcVelocityUnits", "rpm"},
                                {"ArcAccelerationUnits", "rad/s^2"}});
        return make<CConstraintActuator>(k, "ConstraintActuator");
    }
    // The two switches decide which quantities the sensor reports. Moments stay in N*m, with
    // factor 1, while forces come out in lbf, so a missing or swapped output scale shows in the
    // numbers.
    CConstraintSensor* sensor(bool moment, bool force, const std::string& frame = "Absolute",
                              const std::string& side = "Base") {
        TestKernel* k = kernel("m/Sensor" + std::to_string(objects.size()), "ConstraintSensor",
                               {{"ReferenceFrame", frame},
                                {"SensedSide", side},
                                {"ReactionMoment", moment ? "on" : "off"},
                                {"ReactionForce", force ? "on" : "off"},
                                {"MomentUnits", "N*m"},
                                {"ForceUnits", "lbf"}});
        return make<CConstraintSensor>(k, "ConstraintSensor");
    }
    void attach(CConstraint* c, CConstraintActuator* io) {
        // The block is compiled before it is added because its unit factors and codes come from
        // that step, and the constraint's postCompile builds its records from them.
        io->compile(manipulator());
        c->addActuator(io);
        take(io);
    }
    void attach(CConstraint* c, CConstraintSensor* io) {
        io->compile(manipulator());
        c->addSensor(io);
        take(io);
    }

    // These four stay null until bodies() fills them.
    CGeneralJoint* pa = nullptr;
    CBody* a = nullptr;
    CGeneralJoint* pb = nullptr;
    CBody* b = nullptr;
};

// ---- the constraint base

TEST_F(ConstraintTest, PostCompileFindsTheCarryingJointsAndTheOffsetsFromTheInboardFrames) {
    bodies();
    auto* c = constraint<CDistanceDriverConstraint>("DistanceDriver");
    assemble(c);
    postCompile(c);
    const Constraint* r = c->getConstraintRecord();
    EXPECT_EQ(c->getMechClass(), CONSTRAINT);
    EXPECT_EQ(r->type, DISTANCEDRIVERTYPE);
    EXPECT_EQ(r->compile, c->getEngine());
    EXPECT_STREQ(r->blockName, c->getFullName().c_str());
    // In the tree [PA, A, PB, B] the joint just before A is PA and the one just before B is PB, so
    // these are the joints that carry the base and the follower.
    EXPECT_EQ(r->joint1, pa->getJointRecord());
    EXPECT_EQ(r->joint2, pb->getJointRecord());
    // Each offset is CS1 minus In. For A that is (1, 2, 3) - (1, 0, 0) = (0, 2, 3), and for B (4,
    // 6, 8) - (4, 4, 4) = (0, 2, 4).
    expectNear(valuesOf(r->pos1_0), {0, 2, 3}, "base offset");
    expectNear(valuesOf(r->pos2_0), {0, 2, 4}, "follower offset");
    // A distance driver brings no events and no engine states of its own. The point-curve
    // constraint is the contrast further down, with event data and a dimension of 1.
    EXPECT_EQ(c->getEventData(), nullptr);
    EXPECT_EQ(c->getEngineDimension(), 0u);

    // The record's compile is set once; a constraint is cut once.
    int other = 0;
    // The refused second call must also leave the first pointer in place, hence the check of the
    // record after it.
    EXPECT_TRUE(assertsWith([&] { c->setCompileData(&other); }, "execData->compile == NULL"));
    EXPECT_EQ(r->compile, c->getEngine());
    EXPECT_FALSE(c->hasBeenCut());
    // A cut driver returns null, whereas a disassembled joint returns itself. In both cases the
    // cut is remembered, and asking for another one is an assertion.
    EXPECT_EQ(c->cut(a, b), nullptr);
    EXPECT_TRUE(c->hasBeenCut());
    EXPECT_TRUE(assertsWith([&] { c->cut(a, b); }, "hasBeenCut == false"));
}

TEST_F(ConstraintTest, SensorRecordOfTheAttachedSensorsInTheirSidesFrames) {
    bodies();
    auto* c = constraint<CDistanceDriverConstraint>("DistanceDriver");
    CConstraintSensor* local = sensor(true, true, "CS1", "Base");
    CConstraintSensor* world = sensor(false, true, "Absolute", "Follower");
    // The side is spelled in lower case here and must still be read as the follower: this sensor's
    // entry is expected with side 2.
    CConstraintSensor* follower = sensor(true, false, "CS1", "follower");
    assemble(c);
    // Called directly, the builder returns a record with a count of 0, which the caller has to
    // free. An engine whose constraint was post-compiled without sensors holds a null pointer
    // instead, as the angle driver's test checks.
    Sensor* none = c->buildSensorRecord(*manipulator());
    EXPECT_EQ(none->n, 0u) << "no sensors yet";
    CEdge::freeSensorRecord(none);
    for (CConstraintSensor* s : {local, world, follower}) attach(c, s);
    postCompile(c);

    const Sensor* r = c->getEngine()->sensor;
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->n, 4u);
    // Entries follow the order of attachment, and within one sensor the moment comes before the
    // force. The first sensor gives a moment and a force on side 1, the second a force on side 2,
    // the third a moment on side 2: 2 + 1 + 1 = 4 entries.
    const std::vector<int32_t> types = {IO_REACTION_MOMENT, IO_REACTION_FORCE, IO_REACTION_FORCE, IO_REACTION_MOMENT};
    const std::vector<int32_t> sides = {1, 1, 2, 2};
    // The scale goes from SI to the sensor's unit, so it is the reciprocal of the newtons in a
    // pound-force: 4.448222 N read as 1 lbf. Moments in N*m need no change.
    const std::vector<double> scales = {1, 1 / 4.448222, 1 / 4.448222, 1};
    const Values baseT = {0, 1, 0, -1, 0, 0, 0, 0, 1};      // column-major z90
    const Values followerT = {1, 0, 0, 0, 0, 1, 0, -1, 0};  // column-major x90
    for (uint32_t k = 0; k < r->n; ++k) {
        EXPECT_EQ(r->sensorType[k], types[k]) << k;
        EXPECT_EQ(r->sensedSide[k], sides[k]) << k;
        EXPECT_NEAR(r->outputScaling[k], scales[k], 1e-12) << k;
        expectNear(valuesOf(r->transform2D[k]), {1, 0, 0, 0, 1, 0, 0, 0, 1}, "transform");
    }
    EXPECT_EQ(r->primitive, nullptr);
    expectNear(valuesOf(r->T[0]), valuesOf(frame(a, "CS1")->getActOrientation()), "base T");
    // Both quantities of the first sensor refer to the very same array, not to two equal copies.
    EXPECT_EQ(r->T[0], r->T[1]);
    EXPECT_EQ(r->T[2]->real, nullptr) << "an absolute sensor reads in World axes";
    expectNear(valuesOf(r->T[3]), valuesOf(frame(b, "CS1")->getActOrientation()), "follower T");
    // The orientations themselves, so that a swap of the sides shows.
    expectNear(valuesOf(r->T[0]), baseT, "base T", 1e-12);
    expectNear(valuesOf(r->T[3]), followerT, "follower T", 1e-12);
}

// What a sensor with these two boxes must report. The codes and scales run in parallel, moment
// first: a sensor of moments alone gives code 15, one of forces alone gives 14.
struct SensorBoxes {
    bool moment, force;
    std::vector<int32_t> codes;
    std::vector<double> scales;
};

class ConstraintSensorBoxes : public ConstraintTest, public ::testing::WithParamInterface<SensorBoxes> {};

TEST_P(ConstraintSensorBoxes, MomentThenForceEachOfThreeSignals) {
    const SensorBoxes& p = GetParam();
    CConstraintSensor* s = sensor(p.moment, p.force);
    s->compile(manipulator());
    EXPECT_EQ(s->getMechClass(), CONSTRAINTSENSOR);
    EXPECT_FALSE(s->isActuator());
    ASSERT_EQ(s->getIOCount(), p.codes.size());
    // A sensor has no input, so port 0 is empty. Port 1 carries three signals per quantity: 6 with
    // both boxes on, 3 with one, 0 with none.
    EXPECT_EQ(s->getWidth(0), 0u);
    EXPECT_EQ(s->getWidth(1), 3 * p.codes.size());
    EXPECT_TRUE(s->isAbsolute());
    EXPECT_EQ(s->getSensedSide(), 1);
    for (std::size_t k = 0; k < p.codes.size(); ++k) {
        EXPECT_EQ(s->getIOCodes()[k], p.codes[k]);
        EXPECT_NEAR(s->getScales()[k], p.scales[k], 1e-12);
    }
    // With both boxes off there is no code array at all. The loop above does not touch the null
    // pointer because it runs p.codes.size() times, which is 0 here.
    if (p.codes.empty()) {
        EXPECT_EQ(s->getIOCodes(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Constraints, ConstraintSensorBoxes,
                         ::testing::Values(SensorBoxes{true, true, {15, 14}, {1, 1 / 4.448222}},
                                           SensorBoxes{false, true, {14}, {1 / 4.448222}},
                                           SensorBoxes{true, false, {15}, {1}},
                                           SensorBoxes{false, false, {}, {}}));

// ---- drivers and their actuator

struct DriverCase {
    const char* name;
    const char* className;
    int type;
    Values factors;  // the actuator's factors in inputScaling1
    // The driver's fixed flag and inputScaling1.
    std::function<std::pair<uint8_t, pmArrayRead*>(CConstraint*)> engine;
};

// GoogleTest finds this overload by its argument type and prints the case's name in place of the
// raw bytes of the structure.
void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

// Lets one test body read the same two fields from four engine types. The cast is unchecked, so D
// has to be the class that driver() makes for the case's className; the table of cases pairs them.
template <class D>
std::pair<uint8_t, pmArrayRead*> engineOf(CConstraint* c) {
    auto* e = static_cast<D*>(c)->getEngine();
    return {e->fixed, e->inputScaling1};
}

class Drivers : public ConstraintTest, public ::testing::WithParamInterface<DriverCase> {
protected:
    CConstraint* driver(const char* className) {
        const std::string name = className;
        if (name == "AngleDriver") {
            const Values left = {2, 0, 0}, right = {0, 0, 3};
            // Slot 0 of the compound is left unset and the two axes go into slots 1 and 2, which
            // is why three slots are created for two values.
            CompoundRuntimeData* r = context.createCompound(3);
            r->setValue(1, context.createParameter("LeftAxis", 3, left.data()));
            r->setValue(2, context.createParameter("RightAxis", 3, right.data()));
            return constraint<CAngleDriverConstraint>(className, {{"LeftCsys", "World"}, {"RightCsys", "World"}}, r);
        }
        if (name == "LinearDriver") return constraint<CLinearDriverConstraint>(className, {{"GlobalCoordinate", "Z"}});
        if (name == "ConstantVelocity") {
            // Four coefficients in slots 1 to 4, with slot 0 unset. They are all the same vector,
            // since this test looks at the actuator's factors and not at the axes.
            CompoundRuntimeData* r = context.createCompound(5);
            const Values v = {1, 0, 0};
            for (std::size_t k = 1; k <= 4; ++k) r->setValue(k, context.createParameter("Coef", 3, v.data()));
            return constraint<CCVConstraint>(className,
                                             {{"Csys_Omega_Base", "World"},
                                              {"Csys_V_Base", "World"},
                                              {"Csys_Omega_Follower", "World"},
                                              {"Csys_V_Follower", "World"},
                                              {"Unit_V", "m/s"},
                                              {"Unit_Omega", "rad/s"}},
                                             r);
        }
        // A name that matches none of the branches above ends up here as well, so a new driver
        // case needs its own branch or it would be run as a distance driver.
        return constraint<CDistanceDriverConstraint>(className);
    }
};

TEST_P(Drivers, FixedWithoutAnActuatorElseTheActuatorsFactorsOfTheDriversQuantities) {
    const DriverCase& p = GetParam();
    bodies();
    // Two constraints of the same class over the same bodies, one left without an actuator, so
    // that the difference in their engines comes from the actuator alone.
    CConstraint* fixed = driver(p.className);
    CConstraint* driven = driver(p.className);
    CConstraintActuator* act = actuator();
    assemble(fixed);
    assemble(driven);
    // Attaching has to come before postCompile(driven), after which fixed is 0 and inputScaling1
    // is set. The twin without an actuator keeps fixed at 1 and a null inputScaling1.
    attach(driven, act);
    EXPECT_EQ(act->getConstraint(), driven);
    postCompile(fixed);
    postCompile(driven);

    EXPECT_EQ(fixed->getConstraintType(), p.type);
    EXPECT_EQ(p.engine(fixed).first, 1);
    EXPECT_EQ(p.engine(fixed).second, nullptr);
    EXPECT_EQ(p.engine(driven).first, 0);
    expectNear(valuesOf(p.engine(driven).second), p.factors, "inputScaling1");
    EXPECT_EQ(p.engine(driven).second->n, static_cast<int32_t>(p.factors.size()));
    // One input of as many signals as factors.
    EXPECT_EQ(act->getIOCount(), 1u);
    // The width follows the driver: an angle, distance or linear driver takes position, velocity
    // and acceleration, 3 signals, while the velocity driver takes velocity and acceleration, 2
    // signals.
    EXPECT_EQ(act->getWidth(0), p.factors.size());
    EXPECT_EQ(act->getIOCodes(), nullptr);
    EXPECT_TRUE(act->isActuator());
    EXPECT_EQ(act->getMechClass(), CONSTRAINTACTUATOR);
}

// The factors turn the actuator's units into SI. An inch is 0.0254 m, 1 ft/s is 0.3048 m/s and 1
// mm/s^2 is 0.001 m/s^2; a degree is pi/180 rad and 1 rpm is 2 pi/60 = 0.10472 rad/s. The velocity
// driver has no position, so its list starts at 0.3048.
INSTANTIATE_TEST_SUITE_P(
    Constraints, Drivers,
    ::testing::Values(
        DriverCase{"Angle", "AngleDriver", ANGLEDRIVERTYPE, {kDeg, 0.10472, 1}, engineOf<CAngleDriverConstraint>},
        DriverCase{"Distance", "DistanceDriver", DISTANCEDRIVERTYPE, {0.0254, 0.3048, 0.001},
                   engineOf<CDistanceDriverConstraint>},
        DriverCase{"Linear", "LinearDriver", LINEARDRIVERTYPE, {0.0254, 0.3048, 0.001},
                   engineOf<CLinearDriverConstraint>},
        DriverCase{"Velocity", "ConstantVelocity", CVCONSTRAINTTYPE, {0.3048, 0.001}, engineOf<CCVConstraint>}),
    [](const ::testing::TestParamInfo<DriverCase>& i) { return std::string(i.param.name); });

TEST_F(ConstraintTest, TheActuatorDrivesOnlyDrivers) {
    CConstraintActuator* act = actuator();
    EXPECT_TRUE(assertsWith([&] { act->setConstraint(nullptr); }, "constraint != NULL"));
    act->compile(manipulator());
    // The factors are asked for by constraint type after compile, without a constraint attached.
    // For an angle driver the pointer leads to three values, so the range f to f + 3 is exactly
    // filled.
    const double* f = act->getUnitFactors(ANGLEDRIVERTYPE);
    expectNear(Values(f, f + 3), {kDeg, 0.10472, 1}, "angle");
    // Three types that are not drivers: a gear, a general joint as a constraint and a disassembled
    // joint. Each request is an assertion, not a null pointer that a caller would have to test.
    for (int type : {GEARCONSTRAINTTYPE, GENERALJOINTCONSTRAINTTYPE, DISASSEMBLEDREVOLUTETYPE})
        EXPECT_TRUE(assertsWith([&] { act->getUnitFactors(type); }, "Cannot actuate this type of constraint")) << type;
}

TEST_F(ConstraintTest, AngleDriverAxesNormalisedAndTurnedByTheirFrames) {
    bodies();
    struct Case {
        const char* left;
        const char* right;
        Values base, follower;
    };
    // Base (2, 0, 0) and follower (0, 0, 3); A's CS1 turns x onto y, B's CS1 turns z onto -y.
    const std::vector<Case> cases = {{"World", "Inertial", {1, 0, 0}, {0, 0, 1}},
                                     {"Base", "Follower", {0, 1, 0}, {0, -1, 0}}};
    // The drivers are all made first and assembled in a second loop. The first assemble builds the
    // tree and the later ones reuse it.
    std::vector<CAngleDriverConstraint*> drivers;
    for (const Case& c : cases) {
        const Values left = {2, 0, 0}, right = {0, 0, 3};
        CompoundRuntimeData* r = context.createCompound(3);
        r->setValue(1, context.createParameter("LeftAxis", 3, left.data()));
        r->setValue(2, context.createParameter("RightAxis", 3, right.data()));
        drivers.push_back(constraint<CAngleDriverConstraint>("AngleDriver", {{"LeftCsys", c.left}, {"RightCsys", c.right}}, r));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        assemble(drivers[i]);
        postCompile(drivers[i]);
        const AxisRead* axes = drivers[i]->getEngine()->axis;
        ASSERT_EQ(axes->n, 2) << i;
        // World and Inertial leave the axis as it is apart from its length: (2, 0, 0) becomes (1,
        // 0, 0). Base and Follower also turn it, so (0, 0, 3) is first (0, 0, 1) and then (0, -1,
        // 0).
        expectNear(subaxis(axes, 0), cases[i].base, cases[i].left);
        expectNear(subaxis(axes, 1), cases[i].follower, cases[i].right);
    }
    EXPECT_EQ(drivers[0]->getEngine()->sensor, nullptr);
}

TEST_F(ConstraintTest, AZeroAngleDriverAxisFailsWithItsSide) {
    const Values left = {1, 0, 0}, zero = {0, 0, 0};
    CompoundRuntimeData* r = context.createCompound(3);
    r->setValue(1, context.createParameter("LeftAxis", 3, left.data()));
    r->setValue(2, context.createParameter("RightAxis", 3, zero.data()));
    auto* c = constraint<CAngleDriverConstraint>("AngleDriver", {{"LeftCsys", "World"}, {"RightCsys", "World"}}, r);
    // A zero axis has no direction to normalise, and this is found in compile, so neither bodies
    // nor a tree are needed. The left axis is a proper one, so the message has to name the
    // follower.
    std::unique_ptr<ErrExcept> e = errorFrom([&] { c->compile(manipulator()); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getId(), CC_InvalidAngleDriverAxis);
    EXPECT_NE(std::string(e->getMessage()).find("'Fixed axis on Follower'"), std::string::npos) << e->getMessage();
}

TEST_F(ConstraintTest, LinearDriverAxisOfTheWorldCoordinate) {
    std::vector<CLinearDriverConstraint*> drivers;
    for (const char* c : {"X", "Y", "Z"}) drivers.push_back(constraint<CLinearDriverConstraint>("LinearDriver", {{"GlobalCoordinate", c}}));
    auto* distance = constraint<CDistanceDriverConstraint>("DistanceDriver");
    for (int i = 0; i < 3; ++i) {
        drivers[i]->compile(manipulator());
        const LinearDriverConstraintEngine* e = drivers[i]->getEngine();
        // X, Y and Z are numbered from 1, while the axis index counts from 0: for Y, i is 1, the
        // type is 2 and the axis is (0, 1, 0).
        EXPECT_EQ(e->type, i + 1);
        EXPECT_EQ(e->scale, 1.0);
        Values axis = {0, 0, 0};
        axis[i] = 1;
        expectNear(valuesOf(e->axis), axis, "axis");
    }
    distance->compile(manipulator());
    EXPECT_EQ(distance->getEngine()->scale, 1.0);
    // A letter other than the three is refused while the dialog is parsed, before a constraint
    // exists to compile.
    EXPECT_FALSE(errorOf([&] { mechtest::parseDialog("LinearDriver", {{"GlobalCoordinate", "W"}}); }).empty());
}

TEST_F(ConstraintTest, VelocityDriverScalesOnlyTheAngularCoefficientsByTheUnitRatio) {
    bodies();
    // The order is angular base, linear base, angular follower, linear follower. The third one,
    // (0, 1, 0), is given in B's CS1, which turns y onto z, so (0, 0, 1) is expected for it.
    const Values coefficients[4] = {{1, 0, 0}, {1, 2, 3}, {0, 1, 0}, {0, 0, 1}};
    // This local name hides the fixture's make inside the test. The call to constraint below still
    // reaches the fixture's own.
    auto make = [&](const char* unitV, const char* unitOmega) {
        CompoundRuntimeData* r = context.createCompound(5);
        for (std::size_t k = 0; k < 4; ++k) r->setValue(k + 1, context.createParameter("Coef", 3, coefficients[k].data()));
        return constraint<CCVConstraint>("ConstantVelocity",
                                         {{"Csys_Omega_Base", "World"},
                                          {"Csys_V_Base", "Base"},
                                          {"Csys_Omega_Follower", "Follower"},
                                          {"Csys_V_Follower", "World"},
                                          {"Unit_V", unitV},
                                          {"Unit_Omega", unitOmega}},
                                         r);
    };
    CCVConstraint* si = make("m/s", "rad/s");
    CCVConstraint* degrees = make("cm/s", "deg/s");
    CConstraintSensor* s = sensor(false, true);
    assemble(si);
    assemble(degrees);
    attach(degrees, s);
    postCompile(si);
    postCompile(degrees);

    // The linear ones turned by their frames only: (1, 2, 3) in A's CS1 is (-2, 1, 3).
    const std::vector<Values> unscaled = {{1, 0, 0}, {-2, 1, 3}, {0, 0, 1}, {0, 0, 1}};
    // Dividing omega by pi/180 gives it in deg/s, and dividing v by 0.01 gives it in cm/s.
    // Multiplying the whole sum by 0.01 leaves the linear terms unscaled and puts 0.01 / (pi/180)
    // = 0.573 on the angular ones, so (1, 0, 0) becomes (0.573, 0, 0). With m/s and rad/s the
    // ratio is 1.
    const double ratio = 0.01 / kDeg;
    const std::vector<Values> scaled = {{ratio, 0, 0}, {-2, 1, 3}, {0, 0, ratio}, {0, 0, 1}};
    ASSERT_EQ(si->getEngine()->axis->n, 4);
    for (int k = 0; k < 4; ++k) {
        expectNear(subaxis(si->getEngine()->axis, k), unscaled[k], "ratio 1", 1e-12);
        expectNear(subaxis(degrees->getEngine()->axis, k), scaled[k], "cm/s over deg/s", 1e-9);
    }
    EXPECT_EQ(si->getEngine()->sensor, nullptr);
    // The sensor was attached to one of the two constraints, so its single force entry must appear
    // there while the other engine's sensor pointer stays null.
    ASSERT_NE(degrees->getEngine()->sensor, nullptr);
    EXPECT_EQ(degrees->getEngine()->sensor->n, 1u);
    for (CCVConstraint* c : {si, degrees}) {
        // The four flags are added up so that one comparison with 0 covers them.
        const CVConstraintEngine* e = c->getEngine();
        EXPECT_EQ(e->linearBaseAxisFixedOnBody + e->angularBaseAxisFixedOnBody + e->linearFollowerAxisFixedOnBody +
                      e->angularFollowerAxisFixedOnBody,
                  0);
    }
}

// ---- disassembled joints

TEST_F(ConstraintTest, DisassembledJointsAreConstraintsWithWorldPrimitiveAxes) {
    bodies();
    struct Case {
        const char* className;
        Prims prims;
        int type;
        std::vector<Values> axes;
    };
    // Worked axes: (1, 0, 0) on the base is turned by A's CS1 onto (0, 1, 0). (0, 0, 2) on the
    // follower is shortened to (0, 0, 1) and turned onto (0, -1, 0). The cylindrical joint keeps
    // the order of its primitives: (0, 3, 0) in World gives (0, 1, 0), and y on the base gives
    // (-1, 0, 0).
    const std::vector<Case> cases = {
        {"DisassembledRevolute", {{"R1", "BASE", {1, 0, 0}, "revolute"}}, DISASSEMBLEDREVOLUTETYPE, {{0, 1, 0}}},
        {"DisassembledPrismatic", {{"P1", "FOLLOWER", {0, 0, 2}, "prismatic"}}, DISASSEMBLEDPRISMATICTYPE, {{0, -1, 0}}},
        {"DisassembledCylindrical",
         {{"R1", "WORLD", {0, 3, 0}, "revolute"}, {"P1", "BASE", {0, 1, 0}, "prismatic"}},
         DISASSEMBLEDCYLINDRICALTYPE,
         {{0, 1, 0}, {-1, 0, 0}}},
    };
    std::vector<CDisassembledJoint*> joints;
    for (const Case& c : cases)
        joints.push_back(make<CDisassembledJoint>(
            edgeKernel(std::string("m/") + c.className, c.className, {{"PrimitiveProps", primitiveText(c.prims)}},
                       primitiveData(c.prims, 1, 2)),
            c.className));
    // Made without primitives, unlike the three joints above, so there is no axis to compare. What
    // is checked is its type, its record, the scale and the cut.
    auto* spherical = constraint<CDisassembledSpherical>("DisassembledSpherical");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        CDisassembledJoint* j = joints[i];
        assemble(j);
        postCompile(j);
        EXPECT_EQ(j->getMechClass(), CONSTRAINT) << cases[i].className;
        EXPECT_EQ(j->getConstraintType(), cases[i].type) << cases[i].className;
        EXPECT_EQ(j->getConstraintRecord()->compile, j->getEngine());
        EXPECT_EQ(j->getEngine()->scale, 1.0);
        ASSERT_EQ(j->getEngine()->axis->n, static_cast<int32_t>(cases[i].axes.size()));
        for (std::size_t k = 0; k < cases[i].axes.size(); ++k)
            expectNear(subaxis(j->getEngine()->axis, k), cases[i].axes[k], cases[i].className, 1e-12);
        // Cut, it stays in place.
        EXPECT_EQ(j->cut(a, b), j);
        EXPECT_TRUE(j->hasBeenCut());
    }
    assemble(spherical);
    postCompile(spherical);
    EXPECT_EQ(spherical->getConstraintType(), DISASSEMBLEDSPHERICALTYPE);
    EXPECT_EQ(spherical->getConstraintRecord()->compile, spherical->getEngine());
    EXPECT_EQ(spherical->getEngine()->scale, 1.0);
    EXPECT_EQ(spherical->cut(a, b), spherical);
    EXPECT_TRUE(assertsWith([&] { spherical->cut(a, b); }, "hasBeenCut == false"));
}

// ---- the gear

// The common body C carries the gear joints GB (to A, base frame at the origin) and GF (to B,
// base frame at (1, 0, 0)), both revolute about World z; the gear joins A and B.
class GearTest : public mechtest::EdgeTest {
protected:
    // Makes the objects and nothing more; assemble wires them. The two radii are in different
    // units on purpose, so that mixing up the sides or the units changes the result. The joint K
    // is made in each case, though not every tree contains it.
    void rig(double baseRadius = 10, double followerRadius = 25) {
        p = joint<CGeneralJoint>("m/P", kWeld);
        c = body("m/C", {{"G1", {0, 0, 0}}, {"G2", {1, 0, 0}}, {"K", {0, 0, 5}}});
        gb = joint<CGeneralJoint>("m/GB", kHingeZ);
        // The gear axis line of A runs along z through its frame G at the origin. K at (0, 0, 2)
        // lies on that line, and Off at (1, 0, 2) lies 1 m beside it. The choice between these two
        // frames decides whether a walk through joint K can be used.
        a = body("m/A", {{"G", {0, 0, 0}}, {"K", {0, 0, 2}}, {"Off", {1, 0, 2}}});
        gf = joint<CGeneralJoint>("m/GF", kHingeZ);
        b = body("m/B", {{"G", {1, 0, 0}}});
        k = joint<CGeneralJoint>("m/K", kHingeZ);
        CompoundRuntimeData* r = context.createCompound(3);
        r->setValue(1, context.createParameter("BaseRadius", 1, &baseRadius));
        r->setValue(2, context.createParameter("FollowerRadius", 1, &followerRadius));
        gear = make<CGearConstraint>(edgeKernel("m/Gear", "GearConstraint",
                                                {{"BaseRadiusUnits", "cm"}, {"FollowerRadiusUnits", "mm"}}, r),
                                     "GearConstraint");
    }
    // Everything compiled and wired; K from A's frame to C's frame K.
    void assemble(const char* kFrameOnA = "K") {
        for (CBody* body : {c, a, b}) place(body);
        for (CGeneralJoint* j : {p, gb, gf, k}) j->compile(manipulator());
        connect(gb, c, "G1", false);
        connect(gb, a, "G", true);
        connect(gf, c, "G2", false);
        connect(gf, b, "G", true);
        // K closes a loop between A and C next to GB. Which of the two ends up in the tree is
        // settled later by fork, and the one left out plays the part of the cut joint.
        connect(k, a, kFrameOnA, false);
        connect(k, c, "K", true);
        connect(gear, a, "G", false);
        connect(gear, b, "G", true);
        gear->compile(manipulator());
        // Tells the gear which bodies it joins, which joints carry them and which body they have
        // in common. postCompile looks for the walks afterwards, so the path has to be set by
        // then.
        gear->setGearPath(a, b, gb, gf, c);
    }
    // A tree of a trunk from the root and limbs hanging from its last element.
    void fork(const std::vector<MechObj*>& trunk, const std::vector<std::vector<MechObj*>>& limbs) {
        // Replaces an existing tree, so a test may call this again with another shape. Branches
        // hold the objects' indices, not pointers. The tree is finalised last, once the trunk and
        // the limbs have been added, and for as many objects as exist at that moment.
        delete tree;
        tree = new CTree;
        auto* t = new CBranch(nullptr);
        for (MechObj* o : trunk) t->addElement(o->getIndex());
        tree->addBranch(t);
        for (const auto& limb : limbs) {
            CBranch* l = t->createChildBranch();
            for (MechObj* o : limb) l->addElement(o->getIndex());
            tree->addBranch(l);
        }
        tree->finalize(objects.size());
    }
    void postCompile() {
        for (CBody* body : {a, b}) body->completeRecords(*manipulator(), body->getWorkingFrames()[1], nullptr);
        gear->postCompile(manipulator(), tree, objects.data());
    }
    // A null array becomes an empty list. That way a gear without a walk compares equal to the
    // empty lists of its case, with no special branch in the test.
    static std::vector<int32_t> ints(const int32_t* v, int32_t n) { return v ? std::vector<int32_t>(v, v + n) : std::vector<int32_t>(); }
    static std::vector<const Joint*> records(Joint* const* v, int32_t n) {
        return v ? std::vector<const Joint*>(v, v + n) : std::vector<const Joint*>();
    }
    // The first parameter value of the joint's primitive axis.
    static std::size_t axisOffset(CJoint* j) {
        // Follows compound 1, then its entry 0 for the first primitive, then datum 2 for the axis.
        // The offset counts within the context's whole parameter vector, and the axis takes that
        // place and the two after it.
        return j->getRuntimeData()->getCompound(1)->getCompound(0)->getData(2)->offset;
    }

    CGeneralJoint *p = nullptr, *gb = nullptr, *gf = nullptr, *k = nullptr;
    CBody *c = nullptr, *a = nullptr, *b = nullptr;
    CGearConstraint* gear = nullptr;
};

TEST_F(GearTest, RadiiInMetresAndPositive) {
    rig(10, 25);
    GearTest::assemble();
    const GearConstraintEngine* e = gear->getEngine();
    EXPECT_EQ(gear->getConstraintType(), GEARCONSTRAINTTYPE);
    EXPECT_EQ(gear->getConstraintRecord()->compile, e);
    EXPECT_EQ(e->scale, 1.0);
    // 10 cm gives 0.1 m and 25 mm gives 0.025 m, each radius with the unit of its own side.
    expectNear(valuesOf(e->radius1), {0.1}, "base radius");
    expectNear(valuesOf(e->radius2), {0.025}, "follower radius");
}

TEST_F(GearTest, ARadiusOfZeroFailsWithItsSide) {
    rig(10, 0);
    // rig makes the gear without complaint. The error comes out of the gear's compile within
    // assemble, so the whole assembly is wrapped.
    std::unique_ptr<ErrExcept> e = errorFrom([&] { GearTest::assemble(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getId(), CC_InvalidGearRadius);
    EXPECT_NE(std::string(e->getMessage()).find("Follower"), std::string::npos) << e->getMessage();
}

struct WalkCase {
    const char* name;
    // Object names from the root: the trunk, then the limbs hanging from its end.
    std::vector<const char*> trunk;
    std::vector<std::vector<const char*>> limbs;
    // The frame of A on which K is wired: "K" on the gear axis line or "Off" beside it.
    const char* kFrameOnA;
    bool found;
    std::vector<const char*> walk1, walk2;
    // A sign is 1 where the walk from the geared body to the common body goes towards the root,
    // and -1 where it goes away from it. With the tree P, A, GB, C the step from A to C leads away
    // from the root, so GB gets -1.
    std::vector<int32_t> sign1, sign2;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class GearWalks : public GearTest, public ::testing::WithParamInterface<WalkCase> {
protected:
    // The cases carry names because their table is built before a fixture exists. The map is
    // filled on each call, so it holds the pointers that rig() has set by then. An unknown name
    // throws from at().
    MechObj* named(const char* n) {
        const std::map<std::string, MechObj*> byName = {{"P", p}, {"C", c}, {"GB", gb}, {"A", a},
                                                        {"GF", gf}, {"B", b}, {"K", k}};
        return byName.at(n);
    }
    std::vector<MechObj*> all(const std::vector<const char*>& names) {
        std::vector<MechObj*> v;
        for (const char* n : names) v.push_back(named(n));
        return v;
    }
    std::vector<const Joint*> jointRecords(const std::vector<const char*>& names) {
        std::vector<const Joint*> v;
        // The cast is unchecked, so the list may hold joints but not the bodies P's tree also
        // contains; the walk lists are what is passed here.
        for (const char* n : names) v.push_back(static_cast<CJoint*>(named(n))->getJointRecord());
        return v;
    }
};

TEST_P(GearWalks, WalksOfJointsAboutTheGearAxisLines) {
    const WalkCase& w = GetParam();
    rig();
    GearTest::assemble(w.kFrameOnA);
    std::vector<std::vector<MechObj*>> limbs;
    for (const auto& l : w.limbs) limbs.push_back(all(l));
    // The tree must stand before postCompile, because both the walks and their signs depend on
    // which joints it contains and on which side of them the root lies.
    fork(all(w.trunk), limbs);
    postCompile();
    const GearConstraintEngine* e = gear->getEngine();
    EXPECT_EQ(e->foundHolonomicWalkPath, w.found ? 1 : 0);
    EXPECT_EQ(records(e->joint1, e->nWalk1), jointRecords(w.walk1));
    EXPECT_EQ(records(e->joint2, e->nWalk2), jointRecords(w.walk2));
    EXPECT_EQ(ints(e->sign1, e->nWalk1), w.sign1);
    EXPECT_EQ(ints(e->sign2, e->nWalk2), w.sign2);
    // The axes are set whether or not a walk was found: the case with empty walks goes through
    // these two checks as well.
    expectNear(valuesOf(e->axis1), {0, 0, 1}, "axis 1");
    expectNear(valuesOf(e->axis2), {0, 0, 1}, "axis 2");
}

// The last two cases share the same tree and differ just in the frame that K takes on A, so the
// position of the joint, not the shape of the tree, turns the answer from found to not found.
INSTANTIATE_TEST_SUITE_P(
    Constraints, GearWalks,
    ::testing::Values(
        // Both gear bodies hang on their gear joints from the common body.
        WalkCase{"BothFromTheCommonBody", {"P", "C"}, {{"GB", "A"}, {"GF", "B"}}, "K", true, {"GB"}, {"GF"}, {1}, {1}},
        // A is the common body's parent: its gear joint is walked away from the root.
        WalkCase{"GearedBodyAboveTheCommonBody", {"P", "A", "GB", "C"}, {{"GF", "B"}}, "K", true, {"GB"}, {"GF"},
                 {-1}, {1}},
        // A carries C through K, on the gear axis line; the gear joint GB is cut.
        WalkCase{"ThroughAJointOnTheAxisLine", {"P", "A", "K", "C"}, {{"GF", "B"}}, "K", true, {"K"}, {"GF"}, {-1},
                 {1}},
        // K's base frame is off the line: no holonomic walk, all walks empty.
        WalkCase{"ThroughAJointOffTheAxisLine", {"P", "A", "K", "C"}, {{"GF", "B"}}, "Off", false, {}, {}, {}, {}}),
    [](const ::testing::TestParamInfo<WalkCase>& i) { return std::string(i.param.name); });

TEST_F(GearTest, ATuningThatChangesTheWalksVerdictOrSignsIsRefused) {
    rig();
    GearTest::assemble("K");
    fork({p, a, k, c}, {{gf, b}});
    postCompile();
    ASSERT_EQ(gear->getEngine()->foundHolonomicWalkPath, 1);
    // The context has to be runnable before parameters can be tuned, and this comes after
    // postCompile so that the gear's walks are already settled. The vector read next is the state
    // each tuning starts from.
    context.makeRunnable();
    const pmu::vector<double> before = context.getParameterVector();
    const std::size_t at = axisOffset(k);

    struct Tuning {
        Values axis;
        bool refused;
    };
    // The walk runs through K with sign -1. Axis (1, 0, 0) is no longer along the gear axis, so
    // the walk would be lost; (0, 0, -1) keeps the line but flips the sign; (0, 0, 3) has the same
    // direction and differs in length alone, so it passes. The accepted one comes last because it
    // changes the context, and the refused ones are compared with the starting vector.
    for (const Tuning& t : {Tuning{{1, 0, 0}, true}, Tuning{{0, 0, -1}, true}, Tuning{{0, 0, 3}, false}}) {
        pmu::vector<double> tuned = before;
        for (std::size_t i = 0; i < 3; ++i) tuned[at + i] = t.axis[i];
        std::unique_ptr<ErrExcept> e = errorFrom([&] { context.updateParameters(tuned); });
        if (t.refused) {
            ASSERT_TRUE(e) << t.axis[0] << " " << t.axis[2];
            EXPECT_NE(std::string(e->getMessage()).find("walk joints"), std::string::npos) << e->getMessage();
            ASSERT_EQ(e->getNumBlocks(), 1u);
            // The error names the gear, although the value that was changed belongs to the joint
            // K.
            EXPECT_EQ(e->getBlock(0), gear->getBlock());
            EXPECT_EQ(context.getParameterVector(), before) << "a refused tuning changes nothing";
        } else {
            // The streamed text is evaluated when the check fails and not otherwise, so the null
            // pointer of the good case is never followed.
            EXPECT_FALSE(e) << e->getMessage();
            EXPECT_EQ(context.getParameterVector(), tuned);
        }
    }
}

TEST_F(GearTest, TheValidatorsKnowRevoluteAndCylindricalGearJoints) {
    rig();
    // Three near misses beside the plain hinge: a hinge with a slide along the same axis, a single
    // hinge whose primitive is called R2 instead of R1, and two hinges about different axes. The
    // first is accepted.
    auto* cylinder = joint<CGeneralJoint>("m/Cyl", {{"R1", "WORLD", {0, 0, 1}, "revolute"}, {"P1", "WORLD", {0, 0, 1}, "prismatic"}});
    auto* wrongName = joint<CGeneralJoint>("m/R2", {{"R2", "WORLD", {0, 0, 1}, "revolute"}});
    auto* twoHinges = joint<CGeneralJoint>("m/RR", {{"R1", "WORLD", {0, 0, 1}, "revolute"}, {"R2", "WORLD", {0, 1, 0}, "revolute"}});
    for (CGeneralJoint* j : {cylinder, wrongName, twoHinges}) j->compile(manipulator());
    gb->compile(manipulator());
    // The validators answer with the joint itself or with null, so one result serves both as the
    // verdict and as the typed pointer.
    EXPECT_EQ(GearValidator::isValidGearJoint(gb), gb);
    EXPECT_EQ(GearValidator::isRevoluteJoint(cylinder), nullptr);
    EXPECT_EQ(GearValidator::isValidGearJoint(cylinder), cylinder);
    // This joint differs from GB in the primitive's name, R2 for R1, so the name is part of what
    // makes a gear joint valid.
    EXPECT_EQ(GearValidator::isValidGearJoint(wrongName), nullptr);
    EXPECT_EQ(GearValidator::isValidGearJoint(twoHinges), nullptr);
    EXPECT_EQ(GearValidator::isValidGearJoint(a), nullptr);
    // A prismatic axis exists for the cylindrical joint and is null for the plain hinge, so a
    // caller has to expect null from a joint that is otherwise valid.
    EXPECT_NE(GearValidator::getPrismaticAxis(cylinder), nullptr);
    EXPECT_EQ(GearValidator::getPrismaticAxis(gb), nullptr);
}

// ---- the parallel constraint

TEST_F(ConstraintTest, ParallelAxisNormalisedInTheFrameCsysNames) {
    bodies();
    struct Case {
        const char* csys;
        // Need not have unit length: (3, 0, 4), (30, 0, 40) and (0.3, 0, 0.4) all shorten or
        // stretch to (0.6, 0, 0.8). In the base frame that becomes (0, 0.6, 0.8), in the
        // follower's (0.6, -0.8, 0). The sign is kept, so (-3, 0, -4) gives (-0.6, 0, -0.8).
        Values axis;
        Values world;  // unit, in World axes
    };
    // A's CS1 (base) turns x onto y, B's CS1 (follower) turns z onto -y and y onto z.
    const std::vector<Case> cases = {{"World", {3, 0, 4}, {0.6, 0, 0.8}},
                                     {"Inertial", {30, 0, 40}, {0.6, 0, 0.8}},
                                     {"Base", {3, 0, 4}, {0, 0.6, 0.8}},
                                     {"Follower", {0.3, 0, 0.4}, {0.6, -0.8, 0}},
                                     {"World", {-3, 0, -4}, {-0.6, 0, -0.8}}};
    std::vector<CParallelConstraint*> constraints;
    for (const Case& c : cases) {
        CompoundRuntimeData* r = context.createCompound(2);
        r->setValue(CParallelConstraint::RT_AXIS, context.createParameter("Axis", 3, c.axis.data()));
        constraints.push_back(constraint<CParallelConstraint>("ParallelConstraint", {{"Csys", c.csys}}, r));
    }
    CConstraintSensor* s = sensor(true, true);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        CParallelConstraint* c = constraints[i];
        EXPECT_EQ(c->getConstraintType(), PARALLELCONSTRAINTTYPE) << "from construction on";
        EXPECT_EQ(c->getConstraintRecord()->compile, c->getEngine());
        assemble(c);
        // The first constraint alone gets the sensor. The checks after the loop use this to show
        // that its two entries do not turn up in the next constraint.
        if (i == 0) attach(c, s);
        postCompile(c);
        const AxisRead* axes = c->getEngine()->axis;
        ASSERT_EQ(axes->n, 2) << cases[i].csys;
        EXPECT_EQ(axes->subaxis[0], axes->subaxis[1]) << "one axis, twice";
        expectNear(subaxis(axes, 0), cases[i].world, cases[i].csys);
        EXPECT_EQ(c->getEventData(), nullptr);
    }
    ASSERT_NE(constraints[0]->getEngine()->sensor, nullptr);
    EXPECT_EQ(constraints[0]->getEngine()->sensor->n, 2u);
    EXPECT_EQ(constraints[1]->getEngine()->sensor, nullptr);
}

TEST_F(ConstraintTest, AZeroParallelAxisIsRefused) {
    const Values zero = {0, 0, 0};
    CompoundRuntimeData* r = context.createCompound(2);
    r->setValue(CParallelConstraint::RT_AXIS, context.createParameter("Axis", 3, zero.data()));
    auto* c = constraint<CParallelConstraint>("ParallelConstraint", {{"Csys", "World"}}, r);
    // The zero axis is refused in the constraint's own compile, so this runs without bodies or a
    // tree.
    std::unique_ptr<ErrExcept> e = errorFrom([&] { c->compile(manipulator()); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getId(), CC_InvalidParallelConstraintAxis);
}

// ---- the point-curve constraint

// The natural cubic spline through the points, chord-length parameterised over [0, 1], as the
// engine reads it: per coordinate d and power column j (u^3, u^2, u, 1) the value of each
// piece. Found from the 4 conditions per piece (ends, slopes and curvatures matching at the
// inner breaks, no curvature at the ends) by dense elimination.
struct IndependentSpline {
    Values breaks;
    std::vector<Values> coefficients[3];  // [d][j][piece]
};

// Gaussian elimination with row exchange, then back substitution. Both arguments are copies
// because they are overwritten on the way. The matrix has to be square, as large as b and not
// singular; a zero pivot is not checked for.
Values solveDense(std::vector<Values> a, Values b) {
    const std::size_t n = b.size();
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        // The search for the largest entry is needed here: the spline's first equation sets the
        // constant alone, so its entry in column 0 is 0 and dividing by it would fail.
        for (std::size_t r = col + 1; r < n; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (std::size_t r = col + 1; r < n; ++r) {
            const double f = a[r][col] / a[col][col];
            for (std::size_t k = col; k < n; ++k) a[r][k] -= f * a[col][k];
            b[r] -= f * b[col];
        }
    }
    Values x(n);
    // Counts from n - 1 down to 0. The test happens before the decrement, so the unsigned index is
    // not used after it wraps.
    for (std::size_t r = n; r-- > 0;) {
        double sum = b[r];
        for (std::size_t k = r + 1; k < n; ++k) sum -= a[r][k] * x[k];
        x[r] = sum / a[r][r];
    }
    return x;
}

// An answer worked out apart from the code under test, to compare its coefficients with. It needs
// at least two points, and neighbours must differ: a chord of length 0 would give a piece of width
// 0 and a singular system.
IndependentSpline naturalSpline(const std::vector<Values>& points) {
    const std::size_t pieces = points.size() - 1;
    IndependentSpline s;
    s.breaks.assign(1, 0.0);
    for (std::size_t p = 0; p < pieces; ++p) {
        double sq = 0;
        for (int d = 0; d < 3; ++d) sq += std::pow(points[p + 1][d] - points[p][d], 2);
        s.breaks.push_back(s.breaks.back() + std::sqrt(sq));
    }
    const double total = s.breaks.back();
    for (double& b : s.breaks) b /= total;
    for (int d = 0; d < 3; ++d) {
        // Four unknowns per piece and as many equations: two end values per piece, two conditions
        // at each inner break and one at each end of the curve. For 3 pieces that is 6 + 4 + 2 =
        // 12.
        const std::size_t n = 4 * pieces;
        std::vector<Values> a(n, Values(n, 0.0));
        Values rhs(n, 0.0);
        std::size_t row = 0;
        // Unknowns of piece p: 4p + (0 u^3, 1 u^2, 2 u, 3 constant).
        for (std::size_t p = 0; p < pieces; ++p) {
            const double h = s.breaks[p + 1] - s.breaks[p];
            // Each piece has its own u that starts at 0 on its left break, so there the cubic
            // reduces to its constant. At the right break u equals the width h.
            a[row][4 * p + 3] = 1;
            rhs[row++] = points[p][d];
            a[row][4 * p] = h * h * h;
            a[row][4 * p + 1] = h * h;
            a[row][4 * p + 2] = h;
            a[row][4 * p + 3] = 1;
            rhs[row++] = points[p + 1][d];
            if (p + 1 < pieces) {
                // Equal slopes at the inner break: 3h^2, 2h and 1 are the derivative of this piece
                // at u = h, and the next piece's slope at u = 0 is its own linear coefficient.
                // That one sits at 4(p + 1) + 2 = 4p + 6.
                a[row][4 * p] = 3 * h * h;
                a[row][4 * p + 1] = 2 * h;
                a[row][4 * p + 2] = 1;
                a[row++][4 * p + 6] = -1;
                // Equal curvatures: 6h and 2 for this piece at u = h, against 2 times the next
                // piece's square coefficient at 4(p + 1) + 1 = 4p + 5.
                a[row][4 * p] = 6 * h;
                a[row][4 * p + 1] = 2;
                a[row++][4 * p + 5] = -2;
            }
        }
        // No curvature at the start: at u = 0 the second derivative of the first piece is twice
        // its square coefficient, which is unknown 1.
        a[row++][1] = 2;
        const double last = s.breaks[pieces] - s.breaks[pieces - 1];
        // No curvature at the end: the same second derivative, taken for the last piece at its
        // full width.
        a[row][4 * (pieces - 1)] = 6 * last;
        a[row++][4 * (pieces - 1) + 1] = 2;
        const Values x = solveDense(a, rhs);
        s.coefficients[d].assign(4, Values(pieces));
        for (std::size_t j = 0; j < 4; ++j)
            for (std::size_t p = 0; p < pieces; ++p) s.coefficients[d][j][p] = x[4 * p + j];
    }
    return s;
}

// Point-curve dialogs with break points in mm unless told otherwise.
class PointCurveTest : public ConstraintTest {
protected:
    // The lists go into the dialog as given, so a test can pass lengths that do not match. A
    // single z value stands for a curve at one height.
    CPointCurve* curve(const Values& x, const Values& y, const Values& z, const char* ends = "natural",
                       const char* extrapolate = "on", const char* units = "mm") {
        return constraint<CPointCurve>("PointCurve", {{"EndConditions", ends},
                                                      {"CanExtrapolate", extrapolate},
                                                      {"Xbreaks", x},
                                                      {"Ybreaks", y},
                                                      {"Zbreaks", z},
                                                      {"Units", units}});
    }
};

TEST_F(PointCurveTest, BreakPointsInMillimetresGiveTheNaturalSplineInMetres) {
    bodies();
    // Chords of 50, 40 and 50 mm: breaks at 0, 5/14, 9/14 and 1.
    CPointCurve* c = curve({0, 30, 70, 100}, {0, 40, 40, 0}, {0});
    CConstraintSensor* s = sensor(false, true);
    assemble(c);
    attach(c, s);

    // The host got the points in metres, column by column, and the end conditions.
    const auto& calls = corvex_standin::flowmara::mechHostCalls();
    // The host is called from the constraint's compile, which assemble has run, and one call is
    // enough for the whole curve.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "mech_constructSpline");
    ASSERT_EQ(calls[0].inputs.size(), 2u);
    const cxArray* points = calls[0].inputs[0].get();
    ASSERT_EQ(cxGetM(points), 3u);
    ASSERT_EQ(cxGetN(points), 4u);
    expectNear(Values(cxGetPr(points), cxGetPr(points) + 12), {0, 0, 0, 0.03, 0.04, 0, 0.07, 0.04, 0, 0.1, 0, 0},
               "points in m", 1e-15);
    EXPECT_EQ(corvex_standin::cx::textOf(calls[0].inputs[1].get()), "natural");

    postCompile(c);
    // The coefficient pointers in the engine's spline lead into the run-time outputs, so they are
    // followed only after this call.
    context.makeRunnable();
    const PointCurveConstraintEngine* e = c->getEngine();
    EXPECT_EQ(c->getConstraintType(), POINTCURVECONSTRAINTTYPE);
    EXPECT_EQ(e->periodic, 0);
    EXPECT_EQ(e->canExtrapolate, 1);
    EXPECT_EQ(e->scale, 1.0);
    const pmSpline* spline = e->curve;
    EXPECT_EQ(spline->dim, 2) << "every z is 0";
    EXPECT_EQ(spline->pieces, 3);
    EXPECT_EQ(spline->nbreaks, 4);
    EXPECT_EQ(spline->periodic, 0);

    const IndependentSpline want =
        naturalSpline({{0, 0, 0}, {0.03, 0.04, 0}, {0.07, 0.04, 0}, {0.1, 0, 0}});
    expectNear(want.breaks, {0, 5.0 / 14, 9.0 / 14, 1}, "independent breaks", 1e-15);
    expectNear(Values(spline->breaks, spline->breaks + 4), want.breaks, "breaks", 1e-15);
    // Laid out so that entry 4d + j is coordinate d and power j, matching the independent spline.
    // For the Y curve's linear term d is 1 and j is 2, entry 6.
    const double* const bound[12] = {spline->Xa, spline->Xb, spline->Xc, spline->Xd, spline->Ya, spline->Yb,
                                     spline->Yc, spline->Yd, spline->Za, spline->Zb, spline->Zc, spline->Zd};
    for (int d = 0; d < 3; ++d)
        for (int j = 0; j < 4; ++j) {
            const std::string what = std::string(1, "XYZ"[d]) + "abcd"[j];
            // Bound into the run-time outputs, and the work datum of the same name.
            expectNear(Values(bound[4 * d + j], bound[4 * d + j] + 3), want.coefficients[d][j], what.c_str(), 1e-9);
            // The work data are shifted by one against the list above: the same Y linear term,
            // entry 6 there, is datum 1 + 4 + 2 = 7 here.
            expectNear(valuesOf(c->getCurveData(1 + 4 * d + j)), want.coefficients[d][j], what.c_str(), 1e-9);
        }
    // The end values hold: x at the last break is 0.1 m.
    const double u = 1 - 9.0 / 14;
    // Piece 2 evaluated by Horner's rule at its right end, where u is the width of the piece, 1 -
    // 9/14 = 5/14. The expected value is the last x, 100 mm.
    EXPECT_NEAR(((spline->Xa[2] * u + spline->Xb[2]) * u + spline->Xc[2]) * u + spline->Xd[2], 0.1, 1e-12);

    EXPECT_EQ(e->T, manipulator()->getArrayRead(c->getFollowerFrame()->getActOrientation()));
    ASSERT_NE(e->sensor, nullptr);
    EXPECT_EQ(e->sensor->n, 1u);
    EXPECT_EQ(c->getEngineDimension(), 1u);
    // The caller gets both the list and the manager in it, and each is held by its own pointer so
    // that both are released.
    std::unique_ptr<pmu::list<BlockStateMgr*>> managers(c->createStateMgrs());
    ASSERT_EQ(managers->size(), 1u);
    std::unique_ptr<BlockStateMgr> predictor(managers->front());
    EXPECT_STREQ(predictor->getStateIdentifier(), "Predictor");
    EXPECT_STREQ(predictor->getBlockName(), c->getFullName().c_str());
    EXPECT_EQ(predictor->getWidth(UTILITY_STATE), 1);
}

TEST_F(PointCurveTest, EndConditionsExtrapolationAndPlanarity) {
    struct Case {
        const char* ends;
        const char* extrapolate;
        // The value 1e-300 is there because planarity is an exact comparison with 0: even this
        // height makes the curve three-dimensional, where 0 gives 2.
        Values z;
        // A periodic curve reports 0 for canExtrapolate although its dialog says "on": a closed
        // curve has no end to go beyond.
        uint8_t periodic, canExtrapolate;
        int32_t dim, pieces;
        // In these cases the count is 4 where the engine may extrapolate and 2 where it may not.
        // The periodic curve gets 2 in spite of its "on".
        int zcFunctions;
    };
    // A closed curve gets the first point appended: as many pieces as points.
    const std::vector<Case> cases = {{"periodic", "on", {0, 0, 0, 0}, 1, 0, 2, 4, 2},
                                     {"not-a-knot", "off", {1e-300}, 0, 0, 3, 3, 2},
                                     {"natural", "on", {0, 0, 5, 0}, 0, 1, 3, 3, 4},
                                     {"natural", "off", {0}, 0, 0, 2, 3, 2}};
    std::vector<CPointCurve*> curves;
    for (const Case& c : cases) curves.push_back(curve({0, 30, 70, 100}, {0, 40, 40, 0}, c.z, c.ends, c.extrapolate));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        curves[i]->compile(manipulator());
        const PointCurveConstraintEngine* e = curves[i]->getEngine();
        EXPECT_EQ(e->periodic, c.periodic) << c.ends;
        EXPECT_EQ(e->canExtrapolate, c.canExtrapolate) << c.ends;
        EXPECT_EQ(e->curve->periodic, 0) << "only the record says the curve closes";
        EXPECT_EQ(e->curve->dim, c.dim) << c.ends;
        EXPECT_EQ(e->curve->pieces, c.pieces) << c.ends;
        MechObjEventData* events = curves[i]->getEventData();
        ASSERT_NE(events, nullptr);
        // A second request returns the same object, so the event data are built once and kept.
        EXPECT_EQ(curves[i]->getEventData(), events);
        EXPECT_EQ(events->getNumZcFunctions(), c.zcFunctions) << c.ends;
        EXPECT_EQ(events->getNumModes(), 0);
        EXPECT_FALSE(events->hasEvents());
    }
}

TEST_F(PointCurveTest, BadBreakPointsAreOneBlockErrorAndAFailedSplineNamesTheHostsText) {
    struct Case {
        const char* what;
        Values x, y, z;
        const char* units;
        std::vector<uint64_t> ids;  // the error, then the nested ones
        const char* text;           // in the message
    };
    // The first case shows that the faults are collected: three y values and two z values against
    // four x values give one error for Y with the Z error nested in it. In the last two cases the
    // lists agree in length, and what fails is the construction of the spline.
    const std::vector<Case> cases = {
        {"Y short and Z of 2", {0, 1, 2, 3}, {0, 1, 2}, {0, 1}, "mm",
         {CC_InvalidPointCurveYBreaks, CC_InvalidPointCurveZBreaks}, "'Y Break points'"},
        {"no points", {}, {}, {}, "mm", {CC_InvalidPointCurveXBreaks}, "non-zero length"},
        {"Z of 3", {0, 1}, {0, 1}, {0, 1, 2}, "mm", {CC_InvalidPointCurveZBreaks}, "or to a real scalar"},
        {"unknown unit", {0, 1}, {0, 1}, {0}, "furlong", {CC_InvalidUnit}, "furlong"},
        {"coincident points", {0, 0, 1}, {0, 0, 1}, {0}, "mm", {CC_SplineConstruction},
         "constructing the spline: Points 1 and 2 coincide.  Check"},
        {"one point", {5}, {5}, {5}, "mm", {CC_SplineConstruction}, "at least two points"}};
    std::vector<CPointCurve*> curves;
    for (const Case& c : cases) curves.push_back(curve(c.x, c.y, c.z, "natural", "on", c.units));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const long before = corvex_standin::cx::liveArrays();
        const std::size_t calls = corvex_standin::flowmara::mechHostCalls().size();
        std::unique_ptr<ErrExcept> e = errorFrom([&] { curves[i]->compile(manipulator()); });
        ASSERT_TRUE(e) << cases[i].what;
        EXPECT_EQ(e->getId(), cases[i].ids[0]) << cases[i].what;
        EXPECT_EQ(e->getNumNested(), cases[i].ids.size() - 1) << cases[i].what;
        EXPECT_NE(std::string(e->getMessage()).find(cases[i].text), std::string::npos) << e->getMessage();
        ASSERT_GE(e->getNumBlocks(), 1u) << cases[i].what;
        EXPECT_EQ(e->getBlock(0), curves[i]->getBlock()) << cases[i].what;
        // Nothing left behind but the stand-in's record of the call.
        const long recorded = 2 * static_cast<long>(corvex_standin::flowmara::mechHostCalls().size() - calls);
        // Each recorded host call keeps its two inputs alive, the points and the end conditions. A
        // case refused before the host is asked must leave the count as it was, and one that
        // reached it may add 2.
        EXPECT_EQ(corvex_standin::cx::liveArrays(), before + recorded) << cases[i].what;
    }
}

// A host answer for two points, one field changed.
cxArray* twoPointSpline(const std::string& change) {
    // An empty change gives the valid answer: breaks 0 and 1, a 3 by 4 coefficient matrix, 1
    // piece, dimension 3. Each name used in the test below spoils one of these, and this first one
    // replaces the structure by a plain number.
    if (change == "no structure") return cxCreateDoubleScalar(1);
    const char* fields[] = {"breaks", "coefs", "pieces", "dim"};
    cxArray* s = cxCreateStructMatrix(1, 1, 4, fields);
    cxArray* breaks = cxCreateDoubleMatrix(1, change == "three breaks" ? 3 : 2, cxREAL);
    cxGetPr(breaks)[0] = 0;
    cxGetPr(breaks)[1] = change == "breaks to 0.5" ? 0.5 : 1;
    cxSetField(s, 0, "breaks", breaks);
    // One row per coordinate and one column per power of u, for a single piece. Three columns
    // would lack a power.
    cxSetField(s, 0, "coefs", cxCreateDoubleMatrix(3, change == "coefs 3 by 3" ? 3 : 4, cxREAL));
    const double pieces = change == "two pieces" ? 2 : change == "pieces NaN" ? std::nan("") : change == "pieces -1" ? -1 : 1;
    cxSetField(s, 0, "pieces", cxCreateDoubleScalar(pieces));
    // With "no dim" the field is still declared in the structure but has no value, so the reader
    // meets an empty field, not a missing one.
    if (change != "no dim") cxSetField(s, 0, "dim", cxCreateDoubleScalar(change == "dim 2" ? 2 : 3));
    return s;
}

TEST_F(PointCurveTest, AHostSplineOfTheWrongShapeIsABlockErrorAndLeavesNoArrays) {
    std::string change;
    // The answer depends on change, which is captured by reference, so setting the variable in the
    // loop below is enough to alter what the host returns for the next compile.
    corvex_standin::interp::define("mech_constructSpline", [&change](int, cxArray** plhs, int, cxArray**) {
        plhs[0] = twoPointSpline(change);
    });
    const std::vector<std::string> changes = {"",           "no structure", "dim 2",         "no dim",
                                              "two pieces", "pieces NaN",   "pieces -1",     "three breaks",
                                              "breaks to 0.5", "coefs 3 by 3"};
    std::vector<CPointCurve*> curves;
    // Two points give one piece, which is what the prepared answer describes. With more points its
    // unspoiled form would be wrong too.
    for (std::size_t i = 0; i < changes.size(); ++i) curves.push_back(curve({0, 10}, {0, 0}, {0}));
    for (std::size_t i = 0; i < changes.size(); ++i) {
        change = changes[i];
        const long before = corvex_standin::cx::liveArrays();
        std::unique_ptr<ErrExcept> e = errorFrom([&] { curves[i]->compile(manipulator()); });
        // Compared without an allowance for recorded inputs, because the replacement above keeps
        // no copies. The count has to be exact for refused answers as well as for the accepted
        // one.
        EXPECT_EQ(corvex_standin::cx::liveArrays(), before) << change;
        // The unspoiled answer runs first as the control: it must compile, which shows that the
        // later failures come from the changed field.
        if (change.empty()) {
            EXPECT_FALSE(e) << e->getMessage();
            EXPECT_EQ(curves[i]->getEngine()->curve->pieces, 1);
            continue;
        }
        ASSERT_TRUE(e) << change;
        EXPECT_EQ(e->getId(), CC_SplineConstruction) << change;
        EXPECT_EQ(e->getBlock(0), curves[i]->getBlock()) << change;
        // A refused answer must not leave the curve half filled: its first work datum is still
        // null.
        EXPECT_EQ(curves[i]->getCurveData(0), nullptr) << change;
    }
}

}  // namespace
