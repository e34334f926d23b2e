// The object-library application "RozizarAdizir" of the network engine's host classes, the
// enumeration data types of their properties, the names of the schema-item kinds, the compact
// "display" method and the properties of single host objects.
#ifndef NETWORK_ENGINE_APPLICATION_HPP
#define NETWORK_ENGINE_APPLICATION_HPP

#include "corvex/obd.hpp"
#include "hostctx/Infos.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// Made on the first call and never freed. Every host class of the engine joins it once.
NETHOST_EXPORT OBApplication* get_network_engine_application();

// The enumerations, each made on its first call with its values numbered by position, and not
// added to the type repository:
//   "AccessType": "private", "protected", "public";
//   "DataPropagation": "source", "propagates", "blocks";
//   "LinearAlgebra": "sparse", "full";
//   "NeAssemblyItemType": "element", "node", "signal", "input", "output", "interface_node",
//     "interface_input", "interface_output", "source";
//   "NeLibraryItemType": "element", "domain";
//   "NeParamConversionType": "absolute", "relative";
//   "NeSchemaItemType": the schema-item kind names below.
NETHOST_EXPORT EnumStringType* get_access_type();
NETHOST_EXPORT EnumStringType* get_data_propagation_type();
NETHOST_EXPORT EnumStringType* get_linear_algebra_type();
NETHOST_EXPORT EnumStringType* get_assembly_item_type();
NETHOST_EXPORT EnumStringType* get_library_item_type();
NETHOST_EXPORT EnumStringType* get_param_conversion_type();
NETHOST_EXPORT EnumStringType* get_schema_item_type();

// The name of a schema-item kind 0 .. 7: "terminal", "parameter", "across_variable",
// "through_variable", "local_variable", "input", "output", "variable". No range test.
NETHOST_EXPORT char const* schema_item_kind_name(int kind);

// The method "display"(object) of a class: the host's "disp" of the object's properties
// (host "get") without the fields "description", "visible", "descriptor", "propagates",
// "label" and "location", except one that comes first.
class NETHOST_EXPORT DisplayMi : public pmc::MethodInfo {
public:
    explicit DisplayMi(OBClass* cls);
    ~DisplayMi() override;
    void invoke(OBMethodSignature* signature, int* nlhs, void** out, int nrhs, void** in) override;
};

// Adds property to that one host object (nothing for a null property), which owns it from now
// on, and sets the object's no-cycle-detection flag.
NETHOST_EXPORT void add_instance_property(OBInterface* object, OBPropInfo* property);

}  // namespace network_engine

#endif
