/*
 * Checks the lexer on its own, without the parser. Most tests load a text, pull tokens one by one
 * and compare their ids, positions or interned texts with fixed values. Warnings and comments
 * leave the lexer through callbacks, so recording functions collect them in vectors that the tests
 * read afterwards. The warning function has to be registered before the first token is read, which
 * the fixture does. The last test calls only functions that need no lexer object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ParserTestSupport.hpp"
#include "coreutil/Warning.hpp"
#include "corvex_standin/ut.hpp"
#include "lang/langparse/Lexer.hpp"

namespace {

using dnvl::Lexer;
using dnvl::_M_token;
using T = dnvl::MTokenId;

// Holds copies of its own, so a test can look at a warning long after the callback has returned.
struct Warned {
    std::string id;
    std::vector<std::string> args;
};
// Global because the warning function gets no data pointer to carry a destination. The fixture
// empties it before each test, so the counts start at zero.
std::vector<Warned> gWarnings;

void recordWarning(char const* id, pmu::vector<pmu::string> const& args) {
    Warned w{id, {}};
    for (pmu::string const& a : args) w.args.push_back(a.str());
    gWarnings.push_back(w);
}

class LexerTest : public dnvl_test::CatalogueTest {
protected:
    // The base class has to run first, as it loads the message texts. Taking the recorder out
    // again in TearDown keeps it from hearing the warnings of later tests.
    void SetUp() override {
        dnvl_test::CatalogueTest::SetUp();
        gWarnings.clear();
        pmu::Warning::resetWarningFunctionForTesting();
        pmu::Warning::registerWarningFunction(recordWarning);
    }
    void TearDown() override { pmu::Warning::resetWarningFunctionForTesting(); }

    // Keeps the text in the fixture, because the lexer works on the caller's bytes (buf() returns
    // this very pointer). A temporary string passed by a test would be gone before the first
    // next().
    void start(std::string const& text) {
        fText = text;
        fLexer.set_buffer(reinterpret_cast<unsigned char const*>(fText.data()), fText.size(), "f.dnv",
                          dnvl::GOAL_FILE);
    }
    _M_token next() {
        _M_token t{};
        fLexer.next_token(&t);
        return t;
    }
    // The ids up to and with the first EOI.
    std::string ids(std::string const& text) {
        start(text);
        std::string out;
        // The bound turns a lexer that never reaches EOI into a failed comparison instead of an
        // endless loop.
        for (int guard = 0; guard < 100; ++guard) {
            _M_token const t = next();
            out += std::string(out.empty() ? "" : " ") + Lexer::tokname(t.id);
            if (t.id == T::EOI) break;
        }
        return out;
    }

    std::string fText;
    Lexer fLexer{nullptr};
};

TEST_F(LexerTest, TokenIds) {
    struct Case {
        char const* text;
        char const* ids;
    };
    // Some rows need a second look. "when", "elsewhen" and "pre" give no token at all. A line end
    // inside parentheses gives EOLERR before its EOL, and the closing parenthesis then gives
    // NEGERR, while in brackets it is a plain EOL. A continuation swallows its line end, so "x ...
    // more\ny" has no EOL. In the block comment row the single EOL belongs to the "%% cell" line.
    Case const cases[] = {
        {"x = 1 % c\n", "ID EQUALS NUMBER EOL EOI"},
        {"(end)", "LP EEND RP EOI"},
        {"1.5 $ #", "NUMBER BAD_CHAR BAD_CHAR EOI"},
        {"when x elsewhen pre", "ID EOI"},
        {"[a\nb]", "LB ID EOL ID RB EOI"},
        {"a..b", "ID BAD_DOTDOTDOT ID EOI"},
        {"1e", "BAD_NUMBER EOI"},
        {"function f", "FUNCTION_TOKEN ID EOI"},
        {"f(a\nb)", "ID LP ID EOLERR EOL ID NEGERR RP EOI"},
        {"x ... more\ny", "ID ID EOI"},
        {"%{\nblock\n%}\n%% cell\nz", "EOL ID EOI"},
        {"'unterminated", "UNTERM EOI"},
        {"a.der", "ID DOT DER EOI"},
    };
    for (Case const& c : cases) EXPECT_EQ(ids(c.text), c.ids) << c.text;
}

TEST_F(LexerTest, EndOfInputRepeats) {
    start("x");
    EXPECT_EQ(next().id, T::ID);
    // EOI starts behind the last byte, here at 1 for a text of one character, and reading on gives
    // EOI again rather than something undefined.
    _M_token const eoi = next();
    EXPECT_EQ(eoi.id, T::EOI);
    EXPECT_EQ(eoi.start, 1u);
    EXPECT_EQ(next().id, T::EOI);
}

TEST_F(LexerTest, NamesAreCutAtSixtyThreeCharactersWithOneWarning) {
    std::string const a64(64, 'a');
    // Differs from a64 only in its 64th character, the one that is cut off, so both names end up
    // as the same 63 letters.
    std::string const b = a64.substr(0, 63) + "b";
    start("\n  " + a64 + " = " + b + ";");
    _M_token const first = next();
    ASSERT_EQ(first.id, T::EOL);
    _M_token const name = next();
    ASSERT_EQ(name.id, T::ID);
    EXPECT_EQ(name.length, 63u);
    EXPECT_EQ(std::string(name.text), a64.substr(0, 63));
    ASSERT_EQ(gWarnings.size(), 1u);
    EXPECT_EQ(gWarnings[0].id, "dnvl:lex:warnings:MaxNameLengthExceeded");
    // One-based like the locations of errors.
    EXPECT_EQ(gWarnings[0].args, (std::vector<std::string>{"File f.dnv, line 2, column 3", a64, "63",
                                                             a64.substr(0, 63)}));
    EXPECT_EQ(next().id, T::EQUALS);
    _M_token const other = next();
    // Both are character pointers, so this compares addresses and not letters.
    EXPECT_EQ(other.text, name.text);  // the same interned text
    EXPECT_EQ(gWarnings.size(), 2u);
    // The position goes on after the whole name.
    EXPECT_EQ(other.start, 3u + 64 + 3);
    EXPECT_EQ(next().start, 3u + 64 + 3 + 64);
}

TEST_F(LexerTest, SixtyThreeCharactersNeedNoWarning) {
    start(std::string(63, 'z'));
    EXPECT_EQ(next().length, 63u);
    EXPECT_TRUE(gWarnings.empty());
}

TEST_F(LexerTest, NamesAndKeywordsAreInterned) {
    start("end1 = x(end) + x(end);");
    _M_token const a = next();
    EXPECT_STREQ(a.text, "end1");
    std::vector<char const*> ends;
    // Collects the text pointers of both "end" indices. They must be one address, so that users of
    // the tokens can compare names by pointer.
    for (_M_token t = next(); t.id != T::EOI; t = next())
        if (t.id == T::EEND) ends.push_back(t.text);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0], ends[1]);
    EXPECT_STREQ(ends[0], "end");
}

struct Comment {
    std::string text;
    unsigned short id;
    unsigned long start;
};

// The text comes with a length and points into the buffer's bytes, so the length has to be used to
// end the copy. The data pointer is the vector that was handed to set_comment_fcn.
void recordComment(void* data, unsigned char const* text, unsigned long length, unsigned short id,
                   unsigned long start) {
    static_cast<std::vector<Comment>*>(data)->push_back(
        Comment{std::string(reinterpret_cast<char const*>(text), length), id, start});
}

TEST_F(LexerTest, CommentsGoToTheCallbackAndTheListener) {
    struct Listener : dnvl::MarkupListener {
        std::vector<std::pair<std::string, unsigned long>> seen;
        void markup(pmu::string& text, unsigned long position) override {
            seen.push_back({text.str(), position});
        }
    } listener;
    // A lexer of its own is needed, since the listener is given at construction and the fixture's
    // lexer has none.
    Lexer lexer(&listener);
    std::vector<Comment> comments;
    lexer.set_comment_fcn(recordComment, &comments);
    std::string const text = "a ... and more\nb % tail\nwhen\n%{\nx\n%}\n";
    // The ids of one pass over the text.
    auto const readAll = [&] {
        // Setting the buffer again starts the text from the beginning, so each pass meets the same
        // six comments.
        lexer.set_buffer(reinterpret_cast<unsigned char const*>(text.data()), text.size(), "c.dnv",
                         dnvl::GOAL_FILE);
        std::vector<std::string> ids;
        _M_token t{};
        do {
            lexer.next_token(&t);
            ids.push_back(Lexer::tokname(t.id));
        } while (t.id != T::EOI);
        return ids;
    };
    // The first line gives only "a", as its line end belongs to the continuation. The two EOLs
    // follow "% tail" and "when", and the block comment gives no token.
    EXPECT_EQ(readAll(), (std::vector<std::string>{"ID", "ID", "EOL", "EOL", "EOI"}));
    ASSERT_EQ(comments.size(), 6u);
    // The continuation, its comment and its line end are one comment.
    EXPECT_EQ(comments[0].text, "... and more\n");
    EXPECT_EQ(comments[0].id, T::DOTDOTDOT);
    EXPECT_EQ(comments[0].start, 2u);
    EXPECT_EQ(comments[1].text, "% tail");
    EXPECT_EQ(comments[1].id, T::COMMENT);
    EXPECT_EQ(comments[2].text, "when");
    EXPECT_EQ(comments[2].id, T::INTERNAL_ERROR);  // never handed to the parser
    EXPECT_EQ(comments[3].id, T::BLOCK_COMMENT);
    EXPECT_EQ(comments[3].text, "%{\n");
    EXPECT_EQ(comments[5].text, "%}\n");
    ASSERT_EQ(listener.seen.size(), 6u);
    // The first line takes 15 bytes, so "b" is at 15 and the percent sign at 17.
    EXPECT_EQ(listener.seen[1], (std::pair<std::string, unsigned long>{"% tail", 17}));

    // Suspended, the callback hears nothing; the listener still does.
    comments.clear();
    lexer.suspend_comment_fcn();
    readAll();
    EXPECT_TRUE(comments.empty());
    // Six from the first pass and six from this one.
    EXPECT_EQ(listener.seen.size(), 12u);
    lexer.resume_comment_fcn();
    readAll();
    EXPECT_EQ(comments.size(), 6u);
    // Cleared, there is no callback left to resume.
    lexer.clear_comment_fcn();
    lexer.resume_comment_fcn();
    readAll();
    EXPECT_EQ(comments.size(), 6u);
}

TEST_F(LexerTest, UnterminatedBlockCommentIsReportedOnce) {
    start("x\n%{\nopen");
    EXPECT_EQ(next().id, T::ID);
    EXPECT_EQ(next().id, T::EOL);
    _M_token const t = next();
    EXPECT_EQ(t.id, T::INCOMPLETE_COMMENT);
    // The token names the end of the text, where the closing line was expected, and not the place
    // where the comment was opened.
    EXPECT_EQ(t.start, fText.size());
    EXPECT_EQ(next().id, T::EOI);
    // A final NUL is not part of the text.
    start(std::string("%{\nopen\0", 8));
    // The explicit length 8 keeps the NUL in the string. The token starts at 7, the index of that
    // NUL, so the text counts as seven bytes.
    _M_token const n = next();
    EXPECT_EQ(n.id, T::INCOMPLETE_COMMENT);
    EXPECT_EQ(n.start, 7u);
}

TEST_F(LexerTest, StateQueries) {
    start("f(a, ...\n");
    // Stops right after the comma, with the parenthesis open and the continuation still unread, so
    // the two queries below can be told apart.
    while (next().id != T::COMMA) {
    }
    EXPECT_TRUE(fLexer.are_parens_unbal());
    EXPECT_FALSE(fLexer.is_continued());
    next();  // the continuation is skipped up to EOI
    EXPECT_TRUE(fLexer.is_continued());
    EXPECT_EQ(fLexer.lineColumn(fText.size()), dnvl::LineColumn(1, 0));
    EXPECT_EQ(fLexer.fileLineColumnMessage(2).str(), "File f.dnv, line 1, column 3");
    EXPECT_EQ(fLexer.buf(), reinterpret_cast<unsigned char const*>(fText.data()));
    EXPECT_STREQ(fLexer.file(), "f.dnv");

    corvex_standin::ut::captureOutput(true);
    fLexer.dump_state();
    corvex_standin::ut::captureOutput(false);
    EXPECT_EQ(corvex_standin::ut::capturedOutput(),
              "\n                   SAW_OPER IN_FILE ... begin (=1  Stk=0x0 ");
}

TEST_F(LexerTest, GoalsSetTheStartState) {
    std::string const text = "'a' 'b'";
    fLexer.set_buffer(reinterpret_cast<unsigned char const*>(text.data()), text.size(), "g",
                      dnvl::GOAL_ARRAY_BODY);
    _M_token t{};
    std::vector<std::string> ids;
    do {
        fLexer.next_token(&t);
        ids.push_back(Lexer::tokname(t.id));
    } while (t.id != T::EOI);
    // In an array body the space between two elements separates them, so a COMMA appears that the
    // text does not contain.
    EXPECT_EQ(ids, (std::vector<std::string>{"STRING", "COMMA", "STRING", "EOI"}));
    fLexer.set_buffer(reinterpret_cast<unsigned char const*>(text.data()), text.size(), "g",
                      dnvl::GOAL_EXPRESSION);
    fLexer.next_token(&t);
    // The quote opens a string here too, because at the start of an expression there is nothing it
    // could transpose.
    EXPECT_EQ(t.id, T::STRING);
}

TEST(LexerStaticTest, KeywordsNamesAndKinds) {
    std::vector<int> reserved;
    for (unsigned i = 0; i < T::COUNT; ++i)
        if (Lexer::isReservedKeyword(static_cast<T::Value>(i))) reserved.push_back(static_cast<int>(i));
    // The loop goes through the ids in rising order, so this list has to keep that order as well.
    // A new keyword belongs at the place of its id, not at the end.
    EXPECT_EQ(reserved, (std::vector<int>{T::BREAK,      T::CASE,       T::CATCH,    T::ELSE,
                                          T::ELSEIF,     T::END,        T::FOR,      T::FUNCTION_TOKEN,
                                          T::GLOBAL,     T::IF,         T::OTHERWISE, T::PERSISTENT,
                                          T::RETURN,     T::SWITCH,     T::TRY,      T::WHILE,
                                          T::DDOMAIN,    T::COMPONENT,  T::PARAMETERS, T::VARIABLES,
                                          T::NODES,      T::INPUTS,     T::OUTPUTS,  T::COMPONENTS,
                                          T::THROUGHS,   T::EQUATION,   T::DER,      T::TIME,
                                          T::CONTINUE}));
    EXPECT_STREQ(Lexer::tokname(0), "YYEOI");
    EXPECT_STREQ(Lexer::tokname(T::FUNCTION_TOKEN), "FUNCTION_TOKEN");
    EXPECT_STREQ(Lexer::tokname(104), "INVISIBLECOMMA");
    // 104 is the last id with a name. Numbers beyond it and negative ones give the placeholder
    // instead of reading outside the table.
    EXPECT_STREQ(Lexer::tokname(105), "????");
    EXPECT_STREQ(Lexer::tokname(-1), "????");
    EXPECT_TRUE(Lexer::is_keyword("parameters"));
    EXPECT_FALSE(Lexer::is_keyword("param"));
    EXPECT_TRUE(Lexer::is_keyword_in_class("der"));
    EXPECT_TRUE(dnvl::mps_is_valid_M_id(nullptr, reinterpret_cast<unsigned char const*>("x_1")));
    EXPECT_FALSE(dnvl::mps_is_valid_M_id(nullptr, reinterpret_cast<unsigned char const*>("1x")));
    // The length limits the check to "ab", so the hyphen behind it does not count.
    EXPECT_TRUE(dnvl::mps_is_valid_M_id(nullptr, reinterpret_cast<unsigned char const*>("ab-"), 2));
    EXPECT_EQ(T::memberType(T::COMPONENTS), T::NONE);
    EXPECT_EQ(T::memberType(T::THROUGHS), 1u);
    EXPECT_EQ(T::memberType(T::NODES), 5u);
    EXPECT_EQ(T::modelType(T::DDOMAIN), 1u);
    // Zero is a real answer here, so callers have to compare with NONE to learn that a token
    // starts no model.
    EXPECT_EQ(T::modelType(T::COMPONENT), 0u);
    EXPECT_EQ(T::modelType(T::ID), T::NONE);
}

}  // namespace
