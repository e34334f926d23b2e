// Unique scratch directories for tests that may run in parallel processes.
#ifndef CARFIT_TESTS_TESTDIRS_HPP
#define CARFIT_TESTS_TESTDIRS_HPP

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace testdirs {

// A fresh directory named after the running test and the process.
inline std::string fresh(const std::string& tag = "") {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name() + tag;
    for (char& c : name)
        if (c == '/') c = '_';
    const std::string dir =
        ::testing::TempDir() + "carfit_" + name + "_" + std::to_string(::getpid());
    std::system(("rm -rf '" + dir + "'").c_str());
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

inline void write(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

inline std::string read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace testdirs

#endif
