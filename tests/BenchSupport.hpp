// What the benchmark programs share: their lists of counts on the command line, the
// process's resident memory, and the lines of their rows that bench_report reads.
// Header-only, for the benchmark programs of every directory.
#ifndef TESTS_BENCHSUPPORT_HPP
#define TESTS_BENCHSUPPORT_HPP

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace pm_bench {

// A comma-separated list of counts from 1 to most, digits only.
inline bool parseCounts(const char* text, unsigned long most, std::vector<unsigned long>& out) {
    out.clear();
    const char* p = text;
    while (true) {
        if (*p < '0' || *p > '9') return false;
        char* end = nullptr;
        const unsigned long value = std::strtoul(p, &end, 10);
        if (value == 0 || value > most || end - p > 9) return false;
        out.push_back(value);
        if (*end == '\0') return true;
        if (*end != ',') return false;
        p = end + 1;
    }
}

// The process's resident memory now and its peak since the last reset, in bytes (Linux's
// /proc/self/status); writing 5 into /proc/self/clear_refs makes the peak the resident size.
struct Memory {
    static double field(const char* name) {
        std::ifstream status("/proc/self/status");
        std::string line;
        const std::size_t length = std::strlen(name);
        while (std::getline(status, line))
            if (line.compare(0, length, name) == 0) return 1024.0 * std::strtod(line.c_str() + length + 1, nullptr);
        return NAN;
    }
    static double resident() { return field("VmRSS"); }
    static double peak() { return field("VmHWM"); }
    // Hands free heap memory back, so that a run's growth counts what it takes, and restarts the
    // peak there.
    static void restart() {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
    }
};

// The rows of the benchmarks' document, printed on standard output beside a program's own
// report as lines of tab-separated fields that bench_report (tests/benchreport/) gathers:
//   @method  TEXT                                  how the rows after it are measured
//   @row     WORK  FIGURE  UNIT  RATIO  AGAINST  GOAL
//   @skip    WORK  WHY                             a row this run could not measure
// RATIO is the figure as a multiple of what AGAINST names and GOAL the most that multiple
// should be; either is "-" when the row has none. A row's WORK names it across runs, so it
// holds no measured value.
namespace rows {

inline std::string field(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n') c = ' ';
    return text;
}

inline std::string number(double x) {
    if (!std::isfinite(x)) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", x);
    return text;
}

inline void method(const std::string& text) {
    std::printf("@method\t%s\n", field(text).c_str());
    std::fflush(stdout);
}

// A figure without a ratio, or with one against `against`, below `goal` when the row has one.
inline void row(const std::string& work, double figure, const std::string& unit, double ratio = NAN,
                const std::string& against = "", double goal = NAN) {
    std::printf("@row\t%s\t%s\t%s\t%s\t%s\t%s\n", field(work).c_str(), number(figure).c_str(),
                field(unit).c_str(), number(ratio).c_str(), against.empty() ? "-" : field(against).c_str(),
                number(goal).c_str());
    std::fflush(stdout);
}

inline void skip(const std::string& work, const std::string& why) {
    std::printf("@skip\t%s\t%s\n", field(work).c_str(), field(why).c_str());
    std::fflush(stdout);
}

}  // namespace rows

}  // namespace pm_bench

#endif
