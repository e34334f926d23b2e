#include "TextFiles.hpp"

#include "carfit/FitError.hpp"

#include "common/InputFile.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace carfit_text {

namespace {

void write_all(const std::string& path, int flags, const std::string& text) {
    const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw FitError("cannot open result file '" + path + "': " + std::strerror(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = errno;
            ::close(fd);
            throw FitError("cannot write result file '" + path + "': " + std::strerror(err));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        throw FitError("cannot write result file '" + path + "': " + std::strerror(errno));
}

}  // namespace

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::vector<char> buffer(static_cast<std::size_t>(n > 0 ? n : 0) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), fmt, again);
    va_end(again);
    return std::string(buffer.data(), static_cast<std::size_t>(n > 0 ? n : 0));
}

void append(const std::string& path, const std::string& text) { write_all(path, O_APPEND, text); }

void replace(const std::string& path, const std::string& text) { write_all(path, O_TRUNC, text); }

bool readable_file(const std::string& path) { return vision::input_file_problem(path).empty(); }

std::string cannot_open(const char* what, const std::string& path) {
    const std::string problem = vision::input_file_problem(path);
    return std::string("cannot open ") + what + " '" + path + "'" +
           (problem.empty() ? "" : ": it " + problem);
}

}  // namespace carfit_text
