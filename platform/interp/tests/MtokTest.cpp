// The host tokenizer: token codes and lengths without gaps, quotes doubled inside strings,
// quotes that transpose.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "corvex/mtok.hpp"

namespace {

using Tokens = std::vector<std::pair<std::uint32_t, std::string>>;

// Runs the tokenizer to its zero token and cuts each token's text out by length alone. The
// tokenizer reports no positions, so the running offset is right only if blanks, comments and line
// ends come back as tokens too.
Tokens tokensOf(const std::string& text) {
    Tokens tokens;
    MTOK tok;
    tok.initialize_state();
    tok.initialize(text.data(), text.size(), false);
    std::size_t at = 0;
    for (std::uint32_t t = tok.next_token(); t; t = tok.next_token()) {
        // The low seven bits are the code and the bits from 8 up are the length. For example 40 |
        // (2 << 8) = 552 splits into code 40 and length 2.
        tokens.emplace_back(t & 0x7F, text.substr(at, t >> 8));
        at += t >> 8;
    }
    // This also catches a zero token returned before the end of the text, which would otherwise
    // just look like a shorter list.
    EXPECT_EQ(at, text.size()) << "the tokens do not cover the text";
    return tokens;
}

struct Case {
    const char* name;
    std::string text;
    Tokens tokens;
};

class Mtok : public ::testing::TestWithParam<Case> {};

TEST_P(Mtok, GivesTheTokensOfTheText) { EXPECT_EQ(tokensOf(GetParam().text), GetParam().tokens); }

// Several rows turn on what comes before a character. A quote right after a name is the operator
// 11, but after a blank inside brackets it opens a string, 44. In "1./x" the dot belongs to the
// operator, so the number is just "1". An unterminated string gets code 17 and stops before the
// line end, which is still a token of its own.
INSTANTIATE_TEST_SUITE_P(
    Texts, Mtok,
    ::testing::Values(
        Case{"doubledQuotes", "s = 'it''s';",
             {{40, "s"}, {103, " "}, {32, "="}, {103, " "}, {44, "'it''s'"}, {57, ";"}}},
        Case{"onlyQuotes", "x=''''", {{40, "x"}, {32, "="}, {44, "''''"}}},
        Case{"doubledDoubleQuotes", "\"a\"\"b\"", {{45, "\"a\"\"b\""}}},
        Case{"transpose", "a'+b.'", {{40, "a"}, {11, "'"}, {1, "+"}, {40, "b"}, {12, ".'"}}},
        Case{"stringAfterBlank", "[a 'b']",
             {{52, "["}, {40, "a"}, {103, " "}, {44, "'b'"}, {53, "]"}}},
        Case{"fieldAndHandle", "s.setup(@f)",
             {{40, "s"}, {61, "."}, {42, "setup"}, {50, "("}, {62, "@"}, {46, "f"}, {51, ")"}}},
        Case{"numbers", "1.5e-3 2i 1./x",
             {{43, "1.5e-3"}, {103, " "}, {43, "2i"}, {103, " "}, {43, "1"}, {8, "./"}, {40, "x"}}},
        Case{"keywordsAndComment", "if x % c\nend\r\n",
             {{82, "if"}, {103, " "}, {40, "x"}, {103, " "}, {105, "% c"}, {102, "\n"}, {81, "end"},
              {106, "\r\n"}}},
        Case{"continuation", "a ...more\nb", {{40, "a"}, {103, " "}, {111, "...more\n"}, {40, "b"}}},
        Case{"operators", "a~=b&&c<=d==e",
             {{40, "a"}, {15, "~="}, {40, "b"}, {28, "&&"}, {40, "c"}, {20, "<="}, {40, "d"},
              {13, "=="}, {40, "e"}}},
        Case{"unterminated", "'ab\nc", {{17, "'ab"}, {102, "\n"}, {40, "c"}}},
        Case{"unknownByte", "a#", {{40, "a"}, {14, "#"}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(MtokStrings, OneLiteralWithQuotesIsOneStringToken) {
    // A literal meant as one string, however many quotes it holds, is one token.
    const std::string literal = "'a ''b'' ''''c'''";
    // The literal sits between other tokens, so a string that ended too early or ran on would
    // change the count or the text.
    const Tokens tokens = tokensOf("x = " + literal + ";");
    int strings = 0;
    for (const auto& t : tokens)
        if (t.first == MTOK::String) {
            ++strings;
            EXPECT_EQ(t.second, literal);
        }
    EXPECT_EQ(strings, 1);
}

TEST(MtokStrings, EndOfTextAndRestart) {
    MTOK tok;
    // Without any text set, the tokenizer answers zero, the same as at the end of a text.
    EXPECT_EQ(tok.next_token(), 0u);
    const std::string text = "ab";
    tok.initialize(text.data(), text.size(), false);
    EXPECT_EQ(tok.next_token(), 40u | (2u << 8));
    EXPECT_EQ(tok.next_token(), 0u);
    // Resetting the state does not rewind to the old text: the next token is still zero, and "ab"
    // is not read again.
    tok.initialize_state();
    EXPECT_EQ(tok.next_token(), 0u);
}

}  // namespace
