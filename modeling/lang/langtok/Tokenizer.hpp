// The tokenizer of the language: cuts a buffer into LexTokens whose lengths add up to the
// whole buffer, carrying a State through it that decides what a character means in context.
// It never throws: problems become error kinds in the token stream.
#ifndef DNVL_TOKENIZER_HPP
#define DNVL_TOKENIZER_HPP

#include "coreutil/Allocate.hpp"
#include "lang/langtok/LangTokExport.hpp"
#include "lang/langtok/LexToken.hpp"
#include "lang/langtok/State.hpp"
#include "lang/langutil/LineColumn.hpp"

namespace dnvl {

class LANGTOK_EXPORT Tokenizer : public pmu::AllocatorBase {
public:
    // A tokenizer with the flag "begin" set, no buffer and no pending tokens.
    static Tokenizer* create();

    virtual ~Tokenizer();

    // Batch form: tokenizes buffer from state (read and written back) with an empty line end
    // at the end, storing at most capacity - 3 tokens into out. *complete (when not null)
    // becomes true when a statement with content was seen. Returns the token count, or -1
    // when the buffer does not end at the start of a line.
    virtual int tokenize(LexToken* out, int capacity, State& state, unsigned char const* buffer,
                         unsigned long length, bool* complete) = 0;
    // Starts a new buffer, which must outlive the scan: the state becomes all zero with the
    // flag "begin". With endLine the end of a buffer that does not end at a line start gives
    // one empty line end.
    virtual void setBuffer(unsigned char const* buffer, unsigned long length, bool endLine) = 0;
    // The next token; length 0 and kind EMPTY at the end of the buffer.
    virtual LexToken nextToken() = 0;
    virtual void setState(State const& state) = 0;
    virtual State& getState() = 0;
    // The text is read as an expression: cstate IN_FILE, lstate SAW_OPER, nothing else set.
    virtual void setExpressionState() = 0;
    // As setExpressionState, inside one pair of brackets.
    virtual void setBracketExpressionState() = 0;
    // The current end of the buffer.
    virtual unsigned long length() = 0;
    virtual unsigned char const* buffer() = 0;
    virtual bool inBlockComment() = 0;
    // Zero-based line and column of a byte offset: a line feed, a carriage return and a
    // carriage return followed by a line feed end a line. An offset past the end counts on
    // in the last line.
    virtual LineColumn lineColumn(unsigned long offset) = 0;

    // True when reserved_word gives a keyword for the text.
    static bool isReservedWord(unsigned char const* text, unsigned long length);
    // True for a letter followed by letters, digits and underscores.
    static bool isKqId(unsigned char const* text, unsigned long length);
};

}  // namespace dnvl

#endif
