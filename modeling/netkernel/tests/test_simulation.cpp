// The kernel's dynamic systems run through the solver libraries: the spring-mass-damper network
// built, made a dynamic system, turned into a solver system and a DAE with the dense-LU linear
// algebra and simulated by fixed-step RK4 (explicit simulator) and backward Euler (implicit),
// against libnettest's hand-written system run by the same engine and against the analytic
// solution; the chain of masses and springs against the same chain written as a linear ODE.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "HandSystem.hpp"
#include "NetworkTest.hpp"
#include "netkernel/testsupport/DynamicSystemTestSupport.hpp"
#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeSimulator.h"
#include "netsolver/netsolver/NeSolverSystem.h"
#include "netsolver/nettest/NeSpringMassDamper.h"
#include "netsolver/testsupport/NeTestSupport.hpp"
#include "netsolver/testsupport/StepEngine.hpp"

namespace netkernel_test {
namespace {

using ne_testsupport::dampedOscillator;
using ne_testsupport::DenseLinearAlgebra;
using ne_testsupport::StepEngine;
using ne_testsupport::Trajectory;

NeSolverParameters parameters() { return ne_testsupport::testSolverParameters(); }

// The largest deviation of state i between two runs of the same steps.
double deviation(Trajectory const& a, Trajectory const& b, std::size_t i) {
    double worst = 0.0;
    EXPECT_EQ(a.t.size(), b.t.size());
    for (std::size_t k = 0; k < a.t.size() && k < b.t.size(); ++k)
        worst = std::fmax(worst, std::fabs(a.x[k].at(i) - b.x[k].at(i)));
    return worst;
}

// The largest deviation of the first state from the analytic position.
double analyticDeviation(Trajectory const& a) {
    double worst = 0.0;
    for (std::size_t k = 0; k < a.t.size(); ++k)
        worst = std::fmax(worst, std::fabs(a.x[k].at(0) - dampedOscillator(a.t[k])));
    return worst;
}

// Restores the process-wide variable-elimination switch.
struct EliminationSwitch {
    explicit EliminationSwitch(bool on) { nes_enable_variable_elimination(on); }
    ~EliminationSwitch() { nes_enable_variable_elimination(true); }
};

// libnettest's system with its default parameters (k = 10, m = 1, b = 3, x0 = 0.1, v0 = 0).
struct HandWritten {
    HandWritten() : ds(create_spring_mass_damper_system(ne_default_allocator(), nullptr)) {}
    ~HandWritten() { ne_default_allocator()->mFreeFcn(ne_default_allocator(), ds); }
    NeDynamicSystem* ds;
};

class SpringMassDamperRoad : public NetworkTest {
protected:
    SpringMassDamperRoad() : smd(context(), library), system(build(*smd.network)) {
        record.reset(system->createDynamicSystem());
    }
    SpringMassDamper smd;
    SystemPtr system;
    DynamicSystemPtr record;
};

// The DAE's states and their derivatives at the start, as libnettest's.
TEST_F(SpringMassDamperRoad, TheDaeHasTheSpringsAndTheMasssStates) {
    NeAllocator* a = ne_default_allocator();
    NeDae* dae = ne_dae_create(record.get(), DenseLinearAlgebra::get(), DenseLinearAlgebra::get(),
                               nullptr, a, parameters());
    ASSERT_NE(nullptr, dae);
    // Variable elimination leaves algebraic states after the two differential ones.
    EXPECT_EQ(2u, dae->NumDifferentialStates);
    ASSERT_LE(2u, dae->NumStates);
    ASSERT_NE(nullptr, dae->mVariableData);
    EXPECT_STREQ("smd.spring.x", dae->mVariableData[0].mFullPath);
    EXPECT_STREQ("smd.mass.v", dae->mVariableData[1].mFullPath);
    EXPECT_EQ(0.1, dae->mVariableData[0].mICValue);
    EXPECT_EQ(0.0, dae->mVariableData[1].mICValue);
    NeStateNames* names = nes_create_statenames_dae_exp(dae);
    ASSERT_NE(nullptr, names);
    ASSERT_EQ(dae->NumStates, names->mNumEntries);
    EXPECT_STREQ("smd.spring.x", names->mEntries[0].mFullPath);
    EXPECT_STREQ("smd.mass.v", names->mEntries[1].mFullPath);
    nes_destroy_statenames_exp(names);

    HandWritten hand;
    NeDae* reference = ne_dae_create(hand.ds, DenseLinearAlgebra::get(), DenseLinearAlgebra::get(),
                                     nullptr, a, parameters());
    ASSERT_NE(nullptr, reference);
    ASSERT_EQ(2u, reference->NumStates);
    // A real method of the DAE at the states.
    auto solve = [&](NeDae* d, NeDaeMethodIdTag id, std::vector<double> const& x) {
        SystemInputData in;
        in.x = x;
        NeSystemInput input = in.record();
        NeDaeMethodOutput* out = d->mMakeOutput[id](d, a);
        EXPECT_EQ(nullptr, d->mMethods[id].mSolve(d, &input, out)) << id;
        std::vector<double> values(out->mReal.mX, out->mReal.mX + out->mReal.mN);
        d->mDestroyOutput[id](out, a);
        return values;
    };
    // The derivatives at the consistent states of the initial values.
    auto xp0 = [&](NeDae* d) {
        std::vector<double> initial;
        for (uint32_t j = 0; j < d->NumStates; ++j) initial.push_back(d->mVariableData[j].mICValue);
        return solve(d, NE_DAE_METHOD_XP0, solve(d, NE_DAE_METHOD_CIC, initial));
    };
    std::vector<double> kernel = xp0(dae), hand0 = xp0(reference);
    ASSERT_LE(2u, kernel.size());
    EXPECT_NEAR(0.0, kernel[0], 1e-15);
    EXPECT_NEAR(-1.0, kernel[1], 1e-14);
    ASSERT_EQ(2u, hand0.size());
    EXPECT_NEAR(hand0[0], kernel[0], 1e-15);
    EXPECT_NEAR(hand0[1], kernel[1], 1e-14);
    dae->mDestroy(dae);
    reference->mDestroy(reference);
}

struct RoadCase {
    char const* name;
    bool implicit;
    StepEngine::Method method;
    bool elimination;
    double againstHand;      // largest deviation from libnettest's run allowed
    double againstAnalytic;  // and from the analytic position
};

void PrintTo(RoadCase const& c, std::ostream* os) { *os << c.name; }

class SpringMassDamperSimulation : public SpringMassDamperRoad,
                                   public ::testing::WithParamInterface<RoadCase> {};

TEST_P(SpringMassDamperSimulation, FollowsTheHandWrittenSystemAndTheAnalyticSolution) {
    RoadCase const& c = GetParam();
    Trajectory kernel, hand;
    {
        EliminationSwitch elimination(c.elimination);
        // The switch is read when the DAE is made.
        kernel =
            ne_testsupport::simulate(record.get(), c.implicit, c.method, 1e-3, 5.0, parameters());
        HandWritten handWritten;
        hand =
            ne_testsupport::simulate(handWritten.ds, c.implicit, c.method, 1e-3, 5.0, parameters());
    }
    ASSERT_EQ("", kernel.error);
    ASSERT_EQ("", hand.error);
    ASSERT_EQ(5001u, kernel.t.size());
    EXPECT_NEAR(5.0, kernel.t.back(), 1e-9);
    EXPECT_EQ(0.1, kernel.x.front().at(0));
    EXPECT_EQ(0.0, kernel.x.front().at(1));
    EXPECT_LT(deviation(kernel, hand, 0), c.againstHand);
    EXPECT_LT(deviation(kernel, hand, 1), c.againstHand);
    EXPECT_LT(analyticDeviation(kernel), c.againstAnalytic);
    EXPECT_LT(analyticDeviation(hand), c.againstAnalytic);
}

INSTANTIATE_TEST_SUITE_P(
    Integrators, SpringMassDamperSimulation,
    ::testing::Values(RoadCase{"explicitRk4", false, StepEngine::Method::Rk4, true, 1e-8, 1e-10},
                      RoadCase{"explicitRk4WithoutElimination", false, StepEngine::Method::Rk4,
                               false, 1e-8, 1e-10},
                      RoadCase{"implicitBackwardEuler", true, StepEngine::Method::BackwardEuler,
                               true, 2e-4, 2e-4}),
    [](auto const& info) { return std::string(info.param.name); });

// The chain of masses and springs of the test library against the same chain written as a
// linear ODE: x_i' = v_i - v_(i-1), m v_i' = k (x_(i+1) - x_i), states x_1..x_N, v_1..v_N.
netsolver_test::HandSpec chainOde(uint32_t n, double k, double m) {
    netsolver_test::HandSpec s;
    s.n = s.d = 2 * n;
    s.mass.assign(2 * n, 1.0);
    s.A.assign(2 * n, std::vector<double>(2 * n, 0.0));
    for (uint32_t i = 0; i < n; ++i) {
        std::string const index = std::to_string(i + 1);
        s.A[i][n + i] = 1.0;
        if (i > 0) s.A[i][n + i - 1] = -1.0;
        s.A[n + i][i] = -k / m;
        if (i + 1 < n) s.A[n + i][i + 1] = k / m;
        s.names.push_back("chain.spring" + index + ".x");
        s.ic.push_back(0.1);
    }
    for (uint32_t i = 0; i < n; ++i) {
        s.names.push_back("chain.mass" + std::to_string(i + 1) + ".v");
        s.ic.push_back(0.0);
    }
    s.objects = s.equations = s.names;
    return s;
}

TEST_F(NetworkTest, TheChainFollowsItsLinearOde) {
    unsigned long const n = 10;
    MassSpringChain chain(context(), library, n);
    SystemPtr system = build(*chain.network);
    ASSERT_TRUE(system);
    DynamicSystemPtr record(system->createDynamicSystem());
    ASSERT_EQ(2 * n, record->mNumDifferentialVariables);
    netsolver_test::HandSystem ode(chainOde(n, 10.0, 1.0));

    // The ODE's state of each of the kernel DAE's differential states, by path.
    NeDae* dae = ne_dae_create(record.get(), DenseLinearAlgebra::get(), DenseLinearAlgebra::get(),
                               nullptr, ne_default_allocator(), parameters());
    ASSERT_NE(nullptr, dae);
    ASSERT_EQ(2 * n, dae->NumDifferentialStates);
    std::vector<std::size_t> odeIndex;
    for (uint32_t j = 0; j < dae->NumDifferentialStates; ++j) {
        auto const& names = ode.spec().names;
        auto found = std::find(names.begin(), names.end(), dae->mVariableData[j].mFullPath);
        ASSERT_NE(names.end(), found) << dae->mVariableData[j].mFullPath;
        odeIndex.push_back(found - names.begin());
    }
    dae->mDestroy(dae);

    Trajectory kernel = ne_testsupport::simulate(record.get(), false, StepEngine::Method::Rk4, 1e-3,
                                                 2.0, parameters());
    Trajectory hand =
        ne_testsupport::simulate(ode.ds(), false, StepEngine::Method::Rk4, 1e-3, 2.0, parameters());
    ASSERT_EQ("", kernel.error);
    ASSERT_EQ("", hand.error);
    ASSERT_EQ(hand.t.size(), kernel.t.size());
    double worst = 0.0, motion = 0.0;
    for (std::size_t k = 0; k < kernel.t.size(); ++k)
        for (std::size_t j = 0; j < odeIndex.size(); ++j) {
            worst = std::fmax(worst, std::fabs(kernel.x[k][j] - hand.x[k][odeIndex[j]]));
            motion = std::fmax(motion, std::fabs(hand.x[k][odeIndex[j]] - hand.x[0][odeIndex[j]]));
        }
    EXPECT_LT(worst, 1e-8);
    EXPECT_GT(motion, 0.05);  // the chain moves: the comparison is not of two resting states
}

}  // namespace
}  // namespace netkernel_test
