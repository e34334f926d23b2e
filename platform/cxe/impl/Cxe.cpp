/*
 * Turns printf-style calls into host services: error text is formatted in full and then raised
 * through the array API, while printed text goes to utVprintf with its argument list as it is.
 */
#include "corvex/cxe.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

std::string formatText(const char* fmt, va_list args) {
    if (!fmt) return std::string();
    // Measuring uses up an argument list, so it works on a copy and leaves args for the real pass.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (length <= 0) return std::string();
    // One extra character holds the terminator vsnprintf writes; resize then drops it.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), fmt, args);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace

extern "C" {

void cxeErrMsgIdAndTxt(const char* id, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const std::string text = formatText(fmt, args);
    va_end(args);
    // The array API raises the envelope, so both error entry points behave alike.
    cxErrMsgIdAndTxt(id ? id : "", "%s", text.c_str());
}

int cxePrintf(const char* fmt, ...) {
    if (!fmt) return 0;
    va_list args;
    va_start(args, fmt);
    const int printed = utVprintf(fmt, args);
    va_end(args);
    return printed;
}

}  // extern "C"
