// The host classes of the instance data of an element's schema items (terminal, parameter,
// variable, input and output data), and the instance properties through which an element's host
// object shows the data of its public schema items under the items' names.
#ifndef NETWORK_ENGINE_SCHEMADATAOBC_HPP
#define NETWORK_ENGINE_SCHEMADATAOBC_HPP

#include "corvex/obd.hpp"
#include "hostctx/Infos.hpp"
#include "netkernel/network/SchemaData.hpp"
#include "netkernel/schema/SchemaManager.hpp"
#include "nethost/KernelHostObject.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// Kind  class                     members
//   0   "TerminalData"            "element" (the owning element's host object), "name"
//   1   "ParameterData", 2 "AcrossVariableData", 3 "ThroughVariableData",
//   4   "LocalVariableData", 7 "ComponentVariableData": none
//   5   "InputData", 6 "OutputData": "element", "name"
// The host cannot construct objects of these classes: the family assertion "shouldn't try to
// construct terminal data".
class NETHOST_EXPORT SchemaDataObc : public LibraryMadeObc {
public:
    // The class of a schema-item kind, made and added to the application on the first call;
    // null for a kind outside 0 to 7.
    static SchemaDataObc* get(int kind);

private:
    explicit SchemaDataObc(int kind);
};

// Attached to a schema datum when its host object is made.
class NETHOST_EXPORT SchemaDataClientData : public HostObjectClientData {
public:
    using HostObjectClientData::HostObjectClientData;
    ~SchemaDataClientData() override;
};

// The one host object of a schema datum, made with its client data on the first request. A
// datum whose client data are of another kind: std::bad_cast.
NETHOST_EXPORT OBInterface* get_schema_data_interface(SchemaData const& datum);

// The datum behind a host object of these classes; null for none or a detached one.
NETHOST_EXPORT SchemaData* schema_data_of(OBInterface* object);

// The schema-data manager behind an element's host object, or null.
using SchemaDataManagerAccessor = SchemaDataManager* (*)(OBInterface* element);

// Adds to the element's host object one instance property per public schema item (the
// superclass's first) that shows the item's datum: terminals, inputs and outputs as their data's
// host objects (read-only), parameters and component variables as values, local variables as
// "on"/"off"; across and through variables get none. Nothing when the accessor gives no
// manager.
NETHOST_EXPORT void add_schema_data_properties(OBInterface* element, SchemaDataManagerAccessor accessor);

// The visitor behind add_schema_data_properties.
class NETHOST_EXPORT AddSchemaDataProperties : public GeneralSchemaItemVisitor {
public:
    AddSchemaDataProperties(OBInterface* element, SchemaDataManagerAccessor accessor)
        : fElement(element), fAccessor(accessor) {}
    ~AddSchemaDataProperties() override;
    void visit(SchemaItem* item) override;

private:
    OBInterface* fElement;
    SchemaDataManagerAccessor fAccessor;
};

}  // namespace network_engine

#endif
