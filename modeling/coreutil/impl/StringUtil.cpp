/*
 * Lower-cases ASCII letters and copies strings into fixed caller buffers.
 */
#include "coreutil/StringUtil.hpp"

#include <cstring>

namespace pmu {

pmu::string lower(const pmu::string& text) {
    pmu::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

bool fill(const pmu::string& text, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return false;
    // One byte is kept for the terminator: size 4 with "abcd" copies "abc" and returns false.
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n == text.size();
}

}  // namespace pmu
