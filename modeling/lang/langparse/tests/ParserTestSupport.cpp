/*
 * Runs source text or a scripted token list through the parser and turns the result into plain
 * values a test can compare, next to the tables of inputs and the errors expected for them.
 * parseText is the common route: it loads the buffer, parses, and records either a dumped tree or
 * the fields of the error thrown. parseTokens takes the same route after swapping in a
 * ScriptedTokenizer, which covers errors stated in terms of tokens rather than text. For input
 * that should parse, parseOk returns the tree itself, and shape renders it as one line.
 */
#include "ParserTestSupport.hpp"

#include <algorithm>
#include <deque>
#include <dirent.h>
#include <fstream>
#include <sstream>

#include "lang/langutil/Exception.hpp"
#include "lang/testsupport/LangTestSupport.hpp"

namespace dnvl_test {

using dnvl::LexToken;

// Records a syntax error in the Outcome instead of letting it escape, so a test can compare id,
// position and message. Only FileLineColumnException is caught; an exception of an unrelated type
// still reaches the caller. The text goes in as pointer and length, which lets it contain NUL
// bytes.
Outcome parseText(dnvl::Parser& parser, std::string const& text, char const* file) {
    Outcome o;
    parser.set_buffer(reinterpret_cast<unsigned char const*>(text.data()), text.size(), file,
                      dnvl::GOAL_STATEMENTS);
    try {
        dnvl::ParseTree* tree = parser.parse(dnvl::GOAL_FILE);
        // Kept apart from the error fields, so that a parse which returns null without throwing
        // can be told from one that threw: o.tree stays false and the error fields keep their
        // initial values.
        o.tree = tree != nullptr;
        if (tree) {
            std::ostringstream os;
            os << *tree;
            o.dump = os.str();
        }
    } catch (dnvl::FileLineColumnException const& e) {
        o.id = e.id();
        o.position = e.position();
        o.lineColumn = e.lineColumn();
        o.arg = e.str().str();
        o.message = issued(e).text;
    }
    return o;
}

// Walks the tree depth first and writes a nonterminal as its name followed by its children in
// parentheses, separated by single spaces; one without children ends in "()". Expected values in
// tests depend on this exact spacing.
std::string shape(dnvl::ParseTree const& tree) {
    if (tree.isTerminal()) {
        // An identifier appears by its spelling, so two trees that differ only in a variable name
        // give different shapes. An ID without a spelling falls through to the token name, as do
        // the other terminals; a number therefore shows its kind and not its value.
        if (tree.terminalCode() == dnvl::MTokenId::ID && tree.identifier()) return tree.identifier();
        return dnvl::Lexer::tokname(tree.terminalCode());
    }
    std::string s = dnvl::NonTerminal::name(tree.code());
    s += "(";
    for (unsigned long i = 0; i < tree.count(); ++i) s += (i ? " " : "") + shape(tree.child(i));
    return s + ")";
}

// For sources expected to parse. A syntax error is reported as a non-fatal test failure and null
// is returned, so the calling test goes on running and must check the pointer before using it.
dnvl::ParseTree* parseOk(dnvl::Parser& parser, std::string const& source) {
    // Terminals point into the text: it lives as long as the test program.
    static std::deque<std::string> texts;
    // A deque keeps its elements in place when it grows at the end. In a vector, growth would move
    // the strings, and the characters of short ones stored inside the string object would move
    // with them, leaving earlier trees with dangling pointers.
    texts.push_back(source);
    std::string const& text = texts.back();
    parser.set_buffer(reinterpret_cast<unsigned char const*>(text.data()), text.size(), "ok.dnv",
                      dnvl::GOAL_STATEMENTS);
    try {
        return parser.parse(dnvl::GOAL_FILE);
    } catch (dnvl::FileLineColumnException const& e) {
        ADD_FAILURE() << text << ": " << issued(e).text;
    }
    return nullptr;
}

std::string corpusPath(std::string const& name) { return std::string(DNVL_TESTDATA) + "/" + name; }

std::vector<std::string> corpusFiles() { return languageFiles(DNVL_TESTDATA); }

// A setup function of a component around body lines.
static std::string inSetup(std::string const& body) {
    return "component C\n  function setup(self)\n" + body + "  end\nend\n";
}
// An equation block of a component around body lines; its first body line is line 3.
static std::string inEquations(std::string const& body) {
    return "component C\n  equation\n" + body + "  end\nend\n";
}

// The text with every "@" a NUL byte.
static std::string withNul(std::string text) {
    // Swapping one byte for another keeps length and columns: in "y = ab@cd;" the NUL stands at
    // column 7. A "\0" typed into the literal would instead cut the text short on conversion to
    // std::string. No "@" survives, so such a text cannot contain one for its own sake.
    std::replace(text.begin(), text.end(), '@', '\0');
    return text;
}

// A row holds a title, the text, the expected error id, line and column, both counted from 1, and
// the argument of the message, empty where none is expected. The table is built on the first call,
// so it is ready even for a caller that runs during static initialisation of another source file.
std::vector<SyntaxErrorCase> const& syntaxErrorCases() {
    static std::vector<SyntaxErrorCase> const cases = {
        // ---- The classification of syntax errors, row by row.
        {"file ends in a function after a closed one",
         "component C\n  function setup\n    function inner\n    end\n    x = 1;\n",
         "dnvl:parse:MixedClosedAndOpenFunctionDefs", 6, 1, "inner"},
        {"file ends in an if block", "x = 1;\nif a\n  y = 2;\n", "dnvl:parse:MissingEnd", 2, 1, ""},
        {"file ends in a while block in a for block", "for i = 1:2\n  while b\n    y = 2;\n",
         "dnvl:parse:MissingEnd", 2, 3, ""},
        {"file ends in a model block", "component C\n  parameters\n    k = 1;\n",
         "dnvl:parse:IncompleteStatement", 4, 1, ""},
        {"function in a statement file", "x = 1;\nfunction f\n",
         "dnvl:parse:IllegalFunctionDefinition", 2, 1, "function"},
        {"function inside an if of a function", inSetup("    if a\n      function g\n      end\n    end\n"),
         "dnvl:parse:FunctionDef", 4, 7, "function"},
        {"model keyword after statements", "x = 1;\ncomponent C\nend\n",
         "dnvl:parse:IllegalModelDefinition", 2, 1, "component"},
        {"domain keyword in a setup function", inSetup("    domain\n"),
         "dnvl:parse:IllegalModelDefinition", 3, 5, "domain"},
        {"equation keyword in a statement file", "x = 1;\nequation\n",
         "dnvl:parse:IllegalEquationDefinition", 2, 1, "equation"},
        {"case outside a switch", "x = 1;\n  case 1\n", "dnvl:parse:IllegalReservedKeywordUsage", 2, 3,
         "case"},
        {"closing parenthesis in brackets", "x = [1 2);\n", "dnvl:parse:ImproperGrouping", 1, 9, ""},
        {"semicolon in parentheses", "x = f(a;b);\n", "dnvl:parse:ImproperGrouping", 1, 8, ""},
        {"closing bracket without an opener", "x = 1];\n", "dnvl:parse:ImproperGrouping", 1, 6, ""},
        {"assignment to a number", "1 = x;\n", "dnvl:parse:InvalidLhsOfAssignment", 1, 3, ""},
        {"separator in open parentheses", "x = (1, 2);\n", "dnvl:parse:UnbalancedParens", 1, 7, ""},
        {"separator without a value", "x = ;\n", "dnvl:parse:UnexpectedSep", 1, 5, ""},
        {"two values side by side", "x = 1 2;\n", "dnvl:parse:MissingOperator", 1, 7, ""},
        {"unterminated string", "x = 'abc\n", "dnvl:parse:UnterminatedString", 1, 5, ""},
        {"unterminated block comment", "x = 1;\n%{\nstill open\n",
         "dnvl:parse:UnterminatedBlockComment", 4, 1, ""},
        {"dollar sign", "x = 1 $ 2;\n", "dnvl:parse:IllegalCharacter", 1, 7, ""},
        // ---- A NUL byte is refused where it stands, whatever holds it.
        {"NUL between tokens", withNul("x = 1;\ny = 2 @+ 3;\n"), "dnvl:parse:IllegalCharacter", 2, 7, ""},
        {"NUL inside a name", withNul("x = 1;\ny = ab@cd;\n"), "dnvl:parse:IllegalCharacter", 2, 7, ""},
        {"NUL in a string", withNul("s = 'a@b';\n"), "dnvl:parse:IllegalCharacter", 1, 7, ""},
        {"NUL in a comment", withNul("x = 1; % a@b\n"), "dnvl:parse:IllegalCharacter", 1, 11, ""},
        {"NUL in a block comment", withNul("%{\n  @\n%}\nx = 1;\n"), "dnvl:parse:IllegalCharacter", 2, 3,
         ""},
        {"NUL in the comment of a continuation", withNul("x = 1 + ... a@\n  2;\n"),
         "dnvl:parse:IllegalCharacter", 1, 14, ""},
        {"NUL in an equation", inEquations(withNul("    a == @b;\n")), "dnvl:parse:MissingVariableOrFunction",
         3, 10, ""},
        {"parentheses too deep", "x = " + std::string(33, '(') + "1;\n", "dnvl:parse:ParenthesisDepth",
         1, 37, ""},
        {"line end in open parentheses", "x = f(1,\n2);\n", "dnvl:parse:UnbalancedParens", 1, 9, ""},
        {"block comments too deep",
         "x = 1;\n%{\n%{\n%{\n%{\n%{\n%{\n%{\n%{\n%}\n", "dnvl:parse:DeepBlockComments", 9, 1, ""},
        {"operator without an operand", "x = *2;\n", "dnvl:parse:MissingVariableOrFunction", 1, 5, ""},
        {"for loop in equations", inEquations("    for i = 1:2\n"),
         "dnvl:parse:IllegalEquationControlFlow", 3, 5, "for"},
        {"while loop in equations", inEquations("    while a\n"),
         "dnvl:parse:IllegalEquationControlFlow", 3, 5, "while"},
        {"comparison in an equation", inEquations("    a < b == c;\n"),
         "dnvl:parse:IllegalEquationOperator", 3, 7, ""},
        {"negation after an operand in an equation", inEquations("    a ~b == c;\n"),
         "dnvl:parse:IllegalEquationOperator", 3, 7, ""},
        {"equation block in an equation block", inEquations("    equation\n"),
         "dnvl:parse:IllegalNestedEquation", 3, 5, ""},
        {"keyword in equations", inEquations("    case 1\n"),
         "dnvl:parse:MissingVariableOrFunction", 3, 5, ""},
        {"more than sixteen open functions",
         [] {
             std::string t = "component C\n";
             for (int i = 0; i < 18; ++i) t += "function f" + std::to_string(i) + "\n";
             return t;
         }(),
         "dnvl:parse:MissingVariableOrFunction", 19, 1, ""},
        {"stack of a thousand entries", "x = " + std::string(1000, '-') + "1;\n",
         "dnvl:parse:ComplicatedParse", 1, 999, ""},
        // ---- The rule errors of the grammar's actions.
        {"equation ended by a comma", inEquations("    a == b,\n"),
         "dnvl:parse:EquationNotTerminatedWithSemi", 3, 11, ""},
        {"equation ended by a line end", inEquations("    a == b\n"),
         "dnvl:parse:EquationNotTerminatedWithSemi", 3, 11, ""},
        {"dotted function name", "component C\n  function a.b\n  end\nend\n", "dnvl:parse:NoDots", 2, 13,
         ""},
        {"shell command", inSetup("    !ls -l\n"), "dnvl:parse:IllegalBangStatement", 3, 5, ""},
        {"drange without arguments", "for i = drange()\nend\n", "dnvl:parse:DrangeArgs", 1, 9, ""},
        {"drange with four arguments", "for i = drange(1, 2, 3, 4)\nend\n", "dnvl:parse:DrangeArgs", 1, 9,
         ""},
        {"global variables", "global a b\n", "dnvl:parse:IllegalGlobalStatement", 1, 1, ""},
        {"persistent variables", inSetup("    persistent p\n"),
         "dnvl:parse:IllegalPersistentStatement", 3, 5, ""},
        {"try block", "try\n  x = 1;\nend\n", "dnvl:parse:IllegalUseOfTry", 1, 1, ""},
        {"try block with an empty catch", "x = 1;\ntry, x = 1; catch end\n", "dnvl:parse:IllegalUseOfTry",
         2, 1, ""},
        {"try block with a catch statement", "try, x = 1; catch; y = 2; end\n",
         "dnvl:parse:IllegalUseOfTry", 1, 1, ""},
        {"try block with a catch variable", "try\nx = 1;\ncatch err\ny = 2;\nend\n",
         "dnvl:parse:IllegalUseOfTry", 1, 1, ""},
        {"cell index in an equation", inEquations("    x{1} == 2;\n"),
         "dnvl:parse:IllegalCellIndexInEquation", 3, 5, ""},
        {"dynamic field in an equation", inEquations("    s.(n) == 1;\n"),
         "dnvl:parse:IllegalDotParenInEquation", 3, 5, ""},
        {"range to a variable in an equation", inEquations("    x(1:n) == 0;\n"),
         "dnvl:parse:IllegalOperandToColonInEquation", 3, 9, ""},
        {"range from a variable in an equation", inEquations("    x(k:2) == 0;\n"),
         "dnvl:parse:IllegalOperandToColonInEquation", 3, 9, ""},
        {"step range to a variable in an equation", inEquations("    x(1:2:n) == 0;\n"),
         "dnvl:parse:IllegalOperandToColonInEquation", 3, 11, ""},
        {"two rows on the left of an assignment", "[a; b] = f();\n", "dnvl:parse:ColArrayOnLhs", 1, 1,
         ""},
        {"two rows on the left at the end of the text", "[a; b] = f()", "dnvl:parse:ColArrayOnLhs", 1,
         1, ""},
        {"empty index on the left", "x() = 1;\n", "dnvl:parse:EmptyIndices", 1, 2, ""},
        {"empty index on the left at the end of the text", "x() = 1", "dnvl:parse:EmptyIndices", 1, 2,
         ""},
        {"empty index in a multiple assignment", "[x(), y] = f();\n", "dnvl:parse:EmptyIndices", 1, 3,
         ""},
    };
    return cases;
}

// Each row pairs a text with the tokens to be fed for it, given as length and code, then the
// expected id, line and column.
std::vector<TokenCase> const& tokenCases() {
    using namespace dnvl;
    static std::vector<TokenCase> const cases = {
        {"functions nested too deeply", "x=1;#",
         {{1, ID}, {1, EQUALS}, {1, INT}, {1, SEMI}, {1, DEEP_NEST}},
         "dnvl:parse:DeepNestFcns", 1, 5},
        {"statements nested too deeply", "if a\n#",
         {{2, IF}, {1, WHITE}, {1, ID}, {1, EOL}, {1, DEEP_STMT}},
         "dnvl:parse:DeepStatements", 2, 1},
        {"command syntax", "y=1;\ncmd -v x\n",
         {{1, ID}, {1, EQUALS}, {1, INT}, {1, SEMI}, {1, EOL}, {3, ID}, {1, WHITE}, {2, DUAL},
          {1, WHITE}, {1, DUAL}, {1, EOL}},
         "dnvl:parse:IllegalUseOfCommandDuality", 2, 1},
    };
    return cases;
}

// Besides the script it holds a real tokenizer in fLines, which receives the same buffer but is
// not asked for tokens by nextToken.
ScriptedTokenizer::ScriptedTokenizer(std::vector<LexToken> tokens)
    : fTokens(std::move(tokens)), fLines(dnvl::Tokenizer::create()) {}

// Stores the pointer without copying, so the text must outlive the parse. Resetting fNext replays
// the script from its first token for each new buffer.
void ScriptedTokenizer::setBuffer(unsigned char const* buffer, unsigned long length, bool endLine) {
    fBuffer = buffer;
    fLength = length;
    fNext = 0;
    fLines->setBuffer(buffer, length, endLine);
}

LexToken ScriptedTokenizer::nextToken() {
    // Once the script is used up, further calls keep returning INVALID_TOKEN and fNext no longer
    // advances, so a parser that reads ahead past the last token stays within bounds.
    return fNext < fTokens.size() ? fTokens[fNext++] : LexToken::INVALID_TOKEN;
}

// The tokenizer and the trace are installed before parseText, because that call both hands over
// the buffer and runs the parse. The parser is destroyed on return, so the tree survives only as a
// flag and its dumped text in the Outcome.
Outcome parseTokens(TokenCase const& c, dnvl::Parser::ReductionTrace trace, void* data) {
    std::unique_ptr<dnvl::Parser> parser(dnvl::Parser::create(nullptr));
    parser->use_tokenizer(new ScriptedTokenizer(c.tokens));
    parser->set_reduction_trace(trace, data);
    return parseText(*parser, c.text, "tokens.dnv");
}

// GoogleTest calls this before each test of the fixture, so the catalogue is loaded by the time a
// test body runs.
void CatalogueTest::SetUp() { loadCatalogue(DNVL_CATALOGUE); }

}  // namespace dnvl_test
