// Running host-language code in the interpreter stand-in: a script or function file with
// arguments, or a text of code. Output goes through the host's printing (utPrintf); a failure
// is a host error envelope whose stack names the file, line and column of each frame,
// innermost first. Only stand-ins, tools and tests include this header.
#ifndef CORVEX_STANDIN_SCRIPT_HPP
#define CORVEX_STANDIN_SCRIPT_HPP

#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex/interp_export.h"

namespace corvex_standin {
namespace interp {

// A script runs with the variable "argv", a 1 x n cell of the arguments' texts; a function
// file's first function is called with the texts as its inputs.
INTERP_EXPORT void runFile(const std::string& path, const std::vector<std::string>& args);
// Runs the code of a text as a script (or, when it starts with a function, calls its first
// function without inputs); file names it in errors.
INTERP_EXPORT void runText(const std::string& text, const std::string& file = "script.m");

// One frame of a host error's stack.
struct INTERP_EXPORT ErrorFrame {
    std::string file;
    std::string name;
    int line = 0;
    int column = 0;
};
// The frames of a host error's stack struct (innermost first); none for a null stack.
INTERP_EXPORT std::vector<ErrorFrame> errorFrames(const cxArray* stack);

}  // namespace interp
}  // namespace corvex_standin

#endif

// ---- Rows of host-loadable libraries as host functions
#ifndef CORVEX_STANDIN_SCRIPT_MODULE_ROWS
#define CORVEX_STANDIN_SCRIPT_MODULE_ROWS

#include <memory>

namespace corvex_standin {
namespace cxe {
class Host;
}
namespace interp {

// Makes name(row, inputs...) a host function that calls row `row` (counted from 1) of the
// library loaded in host, as the host calls it, and gives its outputs; a host error of the
// row passes with its id, text, stack and causes. The function keeps the host loaded.
INTERP_EXPORT void defineModuleRows(const std::string& name, std::shared_ptr<cxe::Host> host);

}  // namespace interp
}  // namespace corvex_standin

#endif
