#include "coreutil/MD5.hpp"

#include <cstring>

#include "coreutil/pmu.h"

namespace pmu {

namespace {

// floor(|sin(i + 1)| * 2^32), RFC 1321 section 3.4.
const unsigned int kSine[64] = {
    0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu,
    0xf57c0fafu, 0x4787c62au, 0xa8304613u, 0xfd469501u,
    0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu,
    0x6b901122u, 0xfd987193u, 0xa679438eu, 0x49b40821u,
    0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau,
    0xd62f105du, 0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u,
    0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu,
    0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au,
    0xfffa3942u, 0x8771f681u, 0x6d9d6122u, 0xfde5380cu,
    0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u,
    0x289b7ec6u, 0xeaa127fau, 0xd4ef3085u, 0x04881d05u,
    0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u,
    0xf4292244u, 0x432aff97u, 0xab9423a7u, 0xfc93a039u,
    0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
    0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u,
    0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu, 0xeb86d391u,
};

// Left-rotation amounts, four per round.
const unsigned int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

inline unsigned int rotl(unsigned int x, unsigned int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

MD5::MD5() : mState{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u},
             mBitCount(0), mBuffer(), mHashed(false) {}

void MD5::transform(unsigned char const* block) {
    unsigned int m[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = static_cast<unsigned int>(block[4 * i]) |
               static_cast<unsigned int>(block[4 * i + 1]) << 8 |
               static_cast<unsigned int>(block[4 * i + 2]) << 16 |
               static_cast<unsigned int>(block[4 * i + 3]) << 24;
    }
    unsigned int a = mState[0], b = mState[1], c = mState[2], d = mState[3];
    for (unsigned int i = 0; i < 64; ++i) {
        unsigned int round = i / 16;
        unsigned int f, k;
        switch (round) {
        case 0: f = (b & c) | (~b & d); k = i; break;
        case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
        }
        unsigned int next = b + rotl(a + f + kSine[i] + m[k], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    mState[0] += a;
    mState[1] += b;
    mState[2] += c;
    mState[3] += d;
}

void MD5::addBytes(unsigned char const* begin, unsigned char const* end) {
    if (mHashed) {
        pmu_assertion("!isHashed()", __FILE__, __LINE__);
        return;
    }
    if (!begin || !end || end <= begin) return;
    while (begin != end) {
        std::size_t used = static_cast<std::size_t>((mBitCount >> 3) & 63);
        std::size_t left = static_cast<std::size_t>(end - begin);
        std::size_t n = left < 64 - used ? left : 64 - used;
        std::memcpy(mBuffer + used, begin, n);
        mBitCount += static_cast<unsigned long long>(n) << 3;
        begin += n;
        if (used + n == 64) transform(mBuffer);
    }
}

void MD5::hashIt(unsigned int* dest) {
    if (!mHashed) {
        unsigned long long bits = mBitCount;
        unsigned int lo = static_cast<unsigned int>(bits & 0xFFFFFFFFu);
        unsigned int hi = static_cast<unsigned int>(bits >> 32);
        std::size_t used = static_cast<std::size_t>((bits >> 3) & 63);
        mBuffer[used++] = 0x80;
        if (used > 56) {
            std::memset(mBuffer + used, 0, 64 - used);
            transform(mBuffer);
            used = 0;
        }
        std::memset(mBuffer + used, 0, 56 - used);
        unsigned int halves[2] = {lo, hi};
        for (int h = 0; h < 2; ++h) {
            for (int j = 0; j < 4; ++j)
                mBuffer[56 + 4 * h + j] = static_cast<unsigned char>(halves[h] >> (24 - 8 * j));
        }
        transform(mBuffer);
        std::memset(mBuffer, 0, sizeof mBuffer);
        mHashed = true;
    }
    if (dest) {
        for (int i = 0; i < 4; ++i) dest[i] = mState[i];
    }
}

}  // namespace pmu
