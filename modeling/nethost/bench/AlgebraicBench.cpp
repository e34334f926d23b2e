// Chains without differential states between their ends through the runner pmhost: the
// resistive ladder of the test data's package circuit and springs in series from the library,
// each size in an invocation of its own, whose peak memory is the road's.
#include "AlgebraicBench.hpp"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "SimulationBench.hpp"
#include "tests/BenchSupport.hpp"
#include "tests/ProgramRun.hpp"

namespace nethost_bench {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A folder of its own under the system's temporary one, removed with the object.
class Scratch {
public:
    // mkdtemp overwrites the six X characters in place, so the template must be a writable string;
    // fPath is taken only afterwards. A throw here leaves no object, so the destructor does not
    // run.
    Scratch() {
        std::string name = (fs::temp_directory_path() / "nethost_bench_XXXXXX").string();
        if (!mkdtemp(name.data())) throw std::runtime_error("no scratch folder for the algebraic chains");
        fPath = name;
    }
    ~Scratch() {
        // The error_code overload reports failure instead of throwing, which a destructor must not
        // do; a folder that cannot be removed is left behind.
        std::error_code ignored;
        fs::remove_all(fPath, ignored);
    }
    // Two copies would share one folder, and the first to be destroyed would remove it under the
    // other.
    Scratch(Scratch const&) = delete;
    Scratch& operator=(Scratch const&) = delete;
    fs::path const& path() const { return fPath; }

private:
    fs::path fPath;
};

// What one invocation of the script reports.
struct ChainRun {
    unsigned elements = 0, states = 0;
    double build = 0, dae = 0, first = 0;
    double seconds = 0;     // the whole invocation
    double peakBytes = 0;   // the runner's
};

// Runs the script, already copied into the folder, for one shape and size, and fills out from its
// printed lines. On false the timing and memory fields are set, but the parsed ones may still be
// zero, so the caller must not divide by them.
bool runChain(fs::path const& folder, char const* shape, uint32_t n, int runs, ChainRun& out) {
    auto const start = Clock::now();
    pm_test::ProgramRun const r = pm_test::run_program(
        PMHOST_PATH, {(folder / "algebraic_chain_bench.m").string(), shape, std::to_string(runs), std::to_string(n)},
        folder.string(), true);
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The figure arrives in units of 1024 bytes; the reports further down divide by decimal
    // powers.
    out.peakBytes = 1024.0 * static_cast<double>(r.maxResidentKb);
    bool found = false;
    // Walks the output line by line. A last line without a newline ends at the size, so the next
    // start lies one past it and the loop stops: for "a\nb" the starts are 0 and 2, then 4 ends
    // it.
    for (std::size_t at = 0, end; at < r.out.size(); at = end + 1) {
        end = r.out.find('\n', at);
        if (end == std::string::npos) end = r.out.size();
        std::string const line = r.out.substr(at, end - at);
        char name[16] = {};
        unsigned m = 0;
        if (std::sscanf(line.c_str(), "first run %lf", &out.first) == 1) continue;
        // The width 15 leaves room for the terminator in name[16]. A row counts only when all six
        // fields convert and its shape and size are the ones asked for, so other printed lines
        // cannot pass as the result.
        if (std::sscanf(line.c_str(), "%15s %u elements %u states %u build %lf dae %lf", name, &m, &out.elements,
                        &out.states, &out.build, &out.dae) == 6 &&
            m == n && std::string(name) == shape)
            found = true;
    }
    // A clean exit without the expected row is a failure too.
    if (r.status != 0 || !found) {
        std::printf("pmhost failed on the %s of %u (status %d): %s", shape, n, r.status, r.err.c_str());
        return false;
    }
    return true;
}

constexpr double kGrowthGoal = 1.5;
constexpr double kSecondsGoal = 60.0;
constexpr double kBytesGoal = 4e9;

}  // namespace

// Returns false only when an invocation fails; a missed goal is printed but leaves the result
// true. A failed size does not stop the remaining ones.
bool benchAlgebraicChains(std::vector<uint32_t> const& sizes, int runs) {
    Scratch const scratch;
    fs::copy(PMHOST_CIRCUIT_PACKAGE, scratch.path() / "+circuit", fs::copy_options::recursive);
    fs::copy_file(PMHOST_ALGEBRAIC_CHAIN_BENCH, scratch.path() / "algebraic_chain_bench.m");
    bool ok = true;
    struct Shape {
        char const* name;
        char const* what;  // of the shape of n, a format with one %u
        char const* kind;  // of the shape in general
    };
    for (Shape const& shape : {Shape{"ladder", "the resistive ladder of %u nodes", "resistive ladder"},
                               Shape{"springs", "%u springs in series to a mass", "springs in series"}}) {
        std::vector<double> perElement;
        // NAN marks a size that was not run or failed; the growth goal is judged only when both
        // are finite.
        double atHundred = NAN, atTenThousand = NAN;
        ChainRun largest;
        bool reachedLargest = false;
        for (uint32_t n : sizes) {
            // Larger chains get fewer runs: with runs 5, a size of 100 gets 5, 10000 gets 3 and
            // 100000 gets 1. The outer max turns a zero or negative count into 1.
            int const count = std::max(1, n >= 100000 ? 1 : n >= 10000 ? std::min(runs, 3) : runs);
            ChainRun r;
            if (!runChain(scratch.path(), shape.name, n, count, r)) {
                ok = false;
                // The placeholder keeps perElement index for index with sizes, which printGrowth
                // receives alongside it.
                perElement.push_back(NAN);
                continue;
            }
            // Divides by the element count the script reports, which need not equal n.
            double const elements = r.elements;
            char what[64];
            std::snprintf(what, sizeof what, shape.what, n);
            std::printf("%s from language files through pmhost (%u elements, %u states left): build %.3e s, dae "
                        "%.3e s; per element %.3e s + %.3e s; the runner's peak memory %.0f MB (%.1f KB per element), "
                        "the invocation %.2f s (its first run, translating the files, %.3e s)\n",
                        what, r.elements, r.states, r.build, r.dae, r.build / elements, r.dae / elements,
                        r.peakBytes / 1e6, r.peakBytes / elements / 1e3, r.seconds, r.first);
            perElement.push_back(r.dae / elements);
            if (n == 100) atHundred = r.dae / elements;
            if (n == 10000) atTenThousand = r.dae / elements;
            if (n == 100000) {
                largest = r;
                reachedLargest = true;
            }
        }
        std::string const label = std::string("\"dae\" of the ") + shape.kind + " per element";
        printGrowth(label.c_str(), sizes, perElement, "s per element", 10000, kGrowthGoal);
        if (std::isfinite(atHundred) && std::isfinite(atTenThousand)) {
            // For example, 2.4e-6 s at 10000 against 2.0e-6 s at 100 gives 1.2, within the limit
            // of 1.5.
            double const ratio = atTenThousand / atHundred;
            std::printf("goal: %s at N = 10000 within %.1fx its figure at N = 100: %.2fx, %s\n", label.c_str(),
                        kGrowthGoal, ratio, ratio <= kGrowthGoal ? "met" : "NOT MET");
        }
        if (reachedLargest) {
            // Both limits are strict and both must hold.
            bool const met = largest.seconds < kSecondsGoal && largest.peakBytes < kBytesGoal;
            char what[64];
            std::snprintf(what, sizeof what, shape.what, 100000u);
            std::printf("goal: %s in under a minute and 4 GB: the invocation %.1f s (build %.1f s, dae %.2f s), the "
                        "runner's peak memory %.2f GB, %s\n",
                        what, largest.seconds, largest.build, largest.dae, largest.peakBytes / 1e9,
                        met ? "met" : "NOT MET");
            std::string const at = std::string(shape.kind) + ", N = 100000";
            // The ratio is the share of the limit used: 45 s of 60 gives 0.75.
            pm_bench::rows::row("the whole invocation of the " + at, largest.seconds, "s",
                                largest.seconds / kSecondsGoal, "a minute", 1.0);
            pm_bench::rows::row("the runner's peak memory for the " + at, largest.peakBytes / 1e9, "GB",
                                largest.peakBytes / kBytesGoal, "4 GB", 1.0);
        }
    }
    return ok;
}

}  // namespace nethost_bench
