// Assembly compile data and the build sequence: the run-once wrapper of item builds, the
// compile data of elements and signals, and the element's equation-group info.
#include "netkernel/network/CompileData.hpp"

#include "coreutil/FactorySlot.hpp"
#include "datamgr/DataTypeRec.hpp"
#include "netkernel/foundation/ObjectDescriptor.hpp"
#include "netkernel/network/BuildException.hpp"
#include "netkernel/network/Element.hpp"
#include "netkernel/network/ItemData.hpp"
#include "netkernel/network/Node.hpp"
#include "netkernel/network/Signal.hpp"
#include "netkernel/network/impl/BuildErrors.hpp"
#include "netkernel/schema/Schemas.hpp"
#include "netkernel/system/EquationSystem.hpp"

namespace network_engine {

namespace {

// Defined ahead of the registration flag below: objects in one source file are initialized in
// order of definition, so the slot exists when the default factory is put into it.
pmu::FactorySlot<ElementEquationGroupInfo::Factory> gElementInfoFactory;

class ElementEquationGroupInfoImpl : public ElementEquationGroupInfo {
public:
    explicit ElementEquationGroupInfoImpl(ElementCompileData const& compileData)
        : fCompileData(compileData) {}
    Element const& getElement() const override { return fCompileData.getElement(); }
    data_manager::Value const* getParameterValue(pmu::string const& name) const override {
        return fCompileData.getParameterValue(name);
    }

private:
    // Only a reference, so the info must not outlive the compile data, which own it and delete it
    // in their destructor.
    ElementCompileData const& fCompileData;
};

ElementEquationGroupInfo* makeElementInfo(ElementCompileData& compileData) {
    return new ElementEquationGroupInfoImpl(compileData);
}

bool const gElementInfoRegistered = ElementEquationGroupInfo::registerFactory(&makeElementInfo);

// The three steps of an item, each run through the context.
class ShareDataFunctor : public Functor {
public:
    ShareDataFunctor(AssemblyItemCompileData& item, AssemblyCompileData& compileData)
        : fItem(item), fCompileData(compileData) {}
    void run() override { fItem.shareData(fCompileData); }

private:
    AssemblyItemCompileData& fItem;
    AssemblyCompileData& fCompileData;
};

class BuildEquationsFunctor : public Functor {
public:
    BuildEquationsFunctor(AssemblyItemCompileData& item, AssemblyCompileData& compileData,
                          EquationSystemBuilder& builder)
        : fItem(item), fCompileData(compileData), fBuilder(builder) {}
    void run() override { fItem.build(fCompileData, fBuilder); }

private:
    AssemblyItemCompileData& fItem;
    AssemblyCompileData& fCompileData;
    EquationSystemBuilder& fBuilder;
};

class ResolveDataFunctor : public Functor {
public:
    explicit ResolveDataFunctor(AssemblyItemCompileData& item) : fItem(item) {}
    void run() override { fItem.resolveData(); }

private:
    AssemblyItemCompileData& fItem;
};

// Runs the functor through the context; a build exception that escapes is tagged with the
// object (the first object an error is given stays) and thrown on.
void runTagged(Context const& context, Functor& functor, ObjectDescriptor* object) {
    try {
        context.run(functor);
    } catch (BuildException* e) {
        // On a collection this reaches each entry. Errors from an inner assembly thus keep the
        // inner item they were tagged with, and only those still without an object get this one.
        // The bare throw below passes on the same pointer, so whoever catches it last has to
        // dispose of it.
        if (object) e->setObject(object);
        throw;
    }
}

// The solver variable of an input's or output's compile data.
SolverVariable* portVariable(SchemaCompileData* data) {
    // Null compile data fail both casts and end in the null result, as do those of other item
    // kinds.
    if (auto* input = dynamic_cast<InputCompileData*>(data)) return input->getSolverVariable();
    if (auto* output = dynamic_cast<OutputCompileData*>(data)) return output->getSolverVariable();
    return nullptr;
}

}  // namespace

AssemblyCompileData::AssemblyCompileData(Assembly const& assembly, AssemblyCompileData* parent)
    : Base(assembly.getContext()),
      fAssembly(assembly),
      fParent(parent),
      fItems(assembly.getNumItems(), nullptr) {
    // Fills the slots by item id, so that a lookup is a plain index. The vector was sized from the
    // item count above, and an item with an id beyond it gets no compile data.
    class CreateCompileData : public Assembly::GenericVisitor {
    public:
        explicit CreateCompileData(pmu::vector<AssemblyItemCompileData*>& items) : fItems(items) {}
        void visit(AssemblyItem const& item) override {
            if (item.getId() < fItems.size()) fItems[item.getId()] = item.buildCompileData();
        }

    private:
        pmu::vector<AssemblyItemCompileData*>& fItems;
    };
    CreateCompileData create(fItems);
    try {
        assembly.visit(create);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the compile data
        // made so far have to be destroyed here.
        for (AssemblyItemCompileData* item : fItems) Base::destroy(item);
        throw;
    }
}

AssemblyCompileData::~AssemblyCompileData() {
    for (AssemblyItemCompileData* item : fItems) Base::destroy(item);
}

AssemblyItemCompileData const* AssemblyCompileData::getItemCompileData(
    AssemblyItem const& item) const {
    // Ids are positions within one assembly, so item 2 of an inner assembly and item 2 of its
    // parent share a number. Without the assembly test the wrong item's data would be returned.
    if (&item.getAssembly() != &fAssembly || item.getId() >= fItems.size()) return nullptr;
    return fItems[item.getId()];
}

AssemblyItemCompileData* AssemblyCompileData::getItemCompileData(AssemblyItem const& item) {
    return const_cast<AssemblyItemCompileData*>(
        static_cast<AssemblyCompileData const&>(*this).getItemCompileData(item));
}

void AssemblyCompileData::build(EquationSystemBuilder& builder) {
    for (unit_manager::UnitExpression const& unit : fAssembly.getUnits()) builder.addUnit(unit);

    BuildErrors shares(getContext());
    // Sharing is finished for all items before the first is built, since readiness below depends
    // on data that may be resolved through another item. If any share fails, the errors are thrown
    // together and nothing is built.
    for (AssemblyItemCompileData* item : fItems)
        if (item) shares.run([&] { item->shareItemData(*this); });
    shares.throwErrors();

    BuildErrors builds(getContext());
    pmu::list<AssemblyItemCompileData*> pending;
    for (AssemblyItemCompileData* item : fItems)
        if (item) pending.push_back(item);
    // Each pass builds one item and then searches again from the front, because a build can
    // resolve shared data that an earlier item waits for. With A waiting for B in the list A, B,
    // C, the first pass takes B and the second takes A. When no item is ready, the front one is
    // taken anyway, so the loop ends after as many passes as there are items.
    while (!pending.empty()) {
        auto next = pending.begin();
        for (auto i = pending.begin(); i != pending.end(); ++i) {
            if ((*i)->isReadyToBuild()) {
                next = i;
                break;
            }
        }
        AssemblyItemCompileData* item = *next;
        pending.erase(next);
        // A build exception is kept and the remaining items are still tried, so one run reports as
        // many errors as it can. An item already built through a signal returns at once here.
        builds.run([&] { item->buildEquations(*this, builder); });
    }
    builds.throwErrors();
}

void AssemblyCompileData::resolveData() {
    BuildErrors resolves(getContext());
    for (AssemblyItemCompileData* item : fItems)
        if (item) resolves.run([&] { item->resolveItemData(); });
    resolves.throwErrors();
}

AssemblyItemCompileData::~AssemblyItemCompileData() = default;

void AssemblyItemCompileData::buildEquations(AssemblyCompileData& compileData,
                                             EquationSystemBuilder& builder) {
    // Items are built both by the assembly's loop and on demand by signals. The flag is set before
    // the work starts and is not reset on failure, so a repeated or recursive call does nothing
    // and a failed item is not tried, or reported, twice.
    if (fBuildStarted) return;
    ObjectDescriptor* object = getAssemblyItem().getObject();
    CurrentObjectManager current = builder.pushObject(object);
    fBuildStarted = true;
    BuildEquationsFunctor functor(*this, compileData, builder);
    runTagged(getContext(), functor, object);
    // Reached only when the build did not throw. Started but not built therefore means failed or
    // still in progress, which signals use to leave a port out.
    fBuilt = true;
}

void AssemblyItemCompileData::shareItemData(AssemblyCompileData& compileData) {
    ShareDataFunctor functor(*this, compileData);
    runTagged(getContext(), functor, getAssemblyItem().getObject());
}

void AssemblyItemCompileData::resolveItemData() {
    ResolveDataFunctor functor(*this);
    runTagged(getContext(), functor, getAssemblyItem().getObject());
}

ElementEquationGroupInfo::~ElementEquationGroupInfo() = default;

ElementEquationGroupInfo* ElementEquationGroupInfo::create(ElementCompileData& compileData) {
    return gElementInfoFactory.create("an element equation-group info factory is registered",
                                      __FILE__, __LINE__, compileData);
}

bool ElementEquationGroupInfo::registerFactory(Factory factory) {
    // An earlier factory is kept, and the result only says that some factory is present. It is
    // true even if the one passed in was not taken.
    gElementInfoFactory.keepFirst(factory);
    return gElementInfoFactory.get() != nullptr;
}

AssemblyItem const* ElementEquationGroupInfo::getAssemblyItem() const { return &getElement(); }

ElementCompileData::ElementCompileData(Element const& element)
    : AssemblyItemCompileData(element.getContext()),
      fElement(element),
      fInnerAssembly(nullptr),
      fInterfaceItems(0),
      fInnerCompileData(nullptr),
      fInfo(nullptr),
      fManager(nullptr) {
    // Held by a local owner while the info is made, since a throw there would skip the destructor
    // and leak the manager. The info factory receives this object while fManager is still null, so
    // it may keep the reference but must not ask for parameter values yet.
    Owned<SchemaCompileDataManager> manager(element.getSchemaDataManager().createCompileData());
    fInfo = ElementEquationGroupInfo::create(*this);
    fManager = manager.release();
}

ElementCompileData::~ElementCompileData() {
    Base::destroy(fInnerCompileData);
    delete fInfo;
    Base::destroy(fManager);
}

AssemblyItem const& ElementCompileData::getAssemblyItem() const { return fElement; }

void ElementCompileData::shareData(AssemblyCompileData&) {
    // Only an element that propagates data ties its terminals together; for the others this step
    // does nothing.
    if (fElement.getDataPropagation() != DataPropagation::PROPAGATES) return;
    class TerminalVisitor : public SchemaItemVisitor<Terminal> {
    public:
        explicit TerminalVisitor(SchemaCompileDataManager& manager) : fManager(manager) {}
        using SchemaItemVisitor<Terminal>::visit;
        void visit(Terminal* terminal) override {
            auto* data = dynamic_cast<TerminalCompileData*>(fManager.getCompileData(*terminal));
            DomainSchema const* domain = terminal->getDomain();
            if (!data || !domain) return;
            // Compares the terminal with those visited before it and joins the data of each
            // equivalent domain. Three terminals with equivalent domains give 0, 1 and 2 shares,
            // three in all. The terminal is appended after the loop, so it is not shared with
            // itself. Terminals without a domain take no part.
            for (auto const& seen : fSeen)
                if (seen.first->isEquivalent(*domain)) data->share(*seen.second);
            fSeen.emplace_back(domain, data);
        }

    private:
        SchemaCompileDataManager& fManager;
        pmu::vector<std::pair<DomainSchema const*, TerminalCompileData*>> fSeen;
    };
    TerminalVisitor terminals(*fManager);
    fElement.getSchemaManager().visit(terminals);
}

bool ElementCompileData::isReadyToBuild() const {
    // A source element waits for nothing, as it has to supply data itself. Any other element is
    // ready once all its schema items are resolved.
    return fElement.getDataPropagation() == DataPropagation::SOURCE || fManager->isResolved();
}

void ElementCompileData::build(AssemblyCompileData& compileData, EquationSystemBuilder& builder) {
    bool source = fElement.getDataPropagation() == DataPropagation::SOURCE;
    // A non-source element settles its data before anything is built from them. For a source this
    // is left out, because its own builder gets the chance to supply them in setup, and the check
    // below follows that.
    if (!source) fManager->resolveData();
    CurrentScopeManager scope = builder.enterScope(fElement.getName());
    fManager->build(compileData, builder);
    Owned<ElementBuilder> elementBuilder(fElement.createBuilder(*this, builder));
    elementBuilder->setup();
    if (source && !fManager->isResolved())
        getContext().error("network_engine:elementcompiledata:SourceElementUnresolved", "", "", "",
                           "");
    // Tested after setup, so an inner assembly attached during setup is built as well. Its compile
    // data get the enclosing ones as parent, and it is built within this element's scope. The
    // element's own equations come last, when the inner variables exist.
    if (fInnerAssembly) {
        fInnerCompileData = fInnerAssembly->createCompileData(&compileData);
        fInnerCompileData->build(builder);
    }
    elementBuilder->addEquations();
}

void ElementCompileData::resolveData() {
    fManager->resolveData();
    // Null until the build has reached the inner assembly, so resolving an element without one, or
    // one whose build stopped earlier, covers only its own items.
    if (fInnerCompileData) fInnerCompileData->resolveData();
}

void ElementCompileData::setInnerAssembly(Assembly* assembly) {
    // The first assembly stays; a null or a later one is ignored without an error, and no
    // auxiliary data are attached for it.
    if (!assembly || fInnerAssembly) return;
    fInnerAssembly = assembly;
    // The items present at this moment count as the interface, so the assembly must be handed over
    // after its interface items are made and before any others. With 4 items now, hasInnerItems is
    // false at 4 and true from 5 on.
    fInterfaceItems = assembly->getNumItems();
    attachGenericAuxilliaryData(new GenericAuxilliaryData<Assembly>(assembly));
}

bool ElementCompileData::hasInnerItems() const {
    return fInnerAssembly && fInnerAssembly->getNumItems() > fInterfaceItems;
}

void ElementCompileData::addParameterValue(pmu::string const& name,
                                           data_manager::Value const& value) {
    // A name that is already there keeps its first value, since emplace does not overwrite.
    fParameters.emplace(name, value);
}

data_manager::Value const* ElementCompileData::getParameterValue(pmu::string const& name) const {
    // Added values take precedence over a schema parameter of the same name. Null comes back when
    // the name is neither an added value nor a parameter of the schema.
    auto added = fParameters.find(name);
    if (added != fParameters.end()) return &added->second;
    auto const* parameter =
        dynamic_cast<Parameter const*>(fElement.getSchemaManager().findItem(name));
    if (!parameter) return nullptr;
    auto const* data =
        dynamic_cast<ParameterCompileData const*>(fManager->getCompileData(*parameter));
    return data ? &data->getValue() : nullptr;
}

void ElementCompileData::visitParameters(ParameterVisitor& visitor) const {
    class Parameters : public SchemaItemVisitor<Parameter> {
    public:
        explicit Parameters(ParameterVisitor& visitor) : fVisitor(visitor) {}
        using SchemaItemVisitor<Parameter>::visit;
        void visit(Parameter* parameter) override {
            fVisitor.visit(parameter->getName(), parameter->getDataTypeRec());
        }

    private:
        ParameterVisitor& fVisitor;
    };
    Parameters parameters(visitor);
    fElement.getSchemaManager().visit(parameters);
    // Added values have no schema item to take a type from, so one is put together from the
    // value's data type, dimension and unit. A name that is both a schema parameter and an added
    // value is reported twice.
    for (auto const& entry : fParameters) {
        data_manager::Value const& value = entry.second;
        data_manager::DataTypeRec type(getContext().getDataManagerContext(), value.getDataType(),
                                       value.getDimension(), value.getUnit());
        visitor.visit(entry.first, type);
    }
}

void ElementCompileData::visitVariables(VariableVisitor& visitor,
                                        SolverVariablePath const& path) const {
    // The inner assembly gets the same path, so its variables are listed beside the element's own
    // and not one level deeper.
    fManager->visitVariables(visitor, path);
    if (fInnerAssembly && fInnerCompileData)
        fInnerAssembly->visitVariables(*fInnerCompileData, visitor, path);
}

SolverVariable* ElementCompileData::lookupSolverVariable(PathIterator begin, PathIterator end,
                                                         unsigned long depth) const {
    // The element's own items hide inner ones of the same name. The depth matters only for the
    // superclass view of the schema and is not passed to the inner assembly.
    if (SolverVariable* own = fManager->lookupSolverVariable(begin, end, depth)) return own;
    if (fInnerAssembly && fInnerCompileData)
        return fInnerAssembly->lookupSolverVariable(*fInnerCompileData, begin, end);
    return nullptr;
}

SignalEquationGroupInfo::~SignalEquationGroupInfo() = default;

AssemblyItem const* SignalEquationGroupInfo::getAssemblyItem() const { return &fSignal; }

NodeEquationInfo::~NodeEquationInfo() = default;

AssemblyItem const* NodeEquationInfo::getAssemblyItem() const { return &fNode; }

SignalCompileData::SignalCompileData(SignalData const& data)
    : AssemblyItemCompileData(data.getContext()),
      fData(data),
      fVariable(nullptr),
      fInfo(data.getSignal()) {}

SignalCompileData::~SignalCompileData() = default;

AssemblyItem const& SignalCompileData::getAssemblyItem() const { return fData.getSignal(); }

void SignalCompileData::build(AssemblyCompileData& compileData, EquationSystemBuilder& builder) {
    // Set before the ports are joined, since every equation below refers to it. When it is null
    // the connected elements are still built, but nothing is equated.
    fVariable = fData.getSignal().setupVariable(compileData, builder);
    // Each port's element is built first; the port of an element whose build failed is left
    // out, so that one failure does not cause others.
    auto join = [&](Element const* element, SchemaData const& port) {
        ElementCompileData* owner = element ? element->getCompileData(compileData) : nullptr;
        if (!owner) return;
        owner->buildEquations(compileData, builder);
        if (!owner->isBuilt() || !fVariable) return;
        if (SolverVariable* variable = portVariable(port.getCompileData(compileData)))
            builder.equate(*variable, *fVariable, &fInfo, EquationFlags::SIGNAL, 1.0);
    };
    // A signal with a source and two destinations yields up to three equations, each setting one
    // port's variable equal to the signal's. The source's element is tried first, then the
    // destinations in connection order.
    if (OutputData* source = fData.getSource()) join(source->getElement(), *source);
    for (InputData* destination : fData.getDestinations())
        join(destination->getElement(), *destination);
}

}  // namespace network_engine
