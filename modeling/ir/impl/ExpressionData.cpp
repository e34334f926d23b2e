/*
 * Implements the nodes of expression trees: constants, variable and function references,
 * operators, calls, matrix elements and ranges. Nodes hold their operands as Expression handles,
 * so a subtree lives as long as some handle refers to it. Printing, cloning, equivalence and the
 * search for the enclosing function recurse through those handles. Cloning into another function
 * rebinds variables to their namesakes there, and printing adds parentheses according to binding
 * strength. An absent type is reported as null, and the matrix nodes pass that null on.
 */
#include "ir/ExpressionData.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coreutil/pmu.h"
#include "ir/impl/ScopeImpl.hpp"
#include "ir/Scope.hpp"
#include "ir/Type.hpp"

namespace pmir {

namespace {

// Binding strength of printed expressions: 1 || ... 6 * /, 7 prefix operators and negative
// constants, 8 everything that never needs parentheses.
int precedenceOf(ExpressionData const* node) {
    if (node == nullptr) return 8;
    if (Operator const* op = dynamic_cast<Operator const*>(node)) {
        switch (op->getOp()) {
            case OpId::LOGICAL_OR: return 1;
            case OpId::LOGICAL_AND: return 2;
            case OpId::EQUAL:
            case OpId::NOT_EQUAL: return 3;
            case OpId::LESS:
            case OpId::GREATER:
            case OpId::LESS_OR_EQUAL:
            case OpId::GREATER_OR_EQUAL: return 4;
            case OpId::ADD:
            case OpId::MINUS: return 5;
            case OpId::MULTIPLY:
            case OpId::DIVISION: return 6;
            case OpId::LOGICAL_NOT:
            case OpId::UNARY_MINUS: return 7;
            // Operators printed as a named call bring their own parentheses, so they bind like a
            // plain name.
            default: return 8;
        }
    }
    if (node->getExpressionDataType() == ExpressionDataType::CONSTANT) {
        // The sign is taken from the printed text, which covers -1, -2.5 and -inf alike. A
        // character constant starts with a quote, so '-' does not count as negative.
        pmu::string text = node->asString();
        if (!text.empty() && text[0] == '-') return 7;
    }
    return 8;
}

int precedenceOf(Expression const& expression) { return precedenceOf(expression.getData()); }

pmu::string wrapped(Expression const& expression, bool parenthesize) {
    return parenthesize ? "(" + expression.asString() + ")" : expression.asString();
}

pmu::string formatReal(double value) {
    // NaN equals nothing, so the round-trip test below would never accept it, and infinities would
    // be given a ".0" suffix.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[40];
    // Finds the fewest significant digits that read back as the same double: 0.1 stops at
    // precision 1, while 1.0/3 needs 16. Seventeen digits are enough for any finite double.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    pmu::string text(buffer);
    // Keeps a REAL distinguishable from an INTEGER: 12 becomes "12.0", whereas 1500 is already
    // "1.5e+03" and stays as it is.
    if (text.find_first_of(".e") == pmu::string::npos) text += ".0";
    return text;
}

pmu::string formatChar(unsigned char c) {
    // The quote and the backslash are escaped along with the unprintable bytes, so a quote prints
    // as '\x27' and a newline as '\x0a'. The escaped form takes 6 characters plus the terminator,
    // within the buffer's 8.
    if (c >= 32 && c < 127 && c != '\'' && c != '\\') return pmu::string("'") + char(c) + "'";
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "'\\x%02x'", c);
    return buffer;
}

// The variable of target that stands where variable stands in its own function: same scope
// kind, same name. Null when variable belongs to no function, to target itself, or target
// has no such variable.
Variable const* counterpartIn(Function const& target, Variable const& variable) {
    Function const* owner = variable.getScope().getFunction();
    if (owner == nullptr || owner == &target) return nullptr;
    for (int k = 0; k < 3; ++k) {
        auto kind = static_cast<FunctionScopeType::Type>(k);
        // Scopes are matched by address, which tells an input from an output or other variable of
        // the same name. Only the matching kind is searched in target.
        if (&owner->getConstFunctionScope(kind) != &variable.getScope()) continue;
        return dynamic_cast<Variable const*>(
            target.getConstFunctionScope(kind).lookupGenericScopeItem(variable.getName()));
    }
    return nullptr;
}

Type const* elementTypeOf(Type const* type) {
    if (type == nullptr) return nullptr;
    // Strips one level only: for a matrix whose elements are matrices, the result is still a
    // matrix type.
    return type->getTypeId() == TypeId::MATRIX ? &type->getBaseType() : type;
}

}  // namespace

// ---- ExpressionData

ExpressionData::ExpressionData(Context const& context) : Base(context), fReferences(1) {}

ExpressionData::~ExpressionData() = default;

void ExpressionData::releaseReference() {
    if (fReferences == 0) {
        pmu_assertion("reference released twice", __FILE__, __LINE__);
        return;
    }
    // Deleting the node destroys its operand handles, which release their own nodes in turn, so an
    // unshared tree disappears from the root down. A caller must not touch the node after giving
    // up its reference.
    if (--fReferences == 0) delete this;
}

ExpressionDataShim::ExpressionDataShim(Context const& context) : ExpressionData(context) {}

bool ExpressionDataShim::isEquivalent(ExpressionData const& other) const {
    if (&other == this) return true;
    // The kind is compared first because the localIsEquivalent overrides cast other to their own
    // class without checking.
    return other.getExpressionDataType() == getExpressionDataType() && localIsEquivalent(other);
}

// ---- Constant

Constant::Constant(Context const& context, pmu::DataTypeId::Type type, void const* bytes)
    : ExpressionDataShim(context), fDataType(type) {
    // Clearing first means that a null bytes pointer yields the zero value and that bytes beyond
    // the type's size are defined.
    std::memset(fValue, 0, sizeof fValue);
    if (type < pmu::DataTypeId::LOGICAL || type > pmu::DataTypeId::STRING) {
        pmu_assertion("invalid element type id", __FILE__, __LINE__);
        fDataType = pmu::DataTypeId::LOGICAL;
    }
    // Uses fDataType, not type, so the size is that of a valid type even after the fallback above.
    // The value is copied, so the caller's storage may be a local variable.
    if (bytes != nullptr) std::memcpy(fValue, bytes, pmu::get_type_size(fDataType));
}

Constant* Constant::createScalarConstant(Context const& context, pmu::DataTypeId::Type type,
                                         void const* bytes) {
    return new Constant(context, type, bytes);
}

Type const& Constant::getType() const { return getContext().getBuiltinType(fDataType); }
Function* Constant::resolveFunction() const { return nullptr; }
Type const* Constant::getGenericType() const { return &getType(); }
ExpressionDataType::Type Constant::getExpressionDataType() const {
    return ExpressionDataType::CONSTANT;
}
bool Constant::isLValue() const { return false; }

pmu::string Constant::asString() const {
    switch (fDataType) {
        case pmu::DataTypeId::LOGICAL: return fValue[0] != 0 ? "true" : "false";
        case pmu::DataTypeId::REAL: {
            double value;
            // The value is held as raw bytes; copying into a typed local avoids alignment and
            // aliasing trouble.
            std::memcpy(&value, fValue, sizeof value);
            return formatReal(value);
        }
        case pmu::DataTypeId::INTEGER: {
            int value;
            std::memcpy(&value, fValue, sizeof value);
            return pmu::string(std::to_string(value));
        }
        case pmu::DataTypeId::UINTEGER: {
            unsigned int value;
            std::memcpy(&value, fValue, sizeof value);
            // The suffix separates the types in print: 7 is an INTEGER and 7u a UINTEGER.
            return pmu::string(std::to_string(value)) + "u";
        }
        case pmu::DataTypeId::STRING: return formatChar(fValue[0]);
    }
    return "";
}

ExpressionData* Constant::clone(Function const& target) const {
    return new Constant(target.getContext(), fDataType, fValue);
}

bool Constant::localIsEquivalent(ExpressionData const& other) const {
    Constant const& constant = static_cast<Constant const&>(other);
    // Compares type and bytes, not numeric values: INTEGER 1 differs from UINTEGER 1, 0.0 differs
    // from -0.0, and two NaNs with the same bits are equivalent.
    return constant.fDataType == fDataType &&
           std::memcmp(constant.fValue, fValue, pmu::get_type_size(fDataType)) == 0;
}

// ---- VariableRef

VariableRef::VariableRef(Variable const& variable)
    : ExpressionDataShim(variable.getContext()), fVariable(&variable) {}

Function* VariableRef::resolveFunction() const { return fVariable->getScope().getFunction(); }
Type const* VariableRef::getGenericType() const { return &fVariable->getType(); }
ExpressionDataType::Type VariableRef::getExpressionDataType() const {
    return ExpressionDataType::VARIABLE_REF;
}
bool VariableRef::isLValue() const { return true; }
pmu::string VariableRef::asString() const { return fVariable->getName(); }

ExpressionData* VariableRef::clone(Function const& target) const {
    // An input x of the old function becomes the input x of target. Without a namesake there, or
    // for a variable outside any function, the copy refers to the original variable.
    Variable const* counterpart = counterpartIn(target, *fVariable);
    return new VariableRef(counterpart != nullptr ? *counterpart : *fVariable);
}

bool VariableRef::localIsEquivalent(ExpressionData const& other) const {
    // Compares identity, not names, so a reference rebound by clone is no longer equivalent to its
    // source.
    return static_cast<VariableRef const&>(other).fVariable == fVariable;
}

// ---- Operator

Operator::Operator(Context const& context, OpId::Type op)
    : ExpressionDataShim(context),
      fOp(op),
      fNumOperands(OpId::getNumOperands(op)),
      fOperands{Expression(context), Expression(context)} {
    if (!OpId::isValid(op)) pmu_assertion("invalid operator id", __FILE__, __LINE__);
}

Expression Operator::getOperand(unsigned long i) const {
    if (i >= fNumOperands) {
        pmu_assertion("operand index out of range", __FILE__, __LINE__);
        return Expression(getContext());
    }
    return fOperands[i];
}

void Operator::setOperand(unsigned long i, Expression const& operand) {
    if (i >= fNumOperands) {
        pmu_assertion("operand index out of range", __FILE__, __LINE__);
        return;
    }
    fOperands[i] = operand;
}

bool Operator::isNative() const { return OpId::isNative(fOp); }

Function* Operator::resolveFunction() const {
    for (unsigned long i = 0; i < fNumOperands; ++i) {
        // The first operand that yields a function decides. Constants yield none, so in 2 + x the
        // answer comes from x.
        if (Function* function = fOperands[i].resolveFunction()) return function;
    }
    return nullptr;
}

Type const* Operator::getGenericType() const {
    // Native operators leave their type undetermined, and callers must handle the null; the others
    // are taken to give a REAL scalar.
    if (isNative()) return nullptr;
    return &getContext().getBuiltinType(pmu::DataTypeId::REAL);
}

ExpressionDataType::Type Operator::getExpressionDataType() const {
    return ExpressionDataType::OPERATOR;
}

bool Operator::isLValue() const { return false; }

pmu::string Operator::asString() const {
    if (!OpId::isValid(fOp))
        return "<invalid operator " + pmu::string(std::to_string(static_cast<int>(fOp))) + ">";
    if (!isNative()) {
        pmu::string text = pmu::string(OpId::getFunctionName(fOp)) + "(";
        for (unsigned long i = 0; i < fNumOperands; ++i) {
            if (i > 0) text += ", ";
            text += fOperands[i].asString();
        }
        return text + ")";
    }
    pmu::string symbol = OpId::getSymbol(fOp);
    // The limit of 7 also wraps nested prefix operators and negative constants, giving -(-x) where
    // bare text would read --x.
    if (fNumOperands == 1) return symbol + wrapped(fOperands[0], precedenceOf(fOperands[0]) <= 7);
    int precedence = precedenceOf(this);
    // Operators of equal strength group to the left, so only a right operand of the same strength
    // needs parentheses: (a - b) - c prints as a - b - c, while a - (b - c) keeps its parentheses.
    return wrapped(fOperands[0], precedenceOf(fOperands[0]) < precedence) + " " + symbol + " " +
           wrapped(fOperands[1], precedenceOf(fOperands[1]) <= precedence);
}

ExpressionData* Operator::clone(Function const& target) const {
    Operator* copy = new Operator(target.getContext(), fOp);
    for (unsigned long i = 0; i < fNumOperands; ++i)
        copy->fOperands[i] = fOperands[i].clone(target);
    return copy;
}

bool Operator::localIsEquivalent(ExpressionData const& other) const {
    Operator const& op = static_cast<Operator const&>(other);
    if (op.fOp != fOp || op.fNumOperands != fNumOperands) return false;
    for (unsigned long i = 0; i < fNumOperands; ++i) {
        // Operands are compared by position, so a + b and b + a are not equivalent.
        if (!fOperands[i].isEquivalent(op.fOperands[i])) return false;
    }
    return true;
}

// ---- FunctionRef

FunctionRef::FunctionRef(Function const& function)
    : ExpressionDataShim(function.getContext()), fFunction(&function) {}

// Yields the function whose scope contains the referenced one, not the referenced function itself.
Function* FunctionRef::resolveFunction() const { return fFunction->getScope().getFunction(); }
Type const* FunctionRef::getGenericType() const { return nullptr; }
ExpressionDataType::Type FunctionRef::getExpressionDataType() const {
    return ExpressionDataType::FUNCTION_REF;
}
bool FunctionRef::isLValue() const { return false; }
pmu::string FunctionRef::asString() const { return fFunction->getName(); }

ExpressionData* FunctionRef::clone(Function const&) const {
    // Nothing is rebound to the target: the copy names the same function, in that function's own
    // context.
    return new FunctionRef(*fFunction);
}

bool FunctionRef::localIsEquivalent(ExpressionData const& other) const {
    return static_cast<FunctionRef const&>(other).fFunction == fFunction;
}

// ---- FunctionCall

FunctionCall::FunctionCall(Expression const& callee)
    : ExpressionDataShim(callee.getContext()), fCallee(callee) {
    // The number of argument slots is fixed now, from the inputs the callee has at this moment.
    // Inputs added to the callee later get no slot in this call, and a callee that is not a
    // function reference gets none at all.
    if (Function const* function = getCalledFunction()) {
        unsigned long count =
            function->getConstFunctionScope(FunctionScopeType::INPUTS).getNumItems();
        fArguments.assign(count, Expression(getContext()));
    }
}

Function const* FunctionCall::getCalledFunction() const {
    // The cast of a null node gives null, so an empty callee needs no check of its own.
    FunctionRef const* ref = dynamic_cast<FunctionRef const*>(fCallee.getData());
    return ref != nullptr ? &ref->getFunction() : nullptr;
}

Expression FunctionCall::getOperand(unsigned long i) const {
    if (i >= fArguments.size()) {
        pmu_assertion("argument index out of range", __FILE__, __LINE__);
        return Expression(getContext());
    }
    return fArguments[i];
}

void FunctionCall::setOperand(unsigned long i, Expression const& argument) {
    if (i >= fArguments.size()) {
        pmu_assertion("argument index out of range", __FILE__, __LINE__);
        return;
    }
    fArguments[i] = argument;
}

Function* FunctionCall::resolveFunction() const {
    // The callee is asked first, and the arguments only when it is contained in no function.
    if (Function* function = fCallee.resolveFunction()) return function;
    for (Expression const& argument : fArguments) {
        if (Function* function = argument.resolveFunction()) return function;
    }
    return nullptr;
}

Type const* FunctionCall::getGenericType() const {
    Function const* function = getCalledFunction();
    if (function == nullptr) return nullptr;
    for (ScopeItem const* item : itemsOf(function->getConstFunctionScope(FunctionScopeType::OUTPUTS))) {
        // The first output variable stands for the whole call; further outputs do not affect the
        // type, and a callee without outputs gives null.
        if (Variable const* output = dynamic_cast<Variable const*>(item)) return &output->getType();
    }
    return nullptr;
}

ExpressionDataType::Type FunctionCall::getExpressionDataType() const {
    return ExpressionDataType::FUNCTION_CALL;
}

bool FunctionCall::isLValue() const { return false; }

pmu::string FunctionCall::asString() const {
    pmu::string text = wrapped(fCallee, precedenceOf(fCallee) < 8) + "(";
    for (std::size_t i = 0; i < fArguments.size(); ++i) {
        if (i > 0) text += ", ";
        text += fArguments[i].asString();
    }
    return text + ")";
}

ExpressionData* FunctionCall::clone(Function const& target) const {
    FunctionCall* copy = new FunctionCall(fCallee.clone(target));
    // The copy's constructor counts the callee's inputs afresh, so the two sizes can differ. If a
    // call with 2 arguments is cloned after its callee gained a third input, the copy has 3 slots
    // and the last stays empty.
    for (std::size_t i = 0; i < fArguments.size() && i < copy->fArguments.size(); ++i)
        copy->fArguments[i] = fArguments[i].clone(target);
    return copy;
}

bool FunctionCall::localIsEquivalent(ExpressionData const& other) const {
    FunctionCall const& call = static_cast<FunctionCall const&>(other);
    // The sizes must agree before the loop below indexes both argument lists.
    if (!fCallee.isEquivalent(call.fCallee) || call.fArguments.size() != fArguments.size())
        return false;
    for (std::size_t i = 0; i < fArguments.size(); ++i) {
        if (!fArguments[i].isEquivalent(call.fArguments[i])) return false;
    }
    return true;
}

// ---- MatrixRef

MatrixRef::MatrixRef(Expression const& matrix)
    : ExpressionDataShim(matrix.getContext()),
      fMatrix(matrix),
      fIndexes{Expression(matrix.getContext(), 0), Expression(matrix.getContext(), 0)} {}

Expression MatrixRef::getIndex(int which) const {
    if (which != 0 && which != 1) {
        pmu_assertion("matrix index is 0 (row) or 1 (column)", __FILE__, __LINE__);
        return Expression(getContext());
    }
    return fIndexes[which];
}

void MatrixRef::setIndex(int which, Expression const& index) {
    if (which != 0 && which != 1) {
        pmu_assertion("matrix index is 0 (row) or 1 (column)", __FILE__, __LINE__);
        return;
    }
    fIndexes[which] = index;
}

Function* MatrixRef::resolveFunction() const {
    if (Function* function = fMatrix.resolveFunction()) return function;
    if (Function* function = fIndexes[0].resolveFunction()) return function;
    return fIndexes[1].resolveFunction();
}

// For a matrix this is the element type; a scalar type passes through unchanged, and an
// undetermined type stays null.
Type const* MatrixRef::getGenericType() const { return elementTypeOf(fMatrix.getGenericType()); }

ExpressionDataType::Type MatrixRef::getExpressionDataType() const {
    return ExpressionDataType::MATRIX_REF;
}

// An element can be assigned to exactly when its matrix can, so an element of a variable qualifies
// and one of a call result does not.
bool MatrixRef::isLValue() const { return fMatrix.isLValue(); }

pmu::string MatrixRef::asString() const {
    // Both indexes are printed even if only one was given: x(i) appears as x(i, 0). A compound
    // matrix is wrapped, as in (a + b)(0, 0).
    return wrapped(fMatrix, precedenceOf(fMatrix) < 8) + "(" + fIndexes[0].asString() + ", " +
           fIndexes[1].asString() + ")";
}

ExpressionData* MatrixRef::clone(Function const& target) const {
    MatrixRef* copy = new MatrixRef(fMatrix.clone(target));
    copy->fIndexes[0] = fIndexes[0].clone(target);
    copy->fIndexes[1] = fIndexes[1].clone(target);
    return copy;
}

bool MatrixRef::localIsEquivalent(ExpressionData const& other) const {
    MatrixRef const& ref = static_cast<MatrixRef const&>(other);
    return fMatrix.isEquivalent(ref.fMatrix) && fIndexes[0].isEquivalent(ref.fIndexes[0]) &&
           fIndexes[1].isEquivalent(ref.fIndexes[1]);
}

// ---- SubMatrix

SubMatrix::SubMatrix(Expression const& matrix, Colon const& range)
    : ExpressionDataShim(matrix.getContext()),
      fMatrix(matrix),
      fFirst(range.getFirst()),
      fLast(range.getLast()),
      fType(nullptr) {
    if (fLast < fFirst) {
        pmu_assertion("range ends before it begins", __FILE__, __LINE__);
        // If the assertion returns, a reversed range such as 5 to 2 collapses to the empty range 5
        // to 5, keeping the length below from going negative.
        fLast = fFirst;
    }
    if (Type const* element = elementTypeOf(fMatrix.getGenericType()))
        fType = new MatrixType(getContext(), *element, pmu::Dimension(fLast - fFirst, 1));
}

SubMatrix::~SubMatrix() { delete fType; }

// The bounds are plain numbers, so only the matrix can lead to a function.
Function* SubMatrix::resolveFunction() const { return fMatrix.resolveFunction(); }
Type const* SubMatrix::getGenericType() const { return fType; }
ExpressionDataType::Type SubMatrix::getExpressionDataType() const {
    return ExpressionDataType::SUB_MATRIX;
}
bool SubMatrix::isLValue() const { return fMatrix.isLValue(); }

pmu::string SubMatrix::asString() const {
    // The mixed brackets show the half-open range: x[2:5) leaves out element 5.
    return wrapped(fMatrix, precedenceOf(fMatrix) < 8) + "[" +
           pmu::string(std::to_string(fFirst)) + ":" + pmu::string(std::to_string(fLast)) + ")";
}

ExpressionData* SubMatrix::clone(Function const& target) const {
    // Going through the constructor derives the type again from the cloned matrix, so the copy
    // owns a type object of its own.
    return new SubMatrix(fMatrix.clone(target), Colon(fFirst, fLast));
}

bool SubMatrix::localIsEquivalent(ExpressionData const& other) const {
    SubMatrix const& sub = static_cast<SubMatrix const&>(other);
    return sub.fFirst == fFirst && sub.fLast == fLast && fMatrix.isEquivalent(sub.fMatrix);
}

// ---- CustomExpressionData

CustomExpressionData::CustomExpressionData(Context const& context) : ExpressionDataShim(context) {}

Function* CustomExpressionData::resolveFunction() const {
    // Works through the operand accessors, so a derived class has to expose its operands there for
    // its function to be found.
    for (unsigned long i = 0; i < getNumOperands(); ++i) {
        if (Function* function = getOperand(i).resolveFunction()) return function;
    }
    return nullptr;
}

Type const* CustomExpressionData::getGenericType() const { return &getType(); }

bool CustomExpressionData::isLValue() const { return false; }

}  // namespace pmir
