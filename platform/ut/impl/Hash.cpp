#include <zlib.h>

#include <cstring>

#include "corvex/ut.h"

// The hashes are zlib's CRC-32, so a hash continued over any split of the bytes is the same.
extern "C" {

uint32_t ut_hash_n_bytes(uint32_t h, const void* bytes, size_t n) {
    if (!bytes || n == 0) return h;
    return static_cast<uint32_t>(
        crc32_z(h, static_cast<const Bytef*>(bytes), static_cast<z_size_t>(n)));
}

uint32_t ut_hash_byte(uint32_t h, int byte) {
    const unsigned char b = static_cast<unsigned char>(byte);
    return static_cast<uint32_t>(crc32(h, &b, 1));
}

uint32_t ut_hash_string(uint32_t h, const char* text) {
    return text ? ut_hash_n_bytes(h, text, std::strlen(text)) : h;
}

}  // extern "C"
