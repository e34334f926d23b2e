/*
 * Checks that language errors reach the host's error() with the expected id and texts, and that
 * LineColumn and the kind tables give the expected results. Most error tests go through
 * issueCall(), where the exception issues itself into an environment that throws the received
 * arguments back as an ErrorCall. The message catalogue has to be loaded before that, since the
 * location text is formatted from it.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "lang/langutil/Exception.hpp"
#include "lang/langutil/MemberType.hpp"
#include "lang/langutil/ModelType.hpp"
#include "lang/testsupport/LangTestSupport.hpp"

namespace {

using dnvl::LineColumn;

// Records what issue() hands to error() and stops the issue there.
struct ErrorCall {
    std::string id;
    std::vector<std::string> args;
};

// Only error() is replaced; the other answers come from ThrowingEnvironment.
class RecordingEnvironment : public dnvl_test::ThrowingEnvironment {
public:
    void error(char const* id, pmu::string const& a1, pmu::string const& a2, pmu::string const& a3,
               pmu::string const& a4) const override {
        // Throwing keeps the rule that error() does not return. The texts are copied into
        // std::string because the location is a local of issue() and is gone once the exception
        // leaves it.
        throw ErrorCall{id, {a1.str(), a2.str(), a3.str(), a4.str()}};
    }
};

ErrorCall issueCall(dnvl::Exception const& e) {
    RecordingEnvironment env;
    try {
        e.issue(env);
    } catch (ErrorCall const& call) {
        return call;
    }
    // Reached only when issue() comes back normally; an exception of another type passes through
    // to the test. The empty result lets the caller go on after the recorded failure.
    ADD_FAILURE() << "issue returned";
    return {};
}

class LanguageErrors : public ::testing::Test {
protected:
    // Runs before each test of the fixture. loadCatalogue throws when the file cannot be read, so
    // the test then fails here and not at a comparison of texts.
    void SetUp() override { dnvl_test::loadCatalogue(DNVL_CATALOGUE); }
};

TEST_F(LanguageErrors, ColumnErrorReportsOneBasedLocationFirst) {
    dnvl::FileLineColumnException const e("dnvl:parse:MissingOperator", "spring.dnv", 0,
                                          LineColumn(0, 0), "x");
    ErrorCall const call = issueCall(e);
    EXPECT_EQ(call.id, "dnvl:parse:MissingOperator");
    // ASSERT ends the test on a wrong count, so the indexing below stays in range.
    ASSERT_EQ(call.args.size(), 4u);
    EXPECT_EQ(call.args[0], "File spring.dnv, line 1, column 1");
    EXPECT_EQ(call.args[1], "x");
    EXPECT_EQ(call.args[2], "");
    EXPECT_EQ(call.args[3], "");
    // The stored values stay zero-based.
    EXPECT_EQ(e.lineColumn(), LineColumn(0, 0));
    EXPECT_EQ(e.position(), 0u);
}

TEST_F(LanguageErrors, LineErrorPassesBothTextsAfterTheLocation) {
    dnvl::FileLineException const e("dnvl:parse:NoDots", "a/b.dnv", 41, "first", "second");
    ErrorCall const call = issueCall(e);
    EXPECT_EQ(call.id, "dnvl:parse:NoDots");
    EXPECT_EQ(call.args, (std::vector<std::string>{"File a/b.dnv, line 42", "first", "second", ""}));
}

TEST_F(LanguageErrors, IssuedThroughTheHostTheMessageNamesThePlace) {
    dnvl::FileLineColumnException const e("dnvl:parse:IllegalReservedKeywordUsage", "m.dnv", 17,
                                          LineColumn(2, 4), "case");
    // issued() uses the environment that formats the whole message, so this covers both steps: the
    // location is built first and then inserted into the text of the error's id.
    dnvl_test::Issued const shown = dnvl_test::issued(e);
    EXPECT_EQ(shown.id, "dnvl:parse:IllegalReservedKeywordUsage");
    EXPECT_EQ(shown.text, "File m.dnv, line 3, column 5: the keyword 'case' cannot be used here.");
}

TEST_F(LanguageErrors, CopiesKeepEveryField) {
    dnvl::FileLineColumnException const e("dnvl:parse:UnexpectedSep", "f", 9, LineColumn(1, 3), "s");
    dnvl::FileLineColumnException const copy(e);
    EXPECT_STREQ(copy.id(), e.id());
    EXPECT_EQ(copy.id(), e.id());  // the static id is shared, not copied
    EXPECT_EQ(copy.file().str(), "f");
    EXPECT_EQ(copy.position(), 9u);
    EXPECT_EQ(copy.lineColumn(), LineColumn(1, 3));
    EXPECT_EQ(copy.str().str(), "s");
    try {
        // The throw copies the object once more, and the handler knows only the base type. issue()
        // must still run as the derived version, or the location would be lost.
        throw copy;
    } catch (dnvl::Exception const& caught) {
        EXPECT_EQ(issueCall(caught).args[0], "File f, line 2, column 4");
    }
}

TEST(LineColumnTest, ComparesAndPrintsAsStored) {
    EXPECT_TRUE(LineColumn(3, 4) != LineColumn(3, 5));
    EXPECT_FALSE(LineColumn(3, 4) != LineColumn(3, 4));
    EXPECT_TRUE(LineColumn(3, 4) == LineColumn(3, 4));
    EXPECT_FALSE(LineColumn(3, 4) == LineColumn(4, 4));
    std::ostringstream os;
    os << LineColumn(3, 4) << LineColumn(1, 2);
    // Printing does not add one, unlike the messages: (3,4) stays {3,4}.
    EXPECT_EQ(os.str(), "{3,4}{1,2}");
}

TEST(KindsTest, MemberAndModelNames) {
    using dnvl::MemberType;
    struct Row {
        MemberType::Value value;
        char const* name;
        char const* function;
    };
    // THROUGH is the one kind whose declaring method differs from its name.
    Row const rows[] = {{MemberType::VARIABLE, "variable", "variable"},
                        {MemberType::THROUGH, "through", "through_variable"},
                        {MemberType::PARAMETER, "parameter", "parameter"},
                        {MemberType::INPUT, "input", "input"},
                        {MemberType::OUTPUT, "output", "output"},
                        {MemberType::NODE, "node", "node"}};
    for (Row const& r : rows) {
        EXPECT_EQ(MemberType::name(r.value).str(), r.name);
        EXPECT_STREQ(MemberType::function(r.value), r.function);
    }
    // The table is made once: the same text every time.
    EXPECT_EQ(&MemberType::name(MemberType::NODE), &MemberType::name(MemberType::NODE));
    // The all-ones value lies beyond COUNT, so both lookups must take their fallback and not index
    // the table.
    auto const none = static_cast<MemberType::Value>(0xFFFFFFFFu);
    EXPECT_EQ(MemberType::name(none).str(), "");
    EXPECT_STREQ(MemberType::function(none), "");
    EXPECT_STREQ(dnvl::ModelType::name(dnvl::ModelType::COMPONENT), "component");
    EXPECT_STREQ(dnvl::ModelType::name(dnvl::ModelType::DOMAIN), "domain");
}

}  // namespace
