/*
 * Checks how numbered messages are registered, looked up and formatted into a buffer of limited
 * size. A table joins parallel arrays of ids, names and printf-like templates; the fixture
 * registers two of them before each test, and ut_sprintm then finds a template by id and fills in
 * the arguments. Registered tables are shared by the tests and survive a reset, so registering one
 * again must add nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "corvex_standin/ut.hpp"

namespace cu = corvex_standin::ut;

namespace {

// The closing 0xFFFFFFFF has no name or format beside it and is left out of the table's count of
// 3.
const uint32_t kIds[] = {0x4F0001, 0x4F0002, 0x4F0003, 0xFFFFFFFF};
const char* const kNames[] = {"NE_Error", "NE_Count", "NE_Literal"};
const char* const kFormats[] = {"%s", "%s has %d items (%i%%)", "%n%x%p%ld %s!"};
const utMessageTable kTable = {3, 79, kIds, kNames, kFormats, nullptr};

// Ends its id list one entry late: still registered by its count.
const uint32_t kLongIds[] = {0x2C0001, 0x2C0002, 0xFFFFFFFF};
const char* const kLongFormats[] = {"first", "second"};
// The count of 1 decides what can be found: 0x2C0001 gives "first", while 0x2C0002 gives an empty
// text.
const utMessageTable kMiscounted = {1, 44, kLongIds, kFormats, kLongFormats, nullptr};

class MessageService : public ::testing::Test {
protected:
    void SetUp() override {
        ut_mem_add_primary_message_table(utGetMemoryContext(), &kTable);
        ut_mem_add_primary_message_table(utGetMemoryContext(), &kMiscounted);
    }
    // Passes s, d and i every time, in the order the second template uses them; templates with
    // fewer directives ignore the rest. The eight extra '#' bytes show a write past size, and the
    // returned length must match what was stored, so a cut text counts only its kept characters.
    std::string format(size_t size, unsigned id, const char* s, int d = 0, int i = 0) {
        std::string buffer(size + 8, '#');
        const int n = ut_sprintm(utGetMessageContext(), &buffer[0], size, id, s, d, i);
        EXPECT_EQ(static_cast<size_t>(n), std::string(buffer.c_str()).size());
        EXPECT_EQ(buffer[size], '#') << "wrote past the buffer";
        return buffer.c_str();
    }
};

TEST_F(MessageService, RegistersEachTableOnce) {
    const size_t before = cu::registeredMessageTables();
    ut_mem_add_primary_message_table(utGetMemoryContext(), &kTable);
    ut_mem_add_primary_message_table(utGetMemoryContext(), nullptr);
    EXPECT_EQ(cu::registeredMessageTables(), before);
    // Tables come from static initialisers: a reset must keep them.
    corvex_standin::resetAll();
    EXPECT_EQ(cu::registeredMessageTables(), before);
    EXPECT_NE(utGetMemoryContext(), nullptr);
    EXPECT_NE(utGetMessageContext(), nullptr);
}

struct FormatCase {
    const char* name;
    unsigned id;
    const char* s;
    int d, i;
    size_t size;
    const char* expected;
};
// Lets googletest print a failing case by name instead of dumping its bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class MessageFormat : public MessageService, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(MessageFormat, SubstitutesOnlyTheSafeDirectives) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(format(c.size, c.id, c.s, c.d, c.i), c.expected);
}

// The size includes the closing NUL: 9 keeps the 8 characters of "box has ", 4 keeps "abc" and 1
// leaves an empty text. Directives inside an argument are copied, not expanded.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageFormat,
    ::testing::Values(
        FormatCase{"text", 0x4F0001, "boom", 0, 0, 64, "boom"},
        FormatCase{"nullText", 0x4F0001, nullptr, 0, 0, 64, ""},
        FormatCase{"textWithDirectives", 0x4F0001, "%d%n", 0, 0, 64, "%d%n"},
        FormatCase{"numbers", 0x4F0002, "box", -3, 50, 64, "box has -3 items (50%)"},
        FormatCase{"literalDirectives", 0x4F0003, "ok", 0, 0, 64, "%n%x%p%ld ok!"},
        FormatCase{"cutInText", 0x4F0002, "box", 12, 7, 9, "box has "},
        FormatCase{"cutInArgument", 0x4F0002, "abcdef", 0, 0, 4, "abc"},
        FormatCase{"sizeOne", 0x4F0002, "box", 0, 0, 1, ""},
        FormatCase{"unknownId", 0x4F0099, "x", 0, 0, 64, ""},
        FormatCase{"miscountedTable", 0x2C0001, nullptr, 0, 0, 64, "first"},
        FormatCase{"beyondCount", 0x2C0002, nullptr, 0, 0, 64, ""}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST_F(MessageService, UnknownIdsAreRecorded) {
    char buffer[8] = "xyz";
    EXPECT_EQ(ut_sprintm(nullptr, buffer, sizeof buffer, 0x4F0099), 0);
    EXPECT_STREQ(buffer, "");
    // Exactly one id is expected, so the record has to be empty when this test starts.
    ASSERT_EQ(cu::unknownMessageIds().size(), 1u);
    EXPECT_EQ(cu::unknownMessageIds()[0], 0x4F0099u);
    EXPECT_EQ(ut_sprintm(nullptr, buffer, 0, 0x4F0001, "x"), 0);  // no room at all
}

TEST_F(MessageService, RawTemplates) {
    EXPECT_STREQ(ut_get_message(nullptr, 0x4F0002), "%s has %d items (%i%%)");
    EXPECT_STREQ(ut_get_message(nullptr, 0x4F0099), "");
}

}  // namespace
