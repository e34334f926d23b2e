#include "common/fsaux/Filesys.hpp"

#include "common/Check.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <string>
#include <unistd.h>

namespace {

// A fresh directory per test, made the working directory so that relative paths land in it.
class FilesysDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = QString::fromStdString(::testing::TempDir() + "fsaux_" + info->name() + "_" +
                                       std::to_string(getpid()));
        QDir(root_).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root_));
        oldCwd_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(root_));
        root_ = QDir::currentPath();  // canonical form, as QFileInfo reports it
    }
    void TearDown() override {
        QDir::setCurrent(oldCwd_);
        QDir(root_).removeRecursively();
    }
    void touch(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    QString root_;
    QString oldCwd_;
};

TEST_F(FilesysDirTest, CheckFileAndDirTellFilesFromDirectories) {
    touch("plain.txt");
    ASSERT_TRUE(QDir().mkdir("sub"));
    EXPECT_TRUE(filesys::check_file("plain.txt"));
    EXPECT_FALSE(filesys::check_file("sub"));
    EXPECT_FALSE(filesys::check_file("missing.txt"));
    EXPECT_FALSE(filesys::check_file(""));
    EXPECT_TRUE(filesys::check_dir("sub"));
    EXPECT_FALSE(filesys::check_dir("plain.txt"));
    EXPECT_FALSE(filesys::check_dir("missing"));
}

TEST_F(FilesysDirTest, CheckDirStopsOnEmptyName) {
    try {
        filesys::check_dir("");
        FAIL() << "no stop";
    } catch (const vision::CheckFailure& e) {
        EXPECT_EQ(e.condition(), "!qsDir.isEmpty()");
    }
}

TEST_F(FilesysDirTest, CreateDirMakesRelativeNestedDirectories) {
    ASSERT_FALSE(QDir("x").exists());
    EXPECT_TRUE(filesys::create_dir("x/y/z"));
    EXPECT_TRUE(QDir(root_ + "/x/y/z").exists());
    // An existing directory is accepted as it is.
    EXPECT_TRUE(filesys::create_dir("x/y/z"));
    EXPECT_TRUE(filesys::create_dir(root_ + "/x"));
    // A regular file in the way cannot become a directory.
    touch("blocker");
    EXPECT_FALSE(filesys::create_dir("blocker/inner"));
}

TEST_F(FilesysDirTest, MakeAbsolute) {
    QString rel = "a";
    filesys::make_absolute(rel);
    EXPECT_EQ(rel, root_ + "/a");
    QString abs = "/tmp/a";
    filesys::make_absolute(abs);
    EXPECT_EQ(abs, "/tmp/a");
}

struct SplitCase {
    const char* path;
    const char* dir;
    const char* name;
    const char* base;
    const char* ext;
};

class FilesysSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(FilesysSplitTest, SplitsLikeQFileInfo) {
    const SplitCase& c = GetParam();
    QString dir, name, base, ext;
    filesys::split_filename(c.path, dir, name);
    EXPECT_EQ(dir, c.dir);
    EXPECT_EQ(name, c.name);
    dir.clear();
    filesys::split_filename_ext(c.path, dir, base, ext);
    EXPECT_EQ(dir, c.dir);
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(ext, c.ext);
}

INSTANTIATE_TEST_SUITE_P(Paths, FilesysSplitTest,
                         ::testing::Values(SplitCase{"a/b/c.txt", "a/b", "c.txt", "c", "txt"},
                                           SplitCase{"c.txt", ".", "c.txt", "c", "txt"},
                                           SplitCase{"data/img.01.png", "data", "img.01.png", "img",
                                                     "01.png"},
                                           SplitCase{"a.tar.gz", ".", "a.tar.gz", "a", "tar.gz"},
                                           SplitCase{"data/img", "data", "img", "img", ""},
                                           SplitCase{"/abs/p/q.r", "/abs/p", "q.r", "q", "r"}));

TEST(FilesysAddSuffix, InsertsBeforeTheCompleteExtension) {
    EXPECT_EQ(filesys::add_suffix("data/img.png", "_flip"), "data/img_flip.png");
    EXPECT_EQ(filesys::add_suffix("img.png", "_flip"), "./img_flip.png");
    EXPECT_EQ(filesys::add_suffix("data/img", "_flip"), "data/img_flip.");
    EXPECT_EQ(filesys::add_suffix("data/a.tar.gz", "_flip"), "data/a_flip.tar.gz");
}

}  // namespace
