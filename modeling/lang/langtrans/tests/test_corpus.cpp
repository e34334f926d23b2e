// Golden translations: every corpus file translates to its checked-in expected text with the
// line tags of its map, or fails with its checked-in error. With DNVL_WRITE_TRANSLATIONS set
// in the environment the expected files are written instead (after a deliberate change).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TransTestSupport.hpp"

namespace {

using dnvl_test::RecordingEnvironment;

// The environment of the golden files: the base model of the corpus declares a and b.
RecordingEnvironment corpusEnvironment() {
    RecordingEnvironment env;
    env.baseMembers["foundation.mechanical.Branch"] = {"a", "b"};
    return env;
}

// What the expected file holds: "model" or "plain" and the tagged code, or "error", the id
// and the four arguments of the reported error, one per line.
std::string outcome(dnvl_test::Translation const& t) {
    std::ostringstream out;
    if (t.raised) {
        out << "error " << t.error.id << "\n";
        for (std::string const& a : t.error.args) out << a << "\n";
    } else {
        out << (t.isModel ? "model" : "plain") << "\n" << t.taggedCode;
    }
    return out.str();
}

class Corpus : public dnvl_test::CatalogueTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(Corpus, TranslatesToItsExpectedText) {
    std::string const name = GetParam();
    std::string const text = dnvl_test::readFile(dnvl_test::corpusPath(name));
    ASSERT_FALSE(text.empty()) << name;
    RecordingEnvironment const env = corpusEnvironment();
    dnvl_test::Translation const t = dnvl_test::translate(env, text, "testdata/" + name);
    std::string const expectedPath =
        dnvl_test::corpusPath(name.substr(0, name.size() - 4) + ".trans");
    if (std::getenv("DNVL_WRITE_TRANSLATIONS")) {
        std::ofstream(expectedPath, std::ios::binary) << outcome(t);
        return;
    }
    std::string const expected = dnvl_test::readFile(expectedPath);
    ASSERT_FALSE(expected.empty()) << "no expected translation " << expectedPath;
    EXPECT_EQ(outcome(t), expected) << name;
    // An error is raised through the environment exactly once.
    EXPECT_EQ(env.errors.size(), t.raised ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Translator, Corpus, ::testing::ValuesIn(dnvl_test::corpusFiles()),
                         [](::testing::TestParamInfo<std::string> const& info) {
                             std::string n = info.param.substr(0, info.param.size() - 4);
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// The corpus holds a file for every construct the writers refuse and every declaration
// check.
TEST(CorpusFiles, CoverTheRefusedConstructs) {
    std::vector<std::string> const files = dnvl_test::corpusFiles();
    for (char const* name :
         {"spring.dnv", "domain.dnv", "statements.dnv", "equations.dnv", "component_full.dnv",
          "component_minimal.dnv", "trans_nested_function.dnv", "trans_drange.dnv",
          "trans_handle.dnv", "trans_multi_assign.dnv", "decl_redefined.dnv", "decl_inherited.dnv",
          "decl_attribute.dnv", "decl_model_attribute.dnv", "decl_member_kind.dnv",
          "domain_setup.dnv", "domain_equations.dnv", "plain_code.dnv", "injection.dnv"})
        EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;
}

}  // namespace
