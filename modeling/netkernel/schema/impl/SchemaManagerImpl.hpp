// The schema manager of element and domain schemas.
#ifndef NETWORK_ENGINE_SCHEMAMANAGERIMPL_HPP
#define NETWORK_ENGINE_SCHEMAMANAGERIMPL_HPP

#include "netkernel/schema/SchemaManager.hpp"

namespace network_engine {

class SchemaManagerImpl : public SchemaManager {
public:
    // The client (the schema) is not owned.
    SchemaManagerImpl(Context const& context, SchemaManagerClient* client)
        : SchemaManager(context), fClient(client), fSuperclass(nullptr) {}
    // Destroys the own items; the superclass manager is not touched.
    ~SchemaManagerImpl() override;

    void setSuperclass(SchemaManager const& superclass) override;
    SchemaItem* getItem(unsigned long index) const override;
    SchemaItem* createItem(SchemaItemTypeId::Type type, pmu::string const& name) override;
    SchemaItem* findItem(pmu::string const& name) const override;
    SchemaItem* findItemInAncestor(pmu::string const& name, unsigned long level) const override;
    void visit(GeneralSchemaItemVisitor& visitor) const override;
    void visit(GeneralSchemaItemVisitor& visitor, AccessType::Value low,
               AccessType::Value high) const override;
    void visitWithSuperclass(GeneralSchemaItemSuperclassVisitor& visitor, AccessType::Value low,
                             AccessType::Value high) const override;
    unsigned long getNumItems() const override;

private:
    void addItem(SchemaItem* item);

    SchemaManagerClient* fClient;
    SchemaManager const* fSuperclass;
    pmu::map<pmu::string, unsigned long> fIds;  // own items only
    pmu::vector<SchemaItem*> fItems;            // owned, in order of addition
};

}  // namespace network_engine

#endif
