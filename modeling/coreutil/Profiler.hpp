// Function-entry and exit logging through the host profiler.
#ifndef PMU_PROFILER_HPP
#define PMU_PROFILER_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/CoreUtilExport.hpp"

struct utProfiler;

namespace pmu {

class COREUTIL_EXPORT Profiler : public AllocatorBase {
public:
    // A new profiler over a new host profiler, already logging. The caller owns it.
    static Profiler* create();
    // Suspends logging and destroys the host profiler.
    virtual ~Profiler();

    // Both log only while the host's function logging is on.
    void logFunctionEntry(char const* name);
    void logFunctionExit(char const* name);
    // Stops logging; returns the host profiler handle, still owned by this profiler.
    void* suspendLogging();

    Profiler(Profiler const&) = delete;
    Profiler& operator=(Profiler const&) = delete;

private:
    explicit Profiler(utProfiler* host);

    utProfiler* mHost;
};

// Logs entry on construction and exit on destruction, also when an exception unwinds. The
// name is not copied: it must outlive the entry.
class COREUTIL_EXPORT ProfilerEntry {
public:
    ProfilerEntry(Profiler& profiler, char const* name);
    ~ProfilerEntry();

    ProfilerEntry(ProfilerEntry const&) = delete;
    ProfilerEntry& operator=(ProfilerEntry const&) = delete;

private:
    Profiler& mProfiler;
    char const* mName;
};

}  // namespace pmu

#endif
