// Tokens of host-language code, from the text of a script or function file (through the host's
// own tokenizer, MTOK) or from the token stream of a protected-code file, which keeps the same
// codes but neither blanks nor comments.
#ifndef CORVEX_INTERP_LEXER_HPP
#define CORVEX_INTERP_LEXER_HPP

#include <cstdint>
#include <string>
#include <vector>

#include "corvex/mtok.hpp"
#include "corvex_standin/pfile.hpp"

namespace interpi {
namespace lang {

struct Token {
    std::uint32_t code = MTOK::End;  // an MTOK code; line ends of every kind are MTOK::Newline
    std::string text;                // names and numbers as written; strings without quotes
    int line = 1;
    int column = 1;
    bool spaceBefore = false;        // blanks (or a continuation) right before the token
};

// Tokens of a text, ending with an MTOK::End token; block comments (%{ ... %} on lines of
// their own), comments, blanks and continuations are dropped. A byte that starts no token or a
// string left open raises "Corvex:interp:SyntaxError" naming the file, line and column.
std::vector<Token> lexText(const std::string& file, const std::string& text);
// Tokens of a protected-code file's stream; a token's column is its place on its line.
std::vector<Token> lexProtected(const corvex_standin::interp::DecodedProtectedFile& decoded);

// The text of a quoted token with its quotes removed and doubled quotes made single.
std::string unquote(const std::string& token);

// Raises the syntax error of a file at a position.
[[noreturn]] void syntaxError(const std::string& file, int line, int column, const std::string& what);

}  // namespace lang
}  // namespace interpi

#endif
