// Warnings of the family: sent to one replaceable hook, or printed when there is none.
#ifndef PMU_WARNING_HPP
#define PMU_WARNING_HPP

#include "coreutil/CoreUtilExport.hpp"
#include "coreutil/String.hpp"

namespace pmu {

class COREUTIL_EXPORT Warning {
public:
    // Receives the message id and the arguments unformatted.
    using WarningFunction = void (*)(char const* id, vector<string> const& args);

    // Refuses null and any registration once a function is set: the first one stays.
    static bool registerWarningFunction(WarningFunction fn);

    static void issueWarning(char const* id, string const& a1, string const& a2,
                             string const& a3, string const& a4);
    // To the registered function, or printed as "Warning: <text>\n" through the host print
    // service. Never throws.
    static void issueWarning(char const* id, vector<string> const& args);

    // Forgets the registered function so that tests can register again.
    static void resetWarningFunctionForTesting();
};

}  // namespace pmu

#endif
