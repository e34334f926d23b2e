/*
 * Checks the message table, which maps ids to wide text templates and fills them with arguments.
 * Templates arrive in three ways: added directly, supplied by a message server that is loaded at
 * the first lookup, or read from a catalogue file. The table and the clear manager are shared by
 * the whole process, so the fixture fills the table before a test and empties it afterwards
 * through the manager. The table keeps pointers to ids and texts, not copies, so whatever is added
 * must outlive its entry. Servers and listeners stay registered, which is why they are allocated
 * and not deleted.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "coreutil/ClearManager.hpp"
#include "coreutil/MessageTable.hpp"
#include "coreutil/pmu.h"

namespace {

using pmu::MessageTable;

char const kUnits[] = "coreutil_test:format:Units";

struct Message {
    char const* id;
    wchar_t const* text;
};

// Some tests name entries by position and compare pointers: index 5 is the "abc" text and index 6
// is the "a:b:c" id. New entries belong at the end.
Message const kMessages[] = {
    {kUnits, L"Unit '%s' and '%s'%%s %s"},
    {"coreutil_test:format:Adjacent", L"%s%s"},
    {"coreutil_test:format:Percent", L"100%% %%%s"},
    {"coreutil_test:format:Wide", L"Temp\u00e9rature \u20ac%s"},
    {"coreutil_test:format:Bracket", L"<%s>"},
    {"coreutil_test:format:Abc", L"abc"},
    {"a:b:c", L"the a b c message"},
};

// Every test starts from a table with the messages above and leaves it empty again.
class MessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (Message const& m : kMessages) MessageTable::get()->addMessage(m.id, m.text);
    }
    // The clear goes to every registered listener, not to the table alone, so it also adds to
    // clearLog once the recording listeners exist.
    void TearDown() override { pmu::ClearManager::get()->clear(); }
};

pmu::vector<pmu::string> args(std::vector<char const*> const& texts) {
    pmu::vector<pmu::string> result;
    for (char const* t : texts) result.push_back(pmu::string(t));
    return result;
}

struct FormatCase {
    char const* id;
    std::vector<char const*> args;
    std::string expected;
};

TEST_F(MessageTest, FormatMessageReplacesOnlyUnescapedPlaceholders) {
    FormatCase const cases[] = {
        {kUnits, {"m", "s"}, "Unit 'm' and 's'%%s "},
        {kUnits, {"m", "s", "t", "u"}, "Unit 'm' and 's'%%s t"},
        {kUnits, {}, "Unit '' and ''%%s "},
        {"coreutil_test:format:Adjacent", {"a", "b"}, "ab"},
        {"coreutil_test:format:Percent", {"x"}, "100%% %%%s"},
        {"coreutil_test:format:Wide", {"1"}, "Temp\xe9rature ?1"},
        {"coreutil_test:format:Bracket", {"%s"}, "<%s>"},
        {"coreutil_test:format:Unknown", {"a"}, ""},
        {nullptr, {"a"}, ""},
    };
    for (FormatCase const& c : cases) {
        SCOPED_TRACE(c.id ? c.id : "(null)");
        EXPECT_EQ(MessageTable::get()->formatMessage(c.id, args(c.args)).str(), c.expected);
    }
    // The form that takes separate strings must agree with the list form; empty strings here act
    // like missing arguments.
    EXPECT_EQ(MessageTable::get()->formatMessage(kUnits, "m", "s", "", "").str(),
              "Unit 'm' and 's'%%s ");
}

TEST_F(MessageTest, LookupIsByIdText) {
    MessageTable* table = MessageTable::get();
    // A local array has its own address, so this lookup succeeds only if the characters of the id
    // are compared.
    char copy[] = "a:b:c";
    EXPECT_EQ(table->formatMessage(copy, {}).str(), "the a b c message");
    // getId returns the very pointer that was registered, which can then stand for the id after
    // the string used to ask is gone.
    EXPECT_EQ(table->getId(pmu::string("a:b:c")), kMessages[6].id);
    EXPECT_EQ(table->getId(pmu::string("x:y:z")), nullptr);
    // The string is seven characters long with a NUL inside. It must not be cut at the NUL and
    // taken for "a:b:c".
    EXPECT_EQ(table->getId(pmu::string(std::string("a:b:c\0d", 7))), nullptr);
    EXPECT_EQ(MessageTable::getIdString(nullptr).str(), "");
    // getIdString needs no entry in the table: an id that was never added still gives its own
    // text.
    EXPECT_EQ(MessageTable::getIdString("x:y:z").str(), "x:y:z");
    EXPECT_EQ(pmu::Message::getIdString(nullptr).str(), "");
    EXPECT_EQ(pmu::Message::getIdString("a:b:c").str(), "a:b:c");
}

TEST_F(MessageTest, LaterEntryReplacesEarlierOne) {
    // An array of its own has an address different from the earlier id, so the last check shows
    // that the id pointer is replaced along with the text. It is static because the table holds
    // the pointer until TearDown.
    static char const newer[] = "a:b:c";
    MessageTable::get()->addMessage(newer, L"newer");
    EXPECT_EQ(MessageTable::get()->formatMessage("a:b:c", {}).str(), "newer");
    EXPECT_EQ(MessageTable::get()->getId("a:b:c"), newer);
}

// Counts its loads and unloads; each load adds its one message.
class CountingServer : public pmu::MessageServer {
public:
    CountingServer(char const* id, wchar_t const* text) : fId(id), fText(text) {}
    void load(MessageTable& table) override {
        ++loads;
        table.addMessage(fId, fText);
    }
    void unload() override { ++unloads; }

    int loads = 0;
    int unloads = 0;

private:
    char const* fId;
    wchar_t const* fText;
};

TEST_F(MessageTest, ServersLoadLazilyAndOnce) {
    // The table keeps its servers for the life of the process.
    auto* server = new CountingServer("coreutil_test:server:Lazy", L"lazy %s");
    EXPECT_TRUE(MessageTable::get()->addServer(server));
    // Adding the same server again, or a null one, also returns true. The load count of 1 further
    // down shows that the repeat did not queue a second load.
    EXPECT_TRUE(MessageTable::get()->addServer(server));
    EXPECT_TRUE(MessageTable::get()->addServer(nullptr));
    // Adding a server does not load it; the first lookup does.
    EXPECT_EQ(server->loads, 0);
    EXPECT_EQ(MessageTable::get()->formatMessage("coreutil_test:server:Lazy", args({"x"})).str(),
              "lazy x");
    EXPECT_EQ(server->loads, 1);
    EXPECT_NE(MessageTable::get()->getId("coreutil_test:server:Lazy"), nullptr);
    EXPECT_EQ(server->loads, 1);
    EXPECT_EQ(server->unloads, 0);
}

// The clear unloads the server once and does not load it again by itself. The next lookup does
// that, even though it asks for an id the server does not supply, so loads goes from 1 to 2 while
// unloads stays at 1.
TEST_F(MessageTest, HostClearUnloadsEmptiesAndRequeues) {
    auto* server = new CountingServer("coreutil_test:server:Cleared", L"cleared");
    MessageTable::get()->addServer(server);
    ASSERT_NE(pmu_get_message("coreutil_test:server:Cleared"), nullptr);
    ASSERT_EQ(server->loads, 1);

    pmu::ClearManager::get()->clear();
    EXPECT_EQ(server->unloads, 1);
    EXPECT_EQ(server->loads, 1);
    // This id was added by SetUp and no server brings it back, so it stays missing after the
    // clear.
    EXPECT_EQ(pmu_get_message("a:b:c"), nullptr);
    EXPECT_EQ(server->loads, 2);
    EXPECT_EQ(MessageTable::get()->formatMessage("coreutil_test:server:Cleared", {}).str(),
              "cleared");
    EXPECT_EQ(server->unloads, 1);
}

std::vector<int>& clearLog() {
    static std::vector<int> log;
    return log;
}

class RecordingListener : public pmu::ClearListener {
public:
    explicit RecordingListener(int tag) : fTag(tag) {}
    void clear() override { clearLog().push_back(fTag); }

private:
    int fTag;
};

TEST(ClearManagerTest, CallsListenersInRegistrationOrder) {
    pmu::ClearManager* manager = pmu::ClearManager::get();
    EXPECT_EQ(manager, pmu::ClearManager::get());
    // Listeners stay registered for the life of the process, so they are added once.
    static bool registered = false;
    // The flag matters when the test runs more than once in a process, as with gtest's repeat
    // option. A second registration would make one clear log 1, 2, 3, 1, 2, 3.
    if (!registered) {
        manager->addListener(new RecordingListener(1));
        // A null listener is accepted and skipped, so the later clear logs only the three tags.
        manager->addListener(nullptr);
        manager->addListener(new RecordingListener(2));
        manager->addListener(new RecordingListener(3));
        registered = true;
    }
    // The fixtures of other tests also call clear, so the log may already hold tags from them.
    clearLog().clear();
    manager->clear();
    EXPECT_EQ(clearLog(), (std::vector<int>{1, 2, 3}));
    manager->clear();
    EXPECT_EQ(clearLog(), (std::vector<int>{1, 2, 3, 1, 2, 3}));
}

// ---- Message C functions

TEST_F(MessageTest, SnprintfMessageCountsTheTerminator) {
    // The result is the number of characters stored plus the terminator, after any cut. With size
    // 3 the text "abc" is cut to "ab" and gives 3; with size 1 only the terminator fits.
    struct Case {
        size_t size;
        char const* expected;
        int result;
    } const cases[] = {{10, "abc", 4}, {4, "abc", 4}, {3, "ab", 3}, {1, "", 1}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[16];
        // The fill makes a write past the given size visible: buffer[c.size] must still be 'z'.
        // The buffer is larger than the largest size tried, so that index is valid.
        std::memset(buffer, 'z', sizeof buffer);
        EXPECT_EQ(pmu_snprintf_message(buffer, c.size, "coreutil_test:format:Abc"), c.result);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(buffer[c.size], 'z');
    }
    char buffer[4] = {'z', 'z', 'z', 'z'};
    // With size 0 there is no room even for the terminator, so nothing is written and the result
    // is 0. An unknown id with room to spare stores the terminator alone and gives 1.
    EXPECT_EQ(pmu_snprintf_message(buffer, 0, "coreutil_test:format:Abc"), 0);
    EXPECT_EQ(buffer[0], 'z');
    EXPECT_EQ(pmu_snprintf_message(buffer, sizeof buffer, "coreutil_test:format:Unknown"), 1);
    EXPECT_STREQ(buffer, "");
}

TEST_F(MessageTest, SnprintfMessageTakesOneArgumentPerPlaceholder) {
    char buffer[64];
    // The text is 21 characters long, and the terminator makes 22.
    EXPECT_EQ(pmu_snprintf_message(buffer, sizeof buffer, kUnits, "m", "s", "t"), 22);
    EXPECT_STREQ(buffer, "Unit 'm' and 's'%%s t");
    // A null argument uses up its placeholder and adds nothing, leaving "a" and the terminator.
    EXPECT_EQ(pmu_snprintf_message(buffer, sizeof buffer, "coreutil_test:format:Adjacent",
                                   "a", static_cast<char const*>(nullptr)),
              2);
    EXPECT_STREQ(buffer, "a");
    // This template has no placeholder to fill, since its %s follows a %. The "x" is not used, and
    // ten characters plus the terminator give 11.
    EXPECT_EQ(pmu_snprintf_message(buffer, sizeof buffer, "coreutil_test:format:Percent", "x"),
              11);
    EXPECT_STREQ(buffer, "100%% %%%s");
}

TEST_F(MessageTest, GetMessageGivesTheTemplate) {
    // Compares addresses: the caller gets the stored template itself, with its placeholders
    // unfilled.
    EXPECT_EQ(pmu_get_message("coreutil_test:format:Abc"), kMessages[5].text);
    EXPECT_EQ(pmu_get_message("coreutil_test:format:Unknown"), nullptr);
    EXPECT_EQ(pmu_get_message(nullptr), nullptr);
}

// ---- Catalogue files

struct Entry {
    std::string id;
    std::string text;  // UTF-8
};

// Writes the least significant byte first, whatever the byte order of the machine: 24 becomes 18
// 00 00 00.
void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Layout: eight magic bytes, the version at offset 8, the entry count at 12, and from 16 on, for
// each entry, the id length, the id, the text length and the text. Lengths count bytes and no
// terminators are stored. The malformed cases below patch these offsets directly, so they must
// change along with the layout.
std::string catalogue(std::vector<Entry> const& entries, uint32_t version = 1) {
    // The length is given because the magic ends in NUL bytes, which a plain literal would lose.
    std::string out("PMMSG\0\0\0", 8);
    putU32(out, version);
    putU32(out, static_cast<uint32_t>(entries.size()));
    for (Entry const& e : entries) {
        putU32(out, static_cast<uint32_t>(e.id.size()));
        out += e.id;
        putU32(out, static_cast<uint32_t>(e.text.size()));
        out += e.text;
    }
    return out;
}

// These ids do not occur in kMessages, so a null lookup after a refused load means that nothing
// from the file got in.
std::vector<Entry> const kFileEntries = {
    {"coreutil_test:file:First", "Temp\xc3\xa9rature %s"},
    {"coreutil_test:file:Second", "second \xe2\x82\xac %s and %s"},
};

// An anonymous temporary file holding bytes, positioned at its start.
FILE* memoryFile(std::string const& bytes) {
    FILE* f = std::tmpfile();
    if (f) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Besides going back to the start, this is the repositioning that C requires between
        // writing to a stream and reading from it.
        std::rewind(f);
    }
    return f;
}

class CatalogueTest : public MessageTest {
protected:
    // Loads bytes; on failure checks that nothing reached the table or the lists.
    bool load(std::string const& bytes) {
        FILE* f = memoryFile(bytes);
        EXPECT_NE(f, nullptr);
        // The sizes are compared with what was there before, so the check also holds when the
        // lists already have content.
        size_t idCount = ids.size(), textCount = texts.size();
        bool ok = MessageTable::loadMessageFile(f, ids, texts);
        // The loader leaves the stream open whether it succeeds or fails, so closing it falls to
        // the caller.
        std::fclose(f);
        if (!ok) {
            EXPECT_EQ(ids.size(), idCount);
            EXPECT_EQ(texts.size(), textCount);
            for (Entry const& e : kFileEntries)
                EXPECT_EQ(pmu_get_message(e.id.c_str()), nullptr) << e.id;
        }
        return ok;
    }

    // The table points into these; TearDown empties it before they go.
    pmu::list<pmu::vector<char>> ids;
    pmu::list<pmu::vector<wchar_t>> texts;
};

TEST_F(CatalogueTest, RefusesMissingEmptyAndOtherVersions) {
    EXPECT_FALSE(MessageTable::loadMessageFile(nullptr, ids, texts));
    EXPECT_FALSE(load(""));
    EXPECT_FALSE(load(catalogue(kFileEntries, 2)));
    EXPECT_FALSE(load(catalogue(kFileEntries, 0)));
    std::string badMagic = catalogue(kFileEntries);
    // Changes the last of the eight magic bytes, normally NUL, so a comparison that stopped at the
    // end of the letters would let it pass.
    badMagic[7] = 'X';
    EXPECT_FALSE(load(badMagic));
}

TEST_F(CatalogueTest, TruncatedFileAddsNothing) {
    std::string whole = catalogue(kFileEntries);
    // Tries each proper prefix, from nothing to one byte short. Some end after a complete first
    // entry, and that entry must not be added either, because the count promises two.
    for (size_t n = 0; n < whole.size(); ++n) EXPECT_FALSE(load(whole.substr(0, n))) << n;
}

TEST_F(CatalogueTest, MalformedEntryAddsNothing) {
    // In most cases a valid entry comes before the bad one. A loader that added entries as it read
    // them would leave the first in the table, and load would report it.
    std::string const good = "coreutil_test:file:Good";
    struct Case {
        char const* what;
        std::string bytes;
    } const cases[] = {
        {"lone lead byte", catalogue({kFileEntries[0], {good, "a\xc3"}})},
        {"overlong", catalogue({kFileEntries[0], {good, "\xc0\x80"}})},
        {"surrogate", catalogue({kFileEntries[0], {good, "\xed\xa0\x80"}})},
        {"beyond U+10FFFF", catalogue({kFileEntries[0], {good, "\xf4\x90\x80\x80"}})},
        {"stray continuation", catalogue({kFileEntries[0], {good, "\x80"}})},
        {"NUL in text", catalogue({kFileEntries[0], {good, std::string("a\0b", 3)}})},
        {"NUL in id", catalogue({kFileEntries[0], {std::string("a\0b", 3), "t"}})},
        {"non-ASCII id", catalogue({kFileEntries[0], {"caf\xc3\xa9", "t"}})},
        {"empty id", catalogue({kFileEntries[0], {"", "t"}})},
        {"trailing byte", catalogue(kFileEntries) + "x"},
        {"count too large",
         [] {
             // Offset 12 is the low byte of the count, so the file promises three entries and
             // holds two.
             std::string b = catalogue(kFileEntries);
             b[12] = 3;
             return b;
         }()},
        {"huge count",
         [] {
             std::string b = catalogue(kFileEntries);
             b[12] = b[13] = b[14] = b[15] = '\xff';
             return b;
         }()},
        {"huge id length",
         [] {
             // Sets the first entry's id length to 0xFFFFFFFF. It must be refused against what the
             // file really holds.
             std::string b = catalogue(kFileEntries);
             b[16] = b[17] = b[18] = b[19] = '\xff';
             return b;
         }()},
        {"text length beyond file",
         [] {
             std::string b = catalogue({kFileEntries[0]});
             // Skips the 16-byte header, the four bytes of the id length and the 24-byte id, which
             // gives offset 44, the low byte of the text length. The text has 15 bytes, so 100
             // runs past the end.
             size_t at = 16 + 4 + kFileEntries[0].id.size();
             b[at] = 100;
             return b;
         }()},
    };
    for (Case const& c : cases) EXPECT_FALSE(load(c.bytes)) << c.what;
    // load looks up only the ids of kFileEntries, so the id of the bad entry is checked here.
    EXPECT_EQ(pmu_get_message(good.c_str()), nullptr);
}

TEST_F(CatalogueTest, ReadsVersionOneFromARealFile) {
    // The process id keeps test processes that run at the same time from sharing a file.
    std::string path = ::testing::TempDir() + "coreutil_catalogue_" + std::to_string(getpid()) +
                       ".pmmsg";
    std::string bytes = catalogue(kFileEntries);
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);

    // One element is placed in each list first, to show that loading appends. The sizes become 1 +
    // 2 = 3, and the loaded entries start at the second element.
    ids.push_back(pmu::vector<char>(1, 'p'));
    texts.push_back(pmu::vector<wchar_t>(1, L'p'));
    FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(MessageTable::loadMessageFile(in, ids, texts));
    // The file is at its end now.
    EXPECT_FALSE(MessageTable::loadMessageFile(in, ids, texts));
    std::fclose(in);
    std::remove(path.c_str());

    ASSERT_EQ(ids.size(), 3u);
    ASSERT_EQ(texts.size(), 3u);
    auto id = std::next(ids.begin());
    auto text = std::next(texts.begin());
    // The stored id includes its terminator, 24 characters plus one, so its data can be used as a
    // C string. The wide text likewise has 14 characters plus one: the two UTF-8 bytes C3 A9 have
    // become one.
    EXPECT_EQ(std::string(id->data(), id->size()), std::string("coreutil_test:file:First", 25));
    EXPECT_EQ(std::wstring(text->data(), text->size()),
              std::wstring(L"Temp\u00e9rature %s", 15));

    MessageTable* table = MessageTable::get();
    // The table hands back pointers into the lists, so the lists must stay alive and unchanged
    // while the entries are in use.
    EXPECT_EQ(table->getId("coreutil_test:file:First"), id->data());
    EXPECT_EQ(pmu_get_message("coreutil_test:file:First"), text->data());
    EXPECT_EQ(table->formatMessage("coreutil_test:file:First", args({"20"})).str(),
              "Temp\xe9rature 20");
    EXPECT_EQ(table->formatMessage("coreutil_test:file:Second", args({"a", "b"})).str(),
              "second ? a and b");
}

TEST_F(CatalogueTest, EmptyCatalogueIsValid) {
    // A header with a count of 0 is a complete file and loads, while a file with no bytes is
    // refused.
    EXPECT_TRUE(load(catalogue({})));
    EXPECT_TRUE(ids.empty());
    EXPECT_TRUE(texts.empty());
}

}  // namespace
