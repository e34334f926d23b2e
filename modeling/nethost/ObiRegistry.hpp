// Named host objects kept by the library: the DAE registry (row 4 of the function table) and
// the two schema registries behind row 5, for element and for domain schemas, which share one
// name space. Outside C code finds a registered DAE's record through nek_lookup_dae.
#ifndef NETWORK_ENGINE_OBIREGISTRY_HPP
#define NETWORK_ENGINE_OBIREGISTRY_HPP

#include "coreutil/String.hpp"
#include "corvex/obd.hpp"
#include "netsolver/netsolver/NeDae.h"
#include "nethost/ExternalReferenceMap.hpp"
#include "nethost/KqContext.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// Host objects of one class by name (compared byte by byte). Each stored object is held by
// an external reference, given back when it is replaced, removed or cleared.
class NETHOST_EXPORT ObiRegistry : public pmu::AllocatorBase {
public:
    // An empty registry of the class's objects, with its clear listener added to the engine's
    // clear manager. The manager keeps the listener for good, so a registry is never destroyed.
    explicit ObiRegistry(OBClass* cls);
    ObiRegistry(ObiRegistry const&) = delete;
    ObiRegistry& operator=(ObiRegistry const&) = delete;

    OBClass* getClass() const { return fClass; }
    // The stored object, or null.
    OBInterface* find(pmu::string const& name) const;
    // Gives back the object stored under the name, then stores object (null: nothing).
    void set(pmu::string const& name, OBInterface* object);
    // Gives back every object in name order and empties the registry.
    void clear();

private:
    ~ObiRegistry();
    OBClass* fClass;
    ExternalReferenceMap<pmu::string> fObjects;
};

// Empties its registry at a clear of the network engine.
class NETHOST_EXPORT ObiRegistryClearListener : public ClearListener {
public:
    explicit ObiRegistryClearListener(ObiRegistry& registry) : fRegistry(&registry) {}
    ~ObiRegistryClearListener() override;
    void clear() override;

private:
    ObiRegistry* fRegistry;
};

// The process-wide registries, each made on first use: of "Dae" objects, and of "ElementSchema"
// (index 0) and "DomainSchema" (index 1) objects.
NETHOST_EXPORT ObiRegistry* get_dae_registry();
NETHOST_EXPORT ObiRegistry* get_schema_registry(int index);

}  // namespace network_engine

// The record of the DAE registered under the name, or null. The record belongs to the
// registered host object: it stays valid only until that object is replaced or removed from
// the registry, or the network engine is cleared.
extern "C" NETHOST_EXPORT NeDae* nek_lookup_dae(char const* name);

#endif
