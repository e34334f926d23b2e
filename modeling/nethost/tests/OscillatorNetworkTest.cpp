// From library items whose equations are host-language equation functions to a simulation, as
// host code takes the road: the components Spring, Damper and Mass, a network of one of each
// and the reference, built by "build" (which generates, compiles and loads each schema's
// equation library), made a DAE by "dae" and simulated by row 18 against the closed form of the
// damped oscillator k = 10, m = 1, b = 3 from x(0) = 0.1, v(0) = 0.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "corvex_standin/interp.hpp"
#include "corvex_standin/slvr.hpp"
#include "nethost/testsupport/OscillatorRoad.hpp"
#include "nethost/tests/HostNetworkTest.hpp"

using namespace nethost_test;
namespace slvr = corvex_standin::slvr;

namespace {

constexpr std::size_t kSimulate = 18;

struct Trajectory {
    std::vector<double> t, x, v;
};

class OscillatorNetwork : public HostNetworkTest {
protected:
    void SetUp() override {
        HostNetworkTest::SetUp();
        slvr::reset();
        modules = folder.str() + "/modules/";
        interp::setModuleFolder(modules);
        nethost_road::defineOscillatorFunctions();
        for (char const* name : nethost_road::oscillatorFunctions()) functions.push_back(name);
        schemas = nethost_road::oscillatorSchemas(folder.str() + "/");
    }
    void TearDown() override {
        EXPECT_EQ(slvr::liveSolvers(), 0) << "every solver released";
        slvr::reset();
        HostNetworkTest::TearDown();
    }

    // Row 18 of the DAE from 0 to stop, the states x of s1 and v of m1 taken from the state
    // vector.
    Trajectory simulate(cxArray const* dae, char const* solver, cxArray const* parameters, double stop) {
        Owned name = own(text(solver)), times = own(row({0, stop}));
        cxe::CallResult r = callRow(kSimulate, 3, {dae, name.get(), times.get(), parameters});
        Trajectory out;
        EXPECT_TRUE(r.ok()) << errorId(r) << " " << (r.ok() ? "" : r.error().message);
        if (!r.ok()) return out;
        out.t = valuesOf(r.output(0));
        std::size_t const ix = nethost_road::stateIndex(dae, "oscillator.s1.x"),
                          iv = nethost_road::stateIndex(dae, "oscillator.m1.v");
        std::size_t const n = out.t.size();
        std::vector<double> const states = valuesOf(r.output(2));  // a row per time
        EXPECT_EQ(cxGetM(r.output(2)), n);
        for (std::size_t i = 0; i < n; ++i) {
            out.x.push_back(states[ix * n + i]);
            out.v.push_back(states[iv * n + i]);
        }
        return out;
    }

    std::string modules;
    nethost_road::OscillatorSchemas schemas;
};

TEST_F(OscillatorNetwork, SimulatesTheDampedOscillator) {
    Owned net = nethost_road::oscillatorChain(schemas, 1, "oscillator");
    Owned system = call(net.get(), "build");
    Owned dae = nethost_road::daeOf(system.get(), "sparse");
    Owned parameters = nethost_road::solverParameters({{"RelTol", 1e-8}, {"AbsTol", 1e-10}, {"MaxStepSize", 0.05}});
    Trajectory const r = simulate(dae.get(), "ida", parameters.get(), 5);
    nethost_road::DampedOscillator const exact;
    ASSERT_GT(r.t.size(), 20u);
    double worst = 0;
    for (std::size_t i = 0; i < r.t.size(); ++i) {
        worst = std::max(worst, std::abs(r.x[i] - exact.position(r.t[i])));
        worst = std::max(worst, std::abs(r.v[i] - exact.velocity(r.t[i])));
    }
    EXPECT_LT(worst, 1e-6);
}

}  // namespace
