// The last step of the road from network to simulation, as the host takes it: libnethost
// loaded by module name, the spring-mass-damper test system made by row 21, its DAE by "dae",
// and the DAE simulated by row 18 with the solver package's "ida" from 0 to 5 s. Samples are
// printed beside the closed form of the damped oscillator with the largest error, and the
// trajectory is drawn as PNG and SVG pictures when an output folder is given.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvex/KqException.hpp"
#include "corvex/cx.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/obd.hpp"
#include "nethost/testsupport/HostRoad.hpp"
#include "corvex_standin/plot.hpp"

namespace {

namespace cxe = corvex_standin::cxe;
using namespace nethost_road;

// m x'' + b x' + k x = 0, m = 1, b = 3, k = 10, from x = 0.1, x' = 0.
double const kOmega = std::sqrt(7.75);
double position(double t) {
    return std::exp(-1.5 * t) * (0.1 * std::cos(kOmega * t) + 0.15 / kOmega * std::sin(kOmega * t));
}
double velocity(double t) { return -std::exp(-1.5 * t) * std::sin(kOmega * t) / kOmega; }

// The position, simulated and exact, over time, through the host's plotting.
void writePicture(std::string const& file, std::vector<double> const& t, std::vector<double> const& x) {
    namespace plot = corvex_standin::plot;
    plot::Figure figure;
    plot::Axes& axes = figure.axes[1];
    plot::Series exact;
    for (int k = 0; k <= 400; ++k) {
        exact.x.push_back(t.back() * k / 400.0);
        exact.y.push_back(position(exact.x.back()));
    }
    exact.colour = plot::seriesColour(0);
    exact.label = "closed form";
    plot::Series samples;
    samples.x = t;
    samples.y = x;
    plot::parseLineFormat("k.", samples);
    samples.label = "ida samples";
    axes.series = {exact, samples};
    axes.xLabel = "t in s";
    axes.yLabel = "position in m";
    axes.title = "The test system simulated by ida (RelTol = AbsTol = 1e-8)";
    axes.grid = true;
    axes.legend = true;
    plot::write(figure, file);
}

int run(std::string const& folder) {
    cxe::Host host(NETHOST_LIBRARY_PATH, "ne_kqi");
    Owned system = testSystem(host);
    std::printf("row 21: the test system \"SpringMassDamper\" (k = 10, m = 1, b = 3, x0 = 0.1, v0 = 0)\n");
    Owned dae = daeOf(system.get(), "sparse");
    std::printf("\"dae\": its DAE over the sparse linear algebra\n");
    Owned tolerances = solverParameters({{"RelTol", 1e-8}, {"AbsTol", 1e-8}});
    cxe::CallResult r = simulate(host, dae.get(), "ida", 5, tolerances.get(), 3);

    std::size_t const n = cxGetM(r.output(0));
    double const* t = cxGetPr(r.output(0));
    double const* x = cxGetPr(r.output(2));
    std::printf("row 18 with \"ida\" on [0, 5] s, RelTol = AbsTol = 1e-8: %zu samples, outputs %zu x %zu, "
                "states %zu x %zu\n",
                n, cxGetM(r.output(1)), cxGetN(r.output(1)), cxGetM(r.output(2)), cxGetN(r.output(2)));
    std::printf("%10s %14s %14s %14s %14s\n", "t", "x", "x exact", "v", "v exact");
    double largest = 0, at = 0;
    std::size_t const every = std::max<std::size_t>(1, n / 20);
    for (std::size_t i = 0; i < n; ++i) {
        double const e = std::max(std::abs(x[i] - position(t[i])), std::abs(x[i + n] - velocity(t[i])));
        if (e > largest) {
            largest = e;
            at = t[i];
        }
        if (i % every == 0 || i + 1 == n)
            std::printf("%10.5f %14.9f %14.9f %14.9f %14.9f\n", t[i], x[i], position(t[i]), x[i + n], velocity(t[i]));
    }
    std::printf("largest error of position and velocity: %.3e at t = %.5f s\n", largest, at);

    if (!folder.empty())
        for (char const* extension : {".png", ".svg"}) {
            std::string const file = folder + "/spring_mass_damper_ida" + extension;
            writePicture(file, std::vector<double>(t, t + n), std::vector<double>(x, x + n));
            std::printf("picture: %s\n", file.c_str());
        }
    return n > 10 && t[n - 1] == 5 && largest < 1e-6 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_nethost_simulation_demo [OUTPUT-FOLDER]\n"
        "Loads libnethost into the test host by its module name ne_kqi, makes the\n"
        "spring-mass-damper test system (row 21) and its DAE (\"dae\"), simulates it with the\n"
        "solver \"ida\" from 0 to 5 s (row 18) and prints samples beside the closed form with the\n"
        "largest error. With OUTPUT-FOLDER it also draws the trajectory there as PNG and SVG\n"
        "pictures.\n"
        "Exit status: 0 when the largest error is below 1e-6; 1 when it is not or a step fails;\n"
        "2 for a command line it cannot use.\n";
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "pm_nethost_simulation_demo: unexpected argument '%s'\n%s", argv[argc > 2 ? 2 : 1],
                     usage);
        return 2;
    }
    try {
        return run(argc == 2 ? argv[1] : "");
    } catch (Vantrell::KqException::KqExceptionEnvelope const& e) {
        std::fprintf(stderr, "pm_nethost_simulation_demo: %s %s\n", e.GetIdentifier().c_str(), e.GetMessage().c_str());
    } catch (std::exception const& e) {
        std::fprintf(stderr, "pm_nethost_simulation_demo: %s\n", e.what());
    }
    return 1;
}
