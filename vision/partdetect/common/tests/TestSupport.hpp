// Helpers of the partcommon tests: a private scratch directory per test and the check that a
// call stops with a given condition text.
#ifndef PARTDETECT_COMMON_TESTS_TESTSUPPORT_HPP
#define PARTDETECT_COMMON_TESTS_TESTSUPPORT_HPP

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/Check.hpp"

namespace partcommon_test {

// A fresh directory under the test temp dir, named after the running test and the process.
inline std::string scratch_dir() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                      ("partcommon_" + name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The condition text of the CheckFailure that f throws, or "" when it returns normally.
template <class F>
std::string failed_condition(F&& f) {
    try {
        f();
    } catch (const vision::CheckFailure& e) {
        return e.condition();
    }
    return "";
}

}  // namespace partcommon_test

#endif
