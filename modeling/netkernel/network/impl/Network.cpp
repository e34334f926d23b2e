// Networks, assemblies and the common part of their items.
#include "coreutil/Hasher.hpp"
#include "netkernel/foundation/Context.hpp"
#include "netkernel/foundation/ObjectDescriptor.hpp"
#include "netkernel/network/BuildException.hpp"
#include "netkernel/network/CompileData.hpp"
#include "netkernel/network/Element.hpp"
#include "netkernel/network/ItemData.hpp"
#include "netkernel/network/Node.hpp"
#include "netkernel/network/Signal.hpp"
#include "netkernel/network/impl/AssemblyImpl.hpp"
#include "netkernel/network/impl/Owned.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "netkernel/system/impl/EquationSystemBuilderImpl.hpp"

namespace network_engine {

namespace {

// Holds one reference on a network for the equation system built from it.
class NetworkManager : public pmu::AllocatorBase {
public:
    // getReference raises the network's count, and the destructor gives that reference back, which
    // deletes the network if it was the last. Copying is disabled because a copy would give the
    // same reference back twice.
    explicit NetworkManager(Network const& network) : fNetwork(network.getReference()) {}
    ~NetworkManager() { Network::destroy(fNetwork); }
    NetworkManager(NetworkManager const&) = delete;
    NetworkManager& operator=(NetworkManager const&) = delete;

private:
    Network* fNetwork;
};

// This and objectOf are passed by address to the equation system builder in NetworkImpl::build,
// which gets from them the path and the object of an item.
pmu::string pathOf(AssemblyItem const* item) { return item->getPath(); }

ObjectDescriptor* objectOf(AssemblyItem const* item) { return item->getObject(); }

// Lets Assembly::hash feed the items into one hasher, in the order of the assembly's visit.
class HashAssemblyVisitor : public Assembly::GenericVisitor {
public:
    explicit HashAssemblyVisitor(pmu::Hasher& hasher) : fHasher(hasher) {}
    void visit(AssemblyItem const& item) override { item.hash(fHasher); }

private:
    pmu::Hasher& fHasher;
};

Network* makeNetwork(Context const& context, pmu::string const& name) {
    return new NetworkImpl(context, name);
}

// Initialising this constant registers the creator with Context; the value itself is not read.
bool const gNetworkFactoryRegistered = Context::registerNetworkFactory(&makeNetwork);

}  // namespace

// The id stays at ~0ul, which is no valid index, until AssemblyImpl::append assigns one. The
// private flag is likewise set after construction, by addItem.
AssemblyItem::AssemblyItem(Assembly& assembly, pmu::string const& name)
    : Base(assembly.getContext()),
      fId(~0ul),
      fAssembly(assembly),
      fName(name),
      fObject(nullptr),
      fPrivate(false) {}

AssemblyItem::~AssemblyItem() {
    if (fObject) fObject->releaseReference();
}

// In a network "Net" the item "R1" has the path "Net.R1". In an element's inner assembly the first
// part is the element's path, so the paths nest.
pmu::string AssemblyItem::getPath() const { return fAssembly.getPath() + "." + fName; }

void AssemblyItem::setObject(ObjectDescriptor* object) {
    // The new reference first, so that setting the descriptor held already keeps it alive.
    ObjectDescriptor* kept = object ? object->getGenericReference() : nullptr;
    // The old descriptor is released only after the new one is referenced. Passing null just drops
    // the old one.
    if (fObject) fObject->releaseReference();
    fObject = kept;
}

ObjectDescriptor* AssemblyItem::getObject() const {
    // The fallback goes to the assembly and from there to its configuration, which for an inner
    // assembly answers with the element's object.
    return fObject ? fObject : fAssembly.getObject();
}

// Type and name go in before the item's own content, so items of equal content but different kind
// or name feed different values to the hasher.
void AssemblyItem::hash(pmu::Hasher& hasher) const {
    hasher.addValue(static_cast<int>(getItemType()));
    hasher.addValue(fName);
    localHash(hasher);
}

AssemblyItemFactory* AssemblyItemFactory::get() {
    // A static inside the function is made on first use, so registrations that run while other
    // source files are initialised find the factory whatever their order. It is not deleted, so it
    // also stays usable during shutdown.
    static AssemblyItemFactory* instance = new AssemblyItemFactory;
    return instance;
}

AssemblyConfiguration::~AssemblyConfiguration() = default;

Assembly::GenericVisitor::~GenericVisitor() = default;

Assembly::~Assembly() = default;

// A connection without a node goes to the reference node, which every AssemblyImpl creates in its
// constructor.
void Assembly::connect(TerminalData& terminal) { connect(terminal, getReferenceNode()); }

pmu::string Assembly::getPath() const { return getConfiguration().getPath(); }

ObjectDescriptor* Assembly::getObject() const { return getConfiguration().getObject(); }

void Assembly::hash(pmu::Hasher& hasher) const {
    HashAssemblyVisitor visitor(hasher);
    visit(visitor);
}

void Assembly::visitVariables(AssemblyCompileData const& compileData, VariableVisitor& visitor,
                              SolverVariablePath const& path) const {
    // Goes by id, that is in the order the items were added, and leaves out private items.
    for (unsigned long id = 0; id < getNumItems(); ++id) {
        AssemblyItem const* item = getItem(id);
        if (!item->isPrivate()) item->visitVariables(compileData, visitor, path);
    }
}

SolverVariable* Assembly::lookupSolverVariable(AssemblyCompileData const& compileData,
                                               PathIterator begin, PathIterator end) const {
    if (begin == end) return nullptr;
    // The first component picks the item and the rest is left to that item: for "R1.v" this finds
    // "R1" and passes on "v". A private item gives the same null result as an unknown name.
    AssemblyItem const* item = findItem(*begin);
    if (!item || item->isPrivate()) return nullptr;
    return item->lookupSolverVariable(compileData, begin + 1, end);
}

AssemblyImpl::AssemblyImpl(AssemblyConfiguration const& configuration)
    : Assembly(configuration.getContext()),
      fConfiguration(configuration),
      fReferenceNode(~0ul),
      fPrivateKinds{} {
    // The reference node is appended directly, without the factory, and as the first item gets id
    // 0. Its name is thereby taken, so addItem reports any other item that asks for it.
    append(new ReferenceNode(*this));
    fReferenceNode = 0;
}

AssemblyImpl::~AssemblyImpl() {
    // The keys of fNames point at names inside these items, so the map must not be searched once
    // this loop has begun.
    for (AssemblyItem* item : fItems) Base::destroy(item);
}

AssemblyItem* AssemblyImpl::getItem(unsigned long id) {
    return id < fItems.size() ? fItems[id] : nullptr;
}

AssemblyItem const* AssemblyImpl::getItem(unsigned long id) const {
    return id < fItems.size() ? fItems[id] : nullptr;
}

// The cast holds because fReferenceNode is set only by the constructor, to the node it has just
// appended.
Node& AssemblyImpl::getReferenceNode() { return static_cast<Node&>(*fItems[fReferenceNode]); }

AssemblyItem* AssemblyImpl::findItem(pmu::string const& name) {
    // The map's keys are pointers to strings. The address of the caller's string is passed in, so
    // the map has to compare the strings and not the addresses.
    auto found = fNames.find(&name);
    return found == fNames.end() ? nullptr : fItems[found->second];
}

AssemblyItem const* AssemblyImpl::findItem(pmu::string const& name) const {
    auto found = fNames.find(&name);
    return found == fNames.end() ? nullptr : fItems[found->second];
}

AssemblyCompileData* AssemblyImpl::createCompileData(AssemblyCompileData* parent) const {
    return new AssemblyCompileData(*this, parent);
}

void AssemblyImpl::visit(GenericVisitor& visitor) const {
    // Walks the names and not fItems, so the hash sees the items in the map's order instead of by
    // id.
    for (auto const& entry : fNames) visitor.visit(*fItems[entry.second]);
}

void AssemblyImpl::checkSameAssembly(AssemblyItem const* owner, AssemblyItem const& other) const {
    // A terminal, input or output without an element has no owner and is reported in the same way
    // as one from another assembly.
    if (!owner || &owner->getAssembly() != this || &other.getAssembly() != this)
        getContext().error("network_engine:assembly:MixedAssembliesInConnection", "", "", "", "");
}

void AssemblyImpl::connect(TerminalData& terminal, Node& node) {
    checkSameAssembly(terminal.getElement(), node);
    node.connect(terminal);
}

void AssemblyImpl::connect(InputData& input, Signal& signal) {
    checkSameAssembly(input.getElement(), signal);
    signal.connect(input);
}

void AssemblyImpl::connect(OutputData& output, Signal& signal) {
    checkSameAssembly(output.getElement(), signal);
    signal.connect(output);
}

AssemblyItem* AssemblyImpl::addItem(int kind, pmu::string const& name, void const* argument) {
    // The name is checked before anything is created, because append would point an existing name
    // at the new item and hide the old one from findItem.
    if (findItem(name))
        getContext().error("network_engine:assembly:AssemblyNameReused", "", "", "", "");
    AssemblyItem* item = AssemblyItemFactory::get()->create(kind, *this, name, argument);
    // When the creator returns null, the assembly is left unchanged and the caller gets the null.
    if (!item) return nullptr;
    append(item);
    // The flag is copied into the item now, so a later setKindPrivate affects only items added
    // after it.
    item->setPrivate(fPrivateKinds[kind]);
    return item;
}

void AssemblyImpl::append(AssemblyItem* item) {
    // The id is the index the item is about to get in fItems; getItem and the map from names to
    // ids depend on the two being equal.
    item->setId(fItems.size());
    fItems.push_back(item);
    // The key is the address of the item's own name, so that string must stay in place and
    // unchanged while the item is in the map.
    fNames[&item->getName()] = item->getId();
}

void AssemblyImpl::setKindPrivate(int kind) {
    // Kinds outside the array are ignored.
    if (kind >= 0 && kind < AssemblyItemTypeId::NUM_PRIVATE_KINDS) fPrivateKinds[kind] = true;
}

void AssemblyImpl::addUnit(unit_manager::UnitExpression const& unit) { fUnits.push_back(unit); }

NetworkAssemblyConfiguration::~NetworkAssemblyConfiguration() = default;

SolverVariable* NetworkAssemblyConfiguration::setupInputVariable(AssemblyCompileData&,
                                                                 EquationSystemBuilder& builder,
                                                                 InputSignal const& signal) const {
    // Inputs become U variables and outputs, below, X variables marked as system outputs. Both
    // take the signal's name and the dimension and unit of its data type.
    SolverVariableBuilder variable(builder, SolverVariableId::U, signal.getName());
    variable.setDimension(signal.getDataType().getDimension());
    variable.setUnit(signal.getDataType().getUnit());
    return variable.build();
}

SolverVariable* NetworkAssemblyConfiguration::setupOutputVariable(
    AssemblyCompileData&, EquationSystemBuilder& builder, OutputSignal const& signal) const {
    SolverVariableBuilder variable(builder, SolverVariableId::X, signal.getName());
    variable.setDimension(signal.getDataType().getDimension());
    variable.setUnit(signal.getDataType().getUnit());
    variable.setSystemOutput(true);
    return variable.build();
}

// The network's name is the root of the paths of its items.
pmu::string NetworkAssemblyConfiguration::getPath() const { return fNetwork.getName(); }

Network::~Network() = default;

Network* Network::getReference() const {
    // The count changes even through a const reference, so that holders of a const network can
    // keep it alive.
    ++fReferenceCount;
    return const_cast<Network*>(this);
}

void Network::destroy(Network* network) {
    // Each getReference needs one matching destroy; the call that brings the count to zero deletes
    // the network. Null is ignored.
    if (network && --network->fReferenceCount == 0) delete network;
}

void Network::hash(pmu::Hasher& hasher) const {
    // The name is part of the hash, so renaming a network changes what is hashed even if its items
    // stay the same.
    hasher.addValue(getName());
    getAssembly().hash(hasher);
}

NetworkImpl::NetworkImpl(Context const& context, pmu::string const& name)
    : Network(context), fName(name), fConfiguration(nullptr), fAssembly(nullptr) {
    // The assembly keeps a reference to the configuration, so the configuration is made first and
    // destroyed last.
    fConfiguration = new NetworkAssemblyConfiguration(*this);
    fAssembly = new AssemblyImpl(*fConfiguration);
}

NetworkImpl::~NetworkImpl() {
    Base::destroy(fAssembly);
    Base::destroy(fConfiguration);
}

EquationSystem* NetworkImpl::build() {
    pmu::MD5Hasher hasher;
    // The digest is taken from the network as it stands when build is called, and the equation
    // system builder receives it along with the network's name.
    hash(hasher);
    pmu::vector<unsigned int> words;
    hasher.hashValue(words);
    // The four state words, each least significant byte first, as MD5 writes its digest.
    unsigned char digest[16] = {};
    for (unsigned long i = 0; i < 4 && i < words.size(); ++i)
        for (unsigned long b = 0; b < 4; ++b)
            digest[4 * i + b] = static_cast<unsigned char>(words[i] >> (8 * b));

    // Held by Owned until the system takes it over, so the compile data are destroyed if a step of
    // the build throws.
    Owned<AssemblyCompileData> compileData(fAssembly->createCompileData(nullptr));
    EquationSystem* system;
    {
        // The unfinished system goes with the builder, before the compile data it refers to.
        Owned<EquationSystemBuilderImpl> builder(
            new EquationSystemBuilderImpl(getContext(), fName, &pathOf, &objectOf, digest));
        // The items' compile data are built and resolved before the builder finishes the system,
        // since the result is made from what these two steps put into the builder.
        compileData->build(*builder);
        compileData->resolveData();
        system = builder->build();
    }
    // Attached in this order, the compile data die before the network they refer to.
    system->attachGenericAuxilliaryData(
        new GenericAuxilliaryData<AssemblyCompileData>(compileData.release()));
    // The manager takes a reference of its own, so the network stays alive as long as the system
    // does, even if the caller gives up its reference earlier.
    system->attachGenericAuxilliaryData(
        new GenericAuxilliaryData<NetworkManager>(new NetworkManager(*this)));
    return system;
}

}  // namespace network_engine
