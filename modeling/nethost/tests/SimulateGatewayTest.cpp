// Row 18 of "ne_kqi", the simulate gateway, on the main road: the test system of row 21 made a
// DAE by "dae" and simulated by the solver package's "ida" and "beuler", against the closed
// form of the damped oscillator; its refusals and the run driver's checks on solvers of the
// test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "corvex_standin/cx.hpp"
#include "corvex_standin/obd.hpp"
#include "corvex_standin/slvr.hpp"
#include "nethost/SimulateGateway.hpp"
#include "nethost/linalg/LinearAlgebra.hpp"
#include "nethost/tests/NetHostTestSupport.hpp"
#include "nethost/tests/SolverTestSystem.hpp"
#include "nethost/testsupport/HostRoad.hpp"

using namespace nethost_test;
namespace obd = corvex_standin::obd;
namespace slvr = corvex_standin::slvr;
namespace ne = network_engine;

namespace {

// The number handed to callRow, both by the fixture's simulate and by the tests that build their
// own input lists, so both reach the same gateway row.
enum Row { Simulate = 18 };

// m x'' + b x' + k x = 0 with m = 1, b = 3, k = 10, x(0) = 0.1, x'(0) = 0.
double const kOmega = std::sqrt(7.75);
// The decay rate is b / 2m = 1.5 and the frequency squared is k/m - 1.5^2 = 10 - 2.25 = 7.75. The
// sine factor 0.15 / kOmega comes from x'(0) = 0: -1.5 * 0.1 + kOmega * B = 0.
double position(double t) {
    return std::exp(-1.5 * t) * (0.1 * std::cos(kOmega * t) + 0.15 / kOmega * std::sin(kOmega * t));
}
// The derivative of position: its cosine terms cancel, and the sine factor is -(0.1 * 7.75 + 1.5 *
// 0.15) / kOmega = -(0.775 + 0.225) / kOmega = -1 / kOmega. A change to the oscillator's constants
// must be worked through here as well.
double velocity(double t) { return -std::exp(-1.5 * t) * std::sin(kOmega * t) / kOmega; }

using nethost_road::objectOf;
using nethost_road::solverParameters;

// Serves two ends: as a step bound it is accepted and means no limit, as a stop time it is
// refused.
double const kInf = std::numeric_limits<double>::infinity();

// Samples of one run: times, outputs and states as the gateway returned them.
struct Samples {
    std::vector<double> t, y, x;
    std::size_t yRows = 0, yCols = 0, xRows = 0, xCols = 0, tCols = 0;
    std::size_t n() const { return t.size(); }
    // The matrix is stored by columns, so state j of sample i lies j whole columns further on.
    // With 50 samples, the velocity (j = 1) of sample 3 is x[53].
    double state(std::size_t i, std::size_t j) const { return x[i + j * xRows]; }
    // The largest distance of position and velocity from the closed form.
    double largestError() const {
        // Without samples the result stays 0, which would pass as a perfect run. Tests therefore
        // assert that there are samples before they trust this value.
        double e = 0;
        for (std::size_t i = 0; i < n(); ++i)
            e = std::max({e, std::abs(state(i, 0) - position(t[i])), std::abs(state(i, 1) - velocity(t[i]))});
        return e;
    }
};

// Gives each test a fresh system and a sparse DAE made from it. Members are destroyed in reverse
// order of declaration: solvers first, then the DAE, then the system it came from.
class Simulation : public NetHostTest {
protected:
    Simulation() {
        // The system has to be there first, since makeDae reads it.
        system = nethost_road::testSystem(host);
        dae = makeDae("sparse");
    }
    Owned makeDae(char const* linearAlgebra) { return nethost_road::daeOf(system.get(), linearAlgebra); }

    // Makes the call and hands back its raw result, for tests that expect an error or fewer
    // outputs. A null daeHandle selects the fixture's sparse DAE. The solver name and time arrays
    // live just as long as this call.
    cxe::CallResult simulate(int nlhs, char const* solver, std::vector<double> times, cxArray const* params,
                             cxArray const* daeHandle = nullptr) {
        Owned s = own(text(solver)), t = own(row(times));
        return callRow(Simulate, nlhs, {daeHandle ? daeHandle : dae.get(), s.get(), t.get(), params});
    }

    // Asks for all three outputs and copies them into Samples, so nothing returned depends on the
    // call result. A failed call is recorded as a test failure and gives empty Samples; the caller
    // goes on, so it must check n() before indexing.
    Samples run(char const* solver, std::vector<double> times, cxArray const* params, cxArray const* daeHandle = nullptr) {
        cxe::CallResult r = simulate(3, solver, std::move(times), params, daeHandle);
        Samples out;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns Samples. The error is read just when the call failed.
        EXPECT_TRUE(r.ok()) << errorId(r) << " " << (r.ok() ? "" : r.error().message);
        if (!r.ok()) return out;
        out.t = valuesOf(r.output(0));
        out.tCols = cxGetN(r.output(0));
        out.y = valuesOf(r.output(1));
        out.yRows = cxGetM(r.output(1));
        out.yCols = cxGetN(r.output(1));
        out.x = valuesOf(r.output(2));
        out.xRows = cxGetM(r.output(2));
        out.xCols = cxGetN(r.output(2));
        return out;
    }

    Owned system{nullptr, cxDestroyArray};
    Owned dae{nullptr, cxDestroyArray};
    SolversReleased solvers;
};

// ---- the main road

class MainRoad : public Simulation, public ::testing::WithParamInterface<char const*> {};

TEST_P(MainRoad, IdaFollowsTheClosedFormOfTheDampedOscillator) {
    Owned d = makeDae(GetParam());
    // The tolerances are a hundred times tighter than the 1e-6 allowed below, which leaves room
    // for local errors to add up over the run.
    Owned p = solverParameters({{"RelTol", 1e-8}, {"AbsTol", 1e-8}});
    Samples const r = run("ida", {0, 5}, p.get(), d.get());
    ASSERT_GT(r.n(), 10u);
    EXPECT_EQ(r.tCols, 1u);
    EXPECT_EQ(r.xRows, r.n()) << "one row of states per time";
    EXPECT_EQ(r.xCols, 2u);
    EXPECT_EQ(r.yRows, 1u) << "the test system has no outputs";
    EXPECT_EQ(r.yCols, 0u);
    // Exact comparisons: the first sample is the given start, and the last step has to land on the
    // stop time itself, not near it.
    EXPECT_EQ(r.t.front(), 0);
    EXPECT_EQ(r.t.back(), 5);
    // Equal neighbours are allowed, so a time may be repeated but may not go back.
    for (std::size_t i = 1; i < r.n(); ++i) EXPECT_GE(r.t[i], r.t[i - 1]);
    EXPECT_LT(r.largestError(), 1e-6);
    // The initial state is reported as it stands before any step, so no tolerance is needed.
    EXPECT_EQ(r.state(0, 0), 0.1);
    EXPECT_EQ(r.state(0, 1), 0);
}

// Each name goes to makeDae, so the same checks run on a DAE with sparse and one with full linear
// algebra.
INSTANTIATE_TEST_SUITE_P(LinearAlgebra, MainRoad, ::testing::Values("sparse", "full"));

TEST_F(Simulation, OneOutputGivesTheTimesOnly) {
    Owned p = solverParameters({{"RelTol", 1e-6}});
    cxe::CallResult r = simulate(1, "ida", {0, 1}, p.get());
    ASSERT_TRUE(r.ok()) << errorId(r);
    EXPECT_EQ(r.outputCount(), 1u);
    EXPECT_EQ(cxGetN(r.output(0)), 1u);
    EXPECT_GT(cxGetM(r.output(0)), 1u);
    // Asking for a second output must not alter the run, so the number of times is compared with
    // that of the first call.
    cxe::CallResult two = simulate(2, "ida", {0, 1}, p.get());
    ASSERT_TRUE(two.ok()) << errorId(two);
    EXPECT_EQ(cxGetM(two.output(0)), cxGetM(r.output(0))) << "the same run";
    EXPECT_EQ(cxGetM(two.output(1)), 1u);
    EXPECT_EQ(cxGetN(two.output(1)), 0u);
}

// Backward Euler is a first-order method: its global error is proportional to the step. Going from
// 0.01 to 0.005 should give a ratio near 2, and the limits 1.8 and 2.2 leave room for higher-order
// terms.
TEST_F(Simulation, BackwardEulerErrorHalvesWithTheStep) {
    Owned coarse = solverParameters({{"FixedStepSize", 0.01}});
    Owned fine = solverParameters({{"FixedStepSize", 0.005}});
    Samples const a = run("beuler", {0, 2}, coarse.get());
    Samples const b = run("beuler", {0, 2}, fine.get());
    ASSERT_GT(a.n(), 0u);
    ASSERT_GT(b.n(), 0u);
    EXPECT_NEAR(a.t[1], 0.01, 1e-12);
    double const ratio = a.largestError() / b.largestError();
    EXPECT_GT(ratio, 1.8) << a.largestError() << " vs " << b.largestError();
    EXPECT_LT(ratio, 2.2) << a.largestError() << " vs " << b.largestError();
    // The ratio alone would also hold for two runs that are both far off, so the size of the error
    // is bounded too.
    EXPECT_LT(a.largestError(), 5e-3);
}

TEST_F(Simulation, AnEmptyTimeSpanGivesTheInitialSampleOnly) {
    Owned none = own(cxCreateDoubleMatrix(0, 0, cxREAL));
    // Only the difference matters: the counter is read before and after the run, so steps taken
    // earlier don't disturb the check.
    long const steps = slvr::stepCalls();
    Samples const r = run("ida", {0, 0}, none.get());
    ASSERT_EQ(r.n(), 1u);
    EXPECT_EQ(r.t[0], 0);
    EXPECT_EQ(r.state(0, 0), 0.1);
    EXPECT_EQ(slvr::stepCalls(), steps) << "no step taken";
}

TEST_F(Simulation, NoStepIsLongerThanTheStepBound) {
    auto longest = [](Samples const& r) {
        double h = 0;
        // Fewer than two samples give 0.
        for (std::size_t i = 1; i < r.n(); ++i) h = std::max(h, r.t[i] - r.t[i - 1]);
        return h;
    };
    Owned bounded = solverParameters({{"MaxStepSize", 0.05}, {"RelTol", 1e-6}});
    Owned free = solverParameters({{"MaxStepSize", kInf}, {"RelTol", 1e-6}});
    Samples const b = run("ida", {0, 5}, bounded.get());
    Samples const f = run("ida", {0, 5}, free.get());
    // The factor allows for rounding, since a difference of two stored times can exceed 0.05 in
    // its last digits.
    EXPECT_LE(longest(b), 0.05 * (1 + 1e-12));
    // Shows that the bound is what kept the first run's steps short: left free, the solver does
    // take longer ones.
    EXPECT_GT(longest(f), 0.05);
    EXPECT_EQ(b.t.back(), 5);
    EXPECT_EQ(f.t.back(), 5);
}

TEST_F(Simulation, AnInfiniteStepBoundMakesOneInterval) {
    // Backward Euler takes a fixed step per call; with no bound its one interval ends at the
    // stop time, so the samples are the steps themselves.
    Owned p = solverParameters({{"MaxStepSize", kInf}, {"FixedStepSize", 0.3}});
    Samples const r = run("beuler", {0, 1}, p.get());
    ASSERT_GE(r.n(), 4u);
    EXPECT_NEAR(r.t[1], 0.3, 1e-12);
    EXPECT_NEAR(r.t[2], 0.6, 1e-12);
    // The steps end at 0.3, 0.6 and 0.9; the next would reach 1.2 and has to be cut to land on 1.
    EXPECT_EQ(r.t.back(), 1);
}

TEST_F(Simulation, TheParameterCopiesAreDestroyedWhole) {
    namespace cx = corvex_standin::cx;
    // The second field is no parameter of the solver, yet the run must succeed, so the clean-up is
    // checked with a name left over.
    Owned p = solverParameters({{"RelTol", 1e-6}, {"NotAParameter", 3}});
    // Both counters are read after the parameters are made and before the call, so the parameters
    // themselves don't count as a leak.
    long const borrowed = cx::borrowedDataAtDestroy();
    long const live = cx::liveArrays();
    {
        // The inner block destroys the result, with its three output arrays, before the live
        // arrays are counted again.
        cxe::CallResult r = simulate(3, "ida", {0, 0.5}, p.get());
        ASSERT_TRUE(r.ok()) << errorId(r);
    }
    EXPECT_EQ(cx::borrowedDataAtDestroy(), borrowed);
    EXPECT_EQ(cx::liveArrays(), live) << "nothing of the run is left";
}

// ---- errors

TEST_F(Simulation, AStepErrorBecomesTheHostErrorOfItsMnemonic) {
    struct Case {
        unsigned code;
        char const* textStart;
    };
    for (Case c : {Case{0x320012u, "Newton Iteration failed to converge at t: "},
                   Case{0x320021u, "Injected solver error"}}) {
        // Each case starts from a reset, so the error injected for the first can't carry over into
        // the second.
        slvr::reset();
        slvr::injectError(c.code, 3);
        Owned p = solverParameters({{"FixedStepSize", 0.01}});
        cxe::CallResult r = simulate(3, "beuler", {0, 1}, p.get());
        ASSERT_FALSE(r.ok());
        // A second error with the same code supplies the mnemonic, so the expected id isn't
        // written out by hand. The text is copied into a string before the probe is destroyed.
        slvrError* probe = slvrError::create(c.code, "x");
        std::string const mnemonic = probe->getMessageMnemonic();
        probe->destroy();
        // A shorter mnemonic would make substr(15) throw instead of failing the test with a
        // message.
        ASSERT_GE(mnemonic.size(), 15u);
        EXPECT_EQ(r.error().id, mnemonic.substr(0, 7) + ":" + mnemonic.substr(15));
        // rfind from position 0 can match only at the start, so this tests for a prefix; what
        // follows, such as the time, is left open.
        EXPECT_EQ(r.error().message.rfind(c.textStart, 0), 0u) << r.error().message;
    }
}

// Seven characters are kept, eight give way to one colon, and the rest follows: "NESolvr" + ":" +
// "step:MinStepFailure". With exactly 15 characters the rest is empty and the id ends in the
// colon; below 15 nothing is replaced.
TEST(SolverErrorId, ReplacesTheEightCharactersFromPositionSeven) {
    EXPECT_EQ(ne::solver_error_id("NESolvr_ERRCODEstep:MinStepFailure"), "NESolvr:step:MinStepFailure");
    EXPECT_EQ(ne::solver_error_id("ABCDEFG12345678"), "ABCDEFG:");
    EXPECT_EQ(ne::solver_error_id("short:id"), "short:id") << "too short: used whole";
    EXPECT_EQ(ne::solver_error_id(""), "");
}

struct Refusal {
    char const* what;
    int nrhs;           // 3 leaves the parameters out; 6 adds two more
    char const* solver;
    std::vector<double> times;
    char const* id;
};

// Googletest prints a parameter through this operator, so a failure names its case in words.
std::ostream& operator<<(std::ostream& os, Refusal const& r) { return os << r.what; }

class RefusedSimulation : public Simulation, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedSimulation, RaisesAHostError) {
    // Registered before the call so that the name is found; otherwise this case would end as an
    // unknown solver and not reach the check for a dynamic one.
    slvr::addSolver("algebraic", {"MaxStepSize"});
    Refusal const& c = GetParam();
    Owned s = own(text(c.solver)), t = own(row(c.times)), p = own(cxCreateDoubleMatrix(0, 0, cxREAL));
    std::vector<cxArray const*> inputs{dae.get(), s.get(), t.get()};
    // The same empty matrix fills every place from the fourth on: nrhs = 3 adds none, 4 adds one,
    // 6 adds three. The list borrows the pointers, and their owners outlive the call.
    for (int k = 3; k < c.nrhs; ++k) inputs.push_back(p.get());
    cxe::CallResult r = callRow(Simulate, 3, inputs);
    EXPECT_EQ(errorId(r), c.id);
}

// Apart from the two count cases, each has four inputs and one thing wrong, so the id tells which
// check refused it. "IDA" shows that solver names are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Calls, RefusedSimulation,
    ::testing::Values(Refusal{"three inputs", 3, "ida", {0, 1}, "pmc:cx:InsufficientInputs"},
                      Refusal{"six inputs", 6, "ida", {0, 1}, "pmc:cx:ExcessiveInputs"},
                      Refusal{"one time", 4, "ida", {0}, "network_engine:simulate:InvalidTimeVector"},
                      Refusal{"no time", 4, "ida", {}, "network_engine:simulate:InvalidTimeVector"},
                      Refusal{"an infinite stop time", 4, "ida", {0, kInf}, "network_engine:simulate:NonFiniteTime"},
                      Refusal{"an undefined start time", 4, "ida", {std::nan(""), 1}, "network_engine:simulate:NonFiniteTime"},
                      Refusal{"an unknown solver", 4, "IDA", {0, 1}, "network_engine:simulate:UnknownSolver"},
                      Refusal{"a solver that is not dynamic", 4, "algebraic", {0, 1},
                              "network_engine:simulate:NotDynamicSolver"}));

TEST_F(Simulation, TheFirstInputMustBeADae) {
    Owned s = own(text("ida")), t = own(row({0, 1})), p = own(cxCreateDoubleMatrix(0, 0, cxREAL));
    // A system handle is a real handle of the wrong kind. The id is left open; what counts is that
    // the call fails as something other than a foreign exception.
    cxe::CallResult r = callRow(Simulate, 3, {system.get(), s.get(), t.get(), p.get()});
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.outcome(), cxe::CallResult::Outcome::ForeignException);
    // Here the DAE is right and the parameters are a plain number, which, unlike the empty matrix,
    // is refused.
    Owned number = own(cxCreateDoubleScalar(1));
    cxe::CallResult q = callRow(Simulate, 3, {dae.get(), s.get(), t.get(), number.get()});
    EXPECT_EQ(errorId(q), "network_engine:simulate:InvalidSolverParameters");
}

TEST_F(Simulation, AnUnusableParameterValueIsTheSolversError) {
    // A negative tolerance has the right form, so it is refused for its value. The test fixes no
    // id for it.
    Owned p = solverParameters({{"RelTol", -1}});
    cxe::CallResult r = simulate(3, "ida", {0, 1}, p.get());
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.outcome(), cxe::CallResult::Outcome::ForeignException);
}

// ---- the run driver on solvers of the test's own

// A dynamic solver whose step bound and step are the test's: each step moves the wrapper's
// time by `advance` and never beyond its stop time.
class ScriptedSolver : public slvrDynEqnSolver {
public:
    // Keeps a reference to the wrapper and the bare name pointer, so both must outlive the solver.
    ScriptedSolver(ne::NeSysOde& ode, char const* boundName, double bound, double advance)
        : fOde(ode), fBoundName(boundName), fBound(bound), fAdvance(advance) {}
    char const* getName() const override { return "scripted"; }
    slvrError* step(bool) override {
        ++steps;
        // The stop time is read anew at each step because the driver moves it from interval to
        // interval. With time 0.25, advance 0.4 and stop time 0.5 the step ends at 0.5, not 0.65.
        double const t = std::min(fOde.getTime() + fAdvance, fOde.getStopTime());
        fOde.setTime(t);
        return nullptr;
    }
    int getNumZcEvents() const override { return 0; }
    double getEventTime() const override { return 0; }
    // Ignores the requested time and copies the current states, which is enough here because the
    // cases compare times and only the number of states.
    void statesAt(double, double* x) override {
        for (int k = 0; k < fOde.getNumStates(); ++k) x[k] = fOde.getStates()[k];
    }
    // Answers to one name and gives null for others; with a null fBoundName it gives null for
    // every name, which is how the case without a step bound is made. Each answer is a newly
    // created array.
    cxArray* getParameter(char const* name) const override {
        return fBoundName && std::string(name) == fBoundName ? cxCreateDoubleScalar(fBound) : nullptr;
    }
    int steps = 0;

private:
    ne::NeSysOde& fOde;
    char const* fBoundName;
    double fBound;
    double fAdvance;
};

struct DriverCase {
    char const* what;
    char const* boundName;
    double bound;
    double advance;
    char const* id;              // "" for a run that ends
    std::vector<double> times;   // its samples
};

std::ostream& operator<<(std::ostream& os, DriverCase const& c) { return os << c.what; }

class RunDriver : public ::testing::TestWithParam<DriverCase> {
protected:
    // The DAE is built from test.ds, so test must stay declared ahead of dae: members are
    // initialized in order of declaration.
    RunDriver()
        : dae(ne_dae_create(test.ds, ne::LinearAlgebraTable::get()[ne::LinearAlgebra::FULL],
                            nek_get_lapack_rect_linear_algebra(), nullptr, ne_default_allocator(),
                            NeSolverParameters{12, 2, false, 1e-9, false, false})) {}
    ~RunDriver() override {
        // Gives up the fixture's reference and destroys the DAE if it was the last. This runs
        // before test is destroyed, and a failed creation leaves nothing to release.
        if (dae && --dae->mRefCount == 0) dae->mDestroy(dae);
    }
    TestSystem test;
    NeDae* dae;
};

TEST_P(RunDriver, ChecksTheStepBoundAndProgress) {
    DriverCase const& c = GetParam();
    ASSERT_NE(dae, nullptr);
    ne::NeSysOde ode(dae, nullptr, true, true);
    ScriptedSolver solver(ode, c.boundName, c.bound, c.advance);
    // Stays empty when nothing is thrown, so one comparison covers both a finished run and an
    // expected error.
    std::string id;
    try {
        ne::runSimulation({0, 1}, ode, solver);
    } catch (pmu::Exception const& e) {
        id = e.id();
    }
    EXPECT_EQ(id, c.id);
    EXPECT_LT(solver.steps, 1000) << "the run ends";
    if (std::string(c.id).empty()) {
        pmu::vector<double> t, x, y;
        ode.getResults(t, x, y);
        ASSERT_EQ(t.size(), c.times.size());
        for (std::size_t k = 0; k < t.size(); ++k) EXPECT_NEAR(t[k], c.times[k], 1e-12) << k;
        // Two states, position and velocity, for each time.
        EXPECT_EQ(x.size(), 2 * t.size());
    }
}

// Compares false with every number, so a check for bound <= 0 alone would let it pass; it needs a
// case of its own.
double const kNaN = std::nan("");

// In the second case the intervals end at 0.25, then at 0.2 + 0.25 = 0.45, and so on, so each step
// of 0.2 is whole. Intervals on a fixed grid of 0.25 would add samples at 0.25 and 0.5. The
// refused cases leave the times empty, since they are compared only after a run that ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunDriver,
    ::testing::Values(DriverCase{"MaxStepSize bounds each interval", "MaxStepSize", 0.25, 0.4, "", {0, 0.25, 0.5, 0.75, 1}},
                      DriverCase{"intervals start where the last step ended", "MaxStepSize", 0.25, 0.2, "",
                                 {0, 0.2, 0.4, 0.6, 0.8, 1}},
                      DriverCase{"FixedStepSize when there is no MaxStepSize", "FixedStepSize", 0.5, 0.75, "",
                                 {0, 0.5, 1}},
                      DriverCase{"an infinite bound ends every interval at the stop time", "MaxStepSize", kInf, 0.4,
                                 "", {0, 0.4, 0.8, 1}},
                      DriverCase{"no step bound", nullptr, 0, 0.1, "network_engine:simulate:NoStepBound", {}},
                      DriverCase{"a zero bound", "MaxStepSize", 0, 0.1, "network_engine:simulate:InvalidStepBound", {}},
                      DriverCase{"a negative bound", "FixedStepSize", -1, 0.1,
                                 "network_engine:simulate:InvalidStepBound", {}},
                      DriverCase{"a NaN bound", "MaxStepSize", kNaN, 0.1, "network_engine:simulate:InvalidStepBound", {}},
                      DriverCase{"a step that stays", "MaxStepSize", 0.5, 0, "network_engine:simulate:NoProgress", {}}));

}  // namespace
