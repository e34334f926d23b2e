/*
 * Checks which events a profiler causes in the host's log, and in what order. Each test creates a
 * profiler, takes its handle from the first log record, drives it directly or through scoped
 * entries, and compares the records for that handle with an expected list. The log, the count of
 * live profilers and the function logging switch are shared state outside the profiler. The handle
 * must be fetched while the profiler under test owns the first record.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "coreutil/Profiler.hpp"
#include "corvex_standin/ut.hpp"

namespace {

using Event = corvex_standin::ut::ProfilerEvent;

// The log as "kind" or "kind:name" texts, for the profiler handle given.
std::vector<std::string> events(const void* handle) {
    // Indexed by the event's kind, so the order must match the numbering of the kinds in
    // ProfilerEvent.
    static const char* const kinds[] = {"create", "start", "entry", "exit", "suspend", "destroy"};
    std::vector<std::string> out;
    for (const Event& e : corvex_standin::ut::profilerLog()) {
        if (e.profiler != handle) continue;
        std::string text = kinds[e.kind];
        // Only entry and exit records carry a function name into the text, as in "entry:outer".
        if (e.kind == Event::Entry || e.kind == Event::Exit) text += ":" + e.name;
        out.push_back(text);
    }
    return out;
}

// Returns null for an empty log, which the first test checks before using the handle.
const void* handleOfFirstProfiler() {
    const auto& log = corvex_standin::ut::profilerLog();
    return log.empty() ? nullptr : log.front().profiler;
}

void throwsInside(pmu::Profiler& p) {
    // The destructor of this object runs while the exception unwinds, and that is what logs
    // "exit:f" before "exit:outer".
    pmu::ProfilerEntry entry(p, "f");
    throw std::runtime_error("boom");
}

TEST(Profiler, CreateStartsAndDeleteSuspendsAndDestroys) {
    pmu::Profiler* p = pmu::Profiler::create();
    const void* handle = handleOfFirstProfiler();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(events(handle), (std::vector<std::string>{"create", "start"}));
    EXPECT_EQ(corvex_standin::ut::liveProfilers(), 1);
    delete p;
    EXPECT_EQ(events(handle),
              (std::vector<std::string>{"create", "start", "suspend", "destroy"}));
    EXPECT_EQ(corvex_standin::ut::liveProfilers(), 0);
}

TEST(Profiler, EntryLogsExitWhenAnExceptionUnwinds) {
    pmu::Profiler* p = pmu::Profiler::create();
    const void* handle = handleOfFirstProfiler();
    {
        pmu::ProfilerEntry outer(*p, "outer");
        EXPECT_THROW(throwsInside(*p), std::runtime_error);
    }
    EXPECT_EQ(events(handle), (std::vector<std::string>{"create", "start", "entry:outer", "entry:f",
                                                        "exit:f", "exit:outer"}));
    delete p;
}

TEST(Profiler, NothingLoggedWhileFunctionLoggingIsOff) {
    pmu::Profiler* p = pmu::Profiler::create();
    const void* handle = handleOfFirstProfiler();
    corvex_standin::ut::setFunctionLogging(false);
    { pmu::ProfilerEntry entry(*p, "quiet"); }
    p->logFunctionEntry("g");
    // Switching logging back on before the exit call shows that the setting is consulted per call:
    // "exit:g" appears although its entry was dropped. It also restores the setting for later
    // tests.
    corvex_standin::ut::setFunctionLogging(true);
    p->logFunctionExit("g");
    EXPECT_EQ(events(handle), (std::vector<std::string>{"create", "start", "exit:g"}));
    delete p;
}

TEST(Profiler, SuspendReturnsTheHostHandleAndStopsLogging) {
    pmu::Profiler* p = pmu::Profiler::create();
    const void* handle = handleOfFirstProfiler();
    EXPECT_EQ(p->suspendLogging(), handle);
    // Must leave no record, as logging has been suspended by now.
    p->logFunctionEntry("late");
    EXPECT_EQ(events(handle), (std::vector<std::string>{"create", "start", "suspend"}));
    // A suspended profiler still has to be destroyed on delete, which the live count confirms.
    delete p;
    EXPECT_EQ(corvex_standin::ut::liveProfilers(), 0);
}

}  // namespace
