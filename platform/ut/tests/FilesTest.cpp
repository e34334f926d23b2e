// The host's sleep, its search of the host path for a file and the status of a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "corvex/ut.h"
#include "corvex_standin/ut.hpp"

namespace cu = corvex_standin::ut;
namespace fs = std::filesystem;

namespace {

// Shows that svSleep records its arguments in call order whether or not it waits, and that a real
// wait happens only after setRealSleep(true).
TEST(Sleep, CallsAreRecordedAndWaitOnlyWhenAsked) {
    const auto start = std::chrono::steady_clock::now();
    svSleep(1, 30.0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "no real wait by default";
    cu::setRealSleep(true);
    const auto before = std::chrono::steady_clock::now();
    svSleep(0, 0.02);
    // Only a lower bound is checked, since a busy machine may sleep longer than asked.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));
    ASSERT_EQ(2u, cu::sleepCalls().size());
    EXPECT_EQ(1, cu::sleepCalls()[0].mode);
    EXPECT_EQ(30.0, cu::sleepCalls()[0].seconds);
    EXPECT_EQ(0.02, cu::sleepCalls()[1].seconds);
    corvex_standin::resetAll();
    EXPECT_TRUE(cu::sleepCalls().empty());
}

// The installed search function has no fixture to read from, so the list lives in a function-local
// static that SetUp fills.
std::vector<std::string>& folders() {
    static std::vector<std::string> list;
    return list;
}
std::vector<std::string> testFolders() { return folders(); }

class FileSearch : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(::testing::TempDir()) / ("ut_files_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "a");
        fs::create_directories(root / "b" / "x.txt");  // a folder, not the file
        fs::create_directories(root / "c");
        // The tests compare found paths as text, so a temporary folder reached through a link must
        // be resolved first. The folder has to exist by now, because canonical fails on a missing
        // path.
        root = fs::canonical(root);
        std::ofstream(root / "c" / "x.txt") << "12345";
        std::ofstream(root / "a" / "y.txt") << "";
        // The order matters: a search for x.txt passes a (no such file), missing (no such folder)
        // and b (x.txt is a folder there) before it succeeds in c.
        folders() = {(root / "a").string(), (root / "missing").string(), (root / "b").string(),
                     (root / "c").string()};
        cu::installSearchFoldersFunction(&testFolders);
        std::memset(buffer, '#', sizeof buffer);
    }
    void TearDown() override {
        // The installed function outlives the fixture, so it is taken out before its folders are
        // deleted.
        cu::installSearchFoldersFunction(nullptr);
        fs::remove_all(root);
    }
    // Samples the first and last byte only: a path written to the buffer changes the first,
    // clearing the whole buffer changes both.
    bool untouched() const { return buffer[0] == '#' && buffer[MD_PATH_BUFFER_SIZE - 1] == '#'; }
    fs::path root;
    char buffer[MD_PATH_BUFFER_SIZE];
};

TEST_F(FileSearch, NamesAreLookedForFolderByFolder) {
    ASSERT_NE(0, mdFindFirstFileName("x.txt", 0, buffer));
    EXPECT_EQ((root / "c" / "x.txt").string(), buffer) << "folders and missing folders are passed over";
    ASSERT_NE(0, mdFindFirstFileName("y.txt", 0, buffer));
    EXPECT_EQ((root / "a" / "y.txt").string(), buffer);
}

TEST_F(FileSearch, APathNamesTheFileItself) {
    const std::string direct = (root / "a" / ".." / "c" / "x.txt").string();
    ASSERT_NE(0, mdFindFirstFileName(direct.c_str(), 0, buffer));
    EXPECT_EQ((root / "c" / "x.txt").string(), buffer);
    // The successful search above wrote to the buffer, so the marks are put back before the
    // failing one.
    std::memset(buffer, '#', sizeof buffer);
    // Although c on the search list holds x.txt, a name that carries a folder is not looked for
    // there.
    EXPECT_EQ(0, mdFindFirstFileName((root / "a" / "x.txt").string().c_str(), 0, buffer));
    EXPECT_TRUE(untouched());
}

TEST_F(FileSearch, NothingFoundLeavesTheBufferAsItWas) {
    const std::string tooLong = "/" + std::string(MD_PATH_BUFFER_SIZE, 'p') + "/x.txt";
    // The cast gives the list one element type; a bare nullptr would stop its deduction.
    for (const char* name : {"none.txt", "", static_cast<const char*>(nullptr), tooLong.c_str()}) {
        EXPECT_EQ(0, mdFindFirstFileName(name, 0, buffer));
        EXPECT_TRUE(untouched());
    }
    cu::installSearchFoldersFunction(nullptr);
    EXPECT_EQ(0, mdFindFirstFileName("x.txt", 0, buffer)) << "no host path, no folders";
}

TEST_F(FileSearch, StatusOfFilesAndFolders) {
    ioFileStatus status{};
    ASSERT_EQ(0, ioGetFileStatus((root / "c" / "x.txt").string().c_str(), &status));
    EXPECT_EQ(5u, status.size);
    EXPECT_EQ(0, status.isFolder);
    EXPECT_GT(status.modified, 0);
    ASSERT_EQ(0, ioGetFileStatus((root / "b").string().c_str(), &status));
    EXPECT_EQ(1, status.isFolder);
    // A null status is accepted, and the result still tells whether the path exists.
    EXPECT_EQ(0, ioGetFileStatus((root / "a").string().c_str(), nullptr));
    EXPECT_NE(0, ioGetFileStatus((root / "missing").string().c_str(), &status));
    EXPECT_NE(0, ioGetFileStatus(nullptr, &status));
}

}  // namespace
