// The host classes of schema items, a finished and a builder class per kind ("Terminal" and
// "TerminalBuilder" ... "ComponentVariable" and "ComponentVariableBuilder"), and the client
// data that ties a kernel schema item to its host objects.
#ifndef NETWORK_ENGINE_SCHEMAITEMOBC_HPP
#define NETWORK_ENGINE_SCHEMAITEMOBC_HPP

#include "coreutil/Allocate.hpp"
#include "corvex/obd.hpp"
#include "netkernel/foundation/Base.hpp"
#include "netkernel/schema/SchemaItem.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

// No schema-item class can be constructed from the host, and its release does nothing:
// schema-item host objects hold no reference on their item.
class NETHOST_EXPORT SchemaItemObc : public OBClass {
public:
    // Null for a kind out of range.
    static SchemaItemObc* get(SchemaItemTypeId::Type kind);
    static SchemaItemObc* getBuilder(SchemaItemTypeId::Type kind);

    OBInterface* createObject(OBDatabaseClient* client) override;
    OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature* signature, int nrhs,
                              void** in) override;
    int isAbstractClass() const override;
    int isSealedClass() const override;
    void destroyObject(OBInterface* object) override;

private:
    SchemaItemObc(SchemaItemTypeId::Type kind, bool builder);
    static SchemaItemObc* make(SchemaItemTypeId::Type kind, bool builder);
    bool fBuilder;
};

// The client data of a schema item: its one finished host object (made on first request) and
// the builder host objects made for it. When the item dies every one of them is detached (its
// object becomes null, so it reads empty and its methods fail) and given up to the host handles
// that may still hold it: the last holder frees it.
class NETHOST_EXPORT SchemaItemClientData : public ClientData {
public:
    SchemaItemClientData() = default;
    ~SchemaItemClientData() override;

    OBInterface* getFinishedObject(SchemaItem const& item);
    void addBuilderObject(OBInterface* object);
    // The builder object is gone (the host dropped it).
    void removeBuilderObject(OBInterface* object);

private:
    OBInterface* fFinished = nullptr;
    pmu::vector<OBInterface*> fBuilders;
};

// The item's finished host object, made at most once per item; owned by the item's client data.
NETHOST_EXPORT OBInterface* get_schema_item_interface(SchemaItem const& item);

// A new builder host object of the item's kind over the item; it belongs to the host handles
// made of it (the caller hands it out as a method result).
NETHOST_EXPORT OBInterface* make_schema_item_builder_interface(SchemaItem& item);

// The kernel item behind a schema-item host object; null for a null or detached object.
NETHOST_EXPORT SchemaItem* schema_item_of(OBInterface* object);

// Adds the common members of every schema-item class (read-only or read-write form), and the
// members "label" and "location" of the port kinds.
NETHOST_EXPORT void add_schema_item_members(OBClass* cls, bool readOnly);
NETHOST_EXPORT void add_port_members(OBClass* cls, bool readOnly);

}  // namespace network_engine

#endif
