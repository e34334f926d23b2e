// The branch tree of a group's evaluation: an entry node at the root, a branch node per
// branch test reached, a terminal node per evaluation path. It decides which branch the next
// run takes, counts the runs like a binary counter, and combines and emits per-path results.
#ifndef EQUATION_LANGUAGE_EQUATIONNODE_HPP
#define EQUATION_LANGUAGE_EQUATIONNODE_HPP

#include "eqlang/Base.hpp"
#include "eqlang/EqLangExport.hpp"
#include "eqlang/EquationGroup.hpp"
#include "eqlang/ScalarValue.hpp"

namespace equation_language {

class ConditionQuery;
class EquationPath;
class IrInfo;

// Children are owned and deleted with their parent; parents and paths are not owned.
class EQLANG_EXPORT EquationNode : public Base {
public:
    enum Type { ENTRY = 0, BRANCH = 1, TERMINAL = 2 };
    using Combine = bool (*)(bool, bool);

    ~EquationNode() override;

    virtual Type getType() const = 0;
    // A branch node's direction (true first).
    virtual bool getState() const = 0;
    // The child in the current direction, made for condition when there is none yet.
    virtual EquationNode* branch(ScalarValue const& condition) = 0;
    virtual bool isTrue(ConditionQuery const& condition, Combine combine) const = 0;
    // A new terminal node for path as the child in the current direction.
    virtual EquationNode* terminate(EquationPath* path) = 0;
    // One step of the path counter; true when another path remains to be traced.
    virtual bool next(bool carry) = 0;
    virtual void emit(IrInfo& info, EmitterQueryPairs const& pairs) const = 0;

    EquationGroup& getEquationGroup() const { return *fGroup; }

protected:
    explicit EquationNode(EquationGroup& group) : Base(group.getContext()), fGroup(&group) {}

private:
    EquationNode(EquationNode const&) = delete;
    EquationNode& operator=(EquationNode const&) = delete;

    EquationGroup* fGroup;
};

class EQLANG_EXPORT EntryNode : public EquationNode {
public:
    explicit EntryNode(EquationGroup& group) : EquationNode(group) {}
    ~EntryNode() override;

    Type getType() const override { return ENTRY; }
    bool getState() const override;
    EquationNode* branch(ScalarValue const& condition) override;
    bool isTrue(ConditionQuery const& condition, Combine combine) const override;
    EquationNode* terminate(EquationPath* path) override;
    bool next(bool carry) override { return carry; }
    void emit(IrInfo& info, EmitterQueryPairs const& pairs) const override;

    EquationNode const* getChild() const { return fChild; }

private:
    EquationNode* fChild = nullptr;
};

class EQLANG_EXPORT BranchNode : public EquationNode {
public:
    BranchNode(EquationGroup& group, EquationNode* parent, ScalarValue const& condition);
    ~BranchNode() override;

    Type getType() const override { return BRANCH; }
    bool getState() const override { return fState; }
    EquationNode* branch(ScalarValue const& condition) override;
    // Asks the false child, then the true child; combines the true child's answer with the
    // false child's.
    bool isTrue(ConditionQuery const& condition, Combine combine) const override;
    EquationNode* terminate(EquationPath* path) override;
    bool next(bool carry) override;
    // If (condition) true child Else false child End.
    void emit(IrInfo& info, EmitterQueryPairs const& pairs) const override;

    ScalarValue const& getCondition() const { return fCondition; }
    EquationNode const* getChild(bool branch) const { return branch ? fTrueChild : fFalseChild; }

private:
    EquationNode*& currentChild() { return fState ? fTrueChild : fFalseChild; }

    EquationNode* fParent;
    ScalarValue fCondition;
    EquationNode* fTrueChild = nullptr;
    EquationNode* fFalseChild = nullptr;
    bool fState = true;
};

class EQLANG_EXPORT TerminalNode : public EquationNode {
public:
    TerminalNode(EquationGroup& group, EquationNode* parent, EquationPath* path);
    ~TerminalNode() override;

    Type getType() const override { return TERMINAL; }
    bool getState() const override;
    EquationNode* branch(ScalarValue const& condition) override;
    bool isTrue(ConditionQuery const& condition, Combine combine) const override;
    EquationNode* terminate(EquationPath* path) override;
    bool next(bool carry) override;
    void emit(IrInfo& info, EmitterQueryPairs const& pairs) const override;

    EquationPath* getPath() const { return fPath; }

private:
    EquationNode* fParent;
    EquationPath* fPath;
};

}  // namespace equation_language

#endif
