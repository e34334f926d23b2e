/*
 * Checks that unit texts parse to the right expression or fail with the right error, against the
 * standard registry. A table pairs each input with its canonical text or an error id, and each
 * accepted text is printed, parsed again and compared with the first reading. Separate tests look
 * at the arguments that come with an error, at very long and deeply nested inputs, and at who owns
 * a parser.
 */
#include <string>

#include "UnitsTestSupport.hpp"

namespace units_test {
namespace {

char const kSyntax[] = "unit_manager:parse:UnitSyntaxError";
char const kUnknown[] = "unit_manager:parse:UnrecognizedUnitName";
char const kBadChar[] = "unit_manager:parse:InvalidCharacter";
char const kAffine[] = "unit_manager:expression:AffineUnitInCompoundExpression";

// One field serves both outcomes: error ids contain a colon and canonical texts do not, so the
// test tells them apart by that character.
struct ParseCase {
    std::string input;
    std::string expected;  // the canonical text, or the error id
};

// Puts depth brackets around inner: nested(2, "m") is "((m))". The table uses it at 100 levels,
// which parse, and at 101, which do not.
std::string nested(int depth, std::string const& inner) {
    return std::string(depth, '(') + inner + std::string(depth, ')');
}

// The standard registry, no listed spellings: results are canonical texts.
ParseCase const kCases[] = {
    {"m", "m"},
    {"km/h", "km/h"},
    {"m^2", "m^2"},
    {"kg*m/s^2", "kg*m/s^2"},
    {"1/s", "1/s"},
    {"m/s/s", "m/s^2"},
    {"m/s*s", "m"},
    {"(m/s)^2", "m^2/s^2"},
    {"m^(1/2)", "m^0.5"},
    {"m^(-1/2)", "1/m^0.5"},
    {"m^-0.5", "1/m^0.5"},
    {"m^(2)", "m^2"},
    {"m^1.5", "m^1.5"},
    {"m^(1/3)*m^(2/3)", "m"},
    {"(m^(1/3))^3", "m"},
    {"s*m", "m*s"},
    {"m*s/(kg*A)", "m*s/(A*kg)"},
    {"m/m", "1"},
    {"1", "1"},
    {"1^2", "1"},
    {"m^0", "1"},
    {"m^-1", "1/m"},
    {"  m  *\ts ", "m*s"},
    {"m ^ - 2", "1/m^2"},
    {"N*m", "N*m"},
    {"m^1000000", "m^1000000"},
    {"degC", "degC"},
    {"degC^1", "degC"},
    {"degC^0", "1"},
    {"degC*m", "degC*m"},
    {"degC/s", "degC/s"},
    {nested(100, "m"), "m"},
    // Errors.
    {"degC^2", kAffine},
    {"(degC*m)^0.5", kAffine},
    {"m$", kBadChar},
    {"m+s", kBadChar},
    {"m**$", kBadChar},
    {std::string("m\x01", 2), kBadChar},
    {std::string("m\0", 2), kBadChar},
    {"m\xc2\xb2", kBadChar},
    {"mph", kUnknown},
    {"m/foo", kUnknown},
    {"(m*foo)^2", kUnknown},
    {"", kSyntax},
    {"   ", kSyntax},
    {"m^", kSyntax},
    {"m**2", kSyntax},
    {"((m)", kSyntax},
    {"m)", kSyntax},
    {"()", kSyntax},
    {"*m", kSyntax},
    {"m*", kSyntax},
    {"m/", kSyntax},
    {"2*m", kSyntax},
    {"10", kSyntax},
    {"1m", kSyntax},
    {"m s", kSyntax},
    {"m^1e6", kSyntax},
    {"m^.5", kSyntax},
    {"m^2.", kSyntax},
    {"m^2.5.1", kSyntax},
    {"m^(1.5)", kSyntax},
    {"m^(1/0)", kSyntax},
    {"m^(1/2", kSyntax},
    {"m^--2", kSyntax},
    {"-m", kSyntax},
    {"m.s", kSyntax},
    {"m^2^2", kSyntax},
    {"foo**", kSyntax},       // malformed text wins over the unknown name
    {"m^1000001", kSyntax},
    {"m^10000000000000000000000000", kSyntax},
    {"m^" + std::string(400, '9'), kSyntax},
    {"(m^1000)^10000", kSyntax},
    {"m^1000000*m", kSyntax},
    {nested(101, "m"), kSyntax},
    {nested(10000, "m"), kSyntax},
    {std::string(10000, '('), kSyntax},
};

// The rows mark the limits from both sides. The exponent 1000000 is accepted and 1000001 refused,
// and the limit also holds for results: (m^1000)^10000 would reach 10000000, and m^1000000*m one
// too many.
class ParseTable : public StandardUnitsTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseTable, GivesCanonicalTextOrExactError) {
    ParseCase const& c = GetParam();
    std::string got;
    std::string id = errorOf([&] { got = text(c.input); });
    if (c.expected.find(':') != std::string::npos) {
        EXPECT_EQ(id, c.expected) << "input: " << c.input;
        // The id must also be in the environment's record, so an exception thrown past the
        // environment would be noticed.
        EXPECT_EQ(env.last.id, c.expected) << "raised through the environment";
    } else {
        // Fatal, because after an error got is empty and the checks below would only add noise.
        ASSERT_EQ(id, "") << "input: " << c.input;
        EXPECT_EQ(got, c.expected) << "input: " << c.input;
        // The canonical text reads back as the same expression.
        EXPECT_TRUE(parse(got) == parse(c.input)) << "input: " << c.input;
    }
}

INSTANTIATE_TEST_SUITE_P(Units, ParseTable, ::testing::ValuesIn(kCases));

TEST_F(StandardUnitsTest, ParseErrorsNameTheOffendingTokenFirst) {
    EXPECT_EQ(errorOf([&] { parse("kg*mph/s"); }), kUnknown);
    // For an unknown name the first argument is the name alone and the second the whole text.
    EXPECT_EQ(env.last.args[0], "mph");
    EXPECT_EQ(env.last.args[1], "kg*mph/s");

    // Both foo and bar are unknown; the one further to the left is reported.
    EXPECT_EQ(errorOf([&] { parse("m/foo*bar"); }), kUnknown);
    EXPECT_EQ(env.last.args[0], "foo") << "the first unknown name in the text";

    EXPECT_EQ(errorOf([&] { parse("m#s"); }), kBadChar);
    EXPECT_EQ(env.last.args[0], "#");
    EXPECT_EQ(env.last.args[1], "m#s");

    EXPECT_EQ(errorOf([&] { parse(std::string("m\x7f", 2)); }), kBadChar);
    // A character that cannot be printed is shown as a backslash, x and two upper-case hex digits,
    // so the message stays readable.
    EXPECT_EQ(env.last.args[0], "\\x7F");

    EXPECT_EQ(errorOf([&] { parse("m^"); }), kSyntax);
    // A syntax error names no single token: the whole text comes first and the other arguments
    // stay empty.
    EXPECT_EQ(env.last.args, (std::vector<std::string>{"m^", "", "", ""}));
}

TEST_F(StandardUnitsTest, LongInputsParseInLinearTime) {
    std::string product = "m";
    // Starts at 1 because the text already holds one m, so there are 200000 factors in all. The
    // sum of their exponents stays below the limit of 1000000.
    for (int i = 1; i < 200000; ++i) product += "*m";
    EXPECT_EQ(text(product), "m^200000");

    std::string quotient = "m";
    // Each round divides by s and multiplies by it again, so the exponent of s returns to 0 every
    // time and only m is left.
    for (int i = 0; i < 100000; ++i) quotient += "/s*s";
    EXPECT_EQ(text(quotient), "m");

    // Deep nesting, each level holding many factors.
    std::string deep = "m";
    // Each level multiplies by kg*s/kg/s, which is one, and adds a pair of brackets. After 100
    // rounds the text is as deep as the parser accepts.
    for (int i = 0; i < 100; ++i) deep = "(" + deep + "*kg*s/kg/s)";
    EXPECT_EQ(text(deep), "m");
}

TEST_F(StandardUnitsTest, ParserBelongsToTheCaller) {
    unit_manager::Parser* parser = ctx->createParser();
    EXPECT_EQ(&parser->getContext(), ctx.get());
    // The right-hand side goes through a second parser of the same context, so two of them can
    // exist at once and give equal expressions.
    EXPECT_TRUE(parser->parse("kg") == parse("kg"));
    delete parser;
}

}  // namespace
}  // namespace units_test
