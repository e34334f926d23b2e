// Times the solver libraries' construction work on chains of masses and the pattern algebra
// and hashers against reference implementations, and prints figures and ratios. Not a test of
// correctness beyond the sizes it checks: the library's tests compare the results.
//
// Usage: netsolver_bench [--chain N,N,...] [--pattern n,n,...] [--hash-mib M,M,...]
//   --chain    chain lengths (masses), each with and without N/2 rigid links
//              (default 10,100,1000,10000)
//   --pattern  sizes of the pattern product and sum (default 2000,16000)
//   --hash-mib mebibytes hashed by MD5 and CRC (default 1,64)
// Exit status 1 when a construction fails or gives unexpected sizes, 2 on a bad argument.
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../netsolver/tests/HandSystem.hpp"
#include "coreutil/Hasher.hpp"
#include "coreutil/MD5.hpp"
#include "netsolver/netsolver/NeDae.h"
#include "netsolver/netsolver/NeSolverSystem.h"
#include "netsolver/netutil/NeSparsityPattern.h"
#include "tests/BenchSupport.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Clock is the steady clock, so a change of the system time during a run cannot make the
// difference negative or distort it.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The least time of f over at least `runs` runs and at least `budget` seconds in all.
double bestOf(const std::function<void()>& f, int runs = 3, double budget = 0.3) {
    double best = 1e300, total = 0.0;
    // Both limits must be met before the loop ends, but once `runs` are done the budget cannot
    // push the count past 1000. With the defaults, an f of 1 ms runs about 300 times, while one of
    // 10 µs stops at 1000 runs after 0.01 s. With runs = 1 and budget = 0.0, f runs exactly once;
    // the pattern and hash benchmarks use it like that and keep the minimum themselves.
    for (int k = 0; k < runs || (total < budget && k < 1000); ++k) {
        const auto start = Clock::now();
        f();
        const double t = secondsSince(start);
        best = std::min(best, t);
        total += t;
    }
    return best;
}

// Reads a comma-separated list of numbers from 1 to 1000000. The old content of out goes first, so
// a list given on the command line replaces the defaults instead of extending them. On failure out
// may hold the numbers read so far, so the caller must not use it.
bool parseList(const char* text, std::vector<uint32_t>& out) {
    out.clear();
    const char* p = text;
    while (*p) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(p, &end, 10);
        // end == p means that no digits were found, as at the second comma of "10,,20". A number
        // too large for unsigned long comes back as ULONG_MAX and fails the upper limit. Rejecting
        // 0 matters later: sizes are used as divisors, and makePattern draws rows from 0 to n - 1.
        if (end == p || v == 0 || v > 1000000) return false;
        out.push_back(uint32_t(v));
        p = end;
        // A comma at the very end is accepted: "10,20," gives 10 and 20, because the loop finds
        // the end of the text right after it.
        if (*p == ',') ++p;
        else if (*p) return false;
    }
    return !out.empty();
}

// ---- Chains ------------------------------------------------------------------------------

// A linear-algebra record that only keeps the pattern: the benchmark times construction, and
// construction creates and prepares solvers without factoring anything.
struct PatternOnlyLinearAlgebra {
    static const NeLinearAlgebra* get() {
        // A function-local static is built once and lives until the program ends, so its address
        // stays valid for every solver system and ne_dae_create call that receives it. Creation
        // returns an 8-byte block, a real handle that the last callback gives back through the
        // allocator. The callbacks that take arrays of doubles return -1, since no numeric work is
        // done here.
        static const NeLinearAlgebra record = {
            [](NeAllocator* a, const NeSparsityPattern*) { return a->mCallocFcn(a, 1, 8); },
            [](void*) -> int32_t { return 0; },
            [](void*, const double*) -> int32_t { return -1; },
            [](void*, const double*, double*, const double*) -> int32_t { return -1; },
            [](void*) {},
            [](void*) {},
            [](NeAllocator* a, void* solver) { a->mFreeFcn(a, solver); }};
        return &record;
    }
};

// Stamps the time at which each stage is handed to the observer.
struct StageClock {
    NeSolverSystemObserver base{};
    Clock::time_point start;
    std::vector<std::pair<std::string, Clock::time_point>> stamps;
    StageClock() {
        // The callback finds its way back to this object through mData, so a StageClock must stay
        // where it was built: a copy's observer would still add its stamps to the original.
        base.mData = this;
        base.mWrapSolverSystem = [](NeSolverSystemObserver* o, NeSolverSystem* ss,
                                    const char* prefix) {
            // The time is taken before the stamp is stored, so the cost of storing it falls into
            // the next stage. The system is returned unchanged, and construction goes on with the
            // same one.
            static_cast<StageClock*>(o->mData)->stamps.emplace_back(prefix, Clock::now());
            return ss;
        };
    }
    // Seconds from the previous stamp (or the start) to the one with this prefix; 0 when the
    // stage was not handed over (index reduction that found nothing).
    double stage(const char* prefix) const {
        // A stage's time is the gap to the stamp before it, whichever stage that was. With stamps
        // crude at 2 ms, ve at 5 ms and opt at 9 ms after the start, ve takes 3 ms, ir gives 0 and
        // opt takes 4 ms, including whatever was spent looking for constraints.
        Clock::time_point previous = start;
        for (const auto& s : stamps) {
            if (s.first == prefix) return std::chrono::duration<double>(s.second - previous).count();
            previous = s.second;
        }
        return 0.0;
    }
};

// The result of one chain. The sizes are the states before reduction, then the states and
// constraints left after it; the times are for the whole chain, and benchChains divides them by
// the number of masses.
struct ChainFigures {
    uint32_t masses = 0;
    bool links = false;
    uint32_t states = 0, reduced = 0, constraints = 0;
    double crude = 0, ve = 0, ir = 0, opt = 0, construct = 0, dae = 0;  // seconds
};

// Builds one chain and times its construction twice over: first the solver system alone with a
// StageClock watching, then the whole ne_dae_create. The order matters, because the second part
// compares its constraint count with the one the first part stored in f. Returns false when a
// construction fails, a size is unexpected or references to the system remain.
bool runChain(uint32_t masses, bool links, ChainFigures& f) {
    netsolver_test::HandSystem system(netsolver_test::massChain(masses, links));
    NeAllocator* a = ne_default_allocator();
    f.masses = masses;
    f.links = links;
    f.states = system.ds()->mNumVariables;
    bool ok = true;
    // Construction by stage: the least time of each stage over the runs.
    f.crude = f.ve = f.ir = f.opt = f.construct = 1e300;
    const int runs = masses >= 10000 ? 3 : 5;
    for (int k = 0; k < runs && ok; ++k) {
        StageClock clock;
        clock.start = Clock::now();
        NeSolverSystem* ss = nes_construct_solver_system(system.ds(), PatternOnlyLinearAlgebra::get(),
                                                         true, true, &clock.base, a);
        const double total = secondsSince(clock.start);
        // Leaves f half filled, some times still at 1e300; benchChains drops the record when the
        // result is false.
        if (!ss) return false;
        f.reduced = ss->NumStates;
        f.constraints = ss->NumConstraints;
        f.crude = std::min(f.crude, clock.stage("ne_ss_crude_"));
        f.ve = std::min(f.ve, clock.stage("ne_ss_ve_"));
        f.ir = std::min(f.ir, clock.stage("ne_ss_ir_"));
        f.opt = std::min(f.opt, clock.stage("ne_ss_opt_"));
        f.construct = std::min(f.construct, total);
        // Gives up this function's reference and destroys the system only when it was the last
        // one, with the allocator it was built with. Without this each run would leave a system
        // behind, and the reference check at the end could fail.
        if (--ss->mRefCount == 0) ss->mDestroy(ss, a);
    }
    const NeSolverParameters parameters = {10, 10, false, 1e-9, false, false};
    // A budget of 0.0 makes bestOf run exactly `runs` times, as many as the loop above. The check
    // and the release of the result are inside the timed function and count in the figure.
    f.dae = bestOf(
        [&] {
            NeDae* dae = ne_dae_create(system.ds(), PatternOnlyLinearAlgebra::get(),
                                       PatternOnlyLinearAlgebra::get(), nullptr, a, parameters);
            if (!dae || dae->NumConstraints != f.constraints) ok = false;
            if (dae && --dae->mRefCount == 0) dae->mDestroy(dae);
        },
        runs, 0.0);
    // The springs between masses go, the rigid links stay as constraints.
    const uint32_t expectReduced = 2 * masses + (links ? masses / 2 : 0);
    const uint32_t expectConstraints = links ? masses / 2 : 0;
    if (f.reduced != expectReduced || f.constraints != expectConstraints) {
        std::printf("chain of %u%s: %u states and %u constraints after reduction, expected %u and "
                    "%u\n",
                    masses, links ? " with links" : "", f.reduced, f.constraints, expectReduced,
                    expectConstraints);
        ok = false;
    }
    // The system must also be free of references once everything built from it has been released;
    // a count left over fails the chain even when the sizes are right.
    return ok && system.references() == 0;
}

bool benchChains(const std::vector<uint32_t>& sizes) {
    std::printf("Chains of N masses: solver-system construction by stage and ne_dae_create, "
                "microseconds per mass\n");
    pm_bench::rows::method("elapsed time; the chains' figures the best of their runs, each size after the other; the "
                           "patterns and hashes against their references in turn, the best of each side");
    std::printf("%8s %6s %7s %7s %9s %9s %9s %9s %10s %10s\n", "N", "links", "states", "kept",
                "crude", "elim", "indexred", "optim", "construct", "dae_create");
    // Holds the chains that succeeded, so that a failed one cannot enter the growth figures below.
    std::vector<ChainFigures> all;
    bool ok = true;
    for (uint32_t n : sizes)
        for (bool links : {false, true}) {
            ChainFigures f;
            if (!runChain(n, links, f)) {
                std::printf("chain of %u masses%s: construction failed\n", n,
                            links ? " with links" : "");
                ok = false;
                continue;
            }
            // Turns seconds for the whole chain into microseconds per mass: 0.02 s for 1000 masses
            // becomes 0.02 * 1000 = 20.
            const double us = 1e6 / n;
            std::printf("%8u %6s %7u %7u %9.2f %9.2f %9.2f %9.2f %10.2f %10.2f\n", n,
                        links ? "N/2" : "none", f.states, f.reduced, f.crude * us, f.ve * us,
                        f.ir * us, f.opt * us, f.construct * us, f.dae * us);
            all.push_back(f);
            const std::string chain = "chain of " + std::to_string(n) + " masses" + (links ? " with N/2 rigid links" : "");
            pm_bench::rows::row("solver-system construction (four stages), " + chain, f.construct / n, "s per mass");
            pm_bench::rows::row("ne_dae_create, " + chain, f.dae / n, "s per mass");
        }
    std::printf("(index reduction that finds no constraint hands no stage over; its time then "
                "counts under optim)\n");
    // Growth of the time per mass from the smallest chain of at least 100 to the largest.
    for (bool links : {false, true}) {
        // These point into `all`, which no longer grows at this stage; adding to it while they are
        // in use could leave them dangling.
        const ChainFigures* small = nullptr;
        const ChainFigures* large = nullptr;
        for (const auto& f : all) {
            if (f.links != links) continue;
            // Chains below 100 masses are not used as the base, as fixed costs weigh heavily on
            // their time per mass. The strict comparisons keep the first of equal sizes, so a list
            // such as 100,100 gives the same chain for both ends.
            if (f.masses >= 100 && (!small || f.masses < small->masses)) small = &f;
            if (!large || f.masses > large->masses) large = &f;
        }
        // Nothing to compare when no chain reached 100 masses or when one chain is both the
        // smallest and the largest, as with --chain 10,100.
        if (!small || !large || small == large) continue;
        // 1.0 means that the time grows in proportion to the chain. For example, 0.2 s at N =
        // 10000 is 20 µs per mass and 0.001 s at N = 100 is 10 µs, so the growth is 2.0. The
        // target is only reported: the value returned does not depend on it.
        const double construct =
            (large->construct / large->masses) / (small->construct / small->masses);
        const double dae = (large->dae / large->masses) / (small->dae / small->masses);
        std::printf("per-mass time at N = %u over N = %u%s: construct %.2fx, dae_create %.2fx "
                    "(target at most 3x)\n",
                    large->masses, small->masses, links ? " with links" : "", construct, dae);
        const std::string chain = "N = " + std::to_string(large->masses) + (links ? " with links" : "") + ", per mass";
        const std::string against = "N = " + std::to_string(small->masses);
        pm_bench::rows::row("solver-system construction, " + chain, large->construct / large->masses, "s per mass",
                            construct, against, 3.0);
        pm_bench::rows::row("ne_dae_create, " + chain, large->dae / large->masses, "s per mass", dae, against, 3.0);
    }
    return ok;
}

// ---- Pattern algebra ---------------------------------------------------------------------

struct OwnedPattern {
    NeSparsityPattern p{};
    std::vector<int32_t> jc, ir;
    void bind(uint32_t rows, uint32_t cols) {
        p.mNumRow = rows;
        p.mNumCol = cols;
        p.mJc = jc.data();
        p.mIr = ir.empty() ? nullptr : ir.data();
    }
};

// An n x n pattern with up to `perColumn` rows per column (ascending, distinct): random ones,
// or, banded, the rows c - 1 .. c - 1 + perColumn - 1 of column c; when denseColumn, the middle
// column holds every row.
OwnedPattern makePattern(uint32_t n, uint32_t perColumn, bool banded, bool denseColumn,
                         std::mt19937& rng) {
    OwnedPattern o;
    o.jc.push_back(0);
    std::uniform_int_distribution<uint32_t> row(0, n - 1);
    std::vector<int32_t> rows;
    // jc begins with 0 and gains one entry per column, so it ends with n + 1 entries, the last
    // being the number of stored rows.
    for (uint32_t c = 0; c < n; ++c) {
        rows.clear();
        if (denseColumn && c == n / 2) {
            for (uint32_t r = 0; r < n; ++r) rows.push_back(int32_t(r));
        } else {
            for (uint32_t k = 0; k < perColumn; ++k) {
                // The signed 64-bit type lets column 0 start at row -1, which the range check then
                // drops. With perColumn = 4, column 0 keeps rows 0, 1, 2 and the last column keeps
                // only n - 2 and n - 1.
                const int64_t r = banded ? int64_t(c) - 1 + k : int64_t(row(rng));
                if (r >= 0 && r < int64_t(n)) rows.push_back(int32_t(r));
            }
            // Random draws come unordered and may repeat, so a column can end up with fewer than
            // perColumn rows. unique removes only neighbours that are equal and therefore needs
            // the sort first; referenceSum also relies on the ascending order.
            std::sort(rows.begin(), rows.end());
            rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        }
        o.ir.insert(o.ir.end(), rows.begin(), rows.end());
        o.jc.push_back(int32_t(o.ir.size()));
    }
    o.bind(n, n);
    return o;
}

// The reference product: one pass of a marker array per column, then a sort of the column's
// rows (a pattern's rows are ascending), into new arrays as a function that returns a new
// pattern would.
size_t referenceProduct(const NeSparsityPattern& a, const NeSparsityPattern& b) {
    // marker[r] is the last column of the product in which row r was seen. It starts at -1, which
    // is no column, and never needs clearing between columns because j changes. The columns of A
    // must match the rows of B, as rows of B are used as column numbers of A.
    std::vector<int32_t> marker(a.mNumRow, -1), jc(b.mNumCol + 1, 0), ir;
    for (uint32_t j = 0; j < b.mNumCol; ++j) {
        for (int32_t kb = b.mJc[j]; kb < b.mJc[j + 1]; ++kb) {
            const int32_t col = b.mIr[kb];
            for (int32_t ka = a.mJc[col]; ka < a.mJc[col + 1]; ++ka) {
                const int32_t r = a.mIr[ka];
                // Adds a row once per column however many columns of A bring it: if B's column
                // selects A's columns {1, 3} and {3, 4}, the rows 1, 3, 4 are stored and the
                // second 3 is skipped.
                if (marker[r] != int32_t(j)) {
                    marker[r] = int32_t(j);
                    ir.push_back(r);
                }
            }
        }
        // jc[j] is where this column starts in ir, so the sort leaves the finished columns before
        // it alone.
        std::sort(ir.begin() + jc[j], ir.end());
        jc[j + 1] = int32_t(ir.size());
    }
    return ir.size();
}

// The reference sum: one merge per column into new arrays, the rows into a buffer of
// nnz(A) + nnz(B).
size_t referenceSum(const NeSparsityPattern& a, const NeSparsityPattern& b) {
    std::vector<int32_t> jc(a.mNumCol + 1, 0);
    // The sum can never hold more entries than both patterns together, so the merge writes without
    // checking for space; e counts what is really used.
    std::vector<int32_t> ir(size_t(a.mJc[a.mNumCol]) + size_t(b.mJc[b.mNumCol]));
    size_t e = 0;
    for (uint32_t j = 0; j < a.mNumCol; ++j) {
        int32_t ka = a.mJc[j], kb = b.mJc[j];
        const int32_t ea = a.mJc[j + 1], eb = b.mJc[j + 1];
        while (ka < ea && kb < eb) {
            const int32_t ra = a.mIr[ka], rb = b.mIr[kb];
            // Writes the smaller row and then advances each side whose row was written. Equal rows
            // advance both and are stored once: {1, 3} and {3, 4} give 1, 3, 4.
            ir[e++] = ra < rb ? ra : rb;
            ka += ra <= rb;
            kb += rb <= ra;
        }
        while (ka < ea) ir[e++] = a.mIr[ka++];
        while (kb < eb) ir[e++] = b.mIr[kb++];
        jc[j + 1] = int32_t(e);
    }
    return e;
}

// Times the library's product and sum against the two reference functions on the same inputs. ok
// is only ever set to false here, so a failure already found by the chains is kept.
void benchPatterns(const std::vector<uint32_t>& sizes, bool& ok) {
    std::printf("\nPattern algebra, A·B and A + B of n x n patterns, A with 4 rows per column and B "
                "with 2 and one dense column, milliseconds\n");
    std::printf("%8s %7s %10s %10s %8s %10s %10s %8s\n", "n", "shape", "product", "marker",
                "ratio", "sum", "merge", "ratio");
    NeAllocator* al = ne_default_allocator();
    // The fixed seed makes runs with the same sizes use the same patterns. The generator is shared
    // by all sizes and shapes, so the random patterns of one size depend on the sizes listed
    // before it.
    std::mt19937 rng(20240522u);
    for (uint32_t n : sizes)
        for (bool banded : {true, false}) {
            const OwnedPattern a = makePattern(n, 4, banded, false, rng);
            // The dense column of B selects every column of A, so the middle column of the product
            // is the union of all of A's rows.
            const OwnedPattern b = makePattern(n, 2, banded, true, rng);
            // The library and the reference take turns, so that both meet the same heap.
            double product = 1e300, productRef = 1e300, sum = 1e300, sumRef = 1e300;
            for (int k = 0; k < 7; ++k) {
                size_t nnz = 0, referenceNnz = 0;
                product = std::min(product, bestOf([&] {
                    NeSparsityPattern* r = neu_create_product_sparsity_pattern(&a.p, &b.p, al);
                    // A null result counts as 0 entries. The reference count is above 0 for these
                    // patterns, so the comparison below then clears ok. Reading the count and
                    // destroying the result belong to the timed run, just as the reference's time
                    // includes freeing its vectors.
                    nnz = r ? size_t(r->mJc[r->mNumCol]) : 0;
                    neu_destroy_sparsity_pattern(r, al);
                }, 1, 0.0));
                productRef = std::min(
                    productRef, bestOf([&] { referenceNnz = referenceProduct(a.p, b.p); }, 1, 0.0));
                // Compares the number of entries only, not the rows themselves.
                if (nnz != referenceNnz) ok = false;
                sum = std::min(sum, bestOf([&] {
                    NeSparsityPattern* r = neu_create_sum_sparsity_pattern(&a.p, &b.p, al);
                    nnz = r ? size_t(r->mJc[r->mNumCol]) : 0;
                    neu_destroy_sparsity_pattern(r, al);
                }, 1, 0.0));
                sumRef = std::min(sumRef,
                                  bestOf([&] { referenceNnz = referenceSum(a.p, b.p); }, 1, 0.0));
                if (nnz != referenceNnz) ok = false;
            }
            std::printf("%8u %7s %10.3f %10.3f %8.2f %10.3f %10.3f %8.2f\n", n,
                        banded ? "banded" : "random", product * 1e3, productRef * 1e3,
                        product / productRef, sum * 1e3, sumRef * 1e3, sum / sumRef);
            const std::string shape = std::to_string(n) + " x " + std::to_string(n) + (banded ? ", banded" : ", random rows");
            pm_bench::rows::row("pattern product A·B, " + shape, product, "s", product / productRef,
                                "a marker-array pass and a sort of each column's rows", 1.5);
            pm_bench::rows::row("pattern sum A + B, " + shape, sum, "s", sum / sumRef, "a plain merge", 1.5);
        }
    std::printf("(target: product and sum within 1.5x of the reference)\n");
}

// ---- Hashers -----------------------------------------------------------------------------

void benchHashes(const std::vector<uint32_t>& sizes) {
    std::printf("\nHashes, MB/s (time ratios: target MD5 at most 1.2, CRC at most 1.05)\n");
    std::printf("%8s %10s %10s %8s %10s %10s %8s\n", "MiB", "pmu::MD5", "OpenSSL", "ratio",
                "CrcHasher", "crc32_z", "ratio");
    for (uint32_t mib : sizes) {
        // The conversion comes before the shift because 4096 MiB is 2^32 bytes, which would wrap
        // to 0 in 32 bits.
        const size_t size = size_t(mib) << 20;
        std::vector<unsigned char> data(size);
        std::mt19937 rng(7u);
        for (auto& byte : data) byte = static_cast<unsigned char>(rng());
        const unsigned char* begin = data.data();
        const unsigned char* end = begin + size;
        unsigned int words[4];
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digestLength = 0;
        pmu::vector<unsigned int> crcWords;
        uLong reference = 0;
        // Each and its reference take turns, so that both meet the same machine.
        double md5 = 1e300, openssl = 1e300, crc = 1e300, zlib = 1e300;
        // Small inputs finish quickly and are more easily disturbed, so they get more rounds from
        // which to take the minimum.
        const int rounds = mib >= 16 ? 5 : 25;
        for (int k = 0; k < rounds; ++k) {
            // The hasher's construction and its final step are timed along with the bytes, to
            // match EVP_Digest, which does the whole job in one call.
            md5 = std::min(md5, bestOf([&] {
                pmu::MD5 h;
                h.addBytes(begin, end);
                h.hashIt(words);
            }, 1, 0.0));
            openssl = std::min(openssl, bestOf([&] {
                EVP_Digest(begin, size, digest, &digestLength, EVP_md5(), nullptr);
            }, 1, 0.0));
            crc = std::min(crc, bestOf([&] {
                pmu::CrcHasher h(0);
                h.addBytes(begin, end);
                h.hashValue(crcWords);
            }, 1, 0.0));
            // crc32_z takes its length as a size_t, where zlib's crc32 takes an unsigned int that
            // could not hold the 2^32 bytes of the largest input allowed.
            zlib = std::min(zlib, bestOf([&] { reference = crc32_z(0, begin, size); }, 1, 0.0));
        }
        // Speeds are in units of 10^6 bytes while the sizes are in MiB: 64 MiB is 67.1 MB, so 0.1
        // s gives 671 MB/s. The ratios are of times, so a value above 1 means that the library is
        // slower than its reference.
        const double mb = double(size) / 1e6;
        std::printf("%8u %10.0f %10.0f %8.2f %10.0f %10.0f %8.2f%s\n", mib, mb / md5, mb / openssl,
                    md5 / openssl, mb / crc, mb / zlib, crc / zlib,
                    crcWords.size() == 1 && crcWords[0] == reference ? "" : "  CRC DIFFERS");
        pm_bench::rows::row("pmu::MD5 of " + std::to_string(mib) + " MiB", md5, "s", md5 / openssl, "OpenSSL's MD5", 1.2);
        pm_bench::rows::row("pmu::CrcHasher of " + std::to_string(mib) + " MiB", crc, "s", crc / zlib, "zlib's crc32_z",
                            1.05);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Line buffering lets each finished row appear at once even when the output goes to a pipe or
    // a file, which helps as the large sizes take long.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<uint32_t> chains = {10, 100, 1000, 10000};
    std::vector<uint32_t> patterns = {2000, 16000};
    std::vector<uint32_t> mib = {1, 64};
    static const char* const usage =
        "usage: netsolver_bench [--chain N,N,...] [--pattern n,n,...] [--hash-mib M,M,...]\n"
        "  --chain     chain lengths, built without and with N/2 rigid links "
        "(default 10,100,1000,10000)\n"
        "  --pattern   sizes of the pattern product and sum (default 2000,16000)\n"
        "  --hash-mib  mebibytes hashed by MD5 and CRC, at most 4096 (default 1,64)\n"
        "Exit status: 0 when every construction gives the expected sizes; 1 when one fails;\n"
        "2 for a command line it cannot use.\n";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        // Each option only chooses which list to fill; an unknown one leaves target null and is
        // rejected below. An option given twice keeps its last list, as parseList clears the
        // earlier one.
        std::vector<uint32_t>* target = arg == "--chain"     ? &chains
                                        : arg == "--pattern" ? &patterns
                                        : arg == "--hash-mib" ? &mib
                                                              : nullptr;
        // The order of the tests matters: argv[i + 1] is read only once it is known to exist, and
        // max_element is dereferenced only after parseList has made sure that the list is not
        // empty. The limit of 4096 applies to the hash sizes alone.
        if (!target || i + 1 >= argc || !parseList(argv[i + 1], *target) ||
            (target == &mib && *std::max_element(mib.begin(), mib.end()) > 4096)) {
            std::fprintf(stderr, "netsolver_bench: bad argument '%s'\n%s", argv[i], usage);
            return 2;
        }
        // Steps over the value just read, so that the loop's own increment lands on the next
        // option.
        ++i;
    }
    // The three benchmarks run one after the other even when an earlier one has failed, so the
    // remaining figures are still printed. The exit status comes from the chains and the pattern
    // counts; benchHashes reports a differing CRC only in its printed row.
    bool ok = benchChains(chains);
    benchPatterns(patterns, ok);
    benchHashes(mib);
    return ok ? 0 : 1;
}
