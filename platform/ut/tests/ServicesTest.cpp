/*
 * Exercises a set of small runtime services: printing, the program name, assertion reports,
 * hashing, profiling, library loading, exception classes and the reset. Several of them leave
 * records in shared state, which the tests read back through cu, such as captured output,
 * assertions and profiler events. Tests that check exact record counts therefore need to start
 * with empty records. resetAll brings back defaults and clears recorded assertions, and also runs
 * functions registered for it.
 */
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "corvex/KqException.hpp"
#include "corvex_standin/ut.hpp"

namespace cu = corvex_standin::ut;

namespace {

TEST(Print, CapturedOutputIsFormattedAndKept) {
    cu::captureOutput(true);
    // Returns the number of characters printed, 5 for "x=42;".
    EXPECT_EQ(utPrintf("%s=%d;", "x", 42), 5);
    utPrintf("%5.2f|%%", 3.14159);
    // The second call's text is appended to the first; its width of 5 pads 3.14 with one space.
    EXPECT_EQ(cu::capturedOutput(), "x=42; 3.14|%");
    cu::clearCapturedOutput();
    EXPECT_EQ(cu::capturedOutput(), "");
    // A long text is not cut by any internal buffer.
    std::string longText(5000, 'a');
    utPrintf("%s", longText.c_str());
    EXPECT_EQ(cu::capturedOutput(), longText);
}

TEST(Print, SNprintfCutsLikeVsnprintf) {
    char buffer[6];
    // The return value is the full length, 4 + 1 + 4 = 9, although six bytes hold only "1234-" and
    // the NUL.
    EXPECT_EQ(utSNprintf(buffer, sizeof buffer, "%d-%s", 1234, "abcd"), 9);
    EXPECT_STREQ(buffer, "1234-");
}

TEST(ProgramName, DefaultsToQvrAndIsSettable) {
    EXPECT_STREQ(utGetProgramName(), "qvr");
    cu::setProgramName("QVR");
    EXPECT_STREQ(utGetProgramName(), "QVR");
    // Null is kept as a value of its own and does not mean the default, which only the reset below
    // brings back.
    cu::setProgramName(nullptr);
    EXPECT_EQ(utGetProgramName(), nullptr);
    corvex_standin::resetAll();
    EXPECT_STREQ(utGetProgramName(), "qvr");
}

TEST(Assertion, RecordsAndReturnsByDefault) {
    utAssertionReport("x > 0", "a.cpp", 12, nullptr);
    // Null text and title are recorded as empty strings, so readers of a record need no null
    // check.
    utAssertionReport(nullptr, nullptr, 0, "Torvanic Assertion");
    ASSERT_EQ(cu::assertions().size(), 2u);
    EXPECT_EQ(cu::assertions()[0].text, "x > 0");
    EXPECT_EQ(cu::assertions()[0].file, "a.cpp");
    EXPECT_EQ(cu::assertions()[0].line, 12);
    EXPECT_EQ(cu::assertions()[0].title, "");
    EXPECT_EQ(cu::assertions()[1].text, "");
    EXPECT_EQ(cu::assertions()[1].title, "Torvanic Assertion");
    cu::clearAssertions();
    EXPECT_TRUE(cu::assertions().empty());
}

TEST(Assertion, ThrowModeRaisesAfterRecording) {
    cu::setAssertionMode(cu::AssertionMode::Throw);
    try {
        utAssertionReport("n == 1", "b.cpp", 7, " Forced Assertion: ");
        FAIL() << "no throw";
    } catch (const cu::AssertionRaised& raised) {
        EXPECT_EQ(raised.record.text, "n == 1");
        EXPECT_EQ(raised.record.line, 7);
        EXPECT_EQ(raised.record.title, " Forced Assertion: ");
    }
    // The record is stored before the throw, so it is there even though the call never returned.
    EXPECT_EQ(cu::assertions().size(), 1u);
    corvex_standin::resetAll();
    utAssertionReport("back to return", "c.cpp", 1, nullptr);  // must not throw
    // One record again, not two: the reset dropped the earlier one as well as the throw mode.
    EXPECT_EQ(cu::assertions().size(), 1u);
}

TEST(Hash, IsZlibCrc32AndChunkIndependent) {
    const char text[] = "The quick brown fox jumps over the lazy dog";
    const size_t n = std::strlen(text);
    const uint32_t expected =
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text), n));
    EXPECT_EQ(expected, 0x414FA339u);  // the published CRC-32 of this sentence
    EXPECT_EQ(ut_hash_n_bytes(0, text, n), expected);
    // Feeds the hash of the first part in as the seed for the second. The text has 43 bytes, so
    // the cuts run 0, 7, up to 42, including an empty first part.
    for (size_t cut = 0; cut <= n; cut += 7)
        EXPECT_EQ(ut_hash_n_bytes(ut_hash_n_bytes(0, text, cut), text + cut, n - cut), expected)
            << "cut at " << cut;
    uint32_t bytewise = 0;
    for (size_t k = 0; k < n; ++k) bytewise = ut_hash_byte(bytewise, text[k]);
    EXPECT_EQ(bytewise, expected);
    EXPECT_EQ(ut_hash_string(0, text), expected);
    // With no bytes to hash the seed comes back unchanged and the pointer may be null.
    EXPECT_EQ(ut_hash_n_bytes(17, nullptr, 0), 17u);
    // Bytes above 127 hash as unsigned bytes, whichever way they are passed.
    const char high[] = "\xE9\xFF";
    // -23 and 0xE9 are the same byte (256 - 23 = 233), so the sign of the argument must not affect
    // the hash.
    EXPECT_EQ(ut_hash_byte(ut_hash_byte(0, -23), 255), ut_hash_n_bytes(0, high, 2));
}

// An entry or exit is logged only between start and suspend and while function logging is switched
// on.
TEST(Profiler, LogsInOrderOnlyWhileLogging) {
    utProfiler* p = utProfilerCreate();
    EXPECT_EQ(cu::liveProfilers(), 1);
    EXPECT_FALSE(utProfilerIsLogging(p));
    utProfilerLogEntry(p, "before start");  // not logged
    utProfilerStart(p);
    EXPECT_TRUE(utProfilerIsLogging(p));
    utProfilerLogEntry(p, "f");
    utProfilerLogEntry(p, "g");
    utProfilerLogExit(p, "g");
    // This switch hides events without stopping the profiler: once it is back on, the exit of f is
    // logged without another start.
    cu::setFunctionLogging(false);
    EXPECT_FALSE(utProfilerIsLogging(p));
    utProfilerLogExit(p, "hidden");
    cu::setFunctionLogging(true);
    utProfilerLogExit(p, "f");
    EXPECT_EQ(utProfilerSuspend(p), static_cast<void*>(p));
    EXPECT_FALSE(utProfilerIsLogging(p));
    utProfilerLogEntry(p, "suspended");
    utProfilerDestroy(p);
    EXPECT_EQ(cu::liveProfilers(), 0);

    using E = cu::ProfilerEvent;
    // The names "before start", "hidden" and "suspended" must be absent, while creation, start,
    // suspension and destruction have events of their own with an empty name.
    const std::vector<std::pair<E::Kind, std::string>> expected = {
        {E::Create, ""}, {E::Start, ""}, {E::Entry, "f"},     {E::Entry, "g"},
        {E::Exit, "g"},  {E::Exit, "f"}, {E::Suspend, ""}, {E::Destroy, ""}};
    // Stops the test on a wrong size, so the loop cannot index past the end of the log.
    ASSERT_EQ(cu::profilerLog().size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(cu::profilerLog()[k].kind, expected[k].first) << k;
        EXPECT_EQ(cu::profilerLog()[k].name, expected[k].second) << k;
        // The profiler is already destroyed; its pointer is only compared here, not followed.
        EXPECT_EQ(cu::profilerLog()[k].profiler, p) << k;
    }
}

TEST(Library, LoadsARealModuleAndFindsItsFunction) {
    // Starts at -1 so that the 0 checked below must have been written by the call.
    int err = -1;
    void* library = utLoadLibrary(UT_TEST_MODULE, &err);
    ASSERT_NE(library, nullptr) << utLibraryError();
    EXPECT_EQ(err, 0);
    auto add = reinterpret_cast<int (*)(int, int)>(
        utFindSymbolInLibrary(library, "ut_test_module_add"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 40), 42);
    EXPECT_EQ(utFindSymbolInLibrary(library, "no_such_symbol"), nullptr);
    EXPECT_STRNE(utLibraryError(), "");
    // add points into the module and must not be called from here on.
    utUnloadLibrary(library);
    utUnloadLibrary(nullptr);
    EXPECT_EQ(utFindSymbolInLibrary(nullptr, "ut_test_module_add"), nullptr);
}

TEST(Library, MissingLibraryReportsTheError) {
    // Needs the error text to be empty at the start, so no earlier failed lookup may leave its
    // message behind.
    EXPECT_STREQ(utLibraryError(), "");
    int err = 0;
    EXPECT_EQ(utLoadLibrary("/nonexistent/libnothing.so", &err), nullptr);
    EXPECT_NE(err, 0);
    EXPECT_NE(std::string(utLibraryError()).find("libnothing.so"), std::string::npos)
        << utLibraryError();
    EXPECT_EQ(utLoadLibrary(nullptr, nullptr), nullptr);
}

TEST(Envelope, CopiesAndCausesWithoutStack) {
    using Vantrell::KqException::KqExceptionEnvelope;
    KqExceptionEnvelope a("A:id", "a", nullptr, true);
    KqExceptionEnvelope c("C:id", "c", nullptr, true);
    // Builds a chain two deep, top caused by a caused by c; the null cause adds nothing, so each
    // level has exactly one.
    a.AddCause(&c);
    a.AddCause(nullptr);
    KqExceptionEnvelope top("T:id", "top", nullptr, true);
    top.AddCause(&a);
    // Copying and assigning must both carry the nested causes along, not just the first level.
    KqExceptionEnvelope copy = top;
    KqExceptionEnvelope assigned("x", "y", nullptr, true);
    assigned = copy;
    for (const KqExceptionEnvelope* e : {&top, &copy, &assigned}) {
        ASSERT_EQ(e->GetCauses().size(), 1u);
        EXPECT_EQ(e->GetCauses()[0].GetIdentifier(), "A:id");
        ASSERT_EQ(e->GetCauses()[0].GetCauses().size(), 1u);
        EXPECT_EQ(e->GetCauses()[0].GetCauses()[0].GetMessage(), "c");
    }
}

TEST(ErrorClasses, KeepCopiesOfTheirTexts) {
    std::string id = "pmc:cx:X", text = "t";
    ErrorIdException e(id.c_str(), text.c_str());
    // Changing the source strings after construction would show through if the exception had kept
    // only their pointers.
    id = "changed";
    text = "changed";
    EXPECT_STREQ(e.getId(), "pmc:cx:X");
    EXPECT_STREQ(e.getMessage(), "t");
    const Exception& base = e;
    EXPECT_STREQ(base.getMessage(), "t");
    // Null texts read back as empty strings.
    ErrorIdException empty(nullptr, nullptr);
    EXPECT_STREQ(empty.getId(), "");
    EXPECT_STREQ(empty.getMessage(), "");
}

TEST(Reset, CallsRegisteredFunctionsOnce) {
    static int calls;
    // The static keeps its value when the test is repeated in one process, so it is set back by
    // hand. Being static, it can be used by the lambda without a capture.
    calls = 0;
    auto count = [] { ++calls; };
    corvex_standin::addResetFunction(count);
    corvex_standin::addResetFunction(count);
    corvex_standin::resetAll();
    EXPECT_EQ(calls, 1);
}

}  // namespace
