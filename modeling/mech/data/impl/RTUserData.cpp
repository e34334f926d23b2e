// Tunable-parameter entries, the C identifiers of their blocks and members, their order and
// numbering, and the walk that writes a machine's parameter structure.
#include "mech/data/RTUserData.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "corvex/ut.h"
#include "mech/data/BlockParameters.hpp"
#include "mech/data/CxArrayCleaner.hpp"
#include "mech/data/EngineData.hpp"
#include "mech/data/MechErrors.hpp"

namespace {

const char* const kKeywords[] = {
    "auto",     "break",    "case",     "char",   "const",    "continue", "default",  "do",
    "double",   "else",     "enum",     "extern", "float",    "for",      "goto",     "if",
    "inline",   "int",      "long",     "register", "restrict", "return", "short",    "signed",
    "sizeof",   "static",   "struct",   "switch", "typedef",  "union",    "unsigned", "void",
    "volatile", "while",    "_Alignas", "_Alignof", "_Atomic", "_Bool",   "_Complex", "_Generic",
    "_Imaginary", "_Noreturn", "_Static_assert", "_Thread_local"};

bool isKeyword(const char* text) {
    for (const char* k : kKeywords)
        if (std::strcmp(k, text) == 0) return true;
    return false;
}

// The C identifier of a name: leading blanks skipped, "_" before a digit that would start it,
// letters, digits and "_" kept, every other run one "_" (none at the start); taking stops once
// the identifier is longer than limit - 1 characters. Empty gives "_", a keyword gets "_"
// appended. out holds 33 bytes.
void makeIdentifier(const char* name, std::size_t limit, char* out) {
    while (*name && std::isspace(static_cast<unsigned char>(*name))) ++name;
    std::size_t n = 0;
    for (; *name && n <= limit - 1; ++name) {
        unsigned char c = static_cast<unsigned char>(*name);
        // A digit that would start the identifier ("2nd", and "-2" whose "-" gives nothing)
        // comes after a "_".
        if (n == 0 && c >= '0' && c <= '9') out[n++] = '_';
        if (std::isalnum(c) || c == '_')
            out[n++] = static_cast<char>(c);
        else if (n > 0 && out[n - 1] != '_')
            out[n++] = '_';
    }
    out[n] = '\0';
    // A name of nothing but other characters would leave no identifier.
    if (n == 0) std::strcpy(out, "_");
    if (isKeyword(out)) std::strcat(out, "_");
}

// base followed by "_" and n, base cut so that the whole has at most limit characters.
void numbered(const char* base, long long n, std::size_t limit, char* out) {
    char suffix[24];
    const int length = std::snprintf(suffix, sizeof suffix, "_%lld", n);
    const std::size_t keep = std::min(std::strlen(base), limit - static_cast<std::size_t>(length));
    std::memcpy(out, base, keep);
    std::memcpy(out + keep, suffix, static_cast<std::size_t>(length) + 1);
}

int compareEntries(const RTUserData& a, const RTUserData& b) {
    int c = std::strcmp(a.identifier, b.identifier);
    if (c == 0) c = std::strcmp(a.blockPath.c_str(), b.blockPath.c_str());
    if (c == 0) c = std::strcmp(a.parameterName, b.parameterName);
    return c;
}

}  // namespace

RTUserData::RTUserData() : first(0), end(0), suffix(-1) {
    baseIdentifier[0] = identifier[0] = parameterName[0] = memberName[0] = '\0';
}

RTUserData::RTUserData(const char* path, const char* pn, unsigned long firstIndex, unsigned long endIndex)
    : blockPath(path), first(firstIndex), end(endIndex), suffix(-1) {
    if (!(utStrlen(pn) < 33)) throwAssertion("rtuserdata", 169, "utStrlen(pn) < 33", nullptr);
    utStrncpy(parameterName, pn, sizeof parameterName);
    parameterName[32] = '\0';

    // The name follows the first "/" of the last run of "/" characters.
    const char* text = blockPath.c_str();
    const char* name = text;
    const char* last = std::strrchr(text, '/');
    if (last) {
        while (last > text && last[-1] == '/') --last;
        name = last + 1;
    }
    makeIdentifier(name, 27, baseIdentifier);
    makeIdentifier(parameterName, 32, memberName);
    setSuffix(-1);
}

void RTUserData::setSuffix(std::int64_t n) {
    suffix = n;
    if (n == -1)
        std::snprintf(identifier, sizeof identifier, "%s", baseIdentifier);
    else
        numbered(baseIdentifier, static_cast<long long>(n), 31, identifier);
}

void RTUserData::getDialogValue(pmu::string& value) const {
    CxArrayCleaner cleaner;
    cxArray* block = cleaner.createString(blockPath);
    cxArray* result = getParam(block, parameterName);
    cleaner.add(result);
    cxArrayToString(result, value);
}

void sortUserData(RTUserDataList& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const RTUserData& a, const RTUserData& b) { return compareEntries(a, b) < 0; });
    // The blocks of each identifier, in path order (the entries of one block are adjacent).
    struct Group {
        std::size_t begin;
        std::size_t end;
        pmu::vector<std::size_t> blockStarts;
    };
    pmu::vector<Group> groups;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const bool newIdentifier = k == 0 || std::strcmp(entries[k].identifier, entries[k - 1].identifier) != 0;
        if (newIdentifier) groups.push_back(Group{k, k, {}});
        Group& g = groups.back();
        if (newIdentifier || !(entries[k].blockPath == entries[k - 1].blockPath)) g.blockStarts.push_back(k);
        g.end = k + 1;
    }
    // Identifiers that stay as they are: those of blocks alone with theirs.
    pmu::set<std::string> taken;
    for (const Group& g : groups)
        if (g.blockStarts.size() == 1) taken.insert(entries[g.begin].identifier);
    for (const Group& g : groups) {
        if (g.blockStarts.size() < 2) continue;
        std::int64_t n = 0;
        for (std::size_t b = 0; b < g.blockStarts.size(); ++b) {
            const std::size_t from = g.blockStarts[b];
            const std::size_t to = b + 1 < g.blockStarts.size() ? g.blockStarts[b + 1] : g.end;
            char candidate[33];
            for (;; ++n) {
                numbered(entries[from].baseIdentifier, static_cast<long long>(n), 31, candidate);
                if (taken.insert(candidate).second) break;
            }
            for (std::size_t k = from; k < to; ++k) entries[k].setSuffix(n);
            ++n;
        }
    }
    // Member names unique within each block.
    for (std::size_t from = 0; from < entries.size();) {
        std::size_t to = from + 1;
        while (to < entries.size() && entries[to].blockPath == entries[from].blockPath &&
               std::strcmp(entries[to].identifier, entries[from].identifier) == 0)
            ++to;
        pmu::set<std::string> members;
        for (std::size_t k = from; k < to; ++k) members.insert(entries[k].memberName);
        pmu::set<std::string> used;
        for (std::size_t k = from; k < to; ++k) {
            RTUserData& e = entries[k];
            if (used.insert(e.memberName).second) continue;
            char base[33];
            std::memcpy(base, e.memberName, sizeof base);
            for (long long n = 1;; ++n) {
                numbered(base, n, 32, e.memberName);
                if (!members.count(e.memberName) && used.insert(e.memberName).second) break;
            }
        }
        from = to;
    }
}

RTDataEmitter::~RTDataEmitter() = default;

void emitRuntimeParameters(const pmu::string& rootFullName, const pmu::string& machineIdentifier,
                           RTDataEmitter& emitter, const RTUserDataList& entries) {
    emitter.beginMachine(rootFullName.c_str(), machineIdentifier.c_str());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const RTUserData& e = entries[k];
        if (k == 0 || std::strcmp(e.identifier, entries[k - 1].identifier) != 0 ||
            !(e.blockPath == entries[k - 1].blockPath)) {
            if (k != 0) emitter.endBlock();
            emitter.beginBlock(e.blockPath.c_str(), e.identifier);
        }
        emitter.addParameter(e.memberName, e.first, e.end);
    }
    if (!entries.empty()) emitter.endBlock();
    emitter.endMachine();
}
