// The host tokenizer's stream of a text as a protected-code file should store it, for the
// writer's tests and its fuzz harness.
#ifndef DNVL_LANGHOST_STOREDTOKENS_HPP
#define DNVL_LANGHOST_STOREDTOKENS_HPP

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "corvex/mtok.hpp"

namespace langhost_test {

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
