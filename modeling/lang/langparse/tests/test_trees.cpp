// Parse-tree nodes, the node pool, tree copies and dumps, and the rewrites of the builders.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ParserTestSupport.hpp"
#include "corvex_standin/ut.hpp"
#include "lang/langparse/PtAlloc.hpp"

namespace {

using dnvl::NonTerminal;
using dnvl::ParseTree;
using dnvl_test::shape;
using T = dnvl::MTokenId;

// Builds a leaf by hand, without a parser. Start and length define its span: 7 and 3 give left 7
// and right 10.
ParseTree terminal(T::Value id, unsigned long start, unsigned long length, char const* text = nullptr) {
    ParseTree t;
    t.ty(ParseTree::TERMINAL);
    t.tok(dnvl::_M_token{text, start, length, id});
    return t;
}

// The children are passed as a plain array and a count; null with 0 makes a childless node.
// Callers here keep the array in scope for as long as they use the node.
ParseTree nonTerminal(NonTerminal::Value kind, ParseTree* children, unsigned long n) {
    ParseTree t;
    t.ty(ParseTree::NONTERMINAL);
    t.code(kind);
    t.set_children(children, n);
    return t;
}

// Holds one parser per test and the root of the latest parse. The nodes live in the parser's pool,
// so fRoot, and references taken from it, should be treated as valid only until the next parse.
class TreeTest : public dnvl_test::CatalogueTest {
protected:
    // The value expression of the first statement "x = ..." of text.
    ParseTree const& value(std::string const& text) {
        // On a parse failure the result is a reference to an empty static node, so callers must
        // test fRoot before they look at the value.
        fRoot = dnvl_test::parseOk(*fParser, text);
        static ParseTree const none;
        if (!fRoot) return none;
        ParseTree const& statement = fRoot->child(0).child(0);
        // The path runs from the file through its Stmts and the first ExprStmt to the Assign,
        // whose children are the target, the equals sign and the value. Text that does not begin
        // with an assignment does not fit this path.
        return statement.child(0).child(2);
    }
    std::unique_ptr<dnvl::Parser> fParser{dnvl::Parser::create(nullptr)};
    ParseTree* fRoot = nullptr;
};

TEST(ParseTreeTest, TerminalsHaveNoChildrenWhateverTheirRecord) {
    ParseTree stale[2];
    ParseTree t = terminal(T::ID, 7, 3, "abc");
    // Gives the leaf a child record and then marks it as a terminal again. The count must come
    // from the type and not from the record, or walks would descend into these stale nodes.
    t.set_children(stale, 2);
    t.ty(ParseTree::TERMINAL);
    EXPECT_EQ(t.count(), 0u);
    EXPECT_EQ(t.left(), 7u);
    EXPECT_EQ(t.right(), 10u);
    EXPECT_EQ(t.line(), ParseTree::NO_LINE);
    ParseTree fresh;
    // A node that has not been filled in has a type of all ones, so it is neither terminal nor
    // nonterminal.
    EXPECT_EQ(static_cast<unsigned>(fresh.ty()), 0xFFFFFFFFu);
    EXPECT_EQ(fresh.line(), ParseTree::NO_LINE);
}

TEST(ParseTreeTest, ChildlessNonTerminal) {
    ParseTree const empty = nonTerminal(NonTerminal::NoElse, nullptr, 0);
    EXPECT_EQ(empty.children(), nullptr);
    // The visitor accepts whatever id it is offered, so a count of 0 shows that nothing was
    // offered, not that a filter refused it.
    struct Counter : dnvl::ParseTreeVisitor {
        int n = 0;
        bool wants(int) override { return true; }
        void visit(ParseTree const&) override { ++n; }
    } counter;
    empty.visit(counter);
    EXPECT_EQ(counter.n, 0);
    unsigned long first = 0, last = 0;
    // tree_span takes a non-const pointer, hence the copy. With no terminal below the node there
    // is no position to report, and both ends are all ones.
    ParseTree copy = empty;
    dnvl::Parser::tree_span(&first, &last, &copy);
    EXPECT_EQ(first, ~0ul);
    EXPECT_EQ(last, ~0ul);
}

TEST(ParseTreeTest, KindNames) {
    // Pins the number of kinds, so adding or removing one has to be acknowledged here.
    EXPECT_EQ(NonTerminal::COUNT, 93u);
    EXPECT_STREQ(NonTerminal::name(NonTerminal::Case), "Case");
    EXPECT_STREQ(NonTerminal::name(NonTerminal::ItermediateTerm), "ItermediateTerm");
    EXPECT_STREQ(NonTerminal::name(NonTerminal::UnitExpression), "UnitExpression");
    EXPECT_STREQ(dnvl::Parser::non_terminal_name(NonTerminal::Model), "Model");
    std::ostringstream os;
    os << NonTerminal::Colon3;
    EXPECT_EQ(os.str(), "Colon3");
}

TEST(PtAllocTest, BlocksAndRuns) {
    dnvl::PtAlloc pool;
    ParseTree* a = pool.alloc(600);  // more than a block: a block of its own
    ParseTree* b = pool.alloc(0);
    // A request for 0 nodes takes nothing and returns the current free position. Here that is one
    // past the end of the full block, so it may be compared but not dereferenced.
    EXPECT_EQ(b, a + 600);
    ParseTree* c = pool.alloc(1);
    EXPECT_NE(c, a + 600);  // the 600-node block is used up
    ParseTree* d = pool.alloc(10);
    // Successive requests that fit in a block are adjacent, which a run of children relies on.
    EXPECT_EQ(d, c + 1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(static_cast<unsigned>(d[i].ty()), 0xFFFFFFFFu);
    pool.reset();
    ParseTree* e = pool.alloc(500);
    // The zero-size request again serves as a probe: after a reset, the free position is right
    // behind the 500 nodes just handed out.
    EXPECT_EQ(pool.alloc(0), e + 500);
}

TEST_F(TreeTest, NumbersLinesOfTerminals) {
    fRoot = dnvl_test::parseOk(*fParser, "a = 1;\r\n\nb = [2\n3];\n");
    ASSERT_TRUE(fRoot);
    std::vector<std::pair<std::string, unsigned long>> lines;
    struct Lines : dnvl::ParseTreeVisitor {
        std::vector<std::pair<std::string, unsigned long>>* out;
        bool wants(int id) override { return id == T::ID || id == T::NUMBER; }
        void visit(ParseTree const& t) override {
            // The text is cut by the token's length instead of being read up to a NUL, and a null
            // identifier becomes an empty string.
            out->push_back({t.identifier() ? std::string(t.identifier(), t.tok().length) : "", t.line()});
        }
    } visitor;
    visitor.out = &lines;
    fRoot->visit(visitor);
    EXPECT_EQ(lines, (std::vector<std::pair<std::string, unsigned long>>{
                         {"a", 0}, {"1", 0}, {"b", 2}, {"2", 2}, {"3", 3}}));
    EXPECT_EQ(fRoot->line(), ParseTree::NO_LINE);
    EXPECT_EQ(fRoot->child(0).line(), ParseTree::NO_LINE);
}

// Missing parts of a component still occupy their slots, so child indexes stay fixed whatever the
// source leaves out.
TEST_F(TreeTest, PlaceholdersEndAtOne) {
    fRoot = dnvl_test::parseOk(*fParser, "component C\nend\n");
    ASSERT_TRUE(fRoot);
    ParseTree const& model = fRoot->child(0);
    ASSERT_EQ(model.code(), NonTerminal::Model);
    ASSERT_EQ(model.count(), 7u);
    EXPECT_EQ(model.child(1).count(), 0u);  // no attributes
    for (unsigned long i : {3ul, 5ul, 6ul}) {
        EXPECT_EQ(model.child(i).terminalCode(), T::EMPTYTOKEN) << i;
        EXPECT_EQ(model.child(i).tok().start, 0u);
        EXPECT_EQ(model.child(i).tok().length, 1u);
    }
    // The right edge agrees with that of the last child, here a placeholder at 0 with length 1. It
    // is therefore 1, although the word "component" alone is nine characters long, and does not
    // mark the end of the source text.
    EXPECT_EQ(model.right(), 1u);
    EXPECT_EQ(model.left(), 0u);
    EXPECT_EQ(model.child(4).code(), NonTerminal::ModelDeclaration);
    EXPECT_EQ(model.child(4).count(), 0u);
}

TEST_F(TreeTest, SpanVisitAndCopies) {
    fRoot = dnvl_test::parseOk(*fParser, "  y = f(a, b);\n");
    ASSERT_TRUE(fRoot);
    unsigned long first = 0, last = 0;
    dnvl::Parser::tree_span(&first, &last, fRoot);
    EXPECT_EQ(first, 2u);
    // The end is exclusive: the line feed is at offset 14, and the two leading blanks put the
    // start at 2.
    EXPECT_EQ(last, 15u);  // the line end
    std::ostringstream original;
    // The original is dumped before the second parse, since that parse takes over the pool its
    // nodes live in.
    original << *fRoot;
    ParseTree* copy = fParser->copy_parse_tree(fRoot);
    // The copy outlives the parser's pool.
    ASSERT_TRUE(dnvl_test::parseOk(*fParser, "z = [1 2 3 4 5 6 7 8 9];\n"));
    std::ostringstream copied;
    copied << *copy;
    EXPECT_EQ(copied.str(), original.str());
    // The caller has to release a copy through the parser. Null is accepted by both the copy and
    // the delete.
    fParser->delete_parse_tree(copy);
    fParser->delete_parse_tree(nullptr);
    EXPECT_EQ(fParser->copy_parse_tree(nullptr), nullptr);
}

TEST_F(TreeTest, Dumps) {
    // The two strings sit on either side of the limits: the short one is printed whole by out but
    // cut by dump, and the long one is cut by out as well.
    std::string const forty(40, 's');
    std::string const long1100(1100, 'L');
    fRoot = dnvl_test::parseOk(*fParser, "x = '" + forty + "';\ny = '" + long1100 + "';\nif a, end\n");
    ASSERT_TRUE(fRoot);
    std::ostringstream os;
    fRoot->out(os, 0);
    std::string const dump = os.str();
    // The string starts at offset 4, after "x = ", and its length of 42 is the 40 letters plus two
    // quotes.
    EXPECT_NE(dump.find("* STRING 4(42) '" + forty + "'"), std::string::npos);
    EXPECT_NE(dump.find("'" + long1100.substr(0, 1022) + "\n"), std::string::npos);  // 1023 bytes
    // The cap of 1023 bytes includes the opening quote, which leaves room for 1022 letters; a run
    // of 1023 must not appear.
    EXPECT_EQ(dump.find(long1100.substr(0, 1023)), std::string::npos);
    // Searching backwards from position 0 is a prefix test. The five children are the two
    // assignments, the line end after each, and the if statement, which holds its own line end.
    EXPECT_EQ(dump.rfind("\n* FileGoal  [1]\n  * Stmts  [5]", 0), 0u) << dump.substr(0, 80);

    // dump and ptDump take no stream, so their output is captured; capture is switched off again
    // before the text is read.
    corvex_standin::ut::captureOutput(true);
    dnvl::Parser::dump(fRoot);
    dnvl::ptDump(nullptr, 3, 2);
    corvex_standin::ut::captureOutput(false);
    std::string const printed = corvex_standin::ut::capturedOutput();
    EXPECT_EQ(printed.rfind("* FileGoal  [1]\n    * Stmts  [5]\n        * ExprStmt  [2]\n"
                            "            * Assign  [3]\n                * ID  0(1) x\n",
                            0),
              0u)
        << printed.substr(0, 200);
    // This printer cuts text much earlier than out does, after the opening quote and 28 letters.
    EXPECT_NE(printed.find("* STRING  4(42) '" + forty.substr(0, 28) + "\n"), std::string::npos);
    // A childless node prints its null children at the start of the next line.
    EXPECT_NE(printed.find("* PossibleElseif  [0]\n* NULL\n"), std::string::npos);
    EXPECT_EQ(printed.substr(printed.size() - 7), "* NULL\n");
}

// Blank lines leave no nodes, so an empty file and one of bare line ends give the same tree.
// Statements are siblings in a single Stmts, and each keeps the terminator that ended it: SEMI,
// COMMA or EOL.
TEST_F(TreeTest, ListsAreFlat) {
    fRoot = dnvl_test::parseOk(*fParser, "");
    ASSERT_TRUE(fRoot);
    EXPECT_EQ(shape(*fRoot), "FileGoal(Stmts())");
    EXPECT_EQ(fRoot->child(0).children(), nullptr);
    fRoot = dnvl_test::parseOk(*fParser, "\n\n\n");
    ASSERT_TRUE(fRoot);
    EXPECT_EQ(shape(*fRoot), "FileGoal(Stmts())");
    fRoot = dnvl_test::parseOk(*fParser, "a;b,c\n");
    ASSERT_TRUE(fRoot);
    EXPECT_EQ(shape(*fRoot), "FileGoal(Stmts(ExprStmt(a SEMI) ExprStmt(b COMMA) ExprStmt(c EOL)))");
}

// Pairs a one-statement source with the expected shape of its right-hand side.
struct RewriteCase {
    char const* text;
    char const* shape;
};

class Rewrites : public TreeTest, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(Rewrites, Shape) {
    RewriteCase const& c = GetParam();
    // The reference is valid even after a failed parse, so it can be taken before the assertion on
    // fRoot.
    ParseTree const& v = value(c.text);
    ASSERT_TRUE(fRoot) << c.text;
    EXPECT_EQ(shape(v), c.shape) << c.text;
}

// Several rows pin grouping where rules meet. In 2^-3^4 the sign takes only the 3 and the powers
// group from the left, so the value is (2^-3)^4, or 2^-12. In -2^2 the power comes first, giving
// -4. For a:b:c:d the first three operands form a Colon3, which becomes the left operand of a
// Colon. A unit expression keeps neither its braces nor its comma.
RewriteCase const kRewrites[] = {
    {"x = a:b:c:d;", "Colon(Colon3(a COLON b COLON c) COLON d)"},
    {"x = a:b:c;", "Colon3(a COLON b COLON c)"},
    {"x = 2^-3;", "Power(NUMBER EXP MinusExponent(MINUS NUMBER))"},
    {"x = 2^-3^4;", "Power(Power(NUMBER EXP MinusExponent(MINUS NUMBER)) EXP NUMBER)"},
    {"x = 2^+3.^4;", "DotPower(Power(NUMBER EXP PlusExponent(PLUS NUMBER)) DOTEXP NUMBER)"},
    {"x = a.^~b;", "DotPower(a DOTEXP NotExponent(NOT b))"},
    {"x = -2^2;", "UnaryMinus(MINUS Power(NUMBER EXP NUMBER))"},
    {"x = a^b';", "Transpose(Power(a EXP b) TRANS)"},
    {"x = a^b^c;", "Power(Power(a EXP b) EXP c)"},
    {"x = a + b * c';", "Add(a PLUS Mul(b MUL Transpose(c TRANS)))"},
    {"x = a < b == c & d | e && f || g;",
     "OrOr(AndAnd(Or(And(Eq(Lt(a LT b) EQ c) AND d) OR e) ANDAND f) OROR g)"},
    {"x = @(a) a + 1;", "AnonymousFunction(AT FcnInputs(LP IdList(a) RP) Add(a PLUS NUMBER))"},
    {"x = @p.q;", "At(AT Dot(p DOT q))"},
    {"x = {2, 'm'};", "UnitExpression(NUMBER STRING)"},
    {"x = s.(n)(1){2};",
     "CellIndex(Subsref(DotParen(s DOT LP n RP) LP ExprList(NUMBER) RP) LC ExprList(NUMBER) RC)"},
    {"x = [a b; c]';", "Transpose(Matrix(LB ArrayBody(Row(a b) Row(c)) RB) TRANS)"},
    {"x = y(end, :);", "Subsref(y LP ExprList(END COLON) RP)"},
};

// Makes one test per row, so a new case needs nothing more than a new row.
INSTANTIATE_TEST_SUITE_P(Parser, Rewrites, ::testing::ValuesIn(kRewrites));

// The loop is wrapped so that parforend runs on both ways out: in the catch part before the error
// is rethrown, and after the try statement when the loop ends normally. The range is rebuilt from
// calls to parforfirst and parforfinal, each with the full argument list.
TEST_F(TreeTest, DistributedRangeLoopIsGuarded) {
    fRoot = dnvl_test::parseOk(*fParser, "for i = drange(a, b)\n  f(i);\nend\n");
    ASSERT_TRUE(fRoot);
    EXPECT_EQ(shape(*fRoot),
              "FileGoal(Stmts(NonExprStmt(Stmts("
              "ExprStmt(parforstart SEMI) "
              "TryStmt(TRY Stmts(NonExprStmt(ForStmt(FOR i EQUALS "
              "Colon(Subsref(parforfirst LP ExprList(a b) RP) COLON Subsref(parforfinal LP ExprList(a b) RP)) "
              "Stmts(EOL ExprStmt(Subsref(f LP ExprList(i) RP) SEMI) EOL) END))) "
              "Catch(CATCH Stmts(ExprStmt(parforend SEMI) EOL ExprStmt(Subsref(rethrow LP ExprList(lasterror) RP) SEMI))) "
              "END) "
              "ExprStmt(parforend SEMI)) EOL)))");
    // The two calls share no node.
    ParseTree const& range = fRoot->child(0).child(0).child(0).child(1).child(1).child(0).child(0).child(3);
    ASSERT_EQ(range.code(), NonTerminal::Colon);
    // The argument lists are equal in shape, so only pointer comparison can tell a real copy from
    // a shared list. Sharing would let a change made under one call show up under the other.
    EXPECT_NE(range.child(0).child(2).children(), range.child(2).child(2).children());
    EXPECT_NE(&range.child(0).child(2).child(0), &range.child(2).child(2).child(0));

    // Three arguments give a Colon3 with a number standing between the two calls, and both calls
    // repeat the whole list.
    fRoot = dnvl_test::parseOk(*fParser, "for i = drange(1, 2, n)\nend\n");
    ASSERT_TRUE(fRoot);
    EXPECT_NE(shape(*fRoot).find("Colon3(Subsref(parforfirst LP ExprList(NUMBER NUMBER n) RP) COLON NUMBER "
                                 "COLON Subsref(parforfinal LP ExprList(NUMBER NUMBER n) RP))"),
              std::string::npos);
    // A call to another function in the same position is left alone, so the rewrite depends on the
    // name drange.
    fRoot = dnvl_test::parseOk(*fParser, "for i = span(1, 2)\nend\n");
    ASSERT_TRUE(fRoot);
    EXPECT_EQ(shape(*fRoot), "FileGoal(Stmts(NonExprStmt(ForStmt(FOR i EQUALS "
                             "Subsref(span LP ExprList(NUMBER NUMBER) RP) Stmts(EOL) END) EOL)))");
    // Parentheses round the loop header leave no trace in the tree.
    fRoot = dnvl_test::parseOk(*fParser, "for (i = 1:2)\nend\n");
    ASSERT_TRUE(fRoot);
    EXPECT_EQ(shape(*fRoot), "FileGoal(Stmts(NonExprStmt(ForStmt(FOR i EQUALS "
                             "Colon(NUMBER COLON NUMBER) Stmts(EOL) END) EOL)))");
}

TEST_F(TreeTest, NestedFunctionsFollowTheBody) {
    fRoot = dnvl_test::parseOk(*fParser,
                               "component C\n function setup\n  a;\n  function g\n  end\n  b;\n"
                               "  function h\n  end\n  c;\n end\nend\n");
    ASSERT_TRUE(fRoot);
    // Child 5 of the component holds its functions, and setup is the first of them.
    ParseTree const& setup = fRoot->child(0).child(5).child(0);
    ASSERT_EQ(setup.code(), NonTerminal::ClosedFcnDef);
    // Nested functions stay among the statements in source order, each wrapped in a NonExprStmt.
    // No EOL follows such a wrapper, whereas the statements a, b and c are each followed by one.
    EXPECT_EQ(shape(setup.child(5)),
              "Stmts(ExprStmt(a SEMI) EOL "
              "NonExprStmt(ClosedFcnDef(FUNCTION_TOKEN FcnNoOutputs() g NoFcnInputs() EOL Stmts() END)) "
              "ExprStmt(b SEMI) EOL "
              "NonExprStmt(ClosedFcnDef(FUNCTION_TOKEN FcnNoOutputs() h NoFcnInputs() EOL Stmts() END)) "
              "ExprStmt(c SEMI) EOL)");
    // The header's line end is its separator; the line end after a nested "end" is space.
    EXPECT_EQ(setup.child(4).terminalCode(), T::EOL);
}

// Different spellings share one form: empty output brackets equal no outputs, and empty
// parentheses equal no inputs.
TEST_F(TreeTest, FunctionHeaders) {
    struct Header {
        char const* header;
        char const* outputs;
        char const* name;
        char const* inputs;
    };
    Header const headers[] = {
        {"function y = f(x)", "FcnOneOutput(y EQUALS)", "f", "FcnInputs(LP IdList(x) RP)"},
        {"function f(x, z)", "FcnNoOutputs()", "f", "FcnInputs(LP IdList(x z) RP)"},
        {"function [] = f", "FcnNoOutputs()", "f", "NoFcnInputs()"},
        {"function [a, b] = f()", "FcnManyOutputs(LB IdList(a b) RB EQUALS)", "f", "NoFcnInputs()"},
        {"function r = end(x)", "FcnOneOutput(r EQUALS)", "end", "FcnInputs(LP IdList(x) RP)"},
    };
    for (Header const& h : headers) {
        // The first "end" closes the function and the second the component.
        fRoot = dnvl_test::parseOk(*fParser, "component C\n" + std::string(h.header) + "\nend\nend\n");
        ASSERT_TRUE(fRoot) << h.header;
        ParseTree const& f = fRoot->child(0).child(5).child(0);
        EXPECT_EQ(shape(f.child(1)), h.outputs) << h.header;
        EXPECT_EQ(shape(f.child(2)), h.name) << h.header;
        // Matters for the last header, where the keyword "end" is used as a name: the tree must
        // hold an ordinary ID there, not an END token.
        EXPECT_EQ(f.child(2).terminalCode(), T::ID) << h.header;
        EXPECT_EQ(shape(f.child(3)), h.inputs) << h.header;
    }
}

TEST_F(TreeTest, EquationRangesTakeNumbersAndEnd) {
    fRoot = dnvl_test::parseOk(*fParser, "component C\nequation\nx(1:end) == y(2:3:end);\nend\nend\n");
    ASSERT_TRUE(fRoot);
    // Child 6 of the component holds its equations. This reference has to be used before value()
    // parses again below.
    ParseTree const& eq = fRoot->child(0).child(6).child(1).child(1);
    EXPECT_EQ(shape(eq), "Equation(Subsref(x LP ExprList(Colon(NUMBER COLON END)) RP) EQ "
                         "Subsref(y LP ExprList(Colon3(NUMBER COLON NUMBER COLON END)) RP) SEMI)");
    // Outside equations any operands pass.
    EXPECT_EQ(shape(value("x = a:b;")), "Colon(a COLON b)");
}

TEST_F(TreeTest, TextReconstruction) {
    ParseTree const& v = value("x = f(1, :) + [a 'b'; 2]';");
    ASSERT_TRUE(fRoot);
    char buffer[64];
    // save_string takes a non-const tree, so it works on a copy of the node.
    ParseTree copy = v;
    char* end = fParser->save_string(buffer, buffer + sizeof buffer, &copy);
    ASSERT_NE(end, nullptr);
    // The text is rebuilt from the tree, not cut from the source: spacing differs, and the matrix
    // elements a and 'b' gain a comma.
    EXPECT_STREQ(buffer, "f( 1,:)+[a, 'b'; 2]'");
    // The result points at the terminating NUL, here 20 characters in, so a caller could append
    // from that position.
    EXPECT_EQ(end, buffer + std::strlen(buffer));
    // Too small a buffer gives null.
    EXPECT_EQ(fParser->save_string(buffer, buffer + 8, &copy), nullptr);
    ParseTree id = terminal(T::ID, 0, 3, "abc");
    // Three letters and the NUL need four bytes, so a limit of buffer + 3 fails and buffer + 4
    // succeeds.
    EXPECT_EQ(fParser->save_string(buffer, buffer + 3, &id), nullptr);  // no room for the NUL
    EXPECT_NE(fParser->save_string(buffer, buffer + 4, &id), nullptr);
    EXPECT_EQ(fParser->save_string(nullptr, buffer + 4, &id), nullptr);

    // An identifier sequence: IdSeq(IdSeq(a), b).
    ParseTree inner[1] = {terminal(T::ID, 0, 1, "a")};
    // Sequences nest to the left: the first child is the sequence so far and the second is the
    // next identifier.
    ParseTree pair[2] = {nonTerminal(NonTerminal::IdSeq, inner, 1), terminal(T::ID, 2, 1, "b")};
    ParseTree seq = nonTerminal(NonTerminal::IdSeq, pair, 2);
    char* after = fParser->id_string(buffer, buffer + sizeof buffer, &seq);
    EXPECT_STREQ(buffer, "a b");
    // Unlike save_string, this returns the position after the NUL: "a b" fills offsets 0 to 2, the
    // NUL is at 3, and the result is 4.
    EXPECT_EQ(after, buffer + 4);
    EXPECT_EQ(fParser->id_string(buffer, buffer + 3, &seq), nullptr);
}

}  // namespace
