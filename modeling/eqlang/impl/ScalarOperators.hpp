// The scalar operator classes and the small functions their rules are written with.
#ifndef EQUATION_LANGUAGE_IMPL_SCALAROPERATORS_HPP
#define EQUATION_LANGUAGE_IMPL_SCALAROPERATORS_HPP

#include "eqlang/EquationGroup.hpp"
#include "eqlang/ScalarOperator.hpp"
#include "ir/Ids.hpp"

namespace equation_language {

namespace scalar_rules {

// The group's REAL constant v, in the group of like.
inline ScalarValue constant(ScalarValue const& like, double v) {
    // Only the group of like is used; its value and type have no effect on the result.
    return like.getEquationGroup().makeConstant(v);
}
// a is a constant whose value read as a double compares equal to v.
inline bool is(ScalarValue const& a, double v) {
    // False for anything that is not a constant, so it serves as a test before simplifying. Since
    // == is used, 0.0 also matches -0.0, and NaN matches nothing.
    double x = 0.0;
    return a.readConstant(x) && x == v;
}
// The result of readConstant is dropped, so call this only for an operand already known to be a
// constant. The initial 0.0 just keeps x defined.
inline double value(ScalarValue const& a) {
    double x = 0.0;
    a.readConstant(x);
    return x;
}
// Builds the node directly, without simplifying or checking anything. The node keeps the address
// of op, so op must be a long-lived operator such as the one the dispatch owns, not a temporary.
inline ScalarValue node(ScalarOperator const& op, pmu::DataTypeId::Type type, ScalarValue const& a) {
    pmu::vector<ScalarValue> operands;
    operands.push_back(a);
    return ScalarValue(new OperatorRValue(a.getEquationGroup(), op, type, operands));
}
// The node joins the group of a, so both operands should belong to the same group. Operand order
// is kept and matters for rules such as minus or divide.
inline ScalarValue node(ScalarOperator const& op, pmu::DataTypeId::Type type, ScalarValue const& a,
                        ScalarValue const& b) {
    pmu::vector<ScalarValue> operands;
    operands.reserve(2);
    operands.push_back(a);
    operands.push_back(b);
    return ScalarValue(new OperatorRValue(a.getEquationGroup(), op, type, operands));
}

// This helper and the ones below name the operator by id, so a rule can combine expressions
// without holding the other operator's object, which node() would require.
inline ScalarValue f(ScalarOpId::Type op, ScalarValue const& a) { return a.applyOperator(op); }
inline ScalarValue plus(ScalarValue const& a, ScalarValue const& b) {
    return a.applyOperator(ScalarOpId::PLUS, b);
}
inline ScalarValue minus(ScalarValue const& a, ScalarValue const& b) {
    return a.applyOperator(ScalarOpId::MINUS, b);
}
inline ScalarValue times(ScalarValue const& a, ScalarValue const& b) {
    return a.applyOperator(ScalarOpId::TIMES, b);
}
inline ScalarValue divide(ScalarValue const& a, ScalarValue const& b) {
    return a.applyOperator(ScalarOpId::DIVIDE, b);
}
inline ScalarValue power(ScalarValue const& a, ScalarValue const& b) {
    return a.applyOperator(ScalarOpId::POW, b);
}

}  // namespace scalar_rules

// The registry's creator of an operator class whose constructor takes only the context.
template <class T>
ScalarOperator* createOperator(Context const& context) {
    // The caller owns the object; OperatorDispatchImpl stores it in its slot and deletes it in its
    // destructor. An operator that needs more than the context, such as RelationalOperator,
    // requires a creator function of its own.
    return new T(context);
}

// Operators that define each rule of their base themselves (in the file of their group).
#define EQUATION_LANGUAGE_UNARY_OPERATOR(Name)                                                  \
    class Name : public UnaryOperator {                                                         \
    public:                                                                                     \
        explicit Name(Context const& context) : UnaryOperator(context) {}                       \
        ScalarValue apply(ScalarValue const& a) const override;                                 \
        ScalarValue derivative(ScalarValue const& a, ScalarValue const& da) const override;     \
        bool isLinear(ScalarValue const& a, Variability::Type level) const override;            \
        pmir::Expression getIr(IrInfo const& info, pmir::Expression const& a) const override;   \
    };

// In derivative, da and db are the derivatives of a and b with respect to the same variable, be it
// an input element or time. Each class declared this way needs all four rules defined in some
// source file.
#define EQUATION_LANGUAGE_BINARY_OPERATOR(Name)                                                 \
    class Name : public BinaryOperator {                                                        \
    public:                                                                                     \
        explicit Name(Context const& context) : BinaryOperator(context) {}                      \
        ScalarValue apply(ScalarValue const& a, ScalarValue const& b) const override;           \
        ScalarValue derivative(ScalarValue const& a, ScalarValue const& b,                      \
                               ScalarValue const& da, ScalarValue const& db) const override;    \
        bool isLinear(ScalarValue const& a, ScalarValue const& b,                               \
                      Variability::Type level) const override;                                  \
        pmir::Expression getIr(IrInfo const& info, pmir::Expression const& a,                   \
                               pmir::Expression const& b) const override;                       \
    };

// ---- Arithmetic

EQUATION_LANGUAGE_UNARY_OPERATOR(UPlus)
EQUATION_LANGUAGE_UNARY_OPERATOR(UMinus)
EQUATION_LANGUAGE_BINARY_OPERATOR(Plus)
EQUATION_LANGUAGE_BINARY_OPERATOR(Minus)
EQUATION_LANGUAGE_BINARY_OPERATOR(Times)
EQUATION_LANGUAGE_BINARY_OPERATOR(Divide)

// ---- Elementary functions: a REAL node without folding, never linear.

class MathFunction : public UnaryOperator {
public:
    // Shared by all the elementary functions, since the node they build differs only in the
    // operator it points to.
    ScalarValue apply(ScalarValue const& a) const override;
    bool isLinear(ScalarValue const& a, Variability::Type level) const override;
    // One implementation can serve every function because getIrOperator supplies the only part
    // that differs.
    pmir::Expression getIr(IrInfo const& info, pmir::Expression const& a) const override;

protected:
    // Protected because the class is abstract and exists only as a base.
    explicit MathFunction(Context const& context) : UnaryOperator(context) {}
    // Tells the shared getIr which IR operator stands for the derived function.
    virtual pmir::OpId::Type getIrOperator() const = 0;
};

// Declares a function that adds just its derivative rule and its IR operator; apply, isLinear and
// getIr come from MathFunction. A function that needs its own folding or linearity rule does not
// fit this macro.
#define EQUATION_LANGUAGE_MATH_FUNCTION(Name)                                                   \
    class Name : public MathFunction {                                                          \
    public:                                                                                     \
        explicit Name(Context const& context) : MathFunction(context) {}                        \
        ScalarValue derivative(ScalarValue const& a, ScalarValue const& da) const override;     \
                                                                                                \
    protected:                                                                                  \
        pmir::OpId::Type getIrOperator() const override;                                        \
    };

// Every name in this list needs definitions of derivative and getIrOperator. The macro is
// undefined after the list so that it does not leak into files that include this header.
EQUATION_LANGUAGE_MATH_FUNCTION(Sqrt)
EQUATION_LANGUAGE_MATH_FUNCTION(Exp)
EQUATION_LANGUAGE_MATH_FUNCTION(Log)
EQUATION_LANGUAGE_MATH_FUNCTION(Log10)
EQUATION_LANGUAGE_MATH_FUNCTION(Sin)
EQUATION_LANGUAGE_MATH_FUNCTION(Cos)
EQUATION_LANGUAGE_MATH_FUNCTION(Tan)
EQUATION_LANGUAGE_MATH_FUNCTION(Asin)
EQUATION_LANGUAGE_MATH_FUNCTION(Acos)
EQUATION_LANGUAGE_MATH_FUNCTION(Atan)
EQUATION_LANGUAGE_MATH_FUNCTION(Sinh)
EQUATION_LANGUAGE_MATH_FUNCTION(Cosh)
EQUATION_LANGUAGE_MATH_FUNCTION(Tanh)
EQUATION_LANGUAGE_MATH_FUNCTION(NeSign)

#undef EQUATION_LANGUAGE_MATH_FUNCTION

EQUATION_LANGUAGE_BINARY_OPERATOR(Pow)
EQUATION_LANGUAGE_BINARY_OPERATOR(Atan2)

// ---- Logic and relations

EQUATION_LANGUAGE_UNARY_OPERATOR(Not)

#undef EQUATION_LANGUAGE_UNARY_OPERATOR
#undef EQUATION_LANGUAGE_BINARY_OPERATOR

// A binary operator with a LOGICAL result: its derivative is 0, it is never linear, and its IR
// is one node of its IR operator over both operands.
class LogicalResultOperator : public BinaryOperator {
public:
    // The arguments da and db are accepted to match the base's signature, but a logical result is
    // piecewise constant, so they do not affect it.
    ScalarValue derivative(ScalarValue const& a, ScalarValue const& b, ScalarValue const& da,
                           ScalarValue const& db) const override;
    bool isLinear(ScalarValue const& a, ScalarValue const& b,
                  Variability::Type level) const override;
    // Receives operands already converted to IR by BinaryOperator, left one first.
    pmir::Expression getIr(IrInfo const& info, pmir::Expression const& a,
                           pmir::Expression const& b) const override;
    // One class serves several operators, so the class alone does not say which one an object is;
    // the id does.
    ScalarOpId::Type getId() const { return fId; }

protected:
    // The first id names the operator in this language and the second the one in the IR. Nothing
    // here checks that they correspond, so the creator must pass a matching pair, such as LESS
    // with LESS.
    LogicalResultOperator(Context const& context, ScalarOpId::Type id, pmir::OpId::Type irOperator)
        : BinaryOperator(context), fId(id), fIrOperator(irOperator) {}

private:
    // Set once at construction; objects of one class differ only in these two fields.
    ScalarOpId::Type fId;
    pmir::OpId::Type fIrOperator;
};

// and, or: a node over both operands made logical.
class LogicalOperator : public LogicalResultOperator {
public:
    // Takes ids besides the context, so createOperator cannot build it and its creators have to
    // supply them.
    LogicalOperator(Context const& context, ScalarOpId::Type id, pmir::OpId::Type irOperator)
        : LogicalResultOperator(context, id, irOperator) {}
    ScalarValue apply(ScalarValue const& a, ScalarValue const& b) const override;
};

// A comparison: a node which becomes a mode of the group when either operand changes in time.
class RelationalOperator : public LogicalResultOperator {
public:
    // One object exists per comparison and context, so the six comparisons share this code and
    // differ only in their ids.
    RelationalOperator(Context const& context, ScalarOpId::Type id, pmir::OpId::Type irOperator)
        : LogicalResultOperator(context, id, irOperator) {}
    // Returns the plain LOGICAL node only when the time derivatives of both operands are the
    // constant 0. Otherwise the node and both operands go to the group's createMode, and its
    // result takes the node's place in the expression.
    ScalarValue apply(ScalarValue const& a, ScalarValue const& b) const override;
};

}  // namespace equation_language

#endif
