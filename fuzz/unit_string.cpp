// Unit strings as the unit registry's parser reads them, against the standard SI registry. A
// text that parses must give a canonical text that parses to the same expression.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzSupport.hpp"
#include "coreutil/Exception.hpp"
#include "testutil/TestEnvironments.hpp"
#include "units/Context.hpp"
#include "units/Parser.hpp"
#include "units/StandardUnits.hpp"
#include "units/UnitExpression.hpp"

namespace {

struct Registry {
    Registry() : context(unit_manager::Context::create(env)) {
        if (!context) std::abort();
        unit_manager::defineStandardUnits(*context);
        parser.reset(context->createParser());
    }
    pmtest::UnitEnvironment env;
    std::unique_ptr<unit_manager::Context> context;
    std::unique_ptr<unit_manager::Parser> parser;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Registry registry;
    const pmu::string text(reinterpret_cast<const char*>(data), size);
    pmfuzz::tolerate<pmu::MessageException>([&] {
        const unit_manager::UnitExpression parsed = registry.parser->parse(text);
        const pmu::string canonical = parsed.convertToString();
        if (!(registry.parser->parse(canonical) == parsed)) std::abort();
    });
    return 0;
}
