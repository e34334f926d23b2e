// The generated automaton: its size, the rows the parser's behaviour rests on, the coverage of
// the grammar by the test texts, the cross-check against bison, and the generator's refusal of
// a reduce/reduce conflict.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ParseTables.hpp"
#include "ParseTablesInfo.hpp"
#include "ParserTestSupport.hpp"
#include "lang/langparse/MTokenId.hpp"
#include "lang/testsupport/LangTestSupport.hpp"

// Checks the generated parser tables from three sides: fixed facts about chosen states, the
// productions that the test texts reduce, and bison's report on the same grammar. Small readers
// turn the packed rows and kernel arrays into sets and state numbers, which the tests compare. The
// coverage test gathers production numbers through the parser's trace callback. The bison and
// generator tests run child processes, which inherit environ and leave their files in a scratch
// directory. The cross-check first matches rules by text and states by kernel, because neither
// tool's numbers can be assumed to agree with the other's.
extern char** environ;

namespace {

namespace pt = dnvl::parse_tables;
namespace pi = dnvl::parse_tables_info;
namespace fs = std::filesystem;
using T = dnvl::MTokenId;

using Kernel = std::set<std::pair<int, int>>;  // (production, dot)

// Items of a state lie in the half-open range from its own start entry to the next state's. The
// tests also pass kStateCount, for the accept state, so kKernelStart needs an entry at kStateCount
// + 1.
Kernel kernelOf(int state) {
    Kernel k;
    for (int i = pi::kKernelStart[state]; i < pi::kKernelStart[state + 1]; ++i)
        k.insert({pi::kKernel[i].production, pi::kKernel[i].dot});
    return k;
}

// The state whose kernel holds the item, -1 when none does.
int stateWithItem(int production, int dot) {
    // An item can sit in several kernels; the scan returns the lowest such state. The accept
    // state, numbered kStateCount, is outside the loop.
    for (int s = 0; s < pt::kStateCount; ++s)
        if (kernelOf(s).count({production, dot})) return s;
    return -1;
}

// The shift target of a token in a state, as the parser finds it; 0 for none.
int shiftOf(int state, int token) {
    // A base may be negative, so the sum needs both bounds checks. With state 0's base of -106,
    // token 5 gives -101 and so no shift.
    int const i = pt::kBase[state] + token;
    if (i < 0 || i >= pt::kPackedSize) return 0;
    int const e = pt::kPacked[i];
    // Rows share one packed array, so a positive entry may belong to another state's row. It
    // counts only if the target state is entered on this very token. The sign test must come
    // first, since a negative entry would index kAccessing out of range. Zero can stand for "none"
    // because the start state is not the target of a shift.
    return e > 0 && pt::kAccessing[e] == token ? e : 0;
}

// The exception-pair production of a token in a state; 0 for none.
int pairOf(int state, int token) {
    int const i = pt::kBase[state] + token;
    if (i < 0 || i >= pt::kPackedSize) return 0;
    int const e = pt::kPacked[i];
    // A negative entry is a negated index into kPairs, whose records hold a state and a
    // production. Comparing the state rejects a pair that another row placed in the same slot.
    return e < 0 && pt::kPairs[-e][0] == state ? pt::kPairs[-e][1] : 0;
}

std::set<int> shiftedTokens(int state) {
    // Relies on shiftOf giving 0 for an absent shift, so the target itself serves as the
    // condition.
    std::set<int> tokens;
    for (int t = 0; t < pt::kTokenCount; ++t)
        if (shiftOf(state, t)) tokens.insert(t);
    return tokens;
}

// Pins the counts, so a grammar change that adds a state, production or symbol fails here first.
// The states in the tables are 0 to 453, and number 454 has a kernel but no row.
TEST(AutomatonTest, HasFourHundredFiftyFourStatesAndFoldsTheAcceptState) {
    EXPECT_EQ(pt::kStateCount, 454);
    EXPECT_EQ(pt::kProductionCount, 257);
    EXPECT_EQ(pt::kAcceptState, 1);
    // The accept state after File YYEOI is described but left out of the tables.
    EXPECT_EQ(kernelOf(pt::kStateCount), (Kernel{{0, 2}}));
    EXPECT_EQ(kernelOf(1), (Kernel{{0, 1}}));
    // State 1 has read File and waits for YYEOI, yet no shift is found there because the
    // transition to the accept state is folded away.
    EXPECT_EQ(shiftOf(1, T::YYEOI), 0);
    EXPECT_STREQ(pi::kSymbolName[105], "YYGOAL");
    EXPECT_STREQ(pi::kSymbolName[106], "File");
    EXPECT_STREQ(pi::kSymbolName[177], "Expr");
    EXPECT_STREQ(pi::kSymbolName[187], "RowSep");
    EXPECT_EQ(pt::kSymbolCount, 188);
}

TEST(AutomatonTest, StartStateReducesTheEmptySpace) {
    EXPECT_EQ(kernelOf(0), (Kernel{{0, 0}}));
    EXPECT_STREQ(pi::kProductionText[36], "Space -> %empty");
    EXPECT_EQ(pt::kDefault[0], 36);
    // Symbol 106, File, lands on packed index 0 with this base, and lower symbol numbers fall
    // below the array. That is why the state shifts no token and is left with its default
    // reduction.
    EXPECT_EQ(pt::kBase[0], -106);
    EXPECT_TRUE(shiftedTokens(0).empty());
}

// The state after a complete sum shows precedence at work. On MUL it shifts, so a + b * c groups
// the product first; on PLUS it has no shift and falls to the default, so a + b + c becomes (a +
// b) + c.
TEST(AutomatonTest, AdditionYieldsOnlyToHigherOperators) {
    ASSERT_STREQ(pi::kProductionText[206], "Expr -> Expr PLUS Expr");
    int const s = stateWithItem(206, 3);
    ASSERT_GE(s, 0);
    EXPECT_EQ(shiftedTokens(s), (std::set<int>{T::MUL, T::DOTMUL, T::DIV, T::DOTDIV, T::LDIV,
                                                T::DOTLDIV, T::EXP, T::DOTEXP, T::TRANS,
                                                T::DOTTRANS}));
    EXPECT_EQ(pt::kDefault[s], 206);
    // A pair entry would override the default reduction for its token, so there must be none here.
    for (int t = 0; t < pt::kTokenCount; ++t) EXPECT_EQ(pairOf(s, t), 0);
}

// With no shift after a complete power, a second EXP or a TRANS reduces first: a^b^c is (a^b)^c,
// and a^b' transposes the whole power.
TEST(AutomatonTest, PowerShiftsNothing) {
    ASSERT_STREQ(pi::kProductionText[217], "Expr -> Expr EXP Expr");
    int const s = stateWithItem(217, 3);
    ASSERT_GE(s, 0);
    EXPECT_TRUE(shiftedTokens(s).empty());
    EXPECT_EQ(pt::kDefault[s], 217);
}

TEST(AutomatonTest, OnlyTheFunctionNameStateHasTwoReductions) {
    ASSERT_STREQ(pi::kProductionText[63], "FiltID -> ID");
    ASSERT_STREQ(pi::kProductionText[69], "Id_or_end -> ID");
    std::set<int> pairStates;
    // Pair records count from 1, since an index of 0 could not be marked by a negative entry;
    // hence the inclusive upper bound.
    for (int p = 1; p <= pt::kPairCount; ++p) pairStates.insert(pt::kPairs[p][0]);
    ASSERT_EQ(pairStates.size(), 1u);
    int const s = *pairStates.begin();
    // An ID has just been read. Productions 63 and 69 are complete at this point and compete,
    // while 71 can go on, which accounts for the single shift on DOT.
    EXPECT_EQ(kernelOf(s), (Kernel{{63, 1}, {69, 1}, {71, 1}}));
    EXPECT_EQ(pt::kDefault[s], 63);
    std::set<int> at;
    for (int t = 0; t < pt::kTokenCount; ++t) {
        int const q = pairOf(s, t);
        if (!q) continue;
        EXPECT_EQ(q, 69);
        at.insert(t);
    }
    // On these tokens the pair picks production 69 instead of the default 63. Both the set and the
    // production are exact, so a token gained or lost fails the test.
    EXPECT_EQ(at, (std::set<int>{T::LP, T::COMMA, T::SEMI, T::END, T::FUNCTION_TOKEN, T::EOL}));
    EXPECT_EQ(shiftedTokens(s), (std::set<int>{T::DOT}));
}

// ---- Coverage of the grammar by the corpus and the syntax-error cases

void record(void* data, int production) { static_cast<std::set<int>*>(data)->insert(production); }

TEST(CoverageTest, EveryReachableProductionIsReduced) {
    dnvl_test::loadCatalogue(DNVL_CATALOGUE);
    std::set<int> reduced;
    std::unique_ptr<dnvl::Parser> parser(dnvl::Parser::create(nullptr));
    // The trace passes the set through an untyped pointer, and record casts it back, so the data
    // argument must be the address of a std::set<int>.
    parser->set_reduction_trace(record, &reduced);
    for (std::string const& name : dnvl_test::corpusFiles()) {
        dnvl_test::Outcome const o =
            dnvl_test::parseText(*parser, dnvl_test::readFile(dnvl_test::corpusPath(name)));
        EXPECT_TRUE(o.tree) << name << ": " << o.message;
    }
    // The outcome is ignored on purpose: these texts are meant to fail, and the reductions made
    // before the error still count towards coverage.
    for (dnvl_test::SyntaxErrorCase const& c : dnvl_test::syntaxErrorCases())
        dnvl_test::parseText(*parser, c.text);
    for (dnvl_test::TokenCase const& c : dnvl_test::tokenCases()) dnvl_test::parseTokens(c, record, &reduced);
    // 0 is accepted, never reduced; 39 and 40 are not reachable from the start symbol; 74, 90
    // and 92 stand above the command, global and try statements, whose own actions always
    // raise their error first.
    std::set<int> const never = {0, 39, 40, 74, 90, 92};
    for (int p = 0; p < pt::kProductionCount; ++p) {
        // The exemption is checked in both directions: a listed production that does get reduced
        // also fails, so the list cannot go stale unnoticed.
        if (never.count(p)) {
            EXPECT_FALSE(reduced.count(p)) << "production " << p << " " << pi::kProductionText[p];
            continue;
        }
        EXPECT_TRUE(reduced.count(p)) << "no test text reduces production " << p << ": "
                                      << pi::kProductionText[p];
    }
    EXPECT_FALSE(pi::kProductionUsed[39]);
    EXPECT_FALSE(pi::kProductionUsed[40]);
}

// ---- Cross-check with bison

struct Scratch {
    // The path depends only on the process id, so two Scratch objects alive in one process would
    // share a directory and the first destructor would empty it for both. Each test here keeps
    // just one.
    fs::path dir;
    Scratch() {
        dir = fs::path(::testing::TempDir()) / ("langparse_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    ~Scratch() {
        // The error_code overload keeps a failed clean-up from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Runs a program with an argument vector, its output into a file; the exit status.
int run(std::vector<std::string> const& args, fs::path const& output) {
    // The vector borrows the strings' buffers, so args must outlive the call. It must hold at
    // least the program, given as a path, because posix_spawn does not search PATH.
    std::vector<char*> argv;
    for (std::string const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added. Standard output must be opened on the file before
    // descriptor 2 is duplicated from it, or error messages would go to the parent's output.
    // O_TRUNC lets a later run reuse the same log.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid;
    int const rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // On a failed spawn there is no child and pid is unset, so waitpid must not be reached.
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and is reported as -1, which matches neither
    // the 0 nor the 1 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What bison's XML report says of the automaton.
struct BisonReport {
    std::map<int, std::string> ruleText;  // "Lhs -> A B" as our productions read
    struct State {
        Kernel kernel;  // bison rule numbers
        std::map<std::string, int> shifts, gotos;
        std::set<std::pair<std::string, int>> disabled;  // (token, rule) not taken
        std::set<std::tuple<int, std::string, std::string>> solved;  // (rule, token, type)
    };
    std::map<int, State> states;
};

// Scans the report line by line with regular expressions rather than an XML parser, so it counts
// on bison putting one element on a line. The last rule and state numbers seen give the context
// for the lines that follow. An unreadable file leaves an empty report, which the cross-check's
// state count then rejects.
BisonReport readBisonXml(fs::path const& xml) {
    BisonReport r;
    std::ifstream in(xml);
    std::string line;
    std::regex const ruleRe(R"re(<rule number="(\d+)")re");
    std::regex const lhsRe(R"re(<lhs>([^<]*)</lhs>)re");
    std::regex const symRe(R"re(<symbol>([^<]*)</symbol>)re");
    std::regex const stateRe(R"re(<state number="(\d+)">)re");
    std::regex const itemRe(R"re(<item rule-number="(\d+)" dot="(\d+)")re");
    std::regex const transRe(R"re(<transition type="(shift|goto)" symbol="([^"]*)" state="(\d+)")re");
    std::regex const redRe(R"re(<reduction symbol="([^"]*)" rule="(\d+)" enabled="false")re");
    std::regex const resRe(R"re(<resolution rule="(\d+)" symbol="([^"]*)" type="([a-z]*)")re");
    int rule = -1, state = -1;
    bool inRules = false;
    std::smatch m;
    while (std::getline(in, line)) {
        if (line.find("<rules>") != std::string::npos) inRules = true;
        if (line.find("</rules>") != std::string::npos) inRules = false;
        if (inRules) {
            // The text grows over several lines: the left side starts it and each symbol is
            // appended, giving for example "Expr -> Expr PLUS Expr", the same form as
            // kProductionText.
            if (std::regex_search(line, m, ruleRe)) rule = std::stoi(m[1]);
            else if (std::regex_search(line, m, lhsRe)) r.ruleText[rule] = m[1].str() + " ->";
            else if (std::regex_search(line, m, symRe)) r.ruleText[rule] += " " + m[1].str();
            else if (line.find("<empty/>") != std::string::npos) r.ruleText[rule] += " %empty";
            continue;
        }
        if (std::regex_search(line, m, stateRe)) {
            state = std::stoi(m[1]);
            // Creates the entry at once, so a state with nothing else to record still counts.
            r.states[state];
        } else if (state >= 0 && std::regex_search(line, m, itemRe)) {
            int const ru = std::stoi(m[1]), dot = std::stoi(m[2]);
            // Keeps kernel items only. Items with the dot at 0 come from the closure, except for
            // rule 0, whose item with dot 0 is the kernel of bison's first state.
            if (dot > 0 || ru == 0) r.states[state].kernel.insert({ru, dot});
        } else if (state >= 0 && std::regex_search(line, m, transRe)) {
            (m[1] == "shift" ? r.states[state].shifts : r.states[state].gotos)[m[2]] = std::stoi(m[3]);
        } else if (state >= 0 && std::regex_search(line, m, redRe)) {
            r.states[state].disabled.insert({m[1], std::stoi(m[2])});
        } else if (state >= 0 && std::regex_search(line, m, resRe)) {
            r.states[state].solved.insert({std::stoi(m[1]), m[2], m[3]});
        }
    }
    return r;
}

TEST(BisonCrossCheck, SameStatesAndConflicts) {
    std::string const bison = DNVL_BISON;
    // CMake's find_program leaves a value ending in NOTFOUND when it finds nothing.
    if (bison.empty() || bison.find("NOTFOUND") != std::string::npos)
        GTEST_SKIP() << "bison is not installed";
    Scratch scratch;
    fs::path const xml = scratch.dir / "grammar.xml";
    ASSERT_EQ(run({bison, "--xml=" + xml.string(), "-o", (scratch.dir / "grammar.c").string(),
                   DNVL_GRAMMAR},
                  scratch.dir / "bison.log"),
              0)
        << dnvl_test::readFile((scratch.dir / "bison.log").string());
    BisonReport const b = readBisonXml(xml);

    // Bison's rules by our production numbers ($accept, bison's own, aside).
    std::map<std::string, int> ours;
    // The lookup by text needs distinct production texts; of two equal ones the later would win.
    for (int p = 0; p < pt::kProductionCount; ++p) ours[pi::kProductionText[p]] = p;
    std::map<int, int> rule;  // bison rule -> production
    for (auto const& [n, text] : b.ruleText) {
        if (n == 0) continue;
        auto it = ours.find(text);
        ASSERT_NE(it, ours.end()) << "bison rule " << n << ": " << text;
        rule[n] = it->second;
    }
    // Our states by kernel; the accept state is the last one described.
    std::map<Kernel, int> byKernel;
    for (int s = 0; s <= pt::kStateCount; ++s) byKernel[kernelOf(s)] = s;

    std::map<int, int> state;  // bison state -> ours
    for (auto const& [n, st] : b.states) {
        bool bisonAccept = false;
        Kernel k;
        for (auto const& [ru, dot] : st.kernel) {
            if (ru == 0) bisonAccept = dot > 0;
            else k.insert({rule.at(ru), dot});
        }
        // Bison starts from its own rule 0, so its first state is matched by hand to our item (0,
        // 0). The states past that rule's first symbol have no counterpart and are skipped.
        if (n == 0) k = Kernel{{0, 0}};
        else if (bisonAccept) continue;
        auto it = byKernel.find(k);
        ASSERT_NE(it, byKernel.end()) << "bison state " << n << " has no counterpart";
        state[n] = it->second;
    }
    // The 454 table states plus the accept state make 455. Together with the distinctness check
    // below, this makes the mapping one to one in both directions.
    EXPECT_EQ(state.size(), static_cast<size_t>(pt::kStateCount + 1));
    std::set<int> distinct;
    for (auto const& [n, s] : state) distinct.insert(s);
    EXPECT_EQ(distinct.size(), state.size());

    auto symbol = [](std::string const& name) {
        for (int x = 0; x < pt::kSymbolCount; ++x)
            if (name == pi::kSymbolName[x]) return x;
        return -1;
    };
    std::set<std::tuple<int, int, int>> bisonDefaultShifts, bisonPrecedence;
    for (auto const& [n, st] : b.states) {
        auto const found = state.find(n);
        if (found == state.end()) continue;
        int const s = found->second;
        // The accept state has a kernel but no table row to compare.
        if (s == pt::kStateCount) continue;
        // The same shifts (the accept transition is folded away), the same gotos.
        std::set<int> bisonShifted;
        for (auto const& [name, target] : st.shifts) {
            int const t = symbol(name);
            if (s == pt::kAcceptState && t == T::YYEOI) continue;
            bisonShifted.insert(t);
            EXPECT_EQ(shiftOf(s, t), state.at(target)) << "state " << s << " on " << name;
        }
        EXPECT_EQ(shiftedTokens(s), bisonShifted) << "state " << s;
        for (auto const& [name, target] : st.gotos) {
            // Its target was skipped above, so state.at would throw.
            if (name == "YYGOAL") continue;  // into bison's own accept state
            int const x = symbol(name);
            // Gotos are read straight from base plus symbol, without the owner check that shifts
            // need. For state 0 and File that is -106 + 106, index 0, which leads to state 1.
            EXPECT_EQ(pt::kPacked[pt::kBase[s] + x], state.at(target)) << "goto of state " << s << " on " << name;
        }
        for (auto const& [name, ru] : st.disabled) {
            // A reduction is disabled either because a shift on the same token won or because
            // another reduction did. Finding the shift rules out the second case.
            ASSERT_TRUE(st.shifts.count(name)) << "a reduce/reduce conflict in bison state " << n;
            bisonDefaultShifts.insert({s, symbol(name), rule.at(ru)});
        }
        for (auto const& [ru, name, type] : st.solved)
            bisonPrecedence.insert({s, symbol(name), type == "shift" ? 1 : type == "reduce" ? 2 : 3});
    }
    std::set<std::tuple<int, int, int>> ourDefaultShifts, ourPrecedence;
    for (int i = 0; i < pi::kConflictCount; ++i) {
        pi::ConflictRecord const& c = pi::kConflicts[i];
        // Resolution 0 marks a conflict settled by shifting by default; other values come from
        // precedence and use the codes 1, 2 and 3 assigned to bison's types above.
        if (c.resolution == 0) ourDefaultShifts.insert({c.state, c.token, c.production});
        else ourPrecedence.insert({c.state, c.token, c.resolution});
    }
    // The fixed count makes a new conflict fail even when both tools agree on it.
    EXPECT_EQ(ourDefaultShifts.size(), 79u);
    EXPECT_EQ(ourDefaultShifts, bisonDefaultShifts);
    EXPECT_EQ(ourPrecedence, bisonPrecedence);
}

TEST(GeneratorTest, ReduceReduceConflictFailsTheBuild) {
    Scratch scratch;
    fs::path const grammar = scratch.dir / "conflict.y";
    // The temporary stream closes at the end of the statement, so the grammar is on disk before
    // the generator starts. After A with EOI next, both X and Y can be reduced, and neither can be
    // preferred by shifting.
    std::ofstream(grammar) << "%token YYEOI 0\n%token A 1\n%token EOI 2\n%start G\n%%\n"
                              "G : F YYEOI ;\nF : X EOI | Y EOI ;\nX : A ;\nY : A ;\n%%\n";
    fs::path const log = scratch.dir / "lalrgen.log";
    EXPECT_EQ(run({DNVL_LALRGEN, grammar.string(), scratch.dir.string()}, log), 1);
    std::string const said = dnvl_test::readFile(log.string());
    EXPECT_NE(said.find("reduce/reduce conflict"), std::string::npos) << said;
    // Must be checked before the second run, which writes this file into the same directory.
    EXPECT_FALSE(fs::exists(scratch.dir / "ParseTables.cpp"));

    // The same grammar without the conflict is accepted.
    std::ofstream(grammar) << "%token YYEOI 0\n%token A 1\n%token EOI 2\n%start G\n%%\n"
                              "G : F YYEOI ;\nF : X EOI ;\nX : A ;\n%%\n";
    EXPECT_EQ(run({DNVL_LALRGEN, grammar.string(), scratch.dir.string()}, log), 0)
        << dnvl_test::readFile(log.string());
    EXPECT_TRUE(fs::exists(scratch.dir / "ParseTables.cpp"));
}

}  // namespace
