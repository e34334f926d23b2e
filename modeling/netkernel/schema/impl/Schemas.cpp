// The implementations of domain and element schemas, registered in the library-item factory
// when the library loads.
#include "netkernel/schema/Schemas.hpp"
#include "netkernel/foundation/Context.hpp"
#include "netkernel/schema/impl/SchemaManagerImpl.hpp"

namespace network_engine {

namespace {

class DomainSchemaImpl : public DomainSchema {
public:
    // The manager gets this while the schema is still being constructed, which works because its
    // constructor only stores the pointer.
    DomainSchemaImpl(Context const& context, pmu::string const& name)
        : DomainSchema(context, name), fManager(new SchemaManagerImpl(context, this)) {}
    ~DomainSchemaImpl() override { Base::destroy(fManager); }

    SchemaManager const& getSchemaManager() const override { return *fManager; }
    SchemaManager& getSchemaManager() override { return *fManager; }
    bool acceptsItemType(SchemaItemTypeId::Type type) const override {
        // Depends on the order of the enumerators: a type inserted between these two would be
        // accepted as well.
        return type >= SchemaItemTypeId::PARAMETER && type <= SchemaItemTypeId::THROUGH_VARIABLE;
    }

private:
    SchemaManagerImpl* fManager;  // owned
};

class ElementSchemaImpl : public ElementSchema {
public:
    ElementSchemaImpl(Context const& context, pmu::string const& name)
        : ElementSchema(context, name), fManager(new SchemaManagerImpl(context, this)) {}
    // The manager goes first because it points to the superclass's manager, which may disappear
    // when the reference is released.
    ~ElementSchemaImpl() override {
        Base::destroy(fManager);
        if (fSuperclass) fSuperclass->releaseReference();
    }

    void setSuperclass(ElementSchema& superclass) override {
        if (fSuperclass)
            getContext().error("network_engine:schema:element_schema:ElementSchemaAlreadyASubclass",
                               getName(), fSuperclass->getName(), "", "");
        // A chain through this schema would make every walk of the items endless.
        for (ElementSchema const* s = &superclass; s; s = s->getSuperclass())
            if (s == this)
                getContext().error("network_engine:schema:element_schema:CyclicSuperclass",
                                   getName(), superclass.getName(), "", "");
        // The manager checks its own preconditions before it stores anything, so a refusal
        // leaves the reference, the description and the descriptor untouched.
        fManager->setSuperclass(superclass.getSchemaManager());
        // The manager now holds a plain pointer into the superclass, so this reference must last
        // as long as the schema.
        superclass.getGeneralReference();
        fSuperclass = &superclass;
        // Overwrites this schema's description and descriptor, so its own texts have to be set
        // after the superclass.
        duplicateInfo(superclass);
    }
    // The pointer is lent: no reference is added for the caller.
    ElementSchema* getSuperclass() const override { return fSuperclass; }

    SchemaManager const& getSchemaManager() const override { return *fManager; }
    SchemaManager& getSchemaManager() override { return *fManager; }
    // Bit n of 243 (binary 11110011) says whether type n is accepted: 243 >> 1 is 121, odd, so
    // type 1 passes; 243 >> 2 is 60, even, so type 2 is refused, as is type 3. The range test must
    // come first, since shifting by a negative or too large count is undefined.
    bool acceptsItemType(SchemaItemTypeId::Type type) const override {
        // Terminal, parameter, local variable, input, output and component variable.
        return type >= 0 && type <= SchemaItemTypeId::COMPONENT_VARIABLE && ((243u >> type) & 1u);
    }

    DataPropagation::Type getDataPropagation() const override { return fPropagation; }
    void setDataPropagation(DataPropagation::Type propagation) override {
        fPropagation = propagation;
    }
    void setSetupInfo(LibraryElementSetupInfo* info) override { fSetupInfo = info; }
    // The most distant ancestor is visited first. For a schema with two ancestors, starting at
    // depth 0, the visits come at depths 2, 1 and 0; a level without set-up info is skipped but
    // still counted.
    void visitSetupInfo(SetupInfoVisitor& visitor, unsigned long depth) const override {
        if (fSuperclass) fSuperclass->visitSetupInfo(visitor, depth + 1);
        if (fSetupInfo) visitor.visit(fSetupInfo, depth);
    }

private:
    SchemaManagerImpl* fManager;                    // owned
    ElementSchema* fSuperclass = nullptr;           // one reference held
    LibraryElementSetupInfo* fSetupInfo = nullptr;  // not owned
    DataPropagation::Type fPropagation = DataPropagation::PROPAGATES;
};

template <class T>
LibraryItem* makeSchema(Context const& context, pmu::string const& name) {
    return new T(context, name);
}

// Static initialization performs both registrations; the stored results only give the calls a
// place to run.
bool const gElementSchemaRegistered = LibraryItemFactory::get()->registerCreator(
    LibraryItemTypeId::ELEMENT_SCHEMA, &makeSchema<ElementSchemaImpl>);
bool const gDomainSchemaRegistered = LibraryItemFactory::get()->registerCreator(
    LibraryItemTypeId::DOMAIN_SCHEMA, &makeSchema<DomainSchemaImpl>);

}  // namespace

}  // namespace network_engine
