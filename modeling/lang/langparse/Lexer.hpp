// The lexer: between the tokenizer and the parser. It turns the tokenizer's kinds into parser
// token ids, skips white space, hands comments to two optional receivers instead of to the
// parser, interns identifier and keyword texts, cuts names at 63 characters with a warning,
// and turns byte positions into lines and columns. A NUL byte anywhere in the text but at its
// very end reaches the parser as a bad character at that byte.
#ifndef DNVL_LEXER_HPP
#define DNVL_LEXER_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "lang/langparse/LangParseExport.hpp"
#include "lang/langparse/MTokenId.hpp"
#include "lang/langparse/MarkupListener.hpp"
#include "lang/langparse/StringTable.hpp"
#include "lang/langutil/LineColumn.hpp"

namespace dnvl {

class Tokenizer;

// What a buffer is parsed as.
enum ParserGoal : int {
    GOAL_FILE = 0,        // a whole language file
    GOAL_STATEMENTS = 1,
    GOAL_EXPRESSION = 2,
    GOAL_ARRAY_BODY = 3
};

// The token record the lexer hands to the parser.
struct _M_token {
    // The token's first byte in the buffer, or the interned NUL-terminated copy for names
    // and keywords.
    char const* text;
    unsigned long start;   // byte offset in the buffer
    unsigned long length;
    MTokenId::Value id;
};

// Receives every comment the lexer skips: its text (not NUL-terminated), length, token id
// and start offset.
using CommentFunction = void (*)(void* data, unsigned char const* text, unsigned long length,
                                 unsigned short id, unsigned long start);

class LANGPARSE_EXPORT Lexer : public pmu::AllocatorBase {
public:
    // Names longer than this are cut, with the warning "dnvl:lex:warnings:MaxNameLengthExceeded".
    static constexpr unsigned long MAX_NAME_LENGTH = 63;

    // listener (not owned, may be null) receives the text of every comment.
    explicit Lexer(MarkupListener* listener);
    virtual ~Lexer();
    Lexer(Lexer const&) = delete;
    Lexer& operator=(Lexer const&) = delete;

    // Starts a buffer, which must outlive every token taken from it; file (not owned) names
    // it in messages.
    void reset_buffer(unsigned char const* buffer, unsigned long length, char const* file);
    // reset_buffer, then the tokenizer's start state for the goal.
    void set_buffer(unsigned char const* buffer, unsigned long length, char const* file,
                    ParserGoal goal);
    // An expression (goal 2) and an array body (goal 3) start in an expression context.
    void initial_lstate(ParserGoal goal);
    // The next token for the parser; EOI at the end of the buffer.
    void next_token(_M_token* out);

    // The comment callback; setting it switches comments on.
    void set_comment_fcn(CommentFunction fcn, void* data);
    void suspend_comment_fcn();
    void resume_comment_fcn();
    void clear_comment_fcn();

    // The token id's name ("YYEOI" ... "INVISIBLECOMMA"); "????" outside the ids.
    static char const* tokname(int id);
    unsigned char const* buf() const;
    char const* file() const { return fFile; }
    // Zero-based line and column of a byte offset of the buffer.
    LineColumn lineColumn(unsigned long position) const;
    // The statement continues on the next line.
    bool is_continued() const;
    // A parenthesis, bracket or brace is open.
    bool are_parens_unbal() const;

    // Whether the NUL-terminated text is a keyword.
    static bool is_keyword(char const* text);
    static bool is_keyword_in_class(char const* text);
    static bool isReservedKeyword(MTokenId::Value id);

    // The location message "dnvl:utility:FileLineColumn" of an offset: the file, the line and
    // the column, counted from 1 like the locations of the language's errors.
    pmu::string fileLineColumnMessage(unsigned long position) const;
    // Prints the tokenizer's state through the host's print service.
    void dump_state() const;

    // Replaces the tokenizer (the lexer owns the new one and deletes the old one). The next
    // reset_buffer hands the buffer to it. For token streams that are not text, such as the
    // scripted streams of tests.
    void use_tokenizer(Tokenizer* tokenizer);

protected:
    // Starts the current buffer again from its first byte.
    void restart() { reset_buffer(buf(), fLength, fFile); }
    // The interned copy of text in the lexer's string table.
    char const* intern(char const* text) { return fNames.add(text); }
    Tokenizer* tokenizer() const { return fTokenizer; }

private:
    void uniquify(_M_token& token);
    unsigned char const* nulIn(_M_token const& token) const;

    bool fCommentsOn = false;
    char const* fFile = nullptr;
    Tokenizer* fTokenizer;
    unsigned long fPosition = 0;
    unsigned long fLength = 0;
    bool fIncompleteReported = false;
    CommentFunction fCommentFcn = nullptr;
    void* fCommentData = nullptr;
    StringTable fNames;
    MarkupListener* fListener;
};

LANGPARSE_EXPORT bool mps_is_valid_M_id(Lexer* lexer, unsigned char const* text);
LANGPARSE_EXPORT bool mps_is_valid_M_id(Lexer* lexer, unsigned char const* text,
                                        unsigned long length);

}  // namespace dnvl

#endif
