// Not, and, or, and the rules every operator with a logical result shares.
#include "ScalarOperators.hpp"

namespace equation_language {

using namespace scalar_rules;

namespace {

ScalarOperator* createNot(Context const& context) { return new Not(context); }
ScalarOperator* createAnd(Context const& context) {
    return new LogicalOperator(context, ScalarOpId::AND, pmir::OpId::LOGICAL_AND);
}
ScalarOperator* createOr(Context const& context) {
    return new LogicalOperator(context, ScalarOpId::OR, pmir::OpId::LOGICAL_OR);
}

// Runs during static initialization. The && chain stops at the first registration that returns
// false, leaving the later operators unregistered.
bool const sRegistered = ScalarOperatorRegistry::registerCreator(ScalarOpId::NOT, &createNot) &&
                         ScalarOperatorRegistry::registerCreator(ScalarOpId::AND, &createAnd) &&
                         ScalarOperatorRegistry::registerCreator(ScalarOpId::OR, &createOr);

}  // namespace

ScalarValue Not::apply(ScalarValue const& a) const {
    // The operand is made logical before the node is built, so the LOGICAL_NOT expression works on
    // a logical operand.
    return node(*this, pmu::DataTypeId::LOGICAL, a.toLogical());
}

ScalarValue Not::derivative(ScalarValue const& a, ScalarValue const&) const {
    // A logical result is piecewise constant, so its derivative is zero whatever the operand's
    // derivative is.
    return constant(a, 0.0);
}

// False even for a constant operand; the variability asked about plays no part.
bool Not::isLinear(ScalarValue const&, Variability::Type) const { return false; }

pmir::Expression Not::getIr(IrInfo const&, pmir::Expression const& a) const {
    return pmir::Expression(pmir::OpId::LOGICAL_NOT, a);
}

ScalarValue LogicalOperator::apply(ScalarValue const& a, ScalarValue const& b) const {
    // Both operands are converted first, so numeric ones can be combined too.
    ScalarValue const la = a.toLogical();
    ScalarValue const lb = b.toLogical();
    return node(*this, pmu::DataTypeId::LOGICAL, la, lb);
}

ScalarValue LogicalResultOperator::derivative(ScalarValue const& a, ScalarValue const&,
                                              ScalarValue const&, ScalarValue const&) const {
    // Zero for the same reason as in Not: the result only jumps between two values.
    return constant(a, 0.0);
}

bool LogicalResultOperator::isLinear(ScalarValue const&, ScalarValue const&,
                                     Variability::Type) const {
    return false;
}

pmir::Expression LogicalResultOperator::getIr(IrInfo const&, pmir::Expression const& a,
                                              pmir::Expression const& b) const {
    // The operator code is the only part that differs between operators here; and and or pass
    // theirs to the constructor.
    return pmir::Expression(fIrOperator, a, b);
}

}  // namespace equation_language
