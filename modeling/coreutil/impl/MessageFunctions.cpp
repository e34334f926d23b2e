// The message functions of the C interface.
#include <cstdarg>
#include <cstring>

#include "MessageFormat.hpp"
#include "coreutil/MessageTable.hpp"
#include "coreutil/Warning.hpp"
#include "coreutil/pmu.h"

namespace {

// Exactly one const char* argument per replaceable "%s" of the template: reading more would
// take what the caller never passed.
pmu::vector<pmu::string> takeArguments(wchar_t const* text, va_list args) {
    std::size_t n = pmu::detail::countPlaceholders(text);
    pmu::vector<pmu::string> result;
    result.reserve(n);
    for (std::size_t i = 0; i < n; ++i) result.push_back(pmu::string(va_arg(args, char const*)));
    return result;
}

}  // namespace

extern "C" {

const wchar_t* pmu_get_message(const char* id) {
    return pmu::MessageTable::get()->getMessage(id);
}

int pmu_vsnprintf_message(char* buffer, size_t size, const char* id, va_list args) {
    if (!buffer || size == 0) return 0;
    pmu::MessageTable* table = pmu::MessageTable::get();
    wchar_t const* text = table->getMessage(id);
    pmu::string message;
    if (text) message = pmu::detail::formatTemplate(text, takeArguments(text, args));
    std::size_t n = message.size() < size - 1 ? message.size() : size - 1;
    std::memcpy(buffer, message.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n + 1);
}

int pmu_snprintf_message(char* buffer, size_t size, const char* id, ...) {
    va_list args;
    va_start(args, id);
    int n = pmu_vsnprintf_message(buffer, size, id, args);
    va_end(args);
    return n;
}

void pmu_warning(const char* id, ...) {
    va_list args;
    va_start(args, id);
    try {
        wchar_t const* text = pmu::MessageTable::get()->getMessage(id);
        pmu::vector<pmu::string> texts = takeArguments(text, args);
        // The hook sees at least the four arguments of the C++ form.
        while (texts.size() < 4) texts.push_back(pmu::string());
        pmu::Warning::issueWarning(id, texts);
    } catch (...) {
    }
    va_end(args);
}

}  // extern "C"
