/*
 * Turns source text into the tokens a parser consumes. A Tokenizer cuts the text into kinds and
 * lengths, a table built once maps each kind to a parser id, and next_token adds up the lengths to
 * place each token, drops white space, hands comments to the registered callback and listener, and
 * returns the rest. Names and keywords are swapped for pointers into a string table that lives
 * with the lexer. A buffer has to be set before tokens are asked for, since the position, length
 * and file name used here are filled in at that point.
 */
#include "lang/langparse/Lexer.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "coreutil/MessageTable.hpp"
#include "coreutil/Warning.hpp"
#include "coreutil/pmu.h"
#include "lang/langtok/Tokenizer.hpp"

namespace dnvl {

namespace {

// The position of a name is its token id, so the order must follow the MTokenId values. The names
// are also compared with the tokenizer's kind names in kindTable, so respelling one can change how
// a kind is mapped, not just what tokname prints. An entry left out would leave a null pointer at
// the end for strcmp to read.
char const* const kTokenNames[MTokenId::COUNT] = {
    "YYEOI", "error", "FILE_LINE_COLUMN", "EOI", "SOI", "EMPTYTOKEN", "PLUS", "MINUS", "MUL",
    "DOTMUL", "DIV", "DOTDIV", "LDIV", "DOTLDIV", "EXP", "DOTEXP", "TRANS", "DOTTRANS", "LT",
    "LE", "GT", "GE", "EQ", "NE", "CNE", "AND", "ANDAND", "OR", "OROR", "NOT", "LB", "RB", "LP",
    "RP", "LC", "RC", "EQUALS", "DOT", "COMMA", "SEMI", "COLON", "AT", "BANG", "ID", "NUMBER",
    "STRING", "QUEST", "BREAK", "CASE", "CATCH", "ELSE", "ELSEIF", "END", "FOR",
    "FUNCTION_TOKEN", "GLOBAL", "IF", "OTHERWISE", "PERSISTENT", "RETURN", "SWITCH", "TRY",
    "WHILE", "DDOMAIN", "COMPONENT", "PARAMETERS", "VARIABLES", "NODES", "INPUTS", "OUTPUTS",
    "COMPONENTS", "THROUGHS", "EQUATION", "DER", "TIME", "CONTINUE", "EEND", "NESTED", "EOL",
    "COMMENT", "DOTDOTDOT", "BLOCK_COMMENT", "CODEPAD_COMMENT", "MARKUP_COMMENT",
    "KQOK_COMMENT", "DUAL", "BAD_NUMBER", "UNTERM", "INCOMPLETE_COMMENT", "BAD_CHAR",
    "BAD_DOTDOTDOT", "INTERNAL_ERROR", "DEEP_PAREN", "WHITE", "EOLERR", "SEMERR", "NEGERR",
    "DEEP_NEST", "DEEP_STMT", "DEEP_COM", "STMTDO", "EXPDO", "ARRDO", "OLDFUN",
    "INVISIBLECOMMA"};

using T = MTokenId;

// The parser token id of every tokenizer kind.
struct KindTable {
    T::Value id[KIND_COUNT];
};

// Built on the first call and shared afterwards. Three passes fill it, each overruling the one
// before: match by name, then the fixed pairs, then the kinds forced to INTERNAL_ERROR.
KindTable const& kindTable() {
    static KindTable const table = [] {
        KindTable t{};
        for (unsigned int k = 0; k < KIND_COUNT; ++k) {
            // The id of the same name, else INTERNAL_ERROR.
            t.id[k] = T::INTERNAL_ERROR;
            char const* name = kind_name(static_cast<Kind>(k));
            for (unsigned int i = 0; i < T::COUNT; ++i)
                if (std::strcmp(kTokenNames[i], name) == 0) t.id[k] = static_cast<T::Value>(i);
        }
        struct Fixed {
            Kind kind;
            T::Value id;
        };
        // Pairs that a name match can't supply or must not decide. Several kinds may fold into one
        // id: INT and FLOAT both become NUMBER, and NESTED becomes FUNCTION_TOKEN just like
        // FUNCTION.
        static Fixed const fixed[] = {
            {EMPTY, T::EOI},          {FUNCTION, T::FUNCTION_TOKEN}, {NESTED, T::FUNCTION_TOKEN},
            {INT, T::NUMBER},         {FLOAT, T::NUMBER},            {FP_ERR, T::BAD_NUMBER},
            {SEOL, T::EOL},           {IEOL, T::WHITE},              {DOLLAR, T::BAD_CHAR},
            {BACKQUOTE, T::BAD_CHAR}, {DOUBLEQUOTE, T::BAD_CHAR},    {SHARP, T::BAD_CHAR},
            {BLKSTART, T::BLOCK_COMMENT}, {BLKCOM, T::BLOCK_COMMENT}, {BLKEND, T::BLOCK_COMMENT},
            {CPAD, T::CODEPAD_COMMENT}, {DOTDOT, T::BAD_DOTDOTDOT},  {EOLERR, T::EOLERR}};
        for (Fixed const& f : fixed) t.id[f.kind] = f.id;
        // Kinds the parser has no id for.
        for (Kind k : {WHEN, ELSEWHEN, PRE, ARROW, CEOL, PRAGMA, BADCHAR, RES_ERR})
            t.id[k] = T::INTERNAL_ERROR;
        return t;
    }();
    return table;
}

// The bound check keeps a kind outside the table from indexing past its end.
T::Value tok_convert(Kind kind) { return kind < KIND_COUNT ? kindTable().id[kind] : T::INTERNAL_ERROR; }

}  // namespace

MarkupListener::~MarkupListener() = default;

unsigned int MTokenId::modelType(Value id) {
    switch (id) {
    case COMPONENT:
        return 0;
    case DDOMAIN:
        return 1;
    default:
        return NONE;
    }
}

// The numbers don't follow the order of the token ids: PARAMETERS comes before VARIABLES in
// kTokenNames, yet gives 2 where VARIABLES gives 0. They can't be computed by subtracting ids.
unsigned int MTokenId::memberType(Value id) {
    switch (id) {
    case VARIABLES:
        return 0;
    case THROUGHS:
        return 1;
    case PARAMETERS:
        return 2;
    case INPUTS:
        return 3;
    case OUTPUTS:
        return 4;
    case NODES:
        return 5;
    default:
        return NONE;
    }
}

// Unlike add, this never stores the text: null means that it was not added before, or that the
// argument was null.
char const* StringTable::lookup(char const* text) const {
    if (!text) return nullptr;
    auto it = fTexts.find(pmu::string(text));
    return it == fTexts.end() ? nullptr : it->c_str();
}

// Adding a text twice returns the same pointer, so two results can be compared by address. The
// pointer stays good as long as the table keeps the entry.
char const* StringTable::add(char const* text) {
    if (!text) return nullptr;
    // Set nodes never move, so the stored characters stay where they are.
    return fTexts.insert(pmu::string(text)).first->c_str();
}

Lexer::Lexer(MarkupListener* listener) : fTokenizer(Tokenizer::create()), fListener(listener) {}

Lexer::~Lexer() { delete fTokenizer; }

// Takes ownership of the new tokenizer. Passing the current one is ignored, as it would otherwise
// be deleted and then kept. fLength and fPosition still describe the earlier text until
// reset_buffer runs.
void Lexer::use_tokenizer(Tokenizer* tokenizer) {
    if (!tokenizer || tokenizer == fTokenizer) return;
    delete fTokenizer;
    fTokenizer = tokenizer;
}

// Restarts the bookkeeping along with the tokenizer, because fPosition is only right if both begin
// at the first byte. A null buffer counts as length 0 whatever length was passed.
void Lexer::reset_buffer(unsigned char const* buffer, unsigned long length, char const* file) {
    fTokenizer->setBuffer(buffer, length, false);
    fLength = buffer ? length : 0;
    fFile = file;
    fPosition = 0;
    fIncompleteReported = false;
}

void Lexer::set_buffer(unsigned char const* buffer, unsigned long length, char const* file,
                       ParserGoal goal) {
    reset_buffer(buffer, length, file);
    initial_lstate(goal);
}

// Goals other than these two leave the tokenizer's state as it is.
void Lexer::initial_lstate(ParserGoal goal) {
    if (goal == GOAL_EXPRESSION) fTokenizer->setExpressionState();
    else if (goal == GOAL_ARRAY_BODY) fTokenizer->setBracketExpressionState();
}

// The first NUL byte of a token, a NUL that ends the buffer aside, or null.
unsigned char const* Lexer::nulIn(_M_token const& token) const {
    unsigned char const* const buffer = fTokenizer->buffer();
    if (!buffer || token.start >= fLength) return nullptr;
    unsigned long end = std::min(token.start + token.length, fLength);
    // With five bytes of which the last is NUL, a token at 3 of length 2 has its end moved from 5
    // to 4, so only byte 3 is searched.
    if (end == fLength && buffer[fLength - 1] == 0) --end;
    if (end <= token.start) return nullptr;
    return static_cast<unsigned char const*>(std::memchr(buffer + token.start, 0, end - token.start));
}

void Lexer::next_token(_M_token* out) {
    unsigned char const* const buffer = fTokenizer->buffer();
    for (;;) {
        LexToken const lt = fTokenizer->nextToken();
        // The token starts at fPosition, the sum of the lengths so far, so every path that skips a
        // token must add its length. The text points into the buffer and has no NUL after it.
        _M_token t{reinterpret_cast<char const*>(buffer ? buffer + fPosition : nullptr), fPosition,
                   lt.length, tok_convert(lt.kind)};
        if (t.id == T::DOTDOTDOT) {
            // The continuation, its comment and its line end are one comment.
            LexToken next = fTokenizer->nextToken();
            // For three dots, a comment of 4 bytes and a line end of 1, the length grows from 3 to
            // 7 to 8. The id stays DOTDOTDOT, which sends the whole run down the comment path
            // below.
            if (next.kind == COMMENT) {
                t.length += next.length;
                next = fTokenizer->nextToken();
            }
            t.length += next.length;
        }
        // A NUL is no character of the language, in a comment or a string either: the token
        // that holds one reaches the parser as a bad character at the NUL, which the parser
        // refuses there.
        if (unsigned char const* nul = nulIn(t)) {
            // This has to come before the white space and comment branches, which would skip the
            // token and the NUL with it. A token at 10 with a NUL at 12 is returned with start 12
            // and length 1.
            t.start = static_cast<unsigned long>(nul - buffer);
            t.text = reinterpret_cast<char const*>(nul);
            t.length = 1;
            t.id = T::BAD_CHAR;
            fPosition = t.start + 1;
            *out = t;
            return;
        }
        if (t.id == T::WHITE) {
            fPosition += t.length;
            continue;
        }
        // Kinds mapped to INTERNAL_ERROR also go this way, so the parser doesn't receive them as
        // tokens.
        if (t.id == T::COMMENT || t.id == T::BLOCK_COMMENT || t.id == T::CODEPAD_COMMENT ||
            t.id == T::KQOK_COMMENT || t.id == T::INTERNAL_ERROR || t.id == T::DOTDOTDOT) {
            if (fCommentsOn && fCommentFcn)
                fCommentFcn(fCommentData, reinterpret_cast<unsigned char const*>(t.text), t.length,
                            t.id, t.start);
            // The listener is told regardless of fCommentsOn, which governs the callback alone.
            if (fListener) {
                pmu::string text(t.text ? t.text : "", t.text ? t.length : 0);
                fListener->markup(text, fPosition);
            }
            fPosition += t.length;
            continue;
        }
        if (t.id == T::EOI) {
            // Text that ends inside a block comment yields one empty INCOMPLETE_COMMENT token,
            // placed before a closing NUL if there is one. The flag makes it a single report: the
            // next EOI passes through as EOI, so a caller reading until EOI can finish.
            if (!fIncompleteReported && fTokenizer->inBlockComment()) {
                unsigned long end = fLength;
                if (end > 0 && buffer && buffer[end - 1] == 0) --end;
                t.id = T::INCOMPLETE_COMMENT;
                fPosition = end;
                t.start = end;
                t.text = reinterpret_cast<char const*>(buffer ? buffer + end : nullptr);
                t.length = 0;
                fIncompleteReported = true;
                *out = t;
                return;
            }
        }
        // The position moves over the whole token, also when a long name is cut.
        fPosition += t.length;
        if (t.id == T::ID || t.id == T::EEND || isReservedKeyword(t.id)) uniquify(t);
        *out = t;
        return;
    }
}

// Replaces the token's text with the stored, NUL-terminated copy, so equal names share one
// pointer. Only text and length change; start still gives the place in the source. Names longer
// than MAX_NAME_LENGTH are cut with a warning, so two that differ only beyond that limit become
// the same name.
void Lexer::uniquify(_M_token& token) {
    char copy[MAX_NAME_LENGTH + 1];
    unsigned long n = token.length;
    if (n > MAX_NAME_LENGTH) {
        pmu::string const whole(token.text, token.length);
        pmu::string const cut(token.text, MAX_NAME_LENGTH);
        pmu::Warning::issueWarning("dnvl:lex:warnings:MaxNameLengthExceeded",
                                   fileLineColumnMessage(token.start), whole,
                                   pmu::string(std::to_string(MAX_NAME_LENGTH)), cut);
        n = MAX_NAME_LENGTH;
        token.length = n;
    }
    if (token.text) std::memcpy(copy, token.text, n);
    copy[n] = '\0';
    token.text = fNames.add(copy);
}

void Lexer::set_comment_fcn(CommentFunction fcn, void* data) {
    fCommentFcn = fcn;
    fCommentData = data;
    fCommentsOn = true;
}

// The callback and its data are kept, so resume_comment_fcn can switch them back on without
// registering again.
void Lexer::suspend_comment_fcn() { fCommentsOn = false; }

void Lexer::resume_comment_fcn() { fCommentsOn = true; }

void Lexer::clear_comment_fcn() {
    fCommentFcn = nullptr;
    fCommentData = nullptr;
    fCommentsOn = false;
}

// Takes a plain int, so negative and too large values are both tested before indexing.
char const* Lexer::tokname(int id) {
    return id >= 0 && static_cast<unsigned int>(id) < MTokenId::COUNT ? kTokenNames[id] : "????";
}

unsigned char const* Lexer::buf() const { return fTokenizer->buffer(); }

LineColumn Lexer::lineColumn(unsigned long position) const { return fTokenizer->lineColumn(position); }

bool Lexer::is_continued() const { return (fTokenizer->getState().flags & State::CONTINUED) != 0; }

bool Lexer::are_parens_unbal() const { return fTokenizer->getState().parenDepth != 0; }

bool Lexer::is_keyword(char const* text) {
    return text && Tokenizer::isReservedWord(reinterpret_cast<unsigned char const*>(text),
                                             std::strlen(text));
}

bool Lexer::is_keyword_in_class(char const* text) { return is_keyword(text); }

bool Lexer::isReservedKeyword(MTokenId::Value id) {
    static bool const* const table = [] {
        // Static storage starts out false, so ids that no kind maps to are not reserved.
        static bool reserved[MTokenId::COUNT];
        // Later kinds overwrite earlier ones, so INTERNAL_ERROR ends false.
        for (unsigned int k = 0; k < KIND_COUNT; ++k)
            reserved[tok_convert(static_cast<Kind>(k))] = is_reserved_word(static_cast<Kind>(k));
        return reserved;
    }();
    return id < MTokenId::COUNT && table[id];
}

pmu::string Lexer::fileLineColumnMessage(unsigned long position) const {
    LineColumn const lc = lineColumn(position);
    return pmu::MessageTable::get()->formatMessage(
        "dnvl:utility:FileLineColumn", pmu::string(fFile), pmu::string(std::to_string(lc.line() + 1)),
        pmu::string(std::to_string(lc.column() + 1)), pmu::string());
}

void Lexer::dump_state() const {
    char text[160];
    fTokenizer->getState().dump(text);
    pmu_printf("\n                   %s", text);
}

bool mps_is_valid_M_id(Lexer*, unsigned char const* text) {
    return text && Tokenizer::isKqId(text, std::strlen(reinterpret_cast<char const*>(text)));
}

// The length is given, so the text needs no closing NUL here, while the overload above measures it
// with strlen.
bool mps_is_valid_M_id(Lexer*, unsigned char const* text, unsigned long length) {
    return Tokenizer::isKqId(text, length);
}

}  // namespace dnvl
