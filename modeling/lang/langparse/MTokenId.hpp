// The parser's token ids, as the lexer hands them over.
#ifndef DNVL_MTOKENID_HPP
#define DNVL_MTOKENID_HPP

#include "lang/langparse/LangParseExport.hpp"

namespace dnvl {

class LANGPARSE_EXPORT MTokenId {
public:
    enum Value : unsigned short {
        YYEOI, error, FILE_LINE_COLUMN, EOI, SOI, EMPTYTOKEN, PLUS, MINUS, MUL, DOTMUL, DIV,
        DOTDIV, LDIV, DOTLDIV, EXP, DOTEXP, TRANS, DOTTRANS, LT, LE, GT, GE, EQ, NE, CNE, AND,
        ANDAND, OR, OROR, NOT, LB, RB, LP, RP, LC, RC, EQUALS, DOT, COMMA, SEMI, COLON, AT,
        BANG, ID, NUMBER, STRING, QUEST, BREAK, CASE, CATCH, ELSE, ELSEIF, END, FOR,
        FUNCTION_TOKEN, GLOBAL, IF, OTHERWISE, PERSISTENT, RETURN, SWITCH, TRY, WHILE, DDOMAIN,
        COMPONENT, PARAMETERS, VARIABLES, NODES, INPUTS, OUTPUTS, COMPONENTS, THROUGHS,
        EQUATION, DER, TIME, CONTINUE, EEND, NESTED, EOL, COMMENT, DOTDOTDOT, BLOCK_COMMENT,
        CODEPAD_COMMENT, MARKUP_COMMENT, KQOK_COMMENT, DUAL, BAD_NUMBER, UNTERM,
        INCOMPLETE_COMMENT, BAD_CHAR, BAD_DOTDOTDOT, INTERNAL_ERROR, DEEP_PAREN, WHITE, EOLERR,
        SEMERR, NEGERR, DEEP_NEST, DEEP_STMT, DEEP_COM, STMTDO, EXPDO, ARRDO, OLDFUN,
        INVISIBLECOMMA
    };
    static constexpr unsigned int COUNT = INVISIBLECOMMA + 1;  // 105
    static constexpr unsigned int NONE = 0xFFFFFFFFu;

    // COMPONENT 0 (component), DDOMAIN 1 (domain), NONE for every other id.
    static unsigned int modelType(Value id);
    // VARIABLES 0, THROUGHS 1, PARAMETERS 2, INPUTS 3, OUTPUTS 4, NODES 5 (the member kinds),
    // NONE for every other id, COMPONENTS included.
    static unsigned int memberType(Value id);
};

}  // namespace dnvl

#endif
