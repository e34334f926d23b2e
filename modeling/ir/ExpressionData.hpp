// The expression nodes, one class per kind, and the bases of client-defined nodes.
//
// Reference counting: a new node carries one reference owned by its creator. Wrapping it in
// an Expression takes a second one, after which the creator calls releaseReference; the node
// is deleted when its last reference goes, so nodes are never given to Base::destroy. Nodes
// hold their operands as Expression handles.
#ifndef PMIR_EXPRESSIONDATA_HPP
#define PMIR_EXPRESSIONDATA_HPP

#include "coreutil/Dimension.hpp"
#include "coreutil/String.hpp"
#include "coreutil/Types.hpp"
#include "ir/Context.hpp"
#include "ir/Expression.hpp"
#include "ir/Ids.hpp"
#include "ir/IrKernelExport.hpp"

namespace pmir {

class CustomCgBuilder;  // the code generator's hook for lowering custom nodes
class Function;
class Type;
class Variable;

class IRKERNEL_EXPORT ExpressionData : public Base {
public:
    void getReference() { ++fReferences; }
    // Drops one reference; deletes the node when none is left.
    void releaseReference();
    unsigned long getReferenceCount() const { return fReferences; }

    // The function the node belongs to, or null.
    virtual Function* resolveFunction() const = 0;
    virtual bool isEquivalent(ExpressionData const& other) const = 0;
    // The value's type; null when it has none (a native operator).
    virtual Type const* getGenericType() const = 0;
    virtual ExpressionDataType::Type getExpressionDataType() const = 0;
    // Whether the node can be assigned to.
    virtual bool isLValue() const = 0;
    virtual pmu::string asString() const = 0;
    // A copy for target (see Expression::clone), carrying one reference that the caller owns.
    virtual ExpressionData* clone(Function const& target) const = 0;

protected:
    explicit ExpressionData(Context const& context);
    ~ExpressionData() override;

private:
    ExpressionData(ExpressionData const&) = delete;
    ExpressionData& operator=(ExpressionData const&) = delete;

    unsigned long fReferences;
};

// isEquivalent = the same kind, then the kind's own comparison.
class IRKERNEL_EXPORT ExpressionDataShim : public ExpressionData {
public:
    bool isEquivalent(ExpressionData const& other) const override;
    // Called only with a node of the same kind.
    virtual bool localIsEquivalent(ExpressionData const& other) const = 0;

protected:
    explicit ExpressionDataShim(Context const& context);
};

// A scalar of a builtin element type.
class IRKERNEL_EXPORT Constant : public ExpressionDataShim {
public:
    // bytes: the value in the element type's binary form; null gives zero. An invalid type
    // id is reported as an assertion and taken as LOGICAL.
    Constant(Context const& context, pmu::DataTypeId::Type type, void const* bytes);
    static Constant* createScalarConstant(Context const& context, pmu::DataTypeId::Type type,
                                          void const* bytes);

    // The context's builtin type of the element type.
    Type const& getType() const;
    pmu::DataTypeId::Type getDataType() const { return fDataType; }
    void const* getGenericValue() const { return fValue; }

    Function* resolveFunction() const override;
    Type const* getGenericType() const override;
    ExpressionDataType::Type getExpressionDataType() const override;
    bool isLValue() const override;
    // REAL "2.0", "0.25", INTEGER "-3", UINTEGER "5u", LOGICAL "true", STRING "'a'".
    pmu::string asString() const override;
    ExpressionData* clone(Function const& target) const override;
    bool localIsEquivalent(ExpressionData const& other) const override;

private:
    pmu::DataTypeId::Type fDataType;
    alignas(double) unsigned char fValue[8];
};

class IRKERNEL_EXPORT VariableRef : public ExpressionDataShim {
public:
    explicit VariableRef(Variable const& variable);
    Variable const& getVariable() const { return *fVariable; }

    // The function whose input, output or local scope holds the variable, or null.
    Function* resolveFunction() const override;
    Type const* getGenericType() const override;  // the variable's type
    ExpressionDataType::Type getExpressionDataType() const override;
    bool isLValue() const override;  // true
    pmu::string asString() const override;
    ExpressionData* clone(Function const& target) const override;
    bool localIsEquivalent(ExpressionData const& other) const override;  // same variable

private:
    Variable const* fVariable;
};

class IRKERNEL_EXPORT Operator : public ExpressionDataShim {
public:
    // As many empty operand slots as the operator's arity.
    Operator(Context const& context, OpId::Type op);

    OpId::Type getOp() const { return fOp; }
    unsigned long getNumOperands() const { return fNumOperands; }
    Expression getOperand(unsigned long i) const;
    void setOperand(unsigned long i, Expression const& operand);
    bool isNative() const;

    // The first operand's function.
    Function* resolveFunction() const override;
    // Null for a native operator, the context's builtin REAL type otherwise.
    Type const* getGenericType() const override;
    ExpressionDataType::Type getExpressionDataType() const override;
    bool isLValue() const override;
    // Infix with the fewest parentheses for 0-13 ("a + b * c", "!(a && b)"), a call for
    // 14-29 ("atan2(y, x)").
    pmu::string asString() const override;
    ExpressionData* clone(Function const& target) const override;
    bool localIsEquivalent(ExpressionData const& other) const override;

private:
    OpId::Type fOp;
    unsigned long fNumOperands;
    Expression fOperands[2];
};

class IRKERNEL_EXPORT FunctionRef : public ExpressionDataShim {
public:
    explicit FunctionRef(Function const& function);
    Function const& getFunction() const { return *fFunction; }

    // The function whose scope holds the referenced function (usually null).
    Function* resolveFunction() const override;
    Type const* getGenericType() const override;  // null
    ExpressionDataType::Type getExpressionDataType() const override;
    bool isLValue() const override;
    pmu::string asString() const override;
    // Refers to the same function.
    ExpressionData* clone(Function const& target) const override;
    bool localIsEquivalent(ExpressionData const& other) const override;

private:
    Function const* fFunction;
};

class IRKERNEL_EXPORT FunctionCall : public ExpressionDataShim {
public:
    // One empty argument slot per input of the callee when it is a FunctionRef; none
    // otherwise.
    explicit FunctionCall(Expression const& callee);

    Expression getFunction() const { return fCallee; }
    // The callee function, when the callee is a FunctionRef; else null.
    Function const* getCalledFunction() const;
    unsigned long getNumOperands() const { return fArguments.size(); }
    Expression getOperand(unsigned long i) const;
    void setOperand(unsigned long i, Expression const& argument);

    // The callee's, else the first argument's that resolves.
    Function* resolveFunction() const override;
    // The type of the callee's first output; null when it has none.
    Type const* getGenericType() const override;
    ExpressionDataType::Type getExpressionDataType() const override;
    bool isLValue() const override;
    pmu::string asString() const override;  // "g(u, 2.0)"
    ExpressionData* clone(Function const& target) const override;
    bool localIsEquivalent(ExpressionData const& other) const override;

private:
    Expression fCallee;
    pmu::vector<Expression> fArguments;
};

// Element (row, column) of a matrix; both indexes are 0-based expressions.
class IRKERNEL_EXPORT MatrixRef : public ExpressionDataShim {
public:
    // Both indexes start as the INTEGER constant 0.
    explicit MatrixRef(Expression const& matrix);

    Expression getExpression() const { return fMatrix; }
    // 0 the row, 1 the column.
    Expression getIndex(int which) const;
    void setIndex(int which, Expression const& index);

    Function* resolveFunction() const override;
    // The matrix's element type (the matrix's own type when it is not a matrix type).
    Type const* getGenericType() const override;
    ExpressionDataType::Type getExpressionDataType() const override;
    bool isLValue() const override;  // as the matrix
    pmu::string asString() const override;  // "x(i, 0)"
    ExpressionData* clone(Function const& target) const override;
    bool localIsEquivalent(ExpressionData const& other) const override;

private:
    Expression fMatrix;
    Expression fIndexes[2];
};

// The elements first <= k < last of a matrix, in column-major order.
class IRKERNEL_EXPORT SubMatrix : public ExpressionDataShim {
public:
    SubMatrix(Expression const& matrix, Colon const& range);
    ~SubMatrix() override;

    Expression getExpression() const { return fMatrix; }
    unsigned long getFirst() const { return fFirst; }
    unsigned long getLast() const { return fLast; }

    Function* resolveFunction() const override;
    // A (last - first) x 1 matrix of the matrix's element type; null when the matrix has no
    // type.
    Type const* getGenericType() const override;
    ExpressionDataType::Type getExpressionDataType() const override;
    bool isLValue() const override;  // as the matrix
    pmu::string asString() const override;  // "x[5:8)"
    ExpressionData* clone(Function const& target) const override;
    bool localIsEquivalent(ExpressionData const& other) const override;

private:
    Expression fMatrix;
    unsigned long fFirst;
    unsigned long fLast;
    Type* fType;  // owned, may be null
};

// Base of client-defined nodes (kind 7). The client supplies asString, clone,
// localIsEquivalent (or uses CustomExpressionDataShim), and the operations below.
class IRKERNEL_EXPORT CustomExpressionData : public ExpressionDataShim {
public:
    // The function of the first operand that resolves to one.
    Function* resolveFunction() const override;
    // &getType().
    Type const* getGenericType() const override;
    bool isLValue() const override;  // false

    virtual Type const& getType() const = 0;
    virtual unsigned long getNumOperands() const = 0;
    virtual Expression getOperand(unsigned long i) const = 0;
    virtual CustomCgBuilder* getCustomCgBuilder() const = 0;

protected:
    explicit CustomExpressionData(Context const& context);
};

// T derives from CustomExpressionDataShim<T> and provides bool isEquivalentTo(T const&) const.
template <class T>
class CustomExpressionDataShim : public CustomExpressionData {
public:
    ExpressionDataType::Type getExpressionDataType() const override {
        return ExpressionDataType::CUSTOM;
    }
    // Not equivalent unless other is a T.
    bool localIsEquivalent(ExpressionData const& other) const override {
        T const* typed = dynamic_cast<T const*>(&other);
        return typed != nullptr && static_cast<T const*>(this)->isEquivalentTo(*typed);
    }

protected:
    explicit CustomExpressionDataShim(Context const& context) : CustomExpressionData(context) {}
};

}  // namespace pmir

#endif
