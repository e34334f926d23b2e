// Why new files cannot be made in a folder, in words for a message: the vision programs name
// the folder and what stands in the way before they spend time on results they cannot write.
#ifndef VISION_COMMON_OUTPUTFOLDER_HPP
#define VISION_COMMON_OUTPUTFOLDER_HPP

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vision {

// "" for a folder the process may make files in. Otherwise "is an empty path", "is a file,
// not a folder", "is not a folder", "cannot be written: <the system's reason>", and for a
// folder that does not exist "cannot be made: <the nearest existing path above it> is a file,
// not a folder" (or "is not a folder", or "cannot be written: <reason>") or, when nothing
// stands in the way, "does not exist".
inline std::string output_folder_problem(const std::string& path) {
    auto kind = [](const struct stat& st) {
        return S_ISREG(st.st_mode) ? std::string("is a file, not a folder")
                                   : std::string("is not a folder");
    };
    struct stat st;
    if (path.empty()) return "is an empty path";
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return kind(st);
        if (::access(path.c_str(), W_OK | X_OK) != 0)
            return std::string("cannot be written: ") + std::strerror(errno);
        return "";
    }
    if (errno != ENOENT && errno != ENOTDIR)
        return std::string("cannot be reached: ") + std::strerror(errno);
    std::string above = path;
    for (;;) {
        while (above.size() > 1 && above.back() == '/') above.pop_back();
        const std::string::size_type slash = above.rfind('/');
        above = slash == std::string::npos ? "." : slash == 0 ? "/" : above.substr(0, slash);
        if (::stat(above.c_str(), &st) == 0) break;
        if (above == "." || above == "/") return "does not exist";
    }
    if (!S_ISDIR(st.st_mode)) return "cannot be made: " + above + " " + kind(st);
    if (::access(above.c_str(), W_OK | X_OK) != 0)
        return "cannot be made: " + above + " cannot be written: " + std::strerror(errno);
    return "does not exist";
}

}  // namespace vision

#endif
