/*
 * Checks how the host finds files and writes paths: the search path as one colon-separated string,
 * searches through its folders by name and extension, full paths, normal folder names and the
 * lookup of a single file. A search goes from a looked-up path to a search state that is read
 * until it yields null; the state is released first, then the path. The current path is shared by
 * the whole host, so each test that searches it sets its own folders first. The working folder is
 * shared too and is put back after use.
 */
#include <unistd.h>

#include <climits>
#include <vector>

#include "InterpTestSupport.hpp"
#include "corvex/interp.h"
#include "corvex/ut.h"
#include "corvex_standin/interp.hpp"

namespace interp = corvex_standin::interp;
using namespace interp_test;

namespace {

std::vector<std::string> searchAll(const inPath* path, const char* name,
                                   std::vector<const char*> entries) {
    // The search takes the extensions as a null-terminated array. The vector is passed by value,
    // so the caller's list does not grow.
    entries.push_back(nullptr);
    std::vector<std::string> found;
    inPathSearchState* search = inPathSearch(path, name, entries.data(), 0, 0, 0);
    EXPECT_NE(search, nullptr);
    while (const char* file = inPathSearchNext(search)) found.push_back(file);
    // A finished search keeps answering null when asked again.
    EXPECT_EQ(inPathSearchNext(search), nullptr);
    // The results were copied into strings, so they remain usable after the search is released.
    inPathSearchRelease(search);
    return found;
}

std::string cwd() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

}  // namespace

TEST(HostPath, CurrentPathIsColonSeparated) {
    ASSERT_EQ(interp::defaultPath().size(), 1u);
    EXPECT_EQ(inPathGetCurrent(), interp::defaultPath()[0]);
    interp::setPath({"/a/b", "/c", "rel/d"});
    EXPECT_STREQ(inPathGetCurrent(), "/a/b:/c:rel/d");
    EXPECT_EQ(interp::path().size(), 3u);
    // Joined with colons, "/b:/c" would read back as two folders, so it is refused. The whole call
    // fails, and the path set before stays in place.
    EXPECT_THROW(interp::setPath({"/a", "/b:/c"}), std::invalid_argument);
    EXPECT_STREQ(inPathGetCurrent(), "/a/b:/c:rel/d");
}

TEST(HostPath, SearchYieldsSortedFilesFolderByFolder) {
    TempFolder temp;
    const std::string first = temp.folder("first");
    const std::string second = temp.folder("second");
    // Created out of order, so that creation order cannot pass for sorting. The file named just
    // ".pmmsg" has no name before the extension and must not be found.
    temp.file("first/b.pmmsg");
    temp.file("first/a.pmmsg");
    temp.file("first/c.txt");
    temp.file("first/.pmmsg");
    temp.folder("first/d.pmmsg");  // a folder, not a catalogue
    temp.file("second/0.pmmsg");
    temp.file("second/z.pmmsg");
    // The folder "second" comes before "first", so results sorted across all folders would fail
    // the test. The missing folder in between is skipped without an error.
    interp::setPath({second, temp.str() + "/missing", first});

    inPath* path = inPathLookup(inPathGetCurrent());
    ASSERT_TRUE(inPathHasManager(path));
    EXPECT_EQ(searchAll(path, nullptr, {"pmmsg"}),
              (std::vector<std::string>{second + "/0.pmmsg", second + "/z.pmmsg",
                                        first + "/a.pmmsg", first + "/b.pmmsg"}));
    // Five files: the four catalogues from before and c.txt.
    EXPECT_EQ(searchAll(path, nullptr, {"txt", "pmmsg"}).size(), 5u);
    EXPECT_EQ(searchAll(path, "b", {"pmmsg"}), (std::vector<std::string>{first + "/b.pmmsg"}));
    inPathRelease(path);

    // Relative folders are searched from the working folder and yield full paths.
    const std::string before = cwd();
    // Changing the folder affects the whole process, so the old one is restored before the results
    // are compared.
    ASSERT_EQ(::chdir(temp.str().c_str()), 0);
    inPath* relative = inPathLookup("first");
    const std::vector<std::string> found = searchAll(relative, "a", {"pmmsg"});
    ASSERT_EQ(::chdir(before.c_str()), 0);
    EXPECT_EQ(found, (std::vector<std::string>{first + "/a.pmmsg"}));
    inPathRelease(relative);
}

TEST(HostPath, NoPathManagerYieldsNothing) {
    TempFolder temp;
    temp.file("a.pmmsg");
    interp::setPath({temp.str()});
    interp::setPathManagerAvailable(false);
    inPath* path = inPathLookup(nullptr);
    EXPECT_FALSE(inPathHasManager(path));
    EXPECT_TRUE(searchAll(path, nullptr, {"pmmsg"}).empty());
    inPathRelease(path);
    // Switched back on for the tests that follow. The path is then looked up again instead of
    // reusing the one made without a manager.
    interp::setPathManagerAvailable(true);
    path = inPathLookup(nullptr);  // NULL: the current host path
    EXPECT_EQ(searchAll(path, nullptr, {"pmmsg"}).size(), 1u);
    inPathRelease(path);
}

TEST(FullPath, RelativeBecomesAbsoluteAndNormal) {
    char out[IN_MAX_PATH_LENGTH + 1];
    ASSERT_EQ(inGetFullPath("x/./y/../z.txt", out), 0);
    EXPECT_EQ(std::string(out), cwd() + "/x/z.txt");
    ASSERT_EQ(inGetFullPath("/a//b/../c", out), 0);
    EXPECT_STREQ(out, "/a/c");
    EXPECT_NE(inGetFullPath("", out), 0);
    EXPECT_NE(inGetFullPath(nullptr, out), 0);
}

TEST(FullPath, LongestResultIs4352Characters) {
    char out[IN_MAX_PATH_LENGTH + 1];
    // The leading slash counts towards the limit, and the extra byte in the buffer is for the
    // terminating null.
    const std::string longest = "/" + std::string(IN_MAX_PATH_LENGTH - 1, 'a');
    ASSERT_EQ(inGetFullPath(longest.c_str(), out), 0);
    EXPECT_EQ(std::string(out), longest);
    const std::string tooLong = longest + "b";
    EXPECT_NE(inGetFullPath(tooLong.c_str(), out), 0);
    // A failure clears the buffer, so the long result of the previous call does not linger.
    EXPECT_STREQ(out, "");
    // What counts is the normalised result, not the input.
    const std::string folder = "/" + std::string(4000, 'a');
    // The folder has 4001 characters, so the leaf gets 4352 - 4001 - 1 = 350. The input is then
    // 4001 + 6 + 350 = 4357 long, over the limit, but "/b/../" shrinks to one slash and the result
    // fits exactly.
    const std::string leaf(IN_MAX_PATH_LENGTH - folder.size() - 1, 'c');
    ASSERT_EQ(inGetFullPath((folder + "/b/../" + leaf).c_str(), out), 0);
    EXPECT_EQ(std::string(out), folder + "/" + leaf);
}

struct FolderCase {
    const char* in;
    const char* out;
    bool allocated;
};

// Gives googletest a readable form for failure messages; otherwise it would print the raw bytes of
// the struct.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << '"' << c.in << '"'; }

class NormalizeFolderName : public ::testing::TestWithParam<FolderCase> {};

TEST_P(NormalizeFolderName, GivesNormalForm) {
    const FolderCase& c = GetParam();
    char* out = nullptr;
    // Starts as the opposite of the expected value, so a function that never sets the flag fails
    // the test.
    bool allocated = !c.allocated;
    ASSERT_EQ(inNormalizeFolderName(c.in, &out, &allocated), 0);
    EXPECT_STREQ(out, c.out);
    EXPECT_EQ(allocated, c.allocated);
    // A name already in normal form comes back as the very pointer passed in, so only an allocated
    // result may be released.
    if (!allocated) {
        EXPECT_EQ(out, c.in);
    }
    if (allocated) inReleaseText(out);
}

// The root keeps its slash, although a trailing slash is removed everywhere else.
INSTANTIATE_TEST_SUITE_P(Folders, NormalizeFolderName,
                         ::testing::Values(FolderCase{"/a/b", "/a/b", false},
                                           FolderCase{"/a/b/", "/a/b", true},
                                           FolderCase{"/", "/", false},
                                           FolderCase{"a//b/./", "a/b", true},
                                           FolderCase{"/a/b/../c", "/a/c", true}));

TEST(NormalizeFolderNameErrors, EmptyOrNullIsRefused) {
    // Starts as a non-null dummy that is never dereferenced, so the test can tell that a failure
    // really sets the pointer to null.
    char* out = reinterpret_cast<char*>(1);
    bool allocated = true;
    EXPECT_NE(inNormalizeFolderName("", &out, &allocated), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(allocated);
    EXPECT_NE(inNormalizeFolderName(nullptr, &out, &allocated), 0);
}

TEST(HostPath, HostFileSearchLooksThroughThePath) {
    TempFolder temp;
    const std::string first = temp.folder("first");
    const std::string second = temp.folder("second");
    temp.file("second/mech_view.txt", "x");
    interp::setPath({first, second});
    char buffer[MD_PATH_BUFFER_SIZE];
    // Here nonzero means found and 0 means not found, the reverse of the path functions above,
    // where 0 is success.
    ASSERT_NE(mdFindFirstFileName("mech_view.txt", 0, buffer), 0);
    EXPECT_EQ(std::string(buffer), second + "/mech_view.txt");
    interp::setPath({first});
    EXPECT_EQ(mdFindFirstFileName("mech_view.txt", 0, buffer), 0);
}
