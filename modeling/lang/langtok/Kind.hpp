// Token kinds of the tokenizer, the reserved words and the character classes of the bytes.
#ifndef DNVL_KIND_HPP
#define DNVL_KIND_HPP

#include "lang/langtok/LangTokExport.hpp"

namespace dnvl {

// 1 to 33 keywords; 34 to 39 identifiers, the word end used as an index (EEND), numbers,
// strings and command-syntax words; 40 to 82 punctuation and operators; 83 to 86 line ends
// (plain, inside brackets or after a continuation, after a continuation, empty at the end
// of the input); 87 to 92 comments; 93 and 94 "..." and ".."; 95 to 106 white space and
// errors.
enum Kind : unsigned int {
    EMPTY, FUNCTION, NESTED, IF, SWITCH, TRY, WHILE, FOR, END, ELSE, ELSEIF, BREAK, RETURN,
    WHEN, ELSEWHEN, GLOBAL, PERSISTENT, CATCH, CONTINUE, CASE, OTHERWISE, DDOMAIN, COMPONENT,
    PARAMETERS, VARIABLES, NODES, INPUTS, OUTPUTS, COMPONENTS, THROUGHS, EQUATION, DER, TIME,
    PRE, ID, EEND, INT, FLOAT, STRING, DUAL, BANG, QUEST, SEMI, COMMA, LP, RP, LB, RB, LC, RC,
    TRANS, DOTTRANS, NOT, AT, DOLLAR, BACKQUOTE, DOUBLEQUOTE, SHARP, PLUS, MINUS, MUL, DIV,
    LDIV, EXP, COLON, DOT, DOTMUL, DOTDIV, DOTLDIV, DOTEXP, AND, OR, ANDAND, OROR, LT, GT, LE,
    GE, EQ, NE, EQUALS, CNE, ARROW, EOL, SEOL, CEOL, IEOL, COMMENT, BLKSTART, BLKCOM, BLKEND,
    CPAD, PRAGMA, DOTDOTDOT, DOTDOT, DEEP_NEST, DEEP_STMT, WHITE, NEGERR, SEMERR, EOLERR,
    UNTERM, BADCHAR, DEEP_PAREN, FP_ERR, RES_ERR, DEEP_COM
};

constexpr unsigned int KIND_COUNT = DEEP_COM + 1;  // 107
// The result of reserved_word for a text that is no keyword.
constexpr unsigned int NO_KIND = 0xFFFFFFFFu;

// The kind's name ("EMPTY" ... "DEEP_COM"); "" for a value outside the kinds.
LANGTOK_EXPORT char const* kind_name(Kind kind);
// True for the keyword kinds 1 to 33.
LANGTOK_EXPORT bool is_reserved_word(Kind kind);
// The kind whose keyword text is exactly the length bytes at text (not NUL-terminated), or
// NO_KIND. "function" always gives FUNCTION.
LANGTOK_EXPORT unsigned int reserved_word(char const* text, unsigned long length);
// The class number of a byte: 0 for bytes of no class, 1 letters, 2 digits, 3 "_", ...,
// 27 line ends, 29 "%" and NUL, 31 tab and space, 37 the byte 0x1A.
LANGTOK_EXPORT unsigned int char_class(unsigned char byte);

}  // namespace dnvl

#endif
