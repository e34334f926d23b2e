// Shared by the parser's tests: parsing a text to its dump or its error, the corpus files,
// the table of syntax-error cases and the scripted token streams.
#ifndef DNVL_PARSERTESTSUPPORT_HPP
#define DNVL_PARSERTESTSUPPORT_HPP

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lang/langparse/Parser.hpp"
#include "lang/langtok/Tokenizer.hpp"
#include "lang/langutil/LineColumn.hpp"
#include "lang/testsupport/LangTestSupport.hpp"

namespace dnvl_test {

// What a parse ended in: a tree (its `out` dump) or a language error.
struct Outcome {
    bool tree = false;
    std::string dump;
    std::string id;
    unsigned long position = 0;
    dnvl::LineColumn lineColumn{0, 0};
    std::string arg;      // the exception's text argument
    std::string message;  // the issued message
};

// Parses text as a language file (set_buffer with statements, then parse(0), as the
// translator does).
Outcome parseText(dnvl::Parser& parser, std::string const& text, char const* file = "test.dnv");

// A compact picture of a tree: "Kind(child child)", identifiers by their text, other
// terminals by their token name.
std::string shape(dnvl::ParseTree const& tree);

// Parses a copy of text that lives as long as the program and returns the tree's root;
// fails the test on an error.
dnvl::ParseTree* parseOk(dnvl::Parser& parser, std::string const& text);

// The corpus file names (*.dnv of the test data folder), sorted.
std::vector<std::string> corpusFiles();
std::string corpusPath(std::string const& name);

struct SyntaxErrorCase {
    char const* name;
    std::string text;
    char const* id;
    unsigned long line;    // one-based, of the token the error names
    unsigned long column;  // one-based
    char const* arg;       // the text argument
};
std::vector<SyntaxErrorCase> const& syntaxErrorCases();

// A token stream no text produces, fed to the parser through a scripted tokenizer over text.
struct TokenCase {
    char const* name;
    std::string text;  // what the tokens stand for; their lengths add up to its length
    std::vector<dnvl::LexToken> tokens;
    char const* id;
    unsigned long line;
    unsigned long column;
};
std::vector<TokenCase> const& tokenCases();

// Replays a fixed token list over a buffer; lines and columns as the real tokenizer counts
// them.
class ScriptedTokenizer : public dnvl::Tokenizer {
public:
    explicit ScriptedTokenizer(std::vector<dnvl::LexToken> tokens);
    int tokenize(dnvl::LexToken*, int, dnvl::State&, unsigned char const*, unsigned long,
                 bool*) override {
        return 0;
    }
    void setBuffer(unsigned char const* buffer, unsigned long length, bool endLine) override;
    dnvl::LexToken nextToken() override;
    void setState(dnvl::State const& state) override { fState = state; }
    dnvl::State& getState() override { return fState; }
    void setExpressionState() override {}
    void setBracketExpressionState() override {}
    unsigned long length() override { return fLength; }
    unsigned char const* buffer() override { return fBuffer; }
    bool inBlockComment() override { return false; }
    dnvl::LineColumn lineColumn(unsigned long offset) override { return fLines->lineColumn(offset); }

private:
    std::vector<dnvl::LexToken> fTokens;
    size_t fNext = 0;
    unsigned char const* fBuffer = nullptr;
    unsigned long fLength = 0;
    dnvl::State fState{};
    std::unique_ptr<dnvl::Tokenizer> fLines;
};

// Parses a token case with a parser of its own.
Outcome parseTokens(TokenCase const& c, dnvl::Parser::ReductionTrace trace = nullptr,
                    void* data = nullptr);

// Loads the message texts before each test.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override;
};

}  // namespace dnvl_test

#endif
