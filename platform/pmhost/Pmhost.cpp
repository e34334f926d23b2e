// pmhost SCRIPT.m [ARG...]: runs a host-language file in the stand-in host with the family's
// libraries loaded; what the code prints goes to standard output, its error to standard error.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "HostSession.hpp"
#include "corvex/KqException.hpp"
#include "corvex_standin/script.hpp"

namespace {

namespace fs = std::filesystem;

// Goes to standard output for --help alone; a wrong command line gets the short hint of usageError
// instead. The exit statuses named here are the ones main returns, so the two change together.
const char kUsage[] =
    "usage: pmhost SCRIPT.m [ARG...]\n"
    "Runs the host-language file SCRIPT.m in the stand-in host. The family's libraries are\n"
    "loaded and their gateways callable by module name (ne_kqi, dnvl_kqi, dm_kqi); the path\n"
    "holds the folder of SCRIPT.m first, then the library of language files (foundation.*),\n"
    "and the units of the runner's registry are defined. A script finds ARG... in the cell\n"
    "array argv; a function file is called with them as its inputs, all as character vectors.\n"
    "The host's plotting functions (figure, plot, xlabel, ylabel, title, legend, grid, hold,\n"
    "subplot, print, saveas, close) draw figures that print writes as SVG or PNG files.\n"
    "Options: --help (this text); -- ends the options.\n"
    "Exit status: 0 when the code ran through; 1 when it failed (its message, file and line\n"
    "on standard error) or SCRIPT.m cannot be read; 2 for a wrong command line.\n";

// Returns the status for main to pass on, which keeps 2 for a wrong command line apart from 1 for
// a script that failed or cannot be read.
int usageError(const std::string& message) {
    std::cerr << "pmhost: " << message << "\nTry 'pmhost --help'.\n";
    return 2;
}

// The error as the host shows it: the message at its innermost place, then every frame.
void report(const Vantrell::KqException::KqExceptionEnvelope& e) {
    // The front frame is taken as the innermost place. With no frames the message stands without
    // file and line, and the loop below prints nothing.
    const auto frames = corvex_standin::interp::errorFrames(e.GetStack());
    std::string first = "pmhost: ";
    if (!frames.empty()) first += frames.front().file + ":" + std::to_string(frames.front().line) + ": ";
    first += e.GetMessage();
    if (!e.GetIdentifier().empty()) first += " [" + e.GetIdentifier() + "]";
    std::cerr << first << "\n";
    // Lines of a language file come through its line map, which keeps no columns.
    for (const auto& f : frames) {
        std::cerr << "  at " << f.file << ":" << f.line;
        if (f.column > 0) std::cerr << ":" << f.column;
        // A file that does not parse has no function running yet.
        if (!f.name.empty()) std::cerr << " in " << f.name;
        std::cerr << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    int at = 1;
    // Options end at the first argument without a leading '-', so in "pmhost a.m --help" the
    // script gets --help as its own argument.
    for (; at < argc && argv[at][0] == '-'; ++at) {
        if (std::strcmp(argv[at], "--help") == 0 || std::strcmp(argv[at], "-h") == 0) {
            std::cout << kUsage;
            return 0;
        }
        if (std::strcmp(argv[at], "--") == 0) {
            // The break skips the loop's own increment, so the "--" is stepped over here. A script
            // whose name starts with '-' can be named after it.
            ++at;
            break;
        }
        return usageError(std::string("unknown option '") + argv[at] + "'");
    }
    if (at >= argc) return usageError("no script file given");
    const std::string script = argv[at];
    // Since at < argc here, the range is valid, and it is empty when the script is the last
    // argument.
    const std::vector<std::string> args(argv + at + 1, argv + argc);

    // With an error code given, status reports a failure in its result instead of throwing outside
    // the try block below.
    std::error_code ec;
    const fs::file_status status = fs::status(script, ec);
    if (fs::is_directory(status)) {
        std::cerr << "pmhost: cannot read " << script << ": it is a folder, not a file\n";
        return 1;
    }
    // Three cases remain: nothing of that name, something that exists but is no regular file (a
    // pipe, say), and a status that could not be found out, for which ec holds the reason.
    if (!fs::is_regular_file(status)) {
        std::cerr << "pmhost: cannot read " << script << ": "
                  << (status.type() == fs::file_type::not_found ? "no such file"
                      : fs::exists(status)                      ? "it is not a regular file"
                                                                : ec.message())
                  << "\n";
        return 1;
    }
    // The full path gives a bare name such as "a.m" a parent folder to put on the path; links are
    // resolved, so it is the folder of the real file.
    const fs::path full = fs::canonical(script, ec);
    if (ec) {
        std::cerr << "pmhost: cannot read " << script << ": " << ec.message() << "\n";
        return 1;
    }

    int result = 0;
    try {
        // The session lives inside the try block: a failure to set it up is reported like one of
        // the script, and its scratch folder is removed before a handler below runs.
        pmhost::HostSession session(full.parent_path().string());
        corvex_standin::interp::runFile(full.string(), args);
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        // What the script printed is pushed out first, so that it comes before the error when both
        // streams go to one place.
        std::fflush(stdout);
        report(e);
        result = 1;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::cerr << "pmhost: " << e.what() << "\n";
        result = 1;
    }
    std::fflush(stdout);
    return result;
}
