// Fuzzes the C names of a machine's run-time parameters: the block identifiers made from block
// paths, the member names made from parameter names, their order and numbering, and the
// "rt_mechanism_data" module written from them.
//
// The input is lines, one parameter each, of a block path, a tab and the parameter's name (at
// most 32 characters are kept: longer names are refused before the entries are made); a
// missing tab gives an empty name, NUL becomes '_'. The first byte of each line modulo 4 is
// the parameter's count of values. At most 24 parameters. The identifiers must be C
// identifiers of at most 31 (blocks) and 32 (members) characters that are no keyword, unique
// per block within the machine and per member within a block, and no comment of the module
// may end before its "*/".
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.hpp"
#include "mech/codegen/RTCEmitter.hpp"
#include "mech/data/RTUserData.hpp"

namespace {

const char* const kKeywords[] = {
    "auto",     "break",  "case",     "char",     "const",    "continue", "default", "do",     "double",
    "else",     "enum",   "extern",   "float",    "for",      "goto",     "if",      "inline", "int",
    "long",     "register", "restrict", "return", "short",    "signed",   "sizeof",  "static", "struct",
    "switch",   "typedef", "union",   "unsigned", "void",     "volatile", "while",   "_Bool",  "_Complex"};

void require(bool condition) {
    if (!condition) __builtin_trap();
}

void requireIdentifier(const char* text, std::size_t limit) {
    const std::size_t n = std::strlen(text);
    require(n >= 1 && n <= limit);
    require(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_');
    for (std::size_t k = 0; k < n; ++k) require(std::isalnum(static_cast<unsigned char>(text[k])) || text[k] == '_');
    for (const char* keyword : kKeywords) require(std::strcmp(keyword, text) != 0);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every "/*" is closed by the first "*/" after it, and that one ends the line.
void requireWholeComments(const std::string& text) {
    for (std::size_t at = text.find("/*"); at != std::string::npos; at = text.find("/*", at)) {
        const std::size_t end = text.find("*/", at + 2);
        require(end != std::string::npos);
        require(end + 2 == text.size() || text[end + 2] == '\n');
        at = end + 2;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char& c : text)
        if (c == '\0') c = '_';
    RTUserDataList entries;
    unsigned long next = 0;
    std::size_t start = 0;
    while (start <= text.size() && entries.size() < 24) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const std::size_t tab = line.find('\t');
        const std::string path = line.substr(0, tab);
        std::string name = tab == std::string::npos ? std::string() : line.substr(tab + 1);
        if (name.size() > 32) name.resize(32);
        const unsigned long count = static_cast<unsigned char>(line[0]) % 4;
        entries.emplace_back(path.c_str(), name.c_str(), next, next + count);
        next += count;
    }
    sortUserData(entries);

    std::map<std::string, std::string> identifierOfBlock;
    std::map<std::string, std::string> blockOfIdentifier;
    std::map<std::string, std::set<std::string>> members;
    for (const RTUserData& e : entries) {
        requireIdentifier(e.baseIdentifier, 27);
        requireIdentifier(e.identifier, 31);
        requireIdentifier(e.memberName, 32);
        const std::string block(e.blockPath.c_str(), e.blockPath.size());
        auto known = identifierOfBlock.emplace(block, e.identifier);
        require(known.first->second == e.identifier);
        auto owner = blockOfIdentifier.emplace(e.identifier, block);
        require(owner.first->second == block);
        require(members[block].insert(e.memberName).second);
    }

    const std::string prefix = pmfuzz::scratchDir() + "/";
    {
        RTCEmitter emitter(prefix.c_str(), "rt_mechanism_data");
        emitRuntimeParameters(entries.empty() ? "m" : entries[0].blockPath, "1", emitter, entries);
        emitter.close();
    }
    requireWholeComments(readAll(prefix + "rt_mechanism_data.h"));
    requireWholeComments(readAll(prefix + "rt_mechanism_data.c"));
    return 0;
}
