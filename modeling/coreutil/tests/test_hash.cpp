/*
 * Checks the coreutil hashers against digests worked out by other means: fixed values, OpenSSL,
 * zlib and a loop form of the MD5 compression. Typed values become byte images, the base hasher
 * gathers small input in a 1024-byte buffer, and the derived hasher turns the bytes into words
 * when hashValue is called. The family digest departs from standard MD5 in the byte order of the
 * appended bit count, so OpenSSL can serve as its reference only after the message is padded by
 * hand. The helpers build messages, padding and reference digests, and the tests feed the same
 * message whole and in pieces.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "coreutil/Hasher.hpp"
#include "coreutil/MD5.hpp"
#include "corvex_standin/ut.hpp"

namespace {

using Bytes = std::vector<unsigned char>;
using Words = std::array<unsigned int, 4>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The seed fixes the content, so a failing length gives the same bytes on the next run.
Bytes patternBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& c : b) c = static_cast<unsigned char>(gen() & 0xFF);
    return b;
}

// The message padded as the family MD5 pads it: 0x80, zeros to 56 mod 64, then the bit count's
// low 32-bit half and its high half, each most significant byte first.
Bytes familyPadded(const Bytes& message) {
    Bytes padded(message);
    // The 0x80 byte goes in even when the length already fits. A 55-byte message becomes 56 bytes,
    // needs no zeros and ends as one block of 64. A 56-byte message becomes 57, is filled up to
    // 120 and ends as two blocks, 128 bytes.
    padded.push_back(0x80);
    while (padded.size() % 64 != 56) padded.push_back(0);
    // For "abc" the count is 24, so the eight length bytes are 00 00 00 18 00 00 00 00. Standard
    // MD5 would write 18 first, and that difference alone changes the digest.
    const std::uint64_t bits = static_cast<std::uint64_t>(message.size()) * 8;
    const std::uint32_t halves[2] = {static_cast<std::uint32_t>(bits),
                                     static_cast<std::uint32_t>(bits >> 32)};
    for (std::uint32_t h : halves)
        for (int j = 0; j < 4; ++j) padded.push_back(static_cast<unsigned char>(h >> (24 - 8 * j)));
    return padded;
}

// The family digest computed independently: the message padded by hand, then run through
// OpenSSL's standard MD5 compression one block at a time.
Words referenceFamilyMD5(const Bytes& message) {
    const Bytes padded = familyPadded(message);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // The context is used only for its starting state and its four state words. MD5_Update and
    // MD5_Final are left out because MD5_Final would append the standard padding after the padding
    // already made by hand.
    MD5_CTX ctx;
    MD5_Init(&ctx);
    // familyPadded returns a multiple of 64 bytes, so the last step reads a full block.
    for (std::size_t i = 0; i < padded.size(); i += 64) MD5_Transform(&ctx, padded.data() + i);
#pragma GCC diagnostic pop
    return Words{ctx.A, ctx.B, ctx.C, ctx.D};
}

// Standard MD5's 16 digest bytes read as four little-endian words.
Words standardMD5(const Bytes& message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An empty vector may give a null data pointer, so an empty message passes the address of this
    // byte with length 0.
    static const unsigned char none = 0;
    EXPECT_EQ(EVP_Digest(message.empty() ? &none : message.data(), message.size(), digest,
                         &length, EVP_md5(), nullptr), 1);
    EXPECT_EQ(length, 16u);
    Words w{};
    for (int i = 0; i < 4; ++i) {
        // Each byte is widened to unsigned before its shift. Without the cast it would be promoted
        // to int, and a byte of 0x80 or more shifted by 24 would reach the sign bit.
        w[i] = static_cast<unsigned int>(digest[4 * i]) |
               static_cast<unsigned int>(digest[4 * i + 1]) << 8 |
               static_cast<unsigned int>(digest[4 * i + 2]) << 16 |
               static_cast<unsigned int>(digest[4 * i + 3]) << 24;
    }
    return w;
}

Words familyMD5(const Bytes& message) {
    pmu::MD5 md5;
    md5.addBytes(message.data(), message.data() + message.size());
    Words w{};
    md5.hashIt(w.data());
    return w;
}

// The family digest of the message added to one pmu::MD5 in pieces of the sizes nextPiece
// gives (cut to what is left).
Words familyMD5InPieces(const Bytes& message, const std::function<std::size_t()>& nextPiece) {
    pmu::MD5 md5;
    std::size_t at = 0;
    while (at < message.size()) {
        // A piece of 0 is allowed and makes an addBytes call with an empty range. The loop ends
        // only if nextPiece gives a nonzero size often enough to cover the message.
        const std::size_t piece = std::min<std::size_t>(nextPiece(), message.size() - at);
        md5.addBytes(message.data() + at, message.data() + at + piece);
        at += piece;
    }
    Words w{};
    md5.hashIt(w.data());
    return w;
}

// Missing words stay 0 and words past the fourth are dropped, so a test that cares about the
// length of the result must check v.size() itself.
Words toWords(const pmu::vector<unsigned int>& v) {
    Words w{};
    for (std::size_t i = 0; i < 4 && i < v.size(); ++i) w[i] = v[i];
    return w;
}

// Keeps every chunk the base hasher flushes.
class RecordingHasher : public pmu::Hasher {
public:
    // The bytes still in the buffer reach hashBytes only through this flush, so a test must call
    // hashValue before it looks at chunks. No digest is made, and words comes back empty.
    void hashValue(pmu::vector<unsigned int>& words) override {
        flush();
        words.clear();
    }
    Bytes all() const {
        Bytes b;
        for (const Bytes& c : chunks) b.insert(b.end(), c.begin(), c.end());
        return b;
    }
    std::vector<Bytes> chunks;

protected:
    // The range is copied, so a recorded chunk stays as it was whatever the base does with its
    // buffer later.
    void hashBytes(unsigned char const* begin, unsigned char const* end) override {
        chunks.emplace_back(begin, end);
    }
};

// ---- pmu::MD5

struct FixedVector {
    // The message is text written repeat times, which gives the exact 64-byte block of "x" without
    // a long literal.
    const char* text;
    std::size_t repeat;
    Words expected;
};

TEST(MD5, FixedVectorsMatchTableAndReference) {
    const FixedVector vectors[] = {
        {"", 1, {0xD98C1DD4u, 0x04B2008Fu, 0x980980E9u, 0x7E42F8ECu}},
        {"a", 1, {0xDEA0A670u, 0xE6D604D3u, 0x510A94D1u, 0xD65B507Au}},
        {"abc", 1, {0x8498944Eu, 0x64DF1C14u, 0xF5928F8Au, 0x2FBD2A50u}},
        {"message digest", 1, {0x7C7E2D4Bu, 0x18FA4663u, 0xF1B32A41u, 0x91D872A8u}},
        {"x", 64, {0x6D94E398u, 0x9372C302u, 0x0C288B87u, 0x85AEBF1Au}},
    };
    for (const FixedVector& v : vectors) {
        std::string text;
        for (std::size_t i = 0; i < v.repeat; ++i) text += v.text;
        const Bytes message = bytesOf(text);
        SCOPED_TRACE("\"" + std::string(v.text) + "\" x " + std::to_string(v.repeat));
        EXPECT_EQ(familyMD5(message), v.expected);
        EXPECT_EQ(referenceFamilyMD5(message), v.expected);
        // The empty message has a bit count of 0, whose eight bytes read the same in either order,
        // so the family digest and standard MD5 agree. The other vectors have a nonzero count: "a"
        // has 8, stored as 00 00 00 08 here and as 08 00 00 00 in standard MD5.
        if (message.empty())
            EXPECT_EQ(familyMD5(message), standardMD5(message));
        else
            EXPECT_NE(familyMD5(message), standardMD5(message));
    }
}

TEST(MD5, MatchesReferenceAcrossBlockBoundaries) {
    // The lengths sit on both sides of the places where padding changes the number of blocks. 55
    // still fits in one block and 56 needs two; 119 still fits in two and 120 needs three. 63, 64
    // and 65 surround the block size itself.
    for (std::size_t n : {1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
        const Bytes message = patternBytes(n, static_cast<unsigned>(n));
        SCOPED_TRACE(n);
        const Words expected = referenceFamilyMD5(message);
        EXPECT_EQ(familyMD5(message), expected);

        // The same bytes in random pieces, including empty ones.
        std::mt19937 gen(static_cast<unsigned>(n) * 31u);
        // Pieces run from 0 to 79 bytes, so some are empty, some leave a part block waiting and
        // some cross a block edge.
        EXPECT_EQ(familyMD5InPieces(message, [&] { return std::size_t(gen() % 80); }), expected);
    }
}

TEST(MD5, PiecesAndHashedFlag) {
    const unsigned char abc[] = {'a', 'b', 'c'};
    pmu::MD5 md5;
    EXPECT_FALSE(md5.isHashed());
    md5.addBytes(abc, abc + 1);
    md5.addBytes(abc + 1, abc + 3);
    md5.addBytes(abc, abc);  // empty range adds nothing
    // Adding bytes does not set the flag; only hashIt, called below, does.
    EXPECT_FALSE(md5.isHashed());
    Words w{};
    md5.hashIt(w.data());
    EXPECT_TRUE(md5.isHashed());
    EXPECT_EQ(w, (Words{0x8498944Eu, 0x64DF1C14u, 0xF5928F8Au, 0x2FBD2A50u}));
}

TEST(MD5, BytesAfterHashItAreRefusedAndDigestKept) {
    const unsigned char abc[] = {'a', 'b', 'c'};
    pmu::MD5 md5;
    md5.addBytes(abc, abc + 3);
    Words first{};
    md5.hashIt(first.data());
    // Shows the assertion list is empty at this point, so the single entry counted below must come
    // from the late addBytes.
    ASSERT_TRUE(corvex_standin::ut::assertions().empty());

    md5.addBytes(abc, abc + 3);
    EXPECT_EQ(corvex_standin::ut::assertions().size(), 1u);

    Words again{};
    // A second hashIt gives the same words. If it padded and compressed again, or if the refused
    // bytes had been taken in, the digest would change.
    md5.hashIt(again.data());
    EXPECT_EQ(again, first);
    EXPECT_TRUE(md5.isHashed());
}

// ---- pmu::Hasher buffering and byte images

TEST(Hasher, FlushesFullBuffersThenTheRest) {
    // The buffer holds 1024 bytes, so 1500 bytes come out as 1024 and 476, and 1024 bytes come out
    // as one full chunk.
    struct Case {
        std::size_t total;
        std::vector<std::size_t> chunks;  // before any trailing empty chunk
    };
    const Case cases[] = {
        {0, {}}, {1, {1}}, {1023, {1023}}, {1024, {1024}}, {1500, {1024, 476}}, {2048, {1024, 1024}},
        {3000, {1024, 1024, 952}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        const Bytes message = patternBytes(c.total, 5);
        RecordingHasher h;
        h.addBytes(message.data(), message.data() + message.size());
        pmu::vector<unsigned int> words;
        h.hashValue(words);

        std::vector<std::size_t> sizes;
        for (const Bytes& chunk : h.chunks) sizes.push_back(chunk.size());
        // An input of 1024 bytes may be recorded as {1024, 0} and an empty input as {0}; both are
        // cut back to the expected list. The size test stops the trimming at the expected number
        // of chunks, and an empty chunk in the middle still fails.
        while (!sizes.empty() && sizes.back() == 0 && sizes.size() > c.chunks.size())
            sizes.pop_back();  // a final flush of nothing is allowed
        EXPECT_EQ(sizes, c.chunks);
        EXPECT_EQ(h.all(), message);
    }
}

TEST(Hasher, TypedValuesStraddleTheBufferEdge) {
    RecordingHasher h;
    // With 1022 bytes in the buffer there is room for two more, so the four-byte int is split: 01
    // 02 end the first chunk and 03 04 begin the second.
    const Bytes filler(1022, 0x55);
    h.addBytes(filler.data(), filler.data() + filler.size());
    h.addValue(0x01020304);
    pmu::vector<unsigned int> words;
    h.hashValue(words);
    // The checks below index chunks[0] and chunks[1], so the test must stop here if there are
    // fewer.
    ASSERT_GE(h.chunks.size(), 2u);
    EXPECT_EQ(h.chunks[0].size(), 1024u);
    EXPECT_EQ(h.chunks[0][1022], 0x01);
    EXPECT_EQ(h.chunks[0][1023], 0x02);
    EXPECT_EQ(h.chunks[1], (Bytes{0x03, 0x04}));
}

// Pairs a call that adds one or more values with the bytes that must reach hashBytes, joined over
// the chunks.
struct ImageCase {
    const char* name;
    std::function<void(pmu::Hasher&)> add;
    Bytes expected;
};

// Pins the byte image of each value type, since a change to one would change the digests of data
// that holds it. Integers go most significant byte first. The eight-byte types go as two 32-bit
// words, low word first: 0x0102030405060708 gives 05 06 07 08 01 02 03 04, and 1.0, whose bits are
// 0x3FF0000000000000, gives four zeros and then 3F F0 00 00. Text adds its characters with no
// terminator or length, so null and empty text both add nothing. The long cases expect an
// eight-byte long.
TEST(Hasher, ByteImages) {
    const ImageCase cases[] = {
        {"bool true", [](pmu::Hasher& h) { h.addValue(true); }, {0x01}},
        {"bool false", [](pmu::Hasher& h) { h.addValue(false); }, {0x00}},
        {"char", [](pmu::Hasher& h) { h.addValue('A'); }, {0x41}},
        {"char -1", [](pmu::Hasher& h) { h.addValue(static_cast<char>(-1)); }, {0xFF}},
        {"unsigned char", [](pmu::Hasher& h) { h.addValue(static_cast<unsigned char>(0xAB)); }, {0xAB}},
        {"short", [](pmu::Hasher& h) { h.addValue(static_cast<short>(-2)); }, {0xFF, 0xFE}},
        {"unsigned short",
         [](pmu::Hasher& h) { h.addValue(static_cast<unsigned short>(0x1234)); },
         {0x12, 0x34}},
        {"int 1", [](pmu::Hasher& h) { h.addValue(1); }, {0x00, 0x00, 0x00, 0x01}},
        {"int -1", [](pmu::Hasher& h) { h.addValue(-1); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"unsigned int", [](pmu::Hasher& h) { h.addValue(0x01020304u); }, {0x01, 0x02, 0x03, 0x04}},
        {"long 1", [](pmu::Hasher& h) { h.addValue(1L); }, {0, 0, 0, 1, 0, 0, 0, 0}},
        {"long words",
         [](pmu::Hasher& h) { h.addValue(0x0102030405060708L); },
         {0x05, 0x06, 0x07, 0x08, 0x01, 0x02, 0x03, 0x04}},
        {"long -2",
         [](pmu::Hasher& h) { h.addValue(-2L); },
         {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"unsigned long",
         [](pmu::Hasher& h) { h.addValue(0xA1A2A3A4B1B2B3B4UL); },
         {0xB1, 0xB2, 0xB3, 0xB4, 0xA1, 0xA2, 0xA3, 0xA4}},
        {"float 1", [](pmu::Hasher& h) { h.addValue(1.0f); }, {0x3F, 0x80, 0x00, 0x00}},
        {"float -0.5", [](pmu::Hasher& h) { h.addValue(-0.5f); }, {0xBF, 0x00, 0x00, 0x00}},
        {"double 1", [](pmu::Hasher& h) { h.addValue(1.0); }, {0, 0, 0, 0, 0x3F, 0xF0, 0, 0}},
        {"double pi",
         [](pmu::Hasher& h) { h.addValue(3.141592653589793); },  // 0x400921FB54442D18
         {0x54, 0x44, 0x2D, 0x18, 0x40, 0x09, 0x21, 0xFB}},
        {"text", [](pmu::Hasher& h) { h.addValue("ab"); }, {0x61, 0x62}},
        {"empty text", [](pmu::Hasher& h) { h.addValue(""); }, {}},
        {"null text", [](pmu::Hasher& h) { h.addValue(static_cast<char const*>(nullptr)); }, {}},
        {"pmu::string with NUL",
         [](pmu::Hasher& h) { h.addValue(pmu::string("a\0b", 3)); },
         {0x61, 0x00, 0x62}},
        {"sequence",
         [](pmu::Hasher& h) {
             // Values follow one another without padding or type marks: 01 for the bool, 00 01 for
             // the short and 7A for the letter.
             h.addValue(true);
             h.addValue(static_cast<short>(1));
             h.addValue("z");
         },
         {0x01, 0x00, 0x01, 0x7A}},
    };
    for (const ImageCase& c : cases) {
        RecordingHasher h;
        c.add(h);
        pmu::vector<unsigned int> words;
        h.hashValue(words);
        EXPECT_EQ(h.all(), c.expected) << c.name;
    }
}

// ---- pmu::CrcHasher

TEST(CrcHasher, EqualsZlibCrc32) {
    struct Case {
        unsigned int seed;
        std::size_t length;
    };
    // The empty message is paired with seed 0. An empty vector may give a null pointer, and zlib's
    // crc32 then returns 0 rather than the value passed in. Lengths 1024 and 1025 lie at and just
    // past the hasher's buffer size.
    const Case cases[] = {{0, 0}, {0, 1}, {0, 9}, {7, 9}, {0xFFFFFFFFu, 100}, {0, 1024},
                          {0x12345678u, 1025}, {0, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seed) + " / " + std::to_string(c.length));
        const Bytes message = patternBytes(c.length, 3);
        // The first argument of crc32 is a running value to continue from, which is the meaning
        // the hasher's seed must have too.
        const uLong expected = crc32(c.seed, message.data(), static_cast<uInt>(message.size()));

        pmu::CrcHasher h(c.seed);
        std::mt19937 gen(11);
        std::size_t at = 0;
        while (at < message.size()) {
            // Pieces run from 0 to 699 bytes, so a long message reaches the buffer edge at uneven
            // places.
            std::size_t piece = std::min<std::size_t>(gen() % 700, message.size() - at);
            h.addBytes(message.data() + at, message.data() + at + piece);
            at += piece;
        }
        // The vector starts with five junk words, so the size check below shows that hashValue
        // replaces the old content and does not append to it.
        pmu::vector<unsigned int> words(5, 0xDEADBEEFu);
        h.hashValue(words);
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(words[0], static_cast<unsigned int>(expected));

        // The running value restarts at 0, not at the seed.
        h.hashValue(words);
        ASSERT_EQ(words.size(), 1u);
        EXPECT_EQ(words[0], 0u);
        // The same message after the restart must match a crc32 that begins at 0, even for the
        // cases built with a nonzero seed.
        h.addBytes(message.data(), message.data() + message.size());
        h.hashValue(words);
        EXPECT_EQ(words[0],
                  static_cast<unsigned int>(crc32(0, message.data(), static_cast<uInt>(message.size()))));
    }
}

TEST(CrcHasher, TypedValuesHashTheirImages) {
    pmu::CrcHasher h(0);
    h.addValue(1);
    h.addValue(1.0);
    h.addValue("ab");
    pmu::vector<unsigned int> words;
    h.hashValue(words);
    // Four bytes for the int, eight for the double with its low word first, and two for the text,
    // 14 in all.
    const Bytes image = {0, 0, 0, 1, 0, 0, 0, 0, 0x3F, 0xF0, 0, 0, 0x61, 0x62};
    EXPECT_EQ(words.at(0), static_cast<unsigned int>(crc32(0, image.data(), image.size())));
}

// ---- pmu::MD5Hasher

TEST(MD5Hasher, DoubleOne) {
    pmu::MD5Hasher h;
    h.addValue(1.0);
    // Seven words go in and four must come out, so the result has to be resized as well as filled.
    pmu::vector<unsigned int> v(7, 1u);
    h.hashValue(v);
    ASSERT_EQ(v.size(), 4u);
    const Words expected = {0xBF2FBEFBu, 0x13694FCAu, 0x95231721u, 0xB49D27A8u};
    EXPECT_EQ(toWords(v), expected);
    // The reference is run on the image written out by hand, which ties the fixed words to the
    // low-word-first layout of a double.
    EXPECT_EQ(referenceFamilyMD5(Bytes{0, 0, 0, 0, 0x3F, 0xF0, 0, 0}), expected);
}

TEST(MD5Hasher, LongInputAndRestartAfterHashValue) {
    const Bytes message = patternBytes(3000, 9);
    pmu::MD5Hasher h;
    // The input is cut into 1000 and 2000 bytes, so the second range begins when the first has not
    // filled a 1024-byte buffer.
    h.addBytes(message.data(), message.data() + 1000);
    h.addBytes(message.data() + 1000, message.data() + message.size());
    pmu::vector<unsigned int> v;
    h.hashValue(v);
    EXPECT_EQ(toWords(v), referenceFamilyMD5(message));
    EXPECT_TRUE(corvex_standin::ut::assertions().empty());

    // A new digest starts: nothing added gives the digest of the empty input.
    h.hashValue(v);
    EXPECT_EQ(toWords(v), (Words{0xD98C1DD4u, 0x04B2008Fu, 0x980980E9u, 0x7E42F8ECu}));
    // Adding after hashValue is allowed here, unlike adding to a pmu::MD5 after hashIt, because
    // hashValue has already begun a new digest. The assertion check at the end confirms that
    // nothing was refused.
    h.addValue("abc");
    h.hashValue(v);
    EXPECT_EQ(toWords(v), (Words{0x8498944Eu, 0x64DF1C14u, 0xF5928F8Au, 0x2FBD2A50u}));
    EXPECT_TRUE(corvex_standin::ut::assertions().empty());
}

// ---- The MD5 compression as it was before it was written out step by step, kept as an oracle:
// a loop over the 64 steps with tables of constants, words and shifts.

namespace oracle {

// The entries are read in step order, one for each pass of the loop in transform, so their order
// must not change.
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

// n must lie between 1 and 31, because n = 0 would shift right by the full 32 bits, which is
// undefined. The amounts in kShift run from 4 to 23.
inline unsigned int rotl(unsigned int x, unsigned int n) { return (x << n) | (x >> (32 - n)); }


// One compression of the state by a 64-byte block.
void transform(unsigned int state[4], unsigned char const* block) {
    // The words of the block are read least significant byte first, as in standard MD5. Only the
    // length bytes written by familyPadded are in the other order.
    unsigned int m[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = static_cast<unsigned int>(block[4 * i]) |
               static_cast<unsigned int>(block[4 * i + 1]) << 8 |
               static_cast<unsigned int>(block[4 * i + 2]) << 16 |
               static_cast<unsigned int>(block[4 * i + 3]) << 24;
    }
    unsigned int a = state[0], b = state[1], c = state[2], d = state[3];
    for (unsigned int i = 0; i < 64; ++i) {
        // Sixteen steps make a round, and the round chooses the mixing function, the order of the
        // message words and the row of shifts. Step 17 is in round 1, uses word (5 * 17 + 1) % 16
        // = 6 and rotates by kShift[1][1] = 9.
        unsigned int round = i / 16;
        unsigned int f, k;
        switch (round) {
        case 0: f = (b & c) | (~b & d); k = i; break;
        case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
        }
        // The new value needs the old a, b, c and d, so it is worked out before they move along.
        // The moves below must keep their order, since each one overwrites a variable that the
        // line above has just read.
        unsigned int next = b + rotl(a + f + kSine[i] + m[k], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The block's result is added to the state it started from, wrapping at 32 bits, and becomes
    // the start for the next block.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// The family digest through the oracle's compression.
Words familyMD5(const Bytes& message) {
    // referenceFamilyMD5 pads with the same helper, so agreement between the two speaks for the
    // compression. The padding itself is held by the fixed digests in the tests above.
    const Bytes padded = familyPadded(message);
    unsigned int state[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    for (std::size_t i = 0; i < padded.size(); i += 64) transform(state, padded.data() + i);
    return Words{state[0], state[1], state[2], state[3]};
}

}  // namespace oracle

// Random lengths, cut into random pieces (from empty to several blocks, at any offset).
TEST(MD5, MatchesTheOracleOnRandomInputsInRandomPieces) {
    std::mt19937 gen(20240601u);
    // The fixed lengths cover the empty message, the block edges and one long input; the loop
    // below adds 40 lengths under 5000.
    std::vector<std::size_t> lengths = {0, 1, 63, 64, 65, 127, 128, 4096, 100000};
    for (int k = 0; k < 40; ++k) lengths.push_back(gen() % 5000);
    for (std::size_t n : lengths) {
        SCOPED_TRACE(n);
        const Bytes message = patternBytes(n, static_cast<unsigned>(n) + 17u);
        const Words expected = oracle::familyMD5(message);
        EXPECT_EQ(expected, referenceFamilyMD5(message));
        EXPECT_EQ(familyMD5(message), expected);
        // About two pieces in three are below 70 bytes, near the block size, and the rest are
        // below 700, so whole blocks and leftovers are mixed within one message.
        EXPECT_EQ(familyMD5InPieces(message,
                                    [&] { return std::size_t(gen() % (gen() % 3 ? 70 : 700)); }),
                  expected);
    }
}

// The CRC and MD5 hashers take large ranges whole: typed values and ranges of every size, in
// any mix, give the digest of their byte image.
TEST(Hasher, CrcAndMd5TakeLargeRangesWholeWithTheSameDigests) {
    std::mt19937 gen(99u);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        // Collects the bytes both hashers should have seen, so that one plain digest over it can
        // judge any mix of calls.
        Bytes image;
        pmu::CrcHasher crc(7);
        pmu::MD5Hasher md5;
        const int parts = 1 + static_cast<int>(gen() % 12);
        for (int k = 0; k < parts; ++k) {
            // About a third of the parts are ints. Their four bytes leave the buffer partly
            // filled, so a large range often arrives while earlier bytes are still waiting and
            // must be hashed first.
            if (gen() % 3 == 0) {
                const int value = static_cast<int>(gen());
                crc.addValue(value);
                md5.addValue(value);
                // Runs from byte 3 down to byte 0, giving the most significant byte first as
                // addValue(int) does.
                for (int b = 3; b >= 0; --b)
                    image.push_back(static_cast<unsigned char>(static_cast<unsigned>(value) >> (8 * b)));
            } else {
                // The sizes lie around the 1024-byte buffer and go far beyond it.
                const std::size_t sizes[] = {1, 100, 1023, 1024, 1025, 3000, 70000};
                const Bytes range = patternBytes(sizes[gen() % 7], gen());
                crc.addBytes(range.data(), range.data() + range.size());
                md5.addBytes(range.data(), range.data() + range.size());
                image.insert(image.end(), range.begin(), range.end());
            }
        }
        pmu::vector<unsigned int> words;
        crc.hashValue(words);
        // The running value 7 matches the seed given to crc. The image holds at least one byte,
        // since there is at least one part and none is empty.
        EXPECT_EQ(words.at(0), static_cast<unsigned int>(crc32_z(7, image.data(), image.size())));
        // The vector still holds the single CRC word here and is reused for the MD5 result.
        md5.hashValue(words);
        EXPECT_EQ(toWords(words), oracle::familyMD5(image));
    }
}

}  // namespace
