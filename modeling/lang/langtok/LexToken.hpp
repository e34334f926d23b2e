// One token as the tokenizer delivers it: its length and kind. Positions follow from adding
// up the lengths from the start of the buffer.
#ifndef DNVL_LEXTOKEN_HPP
#define DNVL_LEXTOKEN_HPP

#include "lang/langtok/Kind.hpp"
#include "lang/langtok/LangTokExport.hpp"

namespace dnvl {

struct LANGTOK_EXPORT LexToken {
    unsigned long length;
    Kind kind;

    // Length 0, kind EMPTY.
    static LexToken const INVALID_TOKEN;

    // Writes the kind's name, " (", the length and " ) " ("FLOAT (3 ) ") and a NUL into
    // buffer, which must hold 32 bytes; returns the position of the NUL.
    char* dump(char* buffer) const;
};

}  // namespace dnvl

#endif
