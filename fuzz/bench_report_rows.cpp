// A benchmark program's output as bench_report reads it: the bytes as the standard output of
// two invocations (the second also failing, with the bytes on its standard error), then the
// document and the README's block made of what was read, which must be UTF-8 whatever the
// bytes were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/benchreport/BenchReport.hpp"

namespace report = pm_bench::report;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    report::Program program;
    program.name = "fuzz_bench";
    report::Invocation run;
    run.out = bytes;
    report::record(program, run);
    run.status = 1;
    run.err = bytes;
    report::record(program, run);
    report::Setting setting;
    setting.invocations = 2;
    const std::string text = report::document({program}, setting);
    const std::optional<std::string> readme = report::withGoalRows(
        std::string(report::kReadmeBegin) + "\n" + report::kReadmeEnd + "\n", report::goalRows({program}), 0);
    if (report::validUtf8(text) != text || !readme || report::validUtf8(*readme) != *readme) std::abort();
    return 0;
}
