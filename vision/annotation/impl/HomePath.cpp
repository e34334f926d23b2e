#include "annotation/HomePath.hpp"

#include "common/Check.hpp"

#include <cstdlib>

namespace {

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    VISION_CHECK(home != 0 && *home != 0 && "HOME not set or empty");
    return home;
}

}  // namespace

std::string convertRelativeToHome(const std::string& path) {
    const std::string home = homeDirectory();
    // Only a "/" boundary makes the rest of the path lie under HOME: with HOME /home/u the path
    // /home/user2/a.png is not rewritten, so that it reads back to itself.
    if (path.size() > home.size() && path.compare(0, home.size(), home) == 0 &&
        (path[home.size()] == '/' || home.back() == '/')) {
        std::string rest = path.substr(home.size());
        if (rest[0] != '/') rest.insert(rest.begin(), '/');
        return "~" + rest;
    }
    return path;
}

std::string expandHomeTilde(const std::string& name) {
    if (name.empty() || name[0] != '~') return name;
    const std::string home = homeDirectory();
    std::string rest = name.substr(1);
    // HOME "/home/u/" and "~/a.png" give "/home/u/a.png", the path convertRelativeToHome started from.
    if (home.back() == '/' && !rest.empty() && rest[0] == '/') rest.erase(0, 1);
    return home + rest;
}
