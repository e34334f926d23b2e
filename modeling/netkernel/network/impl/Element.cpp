// Elements and library elements, with the library element's creator, and the factory of
// library element builders.
#include "netkernel/network/Element.hpp"

#include "coreutil/FactorySlot.hpp"
#include "coreutil/Hasher.hpp"
#include "netkernel/network/CompileData.hpp"
#include "netkernel/network/SchemaData.hpp"
#include "netkernel/network/impl/SchemaDataClients.hpp"
#include "netkernel/schema/Schemas.hpp"

namespace network_engine {

namespace {

// Holds the one factory that registerFactory stores and create calls. Nothing here fills it, so a
// factory has to be registered before a library element is asked for its builder.
pmu::FactorySlot<LibraryElementBuilder::Factory> gBuilderFactory;

class LibraryElementImpl : public LibraryElement {
public:
    // Takes a reference of its own on the schema and the destructor gives it back, so the element
    // does not depend on the caller keeping one.
    LibraryElementImpl(Assembly& assembly, pmu::string const& name, ElementSchema const& schema)
        : LibraryElement(assembly, name),
          fSchema(static_cast<ElementSchema const*>(schema.getGeneralReference())) {}
    ~LibraryElementImpl() override { fSchema->releaseReference(); }

    // Climbs level superclasses from the element's own schema: 0 gives the schema itself, 2 the
    // superclass of its superclass. The loop stops when a schema has no superclass, so a level
    // beyond the top gives null and the caller must test for it.
    ElementSchema const* getSchema(unsigned long level) const override {
        ElementSchema const* schema = fSchema;
        for (; schema && level > 0; --level) schema = schema->getSuperclass();
        return schema;
    }
    SchemaManager const& getSchemaManager() const override { return fSchema->getSchemaManager(); }
    ElementBuilder* createBuilder(ElementCompileData& compileData,
                                  EquationSystemBuilder& builder) const override {
        return LibraryElementBuilder::create(compileData, builder, *fSchema);
    }

private:
    ElementSchema const* fSchema;  // one reference held
};

// The argument comes untyped from the item factory and must point to an ElementSchema, since the
// cast checks nothing. A null argument gives no element.
AssemblyItem* makeLibraryElement(Assembly& assembly, pmu::string const& name,
                                 void const* argument) {
    auto const* schema = static_cast<ElementSchema const*>(argument);
    return schema ? new LibraryElementImpl(assembly, name, *schema) : nullptr;
}

// The constant exists for its initializer, which registers the creator during static
// initialization.
bool const gLibraryElementRegistered = AssemblyItemFactory::get()->registerCreator(
    AssemblyItemTypeId::LIBRARY_ELEMENT, &makeLibraryElement);

}  // namespace

ElementBuilder::~ElementBuilder() = default;

Element::Element(Assembly& assembly, pmu::string const& name)
    : AssemblyItem(assembly, name), fData(nullptr), fDataClient(nullptr) {}

// The data manager was created over the client, so it is destroyed first.
Element::~Element() {
    Base::destroy(fData);
    Base::destroy(fDataClient);
}

SolverVariable* Element::lookupSolverVariable(AssemblyCompileData const& compileData,
                                              PathIterator begin, PathIterator end) const {
    ElementCompileData* data = getCompileData(compileData);
    return data ? data->lookupSolverVariable(begin, end, 0) : nullptr;
}

// Extends a copy, so the caller's path stays as it was: for an element r under path a, its
// variables are visited below a, r.
void Element::visitVariables(AssemblyCompileData const& compileData, VariableVisitor& visitor,
                             SolverVariablePath const& path) const {
    ElementCompileData* data = getCompileData(compileData);
    if (!data) return;
    SolverVariablePath below(path);
    below.push_back(getName());
    data->visitVariables(visitor, below);
}

AssemblyItemCompileData* Element::buildCompileData() const { return new ElementCompileData(*this); }

SchemaCompileDataManager* Element::getSchemaCompileDataManager(
    AssemblyCompileData const& compileData) const {
    ElementCompileData* data = getCompileData(compileData);
    return data ? &data->getSchemaCompileDataManager() : nullptr;
}

// Null when the assembly's compile data has no entry for this element or the entry is of another
// type; the methods above pass that on as null or visit nothing.
ElementCompileData* Element::getCompileData(AssemblyCompileData const& compileData) const {
    return dynamic_cast<ElementCompileData*>(
        const_cast<AssemblyItemCompileData*>(compileData.getItemCompileData(*this)));
}

// Creates the client and the data manager on first use, even from const methods, and returns the
// same manager afterwards. The client comes first because the manager is created over it.
SchemaDataManager& Element::getSchemaDataManager() const {
    if (!fData) {
        if (!fDataClient) fDataClient = new ElementSchemaDataManagerClient(*this);
        fData = SchemaDataManager::create(*fDataClient);
    }
    return *fData;
}

LibraryElement::~LibraryElement() = default;

// The name is left out of what is added here: two elements with the same schema path and equal
// data add the same values.
void LibraryElement::localHash(pmu::Hasher& hasher) const {
    hasher.addValue(getSchema(0)->getPath());
    getSchemaDataManager().hash(hasher);
}

DataPropagation::Type LibraryElement::getDataPropagation() const {
    return getSchema(0)->getDataPropagation();
}

LibraryElementSetupInfo::~LibraryElementSetupInfo() = default;

LibraryElementSetupEquation::~LibraryElementSetupEquation() = default;

LibraryElementBuilder::~LibraryElementBuilder() = default;

// Returns true whatever the slot does with the factory, so the result does not tell whether this
// factory is the one in use.
bool LibraryElementBuilder::registerFactory(Factory factory) {
    gBuilderFactory.keepFirst(factory);
    return true;
}

LibraryElementBuilder* LibraryElementBuilder::create(ElementCompileData& compileData,
                                                     EquationSystemBuilder& builder,
                                                     ElementSchema const& schema) {
    return gBuilderFactory.create("a library element builder factory is registered", __FILE__,
                                  __LINE__, compileData, builder, schema);
}

}  // namespace network_engine
