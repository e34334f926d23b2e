#include "units/UnitPropagation.hpp"

#include <limits>

namespace unit_manager {

namespace {

// Constant-initialised, so registrations from any static initialiser find it ready.
UnitPropagation::Factory gFactories[UnitPropagationId::NUM_IDS] = {};

bool validId(UnitPropagationId::Type id) {
    return static_cast<int>(id) >= 0 && static_cast<int>(id) < UnitPropagationId::NUM_IDS;
}

}  // namespace

double const PropagateOperandInfo::INVALID_SCALAR_CONSTANT = std::numeric_limits<double>::infinity();

PropagateOperandInfo::PropagateOperandInfo(UnitExpression const& unit, bool isZero,
                                           double scalarConstant)
    : fUnit(unit), fIsZero(isZero), fScalarConstant(scalarConstant) {}

bool UnitPropagation::registerFactory(UnitPropagationId::Type id, Factory factory) {
    if (!factory || !validId(id) || gFactories[id]) return false;
    gFactories[id] = factory;
    return true;
}

UnitPropagation* UnitPropagation::create(UnitPropagationId::Type id, Context const& context) {
    if (!validId(id) || !gFactories[id]) return nullptr;
    return gFactories[id](context);
}

UnitPropagation::~UnitPropagation() = default;

}  // namespace unit_manager
