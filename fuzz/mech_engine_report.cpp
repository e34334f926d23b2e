// Fuzzes the text of an error the outside engine reports: the format and its texts come from
// the engine, never from this library. The first input byte is the output buffer's size (at
// least 1), the rest the format and up to five texts, each ended by a NUL (a missing text is
// null). The text must fit the buffer, end in a NUL at the length returned, and hold no more
// characters than the format and the texts together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mech/machine/EngineReport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t outSize = data[0] ? data[0] : 1;
    std::vector<std::string> parts(1);
    for (std::size_t k = 1; k < size && parts.size() <= 6; ++k) {
        if (data[k] == 0)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[k]);
    }
    if (parts.size() > 6) parts.resize(6);
    const char* args[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    std::size_t budget = parts[0].size();
    for (std::size_t k = 1; k < parts.size(); ++k) {
        args[k - 1] = parts[k].c_str();
        budget += parts[k].size();
    }
    std::vector<char> out(outSize + 1, 'x');
    const std::size_t length = formatEngineReport(parts[0].c_str(), args, 5, out.data(), outSize);
    if (length >= outSize || out[length] != '\0' || std::strlen(out.data()) != length || length > budget)
        std::abort();
    if (out[outSize] != 'x') std::abort();  // nothing written past the buffer
    return 0;
}
