#include "ScratchFolder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace pmhost {

namespace fs = std::filesystem;

namespace {

const char kPrefix[] = "pmhost_";
// Deeper folders are left in place; a run's scratch holds a handful of levels.
constexpr int kMaxDepth = 64;

bool removeEntry(int at, const char* name, bool folder, int depth);

// Removes what the folder fd holds. Like removeEntry it makes only system calls a signal
// handler may make: no allocation, no lock, no standard I/O.
void emptyFolder(int fd, int depth) {
    alignas(struct dirent64) char buffer[4096];
    // The interrupted run may still be writing: what appears meanwhile is met by another pass.
    for (int pass = 0; pass < 4; ++pass) {
        bool seen = false;
        if (::lseek(fd, 0, SEEK_SET) != 0) return;
        for (ssize_t n; (n = ::getdents64(fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
                seen = true;
                removeEntry(fd, name, entry->d_type == DT_DIR, depth);
            }
        }
        if (!seen) return;
    }
}

// Removes name in the folder at (AT_FDCWD for a path): a file or a symbolic link is unlinked,
// never followed; a folder is emptied, then removed. folder is a hint: the entry is tried
// as what it turns out to be. True when nothing of that name is left.
bool removeEntry(int at, const char* name, bool folder, int depth) {
    if (!folder) {
        if (::unlinkat(at, name, 0) == 0 || errno == ENOENT) return true;
        if (errno != EISDIR) return false;
    }
    if (depth >= kMaxDepth) return false;
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP) return ::unlinkat(at, name, 0) == 0 || errno == ENOENT;
        return errno == ENOENT;
    }
    emptyFolder(fd, depth + 1);
    ::close(fd);
    return ::unlinkat(at, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// name in the folder at is a folder of this user's, not a link to one.
bool isOwnFolder(int at, const char* name) {
    struct stat s {};
    return ::fstatat(at, name, &s, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(s.st_mode) && s.st_uid == ::geteuid();
}

// The process id a folder name "pmhost_<pid>" stands for, as the runner writes it (no sign,
// no leading zero); 0 for any other name.
pid_t pidOfName(const char* name) {
    if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return 0;
    const char* digits = name + sizeof kPrefix - 1;
    if (digits[0] < '1' || digits[0] > '9') return 0;
    long long pid = 0;
    for (const char* d = digits; *d; ++d) {
        if (*d < '0' || *d > '9') return 0;
        pid = pid * 10 + (*d - '0');
        if (pid > INT_MAX) return 0;
    }
    return static_cast<pid_t>(pid);
}

// What the signal handler needs, ready before it is installed.
char gScratch[PATH_MAX];
std::atomic_flag gEnding = ATOMIC_FLAG_INIT;
constexpr int kSignals[] = {SIGINT, SIGTERM};
struct sigaction gEarlier[2];
bool gCaught[2];
bool gInUse = false;

extern "C" void onEndingSignal(int signal) {
    const int saved = errno;
    // A second signal, in this thread or another, leaves the removal to the first one.
    if (!gEnding.test_and_set()) {
        removeEntry(AT_FDCWD, gScratch, true, 0);
        // The signal's own action then ends the process, so that its status names the signal:
        // raised here, the signal waits until the handler returns.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        ::sigaction(signal, &standard, nullptr);
        ::raise(signal);
    }
    errno = saved;
}

void catchEndingSignals() {
    struct sigaction handler {};
    handler.sa_handler = onEndingSignal;
    // A thread that meets a second signal while the first one's removal runs goes on.
    handler.sa_flags = SA_RESTART;
    sigemptyset(&handler.sa_mask);
    for (int s : kSignals) sigaddset(&handler.sa_mask, s);
    for (int k = 0; k < 2; ++k) {
        gCaught[k] = false;
        if (::sigaction(kSignals[k], nullptr, &gEarlier[k]) != 0) continue;
        // A run started with the signal ignored (in the background of a shell) keeps it so.
        if (!(gEarlier[k].sa_flags & SA_SIGINFO) && gEarlier[k].sa_handler == SIG_IGN) continue;
        gCaught[k] = ::sigaction(kSignals[k], &handler, nullptr) == 0;
    }
}

void releaseEndingSignals() {
    for (int k = 0; k < 2; ++k)
        if (gCaught[k]) ::sigaction(kSignals[k], &gEarlier[k], nullptr);
}

// Removes the folders "pmhost_<pid>" of root that are folders (not links to one), belong to
// this user and whose process no longer runs; the folder of this process is kept.
void reclaimEndedRuns(const std::string& root) {
    DIR* folder = ::opendir(root.c_str());
    if (!folder) return;
    const int at = ::dirfd(folder);
    while (const struct dirent* entry = ::readdir(folder)) {
        const pid_t pid = pidOfName(entry->d_name);
        if (pid <= 0 || pid == ::getpid() || !isOwnFolder(at, entry->d_name)) continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        removeEntry(at, entry->d_name, true, 0);
    }
    ::closedir(folder);
}

}  // namespace

ScratchFolder::ScratchFolder() {
    if (gInUse) throw std::runtime_error("a second scratch folder in one process");
    const char* tmp = std::getenv("TMPDIR");
    const fs::path root = fs::absolute(tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path());
    reclaimEndedRuns(root.string());
    fPath = (root / (kPrefix + std::to_string(::getpid()))).string();
    if (fPath.size() >= sizeof gScratch)
        throw std::runtime_error("cannot make the scratch folder " + fPath + ": its path is too long");
    // An earlier process of the same id may have left its folder.
    if (isOwnFolder(AT_FDCWD, fPath.c_str())) removeEntry(AT_FDCWD, fPath.c_str(), true, 0);
    std::memcpy(gScratch, fPath.c_str(), fPath.size() + 1);
    catchEndingSignals();
    // The mode the creation mask may have narrowed is set again: the run writes into it.
    const bool made = ::mkdir(fPath.c_str(), 0700) == 0;
    if (!made || ::chmod(fPath.c_str(), 0700) != 0) {
        const int error = errno;
        if (made) ::rmdir(fPath.c_str());
        releaseEndingSignals();
        throw std::runtime_error("cannot make the scratch folder " + fPath + ": " + std::strerror(error));
    }
    gInUse = true;
}

ScratchFolder::~ScratchFolder() {
    removeEntry(AT_FDCWD, fPath.c_str(), true, 0);
    releaseEndingSignals();
    gInUse = false;
}

}  // namespace pmhost
