// Output files written beside their target and renamed over it when complete: what a write
// that fails midway (the file-size limit, as a full disk) leaves, permissions, links, folders
// and targets that are no regular file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "corvex/ut_output_file.hpp"
#include "tests/FailingWrites.hpp"

namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder named after the process, so that runs side by side do not
// collide and new_files_left sees only this test's leftovers.
class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("ut_output_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string at(const char* name) const { return (dir_ / name).string(); }
    void make(const std::string& path, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the test goes on.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    unsigned modeOf(const std::string& path) {
        struct stat st;
        // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. A
        // failed stat gives 0, which matches no mode expected here.
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    fs::path dir_;
};

TEST_F(OutputFileTest, ReplacesTheWholeFileAndKeepsItsPermissions) {
    const std::string old = at("kept.txt");
    // Longer than its replacement, so a write in place without truncation would show as a leftover
    // tail.
    make(old, "an old content longer than the new one");
    ::chmod(old.c_str(), 0640);
    EXPECT_EQ(utio::writeFile(old, "new"), "");
    EXPECT_EQ(pm_test::file_bytes(old), "new");
    // Renaming brings the new file's own mode along, so the old 0640 has to be carried over to it.
    EXPECT_EQ(modeOf(old), 0640u);

    // A new file gets what the umask leaves of 0666, as any new file.
    const mode_t earlier = ::umask(027);
    const std::string fresh = at("fresh.txt");
    // The explicit length keeps the leading NUL; built from the literal alone, the string would be
    // empty.
    EXPECT_EQ(utio::writeFile(fresh, std::string("\0bytes\n", 7)), "");
    ::umask(earlier);
    EXPECT_EQ(pm_test::file_bytes(fresh), std::string("\0bytes\n", 7));
    // 0666 without the bits of 027 is 0640.
    EXPECT_EQ(modeOf(fresh), 0640u);
    EXPECT_TRUE(pm_test::new_files_left(dir_.string()).empty());
}

// How the bytes reach the new file.
enum class Writer { Whole, InPieces, ByName };

struct FailingCase {
    const char* name;
    Writer writer;
    bool targetExists;
};

class OutputFileFailing : public OutputFileTest, public ::testing::WithParamInterface<FailingCase> {};

// 5 000 bytes under a limit of 600: the write fails with EFBIG after the first 600.
TEST_P(OutputFileFailing, AWriteThatFailsMidwayLeavesTheOldFileAndNoNewOne) {
    const FailingCase& c = GetParam();
    const std::string target = at("result.dat");
    const std::string old = "the result of an earlier run\n";
    if (c.targetExists) make(target, old);
    const std::string bytes(5000, 'n');
    const std::string expected = "cannot write " + target + ": File too large";
    // The lambda reports through its return value, which is checked once the limited run is over:
    // 0 is the expected failure, 1 a false success and 2 a wrong message.
    const int status = pm_test::run_with_file_size_limit(600, [&] {
        std::string error;
        if (c.writer == Writer::Whole) {
            error = utio::writeFile(target, bytes);
        } else {
            // Lives only in this block, so its destructor discards the uncommitted file before the
            // lambda returns; the error text is copied out first.
            utio::OutputFile file(target);
            if (c.writer == Writer::InPieces) {
                // Six pieces of 100 fit under the limit. The loop ends once a failure shows in
                // ok(); one that shows only later must still make commit return false.
                for (std::size_t done = 0; done < bytes.size() && file.ok(); done += 100)
                    file.write(bytes.data() + done, 100);
                if (file.commit()) return 1;
                error = file.error();
            } else {
                // A writer of its own that reports its failure: the file is then left uncommitted.
                std::FILE* out = std::fopen(file.path().c_str(), "wb");
                // A full count from fwrite proves little, because stdio may still hold bytes in
                // its buffer; the failure can surface as late as fclose.
                const bool written = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
                // fclose comes first in the condition so that an opened stream is closed even when
                // the write failed. This path returns 0 for any failure and does not compare the
                // message.
                if ((out && std::fclose(out) != 0) || !written) return 0;
                return 1;
            }
        }
        return error == expected ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "1: reported as written; 2: another message than \"" << expected << "\"";
    if (c.targetExists)
        EXPECT_EQ(pm_test::file_bytes(target), old);
    else
        EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(pm_test::new_files_left(dir_.string()).empty());

    // The same write under no limit replaces the file.
    EXPECT_EQ(utio::writeFile(target, bytes), "");
    EXPECT_EQ(pm_test::file_bytes(target), bytes);
}

// Each way of writing meets an existing target, which must keep its old bytes; the last case has
// none, and then no target may appear.
INSTANTIATE_TEST_SUITE_P(Writers, OutputFileFailing,
                         ::testing::Values(FailingCase{"Whole", Writer::Whole, true},
                                           FailingCase{"InPieces", Writer::InPieces, true},
                                           FailingCase{"ByName", Writer::ByName, true},
                                           FailingCase{"NoEarlierFile", Writer::Whole, false}),
                         [](const ::testing::TestParamInfo<FailingCase>& info) { return std::string(info.param.name); });

TEST_F(OutputFileTest, AFileNotCommittedLeavesTheTargetAlone) {
    const std::string target = at("kept.txt");
    make(target, "old");
    {
        utio::OutputFile file(target);
        ASSERT_TRUE(file.ok()) << file.error();
        EXPECT_EQ(file.path().substr(0, file.path().size() - 10), at("kept.new-")) << file.path();
        EXPECT_EQ(file.path().substr(file.path().size() - 4), ".txt") << file.path();
        EXPECT_TRUE(file.write("half of a new"));
        EXPECT_EQ(pm_test::file_bytes(target), "old");
    }
    // The block ended without a commit, so the destructor has run and must have removed the new
    // file without touching the target.
    EXPECT_EQ(pm_test::file_bytes(target), "old");
    EXPECT_TRUE(pm_test::new_files_left(dir_.string()).empty());
}

// Renaming over the link's own path would turn the link into a regular file, so the new file has
// to replace what the link points to.
TEST_F(OutputFileTest, ALinkKeepsPointingAtTheFileItReplaces) {
    fs::create_directories(dir_ / "real");
    const std::string real = at("real/data.txt");
    make(real, "old");
    fs::create_symlink(real, dir_ / "link.txt");
    EXPECT_EQ(utio::writeFile(at("link.txt"), "new"), "");
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
    EXPECT_EQ(pm_test::file_bytes(real), "new");
    // A link to a file not yet there, relative to the link's folder, makes that file.
    fs::create_symlink("real/later.txt", dir_ / "ahead.txt");
    EXPECT_EQ(utio::writeFile(at("ahead.txt"), "made"), "");
    EXPECT_TRUE(fs::is_symlink(dir_ / "ahead.txt"));
    // The link's text is relative, so it must be resolved against the folder holding the link, not
    // the working directory.
    EXPECT_EQ(pm_test::file_bytes(at("real/later.txt")), "made");
    EXPECT_TRUE(pm_test::new_files_left(dir_.string()).empty());
}

TEST_F(OutputFileTest, AFolderOrAMissingFolderIsNamedWithTheReason) {
    fs::create_directories(dir_ / "folder");
    {
        // The error is already set after construction, before any write or commit.
        utio::OutputFile folder(at("folder"));
        EXPECT_EQ(folder.error(), "cannot write " + at("folder") + ": Is a directory");
        EXPECT_EQ(folder.errorNumber(), EISDIR);
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
    // The message names the target the caller asked for, not the temporary file beside it.
    EXPECT_EQ(utio::writeFile(at("none/x.txt"), "x"),
              "cannot write " + at("none/x.txt") + ": No such file or directory");
    EXPECT_TRUE(pm_test::new_files_left(dir_.string()).empty());
}

// A FIFO cannot be replaced: what is written goes to its reader, and it stays a FIFO.
TEST_F(OutputFileTest, ATargetThatIsNoRegularFileIsWrittenStraightInto) {
    const std::string fifo = at("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader must exist before the write, since opening a FIFO for writing normally blocks
    // until there is one. O_NONBLOCK keeps this open from waiting for a writer in turn. The seven
    // bytes fit in the pipe, so one thread can write and then read.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(utio::writeFile(fifo, "through"), "");
    // Zeroed and larger than the seven bytes expected, so the text ends in a NUL.
    char buffer[16] = {};
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 7);
    EXPECT_EQ(std::string(buffer), "through");
    ::close(reader);
    // A rename over the path would have left a regular file here.
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
    EXPECT_TRUE(pm_test::new_files_left(dir_.string()).empty());
}

}  // namespace
