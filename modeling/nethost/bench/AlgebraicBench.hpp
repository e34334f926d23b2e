// The algebraic-chain part of nethost_bench: networks whose chains hold no differential state
// between their ends, a resistive ladder and springs in series, built from language files by
// host-language loops through the runner pmhost, with "build" and "dae" per element, the
// runner's peak memory and the goals they are measured against.
#ifndef NETHOST_BENCH_ALGEBRAICBENCH_HPP
#define NETHOST_BENCH_ALGEBRAICBENCH_HPP

#include <cstdint>
#include <vector>

namespace nethost_bench {

// For each shape (the ladder of N nodes of the test data's package circuit, N springs of the
// library in series to a mass) and each N of sizes: one invocation of pmhost on
// algebraic_chain_bench.m in a scratch folder that holds the script and the package, with at
// most `runs` runs (3 from 10 000 nodes, 1 from 100 000); prints "build" and "dae" per element,
// the states left, the runner's peak memory and the whole invocation's time, "dae" per element
// as a multiple of its figure at N = 100, and the goal lines: "dae" per element at 10 000
// within 1.5 times its figure at 100, and 100 000 nodes in under a minute and 4 GB. False when
// an invocation fails.
bool benchAlgebraicChains(std::vector<uint32_t> const& sizes, int runs);

}  // namespace nethost_bench

#endif
