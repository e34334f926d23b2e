// The signal-thread test, stack traces, the text services and rounding of the host.
#include <cmath>
#include <cstring>
#include <vector>

#include "corvex/ut.h"
#include "corvex_standin/ut.hpp"

namespace {

struct SignalState {
    bool onSignalThread = true;
    std::vector<corvex_standin::ut::StackTraceCall> traces;
};

SignalState& state() {
    static SignalState* s = new SignalState;  // never destroyed
    return *s;
}

void resetSignalState() {
    state().onSignalThread = true;
    state().traces.clear();
}

const bool registered = (corvex_standin::addResetFunction(&resetSignalState), true);

}  // namespace

extern "C" {

int utIsSignalThread(void) { return state().onSignalThread ? 1 : 0; }

void utDumpStackTrace(unsigned mask, int skip, int flags) {
    // There is no host stack to show: the call is recorded.
    state().traces.push_back({mask, skip, flags});
}

char* utStrncpy(char* destination, const char* source, size_t count) {
    return std::strncpy(destination, source, count);
}

size_t utStrlen(const char* text) { return std::strlen(text); }

double utDoubleScalarRound(double value) { return std::round(value); }

}  // extern "C"

namespace corvex_standin {
namespace ut {

void setSignalThread(bool onSignalThread) {
    (void)registered;
    state().onSignalThread = onSignalThread;
}

const std::vector<StackTraceCall>& stackTraceCalls() { return state().traces; }

}  // namespace ut
}  // namespace corvex_standin
