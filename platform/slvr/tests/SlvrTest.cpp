// The solver package on small systems of the test's own: creation by name, parameter pairs and
// descriptions, errors and their mnemonics, injected step errors, the accuracy of "beuler" and
// "ida" against analytic solutions, and zero-crossing location.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/slvr.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/slvr.hpp"

namespace {

namespace control = corvex_standin::slvr;

// x' = -k x in every component (M = I, dF/dx = -k I), with the zero-crossing signal x0 - level
// when level is given. Counts its callbacks and keeps the errors handed to it. With
// makeLastAlgebraic(c) the last component is algebraic instead, 0 = c - x; its consistent
// conditions set it to c when consistentStart is set, and leave the states alone otherwise.
class DecaySystem : public slvrImpSysODE {
public:
    DecaySystem(int n, double k, bool withSignal = false, double level = 0.5)
        : fN(n), fK(k), fLevel(level), fNumZcs(withSignal ? 1 : 0), fX(n, 1.0), fMassJc(n + 1),
          fMassIr(n), fM(n, 1.0), fJ(n, -k), fCodes(1, '?'), fFlags(n, 0) {
        for (int i = 0; i <= n; ++i) fMassJc[i] = i;
        for (int i = 0; i < n; ++i) fMassIr[i] = i;
        fJacJc = fMassJc;
        fJacIr = fMassIr;
    }

    int getNumStates() const override { return fN; }
    double* getStates() override { return fX.data(); }
    const char* getStateName(int) const override { return "x"; }
    const unsigned char* getStateFlags() const override { return fFlags.data(); }
    void setTime(double t) override { mTime = t; }
    double getTime() const override { return mTime; }
    double getStopTime() const override { return mStopTime; }
    int getNumZcSignals() const override { return fNumZcs; }
    const unsigned char* getZcSignalCodes() const override { return fCodes.data(); }
    bool zcQuery() const override { return true; }
    slvrError* computeZcSignals(slvrSolver* solver, double* out, double t) override {
        std::vector<double> x(fN);
        dynamic_cast<slvrDynEqnSolver*>(solver)->statesAt(t, x.data());
        out[0] = x[0] - fLevel;
        return nullptr;
    }
    const char* getZcSignalName(int) const override { return "zc"; }
    void handleSolverError(slvrSolver*, slvrError** error) override {
        unsigned const code = (*error)->getCode();
        handled.push_back(code);
        if (clearErrors || (clearConsistencyFailures && code >= SLVR_CIC_FIRST && code <= SLVR_CIC_LAST)) {
            (*error)->destroy();
            *error = nullptr;
        }
    }
    slvrError* computeDerivatives(double* out, const double* x, double) override {
        for (int i = 0; i < fN; ++i) out[i] = -fK * x[i];
        if (fAlgebraic) out[fN - 1] = fConstant - x[fN - 1];
        return nullptr;
    }
    void makeLastAlgebraic(double constant) {
        fAlgebraic = true;
        fConstant = constant;
        fM[fN - 1] = 0.0;
        fJ[fN - 1] = -1.0;
    }
    slvrError* computeConsistentConditions(double* x, double) override {
        ++consistentCalls;
        if (fAlgebraic && consistentStart) x[fN - 1] = fConstant;
        return nullptr;
    }
    int explicitSolverEntry() override { return 0; }
    bool forcingQuery() const override { return true; }
    slvrError* computeForcingFunction(double* out, const double* x, double t) override {
        ++forcingCalls;
        if (failForcingAfter >= 0 && t > failForcingAfter)
            return slvrError::create(SLVR_CALLBACK_FAILURE, "forcing failed");
        return computeDerivatives(out, x, t);
    }
    slvrError* computeMassMatrix(double* out, const double*, double) override {
        std::copy(fM.begin(), fM.end(), out);
        return nullptr;
    }
    int getMassMatrixNnz() const override { return static_cast<int>(fMassIr.size()); }
    const int32_t* getMassMatrixRowIndices() const override { return fMassIr.data(); }
    const int32_t* getMassMatrixColumnStarts() const override { return fMassJc.data(); }
    double* getMassMatrixValues() override { return fM.data(); }
    slvrError* evaluateDerivatives(double* out, const double* x, double t) override {
        return computeDerivatives(out, x, t);
    }
    slvrError* computeJacobian(double* out, const double*, double) override {
        std::copy(fJ.begin(), fJ.end(), out);
        return nullptr;
    }
    int getJacobianNnz() const override { return static_cast<int>(fJacIr.size()); }
    const int32_t* getJacobianRowIndices() const override { return fJacIr.data(); }
    const int32_t* getJacobianColumnStarts() const override { return fJacJc.data(); }
    double* getJacobianValues() override { return fJ.data(); }
    int computeDmxJacobian() override { return 0; }
    void ignoredNotification() override {}

    // Adds `extra` zero entries to the Jacobian's pattern beside its diagonal, column by column.
    void fillJacobianPattern(int extra) {
        std::vector<int32_t> jc(1, 0), ir;
        std::vector<double> values;
        for (int j = 0; j < fN; ++j) {
            for (int i = 0; i < fN; ++i) {
                const bool diagonal = i == j;
                if (!diagonal && extra == 0) continue;
                if (!diagonal) --extra;
                ir.push_back(i);
                values.push_back(diagonal ? -fK : 0.0);
            }
            jc.push_back(static_cast<int32_t>(ir.size()));
        }
        fJacJc = jc;
        fJacIr = ir;
        fJ = values;
    }

    std::vector<unsigned> handled;
    bool clearErrors = false;
    bool clearConsistencyFailures = false;
    long forcingCalls = 0;
    double failForcingAfter = -1;
    bool consistentStart = false;
    long consistentCalls = 0;

protected:
    int fN;
    double fK, fLevel;
    bool fAlgebraic = false;
    double fConstant = 0.0;
    int fNumZcs;
    std::vector<double> fX;
    std::vector<int32_t> fMassJc, fMassIr, fJacJc, fJacIr;
    std::vector<double> fM, fJ;
    std::vector<unsigned char> fCodes, fFlags;
};

struct Pairs {
    std::vector<slvrParamPair> pairs;
    ~Pairs() {
        for (auto& p : pairs) cxDestroyArray(p.value);
    }
    Pairs& add(const char* name, double v) {
        pairs.push_back({name, cxCreateDoubleScalar(v), 0});
        return *this;
    }
    Pairs& add(const char* name, const char* text) {
        pairs.push_back({name, cxCreateString(text), 0});
        return *this;
    }
};

// A solver and the factorisation forced on it.
struct SolverCase {
    const char* solver;
    const char* factorisation;
};
const SolverCase kSolverCases[] = {
    {"beuler", "dense"}, {"beuler", "sparse"}, {"ida", "dense"}, {"ida", "sparse"}};
std::string caseName(const ::testing::TestParamInfo<SolverCase>& info) {
    return std::string(info.param.solver) + "_" + info.param.factorisation;
}

// A solver of the given name on the system, or a test failure.
slvrDynEqnSolver* create(const char* name, slvrSysEqn* sys, Pairs& p) {
    slvrError* err = nullptr;
    slvrSolver* s = slvrSolverPkg::createSolver(name, sys, p.pairs.data(), p.pairs.size(), &err);
    EXPECT_EQ(err, nullptr) << (err ? err->getMessage() : "");
    if (err) err->destroy();
    auto* dyn = dynamic_cast<slvrDynEqnSolver*>(s);
    EXPECT_NE(dyn, nullptr);
    return dyn;
}

// The first step of the case's solver on the system from 0 towards stop; the solver is
// released after it.
slvrError* firstStep(const SolverCase& c, slvrImpSysODE& sys, double stop) {
    Pairs p;
    p.add("LinearSolver", c.factorisation);
    slvrDynEqnSolver* s = create(c.solver, &sys, p);
    if (!s) return nullptr;
    sys.setTime(0);
    sys.setStopTime(stop);
    slvrError* e = s->step(true);
    s->release();
    return e;
}

struct Sample {
    double t;
    double x;
};

// Steps from 0 to stop (one interval) and gives the states after each step.
std::vector<Sample> run(slvrDynEqnSolver* solver, DecaySystem& sys, double stop,
                        std::vector<double>* events = nullptr) {
    std::vector<Sample> out;
    sys.setTime(0);
    sys.setStopTime(stop);
    bool restart = true;
    for (int guard = 0; sys.getTime() < stop && guard < 1000000; ++guard) {
        slvrError* e = solver->step(restart);
        EXPECT_EQ(e, nullptr) << (e ? e->getMessage() : "");
        if (e) {
            e->destroy();
            break;
        }
        restart = false;
        out.push_back({sys.getTime(), sys.getStates()[0]});
        if (solver->getNumZcEvents() > 0) {
            if (events) events->push_back(solver->getEventTime());
            restart = true;
        }
    }
    return out;
}

double maxError(const std::vector<Sample>& s, double k) {
    double e = 0;
    for (const Sample& p : s) e = std::max(e, std::fabs(p.x - std::exp(-k * p.t)));
    return e;
}

TEST(SlvrPackage, UnknownSolverGivesNullAndAnError) {
    DecaySystem sys(1, 1.0);
    slvrError* err = nullptr;
    EXPECT_EQ(slvrSolverPkg::createSolver("nosuch", &sys, nullptr, 0, &err), nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(std::string(err->getMessage()), "No solver named 'nosuch'");
    err->destroy();
    EXPECT_EQ(slvrSolverPkg::getSolverId("nosuch"), -1);
    EXPECT_TRUE(slvrSolverPkg::getSolverParamInfoVector(-1).empty());
}

// Every mnemonic is 7 characters, 8 filler characters and "area:name", so that replacing the
// 8 characters at 7 with ":" gives a message id of three parts.
class Mnemonic : public ::testing::TestWithParam<unsigned> {};

TEST_P(Mnemonic, HasTheShapeOfAMessageIdAfterItsFiller) {
    slvrError* e = slvrError::create(GetParam(), "text");
    std::string m = e->getMessageMnemonic();
    ASSERT_GT(m.size(), 15u);
    EXPECT_EQ(m.substr(0, 15), "NESolvr_ERRCODE");
    std::string id = m.substr(0, 7) + ":" + m.substr(15);
    EXPECT_EQ(std::count(id.begin(), id.end(), ':'), 2) << id;
    EXPECT_EQ(e->getCode(), GetParam());
    EXPECT_EQ(std::string(e->getMessage()), "text");
    e->destroy();
}

INSTANTIATE_TEST_SUITE_P(Codes, Mnemonic,
                         ::testing::Values(0x32000au, 0x32000cu, 0x32000du, 0x32000eu, 0x32000fu,
                                           0x320012u, 0x320018u, 0x32001bu, 0x320021u, 0x320026u,
                                           0x320027u, 0x320005u, 0x123456u));

TEST(SlvrPackage, SolversListTheirParametersInTheirOwnOrder) {
    auto names = [](const char* solver) {
        std::vector<std::string> out;
        for (const slvrParamInfo* p :
             slvrSolverPkg::getSolverParamInfoVector(slvrSolverPkg::getSolverId(solver)))
            out.push_back(p->getName());
        return out;
    };
    EXPECT_EQ(names("beuler"), (std::vector<std::string>{"FixedStepSize", "MaxStepSize",
                                                         "MinStepSize", "NumberNewtonIterations",
                                                         "RelTol", "AbsTol",
                                                         "ConsistencyChecking", "LinearSolver"}));
    EXPECT_EQ(names("ida"), (std::vector<std::string>{"AbsTol", "RelTol", "MaxOrder",
                                                      "MaxStepSize", "MinStepSize",
                                                      "InitialStepSize", "ConsistencyChecking",
                                                      "LinearSolver"}));
    control::addSolver("plain", {"Alpha", "Beta"});
    EXPECT_EQ(names("plain"), (std::vector<std::string>{"Alpha", "Beta"}));
}

TEST(SlvrPackage, AddedSolversAreGoneAfterAReset) {
    control::addSolver("plain", {"Alpha"});
    EXPECT_GE(slvrSolverPkg::getSolverId("plain"), 0);
    control::reset();
    EXPECT_EQ(slvrSolverPkg::getSolverId("plain"), -1);
    EXPECT_GE(slvrSolverPkg::getSolverId("ida"), 0);
}

TEST(SlvrPackage, AnAddedSolverIsNotADynamicEquationSolver) {
    control::addSolver("plain", {});
    DecaySystem sys(1, 1.0);
    slvrSolver* s = slvrSolverPkg::createSolver("plain", &sys, nullptr, 0, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dynamic_cast<slvrDynEqnSolver*>(s), nullptr);
    s->release();
}

// The pairs a solver reads are flagged and copied; the others are left alone.
TEST(SlvrPackage, ReadPairsAreFlaggedAndCopied) {
    DecaySystem sys(1, 1.0);
    Pairs p;
    p.add("FixedStepSize", 0.25).add("Unknown", 3).add("RelTol", 1e-4);
    slvrDynEqnSolver* s = create("beuler", &sys, p);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(p.pairs[0].flag, 0u);
    EXPECT_EQ(p.pairs[1].flag, 0u);
    EXPECT_NE(p.pairs[2].flag, 0u);
    // The caller's values may go at once: the solver holds copies.
    cxDestroyArray(p.pairs[0].value);
    p.pairs[0].value = nullptr;
    cxArray* h = s->getParameter("FixedStepSize");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(cxGetScalar(h), 0.25);
    cxDestroyArray(h);
    EXPECT_EQ(s->getParameter("Unknown"), nullptr);
    cxArray* step = s->getParameter("StepSize");
    ASSERT_NE(step, nullptr);
    cxDestroyArray(step);
    EXPECT_EQ(control::liveSolvers(), 1);
    s->release();
    EXPECT_EQ(control::liveSolvers(), 0);
}

struct BadValue {
    const char* solver;
    const char* name;
    double value;
};

class RefusedValue : public ::testing::TestWithParam<BadValue> {};

TEST_P(RefusedValue, GivesNoSolverAndNamesTheParameter) {
    DecaySystem sys(1, 1.0);
    Pairs p;
    p.add(GetParam().name, GetParam().value);
    slvrError* err = nullptr;
    EXPECT_EQ(slvrSolverPkg::createSolver(GetParam().solver, &sys, p.pairs.data(), 1, &err),
              nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_NE(std::string(err->getMessage()).find(GetParam().name), std::string::npos);
    err->destroy();
    EXPECT_EQ(control::liveSolvers(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RefusedValue,
    ::testing::Values(BadValue{"beuler", "FixedStepSize", 0},
                      BadValue{"beuler", "FixedStepSize", -1},
                      BadValue{"beuler", "FixedStepSize", INFINITY},
                      BadValue{"beuler", "MaxStepSize", NAN}, BadValue{"beuler", "RelTol", 0},
                      BadValue{"beuler", "NumberNewtonIterations", 2.5},
                      BadValue{"ida", "MaxOrder", 6}, BadValue{"ida", "AbsTol", -1e-6},
                      BadValue{"ida", "MinStepSize", NAN}, BadValue{"ida", "LinearSolver", 2},
                      BadValue{"beuler", "LinearSolver", 1}));

TEST(SlvrPackage, AnEmptyOrTextValueIsRefused) {
    DecaySystem sys(1, 1.0);
    for (cxArray* v : {cxCreateDoubleMatrix(0, 0, cxREAL), cxCreateString("1e-3")}) {
        slvrParamPair pair{"FixedStepSize", v, 0};
        slvrError* err = nullptr;
        EXPECT_EQ(slvrSolverPkg::createSolver("beuler", &sys, &pair, 1, &err), nullptr);
        ASSERT_NE(err, nullptr);
        err->destroy();
        cxDestroyArray(v);
    }
}

// An injected error reaches the system's handler before the step; what the handler leaves is
// returned, and a cleared error lets the step go on.
TEST(SlvrInjection, ReachesTheHandlerAtTheChosenStep) {
    for (const char* name : {"beuler", "ida"}) {
        DecaySystem sys(1, 1.0);
        Pairs p;
        slvrDynEqnSolver* s = create(name, &sys, p);
        ASSERT_NE(s, nullptr);
        control::injectError(0x320012u, 3);
        sys.setStopTime(1.0);
        for (int k = 1; k <= 2; ++k) EXPECT_EQ(s->step(k == 1), nullptr) << name;
        double before = sys.getTime();
        slvrError* e = s->step(false);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->getCode(), 0x320012u);
        EXPECT_EQ(sys.getTime(), before) << "no progress on a failed step";
        e->destroy();
        EXPECT_EQ(sys.handled, std::vector<unsigned>{0x320012u});
        s->release();
        control::reset();
    }
}

TEST(SlvrInjection, AClearedErrorLetsTheStepGoOn) {
    DecaySystem sys(1, 1.0);
    sys.clearErrors = true;
    Pairs p;
    slvrDynEqnSolver* s = create("beuler", &sys, p);
    control::injectError(0x320018u, 1);
    sys.setStopTime(1.0);
    EXPECT_EQ(s->step(true), nullptr);
    EXPECT_GT(sys.getTime(), 0.0);
    EXPECT_EQ(control::stepCalls(), 1);
    s->release();
}

TEST(SlvrBeuler, ACallbackFailureIsHandedOverAndReturned) {
    DecaySystem sys(1, 1.0);
    sys.failForcingAfter = 0.0;
    Pairs p;
    slvrDynEqnSolver* s = create("beuler", &sys, p);
    sys.setStopTime(1.0);
    slvrError* e = s->step(true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->getMessage()), "forcing failed");
    EXPECT_EQ(sys.handled, std::vector<unsigned>{SLVR_CALLBACK_FAILURE});
    e->destroy();
    s->release();
}

// Backward Euler is first order: halving the step halves the largest error on x' = -x.
TEST(SlvrBeuler, ErrorHalvesWhenTheStepHalves) {
    std::vector<double> errors;
    for (double h : {0.02, 0.01, 0.005}) {
        DecaySystem sys(1, 1.0);
        Pairs p;
        p.add("FixedStepSize", h).add("RelTol", 1e-12).add("AbsTol", 1e-14);
        slvrDynEqnSolver* s = create("beuler", &sys, p);
        std::vector<Sample> samples = run(s, sys, 2.0);
        EXPECT_EQ(samples.size(), static_cast<std::size_t>(std::lround(2.0 / h)));
        EXPECT_DOUBLE_EQ(samples.back().t, 2.0);
        errors.push_back(maxError(samples, 1.0));
        s->release();
    }
    for (std::size_t i = 1; i < errors.size(); ++i)
        EXPECT_NEAR(errors[i - 1] / errors[i], 2.0, 0.1) << errors[i - 1] << " " << errors[i];
}

TEST(SlvrBeuler, IsDeterministic) {
    std::vector<std::vector<double>> runs;
    for (int r = 0; r < 2; ++r) {
        DecaySystem sys(2, 3.0, true);
        Pairs p;
        slvrDynEqnSolver* s = create("beuler", &sys, p);
        std::vector<double> trace;
        for (const Sample& x : run(s, sys, 1.0, &trace)) {
            trace.push_back(x.t);
            trace.push_back(x.x);
        }
        runs.push_back(trace);
        s->release();
    }
    EXPECT_EQ(runs[0], runs[1]);
}

TEST(SlvrIda, FollowsTheExponentialToTheTolerance) {
    DecaySystem sys(3, 1.0);
    Pairs p;
    p.add("RelTol", 1e-10).add("AbsTol", 1e-12);
    slvrDynEqnSolver* s = create("ida", &sys, p);
    std::vector<Sample> samples = run(s, sys, 5.0);
    EXPECT_GT(samples.size(), 10u);
    EXPECT_DOUBLE_EQ(samples.back().t, 5.0);
    EXPECT_LT(maxError(samples, 1.0), 1e-8);
    // Dense output inside the last step.
    double mid = (samples[samples.size() - 2].t + samples.back().t) / 2;
    std::vector<double> x(3);
    s->statesAt(mid, x.data());
    EXPECT_NEAR(x[0], std::exp(-mid), 1e-8);
    s->release();
}

TEST(SlvrIda, MaxStepSizeBoundsEveryStep) {
    DecaySystem sys(1, 1.0);
    Pairs p;
    p.add("MaxStepSize", 0.05);
    slvrDynEqnSolver* s = create("ida", &sys, p);
    double prev = 0;
    for (const Sample& x : run(s, sys, 1.0)) {
        EXPECT_LE(x.t - prev, 0.05 * (1 + 1e-9));
        prev = x.t;
    }
    s->release();
}

// 0 = -(x^2 + 1) has no solution: Newton's method cannot converge at any step size, and both
// solvers hand the convergence failure to the system and return it.
class NoSolution : public DecaySystem {
public:
    NoSolution() : DecaySystem(1, 1.0) {}
    slvrError* computeForcingFunction(double* out, const double* x, double) override {
        out[0] = -(x[0] * x[0] + 1);
        return nullptr;
    }
    slvrError* computeDerivatives(double* out, const double*, double) override {
        out[0] = 0;
        return nullptr;
    }
    slvrError* computeMassMatrix(double* out, const double*, double) override {
        out[0] = 0;
        return nullptr;
    }
    slvrError* computeJacobian(double* out, const double* x, double) override {
        out[0] = -2 * x[0];
        return nullptr;
    }
};

class ConvergenceFailure : public ::testing::TestWithParam<SolverCase> {};

TEST_P(ConvergenceFailure, IsTheNewtonFailureCode) {
    NoSolution sys;
    // The start from a state that breaks the equation is a consistency failure first.
    sys.clearConsistencyFailures = true;
    slvrError* e = firstStep(GetParam(), sys, 1.0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getCode(), SLVR_NEWTON_FAILURE) << e->getMessage();
    EXPECT_EQ(sys.handled, (std::vector<unsigned>{SLVR_CIC_FIRST, SLVR_NEWTON_FAILURE}));
    EXPECT_EQ(sys.getTime(), 0.0);
    e->destroy();
}

INSTANTIATE_TEST_SUITE_P(Solvers, ConvergenceFailure, ::testing::ValuesIn(kSolverCases), caseName);

// x = e^-t crosses 0.5 at ln 2; the step ends there and the event is reported once.
class EventLocation : public ::testing::TestWithParam<SolverCase> {};

TEST_P(EventLocation, FindsTheCrossingAtLn2) {
    DecaySystem sys(1, 1.0, true);
    Pairs p;
    const bool ida = std::string(GetParam().solver) == "ida";
    if (ida) p.add("RelTol", 1e-10).add("AbsTol", 1e-12);
    p.add("LinearSolver", GetParam().factorisation);
    slvrDynEqnSolver* s = create(GetParam().solver, &sys, p);
    std::vector<double> events;
    std::vector<Sample> samples = run(s, sys, 2.0, &events);
    ASSERT_EQ(events.size(), 1u);
    double tol = ida ? 1e-7 : 2e-3;
    EXPECT_NEAR(events[0], std::log(2.0), tol);
    bool ended = false;
    for (const Sample& x : samples) ended = ended || x.t == events[0];
    EXPECT_TRUE(ended) << "a step ends at the event";
    s->release();
}

// x' = -k x with a signal of time alone.
class SignalOfTime : public DecaySystem {
public:
    SignalOfTime(double k, double (*signal)(double)) : DecaySystem(1, k, true), fSignal(signal) {}
    slvrError* computeZcSignals(slvrSolver*, double* out, double t) override {
        out[0] = fSignal(t);
        return nullptr;
    }

private:
    double (*fSignal)(double);
};

// The signal t - 1, which root finding can hit exactly: at the event the signal has its new
// sign already, so a rising-edge test made there sees the edge.
TEST_P(EventLocation, TheEventLiesPastTheCrossing) {
    SignalOfTime sys(1.0, [](double t) { return t - 1; });
    Pairs p;
    p.add("LinearSolver", GetParam().factorisation);
    slvrDynEqnSolver* s = create(GetParam().solver, &sys, p);
    std::vector<double> events;
    std::vector<Sample> samples = run(s, sys, 2.0, &events);
    ASSERT_EQ(events.size(), 1u) << "one event, not one per restart at the crossing";
    EXPECT_GT(events[0] - 1, 0.0);
    EXPECT_NEAR(events[0], 1.0, 1e-12);
    bool ended = false;
    for (const Sample& x : samples) ended = ended || (x.t == events[0] && std::fabs(x.x - std::exp(-x.t)) < 1e-3);
    EXPECT_TRUE(ended) << "a step ends at the event, with the states there";
    s->release();
}

// A signal of x = e^-t that is exactly zero at the start: the side it leaves zero to decides a
// condition's branch, so leaving zero is an event, found where the signal first is not zero.
class SignalOfX : public DecaySystem {
public:
    explicit SignalOfX(std::function<double(double)> signal)
        : DecaySystem(1, 1.0, true), fSignal(std::move(signal)) {}
    slvrError* computeZcSignals(slvrSolver* solver, double* out, double t) override {
        double x = 0;
        dynamic_cast<slvrDynEqnSolver*>(solver)->statesAt(t, &x);
        out[0] = fSignal(x);
        return nullptr;
    }

private:
    std::function<double(double)> fSignal;
};

struct ZeroStart {
    const char* what;
    std::function<double(double)> signal;
    std::vector<double> events;  // the expected event times
};

TEST_P(EventLocation, ASignalLeavingZeroIsAnEventWhereItLeaves) {
    const ZeroStart cases[] = {
        {"leaving at once", [](double x) { return x - 1; }, {0.0}},
        {"zero until x falls to 0.7", [](double x) { return std::max(0.0, 0.7 - x); }, {std::log(1 / 0.7)}},
        {"zero until 0.7, then a crossing at 0.5",
         [](double x) { return x < 0.7 ? x - 0.5 : 0.0; }, {std::log(1 / 0.7), std::log(2.0)}},
        {"zero throughout", [](double) { return 0.0; }, {}},
    };
    const bool ida = std::string(GetParam().solver) == "ida";
    for (const ZeroStart& c : cases) {
        SignalOfX sys(c.signal);
        Pairs p;
        if (ida) p.add("RelTol", 1e-10).add("AbsTol", 1e-12);
        p.add("LinearSolver", GetParam().factorisation);
        slvrDynEqnSolver* s = create(GetParam().solver, &sys, p);
        std::vector<double> events;
        const std::vector<Sample> samples = run(s, sys, 1.0, &events);
        ASSERT_EQ(events.size(), c.events.size()) << c.what;
        for (std::size_t k = 0; k < events.size(); ++k) {
            EXPECT_NEAR(events[k], c.events[k], ida ? 1e-7 : 2e-3) << c.what;
            EXPECT_GT(events[k], k ? events[k - 1] : 0.0) << c.what;
            // A step ends at the event, where the signal has left zero already.
            auto at = std::find_if(samples.begin(), samples.end(), [&](const Sample& x) { return x.t == events[k]; });
            ASSERT_NE(at, samples.end()) << c.what;
            EXPECT_NE(c.signal(at->x), 0.0) << c.what;
        }
        EXPECT_NEAR(samples.back().x, std::exp(-1.0), ida ? 1e-8 : 1e-3) << c.what;
        s->release();
    }
}

// A system at rest whose signal, t (1 - t) as of a source over whole periods, is zero at the
// start, leaves zero at once and is back at zero exactly at the end of the interval, which the
// first step spans, nothing moving to bound it. Leaving zero is still the event, at the start.
TEST_P(EventLocation, ASignalBackAtZeroAtTheFirstStepsEndLeftZeroAtTheStart) {
    SignalOfTime sys(0.0, [](double t) { return t * (1 - t); });
    Pairs p;
    p.add("LinearSolver", GetParam().factorisation);
    slvrDynEqnSolver* s = create(GetParam().solver, &sys, p);
    std::vector<double> events;
    const std::vector<Sample> samples = run(s, sys, 1.0, &events);
    ASSERT_FALSE(events.empty());
    EXPECT_GT(events[0], 0.0);
    EXPECT_LT(events[0], std::string(GetParam().solver) == "ida" ? 1e-12 : 2e-3);
    // Nothing else before the signal's return to zero at the end.
    for (std::size_t k = 1; k < events.size(); ++k) EXPECT_EQ(events[k], 1.0);
    EXPECT_EQ(samples.back().t, 1.0);
    s->release();
}

INSTANTIATE_TEST_SUITE_P(Solvers, EventLocation, ::testing::ValuesIn(kSolverCases), caseName);

// ---- Dense and sparse factorisation ----------------------------------------------------------

// A chain of cells, each a mass m on a spring k to the cell before (the first to a wall) and a
// damper b to the ground. Per cell the states x, v and the spring's force f, an algebraic
// state: x' = v, m·v' = f_(i+1) - f_i - b·v, 0 = f_i - k·(x_i - x_(i-1)), from springs each
// stretched by 0.1 at rest. The Jacobian's pattern lists each column's rows in descending
// order; one entry may be split in two halves (the matrices must add them up) and one may be
// left out of the pattern (its value then missing from the matrices).
class ChainSystem : public DecaySystem {
public:
    struct Entry {
        int row, column;
    };
    explicit ChainSystem(int cells, Entry omit = {-1, -1}, Entry split = {-1, -1})
        : DecaySystem(3 * cells, 0.0), fCells(cells) {
        fMassJc.assign(1, 0);
        fMassIr.clear();
        fM.clear();
        fJacJc.assign(1, 0);
        fJacIr.clear();
        fJ.clear();
        for (int j = 0; j < fN; ++j) {
            const int cell = j / 3, kind = j % 3;
            if (kind < 2) {
                fMassIr.push_back(j);
                fM.push_back(kind == 0 ? 1.0 : kMass);
            }
            fMassJc.push_back(static_cast<int32_t>(fMassIr.size()));
            std::vector<std::pair<int, double>> column;  // rows descending
            if (kind == 0) {
                if (cell + 1 < cells) column.push_back({3 * (cell + 1) + 2, kSpring});
                column.push_back({3 * cell + 2, -kSpring});
            } else if (kind == 1) {
                column.push_back({3 * cell + 1, -kDamper});
                column.push_back({3 * cell, 1.0});
            } else {
                column.push_back({3 * cell + 2, 1.0});
                column.push_back({3 * cell + 1, -1.0});
                if (cell > 0) column.push_back({3 * (cell - 1) + 1, 1.0});
            }
            for (auto [row, value] : column) {
                if (row == omit.row && j == omit.column) continue;
                const int copies = row == split.row && j == split.column ? 2 : 1;
                for (int c = 0; c < copies; ++c) {
                    fJacIr.push_back(row);
                    fJ.push_back(value / copies);
                }
            }
            fJacJc.push_back(static_cast<int32_t>(fJacIr.size()));
        }
        for (int i = 0; i < cells; ++i) {
            fX[3 * i] = 0.1 * (i + 1);
            fX[3 * i + 1] = 0.0;
            fX[3 * i + 2] = kSpring * 0.1;
        }
    }

    slvrError* computeForcingFunction(double* out, const double* x, double) override {
        ++forcingCalls;
        for (int i = 0; i < fCells; ++i) {
            const double next = i + 1 < fCells ? x[3 * (i + 1) + 2] : 0.0;
            const double before = i > 0 ? x[3 * (i - 1)] : 0.0;
            out[3 * i] = x[3 * i + 1];
            out[3 * i + 1] = next - x[3 * i + 2] - kDamper * x[3 * i + 1];
            out[3 * i + 2] = x[3 * i + 2] - kSpring * (x[3 * i] - before);
        }
        return nullptr;
    }
    // x' and v' from the equations, f' = k·(v_i - v_(i-1)).
    slvrError* computeDerivatives(double* out, const double* x, double t) override {
        computeForcingFunction(out, x, t);
        for (int i = 0; i < fCells; ++i) {
            out[3 * i + 1] /= kMass;
            out[3 * i + 2] = kSpring * (x[3 * i + 1] - (i > 0 ? x[3 * (i - 1) + 1] : 0.0));
        }
        return nullptr;
    }

    static constexpr double kMass = 1.0, kSpring = 10.0, kDamper = 3.0;

private:
    int fCells;
};

// Sets the environment setting of the factorisation for the test's length, and takes away any
// the test program was started with.
class FactorisationSetting {
public:
    explicit FactorisationSetting(const char* value = nullptr) {
        const char* old = std::getenv(control::kLinearSolverSetting);
        if (old) fOld = old;
        fHad = old != nullptr;
        if (value) setenv(control::kLinearSolverSetting, value, 1);
        else unsetenv(control::kLinearSolverSetting);
    }
    ~FactorisationSetting() {
        if (fHad) setenv(control::kLinearSolverSetting, fOld.c_str(), 1);
        else unsetenv(control::kLinearSolverSetting);
    }

private:
    bool fHad = false;
    std::string fOld;
};

// The factorisation a solver reports in use.
std::string factorisationOf(const slvrDynEqnSolver* s) {
    cxArray* a = s->getParameter("LinearSolver");
    char* text = a ? cxArrayToString(a) : nullptr;
    std::string out = text ? text : "(none)";
    cxFree(text);
    cxDestroyArray(a);
    return out;
}

struct ChoiceCase {
    const char* name;
    const char* solver;  // null: both
    int states;
    int extra;  // zero entries added to the Jacobian's pattern beside its diagonal
    const char* parameter;
    const char* setting;
    const char* expected;
};

class FactorisationChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(FactorisationChoice, FollowsTheRuleUnlessForced) {
    const ChoiceCase& c = GetParam();
    FactorisationSetting setting(c.setting);
    for (const char* solver : {"beuler", "ida"}) {
        if (c.solver && std::string(c.solver) != solver) continue;
        DecaySystem sys(c.states, 1.0);
        sys.fillJacobianPattern(c.extra);
        Pairs p;
        if (c.parameter) p.add("LinearSolver", c.parameter);
        slvrDynEqnSolver* s = create(solver, &sys, p);
        ASSERT_NE(s, nullptr) << solver;
        EXPECT_EQ(factorisationOf(s), c.expected) << solver;
        s->release();
    }
}

// The boundaries of the rule: 8 states for "ida", 50 for "beuler", a quarter of the n² entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, FactorisationChoice,
    ::testing::Values(
        ChoiceCase{"IdaSevenStates", "ida", 7, 0, nullptr, nullptr, "dense"},
        ChoiceCase{"IdaEightStatesAQuarterFull", "ida", 8, 8, nullptr, nullptr, "sparse"},
        ChoiceCase{"IdaEightStatesMoreThanAQuarter", "ida", 8, 9, nullptr, nullptr, "dense"},
        ChoiceCase{"BeulerFortyNineStates", "beuler", 49, 0, nullptr, nullptr, "dense"},
        ChoiceCase{"BeulerFiftyStatesAQuarterFull", "beuler", 50, 575, nullptr, nullptr, "sparse"},
        ChoiceCase{"BeulerFiftyStatesMoreThanAQuarter", "beuler", 50, 576, nullptr, nullptr,
                   "dense"},
        ChoiceCase{"AutoGiven", nullptr, 2, 0, "auto", nullptr, "dense"},
        ChoiceCase{"ForcedDense", nullptr, 60, 0, "dense", nullptr, "dense"},
        ChoiceCase{"ForcedSparse", nullptr, 2, 0, "sparse", nullptr, "sparse"},
        ChoiceCase{"SettingSparse", nullptr, 2, 0, nullptr, "sparse", "sparse"},
        ChoiceCase{"SettingDense", nullptr, 60, 0, nullptr, "dense", "dense"},
        ChoiceCase{"EmptySettingIsTheRule", nullptr, 60, 0, nullptr, "", "sparse"},
        ChoiceCase{"AutoLeavesItToTheSetting", nullptr, 2, 0, "auto", "sparse", "sparse"},
        ChoiceCase{"TheParameterOverTheSetting", nullptr, 2, 0, "sparse", "dense", "sparse"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FactorisationChoice, AnUnknownTextRefusesTheSolverAndNamesWhere) {
    struct Refusal {
        const char* parameter;
        const char* setting;
        const char* named;
    };
    for (const Refusal& r :
         {Refusal{"Sparse", nullptr, "'LinearSolver'"}, Refusal{"klu", "sparse", "'LinearSolver'"},
          Refusal{nullptr, "klu", "CORVEX_SLVR_LINEAR_SOLVER"}}) {
        FactorisationSetting setting(r.setting);
        DecaySystem sys(1, 1.0);
        Pairs p;
        if (r.parameter) p.add("LinearSolver", r.parameter);
        slvrError* err = nullptr;
        EXPECT_EQ(slvrSolverPkg::createSolver("ida", &sys, p.pairs.data(), p.pairs.size(), &err),
                  nullptr);
        ASSERT_NE(err, nullptr);
        EXPECT_NE(std::string(err->getMessage()).find(r.named), std::string::npos)
            << err->getMessage();
        err->destroy();
    }
    EXPECT_EQ(control::liveSolvers(), 0);
}

// A system whose Jacobian pattern is not one of its matrix is refused at creation, with the
// fault, instead of having entries dropped.
struct BadPattern {
    const char* name;
    void (*spoil)(std::vector<int32_t>& jc, std::vector<int32_t>& ir);
    const char* fault;
};

class PatternSystem : public DecaySystem {
public:
    explicit PatternSystem(const BadPattern& b) : DecaySystem(3, 1.0) { b.spoil(fJacJc, fJacIr); }
};

class RefusedPattern : public ::testing::TestWithParam<BadPattern> {};

TEST_P(RefusedPattern, GivesNoSolverAndTheFault) {
    for (const char* solver : {"beuler", "ida"}) {
        PatternSystem sys(GetParam());
        slvrError* err = nullptr;
        EXPECT_EQ(slvrSolverPkg::createSolver(solver, &sys, nullptr, 0, &err), nullptr);
        ASSERT_NE(err, nullptr);
        EXPECT_NE(std::string(err->getMessage()).find(GetParam().fault), std::string::npos)
            << err->getMessage();
        err->destroy();
        control::NewtonMatrices m;
        EXPECT_FALSE(control::newtonMatrices(sys, 1.0, sys.getStates(), 0.0, m));
        EXPECT_NE(m.fault.find(GetParam().fault), std::string::npos) << m.fault;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedPattern,
    ::testing::Values(
        BadPattern{"RowOutside", [](auto&, auto& ir) { ir[1] = 3; },
                   "The Jacobian pattern has the row 3 in column 1, outside the 3 x 3 matrix"},
        BadPattern{"NegativeRow", [](auto&, auto& ir) { ir[0] = -1; }, "the row -1 in column 0"},
        BadPattern{"FallingStarts", [](auto& jc, auto&) { jc[2] = 0; },
                   "column starts fall at column 1"},
        BadPattern{"CountDiffers", [](auto&, auto& ir) { ir.push_back(0); },
                   "holds 3 entries but states 4"}),
    [](const auto& info) { return std::string(info.param.name); });

// The Newton matrix on the union pattern equals the dense one entry for entry, and the dense
// one holds nothing off that pattern; a matrix that differs is told apart.
TEST(NewtonMatrix, TheSparseEqualsTheDenseOnTheUnionOfThePatterns) {
    struct Variant {
        const char* name;
        ChainSystem::Entry omit, split;
    };
    for (const Variant& v :
         {Variant{"plain", {-1, -1}, {-1, -1}},
          Variant{"with an entry split in two and one left out", {4, 5}, {4, 4}}}) {
        ChainSystem sys(7, v.omit, v.split);
        const int n = sys.getNumStates();
        control::NewtonMatrices m;
        ASSERT_TRUE(control::newtonMatrices(sys, 2.5, sys.getStates(), 0.0, m)) << m.fault;
        ASSERT_EQ(m.columnStarts.size(), static_cast<std::size_t>(n) + 1) << v.name;
        EXPECT_EQ(control::newtonMatricesDiffer(m), "") << v.name;
        for (int j = 0; j < n; ++j) {
            // The union: each row of either pattern in the column, once, ascending.
            std::vector<int32_t> expected;
            for (int32_t k = sys.getMassMatrixColumnStarts()[j];
                 k < sys.getMassMatrixColumnStarts()[j + 1]; ++k)
                expected.push_back(sys.getMassMatrixRowIndices()[k]);
            for (int32_t k = sys.getJacobianColumnStarts()[j];
                 k < sys.getJacobianColumnStarts()[j + 1]; ++k)
                expected.push_back(sys.getJacobianRowIndices()[k]);
            std::sort(expected.begin(), expected.end());
            expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
            std::vector<int32_t> rows(m.rows.begin() + m.columnStarts[j],
                                      m.rows.begin() + m.columnStarts[j + 1]);
            EXPECT_EQ(rows, expected) << v.name << ", column " << j;
        }
        // Spot values against the equations: 2.5·m - (-b) on v's diagonal, -(-1) for f_i in v_i's
        // row (the entry left out in the variant).
        EXPECT_EQ(m.dense[4 * n + 4], 2.5 * ChainSystem::kMass + ChainSystem::kDamper);
        EXPECT_EQ(m.dense[5 * n + 4], std::string(v.name) == "plain" ? 1.0 : 0.0);

        control::NewtonMatrices changed = m;
        changed.values[3] += 1e-15;
        EXPECT_NE(control::newtonMatricesDiffer(changed), "");
        changed = m;
        changed.dense[n - 1] = 1.0;  // row n - 1 of column 0, which neither pattern holds
        EXPECT_EQ(control::newtonMatricesDiffer(changed),
                  "the dense entry (row " + std::to_string(n - 1) +
                      ", column 0) lies off the union pattern");
    }
}

// The chain of 10 cells (30 states) to 3 s, dense and sparse, with the pattern check on: the
// same states within the tolerance at the ends of 30 intervals. (IDA's steps may part by
// rounding, so only the intervals' ends, where it stops, are common to both runs.)
class DenseAndSparse : public ::testing::TestWithParam<const char*> {};

TEST_P(DenseAndSparse, GiveTheSameStates) {
    control::checkJacobianPatterns(true);
    const bool ida = std::string(GetParam()) == "ida";
    std::vector<std::vector<double>> states(2);
    std::vector<long> steps(2, 0);
    const char* factorisations[] = {"dense", "sparse"};
    for (int f = 0; f < 2; ++f) {
        ChainSystem sys(10);
        Pairs p;
        p.add("RelTol", 1e-8).add("AbsTol", 1e-10).add("LinearSolver", factorisations[f]);
        if (!ida) p.add("FixedStepSize", 0.01);
        slvrDynEqnSolver* s = create(GetParam(), &sys, p);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(factorisationOf(s), factorisations[f]);
        sys.setTime(0);
        for (int k = 1; k <= 30; ++k) {
            sys.setStopTime(0.1 * k);
            while (sys.getTime() < 0.1 * k && steps[f] < 100000) {
                slvrError* e = s->step(steps[f]++ == 0);
                ASSERT_EQ(e, nullptr) << e->getMessage();
            }
            states[f].insert(states[f].end(), sys.getStates(),
                             sys.getStates() + sys.getNumStates());
        }
        s->release();
    }
    EXPECT_GT(steps[1], 60);
    ASSERT_EQ(states[0].size(), states[1].size());
    double worst = 0;
    for (std::size_t i = 0; i < states[0].size(); ++i)
        worst = std::max(worst, std::fabs(states[0][i] - states[1][i]));
    EXPECT_LT(worst, ida ? 1e-7 : 1e-9) << "steps " << steps[0] << " / " << steps[1];
    // The springs hold their forces: f_i = k·(x_i - x_(i-1)) at every interval's end.
    const std::vector<double>& x = states[1];
    for (std::size_t at = 0; at < x.size(); at += 30)
        EXPECT_NEAR(x[at + 5], ChainSystem::kSpring * (x[at + 3] - x[at]), 1e-8);
}

INSTANTIATE_TEST_SUITE_P(Solvers, DenseAndSparse, ::testing::Values("beuler", "ida"));

// With the check on, an entry of dF/dx that the Jacobian's pattern misses ends the first step
// with the package's error naming it, on either factorisation; with the check off, it passes.
class MissingEntry : public ::testing::TestWithParam<SolverCase> {};

TEST_P(MissingEntry, IsReportedWhenTheCheckIsOn) {
    for (bool checking : {true, false}) {
        control::checkJacobianPatterns(checking);
        ChainSystem sys(4, {4, 5});
        slvrError* e = firstStep(GetParam(), sys, 0.1);
        if (!checking) {
            EXPECT_EQ(e, nullptr) << e->getMessage();
        } else {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->getCode(), 0x320005u);
            EXPECT_EQ(std::string(e->getMessageMnemonic()),
                      "NESolvr_ERRCODEjacobian:PatternMissesEntry");
            EXPECT_NE(std::string(e->getMessage()).find("(row 4, column 5)"), std::string::npos)
                << e->getMessage();
            ASSERT_FALSE(sys.handled.empty());
            EXPECT_EQ(sys.handled.back(), 0x320005u) << "handed to the system first";
            EXPECT_EQ(sys.getTime(), 0.0);
        }
        if (e) e->destroy();
    }
}

INSTANTIATE_TEST_SUITE_P(Solvers, MissingEntry, ::testing::ValuesIn(kSolverCases), caseName);

}  // namespace

// Each start solves the algebraic equations for the algebraic states, from the states the
// system's consistent conditions give. When that fails the package's consistent-initialisation
// failure is handed to the system, the states stay as they were and the step is not taken.
TEST(SlvrConsistency, AStartFromStatesNoAlgebraicStateCanSatisfyFails) {
    for (const char* name : {"beuler", "ida"}) {
        NoSolution sys;  // 0 = -(x^2 + 1)
        Pairs p;
        slvrDynEqnSolver* s = create(name, &sys, p);
        ASSERT_NE(s, nullptr);
        sys.setTime(0);
        sys.setStopTime(1.0);
        slvrError* e = s->step(true);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->getCode(), SLVR_CIC_FIRST) << name;
        EXPECT_EQ(std::string(e->getMessageMnemonic()), "NESolvr_ERRCODEcic:ConsistentInitFailure");
        EXPECT_EQ(std::string(e->getMessage()).rfind("No consistent initial conditions: algebraic equation 1 ", 0), 0u)
            << e->getMessage();
        e->destroy();
        EXPECT_EQ(sys.handled, std::vector<unsigned>{SLVR_CIC_FIRST}) << name;
        EXPECT_EQ(sys.getTime(), 0.0) << name;
        EXPECT_EQ(sys.getStates()[0], 1.0) << name;
        EXPECT_EQ(sys.consistentCalls, 1) << name;
        s->release();
    }
}

// x0' = -x0 beside 0 = 2 - x1 from x1 = 1: the start moves x1 onto its equation, and the run
// follows x0 = e^-t; with the system's own consistent conditions no solve is needed.
TEST(SlvrConsistency, AlgebraicStatesAreMovedOntoTheirEquationsAtTheStart) {
    for (const char* name : {"beuler", "ida"}) {
        for (bool own : {false, true}) {
            DecaySystem sys(2, 1.0);
            sys.makeLastAlgebraic(2.0);
            sys.consistentStart = own;
            Pairs p;
            slvrDynEqnSolver* s = create(name, &sys, p);
            ASSERT_NE(s, nullptr);
            std::vector<Sample> samples = run(s, sys, 1.0);
            ASSERT_FALSE(samples.empty()) << name;
            EXPECT_TRUE(sys.handled.empty()) << name;
            EXPECT_EQ(sys.consistentCalls, 1) << name << ": only the start is checked";
            EXPECT_NEAR(sys.getStates()[1], 2.0, 1e-9) << name;
            EXPECT_NEAR(sys.getStates()[0], std::exp(-sys.getTime()), 1e-2) << name;
            s->release();
        }
    }
}

// The chain's spring forces started off their equations are put back on them, whether the
// algebraic block is factorised dense (4 cells) or sparse (60 cells, a Jacobian entry of a
// force given in two halves and the rows of each column descending).
TEST(SlvrConsistency, LargeAlgebraicBlocksAreSolvedSparse) {
    for (const char* name : {"beuler", "ida"}) {
        for (int cells : {4, 60}) {
            ChainSystem sys(cells, {-1, -1}, {3 * (cells - 1) + 2, 3 * (cells - 1) + 2});
            double* x = sys.getStates();
            for (int i = 0; i < cells; ++i) x[3 * i + 2] += 0.5 * (i + 1);
            Pairs p;
            slvrDynEqnSolver* s = create(name, &sys, p);
            ASSERT_NE(s, nullptr);
            sys.setTime(0);
            sys.setStopTime(1e-3);
            slvrError* e = s->step(true);
            EXPECT_EQ(e, nullptr) << name << " " << cells << ": " << (e ? e->getMessage() : "");
            if (e) e->destroy();
            EXPECT_TRUE(sys.handled.empty()) << name << " " << cells;
            s->release();
        }
    }
}

namespace {

// x0' = x1 beside the algebraic 0 = A sin(w t) - x1, from rest: x1 = A sin(w t) moves at the
// rate A w from the start, and x0 = A (1 - cos(w t)) / w. Its derivatives are those a network
// engine gives, the algebraic rate left 0.
class DrivenSystem : public DecaySystem {
public:
    DrivenSystem() : DecaySystem(2, 0.0) {
        fX = {0.0, 0.0};
        fM = {1.0, 0.0};
        fJacJc = {0, 0, 2};
        fJacIr = {0, 1};
        fJ = {1.0, -1.0};
    }
    slvrError* computeForcingFunction(double* out, const double* x, double t) override {
        out[0] = x[1];
        out[1] = kA * std::sin(kW * t) - x[1];
        return nullptr;
    }
    slvrError* computeDerivatives(double* out, const double* x, double) override {
        out[0] = x[1];
        out[1] = 0.0;
        return nullptr;
    }
    static constexpr double kA = 1.5, kW = 2.0;
};

struct DrivenCase {
    const char* name;
    SolverCase solver;
    double tolerance;  // RelTol and AbsTol
    double bound;      // of x0 against the closed form
};

void PrintTo(const DrivenCase& c, std::ostream* os) { *os << c.name; }

class DrivenStart : public ::testing::TestWithParam<DrivenCase> {};

TEST_P(DrivenStart, AnAlgebraicStateMovingFromTheStartIsFollowed) {
    const DrivenCase& c = GetParam();
    DrivenSystem sys;
    Pairs p;
    p.add("LinearSolver", c.solver.factorisation).add("RelTol", c.tolerance).add("AbsTol", c.tolerance);
    slvrDynEqnSolver* s = create(c.solver.solver, &sys, p);
    ASSERT_NE(s, nullptr);
    std::vector<Sample> samples = run(s, sys, 5.0);
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples.back().t, 5.0);
    double worst = 0;
    for (const Sample& x : samples)
        worst = std::max(worst, std::fabs(x.x - DrivenSystem::kA * (1 - std::cos(DrivenSystem::kW * x.t)) /
                                                     DrivenSystem::kW));
    EXPECT_LT(worst, c.bound);
    EXPECT_NEAR(sys.getStates()[1], DrivenSystem::kA * std::sin(DrivenSystem::kW * 5.0), 1e-8);
    EXPECT_TRUE(sys.handled.empty());
    s->release();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrivenStart,
    ::testing::Values(DrivenCase{"IdaDense1e10", {"ida", "dense"}, 1e-10, 1e-8},
                      DrivenCase{"IdaDense1e12", {"ida", "dense"}, 1e-12, 1e-8},
                      DrivenCase{"IdaSparse1e12", {"ida", "sparse"}, 1e-12, 1e-8},
                      DrivenCase{"Beuler", {"beuler", "dense"}, 1e-10, 2e-3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// With "ConsistencyChecking" 0 a start that cannot be made consistent is still handed to the
// system; what the system leaves of it becomes the package's warning and the step goes on, here
// to Newton's failure on 0 = -(x^2 + 1). A system that clears the failure has warned as it
// chose, and the package adds none.
TEST(SlvrConsistency, WithoutCheckingAnInconsistentStartWarnsAndGoesOn) {
    struct Case {
        const char* name;
        double checking;
        bool systemClears;
        unsigned returned;
        std::size_t warnings;
    };
    const Case cases[] = {{"checking", 1, false, SLVR_CIC_FIRST, 0},
                          {"not checking", 0, false, SLVR_NEWTON_FAILURE, 1},
                          {"not checking, cleared by the system", 0, true, SLVR_NEWTON_FAILURE, 0}};
    for (const char* name : {"beuler", "ida"}) {
        for (const Case& c : cases) {
            NoSolution sys;
            sys.clearConsistencyFailures = c.systemClears;
            Pairs p;
            p.add("ConsistencyChecking", c.checking);
            slvrDynEqnSolver* s = create(name, &sys, p);
            ASSERT_NE(s, nullptr);
            sys.setTime(0);
            sys.setStopTime(1.0);
            const std::size_t before = corvex_standin::cx::warnings().size();
            slvrError* e = s->step(true);
            const auto& warnings = corvex_standin::cx::warnings();
            ASSERT_NE(e, nullptr) << name << ", " << c.name;
            EXPECT_EQ(e->getCode(), c.returned) << name << ", " << c.name << ": " << e->getMessage();
            e->destroy();
            EXPECT_EQ(sys.handled.front(), SLVR_CIC_FIRST) << name << ", " << c.name;
            ASSERT_EQ(warnings.size() - before, c.warnings) << name << ", " << c.name;
            if (c.warnings) {
                EXPECT_EQ(warnings.back().id, "NESolvr:cic:ConsistentInitFailure");
                EXPECT_EQ(warnings.back().text.rfind("No consistent initial conditions: algebraic equation 1 ", 0), 0u)
                    << warnings.back().text;
            }
            s->release();
        }
    }
}
