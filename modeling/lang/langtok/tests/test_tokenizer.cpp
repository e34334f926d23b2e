/*
 * Feeds short texts to the tokenizer and compares the tokens, and the state left behind them, with
 * expected values. The stream helpers set a buffer, pull tokens until EMPTY and write them as one
 * string, which the table of cases compares as a whole. Tests that look at the state own their
 * tokenizer, since the state moves on with the tokens handed out. Where a test supplies a state,
 * it does so after setBuffer and before the first nextToken. The later tests check the kind
 * numbers, character classes, dumps and State comparison without scanning a text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lang/langtok/Kind.hpp"
#include "lang/langtok/LexToken.hpp"
#include "lang/langtok/State.hpp"
#include "lang/langtok/Tokenizer.hpp"

namespace {

using namespace dnvl;

// The token stream of a text as "KIND:length" words.
std::string stream(Tokenizer& t, std::string const& text, bool endLine = false) {
    // Pointer and size are passed separately, so NUL bytes inside the text reach the scanner
    // instead of cutting the text short.
    t.setBuffer(reinterpret_cast<unsigned char const*>(text.data()), text.size(), endLine);
    std::string out;
    unsigned long total = 0;
    // The bound ends the loop even if the tokenizer never returns an empty EMPTY token, so a
    // broken scanner cannot hang the test run.
    for (int guard = 0; guard < 1000; ++guard) {
        LexToken const tok = t.nextToken();
        // A zero length alone does not mean the end: COMMA:0 or NEGERR:0 stand between real
        // tokens, so the kind has to be EMPTY as well.
        if (tok.kind == EMPTY && tok.length == 0) break;
        if (!out.empty()) out += ' ';
        out += std::string(kind_name(tok.kind)) + ":" + std::to_string(tok.length);
        total += tok.length;
    }
    // Inserted tokens have length 0 and leave the sum alone. length() is read after the scan
    // because a final NUL lowers it: "x" plus NUL is 2 bytes long, yet both sides are 1.
    EXPECT_EQ(total, t.length()) << "the lengths add up to the buffer: " << text;
    return out;
}

// Each call gets a new tokenizer, so no nesting or block comment depth carries over from an
// earlier text. Use the other overload when the state is needed afterwards.
std::string stream(std::string const& text, bool endLine = false) {
    std::unique_ptr<Tokenizer> t(Tokenizer::create());
    return stream(*t, text, endLine);
}

// The text is a std::string so that a row can hold NUL bytes by giving an explicit length. The
// expected tokens contain none and stay a plain literal.
struct StreamCase {
    char const* what;
    std::string text;
    char const* tokens;
};

class TokenStreams : public ::testing::TestWithParam<StreamCase> {};

// One string comparison covers kinds, lengths and order, so an extra zero-length token fails the
// row just as a wrong kind does.
TEST_P(TokenStreams, Match) {
    StreamCase const& c = GetParam();
    EXPECT_EQ(stream(c.text), c.tokens) << c.what;
}

// In "[1 'a']" the blank separates two elements, so COMMA:0 is inserted before STRING:3, and
// 1+1+1+0+3+1 gives the 7 bytes of the text. In "f(a;b)" the semicolon drops the open parenthesis,
// hence NEGERR:0 before the closing one, as for a lone ")". Block comment tokens include their
// line end ("%{" and a line feed make BLKSTART:3), while a COMMENT leaves it to a following EOL.
// The control-Z literal is split because the b after \x1a would otherwise be read as another hex
// digit.
StreamCase const kStreams[] = {
    {"blank then quote inside brackets separates", "[1 'a']",
     "LB:1 INT:1 WHITE:1 COMMA:0 STRING:3 RB:1"},
    {"a signed number is a new element", "[1 -2]", "LB:1 INT:1 WHITE:1 COMMA:0 MINUS:1 INT:1 RB:1"},
    {"a binary minus is not", "[1 - 2]", "LB:1 INT:1 WHITE:1 MINUS:1 WHITE:1 INT:1 RB:1"},
    {"quote after a name transposes", "x'", "ID:1 TRANS:1"},
    {"quote after = and a blank opens a string", "x = 'a'", "ID:1 WHITE:1 EQUALS:1 WHITE:1 STRING:3"},
    {"doubled quote inside a string", "'it''s'", "STRING:7"},
    {"string cut by the line end", "'abc\nx", "UNTERM:4 EOL:1 ID:1"},
    {"quote before a line end", "x = '\n", "ID:1 WHITE:1 EQUALS:1 WHITE:1 UNTERM:1 EOL:1"},
    {"semicolon inside parentheses", "f(a;b)", "ID:1 LP:1 ID:1 SEMERR:0 SEMI:1 ID:1 NEGERR:0 RP:1"},
    {"line end inside parentheses", "f(a\nb)", "ID:1 LP:1 ID:1 EOLERR:0 EOL:1 ID:1 NEGERR:0 RP:1"},
    {"line end inside brackets", "[a\nb]", "LB:1 ID:1 SEOL:1 ID:1 RB:1"},
    {"end as an index", "x(end)", "ID:1 LP:1 EEND:3 RP:1"},
    {"end after = is an index", "y=end", "ID:1 EQUALS:1 EEND:3"},
    {"end at statement start", "end", "END:3"},
    {"end after a dot is a field", "x.end", "ID:1 DOT:1 ID:3"},
    {"der after a dot stays der", "x.der", "ID:1 DOT:1 DER:3"},
    {"keyword inside parentheses", "(if", "LP:1 RES_ERR:0 IF:2"},
    {"digit dot caret", "1.^2", "INT:1 DOTEXP:2 INT:1"},
    {"digit dot star", "1.*x", "INT:1 DOTMUL:2 ID:1"},
    {"exponent without digits", "1.e", "FP_ERR:3"},
    {"exponent sign without digits", "1e+x", "FP_ERR:3 ID:1"},
    {"imaginary unit", "1i", "FLOAT:2"},
    {"exponent and imaginary unit", "2.5e-3j", "FLOAT:7"},
    {"digit followed by a letter", "1x", "FLOAT:1 ID:1"},
    {"leading dot number", ".5e2", "FLOAT:4"},
    {"continuation", "a ... b\nc", "ID:1 WHITE:1 DOTDOTDOT:3 COMMENT:2 CEOL:1 ID:1"},
    {"bare continuation at the end", "a...", "ID:1 DOTDOTDOT:3 CEOL:0"},
    {"continued line inside brackets separates", "[1 ...\n2]",
     "LB:1 INT:1 WHITE:1 DOTDOTDOT:3 CEOL:1 COMMA:0 INT:1 RB:1"},
    {"comment with its line end", "x % note\ny", "ID:1 WHITE:1 COMMENT:6 EOL:1 ID:1"},
    {"pragma", "%#ok x\n", "PRAGMA:6 EOL:1"},
    {"code pad line", "  %% cell\nx", "CPAD:9 EOL:1 ID:1"},
    {"block comment", "%{\nbody\n%}\nx", "BLKSTART:3 BLKCOM:5 BLKEND:3 ID:1"},
    {"bang runs to the line end", "!ls -l\nx", "BANG:6 EOL:1 ID:1"},
    {"not-equal after a value", "a!=b", "ID:1 CNE:2 ID:1"},
    {"operator pairs", "a&&b||c<=d>=e~=f==g", "ID:1 ANDAND:2 ID:1 OROR:2 ID:1 LE:2 ID:1 GE:2 ID:1 NE:2 ID:1 EQ:2 ID:1"},
    {"dot operators", "a./b.\\c.'", "ID:1 DOTDIV:2 ID:1 DOTLDIV:2 ID:1 DOTTRANS:2"},
    {"erroneous double dot", "a..b", "ID:1 DOTDOT:2 ID:1"},
    {"closing without an opener", ")", "NEGERR:0 RP:1"},
    {"characters of no class", "a \x80\x81_ b", "ID:1 WHITE:1 BADCHAR:3 WHITE:1 ID:1"},
    {"control-Z ends the text", "a\x1a" "b c", "ID:1 WHITE:4"},
    {"final NUL ends the buffer", std::string("x\0", 2), "ID:1"},
    {"an inner NUL is a byte the language does not know, no comment's start",
     std::string("x\0y\nz", 5), "ID:1 BADCHAR:1 ID:1 EOL:1 ID:1"},
    {"a NUL cuts a name", std::string("ab\0cd = 1", 9), "ID:2 BADCHAR:1 ID:2 WHITE:1 EQUALS:1 WHITE:1 INT:1"},
    {"a NUL marks no block comment", std::string("%{\n\0{\n%}\nx", 10),
     "BLKSTART:3 BLKCOM:3 BLKEND:3 ID:1"},
    {"other punctuation", "@?$`\"#", "AT:1 QUEST:1 DOLLAR:1 BACKQUOTE:1 DOUBLEQUOTE:1 SHARP:1"},
    {"carriage return and line feed are one line end", "a\r\nb", "ID:1 EOL:2 ID:1"},
    {"anonymous function parameters", "@(x) x'", "AT:1 LP:1 ID:1 RP:1 WHITE:1 ID:1 TRANS:1"},
    {"quote after the parameter list opens a string", "@(x)'s'", "AT:1 LP:1 ID:1 RP:1 STRING:3"},
    {"function in a function ending with end is nested",
     "function a\n function b\n end\nend", "FUNCTION:8 WHITE:1 ID:1 EOL:1 WHITE:1 NESTED:8 WHITE:1 ID:1 EOL:1 WHITE:1 END:3 EOL:1 END:3"},
};

// Each row becomes a test of its own, numbered by its position, so a row inserted in the middle
// renumbers the ones after it.
INSTANTIATE_TEST_SUITE_P(Tokenizer, TokenStreams, ::testing::ValuesIn(kStreams));

TEST(TokenizerTest, LineAndColumn) {
    std::unique_ptr<Tokenizer> t(Tokenizer::create());
    // Offsets: a 0, CR 1, LF 2, b 3, CR 4, c 5, LF 6, d 7, vertical tab 8, e 9. The literal is
    // split because e is a hex digit and would extend the \x0b escape.
    std::string const text = "a\r\nb\rc\nd\x0b" "e";
    // The returned stream is dropped; the call serves to hand the text to t, and lineColumn then
    // answers for that buffer.
    stream(*t, text);
    EXPECT_EQ(t->lineColumn(0), LineColumn(0, 0));
    EXPECT_EQ(t->lineColumn(2), LineColumn(1, 0));  // at the line feed of CR LF
    EXPECT_EQ(t->lineColumn(3), LineColumn(1, 0));
    EXPECT_EQ(t->lineColumn(4), LineColumn(1, 1));  // just after "a", CR, LF, "b"
    EXPECT_EQ(t->lineColumn(5), LineColumn(2, 0));  // a lone carriage return ends a line
    EXPECT_EQ(t->lineColumn(7), LineColumn(3, 0));
    EXPECT_EQ(t->lineColumn(9), LineColumn(3, 2));  // vertical tab counts as a column
    // An offset past the end is not clamped: it counts on from the start of the last line at
    // offset 7, and 100 - 7 = 93.
    EXPECT_EQ(t->lineColumn(100), LineColumn(3, 93));
}

// The state is checked between tokens, because each transition takes effect when its token is
// handed out. A comment and its line end leave the context at AT_BEGINNING; only the component
// keyword moves it on.
TEST(TokenizerTest, ContextOfModelsAndMethods) {
    std::unique_ptr<Tokenizer> t(Tokenizer::create());
    std::string const text = "% leading comment\ncomponent C\n function setup\n end\nend\n";
    t->setBuffer(reinterpret_cast<unsigned char const*>(text.data()), text.size(), false);
    // Skips blanks so that the calls below list just the tokens that matter. The loop ends at the
    // end of the text too, since EMPTY is not WHITE.
    auto next = [&](Kind expected) {
        LexToken tok;
        do tok = t->nextToken();
        while (tok.kind == WHITE);
        EXPECT_EQ(tok.kind, expected) << kind_name(tok.kind);
    };
    next(COMMENT);
    EXPECT_EQ(t->getState().cstate, AT_BEGINNING);
    next(EOL);
    EXPECT_EQ(t->getState().cstate, AT_BEGINNING);
    next(COMPONENT);
    EXPECT_EQ(t->getState().cstate, IN_MODEL);
    EXPECT_TRUE(t->getState().flags & State::ENDS);
    next(ID);
    next(EOL);
    next(FUNCTION);
    EXPECT_EQ(t->getState().cstate, IN_METHOD);
    EXPECT_EQ(t->getState().indent, 3);
    next(ID);
    next(EOL);
    next(END);
    // This end closes the function alone, so the context falls back to the component. The outer
    // end is not read here.
    EXPECT_EQ(t->getState().cstate, IN_MODEL);
}

// Eight openers meet a limit of seven. The eighth comes out as DEEP_COM:3 in place of BLKSTART:3
// and does not raise the depth, which stays at 7.
TEST(TokenizerTest, BlockCommentsNestSevenDeep) {
    std::string text;
    for (int i = 0; i < 8; ++i) text += "%{\n";
    std::string const tokens = stream(text);
    EXPECT_EQ(tokens, "BLKSTART:3 BLKSTART:3 BLKSTART:3 BLKSTART:3 BLKSTART:3 BLKSTART:3 BLKSTART:3 DEEP_COM:3");
    // The first overload has already destroyed its tokenizer, so the text is scanned again with
    // one whose state can be inspected.
    std::unique_ptr<Tokenizer> t(Tokenizer::create());
    stream(*t, text);
    EXPECT_EQ(t->getState().commentDepth, 7);
    EXPECT_TRUE(t->inBlockComment());
}

// The 33rd opener is still handed out as LP:1, but an empty DEEP_PAREN precedes it. Unlike
// DEEP_COM, this error is added to the token and does not replace it.
TEST(TokenizerTest, ParenthesesNestThirtyTwoDeep) {
    std::string const tokens = stream(std::string(33, '('));
    std::string expected;
    for (int i = 0; i < 32; ++i) expected += "LP:1 ";
    EXPECT_EQ(tokens, expected + "DEEP_PAREN:0 LP:1");
}

// With endLine set, a line end of length 0 is added only when the text lacks one, so "x" and a
// line feed gets no second. Its kind follows the nesting: SEOL inside brackets, EOLERR and then
// IEOL inside parentheses. A final NUL is cut off first.
TEST(TokenizerTest, EndLineGivesOneEmptyLineEnd) {
    EXPECT_EQ(stream("x", true), "ID:1 IEOL:0");
    EXPECT_EQ(stream("x\n", true), "ID:1 EOL:1");
    EXPECT_EQ(stream("[x", true), "LB:1 ID:1 SEOL:0");
    EXPECT_EQ(stream("f(x", true), "ID:1 LP:1 ID:1 EOLERR:0 IEOL:0");
    EXPECT_EQ(stream(std::string("x\0", 2), true), "ID:1 IEOL:0");
}

TEST(TokenizerTest, ExpressionStates) {
    std::unique_ptr<Tokenizer> t(Tokenizer::create());
    std::string const text = "'a' b";
    t->setBuffer(reinterpret_cast<unsigned char const*>(text.data()), text.size(), false);
    // Acts as if an opening bracket had been read: the depth is 1 before any token, and the blank
    // between 'a' and b therefore yields a COMMA.
    t->setBracketExpressionState();
    EXPECT_EQ(t->getState().parenDepth, 1);
    EXPECT_EQ(t->nextToken().kind, STRING);
    EXPECT_EQ(t->nextToken().kind, WHITE);
    EXPECT_EQ(t->nextToken().kind, COMMA);  // inside the implied brackets
    t->setBuffer(reinterpret_cast<unsigned char const*>(text.data()), text.size(), false);
    t->setExpressionState();
    State const s = t->getState();
    EXPECT_EQ(s.cstate, IN_FILE);
    EXPECT_EQ(s.lstate, SAW_OPER);
    EXPECT_EQ(s.flags, 0);
}

// Arguments are split at blanks, but not inside quotes or parentheses, so 'a b' and x(1, 2) are
// one DUAL each. The semicolon ends the list: y is an ordinary ID again and listState returns to
// NO_LS.
TEST(TokenizerTest, CommandSyntaxWordsFromASuppliedState) {
    std::unique_ptr<Tokenizer> t(Tokenizer::create());
    std::string const text = "-v name 'a b' x(1, 2); y";
    t->setBuffer(reinterpret_cast<unsigned char const*>(text.data()), text.size(), false);
    // A copy, so the changes below reach the tokenizer only through setState.
    State s = t->getState();
    s.lstate = DUAL_ARG;
    s.listState = F_LS;
    t->setState(s);
    std::vector<std::string> kinds;
    for (LexToken tok = t->nextToken(); tok.kind != EMPTY; tok = t->nextToken())
        if (tok.kind != WHITE) kinds.push_back(kind_name(tok.kind));
    // "-v" keeps F_LS, "name" switches to V_LS, where identifiers are ID.
    EXPECT_EQ(kinds, (std::vector<std::string>{"DUAL", "DUAL", "DUAL", "DUAL", "SEMI", "ID"}));
    EXPECT_EQ(t->getState().listState, NO_LS);
    // A NUL before a word starts no comment there either: it is a byte of its own.
    std::string const nul("\0-v", 3);
    t->setBuffer(reinterpret_cast<unsigned char const*>(nul.data()), nul.size(), false);
    // Scanning the first text did not touch s, so it still holds DUAL_ARG and F_LS and puts the
    // tokenizer back among the arguments.
    t->setState(s);
    LexToken const bad = t->nextToken();
    EXPECT_EQ(bad.kind, BADCHAR);
    EXPECT_EQ(bad.length, 1u);
}

// The same state object goes through all four calls, so each one starts from what the call before
// it left there.
TEST(TokenizerTest, BatchTokenize) {
    std::unique_ptr<Tokenizer> t(Tokenizer::create());
    LexToken out[16];
    State state{};
    state.flags = State::BEGIN;
    bool complete = false;
    std::string const text = "x = 1";
    int n = t->tokenize(out, 16, state, reinterpret_cast<unsigned char const*>(text.data()),
                        text.size(), &complete);
    // Five tokens for "x = 1", blanks included, plus the empty line end make 6. ASSERT stops the
    // test here, since out[5] is worth reading only if six tokens were written.
    ASSERT_EQ(n, 6);
    EXPECT_EQ(out[5].kind, IEOL);
    EXPECT_TRUE(complete);
    EXPECT_TRUE(state.flags & State::BEGIN);
    // A small capacity stops early and leaves the line open.
    n = t->tokenize(out, 5, state, reinterpret_cast<unsigned char const*>(text.data()), text.size(),
                    &complete);
    EXPECT_EQ(n, -1);
    // An empty buffer is one empty line end.
    n = t->tokenize(out, 16, state, reinterpret_cast<unsigned char const*>(""), 0, &complete);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(out[0].kind, IEOL);
    EXPECT_FALSE(complete);
    // A function header is no complete statement.
    std::string const header = "function f";
    t->tokenize(out, 16, state, reinterpret_cast<unsigned char const*>(header.data()), header.size(),
                &complete);
    EXPECT_FALSE(complete);
}

// reserved_word judges only the given number of characters: "end" with length 2 is no keyword,
// while "otherwisexyz" with length 9 is one.
TEST(KindTest, NamesAndReservedWords) {
    EXPECT_STREQ(kind_name(EMPTY), "EMPTY");
    EXPECT_STREQ(kind_name(DDOMAIN), "DDOMAIN");
    EXPECT_STREQ(kind_name(DEEP_COM), "DEEP_COM");
    EXPECT_EQ(KIND_COUNT, 107u);
    EXPECT_EQ(static_cast<unsigned>(ID), 34u);
    EXPECT_EQ(reserved_word("function", 8), static_cast<unsigned>(FUNCTION));
    EXPECT_EQ(reserved_word("end", 2), NO_KIND);  // "en" is no keyword
    EXPECT_EQ(reserved_word("end", 3), static_cast<unsigned>(END));
    EXPECT_EQ(reserved_word("otherwisexyz", 9), static_cast<unsigned>(OTHERWISE));
    EXPECT_EQ(reserved_word(nullptr, 14), NO_KIND);  // length 14 is not read
    EXPECT_EQ(reserved_word("time", 4), static_cast<unsigned>(TIME));
    // Kinds 1 to 33 are exactly the reserved words and ID follows at 34. A kind added before ID
    // shifts these numbers, so the bounds here and the checks above have to change with it.
    for (unsigned k = 0; k < KIND_COUNT; ++k)
        EXPECT_EQ(is_reserved_word(static_cast<Kind>(k)), k >= 1 && k <= 33) << kind_name(static_cast<Kind>(k));
    auto u = [](char const* s) { return reinterpret_cast<unsigned char const*>(s); };
    EXPECT_FALSE(Tokenizer::isReservedWord(u("x"), 1));
    EXPECT_TRUE(Tokenizer::isReservedWord(u("time"), 4));
    EXPECT_FALSE(Tokenizer::isReservedWord(u("ne"), 2));
    // Accepted names start with a letter and go on with letters, digits or underscores; an empty
    // name is refused.
    EXPECT_FALSE(Tokenizer::isKqId(u(""), 0));
    EXPECT_FALSE(Tokenizer::isKqId(u("_a"), 2));
    EXPECT_FALSE(Tokenizer::isKqId(u("1a"), 2));
    EXPECT_FALSE(Tokenizer::isKqId(u("a-b"), 3));
    EXPECT_TRUE(Tokenizer::isKqId(u("a"), 1));
    EXPECT_TRUE(Tokenizer::isKqId(u("a1_b"), 4));
}

TEST(KindTest, CharacterClasses) {
    EXPECT_EQ(char_class(0x1A), 37u);
    // NUL shares class 29 with the percent sign, so the class alone cannot tell a comment's start.
    // The scanner has to look at the byte as well, which the NUL rows of kStreams check.
    EXPECT_EQ(char_class(0), 29u);
    EXPECT_EQ(char_class('%'), 29u);
    EXPECT_EQ(char_class('\r'), 27u);
    EXPECT_EQ(char_class('\t'), 31u);
    EXPECT_EQ(char_class('"'), 36u);
    int none = 0;
    // b is an int because an unsigned char would wrap from 255 to 0 and never reach 256.
    for (int b = 0; b < 256; ++b) none += char_class(static_cast<unsigned char>(b)) == 0;
    // The 128 bytes from 0x80 up account for most of these, which leaves 26 without a class below
    // 0x80.
    EXPECT_EQ(none, 154);
    for (int b = 0x80; b < 256; ++b) EXPECT_EQ(char_class(static_cast<unsigned char>(b)), 0u);
}

// dump returns a pointer to the terminating NUL, so a further dump can be appended there. It is
// given no size, so the caller has to provide enough room.
TEST(KindTest, Dumps) {
    char buffer[128];
    LexToken const t{3, FLOAT};
    char* end = t.dump(buffer);
    EXPECT_STREQ(buffer, "FLOAT (3 ) ");
    EXPECT_EQ(end, buffer + std::strlen(buffer));
    EXPECT_EQ(LexToken::INVALID_TOKEN.length, 0u);
    EXPECT_EQ(LexToken::INVALID_TOKEN.kind, EMPTY);

    State s{};
    s.lstate = SAW_OPER;
    s.cstate = IN_FILE;
    s.flags = State::BEGIN | State::CONTINUED | State::ENDS;
    s.parenDepth = 2;
    s.parenStack = 0x2B;
    s.indent = 4;
    s.inFunction = 12;
    s.listState = V_LS;
    end = s.dump(buffer);
    // The match is exact down to the blanks: none follows ENDs, so the list state is joined to it,
    // and one ends the string.
    EXPECT_STREQ(buffer, "SAW_OPER IN_FILE ... begin ENDsV_LS InFun=0x12  (=2  Stk=0x2B  Indent=4 ");
    EXPECT_EQ(end, buffer + std::strlen(buffer));
}

TEST(StateTest, EqualityIsTrueForEqualStates) {
    State a{};
    a.flags = State::BEGIN;
    State b = a;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    // Only parenStack differs while parenDepth stays equal in both, so the comparison has to look
    // at the stack bits themselves.
    b.parenStack = 1;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
    // Undoes the parenStack change, so that the last check rests on the LIST flag alone.
    b = a;
    b.flags |= State::LIST;
    EXPECT_FALSE(a == b);
}

}  // namespace
