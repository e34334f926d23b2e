// The compile data of one compilation: an AssemblyCompileData per assembly (nested ones for
// the inner assemblies of elements) holding one AssemblyItemCompileData per item, and the
// equation-group infos that tell each equation which item it comes from.
#ifndef NETWORK_ENGINE_COMPILEDATA_HPP
#define NETWORK_ENGINE_COMPILEDATA_HPP

#include "datamgr/Value.hpp"
#include "netkernel/foundation/Context.hpp"
#include "netkernel/network/Network.hpp"
#include "netkernel/system/Equation.hpp"

namespace network_engine {

class Element;
class ElementBuilder;
class ElementCompileData;
class InteriorNode;
class InterfaceNode;
class ParameterVisitor;
class ReferenceNode;
class SchemaCompileDataManager;
class SignalData;

class NETKERNEL_EXPORT AssemblyCompileData : public Base {
public:
    // One entry per item of the assembly, made by the items' buildCompileData.
    AssemblyCompileData(Assembly const& assembly, AssemblyCompileData* parent);
    // Destroys the entries in id order.
    ~AssemblyCompileData() override;

    Assembly const& getAssembly() const { return fAssembly; }
    // The compile data of the assembly that holds the element whose inner assembly this is;
    // null for the root.
    AssemblyCompileData* getParent() const { return fParent; }
    // The entry of the item (an item of this assembly).
    AssemblyItemCompileData const* getItemCompileData(AssemblyItem const& item) const;
    AssemblyItemCompileData* getItemCompileData(AssemblyItem const& item);

    // Registers the assembly's units, shares every item's data, then builds every item
    // (ready ones first). The build errors of each step are collected and thrown together as
    // a BuildException pointer; after failing shares nothing is built.
    void build(EquationSystemBuilder& builder);
    // Resolves every item's data, the errors collected as in build.
    void resolveData();

private:
    Assembly const& fAssembly;
    AssemblyCompileData* fParent;
    pmu::vector<AssemblyItemCompileData*> fItems;  // owned, by item id
};

// Each step of an item runs through the context's run, so that a failure arrives as a build
// exception, which is tagged with the item's host object (the innermost object wins).
class NETKERNEL_EXPORT AssemblyItemCompileData : public Base {
public:
    explicit AssemblyItemCompileData(Context const& context)
        : Base(context), fBuildStarted(false), fBuilt(false) {}
    ~AssemblyItemCompileData() override;

    virtual AssemblyItem const& getAssemblyItem() const = 0;
    // Makes data one across connections before anything is built.
    virtual void shareData(AssemblyCompileData& compileData) = 0;
    virtual bool isReadyToBuild() const = 0;
    virtual void build(AssemblyCompileData& compileData, EquationSystemBuilder& builder) = 0;
    virtual void resolveData() = 0;

    // Builds the item once per compilation, with its host object current; a failed build is
    // not tried again.
    void buildEquations(AssemblyCompileData& compileData, EquationSystemBuilder& builder);
    void shareItemData(AssemblyCompileData& compileData);
    void resolveItemData();
    bool isBuildStarted() const { return fBuildStarted; }
    // The build ran to its end.
    bool isBuilt() const { return fBuilt; }

private:
    bool fBuildStarted;
    bool fBuilt;
};

// The origin of an element's equations, answering parameter look-ups. Made through the
// factory the kernel registers when it loads.
class NETKERNEL_EXPORT ElementEquationGroupInfo : public EquationGroupInfo {
public:
    using Factory = ElementEquationGroupInfo* (*)(ElementCompileData& compileData);

    static ElementEquationGroupInfo* create(ElementCompileData& compileData);
    // Keeps the first non-null factory; whether one is kept now.
    static bool registerFactory(Factory factory);

    ~ElementEquationGroupInfo() override;
    virtual Element const& getElement() const = 0;
    AssemblyItem const* getAssemblyItem() const override;
};

class NETKERNEL_EXPORT ElementCompileData : public AssemblyItemCompileData {
public:
    explicit ElementCompileData(Element const& element);
    // Destroys the inner compile data, the info and the schema compile data; the inner
    // assembly goes with the attached data.
    ~ElementCompileData() override;

    AssemblyItem const& getAssemblyItem() const override;
    // A propagating element shares the domain data of its terminals of one domain.
    void shareData(AssemblyCompileData& compileData) override;
    // A source element always; any other once its data are resolved.
    bool isReadyToBuild() const override;
    // The variables of the schema's items and the element builder's, then the inner assembly,
    // all in a scope named after the element.
    void build(AssemblyCompileData& compileData, EquationSystemBuilder& builder) override;
    void resolveData() override;

    Element const& getElement() const { return fElement; }
    SchemaCompileDataManager const& getSchemaCompileDataManager() const { return *fManager; }
    SchemaCompileDataManager& getSchemaCompileDataManager() { return *fManager; }
    EquationGroupInfo const& getEquationGroupInfo() const { return *fInfo; }
    // Takes ownership of the inner assembly, which holds only its reference node and the
    // element's interface items so far.
    void setInnerAssembly(Assembly* assembly);
    Assembly* getInnerAssembly() const { return fInnerAssembly; }
    AssemblyCompileData* getInnerCompileData() const { return fInnerCompileData; }
    // The setup has added items of its own to the inner assembly.
    bool hasInnerItems() const;

    // Keeps the first value given under a name.
    void addParameterValue(pmu::string const& name, data_manager::Value const& value);
    // An added value, else the compiled value of the schema's parameter of that name, else null.
    data_manager::Value const* getParameterValue(pmu::string const& name) const;
    // The schema's parameters in visiting order, then the added values in name order.
    void visitParameters(ParameterVisitor& visitor) const;
    // The schema items' variables, then the inner assembly's.
    void visitVariables(VariableVisitor& visitor, SolverVariablePath const& path) const;
    SolverVariable* lookupSolverVariable(PathIterator begin, PathIterator end,
                                         unsigned long depth) const;

private:
    Element const& fElement;
    Assembly* fInnerAssembly;                // owned through the attached data
    unsigned long fInterfaceItems;           // the inner items when it was handed over
    AssemblyCompileData* fInnerCompileData;  // owned
    ElementEquationGroupInfo* fInfo;         // owned
    SchemaCompileDataManager* fManager;      // owned
    pmu::map<pmu::string, data_manager::Value> fParameters;
};

// The origins of the equations of signals and nodes: the item, without parameters.
class NETKERNEL_EXPORT SignalEquationGroupInfo : public EquationGroupInfo {
public:
    explicit SignalEquationGroupInfo(Signal const& signal) : fSignal(signal) {}
    ~SignalEquationGroupInfo() override;
    AssemblyItem const* getAssemblyItem() const override;
    data_manager::Value const* getParameterValue(pmu::string const&) const override {
        return nullptr;
    }

private:
    Signal const& fSignal;
};

class NETKERNEL_EXPORT NodeEquationInfo : public EquationGroupInfo {
public:
    explicit NodeEquationInfo(Node const& node) : fNode(node) {}
    ~NodeEquationInfo() override;
    AssemblyItem const* getAssemblyItem() const override;
    data_manager::Value const* getParameterValue(pmu::string const&) const override {
        return nullptr;
    }

private:
    Node const& fNode;
};

// Sets the variables of the connected ports equal to the signal's (flags 2).
class NETKERNEL_EXPORT SignalCompileData : public AssemblyItemCompileData {
public:
    explicit SignalCompileData(SignalData const& data);
    ~SignalCompileData() override;

    AssemblyItem const& getAssemblyItem() const override;
    void shareData(AssemblyCompileData&) override {}
    bool isReadyToBuild() const override { return true; }
    void build(AssemblyCompileData& compileData, EquationSystemBuilder& builder) override;
    void resolveData() override {}

    // Null until built.
    SolverVariable* getSolverVariable() const { return fVariable; }
    EquationGroupInfo const& getEquationGroupInfo() const { return fInfo; }

private:
    SignalData const& fData;
    SolverVariable* fVariable;
    SignalEquationGroupInfo fInfo;
};

// What the compile data of interior and interface nodes share: the node's own domain compile
// data, whose resolution the node waits for.
template <class NodeT>
class NETKERNEL_EXPORT DomainNodeCompileData : public AssemblyItemCompileData {
public:
    // Takes ownership of the node's domain compile data.
    DomainNodeCompileData(NodeT const& node, SchemaCompileDataManager* domain);
    ~DomainNodeCompileData() override;

    AssemblyItem const& getAssemblyItem() const override;
    bool isReadyToBuild() const override;
    void resolveData() override;

    NodeT const& getNode() const { return fNode; }
    SchemaCompileDataManager const& getSchemaCompileDataManager() const { return *fDomain; }
    SchemaCompileDataManager& getSchemaCompileDataManager() { return *fDomain; }

private:
    NodeT const& fNode;
    SchemaCompileDataManager* fDomain;  // owned
};

// The node's domain variables take the across values of its built terminals, whose flows sum
// to zero; its own flows are zero.
class NETKERNEL_EXPORT InteriorNodeCompileData : public DomainNodeCompileData<InteriorNode> {
public:
    using DomainNodeCompileData::DomainNodeCompileData;
    ~InteriorNodeCompileData() override;
    void shareData(AssemblyCompileData& compileData) override;
    void build(AssemblyCompileData& compileData, EquationSystemBuilder& builder) override;
};

// The outer terminal's variables play the node's part: its across values are the inner
// terminals', its flow their sum. An element whose setup added nothing to its inner assembly
// has no inner terminals, and its own branches decide its flows: its interface nodes add no
// equations.
class NETKERNEL_EXPORT InterfaceNodeCompileData : public DomainNodeCompileData<InterfaceNode> {
public:
    using DomainNodeCompileData::DomainNodeCompileData;
    ~InterfaceNodeCompileData() override;
    void shareData(AssemblyCompileData& compileData) override;
    void build(AssemblyCompileData& compileData, EquationSystemBuilder& builder) override;
};

// The across variables of its built terminals are zero; it takes up any flow.
class NETKERNEL_EXPORT ReferenceNodeCompileData : public AssemblyItemCompileData {
public:
    explicit ReferenceNodeCompileData(ReferenceNode const& node);
    ~ReferenceNodeCompileData() override;

    AssemblyItem const& getAssemblyItem() const override;
    void shareData(AssemblyCompileData&) override {}
    bool isReadyToBuild() const override { return true; }
    void build(AssemblyCompileData& compileData, EquationSystemBuilder& builder) override;
    void resolveData() override {}

private:
    ReferenceNode const& fNode;
};

// Equation flags of the network's equations.
struct NETKERNEL_EXPORT EquationFlags {
    static constexpr uint32_t CONNECTION = 1;  // node equations, a terminal's own sum
    static constexpr uint32_t SIGNAL = 2;      // signal equations, unconnected inputs
    static constexpr uint32_t BRANCH = 4;      // a library element's branches
    static constexpr uint32_t ELEMENT_GROUP = 8;
    static constexpr uint32_t ACROSS = 16;
    static constexpr uint32_t THROUGH = 32;
};

}  // namespace network_engine

#endif
