/*
 * Answers queries for the time, a tick counter, the process id and the preferences folder, from
 * the system unless a value has been set to replace it. Each replacement is an optional in one
 * shared state, checked first by its query. Resetting empties them all, which brings the system's
 * answers back.
 */
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "corvex/ut_system.hpp"
#include "corvex_standin/ut.hpp"
#include "corvex_standin/ut_system.hpp"

namespace {

struct SystemState {
    std::optional<double> realtime;
    std::optional<std::uint64_t> perfTic;
    std::optional<std::uint32_t> processId;
    std::optional<std::string> preferences;
    std::string answer;  // the text svGetPreferencesDirectory hands out
};

SystemState& state() {
    static SystemState s;
    return s;
}

// The answer string is left alone, so a folder pointer handed out earlier survives a reset.
void resetSystem() {
    SystemState& s = state();
    s.realtime.reset();
    s.perfTic.reset();
    s.processId.reset();
    s.preferences.reset();
}

// Initialising this constant registers the reset at load time, so resetAll also covers this state.
const bool registered = (corvex_standin::addResetFunction(resetSystem), true);

// Makes folder and its missing parents (mode 0700 for the ones made here).
bool makeFolders(const std::string& folder) {
    // Ends the recursion for a path with nothing in it.
    if (folder.empty()) return false;
    struct stat info;
    if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    const std::string::size_type slash = folder.find_last_of('/');
    // Parents come first: for "/a/b/c" with only "/a" present, the calls recurse to "/a", then
    // make "/a/b" and "/a/b/c". The slash > 0 test stops before the root.
    if (slash != std::string::npos && slash > 0 && !makeFolders(folder.substr(0, slash)))
        return false;
    if (mkdir(folder.c_str(), 0700) == 0) return true;
    // The folder may have appeared since the first check, or a trailing slash may have made the
    // parent call create it; an existing directory counts as success.
    return errno == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

extern "C" {

double utRealtime(void) {
    if (state().realtime) return *state().realtime;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::uint64_t utPERFtic(bool) {
    if (state().perfTic) return *state().perfTic;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds in one integer: 2 s and 5 ns give 2000000005.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

// The first source present wins: the set value, CORVEX_PREFDIR, then a folder under HOME. An empty
// variable is passed over, but an empty set value gives null without trying the others. The
// returned pointer holds until a later successful call replaces the text.
const char* svGetPreferencesDirectory(bool create) {
    SystemState& s = state();
    std::string folder;
    if (s.preferences) {
        folder = *s.preferences;
    } else if (const char* configured = std::getenv("CORVEX_PREFDIR"); configured && *configured) {
        folder = configured;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        folder = std::string(home) + "/.corvex-standin/prefs";
    }
    if (folder.empty()) return nullptr;
    if (create && !makeFolders(folder)) return nullptr;
    s.answer = folder;
    return s.answer.c_str();
}

}  // extern "C"

namespace Vantrell {
namespace System {
std::uint32_t CurrentProcessId() {
    if (state().processId) return *state().processId;
    return static_cast<std::uint32_t>(getpid());
}
}  // namespace System
}  // namespace Vantrell

namespace corvex_standin {
namespace ut {

void setRealtime(double value) { state().realtime = value; }
void setPerfTic(std::uint64_t value) { state().perfTic = value; }
void setProcessId(std::uint32_t id) { state().processId = id; }
void setPreferencesDirectory(const std::string& folder) { state().preferences = folder; }

}  // namespace ut
}  // namespace corvex_standin
