// The DAE as an implicit ODE under the solver package's solvers, driven here as the simulate
// gateway drives it: construction failures, events and their consistent modes, input fetches,
// the translation of the package's errors, non-finite values, the recorded samples; and row 19,
// the known parameter names of a solver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "coreutil/Exception.hpp"
#include "corvex/slvr.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/slvr.hpp"
#include "corvex_standin/ut.hpp"
#include "nethost/NeSysOde.hpp"
#include "nethost/SimulateGateway.hpp"
#include "nethost/tests/HandDae.hpp"
#include "nethost/tests/NetHostTestSupport.hpp"

namespace nethost_test {
namespace {

using network_engine::find_non_finite;
using network_engine::NeSysOde;
namespace slvr_control = corvex_standin::slvr;

// The id and text of the pmu::Exception that fn raises, "" when it returns.
template <class Fn>
std::pair<std::string, std::string> raised(Fn fn) {
    try {
        fn();
    } catch (pmu::Exception const& e) {
        return {e.id(), e.message()};
    }
    return {"", ""};
}

struct Param {
    char const* name;
    double value;
};

// Owns a solver made on the wrapper with the given parameters.
struct Solver {
    Solver(char const* name, NeSysOde& ode, std::vector<Param> params = {}) {
        for (Param const& p : params) pairs.push_back({p.name, cxCreateDoubleScalar(p.value), 0});
        slvrError* err = nullptr;
        solver = dynamic_cast<slvrDynEqnSolver*>(
            slvrSolverPkg::createSolver(name, &ode, pairs.data(), pairs.size(), &err));
        EXPECT_NE(solver, nullptr) << (err ? err->getMessage() : "");
        if (err) err->destroy();
    }
    ~Solver() {
        if (solver) solver->release();
        for (auto& p : pairs) cxDestroyArray(p.value);
    }
    std::vector<slvrParamPair> pairs;
    slvrDynEqnSolver* solver = nullptr;
};

// The run of the simulate gateway: initial conditions, an output at the start, then steps over
// intervals of at most `bound`, with the consistent modes and a second output after each event.
// Null, or the error a step or an output returned (the caller's).
slvrError* drive(NeSysOde& ode, slvrDynEqnSolver* solver, double t0, double t1,
                 double bound = INFINITY) {
    ode.setTime(t0);
    ode.solveInitialConditions(t0);
    if (slvrError* e = ode.computeAndRecordOutput(ode.getStates(), t0)) return e;
    bool restart = true;
    while (ode.getTime() < t1) {
        double stop = ode.getTime() + bound;
        ode.setStopTime(stop < t1 ? stop : t1);
        double before = ode.getTime();
        if (slvrError* e = solver->step(restart)) return e;
        if (!(ode.getTime() > before)) return slvrError::create(0x320004u, "no progress");
        if (slvrError* e = ode.computeAndRecordOutput(ode.getStates(), ode.getTime())) return e;
        restart = false;
        if (ode.getNumZcSignals() > 0 && solver->getNumZcEvents() > 0) {
            ode.solveConsistentMode(solver, ode.getStates(), solver->getEventTime());
            if (slvrError* e = ode.computeAndRecordOutput(ode.getStates(), ode.getTime())) return e;
            restart = true;
        }
    }
    return nullptr;
}

struct Results {
    pmu::vector<double> T, X, Y;
};

Results results(NeSysOde const& ode) {
    Results r;
    ode.getResults(r.T, r.X, r.Y);
    return r;
}

// ---- Construction

TEST(NeSysOde, InputsWithoutAnInputFunctionFailBeforeAnyCallback) {
    HandDae h(1, 1);
    auto [id, text] = raised([&] { NeSysOde ode(&h.dae, nullptr, true, true); });
    EXPECT_EQ(id, "NE:NeSysOde:NoInputs");
    EXPECT_EQ(text, "DAE has inputs but no input function provided");
    EXPECT_EQ(h.calls, 0);
}

struct PatternFailure {
    int failId;
    int extra;
    char const* id;
    char const* text;
};

class NeSysOdePattern : public ::testing::TestWithParam<PatternFailure> {};

TEST_P(NeSysOdePattern, FailureIsRaisedWithItsIdAndText) {
    HandDae h;
    h.failId = GetParam().failId;
    h.patternExtra = GetParam().extra;
    long live = corvex_standin::ut::liveBlocks();
    auto [id, text] = raised([&] { NeSysOde ode(&h.dae, nullptr, true, true); });
    EXPECT_EQ(id, GetParam().id);
    EXPECT_EQ(text, GetParam().text);
    EXPECT_EQ(corvex_standin::ut::liveBlocks(), live) << "nothing kept after the failure";
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, NeSysOdePattern,
    ::testing::Values(
        PatternFailure{NE_DAE_METHOD_M_P, 0, "NE:NeSysOde:M_P", "Can not create Mass Matrix Sparsity Pattern"},
        PatternFailure{NE_DAE_METHOD_DXF_P, 0, "NE:NeSysOde:DXF_P", "Can not create Jacobian Sparsity Pattern"},
        // A pattern with more entries than its room would make the value callbacks overrun.
        PatternFailure{-1, 1, "NE:NeSysOde:M_P", "Can not create Mass Matrix Sparsity Pattern"}));

TEST(NeSysOde, ReportsTheDaeSizesNamesAndCodes) {
    HandDae h(3, 0, 2, 0);
    NeSysOde ode(&h.dae, nullptr, true, false);
    EXPECT_EQ(ode.getNumStates(), 3);
    EXPECT_EQ(ode.getNumEquations(), 3);
    EXPECT_EQ(ode.getNumZcSignals(), 2);
    EXPECT_EQ(ode.getZcSignalCodes()[0], 0x3F);
    EXPECT_EQ(ode.getZcSignalCodes()[1], 0x3F);
    EXPECT_EQ(std::string(ode.getStateName(2)), "mass2.x");
    EXPECT_EQ(std::string(ode.getZcSignalName(1)), "zc signal names not available");
    EXPECT_EQ(ode.getStateFlags()[0], 0);
    EXPECT_TRUE(ode.zcQuery());
    EXPECT_TRUE(ode.forcingQuery());
    EXPECT_EQ(ode.getMassMatrixNnz(), 3);
    EXPECT_EQ(ode.getJacobianNnz(), 3);
    EXPECT_EQ(ode.getMassMatrixColumnStarts()[3], 3);
    EXPECT_EQ(ode.getJacobianRowIndices()[2], 2);
    EXPECT_EQ(h.calls, 2) << "only the two pattern callbacks at construction";
}

TEST(NeSysOde, TheExplicitAndDmxEntriesReportAssertions) {
    HandDae h;
    NeSysOde ode(&h.dae, nullptr, false, false);
    corvex_standin::ut::clearAssertions();
    EXPECT_EQ(ode.explicitSolverEntry(), 0);
    EXPECT_EQ(ode.computeDmxJacobian(), 0);
    auto const& a = corvex_standin::ut::assertions();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_NE(a[0].text.find("Should not get here. Used by explicit solvers only."), std::string::npos);
    EXPECT_NE(a[1].text.find("Sparse J-DMx is not yet supported"), std::string::npos);
}

// ---- Events

class NeSysOdeEvent : public ::testing::TestWithParam<char const*> {};

// x' = -x from 1 crosses 0.5 at ln 2: two rows there, one before and one after the mode change
// that CIC_MODE makes, and the run goes on to the end.
TEST_P(NeSysOdeEvent, IsAtLn2WithTwoRowsAndTheConsistentModes) {
    HandDae h;
    NeSysOde ode(&h.dae, nullptr, true, true);
    bool ida = std::string(GetParam()) == "ida";
    Solver s(GetParam(), ode,
             ida ? std::vector<Param>{{"RelTol", 1e-10}, {"AbsTol", 1e-12}}
                 : std::vector<Param>{{"FixedStepSize", 1e-3}});
    ASSERT_EQ(drive(ode, s.solver, 0.0, 1.0), nullptr);
    ASSERT_EQ(h.cicTimes.size(), 1u);
    EXPECT_NEAR(h.cicTimes[0], std::log(2.0), ida ? 1e-7 : 1e-3);
    EXPECT_EQ(h.icCalls, 1);
    Results r = results(ode);
    std::size_t n = r.T.size();
    ASSERT_EQ(r.X.size(), n);
    ASSERT_EQ(r.Y.size(), n);
    EXPECT_EQ(r.T.front(), 0.0);
    EXPECT_EQ(r.T.back(), 1.0);
    std::size_t atEvent = 0;
    for (std::size_t i = 0; i < n; ++i) atEvent += r.T[i] == h.cicTimes[0];
    EXPECT_EQ(atEvent, 2u);
    EXPECT_EQ(ode.getSystemState().mM.mX[0], 1) << "the mode CIC_MODE set is kept";
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(r.X[i], r.Y[i]) << "the output is the state";
        EXPECT_NEAR(r.X[i], std::exp(-r.T[i]), ida ? 1e-8 : 1e-3);
    }
}

INSTANTIATE_TEST_SUITE_P(Solvers, NeSysOdeEvent, ::testing::Values("beuler", "ida"));

TEST(NeSysOde, IdaFollowsTheExponentialTo1e8) {
    HandDae h(1, 0, 0);
    NeSysOde ode(&h.dae, nullptr, true, true);
    Solver s("ida", ode, {{"RelTol", 1e-10}, {"AbsTol", 1e-12}});
    ASSERT_EQ(drive(ode, s.solver, 0.0, 5.0, 0.5), nullptr);
    Results r = results(ode);
    ASSERT_GT(r.T.size(), 10u);
    for (std::size_t i = 0; i < r.T.size(); ++i) EXPECT_NEAR(r.X[i], std::exp(-r.T[i]), 1e-8);
    EXPECT_TRUE(h.cicTimes.empty()) << "no signals, no consistent modes";
}

TEST(NeSysOde, BeulerErrorHalvesWhenTheStepHalves) {
    std::vector<double> errors;
    for (double step : {0.04, 0.02, 0.01}) {
        HandDae h(1, 0, 0);
        NeSysOde ode(&h.dae, nullptr, true, true);
        Solver s("beuler", ode, {{"FixedStepSize", step}, {"RelTol", 1e-12}, {"AbsTol", 1e-14}});
        ASSERT_EQ(drive(ode, s.solver, 0.0, 2.0), nullptr);
        Results r = results(ode);
        double e = 0;
        for (std::size_t i = 0; i < r.T.size(); ++i)
            e = std::max(e, std::fabs(r.X[i] - std::exp(-r.T[i])));
        errors.push_back(e);
    }
    EXPECT_NEAR(errors[0] / errors[1], 2.0, 0.15);
    EXPECT_NEAR(errors[1] / errors[2], 2.0, 0.15);
}

// ---- Recording

TEST(NeSysOde, ResultsAreColumnMajorWithOneRowPerSample) {
    HandDae h(2, 0, 0, 3);
    NeSysOde ode(&h.dae, nullptr, true, true);
    Solver s("beuler", ode, {{"FixedStepSize", 0.25}});
    ASSERT_EQ(drive(ode, s.solver, 0.0, 1.0), nullptr);
    Results r = results(ode);
    std::size_t n = r.T.size();
    ASSERT_EQ(n, 5u);
    ASSERT_EQ(r.X.size(), 2 * n);
    ASSERT_EQ(r.Y.size(), 3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(r.T[i], 0.25 * i);
        // Outputs are the states, the third again the first.
        EXPECT_EQ(r.Y[i], r.X[i]);
        EXPECT_EQ(r.Y[i + n], r.X[i + n]);
        EXPECT_EQ(r.Y[i + 2 * n], r.X[i]);
    }
    // The second state decays twice as fast (backward Euler: 1 / (1 + 2h) per step).
    EXPECT_DOUBLE_EQ(r.X[n + 1], 1.0 / 1.5);
    EXPECT_DOUBLE_EQ(r.X[1], 1.0 / 1.25);
}

TEST(NeSysOde, WithoutRecordingStatesXStaysEmptyAndNoOutputsGiveNoY) {
    HandDae h(1, 0, 0, 0);
    NeSysOde ode(&h.dae, nullptr, true, false);
    Solver s("beuler", ode, {{"FixedStepSize", 0.5}});
    ASSERT_EQ(drive(ode, s.solver, 0.0, 1.0), nullptr);
    Results r = results(ode);
    EXPECT_EQ(r.T.size(), 3u);
    EXPECT_TRUE(r.X.empty());
    EXPECT_TRUE(r.Y.empty());
}

// Samples recorded in blocks come out one row per sample, column-major, through both readers;
// taking them leaves the recording empty. Three thousand states fill a block with 16 samples,
// one state with many more: 37 samples span three blocks and end in a part of a tile.
TEST(NeSysOde, RecordedSamplesComeOutColumnMajorAndTakingThemEmptiesTheRecording) {
    for (unsigned n : {1u, 3000u}) {
        HandDae h(n, 0, 0, 2);
        NeSysOde ode(&h.dae, nullptr, true, true);
        std::size_t const samples = 37;
        std::vector<double> x(n);
        for (std::size_t i = 0; i < samples; ++i) {
            for (unsigned j = 0; j < n; ++j) x[j] = 10000.0 * static_cast<double>(i) + j;
            ASSERT_EQ(ode.computeAndRecordOutput(x.data(), 0.5 * static_cast<double>(i)), nullptr);
        }
        Results r = results(ode);
        ASSERT_EQ(r.T.size(), samples);
        ASSERT_EQ(r.X.size(), samples * n);
        ASSERT_EQ(r.Y.size(), samples * 2);
        for (std::size_t i = 0; i < samples; ++i) {
            EXPECT_EQ(r.T[i], 0.5 * static_cast<double>(i));
            for (unsigned j = 0; j < n; ++j)
                ASSERT_EQ(r.X[i + j * samples], 10000.0 * static_cast<double>(i) + j) << n << " " << i << " " << j;
            for (unsigned k = 0; k < 2; ++k)
                EXPECT_EQ(r.Y[i + k * samples], 10000.0 * static_cast<double>(i) + k % n);
        }
        ASSERT_EQ(ode.getNumSamples(), samples);
        std::vector<double> t(samples), states(samples * n), outputs(samples * 2);
        ode.takeResults(t.data(), states.data(), outputs.data());
        EXPECT_EQ(t, std::vector<double>(r.T.begin(), r.T.end()));
        EXPECT_EQ(states, std::vector<double>(r.X.begin(), r.X.end()));
        EXPECT_EQ(outputs, std::vector<double>(r.Y.begin(), r.Y.end()));
        EXPECT_EQ(ode.getNumSamples(), 0u);
        EXPECT_TRUE(results(ode).X.empty());
    }
}

TEST(NeSysOde, AFailingOutputIsReturnedAsAnError) {
    HandDae h;
    NeSysOde ode(&h.dae, nullptr, true, true);
    h.failId = NE_DAE_METHOD_Y;
    slvrError* e = ode.computeAndRecordOutput(nullptr, 0.0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getCode(), 0x320021u);
    EXPECT_EQ(std::string(e->getMessage()), "Error in computing output");
    e->destroy();
    EXPECT_TRUE(results(ode).T.empty());
}

struct ModeFailure {
    int failId;
    char const* id;
    char const* text;
};

class NeSysOdeModes : public ::testing::TestWithParam<ModeFailure> {};

TEST_P(NeSysOdeModes, FailureIsRaised) {
    HandDae h;
    h.failId = GetParam().failId;
    NeSysOde ode(&h.dae, nullptr, true, true);
    Solver s("beuler", ode);
    auto [id, text] = raised([&] {
        slvrError* e = drive(ode, s.solver, 0.0, 1.0);
        if (e) e->destroy();
    });
    EXPECT_EQ(id, GetParam().id);
    EXPECT_EQ(text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Solves, NeSysOdeModes,
    ::testing::Values(ModeFailure{NE_DAE_METHOD_IC_MODE, "NE:NeSysOde:IC", "Can not solve for initial condition"},
                      ModeFailure{NE_DAE_METHOD_CIC_MODE, "NE:NeSysOde:CIC_MODE", "Can not solve for CIC mode"}));

// ---- Callback failures

struct CallbackFailure {
    int failId;
    unsigned code;
    char const* text;
};

class NeSysOdeCallback : public ::testing::TestWithParam<CallbackFailure> {};

TEST_P(NeSysOdeCallback, GivesTheCodeAndText) {
    HandDae h;
    NeSysOde ode(&h.dae, nullptr, false, false);
    double out[4] = {};
    double x[1] = {1.0};
    h.failId = GetParam().failId;
    slvrError* e = nullptr;
    switch (GetParam().failId) {
    case NE_DAE_METHOD_XP0: e = ode.computeDerivatives(out, x, 0.1); break;
    case NE_DAE_METHOD_F: e = ode.computeForcingFunction(out, x, 0.1); break;
    case NE_DAE_METHOD_M: e = ode.computeMassMatrix(out, x, 0.1); break;
    case NE_DAE_METHOD_DXF: e = ode.computeJacobian(out, x, 0.1); break;
    case NE_DAE_METHOD_ZC: {
        Solver s("beuler", ode);
        e = ode.computeZcSignals(s.solver, out, 0.0);
        break;
    }
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getCode(), GetParam().code);
    EXPECT_EQ(std::string(e->getMessage()), GetParam().text);
    e->destroy();
}

INSTANTIATE_TEST_SUITE_P(
    Callbacks, NeSysOdeCallback,
    ::testing::Values(CallbackFailure{NE_DAE_METHOD_XP0, 0x320021u, "Error in computing derivatives"},
                      CallbackFailure{NE_DAE_METHOD_F, 0x320021u, "Error in computing forcing function"},
                      CallbackFailure{NE_DAE_METHOD_M, 0x320021u, "Error in computing mass matrix"},
                      CallbackFailure{NE_DAE_METHOD_DXF, 0x320021u, "Error in computing jacobian"},
                      CallbackFailure{NE_DAE_METHOD_ZC, 0x320021u, "Error in computing zc signal"}));

TEST(NeSysOde, NonFiniteDerivativesAndForcingAreErrors) {
    HandDae h;
    NeSysOde ode(&h.dae, nullptr, false, false);
    double out[1];
    double x[1] = {1.0};
    h.nanAfter = -1;
    h.nanId = NE_DAE_METHOD_XP0;
    slvrError* e = ode.computeDerivatives(out, x, 0.0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getCode(), 0x32000au);
    EXPECT_EQ(std::string(e->getMessage()), "Non finite derivatives.");
    e->destroy();
    h.nanId = NE_DAE_METHOD_F;
    e = ode.computeForcingFunction(out, x, 0.0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getCode(), 0x32000au);
    EXPECT_EQ(std::string(e->getMessage()), "Non finite forcing function.");
    e->destroy();
}

struct NonFiniteCase {
    std::vector<double> values;
    bool found;
    std::uint32_t index;
};

class FindNonFinite : public ::testing::TestWithParam<NonFiniteCase> {};

TEST_P(FindNonFinite, FindsTheFirstInfiniteOrNaN) {
    std::uint32_t index = 99;
    auto const& v = GetParam().values;
    EXPECT_EQ(find_non_finite(v.data(), static_cast<std::uint32_t>(v.size()), &index), GetParam().found);
    EXPECT_EQ(index, GetParam().found ? GetParam().index : 99u);
    EXPECT_EQ(find_non_finite(v.data(), static_cast<std::uint32_t>(v.size())), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FindNonFinite,
    ::testing::Values(NonFiniteCase{{}, false, 0}, NonFiniteCase{{1, -2, 1e308}, false, 0},
                      NonFiniteCase{{1, INFINITY, NAN}, true, 1}, NonFiniteCase{{NAN}, true, 0},
                      NonFiniteCase{{0, 0, -INFINITY}, true, 2}));

// ---- The error handler

// A solver of the test's own that answers only the parameters it is given.
class ParameterSolver : public slvrDynEqnSolver {
public:
    explicit ParameterSolver(std::vector<Param> p) : fParams(std::move(p)) {}
    char const* getName() const override { return "parameters"; }
    slvrError* step(bool) override { return nullptr; }
    int getNumZcEvents() const override { return 0; }
    double getEventTime() const override { return 0; }
    void statesAt(double, double*) override {}
    cxArray* getParameter(char const* name) const override {
        for (Param const& p : fParams)
            if (std::string(p.name) == name) return cxCreateDoubleScalar(p.value);
        return nullptr;
    }

private:
    std::vector<Param> fParams;
};

struct NonFiniteHandling {
    std::vector<Param> params;
    bool cleared;
};

class NeSysOdeNonFinite : public ::testing::TestWithParam<NonFiniteHandling> {};

// Cleared while the step is above the minimum step, kept once it has reached it, and kept when
// the solver lacks either parameter.
TEST_P(NeSysOdeNonFinite, IsClearedOnlyAboveTheMinimumStep) {
    HandDae h;
    NeSysOde ode(&h.dae, nullptr, false, false);
    ParameterSolver solver(GetParam().params);
    slvrError* e = slvrError::create(0x32000au, "Non finite derivatives.");
    ode.handleSolverError(&solver, &e);
    EXPECT_EQ(e == nullptr, GetParam().cleared);
    if (e) {
        EXPECT_EQ(std::string(e->getMessage()), "Non finite derivatives.");
        e->destroy();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, NeSysOdeNonFinite,
    ::testing::Values(NonFiniteHandling{{{"StepSize", 1e-3}, {"MinStepSize", 1e-6}}, true},
                      NonFiniteHandling{{{"StepSize", 1e-6}, {"MinStepSize", 1e-6}}, false},
                      NonFiniteHandling{{{"StepSize", 1e-3}}, false},
                      NonFiniteHandling{{{"MinStepSize", 1e-6}}, false}));

// NaN forcing after t = 0.35: beuler halves its step while the handler clears the error, and
// the error comes back once the step has reached the minimum.
TEST(NeSysOde, PersistentNaNStopsTheRunAtTheMinimumStep) {
    HandDae h(1, 0, 0);
    h.nanId = NE_DAE_METHOD_F;
    h.nanAfter = 0.35;
    NeSysOde ode(&h.dae, nullptr, true, true);
    Solver s("beuler", ode, {{"FixedStepSize", 0.1}, {"MinStepSize", 0.1 / 64}});
    slvrError* e = drive(ode, s.solver, 0.0, 1.0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getCode(), 0x32000au);
    EXPECT_EQ(std::string(e->getMessage()), "Non finite forcing function.");
    e->destroy();
    // Smaller steps get up to the first NaN, within the minimum step.
    EXPECT_LE(ode.getTime(), 0.35);
    EXPECT_GT(ode.getTime(), 0.35 - 0.1 / 64 - 1e-12);
}

struct TableRow {
    unsigned code;
    char const* pattern;  // null: the error is left unchanged
};

class NeSysOdeErrorTable : public ::testing::TestWithParam<TableRow> {};

// An error injected at the third step of a run with steps of 0.1 is translated at t = 0.2.
TEST_P(NeSysOdeErrorTable, RewritesTheTextWithTheTime) {
    HandDae h(1, 0, 0);
    NeSysOde ode(&h.dae, nullptr, true, true);
    Solver s("beuler", ode, {{"FixedStepSize", 0.1}});
    slvr_control::injectError(GetParam().code, 3);
    slvrError* e = drive(ode, s.solver, 0.0, 1.0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getCode(), GetParam().code);
    std::string expected = "Injected solver error";
    if (GetParam().pattern) {
        char text[256];
        std::snprintf(text, sizeof text, GetParam().pattern, 0.2);
        expected = text;
        EXPECT_NE(expected.find("at t: 0.200000"), std::string::npos);
    }
    EXPECT_EQ(std::string(e->getMessage()), expected);
    e->destroy();
}

INSTANTIATE_TEST_SUITE_P(
    Codes, NeSysOdeErrorTable,
    ::testing::Values(
        TableRow{0x32000cu, "Consistency check failure (inconsistent states) at t: %.6f"},
        TableRow{0x32000du, "Consistency check failure (inconsistent derivatives) at t: %.6f"},
        TableRow{0x32000eu, "Minimum step size failure at t: %.6f"},
        TableRow{0x32000fu, "Minimum step size failure at t: %.6f"},
        TableRow{0x320012u, "Newton Iteration failed to converge at t: %.6f"},
        TableRow{0x320026u, "Consistency check failure (inconsistent zero crossing signals) at t: %.6f"},
        TableRow{0x320027u, "Too many consecutive zero crossings detected at t: %.6f"},
        TableRow{0x320021u, nullptr}, TableRow{0x320013u, nullptr}));

class NeSysOdeCic : public ::testing::TestWithParam<unsigned> {};

// A failure of the consistent initial conditions stops the run with its code, the time and the
// package's text, and nothing is printed.
TEST_P(NeSysOdeCic, FailureIsReturnedWithTheTime) {
    HandDae h(1, 0, 0);
    NeSysOde ode(&h.dae, nullptr, true, true);
    Solver s("beuler", ode, {{"FixedStepSize", 0.1}});
    slvr_control::injectError(GetParam(), 3);
    corvex_standin::ut::captureOutput(true);
    slvrError* e = drive(ode, s.solver, 0.0, 1.0);
    corvex_standin::ut::captureOutput(false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getCode(), GetParam());
    EXPECT_EQ(std::string(e->getMessage()),
              "Consistent initial conditions failure at t: 0.200000 (Injected solver error)");
    e->destroy();
    EXPECT_EQ(corvex_standin::ut::capturedOutput(), "");
    EXPECT_LT(results(ode).T.back(), 0.25);
}

// With ConsistencyChecking off, the failure prints one line and the run goes on.
TEST_P(NeSysOdeCic, WithoutConsistencyCheckingPrintsOneLineAndTheRunGoesOn) {
    HandDae h(1, 0, 0);
    NeSysOde ode(&h.dae, nullptr, true, true);
    Solver s("beuler", ode, {{"FixedStepSize", 0.1}, {"ConsistencyChecking", 0}});
    slvr_control::injectError(GetParam(), 3);
    corvex_standin::ut::captureOutput(true);
    slvrError* e = drive(ode, s.solver, 0.0, 1.0);
    corvex_standin::ut::captureOutput(false);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(corvex_standin::ut::capturedOutput(), "Warning: CIC failure at t: 0.200000\n");
    EXPECT_EQ(results(ode).T.back(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Codes, NeSysOdeCic,
                         ::testing::Values(0x320018u, 0x320019u, 0x32001au, 0x32001bu));

struct StartCase {
    char const* what;
    double constant;  // of 0 = c - x1^2, from x1 = 1
    double x1;        // at the end; NaN: the run fails
};

std::ostream& operator<<(std::ostream& os, StartCase const& c) { return os << c.what; }

class InconsistentStart : public ::testing::TestWithParam<std::tuple<char const*, StartCase>> {};

// x0' = -x0 beside 0 = c - x1^2: a start that the solver can make consistent runs to the end
// with x1 on the constraint; one that it cannot stops the run of the simulate gateway at the
// start with the failure's mnemonic, and no step is recorded.
TEST_P(InconsistentStart, RunsOnlyFromConsistentInitialConditions) {
    char const* solver = std::get<0>(GetParam());
    StartCase const& c = std::get<1>(GetParam());
    HandDae h(2, 0, 0);
    h.makeLastAlgebraic(c.constant);
    NeSysOde ode(&h.dae, nullptr, true, true);
    Solver s(solver, ode, {{"MaxStepSize", 0.1}});
    corvex_standin::ut::captureOutput(true);
    auto [id, text] = raised([&] { network_engine::runSimulation({0.0, 1.0}, ode, *s.solver); });
    corvex_standin::ut::captureOutput(false);
    EXPECT_EQ(corvex_standin::ut::capturedOutput(), "");
    Results const r = results(ode);
    if (std::isnan(c.x1)) {
        EXPECT_EQ(id, "NESolvr:cic:ConsistentInitFailure");
        EXPECT_EQ(text.rfind("Consistent initial conditions failure at t: 0.000000 (", 0), 0u) << text;
        EXPECT_EQ(r.T, (pmu::vector<double>{0.0}));
    } else {
        EXPECT_EQ(id, "") << text;
        EXPECT_EQ(r.T.back(), 1.0);
        EXPECT_NEAR(r.X.back(), c.x1, 1e-6);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Solvers, InconsistentStart,
    ::testing::Combine(::testing::Values("beuler", "ida"),
                       ::testing::Values(StartCase{"consistent", 1.0, 1.0}, StartCase{"made consistent", 4.0, 2.0},
                                         StartCase{"never consistent", -1.0, NAN})));

// Told not to check consistency, the run goes on from a start that cannot be made consistent
// with a warning, until the solver's own steps fail on it.
TEST(NeSysOde, WithoutConsistencyCheckingAnInconsistentStartGoesOn) {
    HandDae h(2, 0, 0);
    h.makeLastAlgebraic(-1.0);
    NeSysOde ode(&h.dae, nullptr, true, true);
    Solver s("beuler", ode, {{"FixedStepSize", 0.1}, {"ConsistencyChecking", 0}});
    corvex_standin::ut::captureOutput(true);
    auto [id, text] = raised([&] { network_engine::runSimulation({0.0, 1.0}, ode, *s.solver); });
    corvex_standin::ut::captureOutput(false);
    EXPECT_EQ(corvex_standin::ut::capturedOutput(), "Warning: CIC failure at t: 0.000000\n");
    EXPECT_EQ(id, "NESolvr:newton:ConvergenceFailure") << text;
}

// ---- Inputs

class NeSysOdeInputs : public ::testing::TestWithParam<char const*> {};

// The inputs are fetched once for each run of callbacks at one time, however many there are.
TEST_P(NeSysOdeInputs, AreFetchedOncePerDistinctTime) {
    HandDae h(1, 2);
    long fetches = 0;
    std::vector<double> fetchTimes;
    interp::define("hand_inputs", [&](int, cxArray** plhs, int nrhs, cxArray** prhs) {
        ++fetches;
        EXPECT_EQ(nrhs, 1);
        fetchTimes.push_back(cxGetScalar(prhs[0]));
        plhs[0] = cxCreateDoubleMatrix(2, 1, cxREAL);
        cxGetPr(plhs[0])[0] = 1;
        cxGetPr(plhs[0])[1] = 2;
    });
    Owned function = own(cxCreateString("hand_inputs"));
    NeSysOde ode(&h.dae, function.get(), true, true);
    Solver s(GetParam(), ode);
    ASSERT_EQ(drive(ode, s.solver, 0.0, 1.0), nullptr);
    EXPECT_GT(h.calls, fetches) << "several callbacks share a fetch";
    std::size_t changes = h.sequence.empty() ? 0 : 1;
    for (std::size_t i = 1; i < h.sequence.size(); ++i) changes += h.sequence[i] != h.sequence[i - 1];
    EXPECT_EQ(static_cast<std::size_t>(fetches), changes);
    EXPECT_GE(static_cast<std::size_t>(fetches), h.times.size());
    EXPECT_EQ(fetchTimes.front(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Solvers, NeSysOdeInputs, ::testing::Values("beuler", "ida"));

TEST(NeSysOde, AnInputFunctionWithTooFewValuesIsAnError) {
    HandDae h(1, 2);
    interp::define("short_inputs", [](int, cxArray** plhs, int, cxArray**) {
        plhs[0] = cxCreateDoubleScalar(1);
    });
    Owned function = own(cxCreateString("short_inputs"));
    NeSysOde ode(&h.dae, function.get(), true, true);
    auto [id, text] = raised([&] { ode.solveInitialConditions(0.0); });
    EXPECT_EQ(id, "NE:NeSysOde:InputSize");
    EXPECT_EQ(text, "The input function returned 1 values; the DAE has 2 inputs");
    EXPECT_EQ(h.icCalls, 0);
}

class NeSysOdeInputError : public ::testing::TestWithParam<char const*> {};

// A host error of the input function leaves the solver's step as the exception of the host
// call, IDA's C frames included.
TEST_P(NeSysOdeInputError, PropagatesOutOfTheStep) {
    HandDae h(1, 1);
    interp::define("late_failure", [](int, cxArray** plhs, int, cxArray** prhs) {
        if (cxGetScalar(prhs[0]) > 0.5)
            cxErrMsgIdAndTxt("hand:inputs:Failed", "%s", "input failed");
        plhs[0] = cxCreateDoubleScalar(0);
    });
    Owned function = own(cxCreateString("late_failure"));
    NeSysOde ode(&h.dae, function.get(), true, true);
    Solver s(GetParam(), ode);
    auto [id, text] = raised([&] {
        slvrError* e = drive(ode, s.solver, 0.0, 1.0);
        if (e) e->destroy();
    });
    EXPECT_EQ(id, "hand:inputs:Failed");
    EXPECT_LE(ode.getTime(), 0.5 + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Solvers, NeSysOdeInputError, ::testing::Values("beuler", "ida"));

// x_0' depends on x_1, which the DAE's patterns miss: with the solver package's check of
// Jacobian patterns on, the run ends with the package's error naming the entry, which the
// wrapper's error handler leaves as it is.
class NeSysOdeMissingEntry : public ::testing::TestWithParam<char const*> {};

TEST_P(NeSysOdeMissingEntry, EndsTheRunWithThePackagesError) {
    slvr_control::checkJacobianPatterns(true);
    HandDae h(2, 0, 0);
    h.coupling = 0.5;
    NeSysOde ode(&h.dae, nullptr, true, true);
    Solver s(GetParam(), ode);
    slvrError* e = drive(ode, s.solver, 0.0, 1.0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getCode(), 0x320005u);
    EXPECT_EQ(std::string(e->getMessageMnemonic()), "NESolvr_ERRCODEjacobian:PatternMissesEntry");
    EXPECT_NE(std::string(e->getMessage()).find("(row 0, column 1)"), std::string::npos) << e->getMessage();
    EXPECT_EQ(ode.getTime(), 0.0);
    e->destroy();
}

INSTANTIATE_TEST_SUITE_P(Solvers, NeSysOdeMissingEntry, ::testing::Values("beuler", "ida"));

// ---- Row 19

class SolverNamesRow : public NetHostTest {
protected:
    std::vector<std::string> names(char const* solver, std::size_t* rows = nullptr,
                                   std::size_t* cols = nullptr) {
        Owned name = own(cxCreateString(solver));
        cxe::CallResult r = callRow(19, 0, {name.get()});
        EXPECT_TRUE(r.ok()) << errorId(r);
        std::vector<std::string> out;
        if (!r.ok()) return out;
        cxArray* cell = r.output(0);
        EXPECT_TRUE(cxIsCell(cell));
        if (rows) *rows = cxGetM(cell);
        if (cols) *cols = cxGetN(cell);
        for (std::size_t i = 0; i < cxGetNumberOfElements(cell); ++i)
            out.push_back(corvex_standin::cx::textOf(cxGetCell(cell, i)));
        return out;
    }
};

TEST_F(SolverNamesRow, KeepsEachSolversOrder) {
    std::size_t rows = 0, cols = 0;
    EXPECT_EQ(names("beuler", &rows, &cols),
              (std::vector<std::string>{"FixedStepSize", "MaxStepSize", "MinStepSize",
                                        "NumberNewtonIterations", "RelTol", "AbsTol",
                                        "ConsistencyChecking"}));
    EXPECT_EQ(rows, 7u);
    EXPECT_EQ(cols, 1u);
    EXPECT_EQ(names("ida"), (std::vector<std::string>{"AbsTol", "RelTol", "MaxOrder", "MaxStepSize",
                                                      "MinStepSize", "InitialStepSize",
                                                      "ConsistencyChecking"}));
}

TEST_F(SolverNamesRow, LeavesOutNamesTheEngineDoesNotKnow) {
    slvr_control::addSolver("mixed", {"Zeta", "MassMatrixType", "reltol", "RelTol", "StepSize",
                                      "Refine"});
    EXPECT_EQ(names("mixed"), (std::vector<std::string>{"MassMatrixType", "RelTol", "Refine"}));
}

TEST_F(SolverNamesRow, ASolverWithNoneOfTheNamesGivesA0x1Cell) {
    slvr_control::addSolver("foreign", {"Alpha", "Beta"});
    std::size_t rows = 9, cols = 9;
    EXPECT_TRUE(names("foreign", &rows, &cols).empty());
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(cols, 1u);
    EXPECT_TRUE(names("unknown solver", &rows, &cols).empty());
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(cols, 1u);
}

TEST_F(SolverNamesRow, ChecksItsInputs) {
    Owned name = own(cxCreateString("ida"));
    EXPECT_EQ(errorId(callRow(19, 1)), "pmc:cx:InsufficientInputs");
    EXPECT_EQ(errorId(callRow(19, 1, {name.get(), name.get()})), "pmc:cx:ExcessiveInputs");
    Owned number = own(cxCreateDoubleScalar(3));
    EXPECT_NE(errorId(callRow(19, 1, {number.get()})), "");
}

}  // namespace
}  // namespace nethost_test
