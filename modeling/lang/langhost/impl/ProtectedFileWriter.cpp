/*
 * Turns source text into a compressed binary file of tokens. Each token's code decides whether it
 * is kept, dropped, folded into a line token, stored as text in a name table, or refused. Items
 * carry only a table and an index until the whole text is read, because the number written for a
 * name depends on the final sizes of the tables before it. The plain body is then laid out,
 * compressed with zlib and XORed word by word, and a header with the sizes, the scramble start and
 * a check value goes in front of it.
 */
#include "lang/langhost/ProtectedFileWriter.hpp"

#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "corvex/cx.h"
#include "corvex/mtok.hpp"
#include "corvex/pfile.h"
#include "corvex/ut_output_file.hpp"
#include "corvex/ut_system.hpp"
#include "lang/langhost/impl/PcodeEncoding.hpp"

namespace dnvl {

namespace {

using pcode::TokenClass;

struct Item {
    std::uint32_t code;
    int table;  // -1 for a token without a name
    std::uint32_t index;
};

void putBigEndian(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

void putBigEndian(std::vector<unsigned char>& out, std::uint32_t v) {
    unsigned char word[4];
    putBigEndian(word, v);
    out.insert(out.end(), word, word + 4);
}

// The attribute relies on cxErrMsgIdAndTxt not returning: reaching the closing brace of a noreturn
// function is undefined behaviour.
[[noreturn]] void tooLarge() {
    cxErrMsgIdAndTxt("CORVEX:pcodeTooLarge", "%s", "text too large to pcode");
}

// The plain body: counts, name areas, token stream.
std::vector<unsigned char> plainBody(pcode::NameTable const (&tables)[CORVEX_PFILE_NAME_TABLES],
                                     std::vector<Item> const& items) {
    std::vector<unsigned char> body;
    std::array<std::uint64_t, CORVEX_PFILE_NAME_TABLES> bases{};
    std::uint64_t base = CORVEX_PFILE_NAME_BASE;
    std::size_t areas = 0;
    for (int t = 0; t < CORVEX_PFILE_NAME_TABLES; ++t) {
        // Tables share one run of numbers. With 3 names in table 0 and 2 in table 1, table 1
        // starts at base + 3 and table 2 at base + 5.
        bases[t] = base;
        base += tables[t].count();
        areas += tables[t].data().size();
    }
    body.reserve(4 * CORVEX_PFILE_NAME_TABLES + areas + 2 * items.size());
    for (auto const& table : tables) putBigEndian(body, table.count());
    for (auto const& table : tables) body.insert(body.end(), table.data().begin(), table.data().end());
    for (Item const& item : items) {
        const std::uint64_t value = item.table < 0 ? item.code : bases[item.table] + item.index;
        if (value > pcode::kMaxNumber || !pcode::appendNumber(body, static_cast<std::uint32_t>(value)))
            tooLarge();
    }
    return body;
}

}  // namespace

void writeProtectedFile(pmu::string const& text, pmu::string const& path) {
    if (text.size() >= 6 && text[0] == 'V' && text.compare(3, 3, "KRX") == 0)
        cxErrMsgIdAndTxt("CORVEX:qvrFile", "%s", "cannot pcode a compiled file");

    pcode::NameTable tables[CORVEX_PFILE_NAME_TABLES];
    std::vector<Item> items;
    MTOK tokenizer;
    tokenizer.initialize_state();
    tokenizer.initialize(text.data(), text.size(), false);
    std::size_t offset = 0;
    // A token packs its code in the low 7 bits and its length from bit 8 up, so 0x0328 is code 40
    // with 3 characters. Zero ends the text.
    for (std::uint32_t token = tokenizer.next_token(); token != 0; token = tokenizer.next_token()) {
        const std::uint32_t code = token & 0x7F;
        const std::size_t length = token >> 8;
        if (length > text.size() - offset) break;  // a tokenizer never runs past its text
        const char* start = text.data() + offset;
        // Dropped tokens advance the offset too, and it never passes text.size(), so the unsigned
        // subtraction above cannot wrap.
        offset += length;
        const pcode::TokenTreatment treatment = pcode::treatmentOf(code);
        if (items.size() == items.capacity()) items.reserve(2 * items.capacity() + 100);
        switch (treatment.tokenClass) {
        case TokenClass::Keep:
            items.push_back({code, -1, 0});
            break;
        case TokenClass::Drop:
            break;
        case TokenClass::Line:
            // Codes 102 and 106 to 109 all become 103. A token that arrives as 103 is dropped, so
            // a stored 103 is unambiguous.
            items.push_back({pcode::kLineCode, -1, 0});
            break;
        case TokenClass::String:
            for (std::size_t k = 0; k < length; ++k)
                if (start[k] == '\0')
                    cxErrMsgIdAndTxt("CORVEX:NullChar", "%s",
                                     "cannot pcode string literal containing ASCII null");
            items.push_back({code, treatment.table, tables[treatment.table].add(start, length)});
            break;
        case TokenClass::Name:
            items.push_back({code, treatment.table, tables[treatment.table].add(start, length)});
            break;
        case TokenClass::Refused:
            cxErrMsgIdAndTxt("CORVEX:screen", "bad token %d slipped past precompile screening",
                             static_cast<int>(code));
        }
    }

    const std::vector<unsigned char> plain = plainBody(tables, items);
    constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
    if (plain.size() > kMax32 || items.size() > kMax32 || plain.size() > std::numeric_limits<uLong>::max()) {
        cxErrMsg(73);
        tooLarge();
    }

    // bodyLength goes in as the room available, here zlib's worst case, and comes back as the
    // bytes used, to which the buffer is cut below.
    uLongf bodyLength = compressBound(static_cast<uLong>(plain.size()));
    std::vector<unsigned char> body(bodyLength);
    if (compress(body.data(), &bodyLength, plain.data(), static_cast<uLong>(plain.size())) != Z_OK)
        cxErrMsgIdAndTxt("CORVEX:pcodeCompress", "%s", "cannot compress pcode output");
    if (bodyLength > kMax32) {
        cxErrMsg(73);
        tooLarge();
    }
    body.resize(bodyLength);

    const unsigned start = static_cast<unsigned>(utPERFtic(false) & 0xFF);
    // Only whole groups of four are changed: in a body of 10 bytes, bytes 8 and 9 stay as
    // compressed.
    for (std::size_t i = 0; i + 4 <= body.size(); i += 4) {
        std::uint32_t word = std::uint32_t(body[i]) | (std::uint32_t(body[i + 1]) << 8) |
                             (std::uint32_t(body[i + 2]) << 16) | (std::uint32_t(body[i + 3]) << 24);
        // The table position wraps at 256, so with start 254 the third word uses entry 0. XOR
        // undoes itself, so the start kept in the header is enough to restore the words.
        word ^= corvex_pfile_scramble_table[(start + i / 4) & 0xFF];
        for (unsigned b = 0; b < 4; ++b) body[i + b] = static_cast<unsigned char>(word >> (8 * b));
    }

    unsigned char header[CORVEX_PFILE_HEADER_SIZE] = {};
    std::memcpy(header, CORVEX_PFILE_VERSION, CORVEX_PFILE_VERSION_LENGTH);
    std::memcpy(header + 6, CORVEX_PFILE_VERSION, CORVEX_PFILE_VERSION_LENGTH);
    putBigEndian(header + 12, (start << CORVEX_PFILE_START_SHIFT) | CORVEX_PFILE_START_LOW_BITS);
    putBigEndian(header + 20, static_cast<std::uint32_t>(items.size()));
    putBigEndian(header + 24, static_cast<std::uint32_t>(body.size()));
    putBigEndian(header + 28, static_cast<std::uint32_t>(plain.size()));
    // The check covers every header byte except its own four, so the other fields must be filled
    // in first. Each byte is shifted by its position, which keeps the header at 32 bytes: the last
    // field ends at byte 31, and a 32-bit shift by 32 is undefined.
    std::uint32_t check = CORVEX_PFILE_CHECK_INITIAL;
    for (unsigned k = 0; k < CORVEX_PFILE_HEADER_SIZE; ++k)
        if (k < 16 || k >= 20) check ^= static_cast<std::uint32_t>(header[k]) << k;
    putBigEndian(header + 16, check);

    // An earlier file of the name stays as it was unless the new one is written whole.
    utio::OutputFile file(path.c_str());
    if (!file.ok()) cxErrMsgIdAndTxt("CORVEX:unableToOpenPfile", "%s", "cannot open pcode output file");
    // The commit is reached only after both writes succeed. EIO stands in when the file reports no
    // error number, so the message never describes error 0.
    if (!file.write(header, sizeof header) || !file.write(body.data(), body.size()) || !file.commit())
        cxErrMsgIdAndTxt("CORVEX:unableToOpenPfile", "cannot write pcode output file: %s",
                         std::strerror(file.errorNumber() ? file.errorNumber() : EIO));
}

}  // namespace dnvl
