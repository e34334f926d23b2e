// What the benchmark programs share: their lists of counts on the command line and the
// process's resident memory. Header-only, for the benchmark programs of every directory.
#ifndef TESTS_BENCHSUPPORT_HPP
#define TESTS_BENCHSUPPORT_HPP

#include <malloc.h>

#include <cmath>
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

}  // namespace pm_bench

#endif
