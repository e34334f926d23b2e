// The kernel's library element builder, the configuration of an element's inner assembly and
// the two visitors the builder walks schemas with.
#include "coreutil/pmu.h"
#include "netkernel/foundation/Context.hpp"
#include "netkernel/network/CompileData.hpp"
#include "netkernel/network/Element.hpp"
#include "netkernel/network/ItemData.hpp"
#include "netkernel/network/impl/AssemblyImpl.hpp"
#include "netkernel/schema/Schemas.hpp"
#include "netkernel/system/Equation.hpp"
#include "netkernel/system/EquationSystem.hpp"
#include "netkernel/system/LinearCombination.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "netkernel/system/VariableElement.hpp"

namespace network_engine {

namespace {

// An inner assembly's surroundings: the element being compiled.
class LibraryElementAssemblyConfiguration : public AssemblyConfiguration {
public:
    // The configuration keeps a reference to the compile data, not a copy, so the compile data
    // must outlive the inner assembly that asks it for path and object.
    explicit LibraryElementAssemblyConfiguration(ElementCompileData& compileData)
        : AssemblyConfiguration(compileData.getContext()), fCompileData(compileData) {}

    // Inner input and output signals have no variables of their own.
    SolverVariable* setupInputVariable(AssemblyCompileData&, EquationSystemBuilder&,
                                       InputSignal const&) const override {
        // An inner assembly exchanges values through the element's own interface items, so no
        // caller is expected here. The null return only matters where the assertion lets execution
        // go on.
        pmu_assertion("shouldn't get here", "nek_construction/nek_libraryelementbuilderimpl", 85);
        return nullptr;
    }
    SolverVariable* setupOutputVariable(AssemblyCompileData&, EquationSystemBuilder&,
                                        OutputSignal const&) const override {
        pmu_assertion("shouldn't get here", "nek_construction/nek_libraryelementbuilderimpl", 96);
        return nullptr;
    }
    // AssemblyItem::getPath puts "." and the item's name behind this path. With an element at
    // "net.R1", an inner item "n" reports itself as "net.R1.n".
    pmu::string getPath() const override { return fCompileData.getElement().getPath(); }
    // Inner items that hold no descriptor of their own fall back on this one through
    // Assembly::getObject, so they are attributed to the element.
    ObjectDescriptor* getObject() const override { return fCompileData.getElement().getObject(); }

private:
    ElementCompileData& fCompileData;
};

// Adds the interface item of every terminal, input and output to the inner assembly.
class BuilderSetupSubAssembly : public GeneralSchemaItemVisitor {
public:
    BuilderSetupSubAssembly(Assembly& assembly, SchemaDataManager& data)
        : fAssembly(assembly), fData(data) {}
    void visit(SchemaItem* item) override {
        if (!item) return;
        // Schema items for which the element holds no data add nothing to the inner assembly.
        if (SchemaData* data = fData.getData(*item)) data->setupAssembly(fAssembly);
    }

private:
    Assembly& fAssembly;
    SchemaDataManager& fData;
};

// Hands the builder to each setup info the schema walk meets. The info then calls back into the
// builder, with its level in the schema.
class BuilderSetupInfoVisitor : public SetupInfoVisitor {
public:
    explicit BuilderSetupInfoVisitor(LibraryElementBuilder& builder) : fBuilder(builder) {}
    void visit(LibraryElementSetupInfo* info, unsigned long level) override {
        if (info) info->setup(fBuilder, level);
    }

private:
    LibraryElementBuilder& fBuilder;
};

// Splits at every "."; a "." at the end adds no empty component.
SolverVariablePath splitName(pmu::string const& name) {
    // "a.b" gives "a" and "b", "a..b" gives "a", "" and "b", and ".a" gives "" and "a". An empty
    // name gives no component at all. getVariable relies on these empty components to turn such
    // names down.
    SolverVariablePath components;
    pmu::string::size_type start = 0;
    while (start < name.size()) {
        pmu::string::size_type dot = name.find('.', start);
        // Without a further dot the rest of the name is the last component, and the start then
        // moves past the end, which stops the loop.
        if (dot == pmu::string::npos) dot = name.size();
        components.push_back(pmu::string(name.substr(start, dot - start)));
        start = dot + 1;
    }
    return components;
}

// Collects what an element's setup infos ask for and turns it into variables and equations.
// setup() comes first and lets the infos add variables, branches, inner items and setup equations.
// addEquations() comes after it, because through sums and setup equations are only gathered until
// then. The compile data, the equation system builder and the schema are held by reference and
// must outlive this object.
class LibraryElementBuilderImpl : public LibraryElementBuilder {
public:
    LibraryElementBuilderImpl(ElementCompileData& compileData, EquationSystemBuilder& builder,
                              ElementSchema const& schema)
        : LibraryElementBuilder(compileData.getContext()),
          fCompileData(compileData),
          fBuilder(builder),
          fSchema(schema),
          fInnerAssembly(nullptr),
          fLevel(0) {}

    void setup() override {
        Assembly& inner = getSubAssembly();
        // This has to precede the walk over the setup infos: addItem reads the flag at the moment
        // it adds an item, so items added earlier keep what they had. Items of these kinds are
        // then passed over by the assembly's variable lookup and variable visits. Kind 2 stays
        // visible.
        for (int kind : {0, 1, 3, 4, 5, 6, 7}) inner.setKindPrivate(kind);
        BuilderSetupInfoVisitor visitor(*this);
        // The walk starts at level 0. The level an info receives is what it can pass on to
        // addSetupEquation.
        fSchema.visitSetupInfo(visitor, 0);
    }

    void addEquations() override {
        // Each terminal's sum is closed once, after its branches have been gathered. For a
        // terminal through variable t with branch v1 starting there and branch v2 ending there,
        // the equation is t - v1 + v2 = 0. Through branches therefore belong before this call.
        for (auto const& sum : fThroughSums)
            sum.second->setZero(&fCompileData.getEquationGroupInfo(),
                                EquationFlags::THROUGH | EquationFlags::BRANCH);
        // The loop walks fSetupEquations itself, so an equation's setup must not call
        // addSetupEquation: growing the vector could invalidate the iteration.
        for (auto const& equation : fSetupEquations) {
            unsigned long previous = fLevel;
            // lookupVariable searches the compile data at fLevel, so names used by this equation
            // are resolved at the level it was registered with. The old level is put back on both
            // ways out, or a failed equation would leave its level to later lookups.
            fLevel = equation.second;
            try {
                equation.first->setup(*this);
            } catch (...) {
                fLevel = previous;
                throw;
            }
            fLevel = previous;
        }
    }

    Element const& getElement() const override { return fCompileData.getElement(); }
    SchemaCompileDataManager& getSchemaCompileDataManager() override {
        return fCompileData.getSchemaCompileDataManager();
    }
    SchemaCompileDataManager const& getSchemaCompileDataManager() const {
        return fCompileData.getSchemaCompileDataManager();
    }

    void addParameter(pmu::string const& name, data_manager::Value const& value) override {
        // The check has to come before the value is stored, since checkIdentifier also looks among
        // the parameters and would otherwise find the new name itself.
        checkIdentifier(name);
        fCompileData.addParameterValue(name, value);
    }
    data_manager::Value const* getParameter(pmu::string const& name) const override {
        return fCompileData.getParameterValue(name);
    }

    SolverVariable* addVariable(pmu::string const& name, pmu::Dimension const& dimension,
                                unit_manager::UnitExpression const& unit,
                                SolverVariableId::Type kind) override {
        // Checked before the variable is built and entered, as the check counts names in
        // fIdentifiers as taken.
        checkIdentifier(name);
        SolverVariableBuilder variable(fBuilder, kind, name);
        variable.setDimension(dimension);
        variable.setUnit(unit);
        SolverVariable* made = variable.build();
        // This entry lets lookupVariable find the variable by its bare name and makes a second use
        // of the name an error.
        fIdentifiers[name] = made;
        return made;
    }

    SolverVariable* lookupVariable(PathIterator begin, PathIterator end) const override {
        // The element's own variables win over those added by the builder.
        if (SolverVariable* found = fCompileData.lookupSolverVariable(begin, end, fLevel))
            return found;
        // Variables added here have no components below them, so only a path of one component can
        // name one. "v" may match an entry of fIdentifiers, "v.x" cannot.
        if (end - begin != 1) return nullptr;
        auto own = fIdentifiers.find(*begin);
        return own == fIdentifiers.end() ? nullptr : own->second;
    }

    SolverVariable* getVariable(pmu::string const& name) const override {
        SolverVariablePath path = splitName(name);
        // An empty name, or an empty component, names nothing.
        if (path.empty()) return nullptr;
        for (pmu::string const& component : path)
            if (component.empty()) return nullptr;
        return lookupVariable(path.begin(), path.end());
    }

    SolverVariable* getTime() const override {
        return &fBuilder.getTimeVariable()->getSolverVariable();
    }

    void visitParameters(ParameterVisitor& visitor) const override {
        fCompileData.visitParameters(visitor);
    }

    void visitVariables(VariableVisitor& visitor) const override {
        // The empty prefix path means that variables are reported relative to the element, both
        // the compile data's and those added here.
        SolverVariablePath empty;
        fCompileData.visitVariables(visitor, empty);
        for (auto const& entry : fIdentifiers) visitor.visit(empty, *entry.second);
    }

    void addAcrossBranch(SolverVariable const& v, AcrossVariableCompileData const* a,
                         AcrossVariableCompileData const* b) override {
        checkBranch(a, b);
        // A null end passes this test, so only an end that is given but has no variable stops the
        // branch.
        if (!isBuilt(a) || !isBuilt(b)) return;
        LinearCombination* branch = fBuilder.createLinearCombination();
        // Sets v - a + b = 0, that is v = a - b. With a at 5 and b at 2, v is 3. An end that is
        // null contributes no term and so counts as zero: without b, v equals a.
        branch->addTerm(v, 1.0);
        if (a) branch->addTerm(*a->getVariable(), -1.0);
        if (b) branch->addTerm(*b->getVariable(), 1.0);
        branch->setZero(&fCompileData.getEquationGroupInfo(),
                        EquationFlags::ACROSS | EquationFlags::BRANCH);
    }

    void addThroughBranch(SolverVariable const& v, ThroughVariableCompileData* a,
                          ThroughVariableCompileData* b) override {
        checkBranch(a, b);
        if (!isBuilt(a) || !isBuilt(b)) return;
        for (unsigned long i = 0; i < v.getDimension().getNumElements(); ++i) v.getElement(i);
        // The signs make v leave through one terminal's sum and enter the other's. With v = 2 as
        // the only branch, a's sum t - v = 0 gives 2 for a's through variable, and b's sum t + v =
        // 0 gives -2.
        if (a) throughSum(*a).addTerm(v, -1.0);
        if (b) throughSum(*b).addTerm(v, 1.0);
        if (a && b) a->branch(*b);
    }

    SolverVariable* createAcrossBranch(pmu::string const& name, AcrossVariableCompileData const* a,
                                       AcrossVariableCompileData const* b) override {
        SolverVariable* v = createBranchVariable(name, a, b);
        // The variable is null when a given end has no variable. No equation is written in that
        // case, and no variable has been made that would be left without one.
        if (v) addAcrossBranch(*v, a, b);
        return v;
    }

    SolverVariable* createThroughBranch(pmu::string const& name, ThroughVariableCompileData* a,
                                        ThroughVariableCompileData* b) override {
        SolverVariable* v = createBranchVariable(name, a, b);
        if (v) addThroughBranch(*v, a, b);
        return v;
    }

    EquationGroup* addEquationGroup() override {
        // The new group is made under the element's own group information, and the flag marks it
        // as belonging to an element.
        EquationGroup* group = fBuilder.addEquationGroup(fCompileData.getEquationGroupInfo());
        group->addFlags(EquationFlags::ELEMENT_GROUP);
        return group;
    }

    Assembly& getSubAssembly() override {
        // The inner assembly is made on the first request, and later calls return the same one.
        if (fInnerAssembly) return *fInnerAssembly;
        auto* configuration = new LibraryElementAssemblyConfiguration(fCompileData);
        AssemblyImpl* inner;
        try {
            inner = new AssemblyImpl(*configuration);
        } catch (...) {
            // Nothing owns the configuration yet when the assembly's constructor throws, so it is
            // destroyed by hand.
            Base::destroy(configuration);
            throw;
        }
        // From here the assembly owns its configuration, which it needs for as long as it can be
        // asked for path or object. The handler below therefore destroys the assembly alone;
        // destroying the configuration too would free it twice.
        inner->attachGenericAuxilliaryData(
            new GenericAuxilliaryData<AssemblyConfiguration>(configuration));
        try {
            SchemaDataManager& data = fCompileData.getElement().getSchemaDataManager();
            BuilderSetupSubAssembly interface(*inner, data);
            data.getSchemaManager().visit(interface);
        } catch (...) {
            Base::destroy(inner);
            throw;
        }
        // Ownership passes to the element compile data only once the interface items are in.
        // fInnerAssembly is set last, so after a failure the next call starts afresh.
        fCompileData.setInnerAssembly(inner);
        fInnerAssembly = inner;
        return *inner;
    }

    void addSetupEquation(LibraryElementSetupEquation* equation, unsigned long level) override {
        // Null equations are dropped. The pointer is kept as it is and not destroyed here, so the
        // equation must live until addEquations has run. Equations are set up in the order they
        // were added.
        if (equation) fSetupEquations.emplace_back(equation, level);
    }

private:
    // The checks of names that addVariable and addParameter take.
    void checkIdentifier(pmu::string const& name) const {
        Context const& context = getContext();
        if (!context.isValidName(name))
            context.error("network_engine:library_element_builder:InvalidIdentifier", "", "", "",
                          "");
        // A name must be new among the schema's items, the variables added here, the inner
        // assembly's items and the parameters. The inner assembly is consulted only if it exists
        // already, so checking a name does not create one.
        if (fSchema.getSchemaManager().findItem(name) || fIdentifiers.count(name) != 0 ||
            (fInnerAssembly && fInnerAssembly->findItem(name)) || getParameter(name))
            context.error("network_engine:library_element_builder:IdentifierAlreadyUsed", "", "",
                          "", "");
    }

    void checkBranch(void const* a, void const* b) const {
        // One null end stands for zero, but with both null the branch would be tied to no
        // terminal, and an across branch would merely say v = 0.
        if (!a && !b)
            getContext().error("network_engine:library_element_builder:TrivialBranchDisallowed", "",
                               "", "", "");
    }

    // A new variable of the ends' dimension and unit (a's, else b's).
    template <class CompileData>
    SolverVariable* createBranchVariable(pmu::string const& name, CompileData const* a,
                                         CompileData const* b) {
        checkBranch(a, b);
        if (!isBuilt(a) || !isBuilt(b)) return nullptr;
        // checkBranch and isBuilt come first because this line needs one end that is not null and
        // has a variable.
        SolverVariable const& end = *(a ? a : b)->getVariable();
        return addVariable(name, end.getDimension(), end.getUnit(), SolverVariableId::X);
    }

    // An end that is given has its variable: the element's terminals are built before its
    // setup runs.
    template <class CompileData>
    static bool isBuilt(CompileData const* end) {
        // A missing end is allowed for a branch and counts as built.
        if (!end || end->getVariable()) return true;
        pmu_assertion("a branch end's variable is built", __FILE__, __LINE__);
        return false;
    }

    // The through sum of a terminal: its through variable first, the branches after.
    LinearCombination& throughSum(ThroughVariableCompileData& terminal) {
        // Sums are told apart by the address of the terminal's compile data. Keeping them in a
        // vector means addEquations closes them in the order the terminals were first used, not in
        // the order of addresses.
        for (auto const& sum : fThroughSums)
            if (sum.first == &terminal) return *sum.second;
        // Callers test the terminal with isBuilt first, so the variable is not null here.
        SolverVariable const& through = *terminal.getVariable();
        for (unsigned long i = 0; i < through.getDimension().getNumElements(); ++i)
            through.getElement(i);
        LinearCombination* sum = fBuilder.createLinearCombination();
        sum->addTerm(through, 1.0);
        fThroughSums.emplace_back(&terminal, sum);
        // The reference goes to the combination itself, not to the vector's entry, so it stays
        // valid when fThroughSums grows.
        return *sum;
    }

    ElementCompileData& fCompileData;
    EquationSystemBuilder& fBuilder;
    ElementSchema const& fSchema;
    Assembly* fInnerAssembly;  // the element compile data's
    // Variables made by addVariable, by name. Parameters are not entered here but kept by the
    // compile data.
    pmu::map<pmu::string, SolverVariable*> fIdentifiers;
    // Equations with the level at which their names are to be looked up.
    pmu::vector<std::pair<LibraryElementSetupEquation*, unsigned long>> fSetupEquations;
    pmu::vector<std::pair<ThroughVariableCompileData*, LinearCombination*>> fThroughSums;
    // 0 except while addEquations runs a setup equation.
    unsigned long fLevel;
};

LibraryElementBuilder* makeBuilder(ElementCompileData& compileData, EquationSystemBuilder& builder,
                                   ElementSchema const& schema) {
    return new LibraryElementBuilderImpl(compileData, builder, schema);
}

// Initialising this constant is what registers the factory; its value is not read.
bool const gBuilderRegistered = LibraryElementBuilder::registerFactory(&makeBuilder);

}  // namespace

}  // namespace network_engine
