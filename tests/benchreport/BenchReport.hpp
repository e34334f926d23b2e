// What bench_report makes of the benchmark programs' output, as functions of their text alone:
// the "@" lines each program prints through pm_bench::rows (tests/BenchSupport.hpp) gathered
// over its invocations, the document of rows (doc/benchmarks.md), the README's block of rows
// with a goal, and bench_report's command line. Running the programs and writing the files is
// bench_report.cpp's.
//
// The layout is that of the Markdown the document has always had: text is wrapped at 100
// columns as Python's textwrap wraps it (words broken after a hyphen between letters) and
// numbers are printed with printf's forms. Text is UTF-8; a program's bytes that are not are
// read with U+FFFD in their place.
#ifndef TESTS_BENCHREPORT_BENCHREPORT_HPP
#define TESTS_BENCHREPORT_BENCHREPORT_HPP

#include <cstddef>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pm_bench::report {

// ---- Text

// The bytes with every ill-formed UTF-8 sequence (each maximal part of one) replaced by U+FFFD.
std::string validUtf8(const std::string& bytes);
// The lines of a text, split where a line ends in Unicode (\n, \r\n, \r, \v, \f, \x1c to \x1e,
// U+0085, U+2028, U+2029); no empty line after the last end.
std::vector<std::string> lines(const std::string& text);
// The text without the Unicode white space at its ends.
std::string strip(const std::string& text);
// The lines of at most width characters the text is wrapped into, the first beginning with
// first and the others with rest.
std::vector<std::string> wrap(const std::string& text, std::size_t width, const std::string& first = "",
                              const std::string& rest = "");
// The number a field holds (a decimal number, "inf" or "infinity", with white space around
// and "_" between digits allowed); none for anything else and for NaN.
std::optional<double> number(const std::string& field);

// ---- The rows of one program over its invocations

struct Row {
    std::string unit, against;  // as the first invocation that printed the row gave them
    std::optional<double> goal;
    std::vector<double> figures, ratios;  // one a row printed, in the order printed
};

struct Program {
    std::string name;
    std::vector<std::string> args;   // its command line after its path
    std::vector<std::string> notes;  // what it cannot measure here for want of an argument
    std::vector<std::string> methods;
    std::vector<std::pair<std::string, Row>> rows;  // by work, in the order first printed
    std::map<std::string, std::size_t> rowAt;      // a work's place in rows
    std::vector<std::pair<std::string, std::string>> skips;  // work and why, the first why kept
    std::vector<std::string> failures;  // one an invocation that failed
    std::vector<double> seconds;        // one an invocation that was started
};

// How one invocation ended.
struct Invocation {
    std::string notStarted;  // why it could not be started; "" when it ran
    int status = 0;          // its exit status
    int signal = 0;          // the signal that ended it, 0 when it exited
    std::string out, err;    // its standard output and error, as the bytes it wrote
    double seconds = 0;
};

// Adds the "@" lines of one invocation's standard output (valid UTF-8) to the program's rows;
// true when a row or a skip was among them. Other lines are the program's own report.
bool readRows(Program& program, const std::string& out);
// Adds an invocation: its rows, and its failure when it could not be started, failed or
// printed no row.
void record(Program& program, const Invocation& run);

// ---- The document

// What the document's head says about the run.
struct Setting {
    std::string command;  // bench_report's command line as shown
    std::string model;    // the processor
    int cores = 0;
    std::string memory;   // "24 GB"; "" when unknown
    std::string system, release;
    std::time_t started = 0;
    double seconds = 0;   // the whole run's
    std::string loadStart, loadEnd;
    std::string build;    // the build folder as shown
    std::string buildType, revision;
    int core = 0;         // the core the programs were pinned to
    int invocations = 1;
};

// The table of the rows that have a goal, over every program; empty when none has one.
std::vector<std::string> goalRows(const std::vector<Program>& programs);
// The whole document, ending in a line end.
std::string document(const std::vector<Program>& programs, const Setting& setting);

// The README's comments around its rows with a goal.
extern const char* const kReadmeBegin;
extern const char* const kReadmeEnd;
// readme with the block between its markers made of the rows (goalRows) of the run started
// then; none when it has no begin marker with an end marker after it.
std::optional<std::string> withGoalRows(const std::string& readme, const std::vector<std::string>& rows,
                                        std::time_t started);

// ---- The command line

struct Options {
    std::string build, out, readme;  // readme "": no README is rewritten
    std::optional<int> core;
    int invocations = 3;
    std::vector<std::string> only;  // names, in the order given; empty: every program
    bool list = false, help = false;
};

extern const char* const kUsage;
// Reads the arguments after the program's name into options (which hold the defaults); ""
// when they are all good, otherwise the message, which names the option at fault.
std::string parseOptions(const std::vector<std::string>& args, Options& options);

}  // namespace pm_bench::report

#endif
