// A tree-walking evaluator of expression-IR functions with C's arithmetic: the reference the
// compiled code of the lowering is compared against. It reads the IR only and shares nothing
// with the lowering. Header-only; for tests and the demonstration.
#ifndef PMIR_IRCODEGEN_TESTSUPPORT_IREVALUATOR_HPP
#define PMIR_IRCODEGEN_TESTSUPPORT_IREVALUATOR_HPP

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "coreutil/Types.hpp"
#include "ir/ExpressionData.hpp"
#include "ir/Scope.hpp"
#include "ir/Statement.hpp"
#include "ir/Type.hpp"

namespace ircgtest {

// One element: its element type and its value (reals in r, everything else in i).
struct Num {
    // The tag decides which of r and i holds the value, so arithmetic and conversion read it
    // before touching either field.
    pmu::DataTypeId::Type type = pmu::DataTypeId::REAL;
    double r = 0;
    std::int64_t i = 0;

    static Num real(double v) { Num n; n.type = pmu::DataTypeId::REAL; n.r = v; return n; }
    static Num integer(std::int32_t v) { Num n; n.type = pmu::DataTypeId::INTEGER; n.i = v; return n; }
    // The 32-bit value is widened without sign, so i holds 0 to 4294967295 for this type.
    static Num uinteger(std::uint32_t v) { Num n; n.type = pmu::DataTypeId::UINTEGER; n.i = v; return n; }
    static Num logical(bool v) { Num n; n.type = pmu::DataTypeId::LOGICAL; n.i = v ? 1 : 0; return n; }
    // Going through signed char keeps i in -128 to 127 whether or not plain char is signed on the
    // platform; the byte 200 is stored as -56.
    static Num character(char v) { Num n; n.type = pmu::DataTypeId::STRING; n.i = static_cast<signed char>(v); return n; }

    bool isReal() const { return type == pmu::DataTypeId::REAL; }
    double asReal() const { return isReal() ? r : static_cast<double>(i); }
    bool truth() const { return isReal() ? r != 0 : i != 0; }
};

// C's conversion of a value to an element type.
inline Num convert(Num const& v, pmu::DataTypeId::Type to) {
    switch (to) {
        case pmu::DataTypeId::REAL: return Num::real(v.asReal());
        // Truth is tested on the unconverted value, so 0.5 becomes 1, where truncating it to an
        // integer first would give 0.
        case pmu::DataTypeId::LOGICAL: return Num::logical(v.truth());
        case pmu::DataTypeId::INTEGER:
            // A real is truncated towards zero, so -2.7 gives -2.
            return Num::integer(v.isReal() ? static_cast<std::int32_t>(v.r) : static_cast<std::int32_t>(v.i));
        case pmu::DataTypeId::UINTEGER:
            // C++ leaves the direct conversion of a negative double to an unsigned type undefined.
            // The detour through 64 bits wraps it instead: -1.0 becomes -1 and then 4294967295.
            return Num::uinteger(v.isReal() ? static_cast<std::uint32_t>(static_cast<std::int64_t>(v.r))
                                            : static_cast<std::uint32_t>(v.i));
        case pmu::DataTypeId::STRING:
            return Num::character(v.isReal() ? static_cast<char>(v.r) : static_cast<char>(v.i));
    }
    // A type outside the five cases leaves the value and its tag as they were.
    return v;
}

// A matrix (column-major) or scalar of one element type.
struct Val {
    // Kept beside the elements so that a matrix without elements still has a type, and so that
    // stores know what to convert to.
    pmu::DataTypeId::Type type = pmu::DataTypeId::REAL;
    std::vector<Num> elements;

    static Val zeros(pmu::DataTypeId::Type type, std::size_t n) {
        Val v;
        v.type = type;
        // Converting the zero gives each element the right tag; an integer zero left in a REAL
        // matrix would take part in later arithmetic as an integer.
        v.elements.assign(n, convert(Num::integer(0), type));
        return v;
    }
    static Val scalar(Num const& n) {
        Val v;
        v.type = n.type;
        v.elements.push_back(n);
        return v;
    }
    Num const& at(std::size_t k) const {
        // Reads through here are bounds-checked, and an empty value throws even when its first
        // element is asked for as a scalar.
        if (k >= elements.size()) throw std::out_of_range("element outside the matrix");
        return elements[k];
    }
};

// The element type and count of an IR type.
inline pmu::DataTypeId::Type elementTypeOf(pmir::Type const& type) {
    // Nested matrix types are unwrapped until something else is reached. If that is not a builtin
    // type, REAL is assumed.
    pmir::Type const* t = &type;
    while (t->getTypeId() == pmir::TypeId::MATRIX) t = &t->getBaseType();
    return t->getTypeId() == pmir::TypeId::BUILTIN ? static_cast<pmir::BuiltinType const*>(t)->getType()
                                                   : pmu::DataTypeId::REAL;
}
inline std::size_t elementCountOf(pmir::Type const& type) {
    // Anything but a matrix counts as one element, which lets scalars and matrices share the same
    // storage and copy loops.
    return type.getTypeId() == pmir::TypeId::MATRIX ? type.getDimension().getNumElements() : 1;
}

// The variables of a scope in order.
inline std::vector<pmir::Variable const*> variablesOf(pmir::Scope const& scope) {
    struct Collect : pmir::ConstScopeItemVisitor<pmir::Variable> {
        using pmir::ConstScopeItemVisitor<pmir::Variable>::visit;
        // Addresses are collected, not copies: a variable's address is its key in the frames and
        // in the module's values, so the IR must outlive both the list and the evaluator's use of
        // it.
        void visit(pmir::Variable const& v) override { out.push_back(&v); }
        std::vector<pmir::Variable const*> out;
    } c;
    scope.visitItems(c);
    return c.out;
}

class Evaluator {
public:
    // The value of a custom node from the values of its operands.
    using CustomSemantics = std::function<Val(pmir::CustomExpressionData const&, std::vector<Val> const&)>;

    // Must be set before an expression with a custom node is evaluated, otherwise value() throws
    // on reaching that node.
    void setCustomSemantics(CustomSemantics semantics) { fCustom = std::move(semantics); }

    // Runs function on the inputs (one value per input, in order) and gives its outputs.
    std::vector<Val> call(pmir::Function const& function, std::vector<Val> const& inputs) {
        if (++fDepth > 64) throw std::runtime_error("calls nested too deep");
        Frame frame;
        std::vector<pmir::Variable const*> ins = variablesOf(function.getConstFunctionScope(pmir::FunctionScopeType::INPUTS));
        std::vector<pmir::Variable const*> outs = variablesOf(function.getConstFunctionScope(pmir::FunctionScopeType::OUTPUTS));
        if (ins.size() != inputs.size()) throw std::invalid_argument("wrong number of inputs");
        // Inputs are copied and converted to the declared types, so the function can assign to its
        // own input without changing the caller's value. An INTEGER 3 passed to a REAL input
        // arrives as 3.0.
        for (std::size_t k = 0; k < ins.size(); ++k) frame[ins[k]] = assignTo(*ins[k], inputs[k]);
        // Outputs and locals start at zero, so reading one before its first assignment gives a
        // defined result.
        for (pmir::Variable const* v : outs) frame[v] = zerosOf(*v);
        for (pmir::Variable const* v : variablesOf(function.getConstFunctionScope(pmir::FunctionScopeType::LOCALS)))
            frame[v] = zerosOf(*v);
        // From here on storage() resolves names in this frame. The frame is filled first and
        // pushed last, and the stack keeps only its address, so it has to be popped before this
        // method ends, on the normal path and on an exception.
        fFrames.push_back(&frame);
        try {
            run(function.getStatements());
        } catch (...) {
            fFrames.pop_back();
            --fDepth;
            throw;
        }
        fFrames.pop_back();
        --fDepth;
        std::vector<Val> result;
        // Outputs are read from the local frame, which is still alive although it is no longer on
        // the stack.
        for (pmir::Variable const* v : outs) result.push_back(frame[v]);
        return result;
    }

    // Recursively computes an expression and returns a copy, so the result does not change when
    // the variables it came from are assigned later. Called with no function running, it resolves
    // variables as module variables.
    Val value(pmir::Expression const& e) {
        pmir::ExpressionData const* node = e.getData();
        if (!node) throw std::invalid_argument("an empty expression");
        switch (node->getExpressionDataType()) {
            case pmir::ExpressionDataType::CONSTANT: return constant(static_cast<pmir::Constant const&>(*node));
            case pmir::ExpressionDataType::VARIABLE_REF:
                return storage(static_cast<pmir::VariableRef const&>(*node).getVariable());
            case pmir::ExpressionDataType::OPERATOR: return op(static_cast<pmir::Operator const&>(*node));
            case pmir::ExpressionDataType::FUNCTION_CALL: {
                auto const& c = static_cast<pmir::FunctionCall const&>(*node);
                std::vector<Val> args;
                // Arguments are evaluated from left to right in the caller's frame, before call()
                // pushes that of the callee.
                for (unsigned long k = 0; k < c.getNumOperands(); ++k) args.push_back(value(c.getOperand(k)));
                if (!c.getCalledFunction()) throw std::invalid_argument("a call of no function");
                std::vector<Val> outs = call(*c.getCalledFunction(), args);
                if (outs.empty()) throw std::invalid_argument("the value of a function without outputs");
                // As an expression, a call stands for its first output; further outputs are
                // computed but dropped here.
                return outs[0];
            }
            case pmir::ExpressionDataType::MATRIX_REF: {
                auto const& m = static_cast<pmir::MatrixRef const&>(*node);
                Val matrix = value(m.getExpression());
                // The operand can be any expression with a value, unlike the target of an
                // assignment, which must be a variable. The result is a scalar with the element's
                // own type.
                return Val::scalar(matrix.at(linear(m)));
            }
            case pmir::ExpressionDataType::SUB_MATRIX: {
                auto const& s = static_cast<pmir::SubMatrix const&>(*node);
                Val matrix = value(s.getExpression());
                Val part;
                part.type = matrix.type;
                // The range is half-open and counts elements in column-major order: first 2 and
                // last 5 give elements 2, 3 and 4. Equal bounds give an empty value.
                for (unsigned long k = s.getFirst(); k < s.getLast(); ++k) part.elements.push_back(matrix.at(k));
                return part;
            }
            case pmir::ExpressionDataType::CUSTOM: {
                auto const& c = static_cast<pmir::CustomExpressionData const&>(*node);
                std::vector<Val> args;
                for (unsigned long k = 0; k < c.getNumOperands(); ++k) args.push_back(value(c.getOperand(k)));
                if (!fCustom) throw std::invalid_argument("a custom node without semantics");
                return fCustom(c, args);
            }
            default: throw std::invalid_argument("an expression without a value");
        }
    }

    // Values of the module's own variables (zero until assigned).
    Val& moduleVariable(pmir::Variable const& v) {
        auto it = fGlobals.find(&v);
        if (it == fGlobals.end()) it = fGlobals.emplace(&v, zerosOf(v)).first;
        return it->second;
    }

private:
    using Frame = std::map<pmir::Variable const*, Val>;

    static Val zerosOf(pmir::Variable const& v) {
        return Val::zeros(elementTypeOf(v.getType()), elementCountOf(v.getType()));
    }

    static Val assignTo(pmir::Variable const& v, Val const& value) {
        Val out = zerosOf(v);
        // Sizes must match exactly; a scalar is not spread over a matrix.
        if (value.elements.size() != out.elements.size()) throw std::invalid_argument("a value of the wrong size");
        for (std::size_t k = 0; k < out.elements.size(); ++k) out.elements[k] = convert(value.elements[k], out.type);
        return out;
    }

    // Looks in the innermost frame only, so a callee does not see its caller's variables. A
    // variable not found there is taken as one of the module, and its value persists between calls
    // on the same evaluator.
    Val& storage(pmir::Variable const& v) {
        if (!fFrames.empty()) {
            auto it = fFrames.back()->find(&v);
            if (it != fFrames.back()->end()) return it->second;
        }
        return moduleVariable(v);
    }

    // Turns a row and column, both counted from zero, into a column-major position. In a matrix of
    // 3 rows, row 1 and column 2 give 2 * 3 + 1 = 7. Real indices are truncated. The upper bound
    // is left to the caller, which knows the number of elements.
    std::size_t linear(pmir::MatrixRef const& m) {
        pmir::Type const* type = m.getExpression().getGenericType();
        // An expression without a type is treated as having one row, so the position is column
        // plus row.
        std::int64_t rows = type ? static_cast<std::int64_t>(type->getDimension().m()) : 1;
        Num row = value(m.getIndex(0)).at(0), column = value(m.getIndex(1)).at(0);
        std::int64_t k = static_cast<std::int64_t>(column.asReal()) * rows + static_cast<std::int64_t>(row.asReal());
        // This has to come before the cast, which would turn a negative position into a huge
        // unsigned one.
        if (k < 0) throw std::out_of_range("a negative index");
        return static_cast<std::size_t>(k);
    }

    static Val constant(pmir::Constant const& c) {
        unsigned char const* b = static_cast<unsigned char const*>(c.getGenericValue());
        switch (c.getDataType()) {
            // The bytes are copied out because the pointer has no type and its alignment for a
            // double is not known here.
            case pmu::DataTypeId::REAL: { double v; std::memcpy(&v, b, 8); return Val::scalar(Num::real(v)); }
            case pmu::DataTypeId::INTEGER: { std::int32_t v; std::memcpy(&v, b, 4); return Val::scalar(Num::integer(v)); }
            case pmu::DataTypeId::UINTEGER: { std::uint32_t v; std::memcpy(&v, b, 4); return Val::scalar(Num::uinteger(v)); }
            case pmu::DataTypeId::LOGICAL: return Val::scalar(Num::logical(*b != 0));
            case pmu::DataTypeId::STRING: return Val::scalar(Num::character(static_cast<char>(*b)));
        }
        throw std::invalid_argument("a constant of no type");
    }

    // C's usual arithmetic conversions: double, else unsigned 32-bit, else int.
    static pmu::DataTypeId::Type common(Num const& a, Num const& b) {
        // LOGICAL and STRING operands fall through to INTEGER, matching C's promotion of bool and
        // char to int.
        if (a.isReal() || b.isReal()) return pmu::DataTypeId::REAL;
        if (a.type == pmu::DataTypeId::UINTEGER || b.type == pmu::DataTypeId::UINTEGER) return pmu::DataTypeId::UINTEGER;
        return pmu::DataTypeId::INTEGER;
    }

    // One operator on two values of C type T; make wraps a result of type T.
    template <class T, class Make>
    static Num apply(pmir::OpId::Type op, T x, T y, Make make) {
        using pmir::OpId;
        switch (op) {
            case OpId::ADD: return make(x + y);
            case OpId::MINUS: return make(x - y);
            case OpId::MULTIPLY: return make(x * y);
            case OpId::DIVISION:
                // Only integers are stopped here, since dividing them by zero is undefined in C++.
                // A real division goes on and gives an infinity or NaN under IEEE arithmetic.
                if (y == T(0) && !std::is_floating_point<T>::value) throw std::domain_error("integer division by zero");
                return make(x / y);
            // Comparisons bypass make: their result is LOGICAL whatever type the operands were
            // compared in.
            case OpId::LESS: return Num::logical(x < y);
            case OpId::GREATER: return Num::logical(x > y);
            case OpId::LESS_OR_EQUAL: return Num::logical(x <= y);
            case OpId::GREATER_OR_EQUAL: return Num::logical(x >= y);
            case OpId::EQUAL: return Num::logical(x == y);
            case OpId::NOT_EQUAL: return Num::logical(x != y);
            default: throw std::invalid_argument("not an arithmetic operator");
        }
    }

    static Num arithmetic(pmir::OpId::Type op, Num const& a, Num const& b) {
        switch (common(a, b)) {
            case pmu::DataTypeId::REAL: return apply(op, a.asReal(), b.asReal(), &Num::real);
            case pmu::DataTypeId::UINTEGER:
                // Both operands are reinterpreted modulo 2^32, as C does. INTEGER -1 against
                // UINTEGER 1 becomes 4294967295 against 1, so "less" gives false.
                return apply(op, static_cast<std::uint32_t>(a.i), static_cast<std::uint32_t>(b.i), &Num::uinteger);
            default:
                // int arithmetic, wrapped to 32 bits
                return apply(op, a.i, b.i, [](std::int64_t v) {
                    // The 64-bit operands hold the exact result of two 32-bit ones, so nothing
                    // overflows before the wrap: 2147483647 + 1 gives 2147483648, which ends as
                    // -2147483648. Dividing -2147483648 by -1 wraps the same way.
                    return Num::integer(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
                });
        }
    }

    static double math(pmir::OpId::Type op, double x, double y) {
        using pmir::OpId;
        switch (op) {
            case OpId::SQRT: return std::sqrt(x);
            case OpId::EXP: return std::exp(x);
            case OpId::LOG: return std::log(x);
            case OpId::LOG10: return std::log10(x);
            case OpId::SIN: return std::sin(x);
            case OpId::COS: return std::cos(x);
            case OpId::TAN: return std::tan(x);
            case OpId::ASIN: return std::asin(x);
            case OpId::ACOS: return std::acos(x);
            case OpId::ATAN: return std::atan(x);
            case OpId::SINH: return std::sinh(x);
            case OpId::COSH: return std::cosh(x);
            case OpId::TANH: return std::tanh(x);
            // Zero and NaN are returned as they came, so the sign of -0 is kept and NaN is not
            // turned into a number.
            case OpId::SIGN: return x > 0 ? 1.0 : (x < 0 ? -1.0 : x);
            case OpId::ATAN2: return std::atan2(x, y);
            case OpId::POW: return std::pow(x, y);
            default: throw std::invalid_argument("not a math operator");
        }
    }

    // Operators work on scalars, taking element 0 of each operand. The left operand is evaluated
    // first; the right one is evaluated only in the branch that needs it.
    Val op(pmir::Operator const& o) {
        using pmir::OpId;
        OpId::Type id = o.getOp();
        Num a = value(o.getOperand(0)).at(0);
        if (id == OpId::LOGICAL_NOT) return Val::scalar(Num::logical(!a.truth()));
        if (id == OpId::UNARY_MINUS) {
            if (a.isReal()) return Val::scalar(Num::real(-a.r));
            // Subtracting from an unsigned zero wraps modulo 2^32, so negating 1 gives 4294967295.
            if (a.type == pmu::DataTypeId::UINTEGER) return Val::scalar(Num::uinteger(0u - static_cast<std::uint32_t>(a.i)));
            // Negating in unsigned arithmetic avoids signed overflow: -2147483648 stays
            // -2147483648. A LOGICAL or STRING operand yields an INTEGER, so minus true is -1.
            return Val::scalar(Num::integer(static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a.i))));
        }
        if (!o.isNative()) {
            // Math operators compute in double whatever the operand types. Those with one operand
            // get 0.0 as a second argument, which math() does not read for them.
            double y = o.getNumOperands() > 1 ? value(o.getOperand(1)).at(0).asReal() : 0.0;
            return Val::scalar(Num::real(math(id, a.asReal(), y)));
        }
        // Logical operators evaluate their right operand only when needed, as C does.
        if (id == OpId::LOGICAL_AND) return Val::scalar(Num::logical(a.truth() && value(o.getOperand(1)).at(0).truth()));
        if (id == OpId::LOGICAL_OR) return Val::scalar(Num::logical(a.truth() || value(o.getOperand(1)).at(0).truth()));
        // What remains is binary arithmetic or a comparison; apply() throws for an operator that
        // is neither.
        return Val::scalar(arithmetic(id, a, value(o.getOperand(1)).at(0)));
    }

    void run(pmir::CompoundStatement const& block) {
        for (unsigned long k = 0; k < block.getNumStatements(); ++k) {
            pmir::Statement const& s = block.getStatement(k);
            if (s.getStatementType() == pmir::StatementType::IF) {
                auto const& is = static_cast<pmir::IfStatement const&>(s);
                // The truth of the condition selects the block, and only that block is run, so the
                // other has no effects and cannot throw.
                run(is.getStatements(value(is.getExpression()).at(0).truth()));
            } else {
                auto const& a = static_cast<pmir::AssignmentStatement const&>(s);
                // The right side is complete before the target's index is evaluated or anything is
                // written. Copying elements 0 to 2 into 1 to 3 of the same matrix therefore reads
                // the old values throughout.
                assign(a.getExpression(0), value(a.getExpression(1)));
            }
        }
    }

    void assign(pmir::Expression const& target, Val const& v) {
        pmir::ExpressionData const* node = target.getData();
        // A missing node is mapped to -1, which matches no case and so ends in the same exception
        // as an unsuitable target.
        switch (node ? node->getExpressionDataType() : -1) {
            case pmir::ExpressionDataType::VARIABLE_REF: {
                pmir::Variable const& var = static_cast<pmir::VariableRef const&>(*node).getVariable();
                storage(var) = assignTo(var, v);
                return;
            }
            case pmir::ExpressionDataType::MATRIX_REF: {
                auto const& m = static_cast<pmir::MatrixRef const&>(*node);
                // The reference stays valid while the index is evaluated, even if that calls
                // functions, because frames and module values live in maps.
                Val& matrix = place(m.getExpression());
                std::size_t k = linear(m);
                if (k >= matrix.elements.size()) throw std::out_of_range("element outside the matrix");
                // The matrix keeps its element type: storing 2.7 in an INTEGER matrix stores 2.
                matrix.elements[k] = convert(v.at(0), matrix.type);
                return;
            }
            case pmir::ExpressionDataType::SUB_MATRIX: {
                auto const& s = static_cast<pmir::SubMatrix const&>(*node);
                Val& matrix = place(s.getExpression());
                if (v.elements.size() != s.getLast() - s.getFirst()) throw std::invalid_argument("a range of the wrong size");
                for (unsigned long k = s.getFirst(); k < s.getLast(); ++k) {
                    if (k >= matrix.elements.size()) throw std::out_of_range("element outside the matrix");
                    // The source counts from 0 while the target counts from the start of the
                    // range: with first 2, target element 4 takes source element 2.
                    matrix.elements[k] = convert(v.elements[k - s.getFirst()], matrix.type);
                }
                return;
            }
            default: throw std::invalid_argument("an assignment to something that is no place");
        }
    }

    // Gives the stored value itself rather than the copy value() returns; writing to that copy
    // would be lost.
    Val& place(pmir::Expression const& e) {
        pmir::ExpressionData const* node = e.getData();
        if (!node || node->getExpressionDataType() != pmir::ExpressionDataType::VARIABLE_REF)
            throw std::invalid_argument("an element of something that is no variable");
        return storage(static_cast<pmir::VariableRef const&>(*node).getVariable());
    }

    // Innermost call last. The frames belong to the running call() invocations, not to this
    // vector.
    std::vector<Frame*> fFrames;
    std::map<pmir::Variable const*, Val> fGlobals;
    CustomSemantics fCustom;
    int fDepth = 0;
};

// Distance in units of the last place between two doubles (0 for equal values, for two NaNs
// and for +0 and -0).
inline std::uint64_t ulps(double a, double b) {
    // The special cases come first because NaN equals nothing and the bit patterns of +0 and -0
    // are far apart.
    if (std::isnan(a) && std::isnan(b)) return 0;
    if (a == b) return 0;
    if (std::isnan(a) || std::isnan(b)) return UINT64_MAX;
    auto key = [](double v) {
        std::int64_t bits;
        std::memcpy(&bits, &v, 8);
        // Doubles are stored as sign and magnitude, so negative patterns run backwards. Mirroring
        // them makes the keys rise with the value: -0 maps to 0 and the smallest negative number
        // to -1, which puts it 2 units from the smallest positive one.
        return bits < 0 ? INT64_MIN - bits : bits;
    };
    std::int64_t x = key(a), y = key(b);
    // The difference of two keys of opposite sign may not fit in a signed 64-bit integer, so the
    // smaller is subtracted from the larger in unsigned arithmetic.
    return x > y ? static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(y)
                 : static_cast<std::uint64_t>(y) - static_cast<std::uint64_t>(x);
}

}  // namespace ircgtest

#endif
