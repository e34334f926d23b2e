// bench_report's command line, one argument per line of the input, as it reads it before it
// looks at any folder: a message (status 2), or options it can run with (status 0).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "tests/benchreport/BenchReport.hpp"

namespace report = pm_bench::report;

namespace {

int readOptions(int argc, const char* const argv[]) {
    report::Options options;
    options.build = "build";
    options.out = "doc/benchmarks.md";
    if (!report::parseOptions(std::vector<std::string>(argv + 1, argv + argc), options).empty()) return 2;
    const bool usable = options.invocations >= 1 && options.invocations <= 20 && !options.build.empty() &&
                        !options.out.empty() && (!options.core || *options.core >= 0);
    return usable ? 0 : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int status = pmfuzz::runCommandLine("bench_report", data, size, readOptions);
    if (status != 0 && status != 2) std::abort();
    return 0;
}
