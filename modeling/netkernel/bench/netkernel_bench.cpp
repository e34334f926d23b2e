// netkernel_bench: for chains of N masses and N springs (the test component library's chain),
// the time per mass-spring pair of
//   - assembling the network through the network API (elements, nodes, connections, the
//     required initial values),
//   - Network::build into an equation system,
//   - createDynamicSystem, the Evaluator with its 37 methods and their patterns,
// the best of --runs samples in processor time of the thread (which the load of other programs
// changes less than the elapsed time), taken a sample of each size in turn round after round,
// with each stage's time per pair at every size as a
// multiple of its time per pair at the reference size (100 when measured, else the smallest).
// Every sample covers the same number of pairs, --sample-pairs, in as many chains of N one after
// another as that takes, so that a sample lasts about as long at every size and meets the
// changing load of other programs alike rather than over a hundredth of the time.
// Exit status 1 when a build fails or the dynamic system has other sizes than 2N differential
// states, 2 on a bad argument.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coreutil/Exception.hpp"
#include "netkernel/testsupport/DynamicSystemTestSupport.hpp"
#include "netkernel/testsupport/TranslationalLibrary.hpp"
#include "tests/BenchSupport.hpp"

using namespace netkernel_testsupport;

namespace {

// The processor time the thread has taken, in seconds.
double processorTime() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Times {
    double assemble = 0, build = 0, dynamicSystem = 0;
};

// One run at n, its stage times added to sum; false, with a message, when the result has the
// wrong sizes.
bool runOnce(KernelTestContext& t, TranslationalLibrary& library, unsigned long n, Times& sum) {
    double const start = processorTime();
    MassSpringChain chain(*t.kernel, library, n);
    double const assembled = processorTime();
    SystemPtr equations(chain.network->build());
    double const built = processorTime();
    DynamicSystemPtr record(equations->createDynamicSystem());
    double const made = processorTime();
    sum.assemble += assembled - start;
    sum.build += built - assembled;
    sum.dynamicSystem += made - built;
    if (record->mNumDifferentialVariables != 2 * n || record->mNumEquations < 2 * n) {
        std::fprintf(stderr, "netkernel_bench: N = %lu: %u differential states, %u equations\n", n,
                     record->mNumDifferentialVariables, record->mNumEquations);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    static char const* const usage =
        "usage: netkernel_bench [--sizes N,N,...] [--runs R] [--sample-pairs P]\n"
        "  --sizes         chain lengths, N masses and N springs each (default 100,1000,10000)\n"
        "  --runs          samples per size, the best of which is shown (default 5)\n"
        "  --sample-pairs  pairs per sample: each sample makes ceil(P / N) chains of N, one\n"
        "                  after another (default 10000)\n"
        "Prints, per size, the processor seconds per mass-spring pair of assembling the network,\n"
        "of its build and of making its dynamic system, then each stage's time per pair as a\n"
        "multiple of its time per pair at N = 100 (the smallest size when 100 is not measured),\n"
        "and createDynamicSystem's at N = 10000 and 100000 against N = 100 beside its goal, 1.5x,\n"
        "when both sizes are measured.\n"
        "Exit status: 0 when every chain gives the expected sizes; 1 when one does not;\n"
        "2 for a command line it cannot use.\n";
    std::vector<unsigned long> sizes{100, 1000, 10000};
    std::vector<unsigned long> runs{5};
    std::vector<unsigned long> samplePairs{10000};
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if (arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        std::vector<unsigned long>* target = arg == "--sizes"          ? &sizes
                                             : arg == "--runs"         ? &runs
                                             : arg == "--sample-pairs" ? &samplePairs
                                                                       : nullptr;
        if (!target || i + 1 >= argc || !pm_bench::parseCounts(argv[i + 1], 100000, *target) ||
            (target != &sizes && target->size() != 1)) {
            std::fprintf(stderr, "netkernel_bench: bad argument '%s'\n%s", argv[i], usage);
            return 2;
        }
        ++i;
    }
    try {
        KernelTestContext t;
        TranslationalLibrary library(t);
        std::printf("%8s %14s %14s %14s %14s\n", "N", "assemble/pair", "build/pair", "dynsys/pair",
                    "total/pair");
        // Round after round, a sample of each size in turn, so that a change in the load of
        // other programs meets every size alike rather than the sizes measured in its time.
        std::vector<Times> best(sizes.size(), Times{1e300, 1e300, 1e300});
        for (unsigned long r = 0; r < runs[0]; ++r) {
            for (std::size_t k = 0; k < sizes.size(); ++k) {
                unsigned long const n = sizes[k];
                unsigned long const chains = (samplePairs[0] + n - 1) / n;
                Times sample;
                for (unsigned long c = 0; c < chains; ++c)
                    if (!runOnce(t, library, n, sample)) return 1;
                best[k].assemble = std::min(best[k].assemble, sample.assemble);
                best[k].build = std::min(best[k].build, sample.build);
                best[k].dynamicSystem = std::min(best[k].dynamicSystem, sample.dynamicSystem);
            }
        }
        std::vector<Times> perPair;
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            unsigned long const n = sizes[k];
            double const pairs = static_cast<double>(n * ((samplePairs[0] + n - 1) / n));
            perPair.push_back(Times{best[k].assemble / pairs, best[k].build / pairs,
                                    best[k].dynamicSystem / pairs});
            Times const& p = perPair.back();
            std::printf("%8lu %14.3e %14.3e %14.3e %14.3e\n", n, p.assemble, p.build, p.dynamicSystem,
                        p.assemble + p.build + p.dynamicSystem);
        }
        // Each stage's growth per pair: 1 where the stage is linear in the chain.
        auto const at = [&](unsigned long n) {
            return static_cast<std::size_t>(std::find(sizes.begin(), sizes.end(), n) - sizes.begin());
        };
        std::size_t const reference =
            at(100) < sizes.size()
                ? at(100)
                : static_cast<std::size_t>(std::min_element(sizes.begin(), sizes.end()) - sizes.begin());
        Times const& r = perPair[reference];
        pm_bench::rows::method("chains of N masses and N springs; the least of " + std::to_string(runs[0]) +
                               " samples of processor time, every sample " + std::to_string(samplePairs[0]) +
                               " pairs or more in chains of N made one after another, the sizes sampled in turn "
                               "round after round; seconds per mass-spring pair, against N = " +
                               std::to_string(sizes[reference]) + " of the same invocation");
        // The goal: the dynamic system's time per pair at 10 000 and 100 000 within 1.5 times its
        // time at 100.
        double const goal = 1.5;
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            Times const& p = perPair[k];
            bool const ref = k == reference;
            std::string const n = ", N = " + std::to_string(sizes[k]);
            std::string const against = ref ? "" : "N = " + std::to_string(sizes[reference]);
            bool const goalHere = sizes[reference] == 100 && (sizes[k] == 10000 || sizes[k] == 100000);
            pm_bench::rows::row("assembling the network" + n, p.assemble, "s per pair",
                                ref ? NAN : p.assemble / r.assemble, against);
            pm_bench::rows::row("Network::build" + n, p.build, "s per pair", ref ? NAN : p.build / r.build, against);
            pm_bench::rows::row("createDynamicSystem" + n, p.dynamicSystem, "s per pair",
                                ref ? NAN : p.dynamicSystem / r.dynamicSystem, against, goalHere ? goal : NAN);
            double const total = p.assemble + p.build + p.dynamicSystem;
            pm_bench::rows::row("the three in all" + n, total, "s per pair",
                                ref ? NAN : total / (r.assemble + r.build + r.dynamicSystem), against);
        }
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            if (k == reference) continue;
            Times const& p = perPair[k];
            std::printf("N = %lu against N = %lu, time per pair: assemble %.2fx, build %.2fx, dynsys %.2fx, "
                        "total %.2fx\n",
                        sizes[k], sizes[reference], p.assemble / r.assemble, p.build / r.build,
                        p.dynamicSystem / r.dynamicSystem,
                        (p.assemble + p.build + p.dynamicSystem) / (r.assemble + r.build + r.dynamicSystem));
        }
        for (unsigned long n : {10000ul, 100000ul}) {
            if (at(100) >= sizes.size() || at(n) >= sizes.size()) continue;
            double const growth = perPair[at(n)].dynamicSystem / perPair[at(100)].dynamicSystem;
            std::printf("createDynamicSystem per pair, N = %lu against N = 100: %.2fx (goal: at most "
                        "%.1fx, %s)\n",
                        n, growth, goal, growth <= goal ? "met" : "not met");
        }
    } catch (pmu::Exception const& e) {
        std::fprintf(stderr, "netkernel_bench: error %s: %s\n", e.id(), e.message());
        return 1;
    } catch (network_engine::BuildException* e) {
        std::fprintf(stderr, "netkernel_bench: the build failed\n");
        network_engine::Base::destroy(e);
        return 1;
    }
    return 0;
}
