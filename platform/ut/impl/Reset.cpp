#include <algorithm>
#include <vector>

#include "UtInternal.hpp"
#include "corvex_standin/ut.hpp"

namespace corvex_standin {

namespace {
// Built on first use: stand-ins above this one register from their static initialisers.
std::vector<void (*)()>& resetFunctions() {
    static auto* functions = new std::vector<void (*)()>;  // never destroyed
    return *functions;
}
}  // namespace

void addResetFunction(void (*reset)()) {
    auto& functions = resetFunctions();
    if (reset && std::find(functions.begin(), functions.end(), reset) == functions.end())
        functions.push_back(reset);
}

void resetAll() {
    // The stand-ins above ut go first: their reset may still free blocks through ut.
    for (auto it = resetFunctions().rbegin(); it != resetFunctions().rend(); ++it) (*it)();
    ut::reset();
}

namespace ut {

void reset() {
    detail::resetAllocation();
    detail::resetPrint();
    detail::resetAssertions();
    detail::resetProfiler();
    detail::resetLibraries();
    detail::resetMessages();
}

}  // namespace ut
}  // namespace corvex_standin
