/*
 * Cuts a buffer into tokens in two alternating steps. scan looks at the bytes at fPosition and the
 * current State, puts up to three tokens into a small ring and moves fPosition past them; apply
 * then carries each of these tokens into the State. The next scan relies on that State, so the
 * whole ring has to be applied before scan runs again, which both nextToken and tokenize ensure.
 * Errors and implied separators are tokens of length 0 placed before the real one, so the lengths
 * still add up to the text.
 */
#include "TokenizerImpl.hpp"

#include <algorithm>

namespace dnvl {

namespace {

// These have to agree with the numbers assigned in the class table of Kind.cpp.
constexpr unsigned int kLetter = 1, kDigit = 2, kUnderscore = 3, kLineEnd = 27, kPercent = 29,
                       kBlank = 31;
// parenStack holds one bit per open level in 32 bits, so a greater depth would push the outermost
// levels out of it.
constexpr std::uint8_t kMaxParenDepth = 32;
constexpr std::uint8_t kMaxCommentDepth = 7;
// A NESTED function raises indent and inFunction only while indent is below this value.
constexpr std::uint8_t kMaxIndent = 7;

bool isWordClass(unsigned int c) { return c == kLetter || c == kDigit || c == kUnderscore; }

}  // namespace

// The caller gets a plain pointer and has to delete it; the virtual destructor makes that work
// through the base class.
Tokenizer* Tokenizer::create() { return new TokenizerImpl(); }

Tokenizer::~Tokenizer() = default;

bool Tokenizer::isReservedWord(unsigned char const* text, unsigned long length) {
    unsigned int k = reserved_word(reinterpret_cast<char const*>(text), length);
    return k != NO_KIND && k != ID;
}

// Checks the spelling only, so a keyword such as "end" passes. A null or empty text, or one that
// starts with a digit or an underscore, fails.
bool Tokenizer::isKqId(unsigned char const* text, unsigned long length) {
    if (!text || length == 0 || char_class(text[0]) != kLetter) return false;
    for (unsigned long i = 1; i < length; ++i)
        if (!isWordClass(char_class(text[i]))) return false;
    return true;
}

TokenizerImpl::TokenizerImpl() : fState(), fRing(), fRingFromDual() {
    fState.flags = State::BEGIN;
}

TokenizerImpl::~TokenizerImpl() = default;

// Keeps the pointer without copying the bytes. Tokens still waiting in the ring and any state set
// before are dropped, so setState or setExpressionState has to be called after this, not before. A
// null buffer counts as empty whatever its length.
void TokenizerImpl::setBuffer(unsigned char const* buffer, unsigned long length, bool endLine) {
    fBuffer = buffer;
    fLength = buffer ? length : 0;
    fEnd = fLength;
    fPosition = 0;
    fTokenStart = 0;
    fProgress = 0;
    fRingIndex = fRingCount = 0;
    fState = State();
    fState.flags = State::BEGIN;
    fEndLine = endLine;
    fLineStarts.clear();
    // The line index belongs to the old buffer; lineColumn builds a new one when it is first
    // asked.
    fLineIndexBuilt = false;
}

// With the begin flag off, the first line is not tested for block comment or "%%" markers, and an
// operand is expected at once. The buffer and the position are left alone.
void TokenizerImpl::setExpressionState() {
    fState = State();
    fState.cstate = IN_FILE;
    fState.lstate = SAW_OPER;
}

// The set stack bit marks the level as a bracket, so a line end becomes SEOL and a blank between
// two elements yields a COMMA, just as if "[" had been read.
void TokenizerImpl::setBracketExpressionState() {
    setExpressionState();
    fState.parenDepth = 1;
    fState.parenStack = 1;
}

// Applies a token at the moment it is handed out, so the state a caller reads afterwards does not
// yet include later tokens of the same scan. At the end of the buffer scan leaves the ring empty,
// and further calls keep giving INVALID_TOKEN.
LexToken TokenizerImpl::nextToken() {
    if (fRingIndex >= fRingCount) {
        scan();
        if (fRingCount == 0) return LexToken::INVALID_TOKEN;
    }
    bool const fromDual = fRingFromDual[fRingIndex];
    LexToken const token = fRing[fRingIndex++];
    apply(token, fromDual);
    return token;
}

int TokenizerImpl::tokenize(LexToken* out, int capacity, State& state,
                            unsigned char const* buffer, unsigned long length, bool* complete) {
    setBuffer(buffer, length, true);
    // Has to follow setBuffer, which resets the state.
    fState = state;
    int count = 0;
    if (fLength == 0 && capacity > 3) {
        // An empty buffer is one empty line.
        pushLineEnd(0);
        for (unsigned long i = 0; i < fRingCount; ++i) {
            apply(fRing[i], false);
            out[count++] = fRing[i];
        }
        fRingIndex = fRingCount;
    }
    // One scan can add three tokens, so it starts only while more than three places are free. With
    // a capacity of 10 the last scan starts at a count of 6 at the latest and ends at 9 at most.
    while (fLength != 0 && count < capacity - 3) {
        scan();
        if (fRingCount == 0) break;
        for (unsigned long i = 0; i < fRingCount; ++i) {
            apply(fRing[i], fRingFromDual[i]);
            out[count++] = fRing[i];
        }
        fRingIndex = fRingCount;
    }
    // The state is written back even when the result is -1, so a caller that wants to retry with
    // more text has to keep its own copy of the earlier state.
    state = fState;
    // The value 2 means that content was seen and nothing raised the progress to 3; see
    // updateProgress.
    if (complete) *complete = fProgress == 2;
    return (fState.flags & State::BEGIN) ? count : -1;
}

// ---------------------------------------------------------------------------------------------
// Lines and columns

void TokenizerImpl::buildLineIndex() {
    fLineStarts.clear();
    fLineStarts.push_back(0);
    // For a carriage return and line feed pair the new line is recorded at the line feed, and
    // lineColumn corrects for that. The text "a\r\nb" gives the starts 0 and 2.
    for (unsigned long i = 0; i < fLength; ++i) {
        unsigned char c = fBuffer[i];
        // A line feed right after a carriage return belongs to the line end the carriage
        // return started.
        if (c == '\r' || (c == '\n' && !(i > 0 && fBuffer[i - 1] == '\r')))
            fLineStarts.push_back(i + 1);
    }
    fLineIndexBuilt = true;
}

LineColumn TokenizerImpl::lineColumn(unsigned long offset) {
    if (!fLineIndexBuilt) buildLineIndex();
    auto it = std::upper_bound(fLineStarts.begin(), fLineStarts.end(), offset);
    unsigned long const line = static_cast<unsigned long>(it - fLineStarts.begin()) - 1;
    unsigned long const start = fLineStarts[line];
    unsigned long column = offset - start;
    // Past the line feed of a carriage return and line feed the column restarts at 0.
    if (offset > start && start > 0 && start < fLength && fBuffer[start] == '\n' &&
        fBuffer[start - 1] == '\r')
        --column;
    return LineColumn(line, column);
}

// ---------------------------------------------------------------------------------------------
// Scanner

void TokenizerImpl::push(unsigned long length, Kind kind, bool fromDual) {
    if (fRingCount >= kRingSize) return;  // never more than three per scan
    fRing[fRingCount] = LexToken{length, kind};
    fRingFromDual[fRingCount] = fromDual;
    ++fRingCount;
}

// Chooses the line end by what is open. Outside of brackets it is a plain one and ends the
// statement; directly inside a bracket or an array brace it is SEOL, which only separates rows;
// directly inside a parenthesis it is an error, reported by an empty EOLERR before the plain line
// end. Length 0 stands for the end of the buffer.
void TokenizerImpl::pushLineEnd(unsigned long length) {
    if (fState.parenDepth == 0) {
        push(length, length == 0 ? IEOL : EOL);
    } else if (fState.parenStack & 1u) {
        push(length, SEOL);
    } else {
        push(0, EOLERR);
        push(length, length == 0 ? IEOL : EOL);
    }
    fPosition += length;
}

// A result of 0 means that there is no line end at pos; pushLineEnd takes that as an empty line
// end.
unsigned long TokenizerImpl::lineEndLength(unsigned long pos) const {
    if (!isLineEnd(pos)) return 0;
    return (fBuffer[pos] == '\r' && isLineEnd(pos + 1)) ? 2 : 1;
}

unsigned long TokenizerImpl::endOfLine(unsigned long pos) const {
    while (pos < fEnd && !isLineEnd(pos)) ++pos;
    return pos;
}

unsigned long TokenizerImpl::skipBlanks(unsigned long pos) const {
    while (isBlank(pos)) ++pos;
    return pos;
}

// Blanks may stand before and after the marker, but nothing else may share its line: "  %{  "
// opens a block comment, "%{ text" is an ordinary comment.
bool TokenizerImpl::isMarkerLine(unsigned long pos, char second) const {
    pos = skipBlanks(pos);
    if (!byteIs(pos, '%') || !byteIs(pos + 1, second)) return false;
    pos = skipBlanks(pos + 2);
    return pos >= fEnd || isLineEnd(pos);
}

// Decides whether a blank inside brackets separates two elements, judging by what follows it. In
// "[a -b]" the sign touches its operand, so there are two elements; in "[a - b]" it is a
// subtraction. In the same way "~b" starts an element and "~=" does not.
bool TokenizerImpl::startsElement(unsigned long pos) const {
    if (pos >= fEnd) return false;
    unsigned int const c = char_class(fBuffer[pos]);
    if (isWordClass(c)) return true;
    switch (fBuffer[pos]) {
    case '(':
    case '{':
    case '[':
    case '@':
    case '\'':
    case '?':
        return true;
    case '+':
    case '-':
        return !isBlank(pos + 1);
    case '.':
        return classAt(pos + 1) == kDigit;
    case '~':
        return !byteIs(pos + 1, '=');
    default:
        return false;
    }
}

void TokenizerImpl::scan() {
    fRingIndex = fRingCount = 0;
    for (;;) {
        fTokenStart = fPosition;
        if (fPosition >= fEnd) {
            // One empty line end closes an unfinished last line. Applying it sets the begin flag,
            // so the next scan comes here with the flag on, pushes nothing and ends the stream.
            if (fEndLine && !(fState.flags & State::BEGIN)) {
                pushLineEnd(0);
                fTokenStart = fEnd;
            }
            return;
        }
        // A NUL that is the buffer's last byte ends the buffer.
        if (fBuffer[fPosition] == 0 && fPosition + 1 == fEnd &&
            !((fState.flags & State::BEGIN) && fState.commentDepth > 0)) {
            // Only a single NUL is cut off: in "a\0\0" the first NUL becomes a BADCHAR and the
            // second one ends the buffer. On a block comment line a NUL is left to the comment.
            fEnd = fPosition;
            continue;
        }
        break;
    }
    if (fState.flags & State::BEGIN) {
        // Has to come before the other tests, since nothing but the two marker lines has a meaning
        // inside a block comment.
        if (fState.commentDepth > 0) {
            scanBlockCommentLine();
            return;
        }
        unsigned long const p = skipBlanks(fPosition);
        if (byteIs(p, '%') && byteIs(p + 1, '%') &&
            (p + 2 >= fEnd || isLineEnd(p + 2) || isBlank(p + 2))) {
            unsigned long const e = endOfLine(fPosition);
            // The line end is left for the next scan. Leading blanks are part of the token, since
            // the flag begin holds only at the very start of the line.
            push(e - fPosition, CPAD);
            fPosition = e;
            return;
        }
        if (isMarkerLine(fPosition, '{')) {
            unsigned long const e = endOfLine(fPosition);
            unsigned long const n = e - fPosition + lineEndLength(e);
            // Takes the line end along; apply sets the begin flag for this kind, so the next scan
            // starts on a fresh line.
            push(n, BLKSTART);
            fPosition += n;
            return;
        }
    }
    if (fState.lstate == DUAL_ARG) {
        scanDual();
        return;
    }
    // A continued line inside brackets separates elements.
    if ((fState.flags & State::BEGIN) && innermostIsBracket() &&
        (fState.flags & State::CONTINUED) &&
        (fState.lstate == SAW_INDXNM || fState.lstate == SAW_EXPR) && startsElement(fPosition)) {
        // Applying this COMMA clears the flags begin and continued and sets lstate to SAW_OPER, so
        // the next scan passes this test and reads the element at the same position. In "[a ...",
        // followed by a line "b]", it separates a and b. When the next line starts with blanks,
        // scanNormal adds the COMMA after them instead.
        push(0, COMMA);
        return;
    }
    scanNormal();
}

// Takes a whole line with its line end as one token. Nested markers are counted by apply, so the
// comment ends at the BLKEND that brings commentDepth back to 0. An opening marker at depth 7
// gives DEEP_COM.
void TokenizerImpl::scanBlockCommentLine() {
    unsigned long const e = endOfLine(fPosition);
    unsigned long const n = e - fPosition + lineEndLength(e);
    Kind kind = BLKCOM;
    if (isMarkerLine(fPosition, '{'))
        kind = fState.commentDepth >= kMaxCommentDepth ? DEEP_COM : BLKSTART;
    else if (isMarkerLine(fPosition, '}'))
        kind = BLKEND;
    push(n, kind);
    fPosition += n;
}

// The line end is a token of its own and goes through pushLineEnd, so a comment inside brackets is
// followed by SEOL and one inside a parenthesis by EOLERR and a line end.
void TokenizerImpl::scanToLineEnd(Kind kind) {
    unsigned long const e = endOfLine(fPosition);
    push(e - fPosition, kind);
    fPosition = e;
    pushLineEnd(lineEndLength(e));
}

// Whatever follows the dots on the line is a comment, even without "%". The line end is pushed
// directly rather than through pushLineEnd, since a continued statement may stop inside a
// parenthesis without an error. These are the three tokens that the ring and tokenize have to
// leave room for.
void TokenizerImpl::scanContinuation() {
    push(3, DOTDOTDOT);
    fPosition += 3;
    unsigned long const e = endOfLine(fPosition);
    if (e > fPosition) push(e - fPosition, COMMENT);
    fPosition = e;
    unsigned long const n = lineEndLength(e);
    push(n, CEOL);
    fPosition += n;
}

// Returns true for white space and false for a comment. scanNormal needs the difference, as only
// white space can separate elements. Callers have to handle a NUL before, because its class is
// that of "%".
bool TokenizerImpl::scanCommentOrBlanks() {
    if (char_class(fBuffer[fPosition]) == kPercent) {
        scanComment();
        return false;
    }
    unsigned long const e = skipBlanks(fPosition);
    push(e - fPosition, WHITE);
    fPosition = e;
    return true;
}

// A NUL inside the buffer is a byte the language does not know, not the start of a comment
// (its class is the comment's): one BADCHAR of its own, which the lexer refuses at that byte.
void TokenizerImpl::scanNul() {
    push(1, BADCHAR);
    fPosition += 1;
}

void TokenizerImpl::scanComment() {
    unsigned long const p = fPosition;
    Kind kind = COMMENT;
    if (byteIs(p, '%') && byteIs(p + 1, '#') && classAt(skipBlanks(p + 2)) == kLetter)
        kind = PRAGMA;
    scanToLineEnd(kind);
}

void TokenizerImpl::scanDual() {
    unsigned long const p = fPosition;
    unsigned char const c = fBuffer[p];
    unsigned int const cls = char_class(c);
    if (c == '.' && byteIs(p + 1, '.') && byteIs(p + 2, '.')) {
        scanContinuation();
        return;
    }
    if (c == ';' || c == ',') {
        // The mark for command syntax lets apply end the word list at this separator.
        push(1, c == ';' ? SEMI : COMMA, true);
        fPosition += 1;
        return;
    }
    if (cls == kLineEnd) {
        unsigned long const before = fRingCount;
        pushLineEnd(lineEndLength(p));
        // pushLineEnd may add two tokens, so each one that it pushed gets the mark.
        for (unsigned long i = before; i < fRingCount; ++i) fRingFromDual[i] = true;
        return;
    }
    if (c == 0) {
        scanNul();
        return;
    }
    if (cls == kPercent || cls == kBlank) {
        scanCommentOrBlanks();
        return;
    }
    // One argument word.
    unsigned long q = p;
    bool quoted = false;
    long nesting = 0;
    // The tests above have handled each byte that could stop this loop at once, so a word has at
    // least one byte and the scan moves on.
    while (q < fEnd) {
        unsigned char const b = fBuffer[q];
        if (char_class(b) == kLineEnd) break;
        if (quoted) {
            if (b == '\'') {
                // A doubled quote inside a quoted part stands for a quote and does not end it.
                if (byteIs(q + 1, '\'')) {
                    q += 2;
                    continue;
                }
                quoted = false;
            }
            ++q;
            continue;
        }
        if (b == '.' && byteIs(q + 1, '.') && byteIs(q + 2, '.')) break;
        if (b == ';' || b == '%') break;
        // Blanks and commas end a word only outside of brackets, so "f(a, b) c" is the two words
        // "f(a, b)" and "c". A semicolon or "%" outside quotes ends the word at any nesting.
        if (nesting == 0 && (char_class(b) == kBlank || b == ',')) break;
        if (b == '\'' && nesting == 0) {
            quoted = true;
        } else if (b == '(' || b == '[' || b == '{') {
            ++nesting;
        } else if (b == ')' || b == ']' || b == '}') {
            --nesting;
        }
        ++q;
    }
    Kind kind = DUAL;
    if (quoted && nesting == 0) {
        kind = UNTERM;
    } else if (fState.listState == V_LS && isKqId(fBuffer + p, q - p)) {
        kind = ID;
    } else if (fState.listState == F_LS && c != '-') {
        // The first word that does not begin with "-" is still a DUAL, but identifiers after it
        // become ID. From F_LS the words "-x file a b" give DUAL, DUAL, ID, ID. This is set during
        // the scan and not in apply, so it already holds when the word is handed out.
        fState.listState = V_LS;
    }
    push(q - p, kind);
    fPosition = q;
}

void TokenizerImpl::scanWord() {
    unsigned long const p = fPosition;
    unsigned long q = p;
    while (q < fEnd && isWordClass(char_class(fBuffer[q]))) ++q;
    unsigned int const k = reserved_word(reinterpret_cast<char const*>(fBuffer + p), q - p);
    Kind kind = ID;
    // After a dot a keyword is an ordinary name, so in "a.end" the last word is an ID; "der" alone
    // keeps its kind.
    if (fState.lstate == NORES) {
        kind = k == DER ? DER : ID;
    } else if (k != NO_KIND) {
        kind = static_cast<Kind>(k);
        if (kind == END) {
            // Inside brackets or after "=" the word is a value, so it must not close a block in
            // apply.
            if (fState.parenDepth > 0 || fState.lstate == SAW_EQUALS) kind = EEND;
        } else {
            if (kind == FUNCTION) {
                // At the very start of a line, and with no sign so far that functions are closed
                // by "end", the word begins a new function rather than a nested one. Leading
                // blanks would have cleared the begin flag by now, so an indented "function"
                // inside another one becomes NESTED.
                bool const beginWithoutEnds =
                    (fState.flags & State::BEGIN) && !(fState.flags & State::ENDS);
                if ((fState.inFunction > 0 && !beginWithoutEnds) || fState.cstate == IN_METHOD)
                    kind = NESTED;
            }
            // The keyword itself still follows, so the scan recovers by treating it as the start
            // of a statement.
            if (fState.parenDepth > 0) push(0, RES_ERR);
        }
    }
    push(q - p, kind);
    fPosition = q;
}

// Reads an integer, a fraction, an exponent and an imaginary suffix. "12" is INT, while "1.",
// ".5", "2e5" and "3i" are FLOAT.
void TokenizerImpl::scanNumber() {
    unsigned long const p = fPosition;
    unsigned long q = p;
    bool isFloat = false;
    if (fBuffer[q] == '.') {
        isFloat = true;  // a dot followed by a digit
        ++q;
        while (classAt(q) == kDigit) ++q;
    } else {
        while (classAt(q) == kDigit) ++q;
        if (byteIs(q, '.')) {
            unsigned char const after = q + 1 < fEnd ? fBuffer[q + 1] : 0;
            // The dot belongs to the operator here: "1.*x" is the INT 1 followed by DOTMUL, not
            // the FLOAT "1." and a MUL.
            bool const dotOperator = q + 1 < fEnd && (after == '*' || after == '/' ||
                                                      after == '\\' || after == '^' ||
                                                      after == '\'');
            if (!dotOperator) {
                isFloat = true;
                ++q;
                while (classAt(q) == kDigit) ++q;
            }
        } else if (classAt(q) == kLetter) {
            isFloat = true;
        }
    }
    if (!isFloat) {
        push(q - p, INT);
        fPosition = q;
        return;
    }
    if (byteIs(q, 'D') || byteIs(q, 'E') || byteIs(q, 'd') || byteIs(q, 'e')) {
        unsigned long r = q + 1;
        if (byteIs(r, '+') || byteIs(r, '-')) ++r;
        if (classAt(r) != kDigit) {
            // Covers the exponent letter and its sign, so "1e+" is one error token of length 3 and
            // scanning goes on behind it.
            push(r - p, FP_ERR);
            fPosition = r;
            return;
        }
        while (classAt(r) == kDigit) ++r;
        q = r;
    }
    if (byteIs(q, 'i') || byteIs(q, 'j')) ++q;
    push(q - p, FLOAT);
    fPosition = q;
}

// Tells a transpose from the start of a string by the byte directly before the quote. In "a'" it
// is a transpose; in "[a 'b']" a blank comes before it, so a string starts.
void TokenizerImpl::scanQuote() {
    unsigned long const p = fPosition;
    bool transpose = false;
    // Where an operand is expected the quote opens a string whatever stands before it. The test p
    // > 0 keeps the look back inside the buffer.
    if (p > 0 && fState.lstate != SAW_OPER && fState.lstate != SAW_EQUALS) {
        unsigned char const before = fBuffer[p - 1];
        transpose = isWordClass(char_class(before)) || before == '}' || before == ']' ||
                    before == '.' || before == '\'' ||
                    (before == ')' && !(fState.flags & State::AT_FLAG));
    }
    if (transpose) {
        push(1, TRANS);
        fPosition = p + 1;
        return;
    }
    if (isLineEnd(p + 1)) {
        push(1, UNTERM);
        fPosition = p + 1;
        return;
    }
    unsigned long q = p + 1;
    for (;;) {
        if (q >= fEnd || isLineEnd(q)) {
            // The line end is not part of the token, so the next scan still delivers it and the
            // error stays within its line.
            push(q - p, UNTERM);
            fPosition = q;
            return;
        }
        if (fBuffer[q] == '\'') {
            // Steps over a doubled quote, so "'it''s'" is one STRING of length 7.
            if (byteIs(q + 1, '\'')) {
                q += 2;
                continue;
            }
            push(q + 1 - p, STRING);
            fPosition = q + 1;
            return;
        }
        ++q;
    }
}

void TokenizerImpl::scanNormal() {
    unsigned long const p = fPosition;
    unsigned char const c = fBuffer[p];
    unsigned int const cls = char_class(c);
    auto single = [&](Kind kind) {
        push(1, kind);
        fPosition = p + 1;
    };
    auto pair = [&](char second, Kind two, Kind one) {
        if (byteIs(p + 1, second)) {
            push(2, two);
            fPosition = p + 2;
        } else {
            single(one);
        }
    };
    if (cls == kLetter) {
        scanWord();
        return;
    }
    // Has to come before the switch, where the dot of ".5" would become a DOT token.
    if (cls == kDigit || (c == '.' && classAt(p + 1) == kDigit)) {
        scanNumber();
        return;
    }
    switch (c) {
    case '(':
    case '[':
    case '{':
        // The error is empty and comes first; the bracket itself is still delivered so that the
        // lengths add up.
        if (fState.parenDepth >= kMaxParenDepth) push(0, DEEP_PAREN);
        single(c == '(' ? LP : c == '[' ? LB : LC);
        return;
    case ')':
    case ']':
    case '}':
        if (fState.parenDepth == 0) push(0, NEGERR);
        single(c == ')' ? RP : c == ']' ? RB : RC);
        return;
    case '.':
        // Three dots have to be tried before two, or "..." would be read as DOTDOT and DOT.
        if (byteIs(p + 1, '.') && byteIs(p + 2, '.')) {
            scanContinuation();
        } else if (byteIs(p + 1, '*')) {
            pair('*', DOTMUL, DOT);
        } else if (byteIs(p + 1, '/')) {
            pair('/', DOTDIV, DOT);
        } else if (byteIs(p + 1, '\\')) {
            pair('\\', DOTLDIV, DOT);
        } else if (byteIs(p + 1, '^')) {
            pair('^', DOTEXP, DOT);
        } else if (byteIs(p + 1, '.')) {
            pair('.', DOTDOT, DOT);
        } else if (byteIs(p + 1, '\'')) {
            pair('\'', DOTTRANS, DOT);
        } else {
            single(DOT);
        }
        return;
    case '\'':
        scanQuote();
        return;
    case '!':
        // At the start of a statement even "!=" opens a BANG that takes the rest of the line;
        // elsewhere it is a comparison.
        if (byteIs(p + 1, '=') && fState.lstate != BEGIN_STMT) {
            push(2, CNE);
            fPosition = p + 2;
        } else {
            scanToLineEnd(BANG);
        }
        return;
    case ';':
        // Inside a bracket a semicolon separates rows, but inside a parenthesis it is an error.
        if (innermostIsParen()) push(0, SEMERR);
        single(SEMI);
        return;
    default:
        break;
    }
    // Operators of one byte, or of two when the second one follows.
    struct Operator {
        char first;
        char second;  // 0: none
        Kind two;
        Kind one;
    };
    static Operator const operators[] = {
        {'&', '&', ANDAND, AND}, {'|', '|', OROR, OR},    {'<', '=', LE, LT},
        {'>', '=', GE, GT},      {'~', '=', NE, NOT},     {'=', '=', EQ, EQUALS},
        {',', 0, COMMA, COMMA},  {'@', 0, AT, AT},        {'+', 0, PLUS, PLUS},
        {'-', 0, MINUS, MINUS},  {'*', 0, MUL, MUL},      {'/', 0, DIV, DIV},
        {'\\', 0, LDIV, LDIV},   {'^', 0, EXP, EXP},      {':', 0, COLON, COLON},
        {'#', 0, SHARP, SHARP},  {'?', 0, QUEST, QUEST},  {'$', 0, DOLLAR, DOLLAR},
        {'`', 0, BACKQUOTE, BACKQUOTE}, {'"', 0, DOUBLEQUOTE, DOUBLEQUOTE}};
    for (Operator const& op : operators) {
        // The characters of the table differ in their first byte, so the first match is the only
        // one.
        if (c != static_cast<unsigned char>(op.first)) continue;
        if (op.second) pair(op.second, op.two, op.one);
        else single(op.one);
        return;
    }
    if (c == 0x1A) {  // the rest of the text is blank
        push(fEnd - p, WHITE);
        fPosition = fEnd;
        return;
    }
    // Must come before the class test below, where a NUL would pass for the start of a comment.
    if (c == 0) {
        scanNul();
        return;
    }
    if (cls == kPercent || cls == kBlank) {
        // White space inside brackets separates elements.
        if (scanCommentOrBlanks() && innermostIsBracket() &&
            (fState.lstate == SAW_INDXNM || fState.lstate == SAW_EXPR) && startsElement(fPosition))
            push(0, COMMA);
        return;
    }
    if (cls == kLineEnd) {
        pushLineEnd(lineEndLength(p));
        return;
    }
    // Bytes of no class and underscores.
    unsigned long q = p;
    while (q < fEnd && (char_class(fBuffer[q]) == 0 || char_class(fBuffer[q]) == kUnderscore)) ++q;
    push(q - p, BADCHAR);
    fPosition = q;
}

// ---------------------------------------------------------------------------------------------
// State transitions

void TokenizerImpl::updateProgress(Kind kind) {
    if (fState.lstate == BEGIN_STMT && fProgress == 0) fProgress = 1;
    switch (kind) {
    case FUNCTION: case NESTED: case DDOMAIN: case COMPONENT: case DOLLAR: case BACKQUOTE:
    case DOUBLEQUOTE: case SHARP: case DEEP_NEST: case DEEP_STMT: case NEGERR: case SEMERR:
    case EOLERR: case UNTERM: case DEEP_PAREN: case FP_ERR: case RES_ERR: case DEEP_COM:
        fProgress = 3;
        return;
    default:
        break;
    }
    if ((kind >= EOL && kind <= DOTDOTDOT) || kind == WHITE) return;
    if (fProgress == 1) fProgress = 2;
}

// The only place where most of the state moves on. The steps depend on their order: the progress
// needs the old lstate, and step 1 adjusts lstate after "@" before step 3 reads it.
void TokenizerImpl::apply(LexToken const& token, bool fromDual) {
    Kind const kind = token.kind;
    State& s = fState;
    updateProgress(kind);

    // Step 1: flags.
    s.flags &= static_cast<std::uint8_t>(~State::BEGIN);
    switch (kind) {
    case EOL:
    case IEOL:
        s.flags |= State::BEGIN;
        s.flags &= static_cast<std::uint8_t>(~State::CONTINUED);
        break;
    case SEOL:
    case CEOL:
        s.flags |= State::BEGIN | State::CONTINUED;
        break;
    case BLKSTART:
    case BLKCOM:
    case BLKEND:
        s.flags |= State::BEGIN;
        break;
    case COMMENT:
    case DOTDOTDOT:
        break;
    default:
        s.flags &= static_cast<std::uint8_t>(~State::CONTINUED);
        // Without this a name after "@" would leave lstate at SAW_AT, since the ID case of step 3
        // does not accept that state. With it "@f" ends in SAW_INDXNM.
        if ((kind == ID || kind == EEND) && s.lstate == SAW_AT) s.lstate = SAW_OPER;
        if (kind == LP && s.lstate == SAW_AT) {
            s.flags |= State::AT_FLAG;
            s.lstate = SAW_OPER;
        }
        break;
    }

    // Step 2: context, before anything but comments and line ends.
    if (s.cstate == AT_BEGINNING) {
        switch (kind) {
        case DDOMAIN:
        case COMPONENT:
            s.cstate = IN_MODEL;
            break;
        case EOL: case CEOL: case IEOL: case COMMENT: case BLKSTART: case BLKCOM: case BLKEND:
        case DOTDOTDOT: case WHITE:
            break;
        default:
            s.cstate = IN_FILE;
            break;
        }
    }

    // Step 3: by kind.
    auto const clearList = [&] { s.flags &= static_cast<std::uint8_t>(~State::LIST); };
    switch (kind) {
    case FUNCTION:
        clearNesting();
        // Set rather than counted up, so blocks left open by an earlier function are forgotten.
        s.indent = 1;
        if (s.cstate == IN_MODEL) {
            s.cstate = IN_METHOD;
            // A component counts 1 and a section such as "equation" 2, so a function in a section
            // stands at 3, and the END that brings indent to 2 returns to the model.
            s.indent = 3;
        }
        // Remembers the level at which this function was opened. END compares indent with it to
        // tell the end of the function from the end of an inner block.
        s.inFunction = s.indent;
        s.lstate = SAW_OPER;
        break;
    case NESTED:
        clearNesting();
        if (s.indent < kMaxIndent) {
            s.indent = static_cast<std::uint8_t>(s.indent + 1);
            s.inFunction = s.indent;
        }
        // A second function in the same section arrives here, because inFunction is still 3 after
        // the first one and the model has set the flag ENDS.
        if (s.cstate == IN_MODEL) {
            s.cstate = IN_METHOD;
            s.indent = 3;
        }
        s.flags |= State::ENDS;
        s.lstate = SAW_OPER;
        break;
    case IF: case SWITCH: case WHILE: case FOR: case WHEN: case EQUATION:
        s.indent = static_cast<std::uint8_t>(s.indent + 1);
        clearNesting();
        s.lstate = SAW_OPER;
        break;
    case TRY:
        s.indent = static_cast<std::uint8_t>(s.indent + 1);
        clearNesting();
        s.lstate = BEGIN_STMT;
        break;
    case END:
        clearNesting();
        if (s.indent > 0 && s.lstate == SAW_EQUALS) {
            s.lstate = SAW_INDXNM;
            break;
        }
        if (s.indent > 0) s.indent = static_cast<std::uint8_t>(s.indent - 1);
        if (s.cstate == IN_METHOD && s.indent == 2) {
            s.cstate = IN_MODEL;
            s.lstate = SAW_OPER;
        } else if (s.cstate == IN_MODEL && s.indent == 0) {
            s.cstate = IN_FILE;
            s.inFunction = 0;
            s.lstate = BEGIN_STMT;
        } else {
            // For "function", "if", "end", "end" indent runs 1, 2, 1, 0. Only the last step falls
            // below inFunction, which is 1, and so proves that functions in this text are closed
            // by "end".
            if (s.indent < s.inFunction) {
                s.flags |= State::ENDS;
                s.inFunction = static_cast<std::uint8_t>(s.inFunction - 1);
            }
            s.lstate = BEGIN_STMT;
        }
        break;
    case ELSE: case BREAK: case RETURN: case CATCH: case CONTINUE: case OTHERWISE:
        clearNesting();
        s.lstate = BEGIN_STMT;
        break;
    case ELSEIF: case ELSEWHEN: case CASE:
        clearNesting();
        s.lstate = SAW_OPER;
        break;
    case GLOBAL: case PERSISTENT:
        // Keeps blanks between the listed names from starting a new statement; see the case of
        // WHITE below.
        s.flags |= State::LIST;
        clearNesting();
        s.lstate = SAW_OPER;
        break;
    case DDOMAIN: case COMPONENT:
        s.flags |= State::ENDS;
        s.cstate = IN_MODEL;
        s.indent = 1;
        s.lstate = SAW_OPER;
        break;
    case PARAMETERS: case VARIABLES: case NODES: case INPUTS: case OUTPUTS: case COMPONENTS:
    case THROUGHS:
        s.indent = static_cast<std::uint8_t>(s.indent + 1);
        clearNesting();
        s.lstate = SAW_OPER;
        break;
    case ID: case EEND:
        if (s.lstate == BEGIN_STMT || s.lstate == SAW_OPER || s.lstate == SAW_EQUALS ||
            s.lstate == NORES)
            s.lstate = SAW_INDXNM;
        break;
    case INT: case FLOAT: case STRING: case TRANS: case DOTTRANS: case DOLLAR: case BACKQUOTE:
    case DOUBLEQUOTE: case SHARP: case UNTERM: case BADCHAR: case FP_ERR: case RES_ERR:
        s.lstate = SAW_EXPR;
        break;
    case BANG:
        s.lstate = BEGIN_STMT;
        break;
    case SEMI:
        // In a bracket the semicolon separates rows and the nesting stays. Anywhere else it ends
        // the statement and drops what is still open.
        if (innermostIsBracket()) {
            s.lstate = SAW_OPER;
        } else {
            if (s.parenDepth > 0) {
                clearList();
                s.parenDepth = 0;
            }
            s.parenStack = 0;
            statementEnd();
        }
        break;
    case COMMA:
        if (s.parenDepth == 0) {
            s.parenStack = 0;
            statementEnd();
        } else {
            s.lstate = SAW_OPER;
        }
        clearList();
        break;
    case LP:
    case LB:
    case LC:
        if (s.parenDepth < kMaxParenDepth) {
            // A brace directly after something indexable, as in "a{1}", is an index and gets 0; in
            // "x = {1}" it builds an array and gets 1. This has to read lstate before it is
            // overwritten below.
            std::uint32_t bit = kind == LB ? 1u : kind == LP ? 0u : (s.lstate == SAW_INDXNM ? 0u : 1u);
            s.parenStack = (s.parenStack << 1) | bit;
            s.parenDepth = static_cast<std::uint8_t>(s.parenDepth + 1);
        }
        s.lstate = SAW_OPER;
        break;
    case RP:
        if (s.parenDepth > 0) {
            s.parenStack >>= 1;
            s.parenDepth = static_cast<std::uint8_t>(s.parenDepth - 1);
        }
        if (s.flags & State::AT_FLAG) {
            s.flags &= static_cast<std::uint8_t>(~State::AT_FLAG);
            // The parameter list of "@(x)" is followed by the function's body, so an operand is
            // expected, and a quote there opens a string.
            s.lstate = SAW_OPER;
        } else {
            s.lstate = SAW_INDXNM;
        }
        break;
    case RB:
        if (s.parenDepth > 0) {
            s.parenStack >>= 1;
            s.parenDepth = static_cast<std::uint8_t>(s.parenDepth - 1);
        }
        // A bracketed list at the outer level was part of a command-syntax list, so scanning
        // returns to its words.
        if (s.listState != NO_LS && s.parenDepth == 0) {
            s.lstate = DUAL_ARG;
            s.listState = V_LS;
        } else {
            s.lstate = SAW_EXPR;
        }
        break;
    case RC:
        if (s.parenDepth > 0) {
            s.parenStack >>= 1;
            s.parenDepth = static_cast<std::uint8_t>(s.parenDepth - 1);
        }
        // The result can be indexed again, so the second brace of "a{1}{2}" is an index too.
        s.lstate = SAW_INDXNM;
        break;
    case NOT: case PLUS: case MINUS: case MUL: case DIV: case LDIV: case EXP: case COLON:
    case DOTMUL: case DOTDIV: case DOTLDIV: case DOTEXP: case AND: case OR: case ANDAND:
    case OROR: case LT: case GT: case LE: case GE: case EQ: case NE: case CNE:
        s.lstate = SAW_OPER;
        break;
    case AT:
        if (s.lstate == SAW_INDXNM || s.lstate == SAW_EXPR) s.flags |= State::LIST;
        else s.lstate = SAW_AT;
        break;
    case DOT:
        s.lstate = NORES;
        break;
    case EQUALS:
        // Makes a following "end" an EEND and a following quote the start of a string.
        s.lstate = SAW_EQUALS;
        clearList();
        break;
    case EOL:
    case IEOL:
        clearList();
        clearNesting();
        statementEnd();
        break;
    case SEOL:
        clearList();
        s.lstate = SAW_OPER;
        break;
    case CEOL:
        // lstate stays as it is, so the statement goes on where the line before stopped.
        s.flags |= State::CONTINUED;
        break;
    case COMMENT: case CPAD: case PRAGMA: case DOTDOTDOT: case WHITE:
        // At the outer level, a value followed by a blank and then by something that can start an
        // operand begins a new statement: "a b" does, "a + b" does not. The byte tested lies
        // behind all tokens of the scan, since fPosition has already moved past them.
        if ((s.lstate == SAW_INDXNM || s.lstate == SAW_EXPR) && s.parenDepth == 0 &&
            !(s.flags & State::LIST) && s.cstate != IN_MODEL && fPosition < fEnd) {
            unsigned int const next = char_class(fBuffer[fPosition]);
            unsigned char const b = fBuffer[fPosition];
            if (next == kLetter || next == kDigit || b == '[' || b == '~' || b == '\'' ||
                (b == '.' && classAt(fPosition + 1) == kDigit))
                s.lstate = BEGIN_STMT;
        }
        break;
    case BLKSTART:
        if (s.commentDepth < kMaxCommentDepth) s.commentDepth = static_cast<std::uint8_t>(s.commentDepth + 1);
        break;
    case BLKEND:
        if (s.commentDepth > 0) s.commentDepth = static_cast<std::uint8_t>(s.commentDepth - 1);
        break;
    case DEEP_NEST: case DEEP_STMT: case DEEP_PAREN: case DEEP_COM:
        clearList();
        clearNesting();
        // The opening token that caused DEEP_PAREN comes next, so an operand is expected.
        s.lstate = SAW_OPER;
        break;
    case NEGERR:
        clearList();
        clearNesting();
        s.lstate = SAW_EXPR;
        break;
    case SEMERR:
    case EOLERR:
        clearList();
        clearNesting();
        s.lstate = BEGIN_STMT;
        break;
    default:
        break;
    }

    // Separators and line ends of command-syntax arguments end the word list.
    if (fromDual) {
        if (kind == SEMI || kind == COMMA) s.lstate = BEGIN_STMT;
        s.listState = NO_LS;
    }
}

}  // namespace dnvl
