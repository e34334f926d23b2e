// The expression and statement writers on parsed statements: the bracketing table, the hooks,
// the statement lines with their source lines, and the constructs they refuse.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lang/langtrans/MExpressionBuilder.hpp"
#include "lang/langtrans/MStatementBuilder.hpp"
#include "TransTestSupport.hpp"

namespace {

// Hands every text back unchanged and records what it was asked.
class RecordingConfig : public dnvl::MExpressionBuilderConfig {
public:
    pmu::string timeText() override { return "T"; }
    pmu::string identifierText(pmu::string const& text) override {
        // Keeps the texts in the order in which the builder asks for them, and they pile up over
        // several builds until the test clears them.
        asked.push_back(text.str());
        return text;
    }
    std::vector<std::string> asked;
};

// The expression of the assignment "x = <text>;".
std::string written(std::string const& expression, RecordingConfig* config = nullptr) {
    dnvl_test::Parsed const parsed("x = " + expression + ";\n");
    // The path goes from the statement list to its first statement and on to the assignment in it.
    // Child 2 of the assignment is the right side.
    dnvl::ParseTree const& assign = parsed.root().child(0).child(0).child(0);
    // Stands in when the caller brings no configuration. It is declared before the builder so that
    // it outlives it.
    RecordingConfig local;
    std::unique_ptr<dnvl::MExpressionBuilder> builder(
        dnvl::MExpressionBuilder::create(config ? *config : local));
    return builder->build(assign.child(2)).str();
}

struct ExpressionCase {
    char const* source;
    char const* host;
};

class Expressions : public ::testing::TestWithParam<ExpressionCase> {};

TEST_P(Expressions, BracketOnlyWhereTheHostNeedsIt) {
    EXPECT_EQ(written(GetParam().source), GetParam().host) << GetParam().source;
}

// Brackets are written from the shape of the tree, not copied. The host groups from the left, so
// (a-b)-c loses its pair and a-(b-c) keeps it; the same goes for (2^3)^4 and 2^(3^4). An operator
// expression used as an argument or matrix element gets a pair of its own, as in f((a+b)). Blanks
// that separate elements become commas: [1 -2] is two elements, written 1,(-2). Braces with a
// value and a unit text turn into a pm_value call, while {[]} stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Writer, Expressions,
    ::testing::Values(
        ExpressionCase{"a-(b-c)", "a-(b-c)"}, ExpressionCase{"(a-b)-c", "a-b-c"},
        ExpressionCase{"a*(b+c)", "a*(b+c)"}, ExpressionCase{"((x))", "x"},
        ExpressionCase{"f(a+b)", "f((a+b))"}, ExpressionCase{"x(1:n)", "x((1:n))"},
        ExpressionCase{"[a+b, c]", "[(a+b),c]"}, ExpressionCase{"f(x, y)", "f(x,y)"},
        ExpressionCase{"2^(3^4)", "2^(3^4)"}, ExpressionCase{"(2^3)^4", "2^3^4"},
        ExpressionCase{"a^-b", "a^-b"}, ExpressionCase{"-a^b", "-a^b"},
        ExpressionCase{"(a:b):c", "(a:b):c"}, ExpressionCase{"a:b:c", "a:b:c"},
        ExpressionCase{"@(x, y) x + y", "@(x,y)x+y"}, ExpressionCase{"@() 0", "@()0"},
        ExpressionCase{"a.b.c", "a.b.c"}, ExpressionCase{"a.(n)", "a.(n)"},
        ExpressionCase{"{v, 's'}", "pm_value(v,'s')"},
        ExpressionCase{"a || b && c | d & e", "a||b&&c|d&e"},
        ExpressionCase{"(a || b) && c", "(a||b)&&c"},
        ExpressionCase{"a < b == c", "a<b==c"}, ExpressionCase{"a < (b == c)", "a<(b==c)"},
        ExpressionCase{"a / (b * c)", "a/(b*c)"}, ExpressionCase{"a .* b ./ c .\\ d \\ e",
                                                                  "a.*b./c.\\d\\e"},
        ExpressionCase{"~a ~= b", "~a~=b"}, ExpressionCase{"a' * b.'", "a'*b.'"},
        ExpressionCase{"(a + b)'", "(a+b)'"}, ExpressionCase{"a .^ b'", "a.^b'"},
        ExpressionCase{"[1 -2; 3, 4]", "[1,(-2);3,4]"}, ExpressionCase{"[]", "[]"},
        ExpressionCase{"{}", "{}"}, ExpressionCase{"{[]}", "{[]}"},
        ExpressionCase{"c{2}{1}", "c{2}{1}"}, ExpressionCase{"f()'", "f()'"},
        ExpressionCase{"x(:, 1)", "x(:,1)"}, ExpressionCase{"'it''s'", "'it''s'"},
        ExpressionCase{"3i + 1.5e-3j", "3i+1.5e-3j"}, ExpressionCase{"-(-a)", "--a"},
        ExpressionCase{"+a - -b", "+a--b"}));

// In a.b.c the names b and c are fields, not variables, and must not be renamed. In a.(n) the n is
// an expression of its own, so it is asked for as well.
TEST(ExpressionHooks, OnlyTheLeftmostNameOfAFieldChainGoesThroughTheHook) {
    RecordingConfig config;
    EXPECT_EQ(written("a.b.c", &config), "a.b.c");
    EXPECT_EQ(config.asked, (std::vector<std::string>{"a"}));
    config.asked.clear();
    written("a.(n)", &config);
    EXPECT_EQ(config.asked, (std::vector<std::string>{"a", "n"}));
    config.asked.clear();
    written("{v, 's'}", &config);
    // Quoted text passes through the hook too, with its quotes, so a configuration has to hand
    // back texts that are not names.
    EXPECT_EQ(config.asked, (std::vector<std::string>{"v", "'s'"}));
}

// Identifiers become fields of a component object, as in setup code.
class FieldConfig : public dnvl::MExpressionBuilderConfig {
public:
    pmu::string timeText() override { return "sys.t"; }
    pmu::string identifierText(pmu::string const& text) override {
        // Only x and n count as members here; every other text, literals included, comes back
        // unchanged.
        return text == "x" || text == "n" ? "this." + text : text;
    }
};

TEST(ExpressionHooks, ReplaceNamesAndTime) {
    FieldConfig config;
    std::unique_ptr<dnvl::MExpressionBuilder> builder(dnvl::MExpressionBuilder::create(config));
    dnvl_test::Parsed const parsed("y = x(1:n) + x.n;\n");
    dnvl::ParseTree const& assign = parsed.root().child(0).child(0).child(0);
    // The n in the range is a variable and gets the prefix. The n after the dot is a field of x
    // and does not, so x.n becomes this.x.n and not this.x.this.n.
    EXPECT_EQ(builder->build(assign.child(2)).str(), "this.x((1:this.n))+this.x.n");
}

struct RefusedCase {
    char const* statement;
    // The text the exception gives for the refused construct, compared exactly.
    char const* what;
};

class RefusedExpressions : public ::testing::TestWithParam<RefusedCase> {};


// Records every line the statement writer hands over.
class RecordingSink : public dnvl::MStatementWriter {
public:
    void writeStatement(pmu::string const& text, unsigned long line) override {
        // Gives "x=1; [0]" for a first line: the text with its terminator, then the zero-based
        // source line in brackets.
        lines.push_back(text.str() + " [" + std::to_string(line) + "]");
    }
    void writeEquation(pmu::string const& left, pmu::string const& right,
                       unsigned long line) override {
        // The leading word keeps an equation apart from a statement in the recorded lines; the two
        // sides arrive as separate texts without an operator.
        lines.push_back("equation " + left.str() + " " + right.str() + " [" + std::to_string(line) +
                        "]");
    }
    std::vector<std::string> lines;
};

// Runs the parser, the expression builder and the statement builder on a text and gives back what
// reached the sink. When a construct is refused the exception leaves from here and the lines
// recorded so far are lost, so such tests can look only at the exception.
std::vector<std::string> statementLines(std::string const& text) {
    dnvl_test::Parsed const parsed(text);
    RecordingConfig config;
    std::unique_ptr<dnvl::MExpressionBuilder> expressions(dnvl::MExpressionBuilder::create(config));
    RecordingSink sink;
    dnvl::MStatementBuilder builder(sink, *expressions);
    builder.visitStatements(parsed.root().child(0));
    return sink.lines;
}

// Constructs without a host form raise instead of writing a wrong line.
TEST_P(RefusedExpressions, RaiseUnsupportedConstruct) {
    try {
        statementLines(std::string("\n") + GetParam().statement + "\n");
        FAIL() << GetParam().statement << " was written";
    } catch (dnvl::UnsupportedConstruct const& e) {
        EXPECT_STREQ(e.id(), "dnvl:translate:UnsupportedExpression");
        EXPECT_EQ(e.what().str(), GetParam().what);
        EXPECT_EQ(e.line(), 1u);
    }
}

// Only the handle of a named function is refused; the expression table shows that anonymous
// functions are written. The end refused here is the one used as an index, not the keyword that
// closes a block.
INSTANTIATE_TEST_SUITE_P(Writer, RefusedExpressions,
                         ::testing::Values(RefusedCase{"[a, b] = size(x);", "multiple assignment"},
                                           RefusedCase{"h = @foundation.clip;", "@name"},
                                           RefusedCase{"x(end) = 1;", "end"}));

struct StatementCase {
    char const* name;
    char const* source;
    // The expected lines in the form RecordingSink records them.
    std::vector<std::string> lines;
};

class Statements : public ::testing::TestWithParam<StatementCase> {};

TEST_P(Statements, WriteOneLinePerStatementAndKeyword) {
    EXPECT_EQ(statementLines(GetParam().source), GetParam().lines) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    Writer, Statements,
    ::testing::Values(
        StatementCase{"Semicolon", "x = 1;\n", {"x=1; [0]"}},
        StatementCase{"EndOfLine", "x = 1\ny = 2;", {"x=1 [0]", "y=2; [1]"}},
        StatementCase{"TwoOnALine", "f(x), g(y);\n", {"f(x), [0]", "g(y); [0]"}},
        StatementCase{"IfOnOneLine", "if a, b=1; end\n", {"if a [0]", "b=1; [0]", "end [0]"}},
        StatementCase{"IfElseifElse",
                      "if a\n  b = 1;\nelseif c\n  b = 2;\nelse\n  b = 3;\nend;\n",
                      {"if a [0]", "b=1; [1]", "elseif c [2]", "b=2; [3]", "else [4]", "b=3; [5]",
                       "end [6]"}},
        StatementCase{"ForWithBrackets", "for (i = 1:n)\n  x(i) = i;\nend\n",
                      {"for i=1:n [0]", "x(i)=i; [1]", "end [2]"}},
        StatementCase{"ForWithoutBrackets", "for i = 1:n\nend\n", {"for i=1:n [0]", "end [1]"}},
        StatementCase{"SwitchWithoutOtherwise", "switch m\n  case 1\n    x = 1;\nend\n",
                      {"switch m [0]", "case 1 [1]", "x=1; [2]", "end [3]"}},
        StatementCase{"SwitchWithOtherwise", "switch m\ncase 1\notherwise\n  x = 0;\nend\n",
                      {"switch m [0]", "case 1 [1]", "otherwise [2]", "x=0; [3]", "end [4]"}},
        StatementCase{"WhileWithJumps",
                      "while k\n  break;\n  continue\n  return;\nend\n",
                      {"while k [0]", "break; [1]", "continue [2]", "return; [3]", "end [4]"}},
        StatementCase{"ContinuedStatement", "x = a + ...\n    b;\n", {"x=a+b; [1]"}}),
    [](::testing::TestParamInfo<StatementCase> const& info) { return info.param.name; });

// The parser rewrites a drange loop into statements the host text cannot hold; the error
// names the loop's own line. (Nested functions: the corpus file trans_nested_function.)
TEST(RefusedStatements, DrangeLoopsRaiseAtTheLoop) {
    try {
        statementLines("x = 1;\nfor i = drange(1, 3)\n  x = i;\nend\n");
        FAIL() << "the loop was written";
    } catch (dnvl::UnsupportedConstruct const& e) {
        EXPECT_STREQ(e.id(), "dnvl:translate:UnsupportedStatement");
        EXPECT_EQ(e.what().str(), "drange loop");
        EXPECT_EQ(e.line(), 1u);
    }
}

TEST(StatementTerminator, IsTheSeparatorToken) {
    dnvl_test::Parsed const parsed("a;\nb,\nc\n");
    // Statements are the even children of the list, hence 0, 2 and 4 for a, b and c. Child 1 of a
    // statement is its separator.
    dnvl::ParseTree const& list = parsed.root().child(0);
    EXPECT_EQ(dnvl::MStatementBuilder::terminator(list.child(0).child(1)).str(), ";");
    EXPECT_EQ(dnvl::MStatementBuilder::terminator(list.child(2).child(1)).str(), ",");
    // A statement closed only by the line end has an empty terminator, which is why its written
    // line ends without one.
    EXPECT_EQ(dnvl::MStatementBuilder::terminator(list.child(4).child(1)).str(), "");
    // A node that is not a separator, here a whole statement, gives an empty text and no error.
    EXPECT_EQ(dnvl::MStatementBuilder::terminator(list.child(0)).str(), "");
}

}  // namespace

namespace {

// A sum of many terms on one line: written up to the writer's depth, refused beyond it
// instead of exhausting the stack.
TEST(LongExpressions, AreWrittenOrRefusedButNeverCrash) {
    // Builds "x = a" and adds "+a" for each further term. Addition groups from the left, so each
    // term makes the tree one level deeper.
    auto sum = [](int terms) {
        std::string text = "x = a";
        for (int i = 1; i < terms; ++i) text += "+a";
        return text + ";\n";
    };
    std::vector<std::string> const lines = statementLines(sum(1000));
    ASSERT_EQ(lines.size(), 1u);
    // 1000 names and 999 plus signs make 1999 characters, and the semicolon is one more. Brackets
    // around any of the partial sums would make the line longer.
    EXPECT_EQ(lines[0].size(), std::string("x=").size() + 1999 + 1 + std::string(" [0]").size());
    try {
        // Far deeper than the writer's limit. The exact limit is left open; the test asks only
        // that 1000 terms pass and 200000 are refused.
        statementLines(sum(200000));
        FAIL() << "a sum of 200000 terms was written";
    } catch (dnvl::UnsupportedConstruct const& e) {
        EXPECT_EQ(e.what().str(), "expression nested too deeply");
        EXPECT_EQ(e.line(), 0u);
    }
}

}  // namespace
