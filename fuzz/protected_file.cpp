// The reader of protected-code files on arbitrary bytes: a bad file is reported as a
// ProtectedFileError, never a crash, and nothing larger than the file can justify is allocated.
// Each input is read as it is; once more with a header made valid (versions, start word and
// check value); and once as the plain body of a well-formed file (compressed, scrambled and
// given its header), so that the name tables and the token stream behind zlib are reached too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <zlib.h>

#include "corvex_standin/pfile.hpp"

namespace {

void decode(const std::string& bytes) {
    try {
        corvex_standin::interp::decodeProtectedBytes(bytes);
    } catch (const corvex_standin::interp::ProtectedFileError&) {
    }
}

void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(v >> (24 - 8 * k));
}

// A file whose body is plain compressed and scrambled, with the start index taken from the
// plain text's first byte.
std::string wellFormedFile(const std::string& plain) {
    uLongf packedLength = compressBound(plain.size());
    std::string body(packedLength, '\0');
    if (compress(reinterpret_cast<Bytef*>(&body[0]), &packedLength,
                 reinterpret_cast<const Bytef*>(plain.data()), plain.size()) != Z_OK)
        return std::string();
    body.resize(packedLength);
    const std::uint32_t start = plain.empty() ? 0 : static_cast<unsigned char>(plain[0]);
    for (std::size_t i = 0; i + 4 <= body.size(); i += 4) {
        const std::uint32_t key = corvex_pfile_scramble_table[(start + i / 4) & 0xFF];
        for (unsigned b = 0; b < 4; ++b)
            body[i + b] = static_cast<char>(static_cast<unsigned char>(body[i + b]) ^ ((key >> (8 * b)) & 0xFF));
    }
    std::string file(CORVEX_PFILE_HEADER_SIZE, '\0');
    std::memcpy(&file[0], CORVEX_PFILE_VERSION CORVEX_PFILE_VERSION, 12);
    putBigEndian(file, 12, (start << CORVEX_PFILE_START_SHIFT) | CORVEX_PFILE_START_LOW_BITS);
    putBigEndian(file, 20, static_cast<std::uint32_t>(plain.size() / 4));
    putBigEndian(file, 24, static_cast<std::uint32_t>(body.size()));
    putBigEndian(file, 28, static_cast<std::uint32_t>(plain.size()));
    putBigEndian(file, 16, corvex_standin::interp::protectedFileCheckValue(
                               reinterpret_cast<const unsigned char*>(file.data())));
    return file + body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    decode(bytes);
    if (bytes.size() >= CORVEX_PFILE_HEADER_SIZE) {
        std::memcpy(&bytes[0], CORVEX_PFILE_VERSION CORVEX_PFILE_VERSION, 12);
        const std::uint32_t start = static_cast<unsigned char>(bytes[12]);
        putBigEndian(bytes, 12, (start << CORVEX_PFILE_START_SHIFT) | CORVEX_PFILE_START_LOW_BITS);
        putBigEndian(bytes, 24, static_cast<std::uint32_t>(bytes.size() - CORVEX_PFILE_HEADER_SIZE));
        putBigEndian(bytes, 16, corvex_standin::interp::protectedFileCheckValue(
                                    reinterpret_cast<const unsigned char*>(bytes.data())));
        decode(bytes);
    }
    decode(wellFormedFile(std::string(reinterpret_cast<const char*>(data), size)));
    return 0;
}
