// interp_bench: the interpreter stand-in running host-language code that grows arrays and
// nests values, timed from the outside call (the code's parse included), the best of --runs
// runs:
//   - appends: x(end+1) = k, c{end+1} = k, s(end+1).a = k and x(end+1, :) = [k k k], the seconds
//     per element against the same arrays made at their full size first and filled; text
//     built by concatenation, s = [s sprintf('%d,', k)], against the pieces kept in a cell
//     made at its size and joined at the end; x = [x k] and x = [x; k] against filling;
//   - repmat of a number and of a character to N elements against zeros and blanks of the
//     same size: the seconds per element and the growth of the peak resident memory;
//   - nesting: c = {c} and t.a = s; s = t, the seconds per level, the values released at the
//     end included, and the time per level against the smallest depth's;
//   - a matrix literal of N numbers on one line (x = [0.125 0.25 ...]): its seconds and the
//     growth of the process's peak resident memory over the run, per number;
//   - outside calls: the seconds per call of a one-statement text;
//   - arithmetic: a loop of scalar operations and operations on vectors of N elements, of
//     doubles and of int64 integers, the seconds per operation and the int64 ones against
//     the doubles'.
// Every code checks what it made and fails otherwise. Exit status 1 when a code fails, 2 on a
// bad argument.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "corvex/KqException.hpp"
#include "corvex_standin/script.hpp"
#include "tests/BenchSupport.hpp"

namespace {

namespace interp = corvex_standin::interp;
using pm_bench::Memory;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The code with every "@N" replaced by n.
std::string withSize(std::string code, unsigned long n) {
    const std::string number = std::to_string(n);
    for (std::size_t at = 0; (at = code.find("@N", at)) != std::string::npos; at += number.size())
        code.replace(at, 2, number);
    return code;
}

// The code with N standing for its size, as the rows name it.
std::string withName(std::string code) {
    for (std::size_t at = 0; (at = code.find("@N", at)) != std::string::npos; ++at) code.replace(at, 2, "N");
    return code;
}

// The least time of `runs` runs of the code.
double best(const std::string& code, unsigned long runs) {
    double least = 1e300;
    for (unsigned long r = 0; r < runs; ++r) {
        const Clock::time_point start = Clock::now();
        interp::runText(code, "bench.m");
        least = std::min(least, seconds(start));
    }
    return least;
}

struct Growth {
    const char* name;
    const char* grown;  // the array grown element by element
    const char* made;   // the array made at its size, then filled
    unsigned long divisor;  // of the sizes asked for
};

// Each grows the array to @N elements (rows) and checks it.
const Growth kGrowths[] = {
    {"x(end+1) = k", "x = []; for k = 1:@N, x(end+1) = k; end",
     "x = zeros(1, @N); for k = 1:@N, x(k) = k; end", 1},
    {"c{end+1} = k", "c = {}; for k = 1:@N, c{end+1} = k; end",
     "c = cell(1, @N); for k = 1:@N, c{k} = k; end", 1},
    {"s(end+1).a = k", "s = struct('a', {}); for k = 1:@N, s(end+1).a = k; end",
     "s = struct('a', cell(1, @N)); for k = 1:@N, s(k).a = k; end", 1},
    // Each new row moves the elements of every column but the first: quadratic in the number
    // of rows, as the host's own arrays are, hence sizes a tenth of those asked for.
    {"x(end+1, :) = [k k k]", "x = zeros(0, 3); for k = 1:@N, x(end+1, :) = [k k k]; end",
     "x = zeros(@N, 3); for k = 1:@N, x(k, :) = [k k k]; end", 10},
    {"s = [s sprintf(..)]", "s = ''; for k = 1:@N, s = [s sprintf('%d,', k)]; end",
     "c = cell(1, @N); for k = 1:@N, c{k} = sprintf('%d,', k); end, s = [c{:}];", 1},
    {"x = [x k]", "x = []; for k = 1:@N, x = [x k]; end", "x = zeros(1, @N); for k = 1:@N, x(k) = k; end", 1},
    {"x = [x; k]", "x = []; for k = 1:@N, x = [x; k]; end", "x = zeros(@N, 1); for k = 1:@N, x(k) = k; end", 1},
};

const char* const kGrowthCheck[] = {
    "if numel(x) ~= @N || x(@N) ~= @N, error('bench:wrong', 'x'); end, clear('x');",
    "if numel(c) ~= @N || c{@N} ~= @N, error('bench:wrong', 'c'); end, clear('c');",
    "if numel(s) ~= @N || s(@N).a ~= @N, error('bench:wrong', 's'); end, clear('s');",
    "if ~isequal(size(x), [@N 3]) || x(@N, 3) ~= @N, error('bench:wrong', 'x'); end, clear('x');",
    "if ~isequal(s, sprintf('%d,', 1:@N)), error('bench:wrong', 's'); end, clear('s', 'c');",
    "if ~isequal(x, 1:@N), error('bench:wrong', 'x'); end, clear('x');",
    "if ~isequal(x, (1:@N)'), error('bench:wrong', 'x'); end, clear('x');",
};

struct Repeat {
    const char* name;
    const char* repeated;  // repmat to @N elements
    const char* made;      // what makes an array of that size otherwise
    unsigned long madeMost;  // the largest size that takes
    const char* check;
};

const Repeat kRepeats[] = {
    {"repmat(1, 1, N)", "x = repmat(1, 1, @N);", "x = zeros(1, @N);", 2147483647ul,
     "if numel(x) ~= @N, error('bench:wrong', 'x'); end, clear('x');"},
    {"repmat('a', 1, N)", "x = repmat('a', 1, @N);", "x = blanks(@N);", 10000000ul,
     "if numel(x) ~= @N || ~ischar(x), error('bench:wrong', 'x'); end, clear('x');"},
};

// The time of a run of the code and the growth of the peak resident memory over it.
std::pair<double, double> timedWithMemory(const std::string& code) {
    Memory::restart();
    const double held = Memory::resident();
    const Clock::time_point start = Clock::now();
    interp::runText(code, "bench.m");
    const double t = seconds(start);
    return {t, Memory::peak() - held};
}

struct Nesting {
    const char* name;
    const char* code;  // nests @N levels deep, checks the depth and releases the value
};

const Nesting kNestings[] = {
    {"c = {c}",
     "c = {}; for k = 1:@N, c = {c}; end\n"
     "d = 0; while iscell(c) && ~isempty(c), c = c{1}; d = d + 1; end\n"
     "if d ~= @N, error('bench:wrong', 'c'); end, clear('c');"},
    {"t.a = s; s = t",
     "s = struct(); for k = 1:@N, t = struct(); t.a = s; s = t; end\n"
     "d = 0; while isfield(s, 'a'), s = s.a; d = d + 1; end\n"
     "if d ~= @N, error('bench:wrong', 's'); end, clear('s', 't');"},
};

struct Arithmetic {
    const char* name;
    const char* doubles;  // @N rounds or elements of double arithmetic, then checked
    const char* integers;  // the same in int64
    unsigned long operations;  // per round or element
};

const Arithmetic kArithmetic[] = {
    {"scalar y = y + k * 3 - 1",
     "y = 0; for k = 1:@N, y = y + k * 3 - 1; end\nif y ~= 1.5 * @N * (@N + 1) - @N, error('bench:wrong', 'y'); end",
     "y = int64(0); for k = 1:@N, y = y + int64(k) * 3 - 1; end\n"
     "if y ~= int64(1.5 * @N * (@N + 1) - @N), error('bench:wrong', 'y'); end",
     3},
    {"vector z = x .* 3 + x - 1",
     "x = 1:@N; for r = 1:10, z = x .* 3 + x - 1; end\nif z(end) ~= 4 * @N - 1, error('bench:wrong', 'z'); end",
     "x = int64(1:@N); for r = 1:10, z = x .* 3 + x - 1; end\n"
     "if z(end) ~= 4 * @N - 1, error('bench:wrong', 'z'); end",
     30},
    {"vector z = x < y, max(x, y)",
     "x = 1:@N; y = @N:-1:1; for r = 1:10, z = x < y; w = max(x, y); end\n"
     "if z(1) ~= 1 || w(1) ~= @N, error('bench:wrong', 'z'); end",
     "x = int64(1:@N); y = int64(@N:-1:1); for r = 1:10, z = x < y; w = max(x, y); end\n"
     "if z(1) ~= 1 || w(1) ~= @N, error('bench:wrong', 'z'); end",
     20},
};

// x = [n numbers, k / 8 for k = 1..n, as %g writes them];
std::string literal(unsigned long n) {
    std::string text = "x = [";
    char number[32];
    for (unsigned long k = 1; k <= n; ++k) {
        std::snprintf(number, sizeof number, k == 1 ? "%g" : " %g", static_cast<double>(k) / 8);
        text += number;
    }
    text += "];\n";
    return text + withSize("if numel(x) ~= @N || abs(x(end) - @N / 8) > 1e-5 * @N, error('bench:wrong', 'x'); end\n",
                           n);
}

}  // namespace

int main(int argc, char** argv) {
    static const char* const usage =
        "usage: interp_bench [--sizes N,N,...] [--literal N,N,...] [--repmat N,N,...] [--calls N]\n"
        "                    [--arithmetic N,N,...] [--runs R]\n"
        "  --sizes    elements appended and levels nested (default 1000,10000,100000; the row\n"
        "             appends take a tenth)\n"
        "  --literal  numbers in the one-line matrix literal (default 10000,100000,1000000)\n"
        "  --repmat   elements repmat makes (default 100000,1000000,10000000)\n"
        "  --calls    outside calls of a one-statement text (default 1000)\n"
        "  --arithmetic  rounds of the scalar loop and elements of the vectors of the arithmetic\n"
        "             (default 1000,100000,1000000)\n"
        "  --runs     runs of each, the best of which is shown (default 3)\n"
        "Prints the seconds per element of growing arrays by assignment against filling them\n"
        "made at their size, per level of nesting a cell in a cell and a struct in a struct, and\n"
        "per number of a matrix literal with the growth of the peak resident memory it takes,\n"
        "per element of repmat against zeros and blanks with the memory each takes, and per\n"
        "call of a one-statement text from outside, and per operation of double and int64\n"
        "arithmetic on scalars and vectors.\n"
        "Exit status: 0 when every code made what it should; 1 when one did not or failed;\n"
        "2 for a command line it cannot use.\n";
    std::vector<unsigned long> sizes{1000, 10000, 100000};
    std::vector<unsigned long> literals{10000, 100000, 1000000};
    std::vector<unsigned long> repeats{100000, 1000000, 10000000};
    std::vector<unsigned long> calls{1000};
    std::vector<unsigned long> arithmetic{1000, 100000, 1000000};
    std::vector<unsigned long> runs{3};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        std::vector<unsigned long>* target = arg == "--sizes"     ? &sizes
                                             : arg == "--literal" ? &literals
                                             : arg == "--repmat"  ? &repeats
                                             : arg == "--calls"   ? &calls
                                             : arg == "--arithmetic" ? &arithmetic
                                             : arg == "--runs"    ? &runs
                                                                  : nullptr;
        if (!target || i + 1 >= argc || !pm_bench::parseCounts(argv[i + 1], target == &repeats ? 500000000 : 10000000, *target) ||
            ((target == &runs || target == &calls) && target->size() != 1)) {
            std::fprintf(stderr, "interp_bench: bad argument '%s'\n%s", argv[i], usage);
            return 2;
        }
        ++i;
    }
    try {
        pm_bench::rows::method("the interpreter stand-in timed from the outside call, the code's parse included, the "
                               "best of " + std::to_string(runs[0]) + " runs");
        std::printf("%-24s %10s %14s %14s %10s\n", "appends", "N", "grown/elem", "made/elem", "ratio");
        for (std::size_t g = 0; g < sizeof kGrowths / sizeof kGrowths[0]; ++g)
            for (unsigned long size : sizes) {
                const unsigned long n = std::max(1ul, size / kGrowths[g].divisor);
                const std::string check = std::string("\n") + kGrowthCheck[g];
                const double grown = best(withSize(kGrowths[g].grown + check, n), runs[0]) / n;
                const double made = best(withSize(kGrowths[g].made + check, n), runs[0]) / n;
                std::printf("%-24s %10lu %14.3e %14.3e %9.2fx\n", kGrowths[g].name, n, grown, made, grown / made);
                pm_bench::rows::row(std::string(kGrowths[g].name) + ", N = " + std::to_string(n), grown, "s per element",
                                    grown / made, withName(kGrowths[g].made));
            }
        std::printf("\n%-24s %10s %14s %10s\n", "nesting", "depth", "per level", "ratio");
        for (const Nesting& nest : kNestings) {
            double first = 0;
            for (unsigned long n : sizes) {
                const double t = best(withSize(nest.code, n), runs[0]) / n;
                if (first == 0) first = t;
                std::printf("%-24s %10lu %14.3e %9.2fx\n", nest.name, n, t, t / first);
                pm_bench::rows::row(std::string(nest.name) + ", " + std::to_string(n) + " levels", t, "s per level",
                                    n == sizes.front() ? NAN : t / first,
                                    n == sizes.front() ? "" : std::to_string(sizes.front()) + " levels");
            }
        }
        std::printf("\n%-24s %10s %14s %14s %14s\n", "matrix literal", "numbers", "seconds", "per number",
                    "peak B/number");
        for (unsigned long n : literals) {
            const std::string code = literal(n);
            auto [t, grew] = timedWithMemory(code);
            if (runs[0] > 1) t = std::min(t, best(code, runs[0] - 1));
            std::printf("%-24s %10lu %14.3e %14.3e %14.1f\n", "x = [...]", n, t, t / n, grew / n);
            pm_bench::rows::row("matrix literal x = [...] of " + std::to_string(n) + " numbers", t, "s");
            pm_bench::rows::row("peak memory of the literal of " + std::to_string(n) + " numbers", grew / n,
                                "bytes per number");
        }
        std::printf("\n%-24s %10s %14s %14s %10s %14s %14s\n", "repmat", "N", "repmat/elem", "made/elem", "ratio",
                    "repmat B/elem", "made B/elem");
        for (const Repeat& r : kRepeats)
            for (unsigned long n : repeats) {
                const std::string check = std::string("\n") + r.check;
                const std::string repeated = withSize(r.repeated + check, n), made = withSize(r.made + check, n);
                const auto [rt, rm] = timedWithMemory(repeated);
                const double tr = runs[0] > 1 ? std::min(rt, best(repeated, runs[0] - 1)) : rt;
                if (n > r.madeMost) {
                    std::printf("%-24s %10lu %14.3e %14s %10s %14.1f %14s\n", r.name, n, tr / n, "-", "-", rm / n, "-");
                    pm_bench::rows::row(std::string(r.name) + ", N = " + std::to_string(n), tr / n, "s per element");
                    continue;
                }
                const auto [mt, mm] = timedWithMemory(made);
                const double tm = runs[0] > 1 ? std::min(mt, best(made, runs[0] - 1)) : mt;
                std::printf("%-24s %10lu %14.3e %14.3e %9.2fx %14.1f %14.1f\n", r.name, n, tr / n, tm / n, tr / tm,
                            rm / n, mm / n);
                pm_bench::rows::row(std::string(r.name) + ", N = " + std::to_string(n), tr / n, "s per element",
                                    tr / tm, withName(r.made));
            }
        std::printf("\n%-24s %10s %14s\n", "outside calls", "calls", "per call");
        double least = 1e300;
        for (unsigned long r = 0; r < runs[0]; ++r) {
            const Clock::time_point start = Clock::now();
            for (unsigned long k = 0; k < calls[0]; ++k) interp::runText("x = 1;", "bench.m");
            least = std::min(least, seconds(start));
        }
        std::printf("%-24s %10lu %14.3e\n", "runText(\"x = 1;\")", calls[0], least / calls[0]);
        pm_bench::rows::row("a call from outside, runText(\"x = 1;\")", least / calls[0], "s per call");
        std::printf("\n%-28s %10s %14s %14s %10s\n", "arithmetic", "N", "double/op", "int64/op", "ratio");
        for (const Arithmetic& a : kArithmetic)
            for (unsigned long n : arithmetic) {
                const double ops = static_cast<double>(n) * static_cast<double>(a.operations);
                const double d = best(withSize(a.doubles, n), runs[0]) / ops;
                const double i = best(withSize(a.integers, n), runs[0]) / ops;
                std::printf("%-28s %10lu %14.3e %14.3e %9.2fx\n", a.name, n, d, i, i / d);
                pm_bench::rows::row(std::string(a.name) + ", int64, N = " + std::to_string(n), i,
                                    "s per operation", i / d, "the same on doubles");
            }
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        std::fprintf(stderr, "interp_bench: error %s: %s\n", e.GetIdentifier().c_str(), e.GetMessage().c_str());
        return 1;
    }
    return 0;
}
