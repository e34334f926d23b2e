// The parser's behaviour on whole texts: file kinds, equivalent forms, comments, repeated and
// long parses.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ParserTestSupport.hpp"

namespace {

using dnvl::NonTerminal;
using dnvl::ParseTree;
using dnvl_test::shape;
using T = dnvl::MTokenId;

class ParserTest : public dnvl_test::CatalogueTest {
protected:
    std::unique_ptr<dnvl::Parser> fParser{dnvl::Parser::create(nullptr)};
};

// Blank lines and comments in front do not count as the first token. Anything but a model keyword,
// such as the name in the last text, makes the file a list of statements.
TEST_F(ParserTest, TheFirstTokenDecidesTheFileKind) {
    ParseTree* t = dnvl_test::parseOk(*fParser, "\n\n% about\ncomponent C\nend\n\n% trailing\n");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->child(0).code(), NonTerminal::Model);
    t = dnvl_test::parseOk(*fParser, "domain D\nend");
    ASSERT_TRUE(t);
    EXPECT_EQ(shape(t->child(0).child(0)), "DDOMAIN");
    t = dnvl_test::parseOk(*fParser, "\nx = 1;\n");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->child(0).code(), NonTerminal::Stmts);
}

TEST_F(ParserTest, EquivalentFormsGiveTheSameTree) {
    // Goes down three first children to the statement itself. A failed parse gives an empty
    // string, and two of those would compare equal, but parseOk has then failed the test already.
    auto body = [&](std::string const& text) {
        ParseTree* t = dnvl_test::parseOk(*fParser, text);
        return t ? shape(t->child(0).child(0).child(0)) : std::string();
    };
    EXPECT_EQ(body("switch x\n case 1\n  y;\nend\n"), body("switch x case 1\n  y;\nend\n"));
    // The line end between the switch value and the first case leaves no trace in the tree, while
    // the one after the case value is kept as the EOL of the Case. The missing otherwise part
    // still has a node, NoOtherwise().
    EXPECT_EQ(body("switch x\n case 1\n  y;\nend\n"),
              "SwitchStmt(SWITCH x Cases(Case(CASE NUMBER EOL Stmts(ExprStmt(y SEMI) EOL))) "
              "NoOtherwise() END)");
    EXPECT_EQ(body("for (i = 1:n) end\n"), body("for i = 1:n end\n"));
    // The comma after the condition is not dropped: it becomes the first item of the loop's
    // statements.
    EXPECT_EQ(body("while a, b; end\n"), "WhileStmt(WHILE a Stmts(COMMA ExprStmt(b SEMI)) END)");
    // Without any elseif there is still an empty PossibleElseif(), so the else part keeps its
    // child index.
    EXPECT_EQ(body("if a\nelse\nend\n"), "IfStmt(IF a Stmts(EOL) PossibleElseif() Else(ELSE Stmts(EOL)) END)");
}

TEST_F(ParserTest, EndAsAnIndexIsTheEndToken) {
    ParseTree* t = dnvl_test::parseOk(*fParser, "x(end)\n");
    ASSERT_TRUE(t);
    // The first three steps lead to the expression x(end), child(2) is what stands between the
    // parentheses, and the last step takes its first index.
    ParseTree const& index = t->child(0).child(0).child(0).child(2).child(0);
    // The lexer calls this token EEND inside parentheses, but the tree holds plain END, so code
    // that walks trees has one id to look for.
    EXPECT_EQ(index.terminalCode(), T::END);
    EXPECT_STREQ(index.identifier(), "end");
}

TEST_F(ParserTest, ReductionsAreTraced) {
    std::vector<int> reduced;
    // The trace is a plain function pointer, so the lambda cannot capture anything and reaches the
    // vector through the data pointer.
    fParser->set_reduction_trace(
        [](void* data, int p) { static_cast<std::vector<int>*>(data)->push_back(p); }, &reduced);
    ASSERT_TRUE(dnvl_test::parseOk(*fParser, "x"));
    // Space, Stmts, Variable, Expr, Expr EOI, NonEmptyStmt, Stmt, Stmts Stmt, File.
    EXPECT_EQ(reduced, (std::vector<int>{36, 94, 230, 224, 80, 75, 73, 95, 2}));
    // The vector is local while the parser belongs to the fixture and outlives it, so the trace
    // has to be taken off before the test ends. The second parse then adds nothing to the nine
    // entries.
    fParser->set_reduction_trace(nullptr, nullptr);
    ASSERT_TRUE(dnvl_test::parseOk(*fParser, "y"));
    EXPECT_EQ(reduced.size(), 9u);
}

TEST_F(ParserTest, CommentsReachTheListener) {
    struct Listener : dnvl::MarkupListener {
        std::vector<std::string> texts;
        void markup(pmu::string& text, unsigned long) override { texts.push_back(text.str()); }
    } listener;
    // The listener is declared before the parser and so is destroyed after it. The parser holds a
    // pointer to it for its whole life.
    std::unique_ptr<dnvl::Parser> parser(dnvl::Parser::create(&listener));
    ASSERT_TRUE(dnvl_test::parseOk(*parser, "% Spring\n%   a model\ncomponent S % name\nend\n"));
    EXPECT_EQ(listener.texts, (std::vector<std::string>{"% Spring", "%   a model", "% name"}));
}

TEST_F(ParserTest, ParsingTheSameBufferAgainGivesTheSameTree) {
    std::string const text = dnvl_test::readFile(dnvl_test::corpusPath("spring.dnv"));
    fParser->set_buffer(reinterpret_cast<unsigned char const*>(text.data()), text.size(), "s.dnv",
                        dnvl::GOAL_STATEMENTS);
    std::ostringstream first, second;
    // Each tree is written out before the next parse begins, so the test does not depend on the
    // first tree outliving the second parse. The buffer is set only once: parse() has to go back
    // to its start by itself.
    first << *fParser->parse(dnvl::GOAL_FILE);
    second << *fParser->parse(dnvl::GOAL_FILE);
    EXPECT_EQ(first.str(), second.str());
}

TEST_F(ParserTest, LongChainsNeedNoDeepRecursion) {
    // Left-recursive operators nest without using the parser's stack; every walk over such a
    // tree must do without deep recursion too. (The indented dump is quadratic in the depth
    // by its nature and stays out of this.)
    std::string text = "x = a";
    for (int i = 0; i < 100000; ++i) text += "+b'";
    text += ";\n";
    ParseTree* t = dnvl_test::parseOk(*fParser, text);
    ASSERT_TRUE(t);
    unsigned long first = 0, last = 0;
    dnvl::Parser::tree_span(&first, &last, t);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(last, text.size());
    struct Count : dnvl::ParseTreeVisitor {
        unsigned long n = 0;
        // Limits the visit to transpose tokens, one for each of the 100000 links of the chain.
        bool wants(int id) override { return id == T::TRANS; }
        void visit(ParseTree const&) override { ++n; }
    } transposes;
    t->visit(transposes);
    EXPECT_EQ(transposes.n, 100000u);
    ParseTree* copy = fParser->copy_parse_tree(t);
    unsigned long copyFirst = 1, copyLast = 1;
    dnvl::Parser::tree_span(&copyFirst, &copyLast, copy);
    EXPECT_EQ(copyLast, last);
    fParser->delete_parse_tree(copy);
    std::vector<char> buffer(text.size() * 2);
    ParseTree value = t->child(0).child(0).child(0).child(2);
    char* end = fParser->save_string(buffer.data(), buffer.data() + buffer.size(), &value);
    ASSERT_NE(end, nullptr);
    // Drops the 4 characters of "x = " in front and the 2 of ";\n" behind. Of the 300007
    // characters, 300001 remain: the "a" and 100000 times "+b'".
    EXPECT_EQ(std::string(buffer.data(), end), text.substr(4, text.size() - 6));
}

}  // namespace
