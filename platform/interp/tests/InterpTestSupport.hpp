// Temporary folders, text reading and error capture shared by the interpreter stand-in's tests.
#ifndef INTERP_TEST_SUPPORT_HPP
#define INTERP_TEST_SUPPORT_HPP

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "corvex/KqException.hpp"
#include "corvex/cx.h"

namespace interp_test {

namespace fs = std::filesystem;

// A folder of its own for each test and process, removed at the end.
class TempFolder {
public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        path_ =
            fs::path(::testing::TempDir()) / ("interp_" + name + "_" + std::to_string(::getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
        path_ = fs::canonical(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // Creates folder/relative (and its folders) holding text; returns its full path.
    std::string file(const std::string& relative, const std::string& text = "") const {
        const fs::path p = path_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
        return p.string();
    }
    std::string folder(const std::string& relative) const {
        fs::create_directories(path_ / relative);
        return (path_ / relative).string();
    }

private:
    fs::path path_;
};

inline std::string textOf(const cxArray* a) {
    std::string text;
    for (std::size_t i = 0; a && cxIsChar(a) && i < cxGetNumberOfElements(a); ++i)
        text += static_cast<char>(cxGetChars(a)[i]);
    return text;
}

// Runs f and returns the envelope it raised; fails the test when it raised none.
template <class F>
Vantrell::KqException::KqExceptionEnvelope envelopeOf(F f) {
    try {
        f();
    } catch (const Vantrell::KqException::KqExceptionEnvelope& e) {
        return e;
    }
    ADD_FAILURE() << "no host error was raised";
    return Vantrell::KqException::KqExceptionEnvelope("", "", nullptr, true);
}

}  // namespace interp_test

#endif
