#include "coreutil/String.hpp"

#include <cwchar>

namespace pmu {

string::string(const wchar_t* text) {
    if (!text) return;
    std::size_t length = std::wcslen(text);
    reserve(length);
    for (std::size_t k = 0; k < length; ++k) {
        // wchar_t is signed here: negative values are not code points either.
        long code = static_cast<long>(text[k]);
        push_back(code >= 0 && code < 256 ? static_cast<char>(static_cast<unsigned char>(code))
                                          : '?');
    }
}

}  // namespace pmu
