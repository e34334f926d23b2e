// Code files of the host language: scripts and function files (".m", ".qs") and protected
// files (".p"), parsed once per file and modification time; their search on the host path
// (package folders "+pkg" for qualified names); and what a call of such a file runs.
#ifndef CORVEX_INTERP_CODEFILES_HPP
#define CORVEX_INTERP_CODEFILES_HPP

#include <memory>
#include <string>

#include "SyntaxTree.hpp"
#include "corvex_standin/interp.hpp"

namespace interpi {
namespace lang {

// The parsed code of a file, null when the file holds no code (only comments, or a protected
// file that cannot be decoded). Syntax errors raise "Corvex:interp:SyntaxError".
std::shared_ptr<const Unit> unitOfFile(const std::string& path);
// The parsed code of a text, not cached (file names it in errors).
std::shared_ptr<const Unit> unitOfText(const std::string& file, const std::string& text);

// The first file on the host path for a (perhaps qualified) name, in each folder in the order
// ".cxea64", ".p", ".qs", ".m", ".dnv"; false when none.
bool findOnPath(const std::string& name, std::string& path, std::string& extension);

// What calling a ".p", ".qs" or ".m" file runs: the code registered for protected files of
// its name, a function registered under its name (not the module driver's own), the call
// record with scripted outputs, or the file's own code; a file without code that nothing
// answers for is recorded.
struct FileCode {
    enum Kind { Pcode, Defined, Scripted, Code } kind = Scripted;
    std::shared_ptr<const Unit> unit;
};
FileCode codeOfFile(const std::string& path, const std::string& stem);

// Runs a unit's code for a host call: a function file's first function with the inputs, or a
// script (which takes no inputs and gives no outputs) in the workspace of the code that runs
// (one of its own when none does).
void runUnitForHost(const std::shared_ptr<const Unit>& unit, int nlhs, cxArray** plhs, int nrhs, cxArray** prhs);

}  // namespace lang

// Whether scripted outputs are set for calls of the script of that name.
bool hasScriptOutputs(const std::string& name);

}  // namespace interpi

#endif
