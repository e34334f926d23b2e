// The host-language interpreter's lexer and parser on arbitrary text, read as the interpreter
// reads a script or function file from the path: a bad file is a syntax error with its file,
// line and column, never a crash, and nesting is bounded. Nothing is run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../platform/interp/impl/Parser.hpp"
#include "../platform/interp/impl/ScriptError.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        interpi::lang::parseText("fuzz.m", text);
    } catch (const interpi::lang::ScriptError&) {
    }
    return 0;
}
