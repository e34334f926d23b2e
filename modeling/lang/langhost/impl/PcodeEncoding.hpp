// The pieces of the protected-file format the writer builds on: token classes, the name
// table and the variable-length numbers of the token stream.
#ifndef DNVL_PCODEENCODING_HPP
#define DNVL_PCODEENCODING_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace dnvl {
namespace pcode {

// What the writer does with a token of each host token code. String covers both quoted
// literals: the name tables end every entry at a NUL, so a literal holding one cannot be
// stored.
enum class TokenClass : unsigned char { Refused, Keep, Drop, Line, Name, String };

struct TokenTreatment {
    TokenClass tokenClass;
    int table;  // the name table of Name and String tokens, else -1
};

inline TokenTreatment treatmentOf(std::uint32_t code) {
    switch (code) {
    case 40: return {TokenClass::Name, 0};
    case 42: return {TokenClass::Name, 1};
    case 43: return {TokenClass::Name, 2};
    case 44: return {TokenClass::String, 3};
    case 46: return {TokenClass::Name, 4};
    case 45: return {TokenClass::String, 5};
    case 110: return {TokenClass::Name, 6};
    case 103: case 105: case 111: case 116: return {TokenClass::Drop, -1};
    case 102: case 106: case 107: case 108: case 109: return {TokenClass::Line, -1};
    default: break;
    }
    const bool keep = code <= 13 || code == 15 || code == 16 || (code >= 20 && code <= 23) ||
                      code == 25 || code == 28 || (code >= 30 && code <= 33) || code == 41 ||
                      code == 47 || (code >= 50 && code <= 57) || (code >= 60 && code <= 63) ||
                      (code >= 70 && code <= 76) || (code >= 80 && code <= 95) || code == 100 ||
                      code == 101;
    return {keep ? TokenClass::Keep : TokenClass::Refused, -1};
}

// The stored code of a line token.
constexpr std::uint32_t kLineCode = 103;
// Largest value a variable-length number holds (22 bits).
constexpr std::uint32_t kMaxNumber = (1u << 22) - 1;

// Appends value as a variable-length number; false (nothing appended) above kMaxNumber.
inline bool appendNumber(std::vector<unsigned char>& out, std::uint32_t value) {
    if (value < 128) {
        out.push_back(static_cast<unsigned char>(value));
    } else if (value < 16384) {
        out.push_back(static_cast<unsigned char>(0x80 | (value >> 8)));
        out.push_back(static_cast<unsigned char>(value & 0xFF));
    } else if (value <= kMaxNumber) {
        out.push_back(static_cast<unsigned char>(0xC0 | ((value >> 16) & 0x3F)));
        out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
        out.push_back(static_cast<unsigned char>(value & 0xFF));
    } else {
        return false;
    }
    return true;
}

// The bucket of a name of length n.
inline unsigned bucketOf(const unsigned char* text, std::size_t n) {
    if (n == 0) return 0;
    if (n == 1) return text[0];
    if (n == 2) return ((text[0] & 0x0Fu) | (unsigned(text[1]) << 4)) & 0xFFu;
    return (((unsigned(text[2]) << 4) | (text[1] & 0x0Fu)) + 8u * static_cast<unsigned>(n)) & 0xFFu;
}

// Names in the order of their first appearance, each stored once, NUL-terminated, in one text
// area; found again through 256 buckets of chains.
class NameTable {
public:
    NameTable() { std::memset(fHeads, 0xFF, sizeof fHeads); }

    // The index of the text, added at the end when it is new.
    std::uint32_t add(const char* text, std::size_t n) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text);
        const unsigned bucket = bucketOf(bytes, n);
        std::int64_t last = -1;
        for (std::int64_t k = fHeads[bucket]; k >= 0; k = fNext[static_cast<std::size_t>(k)]) {
            const std::size_t at = fOffsets[static_cast<std::size_t>(k)];
            if (lengthOf(static_cast<std::size_t>(k)) == n && std::memcmp(&fData[at], text, n) == 0)
                return static_cast<std::uint32_t>(k);
            last = k;
        }
        const std::uint32_t index = static_cast<std::uint32_t>(fOffsets.size());
        if (fData.size() + n + 1 > fData.capacity()) fData.reserve(2 * fData.capacity() + n + 10);
        fOffsets.push_back(fData.size());
        fData.insert(fData.end(), bytes, bytes + n);
        fData.push_back(0);
        fNext.push_back(-1);
        if (last < 0)
            fHeads[bucket] = index;
        else
            fNext[static_cast<std::size_t>(last)] = index;
        return index;
    }

    std::uint32_t count() const { return static_cast<std::uint32_t>(fOffsets.size()); }
    const std::vector<unsigned char>& data() const { return fData; }

private:
    std::size_t lengthOf(std::size_t k) const {
        const std::size_t end = k + 1 < fOffsets.size() ? fOffsets[k + 1] : fData.size();
        return end - fOffsets[k] - 1;
    }

    std::vector<unsigned char> fData;
    std::vector<std::size_t> fOffsets;
    std::vector<std::int64_t> fNext;
    std::int64_t fHeads[256];
};

}  // namespace pcode
}  // namespace dnvl

#endif
