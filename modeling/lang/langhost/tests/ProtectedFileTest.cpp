// The protected-code file writer, read back with the stand-in's independent reader.
#include <gtest/gtest.h>
#include <zlib.h>

#include <set>

#include "PcodeTestSupport.hpp"
#include "corvex_standin/pfile.hpp"
#include "corvex_standin/ut_system.hpp"
#include "lang/langhost/ProtectedFileWriter.hpp"
#include "lang/langhost/impl/PcodeEncoding.hpp"
#include "testutil/Random.hpp"
#include "tests/FailingWrites.hpp"

namespace {

using corvex_standin::interp::decodeProtectedFile;
using corvex_standin::interp::DecodedProtectedFile;
using corvex_standin::interp::protectedFileCheckValue;
using langhost_test::hostErrorOf;
using langhost_test::readFile;
using langhost_test::storedTokens;

// Flattens the decoded items into the same pairs of code and text that storedTokens builds, so
// that a test can compare the two streams with one equality check.
std::vector<std::pair<std::uint32_t, std::string>> decodedTokens(const DecodedProtectedFile& f) {
    std::vector<std::pair<std::uint32_t, std::string>> tokens;
    for (const auto& item : f.items) tokens.emplace_back(item.code, f.textOf(item));
    return tokens;
}

// The scratch folder is a member, and googletest makes a new fixture object for each test, so a
// file written in one test is not the one another test reads.
class ProtectedFile : public ::testing::Test {
protected:
    // The name f.p is fixed: a second call in one test writes to the same path. A test that needs
    // the raw bytes of an earlier write must read them before it calls this again.
    DecodedProtectedFile writeAndRead(const std::string& text) {
        const std::string path = folder.path("f.p");
        dnvl::writeProtectedFile(text, path);
        return decodeProtectedFile(path);
    }
    langhost_test::ScratchFolder folder;
};

// Gathers the cases where a tokenizer can go astray: quotes and a percent sign inside a comment,
// doubled quotes in both kinds of string, a transpose next to a name (k' and k.'), a continued
// line, handles after @, and one line ended by CR LF among plain line ends.
const char* const kSchemaText =
    "function schema = spring(wrapper)\n"
    "% a comment with 'quotes' and 50%\n"
    "schema = RozizarAdizir.ElementSchemaBuilder('spring', 'it''s a ''spring''');\n"
    "schema.descriptor = sprintf('Spring\\n');\n"
    "k = schema.parameter('k', {1.5e3, 'N/m'}, ...\n"
    "    'stiffness');\n"
    "x = [k' k.'] * 2 + .5i;\n"
    "schema.setup(wrapper(@setup, wrapper));\n"
    "end\r\n"
    "function setup(this, wrapper)\n"
    "if this.k ~= 0 && true, this.equation(wrapper(@equation)); end\n"
    "note = \"say \"\"hi\"\"\";\n"
    "end\n";

TEST_F(ProtectedFile, RoundTripGivesBackTheTokenStreamOfTheText) {
    const DecodedProtectedFile f = writeAndRead(kSchemaText);
    EXPECT_EQ(f.version1, "v00.00");
    EXPECT_EQ(f.version2, "v00.00");
    const std::string raw = readFile(folder.path("f.p"));
    // The check value is worked out afresh from the bytes on disk. The function takes a bare
    // pointer without a length, so raw must hold at least the whole 32-byte header.
    EXPECT_EQ(f.storedCheck, protectedFileCheckValue(reinterpret_cast<const unsigned char*>(raw.data())));
    EXPECT_EQ(f.bodyLength + 32u, raw.size());
    EXPECT_EQ(f.plainBody.size(), f.plainLength);
    EXPECT_EQ(f.itemCount, f.items.size());
    // The expected stream comes from the host's own tokenizer. Blanks, comments and the
    // continuation are missing from both sides, and the CR LF line end counts as code 103 like the
    // others.
    EXPECT_EQ(decodedTokens(f), storedTokens(kSchemaText));
    // Names of a table come in the order of their first appearance, each once.
    ASSERT_GE(f.names[0].size(), 3u);
    EXPECT_EQ(f.names[0][0], "schema");
    EXPECT_EQ(f.names[0][1], "spring");
    EXPECT_EQ(f.names[0][2], "wrapper");
    // String literals are stored as they stand in the source, with their outer quotes and with
    // inner quotes still doubled.
    EXPECT_EQ(f.names[3][0], "'spring'");
    EXPECT_EQ(f.names[3][1], "'it''s a ''spring'''");
    // A set is enough here because only the presence of the fields is checked, not their order.
    const std::set<std::string> fields(f.names[1].begin(), f.names[1].end());
    EXPECT_TRUE(fields.count("ElementSchemaBuilder"));
    EXPECT_TRUE(fields.count("equation"));
    // Handle names go into a table of their own, without the @. The whole table is compared, so a
    // name put there by mistake would fail the test.
    EXPECT_EQ(f.names[4], (std::vector<std::string>{"setup", "equation"}));
    EXPECT_EQ(f.names[5], std::vector<std::string>{"\"say \"\"hi\"\"\""});
}

TEST_F(ProtectedFile, EmptyTextHasNoItemsAndSevenZeroCounts) {
    const DecodedProtectedFile f = writeAndRead("");
    EXPECT_EQ(f.itemCount, 0u);
    // With no names and no items the plain body is just the seven counts of four bytes: 7 * 4 =
    // 28.
    EXPECT_EQ(f.plainLength, 28u);
    EXPECT_EQ(f.plainBody, std::string(28, '\0'));
    // The body is the compression of those 28 bytes (the last bytes beyond a group of four
    // are kept clear).
    const unsigned char zeros[28] = {};
    // compressBound gives an upper limit for the buffer; compress then overwrites length with the
    // size it really used, and that is the size compared with the body below.
    uLongf length = compressBound(28);
    std::vector<unsigned char> expected(length);
    ASSERT_EQ(compress(expected.data(), &length, zeros, 28), Z_OK);
    EXPECT_EQ(f.bodyLength, length);
}

TEST_F(ProtectedFile, NameUsedTenTimesIsStoredOnce) {
    std::string text;
    for (int k = 0; k < 10; ++k) text += "total\n";
    const DecodedProtectedFile f = writeAndRead(text);
    EXPECT_EQ(f.names[0], std::vector<std::string>{"total"});
    int named = 0;
    for (const auto& item : f.items) {
        // A negative table marks an item that refers to no stored text, here the line ends.
        if (item.table < 0) continue;
        ++named;
        EXPECT_EQ(item.table, 0);
        EXPECT_EQ(item.index, 0u);
    }
    EXPECT_EQ(named, 10);
    // Each of the ten lines gives two items, the name and its line end.
    EXPECT_EQ(f.items.size(), 20u);
}

// Two different names that must fall into the same bucket of the writer's name lookup.
struct Collision {
    const char* first;
    const char* second;
};

class BucketCollision : public ProtectedFile, public ::testing::WithParamInterface<Collision> {};

TEST_P(BucketCollision, NamesOfOneBucketAreToldApartByTheChain) {
    const Collision c = GetParam();
    const std::string a = c.first, b = c.second;
    // Checks the precondition first: were the buckets different, the rest could pass without two
    // names ever sharing a chain.
    ASSERT_EQ(dnvl::pcode::bucketOf(reinterpret_cast<const unsigned char*>(a.data()), a.size()),
              dnvl::pcode::bucketOf(reinterpret_cast<const unsigned char*>(b.data()), b.size()));
    // For a, b, a, b, b the first two add entries 0 and 1 and the rest must find them again, which
    // gives 0, 1, 0, 1, 1. The blanks leave no items, and with no line end the five names are the
    // whole stream.
    const DecodedProtectedFile f = writeAndRead(a + " " + b + " " + a + " " + b + " " + b);
    EXPECT_EQ(f.names[0], (std::vector<std::string>{a, b}));
    std::vector<std::uint32_t> indices;
    for (const auto& item : f.items) indices.push_back(item.index);
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 0, 1, 1}));
}

// For example 'a' (0x61) and 'q' (0x71) share the low nibble 1, as do '1' (0x31) and 'A' (0x41) in
// the last pair, while the names themselves differ.
INSTANTIATE_TEST_SUITE_P(Lengths, BucketCollision,
                         ::testing::Values(Collision{"qbc", "rbc"},          // 2nd and 3rd bytes
                                           Collision{"aX", "qX"},            // low nibble, 2nd
                                           Collision{"alpha", "blpha"},      // length 5
                                           Collision{"x1ab", "yAab"}));      // low nibble of 2nd

TEST_F(ProtectedFile, LastOneToThreeBodyBytesStayClear) {
    // Texts of growing length until each remainder 1, 2 and 3 of the body length was seen.
    std::set<unsigned> seen;
    for (int n = 1; n < 200 && seen.size() < 3; ++n) {
        std::string text;
        // 7919 and 1000 have no common factor, so the numbers (0, 919, 838, ...) do not repeat for
        // k below 1000: each longer text brings one more new name and a larger plain body.
        for (int k = 0; k < n; ++k) text += "v" + std::to_string(k * 7919 % 1000) + " ";
        const DecodedProtectedFile f = writeAndRead(text);
        const unsigned tail = f.bodyLength % 4;
        // A remainder of 0 has no clear tail to look at, and one already seen needs no second
        // check.
        if (tail == 0 || seen.count(tail)) continue;
        seen.insert(tail);
        uLongf length = compressBound(f.plainLength);
        std::vector<unsigned char> compressed(length);
        ASSERT_EQ(compress(compressed.data(), &length,
                           reinterpret_cast<const unsigned char*>(f.plainBody.data()), f.plainLength),
                  Z_OK);
        // Compressing the decoded plain body again must give the stored length; otherwise the byte
        // positions compared below would not match.
        ASSERT_EQ(length, f.bodyLength);
        const std::string raw = readFile(folder.path("f.p"));
        const std::string body = raw.substr(32);
        // With a body of 103 bytes, say, tail is 3 and bytes 100 to 102 must equal those of the
        // plain compressed data.
        EXPECT_EQ(body.substr(body.size() - tail),
                  std::string(reinterpret_cast<const char*>(compressed.data()) + length - tail, tail))
            << "tail " << tail;
        // The complete groups are scrambled.
        EXPECT_NE(body.substr(0, body.size() - tail),
                  std::string(reinterpret_cast<const char*>(compressed.data()), length - tail));
    }
    // Fails if the loop reached its limit before all three remainders turned up, so that a case
    // cannot be skipped unnoticed.
    EXPECT_EQ(seen, (std::set<unsigned>{1, 2, 3}));
}

TEST_F(ProtectedFile, StartIndexIsTheLowByteOfThePerformanceCounter) {
    // The counter has bits set above its low byte, so the expected 0x34 also shows that these are
    // dropped.
    corvex_standin::ut::setPerfTic(0xABCD0134u);
    const DecodedProtectedFile f = writeAndRead("a = b;\n");
    EXPECT_EQ(f.startIndex, 0x34u);
    EXPECT_EQ(f.startWord, (0x34u << CORVEX_PFILE_START_SHIFT) | CORVEX_PFILE_START_LOW_BITS);
    // Another start scrambles the same body into other bytes.
    const std::string first = readFile(folder.path("f.p"));
    corvex_standin::ut::setPerfTic(0x35u);
    // This call also rewrites f.p with the new start, and the comparison below depends on that.
    // The first 32 bytes are left out there because the header holds the start word and differs
    // anyway.
    EXPECT_EQ(decodedTokens(writeAndRead("a = b;\n")), decodedTokens(f));
    EXPECT_NE(readFile(folder.path("f.p")).substr(32), first.substr(32));
}

TEST_F(ProtectedFile, CheckValueCoversEveryHeaderByteButItsOwn) {
    // The comma operator fixes the order: the file is written and decoded first, then its raw
    // bytes are read. The decoded result is dropped.
    const std::string raw = (writeAndRead("x = 1;\n"), readFile(folder.path("f.p")));
    const auto* header = reinterpret_cast<const unsigned char*>(raw.data());
    const std::uint32_t check = protectedFileCheckValue(header);
    for (int k = 0; k < 32; ++k) {
        std::string changed = raw;
        // Flips a single bit of one header byte, starting from the unchanged file each time, so
        // that the effects do not add up.
        changed[k] = static_cast<char>(changed[k] ^ 0x01);
        const std::uint32_t recomputed =
            protectedFileCheckValue(reinterpret_cast<const unsigned char*>(changed.data()));
        // Bytes 16 to 19 hold the check value itself, so it cannot depend on them.
        if (k >= 16 && k < 20)
            EXPECT_EQ(recomputed, check) << "byte " << k;
        else
            EXPECT_NE(recomputed, check) << "byte " << k;
        if (k < 16 || k >= 20) {
            // The reader refuses the changed header.
            EXPECT_THROW(corvex_standin::interp::decodeProtectedBytes(changed),
                         corvex_standin::interp::ProtectedFileError)
                << "byte " << k;
        }
    }
}

// One refused write. The text is a std::string because some cases hold a NUL in the middle, where
// a plain C string would end.
struct WriterError {
    const char* name;
    std::string text;
    bool badPath;
    const char* id;
    const char* message;
};

class WriterErrors : public ProtectedFile, public ::testing::WithParamInterface<WriterError> {};

TEST_P(WriterErrors, RaiseTheHostErrorAndWriteNothing) {
    const WriterError& e = GetParam();
    // The test does not create the folder "missing", so opening the output file there fails.
    const std::string path = e.badPath ? folder.path("missing/f.p") : folder.path("f.p");
    const auto error = hostErrorOf([&] { dnvl::writeProtectedFile(e.text, path); });
    EXPECT_EQ(error.id, e.id);
    EXPECT_EQ(error.message, e.message);
    // Holds for both kinds of case: a text refused for its content must not leave an empty or
    // partial file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The length 11 is given for the texts with a NUL because the constructor would otherwise stop at
// it; it counts the NUL and the line end. The name of a case becomes the suffix of its test.
INSTANTIATE_TEST_SUITE_P(
    Table, WriterErrors,
    ::testing::Values(
        WriterError{"compiled", "V01KRX payload", false, "CORVEX:qvrFile", "cannot pcode a compiled file"},
        WriterError{"nul", std::string("s = 'a\0b';\n", 11), false, "CORVEX:NullChar",
                    "cannot pcode string literal containing ASCII null"},
        WriterError{"nulDoubleQuoted", std::string("s = \"a\0b\";\n", 11), false, "CORVEX:NullChar",
                    "cannot pcode string literal containing ASCII null"},
        WriterError{"screen", "a = b # c\n", false, "CORVEX:screen",
                    "bad token 14 slipped past precompile screening"},
        WriterError{"unterminated", "a = 'open\n", false, "CORVEX:screen",
                    "bad token 17 slipped past precompile screening"},
        WriterError{"open", "a = 1;\n", true, "CORVEX:unableToOpenPfile", "cannot open pcode output file"}),
    [](const ::testing::TestParamInfo<WriterError>& info) { return std::string(info.param.name); });

// A write that a full disk cuts short raises the host error, told from a file that cannot be
// opened by the system's reason; the file an earlier call wrote stays as it was and no new file
// is left beside it.
TEST_F(ProtectedFile, AWriteThatFailsMidwayKeepsTheEarlierFile) {
    const std::string path = folder.path("f.p");
    dnvl::writeProtectedFile("a = 1;\n", path);
    const std::string earlier = readFile(path);
    std::string text;
    // 3000 different names and numbers keep the file well above the size limit even after
    // compression, so the write is cut short.
    for (int k = 0; k < 3000; ++k) text += "n" + std::to_string(k) + " = " + std::to_string(k * 7) + ";\n";
    // The lambda hands its verdict back as a number, 0 when both the id and the message match.
    // "File too large" is the system's text for the error EFBIG.
    const int status = pm_test::run_with_file_size_limit(600, [&] {
        const auto error = hostErrorOf([&] { dnvl::writeProtectedFile(text, path); });
        return error.id == "CORVEX:unableToOpenPfile" &&
                       error.message == "cannot write pcode output file: File too large"
                   ? 0
                   : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readFile(path), earlier);
    EXPECT_TRUE(pm_test::new_files_left(folder.str()).empty());
}

TEST_F(ProtectedFile, ShortTextsAreNeverTakenForCompiledFiles) {
    // Each text starts like the refused "V01KRX payload" but has at most six characters; it must
    // come back as ordinary tokens.
    for (const char* text : {"V", "VxxKR", "V12KR\n"}) {
        const DecodedProtectedFile f = writeAndRead(text);
        EXPECT_EQ(decodedTokens(f), storedTokens(text)) << text;
    }
}

TEST_F(ProtectedFile, ManyNamesUseTwoAndThreeByteNumbers) {
    std::string text;
    // The indices run from 0 to 19999 and so pass both 128, where a number takes two bytes, and
    // 16384, where it takes three.
    for (int k = 0; k < 20000; ++k) text += "n" + std::to_string(k) + "\n";
    const DecodedProtectedFile f = writeAndRead(text);
    ASSERT_EQ(f.names[0].size(), 20000u);
    EXPECT_EQ(f.names[0][19999], "n19999");
    EXPECT_EQ(decodedTokens(f), storedTokens(text));
}

TEST_F(ProtectedFile, LargeRandomTextRoundTrips) {
    // The seed is fixed, so a failure comes back with the same text.
    pmtest::Random rng(33);
    static const char* const pieces[] = {"+", "-", "*", ".*", "(", ")", "[", "]", "{", "}", ",", ";",
                                         "=", "==", "~=", "<=", "&&", "||", ":", "@", ".", "x'",
                                         " ", "\t", "\n", "% note\n", "...\n", "end", "if"};
    std::string text;
    while (text.size() < 300000) {
        const auto choice = rng.integer(0, 40);
        // The list holds 29 pieces, so this bound must change with it; the larger choices make
        // names, numbers and string literals.
        if (choice < 29) {
            text += pieces[choice];
        } else if (choice < 33) {
            text += "name" + std::to_string(rng.integer(0, 5000));
        } else if (choice < 36) {
            text += std::to_string(rng.integer(0, 100000)) + "." + std::to_string(rng.integer(0, 99));
        } else {
            std::string literal = " '";
            const auto n = rng.integer(0, 30);
            for (int k = 0; k < n; ++k) {
                // Codes 32 to 126 are printable ASCII. They leave out the NUL and the line ends,
                // which the writer refuses inside a literal.
                char c = static_cast<char>(rng.integer(32, 126));
                literal += c;
                // A quote within the literal is doubled, as a single one would end it early.
                if (c == '\'') literal += '\'';
            }
            text += literal + "' ";
        }
    }
    const DecodedProtectedFile f = writeAndRead(text);
    EXPECT_EQ(decodedTokens(f), storedTokens(text));
}

struct NumberCase {
    std::uint32_t value;
    std::vector<unsigned char> bytes;
};

class VariableLengthNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(VariableLengthNumber, HasItsByteForm) {
    std::vector<unsigned char> out;
    EXPECT_TRUE(dnvl::pcode::appendNumber(out, GetParam().value));
    EXPECT_EQ(out, GetParam().bytes);
}

// The leading bits of the first byte give the length: 0 for 7 bits of value, 10 for 14 bits, 11
// for 22 bits. So 128 becomes 0x80 0x80, and 16384 (0x4000) becomes 0xC0 0x40 0x00. The cases sit
// on both sides of each change of length.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, VariableLengthNumber,
    ::testing::Values(NumberCase{0, {0x00}}, NumberCase{127, {0x7F}}, NumberCase{128, {0x80, 0x80}},
                      NumberCase{16383, {0xBF, 0xFF}}, NumberCase{16384, {0xC0, 0x40, 0x00}},
                      NumberCase{(1u << 22) - 1, {0xFF, 0xFF, 0xFF}}));

TEST(VariableLengthNumberLimit, ValueBeyondTwentyTwoBitsIsRefused) {
    // The byte already there shows that a refused number leaves the output as it was, with no part
    // of it appended.
    std::vector<unsigned char> out{0x01};
    EXPECT_FALSE(dnvl::pcode::appendNumber(out, 1u << 22));
    EXPECT_EQ(out, std::vector<unsigned char>{0x01});
}

}  // namespace
