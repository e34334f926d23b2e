// The host classes of library items: "ElementSchemaBuilder" and "DomainSchemaBuilder", which
// host code constructs with a name and an optional source path and fills with schema items,
// and "ElementSchema" and "DomainSchema", which show a finished item read-only.
#ifndef NETWORK_ENGINE_LIBRARYITEMOBC_HPP
#define NETWORK_ENGINE_LIBRARYITEMOBC_HPP

#include "coreutil/String.hpp"
#include "corvex/obd.hpp"
#include "netkernel/schema/LibraryItem.hpp"
#include "nethost/NetHostExport.hpp"

namespace network_engine {

class SchemaManager;

// Every host object of these classes wraps one kernel library item and holds one reference on
// it, which the class's release drops.
class NETHOST_EXPORT LibraryItemObc : public OBClass {
public:
    using Creator = LibraryItem* (*)(pmu::string const& name);

    // The finished class of a type, made on first request.
    static LibraryItemObc* get(LibraryItemTypeId::Type type);
    // The builder class of a type, made on first request (both when the library loads).
    static LibraryItemObc* getBuilder(LibraryItemTypeId::Type type);

    Creator getCreator() const { return fCreator; }

    OBInterface* createObject(OBDatabaseClient* client) override;
    // Arguments: the name and, optionally, the source path (texts of the object library's
    // string type). Without the path the host's "pm_qsfilename" gives it.
    OBInterface* createObject(OBDatabaseClient* client, OBMethodSignature* signature, int nrhs,
                              void** in) override;
    int isAbstractClass() const override;
    int isSealedClass() const override;
    void destroyObject(OBInterface* object) override;

private:
    LibraryItemObc(char const* name, Creator creator);
    Creator fCreator;
};

// The kernel item behind a library-item host object; null for a null object.
NETHOST_EXPORT LibraryItem* library_item_of(OBInterface* object);

// A new finished host object of the item, holding one more reference on it, with one instance
// property per public schema item. The caller owns the interface.
NETHOST_EXPORT OBInterface* get_library_item_interface(LibraryItem const& item);

// The schema manager of the library item behind a host object; null for none.
NETHOST_EXPORT SchemaManager* element_schema_manager_of(OBInterface* object);
NETHOST_EXPORT SchemaManager* domain_schema_manager_of(OBInterface* object);

}  // namespace network_engine

#endif
