/*
 * Keeps one factory slot per rule id; registration fills the slots, and create calls the factory
 * it finds there to make a rule for a context.
 */
#include "units/UnitPropagation.hpp"

#include <limits>

#include "coreutil/FactorySlot.hpp"

namespace unit_manager {

namespace {

pmu::FactorySlot<UnitPropagation::Factory> gFactories[UnitPropagationId::NUM_IDS];

bool validId(UnitPropagationId::Type id) {
    return static_cast<int>(id) >= 0 && static_cast<int>(id) < UnitPropagationId::NUM_IDS;
}

}  // namespace

double const PropagateOperandInfo::INVALID_SCALAR_CONSTANT = std::numeric_limits<double>::infinity();

PropagateOperandInfo::PropagateOperandInfo(UnitExpression const& unit, bool isZero,
                                           double scalarConstant)
    : fUnit(unit), fIsZero(isZero), fScalarConstant(scalarConstant) {}

// The id is checked before it is used as an index. An id out of range gives false and registers
// nothing.
bool UnitPropagation::registerFactory(UnitPropagationId::Type id, Factory factory) {
    return validId(id) && gFactories[id].keepFirst(factory);
}

// Returns null for an id that is out of range or has no factory, so callers must check the result.
UnitPropagation* UnitPropagation::create(UnitPropagationId::Type id, Context const& context) {
    Factory factory = validId(id) ? gFactories[id].get() : nullptr;
    return factory ? factory(context) : nullptr;
}

UnitPropagation::~UnitPropagation() = default;

}  // namespace unit_manager
