// The process-wide message catalogue: message id texts ("component:area:name") mapped to wide
// templates, filled lazily from message servers.
#ifndef PMU_MESSAGETABLE_HPP
#define PMU_MESSAGETABLE_HPP

#include <cstdio>
#include <string_view>

#include "coreutil/Allocate.hpp"
#include "coreutil/CoreUtilExport.hpp"
#include "coreutil/String.hpp"

namespace pmu {

class MessageTable;

// A source of messages. The table calls load at its first lookup after the server was queued
// and unload on a host clear; the table keeps the server for the life of the process.
class COREUTIL_EXPORT MessageServer : public AllocatorBase {
public:
    virtual ~MessageServer();
    virtual void load(MessageTable& table) = 0;
    virtual void unload() = 0;
};

// Lookups are by id text, so a literal id works wherever an id is expected. A template's "%s"
// that does not follow a "%" takes the next argument.
class COREUTIL_EXPORT MessageTable : public AllocatorBase {
public:
    // The process-wide table, made on first use and never freed. On a host clear it unloads
    // every loaded server, queues it again and empties itself.
    static MessageTable* get();

    // Queues the server for loading at the next lookup; null is ignored and a server already
    // known is not queued twice. Always true.
    bool addServer(MessageServer* server);

    string formatMessage(char const* id, string const& a1, string const& a2, string const& a3,
                         string const& a4);
    // Missing arguments are empty; characters are narrowed (code points below 256 give that
    // byte, others '?'). An unknown or null id gives "".
    string formatMessage(char const* id, vector<string> const& args);

    // The table's own id pointer for a registered id text, null when it is not registered.
    char const* getId(string const& text);
    // The template of id, null when it is not registered.
    wchar_t const* getMessage(char const* id);

    // "" for null.
    static string getIdString(char const* id);

    // Keeps both pointers, which must stay valid until the next host clear; a later entry with
    // the same id text replaces the earlier one. Null id or text is ignored.
    void addMessage(char const* id, wchar_t const* text);

    // Reads a catalogue file from its current position: magic "PMMSG\0\0\0", u32 LE version 1,
    // u32 LE count, then per entry u32 LE id length, ASCII id bytes, u32 LE text length in
    // bytes and UTF-8 text, neither with a NUL. Appends each id and text, NUL-terminated, to
    // ids and texts, which must outlive the entries, and adds them to the table. False for a
    // null file, an empty, damaged or truncated file and for another version; nothing is added
    // then.
    static bool loadMessageFile(std::FILE* file, list<vector<char>>& ids,
                                list<vector<wchar_t>>& texts);

private:
    class ClearHook;
    struct Entry {
        char const* id;
        wchar_t const* text;
    };

    MessageTable();
    void loadQueuedServers();
    Entry const* find(std::string_view id);
    void hostClear();

    map<string, Entry, std::less<>> fEntries;
    vector<MessageServer*> fQueued;
    vector<MessageServer*> fLoaded;
};

// The message id helpers under their other name.
class COREUTIL_EXPORT Message {
public:
    static string getIdString(char const* id);
};

}  // namespace pmu

#endif
