/*
 * Turns host error and warning calls into C++ exceptions and recorded state, and gives tests
 * control over that state. The error entry points build their text and end in raise, which stores
 * it as the last error and throws an envelope; cxErrMsg can instead return when
 * state().errMsgReturns is set. Warnings pass through one filter, a default switch plus
 * per-identifier exceptions, before they are recorded and printed. A static object installs the
 * stack-copy functions and the reset hook when the program loads.
 */
#include <cstdarg>
#include <cstdio>
#include <string>

#include "CxInternal.hpp"
#include "corvex/KqException.hpp"
#include "corvex_standin/ut.hpp"

using namespace cxi;

namespace {

// Formats in two passes: the first only measures, the second writes. The measuring pass uses up
// its va_list, so it works on a copy and leaves args for the second. The buffer has one extra char
// for the terminating NUL, which the final resize drops: "%d" with 42 measures 2, allocates 3 and
// returns 2 characters. A null format, an empty result or a formatting error gives "".
std::string format(const char* fmt, va_list args) {
    if (!fmt) return "";
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return "";
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), fmt, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

// The envelope's stack copy must outlive every host call, so it is never a temporary.
cxArray_tag* copyStack(const cxArray_tag* stack) {
    return isLive(stack) ? duplicate(stack, false) : nullptr;
}

void freeStack(cxArray_tag* stack) { destroy(stack); }

struct Registration {
    Registration() {
        corvex_standin::ut::installStackArrayFunctions(copyStack, freeStack);
        corvex_standin::addResetFunction(corvex_standin::cx::reset);
    }
} registration;

}  // namespace

namespace cxi {
// The text is stored before the throw, so cxGetLastErrMsg can still report it once the exception
// has been caught.
void raise(const char* id, const std::string& text) {
    state().lastError = text;
    throw Vantrell::KqException::KqExceptionEnvelope(id ? id : "", text, nullptr, true);
}
}  // namespace cxi

extern "C" {

void cxErrMsgIdAndTxt(const char* id, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The text is complete and va_end has run before raise, because the throw would skip anything
    // placed after it.
    std::string text = format(fmt, args);
    va_end(args);
    raise(id, text);
}

void cxErrMsgTxt(const char* text) { raise("", text ? text : ""); }

void cxErrMsg(int number) {
    // Recorded before the mode is looked at, so errMsgNumbers lists the number whether the call
    // throws or returns.
    state().errMsgNumbers.push_back(number);
    const std::string id = "Corvex:cx:Error" + std::to_string(number);
    const std::string text = number == 73 ? "A count does not fit in 32 bits."
                                          : "Host error " + std::to_string(number) + ".";
    if (state().errMsgReturns) {
        state().lastError = text;
        return;
    }
    raise(id.c_str(), text);
}

void cxWarningMsgIdAndTxt(const char* id, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = format(fmt, args);
    va_end(args);
    corvex_standin::cx::warning(id ? id : "", text);
}

unsigned cxSetErrorMode(unsigned mode) {
    const unsigned previous = state().errorMode;
    state().errorMode = mode;
    return previous;
}

// The pointer refers to the stored string itself, so copy the text if it must survive the next
// error, setLastErrorText or reset.
const char* cxGetLastErrMsg(void) { return state().lastError.c_str(); }

}  // extern "C"

namespace corvex_standin {
namespace cx {

void reset() {
    State& s = state();
    // The generation moves on first, because smallBlocks has to start under the new number.
    ++s.generation;
    s.smallBlocks.beginGeneration(static_cast<std::uint32_t>(s.generation));
    s.liveArrays = 0;
    s.liveBlocks = 0;
    s.temporariesFreed = 0;
    s.freeAllocListCalls = 0;
    s.diagnostics.clear();
    s.lastError.clear();
    s.errMsgReturns = false;
    s.errMsgNumbers.clear();
    s.warnings.clear();
    s.warningsOn = true;
    s.warningStates.clear();
    s.errorMode = 0;
    s.memoryLimit = 0;
}

void setMemoryLimit(size_t bytes) { state().memoryLimit = bytes; }

long liveArrays() { return state().liveArrays; }
bool isLiveArray(const cxArray* a) { return cxi::isLive(a); }
long liveBlocks() { return state().liveBlocks; }
long temporariesFreed() { return state().temporariesFreed; }
long freeAllocListCalls() { return state().freeAllocListCalls; }
long borrowedDataAtDestroy() { return countDiagnostics(Diagnostic::BorrowedDataAtDestroy); }

const std::vector<Diagnostic>& diagnostics() { return state().diagnostics; }
long countDiagnostics(Diagnostic::Kind kind) {
    long n = 0;
    for (const Diagnostic& d : state().diagnostics) n += d.kind == kind;
    return n;
}

const std::string& lastError() { return state().lastError; }
void setLastErrorText(const std::string& text) { state().lastError = text; }
void setErrMsgReturns(bool on) { state().errMsgReturns = on; }
const std::vector<int>& errMsgNumbers() { return state().errMsgNumbers; }
const std::vector<Warning>& warnings() { return state().warnings; }

// A disabled warning leaves no trace: it is neither recorded nor printed. The line goes out by
// length, so text with embedded NULs is written whole.
void warning(const std::string& id, const std::string& text) {
    if (!warningEnabled(id)) return;
    state().warnings.push_back({id, text});
    const std::string line = "Warning: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// warningStates holds only the identifiers that differ from the default. With warnings on,
// switching "a:b" off stores false, and switching it on again erases the entry. Setting "all"
// changes the default and forgets every exception.
void setWarningState(const std::string& id, bool on) {
    State& s = state();
    if (id == "all") {
        s.warningsOn = on;
        s.warningStates.clear();
    } else if (on == s.warningsOn) {
        s.warningStates.erase(id);
    } else {
        s.warningStates[id] = on;
    }
}

bool warningEnabled(const std::string& id) {
    const State& s = state();
    const auto it = s.warningStates.find(id);
    return it == s.warningStates.end() ? s.warningsOn : it->second;
}

// "all" comes first, so feeding the list back to setWarningState in order restores the settings;
// placed later, it would clear the exceptions before it.
std::vector<WarningState> warningStates() {
    const State& s = state();
    std::vector<WarningState> states{{"all", s.warningsOn}};
    for (const auto& [id, on] : s.warningStates) states.push_back({id, on});
    return states;
}

}  // namespace cx
}  // namespace corvex_standin
