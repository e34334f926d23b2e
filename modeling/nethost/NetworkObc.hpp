// The host class "Network": a named network of library components that the host fills through
// the assembly methods and compiles with "build" into a "DynamicSystem", and the registry of
// networks by numeric id behind row 2 of the function table.
#ifndef NETWORK_ENGINE_NETWORKOBC_HPP
#define NETWORK_ENGINE_NETWORKOBC_HPP

#include "corvex/obd.hpp"
#include "netkernel/network/BuildException.hpp"
#include "netkernel/network/Network.hpp"
#include "nethost/KernelHostObject.hpp"
#include "nethost/KqContext.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// "name" (read-only), "last_exception" (the single errors of the last failed build, in order,
// as new "SingleBuildException" objects; empty after a build that succeeded), "build" and the
// assembly methods. "Network"(name) makes an empty network whose root assembly takes the
// host's computational units ("ne_computationalunits"); without a name there is no object.
// Each host object holds one reference on its network.
//
// "build" raises the first single error of a failed build (its id, text and stack) and keeps
// them all; a build exception without any single error raises
// "network_engine:network:BuildFailed" (the network's name).
class NETHOST_EXPORT NetworkObc : public NamedConstructionObc {
public:
    // Made and added to the application on the first call (when the library loads).
    static NetworkObc* get();

    void destroyObject(OBInterface* object) override;

protected:
    OBInterface* construct(void const* name) override;

private:
    NetworkObc();
};

// The kernel network behind a host object of the class; null for none.
NETHOST_EXPORT Network* network_of(OBInterface* object);

// Attached to every network the class makes: the exception of its last failed build.
class NETHOST_EXPORT NetworkClientData : public ClientData {
public:
    NetworkClientData() : fException(nullptr) {}
    ~NetworkClientData() override;
    NetworkClientData(NetworkClientData const&) = delete;
    NetworkClientData& operator=(NetworkClientData const&) = delete;

    // Null when none is held.
    BuildException* getException() const { return fException; }
    // Takes the exception over (null: none) and destroys the one held before.
    void setException(BuildException* exception);

private:
    BuildException* fException;  // owned
};

// Host objects of networks by id, ids compared as doubles (1 and 1.0 are one id). Each entry
// holds an external reference of its object, given back when it is replaced, removed or
// cleared. A non-finite id names no entry.
class NETHOST_EXPORT NetworkRegistry : public pmu::AllocatorBase {
public:
    // The process-wide registry, made on the first call with its listener added to the
    // engine's clear manager.
    static NetworkRegistry* get();

    virtual ~NetworkRegistry();
    // The object registered under the id, or null.
    virtual OBInterface* find(double id) const = 0;
    // Removes the entry of the id, then registers the object (null: nothing) under it. A
    // non-finite id: "network_engine:network_registry:InvalidId" and nothing changes.
    virtual void assign(OBInterface* object, double id) = 0;
    // Gives back every entry's reference and empties the registry.
    virtual void clear() = 0;
};

// Empties the registry at a clear of the network engine.
class NETHOST_EXPORT NetworkRegistryClearListener : public ClearListener {
public:
    explicit NetworkRegistryClearListener(NetworkRegistry& registry) : fRegistry(&registry) {}
    ~NetworkRegistryClearListener() override;
    void clear() override;

private:
    NetworkRegistry* fRegistry;
};

}  // namespace network_engine

#endif
