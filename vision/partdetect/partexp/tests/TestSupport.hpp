// Helpers of the partexp tests: a private scratch directory per test, small files, and the
// check that a call stops with a given condition text.
#ifndef PARTDETECT_PARTEXP_TESTS_TESTSUPPORT_HPP
#define PARTDETECT_PARTEXP_TESTS_TESTSUPPORT_HPP

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "common/Check.hpp"

namespace partexp_test {

inline std::string scratch_dir() {
    // Gtest reports no current test outside a running one, so this must be called from within a
    // test.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // Names of parameterized tests contain slashes, which would otherwise split the name into
    // nested directories.
    for (char& c : name)
        if (c == '/') c = '_';
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                      ("partexp_" + name + "_" + std::to_string(getpid()));
    // Clears leftovers, so a second call in the same test also deletes what was written since the
    // first.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // canonical needs an existing path, hence after the creation.
    return std::filesystem::canonical(dir).string();
}

inline void write_text(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path);
    out << text;
}

inline std::string read_text(const std::string& path) {
    // A file that cannot be opened reads as an empty string, like an empty file.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns the condition text of the CheckFailure that f throws, or an empty string if f returns
// normally. Other exceptions pass through to the caller.
template <class F>
std::string failed_condition(F&& f) {
    try {
        f();
    } catch (const vision::CheckFailure& e) {
        return e.condition();
    }
    return "";
}

}  // namespace partexp_test

#endif
