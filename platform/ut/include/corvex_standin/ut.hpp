// Control of the host utility stand-in: fault injection, captured output, the assertion and
// profiler logs. Only stand-ins and tests include this header.
#ifndef CORVEX_STANDIN_UT_HPP
#define CORVEX_STANDIN_UT_HPP

#include <cstddef>
#include <string>
#include <vector>

#include "corvex/KqException.hpp"
#include "corvex/ut.h"
#include "corvex/ut_export.h"

namespace corvex_standin {

// The id of the host error that fn raises, "" when it returns (tests).
template <class Fn>
std::string hostErrorId(Fn fn) {
    try {
        fn();
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        return e.GetIdentifier();
    }
    return "";
}

// Resets every stand-in: registries, logs, scripted answers and fault injection. The test
// main calls it before each test.
UT_EXPORT void resetAll();
// Stand-ins above this one add their own reset here (from a static initialiser).
UT_EXPORT void addResetFunction(void (*reset)());

namespace ut {

UT_EXPORT void reset();

// ---- Allocation
// From the k-th allocation call on (counting from 1 after this call), every call fails;
// k <= 0 switches failures off.
UT_EXPORT void failAllocationsFrom(long k);
// Only the k-th allocation call from now fails.
UT_EXPORT void failAllocationAt(long k);
UT_EXPORT long liveBlocks();       // blocks handed out and not yet freed
UT_EXPORT long allocationCalls();  // utCalloc/utMalloc calls since the last reset

// ---- Print service
// While capturing, printed text goes to the capture buffer instead of standard output.
UT_EXPORT void captureOutput(bool on);
UT_EXPORT const std::string& capturedOutput();
UT_EXPORT void clearCapturedOutput();

// ---- Compact matrix printer
// What the printer reads of an array: installed by the array stand-in, which sits above this
// library. data is the real data block (null when empty), classId the host class id.
struct UT_EXPORT MatrixView {
    std::size_t rows = 0;
    std::size_t columns = 0;
    int classId = 0;
    const void* data = nullptr;
    std::string className;
};
using MatrixViewFn = bool (*)(const cxArray_tag* a, MatrixView* view);  // false: not an array
UT_EXPORT void installMatrixViewFunction(MatrixViewFn fn);
// The text ioPrintMatrixCompact prints for an array.
UT_EXPORT std::string compactMatrixText(const cxArray_tag* a);

// ---- Assertion service
struct UT_EXPORT AssertionRecord {
    std::string text;
    std::string file;
    int line;
    std::string title;
};
enum class AssertionMode { Return, Throw };
// Thrown by the assertion service in Throw mode.
struct UT_EXPORT AssertionRaised {
    AssertionRecord record;
};
UT_EXPORT void setAssertionMode(AssertionMode mode);  // default Return
UT_EXPORT const std::vector<AssertionRecord>& assertions();
UT_EXPORT void clearAssertions();

// ---- Program name (default "qvr")
UT_EXPORT void setProgramName(const char* name);

// ---- Profiler
// The host's function-logging switch (default on).
UT_EXPORT void setFunctionLogging(bool on);
struct UT_EXPORT ProfilerEvent {
    enum Kind { Create, Start, Entry, Exit, Suspend, Destroy } kind;
    const utProfiler* profiler;
    std::string name;  // for Entry and Exit
};
UT_EXPORT const std::vector<ProfilerEvent>& profilerLog();
UT_EXPORT long liveProfilers();

// ---- Message service
// Tables come from static initialisers of loaded libraries, so reset() keeps them.
UT_EXPORT std::size_t registeredMessageTables();
// The ut_mem_add_primary_message_table calls since the last reset, repeated tables included.
UT_EXPORT long messageTableRegistrationCalls();
// Ids that ut_sprintm/ut_vsprintm were asked for and found in no table.
UT_EXPORT const std::vector<unsigned>& unknownMessageIds();

}  // namespace ut
}  // namespace corvex_standin

namespace corvex_standin {
namespace ut {

// ---- Signal thread and stack traces
// What utIsSignalThread answers (default true).
UT_EXPORT void setSignalThread(bool onSignalThread);
struct UT_EXPORT StackTraceCall {
    unsigned mask;
    int skip;
    int flags;
};
// The utDumpStackTrace calls since the last reset.
UT_EXPORT const std::vector<StackTraceCall>& stackTraceCalls();

}  // namespace ut
}  // namespace corvex_standin


namespace corvex_standin {
namespace ut {

// ---- Sleeping and the host path's files
// The svSleep calls since the last reset: (mode, seconds). svSleep waits only after
// setRealSleep(true) (off after a reset).
struct UT_EXPORT SleepCall {
    int mode;
    double seconds;
};
UT_EXPORT const std::vector<SleepCall>& sleepCalls();
UT_EXPORT void setRealSleep(bool on);
// The folders mdFindFirstFileName searches: those of the function installed here (the
// interpreter stand-in installs its host path), none without one. Stays across resets.
using SearchFoldersFn = std::vector<std::string> (*)();
UT_EXPORT void installSearchFoldersFunction(SearchFoldersFn fn);

}  // namespace ut
}  // namespace corvex_standin

#endif
