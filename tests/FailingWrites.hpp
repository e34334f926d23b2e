// Writes that fail midway, as on a full disk, for the tests of every directory: the file-size
// limit with SIGXFSZ ignored makes a write past the limit fail with EFBIG, in this process, in
// a forked child or in a program started under it. Header-only.
#ifndef TESTS_FAILINGWRITES_HPP
#define TESTS_FAILINGWRITES_HPP

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pm_test {

// Limits the files this process and the programs it starts may write to bytes, until the end
// of the scope. Only the soft limit is lowered, so that it can be given back.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &earlier_) != 0)
            throw std::runtime_error("getrlimit(RLIMIT_FSIZE) failed");
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &earlierAction_);
        rlimit lowered = earlier_;
        lowered.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0)
            throw std::runtime_error("setrlimit(RLIMIT_FSIZE) failed");
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &earlier_);
        ::sigaction(SIGXFSZ, &earlierAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit earlier_{};
    struct sigaction earlierAction_ {};
};

// Runs work() in a forked child whose writes are limited to bytes; the child's exit status is
// what work returned (an int), 128 + the signal's number when a signal ended it.
template <class Work>
int run_with_file_size_limit(rlim_t bytes, Work work) {
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int status = 120;
        try {
            FileSizeLimit limit(bytes);
            status = work();
        } catch (...) {
            status = 121;
        }
        ::_exit(status);
    }
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
}

// The whole content of a file ("" when it cannot be read).
inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files below folder that an output file in the making is named by (".new-" and six
// letters or digits before the target's extension): none is left behind after a failed run.
inline std::vector<std::string> new_files_left(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        if (it->path().filename().string().find(".new-") != std::string::npos)
            found.push_back(it->path().string());
    return found;
}

}  // namespace pm_test

#endif
