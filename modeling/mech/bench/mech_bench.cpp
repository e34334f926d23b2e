// mech_bench: for chains of N arms, each hinged about World z to the foot of the one above and
// the first to a ground, drawn as a test diagram of the block-diagram stand-in, the time per
// body of
//   - the stand-in's drawing of the model and its making of the machine data (what the
//     environment does before it calls the mechanics compiler),
//   - reading the machine kernel from the host's machine data (the blocks' dialog data through
//     the host calls),
//   - the machine's construction (its netlist),
//   - Machine::compile (objects, connection rules, root, spanning tree, frames, state vector),
//   - Machine::postCompile (the engine's mechanism record),
// the best of --runs runs, with each size's total per body as a multiple of the previous
// size's and of the smallest size's; then the chains' steps per second in the engine stand-in
// beside Bullet called directly, and the energy a chain of three bars and the slider-crank lose
// as they swing in the stand-in for --energy seconds. Exit status 1 when a compile fails or the
// machine has other sizes than 2 branches, no cut and 2N states; 2 on a bad argument.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <BulletDynamics/Featherstone/btMultiBody.h>
#include <BulletDynamics/Featherstone/btMultiBodyConstraintSolver.h>
#include <BulletDynamics/Featherstone/btMultiBodyDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>

#include "corvex_standin/flowmara.hpp"
#include "corvex_standin/kinetra.hpp"
#include "corvex_standin/ut.hpp"
#include "mech/data/EngineRecords.h"
#include "mech/data/MechErrors.hpp"
#include "mech/kernel/MachineKernel.hpp"
#include "mech/machine/Machine.hpp"
#include "mech/testsupport/MachineMotion.hpp"
#include "mech/testsupport/MechanismDiagrams.hpp"
#include "tests/BenchSupport.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

struct Times {
    double diagram = 1e300, read = 1e300, netlist = 1e300, compile = 1e300, postCompile = 1e300;
    double total() const { return diagram + read + netlist + compile + postCompile; }
};

// The chain of n arms drawn as the model "chain<n>", and its machine data.
PMMachineData_tag* drawChainData(unsigned long n) {
    const std::string model = "chain" + std::to_string(n);
    return corvex_standin::flowmara::machineData(model, mechdiagram::drawChain(model, static_cast<int>(n)));
}

// One drawing and compile of the chain into an emptied stand-in; false, with a message, for a
// wrong machine.
bool runOnce(unsigned long n, Times& best) {
    corvex_standin::flowmara::reset();
    const Clock::time_point begin = Clock::now();
    PMMachineData_tag* data = drawChainData(n);
    const Clock::time_point start = Clock::now();
    best.diagram = std::min(best.diagram, seconds(begin, start));
    MachineKernel* kernel = mechdiagram::readKernel(data);
    const Clock::time_point read = Clock::now();
    Machine machine(kernel);
    const Clock::time_point built = Clock::now();
    machine.compile();
    const Clock::time_point compiled = Clock::now();
    machine.postCompile();
    const Clock::time_point done = Clock::now();
    best.read = std::min(best.read, seconds(start, read));
    best.netlist = std::min(best.netlist, seconds(read, built));
    best.compile = std::min(best.compile, seconds(built, compiled));
    best.postCompile = std::min(best.postCompile, seconds(compiled, done));
    const Mechanism* m = machine.getMechanism();
    if (!m || m->nbranches != 2 || m->nconstraints != 0 || m->data->numBlock1States != static_cast<int32_t>(2 * n)) {
        std::fprintf(stderr, "mech_bench: N = %lu: %d branches, %d constraints, %d states\n", n, m ? m->nbranches : -1,
                     m ? m->nconstraints : -1, m ? m->data->numBlock1States : -1);
        return false;
    }
    return true;
}

// The gravity both sides step the chain under: turned from the vertical, so that it swings.
const double kGravity[3] = {3.0, -9.81, 0.0};
const double kStep = 1e-3;

// The steps per second of the compiled chain in the engine stand-in, read from its records.
double standInSteps(Machine& machine, long steps) {
    corvex_standin::kinetra::Settings settings;
    for (int i = 0; i < 3; ++i) settings.gravity[i] = kGravity[i];
    settings.step = kStep;
    corvex_standin::kinetra::Simulation simulation(machine.getMechanism(), settings);
    simulation.run(0.0);
    const Clock::time_point start = Clock::now();
    simulation.run(kStep * static_cast<double>(steps), static_cast<int>(steps));
    return static_cast<double>(steps) / seconds(start, Clock::now());
}

// The same chain built in Bullet directly: n arms of 1 kg hinged about z, each from the foot of
// the one above, their principal inertias those of the diagram's bars.
double directSteps(unsigned long n, long steps) {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btMultiBodyConstraintSolver solver;
    btMultiBodyDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    world.setGravity(btVector3(kGravity[0], kGravity[1], kGravity[2]));
    auto* chain = new btMultiBody(static_cast<int>(n), 0, btVector3(0, 0, 0), true, false);
    for (unsigned long i = 0; i < n; ++i)
        chain->setupRevolute(static_cast<int>(i), 1.0, btVector3(1.0 / 12, 0.001, 1.0 / 12), static_cast<int>(i) - 1,
                             btQuaternion::getIdentity(), btVector3(0, 0, 1),
                             i == 0 ? btVector3(0, 0, 0) : btVector3(0, -0.5, 0), btVector3(0, -0.5, 0), true);
    chain->setLinearDamping(0);
    chain->setAngularDamping(0);
    chain->setCanSleep(false);
    chain->setMaxCoordinateVelocity(1e30);
    chain->finalizeMultiDof();
    world.addMultiBody(chain);
    const Clock::time_point start = Clock::now();
    for (long k = 0; k < steps; ++k) world.stepSimulation(kStep, 1, kStep);
    const double rate = static_cast<double>(steps) / seconds(start, Clock::now());
    world.removeMultiBody(chain);
    delete chain;
    return rate;
}

// ---- What the stand-in's fixed step does to a machine's energy

struct EnergyRow {
    double start = 0;                      // J
    double lostBy10 = NAN, lostByEnd = NAN;  // J, the start's less the energy then
    double widest = 0;                     // J, the furthest the energy strays from the start
    double seconds = 0;                    // of the run
};

// The chain of three bars released horizontal (the first hinge at pi/2, the others straight)
// or the slider-crank released at rest as drawn, stepped at step to stop under gravity 9.81 m/s^2
// down World y: its energy, kinetic and potential, from the bodies' masses and inertias as drawn
// and the poses and velocities the stand-in reports every 10 ms.
EnergyRow energyRun(bool sliderCrank, double step, double stop) {
    corvex_standin::flowmara::reset();
    std::string model;
    std::vector<double> blocks;
    std::vector<mechtest::Inertial> bodies;
    if (sliderCrank) {
        const mechdiagram::SliderCrank c = mechdiagram::drawSliderCrank();
        model = c.model;
        blocks = c.blocks;
        bodies = {mechtest::bar(model + "/Crank", 1), mechtest::bar(model + "/Rod", 1),
                  mechtest::bar(model + "/Slider", 0.5)};
    } else {
        model = "chain3";
        blocks = mechdiagram::drawChain(model, 3);
        blocks.push_back(mechdiagram::drawInitialCondition(model + "/IC", blocks[1], "R1", M_PI / 2));
        for (int k = 1; k <= 3; ++k) bodies.push_back(mechtest::bar(model + "/Arm" + std::to_string(k), 1));
    }
    Machine machine(mechdiagram::readKernel(model, blocks));
    machine.compile();
    machine.postCompile();
    corvex_standin::kinetra::Settings settings;
    settings.step = step;
    corvex_standin::kinetra::Simulation simulation(machine.getMechanism(), settings);
    EnergyRow row;
    row.start = mechtest::motionOf(simulation, bodies).energy;
    const Clock::time_point begin = Clock::now();
    simulation.run(stop, static_cast<int>(std::lround(0.01 / step)), [&] {
        const double lost = row.start - mechtest::motionOf(simulation, bodies).energy;
        row.widest = std::max(row.widest, std::fabs(lost));
        if (std::fabs(simulation.time() - 10.0) < step / 2) row.lostBy10 = lost;
        row.lostByEnd = lost;
    });
    row.seconds = seconds(begin, Clock::now());
    return row;
}

void printEnergy(double stop) {
    std::printf("\nenergy of machines swinging from rest, J (kinetic and potential of the drawn bodies):\n");
    char lostByEnd[32];
    std::snprintf(lostByEnd, sizeof lostByEnd, "lost by %g s", stop);
    std::printf("%-16s %8s %10s %14s %14s %12s %10s\n", "machine", "step", "at start", "lost by 10 s", lostByEnd,
                "most off", "run s");
    for (int sliderCrank = 0; sliderCrank < 2; ++sliderCrank)
        for (double step : {1e-3, 1e-4}) {
            const EnergyRow row = energyRun(sliderCrank != 0, step, stop);
            // The chain starts at the pivot's height: an energy that rounds to zero is shown as 0.
            const double start = std::fabs(row.start) < 5e-4 ? 0.0 : row.start;
            char by10[32] = "-";  // a run shorter than 10 s
            if (!std::isnan(row.lostBy10)) std::snprintf(by10, sizeof by10, "%.3g", row.lostBy10);
            std::printf("%-16s %5.1f ms %10.3f %14s %14.3g %12.3g %10.2f\n",
                        sliderCrank ? "slider-crank" : "three-bar chain", step * 1e3, start, by10, row.lostByEnd,
                        row.widest, row.seconds);
            char work[96];
            std::snprintf(work, sizeof work, "energy the %s loses at a %g ms step", sliderCrank ? "slider-crank" : "three-bar chain",
                          step * 1e3);
            if (!std::isnan(row.lostBy10) && stop > 10) pm_bench::rows::row(std::string(work) + ", by 10 s", row.lostBy10, "J");
            pm_bench::rows::row(std::string(work) + ", by " + pm_bench::rows::number(stop) + " s", row.lostByEnd, "J");
        }
}

}  // namespace

int main(int argc, char** argv) {
    static const char* const usage =
        "usage: mech_bench [--sizes N,N,...] [--runs R] [--energy S]\n"
        "  --sizes  chain lengths in arms, each hinged to the one above (default 10,100,1000,10000)\n"
        "  --runs   runs per size, the best of which is shown (default 5)\n"
        "  --energy seconds the machines of the energy rows swing (default 100; 0 leaves them out)\n"
        "Prints, per size, the seconds per body of the block-diagram stand-in's drawing of the chain\n"
        "and making of its machine data, of reading the machine kernel from the machine data, of\n"
        "building the machine's netlist, of its compile and of its post-compile, and how the total\n"
        "per body grows from size to size; then the steps per second (1 ms each) of the compiled\n"
        "chain swinging in the engine stand-in against the same chain built in Bullet directly; then\n"
        "the energy, kinetic and potential, of a chain of three bars released horizontal and of the\n"
        "slider-crank released at rest, stepped at 1 ms and 0.1 ms: at the start, what they lost by\n"
        "10 s and by the end, and the furthest it strayed from the start.\n"
        "Exit status: 0 when every chain compiles to the expected sizes; 1 when one does not;\n"
        "2 for a command line it cannot use.\n";
    std::vector<unsigned long> sizes{10, 100, 1000, 10000};
    std::vector<unsigned long> runs{5};
    std::vector<unsigned long> energySeconds{100};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--energy") {
            const bool none = i + 1 < argc && std::string(argv[i + 1]) == "0";
            if (!none && (i + 1 >= argc || !pm_bench::parseCounts(argv[i + 1], 100000, energySeconds) ||
                          energySeconds.size() != 1)) {
                std::fprintf(stderr, "mech_bench: bad argument '%s'\n%s", argv[i], usage);
                return 2;
            }
            if (none) energySeconds.clear();
            ++i;
            continue;
        }
        std::vector<unsigned long>* target = arg == "--sizes" ? &sizes : arg == "--runs" ? &runs : nullptr;
        if (!target || i + 1 >= argc ||
            !pm_bench::parseCounts(argv[i + 1], target == &sizes ? 100000 : 1000, *target) ||
            (target == &runs && runs.size() != 1)) {
            std::fprintf(stderr, "mech_bench: bad argument '%s'\n%s", argv[i], usage);
            return 2;
        }
        ++i;
    }
    corvex_standin::ut::captureOutput(false);
    std::printf("%8s %14s %14s %14s %14s %14s %14s\n", "N", "diagram/body", "read/body", "netlist/body",
                "compile/body", "post/body", "total/body");
    Times first, previous;
    unsigned long firstSize = 0, previousSize = 0;
    try {
        for (unsigned long n : sizes) {
            Times best;
            for (unsigned long r = 0; r < runs[0]; ++r)
                if (!runOnce(n, best)) return 1;
            const double bodies = static_cast<double>(n);
            std::printf("%8lu %14.3e %14.3e %14.3e %14.3e %14.3e %14.3e", n, best.diagram / bodies,
                        best.read / bodies, best.netlist / bodies, best.compile / bodies, best.postCompile / bodies,
                        best.total() / bodies);
            if (previousSize != 0)
                std::printf("  (%.2fx the total per body at N = %lu)",
                            best.total() / bodies / (previous.total() / static_cast<double>(previousSize)),
                            previousSize);
            std::printf("\n");
            const std::string at = ", N = " + std::to_string(n);
            pm_bench::rows::row("drawing and compiling a chain of arms, per body" + at, best.total() / bodies, "s per body",
                                previousSize ? best.total() / bodies / (previous.total() / double(previousSize)) : NAN,
                                previousSize ? "N = " + std::to_string(previousSize) : "");
            pm_bench::rows::row("drawing and compiling the whole chain" + at, best.total(), "s");
            if (firstSize == 0) {
                first = best;
                firstSize = n;
            }
            previous = best;
            previousSize = n;
        }
        pm_bench::rows::method("chains of N arms hinged to a ground, drawn in the block-diagram stand-in and compiled "
                               "as a machine: the best of " + std::to_string(runs[0]) + " runs of each size in elapsed "
                               "time, the sizes one after another; each size against the one before it");
        if (previousSize != firstSize) {
            // Each stage's time per body at the largest size as a multiple of the smallest's.
            const double a = static_cast<double>(firstSize), b = static_cast<double>(previousSize);
            std::printf("%8s %13.2fx %13.2fx %13.2fx %13.2fx %13.2fx %13.2fx  (per body, N = %lu against N = %lu)\n",
                        "growth", previous.diagram / b / (first.diagram / a), previous.read / b / (first.read / a),
                        previous.netlist / b / (first.netlist / a), previous.compile / b / (first.compile / a),
                        previous.postCompile / b / (first.postCompile / a), previous.total() / b / (first.total() / a),
                        previousSize, firstSize);
        }
        std::printf("\n%8s %16s %16s %10s\n", "N", "stand-in step/s", "Bullet step/s", "ratio");
        for (unsigned long n : sizes) {
            corvex_standin::flowmara::reset();
            Machine machine(mechdiagram::readKernel(drawChainData(n)));
            machine.compile();
            machine.postCompile();
            const long steps = std::max(20L, static_cast<long>(200000 / n));
            double standIn = 0.0, direct = 0.0;
            for (unsigned long r = 0; r < runs[0]; ++r) {
                standIn = std::max(standIn, standInSteps(machine, steps));
                direct = std::max(direct, directSteps(n, steps));
            }
            std::printf("%8lu %16.0f %16.0f %10.2f\n", n, standIn, direct, direct / standIn);
            pm_bench::rows::row("steps of the compiled chain in the engine stand-in, 1 ms each, N = " + std::to_string(n),
                                standIn, "steps per second", direct / standIn,
                                "the time of the same chain built in Bullet directly");
        }
        if (!energySeconds.empty()) printEnergy(static_cast<double>(energySeconds[0]));
    } catch (ErrExcept* e) {
        std::fprintf(stderr, "mech_bench: %s\n", e->getMessage());
        delete e;
        return 1;
    } catch (PMAssertion* a) {
        delete a;
        return 1;
    } catch (const corvex_standin::kinetra::EngineError& e) {
        std::fprintf(stderr, "mech_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
