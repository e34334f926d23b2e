// The block classes: bodies (SI mass and inertia, the mass positive, frames and ports, the
// inertia moved to the inboard frame, the sensor and actuator records, the static output), body
// sensors and actuators (codes, widths, scales and factors, the block errors of impossible
// dialogs), tags, grounds (the "GND" frame, the state vector manager id), the environment block,
// the shared environment block and the branching bar.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "corvex/ut.h"
#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/ut.hpp"
#include "flowmara/flowmara.hpp"
#include "mech/blocks/Body.hpp"
#include "mech/blocks/BodyActuator.hpp"
#include "mech/blocks/BodySensor.hpp"
#include "mech/blocks/BranchingBar.hpp"
#include "mech/blocks/EnvironmentBlock.hpp"
#include "mech/blocks/Ground.hpp"
#include "mech/blocks/IO.hpp"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/BodyStaticOutput.hpp"
#include "mech/data/MachineEnvironment.hpp"
#include "mech/data/MechMessages.hpp"
#include "mech/data/ModelEnvironment.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/data/StaticData.hpp"
#include "mech/geometry/WFrame.hpp"
#include "mech/kernel/ClassRegistry.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/state/StateVectorMgr.hpp"
#include "mech/testsupport/RaisedErrors.hpp"
#include "CaughtError.hpp"
#include "HostArrayText.hpp"
#include "TestKernel.hpp"

namespace {

namespace fm = corvex_standin::flowmara;
namespace obd = corvex_standin::obd;
namespace ut = corvex_standin::ut;
using mechtest::Dialog;
using mechtest::errorOf;
using mechtest::parseDialog;
using mechtest::raisesAssertion;
using mechtest::TestKernel;
using Values = std::vector<double>;

// Builds mechanics blocks from dialog text and run-time numbers, compiles them and checks what
// they leave behind: SI values, engine records, codes, widths, tags and host parameters. A test
// gives a TestKernel its parsed dialog and run-time records, passes it to the factory registered
// for the class and calls compile. Tests of a body's engine records then place its frames and call
// completeRecords, in that order. The blocks of one test share one run-time data context and one
// manipulator. Blocks on the fixture's object list are deleted by it, while a sensor or actuator
// given to a body must stay off that list.
const double kPi = 3.14159265358979323846;

// Compares as many values as want holds. The bare pointer carries no length, so got must point to
// at least that many, and extra values go unnoticed. On null the assertion leaves this helper but
// not the test that called it.
void expectValues(const double* got, const Values& want, const char* what, double tol = 1e-12) {
    ASSERT_NE(got, nullptr) << what;
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], tol) << what << " value " << i;
}

// A missing record or missing data gives an empty list, so callers check the size before they
// index the result.
Values valuesOf(const pmArrayRead* r) {
    return r && r->real ? Values(r->real, r->real + r->n) : Values();
}

// A working-frame record of the dialog text.
std::string frameRecord(const std::string& name, const std::string& pos, const std::string& units,
                        const std::string& rot = "[0 0 0]") {
    // Fields are joined with "$", and callers join several records with "#". Position and rotation
    // are text here and appear again as numbers in FrameValues; the tests keep the two in step, in
    // the same units and the same frame order.
    return "Left$" + name + "$" + pos + "$WORLD$WORLD$" + units + "$" + rot +
           "$Euler X-Y-Z$deg$WORLD$false$none";
}

// The numbers of one frame, in the units its text record names. frameData reads exactly three
// position values but passes on the orientation with its own length.
struct FrameValues {
    Values position;
    Values orientation;
};

// Blocks of one model of the block-diagram stand-in, with their kernels and a run-time data
// context in MANIPULATING.
class BlockTest : public ::testing::Test {
protected:
    // The diagram is emptied before the model "m" is added, so block paths can be reused from test
    // to test. getCreator() is called for its effect on the context, since its result is dropped.
    void SetUp() override {
        ut::captureOutput(true);
        fm::reset();
        fm::addModel("m");
        context.getCreator();
    }
    // Objects go before kernels because each object was created on a kernel. The context is a
    // member and is destroyed only after this method, so the run-time data outlives the blocks.
    // Output capture ends last and still covers whatever the deletions print.
    void TearDown() override {
        for (MechObj* o : objects) delete o;
        for (TestKernel* k : kernels) delete k;
        fm::reset();
        ut::captureOutput(false);
    }

    // The block must be in the diagram before blockFromHandle can find it. The kernel is listed
    // before its dialog is parsed, so teardown frees it even if parsing throws.
    TestKernel* kernel(const std::string& path, const char* className, const Dialog& dialog) {
        const double h = fm::addBlock(path);
        auto* k = new TestKernel(h, path, blockFromHandle(h));
        kernels.push_back(k);
        k->setStaticData(parseDialog(className, dialog));
        return k;
    }

    // A port of a block, matched to the frame named tag.
    double port(const std::string& path, const std::string& tag) {
        // A port is a diagram block whose "Tag" parameter holds the frame's name. The returned
        // handle belongs in BodySpec::ports; the text array is freed on return.
        const double h = fm::addBlock(path);
        OwnedArray t = own(cxCreateString(tag.c_str()));
        fm::setParameter(h, "Tag", t.get());
        return h;
    }

    // Builds a list with one 12-field record per frame and fills just the position and orientation
    // fields. No frames gives a list of length 0.
    CompoundRuntimeData* frameData(const std::vector<FrameValues>& frames) {
        CompoundRuntimeData* list = context.createCompound(frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            CompoundRuntimeData* r = context.createCompound(12);
            r->setValue(WFrame::FIELD_POSITION,
                        context.createParameter("Pos", 3, frames[i].position.data()));
            r->setValue(
                WFrame::FIELD_ORIENTATION,
                context.createParameter("Rot", static_cast<unsigned>(frames[i].orientation.size()),
                                        frames[i].orientation.data()));
            list->setValue(i, r);
        }
        return list;
    }

    // The defaults describe a body that compiles: 1 kg, unit inertia, a CG frame at the origin, no
    // further frames and no ports. Each extra frame needs both a text record in frames and an
    // entry in frameValues.
    struct BodySpec {
        std::string path = "m/Body";
        std::string massUnits = "kg";
        std::string inertiaUnits = "kg*m^2";
        double mass = 1;
        Values inertia = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::string cg = frameRecord("CG", "[0 0 0]", "m");
        std::vector<FrameValues> cgValues = {{{0, 0, 0}, {0, 0, 0}}};
        std::string frames;
        std::vector<FrameValues> frameValues;
        pmu::vector<double> ports;
        std::string colorMode = "MACHINE_DEFAULT";
        Values color = {0.1, 0.2, 0.3};
    };

    // Creates the body but does not compile it, so a test can catch errors of either step. The
    // body is listed only once the factory returns; if creation throws, teardown has just the
    // kernel to free.
    CBody* body(const BodySpec& spec) {
        TestKernel* k = kernel(spec.path, "Body",
                               {{"MassUnits", spec.massUnits},
                                {"InertiaUnits", spec.inertiaUnits},
                                {"WorkingFrames", spec.frames},
                                {"CG", spec.cg},
                                {"GraphicsMode", "Equivalent ellipsoid"},
                                {"BodyColorSelMode", spec.colorMode},
                                {"BodyColor", spec.color},
                                {"AttachedToCS", "CG"},
                                {"GraphicsFileName", ""}});
        // Slot 0 stays unset; mass, inertia, frames and CG follow in slots 1 to 4, in dialog
        // units.
        CompoundRuntimeData* r = context.createCompound(5);
        r->setValue(1, context.createParameter("Mass", 1, &spec.mass));
        r->setValue(2, context.createParameter("Inertia", 9, spec.inertia.data()));
        r->setValue(3, frameData(spec.frameValues));
        r->setValue(4, frameData(spec.cgValues));
        k->setRuntimeData(r);
        MechObj* o =
            ClassRegistry::instance().findFactory("Body")->create(k, objects.size(), spec.ports);
        objects.push_back(o);
        return static_cast<CBody*>(o);
    }

    // The cast is unchecked, so className must name a class that really is a T. The new block is
    // not put on the object list: a test adds it there unless it gives it to a body. The index
    // comes from the list's size, so blocks made in a row without being listed share one index.
    template <class T>
    T* io(const std::string& path, const char* className, const Dialog& dialog) {
        TestKernel* k = kernel(path, className, dialog);
        MechObj* o =
            ClassRegistry::instance().findFactory(className)->create(k, objects.size(), {});
        return static_cast<T*>(o);  // owned by the test until a body takes it
    }

    // Fetched from the context on first use and then reused, so the blocks of a test work on the
    // same run-time data.
    RuntimeDataManipulator* manipulator() {
        if (!manip) manip = context.getManipulator();
        return manip;
    }

    // Gives every frame of the body its World transform from its own dialog values.
    void placeFrames(CBody* b) {
        // Null is passed for the reference frames, which suits frameRecord's frames, all given
        // relative to WORLD. This runs after compile and before completeRecords or
        // getStaticOutput.
        for (WFrame* f : b->getWorkingFrames()) {
            f->computeOrientation(*manipulator(), nullptr);
            f->computePosition(*manipulator(), nullptr, nullptr);
        }
    }

    RuntimeDataContext context;
    RuntimeDataManipulator* manip = nullptr;
    std::vector<TestKernel*> kernels;
    // Deleted one by one in TearDown. A sensor or actuator that a body has taken must not be here
    // as well, or it would be deleted twice.
    std::vector<MechObj*> objects;
};

// ---- bodies

struct MassCase {
    const char* massUnits;
    const char* inertiaUnits;
    double massFactor;
    double inertiaFactor;
};

class BodyUnits : public BlockTest, public ::testing::WithParamInterface<MassCase> {};

// The tensor has an off-diagonal 0.5, so the factor is checked beyond the diagonal. With grams, 3
// becomes 0.003 kg, and 4 g*cm^2 becomes 4e-7 kg*m^2.
TEST_P(BodyUnits, MassAndInertiaAreConvertedToSI) {
    const MassCase& c = GetParam();
    BodySpec spec;
    spec.massUnits = c.massUnits;
    spec.inertiaUnits = c.inertiaUnits;
    spec.mass = 3;
    spec.inertia = {4, 0.5, 0, 0.5, 5, 0, 0, 0, 6};
    CBody* b = body(spec);
    b->compile(manipulator());
    expectValues(b->getMassValues(), {3 * c.massFactor}, "mass", 1e-12);
    Values want;
    for (double v : spec.inertia) want.push_back(v * c.inertiaFactor);
    expectValues(b->getInertiaValues(), want, "inertia", 1e-12);
}

// 1 g*cm^2 is 0.001 kg times (0.01 m) squared, or 1e-7 kg*m^2. The slug*ft^2 factor is rounded to
// 1.35582; the tolerance of 1e-12 means that the conversion has to use this same rounded number,
// and a more exact one would fail.
INSTANTIATE_TEST_SUITE_P(Units, BodyUnits,
                         ::testing::Values(MassCase{"g", "g*cm^2", 0.001, 1e-7},
                                           MassCase{"lbm", "slug*ft^2", 0.45359237, 1.35582},
                                           MassCase{"kg", "kg*m^2", 1, 1}));

// The mass must be positive in kg: the test runs as the body compiles.
struct PositiveMassCase {
    const char* name;
    const char* massUnits;
    double mass;
    bool refused;
};

class BodyMass : public BlockTest, public ::testing::WithParamInterface<PositiveMassCase> {};

// The error is thrown as a pointer and the unique_ptr takes it over, so it is freed on every path.
// An empty pointer means that compile went through.
TEST_P(BodyMass, OnlyAPositiveMassCompiles) {
    const PositiveMassCase& c = GetParam();
    BodySpec spec;
    spec.massUnits = c.massUnits;
    spec.mass = c.mass;
    CBody* b = body(spec);
    std::unique_ptr<ErrExcept> e(caughtError<ErrExcept>([&] { b->compile(manipulator()); }));
    if (!c.refused) {
        // The message is streamed only when the expectation fails, that is when e is set, so the
        // null pointer of a passing case is not followed.
        EXPECT_FALSE(e) << e->getMessage();
        return;
    }
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getId(), static_cast<uint64_t>(CC_InvalidMass));
    EXPECT_NE(std::string(e->getMessage()).find("Body has invalid parameter 'Mass'."), std::string::npos)
        << e->getMessage();
}

// 1e-9 g is 1e-12 kg and still counts as positive, so there is no lower limit at that size. NaN
// compares false with everything: a test written as mass <= 0 would let it through, while !(mass >
// 0) refuses it.
INSTANTIATE_TEST_SUITE_P(Masses, BodyMass,
                         ::testing::Values(PositiveMassCase{"TwoKilograms", "kg", 2, false},
                                           PositiveMassCase{"ATinyMassInGrams", "g", 1e-9, false},
                                           PositiveMassCase{"Zero", "kg", 0, true},
                                           PositiveMassCase{"MinusOneKilogram", "kg", -1, true},
                                           PositiveMassCase{"MinusOnePound", "lbm", -1, true},
                                           PositiveMassCase{"NotANumber", "kg", std::nan(""), true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlockTest, AnUnknownMassUnitIsABlockError) {
    BodySpec spec;
    spec.massUnits = "stone";
    CBody* b = body(spec);
    EXPECT_NE(errorOf([&] { b->compile(manipulator()); }).find("stone"), std::string::npos);
}

// Compile goes on after the first bad unit and gathers the faults: "furlong" and "league" together
// give one error with one more nested in it, hence a nested count of 1 for two frames.
TEST_F(BlockTest, EveryFaultyFrameIsReportedInOneError) {
    BodySpec spec;
    spec.frames =
        frameRecord("A", "[0 0 0]", "furlong") + "#" + frameRecord("B", "[0 0 0]", "league");
    spec.frameValues = {{{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}};
    CBody* b = body(spec);
    ErrExcept* e = nullptr;
    try {
        b->compile(manipulator());
    } catch (ErrExcept* thrown) {
        e = thrown;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getId(), static_cast<uint64_t>(CC_InvalidUnit));
    EXPECT_EQ(e->getNumNested(), 1u);
    delete e;
}

// The text up to the first slash is dropped, not up to the last, so "m/Sub/Body" keeps "Sub/Body".
// A name without a slash comes back whole.
TEST(BodyNames, TheShortNameDropsTheModel) {
    EXPECT_EQ(std::string(shortBlockName("m/Body").c_str()), "Body");
    EXPECT_EQ(std::string(shortBlockName("m/Sub/Body").c_str()), "Sub/Body");
    EXPECT_EQ(std::string(shortBlockName("Body").c_str()), "Body");
}

// The frame of the CG record comes first, then the dialog's frames: index 0 is that CG, 1 is A and
// 2 is the second frame named CG. getCGFrame gives the last of that name, index 2, while the port
// lookup gives the first, index 0. A handle that is no port of the body raises an assertion, and
// so does asking for the inboard frame before completeRecords has run.
TEST_F(BlockTest, FramesGoToTheirPortsAndTheLastFrameNamedCGWins) {
    BodySpec spec;
    const double pa = port("m/Body/PA", "A");
    const double pc = port("m/Body/PC", "CG");
    spec.ports = {pa, pc};
    spec.frames = frameRecord("A", "[1 0 0]", "m") + "#" + frameRecord("CG", "[0 0 2]", "m");
    spec.frameValues = {{{1, 0, 0}, {0, 0, 0}}, {{0, 0, 2}, {0, 0, 0}}};
    CBody* b = body(spec);
    ASSERT_EQ(b->getNumWorkingFrames(), 3u);
    EXPECT_EQ(b->getCGFrame(), b->getWorkingFrames()[2]);
    EXPECT_EQ(b->getWorkingFrame(pa)->getName(), pmu::string("A"));
    // Both "CG" frames sit at the CG port; the port keeps the first.
    EXPECT_EQ(b->getWorkingFrame(pc), b->getWorkingFrames()[0]);
    ut::clearCapturedOutput();
    EXPECT_TRUE(raisesAssertion([&] { b->getWorkingFrame(12345.0); }));
    EXPECT_NE(ut::capturedOutput().find("iter != wfMap.end()"), std::string::npos);
    EXPECT_TRUE(raisesAssertion([&] { b->getInboardFrame(); }));
}

// The assertion comes up inside body(), before the object is listed. The kernel is listed by then,
// so teardown still frees it.
TEST_F(BlockTest, ABodyWithoutCGIsAnAssertion) {
    BodySpec spec;
    spec.cg = "";
    spec.cgValues = {};
    ut::clearCapturedOutput();
    EXPECT_TRUE(raisesAssertion([&] { body(spec); }));
    EXPECT_NE(ut::capturedOutput().find("cg != NULL"), std::string::npos);
    objects.clear();
}

TEST_F(BlockTest, TheInertiaIsMovedToTheInboardFrameInWorldAxes) {
    // I = diag(1, 2, 3) about a CG turned 90 degrees about Z, m = 2 kg, inboard frame at
    // (1, 0, 0): R I R' = diag(2, 1, 3), r = (-1, 0, 0), m((r.r)E - r r') = diag(0, 2, 2).
    BodySpec spec;
    spec.mass = 2;
    spec.inertia = {1, 0, 0, 0, 2, 0, 0, 0, 3};
    spec.cg = frameRecord("CG", "[0 0 0]", "m", "[0 0 90]");
    spec.cgValues = {{{0, 0, 0}, {0, 0, 90}}};
    spec.frames = frameRecord("A", "[100 0 0]", "cm");
    spec.frameValues = {{{100, 0, 0}, {0, 0, 0}}};
    CBody* b = body(spec);
    b->compile(manipulator());
    placeFrames(b);
    // Index 1 is frame A, as the CG frame comes first. A stands at 100 cm, which must count as 1 m
    // in the shift below.
    b->completeRecords(*manipulator(), b->getWorkingFrames()[1], nullptr);
    const BodyEngine* e = static_cast<Body*>(b->getExecData())->compile;
    const Values j0 = valuesOf(e->J_0);
    // The quarter turn swaps the first two moments, and the shift is then added: diag(2, 1, 3) +
    // diag(0, 2, 2) = diag(2, 3, 5).
    const Values want = {2, 0, 0, 0, 3, 0, 0, 0, 5};
    ASSERT_EQ(j0.size(), 9u);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(j0[i], want[i], 1e-12) << i;
    const Values pos = valuesOf(e->pos_0);
    ASSERT_EQ(pos.size(), 3u);
    // The CG as seen from the inboard frame: 0 - 1 = -1 along x.
    EXPECT_NEAR(pos[0], -1, 1e-12);
    EXPECT_NEAR(pos[1], 0, 1e-12);
    EXPECT_EQ(valuesOf(e->mass), Values{2});
    EXPECT_EQ(valuesOf(e->transform2D), (Values{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // The static output keeps the tensor as entered, about the CG.
    expectValues(b->getInertiaValues(), spec.inertia, "inertia as entered");
    EXPECT_EQ(static_cast<Body*>(b->getExecData())->blockName, b->getFullName().c_str());
    EXPECT_EQ(e->sensor->n, 0u);
    EXPECT_EQ(e->sensor->sensorType, nullptr);
}

// Force and torque actuators go to the front of the list and mass and inertia actuators to the
// back. Adding forceA, mass and torqueB in turn gives torqueB, forceA, mass, so entry 0 of the
// input record is the one added last.
TEST_F(BlockTest, ActuatorsAreHeldForceAndTorqueFirstAndFillTheirRecords) {
    BodySpec spec;
    const double pa = port("m/Body/PA", "A");
    spec.ports = {pa};
    spec.frames = frameRecord("A", "[0 1 0]", "m", "[90 0 0]");
    spec.frameValues = {{{0, 1, 0}, {90, 0, 0}}};
    CBody* b = body(spec);
    b->compile(manipulator());
    auto* forceA = io<CBodyActuatorForceTorque>("m/FA", "BodyActuatorForceTorque",
                                                {{"ActuationStyle", "Force"},
                                                 {"ReferenceFrame", "Absolute"},
                                                 {"Force", "on"},
                                                 {"Torque", "off"},
                                                 {"ForceUnits", "N"},
                                                 {"TorqueUnits", "N-m"}});
    auto* mass = io<CBodyActuatorMassInertia>("m/M", "BodyActuatorMassInertia",
                                              {{"ActuationStyle", "MassInertia"},
                                               {"ReferenceFrame", "Absolute"},
                                               {"Mass", "on"},
                                               {"Inertia", "off"},
                                               {"MassUnits", "g"},
                                               {"InertiaUnits", "kg*m^2"}});
    auto* torqueB = io<CBodyActuatorForceTorque>("m/FB", "BodyActuatorForceTorque",
                                                 {{"ActuationStyle", "Force"},
                                                  {"ReferenceFrame", "A"},
                                                  {"Force", "off"},
                                                  {"Torque", "on"},
                                                  {"ForceUnits", "N"},
                                                  {"TorqueUnits", "N-m"}});
    for (CBodyActuator* a : {static_cast<CBodyActuator*>(forceA), static_cast<CBodyActuator*>(mass),
                             static_cast<CBodyActuator*>(torqueB)})
        a->compile(manipulator());
    b->addActuator(forceA, pa);
    b->addActuator(mass, pa);
    b->addActuator(torqueB, pa);
    std::vector<MechObj*> held(b->getActuators()->begin(), b->getActuators()->end());
    EXPECT_EQ(held, (std::vector<MechObj*>{torqueB, forceA, mass}));

    placeFrames(b);
    b->completeRecords(*manipulator(), b->getCGFrame(), nullptr);
    const BodyEngine* e = static_cast<Body*>(b->getExecData())->compile;
    ASSERT_EQ(e->input->n, 2u);
    EXPECT_EQ(e->input->actuatorType[0], IO_TORQUE);
    EXPECT_EQ(e->input->actuatorType[1], IO_FORCE);
    ASSERT_EQ(e->massinertia->n, 1u);
    EXPECT_EQ(e->massinertia->actuatorType[0], MASS);
    // The room does not depend on which quantities are switched on: 6 values for a force and a
    // torque, 10 for a mass and nine inertia values, although each actuator here drives a single
    // quantity.
    EXPECT_EQ(e->input->force[0]->n, 6);
    EXPECT_EQ(e->massinertia->force[0]->n, 10);
    EXPECT_EQ(valuesOf(e->massinertia->inputScaling[0]), Values{0.001});
    EXPECT_EQ(valuesOf(e->input->pos_0[0]), (Values{0, 1, 0}));
    // World axes give the empty record, the frame's axes its orientation.
    pmArrayRead* empty = manipulator()->getArrayRead(nullptr);
    // The empty record is one shared object, so comparing pointers is enough to recognise it.
    // Entry 1 is the force in World axes and entry 0 the torque in the axes of A.
    EXPECT_EQ(e->input->T[1], empty);
    EXPECT_NE(e->input->T[0], empty);
    // A turn of 90 degrees about X, stored column by column: (1, 0, 0), (0, 0, 1), (0, -1, 0).
    // Read as rows, it would be the opposite turn.
    expectValues(e->input->T[0]->real, {1, 0, 0, 0, 0, 1, 0, -1, 0}, "frame orientation");
}

// One sensor block with position and pose switched on fills two entries, position first. Output
// scales go from SI to the dialog's unit, so centimetres give 100, the inverse of an input factor.
TEST_F(BlockTest, SensorsGiveOneEntryPerQuantity) {
    BodySpec spec;
    const double pa = port("m/Body/PA", "A");
    spec.ports = {pa};
    spec.frames = frameRecord("A", "[0 0 1]", "m");
    spec.frameValues = {{{0, 0, 1}, {0, 0, 0}}};
    CBody* b = body(spec);
    b->compile(manipulator());
    Dialog dialog = {{"ReferenceFrame", "A"},
                     {"CoordPosition", "on"},
                     {"Velocity", "off"},
                     {"Acceleration", "off"},
                     {"ArcVelocity", "off"},
                     {"ArcAcceleration", "off"},
                     {"Pose", "on"},
                     {"CoordPositionUnits", "cm"},
                     {"VelocityUnits", "m/s"},
                     {"AccelerationUnits", "m/s^2"},
                     {"ArcVelocityUnits", "rad/s"},
                     {"ArcAccelerationUnits", "rad/s^2"}};
    auto* sensor = io<CBodySensor>("m/S", "BodySensor", dialog);
    sensor->compile(manipulator());
    b->addSensor(sensor, pa);
    EXPECT_FALSE(b->hasVelocitySensors());
    EXPECT_FALSE(b->hasAccelerationSensors());
    placeFrames(b);
    b->completeRecords(*manipulator(), b->getCGFrame(), nullptr);
    const BodySensor* s = static_cast<Body*>(b->getExecData())->compile->sensor;
    ASSERT_EQ(s->n, 2u);
    EXPECT_EQ(s->sensorType[0], IO_POSITION);
    EXPECT_EQ(s->sensorType[1], IO_ORIENTATION);
    EXPECT_DOUBLE_EQ(s->outputScaling[0], 100.0);
    EXPECT_EQ(valuesOf(s->pos_0[0]), (Values{0, 0, 1}));
    // In the frame's axes: the position is turned by the frame's orientation, the orientation
    // is not.
    pmArrayRead* empty = manipulator()->getArrayRead(nullptr);
    EXPECT_NE(s->T[0], empty);
    EXPECT_EQ(s->T[1], empty);
}

// Values come out in SI whatever the dialog's units: 250 g reads as 0.25 and 10 cm as 0.1. The CG
// frame is element 0 and the dialog's frame A element 1.
TEST_F(BlockTest, TheStaticOutputShowsTheBodyInSI) {
    BodySpec spec;
    spec.massUnits = "g";
    spec.mass = 250;
    spec.frames = frameRecord("A", "[10 0 0]", "cm");
    spec.frameValues = {{{10, 0, 0}, {0, 0, 0}}};
    CBody* b = body(spec);
    b->compile(manipulator());
    placeFrames(b);
    OBInterface* out = b->getStaticOutput();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(textOf(own(obd::get(out, "Name")).get()), "m/Body");
    EXPECT_EQ(numbersOf(own(obd::get(out, "Mass")).get()), Values{0.25});
    EXPECT_EQ(numbersOf(own(obd::get(out, "Inertia")).get()), spec.inertia);
    EXPECT_EQ(numbersOf(own(obd::get(out, "Handle")).get()), Values{b->getHandle()});
    // The vector that getValue hands out goes back through releaseValue of the same property, and
    // its elements are used only before that. The output object itself is disposed of last.
    OBPropInfo* framesProperty = getBodyStaticOutputClass()->getProperty("Frames");
    auto* frames = static_cast<Vector*>(framesProperty->getValue(nullptr, out));
    ASSERT_EQ(frames->getNumberOfElements(), 2);
    auto* a = static_cast<OBInterface*>(frames->getElement(1));
    EXPECT_EQ(textOf(own(obd::get(static_cast<OBInterface*>(frames->getElement(0)), "Name")).get()),
              "CG");
    EXPECT_EQ(textOf(own(obd::get(a, "Name")).get()), "A");
    const Values pos = numbersOf(own(obd::get(a, "Pos")).get());
    ASSERT_EQ(pos.size(), 3u);
    EXPECT_NEAR(pos[0], 0.1, 1e-12);
    framesProperty->releaseValue(nullptr, out, frames);
    OBInterface::dispose(out);
}

// SPECIFY takes the body's own colour. MACHINE_DEFAULT takes the machine's colour when the
// environment block has "Specify color" in slot 21, and the model's colour when there is no
// environment block. Within this test the variable own hides the helper function own().
TEST_F(BlockTest, TheColourComesFromTheBodyTheMachineOrTheModel) {
    BodySpec own;
    own.colorMode = "SPECIFY";
    own.color = {0.25, 0.5, 0.75};
    CBody* specified = body(own);
    BodySpec deferred;
    deferred.path = "m/Body2";
    CBody* byDefault = body(deferred);
    MachineEnvironment machine;
    machine.DefaultBodyColor = {0, 1, 0};
    ModelEnvironment model;
    model.DefaultBodyColor = {0, 0, 1};
    float rgb[3];
    specified->getColor(rgb, nullptr, &machine, model);
    EXPECT_EQ(std::vector<float>(rgb, rgb + 3), (std::vector<float>{0.25f, 0.5f, 0.75f}));
    byDefault->getColor(rgb, nullptr, &machine, model);
    EXPECT_EQ(std::vector<float>(rgb, rgb + 3), (std::vector<float>{0, 0, 1}));
    CompoundStaticData environmentBlock(23);
    environmentBlock.setValue(21, new StringData("Specify color"));
    byDefault->getColor(rgb, &environmentBlock, &machine, model);
    EXPECT_EQ(std::vector<float>(rgb, rgb + 3), (std::vector<float>{0, 1, 0}));
}

// ---- body sensors

struct SensorCase {
    const char* name;
    // Just the dialog entries that differ from sensorDialog's defaults.
    Dialog changes;
    std::vector<int32_t> codes;
    Values scales;
    // The expected getWidth(0) and getWidth(1).
    uint64_t first, second;
};

Dialog sensorDialog(const Dialog& changes) {
    Dialog d = {{"ReferenceFrame", "Absolute"},
                {"CoordPosition", "off"},
                {"Velocity", "off"},
                {"Acceleration", "off"},
                {"ArcVelocity", "off"},
                {"ArcAcceleration", "off"},
                {"Pose", "off"},
                {"CoordPositionUnits", "m"},
                {"VelocityUnits", "m/s"},
                {"AccelerationUnits", "m/s^2"},
                {"ArcVelocityUnits", "rad/s"},
                {"ArcAccelerationUnits", "rad/s^2"}};
    // emplace leaves an existing key as it is, so the default entry has to be erased before the
    // changed one goes in.
    for (const auto& c : changes) d.erase(c.first), d.emplace(c.first, c.second);
    return d;
}

class BodySensorCases : public BlockTest, public ::testing::WithParamInterface<SensorCase> {};

// No body takes this sensor, so it goes on the object list to be freed. With every quantity off,
// the code and scale arrays are null rather than empty, and a caller must look at the count before
// reading them.
TEST_P(BodySensorCases, CodesScalesAndWidths) {
    const SensorCase& c = GetParam();
    auto* s = io<CBodySensor>("m/S", "BodySensor", sensorDialog(c.changes));
    objects.push_back(s);
    s->compile(manipulator());
    ASSERT_EQ(s->getIOCount(), c.codes.size());
    if (c.codes.empty()) {
        EXPECT_EQ(s->getIOCodes(), nullptr);
        EXPECT_EQ(s->getScales(), nullptr);
    }
    for (std::size_t k = 0; k < c.codes.size(); ++k) {
        EXPECT_EQ(s->getIOCodes()[k], c.codes[k]) << k;
        EXPECT_NEAR(s->getScales()[k], c.scales[k], 1e-9) << k;
    }
    EXPECT_EQ(s->getWidth(0), c.first);
    EXPECT_EQ(s->getWidth(1), c.second);
    EXPECT_EQ(s->getWidth(2), 0u);
}

// The first width counts position, velocity, arc velocity and pose, the second the accelerations:
// velocity with both accelerations gives 3 and 3 + 3 = 6. A pose is 9 values wide. Codes come in
// ascending order whatever the order in the dialog. Scales turn SI into the chosen unit, so one
// radian per second reads as 180 / pi degrees per second.
INSTANTIATE_TEST_SUITE_P(
    Quantities, BodySensorCases,
    ::testing::Values(SensorCase{"AllOff", {}, {}, {}, 0, 0},
                      SensorCase{"PoseAlone", {{"Pose", "on"}}, {1}, {1.0}, 9, 0},
                      SensorCase{"PositionInCentimetres",
                                 {{"CoordPosition", "on"}, {"CoordPositionUnits", "cm"}},
                                 {8},
                                 {100},
                                 3,
                                 0},
                      SensorCase{"ArcVelocityInDegrees",
                                 {{"ArcVelocity", "on"}, {"ArcVelocityUnits", "deg/s"}},
                                 {12},
                                 {180 / kPi},
                                 3,
                                 0},
                      SensorCase{
                          "AccelerationsCountInTheSecond",
                          {{"Acceleration", "on"}, {"ArcAcceleration", "on"}, {"Velocity", "on"}},
                          {9, 11, 13},
                          {1, 1, 1},
                          3,
                          6},
                      SensorCase{"AnUnknownUnitOfAQuantityOffIsNotLookedUp",
                                 {{"AccelerationUnits", "parsec/s^2"}},
                                 {},
                                 {},
                                 0,
                                 0}),
    [](const ::testing::TestParamInfo<SensorCase>& i) { return std::string(i.param.name); });

// The match is exact in case and length: just these two spellings mean World axes, while
// "absolute" and the empty text do not.
TEST_F(BlockTest, ASensorReadsInWorldAxesOnlyForAbsolute) {
    for (const char* text : {"Absolute", "Absolute (World)"})
        EXPECT_TRUE(isAbsoluteReference(text)) << text;
    for (const char* text : {"absolute", "Absolut", "CS1", ""})
        EXPECT_FALSE(isAbsoluteReference(text)) << text;
}

// The counterpart of the case above with the quantity off: a unit is looked up once its quantity
// is switched on, and the error names the unit.
TEST_F(BlockTest, AnUnknownUnitOfAQuantityOnIsABlockError) {
    auto* s = io<CBodySensor>(
        "m/S", "BodySensor",
        sensorDialog({{"Acceleration", "on"}, {"AccelerationUnits", "parsec/s^2"}}));
    objects.push_back(s);
    EXPECT_NE(errorOf([&] { s->compile(manipulator()); }).find("parsec/s^2"), std::string::npos);
}

// Both postCompile and setFrame raise an assertion on a sensor, even one that has not been
// compiled and measures nothing.
TEST_F(BlockTest, SensorsAndActuatorsAreNeverPostCompiled) {
    auto* s = io<CBodySensor>("m/S", "BodySensor", sensorDialog({}));
    objects.push_back(s);
    ut::clearCapturedOutput();
    EXPECT_TRUE(raisesAssertion([&] { s->postCompile(manipulator(), nullptr, nullptr); }));
    EXPECT_NE(ut::capturedOutput().find("Should not be post compiling io blcoks"),
              std::string::npos);
    EXPECT_TRUE(raisesAssertion([&] { s->setFrame(nullptr, nullptr); }));
}

// ---- body actuators

struct ActuatorCase {
    const char* name;
    const char* className;
    Dialog dialog;
    int32_t code;
    uint64_t width;
    // Factors from the dialog's units to SI, in the order in which the block stores them.
    Values factors;
};

class BodyActuatorCases : public BlockTest, public ::testing::WithParamInterface<ActuatorCase> {};

// An actuator has a single code even when it drives two quantities. Its whole width is in the
// second of the three slots; the widths are unsigned, so a sum of 0 shows the other two to be
// empty.
TEST_P(BodyActuatorCases, CodeWidthAndFactors) {
    const ActuatorCase& c = GetParam();
    auto* a = io<CBodyActuator>("m/A", c.className, c.dialog);
    objects.push_back(a);
    a->compile(manipulator());
    ASSERT_EQ(a->getIOCount(), 1u);
    EXPECT_EQ(a->getIOCodes()[0], c.code);
    EXPECT_EQ(a->getWidth(1), c.width);
    EXPECT_EQ(a->getWidth(0) + a->getWidth(2), 0u);
    RuntimeData* f = a->getUnitFactors();
    ASSERT_EQ(f->count, c.factors.size());
    for (std::size_t k = 0; k < c.factors.size(); ++k)
        EXPECT_DOUBLE_EQ(f->values[k], c.factors[k]) << k;
    EXPECT_TRUE(a->isCompiled());
    EXPECT_TRUE(a->isActuator());
}

// The force unit defaults to lbf and the torque unit to N-m, so the two factors differ and a swap
// would show.
Dialog forceTorque(const char* force, const char* torque, const char* forceUnits = "lbf",
                   const char* torqueUnits = "N-m") {
    return {
        {"ActuationStyle", "Force"}, {"ReferenceFrame", "Absolute"}, {"Force", force},
        {"Torque", torque},          {"ForceUnits", forceUnits},     {"TorqueUnits", torqueUnits}};
}
Dialog massInertia(const char* mass, const char* inertia, const char* massUnits = "g",
                   const char* inertiaUnits = "g*cm^2") {
    return {{"ActuationStyle", "MassInertia"},
            {"ReferenceFrame", "Absolute"},
            {"Mass", mass},
            {"Inertia", inertia},
            {"MassUnits", massUnits},
            {"InertiaUnits", inertiaUnits}};
}

// A pair has a code of its own, 4 or 7, and a width that is the sum of its parts: 3 + 3 = 6 and 1
// + 9 = 10. Mind the order of the factors: with force and torque the torque's factor 1 comes
// before the force's 4.448222, while mass comes before inertia.
INSTANTIATE_TEST_SUITE_P(
    Quantities, BodyActuatorCases,
    ::testing::Values(
        ActuatorCase{"ForceAndTorque",
                     "BodyActuatorForceTorque",
                     forceTorque("on", "on"),
                     4,
                     6,
                     {1, 4.448222}},
        ActuatorCase{
            "ForceOnly", "BodyActuatorForceTorque", forceTorque("on", "off"), 2, 3, {4.448222}},
        ActuatorCase{"TorqueOnly", "BodyActuatorForceTorque", forceTorque("off", "on"), 3, 3, {1}},
        ActuatorCase{
            "MassOnly", "BodyActuatorMassInertia", massInertia("on", "off"), 5, 1, {0.001}},
        ActuatorCase{
            "InertiaOnly", "BodyActuatorMassInertia", massInertia("off", "on"), 6, 9, {1e-7}},
        ActuatorCase{"MassAndInertia",
                     "BodyActuatorMassInertia",
                     massInertia("on", "on"),
                     7,
                     10,
                     {0.001, 1e-7}}),
    [](const ::testing::TestParamInfo<ActuatorCase>& i) { return std::string(i.param.name); });

// A "Motion" style on a force actuator, and an actuator with both quantities off, are faults a
// user can make in the dialog, so they give a block error. Each case has a path of its own, so the
// message must name the very block that failed.
TEST_F(BlockTest, ImpossibleActuatorDialogsAreBlockErrorsNamingTheBlock) {
    Dialog motion = forceTorque("on", "on");
    motion.erase("ActuationStyle");
    motion.emplace("ActuationStyle", "Motion");
    const std::vector<std::pair<const char*, Dialog>> cases = {
        {"BodyActuatorForceTorque", motion},
        {"BodyActuatorForceTorque", forceTorque("off", "off")},
        {"BodyActuatorMassInertia", massInertia("off", "off")}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = "m/Actuator" + std::to_string(n++);
        auto* a = io<CBodyActuator>(path, c.first, c.second);
        objects.push_back(a);
        ErrExcept* e = nullptr;
        try {
            a->compile(manipulator());
        } catch (ErrExcept* thrown) {
            e = thrown;
        }
        ASSERT_NE(e, nullptr) << path;
        EXPECT_EQ(e->getId(), static_cast<uint64_t>(CC_GenericError));
        EXPECT_NE(std::string(e->getMessage()).find(path), std::string::npos) << e->getMessage();
        ASSERT_EQ(e->getNumBlocks(), 1u);
        EXPECT_EQ(e->getBlock(0), static_cast<const void*>(a->getBlock()));
        delete e;
    }
}

// A style that does not belong to the class at all, here "Force" on a mass and inertia actuator,
// raises an assertion rather than a block error.
TEST_F(BlockTest, AnUnknownActuationStyleIsAnAssertion) {
    Dialog d = massInertia("on", "on");
    d.erase("ActuationStyle");
    d.emplace("ActuationStyle", "Force");
    auto* a = io<CBodyActuator>("m/A", "BodyActuatorMassInertia", d);
    objects.push_back(a);
    ut::clearCapturedOutput();
    EXPECT_TRUE(raisesAssertion([&] { a->compile(manipulator()); }));
    EXPECT_NE(ut::capturedOutput().find("Unknown actuator type"), std::string::npos);
}

// ---- tags

std::string hashText(const std::string& text) {
    // The hash starts at 0 and takes one byte at a time. The cast to signed char gives bytes above
    // 127 the same value whether plain char is signed or not. "%x" writes no leading zeros, so the
    // length of the text varies and a hash of 0 is the single digit "0".
    uint32_t h = 0;
    for (char c : text) h = ut_hash_byte(h, static_cast<signed char>(c));
    char digits[16];
    std::snprintf(digits, sizeof digits, "%x", h);
    return digits;
}

std::string tagOf(const std::string& path) {
    pmu::string out;
    makeIOTag(path.c_str(), out);
    return out.c_str();
}

// The path is hashed forwards and then backwards, so reversing the path swaps the two parts of the
// tag. An empty path leaves both hashes at 0, which gives "kinetra_tag00".
TEST(IOTags, TheTagIsThePrefixAndTheTwoHashes) {
    const std::string path = "m/Sub/Body Sensor";
    const std::string reversed(path.rbegin(), path.rend());
    EXPECT_EQ(tagOf(path), "kinetra_tag" + hashText(path) + hashText(reversed));
    EXPECT_EQ(tagOf(""), "kinetra_tag00");
    EXPECT_EQ(tagOf(reversed), "kinetra_tag" + hashText(reversed) + hashText(path));
    EXPECT_NE(tagOf("m/Sensor1"), tagOf("m/Sensor2"));
}

// The gateway takes exactly one input, the block's handle, and creates an output array that the
// caller must free. With no input or with two it returns quietly and leaves the output pointer
// null, so callers have to test it.
TEST_F(BlockTest, TheTagManagerGatewayGivesTheTagOfABlock) {
    ASSERT_TRUE(isTagManagerRegistered());
    svFeatureGateway gateway = fm::featureGateway("KinetraTagManager");
    ASSERT_NE(gateway, nullptr);
    const double h = fm::addBlock("m/Sensor");
    OwnedArray handle = own(cxCreateDoubleScalar(h));
    const cxArray* in[1] = {handle.get()};
    cxArray* out[1] = {nullptr};
    gateway(1, out, 1, in);
    ASSERT_NE(out[0], nullptr);
    OwnedArray result = own(out[0]);
    EXPECT_EQ(textOf(result.get()), tagOf("m/Sensor"));
    cxArray* none[1] = {nullptr};
    gateway(1, none, 0, nullptr);
    EXPECT_EQ(none[0], nullptr);
    const cxArray* two[2] = {handle.get(), handle.get()};
    gateway(1, none, 2, two);
    EXPECT_EQ(none[0], nullptr);
}

// ---- grounds

class GroundTest : public BlockTest {
protected:
    // The manager id is a text parameter on the diagram block, not part of the dialog data given
    // to the kernel, so a test can change it through the host. The position goes into run-time
    // slot 1 in the given units.
    CGround* ground(const std::string& path, const char* svmId,
                    const Values& position = {10, 20, 30}, const char* units = "cm") {
        TestKernel* k = kernel(path, "Ground", {{"CoordPositionUnits", units}});
        OwnedArray id = own(cxCreateString(svmId));
        fm::setParameter(k->getHandle(), "StateVectorMgrId", id.get());
        CompoundRuntimeData* r = context.createCompound(2);
        r->setValue(1, context.createParameter("CoordPosition", 3, position.data()));
        k->setRuntimeData(r);
        MechObj* o = ClassRegistry::instance().findFactory("Ground")->create(k, objects.size(), {});
        objects.push_back(o);
        return static_cast<CGround*>(o);
    }
    std::string parameterText(double handle, const char* name) {
        // A parameter that is not set gives "(none)", so textOf is not called on null and a failed
        // comparison stays readable.
        const cxArray* a = fm::parameter(handle, name);
        return a ? textOf(a) : "(none)";
    }
};

// A ground has no port here, so the block and its frame both answer -1.0. 10, 20 and 30 cm become
// 0.1, 0.2 and 0.3 m, and compiling leaves no engine record.
TEST_F(GroundTest, TheGNDFrameStandsAtTheDialogPositionWithWorldAxes) {
    CGround* g = ground("m/Ground", "3");
    EXPECT_EQ(g->getPortHandle(), -1.0);
    g->compile(manipulator());
    WFrame* f = g->getFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getName(), pmu::string("GND"));
    EXPECT_EQ(f->getPortHandle(), -1.0);
    EXPECT_EQ(f->getPositionReference(), pmu::string("World"));
    EXPECT_EQ(f->getOrientationUnits(), pmu::string("deg"));
    expectValues(f->getOrigPosition()->values, {0.1, 0.2, 0.3}, "position");
    expectValues(f->getOrigRotation()->values, {1, 0, 0, 0, 1, 0, 0, 0, 1}, "orientation");
    EXPECT_EQ(g->getStateVectorMgrId(), 3);
    EXPECT_EQ(g->getExecData(), nullptr);
    EXPECT_EQ(std::string(g->getShortName().c_str()), "Ground");
}

// Starting from both false and true tells restoring the flag apart from simply clearing it. The
// setter also makes the ground the root's "CurrentSystem". The id is stored as decimal text, with
// its sign.
TEST_F(GroundTest, SettingTheManagerIdWritesItAndRestoresTheInCallbackFlag) {
    CGround* g = ground("m/Ground", "0");
    for (bool before : {false, true}) {
        pmSetInCallback(g->getBlock(), before);
        g->setStateVectorMgrId(before ? 17 : -4);
        EXPECT_EQ(pmGetInCallback(g->getBlock()), before);
        EXPECT_EQ(parameterText(g->getHandle(), "StateVectorMgrId"), before ? "17" : "-4");
        EXPECT_EQ(parameterText(0, "CurrentSystem"), "m/Ground");
    }
}

// Text that is no number does not stop compile: the id becomes -1, and looking for a manager under
// it gives null.
TEST_F(GroundTest, AManagerIdThatIsNoNumberReadsAsMinusOne) {
    CGround* g = ground("m/Ground", "not a number");
    g->compile(manipulator());
    EXPECT_EQ(g->getStateVectorMgrId(), -1);
    EXPECT_EQ(g->findOwnStateVectorMgr(), nullptr);
}

struct IdCase {
    const char* text;
    int id;
};
class StateVectorMgrIdText : public ::testing::TestWithParam<IdCase> {};
TEST_P(StateVectorMgrIdText, Parses) {
    EXPECT_EQ(parseStateVectorMgrId(GetParam().text), GetParam().id);
}
// The whole text must be one number, with blanks allowed around it: " 7 " is read, "3x" is not.
// 99999999999 is beyond the int maximum of 2147483647 and gives -1, as do null and empty text.
// Negative numbers are read as they stand, so -3 is an id and no sign of failure.
INSTANTIATE_TEST_SUITE_P(Texts, StateVectorMgrIdText,
                         ::testing::Values(IdCase{"12", 12}, IdCase{" 7 ", 7}, IdCase{"0", 0},
                                           IdCase{"-3", -3}, IdCase{"", -1}, IdCase{"abc", -1},
                                           IdCase{"3x", -1}, IdCase{"99999999999", -1},
                                           IdCase{nullptr, -1}));

// Holding the right id is not enough: the manager must also have been made for the ground's own
// path, so a copied block cannot take over the state of its original. The pointer again is the
// same object as first, compiled once the manager exists. At the end the manager is released
// before it is destroyed.
TEST_F(GroundTest, AGroundTakesOverOnlyAManagerMadeForItsOwnPath) {
    CGround* first = ground("m/Ground1", "0");
    auto* mgr = new StateVectorMgr(first, nullptr);
    const std::string id = std::to_string(mgr->getId());
    CGround* same = ground("m/Ground1b", id.c_str());
    CGround* again = static_cast<CGround*>(first);
    again->compile(manipulator());
    EXPECT_EQ(again->getStateVectorMgrId(), mgr->getId());
    EXPECT_EQ(again->findOwnStateVectorMgr(), mgr);
    // Another ground whose dialog holds the same id (copied, or typed in) gets nothing.
    same->compile(manipulator());
    EXPECT_EQ(same->getStateVectorMgrId(), mgr->getId());
    EXPECT_EQ(same->findOwnStateVectorMgr(), nullptr);
    mgr->release();
    StateVectorMgr::destroy(mgr);
}

// Null is refused, and so is a second block once one is set. The accepted block is not deleted
// here, as the ground has it now; the refused one stays with the test, which deletes it.
TEST_F(GroundTest, TheEnvironmentBlockIsSetOnce) {
    CGround* g = ground("m/Ground", "0");
    ut::clearCapturedOutput();
    EXPECT_TRUE(raisesAssertion([&] { g->setEnvironment(nullptr); }));
    EXPECT_NE(ut::capturedOutput().find("eb != NULL"), std::string::npos);
    const pmu::string model("m");
    g->setEnvironment(CEnvironmentBlock::createDefault(manipulator(), &model));
    ut::clearCapturedOutput();
    CEnvironmentBlock* second = CEnvironmentBlock::createDefault(manipulator(), &model);
    EXPECT_TRUE(raisesAssertion([&] { g->setEnvironment(second); }));
    EXPECT_NE(ut::capturedOutput().find("envBlock == NULL"), std::string::npos);
    delete second;
}

// ---- environment blocks

Dialog environmentDialog() {
    // A complete dialog: numbers are given as Values and choices as their display text. Both
    // assembly tolerances are in SI units, so 0.002 should arrive unscaled.
    return {{"Gravity", Values{0, 0, -9.81}},
            {"GravityUnits", "m/s^2"},
            {"GravityAsSignal", "off"},
            {"Dimensionality", "3D Only"},
            {"AnalysisType", "Kinematics"},
            {"LinearAssemblyTolerance", Values{0.002}},
            {"LinearAssemblyToleranceUnits", "m"},
            {"AngularAssemblyTolerance", Values{0.003}},
            {"AngularAssemblyToleranceUnits", "rad"},
            {"ConstraintSolverType", "Stabilizing"},
            {"ConstraintRelTolerance", Values{1e-5}},
            {"ConstraintAbsTolerance", Values{1e-6}},
            {"UseRobustSingularityHandling", "on"},
            {"RedundancyAnalysisToleranceType", "Automatic with scaling"},
            {"RedundancyAnalysisTolerance", Values{1e-12}},
            {"StatePerturbationType", "Fixed"},
            {"PerturbationSize", Values{1e-4}},
            {"VisualizeMachine", "off"},
            {"BodyVisualizationType", "Convex hull from body CS locations"},
            {"BodyColorSelMode", "Use model default"},
            {"DefaultBodyColor", Values{0.5, 0.5, 0.5}}};
}

TEST_F(BlockTest, TheDialogGravityReachesTheMachineEnvironment) {
    TestKernel* k = kernel("m/Env", "Environment", environmentDialog());
    MechObj* o = ClassRegistry::instance().findFactory("Environment")->create(k, 0, {});
    objects.push_back(o);
    auto* env = static_cast<CEnvironmentBlock*>(o);
    EXPECT_EQ(env->getMechClass(), ENVIRONMENT);
    EXPECT_EQ(std::string(env->getTag().c_str()), tagOf("m/Env"));
    env->compile(manipulator());
    MachineEnvironment* e = env->takeMachineEnvironment();
    ASSERT_NE(e, nullptr);
    // Taking the environment hands it over: the second call gives null, and the test has to delete
    // what the first one returned.
    EXPECT_EQ(env->takeMachineEnvironment(), nullptr);
    EXPECT_EQ(Values(e->Gravity.begin(), e->Gravity.end()), (Values{0, 0, -9.81}));
    EXPECT_EQ(std::string(e->GravityUnits.c_str()), "m/s^2");
    EXPECT_EQ(e->Dimensionality, stringToEnvDimensionalityType("3D Only"));
    EXPECT_EQ(e->AnalysisType, ENV_KINEMATICS);
    EXPECT_DOUBLE_EQ(e->LinearAssemblyTolerance, 0.002);
    EXPECT_TRUE(e->UseRobustSingularityHandling);
    EXPECT_FALSE(e->VisualizeMachine);
    EXPECT_EQ(e->StatePerturbationType, ENV_FIXED);
    delete e;
}

// A default block stands for no diagram block: its handle is -1.0, its host block is null, its tag
// is empty and it has a fixed name. It still compiles, and its settings then equal those of a
// newly constructed MachineEnvironment. It can be made from a model name or from a machine kernel.
TEST_F(BlockTest, ADefaultEnvironmentBlockCarriesTheSavedSettings) {
    const pmu::string model("m");
    CEnvironmentBlock* env = CEnvironmentBlock::createDefault(manipulator(), &model);
    objects.push_back(env);
    EXPECT_EQ(env->getHandle(), -1.0);
    EXPECT_EQ(std::string(env->getFullName().c_str()), "__EnvironmentBlock__");
    EXPECT_EQ(env->getBlock(), nullptr);
    EXPECT_EQ(env->getStaticData()->getValue(0), nullptr);
    EXPECT_EQ(env->getTag().size(), 0u);
    env->compile(manipulator());
    const MachineEnvironment defaults;
    const MachineEnvironment* e = env->getMachineEnvironment();
    EXPECT_EQ(e->Gravity, defaults.Gravity);
    EXPECT_EQ(e->AnalysisType, defaults.AnalysisType);
    EXPECT_EQ(e->BodyColorSelMode, defaults.BodyColorSelMode);
    const MachineKernel machineKernel(nullptr, "m", ModelEnvironment(), 0.0);
    CEnvironmentBlock* fromKernel = CEnvironmentBlock::createDefault(manipulator(), &machineKernel);
    objects.push_back(fromKernel);
    EXPECT_EQ(fromKernel->getHandle(), -1.0);
    // The casts pick the overload; a bare nullptr would fit both pointer types and not compile.
    EXPECT_TRUE(raisesAssertion([&] {
        CEnvironmentBlock::createDefault(manipulator(), static_cast<const MachineKernel*>(nullptr));
    }));
    EXPECT_TRUE(raisesAssertion([&] {
        CEnvironmentBlock::createDefault(manipulator(), static_cast<const pmu::string*>(nullptr));
    }));
}

// ---- branching bars

TEST_F(BlockTest, ABranchingBarHasNoMechanics) {
    TestKernel* k = kernel("m/Bar", "BranchingBar", {});
    MechObj* bar = ClassRegistry::instance().findFactory("BranchingBar")->create(k, 0, {});
    objects.push_back(bar);
    EXPECT_EQ(bar->getMechClass(), BRANCHINGBAR);
    // Compiling is allowed although the bar has nothing to add to a machine; postCompile, by
    // contrast, must not be called on it.
    bar->compile(manipulator());
    EXPECT_FALSE(bar->hasSensors());
    EXPECT_EQ(bar->createStateMgrs(), nullptr);
    EXPECT_EQ(bar->getStaticOutput(), nullptr);
    ut::clearCapturedOutput();
    EXPECT_TRUE(raisesAssertion([&] { bar->postCompile(manipulator(), nullptr, nullptr); }));
    EXPECT_NE(ut::capturedOutput().find("postCompile should not be called on BranchingBar."),
              std::string::npos);
}

TEST_F(BlockTest, ASharedEnvironmentBlockTakesNoPartInTheMachine) {
    TestKernel* k = kernel("m/Shared", "SharedEnvironment", {});
    MechObj* shared = ClassRegistry::instance().findFactory("SharedEnvironment")->create(k, 3, {});
    objects.push_back(shared);
    EXPECT_EQ(shared->getMechClass(), SHAREDENVIRONMENT);
    // Checks the number itself, so inserting a value earlier in the enumeration would show up
    // here.
    EXPECT_EQ(shared->getMechClass(), 15);
    EXPECT_EQ(shared->getIndex(), 3u);
    // The manipulator is fetched before the work vector is measured, so a change in size could
    // come only from compile, which must add nothing.
    RuntimeDataManipulator* m = manipulator();
    const std::size_t work = context.getWorkVector().size();
    shared->compile(m);
    EXPECT_EQ(context.getWorkVector().size(), work);
    EXPECT_EQ(shared->getExecData(), nullptr);
    EXPECT_EQ(shared->getSensors(), nullptr);
    EXPECT_EQ(shared->getActuators(), nullptr);
    EXPECT_EQ(shared->getEngineDimension(), 0u);
    EXPECT_EQ(shared->createStateMgrs(), nullptr);
    EXPECT_EQ(shared->getEventData(), nullptr);
    EXPECT_FALSE(shared->hasSensors());
    EXPECT_FALSE(shared->hasActuators());
    EXPECT_FALSE(shared->hasStaticOutput());
    EXPECT_EQ(shared->getStaticOutput(), nullptr);
    ut::clearCapturedOutput();
    EXPECT_TRUE(raisesAssertion([&] { shared->postCompile(manipulator(), nullptr, nullptr); }));
    EXPECT_NE(ut::capturedOutput().find("postCompile should not be called on SharedEnvironment."),
              std::string::npos);
    EXPECT_NE(ut::capturedOutput().find("sharedenvironment"), std::string::npos);
}

// The first text is the key for the factory lookup, the second the name shown to users. The two
// actuator classes have separate keys and names. A missing factory ends the test at once, before
// its display name is asked for.
TEST(BlockClasses, EveryBlockClassIsRegisteredWithItsDisplayName) {
    const std::vector<std::pair<const char*, const char*>> classes = {
        {"Body", "Body"},
        {"Ground", "Ground"},
        {"Environment", "Machine Environment"},
        {"BodySensor", "Body Sensor"},
        {"BodyActuatorForceTorque", "Body Actuator"},
        {"BodyActuatorMassInertia", "Variable Mass & Inertia Actuator"},
        {"BranchingBar", "Mechanical Branching Bar"},
        {"SharedEnvironment", "Shared Environment"}};
    for (const auto& c : classes) {
        ASSERT_NE(ClassRegistry::instance().findFactory(c.first), nullptr) << c.first;
        EXPECT_EQ(std::string(ClassRegistry::instance().getDisplayName(c.first).c_str()), c.second);
    }
}

}  // namespace
