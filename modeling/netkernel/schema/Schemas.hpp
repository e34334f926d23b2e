// Domain schemas (a physical domain's parameters and across and through variables) and element
// schemas (a component type's ports, parameters and variables, with an optional superclass).
// Both are library items made through the library-item factory.
#ifndef NETWORK_ENGINE_SCHEMAS_HPP
#define NETWORK_ENGINE_SCHEMAS_HPP

#include "netkernel/foundation/NameTables.hpp"
#include "netkernel/schema/LibraryItem.hpp"
#include "netkernel/schema/SchemaManager.hpp"

namespace network_engine {

// Accepts parameters, across variables and through variables. Two domain schemas are
// equivalent when their paths are the same text.
class NETKERNEL_EXPORT DomainSchema : public LibraryItemShim<DomainSchema>,
                                      public SchemaManagerClient {
public:
    using LibraryItemShim<DomainSchema>::LibraryItemShim;
    LibraryItemTypeId::Type getItemType() const override {
        return LibraryItemTypeId::DOMAIN_SCHEMA;
    }
    bool localIsEquivalent(LibraryItem const& other) const override {
        return other.getPath() == getPath();
    }
    SchemaManager const& getSchemaManager() const override = 0;
    SchemaManager& getSchemaManager() override = 0;
    bool acceptsItemType(SchemaItemTypeId::Type type) const override = 0;
};

// Accepts terminals, parameters, local variables, inputs, outputs and component variables.
// Equivalence is identity.
class NETKERNEL_EXPORT ElementSchema : public LibraryItemShim<ElementSchema>,
                                       public SchemaManagerClient {
public:
    using LibraryItemShim<ElementSchema>::LibraryItemShim;
    LibraryItemTypeId::Type getItemType() const override {
        return LibraryItemTypeId::ELEMENT_SCHEMA;
    }

    // Takes a reference on superclass, copies its description and descriptor and makes the
    // manager inherit its items. Refused with
    // "network_engine:schema:element_schema:ElementSchemaAlreadyASubclass" (this name, the
    // superclass's name) when one is set, with
    // "network_engine:schema:element_schema:CyclicSuperclass" (this name, superclass's name)
    // when this schema is in superclass's chain, and with the manager's refusals; a refused
    // call changes nothing.
    virtual void setSuperclass(ElementSchema& superclass) = 0;
    virtual ElementSchema* getSuperclass() const = 0;
    SchemaManager const& getSchemaManager() const override = 0;
    SchemaManager& getSchemaManager() override = 0;
    bool acceptsItemType(SchemaItemTypeId::Type type) const override = 0;
    virtual DataPropagation::Type getDataPropagation() const = 0;
    virtual void setDataPropagation(DataPropagation::Type propagation) = 0;
    // Not owned.
    virtual void setSetupInfo(LibraryElementSetupInfo* info) = 0;
    // The superclass's walk with depth + 1 first, then the own set-up information (when set)
    // with depth: the root of the chain comes first, this schema last.
    virtual void visitSetupInfo(SetupInfoVisitor& visitor, unsigned long depth) const = 0;
};

}  // namespace network_engine

#endif
