// The vision programs' output files, which a failed run leaves as an earlier run wrote them: a
// file is made under a new name in its target's folder and renamed over the target only once
// every write, the flush to disk and the close succeeded; an appended record that cannot be
// written whole is taken back. Messages read "cannot write <path>: <the system's reason>".
#ifndef VISION_COMMON_OUTPUTFILE_HPP
#define VISION_COMMON_OUTPUTFILE_HPP

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace vision {

// One output file in the making. A target that is a symbolic link has the file it links to
// replaced; one that exists and is no regular file (a FIFO, /dev/null) is written straight
// into, and a folder is refused.
class OutputFile {
public:
    explicit OutputFile(const std::string& target) : target_(end_of_links(target)) {
        struct stat st;
        if (::stat(target_.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                failed(EISDIR);
                return;
            }
            straight_ = !S_ISREG(st.st_mode);
            replaces_ = !straight_;
            mode_ = st.st_mode & 07777;
        }
        if (straight_) {
            path_ = target_;
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        } else {
            fd_ = make_new_file();
        }
        if (fd_ < 0) failed(errno);
    }
    ~OutputFile() {
        if (!renamed_) discard();
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ok() const { return error_.empty(); }
    // "" while nothing failed.
    const std::string& error() const { return error_; }
    int error_number() const { return errno_; }
    const std::string& target() const { return target_; }
    // The new file, for a library that writes by name (cv::imwrite, libpng, the data-file
    // writer); it ends in the target's extension, by which such libraries choose the format.
    // The caller commits only when that library reported success.
    const std::string& path() const { return path_; }

    bool write(const void* data, std::size_t size) {
        const char* at = static_cast<const char*>(data);
        while (ok() && !closed_ && size > 0) {
            const ssize_t n = ::write(fd_, at, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return failed(n < 0 ? errno : ENOSPC);
            at += n;
            size -= static_cast<std::size_t>(n);
        }
        return ok() && !closed_;
    }
    bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }

    // Closes the new file and flushes what was written into it (by this object or by name)
    // to disk, with the permissions of the file it replaces.
    bool finish() {
        if (!ok() || closed_) return ok();
        closed_ = true;
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return failed(errno);
        if (straight_) return true;
        const int check = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (check < 0) return failed(errno);
        const bool flushed = ::fsync(check) == 0 && (!replaces_ || ::fchmod(check, mode_) == 0);
        const int why = errno;
        const bool closed = ::close(check) == 0;
        if (!flushed) return failed(why);
        return closed || failed(errno);
    }
    // finish(), then the new file takes the target's place.
    bool commit() {
        if (renamed_) return true;
        if (!finish()) return false;
        if (!straight_ && std::rename(path_.c_str(), target_.c_str()) != 0) return failed(errno);
        renamed_ = true;
        return true;
    }
    // Removes the new file; the target keeps what it had.
    void discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        closed_ = true;
        if (!straight_ && !path_.empty() && !renamed_) ::unlink(path_.c_str());
        if (ok()) failed(ECANCELED);
    }

private:
    // Where the symbolic links from path lead, as opening path for writing would go, though
    // the last file may not exist yet; path itself for no link or a chain that cannot be read.
    static std::string end_of_links(const std::string& path) {
        std::string at = path;
        for (int hop = 0; hop < 40; ++hop) {
            char to[4096];
            const ssize_t n = ::readlink(at.c_str(), to, sizeof to);
            if (n < 0) return errno == EINVAL || errno == ENOENT ? at : path;
            if (n == 0 || static_cast<std::size_t>(n) == sizeof to) return path;
            const std::string next(to, static_cast<std::size_t>(n));
            const std::string::size_type slash = at.rfind('/');
            at = next[0] == '/' || slash == std::string::npos ? next : at.substr(0, slash + 1) + next;
        }
        return path;
    }

    bool failed(int number) {
        if (error_.empty()) {
            errno_ = number;
            error_ = "cannot write " + target_ + ": " + std::strerror(number);
        }
        return false;
    }
    // "<name>.new-XXXXXX<extension>" beside the target, made exclusively (its permissions are
    // those of any new file under the process's umask).
    int make_new_file() {
        static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        const std::string::size_type base = target_.rfind('/') == std::string::npos ? 0 : target_.rfind('/') + 1;
        std::string::size_type ext = target_.rfind('.');
        if (ext == std::string::npos || ext <= base) ext = target_.size();
        unsigned long seed = static_cast<unsigned long>(::getpid()) * 2654435761ul ^
                             static_cast<unsigned long>(std::time(nullptr));
        for (int round = 0; round < 100; ++round) {
            unsigned char bits[6];
            if (::getrandom(bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
                for (unsigned char& b : bits) b = static_cast<unsigned char>((seed = seed * 6364136223846793005ul + 1) >> 33);
            std::string name = target_.substr(0, ext) + ".new-";
            for (unsigned char b : bits) name += alphabet[b % (sizeof alphabet - 1)];
            name += target_.substr(ext);
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) path_ = name;
            if (fd >= 0 || errno != EEXIST) return fd;
        }
        errno = EEXIST;
        return -1;
    }

    std::string target_, path_, error_;
    int errno_ = 0;
    int fd_ = -1;
    bool straight_ = false, replaces_ = false, closed_ = false, renamed_ = false;
    unsigned mode_ = 0;
};

// Writes bytes as the whole new content of target. "" when written; otherwise the message,
// and target as it was.
inline std::string write_file(const std::string& target, const std::string& bytes) {
    OutputFile file(target);
    file.write(bytes);
    file.commit();
    return file.error();
}

// Appends text to the file (made when missing) with one write on a descriptor opened for
// appending, so that runs sharing the file do not interleave within a record. A record that
// cannot be written whole is cut off again, unless another run has appended after it. "" when
// written; otherwise the message.
inline std::string append_file(const std::string& path, const std::string& text) {
    auto message = [&](int number) { return "cannot write " + path + ": " + std::strerror(number); };
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return message(errno);
    std::size_t done = 0;
    int why = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (why != 0 && done > 0) {
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        struct stat st;
        const bool last = end >= static_cast<off_t>(done) && ::fstat(fd, &st) == 0 && st.st_size == end;
        if (last && ::ftruncate(fd, end - static_cast<off_t>(done)) != 0) why = errno;
    }
    if (::close(fd) != 0 && why == 0) why = errno;
    return why == 0 ? "" : message(why);
}

}  // namespace vision

#endif
