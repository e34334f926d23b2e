/*
 * Formats text by measuring it first and printing it second, and turns the problem text that the
 * vision file helpers return, empty on success, into a FitError.
 */
#include "TextFiles.hpp"

#include "carfit/FitError.hpp"

#include "common/InputFile.hpp"
#include "common/OutputFile.hpp"

#include <cstdarg>
#include <cstdio>
#include <vector>


namespace carfit_text {

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The measuring call uses up args, so the printing call needs a copy of its own.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    // The extra byte holds the terminator: "abc" gives n = 3 and a buffer of 4. A formatting error
    // gives a negative n and so an empty string.
    std::vector<char> buffer(static_cast<std::size_t>(n > 0 ? n : 0) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), fmt, again);
    va_end(again);
    return std::string(buffer.data(), static_cast<std::size_t>(n > 0 ? n : 0));
}

void append(const std::string& path, const std::string& text) {
    const std::string failed = vision::append_file(path, text);
    if (!failed.empty()) throw FitError(failed);
}

void replace(const std::string& path, const std::string& text) {
    const std::string failed = vision::write_file(path, text);
    if (!failed.empty()) throw FitError(failed);
}

bool readable_file(const std::string& path) { return vision::input_file_problem(path).empty(); }

std::string cannot_open(const char* what, const std::string& path) {
    const std::string problem = vision::input_file_problem(path);
    return std::string("cannot open ") + what + " '" + path + "'" +
           (problem.empty() ? "" : ": it " + problem);
}

}  // namespace carfit_text
