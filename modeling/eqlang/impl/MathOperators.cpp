// The elementary functions, NeSign, Pow and Atan2.
#include <cmath>

#include "ScalarOperators.hpp"

namespace equation_language {

using namespace scalar_rules;

namespace {

// Returns true only so that the call can initialize a static; the results of the individual
// registrations are not looked at.
bool registerAll() {
    using R = ScalarOperatorRegistry;
    R::registerCreator(ScalarOpId::SQRT, &createOperator<Sqrt>);
    R::registerCreator(ScalarOpId::EXP, &createOperator<Exp>);
    R::registerCreator(ScalarOpId::LOG, &createOperator<Log>);
    R::registerCreator(ScalarOpId::LOG10, &createOperator<Log10>);
    R::registerCreator(ScalarOpId::SIN, &createOperator<Sin>);
    R::registerCreator(ScalarOpId::COS, &createOperator<Cos>);
    R::registerCreator(ScalarOpId::TAN, &createOperator<Tan>);
    R::registerCreator(ScalarOpId::ASIN, &createOperator<Asin>);
    R::registerCreator(ScalarOpId::ACOS, &createOperator<Acos>);
    R::registerCreator(ScalarOpId::ATAN, &createOperator<Atan>);
    R::registerCreator(ScalarOpId::SINH, &createOperator<Sinh>);
    R::registerCreator(ScalarOpId::COSH, &createOperator<Cosh>);
    R::registerCreator(ScalarOpId::TANH, &createOperator<Tanh>);
    R::registerCreator(ScalarOpId::NESIGN, &createOperator<NeSign>);
    R::registerCreator(ScalarOpId::POW, &createOperator<Pow>);
    R::registerCreator(ScalarOpId::ATAN2, &createOperator<Atan2>);
    return true;
}

bool const sRegistered = registerAll();

}  // namespace

// The result is REAL whatever the operand's type, and the operand is passed on unconverted.
ScalarValue MathFunction::apply(ScalarValue const& a) const {
    return node(*this, pmu::DataTypeId::REAL, a);
}

// Answers false without looking at the operand, so a function of a constant counts as nonlinear
// too.
bool MathFunction::isLinear(ScalarValue const&, Variability::Type) const { return false; }

pmir::Expression MathFunction::getIr(IrInfo const&, pmir::Expression const& a) const {
    return pmir::Expression(getIrOperator(), a);
}

// Defines getIrOperator() for one class, which is all that MathFunction::getIr() needs from it. A
// new function needs a line below as well as a registration above.
#define EQUATION_LANGUAGE_IR_OPERATOR(Name, Op) \
    pmir::OpId::Type Name::getIrOperator() const { return pmir::OpId::Op; }

EQUATION_LANGUAGE_IR_OPERATOR(Sqrt, SQRT)
EQUATION_LANGUAGE_IR_OPERATOR(Exp, EXP)
EQUATION_LANGUAGE_IR_OPERATOR(Log, LOG)
EQUATION_LANGUAGE_IR_OPERATOR(Log10, LOG10)
EQUATION_LANGUAGE_IR_OPERATOR(Sin, SIN)
EQUATION_LANGUAGE_IR_OPERATOR(Cos, COS)
EQUATION_LANGUAGE_IR_OPERATOR(Tan, TAN)
EQUATION_LANGUAGE_IR_OPERATOR(Asin, ASIN)
EQUATION_LANGUAGE_IR_OPERATOR(Acos, ACOS)
EQUATION_LANGUAGE_IR_OPERATOR(Atan, ATAN)
EQUATION_LANGUAGE_IR_OPERATOR(Sinh, SINH)
EQUATION_LANGUAGE_IR_OPERATOR(Cosh, COSH)
EQUATION_LANGUAGE_IR_OPERATOR(Tanh, TANH)
EQUATION_LANGUAGE_IR_OPERATOR(NeSign, SIGN)

#undef EQUATION_LANGUAGE_IR_OPERATOR

ScalarValue Sqrt::derivative(ScalarValue const& a, ScalarValue const& da) const {
    // Chain rule with 0.5 / sqrt(a). For a = 4 and da = 1 this is 0.5 / 2 = 0.25. The divisor is
    // zero at a = 0.
    return times(divide(constant(a, 0.5), f(ScalarOpId::SQRT, a)), da);
}

ScalarValue Exp::derivative(ScalarValue const& a, ScalarValue const& da) const {
    // The exponential is its own derivative, so the same operator is applied to a again.
    return times(f(ScalarOpId::EXP, a), da);
}

ScalarValue Log::derivative(ScalarValue const& a, ScalarValue const& da) const {
    return times(divide(constant(a, 1.0), a), da);
}

ScalarValue Log10::derivative(ScalarValue const& a, ScalarValue const& da) const {
    // The factor 1 / ln(10), about 0.4343, is computed here as a plain number, so the expression
    // holds one constant instead of a logarithm. For a = 2 and da = 1 the result is about 0.217.
    return times(divide(constant(a, 1.0 / std::log(10.0)), a), da);
}

ScalarValue Sin::derivative(ScalarValue const& a, ScalarValue const& da) const {
    return times(f(ScalarOpId::COS, a), da);
}

ScalarValue Cos::derivative(ScalarValue const& a, ScalarValue const& da) const {
    // The minus sign belongs to the sine, before the product with da.
    return times(f(ScalarOpId::UMINUS, f(ScalarOpId::SIN, a)), da);
}

ScalarValue Tan::derivative(ScalarValue const& a, ScalarValue const& da) const {
    // Kept in a local because the square uses it twice; the derivative is 1 / cos(a)^2, which is 1
    // at a = 0.
    ScalarValue const c = f(ScalarOpId::COS, a);
    return times(divide(constant(a, 1.0), times(c, c)), da);
}

ScalarValue Asin::derivative(ScalarValue const& a, ScalarValue const& da) const {
    // For a = 0.6 the root is sqrt(1 - 0.36) = 0.8, giving 1.25 * da. The root is real only for a
    // between -1 and 1, and zero at both ends.
    ScalarValue const root = f(ScalarOpId::SQRT, minus(constant(a, 1.0), times(a, a)));
    return times(divide(constant(a, 1.0), root), da);
}

ScalarValue Acos::derivative(ScalarValue const& a, ScalarValue const& da) const {
    ScalarValue const root = f(ScalarOpId::SQRT, minus(constant(a, 1.0), times(a, a)));
    // The negative of the arcsine's derivative: -1.25 * da for a = 0.6.
    return times(divide(f(ScalarOpId::UMINUS, constant(a, 1.0)), root), da);
}

ScalarValue Atan::derivative(ScalarValue const& a, ScalarValue const& da) const {
    // The divisor is at least 1 for real a. For a = 2 the factor is 1 / 5 = 0.2.
    return times(divide(constant(a, 1.0), plus(constant(a, 1.0), times(a, a))), da);
}

ScalarValue Sinh::derivative(ScalarValue const& a, ScalarValue const& da) const {
    return times(f(ScalarOpId::COSH, a), da);
}

ScalarValue Cosh::derivative(ScalarValue const& a, ScalarValue const& da) const {
    // Unlike the cosine, the hyperbolic cosine has a derivative without a sign change.
    return times(f(ScalarOpId::SINH, a), da);
}

ScalarValue Tanh::derivative(ScalarValue const& a, ScalarValue const& da) const {
    // Same form as Tan with the hyperbolic cosine, which is never below 1 for real a.
    ScalarValue const c = f(ScalarOpId::COSH, a);
    return times(divide(constant(a, 1.0), times(c, c)), da);
}

ScalarValue NeSign::derivative(ScalarValue const& a, ScalarValue const&) const {
    // The sign is constant on either side of zero; the jump at zero itself is not represented.
    return constant(a, 0.0);
}

// ---- Pow

ScalarValue Pow::apply(ScalarValue const& a, ScalarValue const& b) const {
    return node(*this, pmu::DataTypeId::REAL, a, b);
}

ScalarValue Pow::derivative(ScalarValue const& a, ScalarValue const& b, ScalarValue const& da,
                            ScalarValue const& db) const {
    // The part due to the base, b * a^(b - 1) * da. For a = 2, b = 3, da = 1 and db = 0 it is 3 *
    // 4 = 12.
    ScalarValue const base = times(times(b, power(a, minus(b, constant(a, 1.0)))), da);
    // The part due to the exponent, a^b * ln(a) * db. For a = 2, b = 3 and db = 1 it is 8 * 0.693,
    // about 5.55.
    ScalarValue const exponent = times(times(power(a, b), f(ScalarOpId::LOG, a)), db);
    return plus(base, exponent);
}

// False for every exponent, including a constant 1.
bool Pow::isLinear(ScalarValue const&, ScalarValue const&, Variability::Type) const { return false; }

pmir::Expression Pow::getIr(IrInfo const&, pmir::Expression const& a,
                            pmir::Expression const& b) const {
    return pmir::Expression(pmir::OpId::POW, a, b);
}

// ---- Atan2

ScalarValue Atan2::apply(ScalarValue const& a, ScalarValue const& b) const {
    return node(*this, pmu::DataTypeId::REAL, a, b);
}

ScalarValue Atan2::derivative(ScalarValue const& a, ScalarValue const& b, ScalarValue const& da,
                              ScalarValue const& db) const {
    // Here a is the ordinate and b the abscissa, so operand order matters. For a = 1, b = 2, da =
    // 1 and db = 0 the result is 2 / 5 = 0.4. The divisor is zero only when both are zero.
    return divide(minus(times(b, da), times(a, db)), plus(times(b, b), times(a, a)));
}

bool Atan2::isLinear(ScalarValue const&, ScalarValue const&, Variability::Type) const {
    return false;
}

pmir::Expression Atan2::getIr(IrInfo const&, pmir::Expression const& a,
                              pmir::Expression const& b) const {
    return pmir::Expression(pmir::OpId::ATAN2, a, b);
}

}  // namespace equation_language
