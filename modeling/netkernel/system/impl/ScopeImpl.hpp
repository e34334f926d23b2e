// The root scope of an equation system and the scopes below it.
#ifndef NETWORK_ENGINE_SCOPEIMPL_HPP
#define NETWORK_ENGINE_SCOPEIMPL_HPP

#include "netkernel/system/Scope.hpp"

namespace network_engine {

// What the two scope kinds share: the scope data and the making of children.
class ScopeImpl : public Scope {
public:
    explicit ScopeImpl(Context const& context);
    ~ScopeImpl() override;

    SolverVariable* createSolverVariable(SolverVariableId::Type kind, pmu::string const& name,
                                         pmu::Dimension const& dimension,
                                         unit_manager::UnitExpression const& unit,
                                         bool isSystemOutput, ObjectDescriptor* object,
                                         bool listed) override;
    IntermediateVariable* createIntermediateVariable(
        pmu::string const& name, pmu::Dimension const& dimension,
        unit_manager::UnitExpression const& unit) override;
    Scope* createSubScope(pmu::string const& name) override;
    ScopeItem const* findItem(pmu::string const& name) const override;
    ScopeItem* findItem(pmu::string const& name) override;
    ScopeData const& getScopeData() const override { return fData; }
    ScopeData& getScopeData() override { return fData; }

protected:
    // Reports the children in name order, then walks into the child scopes in name order.
    void walkChildren(GeneralScopeTreeVisitor& visitor);
    // Called for every new solver variable of this scope.
    virtual void variableAdded(SolverVariable& variable);

private:
    void checkName(pmu::string const& name) const;

    ScopeData fData;  // its children die with it
};

// Named after its system; hands its input variables and system outputs to the system.
class RootScope : public ScopeImpl {
public:
    explicit RootScope(EquationSystemInternal& system);
    ~RootScope() override;

    pmu::string const& getName() const override;
    bool isRoot() const override { return true; }
    Scope& getParent() const override { return const_cast<RootScope&>(*this); }
    EquationSystemInternal& getEquationSystem() const override { return *fSystem; }
    void visit(GeneralScopeTreeVisitor& visitor) override;

protected:
    void variableAdded(SolverVariable& variable) override;

private:
    EquationSystemInternal* fSystem;
};

class LeafScope : public ScopeImpl {
public:
    LeafScope(Scope& parent, pmu::string const& name);
    ~LeafScope() override;

    pmu::string const& getName() const override { return fName; }
    bool isRoot() const override { return false; }
    Scope& getParent() const override { return *fParent; }
    EquationSystemInternal& getEquationSystem() const override {
        return fParent->getEquationSystem();
    }
    // Its parent has reported the scope itself already.
    void visit(GeneralScopeTreeVisitor& visitor) override { walkChildren(visitor); }

private:
    pmu::string fName;
    Scope* fParent;
};

}  // namespace network_engine

#endif
