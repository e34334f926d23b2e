// The kernel's equation-system builder.
#ifndef NETWORK_ENGINE_EQUATIONSYSTEMBUILDERIMPL_HPP
#define NETWORK_ENGINE_EQUATIONSYSTEMBUILDERIMPL_HPP

#include <utility>

#include "netkernel/system/impl/EquationSystemInternal.hpp"

namespace network_engine {

class EquationSystemBuilderImpl : public EquationSystemBuilder {
public:
    // Makes the system with the same arguments and enters its root scope.
    EquationSystemBuilderImpl(Context const& context, pmu::string const& name,
                              EquationSystemInternal::PathFunction path,
                              EquationSystemInternal::ObjectFunction object,
                              unsigned char const* digest);
    // Deletes the system unless build handed it out. Objects still on the object stack keep
    // their references.
    ~EquationSystemBuilderImpl() override;

    CurrentScopeManager enterScope(pmu::string const& name) override;
    void leaveScope() override;
    CurrentObjectManager pushObject(ObjectDescriptor* object) override;
    void popObject() override;
    ObjectDescriptor* getCurrentObject() const override;
    void addUnit(unit_manager::UnitExpression const& unit) override;
    using EquationSystemBuilder::addIntermediateVariable;
    IntermediateVariable* addIntermediateVariable(
        pmu::string const& name, pmu::Dimension const& dimension,
        unit_manager::UnitExpression const& unit) override;
    EquationGroup* addEquationGroup(EquationGroupInfo const& info) override;
    VariableElement* getTimeVariable() const override;
    void setZero(SolverVariable const& v, EquationGroupInfo const* info, uint32_t flags) override;
    void equate(SolverVariable const& a, SolverVariable const& b, EquationGroupInfo const* info,
                uint32_t flags, double scale) override;
    LinearCombination* createLinearCombination() override;
    EquationSystem* build() override;

    // A solver variable in the current scope with the current host object.
    SolverVariable* addVariable(SolverVariableId::Type kind, pmu::string const& name,
                                pmu::Dimension const& dimension,
                                unit_manager::UnitExpression const& unit, bool isSystemOutput,
                                bool listed);

    // The system under construction (null once build has handed it out).
    EquationSystemInternal* getSystem() const { return fSystem; }

private:
    Scope& currentScope() const;

    EquationSystemInternal* fSystem;  // owned until build
    pmu::vector<Scope*> fScopes;      // the root first, the current scope last
    // Pushed objects with one reference each and the depth at which they were pushed.
    pmu::vector<std::pair<ObjectDescriptor*, unsigned long>> fObjects;
    unsigned long fDepth;
};

}  // namespace network_engine

#endif
