/*
 * Holds one process-wide list of search folders and finds files on it by stem and extension. The
 * list is kept both as separate folders and as one text joined with ':', and setPath replaces the
 * two together. A C caller turns path text into a snapshot, opens a search on it, takes the
 * results one at a time and releases both objects. Two further functions normalise path text by
 * its spelling alone, without resolving symbolic links.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "InterpInternal.hpp"
#include "corvex_standin/ut.hpp"

namespace fs = std::filesystem;

struct inPath {
    std::vector<std::string> folders;
    // Copied when the path is looked up, so a later setPathManagerAvailable does not affect this
    // object.
    bool hasManager;
};

struct inPathSearchState {
    std::vector<std::string> files;
    std::size_t next = 0;
};

namespace interpi {

namespace {

struct PathState {
    std::vector<std::string> folders;
    std::string joined;
    bool managerAvailable = true;
};

// Built on the first call, so code running during static initialisation can already use it.
PathState& pathState() {
    static PathState s = [] {
        PathState initial;
        initial.folders = corvex_standin::interp::defaultPath();
        for (const std::string& folder : initial.folders)
            initial.joined += (initial.joined.empty() ? "" : ":") + folder;
        return initial;
    }();
    return s;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The <= lets start reach the end harmlessly, and empty parts are dropped: "a::b:" gives "a"
    // and "b".
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The files of one folder that a search keeps, sorted by name.
std::vector<std::string> folderMatches(const std::string& folder, const char* name,
                                       const std::vector<std::string>& extensions) {
    std::vector<std::string> names;
    // A folder that is missing or unreadable sets ec and yields no files instead of throwing.
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const fs::path file = it->path().filename();
        const std::string extension = file.extension().string();
        // The extension includes its dot, so names with none or with a bare trailing dot stop
        // here; wanted extensions are compared without the dot.
        if (extension.size() < 2) continue;
        if (std::find(extensions.begin(), extensions.end(), extension.substr(1)) ==
            extensions.end())
            continue;
        // A null name accepts every stem. Only the last extension is cut off, so "a.b.txt" has the
        // stem "a.b".
        if (name && file.stem().string() != name) continue;
        names.push_back(file.string());
    }
    std::sort(names.begin(), names.end());
    char full[IN_MAX_PATH_LENGTH + 1];
    // Falls back to the folder as given when its full path cannot be formed or is too long.
    const std::string base = inGetFullPath(folder.c_str(), full) == 0 ? full : folder;
    std::vector<std::string> files;
    for (const std::string& n : names)
        files.push_back(base + (!base.empty() && base.back() == '/' ? "" : "/") + n);
    return files;
}

}  // namespace

void resetPath() {
    corvex_standin::interp::setPath(corvex_standin::interp::defaultPath());
    pathState().managerAvailable = true;
}

}  // namespace interpi

extern "C" {

// The pointer refers to the shared text and may dangle once setPath replaces it.
const char* inPathGetCurrent(void) { return interpi::pathState().joined.c_str(); }

// Null text means the current path, while empty text gives a path without folders. The caller
// releases the result with inPathRelease.
inPath* inPathLookup(const char* text) {
    const std::string source = text ? text : interpi::pathState().joined;
    return new inPath{interpi::split(source), interpi::pathState().managerAvailable};
}

bool inPathHasManager(const inPath* path) { return path && path->hasManager; }

void inPathRelease(inPath* path) { delete path; }

inPathSearchState* inPathSearch(const inPath* path, const char* name, const char* const* entries,
                                int, int, int) {
    if (!path || !entries) return nullptr;
    auto* search = new inPathSearchState;
    // Without a manager the search is valid but empty, unlike the null returned for missing
    // arguments.
    if (!path->hasManager) return search;
    std::vector<std::string> extensions;
    for (const char* const* e = entries; *e; ++e) extensions.emplace_back(*e);
    // Folder order decides result order, and a name found in two folders is listed twice.
    for (const std::string& folder : path->folders) {
        std::vector<std::string> files = interpi::folderMatches(folder, name, extensions);
        search->files.insert(search->files.end(), files.begin(), files.end());
    }
    return search;
}

const char* inPathSearchNext(inPathSearchState* search) {
    if (!search || search->next >= search->files.size()) return nullptr;
    // The text belongs to the search and lasts until inPathSearchRelease.
    return search->files[search->next++].c_str();
}

void inPathSearchRelease(inPathSearchState* search) { delete search; }

int inGetFullPath(const char* in, char out[IN_MAX_PATH_LENGTH + 1]) {
    if (!out) return 1;
    out[0] = '\0';
    if (!in || !*in) return 1;
    std::error_code ec;
    const fs::path absolute = fs::absolute(fs::path(in), ec);
    if (ec) return 1;
    const std::string full = absolute.lexically_normal().string();
    // A path of exactly IN_MAX_PATH_LENGTH bytes still fits, as the buffer has one more for the
    // terminator.
    if (full.size() > IN_MAX_PATH_LENGTH) return 1;
    std::memcpy(out, full.c_str(), full.size() + 1);
    return 0;
}

// Returns 0 on success. Text already normal comes back as the caller's own pointer with allocated
// false; otherwise, as when "a//b/" becomes "a/b", the result is a new block to free with
// inReleaseText.
int inNormalizeFolderName(const char* in, char** out, bool* allocated) {
    if (out) *out = nullptr;
    if (allocated) *allocated = false;
    if (!in || !*in || !out || !allocated) return 1;
    std::string normal = fs::path(in).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    if (normal == in) {
        *out = const_cast<char*>(in);
        return 0;
    }
    char* text = static_cast<char*>(std::malloc(normal.size() + 1));
    if (!text) return 1;
    std::memcpy(text, normal.c_str(), normal.size() + 1);
    *out = text;
    *allocated = true;
    return 0;
}

void inReleaseText(char* text) { std::free(text); }

}  // extern "C"

namespace corvex_standin {
namespace interp {

void setPath(const std::vector<std::string>& folders) {
    // ':' separates folders in the path text, so a folder holding one cannot be on the path.
    std::string joined;
    // Every folder is checked before the shared state changes, so a throw leaves the old path in
    // place.
    for (const std::string& folder : folders) {
        if (folder.empty() || folder.find(':') != std::string::npos)
            throw std::invalid_argument("host path folder '" + folder + "' is empty or holds ':'");
        if (!joined.empty()) joined += ':';
        joined += folder;
    }
    interpi::PathState& s = interpi::pathState();
    s.folders = folders;
    s.joined = joined;
    // Called last, so that anything it runs sees the new path.
    interpi::registryChanged();
}

const std::vector<std::string>& path() { return interpi::pathState().folders; }

namespace {
// The host's file search (mdFindFirstFileName) looks through the host path.
std::vector<std::string> searchFolders() { return path(); }
// The comma expression exists for its side effect: initialising this constant installs the
// callback.
const bool searchInstalled = (corvex_standin::ut::installSearchFoldersFunction(&searchFolders), true);
}  // namespace

const std::vector<std::string>& defaultPath() {
    // The build's compiled message catalogues, so that family messages have their texts.
    static const std::vector<std::string> folders = {CORVEX_STANDIN_DEFAULT_PATH};
    return folders;
}

void setPathManagerAvailable(bool available) { interpi::pathState().managerAvailable = available; }

}  // namespace interp
}  // namespace corvex_standin
