// Seeded fuzzing in the test suite: whatever the text, a parse ends in a tree or in a
// FileLineColumnException whose position lies in the buffer and whose line and column are
// those of that position; never in a crash, a hang or another exception.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ParserTestSupport.hpp"
#include "coreutil/Warning.hpp"
#include "lang/langutil/Exception.hpp"
#include "testutil/Random.hpp"

namespace {

void quiet(char const*, pmu::vector<pmu::string> const&) {}

// gtest builds a new fixture for each test, so every test starts from the same seed and repeats
// its texts run after run. Within a test one parser takes all the texts, so whatever a failed
// parse leaves behind meets the next text.
class ParserFuzz : public ::testing::Test {
protected:
    void SetUp() override {
        pmu::Warning::resetWarningFunctionForTesting();
        pmu::Warning::registerWarningFunction(quiet);  // cut names warn; not of interest here
    }
    void TearDown() override { pmu::Warning::resetWarningFunctionForTesting(); }

    // An ASSERT in here only leaves this helper, not the test that called it. That is why the
    // loops of the callers ask HasFatalFailure() before each further text.
    void check(std::string const& text) {
        ++fRuns;
        fParser->set_buffer(reinterpret_cast<unsigned char const*>(text.data()), text.size(),
                            "fuzz.dnv", dnvl::GOAL_STATEMENTS);
        try {
            fParser->parse(dnvl::GOAL_FILE);
            ++fTrees;
        } catch (dnvl::FileLineColumnException const& e) {
            // A position equal to the size is allowed, since an error at the end of the input lies
            // just behind the last byte.
            ASSERT_LE(e.position(), text.size()) << e.id() << " in " << escaped(text);
            ASSERT_EQ(e.lineColumn(), fParser->lineColumn(e.position())) << e.id() << " in " << escaped(text);
        }
    }
    // Makes a failing text printable so that it can be copied from the log. A line end (10)
    // becomes "\x0a": 10 >> 4 picks '0' and 10 & 15 picks 'a'. The backslash is written as a
    // number too, so an escape cannot be confused with text.
    static std::string escaped(std::string const& text) {
        std::string out;
        for (unsigned char c : text) {
            if (c >= 32 && c < 127 && c != '\\') out += static_cast<char>(c);
            else out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
        }
        return out;
    }

    std::unique_ptr<dnvl::Parser> fParser{dnvl::Parser::create(nullptr)};
    pmtest::Random fRandom{20240518};
    unsigned long fRuns = 0, fTrees = 0;
};

TEST_F(ParserFuzz, RandomBytes) {
    for (int i = 0; i < 400 && !HasFatalFailure(); ++i) {
        // The bounds of integer() are both included, as the index draws below rely on, so the
        // empty text can come up as well.
        std::string text(static_cast<size_t>(fRandom.integer(0, 200)), '\0');
        for (char& c : text) c = static_cast<char>(fRandom.integer(0, 255));
        check(text);
    }
    // Bytes of the language's own characters get further.
    std::string const alphabet = "abcdefxyz0123456789_()[]{}@+-*/\\^:.&|<>~';,=%#!?$`\" \t\r\n\x1a\x80";
    for (int i = 0; i < 400 && !HasFatalFailure(); ++i) {
        std::string text(static_cast<size_t>(fRandom.integer(0, 200)), ' ');
        for (char& c : text) c = alphabet[static_cast<size_t>(fRandom.integer(0, alphabet.size() - 1))];
        check(text);
    }
}

TEST_F(ParserFuzz, RandomTokenSequences) {
    // The single quote and "<" are listed twice and so come up twice as often as the others.
    std::vector<std::string> const tokens = {
        "x", "y1", "1", "2.5e3", "3i", "'s'", "'", "(", ")", "[", "]", "{", "}", "+", "-", "*",
        ".*", "/", "./", "\\", ".\\", "^", ".^", "'", ".'", "<", "<=", ">", ">=", "==", "~=",
        "&", "&&", "|", "||", "~", "=", ".", ",", ";", ":", "@", "!", "\n", " ", "...", "%c\n",
        "%{\n", "%}\n", "if", "elseif", "else", "end", "for", "while", "switch", "case",
        "otherwise", "break", "continue", "return", "function", "try", "catch", "global",
        "persistent", "component", "domain", "parameters", "variables", "nodes", "inputs",
        "outputs", "components", "throughs", "equation", "der", "time", "drange", "<", "$"};
    for (int i = 0; i < 2000 && !HasFatalFailure(); ++i) {
        std::string text;
        int const n = static_cast<int>(fRandom.integer(1, 60));
        for (int k = 0; k < n; ++k) {
            text += tokens[static_cast<size_t>(fRandom.integer(0, tokens.size() - 1))];
            // About one token in three is followed by a space. The others touch their neighbour
            // and may merge with it, as "<" and "=" do into "<=", so the lexer does not always see
            // the tokens that were drawn.
            if (fRandom.integer(0, 2) == 0) text += ' ';
        }
        check(text);
    }
}

TEST_F(ParserFuzz, CorpusPrefixesAndMutations) {
    for (std::string const& name : dnvl_test::corpusFiles()) {
        std::string const text = dnvl_test::readFile(dnvl_test::corpusPath(name));
        // Runs from the empty text to the whole file, both included, so that the input ends once
        // at every byte. The work grows with the square of the file's size, which matters when
        // adding large corpus files.
        for (size_t n = 0; n <= text.size() && !HasFatalFailure(); ++n) check(text.substr(0, n));
        for (int i = 0; i < 300 && !HasFatalFailure(); ++i) {
            std::string mutated = text;
            size_t const at = static_cast<size_t>(fRandom.integer(0, text.size() - 1));
            // Each round changes one byte of a fresh copy: it is replaced, taken out, or gets a
            // new byte in front of it. A replacement may draw the byte that was there already.
            switch (fRandom.integer(0, 2)) {
            case 0:
                mutated[at] = static_cast<char>(fRandom.integer(0, 255));
                break;
            case 1:
                mutated.erase(at, 1);
                break;
            default:
                mutated.insert(at, 1, static_cast<char>(fRandom.integer(0, 255)));
                break;
            }
            check(mutated);
        }
    }
    EXPECT_GT(fTrees, 0u);  // the unchanged files, at least, end in trees
}

}  // namespace
