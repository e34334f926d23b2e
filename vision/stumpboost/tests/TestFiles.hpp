// Per-test scratch files and the text of a failed check, for the classifier tests.
#ifndef STUMPBOOST_TESTS_TESTFILES_HPP
#define STUMPBOOST_TESTS_TESTFILES_HPP

#include "common/Check.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace boosttest {

// A file name unique to the running test and process.
inline std::string scratchFile(const std::string& name) {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = std::string(t->test_suite_name()) + "_" + t->name();
    for (char& c : test)
        if (c == '/') c = '_';
    return ::testing::TempDir() + "boost_" + test + "_" + std::to_string(getpid()) + "_" + name;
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

// The condition text of the check that fn fails, or "" when it passes.
inline std::string failedCheck(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const vision::CheckFailure& e) {
        return e.condition();
    }
    return "";
}

}  // namespace boosttest

#endif
