// The matrix operator classes behind the operator table, and the kernels they share.
#ifndef EQUATION_LANGUAGE_IMPL_MATRIXOPERATIONS_HPP
#define EQUATION_LANGUAGE_IMPL_MATRIXOPERATIONS_HPP

#include "eqlang/MatrixOperator.hpp"
#include "eqlang/ScalarOpId.hpp"
#include "units/UnitPropagation.hpp"

namespace equation_language {
namespace matrix_operations {

using RuleId = unit_manager::UnitPropagationId::Type;

// The result unit of rule for a (and b when given); scales receives one factor per operand.
unit_manager::UnitExpression computeResultUnit(RuleId rule, pmu::vector<double>& scales,
                                               Matrix const& a, Matrix const* b);
// The result unit of rule for a single operand, for operators that need no scale factor.
unit_manager::UnitExpression computeResultUnit(RuleId rule, Matrix const& a);
// result(k) = op(a(k) * scale).
Matrix elementWiseUnary(ScalarOpId::Type op, RuleId rule, Matrix const& a);
// op(a(k) * sa, b(k) * sb) with a 1 x 1 operand broadcast; resultType LOGICAL or, when
// sameType, the type of the operand that is not 1 x 1 (b's when a is 1 x 1).
Matrix elementWiseBinary(ScalarOpId::Type op, RuleId rule, Matrix const& a, Matrix const& b,
                         bool sameType, pmu::DataTypeId::Type resultType);

class ElementWiseBinaryOperator : public MatrixBinaryOperator {
public:
    ElementWiseBinaryOperator(RuleId rule, ScalarOpId::Type op) : fRule(rule), fOp(op) {}
    Matrix apply(Matrix const& a, Matrix const& b) const override;

protected:
    RuleId fRule;
    ScalarOpId::Type fOp;
};

class MPower : public ElementWiseBinaryOperator {
public:
    using ElementWiseBinaryOperator::ElementWiseBinaryOperator;
    Matrix apply(Matrix const& a, Matrix const& b) const override;
};

class MrDivide : public ElementWiseBinaryOperator {
public:
    using ElementWiseBinaryOperator::ElementWiseBinaryOperator;
    Matrix apply(Matrix const& a, Matrix const& b) const override;
};

class MlDivide : public ElementWiseBinaryOperator {
public:
    using ElementWiseBinaryOperator::ElementWiseBinaryOperator;
    Matrix apply(Matrix const& a, Matrix const& b) const override;
};

class ElementWiseBinaryLogicalOperator : public ElementWiseBinaryOperator {
public:
    using ElementWiseBinaryOperator::ElementWiseBinaryOperator;
    Matrix apply(Matrix const& a, Matrix const& b) const override;
};

class ElementWiseBinaryEqnOperator : public ElementWiseBinaryOperator {
public:
    using ElementWiseBinaryOperator::ElementWiseBinaryOperator;
    Matrix apply(Matrix const& a, Matrix const& b) const override;
};

class MTimes : public MatrixBinaryOperator {
public:
    explicit MTimes(RuleId rule) : fRule(rule) {}
    Matrix apply(Matrix const& a, Matrix const& b) const override;

private:
    RuleId fRule;
};

class CUnit : public MatrixBinaryOperator {
public:
    Matrix apply(Matrix const& a, Matrix const& b) const override;
};

class ElementWiseUnaryOperator : public MatrixUnaryOperator {
public:
    ElementWiseUnaryOperator(RuleId rule, ScalarOpId::Type op) : fRule(rule), fOp(op) {}
    Matrix apply(Matrix const& a) const override;

private:
    RuleId fRule;
    ScalarOpId::Type fOp;
};

// Abs, Sign, NeAbs and Not: the unit of the rule, then the scalar operation per element.
class PerElementOperator : public MatrixUnaryOperator {
public:
    explicit PerElementOperator(RuleId rule) : fRule(rule) {}
    Matrix apply(Matrix const& a) const override;

protected:
    virtual ScalarValue applyToElement(ScalarValue const& x) const = 0;

private:
    RuleId fRule;
};

class Abs : public PerElementOperator {
public:
    using PerElementOperator::PerElementOperator;

protected:
    ScalarValue applyToElement(ScalarValue const& x) const override;
};

class Sign : public PerElementOperator {
public:
    using PerElementOperator::PerElementOperator;

protected:
    ScalarValue applyToElement(ScalarValue const& x) const override;
};

class NeAbs : public PerElementOperator {
public:
    using PerElementOperator::PerElementOperator;

protected:
    ScalarValue applyToElement(ScalarValue const& x) const override;
};

class Not : public PerElementOperator {
public:
    using PerElementOperator::PerElementOperator;

protected:
    ScalarValue applyToElement(ScalarValue const& x) const override;
};

class Transpose : public MatrixUnaryOperator {
public:
    explicit Transpose(RuleId rule) : fRule(rule) {}
    Matrix apply(Matrix const& a) const override;

private:
    RuleId fRule;
};

// any (or over false) and all (and over true): per column of a matrix, else over all elements.
class Reduction : public MatrixUnaryOperator {
public:
    Matrix apply(Matrix const& a) const override;

protected:
    Reduction(RuleId rule, bool initial, ScalarOpId::Type op) : fRule(rule), fInitial(initial), fOp(op) {}

private:
    RuleId fRule;
    bool fInitial;
    ScalarOpId::Type fOp;
};

class Any : public Reduction {
public:
    explicit Any(RuleId rule) : Reduction(rule, false, ScalarOpId::OR) {}
};

class All : public Reduction {
public:
    explicit All(RuleId rule) : Reduction(rule, true, ScalarOpId::AND) {}
};

class UPlus : public MatrixUnaryOperator {
public:
    Matrix apply(Matrix const& a) const override;
};

class UMinus : public MatrixUnaryOperator {
public:
    Matrix apply(Matrix const& a) const override;
};

class Sqrt : public MatrixUnaryOperator {
public:
    Matrix apply(Matrix const& a) const override;
};

class Derivative : public MatrixUnaryOperator {
public:
    Matrix apply(Matrix const& a) const override;
};

class Conversion : public MatrixUnaryOperator {
public:
    explicit Conversion(bool affine) : fAffine(affine) {}
    Matrix apply(Matrix const& a) const override;

private:
    bool fAffine;
};

}  // namespace matrix_operations
}  // namespace equation_language

#endif
