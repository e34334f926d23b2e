/*
 * Turns values of many types into one byte sequence and feeds it to a hash that a derived class
 * supplies through hashBytes. The addValue overloads fix a byte order that does not depend on the
 * machine, addBytes gathers the bytes in mBuffer, and flush passes on what is pending. Bytes still
 * in the buffer count only after a flush, so both hashValue methods flush before they read the
 * result.
 */
#include "coreutil/Hasher.hpp"

#include <cstring>

#include "corvex/ut.h"

namespace pmu {

Hasher::Hasher() : mBuffer(), mCount(0), mWholeBuffers(false) {}

Hasher::Hasher(WholeBuffers) : mBuffer(), mCount(0), mWholeBuffers(true) {}

Hasher::~Hasher() = default;

void Hasher::flush() {
    std::size_t count = mCount;
    mCount = 0;
    hashBytes(mBuffer, mBuffer + count);
}

void Hasher::addBytes(unsigned char const* begin, unsigned char const* end) {
    if (!begin || !end || end <= begin) return;
    // A run that fills the buffer or more skips the copy. With 10 bytes of room left, a run of 10
    // goes straight to hashBytes and one of 9 is copied; pending bytes are flushed first to keep
    // the order.
    if (mWholeBuffers && static_cast<std::size_t>(end - begin) >= BufferSize - mCount) {
        if (mCount) flush();
        hashBytes(begin, end);
        return;
    }
    while (begin != end) {
        std::size_t room = BufferSize - mCount;
        std::size_t left = static_cast<std::size_t>(end - begin);
        std::size_t n = left < room ? left : room;
        std::memcpy(mBuffer + mCount, begin, n);
        mCount += n;
        begin += n;
        if (mCount == BufferSize) flush();
    }
}

void Hasher::addWord(unsigned int word) {
    unsigned char bytes[4] = {static_cast<unsigned char>(word >> 24),
                              static_cast<unsigned char>(word >> 16),
                              static_cast<unsigned char>(word >> 8),
                              static_cast<unsigned char>(word)};
    addBytes(bytes, bytes + 4);
}

// Low word first, though each word goes out high byte first: 1 gives 00 00 00 01 00 00 00 00.
void Hasher::add64(unsigned long long value) {
    addWord(static_cast<unsigned int>(value & 0xFFFFFFFFu));
    addWord(static_cast<unsigned int>(value >> 32));
}

void Hasher::addValue(bool value) { addValue(static_cast<unsigned char>(value ? 1 : 0)); }

void Hasher::addValue(char value) { addValue(static_cast<unsigned char>(value)); }

void Hasher::addValue(unsigned char value) { addBytes(&value, &value + 1); }

void Hasher::addValue(short value) { addValue(static_cast<unsigned short>(value)); }

void Hasher::addValue(unsigned short value) {
    unsigned char bytes[2] = {static_cast<unsigned char>(value >> 8),
                              static_cast<unsigned char>(value)};
    addBytes(bytes, bytes + 2);
}

void Hasher::addValue(int value) { addWord(static_cast<unsigned int>(value)); }

void Hasher::addValue(unsigned int value) { addWord(value); }

void Hasher::addValue(long value) {
    // Widened with its sign to 64 bits, so -1 gives eight FF bytes even where long has 32 bits.
    add64(static_cast<unsigned long long>(static_cast<long long>(value)));
}

void Hasher::addValue(unsigned long value) { add64(value); }

void Hasher::addValue(float value) {
    static_assert(sizeof(float) == 4, "float must be 32-bit");
    unsigned int bits;
    std::memcpy(&bits, &value, sizeof bits);
    addWord(bits);
}

void Hasher::addValue(double value) {
    static_assert(sizeof(double) == 8, "double must be 64-bit");
    unsigned long long bits;
    std::memcpy(&bits, &value, sizeof bits);
    add64(bits);
}

void Hasher::addValue(char const* text) {
    if (!text) return;
    auto begin = reinterpret_cast<unsigned char const*>(text);
    addBytes(begin, begin + std::strlen(text));
}

// Neither length nor terminator is added, so "ab" then "c" feeds the same bytes as "abc".
void Hasher::addValue(string const& text) {
    auto begin = reinterpret_cast<unsigned char const*>(text.data());
    addBytes(begin, begin + text.size());
}

CrcHasher::CrcHasher(unsigned int seed) : Hasher(WholeBuffers()), mValue(seed) {}

CrcHasher::~CrcHasher() = default;

void CrcHasher::hashBytes(unsigned char const* begin, unsigned char const* end) {
    if (end > begin) mValue = ut_hash_n_bytes(mValue, begin, static_cast<size_t>(end - begin));
}

void CrcHasher::hashValue(vector<unsigned int>& words) {
    flush();
    words.resize(1);
    words[0] = mValue;
    mValue = 0;
}

MD5Hasher::MD5Hasher() : Hasher(WholeBuffers()) {}

MD5Hasher::~MD5Hasher() = default;

void MD5Hasher::hashBytes(unsigned char const* begin, unsigned char const* end) {
    mMD5.addBytes(begin, end);
}

void MD5Hasher::hashValue(vector<unsigned int>& words) {
    flush();
    words.resize(4);
    mMD5.hashIt(words.data());
    // A hashed MD5 accepts no more bytes, so a fresh one takes its place and the hasher can be
    // used again.
    mMD5 = MD5();
}

}  // namespace pmu
