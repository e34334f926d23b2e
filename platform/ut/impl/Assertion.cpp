/*
 * Keeps one process-wide list of reported assertions and a mode that decides whether a report also
 * throws. The C entry point appends to the list and then consults the mode, while the C++
 * functions below set the mode, read the list and empty it. Nothing here locks the shared state.
 */
#include <vector>

#include "UtInternal.hpp"
#include "corvex_standin/ut.hpp"

namespace {

struct AssertionState {
    corvex_standin::ut::AssertionMode mode = corvex_standin::ut::AssertionMode::Return;
    std::vector<corvex_standin::ut::AssertionRecord> records;
};

AssertionState& state() {
    // Never destroyed: static destructors of other libraries may still call in at exit.
    static AssertionState* s = new AssertionState;
    return *s;
}

}  // namespace

extern "C" void utAssertionReport(const char* text, const char* file, int line,
                                  const char* title) {
    // Null text, file or title becomes an empty string, since a std::string cannot be built from
    // null.
    corvex_standin::ut::AssertionRecord record{text ? text : "", file ? file : "", line,
                                               title ? title : ""};
    // Stored before the throw, so the list holds the record in either mode.
    state().records.push_back(record);
    if (state().mode == corvex_standin::ut::AssertionMode::Throw)
        throw corvex_standin::ut::AssertionRaised{record};
}

namespace corvex_standin {
namespace ut {

void setAssertionMode(AssertionMode mode) { state().mode = mode; }
const std::vector<AssertionRecord>& assertions() { return state().records; }
void clearAssertions() { state().records.clear(); }

namespace detail {
void resetAssertions() {
    state().mode = AssertionMode::Return;
    state().records.clear();
}
}  // namespace detail

}  // namespace ut
}  // namespace corvex_standin
