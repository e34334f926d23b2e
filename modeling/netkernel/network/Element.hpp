// Elements: the assembly items that instantiate a component. A library element instantiates
// an element schema of the component library; at compile time a builder made for it runs the
// host's set-up code of the component, which declares the element's variables, parameters and
// branches, adds items to the element's inner assembly and registers the set-up equations that
// add the element's equations.
#ifndef NETWORK_ENGINE_ELEMENT_HPP
#define NETWORK_ENGINE_ELEMENT_HPP

#include "coreutil/Dimension.hpp"
#include "datamgr/Value.hpp"
#include "netkernel/foundation/NameTables.hpp"
#include "netkernel/network/Network.hpp"
#include "units/UnitExpression.hpp"

namespace network_engine {

class AcrossVariableCompileData;
class ElementCompileData;
class ElementSchema;
class ElementSchemaDataManagerClient;
class EquationGroup;
class LibraryElementBuilder;
class ParameterVisitor;
class SchemaCompileDataManager;
class SchemaDataManager;
class SchemaManager;
class ThroughVariableCompileData;

// The work of one element in one compilation: setup runs before the element's inner assembly
// is built, addEquations after it.
class NETKERNEL_EXPORT ElementBuilder : public Base {
public:
    explicit ElementBuilder(Context const& context) : Base(context) {}
    ~ElementBuilder() override;
    virtual void setup() = 0;
    virtual void addEquations() = 0;
};

class NETKERNEL_EXPORT Element : public AssemblyItem {
public:
    Element(Assembly& assembly, pmu::string const& name);
    // Destroys the schema data, then their client.
    ~Element() override;

    // The element compile data's variables, the element's name appended to the path.
    SolverVariable* lookupSolverVariable(AssemblyCompileData const& compileData, PathIterator begin,
                                         PathIterator end) const override;
    void visitVariables(AssemblyCompileData const& compileData, VariableVisitor& visitor,
                        SolverVariablePath const& path) const override;
    AssemblyItemCompileData* buildCompileData() const override;

    // The schema whose items the element instantiates.
    virtual SchemaManager const& getSchemaManager() const = 0;
    virtual SchemaCompileDataManager* getSchemaCompileDataManager(
        AssemblyCompileData const& compileData) const;
    virtual DataPropagation::Type getDataPropagation() const = 0;
    // A new builder for one compilation, owned by the caller.
    virtual ElementBuilder* createBuilder(ElementCompileData& compileData,
                                          EquationSystemBuilder& builder) const = 0;

    // The element's compile data in a compilation of its assembly.
    ElementCompileData* getCompileData(AssemblyCompileData const& compileData) const;
    // The element's instance data, made on first use (one data object per schema item).
    SchemaDataManager& getSchemaDataManager() const;

private:
    mutable SchemaDataManager* fData;                     // owned, null until first asked for
    mutable ElementSchemaDataManagerClient* fDataClient;  // owned
};

class NETKERNEL_EXPORT LibraryElement : public Element {
public:
    using Element::Element;
    ~LibraryElement() override;

    AssemblyItemTypeId::Type getItemType() const override {
        return AssemblyItemTypeId::LIBRARY_ELEMENT;
    }
    // The schema's library path, then the element's schema data.
    void localHash(pmu::Hasher& hasher) const override;
    DataPropagation::Type getDataPropagation() const override;

    // The schema level steps up the superclass chain (0: the element's own); null beyond it.
    virtual ElementSchema const* getSchema(unsigned long level) const = 0;
};

// The host's set-up code of a component, held (not owned) by its element schema. It runs
// against the element's builder with the level of its schema in the superclass chain.
class NETKERNEL_EXPORT LibraryElementSetupInfo : public pmu::AllocatorBase {
public:
    virtual ~LibraryElementSetupInfo();
    virtual void setup(LibraryElementBuilder& builder, unsigned long level) = 0;
};

// Registered by set-up code; adds the element's equations after its inner assembly is built.
class NETKERNEL_EXPORT LibraryElementSetupEquation : public pmu::AllocatorBase {
public:
    virtual ~LibraryElementSetupEquation();
    virtual void setup(LibraryElementBuilder& builder) = 0;
};

// Failures go through the context's error operation, which does not return; the failing call
// makes and records nothing.
class NETKERNEL_EXPORT LibraryElementBuilder : public ElementBuilder {
public:
    using Factory = LibraryElementBuilder* (*)(ElementCompileData& compileData,
                                               EquationSystemBuilder& builder,
                                               ElementSchema const& schema);

    // Keeps the first factory registered (the kernel's own, from a static initialiser); true.
    static bool registerFactory(Factory factory);
    // A new builder from the factory, owned by the caller.
    static LibraryElementBuilder* create(ElementCompileData& compileData,
                                         EquationSystemBuilder& builder,
                                         ElementSchema const& schema);

    explicit LibraryElementBuilder(Context const& context) : ElementBuilder(context) {}
    ~LibraryElementBuilder() override;

    virtual Element const& getElement() const = 0;
    virtual SchemaCompileDataManager& getSchemaCompileDataManager() = 0;
    // An extra parameter value. Names are checked as identifiers (below).
    virtual void addParameter(pmu::string const& name, data_manager::Value const& value) = 0;
    // The value of an added or schema parameter, or null.
    virtual data_manager::Value const* getParameter(pmu::string const& name) const = 0;
    // A new solver variable of the element, in its scope. The name must be valid
    // ("network_engine:library_element_builder:InvalidIdentifier") and free: not a schema
    // item's, a variable's or parameter's of this builder or an inner item's
    // ("network_engine:library_element_builder:IdentifierAlreadyUsed").
    virtual SolverVariable* addVariable(pmu::string const& name, pmu::Dimension const& dimension,
                                        unit_manager::UnitExpression const& unit,
                                        SolverVariableId::Type kind) = 0;
    // The variable the path names: the schema items' (at the current superclass level), the
    // inner assembly's, or for one name one that addVariable made; else null.
    virtual SolverVariable* lookupVariable(PathIterator begin, PathIterator end) const = 0;
    // lookupVariable of the dotted name's components ("p.v" is p, v).
    virtual SolverVariable* getVariable(pmu::string const& name) const = 0;
    // The equation system's time variable.
    virtual SolverVariable* getTime() const = 0;
    virtual void visitParameters(ParameterVisitor& visitor) const = 0;
    // The schema items' and inner items' variables, then those addVariable made, in name order.
    virtual void visitVariables(VariableVisitor& visitor) const = 0;
    // v = a - b per element, for an across variable of a terminal at either end (a or b may
    // be null, not both: "network_engine:library_element_builder:TrivialBranchDisallowed");
    // flags 20.
    virtual void addAcrossBranch(SolverVariable const& v, AcrossVariableCompileData const* a,
                                 AcrossVariableCompileData const* b) = 0;
    // v flows from a's terminal to b's: a's through variable is the sum of the branches that
    // leave it, b's plus those that enter it is zero; the sums are stated by addEquations
    // (flags 36). The same rule for null ends as addAcrossBranch.
    virtual void addThroughBranch(SolverVariable const& v, ThroughVariableCompileData* a,
                                  ThroughVariableCompileData* b) = 0;
    // A new branch variable of the ends' dimension and unit, then the branch.
    virtual SolverVariable* createAcrossBranch(pmu::string const& name,
                                               AcrossVariableCompileData const* a,
                                               AcrossVariableCompileData const* b) = 0;
    virtual SolverVariable* createThroughBranch(pmu::string const& name,
                                                ThroughVariableCompileData* a,
                                                ThroughVariableCompileData* b) = 0;
    // A new equation group of the element (group flag 8).
    virtual EquationGroup* addEquationGroup() = 0;
    // The element's inner assembly: its reference node and one interface item per terminal,
    // input and output of the schema at first.
    virtual Assembly& getSubAssembly() = 0;
    // Runs when the builder adds its equations, at the given superclass level; not owned.
    virtual void addSetupEquation(LibraryElementSetupEquation* equation, unsigned long level) = 0;
};

}  // namespace network_engine

#endif
