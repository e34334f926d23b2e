/*
 * Tests the path functions against real files, against Qt's own answers and against raw system
 * calls. Tests that touch the disk share a fixture that moves the process into a fresh directory
 * and back, so relative names in them are safe from other tests' leftovers. Splitting runs from a
 * table of expected parts. One list of byte strings, UTF-8 and not, feeds both the round trip in
 * memory and the test that makes files and folders of those names.
 */
#include "common/fsaux/Filesys.hpp"

#include "common/Check.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

// Paths in failure messages as text.
void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }

namespace {

// A fresh directory per test, made the working directory so that relative paths land in it.
class FilesysDirTest : public ::testing::Test {
protected:
    // The test's name and the process id keep tests that run at the same time in separate
    // directories. The removal clears what an earlier process with the same id may have left.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = QString::fromStdString(::testing::TempDir() + "fsaux_" + info->name() + "_" +
                                       std::to_string(getpid()));
        QDir(root_).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root_));
        // Must be read before setCurrent, since TearDown returns to it.
        oldCwd_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(root_));
        root_ = QDir::currentPath();  // canonical form, as QFileInfo reports it
    }
    // Leaves the directory before deleting it; otherwise the process would be left in a working
    // directory that no longer exists.
    void TearDown() override {
        QDir::setCurrent(oldCwd_);
        QDir(root_).removeRecursively();
    }
    // A failed ASSERT here returns from touch only, and the calling test goes on. The file is
    // closed when f goes out of scope, so it is complete for the caller.
    void touch(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

    QString root_;
    QString oldCwd_;
};

// String literals pick the const char* overloads, so these calls also pass through
// path_from_bytes. An empty name is simply no file here, whereas check_dir throws on it.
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
    // A try block rather than EXPECT_THROW, because the condition's text is compared too. It has
    // to match the parameter name in check_dir letter by letter.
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
    // Looked up by its absolute path, which shows that the relative name was resolved against the
    // working directory.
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
    // Relative paths get the form Qt gives them.
    for (const char* path : {"a/../b", "./x/", ".", "x//y", "..", "p/./q.txt", ""}) {
        QString made = path;
        filesys::make_absolute(made);
        // QFileInfo serves as the reference: "./x/" has to keep its trailing slash, "a/../b" has
        // to shrink to "b" under the root, and "" has to stay empty.
        EXPECT_EQ(made, QFileInfo(path).absoluteFilePath()) << path;
    }
}

// One path with its expected parts: dir holds for both split functions, name for split_filename,
// base and ext for split_filename_ext.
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
    // Cleared so that a value left by the first call cannot hide a split_filename_ext that fails
    // to set dir.
    dir.clear();
    filesys::split_filename_ext(c.path, dir, base, ext);
    EXPECT_EQ(dir, c.dir);
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(ext, c.ext);
}

// The rows cover a path without a folder, which gives ".", names with several dots, where
// "img.01.png" splits into "img" and "01.png", and a name without a dot, whose extension is empty.
INSTANTIATE_TEST_SUITE_P(Paths, FilesysSplitTest,
                         ::testing::Values(SplitCase{"a/b/c.txt", "a/b", "c.txt", "c", "txt"},
                                           SplitCase{"c.txt", ".", "c.txt", "c", "txt"},
                                           SplitCase{"data/img.01.png", "data", "img.01.png", "img",
                                                     "01.png"},
                                           SplitCase{"a.tar.gz", ".", "a.tar.gz", "a", "tar.gz"},
                                           SplitCase{"data/img", "data", "img", "img", ""},
                                           SplitCase{"/abs/p/q.r", "/abs/p", "q.r", "q", "r"}));

// Names as the system hands them over, UTF-8 or not.
const std::vector<std::string>& byte_names() {
    // The entries also serve as file names, so a new one must hold neither "/" nor a zero byte.
    // The overlong form is allowed because its bytes are C0 AF, not 2F.
    static const std::vector<std::string> names = {
        "plain", "caf\xc3\xa9", "\xe2\x82\xac\xf0\x9f\x98\x80",  // UTF-8
        "caf\xe9",                      // Latin-1
        "\xc3",                         // a lead byte at the end
        "\xe2\x82x",                   // a cut sequence
        "\xc0\xaf",                    // an overlong "/"
        "\xed\xb2\x80",               // the UTF-8 form of the surrogate U+DC80
        "\xf4\x90\x80\x80",          // above U+10FFFF
        "\xf0\x90\x82\x80\x80",     // U+10080 (a surrogate pair ending in U+DC80), then 0x80
        "\x80\xbf\xfe\xff",          // no lead byte at all
    };
    return names;
}

TEST(FilesysPathBytes, EveryByteStringComesBackUnchanged) {
    for (const std::string& name : byte_names())
        EXPECT_EQ(filesys::path_bytes(filesys::path_from_bytes(name)), name) << name;
    std::string every;
    // Zero is left out because it ends a C string and cannot occur in a path. As the bytes ascend,
    // no lead byte is followed by a continuation byte, so the 128 bytes from 0x80 up are escaped
    // one by one.
    for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
    EXPECT_EQ(filesys::path_bytes(filesys::path_from_bytes(every)), every);
    // The fixed seed makes a failing trial number repeatable. Lengths start at 0, so empty strings
    // are tried as well.
    std::mt19937 rng(70);
    std::uniform_int_distribution<int> byte(1, 255), length(0, 12);
    for (int trial = 0; trial < 2000; ++trial) {
        std::string s;
        for (int n = length(rng); n > 0; --n) s += static_cast<char>(byte(rng));
        ASSERT_EQ(filesys::path_bytes(filesys::path_from_bytes(s)), s) << trial;
    }
}

TEST(FilesysPathBytes, UTF8TextReadsAsQtReadsIt) {
    // The last text holds a character stored as a surrogate pair and a genuine U+FFFD, which must
    // come through as itself.
    for (const char* text : {"", "plain/path.txt", "caf\xc3\xa9", "\xe2\x82\xac",
                             "\xf0\x9f\x98\x80 \xef\xbf\xbd"}) {
        EXPECT_EQ(filesys::path_from_bytes(text), QString::fromUtf8(text)) << text;
        EXPECT_EQ(filesys::path_bytes(QString::fromUtf8(text)), text) << text;
    }
    // A byte that is not UTF-8 keeps a character of its own, where Qt puts U+FFFD.
    const QString latin1 = filesys::path_from_bytes("caf\xe9");
    // Three letters and one unit for the byte E9; the ASSERT guards the index below. 0xDC00 + 0xE9
    // is 0xDCE9.
    ASSERT_EQ(latin1.size(), 4);
    EXPECT_EQ(latin1[3].unicode(), 0xDCE9);
    EXPECT_NE(latin1, QString::fromUtf8("caf\xe9"));
    // A lone surrogate that stands for no byte is written as U+FFFD.
    EXPECT_EQ(filesys::path_bytes(QString(QChar(0xD800)) + "a"), "\xef\xbf\xbd" "a");
}

// Files are made with ofstream and folders looked up with stat, both by raw bytes, so an error
// shared by the two conversions would still show. The file system must accept names that are not
// UTF-8.
TEST_F(FilesysDirTest, NamesThatAreNotUTF8NameTheirOwnFiles) {
    for (const std::string& name : byte_names()) {
        SCOPED_TRACE(name);
        const QString file = filesys::path_from_bytes(name + ".txt");
        const QString dir = filesys::path_from_bytes(name + ".d");
        EXPECT_FALSE(filesys::check_file(file));
        { std::ofstream(name + ".txt") << "x"; }
        EXPECT_TRUE(filesys::check_file(file));
        EXPECT_FALSE(filesys::check_dir(file));
        // Both levels are missing at this point, so the parent's name has to survive the
        // conversion as well as the child's.
        EXPECT_TRUE(filesys::create_dir(dir + "/" + filesys::path_from_bytes(name)));
        struct stat st;
        ASSERT_EQ(::stat((name + ".d/" + name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_TRUE(filesys::check_dir(dir));
        EXPECT_FALSE(filesys::check_file(dir));
        QString relative = file;
        filesys::make_absolute(relative);
        // Compared as bytes, since that is the form in which the system tells names apart.
        EXPECT_EQ(filesys::path_bytes(relative), filesys::path_bytes(root_) + "/" + name + ".txt");
        QString parent, base;
        filesys::split_filename(dir + "/" + file, parent, base);
        EXPECT_EQ(filesys::path_bytes(parent), name + ".d");
        EXPECT_EQ(filesys::path_bytes(base), name + ".txt");
    }
}

// The suffix goes before the first dot of the name, so "a.tar.gz" becomes "a_flip.tar.gz". A bare
// name gains "./", and a name without an extension ends in a dot.
TEST(FilesysAddSuffix, InsertsBeforeTheCompleteExtension) {
    EXPECT_EQ(filesys::add_suffix("data/img.png", "_flip"), "data/img_flip.png");
    EXPECT_EQ(filesys::add_suffix("img.png", "_flip"), "./img_flip.png");
    EXPECT_EQ(filesys::add_suffix("data/img", "_flip"), "data/img_flip.");
    EXPECT_EQ(filesys::add_suffix("data/a.tar.gz", "_flip"), "data/a_flip.tar.gz");
}

}  // namespace
