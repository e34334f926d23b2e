// Per-test scratch directory, whole-file reading and writing and a scoped HOME, for the
// annotation tests.
#ifndef ANNOTATION_TESTS_TESTFILES_HPP
#define ANNOTATION_TESTS_TESTFILES_HPP

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace annotest {

// A directory unique to the running test and process; left behind for inspection.
inline std::string scratchDir() {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(t->test_suite_name()) + "_" + t->name();
    for (char& c : name)
        if (c == '/') c = '_';
    std::string dir = ::testing::TempDir() + "anno_" + name + "_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    return dir + "/";
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path.c_str(), std::ios::binary);
    out << text;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Sets HOME (or unsets it for a null value) for one scope.
class ScopedHome {
public:
    explicit ScopedHome(const char* value) {
        const char* old = std::getenv("HOME");
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        if (value) setenv("HOME", value, 1);
        else unsetenv("HOME");
    }
    ~ScopedHome() {
        if (hadOld_) setenv("HOME", old_.c_str(), 1);
        else unsetenv("HOME");
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

}  // namespace annotest

#endif
