// Times whole carfit runs (inputs, score maps, search, outputs) on synthetic score grids of a
// known pose, for a few particle counts, and prints the seconds per image.
//
//   carfit_bench [WORK-FOLDER [REPETITIONS]]
#include "carfit/testsupport/SyntheticScene.hpp"

#include "carfit/CarFitProgram.hpp"
#include "tests/BenchSupport.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// One search size. The product of its three numbers is the evaluation count the elapsed time is
// divided by: 3 x 50 x 10 = 1500 for the smallest.
struct Counts {
    int layers, particles, rounds;
};

// Calls f with standard output sent to /dev/null; what f returns.
template <class F>
auto quietly(F f) {
    // Text still buffered from before the call has to leave now, or it would follow the descriptor
    // to /dev/null and be lost.
    std::fflush(stdout);
    // Keeps a second descriptor on the real output, the only way back to it once descriptor 1 is
    // replaced.
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    const auto result = f();
    // Comes before the descriptor is restored, so that what f left in the buffer is discarded as
    // well and does not end up in the results table.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(null);
    ::close(saved);
    return result;
}

// Runs carfit quietly; its result code.
int quiet_run(const std::vector<std::string>& args) {
    // The option parser skips the first entry as the program name, so a word has to stand there.
    std::vector<const char*> argv = {"carfit"};
    // Only pointers are stored; the strings stay owned by args, which outlives the call.
    for (const std::string& a : args) argv.push_back(a.c_str());
    return quietly([&] { return run_carfit(static_cast<int>(argv.size()), argv.data()); });
}

const char* const kUsage =
    "usage: carfit_bench [WORK-FOLDER [REPETITIONS]]\n"
    "Times whole carfit runs on synthetic score grids of a known pose for three search sizes\n"
    "and prints the best of REPETITIONS runs (default 3) in seconds per image, elapsed and of\n"
    "processor time (cpu s). The scenes are written under WORK-FOLDER, which is kept;\n"
    "without one, under a folder in the temporary folder that is removed at the end.\n"
    "Exit status: 0 after the measurement; 1 when a run fails; 2 for a command line it cannot\n"
    "use.\n";

// Makes one scene per search size, times it and prints its line. Returns 0, or 1 at the first size
// that cannot be entered or whose run fails, leaving the later sizes unmeasured.
int measure(const std::string& root, int repetitions) {
    std::filesystem::create_directories(root);
    const Counts counts[] = {{3, 50, 10}, {5, 100, 20}, {5, 300, 30}};
    std::printf("%-28s %10s %12s %14s %12s\n", "layers x particles x rounds", "evaluations",
                "s per image", "us per eval", "cpu s");
    pm_bench::rows::method("whole carfit runs on synthetic score grids of a known pose, the best of " +
                           std::to_string(repetitions) + " runs of each search size");
    for (const Counts& c : counts) {
        carscene::SceneOptions o;
        o.layers = c.layers;
        o.particles = c.particles;
        o.rounds = c.rounds;
        // A folder per size, such as 3x50x10, keeps the scenes apart under a shared root.
        const std::string dir = root + "/" + std::to_string(c.layers) + "x" +
                                std::to_string(c.particles) + "x" + std::to_string(c.rounds);
        // Building the scene is outside the timed part, so it does not count towards the seconds
        // per image.
        const carscene::Scene scene = quietly([&] { return carscene::make_scene(dir, o); });
        // carfit reads its config/ files relative to the working directory, so each run has to
        // start inside its scene.
        if (::chdir(dir.c_str()) != 0) {
            std::fprintf(stderr, "carfit_bench: cannot enter %s\n", dir.c_str());
            return 1;
        }
        // The best elapsed time, and the best processor time, which a shared machine's load
        // changes far less.
        double best = 1e30, best_cpu = 1e30;
        for (int r = 0; r < repetitions; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            // This clock counts the processor time of the whole process, so work on several
            // threads adds up and can exceed the elapsed time.
            const std::clock_t c0 = std::clock();
            if (quiet_run(scene.args) != 0) {
                std::fprintf(stderr, "carfit_bench: carfit failed in %s\n", dir.c_str());
                return 1;
            }
            const double s =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            // The two minima are kept separately and may come from different repetitions.
            best = std::min(best, s);
            best_cpu = std::min(best_cpu, static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC);
        }
        // Widened before multiplying, so the product is formed in long and not in int.
        const long evaluations = static_cast<long>(c.layers) * c.particles * c.rounds;
        char label[64];
        std::snprintf(label, sizeof label, "%d x %d x %d", c.layers, c.particles, c.rounds);
        // Microseconds per evaluation come from the best elapsed time: 0.15 s over 1500
        // evaluations prints as 100.0.
        std::printf("%-28s %10ld %12.3f %14.1f %12.3f\n", label, evaluations, best,
                    best * 1e6 / evaluations, best_cpu);
        const std::string work = std::string("one fit, ") + label + " (" + std::to_string(evaluations) + " evaluations)";
        pm_bench::rows::row(work + ", elapsed", best, "s per image");
        pm_bench::rows::row(work + ", processor time", best_cpu, "s per image");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Words are handled in order, so an unknown option ahead of --help still ends with status
        // 2.
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // A lone "-" passes as an ordinary word and would name the work folder.
        if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "carfit_bench: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
        words.push_back(a);
    }
    if (!words.empty() && words[0].empty()) {
        std::fprintf(stderr, "carfit_bench: the WORK-FOLDER is empty\n%s", kUsage);
        return 2;
    }
    if (words.size() > 2) {
        std::fprintf(stderr, "carfit_bench: unexpected %s\n%s", words[2].c_str(), kUsage);
        return 2;
    }
    int repetitions = 3;
    if (words.size() == 2) {
        const std::string& text = words[1];
        const auto r = std::from_chars(text.data(), text.data() + text.size(), repetitions);
        // from_chars skips no blanks and stops at the first character it cannot use, so the end
        // pointer is compared as well: "3x" parses as 3 but is refused, and a number too large for
        // int is reported through ec.
        if (r.ec != std::errc() || r.ptr != text.data() + text.size() || repetitions < 1 ||
            repetitions > 1000) {
            std::fprintf(stderr,
                         "carfit_bench: REPETITIONS is %s; it must be a whole number from 1 to "
                         "1000\n%s",
                         text.c_str(), kUsage);
            return 2;
        }
    }
    const bool scratch = words.empty();
    // Stays 1 when an exception skips the assignment from measure, so such a run ends as a
    // failure.
    int status = 1;
    std::string root;
    try {
        // Absolute, since each scene is entered in turn.
        root = std::filesystem::absolute(
                   scratch ? std::filesystem::temp_directory_path() /
                                 ("carfit_bench_" + std::to_string(::getpid()))
                           : std::filesystem::path(words[0]))
                   .string();
        status = measure(root, repetitions);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "carfit_bench: %s\n", e.what());
    }
    // Only the temporary folder is removed, never one the user named. The root is still empty if
    // building the path threw, and then there is nothing to remove.
    if (scratch && !root.empty()) {
        // With an error code the removal does not throw on a file system error, and a failed
        // clean-up leaves the measured status as it is.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    return status;
}
