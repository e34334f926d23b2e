// The main road from library items to a simulation, as host code takes it: libnethost loaded by
// its module name, the domain "translational" and the components Spring (k = 10 N/m), Damper
// (b = 3 N*s/m) and Mass (m = 1 kg), whose set-up functions hand their equation builders
// host-language equation functions; a network of one of each and the reference built by
// "build", which generates each schema's C equation library, has gcc build it and loads it;
// its DAE made by "dae" and simulated by row 18 with "ida". The states are printed beside the
// closed form of the damped oscillator from x(0) = 0.1 m, v(0) = 0.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "corvex_standin/cxe.hpp"
#include "hostctx/demo/HostDemoMain.hpp"
#include "nethost/demo/DemoUnits.hpp"
#include "nethost/testsupport/OscillatorRoad.hpp"

namespace {

namespace cxe = corvex_standin::cxe;
using namespace nethost_road;

double const kStop = 5;

// The files the build wrote into the module folder, by name.
void listModules(std::string const& folder) {
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::printf("  the module folder holds:");
    for (std::string const& n : names) std::printf(" %s", n.c_str());
    std::printf("\n");
}

int run() {
    nethost_demo::DemoUnits units("pm_nethost_oscillator_demo", nethost_demo::defineNewton);
    cxe::Host host(NETHOST_LIBRARY_PATH, "ne_kqi");
    OscillatorLibrary const library(units.folder() + "/");
    std::printf("domain \"translational\": across v (m/s), through f (N)\n"
                "component \"Spring\" (k = 10 N/m): der(x) == v, f == k*x, x from 0.1 m\n"
                "component \"Damper\" (b = 3 N*s/m): f == b*v\n"
                "component \"Mass\" (m = 1 kg): m*der(v) == f, v from 0\n"
                "  each set-up function hands its builder a host-language equation function\n");
    Owned net = oscillatorChain(library.schemas(), 1, "oscillator");
    std::printf("network \"oscillator\": m1, s1 and d1 at node n1; s1 and d1 to the reference\n");
    Owned system = invoke(net.get(), "build");
    std::printf("\"build\": each schema's equation library generated as C, built by gcc and loaded\n");
    listModules(library.modules());
    Owned dae = daeOf(system.get(), "sparse");
    std::size_t const ix = stateIndex(dae.get(), "oscillator.s1.x"), iv = stateIndex(dae.get(), "oscillator.m1.v");
    std::printf("\"dae\": its DAE over the sparse linear algebra; states oscillator.s1.x and oscillator.m1.v "
                "at %zu and %zu\n", ix + 1, iv + 1);

    Owned parameters = solverParameters({{"RelTol", 1e-8}, {"AbsTol", 1e-10}, {"MaxStepSize", 0.05}});
    cxe::CallResult r = simulate(host, dae.get(), "ida", kStop, parameters.get(), 3);
    std::size_t const n = cxGetNumberOfElements(r.output(0));
    double const* t = cxGetPr(r.output(0));
    double const* states = cxGetPr(r.output(2));
    DampedOscillator const exact;
    std::printf("\nrow 18 with \"ida\" on [0, %g] s, RelTol = 1e-8, AbsTol = 1e-10, MaxStepSize = 0.05: %zu samples\n",
                kStop, n);
    std::printf("%10s %14s %14s %14s %14s %11s\n", "t", "x", "exact x", "v", "exact v", "error");
    std::size_t const every = std::max<std::size_t>(1, n / 20);
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double const x = states[ix * n + i], v = states[iv * n + i];
        double const error = std::max(std::abs(x - exact.position(t[i])), std::abs(v - exact.velocity(t[i])));
        largest = std::max(largest, error);
        if (i % every == 0 || i + 1 == n)
            std::printf("%10.4f %14.9f %14.9f %14.9f %14.9f %11.3e\n", t[i], x, exact.position(t[i]), v,
                        exact.velocity(t[i]) + 0.0, error);  // + 0.0: no "-0" printed
    }
    std::printf("largest error of x and v: %.3e\n", largest);
    return largest < 1e-6 && n > 1 && t[n - 1] == kStop ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_nethost_oscillator_demo\n"
        "Loads libnethost into the test host by its module name ne_kqi, builds the components\n"
        "Spring, Damper and Mass, whose equations are host-language equation functions, and a\n"
        "network of one of each and the reference (\"build\" generates, compiles and loads each\n"
        "schema's equation library), makes its DAE (\"dae\") and simulates it from 0 to 5 s with\n"
        "\"ida\" (row 18). Prints the states x and v beside the closed form of the damped\n"
        "oscillator k = 10 N/m, m = 1 kg, b = 3 N*s/m from x(0) = 0.1 m, v(0) = 0.\n"
        "Exit status: 0 when the states follow the closed form to 1e-6; 1 otherwise or when a\n"
        "step fails; 2 for a command line it cannot use (it takes no arguments but --help).\n";
    return hostctx_demo::runHostDemo(argc, argv, "pm_nethost_oscillator_demo", usage, run);
}
