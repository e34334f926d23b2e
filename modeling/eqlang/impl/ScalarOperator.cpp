/*
 * Operators are found by id: creators enter a static table, and each context's dispatch makes an
 * operator on first use, keeps it and applies it to operands. Applying may yield an
 * OperatorRValue, a node that stores its operands and a pointer to the operator. The node answers
 * questions about derivatives, IR and linearity by collecting what it needs from its operands and
 * handing that to the operator's rule. Nodes do not own their operator, so the dispatch must
 * outlive them.
 */
#include "eqlang/ScalarOperator.hpp"

#include <algorithm>

#include "OperatorDispatchImpl.hpp"
#include "coreutil/pmu.h"
#include "eqlang/EquationGroup.hpp"

namespace equation_language {

// ---- Operator bases

ScalarOperator::~ScalarOperator() = default;

// The vector forms unpack operands for the fixed-arity rules without checking the size.
// OperatorDispatchImpl::apply has compared it with getNumOperands before coming here.
ScalarValue UnaryOperator::apply(pmu::vector<ScalarValue> const& operands) const {
    return apply(operands[0]);
}

// The derivatives vector runs parallel to operands: entry i is the derivative of operand i.
ScalarValue UnaryOperator::derivative(pmu::vector<ScalarValue> const& operands,
                                      pmu::vector<ScalarValue> const& derivatives) const {
    return derivative(operands[0], derivatives[0]);
}

pmir::Expression UnaryOperator::getIr(IrInfo const& info,
                                      pmu::vector<ScalarValue> const& operands) const {
    return getIr(info, operands[0].getIr(info));
}

bool UnaryOperator::isLinear(pmu::vector<ScalarValue> const& operands,
                             Variability::Type level) const {
    return isLinear(operands[0], level);
}

ScalarValue BinaryOperator::apply(pmu::vector<ScalarValue> const& operands) const {
    return apply(operands[0], operands[1]);
}

ScalarValue BinaryOperator::derivative(pmu::vector<ScalarValue> const& operands,
                                       pmu::vector<ScalarValue> const& derivatives) const {
    return derivative(operands[0], operands[1], derivatives[0], derivatives[1]);
}

pmir::Expression BinaryOperator::getIr(IrInfo const& info,
                                       pmu::vector<ScalarValue> const& operands) const {
    // Separate statements fix the order, left operand first. As arguments of one call, the two
    // could be evaluated in either order.
    pmir::Expression const a = operands[0].getIr(info);
    pmir::Expression const b = operands[1].getIr(info);
    return getIr(info, a, b);
}

bool BinaryOperator::isLinear(pmu::vector<ScalarValue> const& operands,
                              Variability::Type level) const {
    return isLinear(operands[0], operands[1], level);
}

// ---- Registry

namespace {

// Being a local static, the table is usable by registrations that run during static initialisation
// of other files, whatever their order. Its entries start as null, which means no creator.
ScalarOperatorRegistry::Creator* creators() {
    static ScalarOperatorRegistry::Creator table[ScalarOpId::NUM_IDS] = {};
    return table;
}

bool isValid(ScalarOpId::Type id) { return id >= 0 && id < ScalarOpId::NUM_IDS; }

}  // namespace

// The first creator for an id wins; a repeated or out-of-range registration is ignored. The result
// is true in every case, so it can initialise a static but says nothing about success.
bool ScalarOperatorRegistry::registerCreator(ScalarOpId::Type id, Creator creator) {
    if (isValid(id) && creators()[id] == nullptr) creators()[id] = creator;
    return true;
}

// Makes a new object on each call and leaves its ownership to the caller; null means an invalid id
// or an empty slot.
ScalarOperator* ScalarOperatorRegistry::create(ScalarOpId::Type id, Context const& context) {
    if (!isValid(id) || creators()[id] == nullptr) return nullptr;
    return creators()[id](context);
}

// ---- Dispatch

OperatorDispatch::~OperatorDispatch() = default;

OperatorDispatchImpl::~OperatorDispatchImpl() {
    // Slots of operators that were not used are null, and deleting null does nothing.
    for (ScalarOperator* op : fOperators) delete op;
}

ScalarOperator const* OperatorDispatchImpl::getOperator(ScalarOpId::Type op) const {
    if (!isValid(op)) {
        pmu_assertion("scalar operator id out of range", __FILE__, __LINE__);
        return nullptr;
    }
    // Keeping one object per id is what lets OperatorRValue::isEqual compare operators by address.
    // A failed creation leaves the slot null, so the next call tries again.
    if (fOperators[op] == nullptr) {
        fOperators[op] = ScalarOperatorRegistry::create(op, getContext());
        if (fOperators[op] == nullptr) {
            pmu_assertion("no creator registered for the scalar operator", __FILE__, __LINE__);
        }
    }
    return fOperators[op];
}

// On a failure result keeps its previous value, so a caller cannot tell from it alone that nothing
// was applied. Surplus operands pass the size check.
void OperatorDispatchImpl::apply(ScalarOpId::Type op, pmu::vector<ScalarValue> const& operands,
                                 ScalarValue& result) const {
    ScalarOperator const* scalarOperator = getOperator(op);
    if (scalarOperator == nullptr) return;
    if (operands.size() < scalarOperator->getNumOperands()) {
        pmu_assertion("too few operands for the scalar operator", __FILE__, __LINE__);
        return;
    }
    result = scalarOperator->apply(operands);
}

// ---- Operator node

OperatorRValue::OperatorRValue(EquationGroup& group, ScalarOperator const& op,
                               pmu::DataTypeId::Type type,
                               pmu::vector<ScalarValue> const& operands)
    : ScalarReferenceShim<OperatorRValue>(group), fOperator(&op), fType(type) {
    fOperands.reserve(operands.size());
    for (ScalarValue const& operand : operands) fOperands.push_back(operand);
}

OperatorRValue::~OperatorRValue() = default;

// The chain rule: operands are differentiated first, then the operator combines the results. For
// sin(x) differentiated by x, the operator's rule receives a = x and da = 1.
ScalarValue OperatorRValue::derivative(unsigned long element, unsigned long order) const {
    pmu::vector<ScalarValue> derivatives;
    derivatives.reserve(fOperands.size());
    for (ScalarValue const& operand : fOperands) {
        derivatives.push_back(operand.derivative(element, order));
    }
    return fOperator->derivative(fOperands, derivatives);
}

// Uses the same operator rule as derivative, only with time derivatives as input, so an operator
// needs just one differentiation rule.
ScalarValue OperatorRValue::timeDerivative() const {
    pmu::vector<ScalarValue> derivatives;
    derivatives.reserve(fOperands.size());
    for (ScalarValue const& operand : fOperands) derivatives.push_back(operand.timeDerivative());
    return fOperator->derivative(fOperands, derivatives);
}

pmir::Expression OperatorRValue::getIr(IrInfo const& info) const {
    return fOperator->getIr(info, fOperands);
}

bool OperatorRValue::isLinear(Variability::Type level) const {
    return fOperator->isLinear(fOperands, level);
}

// An expression varies as much as its most variable operand, so an input combined with a parameter
// is CONTINUOUS. Taking the maximum relies on the enumerators being ordered from CONSTANT upwards;
// inserting one out of order would break this.
Variability::Type OperatorRValue::getVariability() const {
    Variability::Type result = Variability::CONSTANT;
    for (ScalarValue const& operand : fOperands) {
        result = std::max(result, operand.getVariability());
    }
    return result;
}

// Operands are compared position by position, so a + b is not matched with b + a. The data type is
// left out of the comparison.
bool OperatorRValue::isEqual(OperatorRValue const& other) const {
    if (fOperator != other.fOperator || fOperands.size() != other.fOperands.size()) return false;
    for (std::size_t i = 0; i < fOperands.size(); ++i) {
        if (!fOperands[i].isEquivalent(other.fOperands[i])) return false;
    }
    return true;
}

}  // namespace equation_language
