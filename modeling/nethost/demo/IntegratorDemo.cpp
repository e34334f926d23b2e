// A network built from the host and simulated, as host code does it: libnethost loaded by its
// module name, a component whose set-up function (a host function) declares the run-time block
// "integrator", a network of three input signals, one element and an output built by "build",
// its DAE made by "dae" and simulated by row 18 with "ida" and "beuler". The input function
// gives u = cos t, the reset trigger t - 2 and the reset value 0, so the output is sin t until
// the reset at t = 2 and sin t - sin 2 after it; samples and the two rows of the reset event are
// printed beside those values.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/interp.h"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/interp.hpp"
#include "hostctx/demo/HostDemoMain.hpp"
#include "nethost/demo/DemoUnits.hpp"
#include "nethost/testsupport/IntegratorRoad.hpp"

namespace {

namespace cxe = corvex_standin::cxe;
namespace interp = corvex_standin::interp;
using namespace nethost_road;

double const kReset = 2, kStop = 4;

// One run of row 18: prints every few samples and both rows of each event beside the closed
// form; true when there is one event, at t = 2, and the output stays within the tolerance.
bool simulate(cxe::Host& host, cxArray const* dae, char const* solver, Owned const& parameters, char const* settings,
              double tolerance) {
    Owned inputs = text("integrator_demo_inputs");
    cxe::CallResult r = nethost_road::simulate(host, dae, solver, kStop, parameters.get(), 2, {inputs.get()});
    std::size_t const n = cxGetNumberOfElements(r.output(0));
    double const* t = cxGetPr(r.output(0));
    double const* y = cxGetPr(r.output(1));
    std::printf("\nrow 18 with \"%s\" on [0, %g] s, %s: %zu samples\n", solver, kStop, settings, n);
    std::printf("%12s %14s %14s %12s\n", "t", "y", "exact", "error");
    std::size_t const every = std::max<std::size_t>(1, n / 16);
    std::size_t events = 0, eventRow = 0;
    bool resetSeen = false;
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        bool const event = i + 1 < n && t[i + 1] == t[i];
        bool const afterEvent = i > 0 && t[i] == t[i - 1];
        if (afterEvent) {
            ++events;
            eventRow = i;
        }
        resetSeen = resetSeen || afterEvent;
        double const exact = resetSeen ? std::sin(t[i]) - std::sin(kReset) : std::sin(t[i]);
        double const error = std::abs(y[i] - exact);
        largest = std::max(largest, error);
        // A sample just before an event's first row is left out: it lies at the event's time.
        bool const beforeEvent = i + 2 < n && t[i + 2] == t[i + 1];
        if (event || afterEvent || (i % every == 0 && !beforeEvent) || i + 1 == n)
            std::printf("%12.6f %14.9f %14.9f %12.3e%s\n", t[i], y[i], exact, error,
                        event ? "   event: before the reset" : afterEvent ? "   event: after the reset" : "");
    }
    std::printf("events: %zu; largest error of y: %.3e\n", events, largest);
    return events == 1 && std::abs(t[eventRow] - kReset) < tolerance && largest < tolerance && t[n - 1] == kStop;
}

int run() {
    nethost_demo::DemoUnits units("pm_nethost_integrator_demo");
    cxe::Host host(NETHOST_LIBRARY_PATH, "ne_kqi");

    interp::define("integrator_setup", [](int, cxArray**, int nrhs, cxArray** prhs) {
        if (nrhs > 0) declareIntegrator(prhs[0], integratorValues());
    });
    Owned setup = functionHandle("integrator_setup");
    Owned schema = integratorSchema(setup.get(), units.folder() + "/Integrator.ssc");
    std::printf("component \"Integrator\": inputs u, trigger, reset; output y; its set-up function declares\n"
                "  the state x (from 0), the discrete variable cached and the custom equation \"integrator\"\n"
                "  over u, trigger, reset, y, x, cached\n");
    Owned net = integratorNetwork(schema.get());
    std::printf("network \"plant\": inputs in1, in2, in3 into I.u, I.trigger, I.reset; output out from I.y\n");
    Owned system = invoke(net.get(), "build");
    std::array<std::size_t, 3> const slots = inputSlots(system.get());
    std::printf("\"build\": a dynamic system whose input vector holds in1, in2, in3 at %zu, %zu, %zu\n", slots[0] + 1,
                slots[1] + 1, slots[2] + 1);
    Owned dae = daeOf(system.get(), "sparse");
    std::printf("\"dae\": its DAE over the sparse linear algebra; inputs u = cos t, trigger t - 2, reset value 0\n");
    defineIntegratorInputs("integrator_demo_inputs", kReset, &slots);

    bool const ida = simulate(host, dae.get(), "ida", solverParameters({{"RelTol", 1e-8}, {"AbsTol", 1e-8}, {"MaxStepSize", 0.05}}),
                              "RelTol = AbsTol = 1e-8, MaxStepSize = 0.05", 1e-5);
    bool const beuler =
        simulate(host, dae.get(), "beuler", solverParameters({{"FixedStepSize", 1e-3}}), "FixedStepSize = 1e-3", 3e-3);
    return ida && beuler ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_nethost_integrator_demo\n"
        "Loads libnethost into the test host by its module name ne_kqi, builds a component whose\n"
        "set-up function declares the run-time block \"integrator\" and a network of it fed by\n"
        "three input signals (\"build\"), makes its DAE (\"dae\") and simulates it from 0 to 4 s\n"
        "with \"ida\" and \"beuler\" (row 18) for u = cos t, a reset trigger t - 2 and the reset\n"
        "value 0. Prints samples and the two rows of the reset event beside sin t before t = 2\n"
        "and sin t - sin 2 after it.\n"
        "Exit status: 0 when each run has its one event at t = 2 and follows those values; 1\n"
        "otherwise or when a step fails; 2 for a command line it cannot use (it takes no\n"
        "arguments but --help).\n";
    return hostctx_demo::runHostDemo(argc, argv, "pm_nethost_integrator_demo", usage, run);
}
