/*
 * Keeps a process-wide list of message tables and turns message ids into text. Registration adds
 * tables to the shared state; formatting and plain lookup both search that list through one
 * helper, in order of registration. Formatting also records the ids it cannot find, which the
 * accessors at the end expose together with the registration count. A table must be registered
 * before its ids resolve.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "UtInternal.hpp"
#include "corvex_standin/ut.hpp"
#include "corvex_standin/ut_messages.hpp"

namespace {

const uint32_t kEndOfIds = 0xFFFFFFFFu;

struct MessageState {
    // Tables are registered by static initialisers of loaded libraries, so a reset keeps them.
    std::vector<const utMessageTable*> tables;
    std::vector<unsigned> unknownIds;
    long registrationCalls = 0;
};

MessageState& state() {
    // Never destroyed: static destructors of other libraries may still call in at exit.
    static MessageState* s = new MessageState;
    return *s;
}

// Only the addresses of these two matter: they give callers distinct non-null contexts, which the
// message functions here accept and ignore.
int memoryContextToken;
int messageContextToken;

// Linear search in which the first registered table holding the id wins. An id listed with a null
// format, or in a table without formats, yields "", so null means strictly that no table lists the
// id.
const char* findTemplate(unsigned id) {
    for (const utMessageTable* table : state().tables) {
        if (!table->ids) continue;
        for (uint32_t k = 0; k < table->count; ++k) {
            if (table->ids[k] != id) continue;
            const char* format = table->formats ? table->formats[k] : nullptr;
            return format ? format : "";
        }
    }
    return nullptr;
}

// Appends at most the room left, so the result never exceeds size - 1 characters.
void append(std::string& out, const char* text, size_t limit) {
    for (; *text && out.size() < limit; ++text) out.push_back(*text);
}

}  // namespace

extern "C" {

void* utGetMemoryContext(void) { return &memoryContextToken; }
void* utGetMessageContext(void) { return &messageContextToken; }

void ut_mem_add_primary_message_table(void*, const void* table) {
    const utMessageTable* t = static_cast<const utMessageTable*>(table);
    ++state().registrationCalls;
    if (!t) return;
    auto& tables = state().tables;
    // The same table registered twice is kept once, though both calls are counted. The pointer is
    // stored, not a copy, so the table must outlive its registration.
    if (std::find(tables.begin(), tables.end(), t) != tables.end()) return;
    // The end check reads ids[count], so a non-null id list needs count + 1 entries. Both
    // complaints are warnings: the table is added regardless, and lookups skip it if it has no
    // ids.
    if (!t->ids)
        std::fprintf(stderr, "ut: message table of facility %u has no id list\n", t->facility);
    else if (t->ids[t->count] != kEndOfIds)
        std::fprintf(stderr,
                     "ut: message table of facility %u: id list does not end after %u "
                     "entries; using the count\n",
                     t->facility, t->count);
    tables.push_back(t);
}

// Returns the number of characters stored, not the length the full text would have had as
// vsnprintf does. With size 4, "ab%d" and 123, limit is 3, the buffer gets "ab1" and the result is
// 3.
int ut_vsprintm(void*, char* buffer, size_t size, unsigned id, va_list args) {
    if (!buffer || size == 0) return 0;
    const char* format = findTemplate(id);
    if (!format) {
        state().unknownIds.push_back(id);
        buffer[0] = '\0';
        return 0;
    }
    const size_t limit = size - 1;
    std::string out;
    char number[32];
    for (const char* p = format; *p && out.size() < limit; ++p) {
        if (*p != '%') {
            out.push_back(*p);
            continue;
        }
        switch (p[1]) {
        case 's': {
            const char* text = va_arg(args, const char*);
            append(out, text ? text : "", limit);
            ++p;
            break;
        }
        case 'd':
        case 'i':
            std::snprintf(number, sizeof number, "%d", va_arg(args, int));
            append(out, number, limit);
            ++p;
            break;
        case '%':
            out.push_back('%');
            ++p;
            break;
        // Only the '%' is emitted and p stays on it, so the loop copies the following character as
        // ordinary text; a '%' at the very end is handled the same way.
        default:
            // Any other directive, %n and %p included, is text: it consumes no argument.
            out.push_back('%');
            break;
        }
    }
    out.copy(buffer, out.size());
    buffer[out.size()] = '\0';
    return static_cast<int>(out.size());
}

int ut_sprintm(void* context, char* buffer, size_t size, unsigned id, ...) {
    va_list args;
    va_start(args, id);
    int n = ut_vsprintm(context, buffer, size, id, args);
    va_end(args);
    return n;
}

// Returns the raw template with its directives unexpanded. Unlike formatting, a miss is not added
// to the unknown ids.
const char* ut_get_message(void*, unsigned id) {
    const char* format = findTemplate(id);
    return format ? format : "";
}

}  // extern "C"

namespace corvex_standin {
namespace ut {

std::size_t registeredMessageTables() { return state().tables.size(); }
long messageTableRegistrationCalls() { return state().registrationCalls; }
const std::vector<unsigned>& unknownMessageIds() { return state().unknownIds; }

namespace detail {
void resetMessages() {
    state().unknownIds.clear();
    state().registrationCalls = 0;
}
}  // namespace detail

}  // namespace ut
}  // namespace corvex_standin

// ---- The registered tables by facility

namespace corvex_standin {
namespace ut {

const utMessageTable* messageTableOfFacility(uint32_t facility) {
    for (const utMessageTable* table : state().tables)
        if (table->facility == facility) return table;
    return nullptr;
}

}  // namespace ut
}  // namespace corvex_standin
