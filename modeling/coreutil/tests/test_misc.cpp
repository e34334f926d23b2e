// Strings and text helpers, the C services, string tables, locations and debug streams.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <cstring>
#include <string>
#include <vector>

#include "corvex_standin/ut.hpp"
#include "coreutil/DebugStreamManager.hpp"
#include "coreutil/Location.hpp"
#include "coreutil/String.hpp"
#include "coreutil/StringTable.hpp"
#include "coreutil/StringUtil.hpp"
#include "coreutil/pmu.h"

namespace ut = corvex_standin::ut;

namespace {

// Builds a path from the running test's name and the process id, so two tests, or two test
// processes at once, do not touch each other's files. Process 42 asking for "other" in
// MapsNamesToStreams gets "coreutil_MapsNamesToStreams_42_other" in the temp directory. It must be
// called from inside a running test, because current_test_info() is null otherwise.
std::string uniquePath(const std::string& leaf) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return ::testing::TempDir() + "coreutil_" + info->name() + "_" + std::to_string(getpid()) +
           "_" + leaf;
}

// A file that cannot be opened yields "" just like an empty one, since the iterators are then at
// the end from the start.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST(String, NullAndWideConstruction) {
    // The casts choose between the narrow and the wide constructor; both treat null as the empty
    // text.
    EXPECT_EQ(pmu::string(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(pmu::string(static_cast<const wchar_t*>(nullptr)), "");
    // Code points below 256 keep their byte, the rest become '?'.
    EXPECT_EQ(pmu::string(L"a\u00e9\u00ff\u0100\u4e2dz"), "a\xe9\xff??z");
}

TEST(String, OrdersByteWiseAsUnsignedChars) {
    // Listed in strictly ascending order, so comparing indexes predicts both operators for every
    // pair. "\x7f" before "\x80" is the telling pair: as a signed char 0x80 would be -128 and sort
    // first. "ab" before "abc" covers a prefix.
    const std::vector<pmu::string> ascending = {"", "ab", "abc", "b", "\x7f", "\x80", "\xff"};
    for (size_t i = 0; i < ascending.size(); ++i)
        for (size_t j = 0; j < ascending.size(); ++j) {
            SCOPED_TRACE(::testing::Message() << i << " vs " << j);
            EXPECT_EQ(ascending[i] < ascending[j], i < j);
            EXPECT_EQ(ascending[i] == ascending[j], i == j);
        }
    EXPECT_EQ(pmu::string("ab").compare("ab"), 0);
    EXPECT_NE(pmu::string("ab").compare("aB"), 0);
}

TEST(StringUtil, LowerAndFill) {
    EXPECT_EQ(pmu::lower("AbC_1"), "abc_1");
    // '@' and '[' sit directly before 'A' and after 'Z' in ASCII, so a range test that is off by
    // one would change them.
    EXPECT_EQ(pmu::lower("XYZ@[\xc4"), "xyz@[\xc4");  // only A-Z change

    struct FillCase {
        const char* text;
        size_t size;
        const char* expected;
        bool fitted;
    };
    // The size counts the terminating NUL. "abc" therefore fits exactly into 4, while "abcd" is
    // cut to "abc" and reported as not fitting. With size 1 there is room for the NUL alone, so
    // only the empty text fits.
    const FillCase cases[] = {{"hello", 4, "hel", false}, {"hi", 4, "hi", true},
                              {"abc", 4, "abc", true},    {"abcd", 4, "abc", false},
                              {"abc", 1, "", false},      {"", 1, "", true}};
    for (const FillCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.text << " into " << c.size);
        char buffer[8];
        // Prefilling with '#' makes a stray write visible. The largest size used is 4, so
        // buffer[c.size] stays inside the 8 bytes.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(pmu::fill(c.text, buffer, c.size), c.fitted);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(buffer[c.size], '#');  // nothing past the given size
    }
    // With size 0 not even a terminator may be written, so a single char is enough to detect a
    // write.
    char untouched = '#';
    EXPECT_FALSE(pmu::fill("x", &untouched, 0));
    EXPECT_EQ(untouched, '#');
}

TEST(CServices, SnprintfCutsAndReportsTheFullLength) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    // "12345" needs five characters, and 5 is returned although only "123" and the NUL fit into
    // the four bytes.
    EXPECT_EQ(pmu_snprintf(buffer, 4, "%d", 12345), 5);
    EXPECT_STREQ(buffer, "123");
    EXPECT_EQ(buffer[4], '#');
    // A null buffer with size 0 asks for the length alone, which lets a caller measure before
    // allocating.
    EXPECT_EQ(pmu_snprintf(nullptr, 0, "%s", "abc"), 3);
}

TEST(CServices, PrintGoesThroughTheHostPrintService) {
    // Capturing must be on before the print. The collected text is still readable after it is
    // switched off. The return value 6 counts the characters of "x=3 y\n", the newline included.
    ut::captureOutput(true);
    EXPECT_EQ(pmu_printf("x=%d %s\n", 3, "y"), 6);
    ut::captureOutput(false);
    EXPECT_EQ(ut::capturedOutput(), "x=3 y\n");
}

TEST(CServices, Numbers) {
    EXPECT_EQ(pmu_get_eps(), 2.220446049250313e-16);
    // Half of epsilon lies midway between 1.0 and the next double, and rounding to even brings the
    // sum back to 1.0. Adding the whole epsilon reaches that next double.
    EXPECT_EQ(1.0 + pmu_get_eps() / 2, 1.0);
    EXPECT_NE(1.0 + pmu_get_eps(), 1.0);
    EXPECT_TRUE(std::isinf(pmu_get_inf()));
    EXPECT_GT(pmu_get_inf(), 0);
    EXPECT_TRUE(pmu_is_nan(std::nan("")));
    EXPECT_FALSE(pmu_is_nan(pmu_get_inf()));
    EXPECT_FALSE(pmu_is_nan(0.0));
}

TEST(CServices, AssertionIsReportedAndReturns) {
    pmu_assertion("c", "f", 7);
    // Fatal on a wrong count, because the lines below index element 0.
    ASSERT_EQ(ut::assertions().size(), 1u);
    EXPECT_EQ(ut::assertions()[0].text, "c");
    EXPECT_EQ(ut::assertions()[0].file, "f");
    EXPECT_EQ(ut::assertions()[0].line, 7);
    EXPECT_EQ(ut::assertions()[0].title, "");
    ut::clearAssertions();

    // A host that raises on assertions is not masked.
    ut::setAssertionMode(ut::AssertionMode::Throw);
    // The exception has to travel through pmu_assertion to its caller, so nothing in between may
    // swallow it.
    EXPECT_THROW(pmu_assertion("network_engine:eval:InvalidOutputSize", "g", 1),
                 ut::AssertionRaised);
    // The mode outlives this test unless it is put back, and later tests expect assertions to be
    // recorded and to return.
    ut::setAssertionMode(ut::AssertionMode::Return);
    ut::clearAssertions();
}

// Texts longer than a block, empty ones and ones with NULs inside keep their characters up to
// the first NUL, each ended by one, while many more are added around them.
TEST(StringTable, LongEmptyAndEmbeddedNulTextsKeepTheirCharacters) {
    pmu::StringTable table;
    std::string const long_text(100000, 'y');
    // Pairs each returned pointer with the text it must still show. The comparison waits until all
    // additions are done, so storage that moved while the table grew would be noticed.
    std::vector<std::pair<const char*, std::string>> kept;
    for (int k = 0; k < 300; ++k) {
        // The test for 50 comes first, so k = 0, 50, 100 and so on give the long text. Other
        // multiples of 7 give the empty text, and the rest give k equal letters: k = 27 yields 27
        // times 'b', as 27 % 26 is 1.
        std::string text = k % 50 == 0 ? long_text : k % 7 == 0 ? std::string() : std::string(k, 'a' + k % 26);
        kept.emplace_back(table.addString(pmu::string(text.c_str(), text.size())), text);
    }
    pmu::string const withNul("ab\0cd", 5);
    const char* nul = table.addString(withNul);
    for (auto const& [p, text] : kept) ASSERT_STREQ(p, text.c_str());
    EXPECT_STREQ(nul, "ab");
    // EXPECT_STREQ stops at the first NUL. Comparing six bytes also covers "cd" behind it and the
    // terminator after the full five-character text.
    EXPECT_EQ(std::memcmp(nul, "ab\0cd\0", 6), 0);
}

TEST(StringTable, KeepsDistinctStableCopies) {
    // Baseline for the last check. The inner block destroys the table and the local containers
    // first, so a block still counted afterwards was not released.
    long before = ut::liveBlocks();
    {
        pmu::StringTable table;
        pmu::string source("a");
        const char* first = table.addString(source);
        const char* second = table.addString(source);
        // Equal texts are not shared: each call hands out its own copy.
        EXPECT_NE(first, second);
        // Changing the source shows that the table does not point into the caller's string.
        source = "changed";
        EXPECT_STREQ(first, "a");
        EXPECT_STREQ(second, "a");

        // Short texts live inside the element and long ones on the heap: both must stay put.
        std::vector<const char*> pointers;
        std::vector<std::string> texts;
        for (int k = 0; k < 2000; ++k) {
            // The padding runs from 0 to 39 characters, so k = 39 gives 41 characters and k = 40
            // only two. Short and long texts thus alternate while the table grows.
            texts.push_back(std::to_string(k) + std::string(k % 40, 'x'));
            pointers.push_back(table.addString(texts.back()));
        }
        for (size_t k = 0; k < texts.size(); ++k) ASSERT_STREQ(pointers[k], texts[k].c_str());
        EXPECT_STREQ(first, "a");
        EXPECT_GT(ut::liveBlocks(), before);
    }
    EXPECT_EQ(ut::liveBlocks(), before);
}

// Its output differs from the default text, so a call through the hook can be told apart: ("f",
// 12) gives "[f@12]" instead of "f:12".
pmu::string bracketed(const pmu::Location& l) {
    return "[" + l.file() + "@" + std::to_string(l.line()) + "]";
}
pmu::string plain(const pmu::Location& l) { return l.file() + ":" + std::to_string(l.line()); }

// The hook is process-wide and cannot be unset, so one test covers default and replacement
// and leaves a hook equal to the default behind.
TEST(Location, DefaultTextAndHooks) {
    EXPECT_EQ(pmu::Location("f", 12).toString(), "f:12");
    EXPECT_EQ(pmu::Location("f", 0).toString(), "f:0");
    // 4294967296 is 2 to the power of 32, which a 32-bit line number would turn into 0.
    EXPECT_EQ(pmu::Location("dir/a.ssc", 4294967296ul).toString(), "dir/a.ssc:4294967296");
    EXPECT_EQ(pmu::Location("f", 3).file(), "f");
    EXPECT_EQ(pmu::Location("f", 3).line(), 3u);

    // Null is refused and leaves the current formatting in place.
    EXPECT_FALSE(pmu::Location::registerToStringFcn(nullptr));
    EXPECT_EQ(pmu::Location("f", 12).toString(), "f:12");
    EXPECT_TRUE(pmu::Location::registerToStringFcn(&bracketed));
    EXPECT_EQ(pmu::Location("f", 12).toString(), "[f@12]");
    EXPECT_TRUE(pmu::Location::registerToStringFcn(&plain));  // the last registration wins
    EXPECT_EQ(pmu::Location("g", 1).toString(), "g:1");
}

TEST(DebugStreamManager, MapsNamesToStreams) {
    // One manager serves the whole process, so mappings survive a test. The names here carry their
    // own prefix, and the mapped ones are removed again.
    pmu::DebugStreamManager* manager = pmu::DebugStreamManager::get();
    ASSERT_EQ(manager, pmu::DebugStreamManager::get());
    // Every unmapped name gets this same stream object, so later checks recognise "not mapped" by
    // comparing addresses.
    std::ostream& inactive = manager->getStream("dsm-never-added");
    EXPECT_FALSE(inactive.good());  // writes are dropped

    const std::string other = uniquePath("other");
    EXPECT_FALSE(manager->addStream("", "x"));
    // An empty file name maps the name to standard output, whereas an empty stream name is
    // refused.
    EXPECT_TRUE(manager->addStream("dsm-s", ""));
    EXPECT_EQ(&manager->getStream("dsm-s"), &std::cout);
    // Answers true although nothing changes. The file must not even be created, which the
    // fileExists check below confirms.
    EXPECT_TRUE(manager->addStream("dsm-s", other.c_str()));  // already mapped: unchanged
    EXPECT_EQ(&manager->getStream("dsm-s"), &std::cout);
    EXPECT_FALSE(fileExists(other));
    // A file that cannot be opened leaves the name unmapped, so looking it up gives the inactive
    // stream.
    EXPECT_FALSE(manager->addStream("dsm-t", "/nonexistent/dir/f"));
    EXPECT_EQ(&manager->getStream("dsm-t"), &inactive);

    manager->removeStream("dsm-unknown");
    EXPECT_EQ(&manager->getStream("dsm-s"), &std::cout);

    // Removing a standard-output entry leaves standard output open and usable.
    manager->removeStream("dsm-s");
    EXPECT_EQ(&manager->getStream("dsm-s"), &inactive);
    // fcntl returns -1 for a closed descriptor, so this checks the descriptor itself, beyond the
    // state of std::cout.
    EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);
    EXPECT_TRUE(std::cout.good());
    EXPECT_NE(std::cout.rdbuf(), nullptr);
}

TEST(DebugStreamManager, FileStreamTruncatesAndIsWrittenOnRemoval) {
    pmu::DebugStreamManager* manager = pmu::DebugStreamManager::get();
    const std::string path = uniquePath("debug.log");
    {
        // The inner block closes this stream, so the old content is in the file before addStream
        // opens it.
        std::ofstream old(path);
        old << "old content that must go\n";
    }
    ASSERT_TRUE(manager->addStream("dsm-file", path.c_str()));
    EXPECT_EQ(readFile(path), "");  // truncated at once
    // This reference is valid only until removeStream deletes the stream, so it is not used after
    // that call.
    std::ostream& stream = manager->getStream("dsm-file");
    stream << "line " << 1 << "\n";
    EXPECT_TRUE(stream.good());
    EXPECT_TRUE(manager->addStream("dsm-file", ""));  // still the file, not stdout
    EXPECT_EQ(&manager->getStream("dsm-file"), &stream);
    manager->removeStream("dsm-file");  // deleting the stream flushes and closes it
    EXPECT_EQ(readFile(path), "line 1\n");

    // The name is free again and a new stream truncates the file once more.
    ASSERT_TRUE(manager->addStream("dsm-file", path.c_str()));
    EXPECT_EQ(readFile(path), "");
    manager->removeStream("dsm-file");
    std::remove(path.c_str());
}

}  // namespace
