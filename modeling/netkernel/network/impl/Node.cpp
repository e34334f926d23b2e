// The three node kinds with their creators, and the terminal lists of nodes.
#include "netkernel/network/Node.hpp"

#include <algorithm>

#include "coreutil/Hasher.hpp"
#include "netkernel/foundation/Context.hpp"
#include "netkernel/network/Element.hpp"
#include "netkernel/network/ItemData.hpp"
#include "netkernel/network/impl/Owned.hpp"
#include "netkernel/network/impl/SchemaDataClients.hpp"
#include "netkernel/schema/Schemas.hpp"

namespace network_engine {

namespace {

// The node's domain compile data in a compilation, through its compile data there.
template <class CompileData>
SchemaCompileDataManager* domainDataOf(AssemblyItem const& node, AssemblyCompileData const& data) {
    // The result is null both when the compilation has no data for the node and when the data are
    // of another type. The constness removed below lets one function serve both overloads of
    // getSchemaCompileDataManager; the const one adds it again on return.
    auto* compileData = dynamic_cast<CompileData const*>(data.getItemCompileData(node));
    return compileData
               ? const_cast<SchemaCompileDataManager*>(&compileData->getSchemaCompileDataManager())
               : nullptr;
}

// Interior nodes return their domain by reference, interface nodes by a pointer that may be null.
// These two overloads let the shared template treat both as pointers.
DomainSchema const* domainOf(DomainSchema const& domain) { return &domain; }
DomainSchema const* domainOf(DomainSchema const* domain) { return domain; }

// What interior and interface nodes share: a domain data set of their own, made from a client
// that the data manager owns.
template <class Interface, class Client, class CompileData>
class DomainNodeImpl : public Interface {
public:
    // The data stay null here because the derived part, which answers getDomain, is not
    // constructed yet. makeData has to be called before the node is used.
    DomainNodeImpl(Assembly& assembly, pmu::string const& name)
        : Interface(assembly, name), fNodeData(nullptr), fData(nullptr) {}
    ~DomainNodeImpl() override {
        Base::destroy(fNodeData);
        Base::destroy(fData);
    }

    // The rest of the construction, once the node can answer its client.
    void makeData() {
        // Owned keeps the client until it is attached to the data manager. From then on the
        // manager owns it, so the client lives as long as the data made from it.
        Owned<SchemaDataManagerClient> client(new Client(*this));
        fData = SchemaDataManager::create(*client);
        fData->attachGenericAuxilliaryData(
            new GenericAuxilliaryData<SchemaDataManagerClient>(client.release()));
        fNodeData = new NodeData(*this);
    }

    AssemblyItemCompileData* buildCompileData() const override {
        Owned<SchemaCompileDataManager> domain(fData->createCompileData());
        // The domain data are released only after the constructor has returned. If it throws,
        // Owned still destroys them; once it succeeds, they belong to the compile data.
        auto* compileData = new CompileData(*this, domain.get());
        domain.release();
        return compileData;
    }
    NodeData& getNodeData() override { return *fNodeData; }
    NodeData const& getNodeData() const override { return *fNodeData; }
    // The library path of the domain, then the node's domain data.
    void localHashNode(pmu::Hasher& hasher) const override {
        DomainSchema const* domain = domainOf(this->getDomain());
        // A node without a domain adds an empty path, so a value goes into the hash at this
        // position in either case.
        hasher.addValue(domain ? domain->getPath() : pmu::string());
        fData->hash(hasher);
    }
    SchemaDataManager const& getSchemaDataManager() const override { return *fData; }
    SchemaDataManager& getSchemaDataManager() override { return *fData; }
    SchemaCompileDataManager* getSchemaCompileDataManager(
        AssemblyCompileData& compileData) const override {
        return domainDataOf<CompileData>(*this, compileData);
    }
    SchemaCompileDataManager const* getSchemaCompileDataManager(
        AssemblyCompileData const& compileData) const override {
        return domainDataOf<CompileData>(*this, compileData);
    }
    // Equivalent domains are those of the same library path.
    bool acceptsTerminal(Terminal const& terminal) const override {
        DomainSchema const* domain = domainOf(this->getDomain());
        DomainSchema const* other = terminal.getDomain();
        // If the node or the terminal has no domain, the terminal is refused, which
        // NodeData::addTerminal then reports as an invalid connection.
        return domain && other && other->isEquivalent(*domain);
    }

private:
    NodeData* fNodeData;       // owned
    SchemaDataManager* fData;  // owned; owns the client
};

class InteriorNodeImpl : public DomainNodeImpl<InteriorNode, InteriorNodeSchemaDataManagerClient,
                                               InteriorNodeCompileData> {
public:
    InteriorNodeImpl(Assembly& assembly, pmu::string const& name, DomainSchema const& domain)
        : DomainNodeImpl(assembly, name),
          fDomain(static_cast<DomainSchema const*>(domain.getGeneralReference())) {}
    ~InteriorNodeImpl() override { fDomain->releaseReference(); }

    DomainSchema const& getDomain() const override { return *fDomain; }
    SchemaCompileDataManager const* getVariableManager(
        AssemblyCompileData const& compileData) const override {
        // Returning the domain data makes the node's variables visible to
        // Node::lookupSolverVariable and Node::visitVariables.
        return getSchemaCompileDataManager(compileData);
    }

private:
    DomainSchema const* fDomain;  // one reference held
};

class InterfaceNodeImpl : public DomainNodeImpl<InterfaceNode, InterfaceNodeSchemaDataManagerClient,
                                                InterfaceNodeCompileData> {
public:
    // The terminal is held by reference and not owned, so it must outlive the node.
    InterfaceNodeImpl(Assembly& assembly, pmu::string const& name, TerminalData& terminal)
        : DomainNodeImpl(assembly, name), fTerminal(terminal) {}

    TerminalData& getTerminalData() const override { return fTerminal; }
    // The domain is not stored but asked from the terminal's schema item, and it may be null.
    DomainSchema const* getDomain() const override { return fTerminal.getItem().getDomain(); }
    SchemaCompileDataManager const* getVariableManager(AssemblyCompileData const&) const override {
        // Null keeps an interface node's variables out of lookups and visits by name.
        return nullptr;
    }

private:
    TerminalData& fTerminal;
};

// The kinds' creators; the argument of the kind (Network.hpp) is known to be set.
AssemblyItem* makeInteriorNode(Assembly& assembly, pmu::string const& name, void const* argument) {
    // A cast from a void pointer adjusts nothing, so the argument must have been passed as a
    // pointer to exactly DomainSchema. A null argument makes no node, and addItem hands that null
    // on.
    auto const* domain = static_cast<DomainSchema const*>(argument);
    if (!domain) return nullptr;
    // The node is complete only after makeData; if that throws, Owned destroys the half-made node.
    Owned<InteriorNodeImpl> node(new InteriorNodeImpl(assembly, name, *domain));
    node->makeData();
    return node.release();
}

AssemblyItem* makeInterfaceNode(Assembly& assembly, pmu::string const& name, void const* argument) {
    // The creator's signature carries a const pointer, but the node needs to hand out a modifiable
    // terminal, hence the const_cast. The argument must point to exactly a TerminalData.
    auto* terminal = const_cast<TerminalData*>(static_cast<TerminalData const*>(argument));
    if (!terminal) return nullptr;
    Owned<InterfaceNodeImpl> node(new InterfaceNodeImpl(assembly, name, *terminal));
    node->makeData();
    return node.release();
}

// Registration happens while these constants are initialised; addItem later finds the creator by
// its kind. AssemblyItemFactory::get makes the factory on first use, so the order among source
// files does not matter.
bool const gInteriorNodeRegistered = AssemblyItemFactory::get()->registerCreator(
    AssemblyItemTypeId::INTERIOR_NODE, &makeInteriorNode);
bool const gInterfaceNodeRegistered = AssemblyItemFactory::get()->registerCreator(
    AssemblyItemTypeId::INTERFACE_NODE, &makeInterfaceNode);

// Byte-wise, as unsigned characters, a prefix first.
bool byNames(TerminalData const* a, TerminalData const* b) {
    Element const* ea = a->getElement();
    Element const* eb = b->getElement();
    // Terminals without an element compare with an empty element name. The local string exists so
    // that the references below have something to refer to.
    pmu::string const none;
    pmu::string const& na = ea ? ea->getName() : none;
    pmu::string const& nb = eb ? eb->getName() : none;
    // The element's name decides first and the terminal's name only between equals: R1's "p" comes
    // before R2's "n", but after R1's "n".
    if (na != nb) return na < nb;
    return a->getItem().getName() < b->getItem().getName();
}

}  // namespace

Node::~Node() = default;

SolverVariable* Node::lookupSolverVariable(AssemblyCompileData const& compileData,
                                           PathIterator begin, PathIterator end) const {
    // Node kinds that return no manager report every name as not found.
    SchemaCompileDataManager const* manager = getVariableManager(compileData);
    return manager ? manager->lookupSolverVariable(begin, end, 0) : nullptr;
}

void Node::visitVariables(AssemblyCompileData const& compileData, VariableVisitor& visitor,
                          SolverVariablePath const& path) const {
    if (SchemaCompileDataManager const* manager = getVariableManager(compileData)) {
        // The prefix is copied and extended by the node's name, so the caller's path is unchanged
        // for the next item. Under an empty path, variables of node "n1" are reported below "n1".
        SolverVariablePath below(path);
        below.push_back(getName());
        manager->visitVariables(visitor, below);
    }
}

void Node::localHash(pmu::Hasher& hasher) const {
    // The connected terminals go in first, then what the node kind adds, such as the domain for
    // interior and interface nodes.
    getNodeData().hash(hasher);
    localHashNode(hasher);
}

unsigned long Node::getNumTerminals() const { return getNodeData().getTerminals().size(); }

TerminalData* Node::getTerminal(unsigned long index) const {
    pmu::vector<TerminalData*> const& terminals = getNodeData().getTerminals();
    // An index past the end gives null. Indices follow the order of connection.
    return index < terminals.size() ? terminals[index] : nullptr;
}

void Node::connect(TerminalData& terminal) {
    // addTerminal has to run before setNode: it rejects a terminal that already has a node, so the
    // reverse order would make every connection an error.
    getNodeData().addTerminal(terminal);
    terminal.setNode(*this);
}

NodeData::NodeData(Node const& node) : Base(node.getContext()), fNode(node), fInfo(node) {}

NodeData::~NodeData() = default;

void NodeData::addTerminal(TerminalData& terminal) {
    // A terminal at two nodes, or twice at one, would join its variables twice.
    if (!fNode.acceptsTerminal(terminal.getItem()) || terminal.getNode())
        getContext().error("network_engine:assembly:InvalidNodeConnection", "", "", "", "");
    // Only the pointer is kept; the terminal stays with its owner and must live as long as it is
    // listed here.
    fTerminals.push_back(&terminal);
}

void NodeData::hash(pmu::Hasher& hasher) const {
    // A sorted copy makes the hash independent of the order in which terminals were connected,
    // while fTerminals keeps the order that getTerminal's indices refer to.
    pmu::vector<TerminalData*> sorted(fTerminals);
    std::stable_sort(sorted.begin(), sorted.end(), &byNames);
    for (TerminalData const* terminal : sorted) {
        Element const* element = terminal->getElement();
        // Both names are added, as the terminal's name alone would not tell apart the same
        // terminal of two elements.
        hasher.addValue(element ? element->getName() : pmu::string());
        hasher.addValue(terminal->getItem().getName());
    }
}

InteriorNode::~InteriorNode() = default;

InterfaceNode::~InterfaceNode() = default;

// The name comes from the context and not from the caller, so in one context the reference node
// has the same name in each assembly.
ReferenceNode::ReferenceNode(Assembly& assembly)
    : Node(assembly, assembly.getContext().getReferenceNodeName()), fData(nullptr) {
    fData = new NodeData(*this);
}

ReferenceNode::~ReferenceNode() { Base::destroy(fData); }

AssemblyItemCompileData* ReferenceNode::buildCompileData() const {
    // A reference node has no domain data set, so its compile data are made from the node alone.
    return new ReferenceNodeCompileData(*this);
}

}  // namespace network_engine
