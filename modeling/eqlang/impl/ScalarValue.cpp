/*
 * Implements the symbolic scalar as a thin handle on a reference-counted node. A handle built from
 * a node pointer takes over one reference, a copy takes another, and the destructor gives one
 * back, so a node goes away with its last holder. Questions about type, derivatives or constants
 * are forwarded to the node. Operators collect their operands and pass them to the context's
 * dispatch, while conversion to bool lets the equation group pick the branch.
 */
#include "eqlang/ScalarValue.hpp"

#include "eqlang/Context.hpp"
#include "eqlang/EquationGroup.hpp"
#include "eqlang/ScalarOperator.hpp"
#include "eqlang/TypeConversion.hpp"

namespace equation_language {

// ---- Nodes

ScalarReference::ScalarReference(EquationGroup& group) : Base(group.getContext()), fGroup(&group) {}

ScalarReference::~ScalarReference() = default;

ScalarReference* ScalarReference::getReference() const {
    ++fReferenceCount;
    return const_cast<ScalarReference*>(this);
}

// Deletes the node when the last reference goes, so nodes must live on the heap and a caller must
// not touch the node after giving up its reference.
void ScalarReference::releaseReference() const {
    if (--fReferenceCount == 0) delete this;
}

ScalarAssignmentListener::~ScalarAssignmentListener() = default;

// ---- Values

ScalarValue::ScalarValue(ScalarReference* node) : Base(node->getContext()), fNode(node) {}

ScalarValue::ScalarValue(ScalarValue const& other)
    : Base(other.getContext()), fNode(other.fNode->getReference()) {}

// Steals the reference without changing the count. The source is left with a null node, so it may
// only be destroyed or assigned to: the forwarding methods dereference fNode unchecked. The
// listener travels along here, but the copy constructor does not take it.
ScalarValue::ScalarValue(ScalarValue&& other) noexcept
    : Base(other.getContext()), fNode(other.fNode), fListener(other.fListener) {
    other.fNode = nullptr;
}

ScalarValue& ScalarValue::operator=(ScalarValue const& other) {
    // The new reference is taken before the old one is released, so self-assignment is safe.
    ScalarReference* const old = fNode;
    // With a listener attached, the node stored is that of the value assign returns, which need
    // not be the node of other.
    if (fListener != nullptr) {
        fNode = fListener->assign(other).fNode->getReference();
    } else {
        fNode = other.fNode->getReference();
    }
    // Null when this value was moved from earlier.
    if (old != nullptr) old->releaseReference();
    return *this;
}

ScalarValue::~ScalarValue() {
    if (fNode != nullptr) fNode->releaseReference();
}

ScalarValue ScalarValue::derivative(unsigned long element, unsigned long order) const {
    return fNode->derivative(element, order);
}

ScalarValue ScalarValue::timeDerivative() const { return fNode->timeDerivative(); }

pmu::DataTypeId::Type ScalarValue::getDataType() const { return fNode->getDataType(); }

pmir::Expression ScalarValue::getIr(IrInfo const& info) const { return fNode->getIr(info); }

Variability::Type ScalarValue::getVariability() const { return fNode->getVariability(); }

bool ScalarValue::isLinear(Variability::Type level) const { return fNode->isLinear(level); }

bool ScalarValue::isEquivalent(ScalarValue const& other) const {
    return fNode->isEquivalent(other.fNode);
}

void const* ScalarValue::getConstantData() const { return fNode->getConstantData(); }

// On false, for a value that is not constant, the argument keeps its old content.
bool ScalarValue::readConstant(double& value) const {
    void const* data = getConstantData();
    if (data == nullptr) return false;
    get_type_conversion(getDataType()).toReal(data, &value);
    return true;
}

// True only for a constant that equals zero; false can also mean that the value is not known yet.
bool ScalarValue::isZero() const {
    void const* data = getConstantData();
    if (data == nullptr) return false;
    TypeConversion const& conversion = get_type_conversion(getDataType());
    if (getDataType() == pmu::DataTypeId::LOGICAL) {
        unsigned char b = 1;
        conversion.toLogical(data, &b);
        return b == 0;
    }
    double v = 1.0;
    conversion.toReal(data, &v);
    return v == 0.0;
}

EquationGroup& ScalarValue::getEquationGroup() const { return fNode->getEquationGroup(); }

ScalarValue::operator bool() const { return getEquationGroup().branch(*this); }

ScalarValue ScalarValue::applyOperator(ScalarOpId::Type op) const {
    pmu::vector<ScalarValue> operands;
    operands.push_back(*this);
    ScalarValue result(*this);
    getContext().getOperatorDispatch().apply(op, operands, result);
    return result;
}

ScalarValue ScalarValue::applyOperator(ScalarOpId::Type op, ScalarValue const& right) const {
    pmu::vector<ScalarValue> operands;
    operands.reserve(2);
    operands.push_back(*this);
    operands.push_back(right);
    ScalarValue result(*this);
    getContext().getOperatorDispatch().apply(op, operands, result);
    return result;
}

ScalarValue ScalarValue::toLogical() const {
    if (getDataType() != pmu::DataTypeId::REAL) return *this;
    return applyOperator(ScalarOpId::NOT_EQUAL, getEquationGroup().makeZero(pmu::DataTypeId::REAL));
}

// Computes 1*(x > 0) - 1*(x < 0): -3 gives 0 - 1 = -1, and 0 gives 0 - 0 = 0. Multiplying by the
// REAL one turns each relation into a number before the subtraction.
ScalarValue ScalarValue::sign() const {
    EquationGroup& group = getEquationGroup();
    ScalarValue const zero = group.makeZero(getDataType());
    ScalarValue const one = group.makeConstant(1.0);
    ScalarValue const positive = one.applyOperator(ScalarOpId::TIMES,
                                                   applyOperator(ScalarOpId::GREATER, zero));
    ScalarValue const negative = one.applyOperator(ScalarOpId::TIMES,
                                                   applyOperator(ScalarOpId::LESS, zero));
    return positive.applyOperator(ScalarOpId::MINUS, negative);
}

ScalarValue ScalarValue::abs() const { return applyOperator(ScalarOpId::TIMES, sign()); }

ScalarValue ScalarValue::neAbs() const {
    return applyOperator(ScalarOpId::TIMES, applyOperator(ScalarOpId::NESIGN));
}

}  // namespace equation_language
