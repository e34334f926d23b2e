// The simulation part of nethost_bench: the simulate gateway against IDA called directly, on
// the test system and on chains of mass-spring-damper cells made of library items, and the
// network build and "dae" of such chains.
#ifndef NETHOST_BENCH_SIMULATIONBENCH_HPP
#define NETHOST_BENCH_SIMULATIONBENCH_HPP

#include <cstdint>
#include <cmath>
#include <vector>

namespace nethost_bench {

// Each size's figure as a multiple of the figure at the reference size: 100 when measured,
// else the smallest; one line "label at N = n1 / n2 / ...: r1 / r2 / ... its figure at N = ref",
// and a row of each size's figure in `unit` with that multiple, whose goal at N = goalAt
// (against N = 100) is `goal`.
void printGrowth(char const* label, std::vector<uint32_t> const& sizes, std::vector<double> const& figures,
                 char const* unit, uint32_t goalAt = 0, double goal = NAN);

// Loads libnethost from libraryPath into the test host. For each stop time of spans, times the
// gateway and the direct IDA run on the test system (dense; the least of at least `runs` runs
// taken in turn, more until each side has run `seconds`), printing both and their ratio; then
// the same to the first span on the chain of 100 cells (sparse). Then simulates the chain of
// each size in simulated over [0, span] both ways (sparse), printing the times per cell and
// simulated second and the peak memory of each side, of runs that record the times and of runs
// that return the states of every sample too; then times "build" and "dae" of the chain of
// each size in chains (the least of as many runs), printing the time per element, and, for the
// sizes up to 10000, the same chains from language files through the runner pmhost beside the
// C++ road's assembly, build and "dae", with the runner's peak memory and the time of
// "VariableData" read by the script. Each figure that grows with the chain is also printed as a
// multiple of its figure at 100 cells. False when the two runs differ in their samples or the
// runner fails. Throws std::runtime_error when a run fails.
bool benchSimulation(char const* libraryPath, std::vector<double> const& spans, std::vector<uint32_t> const& chains,
                     std::vector<uint32_t> const& simulated, double span, int runs, double seconds);

}  // namespace nethost_bench

#endif
