// libFuzzer harness of the language parser: any bytes parse to a tree or fail with a
// FileLineColumnException whose position lies in the buffer and whose line and column are
// those of that position.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "coreutil/Warning.hpp"
#include "lang/langparse/Parser.hpp"
#include "lang/langutil/Exception.hpp"

namespace {
void quiet(char const*, pmu::vector<pmu::string> const&) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    static bool const quieted = pmu::Warning::registerWarningFunction(quiet);
    (void)quieted;
    // A parser keeps the names of every text it has read: a fresh one now and then keeps the
    // memory of a long run flat.
    static dnvl::Parser* parser = nullptr;
    static unsigned runs = 0;
    if (runs++ % 256 == 0) {
        delete parser;
        parser = dnvl::Parser::create(nullptr);
    }
    parser->set_buffer(data, size, "fuzz.dnv", dnvl::GOAL_STATEMENTS);
    try {
        parser->parse(dnvl::GOAL_FILE);
    } catch (dnvl::FileLineColumnException const& e) {
        if (e.position() > size || !(e.lineColumn() == parser->lineColumn(e.position()))) std::abort();
    }
    return 0;
}
