// The catalogue server, the warning and location hooks, and the catalogues themselves: every
// message id the family's libraries raise has a text.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <regex>
#include <set>
#include <sstream>

#include "HostCtxTestSupport.hpp"
#include "coreutil/ClearManager.hpp"
#include "coreutil/Location.hpp"
#include "coreutil/MessageTable.hpp"
#include "coreutil/Warning.hpp"
#include "corvex_standin/script.hpp"
#include "hostctx/KqMessageServer.hpp"

// Exercises the loading of message catalogues, the hooks that use them, and the completeness of
// the catalogue sources. The fixture tests compile small catalogues into a temporary folder, point
// the interpreter's path at it and clear through the ClearManager, after which lookups in the
// message table show what was loaded. Path and program name must be set before the clear to take
// effect. The Catalogues tests need no such setup: they read the source trees directly and compare
// the ids found there with the catalogue files and the loaded table.
extern char** environ;

using namespace hostctx_test;
namespace interp = corvex_standin::interp;

namespace {

// Compiles a catalogue source with pmmsgc (argument vector, no shell); true on success.
bool compileCatalogue(std::string const& source, std::string const& target) {
    // The list must end in a null pointer. The other entries point into the two strings, which
    // outlive the call.
    char const* argv[] = {PMMSGC_PATH, source.c_str(), target.c_str(), nullptr};
    pid_t pid;
    // A non-zero result means that no child was started, so there is nothing to wait for.
    if (posix_spawn(&pid, PMMSGC_PATH, nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return false;
    int status = 0;
    // Waiting makes sure the target is complete before a test loads it. A compiler ended by a
    // signal counts as failed, like a non-zero exit.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Formats without arguments: a placeholder becomes empty text, and an id without a text gives "".
pmu::string textOfId(char const* id) { return pmu::MessageTable::get()->formatMessage(id, {}); }

// Every test starts and ends with the catalogues of the default host path loaded afresh.
class MessageServer : public ::testing::Test {
protected:
    void SetUp() override { pmu::ClearManager::get()->clear(); }
    void TearDown() override {
        // Program name and interpreter are restored before the clear, since the next load depends
        // on both.
        corvex_standin::ut::setProgramName("qvr");
        interp::reset();
        pmu::ClearManager::get()->clear();
    }
    // folder/name.pmmsg compiled from lines "id<TAB>text".
    void catalogue(std::string const& folder, std::string const& name, std::string const& lines) {
        std::string const source = temp.file(folder + "/" + name + ".txt", lines);
        // A failed assertion here leaves only this helper; the calling test is marked failed but
        // runs on.
        ASSERT_TRUE(compileCatalogue(source, temp.str() + "/" + folder + "/" + name + ".pmmsg"));
    }
    TempFolder temp;
};

TEST_F(MessageServer, TheCompiledRuntimeLoadsTheCataloguesOfEveryPathFolder) {
    catalogue("one", "a", "hostctx_test:one:First\tfirst %s\n");
    catalogue("two", "b", "hostctx_test:two:Second\tsecond\n");
    // The folder in the middle does not exist, and the one after it must still be searched.
    interp::setPath({temp.str() + "/one", temp.str() + "/missing", temp.str() + "/two"});
    pmu::ClearManager::get()->clear();
    EXPECT_EQ(pmu::MessageTable::get()->formatMessage("hostctx_test:one:First", "x", "", "", ""),
              "first x");
    EXPECT_EQ(textOfId("hostctx_test:two:Second"), "second");

    // After a host clear they are read again, from the files as they are now.
    catalogue("two", "b", "hostctx_test:two:Second\tchanged\n");
    pmu::ClearManager::get()->clear();
    EXPECT_EQ(textOfId("hostctx_test:two:Second"), "changed");
    // A damaged file is skipped; the others still load.
    temp.file("one/bad.pmmsg", "not a catalogue");
    pmu::ClearManager::get()->clear();
    EXPECT_EQ(textOfId("hostctx_test:two:Second"), "changed");
    // The text is "first %s" and no argument is given, so the trailing space stays.
    EXPECT_EQ(textOfId("hostctx_test:one:First"), "first ");
}

TEST_F(MessageServer, AnyOtherProgramLoadsNothing) {
    catalogue("one", "a", "hostctx_test:one:First\tfirst\n");
    interp::setPath({temp.str() + "/one"});
    corvex_standin::ut::setProgramName("corvex");
    pmu::ClearManager::get()->clear();
    EXPECT_EQ(textOfId("hostctx_test:one:First"), "");
    // Even an id from the default catalogues has no text under this program name.
    EXPECT_EQ(textOfId("pmc:cx:InsufficientInputs"), "");
    // Without a path manager nothing is searched either.
    corvex_standin::ut::setProgramName("qvr");
    // The program name is "qvr" again, so the absent path manager is the only reason left for
    // finding nothing.
    interp::setPathManagerAvailable(false);
    pmu::ClearManager::get()->clear();
    EXPECT_EQ(textOfId("hostctx_test:one:First"), "");
}

TEST_F(MessageServer, UnloadWithoutLoadingDoesNothing) {
    pmc::KqMessageServer* server = new pmc::KqMessageServer();
    server->unload();
    server->unload();
    delete server;
}

TEST_F(MessageServer, WarningsAreHostWarningsShownLiterally) {
    pmu::MessageTable::get()->addMessage("hostctx_test:warn:Percent", L"at %s");
    // The argument holds percent signs of its own. They must come out unchanged, so the finished
    // text may not be used as a format a second time.
    pmu::Warning::issueWarning("hostctx_test:warn:Percent", "100% %d %s", "", "", "");
    auto const& warnings = corvex_standin::cx::warnings();
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back().id, "hostctx_test:warn:Percent");
    EXPECT_EQ(warnings.back().text, "at 100% %d %s");
    // A second hook does not replace this library's.
    EXPECT_FALSE(pmu::Warning::registerWarningFunction(
        [](char const*, pmu::vector<pmu::string> const&) {}));
}

// The host's warning states silence the family's warnings by their ids, as a script sets them.
TEST_F(MessageServer, WarningsObeyTheStatesTheHostsWarningFunctionSets) {
    pmu::MessageTable::get()->addMessage("hostctx_test:warn:Quiet", L"quiet %s");
    // A reference to the live list, so its size grows as warnings are shown.
    auto const& warnings = corvex_standin::cx::warnings();
    // The steps build on each other. Switching on another id leaves this one off, and 'all'
    // overrides the state set for the single id before it.
    struct Step {
        char const* code;
        bool shown;
    } const steps[] = {
        {"warning('off', 'hostctx_test:warn:Quiet');", false},
        {"warning('on', 'hostctx_test:warn:Other');", false},
        {"warning('on', 'hostctx_test:warn:Quiet');", true},
        {"warning('off', 'all');", false},
        {"warning('on', 'all');", true},
    };
    for (Step const& step : steps) {
        corvex_standin::interp::runText(step.code, "states.m");
        // Counted after the script has run, so that only the warning issued next can change the
        // number.
        std::size_t const before = warnings.size();
        pmu::Warning::issueWarning("hostctx_test:warn:Quiet", "now", "", "", "");
        EXPECT_EQ(warnings.size(), before + (step.shown ? 1 : 0)) << step.code;
    }
    EXPECT_EQ(warnings.back().text, "quiet now");
}

TEST_F(MessageServer, LocationsUseTheCatalogueAndFallBackToFileAndLine) {
    EXPECT_EQ(pmu::Location("f", 12).toString(), "f:12");
    EXPECT_EQ(pmu::Location("f", 0).toString(), "f:0");
    pmu::MessageTable::get()->addMessage("pmc:location:LocationString", L"%s, line %s");
    EXPECT_EQ(pmu::Location("f", 12).toString(), "f, line 12");
    // In the full host the catalogue is not loaded: the plain form stays.
    corvex_standin::ut::setProgramName("corvex");
    pmu::ClearManager::get()->clear();
    // The clear also dropped the template added above, hence the plain form.
    EXPECT_EQ(pmu::Location("g", 3).toString(), "g:3");
}

// ---- the catalogues

using IdSet = std::set<std::string>;

std::string readAll(fs::path const& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The ids of every catalogue source, checking that each file is sorted by id and holds only
// ids of its own component.
IdSet catalogueIds() {
    IdSet ids;
    for (auto const& entry : fs::directory_iterator(PMMSG_SOURCE_DIR)) {
        if (entry.path().extension() != ".txt") continue;
        std::string const component = entry.path().stem().string();
        std::istringstream in(readAll(entry.path()));
        std::string line, previous;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            // The id ends at the first tab; a line without one is taken whole.
            std::string const id = line.substr(0, line.find('\t'));
            EXPECT_EQ(id.substr(0, id.find(':')), component) << entry.path() << ": " << id;
            // The comparison is strict, so an id repeated within a file fails too. The first id
            // passes because previous starts empty.
            EXPECT_LT(previous, id) << entry.path() << ": not sorted by id at " << id;
            previous = id;
            ids.insert(id);
        }
    }
    return ids;
}

// A source without its comments; string literals stay (a "//" inside one is no comment).
std::string withoutComments(std::string const& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"' || s[i] == '\'') {
            char const quote = s[i];
            out += s[i++];
            while (i < s.size() && s[i] != quote) {
                // A backslash is copied together with the character after it, so an escaped quote
                // does not end the literal.
                if (s[i] == '\\' && i + 1 < s.size()) out += s[i++];
                out += s[i++];
            }
            // i stays on the closing quote and the loop's own increment steps past it. An unclosed
            // literal simply runs to the end.
            if (i < s.size()) out += s[i];
        } else if (s.compare(i, 2, "//") == 0) {
            while (i < s.size() && s[i] != '\n') ++i;
            out += '\n';
        } else if (s.compare(i, 2, "/*") == 0) {
            std::size_t const end = s.find("*/", i + 2);
            // end + 1 is the closing slash, which the loop's increment then passes. An unclosed
            // comment drops the rest of the source.
            i = end == std::string::npos ? s.size() : end + 1;
            // The space keeps the code on either side of the comment from running together.
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

TEST(Catalogues, EveryMessageIdOfTheLibrariesHasAText) {
    IdSet const known = catalogueIds();
    ASSERT_FALSE(known.empty());
    // The quotes are part of the pattern, so only a literal that is an id of three parts as a
    // whole counts. An id inside a longer string, or one joined at run time, is not found.
    std::regex const literal("\"([A-Za-z_][A-Za-z0-9_]*:[A-Za-z_][A-Za-z0-9_]*:[A-Za-z_][A-Za-z0-9_]*)\"");
    std::vector<std::string> missing;
    std::size_t files = 0;
    for (auto const& entry : fs::recursive_directory_iterator(MODELING_SOURCE_DIR)) {
        if (!entry.is_regular_file()) continue;
        std::string const ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".hpp" && ext != ".h" && ext != ".c") continue;
        // Tests make up ids of their own.
        std::string const path = entry.path().string();
        if (path.find("/tests/") != std::string::npos) continue;
        ++files;
        std::string const code = withoutComments(readAll(entry.path()));
        // The iterator refers to the string it searches, so code has to be a named variable that
        // outlives the loop.
        for (std::sregex_iterator it(code.begin(), code.end(), literal), end; it != end; ++it)
            if (!known.count((*it)[1])) missing.push_back(path + ": " + (*it)[1].str());
    }
    // Guards against a wrong source folder, where the test would pass because it had hardly
    // anything to check.
    EXPECT_GT(files, 50u);
    for (std::string const& m : missing) ADD_FAILURE() << "no catalogue text for " << m;
}

TEST(Catalogues, TheCompiledCataloguesAreOnTheTestHostPath) {
    // Runs without the fixture and so relies on the default catalogues that the MessageServer
    // tests load again when they end.
    for (std::string const& id : catalogueIds())
        EXPECT_NE(pmu::MessageTable::get()->getMessage(id.c_str()), nullptr) << id;
}

TEST(Catalogues, TheCommentFilterKeepsStringsAndDropsComments) {
    EXPECT_EQ(withoutComments("a // \"x:y:z\"\nb"), "a \nb");
    // Three spaces remain: the one before the comment, the one put in its place and the one after
    // it.
    EXPECT_EQ(withoutComments("\"u://v\" /* \"p:q:r\" */ c"), "\"u://v\"   c");
    EXPECT_EQ(withoutComments("'\"' \"a\\\"b\""), "'\"' \"a\\\"b\"");
}

}  // namespace
