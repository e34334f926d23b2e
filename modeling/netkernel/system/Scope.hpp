// The tree of named scopes that gives every variable of an equation system its place: it
// decides the dotted paths of variables, a total order of scope items and the units in which
// the solver stores variables. Also the guards through which the equation-system builder
// enters scopes and host objects.
#ifndef NETWORK_ENGINE_SCOPE_HPP
#define NETWORK_ENGINE_SCOPE_HPP

#include "coreutil/Dimension.hpp"
#include "coreutil/String.hpp"
#include "netkernel/foundation/Base.hpp"
#include "netkernel/foundation/NameTables.hpp"
#include "netsolver/netutil/NeSystemInput.h"
#include "units/UnitExpression.hpp"

namespace network_engine {

class EquationSystemBuilder;
class EquationSystemInternal;
class GeneralScopeTreeVisitor;
class IntermediateVariable;
class ObjectDescriptor;
class Scope;
class ScopeData;
class SolverVariable;

// One node of the tree: a scope or a variable.
class NETKERNEL_EXPORT ScopeItem : public Base {
public:
    explicit ScopeItem(Context const& context);
    ~ScopeItem() override;

    virtual pmu::string const& getName() const = 0;
    virtual bool isRoot() const = 0;
    // The root answers itself.
    virtual Scope& getParent() const = 0;
    virtual EquationSystemInternal& getEquationSystem() const = 0;
    // 0 for scopes, 1 for variables.
    virtual int getScopeItemId() const = 0;

    // 1 for the root, one more per step below it.
    unsigned long getDepth() const;
    // The position in the parent scope in order of addition; all ones before the item is added.
    unsigned long getIndex() const { return fIndex == kUnset ? ~0ul : fIndex; }
    void setIndex(unsigned long index);
    // The position in the tree order among the items of its system, which the build numbers;
    // all ones before.
    unsigned long getTreeOrder() const { return fTreeOrder == kUnset ? ~0ul : fTreeOrder; }
    void setTreeOrder(unsigned long order) const;

    // Identity.
    bool operator==(ScopeItem const& other) const { return this == &other; }
    // The tree order: a shallower item first; items of one scope by index; otherwise the order
    // of the parents. Only items of one equation system compare.
    bool operator<(ScopeItem const& other) const;

    // Appends the dotted path from the root's name to this item's ("sys.a.b.v").
    void buildPath(pmu::string& path) const;

private:
    static uint32_t const kUnset = ~uint32_t(0);
    // Systems count their items in 32 bits.
    uint32_t fIndex;
    mutable uint32_t fTreeOrder;
};

// Failures go through the context's error operation, which does not return.
class NETKERNEL_EXPORT Scope : public ScopeItem {
public:
    using ScopeItem::ScopeItem;
    int getScopeItemId() const override { return 0; }

    // Each adds a child of that name; a name used already in this scope:
    // "network_engine:scope:ScopeItemNameReused" (the name, the scope's path), nothing added.
    // A new solver variable gets findUnit(unit) as its solver unit.
    virtual SolverVariable* createSolverVariable(SolverVariableId::Type kind,
                                                 pmu::string const& name,
                                                 pmu::Dimension const& dimension,
                                                 unit_manager::UnitExpression const& unit,
                                                 bool isSystemOutput, ObjectDescriptor* object,
                                                 bool listed) = 0;
    virtual IntermediateVariable* createIntermediateVariable(
        pmu::string const& name, pmu::Dimension const& dimension,
        unit_manager::UnitExpression const& unit) = 0;
    virtual Scope* createSubScope(pmu::string const& name) = 0;
    // The child of that name, or null.
    virtual ScopeItem const* findItem(pmu::string const& name) const = 0;
    virtual ScopeItem* findItem(pmu::string const& name) = 0;
    // The root reports itself first; every scope then reports its children in name order and
    // after that, again in name order, walks into each child scope.
    virtual void visit(GeneralScopeTreeVisitor& visitor) = 0;
    virtual ScopeData const& getScopeData() const = 0;
    virtual ScopeData& getScopeData() = 0;

    // Registers a preferred unit: "1" and a unit commensurate with one registered here are
    // skipped.
    void addUnit(unit_manager::UnitExpression const& unit);
    // The first unit of this scope commensurate with unit; else the parent's answer; at the
    // root, unit itself.
    unit_manager::UnitExpression const& findUnit(unit_manager::UnitExpression const& unit) const;
};

// The contents of one scope: its children (owned) and its preferred units.
class NETKERNEL_EXPORT ScopeData : public Base {
public:
    explicit ScopeData(Scope& scope);
    ~ScopeData() override;

    Scope& getScope() const { return *fScope; }
    ScopeItem* findChild(pmu::string const& name) const;
    unsigned long getNumChildren() const { return fAdded.size(); }
    // Gives the child the next index and takes ownership; the caller has checked the name.
    void addChild(ScopeItem* child);
    // Calls visitor.visit for each child in name order.
    void visitChildren(GeneralScopeTreeVisitor& visitor) const;
    // Appends the children in the order they were added, which is the order of their indices.
    void appendChildrenInOrder(pmu::vector<ScopeItem const*>& out) const;

    void addUnit(unit_manager::UnitExpression const& unit);
    // The first registered unit commensurate with unit, or null.
    unit_manager::UnitExpression const* findUnit(unit_manager::UnitExpression const& unit) const;

private:
    // Children are keyed by their own name strings, in byte-wise order of the text.
    struct NameLess {
        bool operator()(pmu::string const* a, pmu::string const* b) const { return *a < *b; }
    };
    using ChildMap = pmu::map<pmu::string const*, ScopeItem*, NameLess>;
    // Past this many children a scope finds them by name in a map.
    static constexpr std::size_t kListedChildren = 16;

    Scope* fScope;
    pmu::vector<ScopeItem*> fAdded;  // owned: the children in the order they were added
    ChildMap* fChildren;             // owned, once there are many
    pmu::vector<unit_manager::UnitExpression> fUnits;
};

class NETKERNEL_EXPORT Variable : public ScopeItem {
public:
    using ScopeItem::ScopeItem;
    bool isRoot() const override { return false; }
    EquationSystemInternal& getEquationSystem() const override;
    int getScopeItemId() const override { return 1; }

    // 0 for intermediate variables, 1 for solver variables.
    virtual int getVariableId() const = 0;
    virtual pmu::Dimension const& getDimension() const = 0;
    virtual unit_manager::UnitExpression const& getUnit() const = 0;
    // Writes one value per element at the system input.
    virtual void getValues(NeSystemInput const& input, double* out) const = 0;
};

// A named value that generated code computes; it has no values of its own at run time.
class NETKERNEL_EXPORT IntermediateVariable : public Variable {
public:
    IntermediateVariable(Scope& parent, pmu::string const& name, pmu::Dimension const& dimension,
                         unit_manager::UnitExpression const& unit);
    ~IntermediateVariable() override;

    pmu::string const& getName() const override { return fName; }
    Scope& getParent() const override { return *fParent; }
    int getVariableId() const override { return 0; }
    pmu::Dimension const& getDimension() const override { return fDimension; }
    unit_manager::UnitExpression const& getUnit() const override { return fUnit; }
    void getValues(NeSystemInput const&, double*) const override {}

private:
    pmu::string fName;
    Scope* fParent;
    pmu::Dimension fDimension;
    unit_manager::UnitExpression fUnit;
};

class NETKERNEL_EXPORT GeneralScopeTreeVisitor {
public:
    virtual ~GeneralScopeTreeVisitor();
    virtual void visit(ScopeItem& item) = 0;
};

// Passes on only the items that are a T.
template <class T>
class ScopeTreeVisitor : public GeneralScopeTreeVisitor {
public:
    void visit(ScopeItem& item) override {
        if (T* typed = dynamic_cast<T*>(&item)) visit(*typed);
    }
    virtual void visit(T& item) = 0;
};

// Walks into every scope it meets with the caller's visitor, which makes a walk recursive.
class NETKERNEL_EXPORT SubScopeVisitor : public ScopeTreeVisitor<Scope> {
public:
    explicit SubScopeVisitor(GeneralScopeTreeVisitor& visitor) : fVisitor(visitor) {}
    using ScopeTreeVisitor<Scope>::visit;
    void visit(Scope& scope) override;

private:
    GeneralScopeTreeVisitor& fVisitor;
};

// Copies share one use count; the copy that brings it to zero tells the builder to leave.
class NETKERNEL_EXPORT BuilderGuard : public Base {
public:
    BuilderGuard(BuilderGuard const& other);
    BuilderGuard& operator=(BuilderGuard const&) = delete;
    ~BuilderGuard() override;

protected:
    using Leave = void (*)(EquationSystemBuilder& builder);
    BuilderGuard(EquationSystemBuilder& builder, Leave leave);

private:
    unsigned long* fCount;  // from the foundation allocator, shared by the copies
    EquationSystemBuilder* fBuilder;
    Leave fLeave;
};

// Returned by the builder's pushObject: the last copy pops the object.
class NETKERNEL_EXPORT CurrentObjectManager : public BuilderGuard {
public:
    explicit CurrentObjectManager(EquationSystemBuilder& builder);
};

// Returned by the builder's enterScope: the last copy leaves the scope.
class NETKERNEL_EXPORT CurrentScopeManager : public BuilderGuard {
public:
    explicit CurrentScopeManager(EquationSystemBuilder& builder);
};

}  // namespace network_engine

#endif
