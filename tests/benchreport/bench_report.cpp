// bench_report: runs the benchmark programs of a build, each pinned to one core, one after
// another, K times in turn, and writes their rows into doc/benchmarks.md and the rows with a
// goal into the README (`make bench`; the usage is kUsage in BenchReport.cpp).
//
// Every program build/bin/*_bench runs with the arguments kArguments gives it, none
// otherwise, started by fork and execv (no shell sees its command line), pinned in the child
// before the exec, its output read through pipes. A program that cannot be started, fails or
// prints no row is written down as such. Both files are written beside their targets and
// renamed over them when complete, so that a failed write leaves the earlier ones.
#include "tests/ProgramRun.hpp"
#include "tests/benchreport/BenchReport.hpp"

#include "corvex/ut_output_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace report = pm_bench::report;

// The command lines the programs run with; a program not named runs without arguments. The
// sizes are those of the rows the goals are stated at.
struct Arguments {
    const char* name;
    std::vector<std::string> args;
};
const std::vector<Arguments> kArguments = {
    {"netkernel_bench", {"--sizes", "100,1000,10000,100000", "--sample-pairs", "100000"}},
    {"nethost_bench", {"--simulations", "100,1000,10000"}},
};
// Photographs the vision kernels are also timed on, when Debian's python3-skimage is there.
const char* const kPhotos[] = {"/usr/lib/python3/dist-packages/skimage/data/camera.png",
                               "/usr/lib/python3/dist-packages/skimage/data/coffee.png"};

bool isFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string joined(const std::vector<std::string>& words, const char* between) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) out += (i ? between : "") + words[i];
    return out;
}

// The program's arguments, and what it cannot measure here for want of them.
void argumentsOf(report::Program& p) {
    for (const Arguments& a : kArguments)
        if (p.name == a.name) p.args = a.args;
    if (p.name != "vision_kernels_bench") return;
    std::vector<std::string> found, missing;
    for (const char* photo : kPhotos) {
        if (isFile(photo))
            found.push_back(photo);
        else
            missing.push_back(std::strrchr(photo, '/') + 1);
    }
    if (!found.empty()) p.args.insert(p.args.end(), {"--photos", joined(found, ",")});
    if (!missing.empty())
        p.notes.push_back("the photographs " + joined(missing, ", ") +
                          " of Debian's python3-skimage are not installed: their rows are not measured");
}

// path made absolute against the current folder, without "." and "..", and no "/" at its end.
std::string absolute(const std::string& path) {
    std::string out = std::filesystem::absolute(path).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// An absolute path as shown: relative to the source tree when inside it.
std::string shown(const std::string& path, const std::string& root) {
    return path.rfind(root + "/", 0) == 0 ? path.substr(root.size() + 1) : path;
}

// Runs program with args (looked for on PATH when search), pinned to core unless it is -1,
// standard input from /dev/null.
report::Invocation run(const std::string& program, const std::vector<std::string>& args, int core,
                       bool search = false) {
    report::Invocation done;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (core >= 0) CPU_SET(core, &cores);

    int out[2] = {-1, -1}, err[2] = {-1, -1}, failed[2] = {-1, -1};
    const int none = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (none < 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(failed, O_CLOEXEC) != 0) {
        done.notStarted = std::strerror(errno);
        for (int fd : {none, out[0], out[1], err[0], err[1], failed[0], failed[1]})
            if (fd >= 0) ::close(fd);
        return done;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // What the child reports through `failed` when it cannot become the program: the step
        // (1 the pinning, 2 the exec) and errno.
        int why[2] = {0, 0};
        if (::dup2(none, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0)
            why[0] = 2;
        else if (core >= 0 && ::sched_setaffinity(0, sizeof cores, &cores) != 0)
            why[0] = 1;
        else {
            search ? ::execvp(argv[0], argv.data()) : ::execv(argv[0], argv.data());
            why[0] = 2;
        }
        why[1] = errno;
        ssize_t ignored = ::write(failed[1], why, sizeof why);
        (void)ignored;
        ::_exit(127);
    }
    const int forkError = errno;
    for (int fd : {none, out[1], err[1], failed[1]}) ::close(fd);
    if (pid < 0) {
        for (int fd : {out[0], err[0], failed[0]}) ::close(fd);
        done.notStarted = std::strerror(forkError);
        return done;
    }
    int why[2] = {0, 0};
    std::size_t got = 0;
    while (got < sizeof why) {
        const ssize_t n = ::read(failed[0], reinterpret_cast<char*>(why) + got, sizeof why - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(failed[0]);
    const pm_test::ProgramRun ran = pm_test::collect_run(pid, out[0], err[0]);
    done.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (got == sizeof why) {
        done.notStarted = (why[0] == 1 ? "cannot pin it to core " + std::to_string(core) + ": " : std::string()) +
                          std::strerror(why[1]);
        return done;
    }
    done.status = ran.signal ? 0 : ran.status;
    done.signal = ran.signal;
    done.out = ran.out;
    done.err = ran.err;
    return done;
}

// The value after "key:" of the first line of a /proc file that begins with key.
std::string procField(const char* file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0 && line.find(':') != std::string::npos)
            return report::strip(line.substr(line.find(':') + 1));
    return "";
}

std::string loadAverage() {
    double load[1];
    if (::getloadavg(load, 1) != 1) return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", load[0]);
    return text;
}

std::string revision(const std::string& root) {
    const report::Invocation head = run("git", {"-C", root, "rev-parse", "--short", "HEAD"}, -1, true);
    if (!head.notStarted.empty() || head.status != 0 || head.signal != 0) return "unknown";
    const report::Invocation status =
        run("git", {"-C", root, "status", "--porcelain", "--untracked-files=no"}, -1, true);
    return report::strip(head.out) + (report::strip(status.out).empty() ? "" : " with changes not committed");
}

std::string buildType(const std::string& build) {
    std::ifstream in(build + "/CMakeCache.txt");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("CMAKE_BUILD_TYPE:", 0) == 0 && line.find('=') != std::string::npos)
            return report::strip(line.substr(line.find('=') + 1));
    return "unknown";
}

// The cores this process may run on, as "0-3,8".
std::string coreList(const cpu_set_t& cores) {
    std::string out;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (!CPU_ISSET(c, &cores)) continue;
        int last = c;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &cores)) ++last;
        out += (out.empty() ? "" : ",") + std::to_string(c) + (last > c ? "-" + std::to_string(last) : "");
        c = last;
    }
    return out;
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "bench_report: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string root = absolute(PM_SOURCE_DIR);
    report::Options options;
    options.build = PM_BUILD_DIR;
    options.out = root + "/doc/benchmarks.md";
    options.readme = root + "/README.md";
    const std::vector<std::string> given(argv + 1, argv + argc);
    const std::string problem = report::parseOptions(given, options);
    if (!problem.empty()) return usageError(problem);
    if (options.help) {
        std::fputs(report::kUsage, stdout);
        return 0;
    }

    const std::string build = absolute(options.build), bin = build + "/bin";
    std::vector<std::string> names;
    if (DIR* folder = ::opendir(bin.c_str())) {
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name, path = bin + "/" + name;
            if (name.size() > 6 && name.compare(name.size() - 6, 6, "_bench") == 0 && isFile(path) &&
                ::access(path.c_str(), X_OK) == 0)
                names.push_back(name);
        }
        ::closedir(folder);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : options.only)
        if (std::find(names.begin(), names.end(), n) == names.end())
            return usageError("--only " + n + ": no program " + n + " in " + bin);
    std::vector<report::Program> programs;
    for (const std::string& n : names) {
        if (!options.only.empty() && std::find(options.only.begin(), options.only.end(), n) == options.only.end())
            continue;
        report::Program p;
        p.name = n;
        argumentsOf(p);
        programs.push_back(std::move(p));
    }
    if (programs.empty()) return usageError("--build " + options.build + ": no benchmark program in " + bin + ": build first");
    if (options.list) {
        for (const report::Program& p : programs) {
            std::vector<std::string> line = {p.name};
            line.insert(line.end(), p.args.begin(), p.args.end());
            std::printf("%s\n", joined(line, " ").c_str());
        }
        return 0;
    }

    // A run takes minutes: a document it could not write is refused before it starts.
    {
        const std::string target = absolute(options.out);
        const std::string folder = target.substr(0, std::max<std::size_t>(target.rfind('/'), 1));
        struct stat st;
        if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return usageError("--out " + options.out + ": it is a folder, not a file");
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            return usageError("--out " + options.out + ": cannot write into " + folder + ": " + std::strerror(errno));
    }

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        std::fprintf(stderr, "bench_report: cannot read the cores this process may run on: %s\n", std::strerror(errno));
        return 1;
    }
    int core = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) core = c;
    if (options.core) {
        if (*options.core >= CPU_SETSIZE || !CPU_ISSET(*options.core, &allowed))
            return usageError("--core " + std::to_string(*options.core) + ": not a core this process may run on (" +
                              coreList(allowed) + ")");
        core = *options.core;
    }

    report::Setting setting;
    setting.started = std::time(nullptr);
    setting.loadStart = loadAverage();
    const auto start = std::chrono::steady_clock::now();
    for (int k = 1; k <= options.invocations; ++k)
        for (report::Program& p : programs) {
            std::printf("bench_report: %s (%d of %d)\n", p.name.c_str(), k, options.invocations);
            std::fflush(stdout);
            report::record(p, run(bin + "/" + p.name, p.args, core));
        }
    setting.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const std::string self = std::strchr(argv[0], '/') ? shown(absolute(argv[0]), root) : argv[0];
    setting.command = self;
    for (const std::string& a : given) setting.command += " " + a;
    utsname system{};
    ::uname(&system);
    setting.model = procField("/proc/cpuinfo", "model name");
    if (setting.model.empty()) setting.model = *system.machine ? system.machine : "unknown processor";
    setting.cores = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
    const std::string memory = procField("/proc/meminfo", "MemTotal");
    if (!memory.empty()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f GB", std::strtod(memory.c_str(), nullptr) / 1024 / 1024);
        setting.memory = text;
    }
    setting.system = system.sysname;
    setting.release = system.release;
    setting.loadEnd = loadAverage();
    setting.build = shown(build, root);
    setting.buildType = buildType(build);
    setting.revision = revision(root);
    setting.core = core;
    setting.invocations = options.invocations;

    const std::string written = utio::writeFile(options.out, report::document(programs, setting));
    if (!written.empty()) {
        std::fprintf(stderr, "bench_report: %s\n", written.c_str());
        return 1;
    }
    const std::vector<std::string> headline = report::goalRows(programs);
    if (!options.readme.empty() && !headline.empty() && options.only.empty()) {
        std::ifstream in(options.readme, std::ios::binary);
        const std::string readme = in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
        const std::optional<std::string> rewritten = report::withGoalRows(readme, headline, setting.started);
        if (!in) {
            std::fprintf(stderr, "bench_report: cannot read %s: its rows with a goal are left as they were\n",
                         options.readme.c_str());
        } else if (!rewritten) {
            std::fprintf(stderr,
                         "bench_report: %s has not the lines %s and %s: its rows with a goal are left as they were\n",
                         options.readme.c_str(), report::kReadmeBegin, report::kReadmeEnd);
        } else {
            const std::string error = utio::writeFile(options.readme, *rewritten);
            if (!error.empty()) {
                std::fprintf(stderr, "bench_report: %s\n", error.c_str());
                return 1;
            }
        }
    }
    std::printf("bench_report: wrote %s\n", options.out.c_str());
    return 0;
}
