/*
 * Looks up message templates by id and fills in their arguments. Servers are queued by addServer
 * and loaded by the next lookup, which passes them the table; loadMessageFile adds the messages of
 * a catalogue file. The table keeps pointers to the ids and texts, not copies, so their buffers
 * must outlive the entries. hostClear, run through the clear manager, drops the entries, unloads
 * the servers and queues them again.
 */
#include "coreutil/MessageTable.hpp"

#include <cstdint>

#include "MessageFormat.hpp"
#include "coreutil/ClearManager.hpp"

namespace pmu {

namespace detail {

namespace {
bool isPlaceholder(wchar_t const* text, std::size_t i) {
    // Reading text[i + 1] is in bounds, as text[i] is then not the terminator. In "%%s" the second
    // % follows another, so nothing is replaced and all three characters are kept.
    return text[i] == L'%' && text[i + 1] == L's' && (i == 0 || text[i - 1] != L'%');
}

char narrow(wchar_t c) {
    // The cast makes a negative wchar_t a large code, which becomes '?' too. 0xE9 stays the single
    // byte E9; 0x20AC becomes '?'.
    auto code = static_cast<std::uint32_t>(c);
    return code < 256 ? static_cast<char>(static_cast<unsigned char>(code)) : '?';
}
}  // namespace

std::size_t countPlaceholders(wchar_t const* text) {
    std::size_t n = 0;
    if (!text) return 0;
    for (std::size_t i = 0; text[i]; ++i) {
        if (isPlaceholder(text, i)) {
            ++n;
            ++i;
        }
    }
    return n;
}

string formatTemplate(wchar_t const* text, vector<string> const& args) {
    string result;
    if (!text) return result;
    std::size_t next = 0;
    for (std::size_t i = 0; text[i]; ++i) {
        if (isPlaceholder(text, i)) {
            // next advances even when args has run out: "%s-%s" with the one argument "a" gives
            // "a-", and surplus arguments are ignored.
            if (next < args.size()) result.append(args[next]);
            ++next;
            ++i;
        } else {
            result.push_back(narrow(text[i]));
        }
    }
    return result;
}

}  // namespace detail

MessageServer::~MessageServer() = default;

// Registered with the clear manager by the table itself.
class MessageTable::ClearHook : public ClearListener {
public:
    explicit ClearHook(MessageTable* table) : fTable(table) {}
    void clear() override { fTable->hostClear(); }

private:
    MessageTable* fTable;
};

MessageTable::MessageTable() { ClearManager::get()->addListener(new ClearHook(this)); }

MessageTable* MessageTable::get() {
    static MessageTable* table = new MessageTable();
    return table;
}

bool MessageTable::addServer(MessageServer* server) {
    if (!server) return true;
    // A server already queued or loaded is not queued twice, so its load does not run again before
    // a clear.
    for (MessageServer* known : fQueued)
        if (known == server) return true;
    for (MessageServer* known : fLoaded)
        if (known == server) return true;
    fQueued.push_back(server);
    return true;
}

void MessageTable::loadQueuedServers() {
    // A server leaves the queue before its load runs, so a lookup from inside load does not
    // load it again.
    while (!fQueued.empty()) {
        // Servers load in the order they were queued, and one queued by a running load is picked
        // up by this same loop.
        MessageServer* server = fQueued.front();
        fQueued.erase(fQueued.begin());
        fLoaded.push_back(server);
        server->load(*this);
    }
}

MessageTable::Entry const* MessageTable::find(std::string_view id) {
    loadQueuedServers();
    auto it = fEntries.find(id);
    return it == fEntries.end() ? nullptr : &it->second;
}

void MessageTable::hostClear() {
    // The entries point into the servers' buffers, so they go before the servers free them.
    fEntries.clear();
    vector<MessageServer*> loaded;
    loaded.swap(fLoaded);
    for (MessageServer* server : loaded) {
        server->unload();
        // Back in the queue, the server is loaded again by the next lookup; entries that no server
        // adds again stay gone.
        fQueued.push_back(server);
    }
}

string MessageTable::formatMessage(char const* id, string const& a1, string const& a2,
                                   string const& a3, string const& a4) {
    vector<string> const args{a1, a2, a3, a4};
    return formatMessage(id, args);
}

string MessageTable::formatMessage(char const* id, vector<string> const& args) {
    Entry const* entry = id ? find(id) : nullptr;
    return entry ? detail::formatTemplate(entry->text, args) : string();
}

char const* MessageTable::getId(string const& text) {
    Entry const* entry = find(std::string_view(text.data(), text.size()));
    return entry ? entry->id : nullptr;
}

// The result points into the buffer of whoever added the message and must not be used after a
// clear.
wchar_t const* MessageTable::getMessage(char const* id) {
    Entry const* entry = id ? find(id) : nullptr;
    return entry ? entry->text : nullptr;
}

string MessageTable::getIdString(char const* id) { return string(id); }

// Only the map key is a copy; the entry keeps both pointers. A repeated id gets the new pointers,
// so the last addition wins.
void MessageTable::addMessage(char const* id, wchar_t const* text) {
    if (!id || !text) return;
    auto it = fEntries.find(std::string_view(id));
    if (it == fEntries.end())
        fEntries.emplace(string(id), Entry{id, text});
    else
        it->second = Entry{id, text};
}

string Message::getIdString(char const* id) { return MessageTable::getIdString(id); }

// ---- Catalogue files

namespace {

char const kMagic[8] = {'P', 'M', 'M', 'S', 'G', '\0', '\0', '\0'};

// A bounds-checked reader over the bytes of a file.
class ByteReader {
public:
    explicit ByteReader(vector<unsigned char> const& bytes) : fBytes(bytes) {}

    // fPos never passes the size, since both readers check left() before they advance, so the
    // subtraction cannot wrap.
    std::size_t left() const { return fBytes.size() - fPos; }

    bool u32(std::uint32_t& value) {
        if (left() < 4) return false;
        unsigned char const* p = fBytes.data() + fPos;
        value = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                std::uint32_t(p[3]) << 24;
        fPos += 4;
        return true;
    }

    // n bytes from the current position; null when fewer are left.
    unsigned char const* take(std::size_t n) {
        if (left() < n) return nullptr;
        unsigned char const* p = fBytes.data() + fPos;
        fPos += n;
        return p;
    }

private:
    vector<unsigned char> const& fBytes;
    std::size_t fPos = 0;
};

bool readRest(std::FILE* file, vector<unsigned char>& bytes) {
    unsigned char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    // fread gives 0 at the end as well as on an error; ferror tells them apart.
    return !std::ferror(file);
}

// Strict UTF-8: no overlong forms, surrogates, code points above U+10FFFF or NUL.
bool decodeUtf8(unsigned char const* p, std::size_t n, vector<wchar_t>& out) {
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        std::uint32_t code;
        std::size_t extra;
        std::uint32_t least;
        if (b < 0x80) {
            code = b;
            extra = 0;
            least = 0;
        } else if ((b & 0xE0) == 0xC0) {
            code = b & 0x1F;
            extra = 1;
            least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            code = b & 0x0F;
            extra = 2;
            least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            code = b & 0x07;
            extra = 3;
            least = 0x10000;
        } else {
            return false;
        }
        if (n - i - 1 < extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            unsigned char c = p[i + k];
            if ((c & 0xC0) != 0x80) return false;
            // Each following byte adds six bits: C3 A9 starts with 3 and gives 3 << 6 | 0x29 =
            // 0xE9.
            code = code << 6 | (c & 0x3F);
        }
        // least is the smallest code that needs this length, so C0 AF, a two-byte form of 0x2F,
        // fails against 0x80.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0)
            return false;
        out.push_back(static_cast<wchar_t>(code));
        i += extra + 1;
    }
    return true;
}

}  // namespace

bool MessageTable::loadMessageFile(std::FILE* file, list<vector<char>>& ids,
                                   list<vector<wchar_t>>& texts) {
    if (!file) return false;
    // The header is checked before the rest is read, so a foreign file is not read in full.
    unsigned char header[16];
    if (std::fread(header, 1, sizeof header, file) != sizeof header) return false;
    for (std::size_t i = 0; i < sizeof kMagic; ++i)
        if (header[i] != static_cast<unsigned char>(kMagic[i])) return false;
    // The 8 header bytes after the magic hold version and count; they go in front of the rest so
    // that one reader covers both.
    vector<unsigned char> bytes(header + 8, header + 16);
    if (!readRest(file, bytes)) return false;
    ByteReader in(bytes);
    std::uint32_t version, count;
    // Both numbers are little-endian, and only version 1 is read. With 20 bytes left after them, a
    // count above 2 is refused.
    if (!in.u32(version) || version != 1 || !in.u32(count)) return false;
    // Each entry takes at least its two lengths, which bounds a damaged count.
    if (count > in.left() / 8) return false;

    // Everything is parsed into local buffers first, so a damaged file adds nothing.
    list<vector<char>> newIds;
    list<vector<wchar_t>> newTexts;
    for (std::uint32_t k = 0; k < count; ++k) {
        std::uint32_t idLength, textLength;
        unsigned char const* id;
        unsigned char const* text;
        if (!in.u32(idLength) || idLength == 0 || !(id = in.take(idLength))) return false;
        vector<char> idBuffer;
        idBuffer.reserve(idLength + 1);
        for (std::uint32_t i = 0; i < idLength; ++i) {
            // Ids are plain ASCII without NUL, so the terminated copy keeps its full length when
            // it is used as a C string.
            if (id[i] == 0 || id[i] >= 0x80) return false;
            idBuffer.push_back(static_cast<char>(id[i]));
        }
        idBuffer.push_back('\0');
        if (!in.u32(textLength) || !(text = in.take(textLength))) return false;
        vector<wchar_t> textBuffer;
        textBuffer.reserve(textLength + 1);
        if (!decodeUtf8(text, textLength, textBuffer)) return false;
        textBuffer.push_back(L'\0');
        newIds.push_back(std::move(idBuffer));
        newTexts.push_back(std::move(textBuffer));
    }
    if (in.left() != 0) return false;
    if (newIds.empty()) return true;

    // The buffers move to the caller's lists before the table points into them; splicing
    // moves list nodes, so the buffers stay where they are.
    auto id = newIds.begin();
    auto text = newTexts.begin();
    ids.splice(ids.end(), newIds);
    texts.splice(texts.end(), newTexts);
    MessageTable* table = get();
    // Only the new nodes are walked, from the first one spliced in to the end. The caller must
    // keep both lists until the table's entries are cleared.
    for (; id != ids.end(); ++id, ++text) table->addMessage(id->data(), text->data());
    return true;
}

}  // namespace pmu
