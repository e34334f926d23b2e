// The host-language interpreter's lexer and parser on arbitrary text, read as the interpreter
// reads a script or function file from the path: a bad file is a syntax error with its file,
// line and column, never a crash, and nesting is bounded. What parses then runs with no
// function but the language's own (literals, operators, subscripts, control flow, local and
// anonymous functions: nothing that reads or writes files, starts processes or draws), its steps
// and the memory of its arrays bounded: it ends, at worst in an error, never in a crash, a hang
// or memory without end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "../platform/interp/impl/Evaluator.hpp"
#include "../platform/interp/impl/InterpInternal.hpp"
#include "../platform/interp/impl/Parser.hpp"
#include "../platform/interp/impl/ScriptError.hpp"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/interp.hpp"
#include "corvex_standin/ut.hpp"

namespace {

// Small enough that one operator on the largest arrays they allow (a product of two 200 x 200
// matrices, a power of one) takes a moment, as do the steps of a run.
constexpr std::size_t kMemoryBytes = 1u << 20;
constexpr long kSteps = 20000;

bool prepare() {
    namespace interp = corvex_standin::interp;
    interp::reset();
    for (const auto& builtin : interpi::builtins()) interp::undefine(builtin.first);
    interp::setPath({});
    interp::setStepLimit(kSteps);
    corvex_standin::cx::setMemoryLimit(kMemoryBytes);
    corvex_standin::ut::captureOutput(true);  // what unterminated statements show
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool prepared = prepare();
    (void)prepared;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::shared_ptr<const interpi::lang::Unit> unit;
    try {
        unit = interpi::lang::parseText("fuzz.m", text);
    } catch (const interpi::lang::ScriptError&) {
        return 0;
    }
    try {
        if (unit->script)
            interpi::lang::runScript(unit, {});
        else if (!unit->functions.empty())
            interpi::lang::callFunction(unit, *unit->functions.front(), {}, 0);
    } catch (const interpi::lang::ScriptError&) {
    }
    corvex_standin::ut::clearCapturedOutput();
    return 0;
}
