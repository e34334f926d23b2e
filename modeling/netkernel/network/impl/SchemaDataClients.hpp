// The four owners of schema data: elements, interior and interface nodes, and the terminals
// of elements (for the terminal's domain).
#ifndef NETWORK_ENGINE_SCHEMADATACLIENTS_HPP
#define NETWORK_ENGINE_SCHEMADATACLIENTS_HPP

#include "netkernel/network/Node.hpp"
#include "netkernel/network/SchemaData.hpp"

namespace network_engine {

class Element;
class SchemaManagerImpl;
class TerminalData;

class ElementSchemaDataManagerClient : public SchemaDataManagerClient {
public:
    explicit ElementSchemaDataManagerClient(Element const& element);
    ~ElementSchemaDataManagerClient() override;
    SchemaManager const& getSchemaManager() const override;
    SchemaCompileDataManager* getCompileDataManager(
        AssemblyCompileData const& compileData) const override;
    bool useParameterDefaults() const override { return true; }
    AssemblyItem* getOwner() const override;

private:
    Element const& fElement;
};

// What the clients of interior and interface nodes share.
template <class NodeT>
class NodeSchemaDataManagerClient : public SchemaDataManagerClient {
public:
    explicit NodeSchemaDataManagerClient(NodeT const& node)
        : SchemaDataManagerClient(node.getContext()), fNode(node) {}
    // The node's own domain compile data in the compilation.
    SchemaCompileDataManager* getCompileDataManager(
        AssemblyCompileData const& compileData) const override {
        return const_cast<SchemaCompileDataManager*>(
            fNode.getSchemaCompileDataManager(compileData));
    }
    bool useParameterDefaults() const override { return false; }
    AssemblyItem* getOwner() const override { return const_cast<NodeT*>(&fNode); }

protected:
    NodeT const& fNode;
};

class InteriorNodeSchemaDataManagerClient : public NodeSchemaDataManagerClient<InteriorNode> {
public:
    using NodeSchemaDataManagerClient::NodeSchemaDataManagerClient;
    ~InteriorNodeSchemaDataManagerClient() override;
    SchemaManager const& getSchemaManager() const override;
};

// The schema is that of the terminal's domain data.
class InterfaceNodeSchemaDataManagerClient : public NodeSchemaDataManagerClient<InterfaceNode> {
public:
    using NodeSchemaDataManagerClient::NodeSchemaDataManagerClient;
    ~InterfaceNodeSchemaDataManagerClient() override;
    SchemaManager const& getSchemaManager() const override;
};

// A terminal without a domain instantiates an empty schema.
class TerminalDataManagerClient : public SchemaDataManagerClient {
public:
    explicit TerminalDataManagerClient(TerminalData const& terminal);
    ~TerminalDataManagerClient() override;
    SchemaManager const& getSchemaManager() const override;
    // The domain compile data of the terminal in the compilation.
    SchemaCompileDataManager* getCompileDataManager(
        AssemblyCompileData const& compileData) const override;
    bool useParameterDefaults() const override { return false; }
    // Domain data have no assembly item: an assertion, and null.
    AssemblyItem* getOwner() const override;

private:
    TerminalData const& fTerminal;
    SchemaManagerImpl* fEmpty;  // owned, for a terminal without a domain
};

}  // namespace network_engine

#endif
