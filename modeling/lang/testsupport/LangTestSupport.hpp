// Test support of the language libraries, header-only: the "dnvl" message texts loaded from
// the catalogue source, and a runtime environment whose error() throws what it is given.
#ifndef DNVL_LANGTESTSUPPORT_HPP
#define DNVL_LANGTESTSUPPORT_HPP

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "coreutil/Exception.hpp"
#include "coreutil/MessageTable.hpp"
#include "lang/langutil/Exception.hpp"
#include "lang/langutil/RuntimeEnvironment.hpp"

namespace dnvl_test {

// Wide text of a UTF-8 line; "\n", "\t" and "\\" escapes are turned into their bytes first.
inline std::wstring catalogueText(std::string const& utf8) {
    std::string bytes;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\\' && i + 1 < utf8.size()) {
            char const e = utf8[i + 1];
            if (e == 'n' || e == 't' || e == '\\') {
                bytes += e == 'n' ? '\n' : e == 't' ? '\t' : '\\';
                ++i;
                continue;
            }
        }
        bytes += utf8[i];
    }
    std::wstring text;
    for (size_t i = 0; i < bytes.size();) {
        auto const b = static_cast<unsigned char>(bytes[i]);
        int n = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (n < 0 || i + static_cast<size_t>(n) >= bytes.size() + (n == 0 ? 1 : 0)) {
            text += L'?';
            ++i;
            continue;
        }
        std::uint32_t code = n == 0 ? b : b & (0x3Fu >> n);
        for (int k = 1; k <= n; ++k) code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3Fu);
        text += static_cast<wchar_t>(code);
        i += static_cast<size_t>(n) + 1;
    }
    return text;
}

// The whole content of a file; empty when it cannot be read.
inline std::string readFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names of the language files (*.dnv) of a folder, sorted.
inline std::vector<std::string> languageFiles(std::string const& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string const name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dnv") == 0) names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Adds every "id<TAB>template" line of the catalogue source file to the process-wide message
// table; the texts stay alive for the whole test program. Throws when the file is missing.
inline void loadCatalogue(char const* path) {
    static std::list<std::string> ids;
    static std::list<std::wstring> texts;
    std::ifstream in(path);
    if (!in) throw std::runtime_error(std::string("cannot read the catalogue ") + path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t const tab = line.find('\t');
        if (line.empty() || tab == std::string::npos) continue;
        ids.push_back(line.substr(0, tab));
        texts.push_back(catalogueText(line.substr(tab + 1)));
        pmu::MessageTable::get()->addMessage(ids.back().c_str(), texts.back().c_str());
    }
}

// error() raises the message as the host module would: a pmu::MessageException formatted
// from the catalogue. The other operations answer as an empty host does.
class ThrowingEnvironment : public dnvl::RuntimeEnvironment {
public:
    void error(char const* id, pmu::string const& a1, pmu::string const& a2, pmu::string const& a3,
               pmu::string const& a4) const override {
        throw pmu::MessageException(id, a1, a2, a3, a4);
    }
    char const* schemaBuilderClass(dnvl::ModelType::Value) const override { return ""; }
    bool isMemberTypeAllowed(dnvl::ModelType::Value, dnvl::MemberType::Value) const override {
        return true;
    }
    std::uint16_t modelAttributeFlags(dnvl::ModelType::Value, pmu::string const&) const override {
        return 0;
    }
    std::uint16_t memberAttributeFlags(dnvl::MemberType::Value, pmu::string const&) const override {
        return 0;
    }
    void visitSuperclassMembers(pmu::string const&, pmu::string const&,
                                dnvl::SuperclassMemberVisitor&) const override {}
    pmu::string setupCall(pmu::string const&, pmu::vector<pmu::string> const&) const override {
        return pmu::string();
    }
    pmu::string equationCall(pmu::string const&, pmu::vector<pmu::string> const&) const override {
        return pmu::string();
    }
    bool isReservedName(pmu::string const&) const override { return false; }
};

// What a language error shows the user: its id and the formatted text issue() raises.
struct Issued {
    std::string id;
    std::string text;
};

inline Issued issued(dnvl::Exception const& e) {
    ThrowingEnvironment env;
    try {
        e.issue(env);
    } catch (pmu::Exception const& raised) {
        return Issued{raised.id(), raised.message()};
    }
    return Issued{"", "issue returned"};
}

}  // namespace dnvl_test

#endif
