/*
 * Loads test libraries through the host and checks what comes back: the shape of the table, the
 * outputs and errors of rows, the hooks after a call and the reasons given for a refusal. The
 * HostTest fixture opens cxe_testmod anew for each of its tests, while the lifecycle and refusal
 * tests make their own host because loading itself is under test there. Several tests compare the
 * number of live arrays before and after a call, so arrays the test makes for itself must exist
 * before the first count is taken.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "corvex/cxe.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxe.hpp"
#include "corvex_standin/ut.hpp"

namespace cxe = corvex_standin::cxe;
using Outcome = cxe::CallResult::Outcome;

namespace {

// Row numbers of the test module, in table order.
enum Row { DoubleInput, RaiseHostError, ThrowForeign, FillSlots, RaiseWithCause };

// Destroys its array at the end of the scope, so a failed ASSERT, which returns early, leaks
// nothing. It must not be copied, as both copies would destroy the same array.
struct Persistent {
    cxArray* a;
    explicit Persistent(cxArray* array) : a(array) {}
    ~Persistent() { cxDestroyArray(a); }
};

// Builds a 1-by-n real array that the caller must destroy; {1.0, -2.5, 3.0} gives three elements
// in that order.
cxArray* rowVector(std::initializer_list<double> values) {
    cxArray* a = cxCreateDoubleMatrix(1, values.size(), cxREAL);
    std::size_t i = 0;
    for (double v : values) cxGetPr(a)[i++] = v;
    return a;
}

// A null array gives an empty string, so a missing field shows up as a failed comparison and not
// as a crash. Each character is narrowed to char, which is enough for the ASCII text compared
// here.
std::string textOf(const cxArray* a) {
    std::string text;
    for (std::size_t i = 0; a && i < cxGetNumberOfElements(a); ++i)
        text += static_cast<char>(cxGetChars(a)[i]);
    return text;
}

class HostTest : public ::testing::Test {
protected:
    // If the load throws, gtest fails the test without running its body, so the tests can rely on
    // a loaded host.
    void SetUp() override { host.load(CXE_TESTMOD_PATH, "cxe_testmod"); }
    cxe::Host host;
};

}  // namespace

// Host and library are built apart and share only this memory layout, so a field that is moved,
// resized or added would make the host misread the table. The offsets are measured by address on a
// real object.
TEST(KqFcnTableLayout, IsTheHostRecord) {
    KqFcnTable record{};
    const char* base = reinterpret_cast<const char*>(&record);
    EXPECT_EQ(sizeof(KqFcnTable), 32u);
    EXPECT_EQ(alignof(KqFcnTable), 8u);
    EXPECT_EQ(reinterpret_cast<const char*>(&record.rows) - base, 0);
    EXPECT_EQ(reinterpret_cast<const char*>(&record.word1) - base, 8);
    EXPECT_EQ(reinterpret_cast<const char*>(&record.word2) - base, 16);
    EXPECT_EQ(reinterpret_cast<const char*>(&record.count) - base, 24);
}

// The module passes 0x1234 and five functions to the table macro, so the count is 5 and rows[5],
// one past the last row, is the null terminator.
TEST_F(HostTest, TableOfTheMacroHasRowsWordsAndTerminator) {
    const KqFcnTable& table = host.table();
    EXPECT_EQ(table.count, 5u);
    EXPECT_EQ(host.rowCount(), 5u);
    EXPECT_EQ(table.word1, 0x1234u);
    // The test and the library are separate binaries, so both must see the same
    // CXE_TABLE_BUILD_TIME. The value has to fit the low 32 bits.
    EXPECT_EQ(table.word2, static_cast<uint64_t>(CXE_TABLE_BUILD_TIME));
    EXPECT_GT(table.word2, 0u);
    EXPECT_EQ(table.word2 >> 32, 0u);
    EXPECT_EQ(table.rows[5], nullptr);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NE(table.rows[i], nullptr) << i;
}

TEST_F(HostTest, RowsAreBoundByPosition) {
    Persistent input(rowVector({1.0, -2.5, 3.0}));
    cxe::CallResult doubled = host.call(DoubleInput, 1, {input.a});
    // Both texts are streamed because the outcome decides which of them is filled; the other adds
    // nothing.
    ASSERT_TRUE(doubled.ok()) << doubled.error().message << doubled.foreign();
    ASSERT_EQ(doubled.outputCount(), 1u);
    const cxArray* out = doubled.output(0);
    ASSERT_EQ(cxGetNumberOfElements(out), 3u);
    EXPECT_EQ(cxGetPr(out)[0], 2.0);
    EXPECT_EQ(cxGetPr(out)[1], -5.0);
    EXPECT_EQ(cxGetPr(out)[2], 6.0);
    // The input stays the caller's and unchanged.
    EXPECT_EQ(cxGetPr(input.a)[1], -2.5);

    // Two inputs make the base 10 * 2 = 20, so the slots hold 20, 21 and 22. A wrong input count
    // or a swapped slot would change a value.
    cxe::CallResult filled = host.call(FillSlots, 3, {input.a, input.a});
    ASSERT_TRUE(filled.ok());
    ASSERT_EQ(filled.outputCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(cxGetScalar(filled.output(i)), 20.0 + i);
}

TEST_F(HostTest, OutputsArePersistentAndTemporariesAreFreed) {
    Persistent input(rowVector({4.0}));
    // Taken after the input exists, so the count moves only by what the call leaves behind.
    const long before = corvex_standin::cx::liveArrays();
    const long freedBefore = corvex_standin::cx::temporariesFreed();
    {
        cxe::CallResult result = host.call(DoubleInput, 1, {input.a});
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(cxGetArrayScope(result.output(0)), 0);
        // The gateway's scratch array died with the call; the output lives on.
        EXPECT_EQ(corvex_standin::cx::liveArrays(), before + 1);
        // A lower bound, since the row drops at least the one scalar it creates and the host may
        // free other temporaries as well.
        EXPECT_GE(corvex_standin::cx::temporariesFreed(), freedBefore + 1);

        // Releasing empties the slot, so the destructor of the result does not destroy the array
        // again and the test has to.
        cxArray* taken = result.release(0);
        EXPECT_EQ(result.output(0), nullptr);
        EXPECT_TRUE(corvex_standin::cx::isLiveArray(taken));
        cxDestroyArray(taken);
    }
    EXPECT_EQ(corvex_standin::cx::liveArrays(), before);
}

// The row writes slot 0 even when nlhs is 0, so the host must provide max(0, 1) = 1 slot. Without
// inputs the value is 10 * 0 + 0 = 0.
TEST_F(HostTest, NoOutputAskedStillGivesOneSlot) {
    cxe::CallResult result = host.call(FillSlots, 0);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.outputCount(), 1u);
    EXPECT_EQ(cxGetScalar(result.output(0)), 0.0);
}

TEST_F(HostTest, HostErrorBecomesResult) {
    const long before = corvex_standin::cx::liveArrays();
    cxe::CallResult result = host.call(RaiseHostError, 1);
    EXPECT_EQ(result.outcome(), Outcome::HostError);
    EXPECT_EQ(result.error().id, "cxe_testmod:failed");
    // The row passes the number and the module name as format arguments, so this also checks that
    // they were filled in.
    EXPECT_EQ(result.error().message, "row 1 of cxe_testmod failed");
    EXPECT_EQ(result.outputCount(), 0u);
    EXPECT_EQ(corvex_standin::cx::liveArrays(), before);
}

TEST_F(HostTest, HostErrorKeepsStackAndCauses) {
    const long before = corvex_standin::cx::liveArrays();
    {
        cxe::CallResult result = host.call(RaiseWithCause, 1);
        ASSERT_EQ(result.outcome(), Outcome::HostError);
        const cxe::HostError& error = result.error();
        EXPECT_EQ(error.id, "cxe_testmod:outer");
        EXPECT_EQ(error.message, "outer text");
        // Asserted, not expected, because the lines below read through the pointer.
        ASSERT_TRUE(error.stack);
        // The row destroys the array it built before it throws, so the stack read here has to be a
        // separate copy that outlives the call.
        EXPECT_EQ(cxGetArrayScope(error.stack.get()), 0);
        EXPECT_EQ(textOf(cxGetField(error.stack.get(), 0, "name")), "step");
        EXPECT_EQ(cxGetScalar(cxGetField(error.stack.get(), 0, "line")), 12.0);
        ASSERT_EQ(error.causes.size(), 1u);
        EXPECT_EQ(error.causes[0].id, "cxe_testmod:inner");
        EXPECT_EQ(error.causes[0].message, "inner text");
        // The inner envelope was built with a null stack, which must arrive as null and not as an
        // empty array.
        EXPECT_FALSE(error.causes[0].stack);
    }
    // The output written before the failure and the stack copy are gone.
    EXPECT_EQ(corvex_standin::cx::liveArrays(), before);
}

// Only parts of the text are compared: the fixed prefix, the type and the what() text. The host
// error stays empty, so a caller can tell the two failures apart.
TEST_F(HostTest, ForeignExceptionIsReportedApart) {
    cxe::CallResult result = host.call(ThrowForeign, 1);
    EXPECT_EQ(result.outcome(), Outcome::ForeignException);
    EXPECT_NE(result.foreign().find("foreign exception escaped gateway"), std::string::npos);
    EXPECT_NE(result.foreign().find("std::runtime_error"), std::string::npos);
    EXPECT_NE(result.foreign().find("not a host error"), std::string::npos);
    EXPECT_TRUE(result.error().id.empty());
}

// Rows count from 0, so 5 is the first number past five rows. The null terminator sits there and
// must not be called.
TEST_F(HostTest, RowPastTheTableIsRefused) { EXPECT_THROW(host.call(5, 1), std::out_of_range); }

TEST_F(HostTest, AfterCallHooksRunAfterEveryCall) {
    // The hook outlives this test body, so what it writes to is static. The flag keeps a repeated
    // run in the same process from adding a second hook, which would count each call twice.
    static int runs = 0;
    static int openContextsSeen = -1;
    static bool added = false;
    if (!added) {
        // Hooks stay for the process; this one only counts.
        cxe::addAfterCallHook([] {
            ++runs;
            openContextsSeen = static_cast<int>(corvex_standin::cx::openContexts());
        });
        added = true;
    }
    const int before = runs;
    // One call for each outcome: a return, a host error and a foreign exception. The hook has to
    // run after all three.
    host.call(FillSlots, 1);
    host.call(RaiseHostError, 1);
    host.call(ThrowForeign, 1);
    EXPECT_EQ(runs, before + 3);
    // Each hook runs in its own host-call context, after the gateway's has closed.
    EXPECT_EQ(openContextsSeen, static_cast<int>(corvex_standin::cx::openContexts()) + 1);
}

TEST(HostLifecycle, InitializeAndTerminateAreCalled) {
    // Capture starts before the load, because the initialiser prints while the library is being
    // loaded.
    corvex_standin::ut::captureOutput(true);
    {
        cxe::Host host(CXE_TESTMOD_PATH, "cxe_testmod");
        EXPECT_EQ(corvex_standin::ut::capturedOutput(), "cxe_testmod: initialize\n");
        EXPECT_EQ(host.initializeResult(), 7);
        host.unload();
        EXPECT_FALSE(host.loaded());
        EXPECT_EQ(corvex_standin::ut::capturedOutput(),
                  "cxe_testmod: initialize\ncxe_testmod: terminate\n");
        // A second load runs the initialiser again; the destructor terminates.
        host.load(CXE_TESTMOD_PATH, "cxe_testmod");
    }
    // Read after the block has closed, so the second terminate line comes from the destructor of
    // the host.
    EXPECT_EQ(corvex_standin::ut::capturedOutput(),
              "cxe_testmod: initialize\ncxe_testmod: terminate\n"
              "cxe_testmod: initialize\ncxe_testmod: terminate\n");
}

// The module "empty" loads well into a fresh host, so only the library already held can cause the
// refusal. The row count of 5 shows that the first table is still in place.
TEST(HostLifecycle, SecondLoadIntoTheSameHostIsRefused) {
    cxe::Host host(CXE_TESTMOD_PATH, "cxe_testmod");
    EXPECT_THROW(host.load(CXE_BADMOD_PATH, "empty"), cxe::HostLoadError);
    EXPECT_EQ(host.rowCount(), 5u);
}

// The row array exists and holds just the null terminator, unlike the refused module "norows",
// whose array pointer itself is null.
TEST(HostLifecycle, EmptyTableIsAccepted) {
    cxe::Host host(CXE_BADMOD_PATH, "empty");
    EXPECT_EQ(host.rowCount(), 0u);
    EXPECT_EQ(host.table().word1, 5u);
    EXPECT_EQ(host.table().rows[0], nullptr);
    EXPECT_EQ(host.initializeResult(), 0);
    EXPECT_THROW(host.call(0, 1), std::out_of_range);
}

struct Refusal {
    const char* path;
    const char* module;
    const char* reason;  // a part of the reason the host gives
};

// Lets gtest show a failing case by its module name instead of as raw bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.module; }

class HostRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(HostRefusal, GivesPathModuleAndReason) {
    const Refusal& c = GetParam();
    cxe::Host host;
    try {
        host.load(c.path, c.module);
        FAIL() << "module " << c.module << " was accepted";
    } catch (const cxe::HostLoadError& e) {
        EXPECT_EQ(e.path(), c.path);
        EXPECT_EQ(e.module(), c.module);
        EXPECT_NE(e.reason().find(c.reason), std::string::npos) << e.reason();
        EXPECT_NE(std::string(e.what()).find(c.module), std::string::npos);
    }
    // This must also hold when the failure comes late, as with "initfails", whose table passes and
    // whose initialiser then raises.
    EXPECT_FALSE(host.loaded());
}

// The cases also fix the order of the checks: "absent" has neither export and is reported for
// QueryKQFcns, so that one is looked up first. In "mismatch" both arrays have equal contents, so
// the host must compare addresses.
INSTANTIATE_TEST_SUITE_P(
    BrokenLibraries, HostRefusal,
    ::testing::Values(
        Refusal{"/nonexistent/libnothing.so", "nothing", "dlopen failed"},
        Refusal{CXE_BADMOD_PATH, "absent", "missing export QueryKQFcns_absent"},
        Refusal{CXE_BADMOD_PATH, "norecord", "missing export QueryKQFcnTable_norecord"},
        Refusal{CXE_BADMOD_PATH, "nullrecord", "QueryKQFcnTable_nullrecord returned null"},
        Refusal{CXE_BADMOD_PATH, "unterminated", "does not end with a null entry after 2 rows"},
        Refusal{CXE_BADMOD_PATH, "mismatch", "not the one QueryKQFcns_mismatch returns"},
        Refusal{CXE_BADMOD_PATH, "nullrow", "row 1 is null"},
        Refusal{CXE_BADMOD_PATH, "highword", "first word has a non-zero high half"},
        Refusal{CXE_BADMOD_PATH, "norows", "no row array"},
        Refusal{CXE_BADMOD_PATH, "initfails",
                "KQInitialize_initfails raised cxe_badmod:init: initialisation refused"}));
