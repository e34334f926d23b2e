// The index-reduction stage: hidden constraints found in rank-deficient linear algebraic
// equations, the replaced equations, and the DAE solves that work with the constraints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "HandSystem.hpp"
#include "SolverTestSupport.hpp"
#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeSolverErrors.h"
#include "netsolver/netsolver/NeSolverSystem.h"
#include "netsolver/testsupport/NeTestSupport.hpp"
#include "netsolver/testsupport/StepEngine.hpp"

using namespace netsolver_test;
using ne_testsupport::CountingAllocator;
using ne_testsupport::DenseLinearAlgebra;

namespace {

using Reals = std::vector<double>;

// Two masses on a rigid link (index 2): x1' = v1, 0.4·v1' = -10·x1 + f, 0.6·v2' = -f - 3·v2,
// 0 = v1 - v2. States x1, v1, v2, f.
HandSpec rigidLink(double v2 = 0.0) {
    // The tests address this system by index: row 3 is the link equation and column 3 the link
    // force. A nonzero v2 starts the second mass at a speed other than v1 = 0, which breaks the
    // link from the first moment.
    HandSpec s;
    s.n = 4;
    // The mass vector has one entry for each of the first d = 3 equations. The fourth gets none,
    // so it is algebraic, and f is the one state left for it to determine.
    s.d = 3;
    s.mass = {1.0, 0.4, 0.6};
    // The last row has a zero in the column of f, so the algebraic equation cannot be solved for
    // the algebraic state. This rank deficiency is what the reduction has to find.
    s.A = {{0, 1, 0, 0}, {-10, 0, 0, 1}, {0, 0, -3, -1}, {0, 1, -1, 0}};
    s.names = {"m1.x", "m1.v", "m2.v", "link.f"};
    s.equations = {"m1.x", "m1.v", "m2.v", "link"};
    s.ic = {0.1, 0.0, v2, 0.0};
    return s;
}

// Records which stages the construction offered.
struct StageObserver {
    NeSolverSystemObserver base{};
    std::vector<std::string> prefixes;
    StageObserver() {
        // The base record keeps the address of this object. A copy of the recorder would go on
        // writing into the original's list, so use it where it was constructed.
        base.mData = this;
        // The callback captures nothing and finds its recorder through mData. It returns ss
        // unchanged, so recording a stage does not put a wrapper around the system under test.
        base.mWrapSolverSystem = [](NeSolverSystemObserver* o, NeSolverSystem* ss,
                                    const char* prefix) {
            static_cast<StageObserver*>(o->mData)->prefixes.push_back(prefix);
            return ss;
        };
    }
    bool saw(const char* prefix) const {
        return std::find(prefixes.begin(), prefixes.end(), prefix) != prefixes.end();
    }
};

NeSolverSystem* construct(NeDynamicSystem* ds, NeAllocator* a, StageObserver* o = nullptr) {
    return nes_construct_solver_system(ds, DenseLinearAlgebra::get(), true, true,
                                       o ? &o->base : nullptr, a);
}

// Evaluates a sparse matrix and spreads it into a dense one that can be compared with a literal.
// The id passed in must be that of a pattern whose values method has the next id, because the
// values are fetched with patternId + 1.
Dense denseOf(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodIdTag patternId) {
    const PatternValue p = ssPattern(ss, in, patternId);
    const Reals v = ssReals(ss, in, NeSsMethodIdTag(patternId + 1));
    Dense m(p.rows, Reals(p.cols, 0.0));
    // Storage is by compressed column: the entries of column c run from jc[c] up to but not
    // including jc[c + 1], and ir gives their rows. Adding instead of assigning sums entries that
    // share a cell.
    for (uint32_t c = 0; c < p.cols; ++c)
        for (int32_t k = p.jc[c]; k < p.jc[c + 1]; ++k) m[p.ir[k]][c] += v[k];
    return m;
}

TEST(IndexReduction, RigidLinkBecomesAConstraintAndAReplacedEquation) {
    HandSystem system(rigidLink());
    CountingAllocator allocator;
    StageObserver observer;
    NeSolverSystem* ss = construct(system.ds(), allocator.get(), &observer);
    ASSERT_NE(ss, nullptr);
    EXPECT_TRUE(observer.saw("ne_ss_ir_"));
    EXPECT_EQ(ss->NumStates, 4u);
    EXPECT_EQ(ss->NumConstraints, 1u);
    // Three masses on the diagonal plus the two entries, 1 and -1, that the differentiated link
    // equation adds make five. The constraint itself keeps the two entries for v1 and v2.
    EXPECT_EQ(ss->NumMNzMax, 5u);
    EXPECT_EQ(ss->NumDxcNzMax, 2u);

    // The state breaks the link on purpose, so that the constraint has a residual to show: v1 - v2
    // = 0.2 - 0.5 = -0.3.
    Input in(ss, {0.1, 0.2, 0.5, 0.7}, {}, 2.0);
    EXPECT_EQ(denseOf(ss, in.get(), NE_SS_METHOD_DXC_P), (Dense{{0, 1, -1, 0}}));
    EXPECT_NEAR(ssReals(ss, in.get(), NE_SS_METHOD_C)[0], -0.3, 1e-15);
    // The link equation now says v1' - v2' = 0.
    EXPECT_EQ(denseOf(ss, in.get(), NE_SS_METHOD_M_P),
              (Dense{{1, 0, 0, 0}, {0, 0.4, 0, 0}, {0, 0, 0.6, 0}, {0, 1, -1, 0}}));
    // Row 1 gives -10·0.1 + 0.7 = -0.3. The replaced row has both its terms on the mass matrix
    // side, so its right-hand side is exactly zero and so is its row in the Jacobian below.
    const Reals f = ssReals(ss, in.get(), NE_SS_METHOD_F);
    EXPECT_NEAR(f[1], -1.0 + 0.7, 1e-15);
    EXPECT_EQ(f[3], 0.0);
    const Dense dxf = denseOf(ss, in.get(), NE_SS_METHOD_DXF_P);
    EXPECT_EQ(dxf[3], (Reals{0, 0, 0, 0}));
    EXPECT_EQ(dxf[1], (Reals{-10, 0, 0, 1}));
    release(ss, allocator.get());
    EXPECT_EQ(allocator.live, 0);
    EXPECT_EQ(system.references(), 0);
}

// One variation of the link equation with the number of constraints it should yield. A count of
// zero also means that the reduction stage must not be offered to the observer.
struct FindCase {
    const char* title;
    double linkForceCoefficient;  // of f in the link equation
    bool inputInLink;
    uint32_t constraints;
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.title; }

class ConstraintSearch : public ::testing::TestWithParam<FindCase> {};

TEST_P(ConstraintSearch, FindsOnlyStateConstraints) {
    const FindCase& c = GetParam();
    HandSpec s = rigidLink();
    // With a coefficient e here the link reads 0 = v1 - v2 + e·f. As soon as e counts as nonzero,
    // the equation determines f and no constraint on the states is left.
    s.A[3][3] = c.linkForceCoefficient;
    // The link becomes 0 = v1 - v2 + u. It still says nothing about f, but it ties the states to
    // an input instead of to each other, and differentiating it would call for the derivative of
    // u.
    if (c.inputInLink) {
        s.nu = 1;
        s.B = {{0}, {0}, {0}, {1}};
    }
    HandSystem system(s);
    CountingAllocator allocator;
    StageObserver observer;
    NeSolverSystem* ss = construct(system.ds(), allocator.get(), &observer);
    ASSERT_NE(ss, nullptr);
    EXPECT_EQ(ss->NumConstraints, c.constraints) << c.title;
    EXPECT_EQ(observer.saw("ne_ss_ir_"), c.constraints > 0) << c.title;
    release(ss, allocator.get());
    EXPECT_EQ(allocator.live, 0);
}

// The coefficients 1e-14 and 2e-14 enclose the rank threshold for this system: the first is
// treated as zero and gives a constraint, the second gives full rank. Changing the rank tolerance
// can flip either case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConstraintSearch,
    ::testing::Values(FindCase{"rigid", 0.0, false, 1},
                      FindCase{"tinyCoefficientCountsAsZero", 1e-14, false, 1},
                      FindCase{"smallCoefficientGivesFullRank", 2e-14, false, 0},
                      FindCase{"inputInTheCombination", 0.0, true, 0}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(IndexReduction, PurelyAlgebraicRedundancyIsNoConstraint) {
    // x' = -x + a with 0 = a + b - 1 and 0 = 2a + 2b - 2: dependent, but no state is involved.
    HandSpec s;
    // Twice the first algebraic equation minus the second gives 0 = 0: the coefficients of a and b
    // and the constants -1 and -2 all cancel. Rank is deficient as in the rigid link, but the
    // combination leaves no state to constrain.
    s.n = 3;
    s.d = 1;
    s.mass = {1.0};
    s.A = {{-1, 1, 0}, {0, 1, 1}, {0, 2, 2}};
    s.f0 = {0, -1, -2};
    HandSystem system(s);
    CountingAllocator allocator;
    StageObserver observer;
    // Elimination is switched off so that the redundant pair reaches the rank search as written.
    // The switch is not tied to one system, so it goes back on before the first ASSERT, which
    // could leave the test early and pass the setting on to later tests.
    nes_enable_variable_elimination(false);
    NeSolverSystem* ss = construct(system.ds(), allocator.get(), &observer);
    nes_enable_variable_elimination(true);
    ASSERT_NE(ss, nullptr);
    EXPECT_EQ(ss->NumConstraints, 0u);
    EXPECT_FALSE(observer.saw("ne_ss_ir_"));
    release(ss, allocator.get());
    EXPECT_EQ(allocator.live, 0);
}

// The sweep repeats the construction with failing allocations. Besides leaks, it checks through
// the last callback that an abandoned construction has given back its references to the dynamic
// system.
TEST(IndexReduction, EveryAllocationFailureReturnsNullWithoutLeaks) {
    HandSystem system(rigidLink());
    const auto sweep = ne_testsupport::checkAllocationFailures(
        [&](NeAllocator* a) { return construct(system.ds(), a); },
        [](NeSolverSystem* ss, NeAllocator* a) { release(ss, a); },
        [&] { return system.references() == 0; });
    EXPECT_TRUE(sweep.clean) << "first fault at request " << sweep.firstLeak;
}

// ---- The DAE on the rigid link ---------------------------------------------------------------

NeSolverParameters parameters(double tolerance = 1e-9) {
    return ne_testsupport::testSolverParameters(tolerance);
}

NeDae* createDae(NeDynamicSystem* ds, NeAllocator* a, NeSolverParameters p = parameters()) {
    return ne_dae_create(ds, DenseLinearAlgebra::get(), DenseLinearAlgebra::get(), nullptr, a, p);
}

// A system input of the DAE's sizes.
struct DaeInput {
    NeSystemInput* in;
    // Creates an input sized from the DAE and owns it until the destructor frees it with the same
    // allocator. Do not copy the object, since both copies would free the same record.
    DaeInput(const NeDae* dae, Reals x, Reals u = {}, Reals v = {}) {
        in = neu_create_system_input(
            ne_default_allocator(),
            NeSystemInputSizes{dae->NumMajorModes, dae->NumModes, 1, dae->NumInputs,
                               dae->NumInputs, dae->NumStates, dae->NumDiscreteStates});
        // The shorter of the two lengths decides, so a test may pass just the leading values or
        // none. Entries beyond those given keep what the creation put there, and surplus values
        // are dropped.
        for (uint32_t i = 0; i < in->mX.mN && i < x.size(); ++i) in->mX.mX[i] = x[i];
        for (uint32_t i = 0; i < in->mU.mN && i < u.size(); ++i) in->mU.mX[i] = u[i];
        for (uint32_t i = 0; i < in->mV.mN && i < v.size(); ++i) in->mV.mX[i] = v[i];
    }
    ~DaeInput() { neu_destroy_system_input(in, ne_default_allocator()); }
};

// Runs a solve of the DAE whose output is a state vector; the output starts as fill.
std::pair<const char*, Reals> solve(NeDae* dae, NeDaeMethodIdTag id, const NeSystemInput* in,
                                    double fill = -99.0) {
    NeAllocator* a = ne_default_allocator();
    NeDaeMethodOutput* out = dae->mMakeOutput[id](dae, a);
    // The fill makes untouched entries visible: a result of 0 in a test was written by the solve,
    // and a -99 was not.
    for (uint32_t i = 0; i < out->mReal.mN; ++i) out->mReal.mX[i] = fill;
    const char* error = dae->mMethods[id].mSolve(dae, in, out);
    // The values are copied out before the output is destroyed, because mReal is part of that
    // output.
    Reals r = realsOf(out->mReal);
    dae->mDestroyOutput[id](out, a);
    return {error, r};
}

// Runs IC_MODE or CIC_MODE into a fresh state.
std::pair<const char*, Reals> solveState(NeDae* dae, NeDaeMethodIdTag id, const NeSystemInput* in,
                                         Reals* discrete = nullptr) {
    NeAllocator* a = ne_default_allocator();
    NeDaeMethodOutput* out = dae->mMakeOutput[id](dae, a);
    const char* error = dae->mMethods[id].mSolve(dae, in, out);
    // These two methods deliver a whole state record instead of one real vector, so the continuous
    // states are read from mState.mX and the discrete ones, on request, from mState.mD.
    Reals r = realsOf(out->mState.mX);
    if (discrete) *discrete = realsOf(out->mState.mD);
    dae->mDestroyOutput[id](out, a);
    return {error, r};
}

class RigidLinkDae : public ::testing::Test {
protected:
    void SetUp() override { registerSolverMessages(); }
    // Separate from SetUp so that each test can choose its own start velocity and tolerance. A
    // failed ASSERT in here leaves just this helper; the calling test body goes on.
    void make(double v2 = 0.0, double tolerance = 1e-9) {
        system = std::make_unique<HandSystem>(rigidLink(v2));
        dae = createDae(system->ds(), allocator.get(), parameters(tolerance));
        ASSERT_NE(dae, nullptr);
        ASSERT_EQ(dae->NumConstraints, 1u);
    }
    // Runs before the fixture's members are destroyed, so the DAE goes while the HandSystem it was
    // built on still exists. The allocation count is checked after that release.
    void TearDown() override {
        release(dae);
        EXPECT_EQ(allocator.live, 0);
    }
    CountingAllocator allocator;
    std::unique_ptr<HandSystem> system;
    NeDae* dae = nullptr;
};

TEST_F(RigidLinkDae, ConsistentInitialisationSolvesTheLinkForce) {
    make();
    DaeInput in(dae, {0.1, 0.0, 0.0, 0.0});
    // The three differential states must come back bit for bit, as they are given data. The force
    // follows from equal accelerations: with f = 0.6, (-1 + 0.6)/0.4 and -0.6/0.6 are both -1.
    const auto [error, x] = solve(dae, NE_DAE_METHOD_CIC, in.in);
    EXPECT_EQ(error, nullptr);
    ASSERT_EQ(x.size(), 4u);
    EXPECT_EQ(Reals(x.begin(), x.begin() + 3), (Reals{0.1, 0.0, 0.0}));
    EXPECT_NEAR(x[3], 0.6, 1e-12);  // f = k·x1·m2 / (m1 + m2)
    const auto [icError, ic] = solveState(dae, NE_DAE_METHOD_IC_MODE, in.in);
    EXPECT_EQ(icError, nullptr) << nes_getErrorMsg();
    EXPECT_NEAR(ic[3], 0.6, 1e-12);
    // The result satisfies the constraint and the replaced equations.
    DaeInput at(dae, ic);
    EXPECT_NEAR(daeReals(dae, at.in, NE_DAE_METHOD_F)[0], 0.0, 1e-15);
}

TEST_F(RigidLinkDae, DerivativesOfAllStatesFollowTheLinkedMotion) {
    make();
    // The force 0.6 is the consistent one for x1 = 0.1 at rest. Any other value would give the
    // masses different accelerations.
    DaeInput in(dae, {0.1, 0.0, 0.0, 0.6});
    const auto [error, xdot] = solve(dae, NE_DAE_METHOD_XP0_XF, in.in);
    EXPECT_EQ(error, nullptr);
    ASSERT_EQ(xdot.size(), 4u);
    EXPECT_NEAR(xdot[0], 0.0, 1e-14);
    EXPECT_NEAR(xdot[1], -1.0, 1e-14);
    EXPECT_NEAR(xdot[2], -1.0, 1e-14);
    // f = 6·x1 - 1.2·v, so f' = 6·v - 1.2·v' = 1.2.
    EXPECT_NEAR(xdot[3], 1.2, 1e-12);
    // XP0 leaves the derivative of the algebraic state at 0, where XP0_XF computes 1.2 for it. The
    // zero was written by the solve, since the output started at -99.
    const auto [xp0Error, xp0] = solve(dae, NE_DAE_METHOD_XP0, in.in);
    EXPECT_EQ(xp0Error, nullptr);
    EXPECT_NEAR(xp0[1], -1.0, 1e-14);
    EXPECT_EQ(xp0[3], 0.0);
}

TEST_F(RigidLinkDae, ProjectionMovesTheVelocitiesOntoTheLinkByTheLeastChange) {
    make();
    DaeInput violated(dae, {0.1, 0.0, 0.5, 0.0});
    // The residual -0.5 is shared equally along the constraint's direction (1, -1), so v1 rises by
    // 0.25 and v2 falls by 0.25. The masses play no part: a mean weighted by 0.4 and 0.6 would be
    // 0.3.
    const auto [error, x] = solve(dae, NE_DAE_METHOD_CONSAT, violated.in);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(x[0], 0.1);
    EXPECT_NEAR(x[1], 0.25, 1e-15);
    EXPECT_NEAR(x[2], 0.25, 1e-15);
    EXPECT_EQ(x[3], 0.0);  // algebraic states are left to CIC
    const auto [xfError, xf] = solve(dae, NE_DAE_METHOD_CONSAT_XF, violated.in);
    EXPECT_EQ(xfError, nullptr);
    EXPECT_NEAR(xf[2], 0.25, 1e-15);
    EXPECT_NEAR(xf[3], 0.6 - 1.2 * 0.25, 1e-12);  // and the link force to match

    // A state on the link comes back as it is, in an output that held something else.
    DaeInput satisfied(dae, {0.1, 0.3, 0.3, 0.0});
    const auto [okError, same] = solve(dae, NE_DAE_METHOD_CONSAT, satisfied.in, 7.0);
    EXPECT_EQ(okError, nullptr);
    EXPECT_EQ(same, (Reals{0.1, 0.3, 0.3, 0.0}));
}

TEST_F(RigidLinkDae, InconsistentInitialVelocitiesAreRefused) {
    make(0.5);
    // The input is left empty: the breach comes from the system's own initial values, v1 = 0
    // against v2 = 0.5, which is where IC_MODE starts.
    DaeInput in(dae, {});
    const auto [error, x] = solveState(dae, NE_DAE_METHOD_IC_MODE, in.in);
    ASSERT_NE(error, nullptr);
    // The solve returns the message id, while the readable text has to be fetched from
    // nes_getErrorMsg.
    EXPECT_STREQ(error, "network_engine:dae_errors:NE_DAE_inconsistent_dynamic_states");
    EXPECT_EQ(std::string(nes_getErrorMsg()), "NE_DAE_inconsistent_dynamic_states[]");
}

struct ToleranceCase {
    const char* title;
    // Given in multiples of the tolerance, not as a velocity. The test multiplies it by 2^-20
    // before it becomes the start value of v2.
    double v2;
    bool accepted;
};

void PrintTo(const ToleranceCase& c, std::ostream* os) { *os << c.title; }

class ConstraintTolerance : public ::testing::TestWithParam<ToleranceCase> {};

TEST_P(ConstraintTolerance, ResidualAtTheToleranceIsAccepted) {
    // A power of two, so that the norm of the single residual is exactly |v1 - v2|.
    const double tolerance = std::ldexp(1.0, -20);
    // Scaling by a power of two is exact, so 1.0 gives a residual equal to the tolerance and 1 +
    // 1/1024 one just above it. Together the two cases pin the comparison to "at most the
    // tolerance".
    HandSystem system(rigidLink(GetParam().v2 * tolerance));
    CountingAllocator allocator;
    NeDae* dae = createDae(system.ds(), allocator.get(), parameters(tolerance));
    DaeInput in(dae, {});
    const char* error = solveState(dae, NE_DAE_METHOD_IC_MODE, in.in).first;
    EXPECT_EQ(error == nullptr, GetParam().accepted) << GetParam().title;
    release(dae);
    EXPECT_EQ(allocator.live, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConstraintTolerance,
                         ::testing::Values(ToleranceCase{"atTheTolerance", 1.0, true},
                                           ToleranceCase{"justAbove", 1.0 + 1.0 / 1024, false}),
                         [](const auto& info) { return std::string(info.param.title); });

// Springs in series from a wall to a mass, their force eliminated through one spring or, each
// spring's equation divided through, kept: the N - 1 hidden constraints tie the stretches, and
// they form a chain, each naming two stretches and no stretch named by more than two of them
// (a star around one stretch would fill the projection's factorisation in, the cost of a
// dense N x N factorisation). The projection takes stretches that break them to their mean,
// the least change that makes them equal; velocity and force are left to CIC.
struct SeriesCase {
    const char* title;
    double k;
    bool dividedThrough;
};

void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.title; }

class SeriesSprings : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(SeriesSprings, HideAChainOfConstraintsThatTheProjectionHolds) {
    registerSolverMessages();
    const SeriesCase& c = GetParam();
    // Three springs are the smallest chain, but there a star looks the same, as its centre also
    // appears in two constraints. With 40 springs the centre of a star would appear in 39, so the
    // longer cases tell the two apart.
    for (uint32_t n : {3u, 40u, 1500u}) {
        SCOPED_TRACE(n);
        HandSystem system(seriesSprings(n, c.k, c.dividedThrough));
        CountingAllocator allocator;
        NeSolverSystem* ss = construct(system.ds(), allocator.get());
        ASSERT_NE(ss, nullptr);
        ASSERT_EQ(ss->NumConstraints, n - 1) << n;
        Input in(ss, {});
        const PatternValue p = ssPattern(ss, in.get(), NE_SS_METHOD_DXC_P);
        // Counts entries by constraint and by state. For n = 3 a chain has two constraints with
        // two entries each, and the middle stretch appears twice while the outer ones appear once.
        std::vector<uint32_t> perRow(p.rows, 0), perState(p.cols, 0);
        for (uint32_t col = 0; col < p.cols; ++col)
            for (int32_t e = p.jc[col]; e < p.jc[col + 1]; ++e) {
                ++perRow[p.ir[e]];
                ++perState[col];
                EXPECT_LT(col, n) << "a constraint on a stretch only, at " << n;
            }
        EXPECT_EQ(*std::min_element(perRow.begin(), perRow.end()), 2u) << n;
        EXPECT_EQ(*std::max_element(perRow.begin(), perRow.end()), 2u) << n;
        EXPECT_LE(*std::max_element(perState.begin(), perState.end()), 2u) << n;
        release(ss, allocator.get());
        // The DAE's solves factor densely here; the chain's pattern above holds at any length.
        if (n > 100) continue;
        NeDae* dae = createDae(system.ds(), allocator.get());
        ASSERT_NE(dae, nullptr);
        Reals stretches(n);
        double mean = 0.0;
        // Fills the stretches with different values and sums them in the same pass. For n = 3 they
        // are 0.01, 0.02 and 0.03, and all three must be projected to 0.02.
        for (uint32_t i = 0; i < n; ++i) mean += stretches[i] = 0.01 * (i + 1);
        mean /= n;
        DaeInput violated(dae, stretches);
        const auto [error, x] = solve(dae, NE_DAE_METHOD_CONSAT, violated.in);
        EXPECT_EQ(error, nullptr) << n;
        for (uint32_t i = 0; i < n; ++i) EXPECT_NEAR(x[i], mean, 1e-13) << i << " of " << n;
        EXPECT_EQ(x[n], 0.0) << n;
        release(dae);
        EXPECT_EQ(allocator.live, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, SeriesSprings,
                         ::testing::Values(SeriesCase{"ForceEliminated", 1.0, false},
                                           SeriesCase{"StiffForceEliminated", 10.0, false},
                                           SeriesCase{"DividedThrough", 10.0, true}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(ConstraintProjection, RankDeficientConstraintsFailBeforeAnyChange) {
    registerSolverMessages();
    // Two links between the same masses: the constraints v1 = v2 and 2·v1 = 2·v2 coincide.
    HandSpec s;
    // There are now two link forces, the last two columns, and neither appears in a link equation,
    // so both equations turn into constraints. The count of 2 below shows that the dependent one
    // is not dropped at creation.
    s.n = 5;
    s.d = 3;
    s.mass = {1.0, 0.4, 0.6};
    s.A = {{0, 1, 0, 0, 0},
           {-10, 0, 0, 1, 1},
           {0, 0, -3, -1, -1},
           {0, 1, -1, 0, 0},
           {0, 2, -2, 0, 0}};
    HandSystem system(s);
    CountingAllocator allocator;
    NeDae* dae = createDae(system.ds(), allocator.get());
    ASSERT_NE(dae, nullptr);
    ASSERT_EQ(dae->NumConstraints, 2u);
    // The velocities differ, so the projection has a correction to compute. With the constraint
    // rows (1, -1) and (2, -2) its matrix is {{2, 4}, {4, 8}}, whose determinant is zero.
    DaeInput in(dae, {0.1, 0.0, 0.5, 0.0, 0.0});
    const auto [error, x] = solve(dae, NE_DAE_METHOD_CONSAT, in.in);
    EXPECT_STREQ(error, "network_engine:dae_errors:NE_DAE_constraintsolve_failure");
    // The failed solve still leaves the given state in the output, not the -99 fill, so a caller
    // that reads it sees no half-made correction.
    EXPECT_EQ(x, (Reals{0.1, 0.0, 0.5, 0.0, 0.0}));
    release(dae);
    EXPECT_EQ(allocator.live, 0);
}

// A DAE also holds handles of the linear algebra, which do not show in the allocator's count. The
// last callback therefore checks them together with the references to the dynamic system.
TEST(ConstrainedDaeCreation, EveryAllocationFailureReturnsNullWithoutLeaks) {
    HandSystem system(rigidLink());
    const auto sweep = ne_testsupport::checkAllocationFailures(
        [&](NeAllocator* a) { return createDae(system.ds(), a); },
        [](NeDae* dae, NeAllocator*) { release(dae); },
        [&] { return system.references() == 0 && DenseLinearAlgebra::liveHandles() == 0; });
    EXPECT_TRUE(sweep.clean) << "first fault at request " << sweep.firstLeak;
}

}  // namespace
