// The catalogue compiler: the file layout it writes and the lines it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/FailingWrites.hpp"

// POSIX leaves the declaration of environ to the program; run hands it on so that the tool starts
// with the test's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A status of -1 means that the tool did not start or did not exit normally, for instance on a
// signal. No test expects -1, so such a run cannot pass for a refusal.
struct ToolRun {
    int status;
    std::string err;
};

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class PmmsgcTest : public ::testing::Test {
protected:
    // The directory name joins the test name and the process id, so tests run in parallel
    // processes do not share files. What an earlier process with the same id left behind is
    // removed before the directory is made.
    PmmsgcTest() {
        dir_ = fs::path(::testing::TempDir()) /
               ("pmmsgc_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~PmmsgcTest() override { fs::remove_all(dir_); }

    // Writes the source and runs pmmsgc on it (argument vector, no shell).
    ToolRun compile(const std::string& source, const std::string& name = "t") {
        const fs::path in = dir_ / (name + ".txt");
        std::ofstream(in, std::ios::binary) << source;
        return run({PMMSGC_PATH, in.string(), output().string()});
    }
    // Starts args[0] directly and waits for it to end before the error text is read, so that text
    // is complete. posix_spawn does not search PATH, so args[0] must be a path to the program.
    ToolRun run(const std::vector<std::string>& args) {
        const fs::path errPath = dir_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's descriptor 2 goes to a file that O_TRUNC empties on each run, so a message
        // from an earlier run in the same test cannot satisfy a later check.
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<char*> argv;
        // The pointers lead into the strings of args, which outlive the call. The cast only suits
        // the parameter type of posix_spawn, and the list must end in a null pointer.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid;
        ToolRun r{-1, ""};
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            // WEXITSTATUS has a meaning only after a normal exit, hence the test before it.
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        r.err = readFile(errPath);
        return r;
    }
    // Each run in a test writes to this one path, so a loop has to remove the file before it can
    // check that a refused source left none.
    fs::path output() const { return dir_ / "t.pmmsg"; }

    fs::path dir_;
};

// Writes the low byte first whatever the host's byte order: 258 becomes 02 01 00 00.
void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Builds the wanted file by hand: eight leading bytes, the number 1, the entry count, then each id
// and text with its length in front. Lengths count bytes and there is no terminator. Without
// entries the file has 8 + 4 + 4 = 16 bytes.
std::string expected(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The explicit length keeps the three zero bytes, which would otherwise end the string after
    // five letters.
    std::string out("PMMSG\0\0\0", 8);
    putU32(out, 1);
    putU32(out, static_cast<uint32_t>(entries.size()));
    for (const auto& e : entries) {
        putU32(out, static_cast<uint32_t>(e.first.size()));
        out += e.first;
        putU32(out, static_cast<uint32_t>(e.second.size()));
        out += e.second;
    }
    return out;
}

TEST_F(PmmsgcTest, WritesEntriesInSourceOrderWithEscapesResolved) {
    // Second stands before First, so an output sorted by id would fail. The doubled backslashes
    // reach the tool as escapes to resolve, while %s and %% must come through unchanged, and the
    // carriage return before the line feed must not end up in the text.
    const ToolRun r = compile(
        "# a comment\n"
        "\n"
        "c:a:Second\tTemp\xc3\xa9rature %s\\n\\tnext \\\\ end\r\n"
        "c:a:First\t100%% of %s\n"
        "c:b:Empty\t\n"
        "c:lex:warnings:Long\tname cut\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(output()), expected({{"c:a:Second", "Temp\xc3\xa9rature %s\n\tnext \\ end"},
                                            {"c:a:First", "100%% of %s"},
                                            {"c:b:Empty", ""},
                                            {"c:lex:warnings:Long", "name cut"}}));
}

TEST_F(PmmsgcTest, AnEmptySourceGivesAnEmptyCatalogue) {
    // Nothing is cut short in a source of no bytes, so it must be accepted and give a count of
    // zero.
    ASSERT_EQ(compile("").status, 0);
    EXPECT_EQ(readFile(output()), expected({}));
}

TEST_F(PmmsgcTest, NamesEveryBadLineAndWritesNothing) {
    struct Case {
        const char* line;
        const char* problem;
    } const cases[] = {
        {"c:a:NoTab template", "expected \"id<TAB>template\""},
        {"c:a\ttwo parts", "is not an id of the form component:area:name"},
        {"c:a:b:\tempty last part", "is not an id of the form component:area:name"},
        {"c::b\tempty part", "is not an id of the form component:area:name"},
        {"c:a:b c\tspace", "is not an id of the form component:area:name"},
        {"c:a:Bad\t\xc3", "the template is not valid UTF-8"},
        {"c:a:Bad\t\xc0\x80", "the template is not valid UTF-8"},
        {"c:a:Bad\tends \\", "the template ends in a lone backslash"},
        {"c:a:Bad\tbad \\x", "unknown escape \\x"},
    };
    for (const Case& c : cases) {
        fs::remove(output());
        const std::string source = std::string("c:a:Good\tgood\n") + c.line + "\n";
        const ToolRun r = compile(source);
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_NE(r.err.find("t.txt:2: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(output())) << c.line;
    }
}

// A source cut short ends inside a line, which may still read as an entry of a shorter text.
TEST_F(PmmsgcTest, RefusesASourceCutShortNamingItsLastLine) {
    const std::string whole = "# texts\nc:a:One\tthe first text\nc:a:Two\tthe second text\n";
    for (const std::size_t cut : {std::size_t(10), std::size_t(20), std::size_t(40), whole.size() - 1}) {
        fs::remove(output());
        const std::string source = whole.substr(0, cut);
        const ToolRun r = compile(source);
        const long line = 1 + std::count(source.begin(), source.end(), '\n');
        EXPECT_EQ(r.status, 1) << cut;
        EXPECT_NE(r.err.find("t.txt:" + std::to_string(line) +
                             ": the line has no line end: the file ends inside it"),
                  std::string::npos)
            << cut << ": " << r.err;
        EXPECT_FALSE(fs::exists(output())) << cut;
    }
    ASSERT_EQ(compile(whole).status, 0);
    EXPECT_EQ(readFile(output()), expected({{"c:a:One", "the first text"}, {"c:a:Two", "the second text"}}));
}

TEST_F(PmmsgcTest, RefusesADuplicateIdAndReportsEachLine) {
    const ToolRun r = compile("c:a:One\t1\nc:a:One\t2\nbad\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("t.txt:2: the id c:a:One occurs twice"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("t.txt:3: "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(output()));
}

// A catalogue that a full disk cuts short is not written: the earlier one stays as it was.
TEST_F(PmmsgcTest, AWriteThatFailsMidwayKeepsTheEarlierCatalogue) {
    ASSERT_EQ(compile("c:a:One\tone\n").status, 0);
    const std::string earlier = readFile(output());
    std::string source;
    // The catalogue of these 40 entries would take 1556 bytes, far more than the 400 set below, so
    // the write fails after it has begun.
    for (int k = 0; k < 40; ++k) source += "c:a:Id" + std::to_string(k) + "\tthe message numbered " + std::to_string(k) + "\n";
    // The source is written whole first: only the catalogue meets the limit.
    const fs::path in = dir_ / "t.txt";
    std::ofstream(in, std::ios::binary) << source;
    ToolRun r;
    {
        // The block ends the limit right after the run, before the checks.
        const pm_test::FileSizeLimit limit(400);
        r = run({PMMSGC_PATH, in.string(), output().string()});
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "pmmsgc: cannot write " + output().string() + ": File too large\n");
    EXPECT_EQ(readFile(output()), earlier);
    // A temporary file with part of the new catalogue must not stay behind either.
    EXPECT_TRUE(pm_test::new_files_left(dir_.string()).empty());
}

TEST_F(PmmsgcTest, ReportsUsageAndUnreadableSources) {
    // Wrong usage gives status 2, which sets it apart from the 1 of a source that cannot be read
    // or compiled.
    EXPECT_EQ(run({PMMSGC_PATH}).status, 2);
    const ToolRun r = run({PMMSGC_PATH, (dir_ / "missing.txt").string(), output().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.txt: cannot be opened"), std::string::npos);
}

}  // namespace
