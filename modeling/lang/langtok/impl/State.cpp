/*
 * Turns a State into readable text and compares two of them. dump builds its line by passing a
 * write position from one append helper to the next, and prints most fields only when they are not
 * zero.
 */
#include <cstdio>
#include <cstring>

#include "lang/langtok/State.hpp"

namespace dnvl {

namespace {
// Copies without the NUL and returns the position after the text, so calls can be chained; dump
// writes the final NUL itself.
char* append(char* p, char const* s) {
    std::size_t n = std::strlen(s);
    std::memcpy(p, s, n);
    return p + n;
}
// sprintf returns the count without its NUL, so the next append overwrites that NUL.
char* appendNumber(char* p, char const* prefix, unsigned long value, bool hex) {
    p = append(p, prefix);
    return p + std::sprintf(p, hex ? "%lX " : "%lu ", value);
}
}  // namespace

char const* State::lStateName(LState state) {
    static char const* const names[] = {"BEGIN_STMT", "DUAL_ARG", "SAW_INDXNM", "SAW_EXPR",
                                        "SAW_OPER",   "SAW_AT",   "SAW_EQUALS", "NORES"};
    // dump casts raw bytes to the enum, so a value outside the names is possible and gives "".
    return state < 8 ? names[state] : "";
}

char const* State::cStateName(CState state) {
    static char const* const names[] = {"AT_BEGINNING", "IN_FILE", "IN_MODEL", "IN_METHOD"};
    return state < 4 ? names[state] : "";
}

char const* State::listStateName(ListState state) {
    static char const* const names[] = {"NO_LS", "F_LS", "V_LS"};
    return state < 3 ? names[state] : "";
}

// A state with nothing but the begin flag set gives "BEGIN_STMT AT_BEGINNING begin".
char* State::dump(char* buffer) const {
    char* p = buffer;
    p = append(p, lStateName(static_cast<LState>(lstate)));
    *p++ = ' ';
    p = append(p, cStateName(static_cast<CState>(cstate)));
    if (flags & AT_FLAG) p = append(p, " @");
    if (flags & CONTINUED) p = append(p, " ...");
    if (flags & LIST) p = append(p, " list");
    if (flags & BEGIN) p = append(p, " begin");
    if (flags & ENDS) p = append(p, " ENDs");
    if (listState != NO_LS) p = append(p, listStateName(static_cast<ListState>(listState)));
    if (inFunction) p = appendNumber(p, " InFun=0x", inFunction, false);
    // The stack has a meaning only for open levels, so it is printed together with the depth.
    // Inside "[f(" the depth is 2 and the stack is binary 10, printed as 0x2.
    if (parenDepth) {
        p = appendNumber(p, " (=", parenDepth, false);
        p = appendNumber(p, " Stk=0x", parenStack, true);
    }
    if (commentDepth) p = appendNumber(p, " Com=", commentDepth, false);
    if (indent) p = appendNumber(p, " Indent=", indent, false);
    *p = '\0';
    return p;
}

// Compares field by field, so a new field has to be added here as well.
bool State::operator==(State const& o) const {
    return cstate == o.cstate && lstate == o.lstate && indent == o.indent &&
           inFunction == o.inFunction && parenDepth == o.parenDepth &&
           commentDepth == o.commentDepth && listState == o.listState && flags == o.flags &&
           parenStack == o.parenStack;
}

}  // namespace dnvl
