// Output files written beside their target and renamed over it when complete.
#include "corvex/ut_output_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace utio {

namespace {

// A name beside target that no file has: the name with ".new-" and six letters or digits
// before its extension ("x.new-a1B2c3.png"), which writers that choose a format by the
// extension (image and video libraries) still see.
int createBeside(const std::string& target, std::string& path) {
    const std::string::size_type slash = target.rfind('/');
    const std::string::size_type start = slash == std::string::npos ? 0 : slash + 1;
    std::string::size_type dot = target.rfind('.');
    if (dot == std::string::npos || dot <= start) dot = target.size();
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            const std::uint64_t mixed = (static_cast<std::uint64_t>(getpid()) << 20) ^
                                        static_cast<std::uint64_t>(attempt) * 0x9e3779b97f4a7c15ull ^
                                        reinterpret_cast<std::uintptr_t>(&path);
            for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(mixed >> (8 * i));
        }
        path = target.substr(0, dot) + ".new-";
        for (unsigned char r : random) path += letters[r % (sizeof letters - 1)];
        path += target.substr(dot);
        // 0666: the process's umask gives a new target the permissions any new file gets.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// The file a chain of symbolic links from path ends at, whether it exists or not, as opening
// path for writing would reach it; path itself when it is no link or the chain cannot be read.
std::string linkedFile(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link;
        if (::lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return at;
        std::string to(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 4095) + 1, '\0');
        const ssize_t n = ::readlink(at.c_str(), &to[0], to.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) return path;
        to.resize(static_cast<std::size_t>(n));
        const std::string::size_type slash = at.rfind('/');
        at = to[0] == '/' || slash == std::string::npos ? to : at.substr(0, slash + 1) + to;
    }
    return path;
}

}  // namespace

OutputFile::OutputFile(const std::string& target) : target_(linkedFile(target)) {
    struct stat existing;
    if (::stat(target_.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            fail(EISDIR);
            return;
        }
        direct_ = !S_ISREG(existing.st_mode);
        existed_ = !direct_;
        mode_ = existing.st_mode & 07777;
    }
    if (direct_) {
        path_ = target_;
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    } else {
        fd_ = createBeside(target_, path_);
    }
    if (fd_ < 0) {
        const int error = errno;
        if (!direct_) path_.clear();
        fail(error);
    }
}

OutputFile::~OutputFile() {
    if (!committed_) discard();
}

bool OutputFile::fail(int error) {
    if (error_.empty()) {
        error_ = "cannot write " + target_ + ": " + std::strerror(error);
        errorNumber_ = error;
    }
    return false;
}

bool OutputFile::write(const void* data, std::size_t size) {
    if (!ok() || finished_) return false;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool OutputFile::finish() {
    if (!ok()) return false;
    if (finished_) return true;
    finished_ = true;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(errno);
    if (direct_) return true;
    // Opened again by name: a writer that worked by name may have put a file of its own there.
    const int again = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (again < 0) return fail(errno);
    bool done = ::fsync(again) == 0 && (!existed_ || ::fchmod(again, mode_) == 0);
    const int error = errno;
    if (::close(again) != 0 && done) return fail(errno);
    return done || fail(error);
}

bool OutputFile::commit() {
    if (committed_) return true;
    if (!finish()) return false;
    if (!direct_ && std::rename(path_.c_str(), target_.c_str()) != 0) return fail(errno);
    committed_ = true;
    return true;
}

void OutputFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!direct_ && !path_.empty() && !committed_) ::unlink(path_.c_str());
    finished_ = true;
    fail(ECANCELED);
}

std::string writeFile(const std::string& target, const std::string& bytes) {
    OutputFile file(target);
    file.write(bytes);
    file.commit();
    return file.error();
}

}  // namespace utio
