/*
 * Computes unary and binary operations on matrices of scalar values and carries physical units
 * along with them. An operator typically asks a unit propagation rule for the result unit and,
 * where needed, one scale factor per operand, then fills a new matrix through scalar operations.
 * The kernels at the top do this for element-wise work; operators with their own shape or unit
 * logic, such as the matrix product, run their own loops. A static initializer at the end
 * registers the operators by id in MatrixOperatorManager, which later calls their apply methods.
 * Operator objects keep only constructor settings, so apply leaves no state between calls.
 */
#include "MatrixOperations.hpp"

#include <limits>

#include "Errors.hpp"
#include "eqlang/Context.hpp"
#include "eqlang/EquationGroup.hpp"
#include "units/Context.hpp"

namespace equation_language {
namespace matrix_operations {

using unit_manager::UnitPropagationId;

namespace {

// The matrix serves only to reach the context. Since this does not return, the code after a failed
// check can rely on the condition it tested.
[[noreturn]] void raise(Matrix const& m, char const* id) {
    raise_error(m.getContext(), id);
}

// The factor has to be a ScalarValue made by an equation group, since the product goes through
// applyOperator and not through plain double arithmetic.
ScalarValue scaled(ScalarValue const& x, ScalarValue const& factor) {
    return x.applyOperator(ScalarOpId::TIMES, factor);
}

}  // namespace

// ---- Kernels

unit_manager::UnitExpression computeResultUnit(RuleId rule, pmu::vector<double>& scales,
                                               Matrix const& a, Matrix const* b) {
    pmu::vector<unit_manager::PropagateOperandInfo> operands;
    operands.push_back(a.propagateInfo());
    if (b != nullptr) operands.push_back(b->propagateInfo());
    // Slots follow operand order, 0 for a and 1 for b. Starting at infinity keeps a slot that was
    // never filled from passing for a neutral factor of 1.
    scales.assign(operands.size(), std::numeric_limits<double>::infinity());
    unit_manager::UnitPropagation const& propagation =
        a.getContext().getUnitContext().getUnitPropagation(rule);
    return propagation.propagate(operands, scales);
}

// Discards the scale factor, so it suits only operators that may work on the unscaled elements.
// The callers here use it with the Identity and Removal rules.
unit_manager::UnitExpression computeResultUnit(RuleId rule, Matrix const& a) {
    pmu::vector<double> scales;
    return computeResultUnit(rule, scales, a, nullptr);
}

// The factor goes in before op because a nonlinear function does not commute with scaling: with
// factor 0.001 and SIN, an element 500 must give sin(0.5), not 0.001 * sin(500).
Matrix elementWiseUnary(ScalarOpId::Type op, RuleId rule, Matrix const& a) {
    pmu::vector<double> scales;
    unit_manager::UnitExpression const unit = computeResultUnit(rule, scales, a, nullptr);
    ScalarValue const cs = a.getEquationGroup().makeConstant(scales[0]);
    Matrix result(a, a.getDataType(), unit);
    for (unsigned long k = 0; k < a.getNumElements(); ++k) {
        result(k) = scaled(a(k), cs).applyOperator(op);
    }
    return result;
}

// The result takes the shape of the operand that is not 1 x 1. A 2 x 3 matrix with a 1 x 1 one
// gives six results, each using the same single element. The unit rule runs before the dimension
// check, so it also sees operands whose shapes do not match.
Matrix elementWiseBinary(ScalarOpId::Type op, RuleId rule, Matrix const& a, Matrix const& b,
                         bool sameType, pmu::DataTypeId::Type resultType) {
    pmu::vector<double> scales;
    unit_manager::UnitExpression const unit = computeResultUnit(rule, scales, a, &b);
    ScalarValue const ca = a.getEquationGroup().makeConstant(scales[0]);
    ScalarValue const cb = b.getEquationGroup().makeConstant(scales[1]);
    bool const aScalar = a.getDimension().isScalar();
    bool const bScalar = b.getDimension().isScalar();

    if (!aScalar) {
        // Equal element counts are not enough: 2 x 3 and 3 x 2 both hold six elements, but the
        // linear index k would pair elements from different positions.
        if (!bScalar && a.getDimension() != b.getDimension()) {
            raise(a, "equation_language:matrix:InconsistentDimensions");
        }
        Matrix result(a, sameType ? a.getDataType() : resultType, unit);
        if (!bScalar) {
            for (unsigned long k = 0; k < a.getNumElements(); ++k) {
                result(k) = scaled(a(k), ca).applyOperator(op, scaled(b(k), cb));
            }
        } else {
            // Scaled once outside the loop, as every element of a meets the same right operand.
            ScalarValue const sb = scaled(b(0), cb);
            for (unsigned long k = 0; k < a.getNumElements(); ++k) {
                result(k) = scaled(a(k), ca).applyOperator(op, sb);
            }
        }
        return result;
    }
    // Here a is 1 x 1 and b has any shape, 1 x 1 included. The scaled a stays on the left, which
    // matters for operations such as MINUS and DIVIDE.
    Matrix result(b, sameType ? b.getDataType() : resultType, unit);
    ScalarValue const sa = scaled(a(0), ca);
    for (unsigned long k = 0; k < b.getNumElements(); ++k) {
        result(k) = sa.applyOperator(op, scaled(b(k), cb));
    }
    return result;
}

// ---- Binary operators

Matrix ElementWiseBinaryOperator::apply(Matrix const& a, Matrix const& b) const {
    return elementWiseBinary(fOp, fRule, a, b, true, pmu::DataTypeId::REAL);
}

// With both operands 1 x 1 the matrix power equals the element-wise power, so the shared kernel
// can do the work.
Matrix MPower::apply(Matrix const& a, Matrix const& b) const {
    if (!a.getDimension().isScalar() || !b.getDimension().isScalar()) {
        raise(a, "equation_language:matrix:NonScalarMpower");
    }
    return elementWiseBinary(fOp, fRule, a, b, true, pmu::DataTypeId::REAL);
}

// Only the divisor must be 1 x 1; a may have any shape, and each of its elements is divided by b.
Matrix MrDivide::apply(Matrix const& a, Matrix const& b) const {
    if (!b.getDimension().isScalar()) raise(a, "equation_language:matrix:NonscalarMatrixDivide");
    return elementWiseBinary(fOp, fRule, a, b, true, pmu::DataTypeId::REAL);
}

Matrix MlDivide::apply(Matrix const& a, Matrix const& b) const {
    if (!a.getDimension().isScalar()) raise(a, "equation_language:matrix:NonscalarMatrixDivide");
    return elementWiseBinary(fOp, fRule, b, a, true, pmu::DataTypeId::REAL);
}

Matrix ElementWiseBinaryLogicalOperator::apply(Matrix const& a, Matrix const& b) const {
    return elementWiseBinary(fOp, fRule, a, b, false, pmu::DataTypeId::LOGICAL);
}

// Turns an equation a = b into residuals a - b, one per element, returned as a column. A 2 x 3
// equation gives a 6 x 1 result.
Matrix ElementWiseBinaryEqnOperator::apply(Matrix const& a, Matrix const& b) const {
    Matrix const residuals = elementWiseBinary(fOp, fRule, a, b, true, pmu::DataTypeId::REAL);
    for (unsigned long k = 0; k < residuals.getNumElements(); ++k) {
        // The test looks at the residual and not at each operand, and one element below CONTINUOUS
        // rejects the whole equation.
        if (residuals(k).getVariability() < Variability::CONTINUOUS) {
            raise(a, "equation_language:matrix:InvalidEquationVariability");
        }
    }
    // Only the shape changes; group, data type and unit come from the residuals, and the linear
    // index k keeps their order.
    Matrix result(residuals.getEquationGroup(), residuals.getDataType(), residuals.getUnit(),
                  pmu::Dimension(residuals.getNumElements(), 1));
    for (unsigned long k = 0; k < residuals.getNumElements(); ++k) result(k) = residuals(k);
    return result;
}

Matrix MTimes::apply(Matrix const& a, Matrix const& b) const {
    // A 1 x 1 operand makes this a broadcast product, so it goes through operator* and the
    // operator registered for TIMES, before the inner dimensions are compared.
    if (a.getDimension().isScalar() || b.getDimension().isScalar()) return a * b;
    unsigned long const m = a.getDimension().m();
    unsigned long const inner = a.getDimension().n();
    unsigned long const n = b.getDimension().n();
    if (inner != b.getDimension().m()) raise(a, "equation_language:matrix:InconsistentDimensions");

    pmu::vector<double> scales;
    unit_manager::UnitExpression const unit = computeResultUnit(fRule, scales, a, &b);
    EquationGroup& group = a.getEquationGroup();
    // The rule's factors are applied as in the element-wise product, so that both products
    // agree for any rule; they are 1 for the multiplicative rule and then fold away.
    ScalarValue const ca = group.makeConstant(scales[0]);
    ScalarValue const cb = b.getEquationGroup().makeConstant(scales[1]);
    Matrix result(group, a.getDataType(), unit, pmu::Dimension(m, n));
    // Starting value of each sum. When the inner dimension is 0 no product is added, and every
    // entry of the result stays this zero.
    ScalarValue const zero = group.makeZero(a.getDataType());
    for (unsigned long r = 0; r < m; ++r) {
        for (unsigned long c = 0; c < n; ++c) {
            ScalarValue sum = zero;
            // Entry (r, c) sums row r of a times column c of b. A 2 x 3 by 3 x 4 product has 2 x 4
            // entries of three products each.
            for (unsigned long k = 0; k < inner; ++k) {
                ScalarValue const product = scaled(a(r, k), ca).applyOperator(
                    ScalarOpId::TIMES, scaled(b(k, c), cb));
                sum = sum.applyOperator(ScalarOpId::PLUS, product);
            }
            result(r, c) = sum;
        }
    }
    return result;
}

// Only the unit of b is read; its element values and shape play no part.
Matrix CUnit::apply(Matrix const& a, Matrix const& b) const { return a.convertUnit(b.getUnit()); }

// ---- Unary operators

Matrix ElementWiseUnaryOperator::apply(Matrix const& a) const {
    return elementWiseUnary(fOp, fRule, a);
}

// Fixes the loop and the unit handling, and leaves the element operation to applyToElement.
// Elements are passed on without a scale factor.
Matrix PerElementOperator::apply(Matrix const& a) const {
    unit_manager::UnitExpression const unit = computeResultUnit(fRule, a);
    Matrix result(a, a.getDataType(), unit);
    for (unsigned long k = 0; k < a.getNumElements(); ++k) result(k) = applyToElement(a(k));
    return result;
}

ScalarValue Abs::applyToElement(ScalarValue const& x) const { return x.abs(); }
ScalarValue Sign::applyToElement(ScalarValue const& x) const { return x.sign(); }
ScalarValue NeAbs::applyToElement(ScalarValue const& x) const { return x.neAbs(); }
ScalarValue Not::applyToElement(ScalarValue const& x) const {
    return x.applyOperator(ScalarOpId::NOT);
}

Matrix Transpose::apply(Matrix const& a) const {
    unit_manager::UnitExpression const unit = computeResultUnit(fRule, a);
    pmu::Dimension const& d = a.getDimension();
    // The dimensions are swapped to match the index swap below: element (0, 2) of a 2 x 3 matrix
    // lands at (2, 0) of a 3 x 2 result.
    Matrix result(a.getEquationGroup(), a.getDataType(), unit, pmu::Dimension(d.n(), d.m()));
    for (unsigned long j = 0; j < d.n(); ++j) {
        for (unsigned long i = 0; i < d.m(); ++i) result(j, i) = a(i, j);
    }
    return result;
}

// Folding starts from the neutral value, so with no elements Any yields false and All yields true.
Matrix Reduction::apply(Matrix const& a) const {
    unit_manager::UnitExpression const unit = computeResultUnit(fRule, a);
    EquationGroup& group = a.getEquationGroup();
    ScalarValue const initial = group.makeConstant(fInitial);
    pmu::Dimension const& d = a.getDimension();
    // A matrix is folded down its columns, so 3 x 2 gives 1 x 2. A vector of either orientation is
    // folded whole through the linear index into a 1 x 1 result.
    if (!d.isVector()) {
        Matrix result(group, pmu::DataTypeId::LOGICAL, unit, pmu::Dimension(1, d.n()));
        for (unsigned long c = 0; c < d.n(); ++c) {
            ScalarValue folded = initial;
            for (unsigned long r = 0; r < d.m(); ++r) folded = folded.applyOperator(fOp, a(r, c));
            result(c) = folded;
        }
        return result;
    }
    Matrix result(group, pmu::DataTypeId::LOGICAL, unit, pmu::Dimension(1, 1));
    ScalarValue folded = initial;
    for (unsigned long k = 0; k < a.getNumElements(); ++k) folded = folded.applyOperator(fOp, a(k));
    result(0) = folded;
    return result;
}

Matrix UPlus::apply(Matrix const& a) const { return a; }

// Negation keeps type, unit and shape, so the copy supplies them and no unit rule is consulted.
Matrix UMinus::apply(Matrix const& a) const {
    Matrix result(a);
    for (unsigned long k = 0; k < a.getNumElements(); ++k) {
        result(k) = a(k).applyOperator(ScalarOpId::UMINUS);
    }
    return result;
}

Matrix Sqrt::apply(Matrix const& a) const {
    // The Identity rule gives the operand's unit, which is still the unit before the root. Raising
    // it to 0.5 afterwards matches the values: 9 in square metres becomes 3 in metres.
    Matrix result = elementWiseUnary(ScalarOpId::SQRT, UnitPropagationId::Identity, a);
    unit_manager::UnitExpression unit(result.getUnit());
    unit.pow(0.5);
    result.setUnit(unit);
    return result;
}

Matrix Derivative::apply(Matrix const& a) const {
    unit_manager::UnitExpression const unit = computeResultUnit(UnitPropagationId::Identity, a);
    // The quotient unit goes with the time derivative of the elements: a length in metres with
    // seconds as the time unit gives metres per second.
    Matrix result(a, a.getDataType(), unit / a.getContext().getTimeUnit());
    for (unsigned long k = 0; k < a.getNumElements(); ++k) result(k) = a(k).timeDerivative();
    return result;
}

// Rewrites the values in the fundamental unit as x * factor + offset. With factor 2 and offset 3,
// an element 5 becomes 13 when fAffine is set and 10 when it is not.
Matrix Conversion::apply(Matrix const& a) const {
    unit_manager::UnitExpression const unit = a.getUnit().getFundamentalExpression();
    unit_manager::UnitConversion const conversion = a.getUnit().getFundamentalConversion();
    EquationGroup& group = a.getEquationGroup();
    ScalarValue const factor = group.makeConstant(conversion.factor);
    ScalarValue const offset = group.makeConstant(fAffine ? conversion.offset : 0.0);
    Matrix result(a, a.getDataType(), unit);
    for (unsigned long k = 0; k < a.getNumElements(); ++k) {
        result(k) = scaled(a(k), factor).applyOperator(ScalarOpId::PLUS, offset);
    }
    return result;
}

// ---- Registration

namespace {

// Fills the operator table and reports whether every registration succeeded. Each id may appear
// only once, because the table refuses a slot that is already taken.
bool registerOperators() {
    using U = UnaryMatrixOpId;
    using B = BinaryMatrixOpId;
    using P = UnitPropagationId;
    using S = ScalarOpId;
    MatrixOperatorManager& table = MatrixOperatorManager::get();
    bool ok = true;
    auto unary = [&](U::Type id, MatrixUnaryOperator const* op) {
        // The call stands left of && so that it runs even after an earlier failure; the other way
        // round, one refused id would skip all later ones.
        ok = table.registerUnaryOperator(id, op) && ok;
    };
    auto binary = [&](B::Type id, MatrixBinaryOperator const* op) {
        ok = table.registerBinaryOperator(id, op) && ok;
    };

    unary(U::UPLUS, new UPlus());
    unary(U::UMINUS, new UMinus());
    unary(U::SQRT, new Sqrt());
    unary(U::EXP, new ElementWiseUnaryOperator(P::Math, S::EXP));
    unary(U::LOG, new ElementWiseUnaryOperator(P::Math, S::LOG));
    unary(U::LOG10, new ElementWiseUnaryOperator(P::Math, S::LOG10));
    unary(U::SIN, new ElementWiseUnaryOperator(P::Math, S::SIN));
    unary(U::COS, new ElementWiseUnaryOperator(P::Math, S::COS));
    unary(U::TAN, new ElementWiseUnaryOperator(P::Math, S::TAN));
    unary(U::ASIN, new ElementWiseUnaryOperator(P::Math, S::ASIN));
    unary(U::ACOS, new ElementWiseUnaryOperator(P::Math, S::ACOS));
    unary(U::ATAN, new ElementWiseUnaryOperator(P::Math, S::ATAN));
    unary(U::SINH, new ElementWiseUnaryOperator(P::Math, S::SINH));
    unary(U::COSH, new ElementWiseUnaryOperator(P::Math, S::COSH));
    unary(U::TANH, new ElementWiseUnaryOperator(P::Math, S::TANH));
    unary(U::ABS, new Abs(P::Identity));
    unary(U::SIGN, new Sign(P::Removal));
    unary(U::NEABS, new NeAbs(P::Identity));
    unary(U::NESIGN, new ElementWiseUnaryOperator(P::Removal, S::NESIGN));
    unary(U::TRANSPOSE, new Transpose(P::Identity));
    // Both transposes use the same class, so this one does not conjugate elements either.
    unary(U::CTRANSPOSE, new Transpose(P::Identity));
    unary(U::NOT, new Not(P::Removal));
    unary(U::ANY, new Any(P::Removal));
    unary(U::ALL, new All(P::Removal));
    unary(U::DER, new Derivative());
    unary(U::AFFINE, new Conversion(true));
    unary(U::LINEAR, new Conversion(false));

    binary(B::PLUS, new ElementWiseBinaryOperator(P::Additive, S::PLUS));
    binary(B::MINUS, new ElementWiseBinaryOperator(P::Additive, S::MINUS));
    binary(B::TIMES, new ElementWiseBinaryOperator(P::Multiplicative, S::TIMES));
    binary(B::MTIMES, new MTimes(P::Multiplicative));
    // Uses the quotient rule of MRDIVIDE, since MlDivide swaps its operands before the rule sees
    // them.
    binary(B::MLDIVIDE, new MlDivide(P::RQuotient, S::DIVIDE));
    binary(B::MRDIVIDE, new MrDivide(P::RQuotient, S::DIVIDE));
    binary(B::POWER, new ElementWiseBinaryOperator(P::Power, S::POW));
    binary(B::MPOWER, new MPower(P::Power, S::POW));
    binary(B::ATAN2, new ElementWiseBinaryOperator(P::Rational, S::ATAN2));
    binary(B::RDIVIDE, new ElementWiseBinaryOperator(P::RQuotient, S::DIVIDE));
    binary(B::EQ, new ElementWiseBinaryLogicalOperator(P::Rational, S::EQUAL));
    binary(B::NE, new ElementWiseBinaryLogicalOperator(P::Rational, S::NOT_EQUAL));
    binary(B::LT, new ElementWiseBinaryLogicalOperator(P::Rational, S::LESS));
    binary(B::GT, new ElementWiseBinaryLogicalOperator(P::Rational, S::GREATER));
    binary(B::LE, new ElementWiseBinaryLogicalOperator(P::Rational, S::LESS_OR_EQUAL));
    binary(B::GE, new ElementWiseBinaryLogicalOperator(P::Rational, S::GREATER_OR_EQUAL));
    binary(B::AND, new ElementWiseBinaryLogicalOperator(P::Rational, S::AND));
    binary(B::OR, new ElementWiseBinaryLogicalOperator(P::Rational, S::OR));
    binary(B::EQN, new ElementWiseBinaryEqnOperator(P::Equation, S::MINUS));
    binary(B::CUNIT, new CUnit());
    return ok;
}

// Initialising this constant is what runs the registration. C++ does not fix the order of static
// initialisers across source files, so one elsewhere must not count on the operators being present
// yet.
bool const sOperatorsRegistered = registerOperators();

}  // namespace

}  // namespace matrix_operations
}  // namespace equation_language
