// The vision programs' output files: what a write that fails midway (the file-size limit, as a
// full disk) leaves of a replaced and of an appended file, permissions, links, folders and
// targets that are no regular file.
#include "common/OutputFile.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/FailingWrites.hpp"

namespace {

namespace fs = std::filesystem;

// The process id in the folder name keeps test programs that run at the same time apart. Tests of
// one process reuse the name, so the folder is emptied before each test and removed after it.
class VisionOutputFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = ::testing::TempDir() + "vision_output_" + std::to_string(::getpid());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string at(const std::string& name) const { return dir_ + "/" + name; }
    static void make(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Follows links and gives 0 when the file cannot be examined, so a missing file never compares
    // equal to an expected mode such as 0604.
    static unsigned mode_of(const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    std::string dir_;
};

TEST_F(VisionOutputFile, ReplacesTheWholeFileKeepingItsPermissionsAndLinks) {
    const std::string kept = at("kept.txt");
    // The longer earlier content matters: a write over the old bytes without cutting the file
    // would leave a tail that the comparison below sees.
    make(kept, "an earlier content, longer than the new one");
    ::chmod(kept.c_str(), 0604);
    EXPECT_EQ(vision::write_file(kept, "new"), "");
    EXPECT_EQ(pm_test::file_bytes(kept), "new");
    EXPECT_EQ(mode_of(kept), 0604u);

    fs::create_symlink(kept, at("link.txt"));
    EXPECT_EQ(vision::write_file(at("link.txt"), "through the link"), "");
    EXPECT_TRUE(fs::is_symlink(at("link.txt")));
    EXPECT_EQ(pm_test::file_bytes(kept), "through the link");
    // This link is relative and its target does not exist yet. The name has to be resolved against
    // the link's folder, not the working directory, and the file made there while the link stays a
    // link.
    fs::create_symlink("later.txt", at("ahead.txt"));
    EXPECT_EQ(vision::write_file(at("ahead.txt"), "made"), "");
    EXPECT_TRUE(fs::is_symlink(at("ahead.txt")));
    EXPECT_EQ(pm_test::file_bytes(at("later.txt")), "made");

    fs::create_directories(at("folder"));
    EXPECT_EQ(vision::write_file(at("folder"), "x"), "cannot write " + at("folder") + ": Is a directory");
    EXPECT_EQ(vision::write_file(at("none/x.txt"), "x"),
              "cannot write " + at("none/x.txt") + ": No such file or directory");
    EXPECT_TRUE(pm_test::new_files_left(dir_).empty());
}

// A library that writes by name sees the target's extension; a file left uncommitted is gone.
TEST_F(VisionOutputFile, TheNewFileKeepsTheExtensionAndGoesWhenNotCommitted) {
    make(at("picture.png"), "earlier");
    {
        // The inner block ends the object's life without a commit, so its destructor has run
        // before the checks after the block look at the folder.
        vision::OutputFile file(at("picture.png"));
        ASSERT_TRUE(file.ok()) << file.error();
        EXPECT_EQ(fs::path(file.path()).parent_path(), fs::path(dir_));
        EXPECT_EQ(fs::path(file.path()).extension(), ".png");
        make(file.path(), "half a picture");
    }
    EXPECT_EQ(pm_test::file_bytes(at("picture.png")), "earlier");
    EXPECT_TRUE(pm_test::new_files_left(dir_).empty());
}

// 5 000 bytes under a limit of 600: the write fails with EFBIG after the first 600.
TEST_F(VisionOutputFile, AReplacementThatFailsMidwayKeepsTheEarlierFile) {
    for (const bool by_name : {false, true}) {
        SCOPED_TRACE(by_name ? "written by name" : "written through the file");
        const std::string target = at("grid.cxd");
        make(target, "the grid of an earlier run");
        const std::string bytes(5000, 'g');
        const int status = pm_test::run_with_file_size_limit(600, [&] {
            vision::OutputFile file(target);
            if (by_name) {
                std::FILE* out = std::fopen(file.path().c_str(), "wb");
                const bool written = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
                // Buffered bytes may be refused only when fclose flushes them, so both results
                // count. Here a failure is the wanted outcome and gives 0.
                return (out && std::fclose(out) != 0) || !written ? 0 : 1;
            }
            // The commit is tried only after write has returned false, and it must then refuse
            // too; success of either one gives status 1.
            if (file.write(bytes) || file.commit()) return 1;
            return file.error() == "cannot write " + target + ": File too large" ? 0 : 2;
        });
        EXPECT_EQ(status, 0) << "1: reported as written; 2: another message";
        EXPECT_EQ(pm_test::file_bytes(target), "the grid of an earlier run");
        EXPECT_TRUE(pm_test::new_files_left(dir_).empty());
    }
}

// A record cut short by the limit is taken off again: the file holds the earlier records only.
TEST_F(VisionOutputFile, AnAppendedRecordThatFailsMidwayIsTakenBack) {
    const std::string results = at("results.txt");
    make(results, "record 1\n");
    EXPECT_EQ(vision::append_file(results, "record 2\n"), "");
    EXPECT_EQ(pm_test::file_bytes(results), "record 1\nrecord 2\n");
    // The file already holds two records of 9 bytes, 18 in all, so under the limit of 600 at most
    // 582 of these 2000 bytes fit before the write fails.
    const std::string large(2000, 'r');
    const int status = pm_test::run_with_file_size_limit(600, [&] {
        return vision::append_file(results, large) == "cannot write " + results + ": File too large" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pm_test::file_bytes(results), "record 1\nrecord 2\n");
    // Appending to a file that does not exist yet creates it.
    EXPECT_EQ(vision::append_file(at("new.txt"), "first\n"), "");
    EXPECT_EQ(pm_test::file_bytes(at("new.txt")), "first\n");
}

TEST_F(VisionOutputFile, ATargetThatIsNoRegularFileIsWrittenStraightInto) {
    const std::string fifo = at("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The read end is opened first and without blocking: it returns at once although nobody writes
    // yet, and the writer then finds a reader and does not wait. One thread can thus play both
    // sides, the bytes resting in the pipe in between.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(vision::write_file(fifo, "through"), "");
    char buffer[16] = {};
    EXPECT_EQ(::read(reader, buffer, sizeof buffer), 7);
    ::close(reader);
    EXPECT_EQ(std::string(buffer), "through");
    // Still a pipe: the write did not put a regular file in its place.
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

}  // namespace
