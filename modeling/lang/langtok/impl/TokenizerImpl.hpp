// The tokenizer: a scanner that cuts one to three tokens at a time into a small ring, and the
// state transitions applied to each token as it is handed out, so that the scanner always
// sees the state of every token before the one it scans.
#ifndef DNVL_TOKENIZERIMPL_HPP
#define DNVL_TOKENIZERIMPL_HPP

#include "coreutil/String.hpp"
#include "lang/langtok/Tokenizer.hpp"

namespace dnvl {

class TokenizerImpl : public Tokenizer {
public:
    TokenizerImpl();
    ~TokenizerImpl() override;

    int tokenize(LexToken* out, int capacity, State& state, unsigned char const* buffer,
                 unsigned long length, bool* complete) override;
    void setBuffer(unsigned char const* buffer, unsigned long length, bool endLine) override;
    LexToken nextToken() override;
    void setState(State const& state) override { fState = state; }
    State& getState() override { return fState; }
    void setExpressionState() override;
    void setBracketExpressionState() override;
    unsigned long length() override { return fEnd; }
    unsigned char const* buffer() override { return fBuffer; }
    bool inBlockComment() override { return fState.commentDepth != 0; }
    LineColumn lineColumn(unsigned long offset) override;

private:
    static constexpr unsigned long kRingSize = 5;

    // ---- scanner
    void scan();
    void scanBlockCommentLine();
    void scanDual();
    void scanNormal();
    void scanWord();
    void scanNumber();
    void scanQuote();
    void scanComment();
    void scanNul();
    // A comment and its line end, or a run of blanks (then true).
    bool scanCommentOrBlanks();
    void scanContinuation();
    void scanToLineEnd(Kind kind);

    void push(unsigned long length, Kind kind, bool fromDual = false);
    void pushLineEnd(unsigned long length);

    unsigned int classAt(unsigned long pos) const { return pos < fEnd ? char_class(fBuffer[pos]) : ~0u; }
    bool byteIs(unsigned long pos, char c) const {
        return pos < fEnd && fBuffer[pos] == static_cast<unsigned char>(c);
    }
    bool isLineEnd(unsigned long pos) const { return classAt(pos) == 27; }
    bool isBlank(unsigned long pos) const { return classAt(pos) == 31; }
    unsigned long lineEndLength(unsigned long pos) const;
    unsigned long endOfLine(unsigned long pos) const;  // the first line-end byte or the end
    unsigned long skipBlanks(unsigned long pos) const;
    // The line at pos is "%" and second, with nothing but blanks around them.
    bool isMarkerLine(unsigned long pos, char second) const;
    bool startsElement(unsigned long pos) const;
    bool innermostIsBracket() const {
        return fState.parenDepth > 0 && (fState.parenStack & 1u);
    }
    bool innermostIsParen() const {
        return fState.parenDepth > 0 && !(fState.parenStack & 1u);
    }

    // ---- transitions
    void apply(LexToken const& token, bool fromDual);
    void clearNesting() {
        fState.parenDepth = 0;
        fState.parenStack = 0;
    }
    void statementEnd() {
        fState.lstate = fState.cstate == IN_MODEL ? SAW_OPER : BEGIN_STMT;
    }
    void updateProgress(Kind kind);

    void buildLineIndex();

    State fState;
    unsigned long fPosition = 0;
    unsigned long fEnd = 0;       // lowered to a final NUL when the scanner meets it
    unsigned long fLength = 0;    // the whole buffer, for lineColumn
    unsigned long fTokenStart = 0;
    unsigned char const* fBuffer = nullptr;
    unsigned int fProgress = 0;
    bool fEndLine = false;
    LexToken fRing[kRingSize];
    bool fRingFromDual[kRingSize];
    unsigned long fRingIndex = 0;
    unsigned long fRingCount = 0;
    // Start offset of every line, built on the first lineColumn of a buffer.
    pmu::vector<unsigned long> fLineStarts;
    bool fLineIndexBuilt = false;
};

}  // namespace dnvl

#endif
