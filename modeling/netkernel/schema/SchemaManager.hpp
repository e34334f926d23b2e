// The keeper of a schema's items: it makes them by kind, checks their names, numbers them
// across the superclass chain and walks them by access for visitors.
#ifndef NETWORK_ENGINE_SCHEMAMANAGER_HPP
#define NETWORK_ENGINE_SCHEMAMANAGER_HPP

#include "coreutil/String.hpp"
#include "netkernel/foundation/Base.hpp"
#include "netkernel/foundation/NameTables.hpp"
#include "netkernel/schema/SchemaItem.hpp"

namespace network_engine {

class AcrossVariable;
class LibraryElementSetupInfo;
class SchemaManager;
class ThroughVariable;

// The schema as its manager sees it.
class NETKERNEL_EXPORT SchemaManagerClient {
public:
    virtual ~SchemaManagerClient();
    virtual bool acceptsItemType(SchemaItemTypeId::Type type) const = 0;
    virtual SchemaManager const& getSchemaManager() const = 0;
    virtual SchemaManager& getSchemaManager() = 0;
};

class NETKERNEL_EXPORT GeneralSchemaItemVisitor : public pmu::AllocatorBase {
public:
    virtual ~GeneralSchemaItemVisitor();
    virtual void visit(SchemaItem* item) = 0;
};

// Passes on only the items that are a T; null and other kinds are ignored.
template <class T>
class SchemaItemVisitor : public GeneralSchemaItemVisitor {
public:
    void visit(SchemaItem* item) override {
        if (T* typed = dynamic_cast<T*>(item)) visit(typed);
    }
    virtual void visit(T* item) = 0;
};

class NETKERNEL_EXPORT GeneralSchemaItemSuperclassVisitor {
public:
    virtual ~GeneralSchemaItemSuperclassVisitor();
    virtual void visit(SchemaItem* item) = 0;
    virtual void visitSuperclass(SchemaManager const& superclass) = 0;
};

// Reports "network_engine:schema:InvalidSchemaItemType" for an item the client does not
// accept.
class NETKERNEL_EXPORT CheckAcceptanceVisitor : public GeneralSchemaItemVisitor {
public:
    explicit CheckAcceptanceVisitor(SchemaManagerClient* client) : fClient(client) {}
    void visit(SchemaItem* item) override;

private:
    SchemaManagerClient* fClient;
};

// Receives the set-up information of an element schema chain with its depth in the chain.
class NETKERNEL_EXPORT SetupInfoVisitor {
public:
    virtual ~SetupInfoVisitor();
    virtual void visit(LibraryElementSetupInfo* info, unsigned long depth) = 0;
};

// Available to clients that walk a domain's across and through variables in pairs.
class NETKERNEL_EXPORT DomainVariablePairVisitor : public pmu::AllocatorBase {
public:
    virtual ~DomainVariablePairVisitor();
    virtual void visit(AcrossVariable& across, ThroughVariable& through) = 0;
};

// Item ids are global across the chain: the superclass chain's items take 0 to n - 1 in their
// own order and an own item n plus its position. Failures go through the context's error
// operation, which does not return; what was done before stays done.
class NETKERNEL_EXPORT SchemaManager : public Base {
public:
    explicit SchemaManager(Context const& context) : Base(context) {}
    ~SchemaManager() override;

    // Refused, in this order: "network_engine:schema:SchemaSuperClassAlreadySet";
    // "network_engine:schema:SubClassSchemaNonEmpty" when there are own items;
    // "network_engine:schema:InvalidSchemaItemType" when an inherited protected or public item
    // is of a kind the client does not accept. Nothing is changed by a refusal.
    virtual void setSuperclass(SchemaManager const& superclass) = 0;
    // The item with that id; null at or beyond getNumItems.
    virtual SchemaItem* getItem(unsigned long index) const = 0;
    // Refused, in this order: "network_engine:schema:InvalidSchemaItemType" (a kind the
    // client does not accept); "network_engine:schema:InvalidSchemaItemName" (name) when the
    // context refuses the name; "network_engine:schema:DuplicateSchemaItemName" (name) when
    // findItem finds one. Null, with nothing added, for a kind without a creator.
    virtual SchemaItem* createItem(SchemaItemTypeId::Type type, pmu::string const& name) = 0;
    // An own item of that name, else one that the superclass's findItem finds and that is not
    // private; else null.
    virtual SchemaItem* findItem(pmu::string const& name) const = 0;
    // Level 0 is findItem; level k asks the superclass with k - 1 (null beyond the chain).
    virtual SchemaItem* findItemInAncestor(pmu::string const& name, unsigned long level) const = 0;
    // Every inherited item, then every own item, in order.
    virtual void visit(GeneralSchemaItemVisitor& visitor) const = 0;
    // The superclass's items with both bounds raised to at least PROTECTED, then the own items
    // whose access lies in [low, high].
    virtual void visit(GeneralSchemaItemVisitor& visitor, AccessType::Value low,
                       AccessType::Value high) const = 0;
    // The own items whose access lies in [low, high], then visitSuperclass once when there is
    // a superclass.
    virtual void visitWithSuperclass(GeneralSchemaItemSuperclassVisitor& visitor,
                                     AccessType::Value low, AccessType::Value high) const = 0;
    virtual unsigned long getNumItems() const = 0;
};

}  // namespace network_engine

#endif
