// The services a client of the unit library supplies to a unit context.
#ifndef UNIT_MANAGER_RUNTIMEENVIRONMENT_HPP
#define UNIT_MANAGER_RUNTIMEENVIRONMENT_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "units/UnitsExport.hpp"

namespace unit_manager {

class UNITS_EXPORT RuntimeEnvironment : public pmu::AllocatorBase {
public:
    virtual ~RuntimeEnvironment();

    // Reports a failure with its message id ("unit_manager:area:Name") and four arguments, empty
    // where unused. Must not return: clients throw (normally a pmu::MessageException).
    virtual void error(char const* id, pmu::string const& a1, pmu::string const& a2,
                       pmu::string const& a3, pmu::string const& a4) const = 0;
    // Text output for the client; the unit library itself never prints.
    virtual void print(pmu::string const& text) const = 0;
};

}  // namespace unit_manager

#endif
