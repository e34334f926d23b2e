#include "Lexer.hpp"

#include "ScriptError.hpp"

namespace interpi {
namespace lang {

namespace {

// The text of a token that carries none in a protected file's stream.
const char* fixedText(std::uint32_t code) {
    switch (code) {
    case MTOK::Plus: return "+";
    case MTOK::Minus: return "-";
    case MTOK::Times: return "*";
    case MTOK::Divide: return "/";
    case MTOK::LeftDivide: return "\\";
    case MTOK::Power: return "^";
    case MTOK::DotTimes: return ".*";
    case MTOK::DotDivide: return "./";
    case MTOK::DotLeftDivide: return ".\\";
    case MTOK::DotPower: return ".^";
    case MTOK::Transpose: return "'";
    case MTOK::DotTranspose: return ".'";
    case MTOK::Equal: return "==";
    case MTOK::NotEqual: return "~=";
    case MTOK::Less: return "<";
    case MTOK::LessEqual: return "<=";
    case MTOK::Greater: return ">";
    case MTOK::GreaterEqual: return ">=";
    case MTOK::And: return "&";
    case MTOK::Or: return "|";
    case MTOK::AndAnd: return "&&";
    case MTOK::OrOr: return "||";
    case MTOK::Not: return "~";
    case MTOK::Assign: return "=";
    case MTOK::LeftParen: return "(";
    case MTOK::RightParen: return ")";
    case MTOK::LeftBracket: return "[";
    case MTOK::RightBracket: return "]";
    case MTOK::LeftBrace: return "{";
    case MTOK::RightBrace: return "}";
    case MTOK::Comma: return ",";
    case MTOK::Semicolon: return ";";
    case MTOK::Colon: return ":";
    case MTOK::Dot: return ".";
    case MTOK::At: return "@";
    default: return "";
    }
}

const char* const kKeywords[] = {"function", "end",    "if",        "elseif", "else",  "for",
                                 "while",    "switch", "case",      "otherwise", "return",
                                 "break",    "continue", "try",     "catch",  "global"};

bool blank(char c) { return c == ' ' || c == '\t'; }

// A byte as a message shows it: printable ASCII as it is, any other byte (a control byte, DEL,
// a byte of a multi-byte character) escaped as \xhh, so that it never reaches the terminal raw.
std::string shownByte(char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) return std::string(1, c);
    static const char kHex[] = "0123456789abcdef";
    return std::string{'\\', 'x', kHex[b >> 4], kHex[b & 0x0F]};
}

// Whether the line of text that starts at `at` holds nothing but the marker (and blanks).
bool lineIs(const std::string& text, std::size_t at, const char* marker, std::size_t& next) {
    std::size_t p = at;
    while (p < text.size() && blank(text[p])) ++p;
    const std::string m = marker;
    if (text.compare(p, m.size(), m) != 0) return false;
    p += m.size();
    while (p < text.size() && blank(text[p])) ++p;
    if (p < text.size() && text[p] != '\n' && text[p] != '\r') return false;
    next = p;
    return true;
}

}  // namespace

std::string unquote(const std::string& token) {
    if (token.size() < 2) return std::string();
    const char quote = token[0];
    std::string out;
    out.reserve(token.size() - 2);
    for (std::size_t k = 1; k + 1 < token.size(); ++k) {
        out += token[k];
        if (token[k] == quote && k + 2 < token.size() && token[k + 1] == quote) ++k;
    }
    return out;
}

void syntaxError(const std::string& file, int line, int column, const std::string& what) {
    sourceError("Corvex:interp:SyntaxError", file, line, column, what);
}

void sourceError(const char* id, const std::string& file, int line, int column, const std::string& what) {
    ScriptError e(id,
                  file + ", line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what);
    e.stack.push_back({file, "", line, column, nullptr});
    throw e;
}

TextLexer::TextLexer(const std::string& file, const std::string& text) : fFile(file), fText(text) {
    fTok.initialize(text.data(), text.size(), false);
}

void TextLexer::newLine(std::size_t next) {
    ++fLine;
    fLineStart = next;
    fLineEmpty = true;
}

Token TextLexer::next() {
    for (std::uint32_t t = fEnded ? 0 : fTok.next_token(); t; t = fTok.next_token()) {
        const std::uint32_t code = t & 0x7F;
        const std::size_t length = t >> 8;
        const std::size_t start = fAt;
        fAt += length;
        const int column = static_cast<int>(start - fLineStart) + 1;
        switch (code) {
        case MTOK::Whitespace:
            fSpace = true;
            continue;
        case MTOK::Comment: {
            std::size_t after = 0;
            if (fLineEmpty && lineIs(fText, start, "%{", after)) {
                // A block comment runs to a line of its own holding "%}"; one never closed is
                // reported where it opens.
                const int openLine = fLine;
                std::size_t p = after;
                bool closed = false;
                while (p < fText.size()) {
                    const std::size_t eol = fText.find('\n', p);
                    const std::size_t next = eol == std::string::npos ? fText.size() : eol + 1;
                    if (eol != std::string::npos) newLine(next);
                    std::size_t end = 0;
                    if (lineIs(fText, next, "%}", end)) {
                        p = end;
                        closed = true;
                        break;
                    }
                    p = next;
                }
                if (!closed) syntaxError(fFile, openLine, column, "a block comment '%{' is never closed by '%}'");
                fAt = p;
                fTok.initialize(fText.data() + p, fText.size() - p, false);
            }
            continue;
        }
        case MTOK::Continuation:
            fSpace = true;
            if (fText[fAt - 1] == '\n' || fText[fAt - 1] == '\r') newLine(fAt);
            continue;
        case MTOK::Newline:
        case MTOK::CrLf:
        case MTOK::CarriageReturn: {
            Token n;
            n.code = MTOK::Newline;
            n.line = fLine;
            n.column = column;
            newLine(fAt);
            fSpace = false;
            return n;
        }
        case MTOK::Unknown:
        case MTOK::Bang:
            syntaxError(fFile, fLine, column, "the character '" + shownByte(fText[start]) + "' is not valid here");
        case MTOK::Unterminated:
            syntaxError(fFile, fLine, column, "a string is not closed before the end of its line");
        case MTOK::TooLong:
            syntaxError(fFile, fLine, column, "a token is too long");
        default:
            break;
        }
        Token k;
        k.code = code;
        k.line = fLine;
        k.column = column;
        k.spaceBefore = fSpace;
        if (code == MTOK::String || code == MTOK::DoubleQuoted)
            k.text = unquote(fText.substr(start, length));
        else if (code == MTOK::Name || code == MTOK::Field || code == MTOK::HandleName || code == MTOK::Number)
            k.text = fText.substr(start, length);
        else if (code >= MTOK::KeywordFunction && code <= MTOK::KeywordGlobal)
            k.text = kKeywords[code - MTOK::KeywordFunction];
        else
            k.text = fixedText(code);
        fSpace = false;
        fLineEmpty = false;
        return k;
    }
    fEnded = true;
    Token end;
    end.line = fLine;
    end.column = static_cast<int>(fAt - fLineStart) + 1;
    return end;
}

std::vector<Token> lexProtected(const corvex_standin::interp::DecodedProtectedFile& decoded) {
    std::vector<Token> tokens;
    tokens.reserve(decoded.items.size() + 1);
    int line = 1, column = 1;
    // Every line end is stored as the code of blanks: line ends are what the stream keeps.
    constexpr std::uint32_t kStoredLine = 103;
    for (const auto& item : decoded.items) {
        Token k;
        k.line = line;
        k.column = column++;
        if (item.code == kStoredLine) {
            k.code = MTOK::Newline;
            tokens.push_back(k);
            ++line;
            column = 1;
            continue;
        }
        k.code = item.code;
        if (item.table >= 0) {
            const std::string& t = decoded.textOf(item);
            k.text = item.code == MTOK::String || item.code == MTOK::DoubleQuoted ? unquote(t) : t;
        } else if (item.code >= MTOK::KeywordFunction && item.code <= MTOK::KeywordGlobal) {
            k.text = kKeywords[item.code - MTOK::KeywordFunction];
        } else {
            k.text = fixedText(item.code);
        }
        tokens.push_back(std::move(k));
    }
    Token end;
    end.line = line;
    end.column = column;
    tokens.push_back(end);
    return tokens;
}

}  // namespace lang
}  // namespace interpi
