/*
 * Implements the tree of named scopes and variables that an equation system is built from, along
 * with the guards that undo a builder's scope and object pushes. A ScopeImpl creates items by
 * checking the name, making the item and storing it in its ScopeData, which owns it. New solver
 * variables are then announced through variableAdded, which the root scope uses to register system
 * inputs and outputs. Children are kept in creation order, while visitors get them by name. Units
 * are looked up from a scope towards the root.
 */
#include "netkernel/system/Scope.hpp"

#include <algorithm>

#include "coreutil/pmu.h"
#include "netkernel/foundation/Context.hpp"
#include "netkernel/system/EquationSystem.hpp"
#include "netkernel/system/impl/EquationSystemInternal.hpp"
#include "netkernel/system/impl/ScopeImpl.hpp"
#include "netkernel/system/impl/SolverVariableImpl.hpp"

namespace network_engine {

ScopeItem::ScopeItem(Context const& context) : Base(context), fIndex(kUnset), fTreeOrder(kUnset) {}

void ScopeItem::setIndex(unsigned long index) {
    // The value ~0ul is the one large index accepted, and it resets the item to kUnset; others at
    // or above kUnset would not survive the narrowing to 32 bits.
    if (index >= kUnset && index != ~0ul)
        pmu_assertion("scope indices fit 32 bits", __FILE__, __LINE__);
    fIndex = index >= kUnset ? kUnset : static_cast<uint32_t>(index);
}

void ScopeItem::setTreeOrder(unsigned long order) const {
    if (order >= kUnset && order != ~0ul)
        pmu_assertion("scope items fit 32 bits", __FILE__, __LINE__);
    fTreeOrder = order >= kUnset ? kUnset : static_cast<uint32_t>(order);
}

ScopeItem::~ScopeItem() = default;

// Counts the items on the way up to the root, both ends included, so the root has depth 1 and its
// children 2.
unsigned long ScopeItem::getDepth() const {
    unsigned long depth = 1;
    for (ScopeItem const* item = this; !item->isRoot(); item = &item->getParent()) ++depth;
    return depth;
}

// Orders items level by level: a smaller depth comes first, and equal depths are decided by the
// ancestors just below the nearest common parent. With A (index 0) and B (index 1) under the root,
// A.x and B.y climb one step to A and B, so A.x comes first whatever the indices of x and y.
bool ScopeItem::operator<(ScopeItem const& other) const {
    unsigned long depth = getDepth();
    unsigned long otherDepth = other.getDepth();
    if (depth != otherDepth) return depth < otherDepth;
    ScopeItem const* a = this;
    ScopeItem const* b = &other;
    // Equal depths: climb both until the parents coincide.
    while (!(a->getParent() == b->getParent())) {
        if (a->isRoot()) return false;  // the roots of two systems
        a = &a->getParent();
        b = &b->getParent();
    }
    return a->getIndex() < b->getIndex();
}

// Appends to path without clearing it. The recursion reaches the root before any name is written,
// so the result reads from the root down, as in "system.sub.x".
void ScopeItem::buildPath(pmu::string& path) const {
    if (!isRoot()) {
        getParent().buildPath(path);
        path.append(".");
    }
    path.append(getName());
}

void Scope::addUnit(unit_manager::UnitExpression const& unit) { getScopeData().addUnit(unit); }

// The nearest scope with a commensurate unit wins. If none up to the root has one, the argument
// itself is returned, so the result may be valid only as long as the argument.
unit_manager::UnitExpression const& Scope::findUnit(
    unit_manager::UnitExpression const& unit) const {
    if (unit_manager::UnitExpression const* own = getScopeData().findUnit(unit)) return *own;
    return isRoot() ? unit : getParent().findUnit(unit);
}

ScopeData::ScopeData(Scope& scope) : Base(scope.getContext()), fScope(&scope), fChildren(nullptr) {}

ScopeData::~ScopeData() {
    delete fChildren;
    // The children belong to fAdded; the map only indexes the same pointers.
    for (ScopeItem* child : fAdded) Base::destroy(child);
}

namespace {

bool nameLess(ScopeItem const* a, ScopeItem const* b) { return a->getName() < b->getName(); }

}  // namespace

ScopeItem* ScopeData::findChild(pmu::string const& name) const {
    if (fChildren) {
        auto found = fChildren->find(&name);
        return found == fChildren->end() ? nullptr : found->second;
    }
    for (ScopeItem* child : fAdded)
        if (child->getName() == name) return child;
    return nullptr;
}

void ScopeData::addChild(ScopeItem* child) {
    // The index is taken before the child joins the list, so that the child does not count itself.
    child->setIndex(getNumChildren());
    ScopeItem* replaced;
    if (fChildren) {
        ScopeItem*& kept = (*fChildren)[&child->getName()];
        replaced = kept;
        kept = child;
    } else {
        replaced = findChild(child->getName());
    }
    // As a map would, the last child of a name is kept.
    if (replaced) fAdded.erase(std::find(fAdded.begin(), fAdded.end(), replaced));
    fAdded.push_back(child);
    // Small scopes are searched as a plain list. The child that exceeds kListedChildren triggers
    // the map, which must then take in the earlier children too, as findChild looks only there
    // from now on.
    if (!fChildren && fAdded.size() > kListedChildren) {
        fChildren = new ChildMap;
        for (ScopeItem* added : fAdded) (*fChildren)[&added->getName()] = added;
    }
}

void ScopeData::appendChildrenInOrder(pmu::vector<ScopeItem const*>& out) const {
    out.insert(out.end(), fAdded.begin(), fAdded.end());
}

void ScopeData::visitChildren(GeneralScopeTreeVisitor& visitor) const {
    if (fChildren) {
        for (auto const& child : *fChildren) visitor.visit(*child.second);
        return;
    }
    // The array is large enough because addChild makes the map as soon as the list grows beyond
    // kListedChildren. Sorting a copy gives the order by name and leaves the creation order in
    // fAdded alone.
    ScopeItem* byName[kListedChildren];
    std::size_t const n = fAdded.size();
    std::copy(fAdded.begin(), fAdded.end(), byName);
    std::sort(byName, byName + n, nameLess);
    for (std::size_t i = 0; i < n; ++i) visitor.visit(*byName[i]);
}

void ScopeData::addUnit(unit_manager::UnitExpression const& unit) {
    // The first unit of a kind stays: once metres are added, adding kilometres changes nothing,
    // and findUnit answers metres for both.
    if (unit.isOne() || findUnit(unit)) return;
    fUnits.push_back(unit);
}

unit_manager::UnitExpression const* ScopeData::findUnit(
    unit_manager::UnitExpression const& unit) const {
    for (unit_manager::UnitExpression const& own : fUnits)
        if (own.commensurate(unit)) return &own;
    return nullptr;
}

EquationSystemInternal& Variable::getEquationSystem() const {
    return getParent().getEquationSystem();
}

IntermediateVariable::IntermediateVariable(Scope& parent, pmu::string const& name,
                                           pmu::Dimension const& dimension,
                                           unit_manager::UnitExpression const& unit)
    : Variable(parent.getContext()),
      fName(name),
      fParent(&parent),
      fDimension(dimension),
      fUnit(unit) {}

IntermediateVariable::~IntermediateVariable() = default;

GeneralScopeTreeVisitor::~GeneralScopeTreeVisitor() = default;

void SubScopeVisitor::visit(Scope& scope) { scope.visit(fVisitor); }

// The copies of a guard share one count on the heap, and the last to be destroyed runs the leave
// function. A guard copied once has a count of 2, so the first destructor leaves the scope or
// object in place and the second undoes it. The builder must outlive them all.
BuilderGuard::BuilderGuard(EquationSystemBuilder& builder, Leave leave)
    : Base(builder.getContext()),
      fCount(static_cast<unsigned long*>(pmu_calloc(1, sizeof(unsigned long)))),
      fBuilder(&builder),
      fLeave(leave) {
    *fCount = 1;
}

BuilderGuard::BuilderGuard(BuilderGuard const& other)
    : Base(other.getContext()),
      fCount(other.fCount),
      fBuilder(other.fBuilder),
      fLeave(other.fLeave) {
    ++*fCount;
}

BuilderGuard::~BuilderGuard() {
    if (--*fCount == 0) {
        pmu_free(fCount);
        fLeave(*fBuilder);
    }
}

CurrentObjectManager::CurrentObjectManager(EquationSystemBuilder& builder)
    : BuilderGuard(builder, [](EquationSystemBuilder& b) { b.popObject(); }) {}

CurrentScopeManager::CurrentScopeManager(EquationSystemBuilder& builder)
    : BuilderGuard(builder, [](EquationSystemBuilder& b) { b.leaveScope(); }) {}

ScopeImpl::ScopeImpl(Context const& context) : Scope(context), fData(*this) {}

ScopeImpl::~ScopeImpl() = default;

// Has to run before an item is made and added, because addChild would otherwise put the new item
// in place of the one with that name.
void ScopeImpl::checkName(pmu::string const& name) const {
    if (!fData.findChild(name)) return;
    pmu::string path;
    buildPath(path);
    getContext().error("network_engine:scope:ScopeItemNameReused", name, path, "", "");
}

SolverVariable* ScopeImpl::createSolverVariable(SolverVariableId::Type kind,
                                                pmu::string const& name,
                                                pmu::Dimension const& dimension,
                                                unit_manager::UnitExpression const& unit,
                                                bool isSystemOutput, ObjectDescriptor* object,
                                                bool listed) {
    checkName(name);
    // The variable gets both the unit asked for and the commensurate one found in the enclosing
    // scopes.
    auto* variable = new SolverVariableImpl(*this, kind, name, dimension, unit, findUnit(unit),
                                            isSystemOutput, object, listed);
    fData.addChild(variable);
    // Called after addChild, so the variable is already in the tree when the root scope registers
    // it with the system.
    variableAdded(*variable);
    return variable;
}

IntermediateVariable* ScopeImpl::createIntermediateVariable(
    pmu::string const& name, pmu::Dimension const& dimension,
    unit_manager::UnitExpression const& unit) {
    checkName(name);
    auto* variable = new IntermediateVariable(*this, name, dimension, unit);
    fData.addChild(variable);
    return variable;
}

Scope* ScopeImpl::createSubScope(pmu::string const& name) {
    checkName(name);
    auto* scope = new LeafScope(*this, name);
    fData.addChild(scope);
    return scope;
}

ScopeItem const* ScopeImpl::findItem(pmu::string const& name) const {
    return fData.findChild(name);
}

ScopeItem* ScopeImpl::findItem(pmu::string const& name) { return fData.findChild(name); }

// Walks the children twice: first each is handed to the visitor, then SubScopeVisitor descends
// into the scopes among them. The items of one scope thus come before the contents of its
// sub-scopes.
void ScopeImpl::walkChildren(GeneralScopeTreeVisitor& visitor) {
    fData.visitChildren(visitor);
    SubScopeVisitor subScopes(visitor);
    fData.visitChildren(subScopes);
}

// Does nothing by default, so the registration as system input or output is left to the root
// scope's override.
void ScopeImpl::variableAdded(SolverVariable&) {}

RootScope::RootScope(EquationSystemInternal& system)
    : ScopeImpl(system.getContext()), fSystem(&system) {}

RootScope::~RootScope() = default;

// The root has no name of its own, so paths made by buildPath begin with the system's name.
pmu::string const& RootScope::getName() const { return fSystem->getName(); }

void RootScope::visit(GeneralScopeTreeVisitor& visitor) {
    visitor.visit(*this);
    walkChildren(visitor);
}

void RootScope::variableAdded(SolverVariable& variable) {
    // The two tests are independent: a variable of kind U made with the output flag is registered
    // as both input and output.
    if (variable.getSolverVariableId() == SolverVariableId::U) fSystem->addSystemInput(variable);
    if (variable.isSystemOutput()) fSystem->addSystemOutput(variable);
}

LeafScope::LeafScope(Scope& parent, pmu::string const& name)
    : ScopeImpl(parent.getContext()), fName(name), fParent(&parent) {}

LeafScope::~LeafScope() = default;

}  // namespace network_engine
