// The variable-elimination stage: which variables and equations an exact integer-pivot
// elimination removes, and the reduced system that rebuilds the full state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "HandSystem.hpp"
#include "SolverTestSupport.hpp"
#include "netsolver/netsolver/NeSolverSystem.h"
#include "netsolver/testsupport/NeTestSupport.hpp"

using namespace netsolver_test;
using ne_testsupport::CountingAllocator;
using ne_testsupport::DenseLinearAlgebra;

namespace {

NeSolverSystem* construct(NeDynamicSystem* ds, NeAllocator* a, bool ir = false) {
    return nes_construct_solver_system(ds, DenseLinearAlgebra::get(), true, ir, nullptr, a);
}

// The matrix of a pattern method and its values method, dense, rows first.
Dense denseOf(NeSolverSystem* ss, const NeSystemInput* in, NeSsMethodIdTag patternId) {
    const PatternValue p = ssPattern(ss, in, patternId);
    const std::vector<double> v = ssReals(ss, in, NeSsMethodIdTag(patternId + 1));
    Dense m(p.rows, std::vector<double>(p.cols, 0.0));
    for (uint32_t c = 0; c < p.cols; ++c)
        for (int32_t k = p.jc[c]; k < p.jc[c + 1]; ++k) m[p.ir[k]][c] += v[k];
    return m;
}

std::vector<std::string> stateNames(const NeSolverSystem* ss) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < ss->NumStates; ++i) names.push_back(ss->mVariableData[i].mFullPath);
    return names;
}

std::vector<std::string> equationNames(const NeSolverSystem* ss) {
    std::vector<std::string> names;
    for (uint32_t i = 0; i < ss->NumStates; ++i) names.push_back(ss->mEquationData[i].mFullPath);
    return names;
}

// x0' = -a with the algebraic chain a = b + c, b = x0 + 1 + u, 2c = x0 + t, and the outputs
// (a, b, c). Elimination leaves x0' = -1.5·x0 - 1 - u - 0.5·t.
HandSpec chain() {
    HandSpec s;
    s.n = 4;
    s.d = 1;
    s.nu = 1;
    s.ny = 3;
    s.mass = {1.0};
    s.A = {{0, -1, 0, 0}, {0, 1, -1, -1}, {-1, 0, 1, 0}, {-1, 0, 0, 2}};
    s.B = {{0}, {0}, {-1}, {0}};
    s.c = {0, 0, 0, -1};
    s.f0 = {0, 0, -1, 0};
    s.Cy = {{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    s.names = {"x0", "a", "b", "c"};
    s.equations = {"eq0", "eq1", "eq2", "eq3"};
    s.ic = {0.5};
    return s;
}

TEST(VariableElimination, AlgebraicChainIsRemovedCompletely) {
    HandSystem system(chain());
    CountingAllocator allocator;
    NeSolverSystem* ss = construct(system.ds(), allocator.get());
    ASSERT_NE(ss, nullptr);
    EXPECT_EQ(ss->NumStates, 1u);
    EXPECT_EQ(ss->NumDiffStates, 1u);
    EXPECT_EQ(ss->NumInputs, 1u);
    EXPECT_EQ(ss->NumOutputs, 3u);
    EXPECT_EQ(stateNames(ss), (std::vector<std::string>{"x0"}));
    EXPECT_EQ(equationNames(ss), (std::vector<std::string>{"eq0"}));
    EXPECT_EQ(ss->NumMNzMax, 1u);

    Input in(ss, {2.0}, {0.5}, 1.0);
    EXPECT_EQ(ssReals(ss, in.get(), NE_SS_METHOD_F), (std::vector<double>{-5.0}));
    EXPECT_EQ(ssReals(ss, in.get(), NE_SS_METHOD_M), (std::vector<double>{1.0}));
    EXPECT_EQ(denseOf(ss, in.get(), NE_SS_METHOD_DXF_P), (Dense{{-1.5}}));
    EXPECT_EQ(denseOf(ss, in.get(), NE_SS_METHOD_DUF_P), (Dense{{-1.0}}));
    EXPECT_EQ(denseOf(ss, in.get(), NE_SS_METHOD_DTF_P), (Dense{{-0.5}}));
    // The outputs read the rebuilt full state, constant terms included.
    EXPECT_EQ(ssReals(ss, in.get(), NE_SS_METHOD_Y), (std::vector<double>{5.0, 3.5, 1.5}));
    EXPECT_EQ(denseOf(ss, in.get(), NE_SS_METHOD_DXY_P), (Dense{{1.5}, {1.0}, {0.5}}));
    EXPECT_EQ(denseOf(ss, in.get(), NE_SS_METHOD_DUY_P), (Dense{{1.0}, {1.0}, {0.0}}));
    EXPECT_EQ(denseOf(ss, in.get(), NE_SS_METHOD_DTY_P), (Dense{{0.5}, {0.0}, {0.5}}));
    release(ss, allocator.get());
    EXPECT_EQ(allocator.live, 0);
    EXPECT_EQ(system.references(), 0);
}

// States x0, x1 (differential) and a, b; x0' = -a - b, x1' = -x1, and two algebraic equations
// that both could eliminate a. b only ever has the coefficient 0.5, so it stays.
struct PivotCase {
    const char* title;
    std::vector<double> eq2, eq3;  // coefficients of x0, x1, a, b
    bool aReinitialisable;
    std::vector<std::string> states, equations;
};

void PrintTo(const PivotCase& c, std::ostream* os) { *os << c.title; }

class PivotChoice : public ::testing::TestWithParam<PivotCase> {};

TEST_P(PivotChoice, KeepsTheExpectedVariablesAndEquations) {
    const PivotCase& c = GetParam();
    HandSpec s;
    s.n = 4;
    s.d = 2;
    s.mass = {1.0, 1.0};
    s.A = {{0, 0, -1, -1}, {0, -1, 0, 0}, c.eq2, c.eq3};
    s.names = {"x0", "x1", "a", "b"};
    s.equations = {"eq0", "eq1", "eq2", "eq3"};
    s.reinit = {false, false, c.aReinitialisable, false};
    HandSystem system(s);
    CountingAllocator allocator;
    NeSolverSystem* ss = construct(system.ds(), allocator.get());
    ASSERT_NE(ss, nullptr);
    EXPECT_EQ(stateNames(ss), c.states) << c.title;
    EXPECT_EQ(equationNames(ss), c.equations) << c.title;
    EXPECT_EQ(ss->NumReinit, c.aReinitialisable ? 1u : 0u);
    release(ss, allocator.get());
    EXPECT_EQ(allocator.live, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PivotChoice,
    ::testing::Values(
        // Column a holds rows 0, 2, 3; the cost is (3 - 1)·(entries of the row - 1), the
        // constant-term column counting in every row.
        PivotCase{"shorter row wins", {-1, 0, 1, 0}, {-1, -1, 1, 0.5}, false,
                  {"x0", "x1", "b"}, {"eq0", "eq1", "eq3"}},
        PivotCase{"tie keeps the first row", {-1, -1, 1, 0}, {-1, 0, 1, 0.5}, false,
                  {"x0", "x1", "b"}, {"eq0", "eq1", "eq3"}},
        PivotCase{"cheaper later row wins", {-1, -1, 1, 0}, {0, 0, 1, 0.5}, false,
                  {"x0", "x1", "b"}, {"eq0", "eq1", "eq2"}},
        PivotCase{"minus one is a pivot", {1, 0, -1, 0}, {0, 0, 0.5, 0.5}, false,
                  {"x0", "x1", "b"}, {"eq0", "eq1", "eq3"}},
        PivotCase{"one half is no pivot", {-1, 0, 0.5, 0}, {0, 0, 0.5, 0.5}, false,
                  {"x0", "x1", "a", "b"}, {"eq0", "eq1", "eq2", "eq3"}},
        PivotCase{"a reinitialisable state is kept", {-1, 0, 1, 0}, {-1, -1, 1, 0.5}, true,
                  {"x0", "x1", "a", "b"}, {"eq0", "eq1", "eq2", "eq3"}}),
    [](const auto& info) {
        std::string name;
        for (const char* p = info.param.title; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

TEST(VariableElimination, ReducedEquationsMatchTheSubstitution) {
    // "shorter row wins": a = x0 leaves x0' = -x0 - b, x1' = -x1, 0 = 0.5·b - x1.
    HandSpec s;
    s.n = 4;
    s.d = 2;
    s.mass = {1.0, 2.0};
    s.A = {{0, 0, -1, -1}, {0, -1, 0, 0}, {-1, 0, 1, 0}, {-1, -1, 1, 0.5}};
    s.names = {"x0", "x1", "a", "b"};
    s.ic = {0.25, 0.5, 0.0, 0.0};
    HandSystem system(s);
    CountingAllocator allocator;
    NeSolverSystem* ss = construct(system.ds(), allocator.get());
    ASSERT_EQ(ss->NumStates, 3u);
    Input in(ss, {1.0, 2.0, 4.0});
    EXPECT_EQ(ssReals(ss, in.get(), NE_SS_METHOD_F), (std::vector<double>{-5.0, -2.0, 0.0}));
    EXPECT_EQ(denseOf(ss, in.get(), NE_SS_METHOD_DXF_P),
              (Dense{{-1, 0, -1}, {0, -1, 0}, {0, -1, 0.5}}));
    EXPECT_EQ(denseOf(ss, in.get(), NE_SS_METHOD_M_P), (Dense{{1, 0, 0}, {0, 2, 0}, {0, 0, 0}}));
    // The initial state comes from the kept variables' data.
    NeSystemState* state = neu_create_system_state(
        ne_default_allocator(), NeSystemStateSizes{0, 0, ss->NumStates, 0});
    ss->mInitialState(ss, state);
    EXPECT_EQ(realsOf(state->mX), (std::vector<double>{0.25, 0.5, 0.0}));
    neu_destroy_system_state(state, ne_default_allocator());
    release(ss, allocator.get());
    EXPECT_EQ(allocator.live, 0);
}

TEST(VariableElimination, ModeDependentOrVaryingEquationsAreNotUsed) {
    for (int variant = 0; variant < 2; ++variant) {
        HandSpec s = chain();
        if (variant == 0) s.vmf = {false, false, true, false};  // eq2 changes with the mode
        else {
            // eq3 has a varying part.
            s.gPattern = {{}, {}, {}, {false, false, false, true}};
            s.g = [](const NeSystemInput& in, double* f) { f[3] += 0.0 * in.mX.mX[3]; };
            s.dg = [](const NeSystemInput&, double* j) { j[15] = 0.0; };
        }
        HandSystem system(s);
        CountingAllocator allocator;
        NeSolverSystem* ss = construct(system.ds(), allocator.get());
        ASSERT_NE(ss, nullptr);
        // One algebraic equation remains, and with it one algebraic state.
        EXPECT_EQ(ss->NumStates, 2u) << variant;
        EXPECT_EQ(equationNames(ss)[1], variant == 0 ? "eq2" : "eq3");
        release(ss, allocator.get());
        EXPECT_EQ(allocator.live, 0);
    }
}

// The chains of masses of the benchmarks keep what their elimination gave before it counted
// substitutions and bounded magnitudes: every spring force goes, s_i = k·(x_{i-1} - x_i), and
// the masses' equations are left with the springs' stiffness between neighbours, exactly; with
// rigid links the links' forces stay, with the links' equations.
TEST(VariableElimination, AChainOfMassesLosesItsSpringForces) {
    const double k = 2.5, b = 0.3;
    for (uint32_t n : {1u, 2u, 7u, 40u}) {
        SCOPED_TRACE(n);
        HandSystem system(massChain(n, false));
        CountingAllocator allocator;
        NeSolverSystem* ss = construct(system.ds(), allocator.get());
        ASSERT_EQ(ss->NumStates, 2 * n);
        Input in(ss, {});
        Dense expected(2 * n, std::vector<double>(2 * n, 0.0));
        for (uint32_t i = 0; i < n; ++i) {
            expected[i][n + i] = 1.0;
            if (i > 0) expected[n + i][i - 1] = k;
            expected[n + i][i] = -2 * k;
            if (i + 1 < n) expected[n + i][i + 1] = k;
            expected[n + i][n + i] = -b;
        }
        EXPECT_EQ(denseOf(ss, in.get(), NE_SS_METHOD_DXF_P), expected);
        release(ss, allocator.get());

        HandSpec withLinks = massChain(n, true);
        for (uint32_t i = 0; i < n; ++i) withLinks.names.push_back("x" + std::to_string(i));
        for (uint32_t i = 0; i < n; ++i) withLinks.names.push_back("v" + std::to_string(i));
        for (uint32_t j = 0; j <= n; ++j) withLinks.names.push_back("s" + std::to_string(j));
        HandSystem linked(withLinks);
        ss = construct(linked.ds(), allocator.get());
        EXPECT_EQ(ss->NumStates, 2 * n + n / 2);
        for (uint32_t i = 2 * n; i < ss->NumStates; ++i)
            EXPECT_EQ(ss->mVariableData[i].mFullPath, "s" + std::to_string(2 * (i - 2 * n) + 1));
        release(ss, allocator.get());
        EXPECT_EQ(allocator.live, 0);
    }
}

// x0' = -a_K with a_j = 10·a_{j-1} (a_0 = x0): exact elimination multiplies the coefficients
// by 10 per step. Up to 1024 times the matrix's largest magnitude it removes the chain whole,
// x0' = -10^K·x0; beyond, it stops, and no magnitude of the reduced system or of the states it
// rebuilds passes that bound.
TEST(VariableElimination, MagnitudesStayWithinTheirBound) {
    for (uint32_t length : {3u, 8u}) {
        SCOPED_TRACE(length);
        HandSpec s;
        s.n = length + 1;
        s.d = 1;
        s.ny = s.n;
        s.mass = {1.0};
        s.sparseA.push_back({0, length, -1.0});
        for (uint32_t j = 1; j <= length; ++j) {
            s.sparseA.push_back({j, j, 1.0});
            s.sparseA.push_back({j, j - 1, -10.0});
        }
        for (uint32_t j = 0; j < s.n; ++j) s.sparseCy.push_back({j, j, 1.0});
        HandSystem system(s);
        CountingAllocator allocator;
        NeSolverSystem* ss = construct(system.ds(), allocator.get());
        Input in(ss, {});
        if (length == 3) {
            EXPECT_EQ(denseOf(ss, in.get(), NE_SS_METHOD_DXF_P), (Dense{{-1000.0}}));
        } else {
            EXPECT_GT(ss->NumStates, 1u);
            for (NeSsMethodIdTag id : {NE_SS_METHOD_DXF_P, NE_SS_METHOD_DXY_P})
                for (const std::vector<double>& row : denseOf(ss, in.get(), id))
                    for (double v : row) EXPECT_LE(std::abs(v), 1024.0 * 10.0);
        }
        release(ss, allocator.get());
        EXPECT_EQ(allocator.live, 0);
    }
}

// A chain of nodes that no reference holds, each pair joined by a branch whose velocity the
// branch's state integrates: 0 = u_k - w_k + w_{k-1}. Eliminating every node's potential
// through the branch beyond it would express the first as the sum of all the branches; the
// cost counts those substitutions, so that each state is rebuilt from at most two kept ones.
TEST(VariableElimination, AChainOfPotentialsIsRebuiltLocally) {
    const uint32_t n = 300;
    HandSpec s;
    s.n = 3 * n + 1;
    s.d = n;
    s.ny = s.n;
    s.mass.assign(n, 1.0);
    const auto u = [](uint32_t k) { return n + k; };
    const auto w = [](uint32_t k) { return 2 * n + k; };  // k = 0 .. n
    for (uint32_t k = 0; k < n; ++k) {
        s.sparseA.push_back({k, u(k), 1.0});
        s.sparseA.push_back({n + k, u(k), 1.0});
        s.sparseA.push_back({n + k, w(k + 1), -1.0});
        s.sparseA.push_back({n + k, w(k), 1.0});
    }
    for (uint32_t j = 0; j < s.n; ++j) s.sparseCy.push_back({j, j, 1.0});
    HandSystem system(s);
    CountingAllocator allocator;
    NeSolverSystem* ss = construct(system.ds(), allocator.get());
    ASSERT_NE(ss, nullptr);
    EXPECT_EQ(ss->NumStates, 2 * n + 1);
    Input in(ss, {});
    const PatternValue rebuilt = ssPattern(ss, in.get(), NE_SS_METHOD_DXY_P);
    std::vector<uint32_t> perState(rebuilt.rows, 0);
    for (int32_t e = 0; e < rebuilt.jc[rebuilt.cols]; ++e) ++perState[rebuilt.ir[e]];
    EXPECT_LE(*std::max_element(perState.begin(), perState.end()), 2u);
    release(ss, allocator.get());
    EXPECT_EQ(allocator.live, 0);
}

TEST(VariableElimination, EveryAllocationFailureReturnsNullWithoutLeaks) {
    HandSystem system(chain());
    const auto sweep = ne_testsupport::checkAllocationFailures(
        [&](NeAllocator* a) { return construct(system.ds(), a, true); },
        [](NeSolverSystem* ss, NeAllocator* a) { release(ss, a); },
        [&] { return system.references() == 0; });
    EXPECT_TRUE(sweep.clean) << "first fault at request " << sweep.firstLeak;
    EXPECT_GT(sweep.requests, 200);
}

}  // namespace
