// Shared by the feature library's tests: float images from a function, a temporary
// directory per test, and the text of a failed check.
#ifndef VISION_EDGEFEAT_TESTS_TESTSUPPORT_HPP
#define VISION_EDGEFEAT_TESTS_TESTSUPPORT_HPP

#include "common/Check.hpp"
#include "edgefeat/ImageContent.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace edgefeat_test {

using Image = std::unique_ptr<qlt::ImageContent>;

inline Image floatImage(unsigned rows, unsigned cols,
                        const std::function<float(int r, int c)>& f = nullptr) {
    Image img(new qlt::ImageContent(rows, cols, "float", 0.0f));
    if (f)
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned c = 0; c < cols; ++c) img->fel[r][c] = f(int(r), int(c));
    return img;
}

// The condition text of the check that `action` fails, or "" when it does not fail.
inline std::string failedCheck(const std::function<void()>& action) {
    try {
        action();
    } catch (const vision::CheckFailure& e) {
        return e.condition();
    }
    return "";
}

// A fresh directory for the running test, removed with its contents afterwards.
class TempDir {
public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& ch : name)
            if (ch == '/') ch = '_';
        path_ = ::testing::TempDir() + "edgefeat_" + name + "_" + std::to_string(getpid());
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace edgefeat_test

#endif
