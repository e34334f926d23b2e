/*
 * Builds and walks the binary tree of conditions met while an equation function is traced. An
 * EntryNode holds the top child, each BranchNode holds one condition with a true and a false side,
 * and a TerminalNode ends a route at its EquationPath. Tracing descends with branch() and closes
 * with terminate(); next() then climbs from the leaf to select another route. Queries and emission
 * recurse downwards and get their answers from the paths at the leaves.
 */
#include "eqlang/EquationNode.hpp"

#include "coreutil/pmu.h"
#include "eqlang/EquationPath.hpp"
#include "eqlang/HostInterfaces.hpp"
#include "ir/Scope.hpp"

namespace equation_language {

EquationNode::~EquationNode() = default;

namespace {

// Stores a new terminal as child, deleting a subtree that a function which did not branch the
// same way as before left there.
EquationNode* replaceByTerminal(EquationNode*& child, EquationGroup& group, EquationNode* parent,
                                EquationPath* path) {
    // The old subtree goes first because child is its owning pointer; deleting null is harmless on
    // a first visit.
    delete child;
    child = new TerminalNode(group, parent, path);
    return child;
}

}  // namespace

// ---- Entry

EntryNode::~EntryNode() { delete fChild; }

// The entry has no condition, so it has no side to report. EquationPath::branch() asks the node
// returned by branch(), which lies below the entry.
bool EntryNode::getState() const {
    pmu_assertion("shouldn't try to query state of EntryNode", "elk_eq/elk_entrynode", 104);
    return false;
}

// An existing child is reused and keeps its first condition, so retracing follows the same tree
// instead of growing a new one.
EquationNode* EntryNode::branch(ScalarValue const& condition) {
    if (fChild == nullptr) fChild = new BranchNode(getEquationGroup(), this, condition);
    return fChild;
}

// An empty tree answers false whatever combine is, so even a query over all paths fails on it.
bool EntryNode::isTrue(ConditionQuery const& condition, Combine combine) const {
    if (fChild == nullptr) return false;
    return fChild->isTrue(condition, combine);
}

EquationNode* EntryNode::terminate(EquationPath* path) {
    return replaceByTerminal(fChild, getEquationGroup(), this, path);
}

void EntryNode::emit(IrInfo& info, EmitterQueryPairs const& pairs) const {
    if (fChild != nullptr) fChild->emit(info, pairs);
}

// ---- Branch

BranchNode::BranchNode(EquationGroup& group, EquationNode* parent, ScalarValue const& condition)
    : EquationNode(group), fParent(parent), fCondition(condition) {}

BranchNode::~BranchNode() {
    delete fTrueChild;
    delete fFalseChild;
}

EquationNode* BranchNode::branch(ScalarValue const& condition) {
    // A reference to the child slot on the side being traced, so the assignment below stores the
    // new node in the tree.
    EquationNode*& child = currentChild();
    if (child == nullptr) child = new BranchNode(getEquationGroup(), this, condition);
    return child;
}

bool BranchNode::isTrue(ConditionQuery const& condition, Combine combine) const {
    // A child is missing only after a failed evaluation; the other side answers alone then.
    if (fTrueChild == nullptr || fFalseChild == nullptr) {
        EquationNode const* only = fTrueChild != nullptr ? fTrueChild : fFalseChild;
        return only != nullptr && only->isTrue(condition, combine);
    }
    // Both sides are always asked, without short-circuiting. Answers true and false give false
    // under a logical and, true under a logical or.
    bool const onFalse = fFalseChild->isTrue(condition, combine);
    bool const onTrue = fTrueChild->isTrue(condition, combine);
    return combine(onTrue, onFalse);
}

EquationNode* BranchNode::terminate(EquationPath* path) {
    return replaceByTerminal(currentChild(), getEquationGroup(), this, path);
}

// Steps the branch states like a binary counter, deepest first; carry set means a deeper node has
// already taken the step. From outer true, inner false, the inner returns to true and passes
// false, so the outer turns false.
bool BranchNode::next(bool carry) {
    if (!carry) {
        carry = fState;
        fState = !fState;
    }
    return fParent->next(carry);
}

void BranchNode::emit(IrInfo& info, EmitterQueryPairs const& pairs) const {
    pmir::Function& function = info.getFunction();
    // Subtrees emitted between If, Else and End nest inside this statement; a missing child leaves
    // its arm empty.
    function.If(fCondition.getIr(info));
    if (fTrueChild != nullptr) fTrueChild->emit(info, pairs);
    function.Else();
    if (fFalseChild != nullptr) fFalseChild->emit(info, pairs);
    function.End();
}

// ---- Terminal

TerminalNode::TerminalNode(EquationGroup& group, EquationNode* parent, EquationPath* path)
    : EquationNode(group), fParent(parent), fPath(path) {}

TerminalNode::~TerminalNode() = default;

bool TerminalNode::getState() const {
    pmu_assertion("attempting to query state of terminal node", "elk_eq/elk_terminalnode", 106);
    return false;
}

EquationNode* TerminalNode::branch(ScalarValue const&) {
    pmu_assertion("attempting to branch at a terminal node", "elk_eq/elk_terminalnode", 112);
    return nullptr;
}

bool TerminalNode::isTrue(ConditionQuery const& condition, Combine) const {
    return fPath->isTrue(condition);
}

EquationNode* TerminalNode::terminate(EquationPath*) {
    pmu_assertion("attempting to terminate a terminal node", "elk_eq/elk_terminalnode", 123);
    return nullptr;
}

bool TerminalNode::next(bool carry) { return fParent->next(carry); }

void TerminalNode::emit(IrInfo& info, EmitterQueryPairs const& pairs) const {
    fPath->emit(info, pairs);
}

}  // namespace equation_language
