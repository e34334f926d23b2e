/*
 * Turns the text of a message catalogue into the bytes of its binary table in two stages. The
 * source is first read line by line into a list of entries, each checked for its id, its encoding
 * and its escapes; the list is then written out with a length before each string. Bad lines do not
 * stop the reading, so one run names them all, but any of them prevents the second stage. The
 * output therefore holds either a whole catalogue or nothing.
 */
#include "CatalogueSource.hpp"

#include <cstdint>
#include <set>
#include <vector>

namespace pmmsg {

namespace {

// One accepted line: the id has passed isValidId, and the text is the template with its escapes
// already resolved.
struct Entry {
    std::string id;
    std::string text;
};

// Plain ASCII ranges keep the answer independent of the locale.
bool isIdChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "component:area:name" or with sub-areas ("component:area:sub:name"), each part non-empty.
bool isValidId(const std::string& id) {
    // Counts one part more than there are colons: "a:b:c" gives 3 and passes, "a:b" gives 2 and
    // fails. An empty part fails at the colon after it, or, at the end of the id, in the final
    // test.
    int parts = 1;
    std::size_t partLength = 0;
    for (char c : id) {
        if (c == ':') {
            if (partLength == 0) return false;
            ++parts;
            partLength = 0;
        } else if (isIdChar(c)) {
            ++partLength;
        } else {
            return false;
        }
    }
    return parts >= 3 && partLength > 0;
}

// Well-formed UTF-8 without NUL, overlong forms, surrogates or code points above U+10FFFF:
// what the message table accepts.
bool isValidUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::uint32_t code;
        std::size_t extra;
        // The smallest code point that needs this many bytes. The bytes C0 80 decode to 0, which
        // is below 0x80, so this overlong form is refused.
        std::uint32_t least;
        if (b == 0) return false;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            code = b & 0x1F, extra = 1, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            code = b & 0x0F, extra = 2, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            code = b & 0x07, extra = 3, least = 0x10000;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off by the end of the
        // string is never read past it.
        if (s.size() - i - 1 < extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: for C3 A9, 0x03 shifted left by six is 0xC0,
            // and with 0x29 it gives 0xE9.
            code = code << 6 | (c & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Resolves the escapes of a template; false with a reason for an unknown or cut escape.
bool unescape(const std::string& in, std::string& out, std::string& reason) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out.push_back(in[i]);
            continue;
        }
        // Must come before the switch, which steps onto the next character.
        if (i + 1 == in.size()) {
            reason = "the template ends in a lone backslash";
            return false;
        }
        switch (in[++i]) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case '\\': out.push_back('\\'); break;
            default:
                reason = std::string("unknown escape \\") + in[i];
                return false;
        }
    }
    return true;
}

// Shifting puts the lowest byte first whatever the byte order of the machine: 1 becomes 01 00 00
// 00.
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads the source; reports each bad line and returns false when there was any.
bool readSource(const std::string& path, std::istream& in, std::vector<Entry>& entries, std::ostream& errors) {
    bool ok = true;
    std::set<std::string> seen;
    std::string line;
    for (unsigned long number = 1; std::getline(in, line); ++number) {
        auto fail = [&](const std::string& problem) {
            errors << path << ":" << number << ": " << problem << "\n";
            ok = false;
        };
        // Only the last line can end at the end of the file; a file cut short ends inside one.
        if (in.eof()) {
            // getline sets eof here only when input ran out before a line end. After a final line
            // end the next call reads nothing and fails, which ends the loop without this error.
            fail("the line has no line end: the file ends inside it, as a file cut short does");
            continue;
        }
        // Accepts sources with CRLF line ends; the '\r' would otherwise become part of the
        // template.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            fail("expected \"id<TAB>template\"");
            continue;
        }
        Entry e{line.substr(0, tab), ""};
        std::string reason;
        // The first failing test gives the line its one message. An id is recorded before its
        // template is checked, so a repeat is reported even when the first line's template was
        // bad.
        if (!isValidId(e.id)) {
            fail("\"" + e.id + "\" is not an id of the form component:area:name");
        } else if (!seen.insert(e.id).second) {
            fail("the id " + e.id + " occurs twice");
        } else if (!isValidUtf8(line.substr(tab + 1))) {
            fail("the template is not valid UTF-8");
        } else if (!unescape(line.substr(tab + 1), e.text, reason)) {
            fail(reason);
        } else {
            entries.push_back(std::move(e));
        }
    }
    // A read error ends the loop just as the end of the file does; without this test the entries
    // read so far would pass for the whole source.
    if (in.bad()) {
        errors << path << ": read error\n";
        ok = false;
    }
    return ok;
}

}  // namespace


bool compileCatalogue(const std::string& path, std::istream& in, std::string& out, std::ostream& errors) {
    out.clear();
    std::vector<Entry> entries;
    if (!readSource(path, in, entries, errors)) return false;
    // The length is given because the magic contains NUL bytes, at which a plain C string would
    // end.
    out.assign("PMMSG\0\0\0", 8);
    putU32(out, 1);
    putU32(out, static_cast<std::uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        // Lengths count bytes, not characters. The id "a:b:c" with the text "hi" takes 4 + 5 + 4 +
        // 2 = 15 bytes.
        putU32(out, static_cast<std::uint32_t>(e.id.size()));
        out += e.id;
        putU32(out, static_cast<std::uint32_t>(e.text.size()));
        out += e.text;
    }
    return true;
}

}  // namespace pmmsg
