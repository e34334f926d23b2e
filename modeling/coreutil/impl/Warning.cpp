#include "coreutil/Warning.hpp"

#include "corvex/ut.h"
#include "coreutil/MessageTable.hpp"

namespace pmu {

namespace {
// Constant-initialised, so a warning issued from another library's static initialiser sees it.
Warning::WarningFunction gWarningFunction = nullptr;
}  // namespace

bool Warning::registerWarningFunction(WarningFunction fn) {
    if (!fn || gWarningFunction) return false;
    gWarningFunction = fn;
    return true;
}

void Warning::resetWarningFunctionForTesting() { gWarningFunction = nullptr; }

void Warning::issueWarning(char const* id, string const& a1, string const& a2, string const& a3,
                           string const& a4) {
    try {
        vector<string> const args{a1, a2, a3, a4};
        issueWarning(id, args);
    } catch (...) {
    }
}

void Warning::issueWarning(char const* id, vector<string> const& args) {
    // A warning must never turn into an error of its caller, whatever fails underneath.
    try {
        if (gWarningFunction) {
            gWarningFunction(id, args);
            return;
        }
        MessageTable* table = MessageTable::get();
        // Without a catalogue entry the id is the only information there is.
        string text = table->getMessage(id) ? table->formatMessage(id, args)
                                            : MessageTable::getIdString(id);
        utPrintf("Warning: %s\n", text.c_str());
    } catch (...) {
    }
}

}  // namespace pmu
