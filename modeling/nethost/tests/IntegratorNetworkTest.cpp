// From a component's set-up function to a simulation, as host code takes the road: a schema
// whose set-up function declares the run-time block "integrator" over the element's ports and
// two variables of its own, a network of three input signals, the element and an output, built
// by "build", made a DAE by "dae" and simulated by row 18 with "ida" and "beuler". The input
// function gives u = cos t, the reset trigger t - 2 and the reset value 0, so the output is
// sin t until the reset at t = 2 and sin t - sin 2 after it, with the Newton matrix factorised
// dense and sparse alike.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "corvex_standin/interp.hpp"
#include "nethost/testsupport/IntegratorRoad.hpp"
#include "nethost/tests/HostNetworkTest.hpp"

using namespace nethost_test;

namespace {

constexpr std::size_t kSimulate = 18;
constexpr double kResetTime = 2;

struct Trajectory {
    std::vector<double> t, y;
};

class IntegratorNetwork : public HostNetworkTest {
protected:
    void SetUp() override {
        HostNetworkTest::SetUp();
        Owned setup = setupFunction("integrator_setup", [this](cxArray* b) { nethost_road::declareIntegrator(b, declared); });
        integrator = nethost_road::integratorSchema(setup.get(), folder.file("Integrator.ssc", "component\n"));
        net = nethost_road::integratorNetwork(integrator.get());
        nethost_road::defineIntegratorInputs("integrator_inputs", kResetTime, &slots);
        functions.push_back("integrator_inputs");
    }
    Trajectory simulate(char const* solver, cxArray const* parameters) {
        Owned system = call(net.get(), "build");
        slots = nethost_road::inputSlots(system.get());
        Owned dae = nethost_road::daeOf(system.get(), "sparse");
        Owned name = own(text(solver)), times = own(row({0, 4})), inputs = own(text("integrator_inputs"));
        cxe::CallResult r = callRow(kSimulate, 2, {dae.get(), name.get(), times.get(), parameters, inputs.get()});
        Trajectory out;
        EXPECT_TRUE(r.ok()) << errorId(r) << " " << (r.ok() ? "" : r.error().message);
        if (!r.ok()) return out;
        out.t = valuesOf(r.output(0));
        out.y = valuesOf(r.output(1));
        return out;
    }

    Owned integrator = own(nullptr);
    Owned net = own(nullptr);
    std::array<std::size_t, 3> slots{};  // of u, the trigger and the reset value in the input vector
    std::vector<char const*> declared = nethost_road::integratorValues();
    SolversReleased solvers;
};

// A declaration the block cannot serve fails the build through the host, naming the block.
TEST_F(IntegratorNetwork, ADeclarationOfTheWrongInputCountFailsTheBuild) {
    declared.pop_back();
    EXPECT_EQ(buildError(net.get()), (std::pair<std::string, std::string>{"network_engine:custom_equation:WrongNumberOfInputs", "The custom equation 'integrator' is declared with 5 inputs, but it reads 6."}));
    EXPECT_EQ(cxGetNumberOfElements(get(net.get(), "last_exception").get()), 1u);
}

struct SolverCase {
    char const* solver;
    std::vector<std::pair<char const*, double>> parameters;
    double tolerance;  // of the output against the closed form
};

class IntegratorSimulation : public IntegratorNetwork, public ::testing::WithParamInterface<SolverCase> {};

TEST_P(IntegratorSimulation, FollowsSineUntilTheResetAndSineLessSinTwoAfterIt) {
    SolverCase const& c = GetParam();
    Owned parameters = nethost_road::solverParameters(c.parameters);
    Trajectory const r = simulate(c.solver, parameters.get());
    ASSERT_GT(r.t.size(), 20u);
    ASSERT_EQ(r.y.size(), r.t.size()) << "one output";
    EXPECT_EQ(r.t.front(), 0);
    EXPECT_EQ(r.t.back(), 4);
    EXPECT_EQ(r.y.front(), 0) << "the state's initial condition";

    // The reset is an event: the output recorded at its time before and after the mode solve.
    std::vector<std::size_t> repeats;
    for (std::size_t i = 1; i < r.t.size(); ++i) {
        EXPECT_GE(r.t[i], r.t[i - 1]);
        if (r.t[i] == r.t[i - 1]) repeats.push_back(i);
    }
    ASSERT_EQ(repeats.size(), 1u) << "one event";
    std::size_t const after = repeats[0];
    EXPECT_NEAR(r.t[after], kResetTime, c.tolerance);
    EXPECT_NEAR(r.y[after - 1], std::sin(kResetTime), c.tolerance) << "before the reset";
    EXPECT_NEAR(r.y[after], 0, c.tolerance) << "the reset value";

    double worst = 0;
    for (std::size_t i = 0; i < r.t.size(); ++i) {
        double const expected = i < after ? std::sin(r.t[i]) : std::sin(r.t[i]) - std::sin(kResetTime);
        worst = std::max(worst, std::abs(r.y[i] - expected));
    }
    EXPECT_LT(worst, c.tolerance) << c.solver;
}

// The event and the modes after it do not depend on the factorisation: the same initial
// output, one event at the same time, the same outputs before and after the reset and at the
// end.
TEST_P(IntegratorSimulation, DenseAndSparseGiveTheSameEventAndModes) {
    SolverCase const& c = GetParam();
    std::vector<Trajectory> runs;
    std::vector<std::size_t> events;
    for (char const* factorisation : {"dense", "sparse"}) {
        Owned parameters = nethost_road::withText(nethost_road::solverParameters(c.parameters), "LinearSolver", factorisation);
        runs.push_back(simulate(c.solver, parameters.get()));
        Trajectory const& r = runs.back();
        ASSERT_GT(r.t.size(), 20u) << factorisation;
        for (std::size_t i = 1; i < r.t.size(); ++i)
            if (r.t[i] == r.t[i - 1]) events.push_back(i);
    }
    ASSERT_EQ(events.size(), 2u) << "one event in each run";
    Trajectory const &dense = runs[0], &sparse = runs[1];
    EXPECT_EQ(sparse.y.front(), dense.y.front());
    std::size_t const d = events[0], s = events[1];
    EXPECT_NEAR(sparse.t[s], dense.t[d], 1e-9) << "the event time";
    EXPECT_NEAR(sparse.y[s - 1], dense.y[d - 1], 1e-9) << "before the reset";
    EXPECT_NEAR(sparse.y[s], dense.y[d], 1e-12) << "the consistent mode after it";
    EXPECT_EQ(sparse.t.back(), dense.t.back());
    EXPECT_NEAR(sparse.y.back(), dense.y.back(), 1e-8);
}

INSTANTIATE_TEST_SUITE_P(Solvers, IntegratorSimulation,
                         ::testing::Values(SolverCase{"ida", {{"RelTol", 1e-8}, {"AbsTol", 1e-8}, {"MaxStepSize", 0.05}}, 1e-5},
                                           SolverCase{"beuler", {{"FixedStepSize", 1e-3}}, 3e-3}),
                         [](auto const& info) { return std::string(info.param.solver); });

}  // namespace
