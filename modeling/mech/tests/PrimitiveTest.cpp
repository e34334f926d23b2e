// Joint primitives and their initial conditions: construction from dialog records, unit axes,
// lookups, code lists and value arrays, axes re-expressed in World, and unit conversion of
// initial conditions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/ut.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/Serialize.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/Primitive.hpp"
#include "mech/geometry/PrimitiveState.hpp"
#include "mech/testsupport/RaisedErrors.hpp"

namespace {

namespace ut = corvex_standin::ut;
using mechtest::errorOf;
using mechtest::raisesAssertion;

// Checks how joint primitives and their initial conditions are built from paired records, one
// static and one run-time, that share the same row and field numbers. The fixture tests fill both
// from short row tables, take the manipulator from the context last, and then hand all three to
// the factories whose results they inspect. The fixture therefore needs a build call before list()
// or createPrimitiveStates. The later tests, which use no fixture, start from dialog text and run
// it through the static and run-time schemas, covering the step that the row tables bypass. Errors
// are compared by their full message text.
struct PrimitiveRow {
    const char* name;
    int frame;
    int type;
    std::vector<double> axis;
};

// A row carries units for both linear and angular motion, and the first letter of the name decides
// which pair counts. A row named "R1" with 180, "m/s" and "deg/s" is read as 180 deg/s, and its
// "m/s" is ignored.
struct StateRow {
    const char* name;
    bool set;
    double position;
    const char* positionUnits;
    const char* angleUnits;
    double velocity;
    const char* velocityUnits;
    const char* arcVelocityUnits;
};

// Dereferences its argument, so it must not be given the axis of a weld or spherical primitive,
// which is null; the tests compare those with nullptr directly.
std::vector<double> valuesOf(const RuntimeData* d) { return std::vector<double>(d->values, d->values + d->count); }

// The size check comes first so that the loop cannot index past the end of want. A failed ASSERT
// leaves this helper but not the test that called it.
void expectNear(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << "value " << i;
}

// The dialog records of a joint or an initial-condition block, as a context in MANIPULATING.
class PrimitiveTest : public ::testing::Test {
protected:
    // Capture is switched on for each fixture test and off again in TearDown, so the setting does
    // not leak into tests that run without the fixture.
    void SetUp() override { ut::captureOutput(true); }
    void TearDown() override {
        // The static tree belongs to the fixture and is deleted while the context member is still
        // alive. In a test that builds nothing the pointer is still null, and deleting null does
        // nothing.
        delete statics;
        ut::captureOutput(false);
    }

    // Call this at most once per test and not together with buildStates, because both overwrite
    // statics without deleting the previous tree.
    void buildPrimitives(const std::vector<PrimitiveRow>& rows) {
        // The creator is requested before any run-time record is made, and the manipulator only
        // after the last one, which leaves the context in the state that the factories work in.
        context.getCreator();
        statics = new CompoundStaticData(rows.size());
        runtime = context.createCompound(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Both records have four slots under the same field numbers. The static one fills
            // three and leaves AXIS unset; the run-time one fills AXIS alone.
            CompoundStaticData* s = new CompoundStaticData(4);
            s->setValue(Primitive::NAME, new StringData(rows[i].name));
            s->setValue(Primitive::REFERENCE_FRAME, new IntegerData(rows[i].frame));
            s->setValue(Primitive::TYPE, new IntegerData(rows[i].type));
            statics->setValue(i, s);
            CompoundRuntimeData* r = context.createCompound(4);
            // Follows the "<name>Axis" rule of Primitive::runtimeParameterName, so row "R1" yields
            // "R1Axis".
            const std::string pname = std::string(rows[i].name) + "Axis";
            r->setValue(Primitive::AXIS, context.createParameter(pname.c_str(), 3, rows[i].axis.data()));
            runtime->setValue(i, r);
        }
        manipulator = context.getManipulator();
    }

    // Works like buildPrimitives, with eight slots per record: name, flag and four unit texts are
    // static, while position and velocity are run-time values. The same limit of one build call
    // per test applies.
    void buildStates(const std::vector<StateRow>& rows) {
        context.getCreator();
        statics = new CompoundStaticData(rows.size());
        runtime = context.createCompound(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const StateRow& row = rows[i];
            CompoundStaticData* s = new CompoundStaticData(8);
            s->setValue(PrimitiveState::FIELD_PRIMITIVE_NAME, new StringData(row.name));
            s->setValue(PrimitiveState::FIELD_IS_SET, new BooleanData(row.set));
            s->setValue(PrimitiveState::FIELD_COORD_POSITION_UNITS, new StringData(row.positionUnits));
            s->setValue(PrimitiveState::FIELD_ANGLE_UNITS, new StringData(row.angleUnits));
            s->setValue(PrimitiveState::FIELD_VELOCITY_UNITS, new StringData(row.velocityUnits));
            s->setValue(PrimitiveState::FIELD_ARC_VELOCITY_UNITS, new StringData(row.arcVelocityUnits));
            statics->setValue(i, s);
            CompoundRuntimeData* r = context.createCompound(8);
            r->setValue(PrimitiveState::FIELD_COORD_POSITION, context.createParameter("pic", 1, &row.position));
            r->setValue(PrimitiveState::FIELD_VELOCITY, context.createParameter("vic", 1, &row.velocity));
            runtime->setValue(i, r);
        }
        manipulator = context.getManipulator();
    }

    // Each call makes a new list that the caller must delete. It dereferences all three pointers,
    // so buildPrimitives has to come first, and it throws if an axis is refused.
    PrimitiveList* list() { return PrimitiveList::create(*manipulator, *statics, *runtime); }

    // GoogleTest constructs a new fixture object for each test, so no run-time data carries over
    // from one test to the next.
    RuntimeDataContext context;
    CompoundStaticData* statics = nullptr;
    CompoundRuntimeData* runtime = nullptr;
    RuntimeDataManipulator* manipulator = nullptr;
};

// Covers four primitive types plus a second revolute. The lengths 1e-3, 2 and 3 are deliberately
// not 1, so a missing normalisation would show up. The row order matters: the expected arrays
// below are indexed by it, from P1 at 0 to R2 at 4.
const std::vector<PrimitiveRow> kMixed = {{"P1", WORLD, PRISMATIC, {0, 0, 1e-3}},
                                          {"W1", WORLD, WELD, {0, 0, 0}},
                                          {"R1", BASE, REVOLUTE, {2, 0, 0}},
                                          {"S1", WORLD, SPHERICAL, {0, 0, 0}},
                                          {"R2", FOLLOWER, REVOLUTE, {0, 3, 0}}};

TEST_F(PrimitiveTest, ConstructionDefaultsAndUnitAxes) {
    buildPrimitives(kMixed);
    PrimitiveList* l = list();
    ASSERT_EQ(l->getNumPrimitives(), 5u);
    const auto& p = l->getPrimitives();
    // The dialog axis is divided by its length: {0, 0, 1e-3} becomes {0, 0, 1}, and {2, 0, 0}
    // becomes {1, 0, 0}.
    expectNear(valuesOf(p[0]->getAxis()), {0, 0, 1});
    expectNear(valuesOf(p[2]->getAxis()), {1, 0, 0});
    EXPECT_EQ(p[1]->getAxis(), nullptr);  // weld
    EXPECT_EQ(p[3]->getAxis(), nullptr);  // spherical
    // A weld counts as motion-powered without any actuator attached, unlike the other types.
    EXPECT_EQ(p[1]->getPowered(), POWERED_MOTION);
    EXPECT_EQ(p[3]->getPowered(), POWERED_NONE);
    for (const Primitive* q : p) {
        EXPECT_EQ(q->getEvent(), EVENT_NONE);
        EXPECT_EQ(q->getIcPowered(), ICPOWERED_NONE);
        // Compares addresses, not values: unset quantities point at the manipulator's shared zero.
        EXPECT_EQ(q->getLockTolerance(), manipulator->zero);
        EXPECT_EQ(q->getIcPosition(), manipulator->zero);
        EXPECT_FALSE(q->hasSensors());
        EXPECT_FALSE(q->isActuated());
    }
    EXPECT_EQ(l->countByType(REVOLUTE), 2);
    EXPECT_EQ(l->countByType(WELD), 1);
    // Five primitives less the weld, which reports POWERED_MOTION, leaves four.
    EXPECT_EQ(l->countByPowered(POWERED_NONE), 4);
    delete l;
}

TEST_F(PrimitiveTest, OnlyAnExactlyZeroAxisIsRefusedAndAllAreReportedTogether) {
    // Four rows separate the cases: R1 and P2 are refused, P1 is tiny but not zero, and W1 may be
    // zero because a weld has no axis.
    buildPrimitives({{"R1", WORLD, REVOLUTE, {0, 0, 0}},
                     {"P1", WORLD, PRISMATIC, {1e-150, 0, 0}},
                     {"P2", WORLD, PRISMATIC, {0, 0, 0}},
                     {"W1", WORLD, WELD, {0, 0, 0}}});
    // The error is thrown as a pointer, so whoever catches it must delete it. The pointer is kept
    // outside the try block so that it can be inspected afterwards.
    ErrExcept* e = nullptr;
    try {
        // The delete matters only if no error is raised: the list is then freed, e stays null and
        // the assertion below fails.
        delete list();
    } catch (ErrExcept* caught) {
        e = caught;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getId(), CC_InvalidAxis);
    // The first refused row becomes the main error and later ones are nested in it, so the order
    // of the rows decides which name the message shows.
    EXPECT_STREQ(e->getArg(0), "R1");
    // P1 squares to 1e-300, above zero, so it is accepted: only P2 joins R1.
    EXPECT_EQ(e->getNumNested(), 1u);
    EXPECT_STREQ(e->getMessage(),
                 "Joint primitive R1 has an invalid axis.  Axis must evaluate to a 1-by-3 matrix.  Check and "
                 "reconfigure primitive axis vector.");
    delete e;
}

TEST_F(PrimitiveTest, FindIsExact) {
    buildPrimitives(kMixed);
    PrimitiveList* l = list();
    // Lookup respects case, does not trim blanks and does not accept a prefix. A miss gives
    // nullptr from findPrimitive and -1 from indexOfPrimitive.
    EXPECT_EQ(l->findPrimitive("P1"), l->getPrimitives()[0]);
    EXPECT_EQ(l->findPrimitive("p1"), nullptr);
    EXPECT_EQ(l->findPrimitive("P1 "), nullptr);
    EXPECT_EQ(l->findPrimitive("P"), nullptr);
    EXPECT_EQ(l->indexOfPrimitive("R2"), 4);
    EXPECT_EQ(l->indexOfPrimitive("r2"), -1);
    delete l;
}

// Stands in for a real actuator by returning fixed answers. It keeps the tolerance pointer without
// owning it, so the tolerance data must outlive the stub.
class StubActuator : public JointActuatorOperations {
public:
    StubActuator(int powered, bool events, const RuntimeData* tolerance)
        : powered_(powered), events_(events), tolerance_(tolerance) {}
    int getPoweredType() const override { return powered_; }
    bool hasEvents() const override { return events_; }
    const RuntimeData* getLockTolerance() const override { return tolerance_; }

private:
    int powered_;
    bool events_;
    const RuntimeData* tolerance_;
};

TEST_F(PrimitiveTest, CodeListsAndValueArraysFollowTheAttachments) {
    buildPrimitives(kMixed);
    PrimitiveList* l = list();
    const double tol = 0.25, pos = 1.5, vel = -2.0;
    RuntimeData* tolerance = manipulator->createWork(1, &tol);
    StubActuator stiction(POWERED_FORCE, true, tolerance);
    StubActuator motion(POWERED_MOTION, false, manipulator->zero);
    // The primitives receive addresses of stack objects, so they must not delete what is attached,
    // and the list is deleted before these objects go out of scope.
    l->findPrimitive("R1")->addActuator(&stiction);
    l->findPrimitive("P1")->addActuator(&motion);
    // A primitive takes one actuator; P1 already has the motion stub, so a second one raises an
    // assertion.
    EXPECT_TRUE(raisesAssertion([&] { l->findPrimitive("P1")->addActuator(&stiction); }));
    EXPECT_TRUE(l->hasEvents());

    // An initial condition attached to R2.
    CompoundStaticData s(8);
    s.setValue(PrimitiveState::FIELD_PRIMITIVE_NAME, new StringData("R2"));
    s.setValue(PrimitiveState::FIELD_IS_SET, new BooleanData(true));
    // Fills the four unit fields with a text that is no real unit. Constructing a state directly
    // does not convert anything, so 1.5 and -2 arrive unchanged in the arrays below.
    for (int f : {3, 4, 6, 7}) s.setValue(f, new StringData("x"));
    CompoundRuntimeData* r = context.createCompound(8);
    r->setValue(PrimitiveState::FIELD_COORD_POSITION, manipulator->createWork(1, &pos));
    r->setValue(PrimitiveState::FIELD_VELOCITY, manipulator->createWork(1, &vel));
    PrimitiveState state(nullptr, s, *r);
    l->findPrimitive("R2")->addInitialCondition(&state);
    // The same rule holds for initial conditions: a second attachment asserts, even when it is the
    // same object.
    EXPECT_TRUE(raisesAssertion([&] { l->findPrimitive("R2")->addInitialCondition(&state); }));

    NameArrayRead* types = l->getTypeList();
    IndexArrayRead* events = l->getEventList();
    IndexArrayRead* powered = l->getPoweredList();
    IndexArrayRead* icPowered = l->getIcPoweredList();
    ASSERT_EQ(types->n, 5);
    // One code per primitive in list order: 3 for prismatic P1, 1 for weld W1, 2 for revolute R1
    // and R2, 4 for spherical S1.
    EXPECT_EQ(std::vector<int>(types->type, types->type + 5), (std::vector<int>{3, 1, 2, 4, 2}));
    // R1 alone gets code 2, because its stub has events. P1 keeps 5 like the unattached
    // primitives, since its actuator has none.
    EXPECT_EQ(std::vector<int>(events->index, events->index + 5), (std::vector<int>{5, 5, 2, 5, 5}));
    // P1 gets 3 from its motion actuator and W1 gets 3 for being a weld. R1 gets 7 from its force
    // actuator, while S1 and R2 have no power source and get 6.
    EXPECT_EQ(std::vector<int>(powered->index, powered->index + 5), (std::vector<int>{3, 3, 7, 6, 6}));
    EXPECT_EQ(std::vector<int>(icPowered->index, icPowered->index + 5), (std::vector<int>{6, 6, 6, 6, 3}));
    // The caller frees the code lists, and the release function depends on the record: the type
    // list uses pmFreeIntArray, the index lists pmFreeFlagArray.
    pmFreeIntArray(types);
    pmFreeFlagArray(events);
    pmFreeFlagArray(powered);
    pmFreeFlagArray(icPowered);

    pmArrayRead* tolerances = l->getLockTolerances(*manipulator);
    pmArrayRead* positions = l->getIcPositions(*manipulator);
    pmArrayRead* velocities = l->getIcVelocities(*manipulator);
    ASSERT_EQ(tolerances->n, 5);
    // Each array holds one scalar per primitive, with zero where nothing is attached. R1's
    // tolerance lands at index 2, and R2's position and velocity land at index 4.
    EXPECT_EQ(std::vector<double>(tolerances->real, tolerances->real + 5), (std::vector<double>{0, 0, 0.25, 0, 0}));
    EXPECT_EQ(std::vector<double>(positions->real, positions->real + 5), (std::vector<double>{0, 0, 0, 0, 1.5}));
    EXPECT_EQ(std::vector<double>(velocities->real, velocities->real + 5), (std::vector<double>{0, 0, 0, 0, -2}));

    // Reverses the list itself, so a type list fetched afterwards turns {3, 1, 2, 4, 2} into {2,
    // 4, 2, 1, 3}.
    l->reverse();
    NameArrayRead* reversed = l->getTypeList();
    EXPECT_EQ(std::vector<int>(reversed->type, reversed->type + 5), (std::vector<int>{2, 4, 2, 1, 3}));
    pmFreeIntArray(reversed);
    delete l;
}

TEST_F(PrimitiveTest, EmptyListGivesEmptyRecords) {
    buildPrimitives({});
    PrimitiveList* l = list();
    EXPECT_EQ(l->getNumPrimitives(), 0u);
    NameArrayRead* types = l->getTypeList();
    IndexArrayRead* events = l->getEventList();
    EXPECT_EQ(types->n, 0);
    // An empty list still returns a record that has to be freed; only the array pointer inside it
    // is null.
    EXPECT_EQ(types->type, nullptr);
    EXPECT_EQ(events->n, 0);
    EXPECT_EQ(events->index, nullptr);
    EXPECT_FALSE(l->hasEvents());
    EXPECT_EQ(l->findPrimitive("P1"), nullptr);
    pmFreeIntArray(types);
    pmFreeFlagArray(events);
    delete l;
}

TEST_F(PrimitiveTest, AxesRotatedIntoWorldWithBaseAndFollowerOrientations) {
    buildPrimitives(kMixed);
    PrimitiveList* l = list();
    // Base: 90 degrees about z; follower: 90 degrees about x (column-major).
    const double rz[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    // Each group of three numbers is a column, the image of one basis vector. The first column of
    // rz sends x to {0, 1, 0}, and the second column of rx sends y to {0, 0, 1}.
    const double rx[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    RuntimeData* base = manipulator->createWork(9, rz);
    RuntimeData* follower = manipulator->createWork(9, rx);
    AxisRead* axes = l->getAxisRecord(*manipulator, base, follower);
    // Primitives without an axis are left out, so positions here differ from list positions: R1 is
    // at 1 here but at 2 in the list.
    ASSERT_EQ(axes->n, 3);  // P1, R1, R2
    auto axis = [&](int k) { return std::vector<double>(axes->subaxis[k]->real, axes->subaxis[k]->real + 3); };
    expectNear(axis(0), {0, 0, 1});  // World: the unit dialog axis
    expectNear(axis(1), {0, 1, 0});  // Rz * x
    expectNear(axis(2), {0, 0, 1});  // Rx * y
    // Building the record also updates the primitive: R1 now holds the World axis instead of the
    // {1, 0, 0} it had after construction.
    expectNear(valuesOf(l->findPrimitive("R1")->getAxis()), {0, 1, 0});
    // A frame code that is none of World, Base or Follower raises an assertion instead of passing
    // the axis through.
    EXPECT_TRUE(raisesAssertion([&] { rotateAxis(*manipulator, 7, base, base, follower); }));
    delete l;
}

TEST_F(PrimitiveTest, DialogTextsOutsideTheTablesNameTheField) {
    // The delete is reached only if parsing wrongly succeeds; otherwise errorOf hands back the
    // text of the raised error.
    EXPECT_EQ(errorOf([] { delete getPrimitiveTypeTable()->parseString("Type", "twisting"); }),
              "Parameter 'Type' has the value 'twisting', which is none of its choices.");
    EXPECT_EQ(errorOf([] { delete getReferenceFrameTable()->parseString("ReferenceFrame", "Left"); }),
              "Parameter 'ReferenceFrame' has the value 'Left', which is none of its choices.");
    struct Text {
        const char* text;
        int value;
    };
    // Matching ignores case, and "inertial" is a second spelling of World.
    for (Text t : {Text{"World", WORLD}, Text{"INERTIAL", WORLD}, Text{"inertial", WORLD}, Text{"Base", BASE},
                   Text{"follower", FOLLOWER}}) {
        StaticData* d = getReferenceFrameTable()->parseString("ReferenceFrame", t.text);
        EXPECT_EQ(static_cast<IntegerData*>(d)->getValue(), t.value) << t.text;
        delete d;
    }
    StaticData* d = getPrimitiveTypeTable()->parseString("Type", "Revolute");
    EXPECT_EQ(static_cast<IntegerData*>(d)->getValue(), REVOLUTE);
    delete d;
}

// ---- Initial conditions

TEST_F(PrimitiveTest, InitialConditionsInUseAreConvertedToSI) {
    // P1 uses the linear units: 10 mm gives 0.01 and 36 km/h gives 10. R1 uses the angular ones:
    // 90 deg gives pi/2 and 180 deg/s gives pi. R2 is switched off, and S1 has a name that selects
    // neither pair.
    buildStates({{"P1", true, 10, "mm", "rad", 36, "km/h", "rad/s"},
                 {"R1", true, 90, "m", "deg", 180, "m/s", "deg/s"},
                 {"R2", false, 5, "m", "deg", 1, "m/s", "rad/s"},
                 {"S1", true, 7, "m", "rad", 3, "m/s", "rad/s"}});
    pmu::vector<PrimitiveState*> states;
    // An empty result from errorOf means that no error was raised.
    EXPECT_EQ(errorOf([&] { PrimitiveState::createPrimitiveStates(*manipulator, nullptr, *statics, *runtime, states); }), "");
    // Skipped rows leave no gap, so states[2] is S1 and not R2. Code that matches states to rows
    // has to go by name, not by index.
    ASSERT_EQ(states.size(), 3u);  // R2 is not in use
    EXPECT_EQ(states[0]->getPrimitiveName(), "P1");
    EXPECT_DOUBLE_EQ(states[0]->getCoordPosition()->values[0], 0.01);
    EXPECT_NEAR(states[0]->getVelocity()->values[0], 10.0, 1e-6);  // 36 km/h
    EXPECT_DOUBLE_EQ(states[1]->getCoordPosition()->values[0], M_PI / 2);
    EXPECT_DOUBLE_EQ(states[1]->getVelocity()->values[0], M_PI);
    // Neither 'P' nor 'R': fresh work data, no conversion.
    EXPECT_EQ(states[2]->getCoordPosition()->values[0], 0.0);
    EXPECT_EQ(states[2]->getVelocity()->values[0], 0.0);
    for (PrimitiveState* s : states) delete s;
}

TEST_F(PrimitiveTest, UnknownUnitAndMismatchedArrays) {
    buildStates({{"P1", true, 1, "furlong", "rad", 0, "m/s", "rad/s"}});
    pmu::vector<PrimitiveState*> states;
    EXPECT_EQ(errorOf([&] { PrimitiveState::createPrimitiveStates(*manipulator, nullptr, *statics, *runtime, states); }),
              "Unit furlong is invalid. Please select one of the available units in the dialog.");
    // The bad unit leaves no partly built state in the output vector.
    EXPECT_TRUE(states.empty());
    // One static row against zero run-time rows: the two must have equal sizes, and a mismatch is
    // an assertion, not a user-facing error.
    CompoundRuntimeData* shorter = context.createCompound(0);
    EXPECT_TRUE(raisesAssertion(
        [&] { PrimitiveState::createPrimitiveStates(*manipulator, nullptr, *statics, *shorter, states); }));
}

TEST_F(PrimitiveTest, StatePrint) {
    buildStates({{"P1", true, 10, "mm", "rad", 0, "m/s", "rad/s"}});
    pmu::vector<PrimitiveState*> states;
    PrimitiveState::createPrimitiveStates(*manipulator, nullptr, *statics, *runtime, states);
    // Drops anything printed while the state was being built, so the comparison covers print()
    // alone.
    ut::clearCapturedOutput();
    states[0]->print();
    // The printed position is the converted value, 10 mm shown as 0.010000, not the number and
    // unit typed in the dialog.
    EXPECT_EQ(ut::capturedOutput(), "PrimitiveName = P1\nIsSet         = on\nPosition      = {\n\t0.010000\n}\n"
                                    "Velocity      = {\n\t0.000000\n}\n");
    delete states[0];
}

}  // namespace

namespace {

// The records register with the serializer when the library loads; the static schemas parse a
// joint's dialog text into codes.
TEST(PrimitiveRecords, RegisteredAtLoadAndParsedByTheirSchemas) {
    // The test registers nothing itself, so a null result means that the class was not registered
    // at load time.
    EXPECT_NE(getSerializableClass("Primitive"), nullptr);
    EXPECT_NE(getSerializableClass("PrimitiveState"), nullptr);
    EXPECT_NE(getSerializableClass("WorkingFrame"), nullptr);

    StaticParameter::SchemaField field{"PrimitiveProps", 3, Primitive::getStaticSchema(), CC_GenericError, nullptr};
    // '#' separates records and '$' separates fields in the order name, frame, axis, type. A
    // record may stop early: "W" gives just a name and takes defaults for the rest.
    cxArray* text = cxCreateString("R1$Base$[0 0 1]$revolute#P2$inertial$[1 0 0]$Prismatic#W");
    StaticData* parsed = Primitive::getStaticSchema()->parse(field, text, CC_GenericError, nullptr);
    // The text is released before the records are read, so the parsed data must not refer back to
    // it.
    cxDestroyArray(text);
    auto* records = static_cast<CompoundStaticData*>(parsed);
    ASSERT_EQ(records->size(), 3u);
    struct Want {
        const char* name;
        int frame;
        int type;
    };
    const Want want[] = {{"R1", BASE, REVOLUTE}, {"P2", WORLD, PRISMATIC}, {"W", WORLD, PRISMATIC}};  // W: defaults
    for (std::size_t i = 0; i < 3; ++i) {
        const CompoundStaticData* r = records->getCompound(i);
        EXPECT_EQ(r->getString(Primitive::NAME), want[i].name);
        EXPECT_EQ(r->getInteger(Primitive::REFERENCE_FRAME), want[i].frame) << want[i].name;
        EXPECT_EQ(r->getInteger(Primitive::TYPE), want[i].type) << want[i].name;
    }
    delete parsed;

    StaticParameter::SchemaField stateField{"Conditions", 1, PrimitiveState::getStaticSchema(), CC_GenericError,
                                            nullptr};
    // The eight fields follow the order name, flag, position, its two units, velocity, its two
    // units. The short record "P1" falls back to defaults: not in use, and "rad/s" for the angular
    // velocity.
    cxArray* stateText = cxCreateString("R1$true$90$m$deg$0$m/s$deg/s#P1");
    StaticData* states = PrimitiveState::getStaticSchema()->parse(stateField, stateText, CC_GenericError, nullptr);
    cxDestroyArray(stateText);
    const CompoundStaticData* first = static_cast<CompoundStaticData*>(states)->getCompound(0);
    const CompoundStaticData* second = static_cast<CompoundStaticData*>(states)->getCompound(1);
    EXPECT_TRUE(first->getBoolean(PrimitiveState::FIELD_IS_SET));
    EXPECT_EQ(first->getString(PrimitiveState::FIELD_ANGLE_UNITS), "deg");
    EXPECT_FALSE(second->getBoolean(PrimitiveState::FIELD_IS_SET));
    EXPECT_EQ(second->getString(PrimitiveState::FIELD_ARC_VELOCITY_UNITS), "rad/s");
    delete states;
}

}  // namespace

namespace {

// A joint's primitives through their run-time schema, bound to the joint's static field 3: each
// primitive's "<name>Axis" value becomes its axis; a value of the wrong shape is its error.
TEST(PrimitiveRecords, RuntimeSchemaReadsEachPrimitivesAxis) {
    StaticParameter::SchemaField field{"PrimitiveProps", 3, Primitive::getStaticSchema(), CC_GenericError, nullptr};
    cxArray* text = cxCreateString("R1$Base$[0 0 1]$revolute#P2");
    CompoundStaticData joint(4);
    // The run-time schema looks up the primitives' names through this slot, so the index must
    // agree with the 3 in the field description above.
    joint.setValue(3, Primitive::getStaticSchema()->parse(field, text, CC_GenericError, nullptr));
    cxDestroyArray(text);
    cxArray* r1 = cxCreateDoubleMatrix(1, 3, cxREAL);
    // The new matrix starts out as zeros, so setting the third element gives the axis {0, 0, 1}.
    cxGetPr(r1)[2] = 1;
    cxArray* p2 = cxCreateDoubleMatrix(1, 2, cxREAL);
    ParameterValueMap values;
    values["R1Axis"] = r1;
    // P2 borrows R1's valid array so that the first create call succeeds. The two keys share one
    // array, which is destroyed once at the end.
    values["P2Axis"] = r1;
    const RuntimeSchema::SchemaField runtimeField{"PrimitiveProps", 1, Primitive::getRuntimeSchema(), CC_GenericError,
                                                  nullptr};
    RuntimeDataContext context;
    auto* runtime = static_cast<CompoundRuntimeData*>(Primitive::getRuntimeSchema()->create(
        *context.getCreator(), runtimeField, nullptr, &joint, values, CC_GenericError, nullptr));
    ASSERT_EQ(runtime->size(), 2u);
    RuntimeData* axis = runtime->getCompound(0)->getData(Primitive::AXIS);
    EXPECT_STREQ(axis->name, "R1Axis");
    EXPECT_EQ(std::vector<double>(axis->values, axis->values + 3), (std::vector<double>{0, 0, 1}));
    // Swapping in the 1-by-2 array changes P2 alone, so the error must name P2 although R1 is read
    // first.
    values["P2Axis"] = p2;
    EXPECT_EQ(errorOf([&] {
                  Primitive::getRuntimeSchema()->create(*context.getCreator(), runtimeField, nullptr, &joint, values,
                                                        CC_GenericError, nullptr);
              }),
              "Joint primitive P2 has an invalid axis.  Axis must evaluate to a 1-by-3 matrix.  Check and "
              "reconfigure primitive axis vector.");
    cxDestroyArray(r1);
    cxDestroyArray(p2);
}

TEST(PrimitiveRecords, RuntimeFieldNamesAndErrors) {
    CompoundStaticData prim(4);
    // The name is enough to derive the parameter name and the error text; the other fields can
    // stay unset.
    prim.setValue(Primitive::NAME, new StringData("R1"));
    EXPECT_EQ(Primitive::runtimeParameterName(Primitive::AXIS, prim), "R1Axis");
    EXPECT_EQ(Primitive::runtimeParameterKind(Primitive::AXIS, prim), 1);
    EXPECT_EQ(errorOf([&] { Primitive::runtimeParameterError(Primitive::AXIS, prim); }),
              "Joint primitive R1 has an invalid axis.  Axis must evaluate to a 1-by-3 matrix.  Check and "
              "reconfigure primitive axis vector.");

    CompoundStaticData state(8);
    state.setValue(PrimitiveState::FIELD_PRIMITIVE_NAME, new StringData("P1"));
    state.setValue(PrimitiveState::FIELD_IS_SET, new BooleanData(true));
    // Position and velocity of one primitive are told apart by suffix: "P1" yields "P1PIC" and
    // "P1VIC".
    EXPECT_EQ(PrimitiveState::runtimeParameterName(PrimitiveState::FIELD_COORD_POSITION, state), "P1PIC");
    EXPECT_EQ(PrimitiveState::runtimeParameterName(PrimitiveState::FIELD_VELOCITY, state), "P1VIC");
    EXPECT_EQ(PrimitiveState::runtimeParameterKind(PrimitiveState::FIELD_VELOCITY, state), 0);
    EXPECT_EQ(errorOf([&] { PrimitiveState::runtimeParameterError(PrimitiveState::FIELD_VELOCITY, state); }),
              "Initial condition actuator has an invalid parameter 'Velocity Initial condition'.  Initial position "
              "and velocity must evaluate to real scalars.  Check and reconfigure initial conditions.");
    // Switching the condition off takes away its parameter name, so unused initial conditions do
    // not ask for a value.
    state.setValue(PrimitiveState::FIELD_IS_SET, new BooleanData(false));
    EXPECT_EQ(PrimitiveState::runtimeParameterName(PrimitiveState::FIELD_COORD_POSITION, state), "");
}

}  // namespace
