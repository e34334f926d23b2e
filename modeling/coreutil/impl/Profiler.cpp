/*
 * Wraps a host profiler handle: create() makes and starts it, the destructor suspends and then
 * destroys it, and ProfilerEntry logs an entry when constructed and the matching exit when its
 * scope ends.
 */
#include "coreutil/Profiler.hpp"

#include "corvex/ut.h"

namespace pmu {

Profiler::Profiler(utProfiler* host) : mHost(host) {}

Profiler* Profiler::create() {
    utProfiler* host = utProfilerCreate();
    utProfilerStart(host);
    try {
        return new Profiler(host);
    } catch (...) {
        // When new throws, no Profiler owns the handle yet, so it is destroyed here.
        utProfilerDestroy(host);
        throw;
    }
}

Profiler::~Profiler() {
    utProfilerSuspend(mHost);
    utProfilerDestroy(mHost);
}

void Profiler::logFunctionEntry(char const* name) {
    if (utProfilerIsLogging(mHost)) utProfilerLogEntry(mHost, name);
}

void Profiler::logFunctionExit(char const* name) {
    if (utProfilerIsLogging(mHost)) utProfilerLogExit(mHost, name);
}

void* Profiler::suspendLogging() { return utProfilerSuspend(mHost); }

ProfilerEntry::ProfilerEntry(Profiler& profiler, char const* name)
    : mProfiler(profiler), mName(name) {
    mProfiler.logFunctionEntry(mName);
}

ProfilerEntry::~ProfilerEntry() { mProfiler.logFunctionExit(mName); }

}  // namespace pmu
