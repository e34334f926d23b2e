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

// The tokens of a text, one after the other as the parser asks for them (those of a long file
// never exist all at once), then MTOK::End tokens; block comments (%{ ... %} on lines of their
// own), comments, blanks and continuations are dropped. A byte that starts no token or a string
// left open raises "Corvex:interp:SyntaxError" naming the file, line and column. The file name
// and the text must outlive the lexer.
class TextLexer {
public:
    TextLexer(const std::string& file, const std::string& text);
    Token next();

private:
    void newLine(std::size_t next);

    const std::string& fFile;
    const std::string& fText;
    MTOK fTok;
    std::size_t fAt = 0;  // where the next token starts within the text
    int fLine = 1;
    std::size_t fLineStart = 0;
    bool fSpace = false;
    bool fLineEmpty = true;  // nothing but blanks so far on this line
    bool fEnded = false;
};
// Tokens of a protected-code file's stream; a token's column is its place on its line.
std::vector<Token> lexProtected(const corvex_standin::interp::DecodedProtectedFile& decoded);

// The text of a quoted token with its quotes removed and doubled quotes made single.
std::string unquote(const std::string& token);

// Raises the syntax error of a file at a position.
[[noreturn]] void syntaxError(const std::string& file, int line, int column, const std::string& what);
// The same error for code the interpreter reads but does not run, under its own id.
[[noreturn]] void sourceError(const char* id, const std::string& file, int line, int column, const std::string& what);

}  // namespace lang
}  // namespace interpi

#endif
