// UPlus, UMinus, Plus, Minus, Times and Divide.
#include "ScalarOperators.hpp"

namespace equation_language {

using namespace scalar_rules;

namespace {

using R = ScalarOperatorRegistry;
// Registration runs as a side effect of initialising this constant. The && chain stops at the
// first call that returns false, so later operators would then stay unregistered.
bool const sRegistered = R::registerCreator(ScalarOpId::UPLUS, &createOperator<UPlus>) &&
                         R::registerCreator(ScalarOpId::UMINUS, &createOperator<UMinus>) &&
                         R::registerCreator(ScalarOpId::PLUS, &createOperator<Plus>) &&
                         R::registerCreator(ScalarOpId::MINUS, &createOperator<Minus>) &&
                         R::registerCreator(ScalarOpId::TIMES, &createOperator<Times>) &&
                         R::registerCreator(ScalarOpId::DIVIDE, &createOperator<Divide>);

// Relies on the numeric order of Variability: a PARAMETER value (1) passes at level DISCRETE (2),
// a CONTINUOUS one (3) does not.
bool atMost(ScalarValue const& v, Variability::Type level) { return v.getVariability() <= level; }

}  // namespace

// ---- UPlus

ScalarValue UPlus::apply(ScalarValue const& a) const { return node(*this, pmu::DataTypeId::REAL, a); }

ScalarValue UPlus::derivative(ScalarValue const&, ScalarValue const& da) const { return da; }

bool UPlus::isLinear(ScalarValue const& a, Variability::Type level) const { return a.isLinear(level); }

// Unary plus leaves no trace in the IR; the operand's expression stands for the whole node.
pmir::Expression UPlus::getIr(IrInfo const&, pmir::Expression const& a) const { return a; }

// ---- UMinus

ScalarValue UMinus::apply(ScalarValue const& a) const {
    if (a.isConstant()) {
        // Never -0.0: folded zeros must stay the plain zero.
        double const v = value(a);
        return constant(a, v == 0.0 ? 0.0 : -v);
    }
    return node(*this, pmu::DataTypeId::REAL, a);
}

ScalarValue UMinus::derivative(ScalarValue const&, ScalarValue const& da) const {
    return f(ScalarOpId::UMINUS, da);
}

bool UMinus::isLinear(ScalarValue const& a, Variability::Type level) const { return a.isLinear(level); }

pmir::Expression UMinus::getIr(IrInfo const&, pmir::Expression const& a) const {
    return pmir::Expression(pmir::OpId::UNARY_MINUS, a);
}

// ---- Plus

ScalarValue Plus::apply(ScalarValue const& a, ScalarValue const& b) const {
    // Two constants fold at once, so 2 + 3 becomes the constant 5 and no node is made.
    if (a.isConstant() && b.isConstant()) return constant(a, value(a) + value(b));
    // Adding zero hands back the other operand itself, which shares its node and keeps its data
    // type instead of becoming a REAL node.
    if (is(a, 0.0)) return b;
    if (is(b, 0.0)) return a;
    return node(*this, pmu::DataTypeId::REAL, a, b);
}

ScalarValue Plus::derivative(ScalarValue const&, ScalarValue const&, ScalarValue const& da,
                             ScalarValue const& db) const {
    return plus(da, db);
}

bool Plus::isLinear(ScalarValue const& a, ScalarValue const& b, Variability::Type level) const {
    // A sum adds no products, so it is linear exactly when both operands are.
    return a.isLinear(level) && b.isLinear(level);
}

pmir::Expression Plus::getIr(IrInfo const&, pmir::Expression const& a,
                             pmir::Expression const& b) const {
    return pmir::Expression(pmir::OpId::ADD, a, b);
}

// ---- Minus

ScalarValue Minus::apply(ScalarValue const& a, ScalarValue const& b) const {
    if (a.isConstant() && b.isConstant()) return constant(a, value(a) - value(b));
    // 0 - b has no shortcut to an operand as b - 0 has; it becomes a unary minus, which folds or
    // makes its own node.
    if (is(a, 0.0)) return f(ScalarOpId::UMINUS, b);
    if (is(b, 0.0)) return a;
    return node(*this, pmu::DataTypeId::REAL, a, b);
}

ScalarValue Minus::derivative(ScalarValue const&, ScalarValue const&, ScalarValue const& da,
                              ScalarValue const& db) const {
    return minus(da, db);
}

bool Minus::isLinear(ScalarValue const& a, ScalarValue const& b, Variability::Type level) const {
    return a.isLinear(level) && b.isLinear(level);
}

pmir::Expression Minus::getIr(IrInfo const&, pmir::Expression const& a,
                              pmir::Expression const& b) const {
    return pmir::Expression(pmir::OpId::MINUS, a, b);
}

// ---- Times

ScalarValue Times::apply(ScalarValue const& a, ScalarValue const& b) const {
    // Folding comes before the zero rule, so a constant 0 times a constant infinity gives NaN as
    // in double arithmetic, while 0 times a non-constant gives 0.
    if (a.isConstant() && b.isConstant()) return constant(a, value(a) * value(b));
    if (is(a, 0.0) || is(b, 0.0)) return constant(a, 0.0);
    if (is(a, 1.0)) return b;
    // Factors of 1 and -1 never reach a Times node: -1 * x becomes UMINUS of x. The tests are
    // repeated for b because the operands are not reordered.
    if (is(a, -1.0)) return f(ScalarOpId::UMINUS, b);
    if (is(b, 1.0)) return a;
    if (is(b, -1.0)) return f(ScalarOpId::UMINUS, a);
    return node(*this, pmu::DataTypeId::REAL, a, b);
}

ScalarValue Times::derivative(ScalarValue const& a, ScalarValue const& b, ScalarValue const& da,
                              ScalarValue const& db) const {
    // Product rule. For x * x with dx = 1 it amounts to 1*x + x*1.
    return plus(times(da, b), times(a, db));
}

bool Times::isLinear(ScalarValue const& a, ScalarValue const& b, Variability::Type level) const {
    bool const left = a.isLinear(level) && atMost(b, level);
    bool const right = b.isLinear(level) && atMost(a, level);
    return left != right;
}

pmir::Expression Times::getIr(IrInfo const&, pmir::Expression const& a,
                              pmir::Expression const& b) const {
    return pmir::Expression(pmir::OpId::MULTIPLY, a, b);
}

// ---- Divide

ScalarValue Divide::apply(ScalarValue const& a, ScalarValue const& b) const {
    // Folded before the zero-numerator rule below, so that rule is reached only when at least one
    // operand is not constant.
    if (a.isConstant() && b.isConstant()) return constant(a, value(a) / value(b));
    if (is(a, 0.0)) return constant(a, 0.0);
    return node(*this, pmu::DataTypeId::REAL, a, b);
}

ScalarValue Divide::derivative(ScalarValue const& a, ScalarValue const& b, ScalarValue const& da,
                               ScalarValue const& db) const {
    // A constant zero denominator would make the quotient rule divide by b * b = 0; the derivative
    // is defined as 0 instead.
    if (is(b, 0.0)) return constant(a, 0.0);
    // Quotient rule (da*b - a*db) / (b*b). For x / 2 with dx = 1 and db = 0 it amounts to 2 / 4 =
    // 0.5.
    return divide(minus(times(da, b), times(a, db)), times(b, b));
}

bool Divide::isLinear(ScalarValue const& a, ScalarValue const& b, Variability::Type level) const {
    // The operands are not treated alike: the numerator has to be linear, but the denominator may
    // not vary more than level. With p a parameter and x an input, x / p can pass at level
    // PARAMETER while p / x cannot.
    return a.isLinear(level) && atMost(b, level);
}

pmir::Expression Divide::getIr(IrInfo const&, pmir::Expression const& a,
                               pmir::Expression const& b) const {
    return pmir::Expression(pmir::OpId::DIVISION, a, b);
}

}  // namespace equation_language
