// The runtime environments of the data manager and the unit library in the host, the
// process-wide contexts made from them, the private host-language functions, the application
// "DataManager" and the data manager's IR link.
#include "hostctx/datahost/HostContext.hpp"

#include "coreutil/Exception.hpp"
#include "coreutil/Warning.hpp"
#include "corvex/obd.hpp"
#include "datamgr/DataIrInfo.hpp"
#include "hostctx/CorvexCall.hpp"
#include "hostctx/CxCleaner.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/datahost/impl/DataHostInternal.hpp"
#include "units/Unit.hpp"

namespace data_manager {

void fail(char const* id, pmu::string const& a1, pmu::string const& a2, pmu::string const& a3,
          pmu::string const& a4) {
    throw pmu::MessageException(id, a1, a2, a3, a4);
}

// ---- environments

KQRuntimeEnvironment::~KQRuntimeEnvironment() { delete fTimeUnit; }

void KQRuntimeEnvironment::error(char const* id, pmu::string const& a1, pmu::string const& a2,
                                 pmu::string const& a3, pmu::string const& a4) const {
    fail(id, a1, a2, a3, a4);
}

void KQRuntimeEnvironment::print(pmu::string const& text) const { pmc::print_string(text); }

unit_manager::Context const& KQRuntimeEnvironment::getUnitContext() const {
    return *get_unit_context();
}

unit_manager::UnitExpression const& KQRuntimeEnvironment::getTimeUnit() const {
    if (!fTimeUnit) {
        unit_manager::Unit const* unit = getUnitContext().lookupFundamentalUnit("time");
        if (!unit) error("data_manager:context:NoTimeUnit", "time", "", "", "");
        fTimeUnit = new unit_manager::UnitExpression(unit);
    }
    return *fTimeUnit;
}

UnitRuntimeEnvironment::~UnitRuntimeEnvironment() = default;

void UnitRuntimeEnvironment::error(char const* id, pmu::string const& a1, pmu::string const& a2,
                                   pmu::string const& a3, pmu::string const& a4) const {
    fail(id, a1, a2, a3, a4);
}

void UnitRuntimeEnvironment::print(pmu::string const&) const {}

// ---- contexts

Context* get_kq_context() {
    // Made once and kept for the process, with its environment.
    static Context* const context = Context::create(*new KQRuntimeEnvironment());
    return context;
}

namespace {

unit_manager::Context*& unitContext() {
    static unit_manager::Context* context = nullptr;
    return context;
}

bool& registriesLoaded() {
    static bool loaded = false;
    return loaded;
}

// Runs the registry of one folder; false when it failed (also when there is no registry file
// in the folder: then the call would only hand the host a null handle).
bool runRegistry(pmc::CxCleaner& cleaner, pmu::string const& folder, pmu::string const& name,
                 pmu::string& failed) {
    cxArray* handle = cleaner.addCxArray(pmc::path_to_function_handle(folder, name));
    if (!handle) {
        failed = folder + "/" + name;
        return false;
    }
    try {
        cxArray* in[] = {handle};
        pmc::call_corvex(0, nullptr, 1, in, "feval");
    } catch (pmu::Exception const&) {
        failed = pmc::get_function_handle_file_name(handle);
        return false;
    }
    return true;
}

}  // namespace

unit_manager::Context* get_unit_context() {
    unit_manager::Context*& context = unitContext();
    if (!context) context = unit_manager::Context::create(*new UnitRuntimeEnvironment());
    if (registriesLoaded()) return context;

    static cxArray* const registries = get_private_function("dm_getunitregistries");
    pmc::CxCleaner cleaner;
    cxArray* in[] = {registries};
    cxArray* out[2] = {nullptr, nullptr};
    pmc::call_corvex(2, out, 1, in, "feval");
    cleaner.addCxArray(out[0]);
    cleaner.addCxArray(out[1]);
    pmu::vector<pmu::string> folders;
    pmc::cxarray_to_string_vector(out[0], folders);
    pmu::string const name = pmc::cxarray_to_string(out[1]);
    if (folders.empty())
        fail("data_manager:context:NoUnitRegistry", name + ".qs", name + ".qs", "", "");

    // Set before any registry runs: registries define their units through the unit rows,
    // which come back here and must find the context ready.
    registriesLoaded() = true;
    pmu::string errors;
    for (pmu::string const& folder : folders) {
        pmu::string failed;
        if (!runRegistry(cleaner, folder, name, failed)) errors += failed + "\n";
    }
    if (!errors.empty())
        pmu::Warning::issueWarning("data_manager:context:ErrorInUnitRegistry", errors, "", "", "");
    return context;
}

cxArray* get_private_function(pmu::string const& name) {
    pmc::CxCleaner cleaner;
    cxArray* in[] = {cleaner.createString(name)};
    cxArray* out = nullptr;
    pmc::call_corvex(1, &out, 1, in, "dm_private");
    if (!out) fail("data_manager:context:NoPrivateFunction", name, "", "", "");
    // Kept beyond the current host call; the caller holds it.
    cxSetArrayScope(out, 0);
    return out;
}

OBApplication* get_application() {
    static OBApplication* const application = new OBApplication("DataManager", true);
    return application;
}

// ---- the data manager's IR link

namespace {

class DataIrInfoImpl : public DataIrInfo {
public:
    explicit DataIrInfoImpl(pmir::Function& function) : fFunction(function) {}
    pmir::Function& getFunction() override { return fFunction; }

private:
    pmir::Function& fFunction;
};

DataIrInfo* makeDataIrInfo(pmir::Function& function) { return new DataIrInfoImpl(function); }

bool const gIrInfoRegistered = DataIrInfo::registerFactory(&makeDataIrInfo);

}  // namespace

}  // namespace data_manager
