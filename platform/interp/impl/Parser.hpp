// The parser of host-language code: tokens into the syntax tree of one file, with the host's
// precedence of operators, its forms of statements and functions, and the rules of blanks
// inside brackets ([a -b] holds two elements, [a - b] one).
#ifndef CORVEX_INTERP_PARSER_HPP
#define CORVEX_INTERP_PARSER_HPP

#include <memory>
#include <string>
#include <vector>

#include "Lexer.hpp"
#include "SyntaxTree.hpp"

namespace interpi {
namespace lang {

// A script (statements, then perhaps local functions) or a function file (functions only).
// Syntax errors raise "Corvex:interp:SyntaxError" with the file, line and column; nesting
// deeper than a fixed bound is one of them.
std::unique_ptr<Unit> parseUnit(const std::string& file, const std::vector<Token>& tokens);
// The same of a text, its tokens read as they are needed.
std::unique_ptr<Unit> parseText(const std::string& file, const std::string& text);

}  // namespace lang
}  // namespace interpi

#endif
