// Compiled machines moving under their own dynamics in the engine stand-in: pendulum periods
// against the closed form (the complete elliptic integral by the arithmetic-geometric mean),
// the double pendulum's energy and its angles against its equations of motion integrated by
// SUNDIALS CVODE, the loops of the four-bar and the slider-crank closed within the machine's
// assembly tolerance, arms and a loop hung from one ground each moving as its own closed form,
// a crank-rocker and the slider-crank started at crank angles all around the circle
// assembled as their closed forms say on the assembly drawn, the crank-rocker started by an
// initial condition on its cut knee and by more of them than its loop leaves free, and the
// slider-crank by its crank and slide together, the crank and slotted lever, whose prismatic cut
// turns with the lever, started, kept closed and stepped as its closed form and Lagrange's
// equation say, a body's mass and inertia read from the records, the joint sensors, the
// machine view's animation hook, and records the stand-in refuses, among them initial
// conditions the drawn assembly does not reach, that disagree, or that lie too far from the
// drawn pose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/kinetra.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/blocks/Ground.hpp"
#include "mech/blocks/IO.hpp"
#include "mech/data/EngineRecords.h"
#include "mech/data/MachineAnimationHook.h"
#include "mech/geometry/Primitive.hpp"
#include "mech/kernel/MechObj.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/testsupport/MachineMotion.hpp"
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

// A chain of n bars of 1 kg, 1 m long, CGs half-way, 1/12 kg m^2 about them, hinged end to end
// from a fixed pivot; absolute angles from hanging down (Lagrange's equations).
struct BarChain {
    int n = 3;
    // a(i, j): how far bar i's CG moves with bar j's angle.
    double a(int i, int j) const { return j < i ? 1.0 : j == i ? 0.5 : 0.0; }
    void rates(const double* y, double* dy) const {
        std::vector<double> M(static_cast<std::size_t>(n * n)), Q(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j) {
            double weight = 0;
            for (int i = 0; i < n; ++i) weight += a(i, j);
            Q[j] = -kGravity * weight * std::sin(y[j]);
            for (int k = 0; k < n; ++k) {
                double c = 0;
                for (int i = 0; i < n; ++i) c += a(i, j) * a(i, k);
                M[j * n + k] = c * std::cos(y[j] - y[k]) + (j == k ? 1.0 / 12 : 0.0);
                Q[j] -= c * std::sin(y[j] - y[k]) * y[n + k] * y[n + k];
            }
        }
        // Gaussian elimination; M is symmetric positive definite.
        for (int p = 0; p < n; ++p)
            for (int r = p + 1; r < n; ++r) {
                const double f = M[r * n + p] / M[p * n + p];
                for (int k = p; k < n; ++k) M[r * n + k] -= f * M[p * n + k];
                Q[r] -= f * Q[p];
            }
        for (int r = n - 1; r >= 0; --r) {
            double v = Q[r];
            for (int k = r + 1; k < n; ++k) v -= M[r * n + k] * dy[n + k];
            dy[n + r] = v / M[r * n + r];
        }
        for (int j = 0; j < n; ++j) dy[j] = y[n + j];
    }
};

// The slider-crank of the test diagrams (crank c and rod r long, bars of 1 kg and 1/12 kg m^2,
// a slider of 0.5 kg) by the crank's angle phi from World x: Lagrange's equation
// M(phi) phi'' + (sum m x' . x'' + I psi' psi'') phi'^2 + V'(phi) = 0, with the CGs x and the
// rod's angle psi and their derivatives along phi in closed form.
struct SliderCrankMotion {
    double c = 0.5, r = 1.5;
    void rates(const double* y, double* dy) const {
        const double s = std::sin(y[0]), co = std::cos(y[0]);
        const double D = std::sqrt(r * r - c * c * s * s), D1 = -c * c * s * co / D;
        const double D2 = -c * c * (co * co - s * s) / D - std::pow(c * c * s * co, 2) / (D * D * D);
        const double x1 = -c * s + D1, x2 = -c * co + D2;      // the slider's x', x''
        const double psi1 = -c * co / D, psi2 = c * s / D + c * co * D1 / (D * D);
        // The CGs' derivatives: crank, rod, slider (x then y), and the masses.
        const double d1[3][2] = {{-c / 2 * s, c / 2 * co}, {(-c * s + x1) / 2, c / 2 * co}, {x1, 0}};
        const double d2[3][2] = {{-c / 2 * co, -c / 2 * s}, {(-c * co + x2) / 2, -c / 2 * s}, {x2, 0}};
        const double m[3] = {1, 1, 0.5}, I = 1.0 / 12;
        double M = I + I * psi1 * psi1, C = I * psi1 * psi2, V = 0;
        for (int b = 0; b < 3; ++b) {
            M += m[b] * (d1[b][0] * d1[b][0] + d1[b][1] * d1[b][1]);
            C += m[b] * (d1[b][0] * d2[b][0] + d1[b][1] * d2[b][1]);
            V += m[b] * kGravity * d1[b][1];
        }
        dy[0] = y[1];
        dy[1] = -(C * y[1] * y[1] + V) / M;
    }
};

// The crank and slotted lever of the test diagrams (crank r, ground d, bars of 1 kg and
// 1/12 kg m^2 about their CGs, the lever's half-way along the length it is drawn, a block of
// 0.5 kg and 0.5/12 kg m^2 on the crank's pin) by the crank's angle phi from World x: Lagrange's
// equation M(phi) phi'' + M'(phi) phi'^2 / 2 + V'(phi) = 0, where the block and the lever turn
// with the lever's angle psi, psi' = (r^2 + r d cos(phi)) / reach^2 along phi and
// psi'' = r d sin(phi) (r^2 - d^2) / reach^4.
struct SlottedLeverMotion {
    mechdiagram::SlottedLever drawn;
    void rates(const double* y, double* dy) const {
        const double r = drawn.crank, d = drawn.ground, half = drawn.reach(drawn.kDrawn) / 2;
        const double s = std::sin(y[0]), c = std::cos(y[0]), reach2 = r * r + d * d + 2 * r * d * c;
        const double psi = std::atan2(r * s, r * c + d);
        const double psi1 = (r * r + r * d * c) / reach2, psi2 = r * d * s * (r * r - d * d) / (reach2 * reach2);
        // The block and the lever turning about the lever's pivot.
        const double turning = 0.5 / 12 + 1.0 / 12 + half * half;
        const double M = 1.0 / 12 + r * r / 4 + 0.5 * r * r + turning * psi1 * psi1;
        const double M1 = 2 * turning * psi1 * psi2;
        const double V1 = kGravity * ((r / 2 + 0.5 * r) * c + half * std::cos(psi) * psi1);
        dy[0] = y[1];
        dy[1] = -(0.5 * M1 * y[1] * y[1] + V1) / M;
    }
};

// The equations of motion of a machine of one or more coordinates: the rates of its state
// (coordinates, then their rates).
using Rates = std::function<void(const double* y, double* dy)>;

int machineRates(sunrealtype, N_Vector y, N_Vector dy, void* user) {
    (*static_cast<const Rates*>(user))(N_VGetArrayPointer(y), N_VGetArrayPointer(dy));
    return 0;
}

// The state at time end from y0, by CVODE's BDF at relative and absolute tolerance 1e-12.
std::vector<double> integrated(Rates rates, const std::vector<double>& y0, double end) {
    const auto n = static_cast<sunindextype>(y0.size());
    SUNContext context;
    SUNContext_Create(nullptr, &context);
    N_Vector y = N_VNew_Serial(n, context);
    for (sunindextype i = 0; i < n; ++i) NV_Ith_S(y, i) = y0[static_cast<std::size_t>(i)];
    void* cvode = CVodeCreate(CV_BDF, context);
    CVodeInit(cvode, machineRates, 0.0, y);
    CVodeSStolerances(cvode, 1e-12, 1e-12);
    CVodeSetUserData(cvode, &rates);
    CVodeSetMaxNumSteps(cvode, 1000000);
    SUNMatrix A = SUNDenseMatrix(n, n, context);
    SUNLinearSolver solver = SUNLinSol_Dense(y, A, context);
    CVodeSetLinearSolver(cvode, solver, A);
    sunrealtype t = 0;
    const int status = CVode(cvode, end, y, &t, CV_NORMAL);
    std::vector<double> out(N_VGetArrayPointer(y), N_VGetArrayPointer(y) + n);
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
        // Every caller reads the record: without one the test ends here, not in a crash.
        if (!machine->getMechanism()) throw std::runtime_error("no engine record was built: " + error);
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
    const std::vector<double> reference = integrated([&](const double* y, double* dy) { p.rates(y, dy); }, y0, 1.0);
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
        for (const kin::CutResidual& r : simulation->cutResiduals()) worst = std::max(worst, r.distance);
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
        worst = std::max(worst, simulation->cutResiduals()[0].distance);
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
// hold). Under a gravity that would swing it, the arm stays where it was drawn.
// Held by a second ground or by the ground the hinge is on alike.
class LockedArm : public EngineRun, public ::testing::WithParamInterface<bool> {};

TEST_P(LockedArm, ACutJointThatFreesNoCommonAxisHoldsTheBodyStill) {
    const std::vector<double> blocks = mechdiagram::drawLockedArm(GetParam());
    kin::Settings settings;
    settings.gravity[0] = 5.0;
    simulation.reset(new kin::Simulation(compile("locked", blocks), settings));
    ASSERT_EQ(1, machine->getMechanism()->nconstraints);
    simulation->run(2.0);
    EXPECT_NEAR(0.0, simulation->jointPositions("locked/Hinge")[0], 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Grounds, LockedArm, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "HingeAndLockOnOneGround" : "LockOnASecondGround");
                         });

// ---- Grounds carrying several joints

struct ArmsDrawn {
    const char* name;
    bool onePort;          // the hinges on a line from the ground's one port, else a port each
    bool environmentLast;  // an environment block drawn on the ground after the hinges
};

void PrintTo(const ArmsDrawn& c, std::ostream* os) { *os << c.name; }

class ArmsOnOneGround : public EngineRun, public ::testing::WithParamInterface<ArmsDrawn> {};

// Two arms hinged to one ground and released at different amplitudes swing each with the
// period of its own amplitude: nothing of one reaches the other through the world.
TEST_P(ArmsOnOneGround, SwingEachWithThePeriodOfItsOwnAmplitude) {
    mechdiagram::ArmsOnGround d = mechdiagram::drawArmsOnGround("arms", 2, GetParam().onePort);
    if (GetParam().environmentLast) d.blocks.push_back(mechdiagram::drawEnvironment("arms/Env", d.ground));
    const double amplitudes[2] = {0.5, 2.0};
    for (int k = 0; k < 2; ++k)
        d.blocks.push_back(mechdiagram::drawInitialCondition("arms/IC" + std::to_string(k + 1), d.arms[k].hinge, "R1",
                                                             amplitudes[k]));
    start("arms", d.blocks);
    EXPECT_EQ(3, simulation->bodyCount()) << "both arms and the world";
    std::vector<double> t, q[2];
    simulation->run(10.0, 1, [&] {
        t.push_back(simulation->time());
        for (int k = 0; k < 2; ++k)
            q[k].push_back(simulation->jointPositions("arms/Arm" + std::to_string(k + 1) + " hinge")[0]);
    });
    const double L = equivalentLength(1.0, 1.0 / 12);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(amplitudes[k], q[k].front());
        EXPECT_NEAR(period(L, amplitudes[k]), measuredPeriod(t, q[k]), 1e-6 * period(L, amplitudes[k])) << "arm " << k + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Drawings, ArmsOnOneGround,
                         ::testing::Values(ArmsDrawn{"OneLineBranchingToBothHinges", true, false},
                                           ArmsDrawn{"APortForEachHinge", false, false},
                                           ArmsDrawn{"EnvironmentDrawnAfterTheHinges", true, true}),
                         [](const ::testing::TestParamInfo<ArmsDrawn>& i) { return std::string(i.param.name); });

// The parallelogram's left ground, the root with the machine's environment block, also carries
// a pendulum: the loop stays closed and swings as its closed form, the pendulum as its own.
TEST_F(EngineRun, AGroundCarryingALoopAndAPendulumMovesEachAsItsClosedForm) {
    mechdiagram::FourBar f = mechdiagram::drawFourBar(3, -1, "Forward dynamics");
    const mechdiagram::HungArm pendulum = mechdiagram::hangArm(f.model, "Pendulum", f.groundPorts[0]);
    const double phi = 1.0, swing = 1.2;
    f.blocks.insert(f.blocks.end(),
                    {pendulum.hinge, pendulum.arm,
                     mechdiagram::drawInitialCondition("fourbar/IC1", f.joints[0], "R1", phi),
                     mechdiagram::drawInitialCondition("fourbar/IC2", f.joints[1], "R1", phi),
                     mechdiagram::drawInitialCondition("fourbar/IC3", f.joints[2], "R1", -phi),
                     mechdiagram::drawInitialCondition("fourbar/IC4", pendulum.hinge, "R1", swing)});
    start(f.model, f.blocks);
    ASSERT_EQ(f.grounds[0], machine->getRootGround()->getHandle());
    const double tolerance = machine->getMechanism()->data->linearAssemblyTolerance;
    std::vector<double> t, crank, arm;
    double worst = 0;
    simulation->run(6.0, 1, [&] {
        t.push_back(simulation->time());
        crank.push_back(simulation->jointPositions("fourbar/Left pivot")[0]);
        arm.push_back(simulation->jointPositions("fourbar/Pendulum hinge")[0]);
        for (const kin::CutResidual& r : simulation->cutResiduals()) worst = std::max(worst, r.distance);
    });
    EXPECT_LT(worst, tolerance);
    EXPECT_NEAR(period(5.0 / 6.0, phi), measuredPeriod(t, crank), 1e-5);
    const double L = equivalentLength(1.0, 1.0 / 12);
    EXPECT_NEAR(period(L, swing), measuredPeriod(t, arm), 1e-6 * period(L, swing));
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
    ASSERT_EQ(nullptr, kin::attach(&copy, kin::Settings(), error));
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

// ---- Energy and momentum from the bodies' motion

using mechtest::bar;
using mechtest::Inertial;
using mechtest::Motion;
using mechtest::motionOf;

const std::vector<Inertial> kFourBarBars = {bar("fourbar/Left crank", 1), bar("fourbar/Right crank", 1),
                                           bar("fourbar/Coupler", 1)};

// ---- Assembly

struct Assembly {
    const char* name;
    double couplerEnd;  // x of the coupler's frame at the cut joint (1: a parallelogram)
    bool crankIc;       // an initial condition on the left pivot alone, at angle and rate
    double angle, rate;
    double startGap;    // the cut joint's frames' distance at the start, m
};

void PrintTo(const Assembly& c, std::ostream* os) { *os << c.name; }

class AssembledFourBar : public EngineRun, public ::testing::WithParamInterface<Assembly> {};

// The four-bar with its loop cut at the right knee: given its crank's angle and rate alone, it
// starts as the parallelogram at them, seen so by the hook and the sensor, and keeps the
// energy of that machine (its cranks of 1/3 kg m^2 about the pivots and its coupler moving
// as a point mass: 5/6 rate^2 - 2 g cos(angle)). A loop drawn open within the assembly
// tolerance starts as drawn.
TEST_P(AssembledFourBar, StartsClosedAtItsInitialConditionsAndKeepsItsEnergy) {
    const Assembly& c = GetParam();
    mechdiagram::FourBar f = mechdiagram::drawFourBar(3);
    fm::setDialogNumbers(f.coupler, "CS2Pos", {c.couplerEnd, -1, 0});
    if (c.crankIc) f.blocks.push_back(mechdiagram::drawInitialCondition("fourbar/IC", f.joints[0], "R1", c.angle, c.rate));
    f.blocks.push_back(mechdiagram::drawAngleSensor("fourbar/Sensor", f.joints[1], "R1", true));
    Mechanism* m = compile(f.model, f.blocks);
    simulation.reset(new kin::Simulation(m, kin::Settings()));
    const double tolerance = m->data->linearAssemblyTolerance;
    ViewSide view;
    view.fill(machine->getAnimationHook(), static_cast<std::size_t>(simulation->bodyCount()), 2);
    const double energy = 5.0 / 6.0 * c.rate * c.rate - 2 * kGravity * std::cos(c.angle);
    double drift = 0, worst = 0, turned = 0;
    bool first = true;
    simulation->run(3.0, 1, [&] {
        const std::vector<kin::CutResidual> cut = simulation->cutResiduals();
        ASSERT_EQ(1u, cut.size());
        EXPECT_EQ("fourbar/Right knee", cut[0].joint);
        worst = std::max(worst, cut[0].distance);
        drift = std::max(drift, std::fabs(motionOf(*simulation, kFourBarBars).energy - energy));
        turned = std::max(turned, std::fabs(simulation->jointPositions("fourbar/Left pivot")[0] - c.angle));
        if (!first) return;
        first = false;
        EXPECT_NEAR(c.startGap, cut[0].distance, 1e-9);
        EXPECT_NEAR(0.0, cut[0].angle, 1e-12);
        EXPECT_EQ(c.angle, simulation->jointPositions("fourbar/Left pivot")[0]) << "the crank keeps its angle";
        const std::map<std::string, std::vector<double>> at = mechdiagram::parallelogram(c.angle);
        const std::map<std::string, std::vector<double>> rates = mechdiagram::parallelogram(c.rate);
        for (const char* joint : {"fourbar/Left pivot", "fourbar/Right pivot", "fourbar/Left knee"}) {
            EXPECT_NEAR(at.at(joint)[0], simulation->jointPositions(joint)[0], 1e-9) << joint;
            EXPECT_NEAR(rates.at(joint)[0], simulation->jointVelocities(joint)[0], 1e-9) << joint;
        }
        const std::vector<kin::SensorReading> sensed = simulation->sensorReadings();
        ASSERT_EQ(2u, sensed.size());
        EXPECT_NEAR(c.angle * 180 / M_PI, sensed[0].value, 1e-7) << "the right pivot's sensor";
        EXPECT_NEAR(c.rate * 180 / M_PI, sensed[1].value, 1e-7);
        // The hook poses the coupler's CG at the parallelogram's.
        const std::vector<double> coupler = {0.5 + std::sin(c.angle), -std::cos(c.angle), 0};
        int found = 0;
        for (const std::vector<double>& p : view.positions)
            if (std::fabs(p[0] - coupler[0]) + std::fabs(p[1] - coupler[1]) + std::fabs(p[2]) < 1e-9) ++found;
        EXPECT_EQ(1, found) << "the hook's first pose is the assembled one";
    });
    view.release(machine->getAnimationHook());
    if (c.crankIc) {
        EXPECT_GT(turned, 0.2) << "it swings";
    }
    EXPECT_LT(worst, tolerance);
    // Semi-implicit Euler at 1 ms keeps the energy of the assembled machine within 20 mJ.
    EXPECT_LT(drift, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Loops, AssembledFourBar,
                         ::testing::Values(Assembly{"CrankAlone", 1.0, true, 0.3, 0.0, 0.0},
                                           Assembly{"CrankWithRate", 1.0, true, 0.3, 2.0, 0.0},
                                           Assembly{"OpenWithinTolerance", 1.0005, false, 0.0, 0.0, 5e-4}),
                         [](const ::testing::TestParamInfo<Assembly>& i) { return std::string(i.param.name); });

// How far an angle that angleAt gives at the crank's angle turns while the crank turns from
// one angle to another, followed in steps small enough to count its whole turns.
double followed(const std::function<double(double)>& angleAt, double from, double to) {
    const int steps = 4000;
    double turned = 0, last = angleAt(from);
    for (int k = 1; k <= steps; ++k) {
        const double now = angleAt(from + (to - from) * k / steps);
        turned += std::remainder(now - last, 2 * M_PI);
        last = now;
    }
    return turned;
}

struct CrankStart {
    const char* name;
    double angle;  // the crank's initial condition, rad from the drawn pose
};

void PrintTo(const CrankStart& c, std::ostream* os) { *os << c.name; }

const CrankStart kCrankStarts[] = {{"BackMoreThanATurn", -8.0}, {"BackNearlyHalfATurn", -3.0}, {"Back2p8", -2.8},
                                   {"Back2", -2.0},           {"Back1", -1.0},              {"On0p5", 0.5},
                                   {"On1", 1.0},              {"On1p2", 1.2},               {"On1p5", 1.5},
                                   {"On2p5", 2.5},            {"On3", 3.0},                 {"OnMoreThanATurn", 7.5},
                                   {"SixteenTurnsOn", 100.0}};

std::string crankStartName(const ::testing::TestParamInfo<CrankStart>& i) { return i.param.name; }

class CrankRockerAssembly : public EngineRun, public ::testing::WithParamInterface<CrankStart> {};

// A crank-rocker drawn closed with its crank at 60 deg, its crank alone started elsewhere at
// rest: the coupler and the rocker take the angles the closed form of the assembly drawn gives
// (the law of cosines in the triangle of coupler, rocker and the crank pin's line to the
// rocker's ground), each in the turn the crank's motion from the drawn pose brings it to, and
// the sensor reads the same.
TEST_P(CrankRockerAssembly, ClosesOnTheAssemblyDrawn) {
    const double q = GetParam().angle;
    mechdiagram::Linkage l = mechdiagram::drawLinkage();
    l.blocks.push_back(mechdiagram::drawInitialCondition("linkage/IC", l.joints[0], "R1", q));
    l.blocks.push_back(mechdiagram::drawAngleSensor("linkage/Sensor", l.joints[2]));
    start(l.model, l.blocks);
    auto coupler = [&](double phi) {
        double a[2], b[2];
        EXPECT_TRUE(l.pins(phi, a, b));
        return std::atan2(b[1] - a[1], b[0] - a[0]);
    };
    auto rocker = [&](double phi) {
        double a[2], b[2];
        l.pins(phi, a, b);
        return std::atan2(b[1], b[0] - l.ground);
    };
    const double rockerTurn = followed(rocker, l.angle, l.angle + q);
    const double pinTurn = followed(coupler, l.angle, l.angle + q) - q;
    EXPECT_EQ(q, simulation->jointPositions("linkage/Crank pivot")[0]);
    EXPECT_NEAR(rockerTurn, simulation->jointPositions("linkage/Rocker pivot")[0], 1e-9);
    EXPECT_NEAR(pinTurn, simulation->jointPositions("linkage/Crank pin")[0], 1e-9);
    const std::vector<kin::SensorReading> sensed = simulation->sensorReadings();
    ASSERT_EQ(1u, sensed.size());
    EXPECT_NEAR(pinTurn * 180 / M_PI, sensed[0].value, 1e-7);
    EXPECT_LT(simulation->cutResiduals()[0].distance, 1e-9);
    // The rocker's pin where the closed form puts it.
    double a[2], b[2], cg[3], rotation[9];
    ASSERT_TRUE(l.pins(l.angle + q, a, b));
    simulation->bodyPose("linkage/Rocker", cg, rotation);
    EXPECT_NEAR((l.ground + b[0]) / 2, cg[0], 1e-9);
    EXPECT_NEAR(b[1] / 2, cg[1], 1e-9);
}

INSTANTIATE_TEST_SUITE_P(CrankAngles, CrankRockerAssembly, ::testing::ValuesIn(kCrankStarts), crankStartName);

class SliderCrankAssembly : public EngineRun, public ::testing::WithParamInterface<CrankStart> {};

// The slider-crank's slider at x = c cos(phi) + sqrt(r^2 - c^2 sin(phi)^2) and its rod at the
// angle whose sine is -c sin(phi) / r, with the crank at phi.
double sliderAt(const mechdiagram::SliderCrank& c, double phi) {
    return c.crank * std::cos(phi) + std::sqrt(c.rod * c.rod - std::pow(c.crank * std::sin(phi), 2));
}
double rodAt(const mechdiagram::SliderCrank& c, double phi) { return std::asin(-c.crank * std::sin(phi) / c.rod); }
// The slide's place from the drawn pose.
double slideAt(const mechdiagram::SliderCrank& c, double phi) { return sliderAt(c, phi) - sliderAt(c, c.angle); }

// The slider-crank drawn at 1 rad, its crank started elsewhere at rest: the slider where
// x = c cos(phi) + sqrt(r^2 - c^2 sin(phi)^2) puts it and the rod at the angle whose sine is
// -c sin(phi) / r, its pin's coordinate in the turn the crank's motion brings it to.
TEST_P(SliderCrankAssembly, ClosesOnTheAssemblyDrawn) {
    const double q = GetParam().angle;
    mechdiagram::SliderCrank c = mechdiagram::drawSliderCrank();
    c.blocks.push_back(mechdiagram::drawInitialCondition("slidercrank/IC", c.pivot, "R1", q));
    c.blocks.push_back(mechdiagram::drawAngleSensor("slidercrank/Sensor", c.rodPin));
    start(c.model, c.blocks);
    auto slider = [&](double phi) { return sliderAt(c, phi); };
    auto rod = [&](double phi) { return rodAt(c, phi); };
    const double phi = c.angle + q;
    const double pin = rod(phi) - rod(c.angle) - q;
    EXPECT_EQ(q, simulation->jointPositions("slidercrank/Crank pivot")[0]);
    EXPECT_NEAR(slider(phi) - slider(c.angle), simulation->jointPositions("slidercrank/Slide")[0], 1e-9);
    EXPECT_NEAR(pin, simulation->jointPositions("slidercrank/Rod pin")[0], 1e-9);
    const std::vector<kin::SensorReading> sensed = simulation->sensorReadings();
    ASSERT_EQ(1u, sensed.size());
    EXPECT_NEAR(pin * 180 / M_PI, sensed[0].value, 1e-7);
    EXPECT_LT(simulation->cutResiduals()[0].distance, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(CrankAngles, SliderCrankAssembly, ::testing::ValuesIn(kCrankStarts), crankStartName);

// The slider-crank started with its slider elsewhere on its stroke, at rest: the crank at the
// angle whose cosine is (x^2 + c^2 - r^2) / (2 x c), on the side of the rail it was drawn on.
TEST_F(EngineRun, TheSliderCrankStartedAlongItsStrokeClosesOnTheAssemblyDrawn) {
    for (double slide : {-0.7, -0.5, 0.25, 0.289}) {
        mechdiagram::SliderCrank c = mechdiagram::drawSliderCrank();
        c.blocks.push_back(mechdiagram::drawInitialCondition("slidercrank/IC", c.slide, "P1", slide));
        start(c.model, c.blocks);
        const double x = c.sliderX() + slide;
        const double phi = std::acos((x * x + c.crank * c.crank - c.rod * c.rod) / (2 * x * c.crank));
        EXPECT_EQ(slide, simulation->jointPositions("slidercrank/Slide")[0]);
        EXPECT_NEAR(phi - c.angle, simulation->jointPositions("slidercrank/Crank pivot")[0], 1e-9) << slide;
        simulation.reset();
        machine.reset();
        fm::reset();
    }
}

// ---- Initial conditions on a cut joint, and on more joints of a loop than it leaves free

// The slope of an angle that angleAt gives at the crank's angle phi, by central differences.
double slopeAt(const std::function<double(double)>& angleAt, double phi) {
    const double h = 1e-5;
    return std::remainder(angleAt(phi + h) - angleAt(phi - h), 2 * M_PI) / (2 * h);
}

// The crank-rocker's joints where its closed form puts them with the crank at phi (rad from
// World x) turning at rate, each angle in the turn the crank's motion from the drawn pose brings
// it to; its knee, the cut joint, turned as far from the drawn pose between the coupler's and
// the rocker's poses and as fast between their angular velocities.
void expectCrankRockerAt(const kin::Simulation& s, const mechdiagram::Linkage& l, double phi, double rate) {
    const double drawn = l.angle;
    const std::function<double(double)> rocker = [&](double p) { return l.rockerDirection(p); };
    const std::function<double(double)> coupler = [&](double p) { return l.couplerDirection(p); };
    EXPECT_NEAR(phi - drawn, s.jointPositions("linkage/Crank pivot")[0], 1e-9);
    EXPECT_NEAR(followed(rocker, drawn, phi), s.jointPositions("linkage/Rocker pivot")[0], 1e-9);
    EXPECT_NEAR(followed(coupler, drawn, phi) - (phi - drawn), s.jointPositions("linkage/Crank pin")[0], 1e-9);
    EXPECT_NEAR(rate, s.jointVelocities("linkage/Crank pivot")[0], 1e-9);
    EXPECT_NEAR(slopeAt(rocker, phi) * rate, s.jointVelocities("linkage/Rocker pivot")[0], 1e-7);
    EXPECT_NEAR((slopeAt(coupler, phi) - 1) * rate, s.jointVelocities("linkage/Crank pin")[0], 1e-7);
    double cg[3], c[9], r[9], v[3], wc[3], wr[3];
    s.bodyPose("linkage/Coupler", cg, c);
    s.bodyPose("linkage/Rocker", cg, r);
    const double turned = std::atan2(r[3], r[0]) - std::atan2(c[3], c[0]);
    EXPECT_NEAR(0.0, std::remainder(l.knee(phi) - l.knee(drawn) - turned, 2 * M_PI), 1e-9) << "the knee";
    s.bodyVelocity("linkage/Coupler", v, wc);
    s.bodyVelocity("linkage/Rocker", v, wr);
    EXPECT_NEAR((slopeAt(rocker, phi) - slopeAt(coupler, phi)) * rate, wr[2] - wc[2], 1e-7) << "the knee's rate";
    EXPECT_LT(s.cutResiduals()[0].distance, 1e-9);
}

struct LoopStart {
    const char* name;
    // Draws initial conditions on the crank-rocker's joints (crank pivot, rocker pivot, crank
    // pin, rocker pin: the knee, which is cut) and says where the crank then starts: its angle
    // from World x and its rate.
    std::function<void(mechdiagram::Linkage& l, double& phi, double& rate)> draw;
};

void PrintTo(const LoopStart& c, std::ostream* os) { *os << c.name; }

class CrankRockerConditions : public EngineRun, public ::testing::WithParamInterface<LoopStart> {};

// Initial conditions on the cut knee alone, or on the knee and the joints of the tree together,
// or on more joints than the loop leaves free where they agree: the crank-rocker starts where
// and as fast as its closed form puts it, the conditions held.
TEST_P(CrankRockerConditions, StartWhereTheClosedFormPutsTheLinkage) {
    mechdiagram::Linkage l = mechdiagram::drawLinkage();
    double phi = l.angle, rate = 0;
    GetParam().draw(l, phi, rate);
    ASSERT_TRUE(std::isfinite(phi));
    start(l.model, l.blocks);
    expectCrankRockerAt(*simulation, l, phi, rate);
}

// The initial condition block on joint k of the linkage at angle and rate.
void condition(mechdiagram::Linkage& l, int k, double angle, double rate = 0) {
    l.blocks.push_back(
        mechdiagram::drawInitialCondition("linkage/IC" + std::to_string(k), l.joints[k], "R1", angle, rate));
}

// The rocker's turn from the drawn pose, and its rate, with the crank at phi turning at rate.
double rockerTurn(const mechdiagram::Linkage& l, double phi) {
    return followed([&](double p) { return l.rockerDirection(p); }, l.angle, phi);
}
double rockerRate(const mechdiagram::Linkage& l, double phi, double rate) {
    return slopeAt([&](double p) { return l.rockerDirection(p); }, phi) * rate;
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, CrankRockerConditions,
    ::testing::Values(
        LoopStart{"KneeTurned",
                  [](mechdiagram::Linkage& l, double& phi, double&) {
                      condition(l, 3, 0.2);
                      phi = l.crankAtKnee(0.2);
                  }},
        LoopStart{"KneeTurnedBack",
                  [](mechdiagram::Linkage& l, double& phi, double&) {
                      condition(l, 3, -0.3);
                      phi = l.crankAtKnee(-0.3);
                  }},
        LoopStart{"KneeSpun",
                  [](mechdiagram::Linkage& l, double& phi, double& rate) {
                      condition(l, 3, 0, 2);
                      rate = l.crankRate(phi, 2);
                  }},
        LoopStart{"KneeTurnedAndSpun",
                  [](mechdiagram::Linkage& l, double& phi, double& rate) {
                      condition(l, 3, 0.2, 1);
                      phi = l.crankAtKnee(0.2);
                      rate = l.crankRate(phi, 1);
                  }},
        LoopStart{"CrankAndKneeAgreeing",
                  [](mechdiagram::Linkage& l, double& phi, double& rate) {
                      phi = l.angle + 0.5;
                      rate = 1;
                      condition(l, 0, 0.5, 1);
                      condition(l, 3, l.knee(phi) - l.knee(l.angle), 1 / l.crankRate(phi, 1));
                  }},
        LoopStart{"CrankAndRockerAgreeing",
                  [](mechdiagram::Linkage& l, double& phi, double&) {
                      phi = l.angle + 0.5;
                      condition(l, 0, 0.5);
                      condition(l, 1, rockerTurn(l, phi));
                  }},
        LoopStart{"CrankAndRockerAgreeingAtSpeed",
                  [](mechdiagram::Linkage& l, double& phi, double& rate) {
                      phi = l.angle - 2.5;
                      rate = -1.5;
                      condition(l, 0, -2.5, rate);
                      condition(l, 1, rockerTurn(l, phi), rockerRate(l, phi, rate));
                  }},
        LoopStart{"EveryJointAgreeing",
                  [](mechdiagram::Linkage& l, double& phi, double&) {
                      phi = l.angle + 4.0;
                      condition(l, 0, 4.0);
                      condition(l, 1, rockerTurn(l, phi));
                      condition(l, 2,
                                followed([&](double p) { return l.couplerDirection(p); }, l.angle, phi) - 4.0);
                      condition(l, 3, followed([&](double p) { return l.knee(p); }, l.angle, phi));
                  }}),
    [](const ::testing::TestParamInfo<LoopStart>& i) { return std::string(i.param.name); });

// The slider-crank's crank and slide given together where they agree, around the circle, at
// rest and moving: both keep them, and the rod's pin takes the angle of the closed form. Where
// the slide passes the end of its stroke on the way the crank carries it there.
TEST_F(EngineRun, TheSliderCranksCrankAndSlideGivenTogetherCloseOnTheAssemblyDrawn) {
    for (double q : {0.6, 2.0, -1.5, -4.0}) {
        mechdiagram::SliderCrank c = mechdiagram::drawSliderCrank();
        auto rod = [&](double phi) { return rodAt(c, phi); };
        const double phi = c.angle + q, rate = 0.5 * q, h = 1e-6;
        const double slide = slideAt(c, phi);
        const double slideRate = (sliderAt(c, phi + h) - sliderAt(c, phi - h)) / (2 * h) * rate;
        c.blocks.push_back(mechdiagram::drawInitialCondition("slidercrank/IC1", c.pivot, "R1", q, rate));
        c.blocks.push_back(mechdiagram::drawInitialCondition("slidercrank/IC2", c.slide, "P1", slide, slideRate));
        start(c.model, c.blocks);
        EXPECT_EQ(q, simulation->jointPositions("slidercrank/Crank pivot")[0]);
        EXPECT_EQ(slide, simulation->jointPositions("slidercrank/Slide")[0]);
        EXPECT_NEAR(rod(phi) - rod(c.angle) - q, simulation->jointPositions("slidercrank/Rod pin")[0], 1e-9) << q;
        EXPECT_NEAR((rod(phi + h) - rod(phi - h)) / (2 * h) * rate - rate,
                    simulation->jointVelocities("slidercrank/Rod pin")[0], 1e-7)
            << q;
        EXPECT_LT(simulation->cutResiduals()[0].distance, 1e-9);
        simulation.reset();
        machine.reset();
        fm::reset();
    }
}

// The slider-crank cut at its slide, the slide given an initial place and rate: the crank at
// the angle whose cosine is (x^2 + c^2 - r^2) / (2 x c), on the side of the rail it was drawn
// on, turning at the slide's rate over the slope of x = c cos(phi) + sqrt(r^2 - c^2 sin(phi)^2).
TEST_F(EngineRun, TheSliderCrankCutAtItsSlideStartsWhereTheSlidesInitialConditionPutsIt) {
    for (double slide : {-0.5, 0.25}) {
        mechdiagram::SliderCrank c = mechdiagram::drawSliderCrank(0.5, 1.5, 1.0, true);
        c.blocks.push_back(mechdiagram::drawInitialCondition("slidercrank/IC", c.slide, "P1", slide, 0.3));
        start(c.model, c.blocks);
        const double x = c.sliderX() + slide, h = 1e-6;
        const double phi = std::acos((x * x + c.crank * c.crank - c.rod * c.rod) / (2 * x * c.crank));
        EXPECT_NEAR(phi - c.angle, simulation->jointPositions("slidercrank/Crank pivot")[0], 1e-9) << slide;
        EXPECT_NEAR(0.3 / ((sliderAt(c, phi + h) - sliderAt(c, phi - h)) / (2 * h)),
                    simulation->jointVelocities("slidercrank/Crank pivot")[0], 1e-7)
            << slide;
        double cg[3], rotation[9], v[3], w[3];
        simulation->bodyPose("slidercrank/Slider", cg, rotation);
        EXPECT_NEAR(x, cg[0], 1e-9);
        simulation->bodyVelocity("slidercrank/Slider", v, w);
        EXPECT_NEAR(0.3, v[0], 1e-7);
        simulation.reset();
        machine.reset();
        fm::reset();
    }
}

// The crank-rocker cut at its crank pin instead of its knee, the pin given an initial
// condition of more than a turn back: the crank turns on until the coupler's turn less the
// crank's, followed from the drawn pose, is the pin's (found by bisection on the closed form),
// and the rocker's pin is where the closed form puts it.
TEST_F(EngineRun, ACutJointsInitialConditionCountsItsWholeTurns) {
    mechdiagram::Linkage l = mechdiagram::drawLinkage();
    fm::setDialogText(l.joints[3], "CutJoint", "off");
    fm::setDialogText(l.joints[2], "CutJoint", "on");
    const double pin = -7.0;
    condition(l, 2, pin);
    start(l.model, l.blocks);
    ASSERT_EQ("linkage/Crank pin", simulation->cutResiduals()[0].joint);
    auto pinAt = [&](double phi) {
        return followed([&](double p) { return l.couplerDirection(p); }, l.angle, phi) - (phi - l.angle);
    };
    double low = l.angle, high = l.angle + 10;
    for (int k = 0; k < 60; ++k) (pinAt(0.5 * (low + high)) > pin ? low : high) = 0.5 * (low + high);
    const double phi = 0.5 * (low + high);
    EXPECT_NEAR(phi - l.angle, simulation->jointPositions("linkage/Crank pivot")[0], 1e-8);
    EXPECT_NEAR(rockerTurn(l, phi), simulation->jointPositions("linkage/Rocker pivot")[0], 1e-8);
    double a[2], b[2], cg[3], rotation[9];
    ASSERT_TRUE(l.pins(phi, a, b));
    simulation->bodyPose("linkage/Rocker", cg, rotation);
    EXPECT_NEAR((l.ground + b[0]) / 2, cg[0], 1e-8);
    EXPECT_NEAR(b[1] / 2, cg[1], 1e-8);
}

// ---- A prismatic cut on a lever that turns

// The crank and slotted lever with its crank at phi (World angle) turning at rate, by its loop
// pin - lever pivot = reach (cos psi, sin psi) in closed form (SlottedLever's reach and
// leverAngle) and differentiated by hand: crank rate (-sin phi, cos phi) = reach' e(psi) +
// reach psi' e'(psi), which along the lever gives reach' = crank rate sin(psi - phi) and across
// it psi' = crank rate cos(psi - phi) / reach.
struct LeverMotion {
    double lever, leverRate, slide, slideRate;
};

LeverMotion leverMotion(const mechdiagram::SlottedLever& s, double phi, double rate) {
    const double psi = s.leverAngle(phi), reach = s.reach(phi);
    return {psi, s.crank * rate * std::cos(psi - phi) / reach, reach - s.reach(s.kDrawn),
            s.crank * rate * std::sin(psi - phi)};
}

// Every joint of the crank and slotted lever where the closed form puts it with the crank at
// phi turning at rate: the tree's joints by their coordinates, each angle in the turn the
// crank's motion from the drawn pose brings it to, and the cut slot by the bodies it joins
// (the block on the crank's pin, turned with the lever, sliding along the lever as fast as
// reach' says).
void expectSlottedLeverAt(const kin::Simulation& sim, const mechdiagram::SlottedLever& s, double phi, double rate) {
    const LeverMotion m = leverMotion(s, phi, rate);
    const double turned = followed([&](double p) { return s.leverAngle(p); }, s.kDrawn, phi);
    EXPECT_NEAR(phi - s.kDrawn, sim.jointPositions("slotted/Crank pivot")[0], 1e-9);
    EXPECT_NEAR(rate, sim.jointVelocities("slotted/Crank pivot")[0], 1e-9);
    EXPECT_NEAR(turned, sim.jointPositions("slotted/Lever pivot")[0], 1e-9);
    EXPECT_NEAR(m.leverRate, sim.jointVelocities("slotted/Lever pivot")[0], 1e-9);
    EXPECT_NEAR(turned - (phi - s.kDrawn), sim.jointPositions("slotted/Block pin")[0], 1e-9);
    EXPECT_NEAR(m.leverRate - rate, sim.jointVelocities("slotted/Block pin")[0], 1e-9);
    double cg[3], rotation[9], v[3], w[3], leverV[3], leverW[3];
    sim.bodyPose("slotted/Block", cg, rotation);
    EXPECT_NEAR(s.crank * std::cos(phi), cg[0], 1e-9);
    EXPECT_NEAR(s.crank * std::sin(phi), cg[1], 1e-9);
    const double along[2] = {std::cos(m.lever), std::sin(m.lever)};
    EXPECT_NEAR(m.slide, (cg[0] + s.ground) * along[0] + cg[1] * along[1] - s.reach(s.kDrawn), 1e-9) << "the slide";
    sim.bodyVelocity("slotted/Block", v, w);
    sim.bodyVelocity("slotted/Lever", leverV, leverW);
    EXPECT_NEAR(-s.crank * rate * std::sin(phi), v[0], 1e-9);
    EXPECT_NEAR(s.crank * rate * std::cos(phi), v[1], 1e-9);
    EXPECT_NEAR(m.leverRate, leverW[2], 1e-9);
    EXPECT_NEAR(m.leverRate, w[2], 1e-9) << "the block turns with the lever";
    // The lever's own point under the block moves across the lever, so the block's velocity
    // along it is the slide's rate.
    EXPECT_NEAR(m.slideRate, v[0] * along[0] + v[1] * along[1], 1e-9) << "the slide's rate";
    EXPECT_LT(sim.cutResiduals()[0].distance, 1e-9);
    EXPECT_LT(sim.cutResiduals()[0].angle, 1e-9);
}

struct LeverStart {
    const char* name;
    // Draws an initial condition and says where the crank then starts: its World angle and rate.
    std::function<void(mechdiagram::SlottedLever& s, double& phi, double& rate)> draw;
};

void PrintTo(const LeverStart& c, std::ostream* os) { *os << c.name; }

class SlottedLeverStart : public EngineRun, public ::testing::WithParamInterface<LeverStart> {};

// The crank started elsewhere and turning, or the slot given its slide and rate: the block
// starts away from the lever's tip, where the lever's own velocity differs from its tip's, and
// every joint starts where and as fast as the closed form says.
TEST_P(SlottedLeverStart, EveryJointStartsAsTheClosedFormSays) {
    mechdiagram::SlottedLever s = mechdiagram::drawSlottedLever();
    double phi = s.kDrawn, rate = 0;
    GetParam().draw(s, phi, rate);
    ASSERT_TRUE(std::isfinite(phi));
    start(s.model, s.blocks);
    ASSERT_EQ(1u, simulation->cutResiduals().size());
    expectSlottedLeverAt(*simulation, s, phi, rate);
}

void crankCondition(mechdiagram::SlottedLever& s, double angle, double rate) {
    s.blocks.push_back(mechdiagram::drawInitialCondition("slotted/IC", s.crankPivot, "R1", angle, rate));
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, SlottedLeverStart,
    ::testing::Values(LeverStart{"CrankOnTowardsTheLeversPivot",
                                 [](mechdiagram::SlottedLever& s, double& phi, double& rate) {
                                     crankCondition(s, 1.0, 2.0);
                                     phi += 1.0;
                                     rate = 2.0;
                                 }},
                      LeverStart{"CrankBackAwayFromIt",
                                 [](mechdiagram::SlottedLever& s, double& phi, double& rate) {
                                     crankCondition(s, -2.5, -1.5);
                                     phi -= 2.5;
                                     rate = -1.5;
                                 }},
                      LeverStart{"CrankMoreThanATurnOn",
                                 [](mechdiagram::SlottedLever& s, double& phi, double& rate) {
                                     crankCondition(s, 7.5, 1.0);
                                     phi += 7.5;
                                     rate = 1.0;
                                 }},
                      // The reach then gives the crank's angle, cos(phi) = (reach^2 - crank^2 -
                      // ground^2) / (2 crank ground) on the side it was drawn on, and reach'
                      // its rate.
                      LeverStart{"SlotSlidAndSliding",
                                 [](mechdiagram::SlottedLever& s, double& phi, double& rate) {
                                     s.blocks.push_back(
                                         mechdiagram::drawInitialCondition("slotted/IC", s.slot, "P1", -0.5, 0.4));
                                     const double reach = s.reach(s.kDrawn) - 0.5;
                                     phi = std::acos((reach * reach - s.crank * s.crank - s.ground * s.ground) /
                                                     (2 * s.crank * s.ground));
                                     rate = 0.4 / leverMotion(s, phi, 1.0).slideRate;
                                 }}),
    [](const ::testing::TestParamInfo<LeverStart>& i) { return std::string(i.param.name); });

// Under gravity from a start away from the lever's tip the loop stays closed as it runs: its
// frames part by a tenth of the assembly tolerance at most, a hundredth as much at a tenth of
// the step, and the block stays turned with the lever.
TEST_F(EngineRun, TheSlottedLeversLoopStaysClosedAsItRuns) {
    double worst[2][2] = {{0, 0}, {0, 0}}, turned = 0, tolerance = 0;
    for (int k = 0; k < 2; ++k) {
        mechdiagram::SlottedLever s = mechdiagram::drawSlottedLever();
        crankCondition(s, -2.5, -1.5);
        start(s.model, s.blocks, k == 0 ? 1e-3 : 1e-4);
        tolerance = machine->getMechanism()->data->linearAssemblyTolerance;
        const double q0 = simulation->jointPositions("slotted/Crank pivot")[0];
        simulation->run(1.0, 1, [&] {
            worst[k][0] = std::max(worst[k][0], simulation->cutResiduals()[0].distance);
            worst[k][1] = std::max(worst[k][1], simulation->cutResiduals()[0].angle);
            turned = std::max(turned, std::fabs(simulation->jointPositions("slotted/Crank pivot")[0] - q0));
        });
        simulation.reset();
        machine.reset();
        fm::reset();
    }
    std::printf("slotted lever: frames %.2e m, %.2e rad apart at 1 ms; %.2e m, %.2e rad at 0.1 ms\n", worst[0][0],
                worst[0][1], worst[1][0], worst[1][1]);
    EXPECT_GT(turned, 1.0) << "the crank turns";
    EXPECT_LT(worst[0][0], 0.1 * tolerance);
    EXPECT_GT(worst[0][0] / worst[1][0], 50.0);
    EXPECT_LT(worst[0][0] / worst[1][0], 200.0);
    EXPECT_LT(std::max(worst[0][1], worst[1][1]), 1e-12) << "the slot keeps the block turned with the lever";
}

struct Disagreement {
    const char* name;
    const char* model;
    std::function<std::vector<double>()> draw;
    std::function<std::string()> message;  // the start of the error, after "Kinetra: "
    std::function<std::string()> cause = [] { return std::string(); };  // a part of it further on
};

void PrintTo(const Disagreement& c, std::ostream* os) { *os << c.name; }

class DisagreeingConditions : public EngineRun, public ::testing::WithParamInterface<Disagreement> {};

// Initial conditions that over-determine a loop and disagree, and one the loop cannot take,
// are refused naming the cut joint: a condition on it as the loop holds it against the others,
// from the closed form; conditions on the tree by the loop they hold open.
TEST_P(DisagreeingConditions, AreRefusedNamingTheCutJoint) {
    const Disagreement& c = GetParam();
    Mechanism* m = compile(c.model, c.draw());
    std::string error;
    EXPECT_EQ(nullptr, kin::attach(m, kin::Settings(), error));
    EXPECT_EQ(0u, error.find("Kinetra: " + c.message())) << error;
    EXPECT_NE(std::string::npos, error.find(c.cause())) << error;
    m->engineError->flag = 0;
}

// A number as the engine's messages show it.
std::string shown(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3g", v);
    return buffer;
}

std::vector<double> linkageWith(const std::function<void(mechdiagram::Linkage&)>& conditions) {
    mechdiagram::Linkage l = mechdiagram::drawLinkage();
    conditions(l);
    return l.blocks;
}

const char kKneeOff[] =
    "the cut joint linkage/Rocker pin does not take its initial condition with the joints that have initial "
    "conditions held at them: it is at ";

INSTANTIATE_TEST_SUITE_P(
    Conditions, DisagreeingConditions,
    ::testing::Values(
        Disagreement{"KneeAgainstTheCrank", "linkage",
                     [] {
                         return linkageWith([](mechdiagram::Linkage& l) {
                             condition(l, 0, 0.5);
                             condition(l, 3, 0.2, 1);
                         });
                     },
                     [] {
                         const mechdiagram::Linkage l;
                         return kKneeOff + shown(l.knee(l.angle + 0.5) - l.knee(l.angle)) +
                                " rad, not 0.2 rad, beyond the angular assembly tolerance of 0.001 rad";
                     }},
        Disagreement{"KneeSpunAgainstTheCrank", "linkage",
                     [] {
                         return linkageWith([](mechdiagram::Linkage& l) {
                             condition(l, 0, 0.5);
                             condition(l, 3, l.knee(l.angle + 0.5) - l.knee(l.angle), 1);
                         });
                     },
                     [] {
                         return std::string(
                             "the cut joint linkage/Rocker pin does not start at its initial velocity: it moves at 0 "
                             "rad/s, not 1 rad/s, beyond the angular assembly tolerance of 0.001 rad a second");
                     }},
        // The knee opens at most by 0.695 rad, with the crank pointing away from the rocker.
        Disagreement{"KneePastItsRange", "linkage",
                     [] { return linkageWith([](mechdiagram::Linkage& l) { condition(l, 3, 0.8); }); },
                     [] { return std::string(kKneeOff); }, [] { return std::string(", not 0.8 rad"); }},
        Disagreement{"RockerAgainstTheCrank", "linkage",
                     [] {
                         return linkageWith([](mechdiagram::Linkage& l) {
                             condition(l, 0, 0.5);
                             condition(l, 1, rockerTurn(l, l.angle + 0.5) + 0.05);
                         });
                     },
                     [] {
                         return std::string(
                             "the cut joint linkage/Rocker pin does not close with the joints that have initial "
                             "conditions held at them: its frames are ");
                     },
                     [] {
                         const mechdiagram::Linkage l;
                         const double rocker = rockerTurn(l, l.angle + 0.5);
                         return "; the initial conditions over-determine its loop: moving linkage/Crank pivot from the "
                                "drawn pose to its initial condition brings linkage/Rocker pivot to " +
                                shown(rocker) + " rad, not to its initial condition of " + shown(rocker + 0.05) +
                                " rad";
                     }},
        Disagreement{"SlideAgainstTheCrank", "slidercrank",
                     [] {
                         mechdiagram::SliderCrank c = mechdiagram::drawSliderCrank();
                         c.blocks.push_back(mechdiagram::drawInitialCondition("slidercrank/IC1", c.pivot, "R1", 0.6));
                         c.blocks.push_back(mechdiagram::drawInitialCondition("slidercrank/IC2", c.slide, "P1",
                                                                              slideAt(c, 1.6) - 0.05));
                         return c.blocks;
                     },
                     [] {
                         return std::string(
                             "the cut joint slidercrank/Slider pin does not close with the joints that have initial "
                             "conditions held at them: its frames are ");
                     },
                     [] {
                         const mechdiagram::SliderCrank c;
                         return "; the initial conditions over-determine its loop: moving slidercrank/Crank pivot from "
                                "the drawn pose to its initial condition brings slidercrank/Slide to " +
                                shown(slideAt(c, 1.6)) + " m, not to its initial condition of " +
                                shown(slideAt(c, 1.6) - 0.05) + " m";
                     }}),
    [](const ::testing::TestParamInfo<Disagreement>& i) { return std::string(i.param.name); });

class FarCrank : public EngineRun, public ::testing::WithParamInterface<double> {};

// A crank that turns fully, started more turns from the drawn pose than assembly follows a
// loop: refused as too far for assembly to follow, before it begins.
TEST_P(FarCrank, IsRefusedAsTooFarFromTheDrawnPose) {
    const double angle = GetParam();
    Mechanism* m = compile("linkage", linkageWith([&](mechdiagram::Linkage& l) { condition(l, 0, angle); }));
    std::string error;
    EXPECT_EQ(nullptr, kin::attach(m, kin::Settings(), error));
    EXPECT_EQ("Kinetra: the initial condition of linkage/Crank pivot, " + shown(angle) +
                  " rad, is too far from the drawn pose for assembly to follow: assembly carries the loop of the cut "
                  "joint linkage/Rocker pin at most 1e+03 rad (159 turns) from the drawn pose",
              error);
    m->engineError->flag = 0;
}

INSTANTIATE_TEST_SUITE_P(Angles, FarCrank, ::testing::Values(1e4, -1e4, 1e6, 1e300));

// A pendulum on the ground of the parallelogram starts wherever it is asked, however far: it
// moves no loop.
TEST_F(EngineRun, AJointOutsideTheLoopsStartsAtItsInitialConditionHoweverFar) {
    mechdiagram::FourBar f = mechdiagram::drawFourBar(3);
    const mechdiagram::HungArm pendulum = mechdiagram::hangArm(f.model, "Pendulum", f.groundPorts[0]);
    f.blocks.insert(f.blocks.end(), {pendulum.hinge, pendulum.arm,
                                     mechdiagram::drawInitialCondition("fourbar/IC1", f.joints[0], "R1", 0.7),
                                     mechdiagram::drawInitialCondition("fourbar/IC2", pendulum.hinge, "R1", 1e6, 3)});
    start(f.model, f.blocks);
    EXPECT_EQ(1e6, simulation->jointPositions("fourbar/Pendulum hinge")[0]);
    EXPECT_EQ(3, simulation->jointVelocities("fourbar/Pendulum hinge")[0]);
    const std::map<std::string, std::vector<double>> at = mechdiagram::parallelogram(0.7);
    for (const char* joint : {"fourbar/Left pivot", "fourbar/Right pivot", "fourbar/Left knee"})
        EXPECT_NEAR(at.at(joint)[0], simulation->jointPositions(joint)[0], 1e-9) << joint;
}

// A bob hung by the spherical joint "Ball" from a hub that turns on the hinge "Spin" about
// World y (up); the bob, a bar from the pivot at the origin, is drawn tilted by 0.6 rad. The
// hinge starts at rate spin.
std::vector<double> drawSpunBob(double spin) {
    fm::addModel("spin");
    const double ground = mechtest::drawGround("spin/Ground", "m", {0, 0, 0});
    const double hub = mechtest::drawBody("spin/Hub", {"CG", {0, 0, 0}}, {{"CS1", {0, 0, 0}}, {"CS2", {0, 0, 0}}}, 1.0,
                                          {0.25, 0, 0, 0, 0.5, 0, 0, 0, 0.25});
    const double bob = mechdiagram::drawBar("spin/Bob", 1.0, 0, 0, std::sin(0.6), -std::cos(0.6));
    const double hinge = mechdiagram::addJoint("spin/Spin", {{"R1", "revolute", {0, 1, 0}}});
    const double ball = mechdiagram::addJoint("spin/Ball", {mechdiagram::kBall});
    mechdiagram::wireJoint(hinge, fm::addPort(ground, "RConn", "GND"), fm::addPort(hub, "LConn", "CS1"));
    mechdiagram::wireJoint(ball, fm::addPort(hub, "RConn", "CS2"), fm::addPort(bob, "LConn", "CS1"));
    return {ground, hub, bob, hinge, ball, mechdiagram::drawInitialCondition("spin/Spin IC", hinge, "R1", 0, spin)};
}

// Gravity along the hinge's axis and a fixed pivot: the energy and the angular momentum about
// the vertical stay as released, within the step's error.
TEST_F(EngineRun, ASphericalPendulumSpunAboutTheVerticalKeepsItsEnergyAndMomentum) {
    start("spin", drawSpunBob(3.0), 1e-4);
    const std::vector<Inertial> bodies = {{"spin/Hub", 1.0, {0.25, 0, 0, 0, 0.5, 0, 0, 0, 0.25}}, bar("spin/Bob", 1)};
    const Motion start = motionOf(*simulation, bodies);
    // The hub's 0.5 and the bob's 0.001 about their CGs, and the bob's CG 0.5 sin 0.6 off the
    // axis, all at 3 rad/s.
    const double r = 0.5 * std::sin(0.6);
    EXPECT_NEAR(3.0 * (0.5 + 0.001 + r * r), start.momentum[1], 1e-9);
    double drift = 0, slip = 0, lowest = 0;
    simulation->run(5.0, 10, [&] {
        const Motion now = motionOf(*simulation, bodies);
        drift = std::max(drift, std::fabs(now.energy - start.energy));
        slip = std::max(slip, std::fabs(now.momentum[1] - start.momentum[1]));
        double cg[3], rotation[9];
        simulation->bodyPose("spin/Bob", cg, rotation);
        lowest = std::min(lowest, cg[1]);
    });
    EXPECT_LT(lowest, -0.5 * std::cos(0.6) - 0.01) << "the bob swings out of its cone";
    // Of the 2.6 J it turns with, at a 0.1 ms step.
    EXPECT_LT(drift, 5e-3);
    EXPECT_LT(slip, 1e-3);
}

// The chain of two arms whose lower arm is welded to the upper: through a weld in the tree, or
// hinged in the tree and welded by a cut joint. Both swing as one bar 2 m long, of 8/3 kg m^2
// about the pivot and 2 kg m of moment: the equivalent length is 4/3.
struct Welded {
    const char* name;
    bool cut;
};

std::vector<double> drawWeldedChain(bool cut) {
    fm::addModel("welded");
    const double ground = mechtest::drawGround("welded/Ground", "m", {0, 0, 0});
    // Bars of mechdiagram::drawBar with a second frame "CS3" where they meet.
    const std::vector<double> inertia = {1.0 / 12, 0, 0, 0, 0.001, 0, 0, 0, 1.0 / 12};
    const double upper = mechtest::drawBody("welded/Upper", {"CG", {0, -0.5, 0}},
                                            {{"CS1", {0, 0, 0}}, {"CS2", {0, -1, 0}}, {"CS3", {0, -1, 0}}}, 1.0, inertia);
    const double lower = mechtest::drawBody("welded/Lower", {"CG", {0, -1.5, 0}},
                                            {{"CS1", {0, -1, 0}}, {"CS2", {0, -2, 0}}, {"CS3", {0, -1, 0}}}, 1.0, inertia);
    const double pivot = mechdiagram::addJoint("welded/Pivot", {mechdiagram::kHinge});
    const double knee = mechdiagram::addJoint("welded/Knee", {cut ? mechdiagram::kHinge : mechdiagram::kWeld});
    const double foot = fm::addPort(upper, "RConn", "CS2"), top = fm::addPort(lower, "LConn", "CS1");
    mechdiagram::wireJoint(pivot, fm::addPort(ground, "RConn", "GND"), fm::addPort(upper, "LConn", "CS1"));
    mechdiagram::wireJoint(knee, foot, top);
    std::vector<double> blocks = {ground, upper, lower, pivot, knee};
    if (cut) {
        const double weld = mechdiagram::addJoint("welded/Weld", {mechdiagram::kWeld}, true);
        mechdiagram::wireJoint(weld, fm::addPort(upper, "RConn", "CS3"), fm::addPort(lower, "LConn", "CS3"));
        blocks.push_back(weld);
    }
    blocks.push_back(mechdiagram::drawInitialCondition("welded/IC", pivot, "R1", 0.5));
    return blocks;
}

class WeldedChain : public EngineRun, public ::testing::WithParamInterface<Welded> {};

TEST_P(WeldedChain, SwingsAsOneBody) {
    start("welded", drawWeldedChain(GetParam().cut));
    std::vector<double> t, q;
    double bend = 0;
    simulation->run(10.0, 1, [&] {
        t.push_back(simulation->time());
        q.push_back(simulation->jointPositions("welded/Pivot")[0]);
        double upper[3], lower[3], R[9], S[9];
        simulation->bodyPose("welded/Upper", upper, R);
        simulation->bodyPose("welded/Lower", lower, S);
        // The lower arm turns with the upper, its CG 1 m further along it.
        for (int i = 0; i < 9; ++i) bend = std::max(bend, std::fabs(R[i] - S[i]));
        for (int i = 0; i < 3; ++i) bend = std::max(bend, std::fabs(lower[i] - upper[i] + R[3 * i + 1]));
    });
    EXPECT_LT(bend, GetParam().cut ? 1e-3 : 1e-12);
    EXPECT_NEAR(period(4.0 / 3.0, 0.5), measuredPeriod(t, q), 1e-5 * period(4.0 / 3.0, 0.5));
}

INSTANTIATE_TEST_SUITE_P(Welds, WeldedChain, ::testing::Values(Welded{"InTheTree", false}, Welded{"ByACutJoint", true}),
                         [](const ::testing::TestParamInfo<Welded>& i) { return std::string(i.param.name); });

// Each kind of cut joint holds what its primitive holds: the residuals measure that (the
// distance off the rail for a prismatic cut, the frames' distance otherwise, and the angle
// about the held axes) and stay within the assembly tolerances, while the machine moves
// and keeps its energy.
struct CutKind {
    const char* name;
    std::function<void(EngineRun&)> start;
    std::vector<Inertial> bodies;
    const char* joint;  // a joint that moves
};

void PrintTo(const CutKind& c, std::ostream* os) { *os << c.name; }

class CutJointKinds : public EngineRun, public ::testing::WithParamInterface<CutKind> {
public:
    kin::Simulation& begin(const std::string& model, const std::vector<double>& blocks) { return start(model, blocks); }
};

TEST_P(CutJointKinds, HoldWhatTheirPrimitivesHold) {
    const CutKind& c = GetParam();
    c.start(*this);
    const MachineData* data = machine->getMechanism()->data;
    const double start = motionOf(*simulation, c.bodies).energy;
    double distance = 0, angle = 0, drift = 0, turned = 0;
    const double q0 = simulation->jointPositions(c.joint)[0];
    simulation->run(3.0, 1, [&] {
        for (const kin::CutResidual& r : simulation->cutResiduals()) {
            distance = std::max(distance, r.distance);
            angle = std::max(angle, r.angle);
        }
        drift = std::max(drift, std::fabs(motionOf(*simulation, c.bodies).energy - start));
        turned = std::max(turned, std::fabs(simulation->jointPositions(c.joint)[0] - q0));
    });
    EXPECT_GT(turned, 0.3) << "it moves";
    EXPECT_LT(distance, data->linearAssemblyTolerance);
    EXPECT_LT(angle, data->angularAssemblyTolerance);
    EXPECT_LT(drift, 0.05);
}

const std::vector<Inertial> kSliderCrankBars = {bar("slidercrank/Crank", 1), bar("slidercrank/Rod", 1),
                                               bar("slidercrank/Slider", 0.5)};

INSTANTIATE_TEST_SUITE_P(
    Primitives, CutJointKinds,
    ::testing::Values(
        CutKind{"Revolute",
                [](EngineRun& t) {
                    const mechdiagram::SliderCrank c = mechdiagram::drawSliderCrank();
                    static_cast<CutJointKinds&>(t).begin(c.model, c.blocks);
                },
                kSliderCrankBars, "slidercrank/Crank pivot"},
        CutKind{"Prismatic",
                [](EngineRun& t) {
                    const mechdiagram::SliderCrank c = mechdiagram::drawSliderCrank(0.5, 1.5, 1.0, true);
                    static_cast<CutJointKinds&>(t).begin(c.model, c.blocks);
                },
                kSliderCrankBars, "slidercrank/Crank pivot"},
        CutKind{"Spherical",
                [](EngineRun& t) {
                    mechdiagram::FourBar f = mechdiagram::drawFourBar(3, 3);
                    f.blocks.push_back(mechdiagram::drawInitialCondition("fourbar/IC", f.joints[0], "R1", 1.0));
                    static_cast<CutJointKinds&>(t).begin(f.model, f.blocks);
                },
                kFourBarBars, "fourbar/Left pivot"},
        CutKind{"Weld",
                [](EngineRun& t) { static_cast<CutJointKinds&>(t).begin("welded", drawWeldedChain(true)); },
                {bar("welded/Upper", 1), bar("welded/Lower", 1)}, "welded/Pivot"}),
    [](const ::testing::TestParamInfo<CutKind>& i) { return std::string(i.param.name); });

// ---- Machines the stand-in refuses to build

Joint* jointNamed(Mechanism* m, const std::string& name) {
    for (int32_t b = 0; b < m->nbranches; ++b)
        for (int32_t k = 0; k < m->branch[b]->njoints; ++k)
            if (name == m->branch[b]->joint[k]->blockName) return m->branch[b]->joint[k];
    return nullptr;
}

struct Refusal {
    const char* name;
    const char* model;
    std::function<std::vector<double>()> draw;
    const char* message;                         // the start of the error, after "Kinetra: "
    std::function<void(Mechanism*)> spoil = {};  // a change to the compiled record
    // A check of the rest of the error, where it gives a number that the physics bounds
    // but where Newton's method stops decides.
    std::function<void(const std::string& rest)> rest = {};
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class RefusedMachine : public EngineRun, public ::testing::WithParamInterface<Refusal> {};

// A loop that cannot close, initial conditions that hold it open, a body whose inertia is not
// a body's and an initial condition a spherical primitive cannot take are refused through the
// record's engine error report, naming the block and the residual.
TEST_P(RefusedMachine, IsRefusedNamingTheBlock) {
    const Refusal& c = GetParam();
    Mechanism* m = compile(c.model, c.draw());
    if (c.spoil) c.spoil(m);
    std::string error;
    ASSERT_EQ(nullptr, kin::attach(m, kin::Settings(), error));
    const std::string start = std::string("Kinetra: ") + c.message;
    EXPECT_EQ(0u, error.find(start)) << error;
    if (c.rest && error.find(start) == 0) c.rest(error.substr(start.size()));
    ASSERT_EQ(1, m->engineError->flag);
    EXPECT_EQ(error, m->engineError->arg[0]);
    m->engineError->flag = 0;
    EXPECT_EQ(0, m->engineData);
}

std::vector<double> fourBarWithAngles(const std::vector<std::pair<double, double>>& ics) {
    mechdiagram::FourBar f = mechdiagram::drawFourBar(3);
    for (std::size_t k = 0; k < ics.size(); ++k)
        f.blocks.push_back(mechdiagram::drawInitialCondition("fourbar/IC" + std::to_string(k), f.joints[k], "R1",
                                                             ics[k].first, ics[k].second));
    return f.blocks;
}

// A linkage of those proportions, its joint at index given an initial condition at rest.
std::vector<double> linkageStartedAt(mechdiagram::Linkage proportions, int joint, double angle) {
    mechdiagram::Linkage l = mechdiagram::drawLinkage(proportions);
    l.blocks.push_back(mechdiagram::drawInitialCondition("linkage/IC", l.joints[joint], "R1", angle));
    return l.blocks;
}

// A linkage that is not Grashof's: its crank turns back at dead points 2.07 rad either side of
// World x.
mechdiagram::Linkage tripleRocker() {
    mechdiagram::Linkage l;
    l.crank = 0.8;
    l.coupler = 0.8;
    l.rocker = 0.75;
    return l;
}

std::vector<double> armOfInertia(const std::vector<double>& inertia) {
    fm::addModel("tuned");
    const double ground = mechtest::drawGround("tuned/Ground", "m", {0, 0, 0});
    const double joint = mechdiagram::addJoint("tuned/Joint", {mechdiagram::kHinge});
    const double arm = mechtest::drawBody("tuned/Arm", {"CG", {0, -0.5, 0}}, {{"CS1", {0, 0, 0}}}, 1.0, inertia);
    mechdiagram::wireJoint(joint, fm::addPort(ground, "RConn", "GND"), fm::addPort(arm, "LConn", "CS1"));
    return {ground, joint, arm};
}

INSTANTIATE_TEST_SUITE_P(
    Machines, RefusedMachine,
    ::testing::Values(
        // A coupler 3.5 m long reaches no nearer than 2.5 m to the left pivot, folded back on
        // its crank, and the right crank's foot no farther than 2 m: the frames come no closer
        // than 0.5 m. That fold is where the loop's Jacobian loses rank, and Newton's steps
        // stop near it, how near depending on the path they took.
        Refusal{"LinksTooShortToClose", "fourbar",
                [] {
                    mechdiagram::FourBar f = mechdiagram::drawFourBar(3);
                    fm::setDialogNumbers(f.coupler, "CS2Pos", {3.5, -1, 0});
                    return f.blocks;
                },
                "the cut joint fourbar/Right knee does not close: its frames are ", {},
                [](const std::string& rest) {
                    std::size_t end = 0;
                    const double gap = std::stod(rest, &end);
                    EXPECT_GE(gap, 0.5);
                    EXPECT_LT(gap, 0.55) << "Newton's steps brought the loop near its closest";
                    EXPECT_EQ(" m apart, beyond the linear assembly tolerance of 0.001 m", rest.substr(end));
                }},
        Refusal{"InitialConditionsHoldTheLoopOpen", "fourbar",
                [] { return fourBarWithAngles({{0.3, 0}, {0.3, 0}, {0, 0}}); },
                "the cut joint fourbar/Right knee does not close with the joints that have initial conditions held "
                "at them: its frames are 0.299 m apart, beyond the linear assembly tolerance of 0.001 m"},
        Refusal{"InitialRatesPartTheLoop", "fourbar",
                [] { return fourBarWithAngles({{0.3, 1}, {0.3, 0}, {-0.3, 0}}); },
                "the cut joint fourbar/Right knee does not close at the initial velocities: its frames part at "
                "1.61 m/s, beyond the linear assembly tolerance of 0.001 m a second"},
        Refusal{"HeldTurnedAgainstItsCut", "locked",
                [] {
                    std::vector<double> blocks = mechdiagram::drawLockedArm();
                    blocks.push_back(mechdiagram::drawInitialCondition("locked/IC", blocks[3], "R1", 0.05));
                    return blocks;
                },
                "the cut joint locked/Lock does not close with the joints that have initial conditions held at "
                "them: its frames are 0.05 rad apart, beyond the angular assembly tolerance of 0.001 rad"},
        // A hinge between the pendulum's ground and a second one 1 m away ties the world to
        // itself: a loop of no body that cannot close.
        Refusal{"AHingeBetweenTwoGroundsApart", "pendulum",
                [] {
                    mechdiagram::Diagram p = mechdiagram::drawPendulum();
                    const double far = mechtest::drawGround("pendulum/Far ground", "m", {1, 0, 0});
                    const double hinge = mechdiagram::addJoint("pendulum/Between", {mechdiagram::kHinge});
                    mechdiagram::wireJoint(hinge, p.groundPort, fm::addPort(far, "RConn", "GND"));
                    p.blocks.insert(p.blocks.end(), {far, hinge});
                    return p.blocks;
                },
                "the cut joint pendulum/Between does not close: its frames are 1 m apart, beyond the linear "
                "assembly tolerance of 0.001 m"},
        // The crank-rocker's rocker swings between 0.958 and 2.246 rad from World x, drawn at
        // 1.133: past its swing no assembly closes, and a turn on it is where no motion of the
        // drawn machine takes it.
        Refusal{"RockerPastItsSwing", "linkage", [] { return linkageStartedAt(mechdiagram::Linkage(), 1, 1.5); },
                "the cut joint linkage/Rocker pin does not close with the joints that have initial conditions held "
                "at them: its frames are "},
        Refusal{"RockerATurnOn", "linkage",
                [] { return linkageStartedAt(mechdiagram::Linkage(), 1, 2 * M_PI - 0.1); },
                "the cut joint linkage/Rocker pin does not close on the assembly drawn: moving the joints that have "
                "initial conditions from the drawn pose to them brings its loop to a dead point 18% of the way, "
                "linkage/Rocker pivot at 1.11 rad, where the assembly drawn ends or meets another"},
        Refusal{"TripleRockerPastItsDeadPoint", "linkage", [] { return linkageStartedAt(tripleRocker(), 0, 1.5); },
                "the cut joint linkage/Rocker pin does not close with the joints that have initial conditions held "
                "at them: its frames are "},
        Refusal{"TripleRockerATurnBack", "linkage", [] { return linkageStartedAt(tripleRocker(), 0, -2 * M_PI); },
                "the cut joint linkage/Rocker pin does not close on the assembly drawn: moving the joints that have "
                "initial conditions from the drawn pose to them brings its loop to a dead point 49.6% of the way, "
                "linkage/Crank pivot at -3.11 rad, where the assembly drawn ends or meets another"},
        // The parallelogram's bars line up with the cranks across, at 1.57 rad, where it can go on
        // as the parallelogram or as the crossed four-bar.
        Refusal{"ParallelogramPastItsToggle", "fourbar", [] { return fourBarWithAngles({{2.0, 0}}); },
                "the cut joint fourbar/Right knee does not close on the assembly drawn: moving the joints that have "
                "initial conditions from the drawn pose to them brings its loop to a dead point 78.5% of the way, "
                "fourbar/Left pivot at 1.57 rad, where the assembly drawn ends or meets another"},
        Refusal{"SliderPastItsStroke", "slidercrank",
                [] {
                    mechdiagram::SliderCrank c = mechdiagram::drawSliderCrank();
                    c.blocks.push_back(mechdiagram::drawInitialCondition("slidercrank/IC", c.slide, "P1", 0.4));
                    return c.blocks;
                },
                "the cut joint slidercrank/Slider pin does not close with the joints that have initial conditions "
                "held at them: its frames are "},
        Refusal{"NegativeMoment", "tuned", [] { return armOfInertia({1.0 / 12, 0, 0, 0, 0.001, 0, 0, 0, -1.0 / 12}); },
                "the inertia of tuned/Arm about its CG is not positive definite: its principal moments are "},
        Refusal{"AsymmetricInertia", "tuned", [] { return armOfInertia({1.0 / 12, 0.01, 0, 0, 0.001, 0, 0, 0, 1.0 / 12}); },
                "the inertia of tuned/Arm is not symmetric: its elements across the diagonal differ by 0.01 kg*m^2"},
        Refusal{"TurnedSphericalPrimitive", "spin", [] { return drawSpunBob(0.0); },
                "the spherical primitive 0 of spin/Ball has the initial position 0.3 and velocity 0: a spherical "
                "primitive starts only at its reference pose, at rest (0 and 0)",
                [](Mechanism* m) {
                    // The compiler gives a spherical primitive no initial condition; a record may.
                    auto* ball = static_cast<GeneralJointEngine*>(jointNamed(m, "spin/Ball")->compile);
                    ball->icpoweredList->index[0] = ICPOWERED_SET;
                    ball->icposition->real[0] = 0.3;
                }}),
    [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

// Each record's engine error report keeps its own text when another record fails to load.
TEST_F(EngineRun, EachRecordKeepsItsOwnErrorReport) {
    Mechanism* m = compile("swing", mechdiagram::drawChain("swing", 1));
    Mechanism records[2] = {*m, *m};
    MechEngineError reports[2] = {};
    std::string errors[2];
    for (int k = 0; k < 2; ++k) {
        records[k].engineError = &reports[k];
        records[k].nbranches = -1 - k;
        ASSERT_EQ(nullptr, kin::attach(&records[k], kin::Settings(), errors[k]));
    }
    EXPECT_EQ("Kinetra: the mechanism holds -1 branches", errors[0]);
    for (int k = 0; k < 2; ++k) EXPECT_EQ(errors[k], reports[k].arg[0]) << k;
}

// ---- Accuracy: the semi-implicit Euler step is of first order

struct Stepping {
    const char* name;
    std::function<void(EngineRun&, double step)> start;
    // The coordinates the reference integrates, from the simulation, and their equations.
    std::function<std::vector<double>(const kin::Simulation&)> state;
    Rates rates;
    double atOneMillisecond;  // the largest error at 1 s of a 1 ms step, rad
};

void PrintTo(const Stepping& c, std::ostream* os) { *os << c.name; }

class StepOrder : public EngineRun, public ::testing::WithParamInterface<Stepping> {
public:
    void begin(const std::string& model, const std::vector<double>& blocks, double step) { start(model, blocks, step); }
};

// The angles at 1 s against CVODE's: a tenth of the step gives a tenth of the error.
TEST_P(StepOrder, ErrorsShrinkWithTheStep) {
    const Stepping& c = GetParam();
    double errors[2] = {0, 0};
    std::vector<double> reference;
    for (int k = 0; k < 2; ++k) {
        c.start(*this, k == 0 ? 1e-3 : 1e-4);
        const std::vector<double> y0 = c.state(*simulation);
        if (reference.empty()) reference = integrated(c.rates, y0, 1.0);
        simulation->run(1.0);
        const std::vector<double> y = c.state(*simulation);
        for (std::size_t i = 0; i < y.size() / 2; ++i) errors[k] = std::max(errors[k], std::fabs(y[i] - reference[i]));
        simulation.reset();
        machine.reset();
        fm::reset();
    }
    std::printf("%s: error at 1 s %.2e rad at 1 ms, %.2e at 0.1 ms\n", c.name, errors[0], errors[1]);
    EXPECT_LT(errors[0], c.atOneMillisecond);
    EXPECT_GT(errors[0] / errors[1], 7.0);
    EXPECT_LT(errors[0] / errors[1], 13.0);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, StepOrder,
    ::testing::Values(
        Stepping{"TriplePendulum",
                 [](EngineRun& t, double step) {
                     std::vector<double> blocks = mechdiagram::drawChain("chain", 3);
                     blocks.push_back(mechdiagram::drawInitialCondition("chain/IC", blocks[1], "R1", M_PI / 2));
                     static_cast<StepOrder&>(t).begin("chain", blocks, step);
                 },
                 [](const kin::Simulation& s) {
                     std::vector<double> y(6);
                     double angle = 0, rate = 0;
                     for (int j = 0; j < 3; ++j) {
                         const std::string joint = "chain/Joint" + std::to_string(j + 1);
                         y[static_cast<std::size_t>(j)] = angle += s.jointPositions(joint)[0];
                         y[static_cast<std::size_t>(3 + j)] = rate += s.jointVelocities(joint)[0];
                     }
                     return y;
                 },
                 [](const double* y, double* dy) { BarChain().rates(y, dy); }, 6e-3},
        Stepping{"SliderCrank",
                 [](EngineRun& t, double step) {
                     const mechdiagram::SliderCrank c = mechdiagram::drawSliderCrank();
                     static_cast<StepOrder&>(t).begin(c.model, c.blocks, step);
                 },
                 [](const kin::Simulation& s) {
                     return std::vector<double>{1.0 + s.jointPositions("slidercrank/Crank pivot")[0],
                                                s.jointVelocities("slidercrank/Crank pivot")[0]};
                 },
                 [](const double* y, double* dy) { SliderCrankMotion().rates(y, dy); }, 1e-3},
        // Started away from the lever's tip, where the lever's own velocity differs from its tip's.
        Stepping{"SlottedLever",
                 [](EngineRun& t, double step) {
                     mechdiagram::SlottedLever s = mechdiagram::drawSlottedLever();
                     crankCondition(s, -2.5, -1.5);
                     static_cast<StepOrder&>(t).begin(s.model, s.blocks, step);
                 },
                 [](const kin::Simulation& s) {
                     return std::vector<double>{
                         mechdiagram::SlottedLever::kDrawn + s.jointPositions("slotted/Crank pivot")[0],
                         s.jointVelocities("slotted/Crank pivot")[0]};
                 },
                 [](const double* y, double* dy) { SlottedLeverMotion().rates(y, dy); }, 1e-3}),
    [](const ::testing::TestParamInfo<Stepping>& i) { return std::string(i.param.name); });

}  // namespace
