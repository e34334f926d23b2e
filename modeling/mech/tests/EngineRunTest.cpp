// Compiled machines moving under their own dynamics in the engine stand-in: pendulum periods
// against the closed form (the complete elliptic integral by the arithmetic-geometric mean),
// the double pendulum's energy and its angles against its equations of motion integrated by
// SUNDIALS CVODE, the loops of the four-bar and the slider-crank closed within the machine's
// assembly tolerance, a body's mass and inertia read from the records, the joint sensors, the
// machine view's animation hook, and records the stand-in refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/kinetra.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/blocks/IO.hpp"
#include "mech/data/EngineRecords.h"
#include "mech/data/MachineAnimationHook.h"
#include "mech/geometry/Primitive.hpp"
#include "mech/kernel/MechObj.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/testsupport/MechanismDiagrams.hpp"
#include "mech/testsupport/RaisedErrors.hpp"

namespace {

namespace fm = corvex_standin::flowmara;
namespace kin = corvex_standin::kinetra;

const double kGravity = 9.81;

// ---- Closed forms

// The complete elliptic integral of the first kind, K(k) = pi / (2 agm(1, sqrt(1 - k^2))).
double ellipticK(double k) {
    double a = 1.0, b = std::sqrt(1.0 - k * k);
    for (int i = 0; i < 64 && std::fabs(a - b) > 1e-15 * a; ++i) {
        const double m = 0.5 * (a + b);
        b = std::sqrt(a * b);
        a = m;
    }
    return M_PI / (2.0 * a);
}
// The period of a pendulum of equivalent length L released from rest at amplitude theta.
double period(double L, double theta) { return 4.0 * std::sqrt(L / kGravity) * ellipticK(std::sin(theta / 2.0)); }
double smallAnglePeriod(double L, double theta) {
    return 2.0 * M_PI * std::sqrt(L / kGravity) * (1.0 + theta * theta / 16.0);
}

// Twice the mean spacing of an angle history's zero crossings, linearly interpolated.
double measuredPeriod(const std::vector<double>& t, const std::vector<double>& angle) {
    std::vector<double> crossings;
    for (std::size_t i = 1; i < angle.size(); ++i)
        if ((angle[i - 1] > 0) != (angle[i] > 0))
            crossings.push_back(t[i - 1] + (t[i] - t[i - 1]) * angle[i - 1] / (angle[i - 1] - angle[i]));
    if (crossings.size() < 3) return NAN;
    return 2.0 * (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
}

// The double pendulum of bars: masses m1, m2, the first L1 long, CGs c1, c2 from the inboard
// hinges, inertias I1, I2 about the CGs; absolute angles from hanging down.
struct Pendulum2 {
    double m1 = 2, m2 = 1, L1 = 1, c1 = 0.5, c2 = 0.5, I1 = 2.0 / 12, I2 = 1.0 / 12;
    void rates(const double* y, double* dy) const {
        const double d = y[0] - y[1], w1 = y[2], w2 = y[3];
        const double a = I1 + m1 * c1 * c1 + m2 * L1 * L1, b = m2 * L1 * c2 * std::cos(d), c = I2 + m2 * c2 * c2;
        const double r1 = -m2 * L1 * c2 * std::sin(d) * w2 * w2 - (m1 * c1 + m2 * L1) * kGravity * std::sin(y[0]);
        const double r2 = m2 * L1 * c2 * std::sin(d) * w1 * w1 - m2 * kGravity * c2 * std::sin(y[1]);
        dy[0] = w1;
        dy[1] = w2;
        dy[2] = (c * r1 - b * r2) / (a * c - b * b);
        dy[3] = (a * r2 - b * r1) / (a * c - b * b);
    }
    double energy(const double* y) const {
        const double w1 = y[2], w2 = y[3];
        const double T = 0.5 * (I1 + m1 * c1 * c1) * w1 * w1 + 0.5 * I2 * w2 * w2 +
                         0.5 * m2 * (L1 * L1 * w1 * w1 + c2 * c2 * w2 * w2 + 2 * L1 * c2 * w1 * w2 * std::cos(y[0] - y[1]));
        return T - m1 * kGravity * c1 * std::cos(y[0]) - m2 * kGravity * (L1 * std::cos(y[0]) + c2 * std::cos(y[1]));
    }
};

int pendulumRates(sunrealtype, N_Vector y, N_Vector dy, void* user) {
    static_cast<const Pendulum2*>(user)->rates(N_VGetArrayPointer(y), N_VGetArrayPointer(dy));
    return 0;
}

// The state at time end from y0, by CVODE's BDF at relative and absolute tolerance 1e-12.
std::vector<double> integrated(Pendulum2 p, const std::vector<double>& y0, double end) {
    SUNContext context;
    SUNContext_Create(nullptr, &context);
    N_Vector y = N_VNew_Serial(4, context);
    for (int i = 0; i < 4; ++i) NV_Ith_S(y, i) = y0[i];
    void* cvode = CVodeCreate(CV_BDF, context);
    CVodeInit(cvode, pendulumRates, 0.0, y);
    CVodeSStolerances(cvode, 1e-12, 1e-12);
    CVodeSetUserData(cvode, &p);
    CVodeSetMaxNumSteps(cvode, 1000000);
    SUNMatrix A = SUNDenseMatrix(4, 4, context);
    SUNLinearSolver solver = SUNLinSol_Dense(y, A, context);
    CVodeSetLinearSolver(cvode, solver, A);
    sunrealtype t = 0;
    const int status = CVode(cvode, end, y, &t, CV_NORMAL);
    std::vector<double> out(N_VGetArrayPointer(y), N_VGetArrayPointer(y) + 4);
    CVodeFree(&cvode);
    SUNLinSolFree(solver);
    SUNMatDestroy(A);
    N_VDestroy(y);
    SUNContext_Free(&context);
    EXPECT_EQ(CV_SUCCESS, status);
    return out;
}

// ---- The fixture: machines compiled from test diagrams and run by the stand-in.

class EngineRun : public ::testing::Test {
protected:
    void SetUp() override {
        corvex_standin::ut::captureOutput(true);
        fm::reset();
    }
    void TearDown() override {
        simulation.reset();
        machine.reset();
        fm::reset();
        corvex_standin::ut::captureOutput(false);
    }
    Mechanism* compile(const std::string& model, const std::vector<double>& blocks) {
        machine.reset(new Machine(mechdiagram::readKernel(model, blocks)));
        const std::string error = mechtest::errorOf([&] {
            machine->compile();
            machine->postCompile();
        });
        EXPECT_EQ("", error);
        return machine->getMechanism();
    }
    kin::Simulation& start(const std::string& model, const std::vector<double>& blocks, double step = 1e-3) {
        kin::Settings settings;
        settings.step = step;
        simulation.reset(new kin::Simulation(compile(model, blocks), settings));
        return *simulation;
    }
    // The time and the first coordinate of the joint at every step to stop.
    void record(const std::string& joint, double stop, std::vector<double>& t, std::vector<double>& q) {
        simulation->run(stop, 1, [&] {
            t.push_back(simulation->time());
            q.push_back(simulation->jointPositions(joint)[0]);
        });
    }

    std::unique_ptr<Machine> machine;
    std::unique_ptr<kin::Simulation> simulation;
};

// A single arm of 1 kg, 1 m, its CG half-way: the equivalent length is (I + m d^2) / (m d).
double equivalentLength(double mass, double inertia) { return (inertia + mass * 0.25) / (mass * 0.5); }

struct Release {
    const char* name;
    double amplitude;  // rad
};

class PendulumPeriod : public EngineRun, public ::testing::WithParamInterface<Release> {};

TEST_P(PendulumPeriod, IsTheClosedFormsWithinTheStepError) {
    const double theta = GetParam().amplitude;
    std::vector<double> blocks = mechdiagram::drawChain("swing", 1);
    blocks.push_back(mechdiagram::drawInitialCondition("swing/IC", blocks[1], "R1", theta));
    start("swing", blocks);
    std::vector<double> t, q;
    record("swing/Joint1", 10.0, t, q);
    EXPECT_NEAR(theta, q.front(), 1e-15) << "released from the initial condition";
    const double L = equivalentLength(1.0, 1.0 / 12);
    // The semi-implicit Euler step of 1 ms keeps the period within 1e-6 of it.
    EXPECT_NEAR(period(L, theta), measuredPeriod(t, q), 1e-6 * period(L, theta));
    if (theta < 0.2) EXPECT_NEAR(smallAnglePeriod(L, theta), measuredPeriod(t, q), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Amplitudes, PendulumPeriod,
                         ::testing::Values(Release{"Small", 0.1}, Release{"Large", 1.5}, Release{"NearlyOver", 2.8}),
                         [](const ::testing::TestParamInfo<Release>& i) { return std::string(i.param.name); });

struct Tuning {
    const char* name;
    double mass, inertia;  // kg, kg*m^2 about the CG (the bar's Izz)
};

class PendulumTuned : public EngineRun, public ::testing::WithParamInterface<Tuning> {};

TEST_P(PendulumTuned, ChangesThePeriodAsTheClosedFormSays) {
    const Tuning& c = GetParam();
    fm::addModel("tuned");
    std::vector<double> blocks = {mechtest::drawGround("tuned/Ground", "m", {0, 0, 0})};
    const double joint = mechdiagram::addJoint("tuned/Joint", {mechdiagram::kHinge});
    const double arm = mechtest::drawBody("tuned/Arm", {"CG", {0, -0.5, 0}}, {{"CS1", {0, 0, 0}}}, c.mass,
                                          {c.mass / 12, 0, 0, 0, 0.001, 0, 0, 0, c.inertia});
    mechdiagram::wireJoint(joint, fm::addPort(blocks[0], "RConn", "GND"), fm::addPort(arm, "LConn", "CS1"));
    blocks.insert(blocks.end(), {joint, arm, mechdiagram::drawInitialCondition("tuned/IC", joint, "R1", 0.5)});
    start("tuned", blocks);
    std::vector<double> t, q;
    record("tuned/Joint", 10.0, t, q);
    const double expected = period(equivalentLength(c.mass, c.inertia), 0.5);
    EXPECT_NEAR(expected, measuredPeriod(t, q), 1e-6 * expected);
}

INSTANTIATE_TEST_SUITE_P(Bodies, PendulumTuned,
                         ::testing::Values(Tuning{"AsDrawn", 1.0, 1.0 / 12}, Tuning{"Heavier", 3.0, 1.0 / 12},
                                           Tuning{"StifferToTurn", 1.0, 0.5}),
                         [](const ::testing::TestParamInfo<Tuning>& i) { return std::string(i.param.name); });

TEST_F(EngineRun, DoublePendulumKeepsItsEnergyAndFollowsItsEquationsOfMotion) {
    mechdiagram::Diagram d = mechdiagram::drawPendulum();
    d.blocks.push_back(mechdiagram::drawInitialCondition("pendulum/IC", d.joint1, "R1", M_PI / 2));
    d.blocks.push_back(mechdiagram::drawAngleSensor("pendulum/Sensor", d.joint2, "R1", true));
    start(d.model, d.blocks, 1e-4);
    const Pendulum2 p;
    const std::vector<double> y0 = {M_PI / 2, M_PI / 2, 0, 0};
    const double e0 = p.energy(y0.data());
    double drift = 0;
    std::vector<double> atOne;
    simulation->run(10.0, 10, [&] {
        const std::vector<double> q1 = simulation->jointPositions("pendulum/Joint1");
        const std::vector<double> q2 = simulation->jointPositions("pendulum/Joint2");
        const std::vector<double> w1 = simulation->jointVelocities("pendulum/Joint1");
        const std::vector<double> w2 = simulation->jointVelocities("pendulum/Joint2");
        const double y[4] = {q1[0], q1[0] + q2[0], w1[0], w1[0] + w2[0]};
        drift = std::max(drift, std::fabs(p.energy(y) - e0));
        if (std::fabs(simulation->time() - 1.0) < 1e-9) atOne.assign(y, y + 4);
        // The sensor reads the lower hinge in degrees and degrees per second.
        const std::vector<kin::SensorReading> readings = simulation->sensorReadings();
        ASSERT_EQ(2u, readings.size());
        EXPECT_EQ(IO_POSITION, readings[0].code);
        EXPECT_NEAR(q2[0] * 180 / M_PI, readings[0].value, 1e-9);
        EXPECT_EQ(IO_VELOCITY, readings[1].code);
        EXPECT_NEAR(w2[0] * 180 / M_PI, readings[1].value, 1e-9);
    });
    // Semi-implicit Euler keeps the energy's error bounded: below 0.2 J of the 29 J it trades
    // between the arms at a 0.1 ms step (0.9 J at 1 ms), and the angles at 1 s within 1e-3 rad.
    EXPECT_LT(drift, 0.2);
    ASSERT_EQ(4u, atOne.size());
    const std::vector<double> reference = integrated(p, y0, 1.0);
    EXPECT_NEAR(reference[0], atOne[0], 1e-3);
    EXPECT_NEAR(reference[1], atOne[1], 1e-3);
}

TEST_F(EngineRun, TheParallelogramStaysClosedAndSwingsAsItsClosedForm) {
    mechdiagram::FourBar f = mechdiagram::drawFourBar(3);
    const double phi = 1.0;
    f.blocks.push_back(mechdiagram::drawInitialCondition("fourbar/IC1", f.joints[0], "R1", phi));
    f.blocks.push_back(mechdiagram::drawInitialCondition("fourbar/IC2", f.joints[1], "R1", phi));
    f.blocks.push_back(mechdiagram::drawInitialCondition("fourbar/IC3", f.joints[2], "R1", -phi));
    start(f.model, f.blocks);
    const double tolerance = machine->getMechanism()->data->linearAssemblyTolerance;
    ASSERT_DOUBLE_EQ(1e-3, tolerance);
    std::vector<double> t, q;
    double worst = 0;
    simulation->run(6.0, 1, [&] {
        t.push_back(simulation->time());
        q.push_back(simulation->jointPositions("fourbar/Left pivot")[0]);
        for (double r : simulation->cutResiduals()) worst = std::max(worst, r);
    });
    EXPECT_LT(worst, tolerance);
    // Two cranks of 1/3 kg m^2 about their pivots and a coupler that keeps its orientation:
    // the equivalent length is (2/3 + 1) / (2 * 0.5 + 1).
    EXPECT_NEAR(period(5.0 / 6.0, phi), measuredPeriod(t, q), 1e-5);
}

TEST_F(EngineRun, TheSliderFollowsTheCrankAndTheLoopStaysClosed) {
    const mechdiagram::SliderCrank c = mechdiagram::drawSliderCrank();
    start(c.model, c.blocks);
    ASSERT_EQ(1, machine->getMechanism()->nconstraints);
    double worst = 0, slip = 0, turned = 0;
    double cg[3], rotation[9];
    simulation->run(3.0, 1, [&] {
        worst = std::max(worst, simulation->cutResiduals()[0]);
        const double phi = c.angle + simulation->jointPositions("slidercrank/Crank pivot")[0];
        turned = std::max(turned, std::fabs(phi - c.angle));
        const double x = c.crank * std::cos(phi) + std::sqrt(c.rod * c.rod - std::pow(c.crank * std::sin(phi), 2));
        simulation->bodyPose("slidercrank/Slider", cg, rotation);
        slip = std::max(slip, std::fabs(cg[0] - x));
        EXPECT_NEAR(0.0, cg[1], 1e-6) << "the slider stays on its rail";
    });
    EXPECT_GT(turned, 1.0) << "the crank swings";
    const double tolerance = machine->getMechanism()->data->linearAssemblyTolerance;
    EXPECT_LT(worst, tolerance);
    EXPECT_LT(slip, tolerance);
}

// A revolute cut about World x at the pivot of a hinge about z: the two together leave the
// arm nothing to turn about (the cut's frame sits on the pivot, so only its turning rows
// hold). Released 0.05 rad off its assembly under a gravity that would swing it, it goes back
// to where it was drawn and stays.
TEST_F(EngineRun, ACutJointThatFreesNoCommonAxisHoldsTheBodyStill) {
    fm::addModel("locked");
    const double ground = mechtest::drawGround("locked/Ground", "m", {0, 0, 0});
    const double rest = mechtest::drawGround("locked/Rest", "m", {0, 0, 0});
    const double arm = mechtest::drawBody("locked/Arm", {"CG", {0, -0.5, 0}}, {{"CS1", {0, 0, 0}}, {"CS2", {0, 0, 0}}},
                                          1.0, {1.0 / 12, 0, 0, 0, 0.001, 0, 0, 0, 1.0 / 12});
    const double hinge = mechdiagram::addJoint("locked/Hinge", {mechdiagram::kHinge});
    const double lock = mechdiagram::addJoint("locked/Lock", {{"R1", "revolute", {1, 0, 0}}}, true);
    mechdiagram::wireJoint(hinge, fm::addPort(ground, "RConn", "GND"), fm::addPort(arm, "LConn", "CS1"));
    mechdiagram::wireJoint(lock, fm::addPort(rest, "RConn", "GND"), fm::addPort(arm, "RConn", "CS2"));
    kin::Settings settings;
    settings.gravity[0] = 5.0;
    const double ic = mechdiagram::drawInitialCondition("locked/IC", hinge, "R1", 0.05);
    simulation.reset(new kin::Simulation(compile("locked", {ground, rest, arm, hinge, lock, ic}), settings));
    ASSERT_EQ(1, machine->getMechanism()->nconstraints);
    simulation->run(2.0);
    EXPECT_NEAR(0.0, simulation->jointPositions("locked/Hinge")[0], 1e-6);
}

// ---- Records the stand-in refuses

struct Spoiled {
    const char* name;
    std::function<void(Mechanism*)> spoil;
    const char* message;
};

void PrintTo(const Spoiled& c, std::ostream* os) { *os << c.name; }

GeneralJointEngine* upperJoint(Mechanism* m) {
    return static_cast<GeneralJointEngine*>(m->branch[0]->joint[1]->compile);
}

class SpoiledRecord : public EngineRun, public ::testing::WithParamInterface<Spoiled> {};

// A count or index that does not fit what the record holds is an error naming the block and
// the field, never a read past the end; the record's engine error report says the same.
TEST_P(SpoiledRecord, IsRefusedWithTheBlockAndTheField) {
    mechdiagram::Diagram d = mechdiagram::drawPendulum();
    d.blocks.push_back(mechdiagram::drawAngleSensor("pendulum/Sensor", d.joint1));
    Mechanism* m = compile(d.model, d.blocks);
    ASSERT_EQ(2, m->nbranches);
    ASSERT_EQ(2, m->branch[0]->njoints);
    Mechanism copy = *m;
    Branch branch = *m->branch[0], root = *m->branch[1];
    Branch* branches[2] = {&branch, &root};
    root.pred = &root;
    branch.pred = &root;
    copy.branch = branches;
    GeneralJointEngine joint = *upperJoint(m);
    Joint jointRecord = *m->branch[0]->joint[1];
    jointRecord.compile = &joint;
    Joint* joints[2] = {m->branch[0]->joint[0], &jointRecord};
    branch.joint = joints;
    Sensor sensor = *joint.sensor;
    joint.sensor = &sensor;
    NameArrayRead primitives = *joint.primitives;
    joint.primitives = &primitives;
    BodyEngine body = *m->branch[0]->body[1]->compile;
    Body bodyRecord = *m->branch[0]->body[1];
    bodyRecord.compile = &body;
    Body* bodies[2] = {m->branch[0]->body[0], &bodyRecord};
    branch.body = bodies;
    GetParam().spoil(&copy);
    std::string error;
    EXPECT_EQ(nullptr, kin::attach(&copy, kin::Settings(), error));
    EXPECT_EQ(std::string("Kinetra: ") + GetParam().message, error);
    ASSERT_EQ(1, copy.engineError->flag);
    EXPECT_STREQ("%s", copy.engineError->format);
    EXPECT_EQ(error, copy.engineError->arg[0]);
    copy.engineError->flag = 0;
    EXPECT_EQ(0, copy.engineData);
}

pmArrayRead kTwoValues = {0, 1, 2, nullptr};
int32_t kBeyond[1] = {1};
int32_t kTwoHinges[2] = {REVOLUTE, REVOLUTE};

INSTANTIATE_TEST_SUITE_P(
    Fields, SpoiledRecord,
    ::testing::Values(
        Spoiled{"NegativeBranchCount", [](Mechanism* m) { m->nbranches = -1; }, "the mechanism holds -1 branches"},
        Spoiled{"MassOfTwoValues", [](Mechanism* m) { m->branch[0]->body[1]->compile->mass = &kTwoValues; },
                "the mass of pendulum/Upper arm holds 2 values, not 1"},
        Spoiled{"MorePrimitivesThanAxes",
                [](Mechanism* m) {
                    upperJoint(m)->primitives->n = 2;
                    upperJoint(m)->primitives->type = kTwoHinges;
                },
                "the joint pendulum/Joint1 has 1 axes for 2 revolute and prismatic primitives"},
        Spoiled{"SensorBeyondThePrimitives", [](Mechanism* m) { upperJoint(m)->sensor->primitive = kBeyond; },
                "a sensor of pendulum/Joint1 reads primitive 1 of 1"},
        Spoiled{"BranchesInACircle", [](Mechanism* m) { m->branch[1]->pred = m->branch[0]; },
                "the branches hang from each other in a circle"},
        Spoiled{"JointOfAnotherRecordType", [](Mechanism* m) { m->branch[0]->joint[1]->type = SCREWJOINTTYPE; },
                "the joint pendulum/Joint1 has record type 1, which the stand-in does not simulate"}),
    [](const ::testing::TestParamInfo<Spoiled>& i) { return std::string(i.param.name); });

// The engine's data lives in the record and goes with the machine.
TEST_F(EngineRun, AttachedDataIsReleasedThroughDestroyEngine) {
    Mechanism* m = compile("swing", mechdiagram::drawChain("swing", 1));
    std::string error;
    kin::Simulation* s = kin::attach(m, kin::Settings(), error);
    ASSERT_NE(nullptr, s) << error;
    EXPECT_EQ(1, m->engineData);
    EXPECT_EQ(s, kin::attached(m));
    EXPECT_NE(0, getEngineFlag()) << "machines are told to release the engine's data";
    ASSERT_NE(nullptr, m->destroyEngine);
    m->destroyEngine(m);
    EXPECT_EQ(0, m->engineData);
    EXPECT_EQ(nullptr, kin::attached(m));
    getMechanismServices()->exports.setFlag(0);
}

// ---- The animation hook

// The hook as the machine view fills it: one pose record per body, and a step callback that
// keeps what the engine wrote.
struct ViewSide {
    static ViewSide* current;
    std::vector<std::vector<double>> positions, rotations;
    std::vector<double*> positionSlots, rotationSlots;
    double time = -1;
    std::vector<double> times;
    std::vector<std::vector<std::vector<double>>> frames;  // per step, per body: position
    std::vector<std::vector<double>> firstRotations;      // per step: the first moving body's
    int answer = 0;

    void fill(MachineAnimationHook* hook, std::size_t bodies, int format) {
        positions.assign(bodies, std::vector<double>(3, 0.0));
        rotations.assign(bodies, std::vector<double>(9, 0.0));
        for (std::size_t k = 0; k < bodies; ++k) {
            positionSlots.push_back(positions[k].data());
            rotationSlots.push_back(rotations[k].data());
        }
        hook->enabled = 1;
        hook->rotationFormat = format;
        hook->positions = positionSlots.data();
        hook->rotations = rotationSlots.data();
        hook->time = &time;
        hook->step = [](MachineAnimationHook*) {
            ViewSide& v = *current;
            v.times.push_back(v.time);
            v.frames.push_back(v.positions);
            return v.answer;
        };
        current = this;
    }
    void release(MachineAnimationHook* hook) {
        hook->enabled = 0;
        hook->positions = hook->rotations = nullptr;
        hook->time = nullptr;
    }
};
ViewSide* ViewSide::current = nullptr;

TEST_F(EngineRun, EveryRecordedStepPosesTheBodiesThroughTheHook) {
    mechdiagram::Diagram d = mechdiagram::drawPendulum();
    d.blocks.push_back(mechdiagram::drawInitialCondition("pendulum/IC", d.joint1, "R1", 1.0));
    Mechanism* m = compile(d.model, d.blocks);
    // The bodies in the machine's object order: the branches', each outermost first.
    std::vector<std::string> order;
    for (MechObj* o : [&] {
             pmu::list<MechObj*> list;
             machine->collectObjects(list);
             return list;
         }())
        if (o->getMechClass() == BODY) order.push_back(o->getFullName().c_str());
    ASSERT_EQ((std::vector<std::string>{"pendulum/Lower arm", "pendulum/Upper arm", "PermeatingBody"}), order);
    MachineAnimationHook* hook = machine->getAnimationHook();
    ASSERT_NE(nullptr, hook);
    ViewSide view;
    view.fill(hook, order.size(), 2);
    simulation.reset(new kin::Simulation(m, kin::Settings()));
    std::vector<std::vector<double>> angles;
    simulation->run(0.5, 100, [&] {
        angles.push_back({simulation->jointPositions("pendulum/Joint1")[0], simulation->jointPositions("pendulum/Joint2")[0]});
        const double q1 = angles.back()[0];
        // The upper arm turned by q1 about World z, column by column.
        const std::vector<double> turn = {std::cos(q1), std::sin(q1), 0, -std::sin(q1), std::cos(q1), 0, 0, 0, 1};
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(turn[i], view.rotations[1][i], 1e-12);
    });
    ASSERT_EQ((std::vector<double>{0, 0.1, 0.2, 0.3, 0.4, 0.5}).size(), view.times.size());
    for (std::size_t s = 0; s < view.times.size(); ++s) {
        EXPECT_NEAR(0.1 * static_cast<double>(s), view.times[s], 1e-12);
        const double q1 = angles[s][0], t2 = angles[s][0] + angles[s][1];
        const std::vector<double> upper = {0.5 * std::sin(q1), -0.5 * std::cos(q1), 0};
        const std::vector<double> lower = {std::sin(q1) + 0.5 * std::sin(t2), -std::cos(q1) - 0.5 * std::cos(t2), 0};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(lower[i], view.frames[s][0][i], 1e-12) << s;
            EXPECT_NEAR(upper[i], view.frames[s][1][i], 1e-12) << s;
            EXPECT_NEAR(0.0, view.frames[s][2][i], 1e-12) << "the World stays";
        }
    }
    EXPECT_GT(std::fabs(angles.back()[0] - 1.0), 0.1) << "the pendulum swings";
    // A view that answers an error stops the run at that step.
    view.answer = 1;
    EXPECT_THROW(simulation->run(1.0, 100), kin::EngineError);
    EXPECT_NEAR(0.6, simulation->time(), 1e-12);
    view.release(hook);
}

TEST_F(EngineRun, TheHookTakesRotationsAsAxisAndAngle) {
    std::vector<double> blocks = mechdiagram::drawChain("swing", 1);
    blocks.push_back(mechdiagram::drawInitialCondition("swing/IC", blocks[1], "R1", -0.75));
    Mechanism* m = compile("swing", blocks);
    ViewSide view;
    view.fill(machine->getAnimationHook(), 2, 1);
    simulation.reset(new kin::Simulation(m, kin::Settings()));
    simulation->run(0.0);
    // The arm turned 0.75 rad about -z.
    const std::vector<double> expected = {0, 0, -1, 0.75};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(expected[i], view.rotations[0][i], 1e-12);
    view.release(machine->getAnimationHook());
}

}  // namespace
