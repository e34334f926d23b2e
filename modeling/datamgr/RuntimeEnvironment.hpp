// The services a client of the data manager supplies to a data-manager context.
#ifndef DATA_MANAGER_RUNTIMEENVIRONMENT_HPP
#define DATA_MANAGER_RUNTIMEENVIRONMENT_HPP

#include "coreutil/Allocate.hpp"
#include "coreutil/String.hpp"
#include "datamgr/DataMgrExport.hpp"

namespace unit_manager {
class Context;
class UnitExpression;
}  // namespace unit_manager

namespace data_manager {

// The operations are const because a context keeps its environment by const reference; an
// environment that caches (the time unit, say) keeps its cache mutable.
class DATAMGR_EXPORT RuntimeEnvironment : public pmu::AllocatorBase {
public:
    virtual ~RuntimeEnvironment();

    // Reports a failure with its message id ("data_manager:area:Name") and four arguments,
    // empty where unused. Must not return: clients throw (normally a pmu::MessageException).
    virtual void error(char const* id, pmu::string const& a1, pmu::string const& a2,
                       pmu::string const& a3, pmu::string const& a4) const = 0;
    // Text output; the text is never read as a format.
    virtual void print(pmu::string const& text) const = 0;
    // The unit registry the values' units belong to; it must outlive every context made on
    // this environment.
    virtual unit_manager::Context const& getUnitContext() const = 0;
    // The unit in which time is measured.
    virtual unit_manager::UnitExpression const& getTimeUnit() const = 0;
};

}  // namespace data_manager

#endif
