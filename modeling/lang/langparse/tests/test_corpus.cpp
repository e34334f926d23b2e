// Every corpus file parses to the tree its checked-in dump shows. With DNVL_WRITE_TREES set
// in the environment the dumps are written instead (after a deliberate change of the trees).
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>

#include "ParserTestSupport.hpp"

namespace {

class Corpus : public dnvl_test::CatalogueTest, public ::testing::WithParamInterface<std::string> {};

// Each corpus file runs as a test of its own, with a parser of its own, so a failure names the
// file and leaves the others unaffected.
TEST_P(Corpus, ParsesToItsExpectedTree) {
    std::string const name = GetParam();
    std::string const text = dnvl_test::readFile(dnvl_test::corpusPath(name));
    ASSERT_FALSE(text.empty()) << name;
    std::unique_ptr<dnvl::Parser> parser(dnvl::Parser::create(nullptr));
    dnvl_test::Outcome const o = dnvl_test::parseText(*parser, text, name.c_str());
    ASSERT_TRUE(o.tree) << name << ": " << o.message;
    // Cuts the four characters of ".dnv" and puts ".tree" in their place, so "spring.dnv" is
    // compared with "spring.tree".
    std::string const expectedPath =
        dnvl_test::corpusPath(name.substr(0, name.size() - 4) + ".tree");
    // Writing comes after the check that the parse gave a tree, so a failed parse cannot overwrite
    // a dump. The line end added here is the one the comparison below adds to the dump.
    if (std::getenv("DNVL_WRITE_TREES")) {
        std::ofstream(expectedPath, std::ios::binary) << o.dump << "\n";
        return;
    }
    std::string const expected = dnvl_test::readFile(expectedPath);
    ASSERT_FALSE(expected.empty()) << "no expected dump " << expectedPath;
    EXPECT_EQ(o.dump + "\n", expected) << name;
}

INSTANTIATE_TEST_SUITE_P(Parser, Corpus, ::testing::ValuesIn(dnvl_test::corpusFiles()),
                         [](::testing::TestParamInfo<std::string> const& info) {
                             // gtest allows only letters, digits and underscores in a parameter's
                             // name, and the names must differ: "a-b.dnv" becomes "a_b".
                             std::string n = info.param.substr(0, info.param.size() - 4);
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(CorpusTest, HasTheLanguageFiles) {
    std::vector<std::string> const files = dnvl_test::corpusFiles();
    for (char const* name : {"spring.dnv", "domain.dnv", "statements.dnv", "expressions.dnv",
                             "equations.dnv", "script.dnv"})
        EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;
}

}  // namespace
