// Runs a program of the build from a test: an argument vector handed to posix_spawn (no shell
// sees the arguments), a working folder, standard input from /dev/null, and both output
// streams captured. Header-only, for the test programs of every directory and for
// bench_report, which starts the benchmarks itself and reads them with collect_run.
#ifndef TESTS_PROGRAMRUN_HPP
#define TESTS_PROGRAMRUN_HPP

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace pm_test {

struct ProgramRun {
    // The exit status; 128 + the signal's number when a signal ended the program.
    int status = -1;
    int signal = 0;  // the signal that ended it, 0 when it exited
    std::string out, err;
    // With watchMemory: the program's peak resident memory in KiB (its VmHWM, read every few
    // milliseconds while it ran, the last reading kept); otherwise -1.
    long maxResidentKb = -1;
};

// The words of a text separated by spaces: a test's argument list written as one line.
inline std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string::size_type at = 0;
    while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
        const std::string::size_type end = text.find(' ', at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
    }
    return out;
}

// The high-water mark of a running process's resident memory in KiB, -1 when it cannot be read.
// (The kernel's accounting of a finished child would count the memory of the parent that
// spawned it, which it shared until its exec.)
inline long resident_peak_kb(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[4096];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return -1;
    text[n] = '\0';
    const char* at = std::strstr(text, "VmHWM:");
    return at ? std::strtol(at + 6, nullptr, 10) : -1;
}

// Reads a started program's standard output and error from the reading ends of their pipes,
// until both close (closing them), then waits for the program to end; with watchMemory its
// peak resident memory is kept too.
inline ProgramRun collect_run(pid_t pid, int out_fd, int err_fd, bool watchMemory = false) {
    ProgramRun run;
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_streams = 2;
    char buffer[65536];
    while (open_streams > 0) {
        const int ready = ::poll(fds, 2, watchMemory ? 10 : -1);
        if (watchMemory) {
            const long peak = resident_peak_kb(pid);
            if (peak > run.maxResidentKb) run.maxResidentKb = peak;
        }
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[k].fd);
                fds[k].fd = -1;
                --open_streams;
            }
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) ::close(p.fd);
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    run.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    return run;
}

// program (a path) with args, run in dir (the current folder when empty); with watchMemory its
// peak resident memory is kept too. Throws std::runtime_error when the program cannot be
// started.
inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                              const std::string& dir = std::string(), bool watchMemory = false) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error(std::string("pipe: ") + std::strerror(error));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("cannot run " + program + ": " + std::strerror(spawned));
    }

    return collect_run(pid, out[0], err[0], watchMemory);
}

}  // namespace pm_test

#endif
