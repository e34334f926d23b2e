/*
 * Reads numbers out of text at a given position through the C library and moves whole files in and
 * out of strings. Number and file problems are reported through the return value.
 */
#include "TextNumbers.hpp"

#include "common/OutputFile.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace annolist_detail {

int readInt(const std::string& text, std::string::size_type pos) {
    if (pos >= text.size()) return 0;
    long v = std::strtol(text.c_str() + pos, nullptr, 10);
    // Clamping matters where long is wider than int: there "3000000000" gives 2147483647 instead
    // of a wrapped value.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

double readDouble(const std::string& text, std::string::size_type pos) {
    if (pos >= text.size()) return 0.0;
    return std::strtod(text.c_str() + pos, nullptr);
}

bool readWholeFile(const std::string& path, std::string& contents) {
    std::ifstream in(path.c_str(), std::ios::in | std::ios::binary);
    if (!in.is_open()) return false;
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeWholeFile(const std::string& path, const std::string& contents) {
    // write_file returns a text, and an empty one counts as success.
    return vision::write_file(path, contents).empty();
}

}  // namespace annolist_detail
