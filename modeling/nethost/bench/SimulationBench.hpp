// The simulation part of nethost_bench: the simulate gateway against IDA called directly.
#ifndef NETHOST_BENCH_SIMULATIONBENCH_HPP
#define NETHOST_BENCH_SIMULATIONBENCH_HPP

#include <vector>

namespace nethost_bench {

// Loads libnethost from libraryPath into the test host and, for each stop time of spans, times
// the gateway and the direct IDA run (the least of at least `runs` runs taken in turn, more
// until each side has run `seconds`), printing both and their ratio. False when the two runs
// differ in their samples. Throws std::runtime_error when a run fails.
bool benchSimulation(char const* libraryPath, std::vector<double> const& spans, int runs, double seconds);

}  // namespace nethost_bench

#endif
