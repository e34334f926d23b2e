// Why a path cannot be read as a file, in words for a message: the vision programs name the
// path and say that it is missing, a folder, or unreadable, rather than failing later on what
// they read from it.
#ifndef VISION_COMMON_INPUTFILE_HPP
#define VISION_COMMON_INPUTFILE_HPP

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vision {

// "" for a readable regular file; otherwise "does not exist", "is a folder, not a file",
// "is not a regular file" or "cannot be read: <the system's reason>".
inline std::string input_file_problem(const std::string& path) {
    struct stat st;
    if (path.empty()) return "is an empty path";
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? "does not exist"
                                                   : std::string("cannot be read: ") +
                                                         std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "is a folder, not a file";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    if (::access(path.c_str(), R_OK) != 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    return "";
}

}  // namespace vision

#endif
