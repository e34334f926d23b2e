// The translator framework, the buffer line map and the model description: plain host code,
// the writer of generated lines, the context's names and markups, the registry, the model
// queries and the error path.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "coreutil/Exception.hpp"
#include "lang/langtrans/BufferLineMap.hpp"
#include "lang/langtrans/ModelDescription.hpp"
#include "lang/langtrans/TranslationContext.hpp"
#include "lang/langtrans/Translator.hpp"
#include "lang/langutil/Exception.hpp"
#include "TransTestSupport.hpp"

namespace {

using dnvl::BufferLineMap;
using dnvl::ModelDescription;

// ---- Buffer line map ------------------------------------------------------------------

struct MapCase {
    // Both lines are zero-based. The field order is the reverse of addLine(), which takes the
    // source line first and the generated line second.
    unsigned long generated;
    unsigned long source;
};

TEST(BufferLineMap, CountsOnFromTheNearestMarkAtOrBefore) {
    BufferLineMap map("model.dnv");
    EXPECT_EQ(map.mapLine(7), 7u);  // no marks
    map.addLine(10, 2);
    map.addLine(3, 5);
    for (MapCase c : {MapCase{0, 0}, {1, 1}, {2, 10}, {4, 12}, {5, 3}, {9, 7}})
        EXPECT_EQ(map.mapLine(c.generated), c.source) << c.generated;
    BufferLineMap plain("code.dnv");
    plain.addLine(1, 0);
    EXPECT_EQ(plain.mapLine(0), 1u);
    EXPECT_EQ(plain.mapLine(5), 6u);
}

TEST(BufferLineMap, KeepsTheFirstMarkOfAGeneratedLine) {
    BufferLineMap map("m.dnv");
    map.addLine(10, 2);
    map.addLine(7, 2);
    EXPECT_EQ(map.map().size(), 1u);
    EXPECT_EQ(map.map().at(2), 10u);
    BufferLineMap copy(map);
    copy.addLine(1, 0);
    EXPECT_EQ(map.map().size(), 1u);  // a copy owns its marks
    EXPECT_EQ(copy.originalSource(), "m.dnv");
}

TEST(BufferLineMap, MapsOnlyTheFramesOfTheGeneratedFile) {
    BufferLineMap map("/models/Spring.dnv");
    map.addLine(10, 2);
    pmu::vector<pmu::StackFrame> const stack{{"/cache/Spring.p", "schema", 3},
                                             {"/lib/other.m", "caller", 3},
                                             {"/cache/Spring.p", "setup", 1}};
    pmu::vector<pmu::StackFrame> const mapped = map.mapStack(stack, "/cache/Spring.p");
    ASSERT_EQ(mapped.size(), 3u);
    EXPECT_EQ(mapped[0].file(), "/models/Spring.dnv");
    EXPECT_EQ(mapped[0].name(), "schema");
    EXPECT_EQ(mapped[0].line(), 11u);
    EXPECT_EQ(mapped[1].file(), "/lib/other.m");
    EXPECT_EQ(mapped[1].line(), 3u);
    EXPECT_EQ(mapped[2].file(), "/models/Spring.dnv");
    EXPECT_EQ(mapped[2].name(), "setup");
    EXPECT_EQ(mapped[2].line(), 1u);
    EXPECT_TRUE(map.mapStack({}, "/cache/Spring.p").empty());
}

// ---- Model description ----------------------------------------------------------------

struct DescriptionCase {
    // Becomes the suffix of the test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    char const* name;
    char const* text;
    char const* descriptor;
    // The lines after the descriptor with their common indent removed, each closed by a line end;
    // empty when the comment has one line only.
    char const* description;
};

class Descriptions : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(Descriptions, ComeFromTheLeadingCommentLines) {
    ModelDescription const d = ModelDescription::fromBuffer(GetParam().text);
    EXPECT_EQ(d.descriptor(), GetParam().descriptor);
    EXPECT_EQ(d.description(), GetParam().description);
}

// The first line after the title sets the indent that is taken off the others. In
// SmallerIndentLosesItsBlanks that is 4: "b" with 2 blanks loses both, and "c" with 6 keeps 2. A
// bare percent sign sets it to 0, so "x" keeps its 2 blanks. A line of blanks is skipped inside
// the block, but an empty line ends the search, even directly under the model line.
INSTANTIATE_TEST_SUITE_P(
    Model, Descriptions,
    ::testing::Values(
        DescriptionCase{"UnderTheModelLine",
                        "component X\n% Short\n%   Line one\n%     Line two\n\nend\n", "Short",
                        "Line one\n  Line two\n"},
        DescriptionCase{"AboveTheModelLine",
                        "% Short\n%   Line one\n%     Line two\n\ncomponent X\nend\n", "Short",
                        "Line one\n  Line two\n"},
        DescriptionCase{"AtTheEndOfTheModelLine", "component X % Title\n% Body\nend\n", "Title",
                        "Body\n"},
        DescriptionCase{"EmptyLineFirst", "component X\n\n% Short\nend\n", "", ""},
        DescriptionCase{"BlankLineInside", "component X\n% A\n% B\n   \n% C\n\nend\n", "A",
                        "B\nC\n"},
        DescriptionCase{"IndentedCommentLine", "component X\n% A\n% B\n    % C\nend\n", "A",
                        "B\nC\n"},
        DescriptionCase{"SmallerIndentLosesItsBlanks",
                        "% T\n%    a\n%  b\n%      c\ncomponent X\nend\n", "T", "a\nb\n  c\n"},
        DescriptionCase{"BarePercentSetsIndentZero", "% T\n%\n%  x\ncomponent X\nend\n", "T",
                        "\n  x\n"},
        DescriptionCase{"LastThingWithoutLineEnd", "component X\n% Only", "Only", ""},
        DescriptionCase{"CommentAfterTheCode", "component X\nend\n% Only", "", ""},
        DescriptionCase{"OnlyAComment", "% Only", "Only", ""},
        DescriptionCase{"TrailingBlanksRemoved", "%  Title  \n% body  \n", "Title", "body\n"},
        DescriptionCase{"ContinuedModelLine", "component ...\n  X % Title\n% Body\nend\n", "Title",
                        "Body\n"},
        DescriptionCase{"NothingButBlanks", "  \n\n ", "", ""},
        DescriptionCase{"NoComments", "component X\nend\n", "", ""}),
    [](::testing::TestParamInfo<DescriptionCase> const& info) { return info.param.name; });

// The host doubles a quote inside a quoted string, and a line end has to become the two characters
// backslash and n, since such a string cannot run over a line.
TEST(ModelDescriptionText, EscapesForHostStrings) {
    EXPECT_EQ(ModelDescription::processForKq("it's\nfine"), "it''s\\nfine");
    // Inside sprintf('...') a percent sign and a backslash are escaped as well, so that
    // sprintf gives back the text itself.
    EXPECT_EQ(ModelDescription::processForSprintf("50% of C:\\x it's\n"), "50%% of C:\\\\x it''s\\n");
    // help() puts one line end between the two parts and adds none after them; the last one here
    // belongs to the description. Streaming joins the parts in the same way.
    EXPECT_EQ(ModelDescription("d", "e\n").help(), "d\ne\n");
    std::ostringstream os;
    os << ModelDescription("d", "e");
    EXPECT_EQ(os.str(), "d\ne");
    EXPECT_EQ(ModelDescription("a", "b"), ModelDescription("a", "b"));
    EXPECT_NE(ModelDescription("a", "b"), ModelDescription("a", "c"));
    EXPECT_EQ(dnvl::doubleQuotes("no quotes"), "no quotes");
    EXPECT_EQ(dnvl::doubleQuotes("'a'"), "''a''");
    // Tabs count as blanks on the left and line ends on the right, and a text of nothing but
    // blanks becomes empty from either side.
    EXPECT_EQ(dnvl::trimLeft(" \t x "), "x ");
    EXPECT_EQ(dnvl::trimRight(" x \n"), " x");
    EXPECT_EQ(dnvl::trimLeft("   "), "");
    EXPECT_EQ(dnvl::trimRight("   "), "");
}

// ---- Plain host code ------------------------------------------------------------------

TEST(PlainCode, TheMarkerAloneGivesNothing) {
    dnvl_test::RecordingEnvironment env;
    std::unique_ptr<dnvl::Translator> translator(dnvl::Translator::create(env));
    // Filled beforehand to show that translate() replaces the output and does not append to it.
    pmu::string output("old");
    dnvl::TranslationResult const r = translator->translate("f.dnv", "%#M", output);
    EXPECT_FALSE(r.isModel);
    EXPECT_EQ(output, "");
    EXPECT_TRUE(r.lineMap.map().empty());
    EXPECT_EQ(r.lineMap.originalSource(), "f.dnv");
}

TEST(PlainCode, LinesMapOneBelow) {
    dnvl_test::RecordingEnvironment env;
    std::unique_ptr<dnvl::Translator> translator(dnvl::Translator::create(env));
    pmu::string output;
    dnvl::TranslationResult const r = translator->translate("f.dnv", "%#M host\nA\nB", output);
    EXPECT_FALSE(r.isModel);
    EXPECT_EQ(output, "A\nB");
    ASSERT_EQ(r.lineMap.map().size(), 1u);
    EXPECT_EQ(r.lineMap.map().at(0), 1u);
    EXPECT_EQ(r.lineMap.mapLine(1), 2u);
}

// The marker counts only as the very first characters of the file. After a blank it is an ordinary
// comment, the text is read as a model file, and a lone assignment is not a model.
TEST(PlainCode, AMarkerAfterTheFirstCharacterIsAModelFile) {
    dnvl_test::RecordingEnvironment env;
    dnvl_test::Translation const t = dnvl_test::translate(env, " %#M\nx = 1;\n", "f.dnv");
    ASSERT_TRUE(t.raised);
    EXPECT_EQ(t.error.id, "dnvl:model:InvalidModel");
}

// ---- The error path -------------------------------------------------------------------

class ErrorPath : public dnvl_test::CatalogueTest {};

TEST_F(ErrorPath, LanguageErrorsAreIssuedWithTheirLocation) {
    dnvl_test::RecordingEnvironment env;
    dnvl_test::Translation const t =
        dnvl_test::translate(env, "component A\n  parameters\n    k = 1;\n    k = 2;\n  end\nend\n",
                             "dir/A.dnv");
    ASSERT_TRUE(t.raised);
    EXPECT_EQ(t.error.id, "dnvl:declaration:MemberRedefined");
    EXPECT_EQ(t.error.args, (std::vector<std::string>{"File dir/A.dnv, line 4", "k", "", ""}));
    // What was written before the error stays in the output.
    EXPECT_EQ(t.lines.size(), 5u);
}

TEST_F(ErrorPath, AnErrorThatReturnsStillFailsTheTranslation) {
    dnvl_test::RecordingEnvironment env;
    // Makes the environment's error() come back to its caller. The translator must not take that
    // return as success, so it throws an exception of its own.
    env.errorReturns = true;
    std::unique_ptr<dnvl::Translator> translator(dnvl::Translator::create(env));
    pmu::string output;
    try {
        translator->translate("A.dnv", "component A\n  inputs (Bad = 1)\n  end\nend\n", output);
        FAIL() << "a partial translation was handed back";
    } catch (pmu::Exception const& e) {
        EXPECT_STREQ(e.id(), "dnvl:translate:ErrorNotRaised");
        // The message of the replacement exception carries the id of the first error, so the real
        // cause is not lost.
        EXPECT_NE(std::string(e.message()).find("dnvl:declaration:UnsupportedAttribute"),
                  std::string::npos)
            << e.message();
    }
    // Only the language error went through error(); the exception thrown after it is not reported
    // there a second time.
    ASSERT_EQ(env.errors.size(), 1u);
    EXPECT_EQ(env.errors[0].id, "dnvl:declaration:UnsupportedAttribute");
}

TEST_F(ErrorPath, SyntaxErrorsAreIssuedThroughTheEnvironment) {
    dnvl_test::RecordingEnvironment env;
    dnvl_test::Translation const t = dnvl_test::translate(env, "component A\n  x = (\nend\n", "A.dnv");
    ASSERT_TRUE(t.raised);
    // Compares just the 11 characters of the area prefix, so the test does not depend on which
    // syntax error the parser picks.
    EXPECT_EQ(t.error.id.compare(0, 11, "dnvl:parse:"), 0) << t.error.id;
    EXPECT_NE(t.error.args[0].find("File A.dnv, line 2"), std::string::npos) << t.error.args[0];
}

TEST_F(ErrorPath, ANulTheFileEndsWithIsRefusedAtItsPlace) {
    dnvl_test::RecordingEnvironment env;
    // The length is given because a plain C string would end at the NUL: 12 characters for the
    // first line, 4 for the second and the NUL itself make 17.
    dnvl_test::Translation const t = dnvl_test::translate(env, std::string("component A\nend\n\0", 17), "A.dnv");
    ASSERT_TRUE(t.raised);
    EXPECT_EQ(t.error.id, "dnvl:parse:IllegalCharacter");
    EXPECT_EQ(t.error.args[0].rfind("File A.dnv, line 3, column 1", 0), 0u) << t.error.args[0];
}

// ---- Writer and context ----------------------------------------------------------------

TEST(BufferWriter, WritesOneCountedLinePerCall) {
    pmu::string out;
    BufferLineMap map("f");
    dnvl::BufferWriter writer(&out, &map);
    // An empty text still makes a line and a mark. Marks use the line count before the write as
    // the generated line, so this one gets 0.
    writer.writeLine("", 4);
    writer.writeLine("a", dnvl::BufferWriter::NO_LINE);
    writer.writeLine("b", 9);
    EXPECT_EQ(out, "\na\nb\n");
    EXPECT_EQ(writer.lineCount(), 3u);
    EXPECT_EQ(map.map().size(), 2u);
    EXPECT_EQ(map.map().at(0), 4u);
    EXPECT_EQ(map.map().at(2), 9u);
}

// A line end inside the text would make lineCount() fall behind the output and shift every later
// mark. The check comes before any change, so a refused call leaves the output, the count and the
// map as they were. A lone carriage return is refused too.
TEST(BufferWriter, RefusesATextWithALineEnd) {
    pmu::string out;
    BufferLineMap map("f");
    dnvl::BufferWriter writer(&out, &map);
    for (char const* text : {"first\nsecond", "\nx", "x\r"}) {
        try {
            writer.writeLine(text, 1);
            // ADD_FAILURE() lets the loop go on to the other texts, where FAIL() would leave the
            // test.
            ADD_FAILURE() << "wrote " << text;
        } catch (pmu::Exception const& e) {
            EXPECT_STREQ(e.id(), "dnvl:translate:LineHoldsNewline");
        }
    }
    EXPECT_EQ(out, "");
    EXPECT_EQ(writer.lineCount(), 0u);
    EXPECT_TRUE(map.map().empty());
}

class ContextTest : public ::testing::Test {
protected:
    // The order of these members matters: they are constructed from top to bottom, and the writer
    // takes pointers to out and map, the context a pointer to the writer.
    dnvl_test::RecordingEnvironment env;
    pmu::string out;
    BufferLineMap map{"f"};
    dnvl::BufferWriter writer{&out, &map};
    dnvl::TranslationContext context{env, "f.dnv", &writer};
};

// A taken name gets a number counted up from 1 until it is free: e and e1 are taken, so e2 comes
// back. A caller that needs the result kept free must add it itself, since asking twice gives the
// same name.
TEST_F(ContextTest, UniqueNamesSkipTheFilesIdentifiers) {
    context.addIdentifier("e");
    context.addIdentifier("e1");
    EXPECT_EQ(context.uniqueName("e"), "e2");
    EXPECT_EQ(context.uniqueName("sys"), "sys");
    EXPECT_EQ(context.uniqueName("sys"), "sys");  // not recorded
    // A member is also an identifier, so m is no longer free and becomes m1. The reverse does not
    // hold: e is an identifier but not a member.
    context.addMember("m");
    EXPECT_TRUE(context.isMember("m"));
    EXPECT_TRUE(context.isIdentifier("m"));
    EXPECT_FALSE(context.isMember("e"));
    EXPECT_EQ(context.uniqueName("m"), "m1");
}

// Both bounds are exclusive. Between 5 and 20 only the markup at 12 counts, and between 12 and 20
// there is none, which gives an empty text.
TEST_F(ContextTest, MarkupBetweenTakesTheFirstStrictlyInside) {
    context.addMarkup("at 5", 5);
    context.addMarkup("at 12", 12);
    context.addMarkup("at 20", 20);
    EXPECT_EQ(context.markupBetween(5, 20), "at 12");
    EXPECT_EQ(context.markupBetween(12, 20), "");
    EXPECT_EQ(context.markupBetween(0, 100), "at 5");
    EXPECT_EQ(context.markupBetween(20, 100), "");
}

// The context adds its own file name and passes the line on unchanged, still zero-based; one is
// added only when the exception is issued.
TEST_F(ContextTest, ThrowErrorNamesTheFile) {
    try {
        context.throwError("dnvl:setup:InvalidSetupName", 3, "setup", "");
        FAIL();
    } catch (dnvl::FileLineException const& e) {
        EXPECT_STREQ(e.id(), "dnvl:setup:InvalidSetupName");
        EXPECT_EQ(e.file(), "f.dnv");
        EXPECT_EQ(e.line(), 3u);
        EXPECT_EQ(e.str1(), "setup");
    }
}

TEST(Registry, TheFirstFactoryOfAKindWins) {
    // The library registered its component and domain translators when it loaded.
    auto other = [](dnvl::RuntimeEnvironment const&) -> dnvl::ModelTypeTranslator* { return nullptr; };
    EXPECT_FALSE(dnvl::ModelTypeTranslator::registerFactory(dnvl::ModelType::COMPONENT, other));
    EXPECT_FALSE(dnvl::ModelTypeTranslator::registerFactory(dnvl::ModelType::DOMAIN, other));
    dnvl_test::RecordingEnvironment env;
    for (auto kind : {dnvl::ModelType::COMPONENT, dnvl::ModelType::DOMAIN}) {
        std::unique_ptr<dnvl::ModelTypeTranslator> t(dnvl::ModelTypeTranslator::create(kind, env));
        EXPECT_NE(t, nullptr);
    }
    // A kind without a factory gives null and no exception, so callers have to check the result.
    EXPECT_EQ(dnvl::ModelTypeTranslator::create(static_cast<dnvl::ModelType::Value>(7), env), nullptr);
}

// ---- Model queries ----------------------------------------------------------------------

TEST(ModelQueries, ReadTheModelNode) {
    dnvl_test::Parsed const full(
        "component A < lib.sub.Base\n  function setup\n  end\n  equation\n    x == 1;\n  end\nend\n");
    dnvl::ParseTree const& model = full.root().child(0);
    EXPECT_TRUE(dnvl::hasSetup(model));
    EXPECT_TRUE(dnvl::hasEquations(model));
    dnvl::BaseclassInfo const base = dnvl::baseclass(model);
    EXPECT_EQ(base.name, "lib.sub.Base");
    // Zero-based line of the base class name, here on the first line of the text.
    EXPECT_EQ(base.line, 0u);
    EXPECT_EQ(dnvl::setupFunction(model).code(), dnvl::NonTerminal::ClosedFcnDef);
    EXPECT_EQ(dnvl::equationBlock(model).code(), dnvl::NonTerminal::EquationBlock);

    dnvl_test::Parsed const bare("component A\n  equation\n  end\nend\n");
    dnvl::ParseTree const& plain = bare.root().child(0);
    EXPECT_FALSE(dnvl::hasSetup(plain));
    EXPECT_FALSE(dnvl::hasEquations(plain));  // a block without any equation
    EXPECT_EQ(dnvl::baseclass(plain).name, "");
    EXPECT_EQ(dnvl::baseclass(plain).line, ~0ul);
}

}  // namespace
