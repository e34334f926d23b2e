// The kernel's assemblies and networks.
#ifndef NETWORK_ENGINE_ASSEMBLYIMPL_HPP
#define NETWORK_ENGINE_ASSEMBLYIMPL_HPP

#include "netkernel/network/Network.hpp"

namespace network_engine {

class AssemblyImpl : public Assembly {
public:
    // The configuration is not owned. Makes the reference node as item 0.
    explicit AssemblyImpl(AssemblyConfiguration const& configuration);
    // Destroys the items in id order.
    ~AssemblyImpl() override;

    AssemblyConfiguration const& getConfiguration() const override { return fConfiguration; }
    unsigned long getNumItems() const override { return fItems.size(); }
    AssemblyItem* getItem(unsigned long id) override;
    AssemblyItem const* getItem(unsigned long id) const override;
    Node& getReferenceNode() override;
    AssemblyItem* findItem(pmu::string const& name) override;
    AssemblyItem const* findItem(pmu::string const& name) const override;
    AssemblyCompileData* createCompileData(AssemblyCompileData* parent) const override;
    void visit(GenericVisitor& visitor) const override;
    using Assembly::connect;
    void connect(TerminalData& terminal, Node& node) override;
    void connect(InputData& input, Signal& signal) override;
    void connect(OutputData& output, Signal& signal) override;
    AssemblyItem* addItem(int kind, pmu::string const& name, void const* argument) override;
    void setKindPrivate(int kind) override;
    void addUnit(unit_manager::UnitExpression const& unit) override;
    pmu::vector<unit_manager::UnitExpression> const& getUnits() const override { return fUnits; }

private:
    // "network_engine:assembly:MixedAssembliesInConnection" unless both belong here.
    void checkSameAssembly(AssemblyItem const* owner, AssemblyItem const& other) const;
    void append(AssemblyItem* item);

    AssemblyConfiguration const& fConfiguration;
    unsigned long fReferenceNode;
    pmu::vector<AssemblyItem*> fItems;  // owned; the id is the position
    // Items by name, keyed by their own name strings (an item's name never changes), in
    // byte-wise order of the text.
    struct NameLess {
        bool operator()(pmu::string const* a, pmu::string const* b) const { return *a < *b; }
    };
    pmu::map<pmu::string const*, unsigned long, NameLess> fNames;
    pmu::vector<unit_manager::UnitExpression> fUnits;
    bool fPrivateKinds[AssemblyItemTypeId::NUM_PRIVATE_KINDS];
};

// The root assembly's surroundings: its input and output signals are the system's.
class NetworkAssemblyConfiguration : public AssemblyConfiguration {
public:
    explicit NetworkAssemblyConfiguration(Network const& network)
        : AssemblyConfiguration(network.getContext()), fNetwork(network) {}
    ~NetworkAssemblyConfiguration() override;

    // A system input named after the signal, of the signal's dimension and unit.
    SolverVariable* setupInputVariable(AssemblyCompileData& compileData,
                                       EquationSystemBuilder& builder,
                                       InputSignal const& signal) const override;
    // A system output named after the signal.
    SolverVariable* setupOutputVariable(AssemblyCompileData& compileData,
                                        EquationSystemBuilder& builder,
                                        OutputSignal const& signal) const override;
    pmu::string getPath() const override;
    ObjectDescriptor* getObject() const override { return nullptr; }

private:
    Network const& fNetwork;
};

class NetworkImpl : public Network {
public:
    NetworkImpl(Context const& context, pmu::string const& name);
    // Destroys the root assembly, then its configuration.
    ~NetworkImpl() override;

    pmu::string const& getName() const override { return fName; }
    Assembly const& getAssembly() const override { return *fAssembly; }
    Assembly& getAssembly() override { return *fAssembly; }
    EquationSystem* build() override;

private:
    pmu::string fName;
    NetworkAssemblyConfiguration* fConfiguration;  // owned
    AssemblyImpl* fAssembly;                       // owned
};

}  // namespace network_engine

#endif
