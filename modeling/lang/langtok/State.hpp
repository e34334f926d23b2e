// The tokenizer's whole context: twelve bytes that a caller may read, save and restore.
#ifndef DNVL_STATE_HPP
#define DNVL_STATE_HPP

#include <cstdint>

#include "lang/langtok/LangTokExport.hpp"

namespace dnvl {

// Where the text is.
enum CState : std::uint8_t {
    AT_BEGINNING = 0,  // nothing but comments and line ends seen yet
    IN_FILE = 1,
    IN_MODEL = 2,      // inside a component or domain
    IN_METHOD = 3      // inside a function of a model
};

// What was seen last.
enum LState : std::uint8_t {
    BEGIN_STMT = 0,
    DUAL_ARG = 1,    // inside command-syntax arguments
    SAW_INDXNM = 2,  // a name or a closing token that may be indexed
    SAW_EXPR = 3,    // a value
    SAW_OPER = 4,    // an operator or opening token: an operand is expected
    SAW_AT = 5,      // after "@"
    SAW_EQUALS = 6,  // after "="
    NORES = 7        // after "."; the next word is never a keyword
};

// The state of a command-syntax word list.
enum ListState : std::uint8_t { NO_LS = 0, F_LS = 1, V_LS = 2 };

struct LANGTOK_EXPORT State {
    enum Flag : std::uint8_t {
        AT_FLAG = 1,     // "@": inside the parameter list of an anonymous function
        CONTINUED = 2,   // "...": the statement continues on the next line
        LIST = 4,        // "list"
        ENDS = 8,        // "ENDs": the enclosing functions end with "end"
        BEGIN = 16       // "begin": at the start of a line
    };

    std::uint8_t cstate;
    std::uint8_t lstate;
    std::uint8_t indent;        // open blocks
    std::uint8_t inFunction;    // nesting count of functions closed by "end"
    std::uint8_t parenDepth;    // open parentheses, brackets and braces, at most 32
    std::uint8_t commentDepth;  // open block comments, at most 7
    std::uint8_t listState;
    std::uint8_t flags;
    // One bit per open level, the innermost in bit 0: 1 for a bracket or a brace used as an
    // array constructor, 0 for a parenthesis or a brace used as an index.
    std::uint32_t parenStack;

    static char const* lStateName(LState state);
    static char const* cStateName(CState state);
    static char const* listStateName(ListState state);

    // Writes the state as text ("SAW_OPER IN_FILE begin (=1  Stk=0x1 ") and a NUL into
    // buffer, which must hold 128 bytes; returns the position of the NUL.
    char* dump(char* buffer) const;

    // True when every field agrees.
    bool operator==(State const& other) const;
    bool operator!=(State const& other) const { return !(*this == other); }
};

static_assert(sizeof(State) == 12, "State is twelve bytes");

}  // namespace dnvl

#endif
