// The host classes of the members of an assembly (library elements, nodes and signals), one per
// item kind, the client data that tie a kernel item to its one host object, and the property
// through which an assembly's owner shows each of its items under the item's name.
#ifndef NETWORK_ENGINE_ASSEMBLYITEMOBC_HPP
#define NETWORK_ENGINE_ASSEMBLYITEMOBC_HPP

#include "corvex/cx.h"
#include "corvex/obd.hpp"
#include "hostctx/Infos.hpp"
#include "netkernel/network/Network.hpp"
#include "nethost/KernelHostObject.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// Kind    class                    own members
//   0     "LibraryElement"         "schema"; one instance property per public schema item
//   1     "InteriorNode"           "domain", method "terminals"
//   2     "InteriorSignal"         "source", method "destinations"
//   3     "InputSignal"            "type", method "destinations"
//   4     "OutputSignal"           "source"
//   5-7   "InterfaceNode", "InterfaceInputSignal", "InterfaceOutputSignal": no members at all
//   8     "SourceSignal"           "type", method "destinations"
// Kinds 0-4 and 8 also have "name", "item_type", "data" (any host array, a 0 x 0 double at
// first, copied when set) and "object" (the item's object descriptor, else its assembly's).
// The host cannot construct objects of these classes: the family assertion "shouldn't call
// constructor of this object".
class NETHOST_EXPORT AssemblyItemObc : public LibraryMadeObc {
public:
    // The class of a kind, made and added to the application on the first call; null for a
    // kind outside 0 to 8.
    static AssemblyItemObc* get(int kind);

    int getKind() const { return fKind; }

private:
    explicit AssemblyItemObc(int kind);
    int fKind;
};

// Attached to a kernel item when its host object is made; holds the value of "data".
class NETHOST_EXPORT AssemblyItemClientData : public HostObjectClientData {
public:
    // Takes over the host object's reference; "data" starts as an empty 0 x 0 double, made
    // when first read (most items never are).
    explicit AssemblyItemClientData(OBInterface* object);
    // Detaches the host object and destroys the data array.
    ~AssemblyItemClientData() override;

    cxArray* getData() const;
    // A duplicate of the array (array scope 0) replaces the one held.
    void setData(cxArray const* value);

private:
    mutable cxArray* fData;  // owned, null until read or set
};

// The one host object of a kernel item, made with its client data on the first request (null
// for an assembly's reference node, which has no class).
// An item whose client data are of another kind: std::bad_cast.
NETHOST_EXPORT OBInterface* get_assembly_item_interface(AssemblyItem const& item);

// The kernel item behind a host object of these classes; null for none or a detached one.
NETHOST_EXPORT AssemblyItem* assembly_item_of(OBInterface* object);

// An instance property of an assembly's owner (a network, an equation builder) that shows one
// of its items under the item's name: the item's host object, or null when the assembly has no
// item of that name any more. Public set is refused.
class NETHOST_EXPORT AssemblyItemPi : public pmc::PropInfo {
public:
    // The owner's assembly, or null.
    using AssemblyAccessor = Assembly* (*)(OBInterface* owner);
    AssemblyItemPi(AssemblyAccessor accessor, AssemblyItem const& item);
    ~AssemblyItemPi() override;
    void* getPropValue(OBDatabaseClient* client, OBInterface* owner) override;
    void setPropValue(OBDatabaseClient* client, OBInterface* owner, void* value) override;

private:
    pmu::string fItemName;
    AssemblyAccessor fAccessor;
};

}  // namespace network_engine

#endif
