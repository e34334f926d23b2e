/*
 * Condenses a byte stream into four 32-bit words. addBytes cuts the input into 64-byte blocks and
 * runs transform on each full one, which folds it into mState; a remainder waits in mBuffer, whose
 * fill level is not stored but derived from mBitCount. hashIt pads and folds in the last bytes
 * once, then sets mHashed, after which more bytes are refused and hashIt only hands out the same
 * words.
 */
#include "coreutil/MD5.hpp"

#include <cstring>

#include "coreutil/pmu.h"

namespace pmu {

namespace {

// Round functions of RFC 1321 section 3.4 (the second one is in the step below), in forms that
// need one operation less.
inline unsigned int F(unsigned int x, unsigned int y, unsigned int z) { return z ^ (x & (y ^ z)); }
inline unsigned int H(unsigned int x, unsigned int y, unsigned int z) { return x ^ y ^ z; }
inline unsigned int I(unsigned int x, unsigned int y, unsigned int z) { return y ^ (x | ~z); }

// n must lie in 1 to 31, since a shift by 32 is undefined; the steps use 4 to 23.
inline unsigned int rotl(unsigned int x, unsigned int n) { return (x << n) | (x >> (32 - n)); }

// One step: a = b + ((a + f(b, c, d) + word + constant) <<< s), the constants being
// floor(|sin(i + 1)| * 2^32). The word and the constant join a before f, which waits for b.
#define PMU_MD5_STEP(f, a, b, c, d, word, constant, s) \
    a += (word) + (constant);                         \
    a += f(b, c, d);                                  \
    a = b + rotl(a, s)

// The second round's G is (b & d) + (c & ~d) as well (the two never share a bit): the part
// without b joins a first.
#define PMU_MD5_STEP_G(a, b, c, d, word, constant, s) \
    a += (word) + (constant) + ((c) & ~(d));          \
    a += (b) & (d);                                   \
    a = b + rotl(a, s)

// The message word i of a block, little-endian.
inline unsigned int word(unsigned char const* block, int i) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    unsigned int w;
    // memcpy reads at any alignment, which matters when block points into the caller's input. The
    // bytes 01 02 03 04 give 0x04030201 in either branch.
    std::memcpy(&w, block + 4 * i, 4);
    return w;
#else
    return static_cast<unsigned int>(block[4 * i]) |
           static_cast<unsigned int>(block[4 * i + 1]) << 8 |
           static_cast<unsigned int>(block[4 * i + 2]) << 16 |
           static_cast<unsigned int>(block[4 * i + 3]) << 24;
#endif
}

}  // namespace

MD5::MD5() : mState{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u},
             mBitCount(0), mBuffer(), mHashed(false) {}

void MD5::transform(unsigned char const* block) {
    // The sixteen words are loaded once; the 64 steps are written out with their word, constant
    // and shift, the four state words taking turns.
    const unsigned int x0 = word(block, 0), x1 = word(block, 1), x2 = word(block, 2),
                       x3 = word(block, 3), x4 = word(block, 4), x5 = word(block, 5),
                       x6 = word(block, 6), x7 = word(block, 7), x8 = word(block, 8),
                       x9 = word(block, 9), x10 = word(block, 10), x11 = word(block, 11),
                       x12 = word(block, 12), x13 = word(block, 13), x14 = word(block, 14),
                       x15 = word(block, 15);
    // The steps work on copies because the old state is added back at the end.
    unsigned int a = mState[0], b = mState[1], c = mState[2], d = mState[3];
    // Round one takes the words in order. The roles of a, b, c and d shift by one with each step,
    // so after four steps each has been updated once and the pattern repeats.
    PMU_MD5_STEP(F, a, b, c, d, x0, 0xd76aa478u, 7);
    PMU_MD5_STEP(F, d, a, b, c, x1, 0xe8c7b756u, 12);
    PMU_MD5_STEP(F, c, d, a, b, x2, 0x242070dbu, 17);
    PMU_MD5_STEP(F, b, c, d, a, x3, 0xc1bdceeeu, 22);
    PMU_MD5_STEP(F, a, b, c, d, x4, 0xf57c0fafu, 7);
    PMU_MD5_STEP(F, d, a, b, c, x5, 0x4787c62au, 12);
    PMU_MD5_STEP(F, c, d, a, b, x6, 0xa8304613u, 17);
    PMU_MD5_STEP(F, b, c, d, a, x7, 0xfd469501u, 22);
    PMU_MD5_STEP(F, a, b, c, d, x8, 0x698098d8u, 7);
    PMU_MD5_STEP(F, d, a, b, c, x9, 0x8b44f7afu, 12);
    PMU_MD5_STEP(F, c, d, a, b, x10, 0xffff5bb1u, 17);
    PMU_MD5_STEP(F, b, c, d, a, x11, 0x895cd7beu, 22);
    PMU_MD5_STEP(F, a, b, c, d, x12, 0x6b901122u, 7);
    PMU_MD5_STEP(F, d, a, b, c, x13, 0xfd987193u, 12);
    PMU_MD5_STEP(F, c, d, a, b, x14, 0xa679438eu, 17);
    PMU_MD5_STEP(F, b, c, d, a, x15, 0x49b40821u, 22);
    // Round two starts at word 1 and goes on by 5 modulo 16: 1, 6, 11, 0, 5 and so on.
    PMU_MD5_STEP_G(a, b, c, d, x1, 0xf61e2562u, 5);
    PMU_MD5_STEP_G(d, a, b, c, x6, 0xc040b340u, 9);
    PMU_MD5_STEP_G(c, d, a, b, x11, 0x265e5a51u, 14);
    PMU_MD5_STEP_G(b, c, d, a, x0, 0xe9b6c7aau, 20);
    PMU_MD5_STEP_G(a, b, c, d, x5, 0xd62f105du, 5);
    PMU_MD5_STEP_G(d, a, b, c, x10, 0x02441453u, 9);
    PMU_MD5_STEP_G(c, d, a, b, x15, 0xd8a1e681u, 14);
    PMU_MD5_STEP_G(b, c, d, a, x4, 0xe7d3fbc8u, 20);
    PMU_MD5_STEP_G(a, b, c, d, x9, 0x21e1cde6u, 5);
    PMU_MD5_STEP_G(d, a, b, c, x14, 0xc33707d6u, 9);
    PMU_MD5_STEP_G(c, d, a, b, x3, 0xf4d50d87u, 14);
    PMU_MD5_STEP_G(b, c, d, a, x8, 0x455a14edu, 20);
    PMU_MD5_STEP_G(a, b, c, d, x13, 0xa9e3e905u, 5);
    PMU_MD5_STEP_G(d, a, b, c, x2, 0xfcefa3f8u, 9);
    PMU_MD5_STEP_G(c, d, a, b, x7, 0x676f02d9u, 14);
    PMU_MD5_STEP_G(b, c, d, a, x12, 0x8d2a4c8au, 20);
    // Round three starts at word 5 and goes on by 3 modulo 16: 5, 8, 11, 14, 1 and so on.
    PMU_MD5_STEP(H, a, b, c, d, x5, 0xfffa3942u, 4);
    PMU_MD5_STEP(H, d, a, b, c, x8, 0x8771f681u, 11);
    PMU_MD5_STEP(H, c, d, a, b, x11, 0x6d9d6122u, 16);
    PMU_MD5_STEP(H, b, c, d, a, x14, 0xfde5380cu, 23);
    PMU_MD5_STEP(H, a, b, c, d, x1, 0xa4beea44u, 4);
    PMU_MD5_STEP(H, d, a, b, c, x4, 0x4bdecfa9u, 11);
    PMU_MD5_STEP(H, c, d, a, b, x7, 0xf6bb4b60u, 16);
    PMU_MD5_STEP(H, b, c, d, a, x10, 0xbebfbc70u, 23);
    PMU_MD5_STEP(H, a, b, c, d, x13, 0x289b7ec6u, 4);
    PMU_MD5_STEP(H, d, a, b, c, x0, 0xeaa127fau, 11);
    PMU_MD5_STEP(H, c, d, a, b, x3, 0xd4ef3085u, 16);
    PMU_MD5_STEP(H, b, c, d, a, x6, 0x04881d05u, 23);
    PMU_MD5_STEP(H, a, b, c, d, x9, 0xd9d4d039u, 4);
    PMU_MD5_STEP(H, d, a, b, c, x12, 0xe6db99e5u, 11);
    PMU_MD5_STEP(H, c, d, a, b, x15, 0x1fa27cf8u, 16);
    PMU_MD5_STEP(H, b, c, d, a, x2, 0xc4ac5665u, 23);
    // Round four starts at word 0 and goes on by 7 modulo 16: 0, 7, 14, 5 and so on.
    PMU_MD5_STEP(I, a, b, c, d, x0, 0xf4292244u, 6);
    PMU_MD5_STEP(I, d, a, b, c, x7, 0x432aff97u, 10);
    PMU_MD5_STEP(I, c, d, a, b, x14, 0xab9423a7u, 15);
    PMU_MD5_STEP(I, b, c, d, a, x5, 0xfc93a039u, 21);
    PMU_MD5_STEP(I, a, b, c, d, x12, 0x655b59c3u, 6);
    PMU_MD5_STEP(I, d, a, b, c, x3, 0x8f0ccc92u, 10);
    PMU_MD5_STEP(I, c, d, a, b, x10, 0xffeff47du, 15);
    PMU_MD5_STEP(I, b, c, d, a, x1, 0x85845dd1u, 21);
    PMU_MD5_STEP(I, a, b, c, d, x8, 0x6fa87e4fu, 6);
    PMU_MD5_STEP(I, d, a, b, c, x15, 0xfe2ce6e0u, 10);
    PMU_MD5_STEP(I, c, d, a, b, x6, 0xa3014314u, 15);
    PMU_MD5_STEP(I, b, c, d, a, x13, 0x4e0811a1u, 21);
    PMU_MD5_STEP(I, a, b, c, d, x4, 0xf7537e82u, 6);
    PMU_MD5_STEP(I, d, a, b, c, x11, 0xbd3af235u, 10);
    PMU_MD5_STEP(I, c, d, a, b, x2, 0x2ad7d2bbu, 15);
    PMU_MD5_STEP(I, b, c, d, a, x9, 0xeb86d391u, 21);
    // Unsigned sums wrap modulo 2^32, as the algorithm expects.
    mState[0] += a;
    mState[1] += b;
    mState[2] += c;
    mState[3] += d;
}

#undef PMU_MD5_STEP
#undef PMU_MD5_STEP_G

void MD5::addBytes(unsigned char const* begin, unsigned char const* end) {
    if (mHashed) {
        pmu_assertion("!isHashed()", __FILE__, __LINE__);
        return;
    }
    if (!begin || !end || end <= begin) return;
    // Bytes waiting in mBuffer: after 100 bytes the count is 800 bits, and 100 & 63 leaves 36.
    std::size_t used = static_cast<std::size_t>((mBitCount >> 3) & 63);
    std::size_t left = static_cast<std::size_t>(end - begin);
    mBitCount += static_cast<unsigned long long>(left) << 3;
    // Complete a block begun before, then take whole blocks from the input itself.
    if (used) {
        // With 36 bytes waiting and 50 new ones, n is 28: the block is complete and transformed,
        // and the other 22 end up at the start of mBuffer.
        const std::size_t n = left < 64 - used ? left : 64 - used;
        std::memcpy(mBuffer + used, begin, n);
        begin += n;
        left -= n;
        if (used + n < 64) return;
        transform(mBuffer);
    }
    for (; left >= 64; begin += 64, left -= 64) transform(begin);
    // Fewer than 64 bytes are left and mBuffer is free by now, as a block begun before was either
    // finished above or led to the return.
    if (left) std::memcpy(mBuffer, begin, left);
}

void MD5::hashIt(unsigned int* dest) {
    if (!mHashed) {
        unsigned long long bits = mBitCount;
        unsigned int lo = static_cast<unsigned int>(bits & 0xFFFFFFFFu);
        unsigned int hi = static_cast<unsigned int>(bits >> 32);
        std::size_t used = static_cast<std::size_t>((bits >> 3) & 63);
        // used is at most 63 here, because addBytes never leaves a full block behind, so the
        // marker byte has room.
        mBuffer[used++] = 0x80;
        // The last 8 bytes of the final block are kept for the length. With 55 bytes waiting, the
        // marker makes 56 and one block is enough; with 56 it makes 57, so this block is
        // zero-filled and transformed and another one follows.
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
        // The padding has changed mState, so it must not run again; later calls skip to the copy
        // below.
        mHashed = true;
    }
    // A null dest still finishes the hash.
    if (dest) {
        for (int i = 0; i < 4; ++i) dest[i] = mState[i];
    }
}

}  // namespace pmu
