// The host's sleep and its services for files: the search of the host path for a file name
// and the status of a file.
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "corvex/ut.h"
#include "corvex_standin/ut.hpp"

namespace {

struct FileState {
    std::vector<corvex_standin::ut::SleepCall> sleeps;
    bool realSleep = false;
    corvex_standin::ut::SearchFoldersFn folders = nullptr;
};

FileState& state() {
    static FileState* s = new FileState;  // never destroyed
    return *s;
}

// Leaves the installed folders function in place; recorded sleeps and the real-sleep switch are
// what a reset clears.
void resetFiles() {
    state().sleeps.clear();
    state().realSleep = false;
}

// The comma expression registers the reset during static initialization and yields true for the
// constant.
const bool registered = (corvex_standin::addResetFunction(&resetFiles), true);

// With the error_code overload a missing or unreadable path gives false instead of an exception.
bool isFile(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

// Copies the full path into buffer when it fits.
int answer(const std::filesystem::path& p, char* buffer) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(p, ec);
    if (ec) return 0;
    const std::string text = full.lexically_normal().string();
    // An equal size is refused too, because the terminating zero needs the last byte of the
    // buffer.
    if (text.size() >= MD_PATH_BUFFER_SIZE) return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

}  // namespace

extern "C" {

void svSleep(int mode, double seconds) {
    (void)registered;
    state().sleeps.push_back({mode, seconds});
    // The call is already recorded here, so by default a sleep leaves its trace and returns at
    // once.
    if (state().realSleep && seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

int mdFindFirstFileName(const char* name, int, char* buffer) {
    if (!name || !*name || !buffer) return 0;
    // A name with a slash is taken as a path, relative to the working directory unless absolute,
    // and skips the folder search.
    if (std::strchr(name, '/')) return isFile(name) ? answer(name, buffer) : 0;
    if (!state().folders) return 0;
    for (const std::string& folder : state().folders()) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        // The first folder holding a regular file decides: if that path is too long for the
        // buffer, the result is 0 and later folders are not tried.
        if (isFile(candidate)) return answer(candidate, buffer);
    }
    return 0;
}

int ioGetFileStatus(const char* path, ioFileStatus* status) {
    struct stat info;
    // Returns 1 on failure and 0 on success, the reverse of the search above. A null status is
    // allowed and merely asks whether the path can be examined.
    if (!path || ::stat(path, &info) != 0) return 1;
    if (status) {
        status->size = static_cast<uint64_t>(info.st_size);
        status->isFolder = S_ISDIR(info.st_mode) ? 1 : 0;
        status->modified = static_cast<int64_t>(info.st_mtime);
    }
    return 0;
}

}  // extern "C"

namespace corvex_standin {
namespace ut {

const std::vector<SleepCall>& sleepCalls() { return state().sleeps; }

void setRealSleep(bool on) { state().realSleep = on; }

void installSearchFoldersFunction(SearchFoldersFn fn) { state().folders = fn; }

}  // namespace ut
}  // namespace corvex_standin
