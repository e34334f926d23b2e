// The C-module part of nethost_bench: "generate" of chains of mass-spring-damper cells made of
// library items, the compile and load of the module it writes, and the generated methods' run
// time beside the in-process system's.
#ifndef NETHOST_BENCH_GENERATIONBENCH_HPP
#define NETHOST_BENCH_GENERATIONBENCH_HPP

#include <cstdint>
#include <vector>

namespace nethost_bench {

// Loads libnethost from libraryPath into the test host. For the chain of each size in chains:
// times "generate" (the least of at most `runs` runs, no more once three have run and `seconds`
// have passed), then the compile and load of the module by the code-generation stand-in's
// build step (likewise), printing each per element (3 per cell) with the module's line count,
// and the time per call of the methods F, M2 and A of the generated record and of the
// in-process one. False when a module does not compile or load, or its methods differ from the
// in-process system's. Throws std::runtime_error when a step of the host fails.
bool benchGeneration(char const* libraryPath, std::vector<uint32_t> const& chains, int runs, double seconds);

}  // namespace nethost_bench

#endif
