/*
 * Runs a code file or source text as a program, with ScriptErrors leaving as host errors, and
 * lists the frames of a host error stack.
 */
#include "CodeFiles.hpp"
#include "Evaluator.hpp"
#include "corvex_standin/script.hpp"

namespace corvex_standin {
namespace interp {

namespace {

using namespace interpi::lang;

// A script gets the arguments as one cell row named argv. Otherwise the first function gets them
// as separate text inputs, with no output requested. A null unit or one without functions does
// nothing.
void run(const std::shared_ptr<const Unit>& unit, const std::vector<std::string>& args) {
    if (!unit) return;
    if (unit->script) {
        cxArray* argv = cxCreateCellMatrix(1, args.size());
        // Adopted before it is filled, so the holder already owns the cell.
        Value holder = Value::adopt(argv);
        for (std::size_t k = 0; k < args.size(); ++k) cxSetCell(argv, k, cxCreateString(args[k].c_str()));
        runScript(unit, {{"argv", holder}});
        return;
    }
    if (unit->functions.empty()) return;
    Values inputs;
    for (const std::string& a : args) inputs.push_back(text(a));
    callFunction(unit, *unit->functions.front(), inputs, 0);
}

}  // namespace

void runFile(const std::string& path, const std::vector<std::string>& args) {
    asHostCall([&] { run(unitOfFile(path), args); });
}

void runText(const std::string& code, const std::string& file) {
    asHostCall([&] { run(unitOfText(file, code), {}); });
}

std::vector<ErrorFrame> errorFrames(const cxArray* stack) {
    std::vector<ErrorFrame> frames;
    for (const StackEntry& e : stackEntries(stack)) frames.push_back({e.file, e.name, e.line, e.column});
    return frames;
}

}  // namespace interp
}  // namespace corvex_standin
