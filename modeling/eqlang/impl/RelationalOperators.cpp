// The six comparisons, where modes come from.
#include "ScalarOperators.hpp"

namespace equation_language {

using namespace scalar_rules;

namespace {

// Both ids are template arguments so that each comparison gets its own plain function taking only
// the context, as the registry's Creator requires.
template <ScalarOpId::Type Id, pmir::OpId::Type Ir>
ScalarOperator* create(Context const& context) {
    return new RelationalOperator(context, Id, Ir);
}

// Returns a value only so that the call can initialise a namespace-scope constant.
bool registerAll() {
    using R = ScalarOperatorRegistry;
    R::registerCreator(ScalarOpId::EQUAL, &create<ScalarOpId::EQUAL, pmir::OpId::EQUAL>);
    R::registerCreator(ScalarOpId::NOT_EQUAL, &create<ScalarOpId::NOT_EQUAL, pmir::OpId::NOT_EQUAL>);
    R::registerCreator(ScalarOpId::LESS, &create<ScalarOpId::LESS, pmir::OpId::LESS>);
    R::registerCreator(ScalarOpId::GREATER, &create<ScalarOpId::GREATER, pmir::OpId::GREATER>);
    R::registerCreator(ScalarOpId::LESS_OR_EQUAL,
                       &create<ScalarOpId::LESS_OR_EQUAL, pmir::OpId::LESS_OR_EQUAL>);
    R::registerCreator(ScalarOpId::GREATER_OR_EQUAL,
                       &create<ScalarOpId::GREATER_OR_EQUAL, pmir::OpId::GREATER_OR_EQUAL>);
    return true;
}

// Initialising this constant is what runs the registration; the value itself carries nothing.
bool const sRegistered = registerAll();

// Tests whether the derivative is literally the constant 0. One that is zero only mathematically,
// but was not reduced to a constant, counts as changing.
bool isConstantInTime(ScalarValue const& v) { return is(v.timeDerivative(), 0.0); }

}  // namespace

ScalarValue RelationalOperator::apply(ScalarValue const& a, ScalarValue const& b) const {
    ScalarValue const relation = node(*this, pmu::DataTypeId::LOGICAL, a, b);
    // With an ordinary input x and a parameter p, p > 3 stays a plain node, since both derivatives
    // are 0, while x > 3 goes on to become a mode.
    if (isConstantInTime(a) && isConstantInTime(b)) return relation;
    return a.getEquationGroup().createMode(relation, a, b);
}

}  // namespace equation_language
