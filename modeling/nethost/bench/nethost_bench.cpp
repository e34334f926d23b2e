// Times the UMFPACK linear-algebra record against UMFPACK called directly on the same sparse
// systems (random, banded and arrow-shaped), and prints the times and their ratio. Each side
// factors and solves with the symbolic analysis kept, and again with the analysis included.
// The record must give bit for bit the solution of the direct calls, with a small residual.
//
// Then the simulate gateway of row 18 against SUNDIALS IDA called directly on the same DAE's
// callbacks, with the same tolerances and the same samples, on the test system and on a chain
// of mass-spring-damper cells built from library items; such chains of growing length simulated
// both ways, per cell and simulated second, with their peak memory; the network build and
// "dae" of such chains, per element, with the diagnosis of a singular network on them; the same
// chains from language files through the runner, with its peak memory and the DAE's table of
// variables read by a script; and the C module "generate" writes for such chains, its compile
// and load, and its methods' run time.
//
// Usage: nethost_bench [--sizes n,n,...] [--chains n,n,...] [--simulations n,n,...] [--span T]
//                      [--modules n,n,...] [--algebraic n,n,...] [--runs R] [--seconds S]
// Exit status 1 when a solve fails or the two sides differ, 2 on a bad argument.
#include <umfpack.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "AlgebraicBench.hpp"
#include "GenerationBench.hpp"
#include "SimulationBench.hpp"
#include "nethost/linalg/LinearAlgebra.hpp"
#include "nethost/linalg/testsupport/SparseSystems.hpp"
#include "tests/BenchSupport.hpp"

namespace {

using namespace nethost_linalg_test;
using Clock = std::chrono::steady_clock;

const char* const kUsage =
    "usage: nethost_bench [--sizes n,n,...] [--chains n,n,...] [--simulations n,n,...] [--span T]\n"
    "                     [--modules n,n,...] [--algebraic n,n,...] [--runs R] [--seconds S]\n"
    "  --sizes        orders of the systems of each shape, at most 1000000 (default 1000,10000,30000)\n"
    "  --chains       cells of the chains whose build and \"dae\" are timed, at most 100000\n"
    "                 (default 10,100,1000,10000)\n"
    "  --simulations  cells of the chains simulated both ways, at most 1000000\n"
    "                 (default 100,1000,10000)\n"
    "  --span         simulated seconds of those chains, above 0 and at most 100 (default 1)\n"
    "  --modules      cells of the chains whose C module is generated, compiled and loaded, at\n"
    "                 most 10000 (default 10,100,1000)\n"
    "  --algebraic    nodes of the resistive ladders and springs in series whose build and \"dae\"\n"
    "                 are timed through the runner, at most 100000 (default 100,1000,10000,100000)\n"
    "  --runs         least number of timed runs of each side, taken in turn; the least time is\n"
    "                 kept (default 9)\n"
    "  --seconds      least time each side runs for, more runs taken until then (default 0.5)\n"
    "Times the UMFPACK linear-algebra record against UMFPACK called directly: factor and solve\n"
    "with the symbolic analysis kept, and the whole cycle with it. Then times the simulate\n"
    "gateway (row 18, solver \"ida\") against SUNDIALS IDA called directly on the same DAE's\n"
    "callbacks, on the spring-mass-damper test system to 5 s and to 50 s and on the chain of\n"
    "100 mass-spring-damper cells built from library items to 5 s; then such chains simulated\n"
    "both ways, the Newton matrix sparse (KLU), per cell and simulated second, with the growth\n"
    "of the peak resident memory in each side's first run, and in one more run of each that\n"
    "returns the states of every sample; then \"build\" and \"dae\" of the chains, per element,\n"
    "with the diagnosis a refused run of the chain would make, and for the chains of at most\n"
    "10000 cells the same chains from the library's language files through the runner pmhost\n"
    "(assembly, build and \"dae\", the runner's peak memory, and the DAE's \"VariableData\" read\n"
    "by a script, per entry); each figure that grows with the chain also as a multiple of its\n"
    "figure at 100 cells; then \"generate\" of the chains of --modules cells and the compile and\n"
    "load of the module, per element, and the generated methods F, M2 and A per call beside the\n"
    "in-process system's; then the resistive ladder of --algebraic nodes of the test data's package\n"
    "circuit and as many springs in series to a mass, from language files through the runner\n"
    "(build and \"dae\" per element, the runner's peak memory), with the goals they are held to.\n"
    "Exit status: 0 when both sides give the same solutions of small residual and the same\n"
    "samples; 1 when a solve or a run fails or they differ; 2 for a command line it cannot use.\n";

bool parseList(const char* text, std::vector<uint32_t>& out, unsigned long most) {
    out.clear();
    for (const char* p = text; *p;) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 10);
        if (end == p || v == 0 || v > most || *p == '-' || *p == '+') return false;
        out.push_back(uint32_t(v));
        p = end;
        if (*p == ',' && p[1]) ++p;
        else if (*p) return false;
    }
    return !out.empty();
}

// One side of the comparison: the work of one run, and the solution it left.
struct Side {
    std::function<bool(bool withAnalysis)> run;
    std::vector<double> x;
};

// UMFPACK called directly, as the record calls it: no control settings, no information output.
struct Direct {
    const SparseSystem& s;
    const std::vector<double>& b;
    std::vector<double>& x;
    void* symbolic = nullptr;

    bool analyse() {
        return umfpack_di_symbolic(int(s.m), int(s.n), s.jc.data(), s.ir.data(), nullptr,
                                   &symbolic, nullptr, nullptr) == UMFPACK_OK;
    }
    void release() {
        if (symbolic) umfpack_di_free_symbolic(&symbolic);
        symbolic = nullptr;
    }
    bool factorAndSolve() {
        void* numeric = nullptr;
        bool ok = umfpack_di_numeric(s.jc.data(), s.ir.data(), s.values.data(), symbolic, &numeric,
                                     nullptr, nullptr) == UMFPACK_OK;
        ok = ok && umfpack_di_solve(UMFPACK_A, s.jc.data(), s.ir.data(), s.values.data(), x.data(),
                                    b.data(), numeric, nullptr, nullptr) == UMFPACK_OK;
        if (numeric) umfpack_di_free_numeric(&numeric);
        return ok;
    }
};

// The record, driven as the solver libraries drive it.
struct ThroughRecord {
    const NeLinearAlgebra* la;
    const SparseSystem& s;
    const std::vector<double>& b;
    std::vector<double>& x;
    NeSparsityPattern pattern;
    void* handle = nullptr;

    bool analyse() {
        handle = la->mCreate(ne_default_allocator(), &pattern);
        return handle && la->mPrepare(handle) == 0;
    }
    void release() {
        if (!handle) return;
        la->mFreeWorkSpace(handle);
        la->mDestroy(ne_default_allocator(), handle);
        handle = nullptr;
    }
    bool factorAndSolve() {
        bool ok = la->mFactor(handle, s.values.data()) == 0 &&
                  la->mSolve(handle, s.values.data(), x.data(), b.data()) == 0;
        la->mReleaseFactors(handle);
        return ok;
    }
};

template <class Driver>
bool runOnce(Driver& d, bool withAnalysis) {
    bool ok = true;
    if (withAnalysis) {
        ok = d.analyse() && d.factorAndSolve();
        d.release();
    } else {
        ok = d.factorAndSolve();
    }
    return ok;
}

// How long each side is timed: at least `runs` runs, and at least `seconds` in all (at most
// 2000 runs).
struct Budget {
    int runs;
    double seconds;
};

// The least time of each of the two drivers over runs taken in turn.
template <class A, class B>
bool timeInTurn(A& a, B& b, bool withAnalysis, Budget budget, double& bestA, double& bestB) {
    bestA = bestB = 1e300;
    double totalA = 0.0, totalB = 0.0;
    bool ok = true;
    for (int k = 0; k < budget.runs || (std::min(totalA, totalB) < budget.seconds && k < 2000);
         ++k) {
        auto start = Clock::now();
        ok = runOnce(a, withAnalysis) && ok;
        double t = std::chrono::duration<double>(Clock::now() - start).count();
        bestA = std::min(bestA, t);
        totalA += t;
        start = Clock::now();
        ok = runOnce(b, withAnalysis) && ok;
        t = std::chrono::duration<double>(Clock::now() - start).count();
        bestB = std::min(bestB, t);
        totalB += t;
    }
    return ok;
}

struct ShapeCase {
    const char* name;
    Shape shape;
    double entriesPerColumn;  // Random only
    uint32_t band;            // Random: the window of its rows; Banded: the half-width
};

const ShapeCase kShapes[] = {
    {"random, 4 of the 101 nearest rows", Shape::Random, 4.0, 50},
    {"banded, half-width 5", Shape::Banded, 0, 5},
    {"arrow, full last row and column", Shape::ArrowLast, 0, 0},
    {"arrow, full first row and column", Shape::ArrowFirst, 0, 0},
};

bool benchSystem(const ShapeCase& shape, uint32_t n, Budget budget) {
    const double density = std::min(0.3, shape.entriesPerColumn / std::min(n, 2 * shape.band + 1));
    const SparseSystem s = makeSystem(shape.shape, n, density, shape.band, n);
    const std::vector<double> b = randomVector(n, n + 1);
    std::vector<double> xRecord(n), xDirect(n);
    ThroughRecord record{nek_get_umfpack_linear_algebra(), s, b, xRecord, s.pattern()};
    Direct direct{s, b, xDirect};
    bool ok = record.analyse() && direct.analyse();
    double recordKept = 0, directKept = 0, recordAll = 0, directAll = 0;
    if (ok) ok = timeInTurn(record, direct, false, budget, recordKept, directKept);
    record.release();
    direct.release();
    if (ok) ok = timeInTurn(record, direct, true, budget, recordAll, directAll);
    const double residual = relativeResidual(s, xRecord, b);
    const bool same = xRecord == xDirect;
    std::printf("%-34s n %7u  nnz %8zu  factor+solve %.3e s / direct %.3e s = %.3f   "
                "with analysis %.3e s / %.3e s = %.3f   residual %.1e%s%s\n",
                shape.name, n, s.nnz(), recordKept, directKept, recordKept / directKept, recordAll,
                directAll, recordAll / directAll, residual, ok ? "" : "  SOLVE FAILED",
                same ? "" : "  SOLUTIONS DIFFER");
    const std::string system = std::string(shape.name) + ", n = " + std::to_string(n);
    pm_bench::rows::row("UMFPACK record, factor and solve with the analysis kept, " + system, recordKept, "s",
                        recordKept / directKept, "umfpack_di_numeric and umfpack_di_solve called directly");
    pm_bench::rows::row("UMFPACK record, the whole cycle with the symbolic analysis, " + system, recordAll, "s",
                        recordAll / directAll, "the same UMFPACK calls made directly");
    return ok && same && residual < 1e-10;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<uint32_t> sizes = {1000, 10000, 30000};
    std::vector<uint32_t> chains = {10, 100, 1000, 10000};
    std::vector<uint32_t> simulations = {100, 1000, 10000};
    double span = 1.0;
    std::vector<uint32_t> modules = {10, 100, 1000};
    std::vector<uint32_t> algebraic = {100, 1000, 10000, 100000};
    Budget budget{9, 0.5};
    // Options come in pairs of a name and its value.
    for (int i = 1; i < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg != "--sizes" && arg != "--chains" && arg != "--simulations" && arg != "--span" &&
            arg != "--modules" && arg != "--algebraic" && arg != "--runs" && arg != "--seconds") {
            std::fprintf(stderr, "nethost_bench: unknown option '%s'\n%s", argv[i], kUsage);
            return 2;
        }
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        std::vector<uint32_t> numbers;
        char* end = nullptr;
        bool good = false;
        if (arg == "--sizes") {
            good = parseList(value, sizes, 1000000);
        } else if (arg == "--chains") {
            good = parseList(value, chains, 100000);
        } else if (arg == "--simulations") {
            good = parseList(value, simulations, 1000000);
        } else if (arg == "--span") {
            span = std::strtod(value, &end);
            good = end != value && *end == '\0' && span > 0 && span <= 100;
        } else if (arg == "--modules") {
            good = parseList(value, modules, 10000);
        } else if (arg == "--algebraic") {
            good = parseList(value, algebraic, 100000);
        } else if (arg == "--runs") {
            good = parseList(value, numbers, 1000) && numbers.size() == 1;
            if (good) budget.runs = int(numbers[0]);
        } else {
            budget.seconds = std::strtod(value, &end);
            good = end != value && *end == '\0' && budget.seconds >= 0 && budget.seconds <= 60;
        }
        if (!good) {
            std::fprintf(stderr, "nethost_bench: bad value '%s' for %s\n%s", value, argv[i], kUsage);
            return 2;
        }
    }
    bool ok = true;
    pm_bench::rows::method("elapsed time, the least of at least " + std::to_string(budget.runs) + " runs and " +
                           pm_bench::rows::number(budget.seconds) +
                           " s of each side, the two sides taken in turn; the record's solutions equal the "
                           "direct calls' bit for bit, the gateway's samples the direct IDA's");
    pm_bench::rows::method("the chains' figures against N = 100 come from the same invocation; the runner's road is "
                           "one pmhost per chain (its peak memory the runner's high-water mark), the table of "
                           "variables read by another, every sample of reads covering about 40 000 entries at "
                           "every size (the reads timed, the release of each table after its read left out)");
    for (uint32_t n : sizes)
        for (const ShapeCase& shape : kShapes) ok = benchSystem(shape, n, budget) && ok;
    try {
        ok = nethost_bench::benchSimulation(NETHOST_LIBRARY_PATH, {5.0, 50.0}, chains, simulations, span, budget.runs,
                                            budget.seconds) &&
             ok;
    } catch (const std::exception& e) {
        std::printf("simulation failed: %s\n", e.what());
        ok = false;
    }
    try {
        ok = nethost_bench::benchGeneration(NETHOST_LIBRARY_PATH, modules, budget.runs, budget.seconds) && ok;
    } catch (const std::exception& e) {
        std::printf("module generation failed: %s\n", e.what());
        ok = false;
    }
    try {
        ok = nethost_bench::benchAlgebraicChains(algebraic, budget.runs) && ok;
    } catch (const std::exception& e) {
        std::printf("algebraic chains failed: %s\n", e.what());
        ok = false;
    }
    return ok ? 0 : 1;
}
