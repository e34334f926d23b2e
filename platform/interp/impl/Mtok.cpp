/*
 * Splits program text into tokens, one per call of next_token, without copying the text, which
 * must therefore outlive the scan. Each result packs the token's code into the low byte and its
 * length above it, and the position moves on by that length. Two pieces of state carry context
 * between calls: the last token that was not blank, and whether a blank came directly before. They
 * decide whether a quote transposes or opens a string, and whether a word is a field, a handle
 * name, a keyword or a plain name.
 */
#include <cstring>

#include "corvex/mtok.hpp"

namespace {

// The order matters: keywordCode adds a word's index here to KeywordFunction, so "end" has to stay
// at index 1 to get KeywordFunction + 1.
const char* const kKeywords[] = {"function", "end",    "if",        "elseif", "else",  "for",
                                 "while",    "switch", "case",      "otherwise", "return",
                                 "break",    "continue", "try",     "catch",  "global"};

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }

}  // namespace

MTOK::MTOK() { initialize_state(); }

void MTOK::initialize_state() {
    fText = nullptr;
    fLength = 0;
    fPosition = 0;
    fPrevious = End;
    fAfterBlank = false;
}

void MTOK::initialize(const char* text, std::size_t length, bool) {
    fText = text;
    // A null text counts as empty whatever length is passed.
    fLength = text ? length : 0;
    fPosition = 0;
    fPrevious = End;
    fAfterBlank = false;
}

// Returns 0 for a word that is no keyword, which next_token takes as the sign to go on to a plain
// name.
std::uint32_t MTOK::keywordCode(const char* text, std::size_t length) {
    for (std::uint32_t k = 0; k < sizeof kKeywords / sizeof kKeywords[0]; ++k)
        if (std::strlen(kKeywords[k]) == length && std::memcmp(kKeywords[k], text, length) == 0)
            return KeywordFunction + k;
    return 0;
}

std::uint32_t MTOK::token(std::uint32_t code, std::size_t length) {
    // An overlong token is cut at MaxTokenLength and reported as TooLong; the next call goes on
    // from the cut, inside the same text.
    if (length > MaxTokenLength) {
        code = TooLong;
        length = MaxTokenLength;
    }
    fPosition += length;
    fAfterBlank = code == Whitespace;
    // Blanks do not replace the previous token, so the word in "a. b" is still seen as following a
    // dot.
    if (code != Whitespace) fPrevious = code;
    // A three-character Number comes back as Number | 0x300.
    return code | static_cast<std::uint32_t>(length << 8);
}

// A quote right after a value (no blank between) transposes it; anywhere else it starts a
// string.
bool MTOK::transposeAllowed() const {
    // Inside brackets the blank decides: in "[a 'b']" the quote opens a string, whereas in "[a'
    // b]" it transposes a.
    if (fAfterBlank) return false;
    switch (fPrevious) {
    case Name: case Field: case HandleName: case Number: case RightParen: case RightBracket:
    case RightBrace: case Transpose: case DotTranspose: case KeywordEnd:
        return true;
    default:
        return false;
    }
}

// Digits with an optional fraction and exponent, and an imaginary unit; a dot that begins an
// element-wise operator is not part of the number.
std::size_t MTOK::scanNumber(std::size_t at) const {
    std::size_t p = at;
    while (p < fLength && isDigit(fText[p])) ++p;
    if (p < fLength && fText[p] == '.') {
        const char next = p + 1 < fLength ? fText[p + 1] : '\0';
        // "1.*x" gives the number "1" and then DotTimes, and "1..." gives "1" and then a
        // continuation. In "1.5" the dot belongs to the number.
        const bool operatorDot = next == '*' || next == '/' || next == '\\' || next == '^' ||
                                 next == '\'' || (next == '.' && p + 2 < fLength && fText[p + 2] == '.');
        if (!operatorDot) {
            ++p;
            while (p < fLength && isDigit(fText[p])) ++p;
        }
    }
    if (p < fLength && (fText[p] == 'e' || fText[p] == 'E' || fText[p] == 'd' || fText[p] == 'D')) {
        std::size_t q = p + 1;
        if (q < fLength && (fText[q] == '+' || fText[q] == '-')) ++q;
        // The exponent is taken only if a digit follows its optional sign: "1e-3" is one number,
        // but "1e+" ends after "1" and the e starts a name.
        if (q < fLength && isDigit(fText[q])) {
            while (q < fLength && isDigit(fText[q])) ++q;
            p = q;
        }
    }
    // The unit counts only when no name character follows, so "2i" is one number while "2if" stops
    // after "2".
    if (p < fLength && (fText[p] == 'i' || fText[p] == 'j') &&
        !(p + 1 < fLength && isNameChar(fText[p + 1])))
        ++p;
    return p - at;
}

// A quoted text from its opening quote: a doubled quote stands for one quote and does not end
// it; a line end does (then closed is false and the token stops before the line end).
std::size_t MTOK::scanQuoted(std::size_t at, char quote, bool& closed) const {
    std::size_t p = at + 1;
    closed = false;
    while (p < fLength) {
        const char c = fText[p];
        if (c == '\n' || c == '\r') break;
        if (c == quote) {
            // For 'it''s' the doubled quote is stepped over as a pair and the result is 7, both
            // outer quotes included.
            if (p + 1 < fLength && fText[p + 1] == quote) {
                p += 2;
                continue;
            }
            closed = true;
            ++p;
            break;
        }
        ++p;
    }
    return p - at;
}

std::uint32_t MTOK::next_token() {
    // The end leaves the state untouched, so further calls keep returning End.
    if (!fText || fPosition >= fLength) return End;
    const char* s = fText + fPosition;
    const std::size_t left = fLength - fPosition;
    const char c = s[0];
    const char c1 = left > 1 ? s[1] : '\0';
    const char c2 = left > 2 ? s[2] : '\0';

    if (c == '\n') return token(Newline, 1);
    if (c == '\r') return c1 == '\n' ? token(CrLf, 2) : token(CarriageReturn, 1);
    if (c == ' ' || c == '\t') {
        std::size_t n = 1;
        while (n < left && (s[n] == ' ' || s[n] == '\t')) ++n;
        return token(Whitespace, n);
    }
    if (c == '%') {
        std::size_t n = 1;
        while (n < left && s[n] != '\n' && s[n] != '\r') ++n;
        return token(Comment, n);
    }
    if (c == '.' && c1 == '.' && c2 == '.') {
        std::size_t n = 3;
        while (n < left && s[n] != '\n' && s[n] != '\r') ++n;
        // A continuation swallows its line end, be it CR, LF or both, so no newline token splits
        // the statement.
        if (n < left && s[n] == '\r') ++n;
        if (n < left && s[n] == '\n') ++n;
        return token(Continuation, n);
    }
    if (isLetter(c)) {
        std::size_t n = 1;
        while (n < left && isNameChar(s[n])) ++n;
        // Tested before the keywords, so that "s.end" yields a field and "@end" a handle name.
        if (fPrevious == Dot) return token(Field, n);
        if (fPrevious == At) return token(HandleName, n);
        if (std::uint32_t keyword = keywordCode(s, n)) return token(keyword, n);
        return token(Name, n);
    }
    // Must come before the dot operators below, or ".5" would be read as Dot followed by a number.
    if (isDigit(c) || (c == '.' && isDigit(c1))) return token(Number, scanNumber(fPosition));
    if (c == '\'') {
        if (transposeAllowed()) return token(Transpose, 1);
        bool closed = false;
        const std::size_t n = scanQuoted(fPosition, '\'', closed);
        return token(closed ? String : Unterminated, n);
    }
    if (c == '"') {
        bool closed = false;
        const std::size_t n = scanQuoted(fPosition, '"', closed);
        return token(closed ? DoubleQuoted : Unterminated, n);
    }
    if (c == '.') {
        switch (c1) {
        case '*': return token(DotTimes, 2);
        case '/': return token(DotDivide, 2);
        case '\\': return token(DotLeftDivide, 2);
        case '^': return token(DotPower, 2);
        case '\'': return token(DotTranspose, 2);
        default: return token(Dot, 1);
        }
    }
    switch (c) {
    case '+': return token(Plus, 1);
    case '-': return token(Minus, 1);
    case '*': return token(Times, 1);
    case '/': return token(Divide, 1);
    case '\\': return token(LeftDivide, 1);
    case '^': return token(Power, 1);
    case '=': return c1 == '=' ? token(Equal, 2) : token(Assign, 1);
    case '~': return c1 == '=' ? token(NotEqual, 2) : token(Not, 1);
    case '!': return c1 == '=' ? token(NotEqual, 2) : token(Bang, 1);
    case '<': return c1 == '=' ? token(LessEqual, 2) : token(Less, 1);
    case '>': return c1 == '=' ? token(GreaterEqual, 2) : token(Greater, 1);
    case '&': return c1 == '&' ? token(AndAnd, 2) : token(And, 1);
    case '|': return c1 == '|' ? token(OrOr, 2) : token(Or, 1);
    case '(': return token(LeftParen, 1);
    case ')': return token(RightParen, 1);
    case '[': return token(LeftBracket, 1);
    case ']': return token(RightBracket, 1);
    case '{': return token(LeftBrace, 1);
    case '}': return token(RightBrace, 1);
    case ',': return token(Comma, 1);
    case ';': return token(Semicolon, 1);
    case ':': return token(Colon, 1);
    case '@': return token(At, 1);
    default: return token(Unknown, 1);
    }
}
