// The component and domain translators on small files: the exact lines of the schema, setup
// and equation functions, generated names, markups, the questions asked of the host, the
// declaration and setup checks, and texts of the file that must not reach the host as code.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "coreutil/Exception.hpp"
#include "TransTestSupport.hpp"

namespace {

using dnvl_test::RecordingEnvironment;
using Lines = std::vector<std::string>;

// The short default name keeps the expected builder lines readable, where it appears as the second
// constructor argument.
dnvl_test::Translation run(RecordingEnvironment const& env, std::string const& text,
                           std::string const& file = "F") {
    return dnvl_test::translate(env, text, file);
}

// Compares whole strings, so the call must be spelled with its arguments exactly as the
// environment records it.
size_t countCalls(RecordingEnvironment const& env, std::string const& call) {
    return static_cast<size_t>(std::count(env.calls.begin(), env.calls.end(), call));
}

// The worked example: base model, empty descriptor, a description, one model attribute, one
// parameter block with one attribute and one member with a markup comment, a setup section.
TEST(ComponentTranslator, SpringGivesItsTwelveSchemaLines) {
    RecordingEnvironment env;
    // The tables are keyed by a kind number and an attribute name. Here 0 stands for a component
    // and 2 for a parameter, the same numbers that appear in the recorded questions.
    env.modelAttributes[{0, "p"}] = RecordingEnvironment::ALLOWED;
    env.memberAttributes[{2, "q"}] = RecordingEnvironment::ALLOWED;
    std::string const text =
        "component (p = P) Spring < lib.Base\n"   // 0
        "%\n"                                     // 1
        "% Linear spring\n"                       // 2
        "  parameters (q = Q)\n"                  // 3
        "    k = V;  % Spring rate  \n"           // 4
        "  end\n"                                 // 5
        "  function setup\n"                      // 6
        "  end\n"                                 // 7
        "end\n";
    dnvl_test::Translation const t = run(env, text);
    ASSERT_FALSE(t.raised) << t.error.id;
    ASSERT_GE(t.lines.size(), 12u);
    // The assertion before this ends the test if there are fewer than twelve lines, which keeps
    // the iterator arithmetic within the vector.
    Lines const schema(t.lines.begin(), t.lines.begin() + 12);
    EXPECT_EQ(schema, (Lines{"function schema=Spring(wrapper)",
                             "builder=RozizarAdizir.ElementSchemaBuilder('Spring','F');",
                             "builder.extends(lib.Base);",
                             "builder.description=sprintf('Linear spring\\n');",
                             "builder.p=P;",
                             "t=builder.parameter('k');",
                             "t.init(V);",
                             "t.q=Q;",
                             "t.markup('Spring rate');",
                             "builder.setup(wrapper(@setup,wrapper));",
                             "schema=builder.finish;",
                             "end"}));
    // The tags: the name, the keyword, the base name, none, the equals signs, the member name.
    EXPECT_EQ(t.taggedCode.substr(0, t.taggedCode.find("-\tfunction setup")),
              "0\tfunction schema=Spring(wrapper)\n"
              "0\tbuilder=RozizarAdizir.ElementSchemaBuilder('Spring','F');\n"
              "0\tbuilder.extends(lib.Base);\n"
              "-\tbuilder.description=sprintf('Linear spring\\n');\n"
              "0\tbuilder.p=P;\n"
              "4\tt=builder.parameter('k');\n"
              "4\tt.init(V);\n"
              "3\tt.q=Q;\n"
              "4\tt.markup('Spring rate');\n"
              "-\tbuilder.setup(wrapper(@setup,wrapper));\n"
              "-\tschema=builder.finish;\n"
              "-\tend\n");
    // The setup section has no statements, yet its function is still written with a header and an
    // end. No equation line or equation function follows, as the file has no equations.
    EXPECT_EQ(Lines(t.lines.begin() + 12, t.lines.end()), (Lines{"function setup(this,wrapper)", "end"}));
    EXPECT_EQ(countCalls(env, "visitSuperclassMembers Spring lib.Base"), 1u);
}

TEST(ComponentTranslator, MinimalComponentGivesFiveLines) {
    RecordingEnvironment env;
    // The extra arguments supply the wrapper parameter, so without them the schema function has an
    // empty argument list. The setup hook is absent because the file has neither a setup section
    // nor equations.
    env.extraArgs.clear();
    dnvl_test::Translation const t = run(env, "component Empty\nend\n");
    EXPECT_EQ(t.lines, (Lines{"function schema=Empty()",
                              "builder=RozizarAdizir.ElementSchemaBuilder('Empty','F');",
                              "builder.description=sprintf('');", "schema=builder.finish;", "end"}));
}

TEST(ComponentTranslator, GeneratedNamesAvoidTheFilesNames) {
    RecordingEnvironment env;
    // The generated names schema, builder, t, wrapper, this, sys and e all occur in this file, so
    // each gets the suffix 1. An occurrence as a value is enough, as with wrapper, because the
    // context collects each ID terminal and not only declared names.
    dnvl_test::Translation const t = run(env,
                                         "component C\n"
                                         "  parameters\n"
                                         "    schema = 1; builder = 2; t = wrapper; e = 3;\n"
                                         "  end\n"
                                         "  function setup\n"
                                         "    this = sys;\n"
                                         "  end\n"
                                         "  equation\n"
                                         "    e == time;\n"
                                         "  end\n"
                                         "end\n");
    ASSERT_FALSE(t.raised) << t.error.id;
    EXPECT_EQ(t.lines[0], "function schema1=C(wrapper1)");
    EXPECT_EQ(t.lines[1], "builder1=RozizarAdizir.ElementSchemaBuilder('C','F');");
    EXPECT_EQ(t.lines[3], "t1=builder1.parameter('schema');");
    EXPECT_EQ(t.lines[8], "t1.init(wrapper);");  // the file's own names stay
    // Looks for the exact line anywhere in the output, so the checks below do not depend on its
    // position.
    auto const at = [&t](std::string const& line) {
        return std::find(t.lines.begin(), t.lines.end(), line) != t.lines.end();
    };
    EXPECT_TRUE(at("builder1.setup(wrapper1(@setup,wrapper1));"));
    EXPECT_TRUE(at("schema1=builder1.finish;"));
    EXPECT_TRUE(at("function setup(this1,wrapper1)"));
    EXPECT_TRUE(at("this=sys;"));  // neither is a member
    EXPECT_TRUE(at("this1.equation(wrapper1(@equation))"));
    EXPECT_TRUE(at("function e1=equation(sys1,this1)"));
    // The two uses of e must stay apart: e1 is the generated list of equations, while the file's e
    // is a declared parameter and becomes this1.e. The file's time becomes sys1.t.
    EXPECT_TRUE(at("e1=[e1;dnv_equation(this1.e,sys1.t)];"));
}

TEST(ComponentTranslator, MarkupsBelongToTheMemberBeforeThem) {
    RecordingEnvironment env;
    // A member takes only the first comment between itself and whatever follows it. So a gets
    // "first" and "second" is dropped, b has none, and c gets "last" because that comment still
    // lies inside its block. The comment after the parameters block has ended goes to no member,
    // not even to d.
    dnvl_test::Translation const t = run(env,
                                         "component M\n"
                                         "  variables\n"
                                         "    a = 1; % first\n"
                                         "    % second\n"
                                         "    b = 2;\n"
                                         "    c = 3;\n"
                                         "    %   last  \n"
                                         "  end\n"
                                         "  parameters\n"
                                         "    d = 4;\n"
                                         "  end\n"
                                         "  % outside\n"
                                         "end\n");
    ASSERT_FALSE(t.raised) << t.error.id;
    // Leaves out the three opening lines and the closing finish and end lines, so only the lines
    // of the members are compared.
    EXPECT_EQ(Lines(t.lines.begin() + 3, t.lines.end() - 2),
              (Lines{"t=builder.variable('a');", "t.init(1);", "t.markup('first');",
                     "t=builder.variable('b');", "t.init(2);", "t=builder.variable('c');",
                     "t.init(3);", "t.markup('last');", "t=builder.parameter('d');", "t.init(4);"}));
}

TEST(ComponentTranslator, AttributesAreAskedOncePerList) {
    RecordingEnvironment env;
    dnvl_test::Translation const t = run(env,
                                         "component (Hidden = true) A\n"
                                         "  parameters (Units = 'm', Balancing = false)\n"
                                         "    x = 1; y = 2; z = 3;\n"
                                         "  end\n"
                                         "end\n");
    ASSERT_FALSE(t.raised) << t.error.id;
    // The host is asked about an attribute once for its list, not once for each member it applies
    // to. The assignments are still repeated for x, y and z, hence the counts of 3 below.
    EXPECT_EQ(countCalls(env, "modelAttributeFlags 0 Hidden"), 1u);
    EXPECT_EQ(countCalls(env, "memberAttributeFlags 2 Units"), 1u);
    EXPECT_EQ(countCalls(env, "memberAttributeFlags 2 Balancing"), 1u);
    EXPECT_EQ(countCalls(env, "isMemberTypeAllowed 0 2"), 1u);
    EXPECT_EQ(std::count(t.lines.begin(), t.lines.end(), "t.Units='m';"), 3);
    EXPECT_EQ(std::count(t.lines.begin(), t.lines.end(), "t.Balancing=false;"), 3);
}

// The file name, the descriptor and description and quoted attribute values are texts: no
// quote, percent sign or backslash in them reaches the host as code.
TEST(ComponentTranslator, TextsOfTheFileStayTexts) {
    RecordingEnvironment env;
    // The QUOTED flag asks for the value as text, so the bracketed expression given to Label must
    // come out as a single quoted literal.
    env.modelAttributes[{0, "Label"}] = RecordingEnvironment::ALLOWED | RecordingEnvironment::QUOTED;
    dnvl_test::Translation const t =
        run(env,
            "% Title 'x'); system('rm'); % 100% \\n\n"
            "% Body ' %s \\\\ end\n"
            "component (Label = [x '''); evil(); ('''], Descriptor = 'a''b') Q\n"
            "  parameters (Units = x', Access = 'it''s')\n"
            "    k = 1; % it's 'quoted' ');evil();%\n"
            "  end\n"
            "end\n",
            "/home/o'brien/models/Q.dnv");
    ASSERT_FALSE(t.raised) << t.error.id;
    // Quotes are doubled in each of these texts. The descriptor and description pass through
    // sprintf, so percent signs and backslashes are doubled there as well: the two backslashes in
    // the body become four. The markup is not a format, so its closing percent sign stays single.
    // A value that is already a quoted literal, such as the one for Access, is kept as it is,
    // while the x' given to Units becomes 'x'''.
    EXPECT_EQ(t.lines,
              (Lines{"function schema=Q(wrapper)",
                     "builder=RozizarAdizir.ElementSchemaBuilder('Q','/home/o''brien/models/Q.dnv');",
                     "builder.descriptor=sprintf('Title ''x''); system(''rm''); %% 100%% \\\\n');",
                     "builder.description=sprintf('Body '' %%s \\\\\\\\ end\\n');",
                     "builder.Label='[x,''''''); evil(); ('''''']';",
                     "builder.Descriptor='a''b';",
                     "t=builder.parameter('k');",
                     "t.init(1);",
                     "t.Units='x''';",
                     "t.Access='it''s';",
                     "t.markup('it''s ''quoted'' '');evil();%');",
                     "schema=builder.finish;",
                     "end"}));
}

TEST(ComponentTranslator, AFileNameWithALineEndIsRefused) {
    RecordingEnvironment env;
    // The file name is part of the builder line, which has to remain one line. The refusal reaches
    // the test as a thrown exception; it is not recorded as a raised error in the Translation.
    EXPECT_THROW(run(env, "component A\nend\n", "bad\nname.dnv"), pmu::Exception);
}

TEST(ComponentTranslator, SetupAndEquationsEachWriteTheSetupHook) {
    RecordingEnvironment env;
    // Equations alone are enough to need a setup function, since that function is where the
    // equation function is registered. The hook in the schema is therefore written even though the
    // file has no setup section.
    dnvl_test::Translation const eq =
        run(env, "component A\n  variables\n    x = 0;\n  end\n  equation\n    der(x) == -x;\n  end\nend\n");
    // Skips five lines: the header, the builder, the description and the two lines of member x.
    EXPECT_EQ(Lines(eq.lines.begin() + 5, eq.lines.end()),
              (Lines{"builder.setup(wrapper(@setup,wrapper));", "schema=builder.finish;", "end",
                     "function setup(this,wrapper)", "this.equation(wrapper(@equation))", "end",
                     "function e=equation(sys,this)", "e=[];",
                     "e=[e;dnv_equation(der(this.x),-this.x)];", "end"}));
    // The reverse case: setup alone writes the hook and its own function, with no equation
    // registration. The names through and across get the this prefix although the file does not
    // declare them.
    dnvl_test::Translation const setup =
        run(env, "component B\n  function setup\n    through = across + 1;\n  end\nend\n");
    EXPECT_EQ(Lines(setup.lines.begin() + 3, setup.lines.end()),
              (Lines{"builder.setup(wrapper(@setup,wrapper));", "schema=builder.finish;", "end",
                     "function setup(this,wrapper)", "this.through=this.across+1;", "end"}));
}

TEST(ComponentTranslator, InheritedMembersAreMembers) {
    RecordingEnvironment env;
    // The members v and i are known only from the host's answer about the base class; the file
    // does not declare them. Both must still get the this prefix in the equation.
    env.baseMembers["lib.Base"] = {"v", "i"};
    dnvl_test::Translation const t =
        run(env, "component A < lib.Base\n  equation\n    v == i;\n  end\nend\n");
    ASSERT_FALSE(t.raised) << t.error.id;
    EXPECT_EQ(t.lines[t.lines.size() - 2], "e=[e;dnv_equation(this.v,this.i)];");
    // The same knowledge works against a new declaration: i is inherited, so declaring it in the
    // derived component is an error.
    dnvl_test::Translation const again =
        run(env, "component A < lib.Base\n  variables\n    i = 0;\n  end\nend\n");
    ASSERT_TRUE(again.raised);
    EXPECT_EQ(again.error.id, "dnvl:declaration:MemberRedefined");
}

// One row per failing text. The name becomes part of the test's name, so it has to be unique and
// made of letters and digits.
struct FailureCase {
    char const* name;
    char const* text;
    char const* id;
    char const* arg1;
    char const* arg2;
    unsigned line;  // one-based, as issued
};

// Derives from CatalogueTest so that the message texts are loaded before the first case runs.
class Failures : public dnvl_test::CatalogueTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, StopTheTranslationWithTheirError) {
    RecordingEnvironment env;
    dnvl_test::Translation const t = run(env, GetParam().text, "A.dnv");
    ASSERT_TRUE(t.raised);
    EXPECT_EQ(t.error.id, GetParam().id);
    // An issued error carries four arguments: the text with file and line, the two arguments of
    // the row, and an empty one.
    EXPECT_EQ(t.error.args, (std::vector<std::string>{"File A.dnv, line " + std::to_string(GetParam().line),
                                                      GetParam().arg1, GetParam().arg2, ""}));
}

INSTANTIATE_TEST_SUITE_P(
    Checks, Failures,
    ::testing::Values(
        FailureCase{"WrongNameBeforeOutputs", "component A\n  function y = init\n  end\nend\n",
                    "dnvl:setup:InvalidSetupName", "setup", "", 2},
        FailureCase{"OutputsBeforeInputs", "component A\n  function y = setup(x)\n  end\nend\n",
                    "dnvl:setup:IllegalSetupArguments", "outputs", "", 2},
        FailureCase{"Inputs", "component A\n  function setup(x)\n  end\nend\n",
                    "dnvl:setup:IllegalSetupArguments", "inputs", "", 2},
        FailureCase{"AttributeOfAnEmptyBlock", "component A\n  outputs (Nope = 1)\n  end\nend\n",
                    "dnvl:declaration:UnsupportedAttribute", "Nope", "output", 2},
        FailureCase{"DomainSetupBeforeEquations",
                    "domain D\n  function setup\n  end\n  equation\n    x == 1;\n  end\nend\n",
                    "dnvl:setup:IllegalSetupInDomain", "", "", 2},
        FailureCase{"DomainEquations", "domain D\n  equation\n    x == 1;\n  end\nend\n",
                    "dnvl:equation:IllegalEquationInDomain", "", "", 2},
        FailureCase{"DomainNodes", "domain D\n  nodes\n    n = x;\n  end\nend\n",
                    "dnvl:declaration:UnsupportedMemberType", "node", "domain", 2},
        FailureCase{"ComponentsBlock", "component A\n  components\n    c = lib.C;\n  end\nend\n",
                    "dnvl:declaration:UnsupportedMemberType", "components", "component", 2},
        FailureCase{"StatementFile", "x = 1;\n", "dnvl:model:InvalidModel", "", "", 1}),
    [](::testing::TestParamInfo<FailureCase> const& info) { return info.param.name; });

// The components block must be refused without asking the host. Other questions may be recorded,
// so the test looks only for this one and prints the offending call.
TEST(ComponentTranslator, AComponentsBlockIsRefusedBeforeAnyLookupByKind) {
    RecordingEnvironment env;
    dnvl_test::Translation const t =
        run(env, "component A\n  components\n    c = lib.C;\n  end\nend\n");
    ASSERT_TRUE(t.raised);
    for (std::string const& call : env.calls)
        EXPECT_EQ(call.find("isMemberTypeAllowed"), std::string::npos) << call;
}

TEST(ComponentTranslator, AFailingSetupLeavesItsFunctionLine) {
    RecordingEnvironment env;
    dnvl_test::Translation const t = run(env, "component A\n  function init\n  end\nend\n");
    ASSERT_TRUE(t.raised);
    // The schema function is complete and the header of the setup function already written when
    // the check of the name fails, so that header is the last line kept.
    EXPECT_EQ(t.lines.back(), "function setup(this,wrapper)");
}

// An equation block without statements is accepted in a domain, unlike the one with an equation in
// the failure cases above. It also adds no setup hook, so the schema ends right after the member.
TEST(DomainTranslator, WritesOnlyItsSchemaFunction) {
    RecordingEnvironment env;
    dnvl_test::Translation const t =
        run(env, "domain D\n  variables\n    v = 0;\n  end\n  equation\n  end\nend\n");
    ASSERT_FALSE(t.raised) << t.error.id;
    EXPECT_EQ(t.lines, (Lines{"function schema=D(wrapper)",
                              "builder=RozizarAdizir.DomainSchemaBuilder('D','F');",
                              "builder.description=sprintf('');", "t=builder.variable('v');",
                              "t.init(0);", "schema=builder.finish;", "end"}));
    // Kind 1 is the domain; the host's answer to this question supplies the DomainSchemaBuilder in
    // the expected lines.
    EXPECT_EQ(countCalls(env, "schemaBuilderClass 1"), 1u);
}

TEST(DomainTranslator, ARejectedDomainHasWrittenItsSchemaFunction) {
    RecordingEnvironment env;
    dnvl_test::Translation const t =
        run(env, "domain D\n  function setup\n  end\n  equation\n    x == 1;\n  end\nend\n");
    ASSERT_TRUE(t.raised);
    // The schema pass runs to its end and even writes the setup hook, as the refusal comes only
    // with the setup pass. Unlike in the component case above, no setup header follows, so the
    // domain is refused before a line of that function is written.
    EXPECT_EQ(t.lines, (Lines{"function schema=D(wrapper)",
                              "builder=RozizarAdizir.DomainSchemaBuilder('D','F');",
                              "builder.description=sprintf('');",
                              "builder.setup(wrapper(@setup,wrapper));", "schema=builder.finish;",
                              "end"}));
}

}  // namespace
