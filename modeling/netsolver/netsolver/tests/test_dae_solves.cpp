// The DAE's solves on systems without constraints: derivatives of differential and algebraic
// states, consistent initialisation with held and floating modes, the mode iteration, DC
// initialisation, and the failure path of every solve with its message in the error buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "HandSystem.hpp"
#include "SolverTestSupport.hpp"
#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeSolverErrors.h"
#include "netsolver/netsolver/NeSupportMethods.h"
#include "netsolver/testsupport/NeTestSupport.hpp"
#include "netsolver/testsupport/StepEngine.hpp"

using namespace netsolver_test;
using ne_testsupport::CountingAllocator;
using ne_testsupport::DenseLinearAlgebra;

namespace {

using Reals = std::vector<double>;

// Starts from the shared test settings and overrides only two switches: fixedCost makes the mode
// iteration run a set number of passes, and dc makes IC_MODE look for a DC start and report
// failure under the DC message.
NeSolverParameters parameters(bool fixedCost = false, bool dc = false) {
    NeSolverParameters p = ne_testsupport::testSolverParameters();
    p.DoFixedCost = fixedCost;
    p.DoDC = dc;
    return p;
}

// Owns one system input sized from the DAE's own counts, so it must be built after the DAE and
// used as a local. The vectors come in the order x, u, v (the input derivatives), m, d, and
// trailing ones may be left out.
struct DaeInput {
    NeSystemInput* in;
    DaeInput(const NeDae* dae, Reals x, Reals u = {}, Reals v = {}, std::vector<int32_t> m = {},
             Reals d = {}) {
        in = neu_create_system_input(
            ne_default_allocator(),
            NeSystemInputSizes{dae->NumMajorModes, dae->NumModes, 1, dae->NumInputs,
                               dae->NumInputs, dae->NumStates, dae->NumDiscreteStates});
        // Copies only as many values as both sides have: a short or empty list leaves the
        // remaining entries as the creation call set them, and a long one is cut. It is generic
        // because the modes are integers while the other vectors are reals.
        auto put = [](auto& vec, const auto& values) {
            for (uint32_t i = 0; i < vec.mN && i < values.size(); ++i) vec.mX[i] = values[i];
        };
        put(in->mX, x);
        put(in->mU, u);
        put(in->mV, v);
        put(in->mM, m);
        put(in->mD, d);
    }
    ~DaeInput() { neu_destroy_system_input(in, ne_default_allocator()); }
};

struct SolveResult {
    const char* error;
    Reals x;
    std::vector<int32_t> modes;
    Reals discrete;
};

// Runs one method through the DAE's tables: make the output, solve, copy the results, destroy the
// output. The results are copied because the output is gone on return. The error is passed on as
// the solve gave it, null for success, and the composed text has to be read from the error buffer.
SolveResult solve(NeDae* dae, NeDaeMethodIdTag id, const NeSystemInput* in) {
    NeAllocator* a = ne_default_allocator();
    NeDaeMethodOutput* out = dae->mMakeOutput[id](dae, a);
    const bool state = ne_dae_method_output_kind(id) == NE_DAE_STATE_OUTPUT;
    // Marks each real entry with a value no solve here yields. Without it, the check that a failed
    // solve leaves zeros could pass merely because a fresh output held zeros.
    if (!state)
        for (uint32_t i = 0; i < out->mReal.mN; ++i) out->mReal.mX[i] = -99.0;
    // The solve runs inside this initialiser, so the output must not be read before this line.
    SolveResult r{dae->mMethods[id].mSolve(dae, in, out), {}, {}, {}};
    if (state) {
        r.x = realsOf(out->mState.mX);
        r.modes = intsOf(out->mState.mM);
        r.discrete = realsOf(out->mState.mD);
    } else {
        r.x = realsOf(out->mReal);
    }
    dae->mDestroyOutput[id](out, a);
    return r;
}

class DaeSolves : public ::testing::Test {
protected:
    void SetUp() override { registerSolverMessages(); }
    // The DAE goes first: the live count can be 0 only after it has given its memory back, and a
    // system in ds has to outlast the DAE built on it. HandSystem is a member and is destroyed
    // later still, after this function.
    void TearDown() override {
        release(dae);
        EXPECT_EQ(allocator.live, 0);
        if (ds) dsAllocator.base.mFreeFcn(&dsAllocator.base, ds);
        // The support methods and the elimination switch live outside the fixture, so they are put
        // back here. Otherwise the diagnoses registered by one test would still run in the next.
        const NeSupportMethods defaults{};
        nes_register_solver_support(&defaults);
        nes_enable_variable_elimination(true);
    }
    // Keeps the system in the fixture because the DAE is created on its description. A second call
    // replaces that system, so the DAE of the first call has to be released before it.
    void make(HandSpec spec, NeSolverParameters p = parameters()) {
        system = std::make_unique<HandSystem>(std::move(spec));
        dae = ne_dae_create(system->ds(), DenseLinearAlgebra::get(), DenseLinearAlgebra::get(),
                            nullptr, allocator.get(), p);
        ASSERT_NE(dae, nullptr);
    }
    std::string buffer() const { return nes_getErrorMsg(); }
    // The allocators are separate so that the live count covers the DAE's memory alone, without
    // the dynamic system that a test builds directly.
    CountingAllocator allocator, dsAllocator;
    std::unique_ptr<HandSystem> system;
    // Set only by tests that bypass make() and build the spring system themselves; TearDown frees
    // it through dsAllocator.
    NeDynamicSystem* ds = nullptr;
    NeDae* dae = nullptr;
};

// x' = -x + a and 0 = 0.5·a - x - u (no integer pivot, so a stays): a = 2x + 2u.
HandSpec algebraicWithInput() {
    HandSpec s;
    // n counts all states, differential ones first, and d only the differential ones, which is why
    // mass has one entry for two states.
    s.n = 2;
    s.d = 1;
    s.nu = 1;
    s.mass = {1.0};
    s.A = {{-1.0, 1.0}, {-1.0, 0.5}};
    s.B = {{0.0}, {-1.0}};
    s.names = {"x", "a"};
    s.ic = {1.0, 0.0};
    return s;
}

TEST_F(DaeSolves, DerivativesOfDifferentialAndAlgebraicStates) {
    make(algebraicWithInput());
    // The single 1 says that u' is required: differentiating the algebraic equation gives a' =
    // 2·x' + 2·u'.
    EXPECT_EQ(daeInts(dae, nullptr, NE_DAE_METHOD_UDOT_REQ_XF), (std::vector<int32_t>{1}));
    // At x = 1, u = 0.5 (a = 3 consistent) and u' = 3: x' = 2 and a' = 2·x' + 2·u' = 10.
    DaeInput in(dae, {1.0, 3.0}, {0.5}, {3.0});
    const SolveResult xf = solve(dae, NE_DAE_METHOD_XP0_XF, in.in);
    EXPECT_EQ(xf.error, nullptr);
    EXPECT_NEAR(xf.x[0], 2.0, 1e-14);
    EXPECT_NEAR(xf.x[1], 10.0, 1e-13);
    const SolveResult xp0 = solve(dae, NE_DAE_METHOD_XP0, in.in);
    EXPECT_EQ(xp0.error, nullptr);
    // XP0 yields only the differential derivative, x' = -1 + 3 = 2, and leaves 0 in the algebraic
    // slot where XP0_XF gave 10.
    EXPECT_EQ(xp0.x, (Reals{2.0, 0.0}));
    // CIC finds a from x and u.
    DaeInput start(dae, {1.0, 0.0}, {0.5});
    // The guess a = 0 is inconsistent on purpose. With x held at 1 and u = 0.5, 0 = 0.5·a - 1 -
    // 0.5 gives a = 3.
    const SolveResult cic = solve(dae, NE_DAE_METHOD_CIC, start.in);
    EXPECT_EQ(cic.error, nullptr);
    EXPECT_NEAR(cic.x[1], 3.0, 1e-14);
    // Compared exactly because the differential state is held, not solved for.
    EXPECT_EQ(cic.x[0], 1.0);
}

TEST_F(DaeSolves, InputOnlyInADifferentialEquationNeedsNoDerivative) {
    HandSpec s = algebraicWithInput();
    // Moves u into the first equation, x' = -x + a + u. The algebraic one becomes 0 = 0.5·a - x,
    // so a' = 2·x' and u' no longer appears.
    s.B = {{1.0}, {0.0}};
    make(s);
    EXPECT_EQ(daeInts(dae, nullptr, NE_DAE_METHOD_UDOT_REQ_XF), (std::vector<int32_t>{0}));
}

// With no mass, one row of the mass matrix is zero and the derivatives cannot be solved for. Both
// methods must return their own message id, while the buffer holds the text registered for that
// id, with an empty argument between the brackets.
TEST_F(DaeSolves, SingularMassMatrixFailsXp0AndXp0Xf) {
    ds = springMassDamper(dsAllocator.get(), 10, 0, 3, 0.1, 0);  // m = 0
    dae = ne_dae_create(ds, DenseLinearAlgebra::get(), DenseLinearAlgebra::get(), nullptr,
                        allocator.get(), parameters());
    ASSERT_NE(dae, nullptr);
    DaeInput in(dae, {0.1, 0.0});
    const struct {
        NeDaeMethodIdTag id;
        const char* message;
        const char* text;
    } cases[] = {{NE_DAE_METHOD_XP0, "network_engine:dae_errors:NE_DAE_XP0_Failure",
                  "NE_DAE_XP0_Failure[]"},
                 {NE_DAE_METHOD_XP0_XF, "network_engine:dae_errors:NE_DAE_XP0_XF_Failure",
                  "NE_DAE_XP0_XF_Failure[]"}};
    for (const auto& c : cases) {
        const SolveResult r = solve(dae, c.id, in.in);
        EXPECT_STREQ(r.error, c.message);
        EXPECT_EQ(buffer(), c.text);
        EXPECT_EQ(r.x, (Reals{0.0, 0.0}));  // a failed solve leaves zeros, not stale values
    }
}

// x' = -x and 0 = a² + 1, which has no real solution.
HandSpec impossibleAlgebra() {
    HandSpec s;
    s.n = 2;
    s.d = 1;
    s.mass = {1.0};
    s.A = {{-1.0, 0.0}, {0.0, 0.0}};
    s.gPattern = {{false, false}, {false, true}};
    // g adds to the residual, which already holds the linear part from A, so it must not assign.
    // At the start a = 0.5 the residual is 1.25, and it cannot fall below 1 for any real a.
    s.g = [](const NeSystemInput& in, double* f) { f[1] += in.mX.mX[1] * in.mX.mX[1] + 1.0; };
    // The Jacobian is dense and stored row by row: row 1, column 1 of two columns is at 1·2 + 1 =
    // 3.
    s.dg = [](const NeSystemInput& in, double* j) { j[3] = 2.0 * in.mX.mX[1]; };
    s.names = {"x", "a"};
    s.ic = {1.0, 0.5};
    return s;
}

// With start position 0, rfind can match only at the very beginning and does not search the rest
// of the string.
bool startsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }
bool endsWith(const std::string& s, const std::string& e) {
    // The size test has to come first: the sizes are unsigned, so the subtraction would wrap for a
    // string shorter than e.
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

// The inner solver's message is written first and the CIC failure is appended to it. Only the
// common prefix of the first message is checked, so the test does not depend on the reason for
// which the nonlinear solve gave up.
TEST_F(DaeSolves, UnsolvableAlgebraFailsCicWithTheSolversMessageFirst) {
    make(impossibleAlgebra());
    DaeInput in(dae, {1.0, 0.5});
    const SolveResult r = solve(dae, NE_DAE_METHOD_CIC, in.in);
    EXPECT_STREQ(r.error, "network_engine:dae_errors:NE_DAE_CIC_Failure");
    EXPECT_TRUE(startsWith(buffer(), "NE_DAE_nlsolve_")) << buffer();
    EXPECT_TRUE(endsWith(buffer(), "[]NE_DAE_CIC_Failure[]")) << buffer();
}

struct InitialisationCase {
    const char* title;
    bool dc;
    const char* message;
    const char* diagnosis;  // which diagnosis the failure carries
};

// googletest finds this by argument-dependent lookup and prints the title instead of the raw bytes
// of the struct.
void PrintTo(const InitialisationCase& c, std::ostream* os) { *os << c.title; }

// Takes WithParamInterface rather than TestWithParam because DaeSolves already derives from Test,
// and a second Test base would be ambiguous.
class InitialisationFailure : public DaeSolves,
                              public ::testing::WithParamInterface<InitialisationCase> {};

// Registers both diagnoses with different texts, so the text in the buffer tells which one ran.
// The algebra has no solution, so initialisation fails with either setting of dc.
TEST_P(InitialisationFailure, CarriesTheHostsDiagnosis) {
    const InitialisationCase& c = GetParam();
    NeSupportMethods support{};
    // A lambda without captures converts to the plain function pointer the table needs. If the
    // stage had a parent, "not first" would be written and the expected tail of the dc case would
    // not match.
    support.mPreDcDiagnose = [](NeSolverSystem* ss, uint32_t length, char* out) -> int32_t {
        // Diagnoses run on the first stage, which has no parent.
        std::snprintf(out, length, ss->mParent(ss) ? "not first" : "dc diagnosis");
        return 0;
    };
    support.mPreTransientDiagnose = [](NeSolverSystem*, uint32_t length, char* out) -> int32_t {
        std::snprintf(out, length, "transient diagnosis");
        return 0;
    };
    nes_register_solver_support(&support);
    make(impossibleAlgebra(), parameters(false, c.dc));
    DaeInput in(dae, {});
    const SolveResult r = solve(dae, NE_DAE_METHOD_IC_MODE, in.in);
    EXPECT_STREQ(r.error, c.message);
    // The diagnosis is expected twice, as the argument of the inner message and again of the outer
    // one. For dc the buffer ends in "[dc diagnosis]NE_DAE_DC_Failure[dc diagnosis]".
    const std::string expectedTail =
        std::string("[") + c.diagnosis + "]" +
        (c.dc ? "NE_DAE_DC_Failure[" : "NE_DAE_IC_Failure[") + c.diagnosis + "]";
    EXPECT_TRUE(endsWith(buffer(), expectedTail)) << buffer();
    EXPECT_TRUE(startsWith(buffer(), "NE_DAE_nlsolve_")) << buffer();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InitialisationFailure,
    ::testing::Values(InitialisationCase{"transient", false,
                                         "network_engine:dae_errors:NE_DAE_IC_Failure",
                                         "transient diagnosis"},
                      InitialisationCase{"dc", true, "network_engine:dae_errors:NE_DAE_DC_Failure",
                                         "dc diagnosis"}),
    [](const auto& info) { return std::string(info.param.title); });

// No state is given, so the solve has to find the equilibrium itself. Both states are 0 there,
// which is why the bounds are absolute: a relative error has no scale at 0.
TEST_F(DaeSolves, DcInitialisationFindsTheRestingSpring) {
    ds = springMassDamper(dsAllocator.get(), 10, 1, 3, 0.1, 0);
    dae = ne_dae_create(ds, DenseLinearAlgebra::get(), DenseLinearAlgebra::get(), nullptr,
                        allocator.get(), parameters(false, true));
    ASSERT_NE(dae, nullptr);
    DaeInput in(dae, {});
    const SolveResult r = solve(dae, NE_DAE_METHOD_IC_MODE, in.in);
    EXPECT_EQ(r.error, nullptr) << buffer();
    ASSERT_EQ(r.x.size(), 2u);
    EXPECT_LT(std::fabs(r.x[0]), 1e-7);
    EXPECT_LT(std::fabs(r.x[1]), 1e-7);
}

// x' = -x with a discrete counter d whose UPDATE always adds 1, so it never settles.
HandSpec restlessCounter() {
    HandSpec s;
    s.n = 1;
    s.d = 1;
    s.mass = {1.0};
    s.A = {{-1.0}};
    s.numDiscrete = 1;
    s.discreteIc = {5.0};
    s.update = [](const NeSystemInput& in, double* u) { u[0] = in.mD.mX[0] + 1.0; };
    s.names = {"x"};
    s.ic = {1.0};
    return s;
}

TEST_F(DaeSolves, ModeIterationThatNeverSettlesFailsCicMode) {
    make(restlessCounter());
    // The counter starts at 5 and each pass raises it by 1, so two successive passes never agree.
    DaeInput in(dae, {1.0}, {}, {}, {}, {5.0});
    const SolveResult r = solve(dae, NE_DAE_METHOD_CIC_MODE, in.in);
    EXPECT_STREQ(r.error, "network_engine:dae_errors:NE_DAE_CIC_MODE_Failure");
    EXPECT_EQ(buffer(), "NE_DAE_modal_iteration_failure[]NE_DAE_CIC_MODE_Failure[]");
    // The discrete state reached is still written when the method fails, and 5 + 100 = 105 pins
    // the limit on the passes.
    EXPECT_EQ(r.discrete, (Reals{105.0}));  // 100 passes
}

// With fixed cost the number of passes decides when to stop, not agreement between them, so the
// same counter that fails above succeeds here with 5 + 2 = 7.
TEST_F(DaeSolves, FixedCostModeIterationMakesItsPassesAndSucceeds) {
    make(restlessCounter(), parameters(true));
    DaeInput in(dae, {1.0}, {}, {}, {}, {5.0});
    const SolveResult r = solve(dae, NE_DAE_METHOD_CIC_MODE, in.in);
    EXPECT_EQ(r.error, nullptr);
    EXPECT_EQ(r.discrete, (Reals{7.0}));  // NumFixedCicModeIterations = 2 passes
    const SolveResult ic = solve(dae, NE_DAE_METHOD_IC_MODE, in.in);
    EXPECT_EQ(ic.error, nullptr);
    EXPECT_EQ(ic.discrete, (Reals{7.0}));  // from the discrete initial value 5
}

// x' = -x and 0 = a - m·x with the mode m = sign(x): a = |x|, found with floating modes.
HandSpec absoluteValue() {
    HandSpec s;
    s.n = 2;
    s.d = 1;
    s.mass = {1.0};
    s.A = {{-1.0, 0.0}, {0.0, 1.0}};
    s.numModes = 1;
    // Zero counts as positive, so the mode is 1 or -1 and never 0.
    s.modes = [](const NeSystemInput& in, int32_t* m) { m[0] = in.mX.mX[0] >= 0 ? 1 : -1; };
    // Flags the second equation as the one whose coefficients depend on the mode.
    s.vmf = {false, true};
    s.gPattern = {{false, false}, {true, false}};
    s.g = [](const NeSystemInput& in, double* f) { f[1] -= in.mM.mX[0] * in.mX.mX[0]; };
    // Row 1, column 0 is at 1·2 + 0 = 2. The derivative holds the mode fixed, so it is just -m.
    s.dg = [](const NeSystemInput& in, double* j) { j[2] = -in.mM.mX[0]; };
    s.names = {"x", "a"};
    s.ic = {-2.0, 0.0};
    return s;
}

// With m = 1 the first answer would be a = 1·(-2) = -2. CIC_MODE then finds m = -1 from x = -2 and
// ends at a = (-1)·(-2) = 2.
TEST_F(DaeSolves, CicModeFloatsTheModesWhileCicHoldsThem) {
    make(absoluteValue());
    DaeInput in(dae, {-2.0, 0.0}, {}, {}, {1});  // the mode given is the wrong one
    const SolveResult floating = solve(dae, NE_DAE_METHOD_CIC_MODE, in.in);
    EXPECT_EQ(floating.error, nullptr) << buffer();
    EXPECT_NEAR(floating.x[1], 2.0, 1e-12);
    EXPECT_EQ(floating.modes, (std::vector<int32_t>{-1}));
    // The same input serves again: the solve takes it as const, so its mode is still 1.
    const SolveResult held = solve(dae, NE_DAE_METHOD_CIC, in.in);
    EXPECT_EQ(held.error, nullptr);
    EXPECT_NEAR(held.x[1], -2.0, 1e-12);  // a = m·x with m held at 1
}

TEST_F(DaeSolves, ModesOnlyInitialisationLeavesTheStates) {
    make(absoluteValue());
    NeDaeToleranceSettings settings{};
    settings.mTolerance = 1e-3;
    settings.mModesOnly = true;
    // The setting is stored in the DAE, so it must be applied before the solve it is meant to
    // affect.
    dae->mTightenTolerance(dae, &settings);
    DaeInput in(dae, {-3.0, 7.0}, {}, {}, {1});
    NeAllocator* a = ne_default_allocator();
    // Calls the tables directly instead of solve(), because the states have to be in the output
    // before the method runs.
    NeDaeMethodOutput* out = dae->mMakeOutput[NE_DAE_METHOD_IC_MODE](dae, a);
    // These values differ from the initial values -2 and 0, and a = 7 does not satisfy a = |x| =
    // 3. A reset and a solve for a would therefore both show.
    out->mState.mX.mX[0] = -3.0;
    out->mState.mX.mX[1] = 7.0;
    EXPECT_EQ(dae->mMethods[NE_DAE_METHOD_IC_MODE].mSolve(dae, in.in, out), nullptr);
    EXPECT_EQ(intsOf(out->mState.mM), (std::vector<int32_t>{-1}));
    EXPECT_EQ(realsOf(out->mState.mX), (Reals{-3.0, 7.0}));  // not reset to the initial values
    dae->mDestroyOutput[NE_DAE_METHOD_IC_MODE](out, a);
}

TEST_F(DaeSolves, TrimResidualsUseTheDerivativeSolve) {
    make(algebraicWithInput());
    DaeInput in(dae, {1.0, 3.5}, {0.5});
    // Filled with -1 so that an entry left unwritten shows. The vector below is only a view of
    // this storage, so the results land here.
    Reals trim(dae->NumTrimResiduals, -1.0);
    NeRealVector out{uint32_t(trim.size()), trim.data()};
    EXPECT_EQ(dae->mTrimResiduals(dae, in.in, &out), nullptr);
    // a = 3.5 is off the consistent value 3, so the algebraic equation leaves 1.75 - 1 - 0.5 =
    // 0.25.
    EXPECT_NEAR(trim[0], 0.5 * 3.5 - 1.0 - 0.5, 1e-15);
}

// The ladder's potentials from its equations alone: v_0 = 1 and, at each further node, the sum
// of the currents through its resistances, a tridiagonal system solved by the Thomas algorithm.
Reals ladderPotentials(uint32_t nodes, double r, double rg) {
    // Node 0 is the known source and the others are the unknowns, with row i standing for node i +
    // 1. For three nodes and both resistances 1 the diagonal is -3, -2; elimination turns the last
    // row into -5/3·v = -1/3, so v_2 = 0.2, and going back gives v_1 = (-1 - 0.2)/(-3) = 0.4.
    Reals v(nodes, 0.0);
    v[0] = 1.0;
    if (nodes < 2) return v;
    // Node k >= 1: (v_{k-1} - v_k)/r - v_k/rg - (v_k - v_{k+1})/r = 0, no right neighbour at the
    // last node.
    const uint32_t m = nodes - 1;
    Reals lower(m), diagonal(m), upper(m), rhs(m, 0.0);
    for (uint32_t i = 0; i < m; ++i) {
        const bool last = i + 1 == m;
        lower[i] = 1.0 / r;
        diagonal[i] = -(last ? 1.0 : 2.0) / r - 1.0 / rg;
        upper[i] = last ? 0.0 : 1.0 / r;
    }
    // The known v_0 moves to the right-hand side, so lower[0] is never used.
    rhs[0] = -v[0] / r;
    for (uint32_t i = 1; i < m; ++i) {
        const double f = lower[i] / diagonal[i - 1];
        diagonal[i] -= f * upper[i - 1];
        rhs[i] -= f * rhs[i - 1];
    }
    v[m] = rhs[m - 1] / diagonal[m - 1];
    // The decrement inside the condition lets an unsigned index run from m - 2 down to 0 and then
    // stop. With a single unknown the body does not run at all.
    for (uint32_t i = m - 1; i-- > 0;) v[i + 1] = (rhs[i] - upper[i] * v[i + 2]) / diagonal[i];
    return v;
}

// A resistive ladder of any length, its coefficients integers (which an exact elimination
// meets whole, and whose integer coefficients grow as it goes) or not, starts at the potentials
// of its equations. At 800 nodes the elimination once overflowed, and the start was refused.
TEST_F(DaeSolves, AResistiveLadderStartsAtThePotentialsOfItsEquations) {
    const struct {
        double r, rg;
        std::vector<uint32_t> sizes;
    } cases[] = {{1.0, 1.0, {1, 2, 10, 100, 800, 2000}}, {2.5, 0.5, {2, 10, 300}}};
    for (const auto& c : cases)
        for (uint32_t n : c.sizes) {
            SCOPED_TRACE(std::to_string(n) + " nodes, " + std::to_string(c.r) + " and " +
                         std::to_string(c.rg) + " Ohm");
            make(resistiveLadder(n, c.r, c.rg));
            DaeInput in(dae, {});
            const SolveResult start = solve(dae, NE_DAE_METHOD_IC_MODE, in.in);
            ASSERT_EQ(start.error, nullptr) << buffer();
            // The start holds states, not potentials, so it is fed back as an input and the
            // outputs are evaluated there.
            DaeInput at(dae, start.x);
            const Reals y = daeReals(dae, at.in, NE_DAE_METHOD_Y);
            const Reals v = ladderPotentials(n, c.r, c.rg);
            ASSERT_EQ(y.size(), v.size());
            // The error is relative because the potentials shrink by a factor of about 0.38 per
            // node when both resistances are 1, and an absolute bound would say nothing about the
            // far nodes. Near 800 nodes they drop below the smallest double; the added 1e-300 then
            // keeps 0/0 out.
            double worst = 0.0;
            for (uint32_t k = 0; k < n; ++k)
                worst = std::max(worst, std::abs(y[k] - v[k]) / (std::abs(v[k]) + 1e-300));
            EXPECT_LT(worst, 1e-10);
            // The next make() replaces the system this DAE was created on, so the DAE goes first.
            // The null keeps TearDown from releasing it a second time.
            release(dae);
            dae = nullptr;
        }
}

}  // namespace
