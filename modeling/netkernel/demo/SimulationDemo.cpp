// The spring-mass-damper network simulated through the solver libraries: the demo builds the
// network of the translational test library, makes its dynamic system, and runs it through a
// DAE with the dense-LU linear algebra and the explicit simulator (fixed-step RK4) and the
// implicit one (backward Euler), with libnettest's hand-written spring-mass-damper beside it
// through the same engine; it prints the kernel-built position beside libnettest's and the
// analytic one, x(t) = e^(-1.5 t) (0.1 cos wt + (0.15 / w) sin wt), w = sqrt(7.75), and the
// largest deviations.
#include <cmath>
#include <cstdio>

#include "DemoMain.hpp"
#include "netkernel/testsupport/DynamicSystemTestSupport.hpp"
#include "netkernel/testsupport/TranslationalLibrary.hpp"
#include "netsolver/nettest/NeSpringMassDamper.h"
#include "netsolver/testsupport/StepEngine.hpp"

using namespace netkernel_testsupport;
using ne_testsupport::dampedOscillator;
using ne_testsupport::StepEngine;
using ne_testsupport::Trajectory;

namespace {

NeSolverParameters parameters() { return ne_testsupport::testSolverParameters(); }

struct Deviations {
    double fromHand = 0.0, fromAnalytic = 0.0;
};

// Runs both systems with the method; prints every tenth of the run when print is set.
bool compare(NeDynamicSystem* kernel, NeDynamicSystem* hand, bool implicit,
             StepEngine::Method method, char const* title, bool print, Deviations& worst) {
    double const h = 1e-3, tEnd = 5.0;
    Trajectory k = ne_testsupport::simulate(kernel, implicit, method, h, tEnd, parameters());
    Trajectory r = ne_testsupport::simulate(hand, implicit, method, h, tEnd, parameters());
    if (!k.error.empty() || !r.error.empty() || k.t.size() != r.t.size()) {
        std::fprintf(stderr, "%s: the simulation failed: %s%s\n", title, k.error.c_str(),
                     r.error.c_str());
        return false;
    }
    std::printf("\n%s, h = %g, to t = %g\n", title, h, tEnd);
    if (print)
        std::printf("  %6s %22s %22s %22s\n", "t", "x kernel-built", "x libnettest", "x analytic");
    for (std::size_t i = 0; i < k.t.size(); ++i) {
        double const x = k.x[i][0], analytic = dampedOscillator(k.t[i]);
        worst.fromHand = std::fmax(worst.fromHand, std::fabs(x - r.x[i][0]));
        worst.fromHand = std::fmax(worst.fromHand, std::fabs(k.x[i][1] - r.x[i][1]));
        worst.fromAnalytic = std::fmax(worst.fromAnalytic, std::fabs(x - analytic));
        if (print && i % 250 == 0)
            std::printf("  %6.2f %22.15f %22.15f %22.15f\n", k.t[i], x, r.x[i][0], analytic);
    }
    std::printf("  largest deviation from libnettest's run (x and v): %.3g\n", worst.fromHand);
    std::printf("  largest deviation of x from the analytic solution:  %.3g\n", worst.fromAnalytic);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    static char const usage[] =
        "usage: pm_netkernel_simulation_demo\n"
        "Builds the spring-mass-damper network of the translational test library, makes its\n"
        "dynamic system, and simulates it to t = 5 through a DAE and the explicit (RK4) and\n"
        "implicit (backward Euler) simulators beside libnettest's spring-mass-damper; prints\n"
        "the kernel-built position beside libnettest's and the analytic one and the largest\n"
        "deviations.\n"
        "Exit status: 0 when the runs agree within the integrators' errors; 1 when a run fails\n"
        "or strays; 2 for a command line it cannot use (it takes no arguments but --help).\n";
    return netkernel_demo::runDemo(argc, argv, "pm_netkernel_simulation_demo", usage, [] {
        KernelTestContext t;
        TranslationalLibrary library(t);
        SpringMassDamper smd(*t.kernel, library);
        SystemPtr equations(smd.network->build());
        DynamicSystemPtr record(equations->createDynamicSystem());
        NeDynamicSystem* hand = create_spring_mass_damper_system(ne_default_allocator(), nullptr);
        if (!hand) return 1;
        Deviations rk4, euler;
        bool ok = compare(record.get(), hand, false, StepEngine::Method::Rk4,
                          "Explicit simulator, fixed-step RK4", true, rk4) &&
                  compare(record.get(), hand, true, StepEngine::Method::BackwardEuler,
                          "Implicit simulator, backward Euler", false, euler);
        ne_default_allocator()->mFreeFcn(ne_default_allocator(), hand);
        // RK4 agrees with libnettest to rounding and with the analytic solution within its
        // error; backward Euler within its first-order error.
        return ok && rk4.fromHand < 1e-8 && rk4.fromAnalytic < 1e-10 && euler.fromHand < 2e-4 &&
                       euler.fromAnalytic < 2e-4
                   ? 0
                   : 1;
    });
}
