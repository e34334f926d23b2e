// Names of the files the graphics stand-in's tests write.
#ifndef GX_TEST_FILES_HPP
#define GX_TEST_FILES_HPP

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace gx_test {

// A file name of the running test and of this process alone: the tests run side by side, each
// in a process of its own, and other builds' test programs share the temporary folder.
inline std::string tempPath(const std::string& name) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() + "_" : "";
    for (char& c : test)
        if (c == '/') c = '_';
    return ::testing::TempDir() + "gx_" + test + std::to_string(::getpid()) + "_" + name;
}

}  // namespace gx_test

#endif
