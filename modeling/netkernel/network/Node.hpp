// Nodes: the assembly items at which conserving terminals of one physical domain meet. An
// interior node is the ordinary connection point, an interface node stands inside an
// element's inner assembly for one terminal of the element, and the reference node that every
// assembly makes accepts terminals of every domain and fixes their across variables to zero.
#ifndef NETWORK_ENGINE_NODE_HPP
#define NETWORK_ENGINE_NODE_HPP

#include "netkernel/network/CompileData.hpp"
#include "netkernel/network/Network.hpp"

namespace network_engine {

class DomainSchema;
class NodeData;
class SchemaCompileDataManager;
class SchemaDataManager;
class Terminal;

class NETKERNEL_EXPORT Node : public AssemblyItem {
public:
    using AssemblyItem::AssemblyItem;
    ~Node() override;

    // The variables of getVariableManager, when there is one.
    SolverVariable* lookupSolverVariable(AssemblyCompileData const& compileData, PathIterator begin,
                                         PathIterator end) const override;
    void visitVariables(AssemblyCompileData const& compileData, VariableVisitor& visitor,
                        SolverVariablePath const& path) const override;
    // The terminals (sorted by element name, then terminal name), then localHashNode.
    void localHash(pmu::Hasher& hasher) const override;

    virtual NodeData& getNodeData() = 0;
    virtual NodeData const& getNodeData() const = 0;
    virtual bool acceptsTerminal(Terminal const& terminal) const = 0;
    virtual void localHashNode(pmu::Hasher& hasher) const = 0;
    // The compile-data manager whose variables the node shows, or null.
    virtual SchemaCompileDataManager const* getVariableManager(
        AssemblyCompileData const& compileData) const = 0;

    unsigned long getNumTerminals() const;
    // The terminal at an index below getNumTerminals.
    TerminalData* getTerminal(unsigned long index) const;
    // Appends the terminal and gives it this node. Refused with
    // "network_engine:assembly:InvalidNodeConnection" for a terminal of another domain or one
    // that has a node already; nothing changes then.
    void connect(TerminalData& terminal);
};

// A node's connection record.
class NETKERNEL_EXPORT NodeData : public Base {
public:
    explicit NodeData(Node const& node);
    ~NodeData() override;

    Node const& getNode() const { return fNode; }
    pmu::vector<TerminalData*> const& getTerminals() const { return fTerminals; }
    EquationGroupInfo const& getEquationGroupInfo() const { return fInfo; }
    // See Node::connect.
    void addTerminal(TerminalData& terminal);
    // The element and terminal names of the terminals in name order, so that the order of
    // connection does not matter.
    void hash(pmu::Hasher& hasher) const;

private:
    Node const& fNode;
    pmu::vector<TerminalData*> fTerminals;  // in connection order
    NodeEquationInfo fInfo;
};

class NETKERNEL_EXPORT InteriorNode : public Node {
public:
    using Node::Node;
    ~InteriorNode() override;
    AssemblyItemTypeId::Type getItemType() const override {
        return AssemblyItemTypeId::INTERIOR_NODE;
    }

    virtual DomainSchema const& getDomain() const = 0;
    virtual SchemaDataManager const& getSchemaDataManager() const = 0;
    virtual SchemaDataManager& getSchemaDataManager() = 0;
    // The node's domain compile data in a compilation of its assembly.
    virtual SchemaCompileDataManager* getSchemaCompileDataManager(
        AssemblyCompileData& compileData) const = 0;
    virtual SchemaCompileDataManager const* getSchemaCompileDataManager(
        AssemblyCompileData const& compileData) const = 0;
};

class NETKERNEL_EXPORT InterfaceNode : public Node {
public:
    using Node::Node;
    ~InterfaceNode() override;
    AssemblyItemTypeId::Type getItemType() const override {
        return AssemblyItemTypeId::INTERFACE_NODE;
    }

    // The terminal of the enclosing element that the node stands for.
    virtual TerminalData& getTerminalData() const = 0;
    // That terminal's domain, or null.
    virtual DomainSchema const* getDomain() const = 0;
    virtual SchemaDataManager const& getSchemaDataManager() const = 0;
    virtual SchemaDataManager& getSchemaDataManager() = 0;
    virtual SchemaCompileDataManager* getSchemaCompileDataManager(
        AssemblyCompileData& compileData) const = 0;
    virtual SchemaCompileDataManager const* getSchemaCompileDataManager(
        AssemblyCompileData const& compileData) const = 0;
};

// Named by the context's reference-node name.
class NETKERNEL_EXPORT ReferenceNode : public Node {
public:
    explicit ReferenceNode(Assembly& assembly);
    ~ReferenceNode() override;

    AssemblyItemTypeId::Type getItemType() const override {
        return AssemblyItemTypeId::REFERENCE_NODE;
    }
    AssemblyItemCompileData* buildCompileData() const override;
    NodeData& getNodeData() override { return *fData; }
    NodeData const& getNodeData() const override { return *fData; }
    bool acceptsTerminal(Terminal const&) const override { return true; }
    void localHashNode(pmu::Hasher&) const override {}
    SchemaCompileDataManager const* getVariableManager(AssemblyCompileData const&) const override {
        return nullptr;
    }

private:
    NodeData* fData;  // owned
};

}  // namespace network_engine

#endif
