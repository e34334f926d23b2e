// Buffered hashers over typed values. Each addValue writes a fixed byte image of its value, so
// equal values hash alike whatever the machine's memory layout.
#ifndef PMU_HASHER_HPP
#define PMU_HASHER_HPP

#include <cstddef>

#include "coreutil/Allocate.hpp"
#include "coreutil/CoreUtilExport.hpp"
#include "coreutil/MD5.hpp"
#include "coreutil/String.hpp"

namespace pmu {

// Byte images: bool one byte 0/1; char and unsigned char one byte; short two bytes, int, float
// (its bit pattern) four bytes, most significant first; long, unsigned long and double as
// their two 32-bit words, low word first, each word most significant byte first; texts their
// characters without terminator.
class COREUTIL_EXPORT Hasher : public AllocatorBase {
public:
    static constexpr std::size_t BufferSize = 1024;

    Hasher();
    virtual ~Hasher();

    void addValue(bool value);
    void addValue(char value);
    void addValue(unsigned char value);
    void addValue(short value);
    void addValue(unsigned short value);
    void addValue(int value);
    void addValue(unsigned int value);
    void addValue(long value);
    void addValue(unsigned long value);
    void addValue(float value);
    void addValue(double value);
    void addValue(char const* text);  // null adds nothing
    void addValue(string const& text);
    void addBytes(unsigned char const* begin, unsigned char const* end);

    // Flushes, then resizes words to the hash length and writes the hash into them.
    virtual void hashValue(vector<unsigned int>& words) = 0;

protected:
    // A hasher whose digest does not depend on how the bytes are cut into chunks: bytes that
    // would fill the buffer go to hashBytes as they are, after what the buffer held, instead of
    // being copied through the buffer in chunks of BufferSize.
    struct WholeBuffers {};
    explicit Hasher(WholeBuffers);

    // Hands the buffered bytes (possibly none) to hashBytes and empties the buffer.
    void flush();
    // Consumes one chunk, in the order the bytes were added: a flushed chunk of at most
    // BufferSize bytes, or for a WholeBuffers hasher also the bytes of one addBytes.
    virtual void hashBytes(unsigned char const* begin, unsigned char const* end) = 0;

private:
    void addWord(unsigned int word);
    void add64(unsigned long long value);

    unsigned char mBuffer[BufferSize];
    std::size_t mCount;
    bool mWholeBuffers;
};

// CRC-32 through the host's byte-string hash. The running value starts at the seed; after
// each hashValue it restarts at 0, not at the seed. Large byte ranges reach the host's hash in
// one call.
class COREUTIL_EXPORT CrcHasher : public Hasher {
public:
    explicit CrcHasher(unsigned int seed);
    ~CrcHasher() override;

    // One word.
    void hashValue(vector<unsigned int>& words) override;

protected:
    void hashBytes(unsigned char const* begin, unsigned char const* end) override;

private:
    unsigned int mValue;
};

// The family's MD5. After each hashValue the hasher starts a new digest. Large byte ranges
// reach the MD5 as they are.
class COREUTIL_EXPORT MD5Hasher : public Hasher {
public:
    MD5Hasher();
    ~MD5Hasher() override;

    // Four words: the MD5 state words A, B, C, D.
    void hashValue(vector<unsigned int>& words) override;

protected:
    void hashBytes(unsigned char const* begin, unsigned char const* end) override;

private:
    MD5 mMD5;
};

}  // namespace pmu

#endif
