/*
 * Exercises the data-file API from both ends: in-process tests put arrays into a file, read them
 * back and compare them, and two more tests run the cxddump program on such files. The fixture
 * gives each test its own directory and checks at the end that no array is still alive, so a test
 * has to destroy what it created as well as what the reader handed out. Tests that depend on the
 * file form run once for plain and once for compressed files. Damage is produced by cutting real
 * files or by building records byte by byte, and is judged by the reader state, errno and the
 * damage text. Writing goes through writeVariables and reading through readVariables unless a test
 * needs single calls.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "corvex/cx.h"
#include "corvex/cxd.h"
#include "corvex_standin/cx.hpp"
#include "corvex_standin/cxd.hpp"
#include "tests/ProgramRun.hpp"

namespace {

using corvex_standin::cxd::ReadState;

// Returns the bytes as they are on disk, so a compressed file stays compressed; a file that cannot
// be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Inflates through zlib until gzread returns 0 or an error, so a broken stream yields a shorter
// string that the comparison then catches. gzread also passes plain files through unchanged, so a
// match here does not by itself prove that the file was compressed.
std::string gunzip(const std::string& path) {
    gzFile gz = gzopen(path.c_str(), "rb");
    std::string out;
    char buf[4096];
    int n;
    while ((n = gzread(gz, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    gzclose(gz);
    return out;
}

// Fills the array with a pattern that depends on the linear index, so swapped or shifted elements
// show up in a comparison. Floating-point elements run -3, -2.75, -2.5 and so on; these quarters
// are exact in single precision too. Classes other than the four below keep the contents they were
// created with.
cxArray* numeric(std::vector<size_t> dims, cxClassID cls) {
    cxArray* a = cxCreateNumericArray(dims.size(), dims.data(), cls, cxREAL);
    const size_t n = cxGetNumberOfElements(a);
    for (size_t i = 0; i < n; ++i) {
        const double v = 0.25 * static_cast<double>(i) - 3.0;
        if (cls == cxDOUBLE_CLASS) static_cast<double*>(cxGetData(a))[i] = v;
        if (cls == cxSINGLE_CLASS) static_cast<float*>(cxGetData(a))[i] = static_cast<float>(v);
        if (cls == cxINT32_CLASS) static_cast<int32_t*>(cxGetData(a))[i] = int32_t(i) - 7;
        if (cls == cxLOGICAL_CLASS) static_cast<cxLogical*>(cxGetData(a))[i] = i % 3 == 0;
    }
    return a;
}

// Builds a cell from elements listed in column-major order. The elements then belong to the cell:
// the tests destroy the outer cell alone and still expect no live arrays. A null entry is skipped
// and leaves its slot unset.
cxArray* cell(std::vector<size_t> dims, std::vector<cxArray*> elements) {
    cxArray* c = cxCreateCellArray(dims.size(), dims.data());
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i]) cxSetCell(c, i, elements[i]);
    return c;
}

// Holds a plain pointer without owning it. Copying a Variable shares the array, so just one of the
// copies may go to destroyAll.
struct Variable {
    std::string name;
    cxArray* array;
};

// Every kind of variable that the vision programs store, and a few more classes.
std::vector<Variable> visionVariables() {
    // The order matters: the round-trip test picks out entries 5 (transform_Ti2), 6
    // (trailing_ones) and 11 (nested) by position, so new entries belong at the end.
    return {
        {"scalar", cxCreateDoubleScalar(2.5)},
        {"vector", numeric({5, 1}, cxDOUBLE_CLASS)},
        {"matrix", numeric({3, 4}, cxDOUBLE_CLASS)},
        {"grid2", numeric({2, 3}, cxSINGLE_CLASS)},
        {"grid3", numeric({2, 3, 4}, cxSINGLE_CLASS)},
        {"transform_Ti2", numeric({2, 3, 3, 3}, cxSINGLE_CLASS)},
        {"trailing_ones", numeric({4, 1, 1}, cxSINGLE_CLASS)},
        {"empty_vector", numeric({0, 1}, cxSINGLE_CLASS)},
        {"cell_empty_grids",
         cell({1, 3}, {numeric({0, 5}, cxSINGLE_CLASS), numeric({3, 0}, cxDOUBLE_CLASS),
                       numeric({2, 2}, cxSINGLE_CLASS)})},
        {"cell_1x1", cell({1, 1}, {numeric({4, 7}, cxSINGLE_CLASS)})},
        {"cell_double",
         cell({2, 3}, {numeric({1, 1}, cxDOUBLE_CLASS), numeric({2, 5}, cxDOUBLE_CLASS),
                       numeric({3, 1}, cxDOUBLE_CLASS), numeric({6, 2}, cxDOUBLE_CLASS),
                       numeric({1, 4}, cxDOUBLE_CLASS), numeric({2, 2}, cxDOUBLE_CLASS)})},
        {"nested",
         cell({1, 3}, {cell({1, 1}, {cxCreateDoubleScalar(7)}), nullptr, cell({0, 0}, {})})},
        {"flags", numeric({2, 3}, cxLOGICAL_CLASS)},
        {"label", cxCreateString("score grid")},
        {"counts", numeric({3, 2}, cxINT32_CLASS)},
    };
}

// Clearing the list afterwards leaves no dangling pointers behind for a later use of the vector.
void destroyAll(std::vector<Variable>& vars) {
    for (auto& v : vars) cxDestroyArray(v.array);
    vars.clear();
}

// Fixture with a private directory per test and a leak check after it.
class CxdTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string test = std::string(info->test_suite_name()) + "_" + info->name();
        // Parameterised tests have slashes in their names, which would act as directory
        // separators: "Modes/CxdModeTest" and "TruncatedAtEveryByte/0" become
        // Modes_CxdModeTest_TruncatedAtEveryByte_0. The process id added below keeps simultaneous
        // runs apart.
        for (char& c : test)
            if (c == '/') c = '_';
        dir_ = ::testing::TempDir() + "cxd_" + test + "_" + std::to_string(getpid());
        mkdir(dir_.c_str(), 0700);
    }
    void TearDown() override {
        // An ASSERT that stops a test early also skips its destroy calls, so this message can
        // appear as a consequence of another failure; look at the first one reported.
        EXPECT_EQ(corvex_standin::cx::liveArrays(), 0) << "arrays leaked";
        std::error_code error;
        // The overload with an error code reports a failed removal as a test failure instead of
        // throwing out of TearDown.
        std::filesystem::remove_all(dir_, error);
        EXPECT_FALSE(error) << dir_ << ": " << error.message();
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Writes the variables into a new file; true when every put succeeded.
    static bool writeVariables(const std::string& file, const char* mode,
                               const std::vector<Variable>& vars) {
        CXDFile* f = cxdOpen(file.c_str(), mode);
        if (!f) return false;
        bool ok = true;
        // The put stands left of && so that it still runs after an earlier one has failed; with
        // the operands swapped, the first failure would skip the remaining variables.
        for (const auto& v : vars) ok = cxdPutVariable(f, v.name.c_str(), v.array) == 0 && ok;
        // The close comes first for the same reason: the handle must be released even when a put
        // failed, and a flush error counts as a failure too.
        return cxdClose(f) == 0 && ok;
    }

    // Reads every variable; the state the reader ended in goes to *state.
    static std::vector<Variable> readVariables(const std::string& file, ReadState* state,
                                               std::string* damage = nullptr) {
        std::vector<Variable> out;
        CXDFile* f = cxdOpen(file.c_str(), "r");
        if (!f) {
            // A file that cannot be opened counts as damaged, with no variables. The truncation
            // test relies on this for cuts inside the magic.
            if (state) *state = ReadState::Damaged;
            return out;
        }
        const char* name = nullptr;
        // The reader sets errno on damage but does not clear it at a clean end, so it has to be
        // zero right before each call. It is cleared again in the loop because the work in between
        // may change it.
        errno = 0;
        while (cxArray* a = cxdGetNextVariable(f, &name)) {
            // The name is copied into a string here, since the pointer is valid only until the
            // next call.
            out.push_back({name, a});
            errno = 0;
        }
        // The end of the reading tells damage from the end of the file through errno as well.
        EXPECT_EQ(errno == EBADMSG,
                  corvex_standin::cxd::readState(f) == ReadState::Damaged);
        // State and damage text live in the handle and must be fetched before cxdClose deletes it.
        if (state) *state = corvex_standin::cxd::readState(f);
        if (damage) *damage = corvex_standin::cxd::damage(f);
        // Closing a reader succeeds even after damage, because that was already reported by the
        // read that returned NULL.
        EXPECT_EQ(cxdClose(f), 0);
        return out;
    }

    std::string dir_;
};

// The parameter is the mode for writing. Reading uses "r" for both, as zlib recognises a plain
// file by itself.
class CxdModeTest : public CxdTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CxdModeTest, EveryVisionVariableKindRoundTripsExactly) {
    std::vector<Variable> vars = visionVariables();
    const std::string file = path("all.cxd");
    ASSERT_TRUE(writeVariables(file, GetParam(), vars));

    ReadState state;
    std::vector<Variable> back = readVariables(file, &state);
    EXPECT_EQ(state, ReadState::End);
    ASSERT_EQ(back.size(), vars.size());
    for (size_t i = 0; i < vars.size(); ++i) {
        SCOPED_TRACE(vars[i].name);
        EXPECT_EQ(back[i].name, vars[i].name);
        EXPECT_EQ(cxGetClassID(back[i].array), cxGetClassID(vars[i].array));
        // Checked apart from the equality below so that a squeezed or padded dimension list is
        // reported as such.
        ASSERT_EQ(cxGetNumberOfDimensions(back[i].array),
                  cxGetNumberOfDimensions(vars[i].array));
        EXPECT_TRUE(cxAreMatricesEqual(back[i].array, vars[i].array));
    }
    // Dimensions are kept exactly, trailing ones included.
    EXPECT_EQ(cxGetNumberOfDimensions(back[6].array), 3u);
    // Entry 5 is 2x3x3x3, so a reader that folded higher dimensions together would fail here.
    EXPECT_EQ(cxGetNumberOfDimensions(back[5].array), 4u);
    EXPECT_EQ(cxGetCell(back[11].array, 1), nullptr);  // the unset element stays unset
    destroyAll(vars);
    destroyAll(back);
}

TEST_P(CxdModeTest, DoubleBitsSurviveIncludingSpecialValues) {
    const double values[] = {-0.0, std::numeric_limits<double>::quiet_NaN(), INFINITY,
                             std::numeric_limits<double>::denorm_min(), 1.0 / 3.0};
    cxArray* a = cxCreateDoubleMatrix(5, 1, cxREAL);
    std::memcpy(cxGetPr(a), values, sizeof values);
    ASSERT_TRUE(writeVariables(path("bits.cxd"), GetParam(), {{"bits", a}}));
    std::vector<Variable> back = readVariables(path("bits.cxd"), nullptr);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(std::memcmp(cxGetPr(back[0].array), values, sizeof values), 0);
    cxDestroyArray(a);
    destroyAll(back);
}

// Each TEST_P of the suite runs twice, with index 0 for the plain form and index 1 for the
// compressed one.
INSTANTIATE_TEST_SUITE_P(Modes, CxdModeTest, ::testing::Values("w", "wz"));

// Builds the expected file by hand from the format description instead of through the writer, so a
// change made to writer and reader alike, which round trips would miss, is still noticed.
TEST_F(CxdTest, PlainAndCompressedFilesHoldTheDocumentedBytes) {
    cxArray* a = cxCreateDoubleScalar(2.5);
    ASSERT_TRUE(writeVariables(path("p.cxd"), "w", {{"ab", a}}));
    ASSERT_TRUE(writeVariables(path("z.cxd"), "wz", {{"ab", a}}));
    cxDestroyArray(a);

    std::string expected("CXDSTD01", 8);
    auto u32 = [&](uint32_t v) { expected.append(reinterpret_cast<char*>(&v), 4); };
    auto u64 = [&](uint64_t v) { expected.append(reinterpret_cast<char*>(&v), 8); };
    // The record is name length 2, "ab", class 6 (double), two dimensions of 1 and the value:
    // 4+2+4+4+16+8 = 38 bytes, or 46 with the magic.
    u32(2);
    expected += "ab";
    u32(6);
    u32(2);
    u64(1);
    u64(1);
    const double v = 2.5;
    expected.append(reinterpret_cast<const char*>(&v), 8);

    EXPECT_EQ(readFile(path("p.cxd")), expected);
    const std::string z = readFile(path("z.cxd"));
    ASSERT_GE(z.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(z[0]), 0x1f);  // a real gzip stream
    EXPECT_EQ(static_cast<unsigned char>(z[1]), 0x8b);
    EXPECT_EQ(gunzip(path("z.cxd")), expected);
}

TEST_F(CxdTest, ReadsForwardAndReplacesOnWrite) {
    std::vector<Variable> vars = {{"A", cxCreateDoubleScalar(1)},
                                  {"B", cxCreateDoubleScalar(2)},
                                  {"C", cxCreateDoubleScalar(3)}};
    const std::string file = path("f.cxd");
    // Leaves an older file in place. If the second write appended instead of replacing, the first
    // name read below would be "old" and not "A".
    ASSERT_TRUE(writeVariables(file, "wz", {{"old", vars[0].array}}));
    ASSERT_TRUE(writeVariables(file, "wz", vars));  // replaces the file

    CXDFile* f = cxdOpen(file.c_str(), "r");
    ASSERT_NE(f, nullptr);
    const char* name = nullptr;
    for (const char* want : {"A", "B", "C"}) {
        cxArray* a = cxdGetNextVariable(f, &name);
        ASSERT_NE(a, nullptr);
        EXPECT_STREQ(name, want);
        cxDestroyArray(a);
    }
    EXPECT_EQ(cxdGetNextVariable(f, &name), nullptr);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(corvex_standin::cxd::readState(f), ReadState::End);
    EXPECT_EQ(cxdGetNextVariable(f, &name), nullptr);  // stays at the end
    EXPECT_EQ(cxdClose(f), 0);
    destroyAll(vars);
}

// Covers a wrong last character in the magic, files too short to hold it, a missing file and a
// directory, then unknown or null arguments and paths that cannot be created.
TEST_F(CxdTest, OpenRefusesWhatIsNoDataFile) {
    writeFile(path("bad_magic"), "CXDSTD02 and more bytes");
    writeFile(path("empty"), "");
    writeFile(path("short"), "CXDST");
    for (const std::string& p : {path("bad_magic"), path("empty"), path("short"),
                                 path("missing"), dir_}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(cxdOpen(p.c_str(), "r"), nullptr);
    }
    EXPECT_EQ(cxdOpen(path("x").c_str(), "a"), nullptr);
    EXPECT_EQ(cxdOpen(path("x").c_str(), nullptr), nullptr);
    EXPECT_EQ(cxdOpen(nullptr, "r"), nullptr);
    EXPECT_EQ(cxdOpen((dir_ + "/no/such/dir/x.cxd").c_str(), "wz"), nullptr);
    EXPECT_EQ(cxdOpen(dir_.c_str(), "w"), nullptr);

    // The magic alone is a valid file with no variables, so the reader must report the end and not
    // damage.
    writeFile(path("only_magic"), "CXDSTD01");
    ReadState state;
    EXPECT_TRUE(readVariables(path("only_magic"), &state).empty());
    EXPECT_EQ(state, ReadState::End);
}

// Truncating a file at any byte must neither crash nor hand out a damaged variable: what is
// read is a prefix of what was written, and the reader reports the damage unless the cut
// falls exactly between two variables of a plain file (a compressed file has a checked
// trailer, so every cut is seen).
TEST_P(CxdModeTest, TruncatedAtEveryByte) {
    const bool compressed = std::string(GetParam()) == "wz";
    std::vector<Variable> vars = {
        {"s", cxCreateDoubleScalar(4)},
        {"cell", cell({2, 1}, {numeric({2, 2}, cxSINGLE_CLASS), nullptr})},
        {"g", numeric({3, 2}, cxSINGLE_CLASS)}};
    const std::string whole = path("whole.cxd");
    ASSERT_TRUE(writeVariables(whole, GetParam(), vars));
    std::vector<size_t> boundaries;  // plain-file offsets where a variable ends
    // Writes each prefix of the list as a plain file and notes its size. That gives 8, 45, 133 and
    // 186: the magic alone, then the ends of "s" (37 bytes), "cell" (88) and "g" (53).
    for (size_t n = 0; n <= vars.size(); ++n) {
        // Copies the entries but shares their arrays, so the prefix must not be passed to
        // destroyAll.
        std::vector<Variable> prefix(vars.begin(), vars.begin() + static_cast<long>(n));
        ASSERT_TRUE(writeVariables(path("prefix.cxd"), "w", prefix));
        boundaries.push_back(readFile(path("prefix.cxd")).size());
    }
    const std::string bytes = readFile(whole);
    // The loop stops one byte short of the full size, so every file tested really is cut. For k
    // below 8 the plain file fails to open at all, which readVariables reports as damage.
    for (size_t k = 0; k < bytes.size(); ++k) {
        SCOPED_TRACE("cut at " + std::to_string(k));
        const std::string cut = path("cut.cxd");
        writeFile(cut, bytes.substr(0, k));
        ReadState state;
        std::vector<Variable> back = readVariables(cut, &state);
        // Only a cut into the gzip trailer leaves every variable readable.
        ASSERT_LE(back.size(), vars.size());
        // A plain file ends with the payload of "g", so losing even one byte costs that variable.
        if (back.size() == vars.size()) {
            EXPECT_TRUE(compressed);
        }
        for (size_t i = 0; i < back.size(); ++i) {
            EXPECT_EQ(back[i].name, vars[i].name);
            EXPECT_TRUE(cxAreMatricesEqual(back[i].array, vars[i].array));
        }
        bool atBoundary = false;
        for (size_t b : boundaries) atBoundary = atBoundary || b == k;
        // The boundaries are plain-file offsets and mean nothing for a compressed file, hence the
        // separate condition. A plain cut at 45 looks like a complete file with one variable, so
        // no damage can be demanded there.
        if (compressed || !atBoundary) {
            EXPECT_EQ(state, ReadState::Damaged);
        }
        destroyAll(back);
    }
    destroyAll(vars);
}

// Hand-made records with absurd headers.
struct Forged {
    const char* what;
    // Appends the forged record to a buffer that already holds the magic and one good variable.
    std::function<void(std::string&)> record;
    const char* damage;  // what the reader reports
};

void u32(std::string& s, uint32_t v) { s.append(reinterpret_cast<char*>(&v), 4); }
void u64(std::string& s, uint64_t v) { s.append(reinterpret_cast<char*>(&v), 8); }
// Writes everything up to the payload, which the caller adds if the case needs one. The dimension
// count follows from the list. The default name suits a variable; cell elements must pass "" or
// they are refused for having a name.
void header(std::string& s, uint32_t cls, std::vector<uint64_t> dims, const char* name = "x") {
    u32(s, static_cast<uint32_t>(std::strlen(name)));
    s += name;
    u32(s, cls);
    u32(s, static_cast<uint32_t>(dims.size()));
    for (uint64_t d : dims) u64(s, d);
}

TEST_F(CxdTest, ForgedRecordsAreRefusedWithoutHugeAllocations) {
    // 2^40 squared is 2^80, beyond 64 bits, while each dimension alone is still representable.
    const uint64_t big = uint64_t(1) << 40;
    const std::vector<Forged> cases = {
        {"name length", [](std::string& s) { u32(s, 0x7fffffff); },
         "name length 2147483647 exceeds 4096"},
        {"name past the end", [](std::string& s) { u32(s, 4000); s += "abc"; },
         "truncated name"},
        {"one dimension", [](std::string& s) { header(s, 6, {3}); },
         "dimension count 1 outside 2..32"},
        {"no dimensions", [](std::string& s) { header(s, 6, {}); },
         "dimension count 0 outside 2..32"},
        {"33 dimensions",
         [](std::string& s) { header(s, 6, std::vector<uint64_t>(33, 1)); },
         "dimension count 33 outside 2..32"},
        {"dims product overflows", [&](std::string& s) { header(s, 6, {big, big}); },
         "the product of the dimensions overflows"},
        {"zero hides an overflow", [&](std::string& s) { header(s, 6, {0, big, big}); },
         "the product of the dimensions overflows"},
        {"payload size overflows", [](std::string& s) {
             // The element count 2^62 still fits in 64 bits, but 8 bytes each make 2^65. This gets
             // past the check of the dimensions and reaches the one on the payload size.
             header(s, 6, {uint64_t(1) << 31, uint64_t(1) << 31});
         },
         "payload size overflows"},
        {"payload missing", [](std::string& s) { header(s, 6, {1000000000, 1}); },
         "truncated payload"},
        {"payload short", [](std::string& s) {
             // Class 7 is single, so four elements need 16 bytes; one is held back.
             header(s, 7, {4, 1});
             s += std::string(15, '\0');
         },
         "truncated payload"},
        {"huge cell, no elements", [](std::string& s) { header(s, 1, {1000000000, 1000}); },
         "truncated record header"},
        {"struct class", [](std::string& s) { header(s, 2, {1, 1}); },
         "unknown class id 2"},
        {"unknown class", [](std::string& s) { header(s, 99, {1, 1}); },
         "unknown class id 99"},
        {"function class", [](std::string& s) { header(s, 16, {1, 1}); },
         "unknown class id 16"},
        // Tested as an integer: no enumerator of the host's class ids has this value.
        {"class id beyond every enumerator",
         [](std::string& s) { header(s, 0xffffffffu, {1, 1}); },
         "unknown class id 4294967295"},
        {"class 0 outside a cell", [](std::string& s) { header(s, 0, {}); },
         "class 0 outside a cell"},
        {"named cell element", [](std::string& s) {
             // The inner record is otherwise a complete double scalar, so its name is the sole
             // reason for refusal.
             header(s, 1, {1, 1});
             header(s, 6, {1, 1}, "n");
             s += std::string(8, '\0');
         },
         "a cell element has a name"},
        {"unset element with dimensions", [](std::string& s) {
             header(s, 1, {1, 1});
             header(s, 0, {1, 1}, "");
         },
         "unset cell element with dimensions"},
        {"nesting too deep", [](std::string& s) {
             // Writes 65 cell headers, one inside the other, of which only the outermost has a
             // name. The reader accepts those at depths 0 to 63 and refuses the one at depth 64.
             for (int d = 0; d <= CXD_MAX_NESTING; ++d) header(s, 1, {1, 1}, d ? "" : "x");
             header(s, 0, {}, "");
         },
         "cells nested deeper than 64"},
        {"truncated dimensions", [](std::string& s) {
             // The header ends with a 4-byte count and one 8-byte dimension, so the count starts
             // 12 bytes from the end. Cutting two bytes afterwards leaves 6 of the first
             // dimension's 8, and reading fails there.
             header(s, 6, {3});
             s.replace(s.size() - 12, 4, std::string("\x02\0\0\0", 4));  // claims two
             s.resize(s.size() - 2);
         },
         "truncated dimensions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes("CXDSTD01", 8);
        // A double scalar of 40 bytes, which puts the forged record at byte 48 as record 2.
        header(bytes, 6, {1, 1}, "good");
        bytes += std::string(8, '\0');
        c.record(bytes);
        writeFile(path("forged.cxd"), bytes);
        ReadState state;
        std::string damage;
        std::vector<Variable> back = readVariables(path("forged.cxd"), &state, &damage);
        ASSERT_EQ(back.size(), 1u);  // the good variable before the damage is still read
        EXPECT_EQ(back[0].name, "good");
        EXPECT_EQ(state, ReadState::Damaged);
        // The place named is that of the damaged record, nested in a cell or not.
        EXPECT_EQ(damage.rfind("record 2 at byte ", 0), 0u) << damage;
        const std::string tail = std::string(": ") + c.damage;
        // The size test must come first: the lengths are unsigned, and subtracting a longer tail
        // would wrap around to a huge offset.
        EXPECT_TRUE(damage.size() > tail.size() &&
                    damage.compare(damage.size() - tail.size(), tail.size(), tail) == 0)
            << damage;
        destroyAll(back);
    }
}

TEST_F(CxdTest, NestingLimitIsTheSameForWriterAndReader) {
    auto chain = [](int levels) {
        cxArray* a = cxCreateDoubleScalar(1);
        // Wraps the array in one more 1x1 cell per round, so destroying the outermost cell
        // releases the whole chain.
        for (int i = 0; i < levels; ++i) a = cell({1, 1}, {a});
        return a;
    };
    // With 64 levels the innermost cell sits at depth 63, which passes; the scalar at depth 64 is
    // no cell and is not limited. One more level puts a cell at depth 64, and the writer refuses
    // it.
    cxArray* deepest = chain(CXD_MAX_NESTING);
    cxArray* tooDeep = chain(CXD_MAX_NESTING + 1);
    CXDFile* f = cxdOpen(path("deep.cxd").c_str(), "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(cxdPutVariable(f, "deepest", deepest), 0);
    EXPECT_NE(cxdPutVariable(f, "too_deep", tooDeep), 0);
    EXPECT_EQ(cxdClose(f), 0);
    ReadState state;
    std::vector<Variable> back = readVariables(path("deep.cxd"), &state);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(cxAreMatricesEqual(back[0].array, deepest));
    EXPECT_EQ(state, ReadState::End);
    cxDestroyArray(deepest);
    cxDestroyArray(tooDeep);
    destroyAll(back);
}

TEST_F(CxdTest, PutRefusesWhatCannotBeStoredAndAppendsNothing) {
    const char* field = "f";
    cxArray* good = cxCreateDoubleScalar(1);
    cxArray* structure = cxCreateStructMatrix(1, 1, 1, &field);
    cxArray* complex = cxCreateDoubleMatrix(2, 2, cxCOMPLEX);
    // The struct goes into the second slot on purpose. The first element is encoded before the
    // refusal, so this shows that a half-built record does not reach the file.
    cxArray* cellWithStruct = cell({1, 2}, {cxCreateDoubleScalar(2), nullptr});
    cxSetCell(cellWithStruct, 1, cxCreateStructMatrix(1, 1, 1, &field));
    const std::string longName(CXD_MAX_NAME_LENGTH + 1, 'n');

    CXDFile* f = cxdOpen(path("p.cxd").c_str(), "wz");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(cxdPutVariable(f, "a", good), 0);
    EXPECT_NE(cxdPutVariable(f, "s", structure), 0);
    EXPECT_NE(cxdPutVariable(f, "c", complex), 0);
    EXPECT_NE(cxdPutVariable(f, "cs", cellWithStruct), 0);
    EXPECT_NE(cxdPutVariable(f, longName.c_str(), good), 0);
    EXPECT_NE(cxdPutVariable(f, nullptr, good), 0);
    EXPECT_NE(cxdPutVariable(f, "n", nullptr), 0);
    EXPECT_NE(cxdPutVariable(nullptr, "n", good), 0);
    // Refused puts leave the file usable, because a record is built in memory and written only
    // when complete. The final read must therefore find exactly "a" and "b".
    EXPECT_EQ(cxdPutVariable(f, "b", good), 0);
    EXPECT_EQ(cxdGetNextVariable(f, nullptr), nullptr);  // not open for reading
    EXPECT_EQ(cxdClose(f), 0);

    CXDFile* r = cxdOpen(path("p.cxd").c_str(), "r");
    ASSERT_NE(r, nullptr);
    EXPECT_NE(cxdPutVariable(r, "x", good), 0);  // not open for writing
    EXPECT_EQ(cxdClose(r), 0);
    EXPECT_NE(cxdClose(nullptr), 0);

    ReadState state;
    std::vector<Variable> back = readVariables(path("p.cxd"), &state);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "a");
    EXPECT_EQ(back[1].name, "b");
    EXPECT_EQ(state, ReadState::End);
    for (cxArray* a : {good, structure, complex, cellWithStruct}) cxDestroyArray(a);
    destroyAll(back);
}

TEST_F(CxdTest, InjectedPutFailureHitsOnlyTheChosenCall) {
    cxArray* a = cxCreateDoubleScalar(1);
    CXDFile* f = cxdOpen(path("inj.cxd").c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Counts from the current call, not from the start of the process, so puts made by earlier
    // tests do not shift it. The failing call is counted as well, and "third" goes through again.
    corvex_standin::cxd::failPutVariableAt(2);
    EXPECT_EQ(cxdPutVariable(f, "first", a), 0);
    EXPECT_NE(cxdPutVariable(f, "second", a), 0);
    EXPECT_EQ(cxdPutVariable(f, "third", a), 0);
    corvex_standin::cxd::failPutVariableAt(1);
    // Without the reset, the put of "fourth" would be the one to fail.
    corvex_standin::cxd::reset();  // switches the pending failure off
    EXPECT_EQ(cxdPutVariable(f, "fourth", a), 0);
    EXPECT_EQ(cxdClose(f), 0);

    std::vector<Variable> back = readVariables(path("inj.cxd"), nullptr);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[1].name, "third");
    EXPECT_EQ(back[2].name, "fourth");
    cxDestroyArray(a);
    destroyAll(back);
}

// ---- cxddump

// cxddump with the arguments.
pm_test::ProgramRun runDump(const std::vector<std::string>& args) {
    return pm_test::run_program(CXDDUMP_PATH, args);
}

TEST_F(CxdTest, DumpShowsNamesClassesDimensionsValuesAndCells) {
    cxArray* v = cxCreateDoubleMatrix(3, 1, cxREAL);
    const double vv[] = {1, 2.5, -3};
    std::memcpy(cxGetPr(v), vv, sizeof vv);
    std::vector<Variable> vars = {
        {"num_parts", cxCreateDoubleScalar(5)},
        {"v", v},
        {"grid", numeric({4, 7}, cxSINGLE_CLASS)},
        {"cell_scoregrid",
         cell({2, 2}, {numeric({0, 5}, cxSINGLE_CLASS), nullptr,
                       cell({1, 1}, {numeric({1, 2}, cxSINGLE_CLASS)}),
                       numeric({2, 3, 3, 3}, cxSINGLE_CLASS)})},
        {"name", cxCreateString("car")},
    };
    const std::string file = path("dump.cxd");
    ASSERT_TRUE(writeVariables(file, "wz", vars));
    // The file has its own copy of the data, so the arrays can go before the program runs.
    destroyAll(vars);

    const pm_test::ProgramRun run = runDump({file});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Cell elements appear in storage order with zero-based subscripts, first index fastest: the
    // third of the 2x2 cell is [0,1], not [1,0]. The single 1x2 array shows -3 and -2.75, the
    // first two values of numeric().
    EXPECT_EQ(run.out, file + "\n"
                       "  num_parts: double 1x1 = 5\n"
                       "  v: double 3x1 = [1 2.5 -3]\n"
                       "  grid: single 4x7 (28 elements)\n"
                       "  cell_scoregrid: cell 2x2\n"
                       "    [0,0]: single 0x5 (empty)\n"
                       "    [1,0]: (unset)\n"
                       "    [0,1]: cell 1x1\n"
                       "      [0,0]: single 1x2 = [-3 -2.75]\n"
                       "    [1,1]: single 2x3x3x3 (54 elements)\n"
                       "  name: char 1x3 = 'car'\n" +
                       file + ": 5 variables\n");
}

TEST_F(CxdTest, DumpFailsClearlyOnUnreadableOrDamagedFiles) {
    cxArray* a = cxCreateDoubleScalar(1);
    ASSERT_TRUE(writeVariables(path("ok.cxd"), "w", {{"a", a}, {"b", a}}));
    cxDestroyArray(a);
    const std::string bytes = readFile(path("ok.cxd"));
    // Each record takes 4+1+4+4+16+8 = 37 bytes, so the file has 82. Dropping 3 leaves 5 of the 8
    // payload bytes of "b", whose record starts at 8 + 37 = 45.
    writeFile(path("cut.cxd"), bytes.substr(0, bytes.size() - 3));
    writeFile(path("junk.cxd"), "not a data file");

    pm_test::ProgramRun run = runDump({path("cut.cxd")});
    EXPECT_EQ(run.status, 1);
    // Variables read before the damage are still printed to standard output; the complaint goes to
    // the error stream.
    EXPECT_NE(run.out.find("  a: double 1x1 = 1\n"), std::string::npos);
    EXPECT_EQ(run.err, "cxddump: " + path("cut.cxd") + ": damaged after 1 variable: record 2 "
                       "at byte " + std::to_string(8 + 37) + ": truncated payload\n");

    std::filesystem::create_directory(path("dir.cxd"));
    // The good file comes last to show that the program carries on after files it cannot open,
    // while the exit status still tells of the failures.
    run = runDump({path("junk.cxd"), path("missing.cxd"), path("dir.cxd"), path("ok.cxd")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "cxddump: " + path("junk.cxd") +
                           ": cannot open: unreadable, or not a data file\n"
                           "cxddump: " + path("missing.cxd") + ": cannot open: no such file\n"
                           "cxddump: " + path("dir.cxd") + ": cannot open: is a directory\n");
    EXPECT_NE(run.out.find(path("ok.cxd") + ": 2 variables\n"), std::string::npos);

    run = runDump({});
    EXPECT_EQ(run.status, 2);
    // Compares just the start of the text, so further usage lines can change without breaking the
    // test. Status 2 sets a wrong call apart from status 1 for bad files.
    EXPECT_EQ(run.err.rfind("cxddump: no file given\nusage: cxddump FILE...\n", 0), 0u) << run.err;
}

}  // namespace
