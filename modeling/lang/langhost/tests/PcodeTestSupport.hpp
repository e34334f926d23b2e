// What the tests of liblanghost share: a scratch folder per test, host-error capture and the
// host tokenizer's stream of a text as the protected file should store it.
#ifndef DNVL_LANGHOST_PCODETESTSUPPORT_HPP
#define DNVL_LANGHOST_PCODETESTSUPPORT_HPP

#include <gtest/gtest.h>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "corvex/KqException.hpp"
#include "corvex/mtok.hpp"
#include "hostctx/tests/HostCtxTestSupport.hpp"

namespace langhost_test {

// A folder of its own per test and process, removed at the end; path(name) is a path inside
// it that does not exist yet.
class ScratchFolder : public hostctx_test::TempFolder {
public:
    std::string path(const std::string& name) const { return str() + "/" + name; }
};

struct HostError {
    std::string id;
    std::string message;
};

// The host error fn raises; an empty id when it returns.
template <class Fn>
HostError hostErrorOf(Fn fn) {
    try {
        fn();
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        return {e.GetIdentifier(), e.GetMessage()};
    }
    return {};
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The tokens of text as a protected file keeps them: (code, text of a name or string token,
// "" for the others); blanks, comments and continuations left out, every line end as 103.
inline std::vector<std::pair<std::uint32_t, std::string>> storedTokens(const std::string& text) {
    std::vector<std::pair<std::uint32_t, std::string>> tokens;
    MTOK tok;
    tok.initialize(text.data(), text.size(), false);
    std::size_t at = 0;
    for (std::uint32_t t = tok.next_token(); t; t = tok.next_token()) {
        const std::uint32_t code = t & 0x7F;
        const std::size_t length = t >> 8;
        const std::string piece = text.substr(at, length);
        at += length;
        switch (code) {
        case MTOK::Whitespace: case MTOK::Comment: case MTOK::Continuation: break;
        case MTOK::Newline: case MTOK::CrLf: case MTOK::CarriageReturn: tokens.emplace_back(103, ""); break;
        case MTOK::Name: case MTOK::Field: case MTOK::Number: case MTOK::String:
        case MTOK::DoubleQuoted: case MTOK::HandleName: tokens.emplace_back(code, piece); break;
        default: tokens.emplace_back(code, ""); break;
        }
    }
    return tokens;
}

}  // namespace langhost_test

#endif
