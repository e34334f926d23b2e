// The host's language tokenizer, as the protected-file writer uses it: started on a text, it
// hands out one token after the other, without gaps, each as its code (bits 0-6) and its
// length in bytes (bits 8 and up); 0 at the end.
#ifndef CORVEX_MTOK_HPP
#define CORVEX_MTOK_HPP

#include <cstddef>
#include <cstdint>

#include "corvex/interp_export.h"

class INTERP_EXPORT MTOK {
public:
    // Token codes.
    enum Code : std::uint32_t {
        End = 0,
        Plus = 1, Minus = 2, Times = 3, Divide = 4, LeftDivide = 5, Power = 6,
        DotTimes = 7, DotDivide = 8, DotLeftDivide = 9, DotPower = 10,
        Transpose = 11, DotTranspose = 12, Equal = 13,
        Unknown = 14,       // a byte that starts no token
        NotEqual = 15, Less = 16,
        Unterminated = 17,  // a string not closed before the end of its line
        TooLong = 18,       // a piece of a token longer than MaxTokenLength bytes
        LessEqual = 20, Greater = 21, GreaterEqual = 22, And = 23, Or = 25,
        AndAnd = 28, OrOr = 30, Not = 31, Assign = 32, Bang = 33,
        Name = 40,          // an identifier that is no keyword
        Field = 42,         // an identifier right after '.'
        Number = 43,
        String = 44,        // '...' with '' standing for one quote
        DoubleQuoted = 45,  // "..." with "" standing for one quote
        HandleName = 46,    // an identifier right after '@'
        LeftParen = 50, RightParen = 51, LeftBracket = 52, RightBracket = 53,
        LeftBrace = 54, RightBrace = 55, Comma = 56, Semicolon = 57,
        Colon = 60, Dot = 61, At = 62,
        // keywords, in this order from 80: function end if elseif else for while switch case
        // otherwise return break continue try catch global
        KeywordFunction = 80, KeywordEnd = 81, KeywordGlobal = 95,
        Newline = 102,      // "\n"
        Whitespace = 103,   // a run of blanks and tabs
        Comment = 105,      // '%' up to the end of the line (the newline not included)
        CrLf = 106,         // "\r\n"
        CarriageReturn = 107,
        Continuation = 111  // "..." up to and including the end of the line
    };
    static constexpr std::size_t MaxTokenLength = 0xFFFFFF;

    MTOK();
    // Forgets any text.
    void initialize_state();
    // Starts on length bytes of text (not copied; they must outlive the tokenizer). The flag
    // is the host's command-syntax switch; this tokenizer reads every text the same way.
    void initialize(const char* text, std::size_t length, bool commandSyntax);
    // The next token as code | (length << 8); 0 at the end of the text.
    std::uint32_t next_token();

    // The code of a keyword, or 0 for a text that is none.
    static std::uint32_t keywordCode(const char* text, std::size_t length);

private:
    std::uint32_t token(std::uint32_t code, std::size_t length);
    std::size_t scanNumber(std::size_t at) const;
    std::size_t scanQuoted(std::size_t at, char quote, bool& closed) const;
    bool transposeAllowed() const;

    const char* fText;
    std::size_t fLength;
    std::size_t fPosition;
    std::uint32_t fPrevious;  // code of the previous token other than blanks, End at the start
    bool fAfterBlank;         // the previous token was a run of blanks
};

#endif
