// The run-time parameter structures of "rt_mechanism_data": block and member identifiers,
// their order and numbering, the module's text, and the module compiled by gcc and run.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "corvex/cx.h"
#include "corvex_standin/cg.hpp"
#include "corvex_standin/flowmara.hpp"
#include "mech/codegen/RTCEmitter.hpp"
#include "mech/data/MechErrors.hpp"
#include "mech/data/RTCodeWriter.hpp"
#include "mech/data/RTUserData.hpp"
#include "mech/data/RuntimeData.hpp"
#include "mech/data/RuntimeDataContext.hpp"
#include "mech/testsupport/RaisedErrors.hpp"
#include "mech/testsupport/RuntimeCodeHarness.hpp"
#include "tests/FailingWrites.hpp"

namespace {

namespace fm = corvex_standin::flowmara;
using mechtest::errorOf;
using mechtest::readText;

// A newline at the very end of the text adds no extra empty line, and an empty text gives no lines
// at all. Whether the last line ends in a newline can therefore not be told from the result.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines that both texts have are compared one by one, so a failure names the first line that
// differs. The counts are compared last, because the loop stops at the shorter text and would not
// notice missing or surplus lines at the end.
void expectLines(const std::vector<std::string>& expected, const std::string& text) {
    const std::vector<std::string> actual = linesOf(text);
    for (size_t k = 0; k < expected.size() && k < actual.size(); ++k) EXPECT_EQ(expected[k], actual[k]) << "line " << k + 1;
    EXPECT_EQ(expected.size(), actual.size()) << text;
}

// (block path, parameter name, first, end) in creation order.
struct Entry {
    const char* path;
    const char* name;
    // The values of a parameter take the places first up to, but not including, end in the
    // parameter vector. {1, 4} stands for the three values at 1, 2 and 3, and equal numbers stand
    // for no values.
    unsigned long first;
    unsigned long end;
};

// The table order is kept, and the identifiers still have no number here. A test that expects
// names such as Body_0 has to call sortUserData on the result.
RTUserDataList entriesOf(const std::vector<Entry>& table) {
    RTUserDataList list;
    for (const Entry& e : table) list.emplace_back(e.path, e.name, e.first, e.end);
    return list;
}

// "<identifier>.<member>" of every sorted entry.
std::vector<std::string> membersOf(const RTUserDataList& list) {
    std::vector<std::string> out;
    for (const RTUserData& e : list) out.push_back(std::string(e.identifier) + "." + e.memberName);
    return out;
}

// The pendulum-like machine of the examples: two bodies named "Body" and a "2nd link".
const std::vector<Entry> kPendulum = {
    {"m/B/Body", "Mass", 0, 1},
    {"m/A/Body", "CS 1Pos", 1, 4},
    {"m/A/Body", "Mass", 4, 5},
    {"m/A/2nd link", "Stiffness", 5, 6},
};

// m/B/Body is created first, yet m/A/Body becomes Body_0, since the numbers follow the paths. The
// blocks themselves are ordered by identifier in character order: "_2nd_link" comes after "Body"
// because '_' sorts after 'B', although its path sorts before both of the others.
TEST(SortUserData, BlocksSharingAnIdentifierAreNumberedInPathOrder) {
    RTUserDataList list = entriesOf(kPendulum);
    sortUserData(list);
    EXPECT_EQ((std::vector<std::string>{"Body_0.CS_1Pos", "Body_0.Mass", "Body_1.Mass", "_2nd_link.Stiffness"}),
              membersOf(list));
    EXPECT_EQ("m/A/Body", std::string(list[0].blockPath.c_str()));
    // The number is kept in suffix as well as in the identifier text, and -1 marks an identifier
    // that was not numbered.
    EXPECT_EQ(0, list[0].suffix);
    EXPECT_EQ(1, list[2].suffix);
    EXPECT_EQ(-1, list[3].suffix) << "a unique identifier stays plain";
    EXPECT_STREQ("CS 1Pos", list[0].parameterName) << "the name itself is kept for the host";
}

struct SortCase {
    // This text becomes the name of the generated test, so it has to be unique among the cases and
    // may hold only letters, digits and underscores.
    const char* what;
    std::vector<Entry> entries;
    // The expected names stand in sorted order, not in the order of the entries above.
    std::vector<std::string> members;
};

class SortUserDataCases : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortUserDataCases, IdentifiersAndMembersAreUniqueCNames) {
    RTUserDataList list = entriesOf(GetParam().entries);
    sortUserData(list);
    EXPECT_EQ(GetParam().members, membersOf(list));
}

// In RealBody0 the order follows the names before numbering, so Body_1 and Body_2 come ahead of
// the real Body_0. In NumberedGroupsDoNotMeet both groups have two blocks and all four are
// numbered, which leaves the plain Body_0 free for the first group. In DuplicateMembers the names
// sort as "a b", "a-b", "a;b", "a_b_1": the first takes a_b, and since a_b_1 is taken by a real
// name the next two get a_b_2 and a_b_3. C keywords get a trailing underscore, and an empty name
// becomes "_".
INSTANTIATE_TEST_SUITE_P(
    Machines, SortUserDataCases,
    ::testing::Values(
        // A block really named "Body_0" keeps its name; the numbering of the two "Body" blocks
        // passes over it.
        SortCase{"RealBody0",
                 {{"m/Body_0", "Mass", 0, 1}, {"m/A/Body", "Mass", 1, 2}, {"m/B/Body", "Mass", 2, 3}},
                 {"Body_1.Mass", "Body_2.Mass", "Body_0.Mass"}},
        SortCase{"NumberedGroupsDoNotMeet",
                 {{"m/A/Body", "Mass", 0, 1},
                  {"m/B/Body", "Mass", 1, 2},
                  {"m/A/Body_0", "Mass", 2, 3},
                  {"m/B/Body_0", "Mass", 3, 4}},
                 {"Body_0.Mass", "Body_1.Mass", "Body_0_0.Mass", "Body_0_1.Mass"}},
        // Names that become one C name are told apart; a name that already has the suffix a
        // duplicate would get keeps it.
        SortCase{"DuplicateMembers",
                 {{"m/F", "a b", 0, 1}, {"m/F", "a-b", 1, 2}, {"m/F", "a_b_1", 2, 3}, {"m/F", "a;b", 3, 4}},
                 {"F.a_b", "F.a_b_2", "F.a_b_3", "F.a_b_1"}},
        SortCase{"KeywordsAndEmptyNames",
                 {{"m/int", "double", 0, 1}, {"m/***", "", 1, 2}, {"m/9", "1st", 2, 3}},
                 {"_._", "_9._1st", "int_.double_"}},
        SortCase{"SameBlockSplitByOrder",
                 {{"m/A", "z", 0, 1}, {"m/A", "a", 1, 2}, {"m/B", "a", 2, 3}},
                 {"A.a", "A.z", "B.a"}}),
    [](const ::testing::TestParamInfo<SortCase>& info) { return std::string(info.param.what); });

TEST(SortUserData, LongNamesStayWithinTheirLimits) {
    const std::string longName(40, 'q');
    // The strings behind these c_str() pointers live until the end of this statement, long enough
    // for entriesOf to read the table. Storing the table in a variable first would leave its
    // pointers dangling.
    RTUserDataList list = entriesOf({{("m/A/" + longName).c_str(), "p", 0, 1},
                                     {("m/B/" + longName).c_str(), "p", 1, 2},
                                     {"m/z", (std::string(31, 'r') + "!").c_str(), 2, 3},
                                     {"m/z", (std::string(31, 'r') + "?").c_str(), 3, 4}});
    sortUserData(list);
    // The 40 letters are cut to 27 for the identifier, so both blocks end up with the same name
    // and have to be numbered although their paths differ.
    EXPECT_EQ(std::string(27, 'q') + "_0", list[0].identifier);
    EXPECT_EQ(std::string(27, 'q') + "_1", list[1].identifier);
    // '!' and '?' both turn into '_', so the two names collide. '!' sorts first and keeps all 32
    // characters; the second gives up its last two characters to make room for "_1" and is again
    // 32 long.
    EXPECT_EQ(std::string(31, 'r') + "_", list[2].memberName);
    EXPECT_EQ(std::string(30, 'r') + "_1", list[3].memberName) << "shortened to make room for the suffix";
}

TEST(RTUserData, SuffixShortensTheBaseToFitThe31Characters) {
    RTUserData d(("m/" + std::string(27, 'b')).c_str(), "p", 0, 1);
    d.setSuffix(12345);
    // "_12345" takes 6 of the 31 characters, which leaves 25 of the 27 letters.
    EXPECT_EQ(std::string(25, 'b') + "_12345", d.identifier);
    d.setSuffix(7);
    // A new suffix starts again from the full base and not from the text shortened before: all 27
    // letters are back, and with "_7" the identifier has 29 characters.
    EXPECT_EQ(std::string(27, 'b') + "_7", d.identifier);
}

// Every call of the walk, as text.
class LoggingEmitter : public RTDataEmitter {
public:
    void beginMachine(const char* name, const char* id) override { log.push_back(std::string("machine ") + name + " " + id); }
    void beginBlock(const char* path, const char* id) override { log.push_back(std::string("block ") + path + " " + id); }
    // The range is logged as it is passed, with end still one past the last value, so "1 4" in the
    // log means three values.
    void addParameter(const char* member, std::uint64_t first, std::uint64_t end) override {
        log.push_back(std::string("parameter ") + member + " " + std::to_string(first) + " " + std::to_string(end));
    }
    void endBlock() override { log.push_back("end block"); }
    void endMachine() override { log.push_back("end machine"); }
    std::vector<std::string> log;
};

TEST(EmitRuntimeParameters, WalksBlocksAndTheirParameters) {
    RTUserDataList list = entriesOf(kPendulum);
    // The walk passes on the identifiers and member names found in the list, so the numbers have
    // to be given before it starts.
    sortUserData(list);
    LoggingEmitter e;
    emitRuntimeParameters("m", "1", e, list);
    EXPECT_EQ((std::vector<std::string>{"machine m 1", "block m/A/Body Body_0", "parameter CS_1Pos 1 4",
                                        "parameter Mass 4 5", "end block", "block m/B/Body Body_1",
                                        "parameter Mass 0 1", "end block", "block m/A/2nd link _2nd_link",
                                        "parameter Stiffness 5 6", "end block", "end machine"}),
              e.log);
    // A machine without parameters is still opened and closed, with no block calls in between.
    LoggingEmitter empty;
    emitRuntimeParameters("n", "2", empty, RTUserDataList());
    EXPECT_EQ((std::vector<std::string>{"machine n 2", "end machine"}), empty.log);
}

// The test framework builds a new fixture object for each test, so every test has a folder object
// of its own. A test calls write() and then reads the module back through header() and source().
class DataModule : public ::testing::Test {
protected:
    corvex_standin::cg::ScratchDir dir{"rtdata"};
    // The file is read anew at each call. A test that wants to compare with an earlier state has
    // to keep a copy of the text before it writes again.
    std::string header() const { return readText(dir.path() + "rt_mechanism_data.h"); }
    std::string source() const { return readText(dir.path() + "rt_mechanism_data.c"); }
    // The folder without its trailing "/": the emitter puts the separator in.
    std::string prefix() const { return dir.path().substr(0, dir.path().size() - 1); }

    // One emitter takes all the machines, so they share one header and one source file. Their ids
    // count up from 1 in the order given, and each list is sorted by itself, so block numbers
    // start again for every machine.
    void write(const std::vector<std::pair<std::string, std::vector<Entry>>>& machines) {
        RTCEmitter emitter(prefix().c_str(), "rt_mechanism_data");
        int id = 1;
        for (const auto& m : machines) {
            RTUserDataList list = entriesOf(m.second);
            sortUserData(list);
            // The id ends up in the C names: id 1 gives MachineParameters_1 and
            // rt_vector_to_machine_parameters_1.
            emitRuntimeParameters(m.first.c_str(), std::to_string(id++).c_str(), emitter, list);
        }
        // The module is finished here, before a test reads it. When an error is raised earlier in
        // the function this call is not reached.
        emitter.close();
    }
};

TEST_F(DataModule, FollowsTheModuleFormatLineByLine) {
    write({{"m", kPendulum}});
    // One value becomes a plain real_T member and several become an array of end - first elements:
    // "CS 1Pos" covers 1 up to 4, hence CS_1Pos[3]. The comments carry the full block path, while
    // the C names use only its last part.
    expectLines({"#ifndef rt_mechanism_data_h",
                 "#define rt_mechanism_data_h",
                 "/*",
                 " * Kinetra run-time data structure for machine:",
                 " *     m",
                 " */",
                 "typedef struct {",
                 "    /*",
                 "     * run-time parameters for block:",
                 "     *     m/A/Body",
                 "     */",
                 "    struct {",
                 "        real_T    CS_1Pos[3];",
                 "        real_T    Mass;",
                 "    } Body_0;",
                 "    /*",
                 "     * run-time parameters for block:",
                 "     *     m/B/Body",
                 "     */",
                 "    struct {",
                 "        real_T    Mass;",
                 "    } Body_1;",
                 "    /*",
                 "     * run-time parameters for block:",
                 "     *     m/A/2nd link",
                 "     */",
                 "    struct {",
                 "        real_T    Stiffness;",
                 "    } _2nd_link;",
                 "} MachineParameters_1;",
                 "extern void rt_vector_to_machine_parameters_1(const real_T *, MachineParameters_1 *);",
                 "extern void rt_machine_parameters_to_vector_1(const MachineParameters_1 *, real_T *);",
                 "",
                 "",
                 "#endif /* rt_mechanism_data_h */",
                 "/* [EOF] rt_mechanism_data.h */"},
                header());
    // The structure is in sorted order but the vector stays in creation order, so each line has to
    // carry its own index: Body_1.Mass is written after Body_0 and still reads _mech_rtP[0].
    // Arrays are copied with memcpy from the place of their first value, single values by
    // assignment. The second function is the mirror image of the first, with the sides swapped.
    expectLines({"#include \"rt_mechanism_data.h\"",
                 "/*",
                 " * Convert runtime parameter vector for machine to structure",
                 " */",
                 "void rt_vector_to_machine_parameters_1(const real_T *_mech_rtP, MachineParameters_1 *_mech_rtS)",
                 "{",
                 "    /*",
                 "     * get runtime parameters for block:",
                 "     *     m/A/Body",
                 "     */",
                 "    memcpy(_mech_rtS->Body_0.CS_1Pos, _mech_rtP + 1, sizeof(real_T) * 3);",
                 "    _mech_rtS->Body_0.Mass = _mech_rtP[4];",
                 "    /*",
                 "     * get runtime parameters for block:",
                 "     *     m/B/Body",
                 "     */",
                 "    _mech_rtS->Body_1.Mass = _mech_rtP[0];",
                 "    /*",
                 "     * get runtime parameters for block:",
                 "     *     m/A/2nd link",
                 "     */",
                 "    _mech_rtS->_2nd_link.Stiffness = _mech_rtP[5];",
                 "}",
                 "",
                 "/*",
                 " * Convert structure for machine to runtime parameter vector",
                 " */",
                 "void rt_machine_parameters_to_vector_1(const MachineParameters_1 *_mech_rtS, real_T *_mech_rtP)",
                 "{",
                 "    /*",
                 "     * arrange runtime parameters for block:",
                 "     *     m/A/Body",
                 "     */",
                 "    memcpy(_mech_rtP + 1, _mech_rtS->Body_0.CS_1Pos, sizeof(real_T) * 3);",
                 "    _mech_rtP[4] = _mech_rtS->Body_0.Mass;",
                 "    /*",
                 "     * arrange runtime parameters for block:",
                 "     *     m/B/Body",
                 "     */",
                 "    _mech_rtP[0] = _mech_rtS->Body_1.Mass;",
                 "    /*",
                 "     * arrange runtime parameters for block:",
                 "     *     m/A/2nd link",
                 "     */",
                 "    _mech_rtP[5] = _mech_rtS->_2nd_link.Stiffness;",
                 "}",
                 "",
                 "/* [EOF] rt_mechanism_data.c */"},
                source());
}

TEST_F(DataModule, EachMachineHasItsOwnStructureAndLines) {
    // The ranges of both machines start at 0, since each machine has a parameter vector of its
    // own.
    write({{"m", {{"m/A", "p", 0, 1}}}, {"n", {{"n/B", "q", 0, 2}}}});
    const std::string h = header(), c = source();
    EXPECT_NE(std::string::npos, h.find("} MachineParameters_1;"));
    EXPECT_NE(std::string::npos, h.find("} MachineParameters_2;"));
    // This position divides the source into the lines of the first machine and those of the
    // second, because both functions of a machine are written before the next machine starts.
    const size_t second = c.find("void rt_vector_to_machine_parameters_2(");
    // The test has to stop here when nothing was found: a search that starts at npos finds
    // nothing, so the next check would pass without having looked at any text.
    ASSERT_NE(std::string::npos, second);
    EXPECT_EQ(std::string::npos, c.find("_mech_rtS->A.p", second)) << "the first machine's lines stay with it";
    EXPECT_NE(std::string::npos, c.find("    memcpy(_mech_rtS->B.q, _mech_rtP + 0, sizeof(real_T) * 2);", second));
    EXPECT_EQ(std::string::npos, c.substr(0, second).find("_mech_rtS->B.q"));
}

TEST_F(DataModule, CommentTextsCannotEndTheirComments) {
    write({{"top*/x", {{"top*/x/a*/b", "p", 0, 1}}}});
    EXPECT_NE(std::string::npos, header().find(" *     top* /x\n"));
    EXPECT_NE(std::string::npos, header().find("     *     top* /x/a* /b\n"));
    EXPECT_NE(std::string::npos, source().find("     *     top* /x/a* /b\n"));
    EXPECT_EQ(std::string::npos, source().find("x/a*/"));
}

TEST_F(DataModule, AParameterWithoutValuesHasAMemberAndNoCopies) {
    // The range 3 to 3 is empty, and the next parameter starts at the same place 3, so "none"
    // takes up no room in the vector.
    write({{"m", {{"m/A", "none", 3, 3}, {"m/A", "one", 3, 4}}}});
    EXPECT_NE(std::string::npos, header().find("        real_T    none;\n"));
    // The conversions have nothing to copy for the empty range, so the name must not turn up in
    // the source at all.
    EXPECT_EQ(std::string::npos, source().find("none"));
}

TEST_F(DataModule, AFileThatCannotBeOpenedIsNamedInTheError) {
    const std::string missing = dir.path() + "no/such/folder";
    // Constructing the emitter is enough to raise the error, with no machine written. The header
    // is the file that gets named, and its path also shows the separator put between folder and
    // file.
    const std::string text = errorOf([&] { RTCEmitter e(missing.c_str(), "rt_mechanism_data"); });
    EXPECT_NE(std::string::npos, text.find("\"" + missing + "/rt_mechanism_data.h\"")) << text;
}

// A module that a full disk cuts short raises the error naming the file; both earlier files
// stay as they were, and no new file is left beside them.
TEST_F(DataModule, AModuleThatFailsMidwayKeepsTheEarlierFiles) {
    write({{"m", kPendulum}});
    const std::string earlierHeader = header(), earlierSource = source();
    std::vector<Entry> many;
    // The entries are equal in path, name and range, and sorting makes 200 different members of
    // them. Each member line takes more than 40 bytes, so the header needs over 8000 and runs well
    // past the limit set below.
    for (int k = 0; k < 200; ++k) many.push_back({"m/Block", "parameter_number_many", 0, 1});
    // The outcome inside the lambda is handed out as a status number, 0 when the expected message
    // was raised and 1 otherwise, and is checked after the call. "File too large" is the system's
    // own text for a file that exceeds its size limit.
    const int status = pm_test::run_with_file_size_limit(earlierHeader.size() + 200, [&] {
        const std::string text = errorOf([&] { write({{"m", many}}); });
        return text.find("cannot write " + dir.path() + "rt_mechanism_data.h: File too large") != std::string::npos ? 0
                                                                                                            : 1;
    });
    EXPECT_EQ(0, status);
    // The failed write used the same folder and module name, so an emitter that wrote straight
    // into the final files would have destroyed this text.
    EXPECT_EQ(earlierHeader, header());
    EXPECT_EQ(earlierSource, source());
    EXPECT_TRUE(pm_test::new_files_left(dir.path()).empty());
}

struct PathCase {
    const char* prefix;
    const char* file;
    const char* path;
};

class ModulePathCases : public ::testing::TestWithParam<PathCase> {};

// An empty prefix must not get a separator, or the file would land in the root folder. A prefix
// that already ends in "/" must not get a second one, which also covers "/" alone.
TEST_P(ModulePathCases, OneSeparatorBetweenPrefixAndFile) {
    EXPECT_EQ(GetParam().path, std::string(modulePath(GetParam().prefix, GetParam().file).c_str()));
}

INSTANTIATE_TEST_SUITE_P(Prefixes, ModulePathCases,
                         ::testing::Values(PathCase{"", "rt_mechanism_data.h", "rt_mechanism_data.h"},
                                           PathCase{"out", "rt_mechanism_data.h", "out/rt_mechanism_data.h"},
                                           PathCase{"out/", "rt_mechanism_map.c", "out/rt_mechanism_map.c"},
                                           PathCase{"/", "rt_mechanism.c", "/rt_mechanism.c"}));

TEST(RTCodeWriterWork, AnEmptyWorkVectorStillDeclaresAnArray) {
    corvex_standin::cg::ScratchDir dir("rtwork");
    {
        RTCodeWriter w(dir.path().c_str(), "rt_work");
        w.beginFunction("f", "void");
        w.writeFunctionHead();
        // Standard C has no arrays of length zero, so a size of 0 is declared as one element.
        // Other sizes, such as 17, are written as they are.
        w.writeWorkDeclaration(0);
        w.writeWorkDeclaration(17);
        w.endFunction();
        w.close();
    }
    const std::string c = readText(dir.path() + "rt_work.c");
    EXPECT_NE(std::string::npos, c.find("static real_T work[1];")) << c;
    EXPECT_NE(std::string::npos, c.find("static real_T work[17];")) << c;
    EXPECT_EQ(std::string::npos, c.find("work[0]"));
}

// The module compiled with the generated-code prelude, with a probe that reaches members by
// their C names.
TEST_F(DataModule, CompiledByGccTheConversionsRoundTrip) {
    // The block really named Body_0 keeps its name, so m/A/Body becomes Body_1 and m/B/Body
    // becomes Body_2. "a-b" becomes a_b_1 next to a_b, and the keywords int and void get a
    // trailing underscore. The probe below relies on exactly these names and does not compile if
    // one of them changes.
    write({{"m",
            {{"m/Body_0", "Mass", 0, 1},
             {"m/A/Body", "CS 1Pos", 1, 4},
             {"m/A/Body", "Mass", 4, 5},
             {"m/B/Body", "Mass", 5, 6},
             {"m/2nd link", "a b", 6, 7},
             {"m/2nd link", "a-b", 7, 9},
             {"m/int", "void", 9, 10}}}});
    const std::string probe = dir.path() + "probe.c";
    {
        std::ofstream out(probe.c_str());
        // Each call converts the vector to the structure and back, then returns one member. The
        // second half of the test can thus check both directions and the place of each member.
        out << "#include \"rt_mechanism_data.h\"\n"
               "double probe(const real_T *v, int which, real_T *back)\n"
               "{\n"
               "    MachineParameters_1 s;\n"
               "    memset(&s, 0, sizeof s);\n"
               "    rt_vector_to_machine_parameters_1(v, &s);\n"
               "    rt_machine_parameters_to_vector_1(&s, back);\n"
               "    switch (which) {\n"
               "    case 0: return s.Body_0.Mass;\n"
               "    case 1: return s.Body_1.CS_1Pos[2];\n"
               "    case 2: return s.Body_1.Mass;\n"
               "    case 3: return s.Body_2.Mass;\n"
               "    case 4: return s._2nd_link.a_b;\n"
               "    case 5: return s._2nd_link.a_b_1[1];\n"
               "    default: return s.int_.void_;\n"
               "    }\n"
               "}\n";
    }
    const std::string library = dir.path() + "rt_mechanism_data.so";
    // The generated header uses real_T but includes nothing, so the prelude is put in front of
    // both sources with -include. -Werror makes the test fail on a mere warning in the generated
    // code.
    auto result = corvex_standin::cg::compileSharedLibrary(
        {dir.path() + "rt_mechanism_data.c", probe}, library,
        corvex_standin::cg::BuildInputs{
            {mechtest::mechHeaderDirectory()},
            {},
            {"-Werror", "-Wextra", "-pedantic", "-include", mechtest::generatedCodePrelude()}});
    ASSERT_TRUE(result.ok()) << result.output << header() << source();
    corvex_standin::cg::SharedLibrary lib(library);
    ASSERT_TRUE(lib.isOpen()) << lib.error();
    // The C side declares these parameters with real_T, so the call is only valid while the
    // prelude defines real_T as double.
    typedef double (*Probe)(const double*, int, double*);
    auto fn = reinterpret_cast<Probe>(lib.symbol("probe"));
    ASSERT_NE(nullptr, fn);
    // Every value is its index plus 10, so a wrong result shows which place was read.
    const double v[10] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    // These are the places 0, 3, 4, 5, 6, 8 and 9 of the vector. Case 1 reads the last of the
    // three values that start at 1, hence place 3, and case 5 the second of the two that start at
    // 7, hence place 8.
    const double expected[7] = {10, 13, 14, 15, 16, 18, 19};
    for (int which = 0; which < 7; ++which) {
        // The array starts from zero for each call, so a value that is not copied back shows up as
        // 0 instead of at least 10.
        double back[10] = {};
        EXPECT_EQ(expected[which], fn(v, which, back)) << which;
        for (int k = 0; k < 10; ++k) EXPECT_EQ(v[k], back[k]) << k;
    }
}

TEST(RuntimeDataContextUserData, OverLongParameterNamesAreBlockErrors) {
    fm::addModel("m");
    fm::addBlock("m/Frame");
    RuntimeDataContext c;
    c.getCreator();
    const double one[1] = {1};
    // The name has 34 characters, two more than an RTUserData accepts. Handing it to that
    // constructor would raise an assertion, while getUserData has to report it as an error about
    // the block.
    const std::string longName = std::string(31, 'f') + "Pos";
    c.createParameter(longName.c_str(), 1, one)->setBlock("m/Frame");
    c.createParameter("Mass", 1, one)->setBlock("m/Frame");
    ErrExcept* error = nullptr;
    RTUserDataList list;
    try {
        c.getUserData(list);
    } catch (ErrExcept* e) {
        // The error is kept past the catch so that the checks can use it; the test owns it and
        // deletes it once the message has been read.
        error = e;
    }
    ASSERT_NE(nullptr, error) << "a user error, not an assertion";
    EXPECT_NE(nullptr, std::strstr(error->getMessage(), longName.c_str())) << error->getMessage();
    EXPECT_NE(nullptr, std::strstr(error->getMessage(), "m/Frame"));
    EXPECT_EQ(1u, error->getNumBlocks());
    delete error;
    // "Mass" alone would have been valid, but a failed call leaves no partial list behind.
    EXPECT_TRUE(list.empty());
}

TEST(RTUserData, DialogValueIsTheBlocksParameterText) {
    fm::addModel("m");
    const double body = fm::addBlock("m/Body");
    cxArray* text = cxCreateString("2.5*k");
    fm::setParameter(body, "Mass", text);
    cxDestroyArray(text);
    // The entry finds the block by its path and the parameter by its name. The expected value is
    // the text as entered, "2.5*k", and not a number worked out from it.
    RTUserData d("m/Body", "Mass", 0, 1);
    pmu::string value;
    d.getDialogValue(value);
    EXPECT_EQ("2.5*k", std::string(value.c_str()));
}

}  // namespace
