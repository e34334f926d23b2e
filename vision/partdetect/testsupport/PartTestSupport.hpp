// What the part-detection test programs share: a private scratch directory per test,
// small text files, and the check that a call stops with a given condition text. Header-only,
// so any of the test programs can include it without linking anything more.
#ifndef PARTDETECT_TESTSUPPORT_PARTTESTSUPPORT_HPP
#define PARTDETECT_TESTSUPPORT_PARTTESTSUPPORT_HPP

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "common/Check.hpp"

namespace partdetect_test {

// "<suite>_<test>_<pid>" of the running test ('/' of parameterised names as '_'): a name no
// other test, nor a parallel run of the same test, uses.
inline std::string unique_test_name() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    return name + "_" + std::to_string(getpid());
}

// A fresh directory under the test temp dir, named after the running test and the process,
// as a canonical path (so that it compares equal to the paths the code under test resolves).
inline std::string scratch_dir() {
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("partdetect_" + unique_test_name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return std::filesystem::canonical(dir).string();
}

// Removes a scratch directory after a test that passed; a failed test leaves it to look at.
inline void remove_scratch_dir_if_passed(const std::string& dir) {
    if (!dir.empty() && !::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

// Writes text to path, creating the missing parent directories.
inline void write_text(const std::string& path, const std::string& text) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    std::ofstream out(path);
    out << text;
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The condition text and the reason of the CheckFailure that f throws; both "" when f returns
// normally.
struct FailedCheck {
    std::string condition, reason;
};

template <class F>
FailedCheck failed_check(F&& f) {
    try {
        f();
    } catch (const vision::CheckFailure& e) {
        return {e.condition(), e.reason()};
    }
    return {};
}

// The condition text of the CheckFailure that f throws, or "" when it returns normally.
template <class F>
std::string failed_condition(F&& f) {
    return failed_check(f).condition;
}

}  // namespace partdetect_test

#endif
