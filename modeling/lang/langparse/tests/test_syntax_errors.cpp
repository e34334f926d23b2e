// Every syntax error a user can meet, with the place it names.
#include <gtest/gtest.h>

#include <string>

#include "ParserTestSupport.hpp"
#include "lang/langutil/Exception.hpp"

namespace {

using dnvl_test::Outcome;

// Builds the start of a message from one-based numbers, the way the case tables give them.
std::string location(char const* file, unsigned long line, unsigned long column) {
    return "File " + std::string(file) + ", line " + std::to_string(line) + ", column " +
           std::to_string(column) + ": ";
}

class SyntaxErrors : public dnvl_test::CatalogueTest,
                     public ::testing::WithParamInterface<dnvl_test::SyntaxErrorCase> {};

TEST_P(SyntaxErrors, NameTheirPlace) {
    dnvl_test::SyntaxErrorCase const& c = GetParam();
    std::unique_ptr<dnvl::Parser> parser(dnvl::Parser::create(nullptr));
    Outcome const o = dnvl_test::parseText(*parser, c.text, "errors.dnv");
    ASSERT_FALSE(o.tree) << c.name;
    EXPECT_EQ(o.id, c.id) << c.name << "\n" << o.message;
    EXPECT_EQ(o.lineColumn, dnvl::LineColumn(c.line - 1, c.column - 1)) << c.name << "\n" << o.message;
    EXPECT_EQ(o.arg, c.arg) << c.name;
    // With a start of 0, rfind looks only at the very beginning, so this asks whether the message
    // begins with the location.
    EXPECT_EQ(o.message.rfind(location("errors.dnv", c.line, c.column), 0), 0u)
        << c.name << "\n" << o.message;
    // The position is the byte the line and column stand for.
    EXPECT_EQ(parser->lineColumn(o.position), o.lineColumn) << c.name;
    // The parser stays usable after an error.
    EXPECT_TRUE(dnvl_test::parseText(*parser, "x = 1;\n").tree) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Parser, SyntaxErrors, ::testing::ValuesIn(dnvl_test::syntaxErrorCases()));

class TokenStreamErrors : public dnvl_test::CatalogueTest,
                          public ::testing::WithParamInterface<dnvl_test::TokenCase> {};

TEST_P(TokenStreamErrors, NameTheirPlace) {
    dnvl_test::TokenCase const& c = GetParam();
    // The parser lives only inside parseTokens, so the position cannot be turned back into a line
    // and column here as it is above. A TokenCase has no text argument to compare either.
    Outcome const o = dnvl_test::parseTokens(c);
    ASSERT_FALSE(o.tree) << c.name;
    EXPECT_EQ(o.id, c.id) << c.name << "\n" << o.message;
    EXPECT_EQ(o.lineColumn, dnvl::LineColumn(c.line - 1, c.column - 1)) << c.name;
    EXPECT_EQ(o.message.rfind(location("tokens.dnv", c.line, c.column), 0), 0u) << o.message;
}

INSTANTIATE_TEST_SUITE_P(Parser, TokenStreamErrors, ::testing::ValuesIn(dnvl_test::tokenCases()));

class OtherGoals : public dnvl_test::CatalogueTest, public ::testing::WithParamInterface<int> {};

// The text would be a valid expression in a file, so the error at position 0 comes from the goal
// and not from the text. The same goal goes to the lexer and to the parser.
TEST_P(OtherGoals, FailAtOnce) {
    std::unique_ptr<dnvl::Parser> parser(dnvl::Parser::create(nullptr));
    std::string const text = "x + 1";
    auto const goal = static_cast<dnvl::ParserGoal>(GetParam());
    parser->set_buffer(reinterpret_cast<unsigned char const*>(text.data()), text.size(), "goal.dnv",
                       goal);
    try {
        parser->parse(goal);
        // FAIL records the failure and returns from the test, so a goal that suddenly gives a tree
        // does not pass unnoticed.
        FAIL() << "goal " << GetParam() << " gave a tree";
    } catch (dnvl::FileLineColumnException const& e) {
        EXPECT_STREQ(e.id(), "dnvl:parse:MissingVariableOrFunction");
        EXPECT_EQ(e.position(), 0u);
    }
}

// The goals are given as plain numbers and cast back to ParserGoal in the test.
INSTANTIATE_TEST_SUITE_P(Parser, OtherGoals, ::testing::Values(1, 2, 3));

}  // namespace
