// bench_report: the rows of benchmark outputs gathered over invocations and laid out as the
// document and the README's block, against the document the former script wrote from the same
// outputs; the text rules it follows (Python's textwrap and float, which that script used);
// and the program itself run on benchmarks played back by this test program, pinned, with a
// full disk keeping the earlier document.
#include "tests/FailingWrites.hpp"
#include "tests/ProgramRun.hpp"
#include "tests/benchreport/BenchReport.hpp"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace report = pm_bench::report;

// ---- A benchmark played back

void writeAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// The cores this process may run on, as "0,3".
std::string allowedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::string out;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) out += (out.empty() ? "" : ",") + std::to_string(c);
    return out;
}

// Started as NAME (its argv[0]'s last part) with PM_FAKE_BENCH naming a folder, this program
// is a benchmark that plays back its next invocation there, the k-th (counted in NAME.count):
// it prints NAME.k.out and NAME.k.err, writes the cores it may run on into NAME.k.cores and
// ends with the status in NAME.k.status or by the signal in NAME.k.signal.
[[maybe_unused]] const bool kPlayedBack = [] {
    const char* folder = std::getenv("PM_FAKE_BENCH");
    if (!folder) return false;
    std::string self = pm_test::file_bytes("/proc/self/cmdline");
    self = self.substr(0, self.find('\0'));
    const std::string at = std::string(folder) + "/" + self.substr(self.rfind('/') + 1);
    const int k = std::atoi(pm_test::file_bytes(at + ".count").c_str()) + 1;
    std::ofstream(at + ".count") << k;
    const std::string run = at + "." + std::to_string(k);
    std::ofstream(run + ".cores") << allowedCores();
    writeAll(1, pm_test::file_bytes(run + ".out"));
    writeAll(2, pm_test::file_bytes(run + ".err"));
    if (const int signal = std::atoi(pm_test::file_bytes(run + ".signal").c_str())) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
    ::_exit(std::atoi(pm_test::file_bytes(run + ".status").c_str()));
}();

// ---- Two invocations' captured outputs

const std::string kMethod =
    "processor time, the least of 5 runs of each size, the sizes one after another, every result checked "
    "against std::sort first; the figures per element, the high-water marks in MB";

report::Invocation ran(int status, int signal, std::string out, std::string err, double seconds) {
    report::Invocation r;
    r.status = status;
    r.signal = signal;
    r.out = std::move(out);
    r.err = std::move(err);
    r.seconds = seconds;
    return r;
}

report::Invocation notStarted(const char* why) {
    report::Invocation r;
    r.notStarted = why;
    return r;
}

struct Captured {
    const char* name;
    std::vector<report::Invocation> runs;
};

// Ranges over the invocations, a goal met in one of two, a row whose goal was not measured,
// rows without a goal, a skip, a program that failed in both (an exit status, a signal), one
// that cannot be started and one that prints no row.
const std::vector<Captured>& captured() {
    static const std::vector<Captured> table = {
        {"alpha_bench",
         {ran(0, 0,
              "alpha_bench: sorting 3 sizes\n"
              "@method\t" + kMethod + "\n"
              "@row\tsort, N = 1000\t1.234e-06\ts per element\t-\t-\t-\n"
              "@row\tsort, N = 10000\t1.3e-06\ts per element\t1.05\tN = 1000\t-\n"
              "@row\tsort, N = 100000\t2.5e-06\ts per element\t1.45\tN = 1000\t1.5\n"
              "@row\tmerge | join, N = 10\t0.0123\ts\t-\t-\t-\n"
              "@row\thash of 1 MiB\t0.00154\ts\t0.99\tOpenSSL's MD5\t1.2\n"
              "@row\tpeak memory, N = 100000\t-\tMB\t-\tthe direct run\t2\n"
              "@skip\tphotographs\tcamera.png is not installed\n",
              "", 12.4),
          ran(0, 0,
              "alpha_bench: sorting 3 sizes\n"
              "@method\t" + kMethod + "\n"
              "@method\tthe merges one run each\n"
              "@row\tsort, N = 1000\t1.3e-06\ts per element\t-\t-\t-\n"
              "@row\tsort, N = 10000\t1.31e-06\ts per element\t1.01\tN = 1000\t-\n"
              "@row\tsort, N = 100000\t2.61e-06\ts per element\t1.62\tN = 1000\t1.5\n"
              "@row\tmerge | join, N = 10\t0.0123\ts\t-\t-\t-\n"
              "@row\thash of 1 MiB\t0.00155\ts\t0.99\tOpenSSL's MD5\t1.2\n"
              "@row\tpeak memory, N = 100000\t-\tMB\t-\tthe direct run\t2\n"
              "@skip\tphotographs\tcamera.png is not installed\n",
              "", 13.6)}},
        {"broken_bench",
         {ran(1, 0, "@method\tone run\n@row\tload, N = 10\t0.5\ts\t-\t-\t-\n", "broken_bench: cannot allocate 8 GB\n", 3.2),
          ran(0, SIGTERM, "@row\tload, N = 10\t0.52\ts\t-\t-\t-\n", "broken_bench: stopped\n", 0.4)}},
        {"dud_bench", {notStarted("Exec format error"), notStarted("Exec format error")}},
        {"quiet_bench",
         {ran(0, 0, "quiet_bench: nothing to measure\n", "", 0.2), ran(0, 0, "quiet_bench: nothing to measure\n", "", 0.2)}},
    };
    return table;
}

std::vector<report::Program> gathered() {
    std::vector<report::Program> programs;
    for (const Captured& c : captured()) {
        report::Program p;
        p.name = c.name;
        for (const report::Invocation& run : c.runs) report::record(p, run);
        programs.push_back(std::move(p));
    }
    return programs;
}

report::Setting setting() {
    report::Setting s;
    s.command = "build/bin/bench_report --build build --invocations 2";
    s.model = "AMD EPYC";
    s.cores = 15;
    s.memory = "24 GB";
    s.system = "Linux";
    s.release = "6.1.0";
    s.started = 1798498387;  // 2026-12-28 22:53:07 UTC
    s.seconds = 840;
    s.loadStart = "23.8";
    s.loadEnd = "9.3";
    s.build = "build";
    s.buildType = "Release";
    s.revision = "b92859a";
    s.core = 14;
    s.invocations = 2;
    return s;
}

// What the former script wrote from these outputs, but for the head's first paragraph and
// command, and the failures, which name the program's last words on its standard error (the
// script named the last line of its standard output after them) and a signal by its name.
const char* const kDocument = R"doc(# Benchmark rows

Written by `bench_report` from the benchmarks' own output; `make bench` runs it again and rewrites
this file. What the figures showed in profiles, and the rows measured by hand before this file was
written by a program: `doc/benchmark-notes.md`.

- Command: `build/bin/bench_report --build build --invocations 2`
- Machine: AMD EPYC, 15 cores, 24 GB; Linux 6.1.0
- Date: 2026-12-28 22:53 UTC, 14 minutes; load average 23.8 at the start, 9.3 at the end
- Build: `build` (Release), revision b92859a; glibc's allocator in its default settings, as the programs run
- Each program pinned to core 14, the programs one after another, 2 invocations of each; a figure or ratio is the range over them

## Rows with a goal

| Benchmark | Work | Ratio | Against | Goal |
|---|---|---|---|---|
| `alpha_bench` | sort, N = 100000 | 1.45× … 1.62× | N = 1000 | at most 1.5×: **met in 1 of 2** |
| `alpha_bench` | hash of 1 MiB | 0.99× | OpenSSL's MD5 | at most 1.2×: met in 2 of 2 |
| `alpha_bench` | peak memory, N = 100000 | — | the direct run | at most 2×: not measured |

## `alpha_bench`

    build/bin/alpha_bench

12 / 14 s per invocation.

- processor time, the least of 5 runs of each size, the sizes one after another, every result
  checked against std::sort first; the figures per element, the high-water marks in MB
- the merges one run each

| Work | Figure | Ratio | Against | Goal |
|---|---|---|---|---|
| sort, N = 1000 | 1.23e-06 … 1.3e-06 s per element | — | — | — |
| sort, N = 10000 | 1.3e-06 … 1.31e-06 s per element | 1.01× … 1.05× | N = 1000 | — |
| sort, N = 100000 | 2.5e-06 … 2.61e-06 s per element | 1.45× … 1.62× | N = 1000 | at most 1.5×: **met in 1 of 2** |
| merge \| join, N = 10 | 0.0123 s | — | — | — |
| hash of 1 MiB | 0.00154 … 0.00155 s | 0.99× | OpenSSL's MD5 | at most 1.2×: met in 2 of 2 |
| peak memory, N = 100000 | — | — | the direct run | at most 2×: not measured |
| photographs | not measured on this machine: camera.png is not installed | — | — | — |

## `broken_bench`

    build/bin/broken_bench

3 / 0 s per invocation.

Not measured in full on this machine: exit status 1: broken_bench: cannot allocate 8 GB.

Not measured in full on this machine: ended by signal 15 (Terminated): broken_bench: stopped.

- one run

| Work | Figure | Ratio | Against | Goal |
|---|---|---|---|---|
| load, N = 10 | 0.5 … 0.52 s | — | — | — |

## `dud_bench`

    build/bin/dud_bench

Not measured in full on this machine: could not be started: Exec format error.

Not measured in full on this machine: could not be started: Exec format error.

## `quiet_bench`

    build/bin/quiet_bench

0 / 0 s per invocation.

Not measured in full on this machine: printed no row.

Not measured in full on this machine: printed no row.

)doc";

TEST(BenchReportDocument, GathersTheInvocationsAsTheFormerScriptDid) {
    EXPECT_EQ(report::document(gathered(), setting()), kDocument);
}

TEST(BenchReportDocument, OneInvocationIsNoRange) {
    report::Program p;
    p.name = "one_bench";
    report::record(p, ran(0, 0, "@row\tsort\t0.5\ts\t1.2\tN = 10\t1.5\n@row\tslow\t1\ts\t1.75\tN = 10\t1.5\n", "", 1));
    report::Setting s = setting();
    s.invocations = 1;
    const std::string text = report::document({p}, s);
    EXPECT_NE(text.find("\n- Each program pinned to core 14, the programs one after another, 1 invocation of each\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n| sort | 0.5 s | 1.20× | N = 10 | at most 1.5×: met |\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n| slow | 1 s | 1.75× | N = 10 | at most 1.5×: **not met** |\n"), std::string::npos) << text;
}

TEST(BenchReportDocument, ReadmeBlockBetweenTheMarkers) {
    const std::vector<std::string> rows = report::goalRows(gathered());
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[2], "| `alpha_bench` | sort, N = 100000 | 1.45× … 1.62× | N = 1000 | at most 1.5×: **met in 1 of 2** |");
    const std::string begin = report::kReadmeBegin, end = report::kReadmeEnd;
    const std::string readme = "# Title\n\n" + begin + "\n\nold rows\n" + end + "\n\nWhat follows.\n";
    const std::optional<std::string> rewritten = report::withGoalRows(readme, rows, setting().started);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(*rewritten, "# Title\n\n" + begin + "\n\nFrom `doc/benchmarks.md` of 2026-12-28:\n\n" + rows[0] + "\n" +
                              rows[1] + "\n" + rows[2] + "\n" + rows[3] + "\n" + rows[4] + "\n" + end +
                              "\n\nWhat follows.\n");
    EXPECT_FALSE(report::withGoalRows("no markers\n", rows, 0));
    EXPECT_FALSE(report::withGoalRows(end + "\n" + begin + "\n", rows, 0));
    EXPECT_FALSE(report::withGoalRows(begin + "\n", rows, 0));
    EXPECT_TRUE(report::goalRows({}).empty());
}

// Lines that are not rows: too few fields, a kind that is not one, a field before the kind.
TEST(BenchReportRows, IgnoresWhatIsNoRow) {
    for (const char* out : {"@row\ta\t1\ts\t1\t-\n", "@skip\tw\n", "@method\n", " @row\ta\t1\ts\t1\t-\t-\n",
                            "@ROW\ta\t1\ts\t1\t-\t-\n", "row\ta\t1\ts\t1\t-\t-\n", "", "\n\n"}) {
        report::Program p;
        EXPECT_FALSE(report::readRows(p, out)) << out;
        EXPECT_TRUE(p.rows.empty() && p.methods.empty() && p.skips.empty()) << out;
    }
}

// Any line end of Unicode ends a line, fields past the seventh are left, a figure that is no
// number leaves its row without one, and the first invocation's unit, reference and goal stay.
TEST(BenchReportRows, KeepsWhatTheFirstRowSaid) {
    report::Program p;
    EXPECT_TRUE(report::readRows(p, "@row\tw\t1.5\ts\t1.1\tN = 10\t1.5\textra\r\n@row\tv\tnan\tMB\tabc\t-\t-\r"
                                    "@row\tw\t2\tms\t1.6\tN = 100\t3\n"));
    ASSERT_EQ(p.rows.size(), 2u);
    EXPECT_EQ(p.rows[0].first, "w");
    EXPECT_EQ(p.rows[0].second.unit, "s");
    EXPECT_EQ(p.rows[0].second.against, "N = 10");
    EXPECT_EQ(p.rows[0].second.goal, 1.5);
    EXPECT_EQ(p.rows[0].second.figures, (std::vector<double>{1.5, 2}));
    EXPECT_EQ(p.rows[0].second.ratios, (std::vector<double>{1.1, 1.6}));
    EXPECT_TRUE(p.rows[1].second.figures.empty() && p.rows[1].second.ratios.empty());
    EXPECT_FALSE(p.rows[1].second.goal);
}

// textwrap's chunks: a break after a hyphen between letters, not after one before a digit; a
// dash of two between words; a long word cut after its last hyphen that fits; white space at
// the start of the first line kept; characters, not bytes, counted. (Python 3.11's output.)
TEST(BenchReportText, WrapsAsPythonsTextwrap) {
    struct Case {
        const char* text;
        std::size_t width;
        const char *first, *rest;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"pattern product against a marker-array pass", 30, "", "", {"pattern product against a", "marker-array pass"}},
        {"x-1 well-known a-b-cd", 10, "", "", {"x-1 well-", "known a-b-", "cd"}},
        {"before--after and then some words", 12, "", "", {"before--", "after and", "then some", "words"}},
        {"word word word -- dash", 14, "", "", {"word word word", "-- dash"}},
        {"12-34-56-78-90-12", 8, "", "", {"12-34-", "56-78-", "90-12"}},
        {"a yyyyyyyyyyyyyyyyyyyyyyyyy", 10, "- ", "  ", {"- a yyyyyy", "  yyyyyyyy", "  yyyyyyyy", "  yyy"}},
        {"the peak memory of the runner's high-water mark", 24, "- ", "  ",
         {"- the peak memory of the", "  runner's high-water", "  mark"}},
        {"  indented text", 100, "- ", "  ", {"-   indented text"}},
        {"a\tb c", 100, "", "", {"a       b c"}},
        {"one\ntwo\r\nthree", 100, "", "", {"one two  three"}},
        {"éééééééééé üüüüüüüüüü", 15, "", "", {"éééééééééé", "üüüüüüüüüü"}},
        {"", 10, "- ", "  ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(report::wrap(c.text, c.width, c.first, c.rest), c.lines) << c.text;
}

// Python's float(), NaN refused; and UTF-8 as Python decodes it with errors="replace".
TEST(BenchReportText, ReadsNumbersAndBytesAsPythonDid) {
    const struct {
        const char* field;
        std::optional<double> value;
    } numbers[] = {
        {"1.5", 1.5}, {" 2 ", 2.0}, {"1_000", 1000.0}, {"1__0", std::nullopt}, {"-", std::nullopt},
        {"nan", std::nullopt}, {"-inf", -HUGE_VAL}, {"Infinity", HUGE_VAL}, {"0x10", std::nullopt},
        {"1e999", HUGE_VAL}, {".5", 0.5}, {"5.", 5.0}, {"e5", std::nullopt}, {"1e", std::nullopt},
        {"+2.5e-3", 0.0025}, {"", std::nullopt}, {"12\x1f", std::nullopt}, {"\xc2\xa0" "3\xe3\x80\x80", 3.0},
    };
    for (const auto& n : numbers) EXPECT_EQ(report::number(n.field), n.value) << n.field;
    EXPECT_EQ(report::validUtf8("a\xff" "b\xe2\x82" "c\xed\xa0\x80" "d\xf0\x9f\x98\x80"),
              "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" "d\xf0\x9f\x98\x80");
    EXPECT_EQ(report::lines("a\r\nb\rc\x0b" "d\xe2\x80\xa8" "e\n\nf\n"),
              (std::vector<std::string>{"a", "b", "c", "d", "e", "", "f"}));
}

TEST(BenchReportOptions, ReadsTheGoodOnes) {
    report::Options o;
    o.readme = "README.md";
    EXPECT_EQ(report::parseOptions({"--build=b", "--core", "3", "--invocations=2", "--only", "a_bench,,b_bench",
                                    "--readme=", "--list", "--out", "x.md"},
                                   o),
              "");
    EXPECT_EQ(o.build, "b");
    EXPECT_EQ(o.core, 3);
    EXPECT_EQ(o.invocations, 2);
    EXPECT_EQ(o.only, (std::vector<std::string>{"a_bench", "b_bench"}));
    EXPECT_EQ(o.readme, "");
    EXPECT_TRUE(o.list);
    EXPECT_EQ(o.out, "x.md");
}

// ---- The program on benchmarks played back

// The text without the lines of seconds per invocation (and the empty line after each), which
// a run cannot foretell.
std::string withoutSeconds(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        const std::string tail = " s per invocation.\n";
        const bool seconds = line.size() > tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
        if (!seconds) out += line;
        at = seconds ? end + 1 : end;
    }
    return out;
}

class BenchReportRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("bench_report_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "build" / "bin");
        fs::create_directories(dir_ / "data");
        fs::create_directories(dir_ / "doc");
        dir_ = fs::canonical(dir_);
        const fs::path self = fs::read_symlink("/proc/self/exe");
        const fs::path bin = dir_ / "build" / "bin";
        for (const Captured& c : captured()) {
            const std::string name = c.name;
            if (name == "dud_bench") {
                // Executable by its mode, yet no program.
                std::ofstream(bin / name) << "not a program\n";
                fs::permissions(bin / name, fs::perms::owner_all);
                continue;
            }
            fs::create_symlink(self, bin / name);
            for (std::size_t k = 0; k < c.runs.size(); ++k) {
                const std::string at = (dir_ / "data" / name).string() + "." + std::to_string(k + 1);
                std::ofstream(at + ".out", std::ios::binary) << c.runs[k].out;
                std::ofstream(at + ".err", std::ios::binary) << c.runs[k].err;
                std::ofstream(at + ".status") << c.runs[k].status;
                std::ofstream(at + ".signal") << c.runs[k].signal;
            }
        }
        // None of these is a benchmark program: not executable, not named so, a folder.
        std::ofstream(bin / "notes_bench") << "@row\tx\t1\ts\t-\t-\t-\n";
        fs::create_symlink(self, bin / "helper");
        fs::create_directories(bin / "folder_bench");
        core_ = allowedCores();
        core_ = core_.substr(0, core_.find(','));
        out_ = (dir_ / "doc" / "benchmarks.md").string();
        readme_ = (dir_ / "README.md").string();
        std::ofstream(readme_) << "# Title\n\n" << report::kReadmeBegin << "\nold rows\n" << report::kReadmeEnd
                               << "\n\nWhat follows.\n";
        ::setenv("PM_FAKE_BENCH", (dir_ / "data").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("PM_FAKE_BENCH");
        if (!HasFailure()) fs::remove_all(dir_);
    }

    std::vector<std::string> args() const {
        return {"--build", (dir_ / "build").string(), "--out", out_, "--readme", readme_, "--invocations", "2", "--core",
                core_};
    }

    fs::path dir_;
    std::string core_, out_, readme_;
};

TEST_F(BenchReportRun, WritesTheDocumentAndTheReadme) {
    const pm_test::ProgramRun r = pm_test::run_program(PM_BIN_DIR "/bench_report", args(), dir_.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("bench_report: quiet_bench (2 of 2)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bench_report: wrote " + out_ + "\n"), std::string::npos) << r.out;
    const std::string text = pm_test::file_bytes(out_);

    // The head: the command as given, the build and the core.
    std::string command = "--build " + (dir_ / "build").string() + " --out " + out_ + " --readme " + readme_ +
                          " --invocations 2 --core " + core_ + "`\n";
    EXPECT_NE(text.find("bench_report " + command), std::string::npos) << text;
    EXPECT_NE(text.find("\n- Build: `" + (dir_ / "build").string() + "` (unknown), revision "), std::string::npos);
    EXPECT_NE(text.find("\n- Each program pinned to core " + core_ +
                        ", the programs one after another, 2 invocations of each; a figure or ratio is the range "
                        "over them\n\n## Rows with a goal\n"),
              std::string::npos)
        << text;
    // The rows, as gathered from the captured outputs, with the path of this build.
    std::string rows = std::string(kDocument).substr(std::string(kDocument).find("## Rows with a goal"));
    const std::string build = (dir_ / "build").string();
    for (std::string::size_type at = 0; (at = rows.find("    build/bin/", at)) != std::string::npos; at += 4 + build.size())
        rows.replace(at + 4, 5, build);
    ASSERT_NE(text.find("## Rows with a goal"), std::string::npos) << text;
    EXPECT_EQ(withoutSeconds(text.substr(text.find("## Rows with a goal"))), withoutSeconds(rows));
    // Every program pinned in the child to the core asked for.
    for (const char* name : {"alpha_bench", "broken_bench", "quiet_bench"})
        for (const char* k : {".1", ".2"})
            EXPECT_EQ(pm_test::file_bytes((dir_ / "data" / name).string() + k + ".cores"), core_) << name << k;

    // The README's rows with a goal, of the day of the run.
    const std::string day = text.substr(text.find("\n- Date: ") + 9, 10);
    const std::vector<std::string> goals = report::goalRows(gathered());
    std::string block;
    for (const std::string& g : goals) block += g + "\n";
    EXPECT_EQ(pm_test::file_bytes(readme_), "# Title\n\n" + std::string(report::kReadmeBegin) +
                                                "\n\nFrom `doc/benchmarks.md` of " + day + ":\n\n" + block +
                                                report::kReadmeEnd + "\n\nWhat follows.\n");
}

TEST_F(BenchReportRun, FullDiskKeepsTheEarlierDocument) {
    std::ofstream(out_) << "what an earlier run wrote\n";
    const std::string readme = pm_test::file_bytes(readme_);
    pm_test::ProgramRun r;
    {
        const pm_test::FileSizeLimit limit(1024);
        r = pm_test::run_program(PM_BIN_DIR "/bench_report", args(), dir_.string());
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "bench_report: cannot write " + out_ + ": File too large\n");
    EXPECT_EQ(pm_test::file_bytes(out_), "what an earlier run wrote\n");
    EXPECT_EQ(pm_test::file_bytes(readme_), readme);
    EXPECT_EQ(pm_test::new_files_left(dir_.string()), std::vector<std::string>());
}

}  // namespace
