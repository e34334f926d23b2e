// The connection equations at nodes: the across variables of the terminals at a node take one
// value, their through variables sum to zero, and at the reference node the across variables
// are zero.
#include "netkernel/foundation/Context.hpp"
#include "netkernel/network/CompileData.hpp"
#include "netkernel/network/Element.hpp"
#include "netkernel/network/ItemData.hpp"
#include "netkernel/network/Node.hpp"
#include "netkernel/network/impl/BuildErrors.hpp"
#include "netkernel/network/impl/ConnectionEquations.hpp"
#include "netkernel/schema/SchemaManager.hpp"
#include "netkernel/system/EquationSystem.hpp"
#include "netkernel/system/LinearCombination.hpp"

namespace network_engine {

namespace {

// The variable of an across or through item's compile data, or null.
template <class CompileData>
SolverVariable* variableOf(SchemaCompileData* data) {
    // A null data passes through dynamic_cast as null, so callers may hand over a lookup that
    // found nothing. Data of another kind also gives null, which is how the visitors below skip
    // it.
    auto* typed = dynamic_cast<CompileData*>(data);
    return typed ? typed->getVariable() : nullptr;
}

// Walks the domain of a compile-data manager: superclass items first, every access level.
void visitDomain(SchemaCompileDataManager& manager, GeneralSchemaItemVisitor& visitor) {
    manager.getSchemaDataManager().getSchemaManager().visit(visitor);
}

// Sets the variable of each visited item of kind T to zero. It holds references only, so it must
// not outlive the function that makes it for one traversal.
template <class T, class TCompileData>
class MakeZeroVisitor : public SchemaItemVisitor<T> {
public:
    MakeZeroVisitor(EquationSystemBuilder& builder, SchemaCompileDataManager& manager,
                    EquationGroupInfo const& info, uint32_t flags)
        : fBuilder(builder), fManager(manager), fInfo(info), fFlags(flags) {}
    using SchemaItemVisitor<T>::visit;
    void visit(T* item) override {
        if (SolverVariable* v = variableOf<TCompileData>(fManager.getCompileData(*item)))
            fBuilder.setZero(*v, &fInfo, fFlags);
    }

private:
    EquationSystemBuilder& fBuilder;
    SchemaCompileDataManager& fManager;
    EquationGroupInfo const& fInfo;
    uint32_t fFlags;
};

// Equates the variables of an item in two managers. The traversal runs over the first manager's
// schema, so the item finds its data there directly; the second may have another schema object and
// is searched with counterpartOf.
template <class T, class TCompileData>
class SetEqualVisitor : public SchemaItemVisitor<T> {
public:
    SetEqualVisitor(EquationSystemBuilder& builder, SchemaCompileDataManager& first,
                    SchemaCompileDataManager& second, EquationGroupInfo const& info, uint32_t flags)
        : fBuilder(builder), fFirst(first), fSecond(second), fInfo(info), fFlags(flags) {}
    using SchemaItemVisitor<T>::visit;
    void visit(T* item) override {
        SolverVariable* a = variableOf<TCompileData>(fFirst.getCompileData(*item));
        SolverVariable* b = variableOf<TCompileData>(counterpartOf(fSecond, *item));
        // An item that only one side has is left free and not reported, so joining two domains
        // constrains just what they have in common.
        if (a && b) fBuilder.equate(*a, *b, &fInfo, fFlags, 1.0);
    }

private:
    EquationSystemBuilder& fBuilder;
    SchemaCompileDataManager& fFirst;
    SchemaCompileDataManager& fSecond;
    EquationGroupInfo const& fInfo;
    uint32_t fFlags;
};

// Writes one equation per through variable of the visited schema: its weighted sum over the terms
// is zero. With terms (-1, P), (1, Q), (1, R) and a through variable f this is -P.f + Q.f + R.f =
// 0, so P.f = 5 goes with Q.f = 2 and R.f = 3.
class SumToZeroVisitor : public SchemaItemVisitor<ThroughVariable> {
public:
    SumToZeroVisitor(EquationSystemBuilder& builder, pmu::vector<ThroughTerm> const& terms,
                     EquationGroupInfo const& info, uint32_t flags)
        : fBuilder(builder), fTerms(terms), fInfo(info), fFlags(flags) {}
    using SchemaItemVisitor<ThroughVariable>::visit;
    void visit(ThroughVariable* item) override {
        LinearCombination* sum = fBuilder.createLinearCombination();
        for (ThroughTerm const& term : fTerms) {
            SolverVariable* v =
                variableOf<ThroughVariableCompileData>(counterpartOf(*term.second, *item));
            // A term without a matching variable drops out, and the others balance among
            // themselves.
            if (v) sum->addTerm(*v, term.first);
        }
        sum->setZero(&fInfo, fFlags);
    }

private:
    EquationSystemBuilder& fBuilder;
    pmu::vector<ThroughTerm> const& fTerms;
    EquationGroupInfo const& fInfo;
    uint32_t fFlags;
};

// The terminals at a node whose elements are built, after building them, with their domain
// compile data in the compilation. An element that fails is left out; its errors are kept in
// errors, so that the node still joins the others before it fails.
pmu::vector<SchemaCompileDataManager*> buildTerminals(NodeData const& node,
                                                      AssemblyCompileData& compileData,
                                                      EquationSystemBuilder& builder,
                                                      BuildErrors& errors) {
    pmu::vector<SchemaCompileDataManager*> built;
    for (TerminalData* terminal : node.getTerminals()) {
        Element const* element = terminal->getElement();
        ElementCompileData* owner = element ? element->getCompileData(compileData) : nullptr;
        if (!owner) continue;
        // An element with two terminals at this node comes up twice in the loop, and other nodes
        // can bring it up again, so buildEquations must cope with repeated calls for the same
        // owner.
        errors.run([&] { owner->buildEquations(compileData, builder); });
        TerminalCompileData* data = terminal->getTerminalCompileData(compileData);
        // A failure is kept in errors and the loop goes on, so whether the element was built has
        // to be asked afterwards.
        if (owner->isBuilt() && data) built.push_back(&data->getTerminalCompileDataManager());
    }
    return built;
}

// The connection equations of built terminals at a node whose potential the across variables
// of potential stand for: each terminal's across variables equal those, and the terminals'
// through variables, after the given terms, sum to zero (flags 17 and 33).
void joinTerminals(EquationSystemBuilder& builder, SchemaCompileDataManager& potential,
                   pmu::vector<SchemaCompileDataManager*> const& terminals,
                   pmu::vector<ThroughTerm> sum, EquationGroupInfo const& info) {
    // Three terminals give three sets of across equalities, each against potential and not against
    // one another, and three more terms in one sum. The vector sum is this function's own copy, so
    // appending leaves the caller's list alone.
    for (SchemaCompileDataManager* terminal : terminals) {
        setAcrossEqual(builder, potential, *terminal, info, EquationFlags::CONNECTION);
        sum.emplace_back(1.0, terminal);
    }
    // With neither terminals nor given terms the list is empty and nothing is added. A single
    // terminal and no given terms make 1.0 * flow = 0, so nothing flows at an end that is
    // connected to nothing else.
    sumThroughToZero(builder, sum, info, EquationFlags::CONNECTION);
}

// Shares the domain data of a node with the terminals at it.
void shareTerminals(SchemaCompileDataManager& domain, NodeData const& node,
                    AssemblyCompileData const& compileData) {
    // The terminals are not shared with one another directly; the node's domain is the common
    // partner of them all.
    for (TerminalData* terminal : node.getTerminals())
        if (TerminalCompileData* data = terminal->getTerminalCompileData(compileData))
            domain.share(data->getTerminalCompileDataManager());
}

// The outer terminal of an interface node: its compile data in the enclosing compilation.
TerminalCompileData* outerTerminal(InterfaceNode const& node, AssemblyCompileData const& data) {
    AssemblyCompileData const* parent = data.getParent();
    return parent ? node.getTerminalData().getTerminalCompileData(*parent) : nullptr;
}

}  // namespace

// Callers pass the purpose of the equation, and the ACROSS flag is added here so that it agrees
// with the kind of variable visited.
void makeAcrossZero(EquationSystemBuilder& builder, SchemaCompileDataManager& domain,
                    EquationGroupInfo const& info, uint32_t flags) {
    MakeZeroVisitor<AcrossVariable, AcrossVariableCompileData> zero(builder, domain, info,
                                                                    flags | EquationFlags::ACROSS);
    visitDomain(domain, zero);
}

void makeThroughZero(EquationSystemBuilder& builder, SchemaCompileDataManager& domain,
                     EquationGroupInfo const& info, uint32_t flags) {
    MakeZeroVisitor<ThroughVariable, ThroughVariableCompileData> zero(
        builder, domain, info, flags | EquationFlags::THROUGH);
    visitDomain(domain, zero);
}

// The two managers are not interchangeable: the schema of first is walked, so a variable that only
// second has gets no equation.
void setAcrossEqual(EquationSystemBuilder& builder, SchemaCompileDataManager& first,
                    SchemaCompileDataManager& second, EquationGroupInfo const& info,
                    uint32_t flags) {
    SetEqualVisitor<AcrossVariable, AcrossVariableCompileData> equal(builder, first, second, info,
                                                                     flags | EquationFlags::ACROSS);
    visitDomain(first, equal);
}

void sumThroughToZero(EquationSystemBuilder& builder, pmu::vector<ThroughTerm> const& terms,
                      EquationGroupInfo const& info, uint32_t flags) {
    // The first term supplies the schema to walk, and front() on an empty vector is undefined, so
    // an empty list must end here.
    if (terms.empty()) return;
    SumToZeroVisitor sum(builder, terms, info, flags | EquationFlags::THROUGH);
    visitDomain(*terms.front().second, sum);
}

// Takes ownership of domain, which the destructor destroys. It must not be null, since
// isReadyToBuild and resolveData use it unchecked; node is kept by reference and must outlive this
// object.
template <class NodeT>
DomainNodeCompileData<NodeT>::DomainNodeCompileData(NodeT const& node,
                                                    SchemaCompileDataManager* domain)
    : AssemblyItemCompileData(node.getContext()), fNode(node), fDomain(domain) {}

template <class NodeT>
DomainNodeCompileData<NodeT>::~DomainNodeCompileData() {
    Base::destroy(fDomain);
}

template <class NodeT>
AssemblyItem const& DomainNodeCompileData<NodeT>::getAssemblyItem() const {
    return fNode;
}

template <class NodeT>
bool DomainNodeCompileData<NodeT>::isReadyToBuild() const {
    return fDomain->isResolved();
}

template <class NodeT>
void DomainNodeCompileData<NodeT>::resolveData() {
    fDomain->resolveData();
}

// The member definitions stand in this source file, so the instantiations must be made here for
// other files to link against. A further node type needs its own line.
template class DomainNodeCompileData<InteriorNode>;
template class DomainNodeCompileData<InterfaceNode>;

InteriorNodeCompileData::~InteriorNodeCompileData() = default;

void InteriorNodeCompileData::shareData(AssemblyCompileData& compileData) {
    shareTerminals(getSchemaCompileDataManager(), getNode().getNodeData(), compileData);
}

// The elements come first, because their terminal variables must exist before the node can tie
// them together. The node's own variables follow, then the equations that refer to both. If an
// element fails, the rest is still joined and throwErrors reports at the end.
void InteriorNodeCompileData::build(AssemblyCompileData& compileData,
                                    EquationSystemBuilder& builder) {
    NodeData const& node = getNode().getNodeData();
    BuildErrors errors(getContext());
    pmu::vector<SchemaCompileDataManager*> terminals =
        buildTerminals(node, compileData, builder, errors);
    {
        // The scope closes with the block, so it holds the node's own variables and not the
        // connection equations below.
        CurrentScopeManager scope = builder.enterScope(getNode().getName());
        getSchemaCompileDataManager().build(compileData, builder);
    }
    EquationGroupInfo const& info = node.getEquationGroupInfo();
    // The sum made by joinTerminals starts empty and takes in terminals only, so it leaves the
    // through variables of the node's own domain undetermined. They are set to zero here.
    makeThroughZero(builder, getSchemaCompileDataManager(), info, EquationFlags::CONNECTION);
    joinTerminals(builder, getSchemaCompileDataManager(), terminals, {}, info);
    errors.throwErrors();
}

InterfaceNodeCompileData::~InterfaceNodeCompileData() = default;

void InterfaceNodeCompileData::shareData(AssemblyCompileData& compileData) {
    if (TerminalCompileData* outer = outerTerminal(getNode(), compileData))
        getSchemaCompileDataManager().share(outer->getTerminalCompileDataManager());
    shareTerminals(getSchemaCompileDataManager(), getNode().getNodeData(), compileData);
}

// Makes no equations for the node's own domain data: the outer terminal's across variables serve
// as the potential, so the inner terminals are tied straight to the variables of the enclosing
// element.
void InterfaceNodeCompileData::build(AssemblyCompileData& compileData,
                                     EquationSystemBuilder& builder) {
    TerminalCompileData* outer = outerTerminal(getNode(), compileData);
    Element const* element = getNode().getTerminalData().getElement();
    AssemblyCompileData const* parent = compileData.getParent();
    ElementCompileData const* enclosing =
        element && parent ? element->getCompileData(*parent) : nullptr;
    // In an element without inner items of its own, the element's branches alone decide the
    // flows at its terminals; a sum over the outer terminal alone would make them zero.
    if (!outer || !enclosing || !enclosing->hasInnerItems()) return;
    NodeData const& node = getNode().getNodeData();
    BuildErrors errors(getContext());
    pmu::vector<SchemaCompileDataManager*> terminals =
        buildTerminals(node, compileData, builder, errors);
    SchemaCompileDataManager& outerDomain = outer->getTerminalCompileDataManager();
    // The outer terminal has weight -1 and the inner ones +1, so the outer flow equals the sum of
    // the inner flows: 2 and 3 inside give -5 + 2 + 3 = 0. If no inner terminal was built, the
    // outer flow becomes zero.
    joinTerminals(builder, outerDomain, terminals, {ThroughTerm(-1.0, &outerDomain)},
                  node.getEquationGroupInfo());
    errors.throwErrors();
}

ReferenceNodeCompileData::ReferenceNodeCompileData(ReferenceNode const& node)
    : AssemblyItemCompileData(node.getContext()), fNode(node) {}

ReferenceNodeCompileData::~ReferenceNodeCompileData() = default;

AssemblyItem const& ReferenceNodeCompileData::getAssemblyItem() const { return fNode; }

// Each terminal is fixed at zero by itself, with no variables of the node in between. No sum of
// through variables is written, so the flows into the reference node are left to the elements.
void ReferenceNodeCompileData::build(AssemblyCompileData& compileData,
                                     EquationSystemBuilder& builder) {
    NodeData const& node = fNode.getNodeData();
    BuildErrors errors(getContext());
    for (SchemaCompileDataManager* terminal : buildTerminals(node, compileData, builder, errors))
        makeAcrossZero(builder, *terminal, node.getEquationGroupInfo(), EquationFlags::CONNECTION);
    errors.throwErrors();
}

}  // namespace network_engine
