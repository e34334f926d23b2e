// The host class "ObjectDescriptor": a kernel object descriptor filled with a description text,
// shown with one read-only property "Description" and made from a text by host code.
#ifndef NETWORK_ENGINE_OBJECTDESCRIPTOROBC_HPP
#define NETWORK_ENGINE_OBJECTDESCRIPTOROBC_HPP

#include "coreutil/String.hpp"
#include "corvex/obd.hpp"
#include "netkernel/foundation/ObjectDescriptor.hpp"
#include "nethost/KernelHostObject.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

template <class T>
class ObjectDescriptorShim : public ObjectDescriptor {
public:
    using ObjectDescriptor::ObjectDescriptor;
};

// A descriptor of the process-wide kernel context holding its description.
class NETHOST_EXPORT KqObjectDescriptor : public ObjectDescriptorShim<KqObjectDescriptor> {
public:
    // One reference, the creator's.
    explicit KqObjectDescriptor(pmu::string const& description);
    ~KqObjectDescriptor() override;
    pmu::string const& getDescription() const { return fDescription; }
    pmu::string getDescriptorText() const override { return fDescription; }

private:
    pmu::string fDescription;
};

// The class, built on its first call (the library's load makes that call) and added to the
// application "RozizarAdizir". Construction takes the description text; the host object then
// holds the descriptor's only reference, which its release drops.
class NETHOST_EXPORT ObjectDescriptorObc : public NamedConstructionObc {
public:
    static ObjectDescriptorObc* get();

    void destroyObject(OBInterface* object) override;

protected:
    OBInterface* construct(void const* description) override;

private:
    ObjectDescriptorObc();
};

// A new host object of class "ObjectDescriptor" over the descriptor, holding one more reference
// of it, with its no-cycle-detection flag set; the caller owns the interface.
NETHOST_EXPORT OBInterface* wrap_object_descriptor(ObjectDescriptor const* descriptor);

}  // namespace network_engine

#endif
