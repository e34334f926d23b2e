// The data manager and the unit library inside the host: their runtime environments, the
// process-wide contexts made from them, the library's private host-language functions and the
// object-library application "DataManager".
//
// The host finds the library through its function table "dm_kqi" (QueryKQFcns_dm_kqi and
// QueryKQFcnTable_dm_kqi, twelve unit rows; see UnitBuiltins.hpp).
#ifndef DATA_MANAGER_HOSTCONTEXT_HPP
#define DATA_MANAGER_HOSTCONTEXT_HPP

#include "coreutil/String.hpp"
#include "corvex/cx.h"
#include "datamgr/Context.hpp"
#include "datamgr/RuntimeEnvironment.hpp"
#include "hostctx/datahost/DataHostExport.hpp"
#include "units/Context.hpp"
#include "units/RuntimeEnvironment.hpp"
#include "units/UnitExpression.hpp"

class OBApplication;

namespace data_manager {

// The data manager's environment in the host: errors are thrown as pmu::MessageException,
// text goes to the host's output, units come from the library's unit context.
class DATAHOST_EXPORT KQRuntimeEnvironment : public RuntimeEnvironment {
public:
    KQRuntimeEnvironment() = default;
    ~KQRuntimeEnvironment() override;

    // Throws pmu::MessageException with the id and the four arguments; never returns.
    void error(char const* id, pmu::string const& a1, pmu::string const& a2,
               pmu::string const& a3, pmu::string const& a4) const override;
    // Writes the text as it stands (never read as a format).
    void print(pmu::string const& text) const override;
    // get_unit_context().
    unit_manager::Context const& getUnitContext() const override;
    // The fundamental unit of the dimension "time", asked for once and kept. A registry
    // without that dimension: "data_manager:context:NoTimeUnit" ("time", "", "", "").
    unit_manager::UnitExpression const& getTimeUnit() const override;

private:
    mutable unit_manager::UnitExpression* fTimeUnit = nullptr;  // owned
};

// The unit library's environment in the host: errors are thrown as pmu::MessageException;
// the unit library never prints, so print does nothing.
class DATAHOST_EXPORT UnitRuntimeEnvironment : public unit_manager::RuntimeEnvironment {
public:
    UnitRuntimeEnvironment() = default;
    ~UnitRuntimeEnvironment() override;
    void error(char const* id, pmu::string const& a1, pmu::string const& a2,
               pmu::string const& a3, pmu::string const& a4) const override;
    void print(pmu::string const& text) const override;
};

// The process-wide data-manager context, made on the first call from a KQRuntimeEnvironment;
// the host-facing libraries of the family share it.
DATAHOST_EXPORT Context* get_kq_context();

// The process-wide unit context. Made on the first call; then, until it succeeds once, the
// host's unit registries are fetched through the private function "dm_getunitregistries"
// (folders and the registry function's name) and run, folder by folder. A registry may call
// the unit rows again: it gets the same context back and the registries are not run twice.
// No folder: "data_manager:context:NoUnitRegistry" (name.qs, name.qs, "", ""), and the next
// call asks the host again. Registries that fail (their host error, or a folder without a
// registry file) do not stop the others: one warning
// "data_manager:context:ErrorInUnitRegistry" lists them, each file followed by "\n".
DATAHOST_EXPORT unit_manager::Context* get_unit_context();

// A handle on the library's private host-language function of that name (host "dm_private"),
// kept beyond the current host call; the caller owns it.
DATAHOST_EXPORT cxArray* get_private_function(pmu::string const& name);

// The object-library application "DataManager", made on the first call.
DATAHOST_EXPORT OBApplication* get_application();

}  // namespace data_manager

#endif
