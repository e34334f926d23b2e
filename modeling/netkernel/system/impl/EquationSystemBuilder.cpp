/*
 * Gathers scopes, variables, equation groups and equalities into one EquationSystemInternal and
 * hands that system out once. Two stacks hold the state between calls: the last scope receives new
 * items, and the last pushed object becomes the host object of new solver variables. The guards
 * that enterScope and pushObject return unwind them again. Calls that add to the system go through
 * currentScope first, so that after build they end in an error instead of reaching a null fSystem.
 * Relations between variables are split into single elements here, and equate also converts units.
 */
#include <string>

#include "netkernel/foundation/Context.hpp"
#include "netkernel/foundation/ObjectDescriptor.hpp"
#include "netkernel/system/SolverVariable.hpp"
#include "netkernel/system/VariableElement.hpp"
#include "netkernel/system/impl/EquationSystemBuilderImpl.hpp"
#include "netkernel/system/impl/LinearCombinationImpl.hpp"
#include "units/Context.hpp"

namespace network_engine {

namespace {

pmu::string dimensionText(pmu::Dimension const& d) {
    return std::to_string(d.m()) + "x" + std::to_string(d.n());
}

}  // namespace

EquationSystemBuilder::EquationSystemBuilder(Context const& context) : Base(context) {}

EquationSystemBuilder::~EquationSystemBuilder() = default;

IntermediateVariable* EquationSystemBuilder::addIntermediateVariable(
    pmu::string const& name, pmu::Dimension const& dimension) {
    return addIntermediateVariable(name, dimension, getContext().getUnitContext().getOne());
}

// Without a dimension the variable is a 1x1 scalar, and the overload above then gives it the unit
// one.
IntermediateVariable* EquationSystemBuilder::addIntermediateVariable(pmu::string const& name) {
    return addIntermediateVariable(name, pmu::Dimension(1, 1));
}

EquationSystemBuilderImpl::EquationSystemBuilderImpl(Context const& context,
                                                     pmu::string const& name,
                                                     EquationSystemInternal::PathFunction path,
                                                     EquationSystemInternal::ObjectFunction object,
                                                     unsigned char const* digest)
    : EquationSystemBuilder(context),
      fSystem(new EquationSystemInternal(context, name, path, object, digest)),
      fDepth(0) {
    // The root is the bottom entry, which leaveScope keeps, so currentScope has a scope to return
    // until build.
    fScopes.push_back(&fSystem->getRootScope());
}

EquationSystemBuilderImpl::~EquationSystemBuilderImpl() { EquationSystem::destroy(fSystem); }

Scope& EquationSystemBuilderImpl::currentScope() const {
    // Empty only after build, once the builder has handed its system out.
    if (fScopes.empty())
        getContext().error("network_engine:builder:BuilderAlreadyBuilt", "", "", "", "");
    return *fScopes.back();
}

CurrentScopeManager EquationSystemBuilderImpl::enterScope(pmu::string const& name) {
    fScopes.push_back(currentScope().createSubScope(name));
    return CurrentScopeManager(*this);
}

void EquationSystemBuilderImpl::leaveScope() {
    // The root is not popped here, and a guard that ends after build finds the stack empty and
    // changes nothing.
    if (fScopes.size() > 1) fScopes.pop_back();
}

CurrentObjectManager EquationSystemBuilderImpl::pushObject(ObjectDescriptor* object) {
    // A null object is not stored but still raises the depth, so pushes and pops stay paired and
    // the enclosing object remains current.
    if (object) fObjects.emplace_back(object->getGenericReference(), fDepth);
    ++fDepth;
    return CurrentObjectManager(*this);
}

void EquationSystemBuilderImpl::popObject() {
    if (fDepth == 0) return;
    --fDepth;
    // Only an entry stored at the depth just restored belongs to this pop. Push A (stored with 0),
    // then null: the first pop restores depth 1 and leaves A, the second restores 0 and releases
    // it.
    if (!fObjects.empty() && fObjects.back().second == fDepth) {
        fObjects.back().first->releaseReference();
        fObjects.pop_back();
    }
}

ObjectDescriptor* EquationSystemBuilderImpl::getCurrentObject() const {
    return fObjects.empty() ? nullptr : fObjects.back().first;
}

void EquationSystemBuilderImpl::addUnit(unit_manager::UnitExpression const& unit) {
    currentScope().addUnit(unit);
}

IntermediateVariable* EquationSystemBuilderImpl::addIntermediateVariable(
    pmu::string const& name, pmu::Dimension const& dimension,
    unit_manager::UnitExpression const& unit) {
    return currentScope().createIntermediateVariable(name, dimension, unit);
}

EquationGroup* EquationSystemBuilderImpl::addEquationGroup(EquationGroupInfo const& info) {
    // Called for its check alone: after build fSystem is null, and the next line would use it.
    currentScope();
    return fSystem->addEquationGroup(info);
}

VariableElement* EquationSystemBuilderImpl::getTimeVariable() const {
    return currentScope().getEquationSystem().getTimeElement();
}

void EquationSystemBuilderImpl::setZero(SolverVariable const& v, EquationGroupInfo const* info,
                                        uint32_t flags) {
    currentScope();
    for (unsigned long i = 0; i < v.getDimension().getNumElements(); ++i)
        fSystem->addZeroEquality(*v.getElement(i), info, flags);
}

void EquationSystemBuilderImpl::equate(SolverVariable const& a, SolverVariable const& b,
                                       EquationGroupInfo const* info, uint32_t flags,
                                       double scale) {
    currentScope();
    // Refused before anything is recorded: an equality of another shape, or of a part of one
    // variable, would be stated silently or left half made.
    if (a.getDimension() != b.getDimension()) {
        // The shapes must match exactly, not just in their number of elements: 1x3 against 3x1
        // ends here.
        pmu::string first, second;
        a.buildPath(first);
        b.buildPath(second);
        getContext().error("network_engine:builder:InconsistentDimensions", first, second,
                           dimensionText(a.getDimension()), dimensionText(b.getDimension()));
    }
    // Makes the scale hold between the plain numbers. With a in metres, b in kilometres and a
    // scale of 2, the factor 1000 gives a = 2000 * b.
    scale *= b.getUnit().getConversion(a.getUnit()).factor;
    for (unsigned long i = 0; i < a.getDimension().getNumElements(); ++i)
        fSystem->addEquality(*a.getElement(i), *b.getElement(i), info, flags, scale);
}

LinearCombination* EquationSystemBuilderImpl::createLinearCombination() {
    currentScope();
    // The combination keeps a reference to this builder, so its setZero may be called only while
    // the builder exists.
    auto* combination = new LinearCombinationImpl(*this);
    fSystem->attachGenericAuxilliaryData(new GenericAuxilliaryData<LinearCombination>(combination));
    return combination;
}

EquationSystem* EquationSystemBuilderImpl::build() {
    // Stops a second build, since the first one empties the scope stack.
    currentScope();
    fSystem->build();
    fScopes.clear();
    EquationSystemInternal* built = fSystem;
    // Ownership passes to the caller; without this the destructor would delete the system that was
    // handed out.
    fSystem = nullptr;
    return built;
}

SolverVariable* EquationSystemBuilderImpl::addVariable(SolverVariableId::Type kind,
                                                       pmu::string const& name,
                                                       pmu::Dimension const& dimension,
                                                       unit_manager::UnitExpression const& unit,
                                                       bool isSystemOutput, bool listed) {
    // The host object is read from the stack now, so objects pushed later do not affect this
    // variable.
    return currentScope().createSolverVariable(kind, name, dimension, unit, isSystemOutput,
                                               getCurrentObject(), listed);
}

}  // namespace network_engine
