// bench_report's command line, one argument per line of the input, as it reads it before it
// looks at any folder: a message, or options it can run with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/benchreport/BenchReport.hpp"

namespace report = pm_bench::report;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    for (std::size_t begin = 0; begin <= text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        if (end > begin || end < text.size()) args.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    report::Options options;
    options.build = "build";
    options.out = "doc/benchmarks.md";
    const std::string message = report::parseOptions(args, options);
    if (message.empty() && (options.invocations < 1 || options.invocations > 20 || options.build.empty() ||
                            options.out.empty() || (options.core && *options.core < 0)))
        std::abort();
    return 0;
}
