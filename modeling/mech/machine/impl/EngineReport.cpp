/*
 * Expands a small printf-like format, knowing only %s and %%, into a caller's buffer, cutting what
 * does not fit and ending the text with a null.
 */
#include "mech/machine/EngineReport.hpp"

std::size_t formatEngineReport(const char* format, const char* const* args, std::size_t nargs, char* out,
                               std::size_t size) {
    if (!out || size == 0) return 0;
    std::size_t length = 0;
    std::size_t next = 0;
    bool argsLeft = true;  // texts end at the first null one
    auto put = [&](char c) {
        // One byte stays reserved for the terminator: with size 4, three characters are stored and
        // the rest dropped.
        if (length + 1 < size) out[length++] = c;
    };
    for (const char* p = format ? format : ""; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            const char* text = nullptr;
            if (argsLeft && next < nargs && args) text = args[next++];
            if (!text) argsLeft = false;
            for (const char* t = text ? text : ""; *t; ++t) put(*t);
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            put('%');
            ++p;
        } else {
            put(*p);
        }
    }
    out[length] = '\0';
    return length;
}
