// The host classes of the compile data of an element's schema items during a build, and the
// instance properties through which a component's set-up function reads and writes them: the
// equation builder shows one per schema item, a terminal's compile data one per public
// variable of its domain.
#ifndef NETWORK_ENGINE_SCHEMACOMPILEDATAOBC_HPP
#define NETWORK_ENGINE_SCHEMACOMPILEDATAOBC_HPP

#include "corvex/obd.hpp"
#include "netkernel/network/SchemaData.hpp"
#include "netkernel/schema/SchemaManager.hpp"
#include "nethost/KernelHostObject.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// Kind  class                           property of an item of the kind
//   0   "TerminalCompileData"           the datum's host object; not writable
//   1   "ParameterCompileData"          the compiled value (a data-manager value); writable
//   2   "AcrossVariableCompileData"     the datum's host object; writing sets the variable's
//   3   "ThroughVariableCompileData"      initial value, required
//   4   "LocalVariableCompileData"      none
//   5   "InputCompileData", 6 "OutputCompileData": the datum's host object; not writable
//   7   "ComponentVariableCompileData"  as 2 and 3
// The properties take and give plain host arrays ("Corvex array"). Writing one that is not
// writable raises "network_engine:schemacompiledata:MemberNotWritableInSetup" (the item's
// name). The classes have no members of their own; the host cannot construct objects of them
// ("shouldn't try to construct terminal data").
class NETHOST_EXPORT SchemaCompileDataObc : public LibraryMadeObc {
public:
    // The class of a kind, made and added to the application on the first call; null for a
    // kind outside 0 to 7.
    static SchemaCompileDataObc* get(int kind);

private:
    explicit SchemaCompileDataObc(int kind);
};

// The one host object of a compile datum, made with its client data (SchemaDataClientData) on
// the first request; a terminal's shows its domain's public variables. Client data of another
// kind: std::bad_cast.
NETHOST_EXPORT OBInterface* get_schema_compile_data_interface(SchemaCompileData const& datum);

// The compile datum behind a host object of these classes; null for none or a detached one.
NETHOST_EXPORT SchemaCompileData* schema_compile_data_of(OBInterface* object);

// The compile-data manager an owner's host object reads from, or null.
using SchemaCompileDataManagerAccessor = SchemaCompileDataManager* (*)(OBInterface* owner);

// Adds to the owner one instance property per item of the schema whose access lies between
// lowest and public (the superclass's protected and public items first), local variables
// excepted.
NETHOST_EXPORT void add_schema_compile_data_properties(OBInterface* owner, SchemaManager const& schema,
                                                       SchemaCompileDataManagerAccessor accessor,
                                                       AccessType::Value lowest);

// The visitor behind add_schema_compile_data_properties.
class NETHOST_EXPORT AddSchemaCompileDataProperties : public GeneralSchemaItemVisitor {
public:
    AddSchemaCompileDataProperties(OBInterface* owner, SchemaCompileDataManagerAccessor accessor)
        : fOwner(owner), fAccessor(accessor) {}
    ~AddSchemaCompileDataProperties() override;
    void visit(SchemaItem* item) override;

private:
    OBInterface* fOwner;
    SchemaCompileDataManagerAccessor fAccessor;
};

}  // namespace network_engine

#endif
