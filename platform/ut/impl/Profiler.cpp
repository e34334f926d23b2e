/*
 * Records profiler activity as a list of events instead of measuring anything. Each profiler
 * carries its own started and suspended flags, while the shared state holds the event log, the set
 * of live profilers and a global switch for function logging. Entry and exit events pass through
 * one test of those flags; create, start, suspend and destroy are logged regardless of the switch.
 */
#include <set>
#include <vector>

#include "UtInternal.hpp"
#include "corvex_standin/ut.hpp"

struct utProfiler {
    bool started = false;
    bool suspended = false;
};

namespace {

using corvex_standin::ut::ProfilerEvent;

struct ProfilerState {
    bool functionLogging = true;
    std::vector<ProfilerEvent> log;
    std::set<const utProfiler*> live;
};

ProfilerState& state() {
    // Never destroyed: static destructors of other libraries may still call in at exit.
    static ProfilerState* s = new ProfilerState;
    return *s;
}

// A null name is stored as "". The profiler pointer stays in the log after destruction, where it
// serves as an identity and must not be dereferenced.
void logEvent(ProfilerEvent::Kind kind, const utProfiler* profiler, const char* name = nullptr) {
    state().log.push_back(ProfilerEvent{kind, profiler, name ? name : ""});
}

}  // namespace

extern "C" {

utProfiler* utProfilerCreate(void) {
    utProfiler* profiler = new utProfiler;
    state().live.insert(profiler);
    logEvent(ProfilerEvent::Create, profiler);
    return profiler;
}

void utProfilerDestroy(utProfiler* profiler) {
    if (!profiler) return;
    logEvent(ProfilerEvent::Destroy, profiler);
    // Erasing a profiler that a reset already dropped from the set does nothing, so it can still
    // be destroyed afterwards.
    state().live.erase(profiler);
    delete profiler;
}

void utProfilerStart(utProfiler* profiler) {
    if (!profiler) return;
    profiler->started = true;
    // Starting again is what ends a suspension.
    profiler->suspended = false;
    logEvent(ProfilerEvent::Start, profiler);
}

// Accepts null, which counts as not logging, so the entry and exit calls need no null check of
// their own.
int utProfilerIsLogging(const utProfiler* profiler) {
    return profiler && profiler->started && !profiler->suspended && state().functionLogging;
}

void utProfilerLogEntry(utProfiler* profiler, const char* name) {
    if (utProfilerIsLogging(profiler)) logEvent(ProfilerEvent::Entry, profiler, name);
}

void utProfilerLogExit(utProfiler* profiler, const char* name) {
    if (utProfilerIsLogging(profiler)) logEvent(ProfilerEvent::Exit, profiler, name);
}

void* utProfilerSuspend(utProfiler* profiler) {
    if (!profiler) return nullptr;
    profiler->suspended = true;
    logEvent(ProfilerEvent::Suspend, profiler);
    return profiler;
}

}  // extern "C"

namespace corvex_standin {
namespace ut {

void setFunctionLogging(bool on) { state().functionLogging = on; }
const std::vector<ProfilerEvent>& profilerLog() { return state().log; }
long liveProfilers() { return static_cast<long>(state().live.size()); }

namespace detail {
// Profilers still held by callers stay valid; they are only no longer counted.
void resetProfiler() {
    state().functionLogging = true;
    state().log.clear();
    state().live.clear();
}
}  // namespace detail

}  // namespace ut
}  // namespace corvex_standin
