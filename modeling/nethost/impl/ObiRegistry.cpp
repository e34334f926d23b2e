// The DAE and schema registries and rows 4 and 5 of the function table.
#include "nethost/ObiRegistry.hpp"

#include "coreutil/Exception.hpp"
#include "hostctx/CxConversions.hpp"
#include "hostctx/FunctionTable.hpp"
#include "nethost/DaeObc.hpp"
#include "nethost/LibraryItemObc.hpp"
#include "nethost/impl/NetHostInternal.hpp"

namespace network_engine {

// ---- the registry

ObiRegistry::ObiRegistry(OBClass* cls) : fClass(cls) {
    ClearManager::get()->addListener(new ObiRegistryClearListener(*this));
}

ObiRegistry::~ObiRegistry() = default;

OBInterface* ObiRegistry::find(pmu::string const& name) const { return fObjects.find(name); }

void ObiRegistry::set(pmu::string const& name, OBInterface* object) { fObjects.set(name, object); }

void ObiRegistry::clear() { fObjects.clear(); }

ObiRegistryClearListener::~ObiRegistryClearListener() = default;
void ObiRegistryClearListener::clear() { fRegistry->clear(); }

ObiRegistry* get_dae_registry() {
    static ObiRegistry* registry = new ObiRegistry(NeDaeObc::get());
    return registry;
}

ObiRegistry* get_schema_registry(int index) {
    static ObiRegistry* registries[2] = {};
    if (index < 0 || index > 1) return nullptr;
    if (!registries[index])
        registries[index] = new ObiRegistry(LibraryItemObc::get(index == 0 ? LibraryItemTypeId::ELEMENT_SCHEMA : LibraryItemTypeId::DOMAIN_SCHEMA));
    return registries[index];
}

namespace impl {

namespace {

char const* const kTypeRequired = "network_engine:obiregistry:TypeRequired";

cxArray* emptyArray() { return cxCreateDoubleMatrix(0, 0, cxREAL); }

// (name) looks the name up, (name, []) removes it, (name, object) stores the object; the
// object stored under the name comes back, or [] when there is none.
void registryBody(ObiRegistry& registry, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::check_num_inputs(1, 2, nrhs);
    pmu::string const name = pmc::cxarray_to_string(prhs[0]);
    if (nrhs == 2) {
        cxArray const* value = prhs[1];
        if (!value || cxGetNumberOfElements(value) == 0) {
            registry.set(name, nullptr);
        } else {
            std::string const className = registry.getClass()->getFullName();
            if (!cxIsClass(value, className.c_str()))
                throw pmu::MessageException(kTypeRequired, pmu::string(className.c_str()), "", "", "");
            OBDataType* type = OBInterfaceType::getType(registry.getClass());
            // The interface is the handle's own: there is no temporary to give back.
            auto* object = static_cast<OBInterface*>(type->getCorvexConversion()->convertFromCorvexArray(value));
            registry.set(name, object);
        }
    }
    OBInterface* stored = registry.find(name);
    plhs[0] = stored ? pmc::obinterface_to_cxarray(*stored) : emptyArray();
}

bool isEmpty(cxArray const* a) { return !a || cxGetNumberOfElements(a) == 0; }

}  // namespace

void dae_registry_gateway(int, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(1, 2, nrhs, [&] { registryBody(*get_dae_registry(), plhs, nrhs, prhs); });
}

// Element schemas first, then domain schemas: a lookup finds the element schema of a name
// before the domain schema, a store goes to the registry that takes the object's class.
void schema_registry_gateway(int, cxArray** plhs, int nrhs, cxArray const** prhs) {
    pmc::gateway_frame(1, 2, nrhs, [&] {
        for (int index = 0; index < 2; ++index) {
            try {
                registryBody(*get_schema_registry(index), plhs, nrhs, prhs);
            } catch (pmu::MessageException const& e) {
                if (pmu::string(e.id()) != kTypeRequired) throw;
                if (index == 1)
                    throw pmu::MessageException("network_engine:libraryitemregistry:UnsupportedType", "", "", "", "");
                continue;
            }
            if (!isEmpty(plhs[0])) return;
            cxDestroyArray(plhs[0]);
            plhs[0] = nullptr;
        }
        plhs[0] = emptyArray();
    });
}

}  // namespace impl

}  // namespace network_engine

NeDae* nek_lookup_dae(char const* name) {
    if (!name) return nullptr;
    OBInterface* object = network_engine::get_dae_registry()->find(name);
    return object ? static_cast<NeDae*>(object->getObject()) : nullptr;
}
