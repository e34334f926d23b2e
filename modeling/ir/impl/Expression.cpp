/*
 * Gives callers value-like handles on reference-counted expression nodes and the operators that
 * build trees from them. Each constructor or call operator makes a node and ends up holding
 * exactly one reference to it; copying a handle shares the node, while clone builds a separate
 * tree. Assigning through an ExpressionLValue appends a statement to the function that the
 * operands belong to, and FunctionCallBuilder fills a call's arguments one by one.
 */
#include "ir/Expression.hpp"

#include <climits>

#include "coreutil/Exception.hpp"
#include "coreutil/pmu.h"
#include "ir/ExpressionData.hpp"
#include "ir/Scope.hpp"
#include "ir/Statement.hpp"

namespace pmir {

namespace {

Context const& currentContext() {
    Context const* context = Context::getCurrentContext();
    // There is a current context only after some context or IR object has been constructed, and
    // not after the current context is destroyed.
    if (context == nullptr)
        throw pmu::MessageException("pmir:context:NoCurrentContext", "", "", "", "");
    return *context;
}

Context const& contextOf(ExpressionData const* node) {
    return node != nullptr ? node->getContext() : currentContext();
}

// An expression that takes over the creator's reference of a new node.
Expression adopt(ExpressionData* node) {
    // A new node starts with one reference for its creator. The handle adds a second and the
    // release drops the first, so the handle ends as sole owner.
    Expression expression(node);
    if (node != nullptr) node->releaseReference();
    return expression;
}

Operator* makeOperator(Context const& context, OpId::Type op, unsigned count,
                       Expression const* operands) {
    Operator* node = new Operator(context, op);
    if (count != node->getNumOperands())
        pmu_assertion("operand count differs from the operator's arity", __FILE__, __LINE__);
    // Both bounds matter if the assertion returns: a binary operator given one operand keeps an
    // empty second one, and a unary operator given two takes only the first.
    for (unsigned i = 0; i < count && i < node->getNumOperands(); ++i)
        node->setOperand(i, operands[i]);
    return node;
}

}  // namespace

// ---- Expression

Expression::Expression(ExpressionData* node) : Base(contextOf(node)), fNode(node) {
    // This constructor shares a node that somebody else already holds, so it adds a reference. The
    // constructors that create their own node simply keep the creator's reference.
    if (fNode != nullptr) fNode->getReference();
}

Expression::Expression(ScopeItem const& item)
    : Base(item.getContext()), fNode(item.createExpressionData()) {}

Expression::Expression(Context const& context) : Base(context), fNode(nullptr) {}

Expression::Expression(Context const& context, double const& value)
    : Base(context), fNode(Constant::createScalarConstant(context, pmu::DataTypeId::REAL, &value)) {}

Expression::Expression(Context const& context, int const& value)
    : Base(context),
      fNode(Constant::createScalarConstant(context, pmu::DataTypeId::INTEGER, &value)) {}

Expression::Expression(Context const& context, unsigned int const& value)
    : Base(context),
      fNode(Constant::createScalarConstant(context, pmu::DataTypeId::UINTEGER, &value)) {}

Expression::Expression(Context const& context, unsigned char const& value)
    : Base(context),
      fNode(Constant::createScalarConstant(context, pmu::DataTypeId::LOGICAL, &value)) {}

Expression::Expression(Context const& context, char const& value)
    : Base(context),
      fNode(Constant::createScalarConstant(context, pmu::DataTypeId::STRING, &value)) {}

Expression::Expression(int const& value) : Expression(currentContext(), value) {}

Expression::Expression(unsigned long const& value) : Base(currentContext()), fNode(nullptr) {
    // Indexes are INTEGER constants. A value above INT_MAX is clamped to INT_MAX if the assertion
    // returns.
    int index = INT_MAX;
    if (value > static_cast<unsigned long>(INT_MAX))
        pmu_assertion("index constant above INT_MAX", __FILE__, __LINE__);
    else
        index = static_cast<int>(value);
    fNode = Constant::createScalarConstant(getContext(), pmu::DataTypeId::INTEGER, &index);
}

Expression::Expression(double const& value) : Expression(currentContext(), value) {}

Expression::Expression(unsigned char const& value) : Expression(currentContext(), value) {}

Expression::Expression(OpId::Type op, Expression const& operand)
    : Base(operand.getContext()), fNode(makeOperator(operand.getContext(), op, 1, &operand)) {}

Expression::Expression(OpId::Type op, Expression const& left, Expression const& right)
    : Base(left.getContext()), fNode(nullptr) {
    // makeOperator reads its operands from consecutive storage, hence the local array; the copies
    // only add references to the nodes.
    Expression const operands[2] = {left, right};
    fNode = makeOperator(left.getContext(), op, 2, operands);
}

Expression::Expression(Expression const& other) : Base(other), fNode(other.fNode) {
    // The copy shares the node, so a later change to that node, such as setting an operand, shows
    // through both handles.
    if (fNode != nullptr) fNode->getReference();
}

Expression& Expression::operator=(Expression const& other) {
    ExpressionData* old = fNode;
    fNode = other.fNode;
    if (fNode != nullptr) fNode->getReference();
    Base::operator=(other);
    // The old node is released last. Releasing it may delete it along with its operands, and other
    // may be one of those operands; on self-assignment the count goes from 1 to 2 and back to 1.
    if (old != nullptr) old->releaseReference();
    return *this;
}

Expression::~Expression() {
    if (fNode != nullptr) fNode->releaseReference();
}

Expression Expression::operator()(Expression const& index) const {
    // Only the row is set, so the column keeps the constant 0 from the MatrixRef constructor: x(i)
    // means x(i, 0).
    MatrixRef* node = new MatrixRef(*this);
    node->setIndex(0, index);
    return adopt(node);
}

Expression Expression::operator()(Expression const& row, Expression const& column) const {
    MatrixRef* node = new MatrixRef(*this);
    node->setIndex(0, row);
    node->setIndex(1, column);
    return adopt(node);
}

Expression Expression::operator()(Colon const& range) const {
    return adopt(new SubMatrix(*this, range));
}

Expression Expression::clone(Function const& target) const {
    // An empty expression clones to an empty one, but in the target's context.
    if (fNode == nullptr) return Expression(target.getContext());
    return adopt(fNode->clone(target));
}

pmu::string Expression::asString() const {
    return fNode != nullptr ? fNode->asString() : pmu::string("<empty>");
}

bool Expression::isEquivalent(Expression const& other) const {
    // Two empty expressions are equivalent; an empty one never matches one with a node.
    if (fNode == nullptr || other.fNode == nullptr) return fNode == other.fNode;
    return fNode->isEquivalent(*other.fNode);
}

Function* Expression::resolveFunction() const {
    return fNode != nullptr ? fNode->resolveFunction() : nullptr;
}

Type const* Expression::getGenericType() const {
    return fNode != nullptr ? fNode->getGenericType() : nullptr;
}

bool Expression::isLValue() const { return fNode != nullptr && fNode->isLValue(); }

// ---- assignment

ExpressionLValue& ExpressionLValue::operator=(Expression const& rhs) {
    Function* function = fLhs.resolveFunction();
    // The right side is consulted only when the left yields no function, as with a variable
    // outside any function.
    if (function == nullptr) function = rhs.resolveFunction();
    if (function == nullptr) {
        pmu_assertion("assignment belongs to no function", __FILE__, __LINE__);
        return *this;
    }
    if (!fLhs.isLValue()) {
        pmu_assertion("left side of an assignment cannot be assigned to", __FILE__, __LINE__);
        return *this;
    }
    // Both checks come before this point, so a rejected assignment creates no statement.
    AssignmentStatement* statement = new AssignmentStatement(*function);
    statement->setExpression(0, fLhs);
    statement->setExpression(1, rhs);
    function->appendStatement(statement);
    return *this;
}

ExpressionLValue operator*(Expression const& lhs) { return ExpressionLValue(lhs); }

// ---- calls

FunctionCallBuilder::FunctionCallBuilder(ScopeItem const& callee)
    : FunctionCallBuilder(Expression(callee)) {}

FunctionCallBuilder::FunctionCallBuilder(Expression const& callee)
    : fCall(adopt(new FunctionCall(callee))), fNext(0) {
    // If the assertion returns, the call has no argument slots, so each later << is rejected too.
    if (static_cast<FunctionCall*>(fCall.getData())->getCalledFunction() == nullptr)
        pmu_assertion("call of something that is not a function", __FILE__, __LINE__);
}

FunctionCallBuilder& FunctionCallBuilder::operator<<(Expression const& argument) {
    FunctionCall* call = static_cast<FunctionCall*>(fCall.getData());
    // With two inputs, fNext goes 0, 1, 2 and a third argument is rejected here. Inputs that were
    // given no argument stay empty expressions.
    if (fNext >= call->getNumOperands()) {
        pmu_assertion("more arguments than the callee has inputs", __FILE__, __LINE__);
        return *this;
    }
    call->setOperand(fNext++, argument);
    return *this;
}

}  // namespace pmir
