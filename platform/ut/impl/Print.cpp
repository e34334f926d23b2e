/*
 * Formats printf-style output and sends it either to stdout or to an in-memory string, depending
 * on a shared capture flag. The variadic print call forwards to the va_list one, where that choice
 * is made, while formatting into a caller's buffer bypasses it. The same state holds the program
 * name reported to callers.
 */
#include <cstdarg>
#include <cstdio>
#include <string>

#include "UtInternal.hpp"
#include "corvex_standin/ut.hpp"

namespace {

struct PrintState {
    bool capturing = false;
    std::string captured;
    bool programNameSet = true;
    std::string programName = "qvr";
};

PrintState& state() {
    // Never destroyed: static destructors of other libraries may still call in at exit.
    static PrintState* s = new PrintState;
    return *s;
}

}  // namespace

extern "C" {

int utVprintf(const char* format, va_list args) {
    if (!format) return 0;
    PrintState& s = state();
    if (!s.capturing) {
        int n = std::vprintf(format, args);
        std::fflush(stdout);
        return n;
    }
    // Measuring consumes a va_list, so the first pass works on a copy and leaves args intact for
    // the second.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return n;
    // One extra character makes room for the terminator vsnprintf writes; the resize below drops
    // it again.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    s.captured += text;
    return n;
}

int utPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = utVprintf(format, args);
    va_end(args);
    return n;
}

// Returns the untruncated length: "abcdef" into a buffer of 4 stores "abc" and returns 6.
int utSNprintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

// The pointer refers to the stored string, so changing or resetting the name can invalidate it.
const char* utGetProgramName(void) {
    const PrintState& s = state();
    return s.programNameSet ? s.programName.c_str() : nullptr;
}

}  // extern "C"

namespace corvex_standin {
namespace ut {

// Switching capture on or off keeps the text gathered so far; clearing is a separate call.
void captureOutput(bool on) { state().capturing = on; }
const std::string& capturedOutput() { return state().captured; }
void clearCapturedOutput() { state().captured.clear(); }

// A null name makes utGetProgramName return NULL, as a host without a name would.
void setProgramName(const char* name) {
    state().programNameSet = name != nullptr;
    state().programName = name ? name : "";
}

namespace detail {
void resetPrint() {
    PrintState& s = state();
    s.capturing = false;
    s.captured.clear();
    s.programNameSet = true;
    s.programName = "qvr";
}
}  // namespace detail

}  // namespace ut
}  // namespace corvex_standin
