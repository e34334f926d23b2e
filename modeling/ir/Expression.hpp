// The expression handle, index ranges, assignment through a dereferenced expression, and the
// builder of function calls.
#ifndef PMIR_EXPRESSION_HPP
#define PMIR_EXPRESSION_HPP

#include "coreutil/String.hpp"
#include "ir/Context.hpp"
#include "ir/Ids.hpp"
#include "ir/IrKernelExport.hpp"

namespace pmir {

class ExpressionData;
class Function;
class ScopeItem;
class Type;

// The half-open element range first <= k < last: it selects last - first elements.
class IRKERNEL_EXPORT Colon {
public:
    Colon(unsigned long first, unsigned long last) : fFirst(first), fLast(last) {}
    unsigned long getFirst() const { return fFirst; }
    unsigned long getLast() const { return fLast; }

private:
    unsigned long fFirst;
    unsigned long fLast;
};

// A counted reference to a node, or an empty handle with only a context. Copies share the
// node; the last handle (or reference) released deletes it.
class IRKERNEL_EXPORT Expression : public Base {
public:
    // Takes one reference of node; null gives an empty handle in the current context.
    explicit Expression(ExpressionData* node);
    // The item's reference node (VariableRef or FunctionRef).
    Expression(ScopeItem const& item);
    // An empty handle in context.
    explicit Expression(Context const& context);

    // Scalar constants: REAL, INTEGER, UINTEGER, LOGICAL, STRING.
    Expression(Context const& context, double const& value);
    Expression(Context const& context, int const& value);
    Expression(Context const& context, unsigned int const& value);
    Expression(Context const& context, unsigned char const& value);
    Expression(Context const& context, char const& value);
    // Constants in the current context (see ir/Context.hpp): INTEGER; INTEGER from an index
    // (an index above INT_MAX is reported as an assertion and clipped); REAL; LOGICAL.
    // Without any current context they throw pmu::MessageException
    // "pmir:context:NoCurrentContext".
    Expression(int const& value);
    Expression(unsigned long const& value);
    Expression(double const& value);
    Expression(unsigned char const& value);

    // Operator nodes. An operand count other than the operator's arity is reported as an
    // assertion: extra operands are dropped, missing ones stay empty.
    Expression(OpId::Type op, Expression const& operand);
    Expression(OpId::Type op, Expression const& left, Expression const& right);

    Expression(Expression const& other);
    Expression& operator=(Expression const& other);  // rebinds to other's node and context
    ~Expression() override;

    ExpressionData* getData() const { return fNode; }
    bool isEmpty() const { return fNode == nullptr; }

    // Element at a linear index (MatrixRef with column 0) or at (row, column).
    Expression operator()(Expression const& index) const;
    Expression operator()(Expression const& row, Expression const& column) const;
    // The range of elements (SubMatrix).
    Expression operator()(Colon const& range) const;

    // A copy of the expression for target: references to another function's own variables
    // become references to target's variables of the same names.
    Expression clone(Function const& target) const;
    // Readable text, e.g. "u * x", "sqrt(a + 2.0)", "x(i, 0)", "x[5:8)"; "<empty>" when empty.
    pmu::string asString() const;
    // Structural comparison: same kinds, operators, constants, referenced items.
    bool isEquivalent(Expression const& other) const;
    // The function the expression belongs to (that of its first variable of a function), or
    // null.
    Function* resolveFunction() const;
    // The value's type, or null (native operators, empty handles).
    Type const* getGenericType() const;
    bool isLValue() const;

private:
    ExpressionData* fNode;
};

// The left side of an assignment: *lhs = rhs.
class IRKERNEL_EXPORT ExpressionLValue {
public:
    explicit ExpressionLValue(Expression const& lhs) : fLhs(lhs) {}
    ExpressionLValue(ExpressionLValue const& other) = default;
    ExpressionLValue& operator=(ExpressionLValue const&) = delete;

    // Appends lhs = rhs at the insertion point of the function lhs belongs to, else of the one
    // rhs belongs to. Neither resolving, or an lhs that cannot be assigned to, is reported as
    // an assertion and nothing is appended.
    ExpressionLValue& operator=(Expression const& rhs);

    Expression const& getExpression() const { return fLhs; }

private:
    Expression fLhs;
};

IRKERNEL_EXPORT ExpressionLValue operator*(Expression const& lhs);

// Builds a call of a function item: arguments fill the call's slots (one per input of the
// callee) in order.
class IRKERNEL_EXPORT FunctionCallBuilder : public pmu::AllocatorBase {
public:
    explicit FunctionCallBuilder(ScopeItem const& callee);
    explicit FunctionCallBuilder(Expression const& callee);

    // An argument beyond the callee's inputs is reported as an assertion and dropped.
    FunctionCallBuilder& operator<<(Expression const& argument);
    unsigned long getNumArguments() const { return fNext; }
    // The call (a FunctionCall node).
    Expression getExpression() const { return fCall; }

private:
    Expression fCall;
    unsigned long fNext;
};

}  // namespace pmir

#endif
