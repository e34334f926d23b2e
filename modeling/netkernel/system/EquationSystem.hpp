// The equation system: the flat, reference-counted result of compiling one network, and the
// builder through which a network's compile data fill it.
#ifndef NETWORK_ENGINE_EQUATIONSYSTEM_HPP
#define NETWORK_ENGINE_EQUATIONSYSTEM_HPP

#include <cstdint>

#include "coreutil/Dimension.hpp"
#include "coreutil/String.hpp"
#include "netkernel/foundation/Base.hpp"
#include "netkernel/system/Scope.hpp"
#include "netsolver/netsolver/NeDynamicSystem.h"

namespace unit_manager {
class UnitExpression;
}

namespace network_engine {

class EquationGroup;
class EquationGroupInfo;
class IntermediateVariable;
class LinearCombination;
class ObjectDescriptor;
class SolverVariable;
class VariableElement;

class NETKERNEL_EXPORT EquationSystem : public Base {
public:
    // Makes the dynamic-system record of a system; the object behind it takes its own
    // reference on the system.
    using DynamicSystemFactory = NeDynamicSystem* (*)(EquationSystem const& system);

    // One reference, held by the creator.
    explicit EquationSystem(Context const& context);
    ~EquationSystem() override;

    // The record of a new dynamic-system object from the registered factory; null, after an
    // assertion, when none is registered.
    virtual NeDynamicSystem* createDynamicSystem() const = 0;

    // The system, after adding one reference.
    EquationSystem* getReference() const;
    // Drops one reference and deletes the system at zero; null is ignored.
    static void destroy(EquationSystem* system);
    // Keeps factory unless one is kept already (the first registration wins); always true.
    static bool registerDynamicSystemFactory(DynamicSystemFactory factory);

private:
    mutable unsigned long fReferenceCount;
};

// Fills one equation system while a network is compiled. Everything goes to the scope on top
// of the scope stack, so the compile data of an item wrap their work in an enterScope guard.
// Before build the builder owns the system: destroying it deletes the unfinished system.
class NETKERNEL_EXPORT EquationSystemBuilder : public Base {
public:
    explicit EquationSystemBuilder(Context const& context);
    ~EquationSystemBuilder() override;

    // Opens a sub-scope of the current scope; the guard's last copy leaves it again.
    virtual CurrentScopeManager enterScope(pmu::string const& name) = 0;
    virtual void leaveScope() = 0;
    // A non-null object becomes the current object (the builder keeps a reference); a null one
    // keeps the current object. The guard's last copy pops it.
    virtual CurrentObjectManager pushObject(ObjectDescriptor* object) = 0;
    virtual void popObject() = 0;
    // The object on top of the object stack, or null.
    virtual ObjectDescriptor* getCurrentObject() const = 0;
    // A preferred unit of the current scope ("1" and units commensurate with one registered
    // there already are skipped).
    virtual void addUnit(unit_manager::UnitExpression const& unit) = 0;
    virtual IntermediateVariable* addIntermediateVariable(
        pmu::string const& name, pmu::Dimension const& dimension,
        unit_manager::UnitExpression const& unit) = 0;
    virtual EquationGroup* addEquationGroup(EquationGroupInfo const& info) = 0;
    // The element of the built-in variable "time__".
    virtual VariableElement* getTimeVariable() const = 0;
    // Every element of v equals zero, in element order. info may be null (no origin).
    virtual void setZero(SolverVariable const& v, EquationGroupInfo const* info,
                         uint32_t flags) = 0;
    // a(i) = scale * b(i) for every element of a, scale in physical terms: it is multiplied by
    // the factor converting b's unit into a's. Units that do not convert fail in the unit
    // library; b with fewer elements: "network_engine:variable:IndexOutOfRange".
    virtual void equate(SolverVariable const& a, SolverVariable const& b,
                        EquationGroupInfo const* info, uint32_t flags, double scale) = 0;
    // A new, empty combination owned by the system.
    virtual LinearCombination* createLinearCombination() = 0;
    // Builds the system and hands it out with its single reference; the builder is done.
    virtual EquationSystem* build() = 0;

    // A dimensionless variable, and a dimensionless 1 x 1 one.
    IntermediateVariable* addIntermediateVariable(pmu::string const& name,
                                                  pmu::Dimension const& dimension);
    IntermediateVariable* addIntermediateVariable(pmu::string const& name);
};

}  // namespace network_engine

#endif
