// The reader of protected-code files on arbitrary bytes: a bad file is reported as a
// ProtectedFileError, never a crash, and nothing larger than the file can justify is allocated.
// Each input is read as it is, and once more with a header made valid (versions, start word
// and check value), so that the body and its tables are reached too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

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
    return 0;
}
